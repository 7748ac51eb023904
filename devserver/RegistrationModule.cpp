// Registration: verification codes by e-mail (POST /api/v1/email-codes) and
// SMS (POST /api/sms/send), their checks (form posts to /api/ems/check and
// /api/sms/check) and the account itself (POST /api/v1/users).
//
// Nothing is mailed or texted: every code goes to the request log as a note
// (and to the outbox), where tests read it. Codes are bound to (channel,
// address, "register"); a code is checked without being consumed until a
// registration uses it, wrong attempts void it, and wrong codes for one
// address are limited per hour.

#include "AccountRules.h"
#include "Accounts.h"
#include "Captcha.h"
#include "DevServer.h"
#include "RouteHelpers.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrlQuery>

namespace devserver {
namespace {

const QString kRegisterEvent = QStringLiteral("register");
const QString kTooFrequent = QStringLiteral("发送过于频繁，请60秒后再试");
const QString kCodeExpired = QStringLiteral("验证码已过期，请重新获取");
const QString kTooManyAttempts = QStringLiteral("验证码错误次数过多，请重新获取");
const QString kAddressBlocked = QStringLiteral("验证码错误次数过多，请1小时后再试");
constexpr qint64 kAddressWindowSec = 3600;
constexpr qint64 kRegisterWindowSec = 600;
constexpr qint64 kSmsCaptchaWindowSec = 24 * 3600;

enum class Channel { Email, Sms };

QString channelName(Channel channel)
{
    return channel == Channel::Email ? QStringLiteral("email") : QStringLiteral("sms");
}

QString wrongCodeText(Channel channel)
{
    return channel == Channel::Email ? QStringLiteral("邮箱验证码不正确") : QStringLiteral("短信验证码不正确");
}

bool isEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    return text.size() <= 100 && pattern.match(text).hasMatch();
}

bool isMobile(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^1[3-9]\\d{9}$"));
    return pattern.match(text).hasMatch();
}

QString callerAddress(const Request &request)
{
    return request.remoteAddress.toString();
}

// The codes of both channels, with their attempts, and the failures counted
// per address and per caller.
class CodeStore {
public:
    explicit CodeStore(DevServer &server)
        : m_server(server)
    {
        QSqlQuery(db()).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS codes (channel TEXT NOT NULL,"
                                            " address TEXT NOT NULL, event TEXT NOT NULL, code TEXT NOT NULL,"
                                            " created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL,"
                                            " attempts INTEGER NOT NULL DEFAULT 0, used_at INTEGER,"
                                            " PRIMARY KEY (channel, address, event))"));
        QSqlQuery(db()).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS failed_attempts (subject TEXT NOT NULL,"
                                            " kind TEXT NOT NULL, time INTEGER NOT NULL)"));
        QSqlQuery(db()).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sms_sends (mobile TEXT NOT NULL,"
                                            " caller TEXT NOT NULL, time INTEGER NOT NULL)"));
    }

    QSqlDatabase db() { return m_server.db(); }

    // The last code for the address was made less than the send interval ago.
    bool sentTooRecently(Channel channel, const QString &address)
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("SELECT created_at FROM codes WHERE channel = ? AND address = ? AND event = ?"));
        query.addBindValue(channelName(channel));
        query.addBindValue(address);
        query.addBindValue(kRegisterEvent);
        if (!query.exec() || !query.next())
            return false;
        const qint64 since = AccountRules::instance().now() - query.value(0).toLongLong();
        return since >= 0 && since < AccountRules::instance().codeIntervalSec;
    }

    // A new code that replaces the address's earlier one.
    QString issue(Channel channel, const QString &address, qint64 ttlSec)
    {
        const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10,
                                                      QLatin1Char('0'));
        const qint64 now = AccountRules::instance().now();
        QSqlQuery query(db());
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO codes (channel, address, event, code, created_at,"
                                     " expires_at, attempts, used_at) VALUES (?, ?, ?, ?, ?, ?, 0, NULL)"));
        query.addBindValue(channelName(channel));
        query.addBindValue(address);
        query.addBindValue(kRegisterEvent);
        query.addBindValue(code);
        query.addBindValue(now);
        query.addBindValue(now + ttlSec);
        if (!query.exec())
            return QString();
        // Where a real service would mail or text the code.
        m_server.logNote(QStringLiteral("verification code %1 %2 %3: %4")
                             .arg(channelName(channel), address, kRegisterEvent, code));
        m_server.addToOutbox(QJsonObject{{QStringLiteral("channel"), channelName(channel)},
                                         {QStringLiteral("to"), address},
                                         {QStringLiteral("purpose"), kRegisterEvent},
                                         {QStringLiteral("code"), code},
                                         {QStringLiteral("expires_at"), now + ttlSec}});
        return code;
    }

    // Checks a typed code. Returns an empty text when it is right, else the
    // refusal text. A wrong code counts against the code and the address.
    QString verify(Channel channel, const QString &address, const QString &typed)
    {
        const AccountRules &rules = AccountRules::instance();
        const qint64 now = rules.now();
        if (countFailures(address, QStringLiteral("code"), now - kAddressWindowSec) >= rules.addressAttempts)
            return kAddressBlocked;
        QSqlQuery query(db());
        query.prepare(QStringLiteral("SELECT code, expires_at, attempts, used_at FROM codes"
                                     " WHERE channel = ? AND address = ? AND event = ?"));
        query.addBindValue(channelName(channel));
        query.addBindValue(address);
        query.addBindValue(kRegisterEvent);
        if (!query.exec() || !query.next() || !query.value(3).isNull() || query.value(1).toLongLong() <= now)
            return kCodeExpired;
        if (query.value(2).toInt() >= rules.codeAttempts)
            return kTooManyAttempts;
        if (query.value(0).toString() == typed)
            return QString();

        addFailure(address, QStringLiteral("code"));
        QSqlQuery count(db());
        count.prepare(QStringLiteral("UPDATE codes SET attempts = attempts + 1 WHERE channel = ? AND address = ?"
                                     " AND event = ?"));
        count.addBindValue(channelName(channel));
        count.addBindValue(address);
        count.addBindValue(kRegisterEvent);
        count.exec();
        return query.value(2).toInt() + 1 >= rules.codeAttempts ? kTooManyAttempts : wrongCodeText(channel);
    }

    void consume(Channel channel, const QString &address)
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("UPDATE codes SET used_at = ? WHERE channel = ? AND address = ? AND event = ?"));
        query.addBindValue(AccountRules::instance().now());
        query.addBindValue(channelName(channel));
        query.addBindValue(address);
        query.addBindValue(kRegisterEvent);
        query.exec();
    }

    void addFailure(const QString &subject, const QString &kind)
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("INSERT INTO failed_attempts (subject, kind, time) VALUES (?, ?, ?)"));
        query.addBindValue(subject);
        query.addBindValue(kind);
        query.addBindValue(AccountRules::instance().now());
        query.exec();
    }

    int countFailures(const QString &subject, const QString &kind, qint64 since)
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM failed_attempts WHERE subject = ? AND kind = ?"
                                     " AND time > ?"));
        query.addBindValue(subject);
        query.addBindValue(kind);
        query.addBindValue(since);
        return query.exec() && query.next() ? query.value(0).toInt() : 0;
    }

    // Whether an SMS code went to this number, or was asked for by this
    // caller, within the last day.
    bool smsSentRecently(const QString &mobile, const QString &caller)
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("SELECT 1 FROM sms_sends WHERE (mobile = ? OR caller = ?) AND time > ? LIMIT 1"));
        query.addBindValue(mobile);
        query.addBindValue(caller);
        query.addBindValue(AccountRules::instance().now() - kSmsCaptchaWindowSec);
        return query.exec() && query.next();
    }

    void noteSmsSend(const QString &mobile, const QString &caller)
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("INSERT INTO sms_sends (mobile, caller, time) VALUES (?, ?, ?)"));
        query.addBindValue(mobile);
        query.addBindValue(caller);
        query.addBindValue(AccountRules::instance().now());
        query.exec();
    }

