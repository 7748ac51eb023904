#pragma once

#include "ui/team/TeamFormat.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class TeamMemberTab;
class TeamOwnerTab;

// The team page of the settings window: the owner tab ("my team") and the
// member tab ("team I joined"), chosen and enabled by the account type. After
// a tab's action may have changed the team scope it starts the program's
// scope refresh (TeamScopeRefresh), which outlives the window, and follows
// its end: settingsChanged() after the new context, the tabs read again
// after a failure or time-out.
class TeamSettingsPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRefreshButtonMs = 1200;

    explicit TeamSettingsPage(QWidget *parent = nullptr);

    TeamOwnerTab *ownerTab() const { return m_ownerTab; }
    TeamMemberTab *memberTab() const { return m_memberTab; }
    QPushButton *ownerTabButton() const { return m_ownerButton; }
    QPushButton *memberTabButton() const { return m_memberButton; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    int currentTabIndex() const;
    bool isScopeRefreshPending() const;

signals:
    void settingsChanged();

public slots:
    void onAccountContextUpdated();
    void onAccountContextRefreshFailed(const QString &reason);
    void onTeamScopeMaybeChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    void connectSignals();
    void updateTabAvailability();
    void selectTabForAccountType();
    void showTab(int index, bool pickedByUser);
    void onRefreshClicked();
    void onScopeRefreshFinished(bool answered);
    void refreshBothTabs();

    QPushButton *m_ownerButton = nullptr;
    QPushButton *m_memberButton = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QLabel *m_helpLabel = nullptr;
    QStackedWidget *m_stack = nullptr;
    TeamOwnerTab *m_ownerTab = nullptr;
    TeamMemberTab *m_memberTab = nullptr;
    bool m_userPickedTab = false;
    QString m_lastAccountType;
};
