#pragma once

#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

// Teams of the stand-in as plain functions over the server's database: who
// owns or belongs to which team, the team's content policy for its members,
// and the library rights that follow from both. Every area that serves team
// content asks these functions, so the rules live in one place:
//
//   role                    own personal library     team library
//   no team                 see, write               -
//   owner                   see, write               see, write
//   member, "both_visible"  see, write               see
//   member, "team_only"     hidden (kept), no write  see
//
// A team's owner is the team row's owner_user_id; members are rows of
// team_members (one team per user). Statements bind every value.
namespace devserver::teams {

enum class Role { None, Member, Owner };

struct Membership {
    qint64 teamId = 0;    // 0: in no team
    Role role = Role::None;
    QString policy;       // "team_only" or "both_visible"; empty without a team
    QString teamName;
    int maxMembers = 0;

    bool inTeam() const { return teamId > 0; }
    bool isOwner() const { return role == Role::Owner; }
    bool isTeamOnlyMember() const { return role == Role::Member && policy == QLatin1String("team_only"); }
};

// A refusal of a library operation: the code and "msg" of the reply (HTTP 200
// envelope for the writers, whose callers read "code"). ok() when allowed.
struct Refusal {
    int code = 0;
    QString msg;
    bool ok() const { return code == 0; }
};

// Creates the team tables when missing (teams, team_members, invites and the
// attempt log of the code look-ups).
bool ensureSchema(QSqlDatabase db, QString *error = nullptr);

// The team the user owns or belongs to (owned first).
Membership membershipOf(QSqlDatabase db, qint64 userId);
// The user's role in that team; None when the user is not in it.
Role memberRole(QSqlDatabase db, qint64 teamId, qint64 userId);
// The team's content policy; empty when the team does not exist.
QString contentPolicy(QSqlDatabase db, qint64 teamId);
bool isTeamOnlyMember(QSqlDatabase db, qint64 userId);
// The account's plan allows owning a team ("team" plan).
bool hasTeamPlan(QSqlDatabase db, qint64 userId);
// "team_owner" (team plan, with or without a team), "team_member" or "personal".
QString accountType(QSqlDatabase db, qint64 userId);

// --- Library rights. teamId 0 stands for the user's personal library.
// The user may see records of that scope (personal: own records only).
bool canSee(QSqlDatabase db, qint64 userId, qint64 teamId);
// The user may write records of that scope. A scope the user cannot see is
// refused as "not found" by the caller before this is asked; here it gives
// the permission refusal. noun names the record kind in the message: "话术",
// "分类" or "分组".
Refusal writeRefusal(QSqlDatabase db, qint64 userId, qint64 teamId, const QString &noun);

// The team as the team replies carry it; empty when it does not exist.
QJsonObject teamJson(QSqlDatabase db, qint64 teamId);

// Invite codes: 8 characters of A-Z and 0-9.
bool isValidInviteCode(const QString &code);
QString newInviteCode(QSqlDatabase db);

// Failed attempts of a code look-up, counted per user and kind ("join",
// "share") within a window, so that codes cannot be enumerated.
void noteFailedAttempt(QSqlDatabase db, qint64 userId, const QString &kind, qint64 now);
int failedAttempts(QSqlDatabase db, qint64 userId, const QString &kind, qint64 since);

} // namespace devserver::teams
