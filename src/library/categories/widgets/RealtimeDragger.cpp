#include "library/categories/widgets/RealtimeDragger.h"

#include "library/ScriptListItem.h"
#include "platform/Timer.h"

#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

RealtimeDragger::RealtimeDragger(QObject *parent)
    : QObject(parent)
{
    m_autoScrollTimer = new tivra::platform::Timer(this);
    m_autoScrollTimer->setInterval(kAutoScrollIntervalMs);
    connect(m_autoScrollTimer, &tivra::platform::Timer::timeout, this, &RealtimeDragger::onAutoScrollTimer);
}

RealtimeDragger::~RealtimeDragger()
{
    // A running drag ends silently.
    m_autoScrollTimer->stop();
    if (m_dragging) {
        if (QWidget *grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
    }
    m_selection.clear();
    for (const QPointer<QWidget> &row : std::as_const(m_rows)) {
        if (row)
            row->removeEventFilter(this);
    }
    if (m_container)
        m_container->removeEventFilter(this);
}

void RealtimeDragger::setContainer(QWidget *container)
{
    if (m_container)
        m_container->removeEventFilter(this);
    m_container = container;
    if (container)
        container->installEventFilter(this);
}

void RealtimeDragger::setScrollArea(QScrollArea *scrollArea)
{
    m_scrollArea = scrollArea;
}

void RealtimeDragger::setLayout(QBoxLayout *layout)
{
    m_layout = layout;
}

void RealtimeDragger::addWidget(QWidget *row)
{
    if (!row || positionOf(row) >= 0)
        return;
    connect(row, &QObject::destroyed, this, &RealtimeDragger::forget);
    m_rows.append(row);
    row->installEventFilter(this);
}

void RealtimeDragger::removeWidget(QWidget *row)
{
    if (!row)
        return;
    row->removeEventFilter(this);
    disconnect(row, &QObject::destroyed, this, &RealtimeDragger::forget);
    m_rows.removeAll(row);
    m_selection.removeAll(row);
    if (m_pressedRow == row) {
        m_pressedRow = nullptr;
        m_dragging = false;
    }
}

void RealtimeDragger::forget(QObject *row)
{
    // The guarded pointers of a destroyed row already read null.
    m_rows.removeIf([row](const QPointer<QWidget> &p) { return p.isNull() || p.data() == row; });
    m_selection.removeIf([row](const QPointer<QWidget> &p) { return p.isNull() || p.data() == row; });
    if (m_pressedRow.isNull() || m_pressedRow.data() == row) {
        if (m_dragging)
            stopAutoScroll();
        m_pressedRow = nullptr;
        m_dragging = false;
    }
}

void RealtimeDragger::clearWidgets()
{
    for (const QPointer<QWidget> &row : std::as_const(m_rows)) {
        if (row) {
            row->removeEventFilter(this);
            disconnect(row, &QObject::destroyed, this, &RealtimeDragger::forget);
        }
    }
    m_rows.clear();
    m_selection.clear();
    m_pressedRow = nullptr;
}

QList<QWidget *> RealtimeDragger::orderedWidgets() const
{
    QList<QWidget *> rows;
    for (const QPointer<QWidget> &row : m_rows) {
        if (row)
            rows.append(row);
    }
    return rows;
}

int RealtimeDragger::positionOf(const QWidget *row) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i) == row)
            return i;
    }
    return -1;
}

void RealtimeDragger::setRowSelected(QWidget *row, bool selected)
{
    if (auto *item = qobject_cast<ScriptListItem *>(row))
        item->setSelected(selected);
}

static bool rowIsSelected(QWidget *row)
{
    auto *item = qobject_cast<ScriptListItem *>(row);
    return item && item->isSelected();
}

void RealtimeDragger::clearSelection()
{
    for (const QPointer<QWidget> &row : std::as_const(m_selection)) {
        if (row)
            setRowSelected(row, false);
    }
    m_selection.clear();
}

void RealtimeDragger::toggleSelection(QWidget *row, bool additive)
{
    if (!row)
        return;
    if (!additive)
        clearSelection();
    if (rowIsSelected(row)) {
        setRowSelected(row, false);
        m_selection.removeAll(row);
    } else {
        setRowSelected(row, true);
        if (!m_selection.contains(row))
            m_selection.append(row);
    }
}

