// CloudService: registration by e-mail or mobile number, the verification
// codes it needs and their checks, and the web registration page.

#include "cloud/CloudService.h"

#include "core/ServerConfig.h"

#include <QDebug>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

namespace {

bool isSuccessCode(int code)
{
    return code == 1 || code == 200;
}

QMap<QString, QString> identHeaders()
{
    return {{QStringLiteral("X-App-Ident"), QStringLiteral("velmorit")}, {QStringLiteral("X-Product"), QStringLiteral("tivra")}};
}

QString noApiText()
{
    return CloudService::tr("系统错误：无法获取API管理器");
}

// The captcha and its id go along only when given.
void addCaptcha(QJsonObject &body, const QString &captcha, const QString &captchaId)
{
    if (!captcha.trimmed().isEmpty())
        body.insert(QStringLiteral("captcha"), captcha.trimmed());
    if (!captchaId.trimmed().isEmpty())
        body.insert(QStringLiteral("captcha_id"), captchaId.trimmed());
}

// A registration of the given type ("email" or "mobile"): the trimmed address
// is both the user name and the value under the type's own key.
QJsonObject registrationBody(const QString &type, const QString &address,
                             const QString &codeKey, const QString &code, const QString &password,
                             const QString &confirmPassword, const QString &captcha, const QString &captchaId)
{
    QJsonObject body{{QStringLiteral("register_type"), type},
                     {QStringLiteral("username"), address},
                     {type, address},
                     {codeKey, code.trimmed()},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("confirm_password"), confirmPassword},
                     {QStringLiteral("product"), QStringLiteral("tivra")}};
    addCaptcha(body, captcha, captchaId);
    return body;
}

} // namespace

void CloudService::sendEmailRegisterCode(const QString &email)
{
    const QString trimmed = email.trimmed();
    if (!api()) {
        qWarning().noquote() << "CloudService::sendEmailRegisterCode - 发送邮箱注册验证码失败，ApiManager 不可用";
        emit registerCodeFailed(noApiText());
        return;
    }
    if (m_emailCodeInFlight) {
        qInfo().noquote() << "CloudService::sendEmailRegisterCode - 邮箱注册验证码请求仍在进行中，忽略重复请求，email ="
                          << trimmed;
        return;
    }
    m_emailCodeInFlight = true;
    qInfo().noquote() << "CloudService::sendEmailRegisterCode - 开始发送邮箱注册验证码请求，email =" << trimmed;
    const QJsonObject body{{QStringLiteral("email"), trimmed}, {QStringLiteral("product"), QStringLiteral("tivra")}};
    auto handler = [this, trimmed](const ApiManager::Outcome &outcome) {
        m_emailCodeInFlight = false;
        const int status = outcome.reportedStatus();
        const int code = outcome.envelope.value(QStringLiteral("code")).toInt(-1);
        const QJsonValue msg = outcome.envelope.value(QStringLiteral("msg"));
        qInfo().noquote() << "CloudService::sendEmailRegisterCode - 邮箱注册验证码响应，email =" << trimmed
                          << ", httpStatus =" << status << ", bizCode =" << code << ", msg =" << msg.toString()
                          << ", error =" << outcome.error;
        if (status == 200 && isSuccessCode(code)) {
            QString message = msg.toString();
            const QJsonValue data = outcome.envelope.value(QStringLiteral("data"));
            if (message.isEmpty() && data.isString())
                message = data.toString();
            if (message.isEmpty())
                message = tr("验证码已发送");
            emit registerCodeSent(message);
        } else if (status == 200) {
            emit registerCodeFailed(msg.isString() ? msg.toString() : tr("发送验证码失败"));
        } else {
            emit registerCodeFailed(!outcome.error.isEmpty() ? outcome.error : tr("发送验证码失败"));
        }
    };
    if (!sendTracked(PendingKind::EmailCode, ApiManager::EmailCode, ApiManager::Post, body, identHeaders(), handler)) {
        m_emailCodeInFlight = false;
        emit registerCodeFailed(tr("发送验证码失败"));
    }
}

