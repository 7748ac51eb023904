#pragma once

#include "core/Category.h"

#include <QList>
#include <QToolButton>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QScrollArea;
class QScrollBar;

// One group tab of the toolbar; draws a team badge on team groups.
class CategoryGroupButton : public QToolButton
{
public:
    explicit CategoryGroupButton(QWidget *parent = nullptr);
    bool isTeam() const { return m_team; }
    void setTeam(bool team);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_team = false;
};

// The row of first-level category-group tabs above the category tabs: one
// checkable tab per group in a horizontally scrolling strip and a "+" button
// that adds a group. It knows groups only as the records handed to it; the
// category manager gives it the list and the current group and reacts to its
// signals. The toolbar itself is transparent; the unified chrome paints the
// band behind it.
class CategoryGroupToolbarWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CategoryGroupToolbarWidget(QWidget *parent = nullptr);

    // Replaces the group list; the current group id stays as it was.
    void setGroups(const QList<CategoryGroup> &groups);
    // Selects a group without emitting currentGroupChanged; -1 selects none.
    void setCurrentGroup(int groupId);
    int currentGroupId() const { return m_currentGroupId; }
    void setAddGroupEnabled(bool enabled);
    void applyFontScale();
    QScrollBar *horizontalScrollBar() const;

    QList<CategoryGroup> groups() const { return m_groups; }
    QList<CategoryGroupButton *> buttons() const { return m_buttons; }
    QToolButton *addGroupButton() const { return m_addButton; }
    QToolButton *chevronButton() const { return m_chevron; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    QWidget *container() const { return m_container; }

    // The scroll position that shows the current tab: centred, and moved
    // by the peek offset so that no tab edge meets an edge of the view
    // while tabs are hidden beyond it. -1 when there is nothing to scroll to.
    int scrollTargetForCurrentTab() const;
    void scrollCurrentTabIntoView(bool animated);
    void refreshTooltips();
    void refreshChevron();

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void currentGroupChanged(int groupId);
    void groupContextMenuRequested(int groupId, const QPoint &globalPos);
    void toolbarBlankContextMenuRequested(const QPoint &globalPos);
    void addGroupButtonClicked();
    void primaryTabVisualChanged();

public slots:
    void handleButtonClicked(int position);
    void showChevronMenu();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyleTabs();
    void applyStyleSheet();
    void applyChevronSize();
    // Work that needs the final geometry runs on the next turn of the loop.
    void afterSelection();
    int currentPosition() const;

    QList<CategoryGroup> m_groups;
    QList<CategoryGroupButton *> m_buttons;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_container = nullptr;
    QHBoxLayout *m_containerLayout = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_chevron = nullptr;
    int m_currentGroupId = -1;
    static constexpr int kPeekOffset = 25;
};
