#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>

using tivra::test::DevServerProcess;
using Headers = QList<QPair<QByteArray, QByteArray>>;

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
        const auto missing = m_server.request("GET", QStringLiteral("/api/v1/nothing-here"));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.json(), (QJsonObject{{"code", 404}, {"msg", "接口不存在"}, {"data", QJsonObject()}}));
        const auto wrongMethod = m_server.request("POST", QStringLiteral("/ping"), "{}");
        QCOMPARE(wrongMethod.status, 405);
        QCOMPARE(wrongMethod.json().value("msg").toString(), QStringLiteral("请求方法不被允许"));
    }

    void logRecordsBodiesWithoutSecrets()
    {
        const QByteArray body = "{\n    \"password\": \"hunter2\",\n    \"x\": 1\n}\n";
        m_server.request("POST", QStringLiteral("/ping"), body, {{"Content-Type", "application/json; charset=utf-8"}});
        const QJsonObject entry = m_server.requestLog().last().toObject();
        QCOMPARE(entry.value("body_format").toString(), QStringLiteral("indented"));
        QCOMPARE(entry.value("body_bytes").toInt(), body.size());
        QCOMPARE(entry.value("body_md5").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex()));
        QVERIFY(!QJsonDocument(m_server.requestLog()).toJson().contains("hunter2"));
        QVERIFY(entry.value("body").toString().contains("\"redacted\":true"));

        // A chat screenshot sent for reading is the user's conversation.
        m_server.request("POST", QStringLiteral("/ping"), "{\"screenshot\":\"/9j/4AAQSkZJRgABAQ\"}",
                         {{"Content-Type", "application/json"}});
        QVERIFY(!QJsonDocument(m_server.requestLog()).toJson().contains("4AAQSkZJRgABAQ"));
    }

    void headerCheckFindings_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QString>("finding");
        QTest::newRow("captcha with a token")
            << "/api/common/captcha?id=login" << Headers{{"Accept", "image/*"}, {"Authorization", "Bearer x"}}
            << "captcha request carries Authorization";
        QTest::newRow("no version")
            << "/api/v1/scripts" << Headers{{"User-Agent", "Corvantis Desktop Client"}}
            << "missing X-App-Version";
        QTest::newRow("device id without token")
            << "/api/v1/scripts"
            << Headers{{"User-Agent", "Corvantis Desktop Client"}, {"X-App-Version", "1"}, {"X-Device-Id", "d"}}
            << "X-Device-Id without a bearer token";
    }

    void headerCheckFindings()
    {
        QFETCH(QString, path);
        QFETCH(Headers, headers);
        QFETCH(QString, finding);
        m_server.request("GET", path, QByteArray(), headers);
        const QJsonArray issues = m_server.requestLog().last().toObject().value("issues").toArray();
        QVERIFY2(issues.contains(finding), QJsonDocument(issues).toJson().constData());
    }

    void echoAndErrorBodies_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("error with a text body") << "status" << QJsonObject{{"status", 502}, {"body", "<h1>bad</h1>"}}
                                                << 502 << QByteArray("<h1>bad</h1>");
        QTest::newRow("error without body") << "status" << QJsonObject{{"status", 503}, {"body", ""}} << 503
                                            << QByteArray("");
        QTest::newRow("error with a JSON body")
            << "status" << QJsonObject{{"status", 400}, {"body", QJsonObject{{"message", "only message"}}}} << 400
            << QByteArray(R"({"message":"only message"})");
        QTest::newRow("default error") << "status" << QJsonObject{{"status", 500}} << 500
                                       << QByteArray(R"({"code":500,"data":{},"msg":"injected failure"})");
        QTest::newRow("kicked with HTTP 200") << "device_kicked" << QJsonObject{{"status", 200}} << 200
                                              << QByteArray(R"({"code":200,"data":{"device_kicked":true},"msg":"您的账号已在其他电脑登录，本机已退出登录"})");
    }

    void echoAndErrorBodies()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, options);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/anything"), action, options));
        const auto r = m_server.request("GET", QStringLiteral("/api/v1/anything"));
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, body);
    }

    void echoShowsTheRequest()
    {
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/any/*"), QStringLiteral("echo"), {{"method", "DELETE"}}));
        const auto r = m_server.request("DELETE", QStringLiteral("/api/v1/any/thing?b=2&a=x%20y"), R"({"cloud_id":3})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value("data").toObject(),
                 (QJsonObject{{"method", "DELETE"},
                              {"path", "/api/v1/any/thing"},
                              {"query", QJsonObject{{"a", "x y"}, {"b", "2"}}},
                              {"body", QJsonObject{{"cloud_id", 3}}}}));
        QCOMPARE(m_server.requestLog().last().toObject().value("raw_query").toString(), QStringLiteral("b=2&a=x%20y"));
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
        if (action == QLatin1String("device_kicked")) {
            QCOMPARE(faulty.json().value("code").toInt(), 401);
            QCOMPARE(faulty.json().value("data").toObject().value("device_kicked").toBool(), true);
        }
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
