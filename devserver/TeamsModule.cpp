// Teams and invites: the caller's team, its members and invite codes, team
// creation, member removal, leaving, the member content policy and joining by
// invite code.
//
// Every request is answered for the token's user only: the team is always the
// caller's own, a member id must be a member of the caller's team, and the
// role decides what the caller may do (owner: read members and invites,
// remove, change the policy; member: leave). Business refusals are HTTP 200
// with a failing "code", as the team replies are judged by their code. Failed
// joins are counted per user, so invite codes cannot be tried in bulk.

#include "AccountRules.h"
#include "Accounts.h"
#include "DevServer.h"
#include "RouteHelpers.h"
#include "Teams.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace devserver {
namespace {

constexpr int kMaxNameLength = 50;
constexpr int kMaxDescriptionLength = 200;
constexpr int kFailedJoinLimit = 10;
constexpr qint64 kFailedJoinWindowSec = 10 * 60;

qint64 now()
{
    return AccountRules::instance().now();
}

bool isPolicy(const QString &policy)
{
    return policy == QLatin1String("team_only") || policy == QLatin1String("both_visible");
}

// Contact details of other people leave the server masked.
QString maskMobile(const QString &mobile)
{
    if (mobile.size() < 8)
        return mobile.isEmpty() ? mobile : mobile.left(1) + QStringLiteral("****");
    return mobile.left(3) + QStringLiteral("****") + mobile.right(4);
}

QString maskEmail(const QString &email)
{
    const int at = email.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return email.isEmpty() ? email : email.left(1) + QStringLiteral("***");
    const QString local = email.left(at);
    const QString tail = local.size() > 5 ? local.right(4) : QString();
    return local.left(1) + QStringLiteral("***") + tail + email.mid(at);
}

QString maskLogin(const QString &login)
{
    static const QRegularExpression digits(QStringLiteral("^\\+?\\d{7,}$"));
    if (login.contains(QLatin1Char('@')))
        return maskEmail(login);
    if (digits.match(login).hasMatch())
        return maskMobile(login);
    return login;
}

QJsonObject memberJson(const QSqlQuery &q, const QString &role)
{
    const QString username = maskLogin(q.value(1).toString());
    const QString nickname = q.value(4).toString();
    return QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("username"), username},
                       {QStringLiteral("nickname"), nickname.isEmpty() ? username : nickname},
                       {QStringLiteral("email"), maskEmail(q.value(2).toString())},
                       {QStringLiteral("mobile"), maskMobile(q.value(3).toString())},
                       {QStringLiteral("joined_at"), q.value(5).toLongLong()}};
}

QString inviteStatus(bool revoked, int maxUses, int useCount, const QVariant &expiresAt)
{
    if (revoked)
        return QStringLiteral("revoked");
    if (!expiresAt.isNull() && expiresAt.toLongLong() <= now())
        return QStringLiteral("expired");
    if (maxUses > 0 && useCount >= maxUses)
        return QStringLiteral("exhausted");
    return QStringLiteral("active");
}

class TeamsApi {
public:
    explicit TeamsApi(DevServer &server)
        : m_server(server)
    {
    }

    QSqlDatabase db() { return m_server.db(); }

    Reply team(const User &caller)
    {
        const teams::Membership m = teams::membershipOf(db(), caller.id);
        if (!m.inTeam())
            return refuse(404, QStringLiteral("当前账号未加入团队"),
                          QJsonObject{{QStringLiteral("team"), QJsonValue::Null}});
        return Reply::ok(QJsonObject{{QStringLiteral("team"), teams::teamJson(db(), m.teamId)}},
                         QStringLiteral("ok"));
    }