void CloudService::sendSmsRegisterCode(const QString &mobile, const QString &captcha, const QString &captchaId)
{
    if (!api()) {
        emit registerCodeFailed(noApiText());
        return;
    }
    if (m_smsCodeInFlight)
        return;
    QJsonObject body{{QStringLiteral("mobile"), mobile.trimmed()},
                     {QStringLiteral("event"), QStringLiteral("register")},
                     {QStringLiteral("product"), QStringLiteral("tivra")}};
    addCaptcha(body, captcha, captchaId);
    m_smsCodeInFlight = true;
    auto handler = [this, captchaId](const ApiManager::Outcome &outcome) {
        m_smsCodeInFlight = false;
        const int status = outcome.reportedStatus();
        const int code = outcome.envelope.value(QStringLiteral("code")).toInt(-1);
        const QJsonValue msg = outcome.envelope.value(QStringLiteral("msg"));
        const QJsonObject data = outcome.envelope.value(QStringLiteral("data")).toObject();
        if (status == 200 && isSuccessCode(code)) {
            if (data.value(QStringLiteral("require_captcha_next")).toBool(false))
                emit smsRegisterCaptchaRequired(captchaId);
            emit registerCodeSent(msg.isString() ? msg.toString() : tr("验证码已发送"));
            return;
        }
        QString message = msg.toString();
        if (message.isEmpty())
            message = outcome.error;
        if (message.isEmpty())
            message = tr("发送验证码失败");
        if (data.value(QStringLiteral("require_captcha")).toBool(false))
            emit smsRegisterCaptchaRequired(captchaId);
        emit registerCodeFailed(message);
    };
    if (!sendTracked(PendingKind::SmsCode, ApiManager::SmsCode, ApiManager::Post, body, identHeaders(), handler)) {
        m_smsCodeInFlight = false;
        emit registerCodeFailed(tr("发送验证码失败"));
    }
}

void CloudService::registerByEmail(const QString &email, const QString &emailCode, const QString &password,
                                   const QString &confirmPassword, const QString &captcha, const QString &captchaId)
{
    const QString trimmed = email.trimmed();
    if (!api()) {
        qWarning().noquote() << "CloudService::registerByEmail - 邮箱注册失败，ApiManager 不可用";
        emit registerFailed(noApiText());
        return;
    }
    if (m_registrationInFlight) {
        qInfo().noquote() << "CloudService::registerByEmail - 注册请求仍在进行中，忽略重复请求，type = email, email ="
                          << trimmed;
        return;
    }
    const QJsonObject body = registrationBody(QStringLiteral("email"), trimmed,
                                              QStringLiteral("email_code"), emailCode, password, confirmPassword,
                                              captcha, captchaId);
    qInfo().noquote() << "CloudService::registerByEmail - 开始邮箱注册请求，email =" << trimmed
                      << ", hasCaptcha =" << (captcha.trimmed().isEmpty() ? "false" : "true")
                      << ", captchaId =" << captchaId.trimmed();
    sendRegistration(body, email, password, captchaId, true);
}

void CloudService::registerByMobile(const QString &mobile, const QString &smsCode, const QString &password,
                                    const QString &confirmPassword, const QString &captcha, const QString &captchaId)
{
    if (!api()) {
        emit registerFailed(noApiText());
        return;
    }
    if (m_registrationInFlight)
        return;
    const QString trimmed = mobile.trimmed();
    const QJsonObject body = registrationBody(QStringLiteral("mobile"), trimmed,
                                              QStringLiteral("sms_code"), smsCode, password, confirmPassword,
                                              captcha, captchaId);
    sendRegistration(body, mobile, password, captchaId, false);
}

void CloudService::sendRegistration(const QJsonObject &body, const QString &account, const QString &password,
                                    const QString &captchaId, bool email)
{
    m_registrationInFlight = true;
    auto handler = [this, account, password, captchaId, email](const ApiManager::Outcome &outcome) {
        handleRegisterReply(outcome, account, password, captchaId, email);
    };
    if (!sendTracked(PendingKind::Registration, ApiManager::Register, ApiManager::Post, body, identHeaders(),
                     handler)) {
        m_registrationInFlight = false;
        emit registerFailed(tr("注册失败"));
    }
}

