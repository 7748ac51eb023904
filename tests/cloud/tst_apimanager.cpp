#include "cloud/ApiManager.h"
#include "core/DeviceIdManager.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThread>

#include <memory>
#include <QTimer>

using tivra::test::DevServerProcess;
using Outcome = ApiManager::Outcome;

namespace {

const QString kDevice = QStringLiteral("dev-4f2a9c7e");
const QString kUser = QStringLiteral("agent1");
const QString kPassword = QStringLiteral("pa55 word ");

QByteArray fakeImage(char seed, int size = 64)
{
    QByteArray bytes("\x89PNG\r\n\x1A\n", 8);
    bytes += QByteArray(size, seed);
    return bytes;
}

QString digestName(const QByteArray &bytes, const char *suffix)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) + QLatin1String(suffix);
}

// A loopback port nobody listens on.
quint16 refusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class TestApiManager : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    std::unique_ptr<ApiManager> m_api;
    QString m_token;

    // Waits for the outcome of request id; requestId 0 in the result when it
    // did not come in time.
    Outcome wait(ApiManager::RequestId id, int timeoutMs = 10000)
    {
        Outcome result;
        bool done = false;
        QEventLoop loop;
        if (!m_api->whenFinished(id, &loop, [&](const Outcome &o) {
                result = o;
                done = true;
                loop.quit();
            }))
            return result;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!done)
            loop.exec();
        return result;
    }

    QJsonObject lastLogEntry(const QString &path) const
    {
        const QJsonArray log = m_server.requestLog();
        for (int i = log.size() - 1; i >= 0; --i) {
            if (log.at(i).toObject().value(QStringLiteral("path")).toString() == path)
                return log.at(i).toObject();
        }
        return QJsonObject();
    }

    int logCount(const QString &path) const
    {
        int count = 0;
        for (const QJsonValue &entry : m_server.requestLog()) {
            if (entry.toObject().value(QStringLiteral("path")).toString() == path)
                ++count;
        }
        return count;
    }

    QString mintToken(qint64 ttlSec = 0, const QString &device = kDevice) const
    {
        const auto r = m_server.request(
            "POST", QStringLiteral("/__test/tokens"),
            QJsonDocument(QJsonObject{{"username", kUser}, {"password", kPassword}, {"device_id", device},
                                      {"ttl_sec", ttlSec}})
                .toJson(QJsonDocument::Compact));
        return r.json().value("data").toObject().value("token").toString();
    }

    bool fault(const QString &path, const QString &action, const QJsonObject &options = {}) const
    {
        return m_server.injectFault(path, action, options);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}));
        const auto created = m_server.request(
            "POST", QStringLiteral("/__test/accounts"),
            QJsonDocument(QJsonObject{{"username", kUser}, {"password", kPassword}, {"email", "agent1@example.test"}})
                .toJson(QJsonDocument::Compact));
        QCOMPARE(created.status, 200);
        m_token = mintToken();
        QCOMPARE(m_token.count(QLatin1Char('.')), 2);
        DeviceIdManager::instance()->storeDeviceId(kDevice);
    }

    void init()
    {
        m_server.clearFaults();
        m_server.clearRequestLog();
        m_api = std::make_unique<ApiManager>();
        m_api->setApiBaseUrl(m_server.baseUrl());
        m_api->setAuthToken(m_token);
        DeviceIdManager::instance()->storeDeviceId(kDevice);
    }

    void cleanup()
    {
        m_api.reset();
    }

    // --- requests ------------------------------------------------------

    void headersPerEndpoint_data()
    {
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<bool>("authorization");
        QTest::addColumn<bool>("ident");
        QTest::newRow("login never sends the token") << 0 << int(ApiManager::Post) << true << false << true;
        QTest::newRow("logout: token, no ident") << 1 << int(ApiManager::Delete) << true << true << false;
        QTest::newRow("renewal: token and ident") << 2 << int(ApiManager::Put) << true << true << true;
        QTest::newRow("register: no token") << 4 << int(ApiManager::Post) << true << false << true;
        QTest::newRow("sms code: no token") << 6 << int(ApiManager::Post) << true << false << true;
        QTest::newRow("account context") << 8 << int(ApiManager::Get) << true << true << true;
        QTest::newRow("categories without a token") << 14 << int(ApiManager::Get) << false << false << true;
        QTest::newRow("share import") << 48 << int(ApiManager::Post) << true << true << true;
        QTest::newRow("translation: token, no ident") << 36 << int(ApiManager::Post) << true << true << false;
        QTest::newRow("update check: neither") << 49 << int(ApiManager::Get) << true << false << false;
        QTest::newRow("web login code") << 59 << int(ApiManager::Post) << true << true << false;
    }

    void headersPerEndpoint()
    {
        QFETCH(int, endpoint);
        QFETCH(int, method);
        QFETCH(bool, withToken);
        QFETCH(bool, authorization);
        QFETCH(bool, ident);
        if (!withToken)
            m_api->setAuthToken(QString());
        const QString path = ApiManager::endpointPath(ApiManager::ApiEndpoint(endpoint));
        QVERIFY(fault(path, QStringLiteral("echo")));
        const auto id = m_api->sendRequest(ApiManager::ApiEndpoint(endpoint), ApiManager::HttpMethod(method));
        QVERIFY(id != 0);
        const Outcome outcome = wait(id);
        QCOMPARE(outcome.requestId, id);
        QCOMPARE(outcome.httpStatus, 200);

        const QJsonObject entry = lastLogEntry(path);
        const QJsonObject headers = entry.value("headers").toObject();
        QCOMPARE(headers.contains("authorization"), authorization);
        QCOMPARE(headers.contains("x-device-id"), authorization);
        if (authorization)
            QCOMPARE(headers.value("x-device-id").toString(), kDevice);
        QCOMPARE(headers.value("x-app-ident").toString(), ident ? QStringLiteral("velmorit") : QString());
        QCOMPARE(headers.value("x-product").toString(), ident ? QStringLiteral("tivra") : QString());
        QCOMPARE(headers.value("x-app-version").toString(), QStringLiteral("4.4.162"));
        QCOMPARE(headers.value("user-agent").toString(), QStringLiteral("Corvantis Desktop Client"));
        QCOMPARE(headers.value("accept").toString(), QStringLiteral("application/json"));
        QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/json; charset=utf-8"));
        QVERIFY(!headers.contains("x-trace-id"));
        // The server's own header check agrees (and found the device id matching the session).
        QCOMPARE(entry.value("issues").toArray(), QJsonArray());
    }

    void callerHeadersAndTraceContexts()
    {
        QVERIFY(fault(QStringLiteral("/api/v1/scripts"), QStringLiteral("echo"), {{"count", -1}}));
        const QMap<QString, QString> extra{{"X-Product", "other"}, {"Accept", "text/plain"}};
        wait(m_api->sendRequest(ApiManager::Scripts, ApiManager::Get, {}, extra));
        QJsonObject headers = lastLogEntry("/api/v1/scripts").value("headers").toObject();
        QCOMPARE(headers.value("x-product").toString(), QStringLiteral("other"));
        QCOMPARE(headers.value("accept").toString(), QStringLiteral("text/plain"));
        QCOMPARE(headers.value("x-app-ident").toString(), QStringLiteral("velmorit"));

        m_api->pushTraceContext(QStringLiteral("save-1-0000000a"), QStringLiteral("script_save"));
        m_api->pushTraceContext(QStringLiteral("inner"), QStringLiteral("op"));
        m_api->pushTraceContext(QString(), QStringLiteral("ignored: no id"));
        wait(m_api->sendRequest(ApiManager::Scripts, ApiManager::Get));
        QCOMPARE(lastLogEntry("/api/v1/scripts").value("headers").toObject().value("x-trace-id").toString(),
                 QStringLiteral("inner"));
        m_api->popTraceContext();
        wait(m_api->sendRequest(ApiManager::Scripts, ApiManager::Get));
        QCOMPARE(lastLogEntry("/api/v1/scripts").value("headers").toObject().value("x-trace-id").toString(),
                 QStringLiteral("save-1-0000000a"));
        m_api->popTraceContext();
        m_api->popTraceContext();  // one more than pushed: nothing happens
        wait(m_api->sendRequest(ApiManager::Scripts, ApiManager::Get));
        QVERIFY(!lastLogEntry("/api/v1/scripts").value("headers").toObject().contains("x-trace-id"));
    }

    void bodiesPerMethod_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<int>("method");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("expectedMethod");
        QTest::addColumn<QByteArray>("expectedBody");
        const QJsonObject some{{"cloud_id", 7}, {"title", "x"}};
        QTest::newRow("GET sends no body") << false << int(ApiManager::Get) << some << "GET" << QByteArray();
        QTest::newRow("POST empty") << false << int(ApiManager::Post) << QJsonObject() << "POST" << QByteArray("{}");
        QTest::newRow("POST compact") << false << int(ApiManager::Post) << some << "POST"
                                      << QByteArray(R"({"cloud_id":7,"title":"x"})");
        QTest::newRow("PUT empty, indented") << false << int(ApiManager::Put) << QJsonObject() << "PUT"
                                             << QByteArray("{\n}\n");
        QTest::newRow("PUT indented") << false << int(ApiManager::Put) << some << "PUT"
                                      << QByteArray("{\n    \"cloud_id\": 7,\n    \"title\": \"x\"\n}\n");
        QTest::newRow("DELETE empty, indented") << false << int(ApiManager::Delete) << QJsonObject() << "DELETE"
                                                << QByteArray("{\n}\n");
        QTest::newRow("raw PUT compact") << true << int(ApiManager::Put) << some << "PUT"
                                         << QByteArray(R"({"cloud_id":7,"title":"x"})");
        QTest::newRow("raw DELETE compact") << true << int(ApiManager::Delete) << QJsonObject() << "DELETE"
                                            << QByteArray("{}");
    }

    void bodiesPerMethod()
    {
        QFETCH(bool, raw);
        QFETCH(int, method);
        QFETCH(QJsonObject, body);
        QFETCH(QString, expectedMethod);
        QFETCH(QByteArray, expectedBody);
        const QString path = QStringLiteral("/api/v1/syncs/scripts");
        QVERIFY(fault(path, QStringLiteral("echo")));
        ApiManager::RequestId id = 0;
        if (raw)
            id = ApiManager::requestIdOf(m_api->sendRawRequest(path, ApiManager::HttpMethod(method), body));
        else
            id = m_api->sendRequest(ApiManager::SaveScripts, ApiManager::HttpMethod(method), body);
        const Outcome outcome = wait(id);
        QCOMPARE(outcome.httpStatus, 200);
        // The echo shows the method and the body as the server parsed them.
        QCOMPARE(outcome.data().value("method").toString(), expectedMethod);
        QCOMPARE(outcome.data().value("body").toObject(), expectedBody.isEmpty() ? QJsonObject() : body);
        const QJsonObject entry = lastLogEntry(path);
        QCOMPARE(entry.value("body_bytes").toInt(), expectedBody.size());
        QCOMPARE(entry.value("body_md5").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(expectedBody, QCryptographicHash::Md5).toHex()));
    }

    void queryAndUrlRules()
    {
        QVERIFY(fault(QStringLiteral("/api/v1/scripts"), QStringLiteral("echo")));
        // Ascending key order, whatever the insertion order; reserved characters encoded.
        QMap<QString, QString> query;
        query.insert("device_id", kDevice);
        query.insert("category_id", "12");
        query.insert("b", "x y&z=+/中");
        const Outcome outcome = wait(m_api->sendRequest(ApiManager::Scripts, ApiManager::Get, {}, {}, query));
        QCOMPARE(outcome.data().value("query").toObject().value("b").toString(), QStringLiteral("x y&z=+/中"));
        QCOMPARE(lastLogEntry("/api/v1/scripts").value("raw_query").toString(),
                 QStringLiteral("b=x%20y%26z%3D%2B%2F%E4%B8%AD&category_id=12&device_id=") + kDevice);

        // A raw path's own query stays when no query map is given, and is replaced by one.
        QVERIFY(fault(QStringLiteral("/api/v1/team"), QStringLiteral("echo"), {{"count", 2}}));
        wait(ApiManager::requestIdOf(m_api->sendRawRequest(QStringLiteral("/api/v1/team?keep=1"), ApiManager::Get)));
        QCOMPARE(lastLogEntry("/api/v1/team").value("raw_query").toString(), QStringLiteral("keep=1"));
        wait(ApiManager::requestIdOf(
            m_api->sendRawRequest(QStringLiteral("/api/v1/team?keep=1"), ApiManager::Get, {}, {}, {{"z", "1"}})));
        QCOMPARE(lastLogEntry("/api/v1/team").value("raw_query").toString(), QStringLiteral("z=1"));

        // A base URL with a trailing slash: endpoints get one slash, raw paths are appended as given.
        m_api->setApiBaseUrl(m_server.baseUrl() + QStringLiteral("//"));
        QCOMPARE(m_api->apiBaseUrl(), m_server.baseUrl() + QStringLiteral("/"));
        QVERIFY(fault(QStringLiteral("/api/v1/scripts"), QStringLiteral("echo")));
        QCOMPARE(wait(m_api->sendRequest(ApiManager::Scripts, ApiManager::Get)).httpStatus, 200);
        // (The HTTP layer itself folds the double slash on the wire.)
        QNetworkReply *rawReply = m_api->sendRawRequest("/ping", ApiManager::Get);
        QCOMPARE(rawReply->url().toString(), m_server.baseUrl() + QStringLiteral("//ping"));
        wait(ApiManager::requestIdOf(rawReply));

        // A full URL with its scheme in capitals ignores the base URL.
        m_api->setApiBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()));
        const Outcome full = wait(ApiManager::requestIdOf(
            m_api->sendRawRequest(QStringLiteral("HTTP://127.0.0.1:%1/ping").arg(m_server.port()), ApiManager::Get)));
        QCOMPARE(full.httpStatus, 200);
        QCOMPARE(full.envelope.value("msg").toString(), QStringLiteral("pong"));
    }

    void formRequest()
    {
        QVERIFY(fault(QStringLiteral("/api/ems/check"), QStringLiteral("echo")));
        QNetworkReply *reply = m_api->sendFormRequest(
            QStringLiteral("/api/ems/check"),
            {{"email", "a b@example.test"}, {"captcha", "123456"}, {"event", "register"}});
        QVERIFY(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait());
        reply->deleteLater();
        const QJsonObject entry = lastLogEntry("/api/ems/check");
        const QJsonObject headers = entry.value("headers").toObject();
        QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/x-www-form-urlencoded"));
        QVERIFY(!headers.contains("authorization"));
        QVERIFY(!headers.contains("x-trace-id"));
        QCOMPARE(entry.value("body_md5").toString(),
                 QString::fromLatin1(QCryptographicHash::hash("captcha=123456&email=a%20b%40example.test&event=register",
                                                              QCryptographicHash::Md5)
                                         .toHex()));
        // The server log hides the code.
        QVERIFY(!entry.value("body").toString().contains("123456"));
    }

    void unknownMethodSendsNothing()
    {
        QSignalSpy errors(m_api.get(), &ApiManager::networkError);
        QCOMPARE(m_api->sendRequest(ApiManager::Scripts, ApiManager::HttpMethod(7)), ApiManager::RequestId(0));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("无法创建网络请求"));
        QVERIFY(!m_api->sendRawRequest(QStringLiteral("/ping"), ApiManager::HttpMethod(9)));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(m_server.requestLog().size(), 0);
    }

    // --- replies -------------------------------------------------------

    void envelopeAndErrorTexts_data()
    {
        QTest::addColumn<QJsonObject>("faultOptions");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("code");
        QTest::newRow("500 without body") << QJsonObject{{"status", 500}, {"body", ""}} << "status" << 500
                                          << "服务器暂时不可用，请稍后重试" << 0;
        QTest::newRow("500 with msg") << QJsonObject{{"status", 500}} << "status" << 500 << "injected failure" << 500;
        QTest::newRow("503 with message only")
            << QJsonObject{{"status", 503}, {"body", QJsonObject{{"code", 503}, {"message", "维护中"}}}} << "status"
            << 503 << "维护中" << 503;
        QTest::newRow("400 with a blank msg")
            << QJsonObject{{"status", 400}, {"body", QJsonObject{{"code", 400}, {"msg", ""}}}} << "status" << 400
            << "" << 400;
        QTest::newRow("400 html") << QJsonObject{{"status", 400}, {"body", "<html/>"}, {"content_type", "text/html"}}
                                  << "status" << 400 << "协议错误，请联系技术支持" << 0;
        QTest::newRow("404") << QJsonObject{{"status", 404}, {"body", ""}} << "status" << 404 << "请求的资源不存在" << 0;
        QTest::newRow("403") << QJsonObject{{"status", 403}, {"body", ""}} << "status" << 403
                             << "身份验证失败，请重新登录" << 0;
        QTest::newRow("429") << QJsonObject{{"status", 429}, {"body", ""}} << "status" << 429
                             << "网络连接失败，请检查网络连接后重试" << 0;
        QTest::newRow("502") << QJsonObject{{"status", 502}, {"body", ""}} << "status" << 502
                             << "服务器错误，请稍后重试" << 0;
        QTest::newRow("200 empty body") << QJsonObject() << "empty" << 200 << "" << 0;
        QTest::newRow("200 not JSON") << QJsonObject() << "nonjson" << 200 << "" << 0;
        QTest::newRow("200 JSON array")
            << QJsonObject{{"status", 200}, {"body", QJsonArray{1, 2}}} << "status" << 200 << "" << 0;
    }

    void envelopeAndErrorTexts()
    {
        QFETCH(QJsonObject, faultOptions);
        QFETCH(QString, action);
        QFETCH(int, httpStatus);
        QFETCH(QString, error);
        QFETCH(int, code);
        const QString path = ApiManager::endpointPath(ApiManager::Categories);
        QVERIFY(fault(path, action, faultOptions));
        QSignalSpy finished(m_api.get(), &ApiManager::requestFinished);
        QSignalSpy networkErrors(m_api.get(), &ApiManager::networkError);
        QSignalSpy expired(m_api.get(), &ApiManager::authenticationExpired);
        const Outcome outcome = wait(m_api->sendRequest(ApiManager::Categories, ApiManager::Get));
        QCOMPARE(outcome.httpStatus, httpStatus);
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.code(0), code);
        const bool failed = httpStatus >= 400;
        QCOMPARE(outcome.reportedStatus(), failed ? -1 : httpStatus);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).value<ApiManager::ApiEndpoint>(), ApiManager::Categories);
        QCOMPARE(finished.first().at(1).toInt(), failed ? -1 : httpStatus);
        QCOMPARE(finished.first().at(2).toJsonObject(), outcome.envelope);
        QCOMPARE(finished.first().at(3).toString(), error);
        QCOMPARE(networkErrors.size(), failed ? 1 : 0);
        QCOMPARE(expired.size(), 0);
        // HTTP error statuses are answers, never retried.
        QCOMPARE(logCount(path), 1);
    }

    // Whole-library bodies are gathered as they arrive and parsed off the
    // GUI thread: the caller gets the same envelope as for a small body.
    void largeRepliesArriveWhole_data()
    {
        QTest::addColumn<QJsonObject>("faultOptions");
        QTest::addColumn<int>("blobSize");
        const QString blob(600 * 1024, QLatin1Char('x'));   // above the size parsed off the GUI thread
        QTest::newRow("JSON envelope") << QJsonObject{{"status", 200},
                                                      {"body", QJsonObject{{"code", 200}, {"data", QJsonObject{{"blob", blob}}}}}}
                                       << int(blob.size());
        QTest::newRow("not JSON") << QJsonObject{{"status", 200}, {"body", QStringLiteral("<html>") + blob},
                                                 {"content_type", "text/html"}}
                                  << -1;
    }

    void largeRepliesArriveWhole()
    {
        QFETCH(QJsonObject, faultOptions);
        QFETCH(int, blobSize);
        const QString path = ApiManager::endpointPath(ApiManager::Scripts);
        QVERIFY(fault(path, QStringLiteral("status"), faultOptions));
        QSignalSpy finished(m_api.get(), &ApiManager::requestFinished);
        const Outcome outcome = wait(m_api->sendRequest(ApiManager::Scripts, ApiManager::Get));
        QCOMPARE(outcome.httpStatus, 200);
        if (blobSize < 0) {
            QVERIFY(outcome.envelope.isEmpty());
        } else {
            QCOMPARE(outcome.code(0), 200);
            QCOMPARE(outcome.data().value("blob").toString().size(), blobSize);
        }
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_api->requestsInFlight(ApiManager::Scripts), 0);
    }

    void loginReply_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("apiErrorText");
        QTest::addColumn<QString>("tokenAfter");
        QTest::newRow("token stored")
            << QJsonObject{{"code", 200}, {"msg", "登录成功"}, {"data", QJsonObject{{"token", "h.p.s"}}}} << true << ""
            << "h.p.s";
        QTest::newRow("code 1 counts too")
            << QJsonObject{{"code", 1}, {"msg", "ok"}, {"data", QJsonObject{{"token", "a.b.c"}}}} << true << ""
            << "a.b.c";
        QTest::newRow("empty token") << QJsonObject{{"code", 200}, {"msg", "缺少"}, {"data", QJsonObject{{"token", ""}}}}
                                     << false << "缺少" << "old";
        QTest::newRow("empty token, no msg")
            << QJsonObject{{"code", 200}, {"data", QJsonObject()}} << false << "登录失败：缺少令牌" << "old";
        QTest::newRow("refused") << QJsonObject{{"code", 400}, {"msg", "用户名或密码错误"}} << false
                                 << "用户名或密码错误" << "old";
        QTest::newRow("refused without msg") << QJsonObject{{"code", 400}} << false << "登录失败" << "old";
    }

    void loginReply()
    {
        QFETCH(QJsonObject, body);
        QFETCH(bool, success);
        QFETCH(QString, apiErrorText);
        QFETCH(QString, tokenAfter);
        m_api->setAuthToken(QStringLiteral("old"));
        QVERIFY(fault(QStringLiteral("/api/v1/sessions"), QStringLiteral("status"), {{"status", 200}, {"body", body}}));
        QSignalSpy logins(m_api.get(), &ApiManager::loginSuccess);
        QSignalSpy apiErrors(m_api.get(), &ApiManager::apiError);
        const Outcome outcome = wait(m_api->sendRequest(ApiManager::Login, ApiManager::Post, {{"username", kUser}}));
        QCOMPARE(outcome.httpStatus, 200);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.envelope, body);
        QCOMPARE(logins.size(), success ? 1 : 0);
        QCOMPARE(apiErrors.size(), success ? 0 : 1);
        if (!success)
            QCOMPARE(apiErrors.first(), (QVariantList{200, apiErrorText}));
        QCOMPARE(m_api->authToken(), tokenAfter);
    }

    void sessionExpiryAndDeviceKick_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("expectedSignals");
        QTest::newRow("expired token, real server")
            << "expired" << QStringList{"networkError", "finished:-1", "expired"};
        QTest::newRow("session kicked on the server")
            << "kicked" << QStringList{"networkError", "finished:-1", "kicked", "expired"};
        QTest::newRow("HTTP 403 with code 401") << "403-401" << QStringList{"networkError", "finished:-1", "expired"};
        QTest::newRow("HTTP 200 with device_kicked")
            << "200-kicked" << QStringList{"kicked", "expired", "finished:200"};
        QTest::newRow("HTTP 401 on the login") << "login-401" << QStringList{"networkError", "finished:-1"};
        QTest::newRow("HTTP 401 from another origin") << "foreign-401" << QStringList{"networkError", "finished:-1"};
    }

    void sessionExpiryAndDeviceKick()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, expectedSignals);
        QStringList seen;
        connect(m_api.get(), &ApiManager::networkError, this, [&] { seen << "networkError"; });
        connect(m_api.get(), &ApiManager::requestFinished, this,
                [&](ApiManager::ApiEndpoint, int status) { seen << QStringLiteral("finished:%1").arg(status); });
        connect(m_api.get(), &ApiManager::authenticationExpired, this, [&] { seen << "expired"; });
        QString kickMessage;
        connect(m_api.get(), &ApiManager::deviceKickedByOther, this, [&](const QString &message) {
            seen << "kicked";
            kickMessage = message;
        });

        const QByteArray image = fakeImage('k');
        ApiManager::RequestId id = 0;
        if (scenario == QLatin1String("expired")) {
            m_api->setAuthToken(mintToken(-10, QStringLiteral("dev-old")));
            id = m_api->uploadImage(ApiManager::UploadImage, "image", image, digestName(image, ".png"), "image/png");
        } else if (scenario == QLatin1String("kicked")) {
            m_api->setAuthToken(mintToken(0, QStringLiteral("dev-kicked")));
            QCOMPARE(m_server
                         .request("POST", QStringLiteral("/__test/sessions/kick"),
                                  QJsonDocument(QJsonObject{{"username", kUser}, {"device_id", "dev-kicked"}})
                                      .toJson(QJsonDocument::Compact))
                         .status,
                     200);
            id = m_api->uploadImage(ApiManager::UploadImage, "image", image, digestName(image, ".png"), "image/png");
        } else if (scenario == QLatin1String("403-401")) {
            QVERIFY(fault(QStringLiteral("/api/v1/categories"), QStringLiteral("status"),
                          {{"status", 403}, {"body", QJsonObject{{"code", 401}, {"msg", "Token无效"}}}}));
            id = m_api->sendRequest(ApiManager::Categories, ApiManager::Get);
        } else if (scenario == QLatin1String("200-kicked")) {
            QVERIFY(fault(QStringLiteral("/api/v1/categories"), QStringLiteral("device_kicked"), {{"status", 200}}));
            id = m_api->sendRequest(ApiManager::Categories, ApiManager::Get);
        } else if (scenario == QLatin1String("login-401")) {
            QVERIFY(fault(QStringLiteral("/api/v1/sessions"), QStringLiteral("status"), {{"status", 401}}));
            id = m_api->sendRequest(ApiManager::Login, ApiManager::Post);
        } else {
            // The same server under another host name is another origin.
            QVERIFY(fault(QStringLiteral("/api/v1/team"), QStringLiteral("device_kicked")));
            id = ApiManager::requestIdOf(m_api->sendRawRequest(
                QStringLiteral("http://localhost:%1/api/v1/team").arg(m_server.port()), ApiManager::Get));
        }
        const Outcome outcome = wait(id);
        QVERIFY(outcome.requestId != 0);
        QCOMPARE(seen, expectedSignals);
        if (seen.contains("kicked"))
            QCOMPARE(kickMessage, QStringLiteral("您的账号已在其他电脑登录，本机已退出登录"));
        if (scenario == QLatin1String("expired"))
            QCOMPARE(outcome.error, QStringLiteral("Token过期"));
        QCOMPARE(outcome.fromApiOrigin, scenario != QLatin1String("foreign-401"));
    }

    void tokenGoesOnlyToTheApiOrigin()
    {
        QVERIFY(fault(QStringLiteral("/api/v1/team"), QStringLiteral("echo"), {{"count", 3}}));
        const QString foreign = QStringLiteral("http://localhost:%1/api/v1/team").arg(m_server.port());
        wait(ApiManager::requestIdOf(m_api->sendRawRequest(foreign, ApiManager::Get)));
        QJsonObject headers = lastLogEntry("/api/v1/team").value("headers").toObject();
        QVERIFY(!headers.contains("authorization"));
        QVERIFY(!headers.contains("x-device-id"));

        wait(ApiManager::requestIdOf(m_api->sendRawRequest(QStringLiteral("/api/v1/team"), ApiManager::Get)));
        headers = lastLogEntry("/api/v1/team").value("headers").toObject();
        QVERIFY(headers.contains("authorization"));
        QCOMPARE(headers.value("x-device-id").toString(), kDevice);
        QVERIFY(!headers.contains("x-app-ident"));

        wait(ApiManager::requestIdOf(m_api->sendRawRequest(QStringLiteral("/api/v1/team"), ApiManager::Get, {}, {}, {},
                                                           true, 0, ApiManager::Raw, false)));
        headers = lastLogEntry("/api/v1/team").value("headers").toObject();
        QVERIFY(!headers.contains("authorization"));
        QVERIFY(!headers.contains("x-device-id"));
    }

    void emptyDeviceIdIsLeftOut()
    {
        DeviceIdManager::instance()->storeDeviceId(QString());
        QVERIFY(fault(QStringLiteral("/api/v1/scripts"), QStringLiteral("echo")));
        wait(m_api->sendRequest(ApiManager::Scripts, ApiManager::Get));
        const QJsonObject headers = lastLogEntry("/api/v1/scripts").value("headers").toObject();
        QVERIFY(headers.contains("authorization"));
        QVERIFY(!headers.contains("x-device-id"));
    }

    // Two requests of one endpoint, answered in reverse order: each caller
    // gets its own reply.
    void concurrentRepliesReachTheirCallers()
    {
        const QString path = ApiManager::endpointPath(ApiManager::Scripts);
        QVERIFY(fault(path, QStringLiteral("echo"), {{"delay_ms", 600}}));
        QVERIFY(fault(path, QStringLiteral("echo")));
        QList<ApiManager::RequestId> completionOrder;
        connect(m_api.get(), &ApiManager::requestCompleted, this,
                [&](const Outcome &o) { completionOrder << o.requestId; });
        QMap<ApiManager::RequestId, QString> received;
        const auto first = m_api->sendRequest(ApiManager::Scripts, ApiManager::Get, {}, {}, {{"category_id", "1"}});
        QVERIFY(m_api->whenFinished(first, this, [&](const Outcome &o) {
            received[first] = o.data().value("query").toObject().value("category_id").toString();
        }));
        const auto second = m_api->sendRequest(ApiManager::Scripts, ApiManager::Get, {}, {}, {{"category_id", "2"}});
        QVERIFY(m_api->whenFinished(second, this, [&](const Outcome &o) {
            received[second] = o.data().value("query").toObject().value("category_id").toString();
        }));
        QVERIFY(first != second);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 10000);
        QCOMPARE(completionOrder, (QList<ApiManager::RequestId>{second, first}));
        QCOMPARE(received.value(first), QStringLiteral("1"));
        QCOMPARE(received.value(second), QStringLiteral("2"));

        // The same with two uploads and the real upload endpoint.
        const QByteArray a = fakeImage('a'), b = fakeImage('b');
        QVERIFY(fault(QStringLiteral("/api/v1/syncs/images/upload"), QStringLiteral("delay"), {{"delay_ms", 600}}));
        const auto uploadA = m_api->uploadImage(ApiManager::UploadImage, "image", a, digestName(a, ".png"), "image/png");
        const auto uploadB = m_api->uploadImage(ApiManager::UploadImage, "image", b, digestName(b, ".png"), "image/png");
        const Outcome outcomeB = wait(uploadB);
        QVERIFY(m_api->isInFlight(uploadA));
        const Outcome outcomeA = wait(uploadA);
        QCOMPARE(outcomeA.data().value("file_name").toString(), digestName(a, ".png"));
        QCOMPARE(outcomeB.data().value("file_name").toString(), digestName(b, ".png"));
    }

    void callbackOfADestroyedContextIsDropped()
    {
        QVERIFY(fault(QStringLiteral("/api/v1/scripts"), QStringLiteral("echo"), {{"delay_ms", 200}}));
        const auto id = m_api->sendRequest(ApiManager::Scripts, ApiManager::Get);
        bool called = false;
        {
            QObject context;
            QVERIFY(m_api->whenFinished(id, &context, [&](const Outcome &) { called = true; }));
        }
        QCOMPARE(wait(id).requestId, id);
        QVERIFY(!called);
        QVERIFY(!m_api->whenFinished(id, this, [](const Outcome &) {}));  // no longer in flight
        QVERIFY(!m_api->whenFinished(0, this, [](const Outcome &) {}));
    }

    // --- retries -------------------------------------------------------

    void retryDelayBounds_data()
    {
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<int>("retryCount");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("default, 1st") << int(ApiManager::Scripts) << 0 << 1000 << 1250;
        QTest::newRow("default, 2nd") << int(ApiManager::Scripts) << 1 << 1500 << 2500;
        QTest::newRow("default, 3rd") << int(ApiManager::Scripts) << 2 << 3000 << 5000;
        QTest::newRow("default, capped") << int(ApiManager::Scripts) << 10 << 22500 << 37500;
        QTest::newRow("script save") << int(ApiManager::SaveScripts) << 0 << 1500 << 1875;
        QTest::newRow("login, 2nd") << int(ApiManager::Login) << 1 << 1125 << 1875;
        QTest::newRow("batch upload") << int(ApiManager::UploadImagesBatch) << 0 << 3000 << 3750;
        QTest::newRow("raw") << int(ApiManager::Raw) << 0 << 1000 << 1250;
    }

    void retryDelayBounds()
    {
        QFETCH(int, endpoint);
        QFETCH(int, retryCount);
        QFETCH(int, low);
        QFETCH(int, high);
        int seenLow = high, seenHigh = low;
        for (int i = 0; i < 2000; ++i) {
            const int delay = m_api->computeRetryDelay(retryCount, ApiManager::ApiEndpoint(endpoint));
            QVERIFY2(delay >= low && delay <= high, qPrintable(QString::number(delay)));
            seenLow = qMin(seenLow, delay);
            seenHigh = qMax(seenHigh, delay);
        }
        // The jitter really spreads the delays.
        QVERIFY(seenHigh - seenLow > (high - low) / 2);
    }

    void retriesAfterRefusedConnection()
    {
        m_api->setApiBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()));
        QSignalSpy retrying(m_api.get(), &ApiManager::requestRetrying);
        QSignalSpy retryFailed(m_api.get(), &ApiManager::requestRetryFailed);
        QSignalSpy errors(m_api.get(), &ApiManager::networkError);
        QSignalSpy finished(m_api.get(), &ApiManager::requestFinished);
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = wait(m_api->sendRequest(ApiManager::SaveScripts, ApiManager::Post, {{"cloud_id", 0}}));
        QCOMPARE(retrying.size(), 1);
        QCOMPARE(retrying.first().at(0).value<ApiManager::ApiEndpoint>(), ApiManager::SaveScripts);
        QCOMPARE(retrying.first().at(1).toInt(), 1);
        QCOMPARE(retrying.first().at(2).toInt(), 1);
        const int delay = retrying.first().at(3).toInt();
        QVERIFY(delay >= 1500 && delay <= 1875);
        QVERIFY(clock.elapsed() >= 1500);
        QCOMPARE(retryFailed.size(), 1);
        QCOMPARE(retryFailed.first().at(1).toInt(), 1);
        QCOMPARE(retryFailed.first().at(2).toString(), QStringLiteral("达到最大重试次数"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("服务器拒绝连接，请稍后重试"));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toInt(), -1);
        QCOMPARE(finished.first().at(2).toJsonObject(), QJsonObject());
        QCOMPARE(outcome.retries, 1);
        QCOMPARE(outcome.networkError, QNetworkReply::ConnectionRefusedError);

        // No retries at all for the AI recommendation.
        retrying.clear();
        retryFailed.clear();
        wait(m_api->sendRequest(ApiManager::AiRecommend, ApiManager::Post));
        QCOMPARE(retrying.size(), 0);
        QCOMPARE(retryFailed.size(), 1);
        QCOMPARE(retryFailed.first().at(1).toInt(), 0);

        // A raw request's exhausted retries still reach rawRequestFinished; a
        // disabled policy takes the plain failure path.
        QSignalSpy rawFinished(m_api.get(), &ApiManager::rawRequestFinished);
        m_api->setRetryPolicy(ApiManager::Raw, ApiManager::RetryPolicy{1, 10, 1.0, 10, true});
        retryFailed.clear();
        wait(ApiManager::requestIdOf(m_api->sendRawRequest(QStringLiteral("/api/v1/team"), ApiManager::Get)));
        QCOMPARE(retryFailed.size(), 1);
        QCOMPARE(rawFinished.size(), 1);
        QCOMPARE(rawFinished.first(), (QVariantList{QStringLiteral("/api/v1/team"), -1, QJsonObject(),
                                                    QStringLiteral("服务器拒绝连接，请稍后重试")}));
        retryFailed.clear();
        wait(ApiManager::requestIdOf(m_api->sendRawRequest(QStringLiteral("/api/v1/images/download"), ApiManager::Get,
                                                           {}, {}, {}, true, 0, ApiManager::DownloadImage)));
        QCOMPARE(retryFailed.size(), 0);
        QCOMPARE(rawFinished.size(), 2);
    }

    // A POST that may have reached the server is repeated only when that
    // cannot create anything twice.
    void repeatsOnlyWhatIsSafeToRepeat_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<QString>("rawPath");  // a tracked raw request with endpoint as its policy key
        QTest::addColumn<int>("method");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("finalStatus");
        QTest::newRow("closed: import not repeated") << "close" << int(ApiManager::ImportCategories) << QString()
                                                     << int(ApiManager::Post) << QJsonObject() << 1 << 0;
        QTest::newRow("closed: new script with client_request_id repeated")
            << "close" << int(ApiManager::SaveScripts) << QString() << int(ApiManager::Post)
            << QJsonObject{{"cloud_id", 0}, {"client_request_id", "8c1b6f4e-0d7a-4c38-9e55-1f1f8d3e2a10"}} << 2 << 200;
        QTest::newRow("closed: new script without key not repeated")
            << "close" << int(ApiManager::SaveScripts) << QString() << int(ApiManager::Post)
            << QJsonObject{{"cloud_id", 0}} << 1 << 0;
        QTest::newRow("closed: script update repeated") << "close" << int(ApiManager::SaveScripts) << QString()
                                                        << int(ApiManager::Post) << QJsonObject{{"cloud_id", 9}} << 2
                                                        << 200;
        QTest::newRow("closed: raw team creation not repeated")
            << "close" << int(ApiManager::Raw) << "/api/v1/teams" << int(ApiManager::Post)
            << QJsonObject{{"name", "t"}} << 1 << 0;
        QTest::newRow("closed: raw archive download repeated")
            << "close" << int(ApiManager::DownloadImagesBatch) << "/api/v1/syncs/images/batch-download"
            << int(ApiManager::Post) << QJsonObject() << 2 << 200;
        QTest::newRow("timed out: share creation not repeated") << "drop" << int(ApiManager::CreateShare) << QString()
                                                                << int(ApiManager::Post) << QJsonObject() << 1 << 0;
        QTest::newRow("timed out: GET repeated") << "drop" << int(ApiManager::Scripts) << QString()
                                                 << int(ApiManager::Get) << QJsonObject() << 2 << 200;
        QTest::newRow("timed out: sort orders repeated") << "drop" << int(ApiManager::SortScripts) << QString()
                                                         << int(ApiManager::Post) << QJsonObject() << 2 << 200;
    }

    void repeatsOnlyWhatIsSafeToRepeat()
    {
        QFETCH(QString, action);
        QFETCH(int, endpoint);
        QFETCH(QString, rawPath);
        QFETCH(int, method);
        QFETCH(QJsonObject, body);
        QFETCH(int, attempts);
        QFETCH(int, finalStatus);
        const auto id = ApiManager::ApiEndpoint(endpoint);
        const QString path = rawPath.isEmpty() ? ApiManager::endpointPath(id) : rawPath;
        m_api->setRetryPolicy(id, ApiManager::RetryPolicy{1, 20, 1.0, 20, true});
        m_api->setTimeScale(0.05);  // transfer time-outs of 0.75 to 3 s
        QVERIFY(fault(path, action));
        QVERIFY(fault(path, QStringLiteral("echo")));
        QSignalSpy retrying(m_api.get(), &ApiManager::requestRetrying);
        const auto requestId =
            rawPath.isEmpty()
                ? m_api->sendRequest(id, ApiManager::HttpMethod(method), body)
                : ApiManager::requestIdOf(m_api->sendRawRequest(rawPath, ApiManager::HttpMethod(method), body, {}, {},
                                                                true, 0, id));
        const Outcome outcome = wait(requestId);
        QVERIFY(outcome.requestId != 0);
        QCOMPARE(outcome.httpStatus, finalStatus);
        // A closed connection may be repeated by the HTTP layer itself, a
        // time-out only by the client.
        QVERIFY(retrying.size() <= attempts - 1);
        QCOMPARE(logCount(path), attempts);
        if (attempts == 1) {
            QCOMPARE(outcome.error, action == QLatin1String("close") ? QStringLiteral("服务器连接中断，请稍后重试")
                                                                     : QStringLiteral("网络连接超时，请稍后重试"));
            QCOMPARE(outcome.reportedStatus(), -1);
        }
    }

    // --- uploads and captcha -------------------------------------------

    void singleUploadBody()
    {
        const QByteArray image = fakeImage('s', 3000);
        const QString name = digestName(image, ".png");
        const Outcome outcome =
            wait(m_api->uploadImage(ApiManager::UploadImage, QStringLiteral("image"), image, name, "image/png"));
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.data().value("md5_matches").toBool(), true);

        const QJsonObject entry = lastLogEntry("/api/v1/syncs/images/upload");
        const QJsonObject headers = entry.value("headers").toObject();
        const QString contentType = headers.value("content-type").toString();
        QVERIFY(contentType.startsWith("multipart/form-data; boundary=----WebKitFormBoundary"));
        const QByteArray boundary = contentType.section(QStringLiteral("boundary="), 1).toLatin1();
        const QByteArray expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\""
                                    + name.toLatin1() + "\"\r\nContent-Type: image/png\r\n\r\n" + image + "\r\n--"
                                    + boundary + "--\r\n";
        QCOMPARE(entry.value("body_md5").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Md5).toHex()));
        QCOMPARE(headers.value("accept").toString(), QStringLiteral("application/json"));
        QCOMPARE(headers.value("x-device-id").toString(), kDevice);
        QVERIFY(headers.contains("authorization"));
        QVERIFY(!headers.contains("x-app-ident"));
        QCOMPARE(entry.value("issues").toArray(), QJsonArray());

        QFile stored(m_server.dataDir() + QStringLiteral("/uploads/images/user_1/") + name);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), image);
    }

    void uploadWithoutTokenAndRetriedUpload()
    {
        m_api->setAuthToken(QString());
        const QByteArray image = fakeImage('t');
        const Outcome refused =
            wait(m_api->uploadImage(ApiManager::UploadImage, "image", image, digestName(image, ".jpg"), "image/jpeg"));
        QCOMPARE(refused.httpStatus, 401);
        QCOMPARE(refused.error, QStringLiteral("缺少访问令牌"));
        QJsonObject headers = lastLogEntry("/api/v1/syncs/images/upload").value("headers").toObject();
        QVERIFY(!headers.contains("authorization"));
        QVERIFY(!headers.contains("x-device-id"));

        // Closed connections: the upload is retried by the client, with a new
        // boundary (the HTTP layer may first repeat the same bytes once).
        m_api->setAuthToken(m_token);
        m_server.clearRequestLog();
        QVERIFY(fault(QStringLiteral("/api/v1/syncs/images/upload"), QStringLiteral("close"), {{"count", 2}}));
        const Outcome outcome =
            wait(m_api->uploadImage(ApiManager::UploadImage, "image", image, digestName(image, ".jpg"), "image/jpeg"));
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.retries, 1);
        const QJsonArray log = m_server.requestLog();
        QVERIFY(log.size() >= 2);
        QVERIFY(log.first().toObject().value("headers").toObject().value("content-type")
                != log.last().toObject().value("headers").toObject().value("content-type"));
    }

    void stalledUploadFails()
    {
        m_api->setTimeScale(0.01);  // the stall limit becomes 0.6 s
        m_api->setRetryPolicy(ApiManager::UploadImage, ApiManager::RetryPolicy{0, 10, 1.0, 10, true});
        QVERIFY(fault(QStringLiteral("/api/v1/syncs/images/upload"), QStringLiteral("drop")));
        const QByteArray image = fakeImage('u');
        const Outcome outcome =
            wait(m_api->uploadImage(ApiManager::UploadImage, "image", image, digestName(image, ".png"), "image/png"));
        QVERIFY(outcome.requestId != 0);   // ended within the wait, far below the unscaled limit
        QCOMPARE(outcome.error, QStringLiteral("网络连接超时，请稍后重试"));
    }

    void aiRecommendationIsAborted()
    {
        m_api->setTimeScale(0.01);  // the 32 s limit becomes 0.32 s
        QVERIFY(fault(QStringLiteral("/api/v1/ai/recommend"), QStringLiteral("drop")));
        QSignalSpy retrying(m_api.get(), &ApiManager::requestRetrying);
        const Outcome outcome = wait(m_api->sendRequest(ApiManager::AiRecommend, ApiManager::Post, {{"text", "hi"}}));
        QVERIFY(outcome.requestId != 0);   // ended within the wait, far below the unscaled limit
        QCOMPARE(outcome.error, QStringLiteral("网络连接超时，请稍后重试"));
        QCOMPARE(retrying.size(), 0);
        QCOMPARE(logCount("/api/v1/ai/recommend"), 1);
    }

    void batchUpload_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("dataEntries");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("20 files are sent") << 20 << 20 << QString();
        QTest::newRow("an empty batch is only the closing line") << 0 << 0 << QString();
        QTest::newRow("21 files are refused") << 21 << 21 << QStringLiteral("批量上传文件数量超过限制（最多20个）");
        QTest::newRow("lists of different lengths") << 3 << 2 << QStringLiteral("文件名数量与文件数据数量不匹配");
        QTest::newRow("too many and different") << 25 << 2 << QStringLiteral("文件名数量与文件数据数量不匹配");
    }

    void batchUpload()
    {
        QFETCH(int, files);
        QFETCH(int, dataEntries);
        QFETCH(QString, refusal);
        QStringList names;
        QList<QByteArray> contents;
        for (int i = 0; i < files; ++i) {
            // PNG and WebP files too: every part is declared image/jpeg.
            const QByteArray bytes = fakeImage(char('A' + i));
            names << digestName(bytes, i % 3 == 0 ? ".png" : i % 3 == 1 ? ".webp" : ".jpg");
            if (i < dataEntries)
                contents << bytes;
        }
        QSignalSpy errors(m_api.get(), &ApiManager::networkError);
        const auto id = m_api->uploadImagesBatch(ApiManager::UploadImagesBatch, names, contents);
        if (!refusal.isEmpty()) {
            QCOMPARE(id, ApiManager::RequestId(0));
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first().first().toString(), refusal);
            QCOMPARE(m_server.requestLog().size(), 0);
            return;
        }
        const Outcome outcome = wait(id);
        QVERIFY(outcome.succeeded());
        const QJsonArray results = outcome.data().value("results").toArray();
        QCOMPARE(results.size(), files);
        const QJsonObject entry = lastLogEntry("/api/v1/syncs/images/batch-upload");
        const QJsonObject headers = entry.value("headers").toObject();
        QVERIFY(!headers.contains("accept"));
        QVERIFY(!headers.contains("x-app-ident"));
        const QJsonArray parts = entry.value("parts").toArray();
        QCOMPARE(parts.size(), files * 2);
        for (int i = 0; i < files; ++i) {
            const QJsonObject file = parts.at(2 * i).toObject();
            const QJsonObject name = parts.at(2 * i + 1).toObject();
            QCOMPARE(file.value("name").toString(), QStringLiteral("images[]"));
            QCOMPARE(file.value("filename").toString(), names.at(i));
            QCOMPARE(file.value("content_type").toString(), QStringLiteral("image/jpeg"));
            QCOMPARE(name.value("name").toString(), QStringLiteral("file_names[%1]").arg(i));
            QCOMPARE(name.value("text").toString(), names.at(i));
            QCOMPARE(results.at(i).toObject().value("status").toString(), QStringLiteral("success"));
        }
        if (files == 0) {
            const QByteArray boundary =
                headers.value("content-type").toString().section(QStringLiteral("boundary="), 1).toLatin1();
            QCOMPARE(entry.value("body_md5").toString(),
                     QString::fromLatin1(QCryptographicHash::hash("--" + boundary + "--\r\n", QCryptographicHash::Md5).toHex()));
        }
    }

    // A large upload's body is put together on a pool thread, not on the
    // thread that runs the window; it arrives whole, and its reply reaches
    // the caller under the id the call returned.
    void largeUploadBodiesAreBuiltOffTheGuiThread_data()
    {
        QTest::addColumn<int>("files");
        QTest::newRow("one picture") << 1;
        QTest::newRow("a batch") << 20;
    }

    void largeUploadBodiesAreBuiltOffTheGuiThread()
    {
        QFETCH(int, files);
        QList<QThread *> builders; // read only after the wait for the body
        ApiManager::setUploadBodyObserverForTesting([&builders] { builders << QThread::currentThread(); });
        const auto reset = qScopeGuard([] { ApiManager::setUploadBodyObserverForTesting({}); });
        QStringList names;
        QList<QByteArray> contents;
        for (int i = 0; i < files; ++i) {
            contents << fakeImage(char('A' + i), 512 * 1024);
            names << digestName(contents.last(), ".png");
        }
        const auto id = files == 1 ? m_api->uploadImage(ApiManager::UploadImage, "image", contents.first(),
                                                         names.first(), "image/png")
                                   : m_api->uploadImagesBatch(ApiManager::UploadImagesBatch, names, contents);
        QVERIFY(id != 0);
        QCOMPARE(builders.size(), 1);
        QVERIFY(builders.first() != QThread::currentThread());
        const Outcome outcome = wait(id);
        QVERIFY(outcome.succeeded());
        QCOMPARE(outcome.requestId, id);
        if (files == 1) {
            QCOMPARE(outcome.data().value("md5_matches").toBool(), true);
            return;
        }
        const QJsonArray results = outcome.data().value("results").toArray();
        QCOMPARE(results.size(), files);
        for (int i = 0; i < files; ++i)
            QCOMPARE(results.at(i).toObject().value("status").toString(), QStringLiteral("success"));
    }

    void emptyUploadIsRefused()
    {
        QSignalSpy errors(m_api.get(), &ApiManager::networkError);
        QCOMPARE(m_api->uploadImage(ApiManager::UploadImage, "image", QByteArray(), "x.png", "image/png"),
                 ApiManager::RequestId(0));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("图片数据为空"));
    }

    void captchaImage()
    {
        QSignalSpy received(m_api.get(), &ApiManager::captchaReceived);
        QSignalSpy finished(m_api.get(), &ApiManager::requestFinished);
        const auto id = m_api->requestCaptchaImage(QStringLiteral("login"), QStringLiteral("5d6e-sid"), 0, 40, 0);
        const Outcome outcome = wait(id);
        QCOMPARE(outcome.httpStatus, 200);
        QVERIFY(outcome.imageData.startsWith("\x89PNG\r\n\x1A\n"));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().at(0).toString(), QStringLiteral("login"));
        QCOMPARE(received.first().at(1).toByteArray(), outcome.imageData);
        QCOMPARE(finished.size(), 0);  // captcha replies are not endpoint outcomes

        const QJsonObject entry = lastLogEntry("/api/common/captcha");
        const QString rawQuery = entry.value("raw_query").toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^h=40&id=login&r=\\d{13}$")).match(rawQuery).hasMatch(),
                 qPrintable(rawQuery));
        const QJsonObject headers = entry.value("headers").toObject();
        QCOMPARE(headers.value("sid").toString(), QStringLiteral("5d6e-sid"));
        QCOMPARE(headers.value("accept").toString(), QStringLiteral("image/*"));
        QCOMPARE(headers.value("cache-control").toString(), QStringLiteral("no-cache, no-store, must-revalidate"));
        QCOMPARE(headers.value("pragma").toString(), QStringLiteral("no-cache"));
        QCOMPARE(headers.value("expires").toString(), QStringLiteral("0"));
        QVERIFY(!headers.contains("authorization"));  // even with a token held
        QVERIFY(!headers.contains("x-app-version"));
        QCOMPARE(entry.value("issues").toArray(), QJsonArray());

        // All parameters, in ascending key order.
        wait(m_api->requestCaptchaImage(QStringLiteral("register"), QString(), 150, 50, 30));
        const QJsonObject second = lastLogEntry("/api/common/captcha");
        QVERIFY(QRegularExpression(QStringLiteral("^fs=30&h=50&id=register&r=\\d{13}&w=150$"))
                    .match(second.value("raw_query").toString())
                    .hasMatch());
        QVERIFY(!second.value("headers").toObject().contains("sid"));
    }

    void captchaFailures_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty image") << "empty" << QJsonObject() << "验证码图片数据为空";
        QTest::newRow("HTTP 304") << "status" << QJsonObject{{"status", 304}, {"body", ""}}
                                  << "验证码请求失败，HTTP状态: 304";
        QTest::newRow("HTTP 500") << "status" << QJsonObject{{"status", 500}} << "服务器暂时不可用，请稍后重试";
    }

    void captchaFailures()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, options);
        QFETCH(QString, error);
        QVERIFY(fault(QStringLiteral("/api/common/captcha"), action, options));
        QSignalSpy received(m_api.get(), &ApiManager::captchaReceived);
        QSignalSpy errors(m_api.get(), &ApiManager::networkError);
        const Outcome outcome = wait(m_api->requestCaptchaImage(QStringLiteral("login"), QString(), 120, 40, 0));
        QCOMPARE(outcome.error, error);
        QCOMPARE(received.size(), 0);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), error);
        QCOMPARE(logCount("/api/common/captcha"), 1);  // never retried
    }

    // --- logging -------------------------------------------------------

    void rawDiagnosticsAreRedacted()
    {
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { lines << message; });
        const QString secretToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJ1c2VyX2lkIjoxfQ.c2lnbmF0dXJlLXZhbHVl");
        const QJsonObject body{{"code", 500},
                               {"msg", "x"},
                               {"data", QJsonObject{{"token", secretToken},
                                                    {"members", QJsonArray{QJsonObject{{"email", "bob@example.test"},
                                                                                       {"nickname", "Bob"}}}},
                                                    {"filler", QString(700, QLatin1Char('f'))}}}};
        QVERIFY(fault(QStringLiteral("/api/v1/team/members"), QStringLiteral("status"),
                      {{"status", 500}, {"body", body}}));
        wait(ApiManager::requestIdOf(m_api->sendRawRequest(QStringLiteral("/api/v1/team/members?device_id=") + kDevice,
                                                           ApiManager::Get)));
        qInstallMessageHandler(previous);
        const QString all = lines.join('\n');
        QVERIFY2(all.contains("[ApiManager-RawDiag] network error"), qPrintable(all));
        QVERIFY(all.contains("ApiManager::onReplyFinished - "));
        QVERIFY(!all.contains(secretToken));
        QVERIFY(!all.contains("bob@example.test"));
        QVERIFY(!all.contains(kDevice));
        QVERIFY(!all.contains(m_token));
        const int at = all.indexOf("bodyPreview=\"");
        QVERIFY(at > 0);
        QString preview = all.mid(at + 13).section('\n', 0, 0);
        preview.chop(1);  // the closing quote
        QVERIFY(preview.toUtf8().size() <= 500);

        // An archive download is not diagnosed, and reports an empty envelope.
        lines.clear();
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) { lines << message; });
        QVERIFY(fault(QStringLiteral("/api/v1/syncs/images/batch-download"), QStringLiteral("status"),
                      {{"status", 200}, {"body", "PK\u0003\u0004zip bytes"}, {"content_type", "application/zip"}}));
        QSignalSpy rawFinished(m_api.get(), &ApiManager::rawRequestFinished);
        const Outcome archive = wait(ApiManager::requestIdOf(
            m_api->sendRawRequest(ApiManager::imagesBatchDownloadPath(), ApiManager::Post, {{"file_names", QJsonArray()}},
                                  {}, {}, true, 90000, ApiManager::DownloadImagesBatch)));
        qInstallMessageHandler(previous);
        QCOMPARE(archive.httpStatus, 200);
        QCOMPARE(archive.envelope, QJsonObject());
        QCOMPARE(archive.error, QString());
        QCOMPARE(rawFinished.size(), 1);
        QCOMPARE(rawFinished.first(), (QVariantList{ApiManager::imagesBatchDownloadPath(), 200, QJsonObject(), QString()}));
        QVERIFY(!lines.join('\n').contains("RawDiag"));
    }
};

TIVRA_TEST_MAIN_CORE(TestApiManager)
#include "tst_apimanager.moc"
