#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTableView;

// The "my team" view of a team owner: create the team, read its details,
// hand out its invite code, change the member content policy and remove
// members. What it shows follows the account context (the host calls
// refreshFromAccountContext); the data comes from CloudService's team calls,
// and every change goes through them. After a change that alters the team
// scope (a team created, the policy changed) it emits teamScopeMaybeChanged().
class TeamOwnerTab : public QWidget
{
    Q_OBJECT

public:
    enum State { NotLoggedIn = 0, NotTeamOwner = 1, OwnerNotCreated = 2, OwnerActive = 3 };

    explicit TeamOwnerTab(QWidget *parent = nullptr);

    void refreshFromAccountContext();
    // Asks for the team's details, members and invites, whatever the state.
    void refreshTeamData(bool force);

    State state() const { return State(m_state); }
    QString inviteCode() const { return m_inviteCode; }
    QString contentPolicy() const { return m_contentPolicy; }
    QStandardItemModel *membersModel() const { return m_membersModel; }
    QTableView *membersTable() const { return m_membersTable; }
    // Member ids still to be removed, head first.
    QList<int> pendingRemovals() const { return m_pendingRemovals; }

signals:
    void teamScopeMaybeChanged();

private slots:
    void onCreateTeamClicked();
    void onCopyInviteCodeClicked();
    void onChangePolicyClicked();
    void onRemoveMemberClicked();
    void onTeamInfoFetched(bool success, const QJsonObject &team, const QString &message);
    void onTeamMembersFetched(bool success, const QJsonArray &members, const QString &message);
    void onTeamInvitesFetched(bool success, const QJsonArray &invites, const QString &message);
    void onTeamCreated(bool success, const QJsonObject &team, const QString &message);
    void onTeamMemberRemoved(bool success, int memberId, const QString &message);
    void onTeamContentPolicyUpdated(bool success, const QString &policy, const QString &message);
    void onMembersModelItemChanged(QStandardItem *item);

private:
    static State computeState();
    static const char *stateName(int state);
    QWidget *buildSignInPage();
    QWidget *buildOwnerPage();
    void resetTeamView();
    void applyTeamInfo(const QJsonObject &team);
    void populateMembers(const QJsonArray &members);
    void updateMembersArea();
    void updateRemainingInvites();
    void updateActionButtons();
    void updateRemoveButton();
    void ensureMembersTable();
    void fitMemberColumns();
    int markedRowCount() const;
    bool isRowMarked(int row) const;
    QString policyText(const QString &policy) const;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_signInPage = nullptr;
    QWidget *m_emptyPage = nullptr;
    QWidget *m_ownerPage = nullptr;
    QLabel *m_teamNameValue = nullptr;
    QLabel *m_policyValue = nullptr;
    QPushButton *m_createButton = nullptr;
    QLabel *m_inviteBadge = nullptr;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_changePolicyButton = nullptr;
    QTableView *m_membersTable = nullptr;
    QStackedWidget *m_membersStack = nullptr;
    QLabel *m_placeholderLabel = nullptr;
    QStandardItemModel *m_membersModel = nullptr;
    QPushButton *m_removeButton = nullptr;
    QLabel *m_remainingLabel = nullptr;

    int m_state = NotLoggedIn;
    QString m_inviteCode;
    QJsonObject m_teamInfo;
    QString m_contentPolicy = QStringLiteral("team_only");
    QList<int> m_pendingRemovals;
    int m_lastTeamId = 0;
};
