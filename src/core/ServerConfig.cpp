#include "core/ServerConfig.h"

#include "cloud/ApiManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QHostAddress>
#include <QSettings>
#include <QTimer>
#include <QUrl>

const char *const ServerConfig::kProductionApiOrigin = "https://api.tivra.net";
const char *const ServerConfig::kProductionWebOrigin = "https://www.tivra.net";
const char *const ServerConfig::kDevelopmentOrigin = "http://dev.tivra.net:8080/";

namespace {
QSettings openSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                     QStringLiteral("settings"));
}

const char *kEnvironmentKey = "server/environment";
const char *kCustomUrlKey = "server/custom_url";
} // namespace

ServerConfig *ServerConfig::instance()
{
    static ServerConfig *config = new ServerConfig;  // never destroyed
    return config;
}

QString ServerConfig::baseUrl() const
{
    if (!m_customUrl.isEmpty())
        return m_customUrl;
    return apiOriginFor(m_environment);
}

QString ServerConfig::apiBaseUrl() const
{
    QString url = baseUrl();
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString ServerConfig::webBaseUrl() const
{
    // A custom server serves the API and the web paths on one origin.
    if (!m_customUrl.isEmpty()) {
        const QUrl url(m_customUrl);
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
        return m_customUrl;
    }
    return webOriginFor(m_environment);
}

QString ServerConfig::environmentName() const
{
    return environmentName(m_environment);
}

QString ServerConfig::environmentName(int env)
{
    switch (env) {
    case Development:
        return QCoreApplication::translate("ServerConfig", "开发环境");
    case Test:
        return QCoreApplication::translate("ServerConfig", "测试环境");
    case Production:
        return QCoreApplication::translate("ServerConfig", "生产环境");
    default:
        return QCoreApplication::translate("ServerConfig", "未知环境");
    }
}

QString ServerConfig::apiOriginFor(int env)
{
    return QString::fromLatin1(env == Development ? kDevelopmentOrigin : kProductionApiOrigin);
}

QString ServerConfig::webOriginFor(int env)
{
    return QString::fromLatin1(env == Development ? kDevelopmentOrigin : kProductionWebOrigin);
}

void ServerConfig::load()
{
    QSettings settings = openSettings();
    const int env = settings.value(QLatin1String(kEnvironmentKey), -1).toInt();
    if (env != -1)
        m_environment = env;
    const QString stored = settings.value(QLatin1String(kCustomUrlKey)).toString();
    QString reason;
    if (stored.isEmpty() || isAllowedCustomUrl(stored, &reason)) {
        m_customUrl = stored;
    } else {
        m_customUrl.clear();
        qWarning().noquote() << QStringLiteral("ServerConfig: ignoring server/custom_url \"%1\": %2").arg(stored, reason);
    }
}

bool ServerConfig::isAllowedCustomUrl(const QString &url, QString *reason)
{
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return refuse(QStringLiteral("not an absolute URL with a host"));
    if (!parsed.userInfo().isEmpty())
        return refuse(QStringLiteral("user information is not allowed in the server URL"));
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return refuse(QStringLiteral("only https (or http to this machine) is allowed"));
    // The session token and device id travel with every request: in the
    // clear only to this machine.
    const QString host = parsed.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    if (!address.isNull() && address.isLoopback())
        return true;
    return refuse(QStringLiteral("plain http is allowed only to a loopback address"));
}

void ServerConfig::save()
{
    QSettings settings = openSettings();
    settings.setValue(QLatin1String(kEnvironmentKey), m_environment);
    settings.setValue(QLatin1String(kCustomUrlKey), m_customUrl);
    settings.sync();
}

bool ServerConfig::setCustomUrl(const QString &url)
{
    QString normalised = url.trimmed();
    if (normalised.endsWith(QLatin1String("/api")))
        normalised.chop(4);
    if (normalised.endsWith(QLatin1Char('/')))
        normalised.chop(1);
    if (normalised == m_customUrl)
        return true;
    QString reason;
    if (!normalised.isEmpty() && !isAllowedCustomUrl(normalised, &reason)) {
        qWarning().noquote() << QStringLiteral("ServerConfig: refusing server URL \"%1\": %2").arg(normalised, reason);
        return false;
    }
    m_customUrl = normalised;
    save();
    return true;
}

void ServerConfig::setEnvironment(int)
{
    qWarning().noquote() << QStringLiteral("ServerConfig: 生产版本不允许切换环境");
}

bool ServerConfig::testConnection()
{
    ApiManager *api = ApiManager::instance();
    if (!api)
        return false;
    QNetworkReply *reply = api->sendRawRequest(QStringLiteral("/ping"), ApiManager::Get, QJsonObject(), {}, {},
                                               true, 0, ApiManager::Raw, true);
    if (!reply)
        return false;
    // Only the answer to this ping counts, not whichever request finishes first.
    QEventLoop loop;
    bool reachable = false;
    api->whenFinished(ApiManager::requestIdOf(reply), &loop, [&](const ApiManager::Outcome &outcome) {
        reachable = outcome.networkError == QNetworkReply::NoError && outcome.httpStatus == 200;
        loop.quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(5000);
    loop.exec();
    return reachable;
}
