#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>

using tivra::test::DevServerProcess;

class TestDevServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_server.port() > 0);
    }

    void init()
    {
        m_server.clearFaults();
        m_server.clearRequestLog();
    }

    void pingAnswersWithEnvelope()
    {
        const auto r = m_server.request("GET", QStringLiteral("/ping"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value(QStringLiteral("code")).toInt(), 200);
        QVERIFY(r.json().contains(QStringLiteral("data")));
    }

    void unknownPathIs404()
    {
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/v1/nothing-here")).status, 404);
        QCOMPARE(m_server.request("POST", QStringLiteral("/ping"), "{}").status, 405);
    }

    void requestLogRecordsAndRedactsToken()
    {
        m_server.request("GET", QStringLiteral("/ping?a=1"), QByteArray(),
                         {{"Authorization", "Bearer secret-token-value"}, {"X-App-Version", "4.4.162"}});
        const QJsonArray log = m_server.requestLog();
        QCOMPARE(log.size(), 1);
        const QJsonObject entry = log.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("path")).toString(), QStringLiteral("/ping"));
        QCOMPARE(entry.value(QStringLiteral("query")).toString(), QStringLiteral("a=1"));
        QCOMPARE(entry.value(QStringLiteral("status")).toInt(), 200);
        const QJsonObject headers = entry.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("x-app-version")).toString(), QStringLiteral("4.4.162"));
        QVERIFY(!QJsonDocument(log).toJson().contains("secret-token-value"));
    }

    void faults_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QByteArray>("expectedBody");
        QTest::newRow("status") << "status" << QJsonObject{{"status", 503}} << 503 << QByteArray();
        QTest::newRow("empty") << "empty" << QJsonObject{} << 200 << QByteArray("");
        QTest::newRow("nonjson") << "nonjson" << QJsonObject{} << 200 << QByteArray("<html>bad gateway</html>");
        QTest::newRow("device_kicked") << "device_kicked" << QJsonObject{} << 401 << QByteArray();
        // Qt's client repeats a GET once when the connection closes unanswered.
        QTest::newRow("close") << "close" << QJsonObject{{"count", 2}} << 0 << QByteArray();
    }

    void faults()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, options);
        QFETCH(int, expectedStatus);
        QFETCH(QByteArray, expectedBody);
        QVERIFY(m_server.injectFault(QStringLiteral("/ping"), action, options));
        const auto faulty = m_server.request("GET", QStringLiteral("/ping"));
        QCOMPARE(faulty.status, expectedStatus);
        if (!expectedBody.isNull())
            QCOMPARE(faulty.body, expectedBody);
        if (action == QLatin1String("device_kicked"))
            QVERIFY(faulty.body.contains("device_kicked"));
        // A fault applies as often as asked (once by default), then requests are normal again.
        QCOMPARE(m_server.request("GET", QStringLiteral("/ping")).status, 200);
    }

    void delayAndDrop()
    {
        QVERIFY(m_server.injectFault(QStringLiteral("/ping"), QStringLiteral("delay"), {{"delay_ms", 400}}));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(m_server.request("GET", QStringLiteral("/ping")).status, 200);
        QVERIFY(timer.elapsed() >= 350);

        QVERIFY(m_server.injectFault(QStringLiteral("/ping"), QStringLiteral("drop")));
        QCOMPARE(m_server.request("GET", QStringLiteral("/ping"), {}, {}, 500).status, 0);
    }

    void badFaultIsRefused()
    {
        QVERIFY(!m_server.injectFault(QStringLiteral("/ping"), QStringLiteral("explode")));
    }

    void stopsOnSigterm()
    {
        DevServerProcess other;
        QVERIFY(other.start());
        QVERIFY(other.isRunning());
        other.stop();
        QVERIFY(!other.isRunning());
    }

private:
    DevServerProcess m_server;
};

TIVRA_TEST_MAIN_CORE(TestDevServer)
#include "tst_devserver.moc"