QList<int> RealtimeDragger::selectedPositions() const
{
    QList<int> positions;
    for (const QPointer<QWidget> &row : m_selection) {
        const int p = row ? positionOf(row) : -1;
        if (p >= 0)
            positions.append(p);
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

int RealtimeDragger::firstSelectedIndex() const
{
    const QList<int> p = selectedPositions();
    return p.isEmpty() ? -1 : p.first();
}

int RealtimeDragger::lastSelectedIndex() const
{
    const QList<int> p = selectedPositions();
    return p.isEmpty() ? -1 : p.last();
}

bool RealtimeDragger::canMoveDown() const
{
    const int last = lastSelectedIndex();
    return last >= 0 && last < m_rows.size() - 1;
}

void RealtimeDragger::moveSelectionUp()
{
    const QList<int> p = selectedPositions();
    if (p.isEmpty() || p.first() < 1)
        return;
    // The row above the block goes just below it.
    m_rows.move(p.first() - 1, p.last());
    applyOrder();
}

void RealtimeDragger::moveSelectionDown()
{
    const QList<int> p = selectedPositions();
    if (p.isEmpty() || p.last() >= m_rows.size() - 1)
        return;
    m_rows.move(p.last() + 1, p.first());
    applyOrder();
}

bool RealtimeDragger::isWatchedRow(QObject *object) const
{
    auto *item = qobject_cast<ScriptListItem *>(object);
    if (!item || positionOf(item) < 0)
        return false;
    return m_categoryId == -1 || item->categoryId() == m_categoryId;
}

bool RealtimeDragger::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_enabled || !isWatchedRow(watched))
        return QObject::eventFilter(watched, event);
    auto *row = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        if (mouse->modifiers() & Qt::ControlModifier) {
            toggleSelection(row, true);
            return true;
        }
        m_pressPos = mouse->globalPosition().toPoint();
        m_lastPos = m_pressPos;
        m_pressedRow = row;
        if (rowIsSelected(row)) {
            if (!m_selection.contains(row))
                m_selection.append(row);
        } else {
            clearSelection();
            setRowSelected(row, true);
            m_selection = {row};
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!(mouse->buttons() & Qt::LeftButton) || row != m_pressedRow)
            break;
        const QPoint global = mouse->globalPosition().toPoint();
        if (m_dragging) {
            updateDrag(global);
            return true;
        }
        if ((global - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            startDrag(row, global);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        if (m_dragging) {
            finishDrag();
            return true;
        }
        m_pressedRow = nullptr;
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void RealtimeDragger::startDrag(QWidget *row, const QPoint &globalPos)
{
    if (m_dragging || !row)
        return;
    m_dragging = true;
    m_pressedRow = row;
    m_lastPos = globalPos;
    if (selectedPositions().isEmpty()) {
        setRowSelected(row, true);
        m_selection = {row};
    }
    row->grabMouse();
    emit dragStarted();
}

void RealtimeDragger::updateDrag(const QPoint &globalPos)
{
    if (!m_dragging)
        return;
    if (m_scrollArea && m_scrollArea->viewport()) {
        QWidget *viewport = m_scrollArea->viewport();
        const int y = viewport->mapFromGlobal(globalPos).y();
        int direction = 0;
        if (y < kEdgeZone)
            direction = -1;
        else if (y > viewport->height() - kEdgeZone)
            direction = 1;
        if (direction == 0) {
            stopAutoScroll();
        } else if (direction != m_scrollDirection || !m_autoScrollTimer->isActive()) {
            m_scrollDirection = direction;
            if (!m_autoScrollTimer->isActive())
                m_autoScrollTimer->start();
        }
    }
    reposition(globalPos);
    m_lastPos = globalPos;
}

void RealtimeDragger::stopAutoScroll()
{
    m_scrollDirection = 0;
    m_autoScrollTimer->stop();
}

bool RealtimeDragger::isAutoScrolling() const
{
    return m_autoScrollTimer->isActive();
}

void RealtimeDragger::finishDrag()
{
    if (!m_dragging)
        return;
    stopAutoScroll();
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    m_dragging = false;
    m_pressedRow = nullptr;
    emit dragFinished();
    emit sortOrderUpdateRequested();
}

void RealtimeDragger::reposition(const QPoint &globalPos)
{
    const QList<int> selected = selectedPositions();
    if (selected.isEmpty() || !m_container)
        return;
    const int first = selected.first();
    const int last = selected.last();
    const int pointerY = m_container->mapFromGlobal(globalPos).y();
    int target = m_rows.size();
    for (int i = 0; i < m_rows.size(); ++i) {
        const QWidget *row = m_rows.at(i);
        if (row && row->geometry().center().y() > pointerY) {
            target = i;
            break;
        }
    }
    const int n = last - first + 1;
    if (target > last)
        target -= n;
    else if (target > first && target <= last)
        return;
    target = qBound(0, target, int(m_rows.size()) - n);
    if (target == first)
        return;
    // The whole range from the first to the last selected row moves as one
    // block, selected or not.
    QList<QPointer<QWidget>> block = m_rows.mid(first, n);
    m_rows.remove(first, n);
    for (int i = 0; i < block.size(); ++i)
        m_rows.insert(target + i, block.at(i));
    applyOrder();
}

void RealtimeDragger::applyOrder()
{
    if (!m_layout || m_rows.isEmpty())
        return;
    for (int i = 0; i < m_rows.size(); ++i) {
        QWidget *row = m_rows.at(i);
        if (!row)
            continue;
        m_layout->removeWidget(row);
        m_layout->insertWidget(i, row);
    }
    // The next move reads the rows' new places at once.
    m_layout->activate();
}

void RealtimeDragger::onAutoScrollTimer()
{
    if (!m_scrollArea || m_scrollDirection == 0)
        return;
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    const int value = qBound(bar->minimum(), bar->value() + kAutoScrollStep * m_scrollDirection, bar->maximum());
    if (value != bar->value()) {
        bar->setValue(value);
        // The content moved under a still pointer.
        reposition(m_lastPos);
        return;
    }
    const bool atEnd = m_scrollDirection < 0 ? firstSelectedIndex() < 1 : lastSelectedIndex() >= m_rows.size() - 1;
    if (atEnd)
        stopAutoScroll();
}

// ---------------------------------------------------------------- RealtimeDraggerHandler

RealtimeDraggerHandler::RealtimeDraggerHandler(QObject *parent)
    : QObject(parent)
    , m_dragger(new RealtimeDragger(this))
{
    connect(m_dragger, &RealtimeDragger::dragStarted, this, &RealtimeDraggerHandler::dragStarted);
    connect(m_dragger, &RealtimeDragger::dragFinished, this, &RealtimeDraggerHandler::dragFinished);
    connect(m_dragger, &RealtimeDragger::sortOrderUpdateRequested, this,
            &RealtimeDraggerHandler::sortOrderUpdateRequested);
}

void RealtimeDraggerHandler::setContainer(QWidget *container)
{
    if (m_dragger)
        m_dragger->setContainer(container);
}

void RealtimeDraggerHandler::setScrollArea(QScrollArea *scrollArea)
{
    if (m_dragger)
        m_dragger->setScrollArea(scrollArea);
}

void RealtimeDraggerHandler::setLayout(QBoxLayout *layout)
{
    if (m_dragger)
        m_dragger->setLayout(layout);
}

void RealtimeDraggerHandler::setCategoryId(int categoryId)
{
    if (m_dragger)
        m_dragger->setCategoryId(categoryId);
}

int RealtimeDraggerHandler::categoryId() const
{
    return m_dragger ? m_dragger->categoryId() : -1;
}

void RealtimeDraggerHandler::setEnabled(bool enabled)
{
    if (m_dragger)
        m_dragger->setEnabled(enabled);
}

bool RealtimeDraggerHandler::isEnabled() const
{
    return m_dragger && m_dragger->isEnabled();
}

void RealtimeDraggerHandler::addWidget(QWidget *row)
{
    if (m_dragger && row)
        m_dragger->addWidget(row);
}

void RealtimeDraggerHandler::removeWidget(QWidget *row)
{
    if (m_dragger && row)
        m_dragger->removeWidget(row);
}

void RealtimeDraggerHandler::clearWidgets()
{
    if (m_dragger)
        m_dragger->clearWidgets();
}

QList<QWidget *> RealtimeDraggerHandler::orderedWidgets() const
{
    return m_dragger ? m_dragger->orderedWidgets() : QList<QWidget *>();
}