private:
    DevServer &m_server;
};

// The registration pages ask for their captcha image under the SMS key or the
// registration key and may submit it under the other one; the answer is
// accepted under any registration-side key of the caller.
bool checkRegistrationCaptcha(DevServer &server, const Request &request, const QString &captchaId,
                              const QString &answer)
{
    QStringList purposes;
    if (!captchaId.isEmpty())
        purposes.append(captchaId);
    for (const QString &purpose : {QStringLiteral("register"), QStringLiteral("sms_register")}) {
        if (!purposes.contains(purpose))
            purposes.append(purpose);
    }
    for (const QString &purpose : purposes) {
        if (captcha::check(server, captcha::keyFor(purpose, request), answer))
            return true;
    }
    return false;
}

Reply sendEmailCode(DevServer &server, CodeStore &codes, const Request &request)
{
    const AccountRules &rules = AccountRules::instance();
    const QJsonObject body = request.json();
    if (Reply refusal; isForeignProduct(body, &refusal))
        return refusal;
    const QString email = body.value(QStringLiteral("email")).toString().trimmed();
    if (!isEmail(email))
        return refuse(400, QStringLiteral("请输入正确的邮箱地址"));
    if (server.accounts().findUser(email).isValid())
        return refuse(409, QStringLiteral("该邮箱已注册"));
    if (codes.sentTooRecently(Channel::Email, email))
        return refuse(429, kTooFrequent);
    if (codes.issue(Channel::Email, email, rules.emailCodeTtlSec).isEmpty())
        return Reply::error(500, QStringLiteral("验证码生成失败"));
    return Reply::ok(QJsonObject{{QStringLiteral("expires_in"), rules.emailCodeTtlSec}},
                     QStringLiteral("验证码已发送"));
}

