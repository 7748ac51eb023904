// Sessions: log in (POST /api/v1/sessions), renew the token (PUT), log out
// (DELETE) and the daily activity report (POST /api/v1/sessions/heartbeat).
//
// Every login refusal is HTTP 200 with a failing "code": the client reads any
// HTTP error of a login as "cannot reach the server".

#include "AccountRules.h"
#include "Accounts.h"
#include "Captcha.h"
#include "DevServer.h"
#include "RouteHelpers.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSqlQuery>
#include <QUrlQuery>

namespace devserver {
namespace {

const QString kLockedText = QStringLiteral("账号已被锁定，请15分钟后再试");
const QString kBadCredentials = QStringLiteral("用户名或密码错误");
const QString kDeviceLimit = QStringLiteral("该账号已达到电脑绑定上限，无法在更多设备上登录。");

// Consecutive login failures, kept per account ("user:<id>") and per captcha
// session ("sid:<Sid>"), with the time until which an account is locked.
struct LoginFailures {
    explicit LoginFailures(QSqlDatabase db)
        : m_db(db)
    {
        QSqlQuery(m_db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS login_failures (key TEXT PRIMARY KEY,"
                                            " count INTEGER NOT NULL, locked_until INTEGER NOT NULL DEFAULT 0)"));
    }

    int count(const QString &key) const
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT count FROM login_failures WHERE key = ?"));
        query.addBindValue(key);
        return query.exec() && query.next() ? query.value(0).toInt() : 0;
    }

    qint64 lockedUntil(const QString &key) const
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT locked_until FROM login_failures WHERE key = ?"));
        query.addBindValue(key);
        return query.exec() && query.next() ? query.value(0).toLongLong() : 0;
    }

    int add(const QString &key)
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("INSERT INTO login_failures (key, count) VALUES (?, 1)"
                                     " ON CONFLICT(key) DO UPDATE SET count = count + 1"));
        query.addBindValue(key);
        query.exec();
        return count(key);
    }

    void lock(const QString &key, qint64 until)
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("UPDATE login_failures SET locked_until = ?, count = 0 WHERE key = ?"));
        query.addBindValue(until);
        query.addBindValue(key);
        query.exec();
    }

    void clear(const QString &key)
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("DELETE FROM login_failures WHERE key = ?"));
        query.addBindValue(key);
        query.exec();
    }

    QSqlDatabase m_db;
};