    Reply members(const User &caller)
    {
        const teams::Membership m = teams::membershipOf(db(), caller.id);
        if (!m.isOwner())
            return refuse(403, QStringLiteral("仅团队所有者可查看成员列表"));
        QJsonArray list;
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT u.id, u.username, u.email, u.mobile, u.nickname, t.created_at"
                                 " FROM teams t JOIN users u ON u.id = t.owner_user_id WHERE t.id = ?"));
        q.addBindValue(m.teamId);
        if (q.exec() && q.next())
            list.append(memberJson(q, QStringLiteral("owner")));
        q.prepare(QStringLiteral("SELECT u.id, u.username, u.email, u.mobile, u.nickname, m.joined_at"
                                 " FROM team_members m JOIN users u ON u.id = m.user_id WHERE m.team_id = ?"
                                 " ORDER BY m.joined_at, u.id"));
        q.addBindValue(m.teamId);
        if (q.exec()) {
            while (q.next())
                list.append(memberJson(q, QStringLiteral("member")));
        }
        return Reply::ok(QJsonObject{{QStringLiteral("members"), list}, {QStringLiteral("total"), list.size()}},
                         QStringLiteral("ok"));
    }

    Reply invites(const User &caller)
    {
        const teams::Membership m = teams::membershipOf(db(), caller.id);
        if (!m.isOwner())
            return refuse(403, QStringLiteral("仅团队所有者可查看邀请码"));
        QJsonArray list;
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT id, code, revoked, max_uses, use_count, expires_at, created_at"
                                 " FROM invites WHERE team_id = ? ORDER BY id"));
        q.addBindValue(m.teamId);
        if (q.exec()) {
            while (q.next()) {
                const QVariant expires = q.value(5);
                list.append(QJsonObject{
                    {QStringLiteral("id"), q.value(0).toLongLong()},
                    {QStringLiteral("code"), q.value(1).toString()},
                    {QStringLiteral("status"),
                     inviteStatus(q.value(2).toInt() != 0, q.value(3).toInt(), q.value(4).toInt(), expires)},
                    {QStringLiteral("max_uses"), q.value(3).toInt()},
                    {QStringLiteral("use_count"), q.value(4).toInt()},
                    {QStringLiteral("expires_at"), expires.isNull() ? QJsonValue() : QJsonValue(expires.toLongLong())},
                    {QStringLiteral("created_at"), q.value(6).toLongLong()}});
            }
        }
        return Reply::ok(QJsonObject{{QStringLiteral("invites"), list}}, QStringLiteral("ok"));
    }

    Reply create(const User &caller, const QJsonObject &body)
    {
        const teams::Membership m = teams::membershipOf(db(), caller.id);
        if (m.isOwner())
            return refuse(409, QStringLiteral("已拥有团队，不能重复创建"));
        if (m.inTeam())
            return refuse(409, QStringLiteral("已加入其他团队，不能创建团队"));
        if (!teams::hasTeamPlan(db(), caller.id))
            return refuse(403, QStringLiteral("当前账号无创建团队权限"));

        const QJsonValue nameValue = body.value(QStringLiteral("name"));
        const QJsonValue descValue = body.value(QStringLiteral("description"));
        if ((!nameValue.isString() && !nameValue.isUndefined()) || (!descValue.isString() && !descValue.isUndefined()))
            return refuse(400, QStringLiteral("参数类型错误：") + (nameValue.isString() ? QStringLiteral("description")
                                                                                         : QStringLiteral("name")));
        const QString name = nameValue.toString().trimmed();
        // Text columns are NOT NULL: a missing description is an empty one.
        const QString description = descValue.toString(QStringLiteral("")).trimmed();
        const QString policy = body.value(QStringLiteral("member_content_policy")).toString();
        if (name.isEmpty())
            return refuse(400, QStringLiteral("团队名称不能为空"));
        if (name.size() > kMaxNameLength)
            return refuse(400, QStringLiteral("团队名称不能超过 50 个字符"));
        if (description.size() > kMaxDescriptionLength)
            return refuse(400, QStringLiteral("团队描述不能超过 200 个字符"));
        if (!isPolicy(policy))
            return refuse(400, QStringLiteral("无效的内容策略"));

        QSqlDatabase database = db();
        database.transaction();
        const qint64 t = now();
        QSqlQuery insert(database);
        insert.prepare(QStringLiteral("INSERT INTO teams (owner_user_id, name, description, member_content_policy,"
                                      " max_members, created_at, updated_at) VALUES (?, ?, ?, ?, 10, ?, ?)"));
        insert.addBindValue(caller.id);
        insert.addBindValue(name);
        insert.addBindValue(description);
        insert.addBindValue(policy);
        insert.addBindValue(t);
        insert.addBindValue(t);
        if (!insert.exec()) {
            qWarning("TeamsModule - team not stored: %s", qPrintable(insert.lastError().text()));
            database.rollback();
            return Reply::error(500, QStringLiteral("团队创建失败"));
        }
        const qint64 teamId = insert.lastInsertId().toLongLong();
        QSqlQuery invite(database);
        invite.prepare(QStringLiteral("INSERT INTO invites (team_id, code, created_at) VALUES (?, ?, ?)"));
        invite.addBindValue(teamId);
        invite.addBindValue(teams::newInviteCode(database));
        invite.addBindValue(t);
        if (!invite.exec() || !database.commit()) {
            qWarning("TeamsModule - invite not stored: %s", qPrintable(invite.lastError().text()));
            database.rollback();
            return Reply::error(500, QStringLiteral("团队创建失败"));
        }
        return Reply::ok(QJsonObject{{QStringLiteral("team"), teams::teamJson(database, teamId)}},
                         QStringLiteral("团队创建成功"));
    }

    Reply removeMember(const User &caller, const Request &request)
    {
        const teams::Membership m = teams::membershipOf(db(), caller.id);
        if (!m.isOwner())
            return refuse(403, QStringLiteral("仅团队所有者可移除成员"));
        bool ok = false;
        const qint64 memberId = request.params.value(QStringLiteral("memberId")).toLongLong(&ok);
        if (ok && memberId == caller.id)
            return refuse(400, QStringLiteral("不能移除团队所有者"));
        // An id outside the caller's team reads exactly like an unknown one.
        if (!ok || memberId <= 0 || teams::memberRole(db(), m.teamId, memberId) != teams::Role::Member)
            return refuse(404, QStringLiteral("成员不存在"));
        QSqlQuery remove(db());
        remove.prepare(QStringLiteral("DELETE FROM team_members WHERE team_id = ? AND user_id = ?"));
        remove.addBindValue(m.teamId);
        remove.addBindValue(memberId);
        if (!remove.exec())
            return Reply::error(500, QStringLiteral("移除成员失败"));
        return Reply::ok(QJsonObject{{QStringLiteral("member_id"), memberId}}, QStringLiteral("成员已移除"));
    }

    Reply leave(const User &caller)
    {
        const teams::Membership m = teams::membershipOf(db(), caller.id);
        if (!m.inTeam())
            return refuse(404, QStringLiteral("当前账号未加入团队"));
        if (m.isOwner())
            return refuse(400, QStringLiteral("团队所有者不能退出团队"));
        QSqlQuery remove(db());
        remove.prepare(QStringLiteral("DELETE FROM team_members WHERE user_id = ?"));
        remove.addBindValue(caller.id);
        if (!remove.exec())
            return Reply::error(500, QStringLiteral("退出团队失败"));
        return Reply::ok(QJsonObject(), QStringLiteral("已退出团队"));
    }

    Reply contentPolicy(const User &caller, const QJsonObject &body)
    {
        const teams::Membership m = teams::membershipOf(db(), caller.id);
        if (!m.isOwner())
            return refuse(403, QStringLiteral("仅团队所有者可修改内容策略"));
        const QString policy = body.value(QStringLiteral("member_content_policy")).toString();
        if (!isPolicy(policy))
            return refuse(400, QStringLiteral("无效的内容策略"));
        QSqlQuery update(db());
        update.prepare(QStringLiteral("UPDATE teams SET member_content_policy = ?, updated_at = ? WHERE id = ?"));
        update.addBindValue(policy);
        update.addBindValue(now());
        update.addBindValue(m.teamId);
        if (!update.exec())
            return Reply::error(500, QStringLiteral("修改内容策略失败"));
        return Reply::ok(QJsonObject{{QStringLiteral("team"), teams::teamJson(db(), m.teamId)}},
                         QStringLiteral("内容策略已更新"));
    }

    Reply join(const User &caller, const QString &code)
    {
        const qint64 t = now();
        if (teams::failedAttempts(db(), caller.id, QStringLiteral("join"), t - kFailedJoinWindowSec)
            >= kFailedJoinLimit)
            return refuse(429, QStringLiteral("尝试次数过多，请10分钟后再试"));
        auto failed = [&](int codeValue, const QString &msg) {
            teams::noteFailedAttempt(db(), caller.id, QStringLiteral("join"), t);
            return refuse(codeValue, msg);
        };
        if (!teams::isValidInviteCode(code))
            return failed(400, QStringLiteral("邀请码格式不正确"));

        const teams::Membership m = teams::membershipOf(db(), caller.id);
        if (m.isOwner() || teams::hasTeamPlan(db(), caller.id))
            return refuse(409, QStringLiteral("团队所有者账号不能加入其他团队"));
        if (m.inTeam())
            return refuse(409, QStringLiteral("已加入团队，无法重复加入"));

        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT i.id, i.team_id, i.revoked, i.max_uses, i.use_count, i.expires_at,"
                                 " t.max_members, (SELECT COUNT(*) FROM team_members m WHERE m.team_id = t.id)"
                                 " FROM invites i JOIN teams t ON t.id = i.team_id WHERE i.code = ?"));
        q.addBindValue(code);
        if (!q.exec() || !q.next())
            return failed(404, QStringLiteral("邀请码无效"));
        const qint64 inviteId = q.value(0).toLongLong();
        const qint64 teamId = q.value(1).toLongLong();
        const QString status = inviteStatus(q.value(2).toInt() != 0, q.value(3).toInt(), q.value(4).toInt(),
                                            q.value(5));
        const int maxMembers = q.value(6).toInt();
        const int memberCount = q.value(7).toInt() + 1;  // the owner included
        if (status == QLatin1String("revoked"))
            return failed(404, QStringLiteral("邀请码无效"));
        if (status == QLatin1String("expired"))
            return failed(400, QStringLiteral("邀请码已过期"));
        if (status == QLatin1String("exhausted"))
            return failed(400, QStringLiteral("邀请码已达到使用上限"));
        if (memberCount >= maxMembers)
            return refuse(400, QStringLiteral("团队成员已满"));

        // The membership and the use of the code are one change.
        QSqlDatabase database = db();
        database.transaction();
        QSqlQuery add(database);
        add.prepare(QStringLiteral("INSERT INTO team_members (team_id, user_id, joined_at) VALUES (?, ?, ?)"));
        add.addBindValue(teamId);
        add.addBindValue(caller.id);
        add.addBindValue(t);
        QSqlQuery use(database);
        use.prepare(QStringLiteral("UPDATE invites SET use_count = use_count + 1 WHERE id = ?"));
        use.addBindValue(inviteId);
        if (!add.exec() || !use.exec() || !database.commit()) {
            database.rollback();
            return Reply::error(500, QStringLiteral("加入团队失败"));
        }
        return Reply::ok(QJsonObject{{QStringLiteral("team"), teams::teamJson(database, teamId)}},
                         QStringLiteral("已成功加入团队"));
    }

    // Test mode: an invite of a team, {"team_id", "code"?, "max_uses", "use_count",
    // "expires_in_sec" (negative: already expired), "revoked"}.
    Reply addInvite(const Request &request)
    {
        const QJsonObject o = request.json();
        const qint64 teamId = o.value(QStringLiteral("team_id")).toVariant().toLongLong();
        if (teams::contentPolicy(db(), teamId).isEmpty())
            return Reply::error(404, QStringLiteral("no such team"));
        const QString code = o.contains(QStringLiteral("code")) ? o.value(QStringLiteral("code")).toString()
                                                                : teams::newInviteCode(db());
        QSqlQuery insert(db());
        insert.prepare(QStringLiteral("INSERT INTO invites (team_id, code, revoked, max_uses, use_count, expires_at,"
                                      " created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(teamId);
        insert.addBindValue(code);
        insert.addBindValue(o.value(QStringLiteral("revoked")).toBool() ? 1 : 0);
        insert.addBindValue(o.value(QStringLiteral("max_uses")).toInt());
        insert.addBindValue(o.value(QStringLiteral("use_count")).toInt());
        insert.addBindValue(o.contains(QStringLiteral("expires_in_sec"))
                                ? QVariant(now() + o.value(QStringLiteral("expires_in_sec")).toVariant().toLongLong())
                                : QVariant());
        insert.addBindValue(now());
        if (!insert.exec())
            return Reply::error(409, QStringLiteral("invite not stored"));
        return Reply::ok(QJsonObject{{QStringLiteral("code"), code}});
    }

private:
    DevServer &m_server;
};

void setupTeams(DevServer &server)
{
    QString error;
    if (!teams::ensureSchema(server.db(), &error))
        qWarning("TeamsModule - team tables not created: %s", qPrintable(error));

    auto api = std::make_shared<TeamsApi>(server);
    // Every route answers the caller of the request's session only.
    auto route = [&server, api](const QByteArray &method, const QString &path,
                                std::function<Reply(TeamsApi &, const User &, const Request &)> handler) {
        server.addRoute(method, path, [&server, api, handler](const Request &r) {
            return withSession(server, r, [&](const User &u) { return handler(*api, u, r); });
        });
    };
    // Routes whose body must be a JSON object.
    auto jsonRoute = [&server, api](const QByteArray &method, const QString &path,
                                    std::function<Reply(TeamsApi &, const User &, const QJsonObject &)> handler) {
        server.addRoute(method, path, [&server, api, handler](const Request &r) {
            return withJsonSession(server, r, [&](const User &u) { return handler(*api, u, r.json()); });
        });
    };
    route("GET", QStringLiteral("/api/v1/team"), [](TeamsApi &a, const User &u, const Request &) { return a.team(u); });
    route("GET", QStringLiteral("/api/v1/team/members"),
          [](TeamsApi &a, const User &u, const Request &) { return a.members(u); });
    route("GET", QStringLiteral("/api/v1/team/invites"),
          [](TeamsApi &a, const User &u, const Request &) { return a.invites(u); });
    jsonRoute("POST", QStringLiteral("/api/v1/teams"), &TeamsApi::create);
    route("DELETE", QStringLiteral("/api/v1/team/members/{memberId}"), &TeamsApi::removeMember);
    route("POST", QStringLiteral("/api/v1/team/leave"), [](TeamsApi &a, const User &u, const Request &) { return a.leave(u); });
    jsonRoute("POST", QStringLiteral("/api/v1/team/content-policy"), &TeamsApi::contentPolicy);
    jsonRoute("POST", QStringLiteral("/api/v1/team/invites/accept"), [](TeamsApi &a, const User &u, const QJsonObject &b) {
        const QJsonValue code = b.value(QStringLiteral("code"));
        return a.join(u, code.isString() ? code.toString() : QString());
    });
    // The older join path carries the code as a path segment; the segment is
    // checked against the code alphabet before anything else.
    route("POST", QStringLiteral("/api/v1/team/invites/{code}/accept"),
          [](TeamsApi &a, const User &u, const Request &r) { return a.join(u, r.params.value(QStringLiteral("code"))); });

    server.addTestRoute("POST", QStringLiteral("/__test/invites"), [api](const Request &r) { return api->addInvite(r); });
}

} // namespace
} // namespace devserver

DEVSERVER_MODULE("teams", devserver::setupTeams);