void CloudService::handleRegisterReply(const ApiManager::Outcome &outcome, const QString &account,
                                       const QString &password, const QString &captchaId, bool logEmail)
{
    m_registrationInFlight = false;
    const int status = outcome.reportedStatus();
    const int code = outcome.envelope.value(QStringLiteral("code")).toInt(-1);
    const QJsonValue msg = outcome.envelope.value(QStringLiteral("msg"));
    if (logEmail) {
        qInfo().noquote() << "CloudService::registerByEmail - 邮箱注册响应，email =" << account.trimmed()
                          << ", httpStatus =" << status << ", bizCode =" << code << ", msg =" << msg.toString()
                          << ", error =" << outcome.error;
    }

    const QJsonObject data = outcome.envelope.value(QStringLiteral("data")).toObject();
    if (data.value(QStringLiteral("need_captcha")).toBool(false)) {
        const QJsonValue serverId = data.value(QStringLiteral("captcha_id"));
        emit registerCaptchaRequired(serverId.isString() ? serverId.toString() : captchaId);
    }

    if (status == 200 && isSuccessCode(code)) {
        const QString token = data.value(QStringLiteral("token")).toString().trimmed();
        emit registerSucceeded(account.trimmed(), password, !token.isEmpty());
        if (!token.isEmpty()) {
            // Signed in at once: the login path stores the login name, not the password.
            m_pendingRemember = false;
            m_pendingLoginName = account.trimmed();
            m_pendingPassword = password;
            onApiLoginSuccess(outcome.envelope);
        }
    } else if (status == 200) {
        emit registerFailed(msg.isString() ? msg.toString() : tr("注册失败"));
    } else {
        emit registerFailed(!outcome.error.isEmpty() ? outcome.error : tr("注册失败"));
    }
}

void CloudService::verifyEmailCode(const QString &email, const QString &code, int requestId)
{
    sendCodeCheck(QStringLiteral("/api/ems/check"), QStringLiteral("email"), email, code, requestId, true);
}

void CloudService::verifySmsCode(const QString &mobile, const QString &code, int requestId)
{
    sendCodeCheck(QStringLiteral("/api/sms/check"), QStringLiteral("mobile"), mobile, code, requestId, false);
}

void CloudService::sendCodeCheck(const QString &path, const QString &addressField, const QString &address,
                                 const QString &code, int requestId, bool email)
{
    const QString trimmed = address.trimmed();
    auto report = [this, email, requestId](bool success, const QString &message) {
        if (email)
            emit emailRegisterCodeVerifyFinished(requestId, success, message);
        else
            emit smsRegisterCodeVerifyFinished(requestId, success, message);
    };
    ApiManager *client = api();
    if (!client) {
        if (email)
            qWarning().noquote() << "CloudService::verifyEmailCode - 邮箱验证码校验失败，ApiManager 不可用，email ="
                                 << trimmed;
        report(false, noApiText());
        return;
    }
    const QMap<QString, QString> fields{{addressField, trimmed},
                                        {QStringLiteral("captcha"), code.trimmed()},
                                        {QStringLiteral("event"), QStringLiteral("register")}};
    if (email) {
        qInfo().noquote() << "CloudService::verifyEmailCode - 开始校验邮箱验证码，email =" << trimmed
                          << ", requestId =" << requestId << ", codeLength =" << code.trimmed().size();
    }
    QNetworkReply *reply = client->sendFormRequest(path, fields, {}, {}, false);
    if (!reply) {
        if (email)
            qWarning().noquote() << "CloudService::verifyEmailCode - 邮箱验证码校验请求创建失败，email =" << trimmed
                                 << ", requestId =" << requestId;
        report(false, tr("验证码验证失败"));
        return;
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, report, trimmed, requestId, email] {
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const int code = object.value(QStringLiteral("code")).toInt(-1);
        const QString msg = object.value(QStringLiteral("msg")).toString();
        if (email) {
            qInfo().noquote() << "CloudService::verifyEmailCode - 邮箱验证码校验响应，email =" << trimmed
                              << ", requestId =" << requestId << ", httpStatus =" << status << ", bizCode =" << code
                              << ", msg =" << msg;
        }
        if (status == 200 && isSuccessCode(code)) {
            report(true, QString());
            return;
        }
        QString message = msg.trimmed();
        if (message.isEmpty())
            message = email ? tr("邮箱验证码不正确") : tr("短信验证码不正确");
        report(false, message);
    });
}

void CloudService::openRegisterPage()
{
    QUrl url(webPageBase() + QStringLiteral("/register"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("product"), QStringLiteral("tivra"));
    url.setQuery(query);
    QDesktopServices::openUrl(url);
}
