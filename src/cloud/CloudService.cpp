// CloudService: construction, login, the login reply and its failure texts,
// the authenticated session, the stored token and the remembered credentials.

#include "cloud/CloudService.h"

#include "core/DeviceIdManager.h"
#include "core/JwtUtils.h"
#include "core/LocalSecret.h"
#include "core/ServerConfig.h"

#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <mutex>

namespace {

const char kTokenKey[] = "cloud/token";
const char kTokenFormatKey[] = "cloud/token_format";
const char kTokenExpiresKey[] = "cloud/token_expires_at";
const char kUserIdKey[] = "cloud/user_id";
const char kUserNameKey[] = "cloud/user_name";
const char kUserEmailKey[] = "cloud/user_email";
const char kLoginNameKey[] = "cloud/login_name";
const char kEmailKey[] = "cloud/email";
const char kPasswordKey[] = "cloud/password";
const char kPasswordFormatKey[] = "cloud/password_format";
const char kRememberKey[] = "cloud/remember";
const char kAutoLoginKey[] = "cloud/auto_login";

constexpr int kAccountContextTimeoutMs = 30000;

bool isSuccessCode(int code)
{
    return code == 1 || code == 200;
}

bool containsAny(const QString &text, const QStringList &needles)
{
    for (const QString &needle : needles) {
        if (text.contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A session token is a JWT: three dot-separated base64url parts. A stored
// value that decrypts into anything else is not sent anywhere.
bool isWellFormedJwt(const QString &token)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*$"));
    return shape.match(token).hasMatch();
}

} // namespace

CloudService *CloudService::s_instance = nullptr;

CloudService *CloudService::instance()
{
    static std::once_flag once;
    std::call_once(once, [] { s_instance = new CloudService(); });
    return s_instance;
}

CloudService::CloudService(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<CloudService::UserInfo>("CloudService::UserInfo");
    qRegisterMetaType<AccountContext>("AccountContext");

    m_settings = new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                               QStringLiteral("settings"), this);
    m_apiBaseUrl = ServerConfig::instance()->apiBaseUrl();

    m_accountContextTimer = new QTimer(this);
    m_accountContextTimer->setObjectName(QStringLiteral("accountContextTimeoutTimer"));
    m_accountContextTimer->setSingleShot(true);
    m_accountContextTimer->setInterval(kAccountContextTimeoutMs);
    connect(m_accountContextTimer, &QTimer::timeout, this, &CloudService::onAccountContextTimeout);

    m_renewalTimer = new QTimer(this);
    m_renewalTimer->setObjectName(QStringLiteral("sessionRefreshTimer"));
    m_renewalTimer->setSingleShot(true);
    connect(m_renewalTimer, &QTimer::timeout, this, &CloudService::requestSessionRefresh);

    m_heartbeatTimer = new QTimer(this);
    m_heartbeatTimer->setObjectName(QStringLiteral("activityHeartbeatTimer"));
    m_heartbeatTimer->setSingleShot(true);
    connect(m_heartbeatTimer, &QTimer::timeout, this, &CloudService::requestActivityHeartbeat);

    regenerateCaptchaId();

    // Older settings turned on automatic login with a key of its own; it now
    // means "remember the password".
    if (m_settings->value(QLatin1String(kAutoLoginKey), false).toBool()) {
        if (!m_settings->value(QLatin1String(kRememberKey), false).toBool())
            m_settings->setValue(QLatin1String(kRememberKey), true);
        m_settings->remove(QLatin1String(kAutoLoginKey));
    }

    if (ApiManager *client = api()) {
        connect(client, &ApiManager::authenticationExpired, this, &CloudService::onAuthenticationExpired,
                Qt::UniqueConnection);
        connect(client, &ApiManager::deviceKickedByOther, this, &CloudService::onDeviceKickedByOther);
    }
}

CloudService::~CloudService()
{
    m_accountContextTimer->stop();
    stopSessionRefresh();
    stopActivityHeartbeat();
    m_currentUser = UserInfo();
    m_accountContext = AccountContext();
    if (s_instance == this)
        s_instance = nullptr;
}

ApiManager *CloudService::api() const
{
    return ApiManager::instance();
}

bool CloudService::isLoggedIn() const
{
    return m_currentUser.loggedIn && !m_currentUser.token.isEmpty();
}

CloudService::UserInfo CloudService::currentUser() const
{
    return m_currentUser;
}

QSettings *CloudService::settings() const
{
    return m_settings;
}

QString CloudService::captchaId() const
{
    return m_captchaId;
}

void CloudService::regenerateCaptchaId()
{
    m_captchaId = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString CloudService::webPageBase() const
{
    if (m_apiBaseUrl.contains(QLatin1String("localhost")))
        return m_apiBaseUrl;
    return ServerConfig::instance()->webBaseUrl();
}

void CloudService::openForgotPasswordPage()
{
    QDesktopServices::openUrl(QUrl(webPageBase() + QStringLiteral("/forgot-password")));
}

// ---------------------------------------------------------------------------
// Reply handlers

bool CloudService::sendTracked(PendingKind kind, ApiManager::ApiEndpoint endpoint, ApiManager::HttpMethod method,
                               const QJsonObject &body, const QMap<QString, QString> &headers, ReplyHandler handler)
{
    ApiManager *client = api();
    if (!client)
        return false;
    const ApiManager::RequestId id = client->sendRequest(endpoint, method, body, headers);
    if (id == 0)
        return false;
    m_pendingReplies.insert(id, kind);
    client->whenFinished(id, this, [this, id, handler](const ApiManager::Outcome &outcome) {
        // A login may have dropped this handler meanwhile.
        if (m_pendingReplies.remove(id) == 0)
            return;
        handler(outcome);
    });
    return true;
}

void CloudService::dropPendingReplies()
{
    for (auto it = m_pendingReplies.constBegin(); it != m_pendingReplies.constEnd(); ++it) {
        switch (it.value()) {
        case PendingKind::Renewal:
            m_renewalInFlight = false;
            break;
        case PendingKind::Heartbeat:
            m_heartbeatInFlight = false;
            break;
        case PendingKind::AccountContext:
            m_accountContextInFlight = false;
            m_accountContextRefreshQueued = false;
            m_accountContextTimer->stop();
            break;
        case PendingKind::EmailCode:
            m_emailCodeInFlight = false;
            break;
        case PendingKind::SmsCode:
            m_smsCodeInFlight = false;
            break;
        case PendingKind::Registration:
            m_registrationInFlight = false;
            break;
        case PendingKind::Login:
            break;
        }
    }
    m_pendingReplies.clear();
}

// ---------------------------------------------------------------------------
// Login

void CloudService::beginSessionAttempt()
{
    ++m_sessionAttemptId;
    m_accountContextInFlight = false;
    m_accountContextRefreshQueued = false;
    m_sessionAttemptPending = true;
    stopSessionRefresh();
    stopActivityHeartbeat();
    m_accountContextTimer->stop();
}

void CloudService::failPendingSession(const QString &reason)
{
    if (!m_sessionAttemptPending)
        return;
    m_sessionAttemptPending = false;
    emit sessionFailed(reason);
}

void CloudService::login(const QString &username, const QString &password, bool rememberPassword)
{
    sendLogin(username, password, rememberPassword, nullptr);
}

void CloudService::loginWithCaptcha(const QString &username, const QString &password, const QString &captcha,
                                    bool rememberPassword)
{
    sendLogin(username, password, rememberPassword, &captcha);
}

void CloudService::loginTrimmed(const QString &username, const QString &password)
{
    login(username.trimmed(), password, false);
}

void CloudService::sendLogin(const QString &username, const QString &password, bool rememberPassword,
                             const QString *captcha)
{
    QElapsedTimer elapsed;
    elapsed.start();
    beginSessionAttempt();

    QJsonObject body{{QStringLiteral("username"), username},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("product"), QStringLiteral("tivra")}};
    DeviceIdManager *ids = DeviceIdManager::instance();
    ids->initializeDeviceId();
    const QString deviceId = ids->deviceId();
    if (!captcha) {
        qInfo().noquote() << "CloudService::login - 登录前设备信息准备完成，耗时 =" << elapsed.elapsed()
                          << "ms, hasDeviceId ="
                          << (!deviceId.isEmpty() && deviceId != QLatin1String("uninitialized") ? "true" : "false");
    }
    body.insert(QStringLiteral("device_id"), deviceId);
    body.insert(QStringLiteral("platform"), QStringLiteral("Windows"));
    const QString hostName = QHostInfo::localHostName();
    if (!hostName.isEmpty())
        body.insert(QStringLiteral("device_name"), hostName);
    body.insert(QStringLiteral("allow_device_kick"), true);
    if (captcha) {
        body.insert(QStringLiteral("captcha_id"), QStringLiteral("login"));
        body.insert(QStringLiteral("captcha"), *captcha);
    }

    m_pendingRemember = rememberPassword;
    m_pendingLoginName = username;
    m_pendingPassword = password;

    if (!api()) {
        qCritical().noquote() << "CloudService::login - ApiManager实例获取失败";
        const QString text = QStringLiteral("系统错误：无法获取API管理器");
        failPendingSession(text);
        emit loginFailed(text);
        return;
    }

    const QMap<QString, QString> headers{{QStringLiteral("Sid"), m_captchaId},
                                         {QStringLiteral("X-App-Ident"), QStringLiteral("velmorit")},
                                         {QStringLiteral("X-Product"), QStringLiteral("tivra")}};
    if (captcha) {
        qInfo().noquote() << "CloudService::loginWithCaptcha - 开始发送验证码登录请求, username =" << username;
    } else {
        qInfo().noquote() << "CloudService::login - 开始发送登录请求，elapsed =" << elapsed.elapsed()
                          << "ms, rememberPassword =" << (rememberPassword ? "true" : "false")
                          << ", username =" << username;
    }

    // A new login silences every reply still awaited by this service.
    dropPendingReplies();
    const bool sent = sendTracked(PendingKind::Login, ApiManager::Login, ApiManager::Post, body, headers,
                                  [this](const ApiManager::Outcome &outcome) {
                                      onLoginRequestFinished(outcome.reportedStatus(), outcome.envelope,
                                                             outcome.error);
                                  });
    if (!sent) {
        const QString text = tr("无法连接到服务器，请检查网络连接");
        qWarning().noquote() << "CloudService::login - 登录请求未能发出";
        failPendingSession(text);
        emit loginFailed(text);
    }
}

void CloudService::onLoginRequestFinished(int httpStatus, const QJsonObject &data, const QString &error)
{
    Q_UNUSED(error)
    const QString msg = data.value(QStringLiteral("msg")).toString();
    const int code = data.value(QStringLiteral("code")).toInt(-1);
    qInfo().noquote() << "CloudService::onLoginRequestFinished - 收到登录响应，httpStatus =" << httpStatus
                      << ", bizCode =" << code << ", msg =" << msg;

    dropPendingReplies();

    if (httpStatus == 200 && isSuccessCode(code)) {
        onApiLoginSuccess(data);
        return;
    }

    const QJsonObject payload = data.value(QStringLiteral("data")).toObject();
    if (data.contains(QStringLiteral("data")) && payload.value(QStringLiteral("need_captcha")).toBool(false))
        emit captchaRequired();

    QString text;
    if (httpStatus == -1) {
        text = tr("无法连接到服务器，请检查网络连接");
    } else if (httpStatus == 401 || httpStatus == 403) {
        text = isAccountLockedMessage(msg) ? tr("账号已被锁定，请联系客服。") : tr("用户名或密码错误");
    } else if (httpStatus >= 400 && httpStatus <= 499) {
        text = tr("请求失败，请稍后重试");
    } else if (httpStatus >= 500) {
        text = tr("服务器繁忙，请稍后重试");
    } else if (httpStatus != 200) {
        text = tr("登录失败");
    } else if (payload.value(QStringLiteral("device_limit_exceeded")).toBool(false)) {
        text = !msg.isEmpty() ? msg : tr("该账号已达到电脑绑定上限，无法在更多设备上登录。");
    } else if (isAccountLockedMessage(msg)) {
        text = tr("账号已被锁定，请联系客服。");
    } else if (ServerConfig::instance()->environment() >= ServerConfig::Production || msg.isEmpty()) {
        text = tr("用户名或密码错误");
    } else {
        text = msg;
    }
    onApiLoginFailed(text);
}

void CloudService::onApiLoginSuccess(const QJsonObject &data)
{
    const int code = data.value(QStringLiteral("code")).toInt(-1);
    const QString token = data.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
    if (isSuccessCode(code) && !token.isEmpty()) {
        parseUserInfo(data);
        qInfo().noquote() << "CloudService::onApiLoginSuccess - 登录成功 userId =" << m_currentUser.userId
                          << "username =" << m_currentUser.username;
        applyAuthenticatedSession(true);
        return;
    }
    const QJsonValue msg = data.value(QStringLiteral("msg"));
    const QString text = msg.isString() ? msg.toString() : QStringLiteral("用户名或密码错误");
    qWarning().noquote() << "CloudService::onApiLoginSuccess - 登录失败（业务码或token无效）:" << text;
    emit loginFailed(text);
}

void CloudService::onApiLoginFailed(const QString &error)
{
    QString text = error;
    static const QStringList deviceLimitWords = {
        QStringLiteral("绑定"),         QStringLiteral("电脑"),     QStringLiteral("设备数量"),
        QStringLiteral("device limit"), QStringLiteral("设备限制"), QStringLiteral("设备已满"),
        QStringLiteral("设备超限")};
    static const QStringList credentialWords = {QStringLiteral("用户名"), QStringLiteral("密码"),
                                                QStringLiteral("不存在"), QStringLiteral("错误")};
    if (containsAny(error, deviceLimitWords)) {
        text = error;
    } else if (isAccountLockedMessage(error)) {
        text = tr("账号已被锁定，请联系客服。");
    } else if (ServerConfig::instance()->environment() >= ServerConfig::Production
               && containsAny(error, credentialWords)) {
        text = QStringLiteral("用户名或密码错误");
    }
    qWarning().noquote() << "CloudService::onApiLoginFailed - 登录失败:" << text;
    failPendingSession(text);
    emit loginFailed(text);
}

bool CloudService::isAccountLockedMessage(const QString &text)
{
    static const QStringList words = {QStringLiteral("锁定"), QStringLiteral("禁用"), QStringLiteral("停用"),
                                      QStringLiteral("locked"), QStringLiteral("disabled")};
    return containsAny(text, words);
}

void CloudService::parseUserInfo(const QJsonObject &reply)
{
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    m_currentUser.userId = data.value(QStringLiteral("user_id")).toInt(0);
    m_currentUser.username = data.value(QStringLiteral("username")).toString();
    m_currentUser.email = data.value(QStringLiteral("email")).toString();
    m_currentUser.mobile = data.value(QStringLiteral("mobile")).toString();
    m_currentUser.token = data.value(QStringLiteral("token")).toString();
    m_currentUser.loggedIn = true;
}

void CloudService::applyAuthenticatedSession(bool fromPasswordLogin)
{
    if (m_currentUser.token.isEmpty()) {
        qWarning().noquote() << "CloudService::applyAuthenticatedSession - token 为空，中止";
        return;
    }
    if (ApiManager *client = api())
        client->setAuthToken(m_currentUser.token);
    JwtUtils::logTokenDiagnostics(m_currentUser.token, fromPasswordLogin ? "登录成功" : "Token 恢复");
    saveSessionToken();
    DeviceIdManager::instance()->initializeDeviceId();

    if (fromPasswordLogin) {
        m_settings->setValue(QLatin1String(kLoginNameKey), m_pendingLoginName);
        const QString stored = m_pendingRemember ? encryptLocalSecret(m_pendingPassword) : QString();
        if (!stored.isEmpty()) {
            m_settings->setValue(QLatin1String(kPasswordKey), stored);
            m_settings->setValue(QLatin1String(kPasswordFormatKey), localSecretFormat());
            m_settings->setValue(QLatin1String(kRememberKey), true);
        } else {
            if (m_pendingRemember)
                qWarning().noquote() << "CloudService::applyAuthenticatedSession - 无法保护密码，不记住密码";
            m_settings->remove(QLatin1String(kPasswordKey));
            m_settings->remove(QLatin1String(kPasswordFormatKey));
            m_settings->setValue(QLatin1String(kRememberKey), false);
        }
        m_pendingRemember = false;
        m_pendingLoginName.clear();
        m_pendingPassword.clear();
    }

    m_expiryHandled = false;
    m_autoLoginAttempted = false;
    m_kickedByOtherDevice = false;
    emit loginSuccess(m_currentUser);
    refreshAccountContext();
    scheduleSessionRefresh();
    scheduleActivityHeartbeat(0);
}

// ---------------------------------------------------------------------------
// Stored session

void CloudService::saveSessionToken()
{
    if (!isLoggedIn())
        return;
    const QString stored = encryptLocalSecret(m_currentUser.token);
    if (stored.isEmpty()) {
        // Without protection the token is not written at all.
        qWarning().noquote() << "CloudService::saveSessionToken - 无法保护 Token，不保存会话";
        clearStoredSession();
        return;
    }
    m_settings->setValue(QLatin1String(kTokenKey), stored);
    m_settings->setValue(QLatin1String(kTokenFormatKey), localSecretFormat());
    const qint64 expiresAt = JwtUtils::parseExpMs(m_currentUser.token);
    if (expiresAt < 1)
        m_settings->remove(QLatin1String(kTokenExpiresKey));
    else
        m_settings->setValue(QLatin1String(kTokenExpiresKey), expiresAt);
    m_settings->setValue(QLatin1String(kUserIdKey), m_currentUser.userId);
    m_settings->setValue(QLatin1String(kUserNameKey), m_currentUser.username);
    m_settings->setValue(QLatin1String(kUserEmailKey), m_currentUser.email);
}

void CloudService::clearStoredSession()
{
    for (const char *key : {kTokenKey, kTokenFormatKey, kTokenExpiresKey, kUserIdKey, kUserNameKey, kUserEmailKey})
        m_settings->remove(QLatin1String(key));
}

bool CloudService::hasStoredToken() const
{
    if (m_settings->value(QLatin1String(kTokenKey)).toString().isEmpty()
        || m_settings->value(QLatin1String(kUserIdKey)).toInt() <= 0)
        return false;
    const qint64 expiresAt = m_settings->value(QLatin1String(kTokenExpiresKey)).toLongLong();
    if (expiresAt > 0)
        return QDateTime::currentMSecsSinceEpoch() < expiresAt;
    return true;
}

CloudService::UserInfo CloudService::storedSessionUser() const
{
    UserInfo user;
    if (!hasStoredToken())
        return user;
    user.userId = m_settings->value(QLatin1String(kUserIdKey)).toInt();
    user.username = m_settings->value(QLatin1String(kUserNameKey)).toString();
    return user;
}

bool CloudService::restoreSessionFromToken()
{
    if (!hasStoredToken())
        return false;
    const QString token = decryptLocalSecret(m_settings->value(QLatin1String(kTokenKey)).toString(),
                                             m_settings->value(QLatin1String(kTokenFormatKey)).toString());
    if (token.isEmpty() || !isWellFormedJwt(token)) {
        qWarning().noquote() << "CloudService::restoreSessionFromToken - 本地 Token 解密失败，清除落盘会话";
        clearStoredSession();
        return false;
    }
    const qint64 expiresAt = JwtUtils::parseExpMs(token);
    if (expiresAt >= 1 && QDateTime::currentMSecsSinceEpoch() >= expiresAt) {
        qInfo().noquote() << "CloudService::restoreSessionFromToken - 本地 Token 已过期，跳过恢复";
        clearStoredSession();
        return false;
    }

    beginSessionAttempt();
    m_currentUser = UserInfo();
    m_currentUser.userId = m_settings->value(QLatin1String(kUserIdKey)).toInt();
    m_currentUser.username = m_settings->value(QLatin1String(kUserNameKey)).toString();
    m_currentUser.email = m_settings->value(QLatin1String(kUserEmailKey)).toString();
    m_currentUser.token = token;
    m_currentUser.loggedIn = true;
    qInfo().noquote() << "CloudService::restoreSessionFromToken - 从本地 Token 恢复会话 userId ="
                      << m_currentUser.userId;
    applyAuthenticatedSession(false);
    requestSessionRefresh();
    return true;
}

// ---------------------------------------------------------------------------
// Remembered credentials

bool CloudService::readSavedCredentials(QString *loginName, QString *password) const
{
    if (!m_settings->value(QLatin1String(kRememberKey), false).toBool())
        return false;
    QString name = m_settings->value(QLatin1String(kLoginNameKey), QString()).toString().trimmed();
    if (name.isEmpty())
        name = m_settings->value(QLatin1String(kEmailKey), QString()).toString().trimmed();
    const QString stored = m_settings->value(QLatin1String(kPasswordKey), QString()).toString();
    if (name.isEmpty() || stored.isEmpty())
        return false;
    const QString plain =
        decryptLocalSecret(stored, m_settings->value(QLatin1String(kPasswordFormatKey), QString()).toString());
    if (plain.isEmpty())
        return false;
    if (loginName)
        *loginName = name;
    if (password)
        *password = plain;
    return true;
}

bool CloudService::hasSavedCredentials() const
{
    return readSavedCredentials(nullptr, nullptr);
}

bool CloudService::canAutoLogin() const
{
    if (m_autoLoginAttempted || m_kickedByOtherDevice)
        return false;
    return hasSavedCredentials();
}

bool CloudService::tryAutoLoginOnce()
{
    if (!canAutoLogin())
        return false;
    m_autoLoginAttempted = true;
    return loginWithSavedCredentials();
}

bool CloudService::loginWithSavedCredentials()
{
    QString name;
    QString password;
    if (!readSavedCredentials(&name, &password))
        return false;
    login(name, password, true);
    return true;
}
