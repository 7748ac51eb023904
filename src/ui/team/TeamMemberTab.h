#pragma once

#include <QJsonObject>
#include <QPointer>

#include "ui/team/TeamInviteCodeDialog.h"
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

// The "team I joined" view: which team the signed-in user belongs to, and,
// for a user without a team, joining one with an 8-character invite code.
// What it shows follows the account context (the host calls
// refreshFromAccountContext); after a successful join it emits
// teamScopeMaybeChanged() once.
class TeamMemberTab : public QWidget
{
    Q_OBJECT

public:
    // 0: signed out; 1: signed in without a joined team; 2: member of a team.
    enum State { SignedOut = 0, NoTeam = 1, Joined = 2 };

    explicit TeamMemberTab(QWidget *parent = nullptr);

    static int computeState();
    void refreshFromAccountContext();
    // Asks for the joined team's details; only in state 2.
    void fetchTeamInfo(bool force);

    int state() const { return m_state; }
    TeamInviteCodeDialog *inviteDialog() const { return m_inviteDialog.data(); }

signals:
    void teamScopeMaybeChanged();

private slots:
    void onJoinTeamClicked();
    void onInviteCodeSubmitted(const QString &code);
    void onTeamInviteFinished(bool success, const QString &message);
    void onTeamInfoFetched(bool success, const QJsonObject &team, const QString &message);

private:
    QWidget *buildSignInPage();
    void ensureDetailsPage();
    void applyTeamInfo(const QJsonObject &team);
    QString policyText(const QString &policy) const;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_signInPage = nullptr;
    QWidget *m_detailsSlot = nullptr;   // the placeholder until the details page is built
    QWidget *m_detailsPage = nullptr;
    QPushButton *m_joinButton = nullptr;
    QLabel *m_joinHint = nullptr;
    QLabel *m_leaveNote = nullptr;
    QLabel *m_teamNameValue = nullptr;
    QLabel *m_descriptionValue = nullptr;
    QLabel *m_policyValue = nullptr;
    QLabel *m_roleValue = nullptr;
    int m_state = SignedOut;
    bool m_joining = false;
    QPointer<TeamInviteCodeDialog> m_inviteDialog;
};
