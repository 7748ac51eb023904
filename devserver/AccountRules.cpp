#include "AccountRules.h"

#include "DevServer.h"

#include <QDateTime>

namespace devserver {

AccountRules &AccountRules::instance()
{
    static AccountRules rules;
    return rules;
}

qint64 AccountRules::now() const
{
    return QDateTime::currentSecsSinceEpoch() + clockOffsetSec;
}

QJsonObject AccountRules::toJson() const
{
    return QJsonObject{
        {QStringLiteral("token_ttl_sec"), tokenTtlSec},
        {QStringLiteral("max_devices"), maxDevices},
        {QStringLiteral("login_captcha_after"), loginCaptchaAfter},
        {QStringLiteral("login_lock_after"), loginLockAfter},
        {QStringLiteral("login_lock_sec"), loginLockSec},
        {QStringLiteral("register_returns_token"), registerReturnsToken},
        {QStringLiteral("register_captcha_always"), registerCaptchaAlways},
        {QStringLiteral("register_captcha_after"), registerCaptchaAfter},
        {QStringLiteral("code_interval_sec"), codeIntervalSec},
        {QStringLiteral("email_code_ttl_sec"), emailCodeTtlSec},
        {QStringLiteral("sms_code_ttl_sec"), smsCodeTtlSec},
        {QStringLiteral("code_attempts"), codeAttempts},
        {QStringLiteral("address_attempts"), addressAttempts},
        {QStringLiteral("clock_offset_sec"), clockOffsetSec},
    };
}

void AccountRules::apply(const QJsonObject &changes)
{
    auto readInt = [&changes](const char *key, auto &target) {
        const QJsonValue value = changes.value(QLatin1String(key));
        if (value.isDouble())
            target = static_cast<std::decay_t<decltype(target)>>(value.toDouble());
    };
    auto readBool = [&changes](const char *key, bool &target) {
        const QJsonValue value = changes.value(QLatin1String(key));
        if (value.isBool())
            target = value.toBool();
    };
    readInt("token_ttl_sec", tokenTtlSec);
    readInt("max_devices", maxDevices);
    readInt("login_captcha_after", loginCaptchaAfter);
    readInt("login_lock_after", loginLockAfter);
    readInt("login_lock_sec", loginLockSec);
    readBool("register_returns_token", registerReturnsToken);
    readBool("register_captcha_always", registerCaptchaAlways);
    readInt("register_captcha_after", registerCaptchaAfter);
    readInt("code_interval_sec", codeIntervalSec);
    readInt("email_code_ttl_sec", emailCodeTtlSec);
    readInt("sms_code_ttl_sec", smsCodeTtlSec);
    readInt("code_attempts", codeAttempts);
    readInt("address_attempts", addressAttempts);
    readInt("clock_offset_sec", clockOffsetSec);
    // "advance_sec" moves the clock forward from where it stands.
    const QJsonValue advance = changes.value(QStringLiteral("advance_sec"));
    if (advance.isDouble())
        clockOffsetSec += static_cast<qint64>(advance.toDouble());
}

Reply refuse(int code, const QString &msg, const QJsonObject &data)
{
    return Reply::envelope(200, code, msg, data);
}

bool isForeignProduct(const QJsonObject &body, Reply *refusal)
{
    if (body.value(QStringLiteral("product")).toString() == QLatin1String("tivra"))
        return false;
    *refusal = refuse(400, QStringLiteral("产品标识无效"));
    return true;
}

namespace {

void setupAccountRules(DevServer &server)
{
    server.addTestRoute("GET", QStringLiteral("/__test/account-rules"), [](const Request &) {
        return Reply::ok(AccountRules::instance().toJson());
    });
    server.addTestRoute("PUT", QStringLiteral("/__test/account-rules"), [](const Request &request) {
        AccountRules::instance().apply(request.json());
        return Reply::ok(AccountRules::instance().toJson());
    });
}

} // namespace

} // namespace devserver

DEVSERVER_MODULE("account-rules", devserver::setupAccountRules);