Reply sendSmsCode(DevServer &server, CodeStore &codes, const Request &request)
{
    const AccountRules &rules = AccountRules::instance();
    const QJsonObject body = request.json();
    if (Reply refusal; isForeignProduct(body, &refusal))
        return refusal;
    const QString mobile = body.value(QStringLiteral("mobile")).toString().trimmed();
    if (!isMobile(mobile))
        return refuse(400, QStringLiteral("请输入正确的手机号"));
    if (body.value(QStringLiteral("event")).toString() != kRegisterEvent)
        return refuse(400, QStringLiteral("不支持的短信类型"));
    if (server.accounts().findUser(mobile).isValid())
        return refuse(409, QStringLiteral("该手机号已注册"));
    if (codes.sentTooRecently(Channel::Sms, mobile))
        return refuse(429, kTooFrequent);

    // The first code for a number (and for a caller) in a day needs no
    // captcha; every later one does.
    const QString caller = callerAddress(request);
    if (codes.smsSentRecently(mobile, caller)) {
        const QJsonObject needCaptcha{{QStringLiteral("require_captcha"), true}};
        const QString answer = body.value(QStringLiteral("captcha")).toString();
        if (answer.isEmpty())
            return refuse(400, QStringLiteral("请输入图形验证码"), needCaptcha);
        if (!checkRegistrationCaptcha(server, request, body.value(QStringLiteral("captcha_id")).toString(), answer))
            return refuse(400, QStringLiteral("图形验证码错误"), needCaptcha);
    }
    if (codes.issue(Channel::Sms, mobile, rules.smsCodeTtlSec).isEmpty())
        return Reply::error(500, QStringLiteral("验证码生成失败"));
    codes.noteSmsSend(mobile, caller);
    return Reply::ok(QJsonObject{{QStringLiteral("require_captcha_next"), true},
                                 {QStringLiteral("expires_in"), rules.smsCodeTtlSec}},
                     QStringLiteral("验证码已发送"));
}

Reply checkCode(CodeStore &codes, const Request &request, Channel channel)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    const QString field = channel == Channel::Email ? QStringLiteral("email") : QStringLiteral("mobile");
    const QString address = form.queryItemValue(field, QUrl::FullyDecoded).trimmed();
    const QString typed = form.queryItemValue(QStringLiteral("captcha"), QUrl::FullyDecoded).trimmed();
    if (form.queryItemValue(QStringLiteral("event"), QUrl::FullyDecoded) != kRegisterEvent)
        return refuse(400, QStringLiteral("不支持的验证码类型"));
    if (address.isEmpty() || typed.isEmpty())
        return refuse(400, wrongCodeText(channel));
    const QString refusal = codes.verify(channel, address, typed);
    if (!refusal.isEmpty())
        return refuse(400, refusal);
    return Reply::ok(QJsonObject(), QStringLiteral("验证成功"));
}

