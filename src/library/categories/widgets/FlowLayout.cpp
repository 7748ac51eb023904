#include "library/categories/widgets/FlowLayout.h"

#include "library/categories/MultiLineCategoryTabs.h"

#include <QStyle>
#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_hSpacing(hSpacing)
    , m_vSpacing(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : m_hSpacing(hSpacing)
    , m_vSpacing(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    while (!m_items.isEmpty())
        delete m_items.takeFirst();
}

bool FlowLayout::parentUpdatesEnabled() const
{
    const QWidget *parent = parentWidget();
    return parent && parent->updatesEnabled();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    if (inBatch() || parentUpdatesEnabled())
        invalidate();
}

void FlowLayout::insertWidget(int index, QWidget *widget)
{
    m_items.insert(qBound(0, index, int(m_items.size())), new QWidgetItem(widget));
    if (inBatch() || !parentWidget() || parentWidget()->updatesEnabled())
        invalidate();
}

void FlowLayout::removeWidgetItem(QWidget *widget)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->widget() == widget) {
            delete takeAt(i);
            return;
        }
    }
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

QSize FlowLayout::minimumSize() const
{
    QSize size(-1, -1);
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    if (inBatch()) {
        invalidate();
    } else if (parentUpdatesEnabled()) {
        QWidget *parent = parentWidget();
        doLayout(parent->rect(), true);
        parent->update();
    }
    return item;
}

int FlowLayout::count() const
{
    return m_items.size();
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), false);
}

void FlowLayout::beginBatch()
{
    ++m_batchDepth;
}

void FlowLayout::endBatch()
{
    if (m_batchDepth == 0)
        return;
    if (--m_batchDepth > 0)
        return;
    invalidate();
    if (parentUpdatesEnabled()) {
        QWidget *parent = parentWidget();
        doLayout(parent->rect(), true);
        parent->updateGeometry();
        parent->update();
    }
}

int FlowLayout::horizontalSpacing() const
{
    return m_hSpacing >= 0 ? m_hSpacing : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_vSpacing >= 0 ? m_vSpacing : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const
{
    QObject *owner = parent();
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout *>(owner)->spacing();
}

FlowLayout::Grid FlowLayout::gridFor(int available, int minW, int idealW, int maxW)
{
    // The gap between cells is always one pixel, whatever spacing was given.
    int columns = qMax(1, (available + 1) / (idealW + 1));
    while (columns > 1 && (available - (columns - 1)) / columns < idealW)
        --columns;
    if (available <= 280) {
        while (columns > 1 && (available - (columns - 1)) / columns < qMax(minW, 112))
            --columns;
    }
    const int candidate = columns == 1 ? available : (available - (columns - 1)) / columns;
    return {columns, qMax(qMin(candidate, maxW), minW)};
}

int FlowLayout::doLayout(const QRect &rect, bool place) const
{
    const QMargins m = contentsMargins();
    if (m_items.isEmpty())
        return rect.y() + m.top() + m.bottom();
    const int available = rect.width() - m.left() - m.right();
    const int minW = MultiLineCategoryTabs::minTabWidth();
    const int idealW = MultiLineCategoryTabs::idealTabWidth();
    const int maxW = MultiLineCategoryTabs::maxTabWidth();
    const int rowH = MultiLineCategoryTabs::tabRowHeight();

    const Grid grid = gridFor(available, minW, idealW, maxW);
    const int columns = grid.columns;
    const int cellW = grid.cellWidth;

    int visible = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) {
            if (place)
                item->setGeometry(QRect());
            continue;
        }
        if (place) {
            const int column = visible % columns;
            const int row = visible / columns;
            item->setGeometry(QRect(rect.x() + m.left() + column * (cellW + 1), rect.y() + m.top() + row * (rowH + 1),
                                    cellW, rowH));
        }
        ++visible;
    }
    const int rows = (visible + columns - 1) / columns;
    return rect.y() + m.top() + rows * rowH + (rows - 1) + m.bottom();
}
