#include "ai/VisionExtractClient.h"
#include "ai/AiTestSupport.h"
#include "cloud/ApiManager.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImageReader>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <thread>

using VEC = VisionExtractClient;

// The request frame of the cloud AI client against the stand-in: headers,
// the error table, time-out and cancel, and the screenshot encoding.
class TestAiFrame : public QObject
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;
    // Any route of the AI service carries the frame; this one answers a
    // well-formed request with success.
    const QString kPath = QStringLiteral("/api/v1/ai/recommend");
    const QJsonObject kBody{{"customer_message", "在吗"}, {"candidate_scripts", QJsonArray()},
                            {"allow_generated_fallback", true}};

    struct Call {
        bool ok = false;
        QJsonObject root;
        QString error;
    };

    Call post(const QByteArray &platformHeader = QByteArray(), const VEC::CancelToken *token = nullptr,
              qint64 expected = 0)
    {
        return aitest::onWorker([=] {
            Call call;
            call.root = QJsonObject{{"untouched", true}};
            call.ok = VEC::postJson(kPath, kBody, VEC::scaledTimeout(VEC::kMatchTimeoutMs), &call.root,
                                    &call.error, platformHeader, token, expected);
            return call;
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(aitest::startSignedIn(m_server, QStringLiteral("framer")));
    }

    void init()
    {
        aitest::resetServer(m_server);
        VEC::setTimeScale(1.0);
    }

    void platformHeader_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("spaces and punctuation go") << " wechat store #1 " << QByteArray("wechatstore1");
        QTest::newRow("only punctuation: none") << " #!/ .." << QByteArray();
        QTest::newRow("Chinese letters stay") << "企业微信_v-2" << QString("企业微信_v-2").toUtf8();
        QTest::newRow("cut to 64 characters") << QString(70, QChar(u'码')) << QString(64, QChar(u'码')).toUtf8();
        QTest::newRow("header injection") << "qq\r\nX-Evil: 1" << QByteArray("qqX-Evil1");
    }
    void platformHeader()
    {
        QFETCH(QString, platform);
        QFETCH(QByteArray, header);
        QCOMPARE(VEC::sanitizePlatformHeader(platform), header);
    }

    void rectFromJson()
    {
        QCOMPARE(VEC::rectFromJson(QJsonObject{{"x", 3}, {"y", 4}, {"w", 50}, {"h", 60}}), QRect(3, 4, 50, 60));
        const QRect missing = VEC::rectFromJson(QJsonObject{});
        QCOMPARE(missing, QRect(-1, -1, 0, 0));
        QVERIFY(!missing.isValid());
        QCOMPARE(VEC::rectFromJson(QJsonObject{{"x", "7"}, {"w", 5}}), QRect(-1, -1, 5, 0));
    }

    void jpegEncoding_data()
    {
        QTest::addColumn<QSize>("captured");
        QTest::addColumn<QSize>("sent");
        QTest::newRow("wide, scaled into the box") << QSize(4000, 1000) << QSize(2048, 512);
        QTest::newRow("tall, scaled into the box") << QSize(1000, 4096) << QSize(500, 2048);
        QTest::newRow("at the limit, unscaled") << QSize(2048, 2048) << QSize(2048, 2048);
        QTest::newRow("small, unscaled") << QSize(31, 17) << QSize(31, 17);
    }
    void jpegEncoding()
    {
        QFETCH(QSize, captured);
        QFETCH(QSize, sent);
        QImage image(captured, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        QByteArray jpeg;
        QVERIFY(VEC::encodeScreenshotJpeg(image, &jpeg));
        QBuffer buffer(&jpeg);
        QImageReader reader(&buffer);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), sent);
        // Quality 85: the same bytes as Qt's own encoder at that quality.
        QByteArray expected;
        QBuffer out(&expected);
        out.open(QIODevice::WriteOnly);
        QImage(image).scaled(sent, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&out, "JPEG", 85);
        QCOMPARE(jpeg, expected);
    }

    void jpegOfNullImageFails()
    {
        QByteArray jpeg;
        QString error;
        QVERIFY(!VEC::encodeScreenshotJpeg(QImage(), &jpeg, &error));
        QCOMPARE(error, QString("截图转 JPEG 失败"));
        QVERIFY(!VEC::encodeScreenshotJpeg(QImage(), &jpeg));  // no error pointer: no crash
    }

    // The base URL's trailing "/" (signIn sets one) and the path's leading
    // "/" give one slash; the frame's headers, compact JSON, no device id.
    void requestHeadersAndBody()
    {
        QCOMPARE(VEC::resolveApiBaseUrl(), m_server.baseUrl());
        const Call call = post(VEC::sanitizePlatformHeader(QStringLiteral("wecom")));
        QVERIFY2(call.ok, qPrintable(call.error));
        const QList<QJsonObject> sent = aitest::requestsTo(m_server, kPath);
        QCOMPARE(sent.size(), 1);
        const QJsonObject headers = sent.first().value("headers").toObject();
        QCOMPARE(headers.value("content-type").toString(), QString("application/json; charset=utf-8"));
        QCOMPARE(headers.value("accept").toString(), QString("application/json"));
        QCOMPARE(headers.value("user-agent").toString(), QString("Corvantis Desktop Client"));
        QCOMPARE(headers.value("x-app-ident").toString(), QString("velmorit"));
        QCOMPARE(headers.value("x-product").toString(), QString("tivra"));
        QCOMPARE(headers.value("authorization").toString(), QString("Bearer <redacted>"));
        QCOMPARE(headers.value("x-corvantis-im-platform").toString(), QString("wecom"));
        QVERIFY(!headers.contains("x-device-id"));
        QCOMPARE(sent.first().value("body_format").toString(), QString("compact"));
        QCOMPARE(aitest::loggedBody(sent.first()), kBody);

        m_server.clearRequestLog();
        QVERIFY(post().ok);
        QVERIFY(!aitest::requestsTo(m_server, kPath).first().value("headers").toObject().contains(
            "x-corvantis-im-platform"));
    }

    void errorTable_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        const auto status = [](int code, const QJsonValue &body = QJsonValue()) {
            QJsonObject o{{"status", code}};
            if (!body.isUndefined() && !body.isNull())
                o.insert("body", body);
            return o;
        };
        QTest::newRow("400 without msg") << "status" << status(400, QJsonObject{{"code", 400}}) << false
                                         << "请求异常，请稍后重试或联系技术支持";
        QTest::newRow("401 without msg") << "status" << status(401, QJsonObject{{"code", 401}}) << false
                                         << "登录已过期，请重新登录";
        QTest::newRow("401 with a blank msg") << "status" << status(401, QJsonObject{{"msg", "   "}}) << false
                                              << "登录已过期，请重新登录";
        QTest::newRow("403") << "status" << status(403, QString("forbidden")) << false << "无权限使用该功能";
        QTest::newRow("500") << "status" << status(500, QString()) << false << "AI 服务暂时不可用，请稍后重试";
        QTest::newRow("503 with the server's msg") << "status" << status(503, QJsonObject{{"msg", " 模型排队中 "}})
                                                   << false << "模型排队中";
        QTest::newRow("404, any other status") << "status" << status(404, QJsonObject{{"message", "no route"}})
                                               << false << "请求失败，请稍后重试";
        QTest::newRow("HTML body") << "nonjson" << QJsonObject() << false << "服务响应格式异常";
        QTest::newRow("empty body") << "empty" << QJsonObject() << false << "服务响应格式异常";
        QTest::newRow("JSON array body") << "status" << status(200, QJsonArray{1, 2}) << false
                                         << "服务响应格式异常";
        QTest::newRow("code 0 with msg") << "status" << status(200, QJsonObject{{"code", 0}, {"msg", "额度不足"}})
                                         << false << "额度不足";
        QTest::newRow("code missing, msg not text")
            << "status" << status(200, QJsonObject{{"msg", QJsonObject{{"a", 1}}}}) << false
            << "请求失败，请稍后重试";
        QTest::newRow("code as text is no code") << "status" << status(200, QJsonObject{{"code", "200"}})
                                                 << false << "请求失败，请稍后重试";
        QTest::newRow("code 200 without data") << "status" << status(200, QJsonObject{{"code", 200}}) << true
                                               << "";
        QTest::newRow("code 1 on HTTP 202") << "status"
                                            << status(202, QJsonObject{{"code", 1}, {"data", QJsonObject()}})
                                            << true << "";
    }
    void errorTable()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, options);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QVERIFY(m_server.injectFault(kPath, action, options));
        const Call call = post();
        QCOMPARE(call.ok, ok);
        QCOMPARE(call.error, error);
        if (ok)
            QCOMPARE(call.root, options.value("body").toObject());
        else
            QCOMPARE(call.root, QJsonObject({{"untouched", true}}));
    }

    // A refused session ends the way every expiry does: the expiry text,
    // whatever the body says, and ApiManager's authenticationExpired (which
    // leads to the sign-in). A refusal that comes back after another session
    // began leaves that session alone; other failures are no expiry.
    void refusedSessionGoesToTheSignIn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("newerSession");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("expiries");
        QTest::newRow("401 with the server's msg") << 401 << false << "登录已过期，请重新登录" << 1;
        QTest::newRow("401 of an older session") << 401 << true << "登录已过期，请重新登录" << 0;
        QTest::newRow("403 is no expiry") << 403 << false << "token expired" << 0;
    }
    void refusedSessionGoesToTheSignIn()
    {
        QFETCH(int, status);
        QFETCH(bool, newerSession);
        QFETCH(QString, error);
        QFETCH(int, expiries);
        QVERIFY(m_server.injectFault(kPath, QStringLiteral("status"),
                                     QJsonObject{{"status", status},
                                                 {"body", QJsonObject{{"code", status}, {"msg", "token expired"}}}}));
        QSignalSpy expired(ApiManager::instance(), &ApiManager::authenticationExpired);
        const QString token = ApiManager::instance()->authToken();
        const Call call = post();
        // The report waits in this thread's queue: a sign-in may come first.
        if (newerSession)
            ApiManager::instance()->setAuthToken(QStringLiteral("a-newer-session"));
        QCoreApplication::processEvents();
        ApiManager::instance()->setAuthToken(token);
        QVERIFY(!call.ok);
        QCOMPARE(call.error, error);
        QCOMPARE(VEC::isSessionError(call.error), status == 401);
        QCOMPARE(expired.count(), expiries);
    }

    // A connection closed without a reply has no HTTP status: the network
    // layer's own text. (The network layer itself sends once more over a
    // fresh connection, so every attempt is closed.)
    void closedConnection()
    {
        QVERIFY(m_server.injectFault(kPath, QStringLiteral("close"), QJsonObject{{"count", -1}}));
        const Call call = post();
        QVERIFY(!call.ok);
        QVERIFY(!call.error.isEmpty());
        QVERIFY2(!call.error.contains("请求失败"), qPrintable(call.error));
    }

    void noTokenSendsNothing()
    {
        const QString token = ApiManager::instance()->authToken();
        ApiManager::instance()->setAuthToken(QString());
        const Call call = post();
        ApiManager::instance()->setAuthToken(token);
        QVERIFY(!call.ok);
        QCOMPARE(call.error, QString("未登录或 Token 无效"));
        QVERIFY(aitest::requestsTo(m_server, kPath).isEmpty());
    }

    // The server never answers: the request's own (shortened) time-out.
    void timeOut()
    {
        QVERIFY(m_server.injectFault(kPath, QStringLiteral("drop")));
        VEC::setTimeScale(0.01);
        const Call call = post();
        QVERIFY(!call.ok);
        QCOMPARE(call.error, QString("网络超时"));
    }

    // Another thread moves the counter on while the request hangs: the call
    // ends with the cancel text, long before its 30 s time-out could.
    void cancelFromAnotherThread()
    {
        QVERIFY(m_server.injectFault(kPath, QStringLiteral("drop")));
        VEC::CancelToken counter{7};
        QFuture<Call> running = QtConcurrent::run([&] {
            Call call;
            call.ok = VEC::postJson(kPath, kBody, VEC::kMatchTimeoutMs, &call.root, &call.error, QByteArray(),
                                    &counter, 7);
            return call;
        });
        QTRY_COMPARE(aitest::requestsTo(m_server, kPath).size(), 1);
        std::thread([&] { counter.fetch_add(1); }).join();
        const Call call = running.result();
        QVERIFY(!call.ok);
        QCOMPARE(call.error, QString("已取消（新扫描已开始）"));
    }

    // A counter that moves on after the reply arrived changes nothing.
    void counterMovedAfterReply()
    {
        VEC::CancelToken counter{3};
        const Call call = post(QByteArray(), &counter, 3);
        counter.fetch_add(1);
        QVERIFY2(call.ok, qPrintable(call.error));
        QCOMPARE(call.root.value("code").toInt(), 200);
    }
};

TIVRA_TEST_MAIN_GUI(TestAiFrame)
#include "tst_aiframe.moc"
