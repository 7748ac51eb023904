#include "cloud/ApiManager.h"
#include "core/ServerConfig.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>

using tivra::test::DevServerProcess;

// The connection test pings the API through the process-wide client and
// judges only the answer to its own ping.
class TestServerConnection : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        ApiManager::instance()->setApiBaseUrl(m_server.baseUrl());
    }

    void init()
    {
        m_server.clearFaults();
        m_server.clearRequestLog();
    }

    // The ping's own answer ends the wait (pingAnswered); without one the
    // 5 s time-out does, not sooner (minMs). Waits shorter than another
    // request's show that request's end did not decide.
    void answers_data()
    {
        QTest::addColumn<QString>("pingFault");
        QTest::addColumn<QJsonObject>("pingOptions");
        QTest::addColumn<QJsonObject>("otherOptions");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("pingAnswered");
        QTest::addColumn<int>("minMs");
        QTest::newRow("200") << QString() << QJsonObject() << QJsonObject() << true << true << 0;
        QTest::newRow("503") << "status" << QJsonObject{{"status", 503}} << QJsonObject() << false << true << 0;
        QTest::newRow("no answer within 5 s") << "drop" << QJsonObject() << QJsonObject() << false << false << 4900;
        // Another request that succeeds first does not make a failed ping pass...
        QTest::newRow("other request succeeds first")
            << "status" << QJsonObject{{"status", 503}, {"delay_ms", 1500}}
            << QJsonObject{{"action", "echo"}, {"delay_ms", 200}} << false << true << 1400;
        // ...and one that fails first does not fail a good ping.
        QTest::newRow("other request fails first")
            << "delay" << QJsonObject{{"delay_ms", 1500}}
            << QJsonObject{{"action", "status"}, {"status", 500}, {"delay_ms", 200}} << true << true << 1400;
    }

    void answers()
    {
        QFETCH(QString, pingFault);
        QFETCH(QJsonObject, pingOptions);
        QFETCH(QJsonObject, otherOptions);
        QFETCH(bool, reachable);
        QFETCH(bool, pingAnswered);
        QFETCH(int, minMs);
        if (!pingFault.isEmpty())
            QVERIFY(m_server.injectFault(QStringLiteral("/ping"), pingFault, pingOptions));
        if (!otherOptions.isEmpty()) {
            QJsonObject options = otherOptions;
            const QString action = options.take(QStringLiteral("action")).toString();
            QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/subscriptions/current"), action, options));
            QVERIFY(ApiManager::instance()->sendRequest(ApiManager::CurrentSubscription, ApiManager::Get) != 0);
        }
        bool answered = false;
        const QMetaObject::Connection watch =
            connect(ApiManager::instance(), &ApiManager::requestCompleted, this, [&answered](const ApiManager::Outcome &o) {
                answered = answered || (o.path == QLatin1String("/ping") && o.httpStatus != 0);
            });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ServerConfig::testConnection(), reachable);
        const qint64 elapsed = clock.elapsed();
        disconnect(watch);
        QCOMPARE(answered, pingAnswered);
        QVERIFY2(elapsed >= minMs, qPrintable(QString::number(elapsed)));
        const QJsonArray log = m_server.requestLog();
        bool pinged = false;
        for (const QJsonValue &entry : log)
            pinged = pinged || entry.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/ping");
        QVERIFY(pinged);
    }
};

TIVRA_TEST_MAIN_CORE(TestServerConnection)
#include "tst_serverconnection.moc"
