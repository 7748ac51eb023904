#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>

class QBoxLayout;
class QScrollArea;
class QWidget;

namespace tivra::platform {
class Timer;
}

// Reorders the rows of a vertical list with the left mouse button while the
// list itself shows the result: a press selects a row (Ctrl adds or removes
// one), a move beyond the start-drag distance starts a drag, and the
// selected block is put back at the place under the pointer, decided by the
// rows' vertical centres, whenever that place changes. Near the top or bottom
// edge of the scroll area's viewport the view scrolls by itself. Rows are
// ScriptListItem widgets; their selected look is their own selected state.
class RealtimeDragger : public QObject
{
    Q_OBJECT

public:
    static constexpr int kAutoScrollIntervalMs = 30;
    static constexpr int kAutoScrollStep = 24;
    static constexpr int kEdgeZone = 30;

    explicit RealtimeDragger(QObject *parent = nullptr);
    ~RealtimeDragger() override;

    void setContainer(QWidget *container);
    void setScrollArea(QScrollArea *scrollArea);
    void setLayout(QBoxLayout *layout);
    void setCategoryId(int categoryId) { m_categoryId = categoryId; }
    int categoryId() const { return m_categoryId; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    void addWidget(QWidget *row);
    void removeWidget(QWidget *row);
    void clearWidgets();
    QList<QWidget *> orderedWidgets() const;

    void clearSelection();
    void toggleSelection(QWidget *row, bool additive);
    int firstSelectedIndex() const;
    int lastSelectedIndex() const;
    bool canMoveUp() const { return firstSelectedIndex() > 0; }
    bool canMoveDown() const;
    void moveSelectionUp();
    void moveSelectionDown();

    void startDrag(QWidget *row, const QPoint &globalPos);
    void updateDrag(const QPoint &globalPos);
    void finishDrag();

    bool isDragging() const { return m_dragging; }
    int scrollDirection() const { return m_scrollDirection; }
    bool isAutoScrolling() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void dragStarted();
    void dragFinished();
    void sortOrderUpdateRequested();

public slots:
    void onAutoScrollTimer();

private:
    bool isWatchedRow(QObject *object) const;
    int positionOf(const QWidget *row) const;
    QList<int> selectedPositions() const;
    void setRowSelected(QWidget *row, bool selected);
    void reposition(const QPoint &globalPos);
    void applyOrder();
    void forget(QObject *row);
    void stopAutoScroll();

    QPointer<QWidget> m_container;
    QPointer<QScrollArea> m_scrollArea;
    QPointer<QBoxLayout> m_layout;
    int m_categoryId = -1;
    bool m_enabled = false;
    QList<QPointer<QWidget>> m_rows;
    bool m_dragging = false;
    QPoint m_pressPos;
    QPoint m_lastPos;
    QPointer<QWidget> m_pressedRow;
    QList<QPointer<QWidget>> m_selection;
    tivra::platform::Timer *m_autoScrollTimer = nullptr;
    int m_scrollDirection = 0;
};

// The owner's handle on one RealtimeDragger: every operation forwards to it
// and does nothing (or returns -1, false or nothing) without it.
class RealtimeDraggerHandler : public QObject
{
    Q_OBJECT

public:
    explicit RealtimeDraggerHandler(QObject *parent = nullptr);

    void setContainer(QWidget *container);
    void setScrollArea(QScrollArea *scrollArea);
    void setLayout(QBoxLayout *layout);
    void setCategoryId(int categoryId);
    int categoryId() const;
    void setEnabled(bool enabled);
    bool isEnabled() const;
    void addWidget(QWidget *row);
    void removeWidget(QWidget *row);
    void clearWidgets();
    QList<QWidget *> orderedWidgets() const;
    RealtimeDragger *dragger() const { return m_dragger; }

signals:
    void dragStarted();
    void dragFinished();
    void sortOrderUpdateRequested();

private:
    QPointer<RealtimeDragger> m_dragger;
};