Reply registerUser(DevServer &server, CodeStore &codes, const Request &request)
{
    const AccountRules &rules = AccountRules::instance();
    const QJsonObject body = request.json();
    if (Reply refusal; isForeignProduct(body, &refusal))
        return refusal;
    const QString type = body.value(QStringLiteral("register_type")).toString();
    if (type != QLatin1String("email") && type != QLatin1String("mobile"))
        return refuse(400, QStringLiteral("注册类型无效"));
    const Channel channel = type == QLatin1String("email") ? Channel::Email : Channel::Sms;
    const QString caller = callerAddress(request);

    // Every refusal below counts against the caller: repeated failures bring
    // the captcha into play.
    auto fail = [&codes, &caller](int code, const QString &msg, const QJsonObject &data = QJsonObject()) {
        codes.addFailure(caller, QStringLiteral("register"));
        return refuse(code, msg, data);
    };

    const QString address = body.value(channel == Channel::Email ? QStringLiteral("email") : QStringLiteral("mobile"))
                                .toString()
                                .trimmed();
    if (channel == Channel::Email && !isEmail(address))
        return fail(400, QStringLiteral("请输入正确的邮箱地址"));
    if (channel == Channel::Sms && !isMobile(address))
        return fail(400, QStringLiteral("请输入正确的手机号"));
    if (body.value(QStringLiteral("username")).toString().trimmed() != address)
        return fail(400, QStringLiteral("用户名与注册账号不一致"));

    const bool captchaNeeded = rules.registerCaptchaAlways
                               || codes.countFailures(caller, QStringLiteral("register"),
                                                      rules.now() - kRegisterWindowSec)
                                      >= rules.registerCaptchaAfter;
    if (captchaNeeded) {
        const QJsonObject needCaptcha{{QStringLiteral("need_captcha"), true},
                                      {QStringLiteral("captcha_id"), QStringLiteral("register")}};
        const QString answer = body.value(QStringLiteral("captcha")).toString();
        if (answer.isEmpty())
            return refuse(400, QStringLiteral("请输入图形验证码"), needCaptcha);
        if (!checkRegistrationCaptcha(server, request, body.value(QStringLiteral("captcha_id")).toString(), answer))
            return fail(400, QStringLiteral("图形验证码错误"), needCaptcha);
    }

    const QString password = body.value(QStringLiteral("password")).toString();
    if (password.size() < 6 || password.size() > 64)
        return fail(400, QStringLiteral("密码长度需为6-64位"));
    if (body.value(QStringLiteral("confirm_password")).toString() != password)
        return fail(400, QStringLiteral("两次输入的密码不一致"));

    const QString typed = body.value(channel == Channel::Email ? QStringLiteral("email_code")
                                                                : QStringLiteral("sms_code"))
                              .toString()
                              .trimmed();
    const QString refusal = codes.verify(channel, address, typed);
    if (!refusal.isEmpty())
        return fail(400, refusal);
    if (server.accounts().findUser(address).isValid())
        return fail(409, channel == Channel::Email ? QStringLiteral("该邮箱已注册") : QStringLiteral("该手机号已注册"));

    QString error;
    const User user = server.accounts().createUser(address, password,
                                                   channel == Channel::Email ? address : QStringLiteral(""),
                                                   channel == Channel::Sms ? address : QStringLiteral(""), address,
                                                   &error);
    if (!user.isValid())
        return fail(409, error);
    codes.consume(channel, address);

    QJsonObject data{{QStringLiteral("user_id"), user.id},
                     {QStringLiteral("username"), user.username},
                     {QStringLiteral("email"), user.email},
                     {QStringLiteral("mobile"), user.mobile}};
    // The token opens a session without a device: the body names none.
    if (rules.registerReturnsToken)
        data.insert(QStringLiteral("token"), server.accounts().startSession(user, QStringLiteral(""), rules.tokenTtlSec));
    return withUser(Reply::ok(data, QStringLiteral("注册成功")), user.id);
}

void setupRegistration(DevServer &server)
{
    auto codes = std::make_shared<CodeStore>(server);
    server.addRoute("POST", QStringLiteral("/api/v1/email-codes"), [&server, codes](const Request &request) {
        return sendEmailCode(server, *codes, request);
    });
    server.addRoute("POST", QStringLiteral("/api/sms/send"), [&server, codes](const Request &request) {
        return sendSmsCode(server, *codes, request);
    });
    server.addRoute("POST", QStringLiteral("/api/ems/check"), [codes](const Request &request) {
        return checkCode(*codes, request, Channel::Email);
    });
    server.addRoute("POST", QStringLiteral("/api/sms/check"), [codes](const Request &request) {
        return checkCode(*codes, request, Channel::Sms);
    });
    server.addRoute("POST", QStringLiteral("/api/v1/users"), [&server, codes](const Request &request) {
        return registerUser(server, *codes, request);
    });
}

} // namespace
} // namespace devserver

DEVSERVER_MODULE("registration", devserver::setupRegistration);
