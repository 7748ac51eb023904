#include "ui/common/ChipWrapLayout.h"

#include <QWidget>

ChipWrapLayout::ChipWrapLayout(int gap, QWidget *parent)
    : QLayout(parent)
    , m_gap(gap)
{
    setContentsMargins(0, 0, 0, 0);
}

ChipWrapLayout::~ChipWrapLayout()
{
    qDeleteAll(m_items);
}

void ChipWrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *ChipWrapLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

void ChipWrapLayout::clearItems(QWidget *keep)
{
    while (QLayoutItem *item = takeAt(0)) {
        QWidget *widget = item->widget();
        if (widget && widget != keep)
            widget->deleteLater();
        delete item;
    }
}

void ChipWrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize ChipWrapLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return QSize(qMax(0, size.width()) + m.left() + m.right(), qMax(0, size.height()) + m.top() + m.bottom());
}

QSize ChipWrapLayout::sizeHint() const
{
    // The height for the parent's current width, or for a typical panel
    // width before the parent has one.
    const int minWidth = minimumSize().width();
    int width = 320;
    if (parentWidget() && parentWidget()->width() > 0)
        width = parentWidget()->width();
    else if (minWidth > 0)
        width = minWidth;
    return QSize(minWidth, heightForWidth(width));
}

int ChipWrapLayout::doLayout(const QRect &rect, bool measureOnly) const
{
    const QMargins m = contentsMargins();
    const int x0 = rect.x() + m.left();
    const int right = rect.x() + rect.width() - m.right();
    int x = x0;
    int y = rect.y() + m.top();
    int rowHeight = 0;
    bool first = true;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint().expandedTo(item->minimumSize());
        if (!first && x + size.width() > right) {
            x = x0;
            y += rowHeight + m_gap;
            rowHeight = 0;
        }
        if (!measureOnly)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_gap;
        rowHeight = qMax(rowHeight, size.height());
        first = false;
    }
    return y + rowHeight + m.bottom() - rect.y();
}
