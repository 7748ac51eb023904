#include "Teams.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace devserver::teams {

bool ensureSchema(QSqlDatabase db, QString *error)
{
    // The account context reads teams and team_members too, and calls this
    // when it starts first.
    const QStringList schema = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS teams (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " owner_user_id INTEGER NOT NULL, name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '',"
                       " member_content_policy TEXT NOT NULL DEFAULT 'both_visible',"
                       " max_members INTEGER NOT NULL DEFAULT 10,"
                       " created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS team_members (team_id INTEGER NOT NULL,"
                       " user_id INTEGER NOT NULL UNIQUE, joined_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS invites (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " team_id INTEGER NOT NULL, code TEXT NOT NULL UNIQUE, revoked INTEGER NOT NULL DEFAULT 0,"
                       " max_uses INTEGER NOT NULL DEFAULT 0, use_count INTEGER NOT NULL DEFAULT 0,"
                       " expires_at INTEGER, created_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS code_attempts (user_id INTEGER NOT NULL, kind TEXT NOT NULL,"
                       " time INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS code_attempts_user ON code_attempts(user_id, kind, time)"),
    };
    for (const QString &sql : schema) {
        QSqlQuery query(db);
        if (!query.exec(sql)) {
            if (error)
                *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

Membership membershipOf(QSqlDatabase db, qint64 userId)
{
    Membership m;
    if (userId <= 0)
        return m;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id, member_content_policy, name, max_members FROM teams WHERE owner_user_id = ?"
                                 " ORDER BY id LIMIT 1"));
    query.addBindValue(userId);
    if (query.exec() && query.next()) {
        m.role = Role::Owner;
    } else {
        query.prepare(QStringLiteral("SELECT t.id, t.member_content_policy, t.name, t.max_members FROM teams t"
                                     " JOIN team_members m ON m.team_id = t.id WHERE m.user_id = ?"
                                     " ORDER BY t.id LIMIT 1"));
        query.addBindValue(userId);
        if (!query.exec() || !query.next())
            return m;
        m.role = Role::Member;
    }
    m.teamId = query.value(0).toLongLong();
    m.policy = query.value(1).toString();
    m.teamName = query.value(2).toString();
    m.maxMembers = query.value(3).toInt();
    return m;
}

Role memberRole(QSqlDatabase db, qint64 teamId, qint64 userId)
{
    if (teamId <= 0 || userId <= 0)
        return Role::None;
    const Membership m = membershipOf(db, userId);
    return m.teamId == teamId ? m.role : Role::None;
}

QString contentPolicy(QSqlDatabase db, qint64 teamId)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT member_content_policy FROM teams WHERE id = ?"));
    query.addBindValue(teamId);
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

bool isTeamOnlyMember(QSqlDatabase db, qint64 userId)
{
    return membershipOf(db, userId).isTeamOnlyMember();
}

bool hasTeamPlan(QSqlDatabase db, qint64 userId)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT plan FROM users WHERE id = ?"));
    query.addBindValue(userId);
    return query.exec() && query.next() && query.value(0).toString() == QLatin1String("team");
}

QString accountType(QSqlDatabase db, qint64 userId)
{
    const Membership m = membershipOf(db, userId);
    if (m.isOwner() || (!m.inTeam() && hasTeamPlan(db, userId)))
        return QStringLiteral("team_owner");
    if (m.role == Role::Member)
        return QStringLiteral("team_member");
    return QStringLiteral("personal");
}

bool canSee(QSqlDatabase db, qint64 userId, qint64 teamId)
{
    if (userId <= 0)
        return false;
    const Membership m = membershipOf(db, userId);
    if (teamId <= 0)
        return !m.isTeamOnlyMember();
    return m.teamId == teamId;
}

Refusal writeRefusal(QSqlDatabase db, qint64 userId, qint64 teamId, const QString &noun)
{
    const Membership m = membershipOf(db, userId);
    if (teamId <= 0) {
        if (m.isTeamOnlyMember())
            return {403, QStringLiteral("您当前处于团队同步模式，无法修改") + noun};
        return {};
    }
    if (m.teamId != teamId)
        return {404, noun + QStringLiteral("不存在")};
    if (!m.isOwner())
        return {403, QStringLiteral("团队成员无权修改团队") + noun};
    return {};
}

QJsonObject teamJson(QSqlDatabase db, qint64 teamId)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT t.id, t.name, t.description, t.member_content_policy, t.max_members, t.owner_user_id,"
        " COALESCE(NULLIF(u.nickname, ''), u.username), t.created_at,"
        " (SELECT COUNT(*) FROM team_members m WHERE m.team_id = t.id)"
        " FROM teams t LEFT JOIN users u ON u.id = t.owner_user_id WHERE t.id = ?"));
    query.addBindValue(teamId);
    if (!query.exec() || !query.next())
        return {};
    return QJsonObject{
        {QStringLiteral("id"), query.value(0).toLongLong()},
        {QStringLiteral("name"), query.value(1).toString()},
        {QStringLiteral("description"), query.value(2).toString()},
        {QStringLiteral("member_content_policy"), query.value(3).toString()},
        {QStringLiteral("max_members"), query.value(4).toInt()},
        {QStringLiteral("owner_user_id"), query.value(5).toLongLong()},
        {QStringLiteral("owner_username"), query.value(6).toString()},
        // The owner counts as a member of the team.
        {QStringLiteral("member_count"), query.value(8).toInt() + 1},
        {QStringLiteral("created_at"), query.value(7).toLongLong()},
    };
}

bool isValidInviteCode(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]{8}$"));
    return pattern.match(code).hasMatch();
}

QString newInviteCode(QSqlDatabase db)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        QString code;
        for (int i = 0; i < 8; ++i)
            code.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(36)]));
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT 1 FROM invites WHERE code = ?"));
        query.addBindValue(code);
        if (query.exec() && !query.next())
            return code;
    }
}

void noteFailedAttempt(QSqlDatabase db, qint64 userId, const QString &kind, qint64 now)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO code_attempts (user_id, kind, time) VALUES (?, ?, ?)"));
    query.addBindValue(userId);
    query.addBindValue(kind);
    query.addBindValue(now);
    query.exec();
}

int failedAttempts(QSqlDatabase db, qint64 userId, const QString &kind, qint64 since)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM code_attempts WHERE user_id = ? AND kind = ? AND time > ?"));
    query.addBindValue(userId);
    query.addBindValue(kind);
    query.addBindValue(since);
    return query.exec() && query.next() ? query.value(0).toInt() : 0;
}

} // namespace devserver::teams
