#pragma once

#include <QString>

// Which server the program talks to: the cloud API's base URL and the web
// site's. Production unless the settings name a custom URL
// ("server/custom_url"), which the run script and the tests use to point the
// program at the local stand-in; start-up calls load().
class ServerConfig
{
public:
    enum Environment { Development = 0, Test = 1, Production = 2 };

    static ServerConfig *instance();

    int environment() const { return m_environment; }
    QString apiBaseUrl() const;
    QString baseUrl() const;
    QString webBaseUrl() const;
    QString customUrl() const { return m_customUrl; }
    bool hasCustomUrl() const { return !m_customUrl.isEmpty(); }
    QString environmentName() const;

    static QString environmentName(int env);
    static QString apiOriginFor(int env);
    static QString webOriginFor(int env);

    void load();
    void save();
    // Refused (false, previous value kept, reason logged) unless https, or
    // http to a loopback address: the session token goes with every request.
    bool setCustomUrl(const QString &url);
    static bool isAllowedCustomUrl(const QString &url, QString *reason = nullptr);
    // The environment is fixed in this build: only logs a warning.
    void setEnvironment(int env);

    // Whether the API answers its own ping with HTTP 200 within 5 s. Runs a
    // local event loop meanwhile.
    static bool testConnection();

    // The production origins (no trailing "/") and the development origin.
    static const char *const kProductionApiOrigin;
    static const char *const kProductionWebOrigin;
    static const char *const kDevelopmentOrigin;

private:
    ServerConfig() = default;

    int m_environment = Production;
    QString m_customUrl;
};
