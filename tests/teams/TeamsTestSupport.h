#pragma once

// Devserver fixtures for the team, share and start-up tests: accounts with
// tokens, teams made directly, invite codes, and requests with a token.

#include "cloud/SessionTestSupport.h"
#include "support/DevServerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tivra::test::teams {

using session::toJson;

const QString kPassword = QStringLiteral("password-1");

struct Account {
    QString name;
    qint64 id = 0;
    QString token;
};

class Fixture {
public:
    explicit Fixture(DevServerProcess &server)
        : m_server(server)
    {
    }

    // A fresh account (unique name from the prefix) with a token; "team"
    // gives it the plan that may own a team.
    Account account(const QString &prefix, const QString &plan = QStringLiteral("personal"),
                    const QString &email = QString(), const QString &mobile = QString())
    {
        Account a;
        a.name = QStringLiteral("%1-%2").arg(prefix).arg(++m_counter);
        const auto created = m_server.request(
            "POST", QStringLiteral("/__test/accounts"),
            toJson({{"username", a.name}, {"password", kPassword}, {"email", email}, {"mobile", mobile},
                    {"nickname", QString()}}));
        a.id = created.json().value("data").toObject().value("user_id").toInteger();
        if (plan != QLatin1String("personal"))
            m_server.request("POST", QStringLiteral("/__test/accounts/state"), toJson({{"username", a.name}, {"plan", plan}}));
        a.token = session::issueToken(m_server, a.name, kPassword, QStringLiteral("dev-") + a.name);
        return a;
    }

    // A team owned by owner with the given members; its id.
    qint64 team(const Account &owner, const QList<Account> &members = {},
                const QString &policy = QStringLiteral("both_visible"), int maxMembers = 10)
    {
        QJsonArray names;
        for (const Account &m : members)
            names.append(m.name);
        const auto r = m_server.request("POST", QStringLiteral("/__test/teams"),
                                        toJson({{"owner", owner.name},
                                                {"name", QStringLiteral("团队-") + owner.name},
                                                {"policy", policy},
                                                {"max_members", maxMembers},
                                                {"members", names}}));
        return r.json().value("data").toObject().value("team_id").toInteger();
    }

    // An invite code of the team; options as /__test/invites takes them.
    QString invite(qint64 teamId, QJsonObject options = {})
    {
        options.insert(QStringLiteral("team_id"), teamId);
        const auto r = m_server.request("POST", QStringLiteral("/__test/invites"), toJson(options));
        return r.json().value("data").toObject().value("code").toString();
    }

    DevServerProcess::Response call(const Account &a, const QByteArray &method, const QString &path,
                                    const QJsonObject &body = {}) const
    {
        return m_server.request(method, path, method == "GET" ? QByteArray() : toJson(body),
                                {{"Authorization", "Bearer " + a.token.toLatin1()},
                                 {"Content-Type", "application/json; charset=utf-8"}});
    }

    // The envelope's "code" of a call, or the HTTP status when it is not 200.
    int code(const DevServerProcess::Response &r) const
    {
        return r.status == 200 ? r.json().value("code").toInt() : r.status;
    }

private:
    DevServerProcess &m_server;
    int m_counter = 0;
};

} // namespace tivra::test::teams