Reply login(DevServer &server, LoginFailures &failures, const Request &request)
{
    const AccountRules &rules = AccountRules::instance();
    const QJsonObject body = request.json();
    if (Reply refusal; isForeignProduct(body, &refusal))
        return refusal;

    const QString loginName = body.value(QStringLiteral("username")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    const QString deviceId = body.value(QStringLiteral("device_id")).toString();
    const bool allowKick = body.value(QStringLiteral("allow_device_kick")).toBool(false);
    const QString sid = QString::fromUtf8(request.header("Sid"));
    const QString sidKey = sid.isEmpty() ? QString() : QStringLiteral("sid:") + sid;

    Accounts &accounts = server.accounts();
    const User user = accounts.findUser(loginName);
    const QString userKey = user.isValid() ? QStringLiteral("user:%1").arg(user.id) : QString();
    const qint64 now = rules.now();

    if (user.isValid() && failures.lockedUntil(userKey) > now)
        return refuse(423, kLockedText);
    if (user.isValid() && accounts.isDisabled(user.id))
        return refuse(403, QStringLiteral("账号已被禁用，请联系客服"));

    const bool captchaNeeded = (!userKey.isEmpty() && failures.count(userKey) >= rules.loginCaptchaAfter)
                               || (!sidKey.isEmpty() && failures.count(sidKey) >= rules.loginCaptchaAfter);
    if (captchaNeeded) {
        const QString answer = body.value(QStringLiteral("captcha")).toString();
        const QString captchaId = body.value(QStringLiteral("captcha_id")).toString();
        const QJsonObject needCaptcha{{QStringLiteral("need_captcha"), true}};
        if (answer.trimmed().isEmpty() || captchaId.isEmpty())
            return refuse(400, QStringLiteral("请输入图形验证码"), needCaptcha);
        if (!captcha::check(server, captcha::keyFor(QStringLiteral("login"), request), answer))
            return refuse(400, QStringLiteral("图形验证码错误"), needCaptcha);
    }

    if (!user.isValid() || !accounts.checkPassword(user.id, password)) {
        int count = 0;
        if (!sidKey.isEmpty())
            count = failures.add(sidKey);
        if (!userKey.isEmpty()) {
            const int userCount = failures.add(userKey);
            if (userCount >= rules.loginLockAfter) {
                failures.lock(userKey, now + rules.loginLockSec);
                server.logNote(QStringLiteral("login: account %1 locked").arg(user.id));
                return refuse(423, kLockedText);
            }
            count = qMax(count, userCount);
        }
        return refuse(400, kBadCredentials,
                      QJsonObject{{QStringLiteral("need_captcha"), count >= rules.loginCaptchaAfter}});
    }

    // Device slots: the same device replaces its own session (Accounts does
    // that); a further device takes the least recently used slot when the
    // client allows it, else the login is refused.
    QStringList others = accounts.openSessionDevices(user.id, deviceId);
    if (others.size() >= rules.maxDevices) {
        if (!allowKick)
            return refuse(403, kDeviceLimit, QJsonObject{{QStringLiteral("device_limit_exceeded"), true}});
        while (others.size() >= rules.maxDevices) {
            accounts.kickSession(user.id, others.takeFirst());
            server.logNote(QStringLiteral("login: user %1 took over the slot of another device").arg(user.id));
        }
    }

    if (!userKey.isEmpty())
        failures.clear(userKey);
    if (!sidKey.isEmpty())
        failures.clear(sidKey);

    const QString token = accounts.startSession(user, deviceId, rules.tokenTtlSec);
    if (token.isEmpty())
        return Reply::error(500, QStringLiteral("会话创建失败"));
    return withUser(Reply::ok(QJsonObject{{QStringLiteral("token"), token},
                                          {QStringLiteral("user_id"), user.id},
                                          {QStringLiteral("username"), user.username},
                                          {QStringLiteral("email"), user.email},
                                          {QStringLiteral("mobile"), user.mobile},
                                          {QStringLiteral("need_captcha"), false},
                                          {QStringLiteral("device_limit_exceeded"), false},
                                          {QStringLiteral("expires_at"), Accounts::now() + rules.tokenTtlSec}},
                              QStringLiteral("登录成功")), user.id);
}

Reply renew(DevServer &server, const Request &request)
{
    const AuthResult auth = server.accounts().authenticate(request);
    if (!auth.ok())
        return Accounts::refusal(auth);
    const qint64 ttl = AccountRules::instance().tokenTtlSec;
    const QString token = server.accounts().renewSession(auth.sessionId, ttl);
    if (token.isEmpty())
        return Reply::error(401, QStringLiteral("Token无效"));
    return withUser(Reply::ok(QJsonObject{{QStringLiteral("token"), token},
                                          {QStringLiteral("expires_at"), Accounts::now() + ttl}},
                              QStringLiteral("续订成功")), auth.user.id);
}

Reply logout(DevServer &server, const Request &request)
{
    // The session the token belongs to ends, whatever "device_id" says.
    const AuthResult auth = server.accounts().authenticate(request);
    if (!auth.ok())
        return Accounts::refusal(auth);
    server.accounts().revokeSession(auth.user.id, auth.deviceId, QStringLiteral("logout"));
    return withUser(Reply::ok(QJsonObject(), QStringLiteral("已退出登录")), auth.user.id);
}

Reply heartbeat(DevServer &server, const Request &request)
{
    const AuthResult auth = server.accounts().authenticate(request);
    if (!auth.ok())
        return Accounts::refusal(auth);
    const QDateTime now = QDateTime::currentDateTime();
    QSqlQuery insert(server.db());
    insert.prepare(QStringLiteral("INSERT INTO activity (user_id, device_id, date, time) VALUES (?, ?, ?, ?)"));
    insert.addBindValue(auth.user.id);
    insert.addBindValue(auth.deviceId);
    insert.addBindValue(now.date().toString(Qt::ISODate));
    insert.addBindValue(now.time().toString(Qt::ISODate));
    if (!insert.exec())
        return Reply::error(500, QStringLiteral("活跃记录写入失败"));
    return withUser(Reply::ok(QJsonObject{{QStringLiteral("date"), now.date().toString(Qt::ISODate)}},
                              QStringLiteral("ok")), auth.user.id);
}

void setupSessions(DevServer &server)
{
    QSqlQuery(server.db()).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS activity (user_id INTEGER NOT NULL,"
                                               " device_id TEXT NOT NULL, date TEXT NOT NULL, time TEXT NOT NULL)"));
    auto failures = std::make_shared<LoginFailures>(server.db());

    server.addRoute("POST", QStringLiteral("/api/v1/sessions"), [&server, failures](const Request &request) {
        return login(server, *failures, request);
    });
    server.addRoute("PUT", QStringLiteral("/api/v1/sessions"), [&server](const Request &request) {
        return renew(server, request);
    });
    server.addRoute("DELETE", QStringLiteral("/api/v1/sessions"), [&server](const Request &request) {
        return logout(server, request);
    });
    server.addRoute("POST", QStringLiteral("/api/v1/sessions/heartbeat"), [&server](const Request &request) {
        return heartbeat(server, request);
    });

    // Test mode: the heartbeat rows of an account, and account states that
    // only the operator sets (disabled, plan).
    server.addTestRoute("GET", QStringLiteral("/__test/activity"), [&server](const Request &request) {
        const User user = server.accounts().findUser(request.query.queryItemValue(QStringLiteral("username")));
        QSqlQuery query(server.db());
        query.prepare(QStringLiteral("SELECT device_id, date, time FROM activity WHERE user_id = ? ORDER BY rowid"));
        query.addBindValue(user.id);
        QJsonArray rows;
        if (query.exec()) {
            while (query.next()) {
                rows.append(QJsonObject{{QStringLiteral("device_id"), query.value(0).toString()},
                                        {QStringLiteral("date"), query.value(1).toString()},
                                        {QStringLiteral("time"), query.value(2).toString()}});
            }
        }
        return Reply::ok(rows);
    });
    server.addTestRoute("POST", QStringLiteral("/__test/accounts/state"), [&server](const Request &request) {
        const QJsonObject o = request.json();
        const User user = server.accounts().findUser(o.value(QStringLiteral("username")).toString());
        if (!user.isValid())
            return Reply::error(404, QStringLiteral("no such account"));
        if (o.contains(QStringLiteral("disabled")))
            server.accounts().setDisabled(user.id, o.value(QStringLiteral("disabled")).toBool());
        if (o.contains(QStringLiteral("plan"))
            && !server.accounts().setPlan(user.id, o.value(QStringLiteral("plan")).toString()))
            return Reply::error(400, QStringLiteral("plan is \"personal\" or \"team\""));
        return Reply::ok(QJsonObject{{QStringLiteral("user_id"), user.id}});
    });
    server.addTestRoute("GET", QStringLiteral("/__test/sessions"), [&server](const Request &request) {
        const User user = server.accounts().findUser(request.query.queryItemValue(QStringLiteral("username")));
        QSqlQuery query(server.db());
        query.prepare(QStringLiteral("SELECT device_id, revoked_at, revoke_reason, expires_at FROM sessions"
                                     " WHERE user_id = ? ORDER BY created_at, rowid"));
        query.addBindValue(user.id);
        QJsonArray rows;
        if (query.exec()) {
            while (query.next()) {
                rows.append(QJsonObject{{QStringLiteral("device_id"), query.value(0).toString()},
                                        {QStringLiteral("open"), query.value(1).isNull()},
                                        {QStringLiteral("revoke_reason"), query.value(2).toString()},
                                        {QStringLiteral("expires_at"), query.value(3).toLongLong()}});
            }
        }
        return Reply::ok(rows);
    });
}

} // namespace
} // namespace devserver

DEVSERVER_MODULE("sessions", devserver::setupSessions);
