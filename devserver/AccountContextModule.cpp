// The account context (GET /api/v1/subscriptions/current): the caller's place
// in a team. The client parses any HTTP 200 as a context, so a refusal here is
// always an HTTP error status.

#include "AccountRules.h"
#include "Accounts.h"
#include "DevServer.h"
#include "RouteHelpers.h"
#include "Teams.h"

#include <QJsonArray>
#include <QSqlQuery>

namespace devserver {
namespace {

Reply accountContext(DevServer &server, const Request &request)
{
    return withSession(server, request, [&](const User &user) {
        const teams::Membership team = teams::membershipOf(server.db(), user.id);
        QJsonValue subscription = QJsonValue::Null;
        if (team.inTeam()) {
            subscription = QJsonObject{{QStringLiteral("team_id"), team.teamId},
                                       {QStringLiteral("team_name"), team.teamName},
                                       {QStringLiteral("content_policy"), team.policy},
                                       {QStringLiteral("max_members"), team.maxMembers},
                                       {QStringLiteral("role"), team.isOwner() ? QStringLiteral("owner")
                                                                               : QStringLiteral("member")}};
        }

        // A team plan without a team yet is a team owner already.
        QJsonObject data{{QStringLiteral("account_type"), teams::accountType(server.db(), user.id)},
                         {QStringLiteral("team_id"), team.teamId},
                         {QStringLiteral("team_name"), team.teamName},
                         {QStringLiteral("user_id"), user.id},
                         {QStringLiteral("username"), user.username}};
        data.insert(QStringLiteral("team_subscription"), subscription);
        return Reply::envelope(200, 200, QStringLiteral("ok"), data);
    });
}

void setupAccountContext(DevServer &server)
{
    // The team tables, whichever of this module and the team operations
    // starts first.
    teams::ensureSchema(server.db());

    server.addRoute("GET", QStringLiteral("/api/v1/subscriptions/current"), [&server](const Request &request) {
        return accountContext(server, request);
    });

    // Test mode: a team made directly, {"owner", "name", "policy", "max_members", "members": [login names]}.
    server.addTestRoute("POST", QStringLiteral("/__test/teams"), [&server](const Request &request) {
        const QJsonObject o = request.json();
        Accounts &accounts = server.accounts();
        const User owner = accounts.findUser(o.value(QStringLiteral("owner")).toString());
        if (!owner.isValid())
            return Reply::error(404, QStringLiteral("no such owner"));
        const qint64 now = AccountRules::instance().now();
        QSqlQuery insert(server.db());
        insert.prepare(QStringLiteral("INSERT INTO teams (owner_user_id, name, member_content_policy, max_members,"
                                      " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(owner.id);
        insert.addBindValue(o.value(QStringLiteral("name")).toString());
        insert.addBindValue(o.value(QStringLiteral("policy")).toString(QStringLiteral("both_visible")));
        insert.addBindValue(o.value(QStringLiteral("max_members")).toInt(10));
        insert.addBindValue(now);
        insert.addBindValue(now);
        if (!insert.exec())
            return Reply::error(500, QStringLiteral("team not stored"));
        const qint64 teamId = insert.lastInsertId().toLongLong();
        accounts.setPlan(owner.id, QStringLiteral("team"));
        for (const QJsonValue &member : o.value(QStringLiteral("members")).toArray()) {
            const User user = accounts.findUser(member.toString());
            if (!user.isValid())
                return Reply::error(404, QStringLiteral("no such member"));
            QSqlQuery join(server.db());
            join.prepare(QStringLiteral("INSERT OR REPLACE INTO team_members (team_id, user_id, joined_at)"
                                        " VALUES (?, ?, ?)"));
            join.addBindValue(teamId);
            join.addBindValue(user.id);
            join.addBindValue(now);
            join.exec();
        }
        return Reply::ok(QJsonObject{{QStringLiteral("team_id"), teamId}});
    });
    // Test mode: change a team's name or member policy.
    server.addTestRoute("PUT", QStringLiteral("/__test/teams"), [&server](const Request &request) {
        const QJsonObject o = request.json();
        const qint64 teamId = o.value(QStringLiteral("team_id")).toVariant().toLongLong();
        QSqlQuery update(server.db());
        update.prepare(QStringLiteral("UPDATE teams SET name = COALESCE(?, name),"
                                      " member_content_policy = COALESCE(?, member_content_policy),"
                                      " updated_at = ? WHERE id = ?"));
        update.addBindValue(o.contains(QStringLiteral("name")) ? QVariant(o.value(QStringLiteral("name")).toString())
                                                               : QVariant());
        update.addBindValue(o.contains(QStringLiteral("policy"))
                                ? QVariant(o.value(QStringLiteral("policy")).toString())
                                : QVariant());
        update.addBindValue(AccountRules::instance().now());
        update.addBindValue(teamId);
        if (!update.exec() || update.numRowsAffected() == 0)
            return Reply::error(404, QStringLiteral("no such team"));
        return Reply::ok();
    });
}

} // namespace
} // namespace devserver

DEVSERVER_MODULE("account-context", devserver::setupAccountContext);
