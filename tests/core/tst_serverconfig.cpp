#include "support/TestEnvironment.h"

#include "core/ServerConfig.h"

#include <QRegularExpression>
#include <QSettings>

class TestServerConfig : public QObject
{
    Q_OBJECT

    static QSettings settings()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                         QStringLiteral("settings"));
    }

    // Puts the given values in the settings file and loads them.
    static void loadWith(const QVariant &environment, const QVariant &customUrl)
    {
        {
            QSettings s = settings();
            s.clear();
            if (environment.isValid())
                s.setValue(QStringLiteral("server/environment"), environment);
            if (customUrl.isValid())
                s.setValue(QStringLiteral("server/custom_url"), customUrl);
        }
        ServerConfig::instance()->load();
    }

private slots:
    void freshStartIsProduction()
    {
        ServerConfig *config = ServerConfig::instance();
        QCOMPARE(config->environment(), 2);
        QCOMPARE(config->environmentName(), QStringLiteral("生产环境"));
        QCOMPARE(config->apiBaseUrl(), QString::fromLatin1(ServerConfig::kProductionApiOrigin));
        QCOMPARE(config->webBaseUrl(), QString::fromLatin1(ServerConfig::kProductionWebOrigin));
        QVERIFY(!config->hasCustomUrl());
        QVERIFY(config->apiBaseUrl().startsWith(QLatin1String("https://")));
        QVERIFY(!config->apiBaseUrl().endsWith(QLatin1Char('/')));
        QVERIFY(!config->webBaseUrl().endsWith(QLatin1Char('/')));
    }

    void environments_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("environment");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("web");
        const QString dev = QString::fromLatin1(ServerConfig::kDevelopmentOrigin);
        const QString api = QString::fromLatin1(ServerConfig::kProductionApiOrigin);
        const QString web = QString::fromLatin1(ServerConfig::kProductionWebOrigin);
        QTest::newRow("development") << QVariant(0) << 0 << "开发环境" << dev.left(dev.size() - 1) << dev;
        QTest::newRow("test") << QVariant(1) << 1 << "测试环境" << api << web;
        QTest::newRow("production") << QVariant(2) << 2 << "生产环境" << api << web;
        QTest::newRow("unknown value") << QVariant(7) << 7 << "未知环境" << api << web;
        QTest::newRow("not a number selects development") << QVariant(QStringLiteral("abc")) << 0 << "开发环境"
                                                          << dev.left(dev.size() - 1) << dev;
    }
    void environments()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, environment);
        QFETCH(QString, name);
        QFETCH(QString, api);
        QFETCH(QString, web);
        loadWith(stored, QVariant());
        ServerConfig *config = ServerConfig::instance();
        QCOMPARE(config->environment(), environment);
        QCOMPARE(config->environmentName(), name);
        QCOMPARE(config->apiBaseUrl(), api);
        QCOMPARE(config->webBaseUrl(), web);
        loadWith(2, QVariant());
    }

    void storedMinusOneKeepsTheEnvironment()
    {
        loadWith(1, QVariant());
        loadWith(-1, QVariant());
        QCOMPARE(ServerConfig::instance()->environment(), 1);
        loadWith(QVariant(), QVariant());
        QCOMPARE(ServerConfig::instance()->environment(), 1);
        loadWith(2, QVariant());
    }

    void setEnvironmentChangesNothing()
    {
        loadWith(2, QVariant());
        QTest::ignoreMessage(QtWarningMsg, "ServerConfig: 生产版本不允许切换环境");
        ServerConfig::instance()->setEnvironment(0);
        QCOMPARE(ServerConfig::instance()->environment(), 2);
    }

    void customUrlNormalisation_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        QTest::newRow("spaces and /api") << "  http://127.0.0.1:8787/api  " << "http://127.0.0.1:8787";
        QTest::newRow("/api then slash keeps /api") << "http://127.0.0.1:8787/api/" << "http://127.0.0.1:8787/api";
        QTest::newRow("one slash") << "http://127.0.0.1:8787/" << "http://127.0.0.1:8787";
        QTest::newRow("/API is not /api") << "http://127.0.0.1/API" << "http://127.0.0.1/API";
        QTest::newRow("empty clears") << "   " << "";
    }
    void customUrlNormalisation()
    {
        QFETCH(QString, input);
        QFETCH(QString, stored);
        loadWith(2, QStringLiteral("https://previous.example"));
        ServerConfig::instance()->setCustomUrl(input);
        QCOMPARE(ServerConfig::instance()->customUrl(), stored);
        QCOMPARE(settings().value(QStringLiteral("server/custom_url")).toString(), stored);
        QCOMPARE(settings().value(QStringLiteral("server/environment")).toInt(), 2);
        loadWith(2, QVariant());
    }

    // The token and device id must never go in the clear to another host.
    void customUrlOnlyHttpsOrLoopback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https anywhere") << "https://cloud.example.com:8443/x" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8787" << true;
        QTest::newRow("http loopback range") << "http://127.5.6.7" << true;
        QTest::newRow("http localhost") << "http://LOCALHOST:1" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:8787" << true;
        QTest::newRow("http other host") << "http://cloud.example.com" << false;
        QTest::newRow("http private address") << "http://192.168.1.5:8787" << false;
        QTest::newRow("http host named like loopback") << "http://127.0.0.1.example.com" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no scheme") << "127.0.0.1:8787" << false;
        QTest::newRow("user info") << "https://user:pw@cloud.example.com" << false;
        QTest::newRow("garbage") << "::::" << false;
    }
    void customUrlOnlyHttpsOrLoopback()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(ServerConfig::isAllowedCustomUrl(url), allowed);

        // Set at run time: refused values leave the previous one in place.
        loadWith(2, QStringLiteral("http://127.0.0.1:9"));
        if (!allowed)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ServerConfig: refusing server URL")));
        QCOMPARE(ServerConfig::instance()->setCustomUrl(url), allowed);
        QCOMPARE(ServerConfig::instance()->customUrl() != QLatin1String("http://127.0.0.1:9"), allowed);

        // Read from the settings file: refused values fall back to production.
        if (!allowed)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ServerConfig: ignoring server/custom_url")));
        loadWith(2, url);
        QCOMPARE(ServerConfig::instance()->hasCustomUrl(), allowed);
        if (!allowed)
            QCOMPARE(ServerConfig::instance()->apiBaseUrl(), QString::fromLatin1(ServerConfig::kProductionApiOrigin));
        loadWith(2, QVariant());
    }

    void sameCustomUrlTwiceWritesOnce()
    {
        loadWith(2, QVariant());
        ServerConfig::instance()->setCustomUrl(QStringLiteral("http://127.0.0.1:9000"));
        settings().setValue(QStringLiteral("server/custom_url"), QStringLiteral("changed elsewhere"));
        ServerConfig::instance()->setCustomUrl(QStringLiteral("http://127.0.0.1:9000/"));
        QCOMPARE(settings().value(QStringLiteral("server/custom_url")).toString(), QStringLiteral("changed elsewhere"));
        loadWith(2, QVariant());
    }

    void customUrlPointsApiAndWebAtOneOrigin_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("web");
        QTest::newRow("local stand-in") << "http://127.0.0.1:8787" << "http://127.0.0.1:8787" << "http://127.0.0.1:8787";
        QTest::newRow("trailing slash in the file") << "http://127.0.0.1:8787/" << "http://127.0.0.1:8787"
                                                    << "http://127.0.0.1:8787";
        QTest::newRow("with a path") << "https://h.example:8443/base" << "https://h.example:8443/base"
                                     << "https://h.example:8443";
    }
    void customUrlPointsApiAndWebAtOneOrigin()
    {
        QFETCH(QString, custom);
        QFETCH(QString, api);
        QFETCH(QString, web);
        loadWith(2, custom);
        QVERIFY(ServerConfig::instance()->hasCustomUrl());
        QCOMPARE(ServerConfig::instance()->apiBaseUrl(), api);
        QCOMPARE(ServerConfig::instance()->webBaseUrl(), web);
        QCOMPARE(ServerConfig::instance()->environment(), 2);
        loadWith(2, QVariant());
        QCOMPARE(ServerConfig::instance()->apiBaseUrl(), QString::fromLatin1(ServerConfig::kProductionApiOrigin));
    }

    void originsByValue()
    {
        QCOMPARE(ServerConfig::apiOriginFor(0), QString::fromLatin1(ServerConfig::kDevelopmentOrigin));
        QCOMPARE(ServerConfig::webOriginFor(0), QString::fromLatin1(ServerConfig::kDevelopmentOrigin));
        QVERIFY(ServerConfig::apiOriginFor(0).startsWith(QLatin1String("http://")));
        QVERIFY(ServerConfig::apiOriginFor(0).endsWith(QLatin1Char('/')));
        for (int env : {1, 2, -5, 99}) {
            QCOMPARE(ServerConfig::apiOriginFor(env), QString::fromLatin1(ServerConfig::kProductionApiOrigin));
            QCOMPARE(ServerConfig::webOriginFor(env), QString::fromLatin1(ServerConfig::kProductionWebOrigin));
        }
    }
};

TIVRA_TEST_MAIN_CORE(TestServerConfig)
#include "tst_serverconfig.moc"
