// One-time login codes for the web site: the program asks for one with its
// session and puts it into the address of the web page it opens. A code is
// bound to the user who asked, lives 60 seconds and signs in once.

#include "AccountRules.h"
#include "DevServer.h"
#include "RouteHelpers.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QVariant>

namespace devserver {
namespace {

constexpr qint64 kCodeLifetimeSec = 60;

QString newCode()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

void setupWebLogin(DevServer &server)
{
    QSqlQuery(server.db()).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS web_login_codes (code TEXT PRIMARY KEY,"
                                               " user_id INTEGER NOT NULL, expires_at INTEGER NOT NULL,"
                                               " used INTEGER NOT NULL DEFAULT 0)"));

    server.addRoute("POST", QStringLiteral("/api/v1/auth/web-login-code"), [&server](const Request &request) {
        return withSession(server, request, [&](const User &user) {
            const QString code = newCode();
            QSqlQuery insert(server.db());
            insert.prepare(QStringLiteral("INSERT INTO web_login_codes (code, user_id, expires_at) VALUES (?, ?, ?)"));
            insert.addBindValue(code);
            insert.addBindValue(user.id);
            insert.addBindValue(AccountRules::instance().now() + kCodeLifetimeSec);
            if (!insert.exec())
                return Reply::error(500, QStringLiteral("登录码生成失败"));
            return Reply::ok(QJsonObject{{QStringLiteral("code"), code},
                                         {QStringLiteral("expires_in"), kCodeLifetimeSec}});
        });
    });

    // Test mode: what the web site does with a code it receives; the user id
    // it signs in, once, while the code lives.
    server.addTestRoute("POST", QStringLiteral("/__test/web-login/redeem"), [&server](const Request &request) {
        const QString code = request.json().value(QStringLiteral("code")).toString();
        QSqlQuery take(server.db());
        take.prepare(QStringLiteral("UPDATE web_login_codes SET used = 1 WHERE code = ? AND used = 0"
                                    " AND expires_at > ? RETURNING user_id"));
        take.addBindValue(code);
        take.addBindValue(AccountRules::instance().now());
        if (!take.exec() || !take.next())
            return Reply::error(404, QStringLiteral("登录码无效或已使用"));
        return Reply::ok(QJsonObject{{QStringLiteral("user_id"), take.value(0).toLongLong()}});
    });
}

} // namespace
} // namespace devserver

DEVSERVER_MODULE("web-login", devserver::setupWebLogin);
