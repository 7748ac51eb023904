#include "ai/AiTestSupport.h"
#include "ai/ScreenCaptureManager.h"
#include "ai/VisionExtractClient.h"
#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QPainter>

using VEC = VisionExtractClient;
using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;
using namespace tivra::testing;

namespace {

const QString kContextPath = QStringLiteral("/api/v1/ai/vision/extract-chat-context");
const QString kMessagesPath = QStringLiteral("/api/v1/ai/vision/extract-messages");

// A chat window's picture with the customer's words drawn in it.
QImage chatPicture(const QSize &size, const QString &words)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawText(QRect(QPoint(10, 10), size - QSize(20, 20)), Qt::AlignLeft | Qt::AlignTop, words);
    return image;
}

QString digestOfSent(const QImage &image)
{
    QByteArray jpeg;
    if (!VEC::encodeScreenshotJpeg(image, &jpeg))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256).toHex());
}

} // namespace

// Reading a conversation from a chat window's screenshot through the cloud
// vision stand-in.
class TestVision : public QObject
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;

    void loadAnswers(const QString &operation, const QString &platform, const QJsonArray &answers)
    {
        QVERIFY(aitest::loadVisionAnswers(m_server, operation, platform, answers));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(aitest::startSignedIn(m_server, QStringLiteral("reader")));
    }

    void init()
    {
        aitest::resetServer(m_server);
    }

    // The captured window goes to the service and what the service read of
    // it comes back: messages with blank roles or texts dropped, the rest
    // trimmed, blank customer messages dropped, order kept.
    void capturedWindowIsRead()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient chat = desk::addClient(fake, desk::Client::QQ, {100, 100, 740, 580});
        const QImage drawn = chatPicture(QSize(640, 480), QStringLiteral("顾客：这个还有货吗？"));
        fake.setCaptureImage(chat.window, drawn);

        const QJsonObject read{
            {"chat_title", "  顾客小王 "},
            {"full_context", "\n[对方]这个还有货吗？\n"},
            {"messages", QJsonArray{QJsonObject{{"role", " peer "}, {"text", " 这个还有货吗？ "}},
                                    QJsonObject{{"role", "  "}, {"text", "无人说的话"}},
                                    QJsonObject{{"role", "self"}, {"text", " \n "}}, 42,
                                    QJsonObject{{"role", "self"}, {"text", "有的"}}}},
            {"customer_messages", QJsonArray{" 这个还有货吗？", "   ", "在吗"}}};
        const QString digest = digestOfSent(drawn);
        QCOMPARE(m_server
                     .request("POST", QStringLiteral("/__test/vision/fixtures"),
                              aitest::compact({{"sha256", digest}, {"answer", read}}))
                     .status,
                 200);

        QString error;
        const VEC::ChatContextResult result = aitest::onWorker([&] {
            ScreenCaptureManager capture;
            return VEC::extractChatContext(capture.captureWindow(chat.window), QStringLiteral("qq"), &error);
        });
        QCOMPARE(error, QString());
        QCOMPARE(result.chatTitle, QString("顾客小王"));
        QCOMPARE(result.fullContext, QString("[对方]这个还有货吗？"));
        QCOMPARE(result.messages.size(), 2);
        QCOMPARE(result.messages.at(0).role, QString("peer"));
        QCOMPARE(result.messages.at(0).text, QString("这个还有货吗？"));
        QCOMPARE(result.messages.at(1).role, QString("self"));
        QCOMPARE(result.customerMessages, QStringList({"这个还有货吗？", "在吗"}));
        QVERIFY(result.isUsable());

        const QJsonArray images = aitest::receivedImages(m_server);
        QCOMPARE(images.size(), 1);
        const QJsonObject image = images.first().toObject();
        QCOMPARE(image.value("sha256").toString(), digest);
        QCOMPARE(image.value("width").toInt(), 640);
        QCOMPARE(image.value("platform").toString(), QString("qq"));
        const QJsonObject headers = aitest::requestsTo(m_server, kContextPath).first().value("headers").toObject();
        QCOMPARE(headers.value("x-corvantis-im-platform").toString(), QString("qq"));
    }

    // A screenshot larger than 2048 pixels arrives scaled; an empty platform
    // is sent as "" without a platform header; an empty read is no failure.
    void largeScreenshotEmptyPlatform()
    {
        QString error;
        const VEC::ChatContextResult result = aitest::onWorker([&] {
            return VEC::extractChatContext(chatPicture(QSize(4000, 1000), QStringLiteral("hi")), QString(), &error);
        });
        QCOMPARE(error, QString());
        QVERIFY(!result.isUsable());
        const QJsonObject image = aitest::receivedImages(m_server).first().toObject();
        QCOMPARE(image.value("width").toInt(), 2048);
        QCOMPARE(image.value("height").toInt(), 512);
        QCOMPARE(image.value("has_platform").toBool(), true);
        QCOMPARE(image.value("platform").toString(), QString());
        QVERIFY(!aitest::requestsTo(m_server, kContextPath).first().value("headers").toObject().contains(
            "x-corvantis-im-platform"));
    }

    void chatContextFailures_data()
    {
        QTest::addColumn<bool>("nullImage");
        QTest::addColumn<QJsonArray>("answers");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("requests");
        QTest::newRow("no picture") << true << QJsonArray() << "无法获取聊天信息窗口" << 0;
        QTest::newRow("service refuses")
            << false << QJsonArray{QJsonObject{{"code", 500}, {"msg", "视觉识别失败"}}} << "视觉识别失败" << 1;
        QTest::newRow("HTTP 401") << false << QJsonArray{QJsonObject{{"status", 401}, {"code", 401}}}
                                  << "登录已过期，请重新登录" << 1;
    }
    void chatContextFailures()
    {
        QFETCH(bool, nullImage);
        QFETCH(QJsonArray, answers);
        QFETCH(QString, error);
        QFETCH(int, requests);
        loadAnswers(QStringLiteral("extract-chat-context"), QStringLiteral("*"), answers);
        const QImage image = nullImage ? QImage() : chatPicture(QSize(200, 100), QStringLiteral("x"));
        QString got;
        const VEC::ChatContextResult result =
            aitest::onWorker([&] { return VEC::extractChatContext(image, QStringLiteral("wechat"), &got); });
        QCOMPARE(got, error);
        QVERIFY(!result.isUsable());
        QVERIFY(result.chatTitle.isEmpty());
        QCOMPARE(aitest::requestsTo(m_server, kContextPath).size(), requests);
    }

    // The stand-in takes only a Base64 JPEG, as the service does.
    void screenshotMustBeJpeg_data()
    {
        QTest::addColumn<QString>("screenshot");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << QString() << "截图为空";
        QTest::newRow("not Base64") << "@@not base64@@" << "截图数据无效";
        QTest::newRow("PNG, not JPEG") << QString::fromLatin1(QByteArray("\x89PNG\r\n\x1a\n0000").toBase64())
                                       << "截图数据无效";
    }
    void screenshotMustBeJpeg()
    {
        QFETCH(QString, screenshot);
        QFETCH(QString, error);
        QString got;
        const bool ok = aitest::onWorker([&] {
            QJsonObject root;
            return VEC::postJson(kContextPath, QJsonObject{{"screenshot", screenshot}, {"image_format", "jpeg"}},
                                 VEC::kVisionTimeoutMs, &root, &got);
        });
        QVERIFY(!ok);
        QCOMPARE(got, error);
        QVERIFY(aitest::receivedImages(m_server).isEmpty());
    }

    // extract-messages: the platform key only when there is one; non-text
    // and blank messages dropped; a blank context leaves the caller's text.
    void extractMessages()
    {
        loadAnswers(QStringLiteral("extract-messages"), QStringLiteral("*"),
                    QJsonArray{QJsonObject{{"messages", QJsonArray{" 发货了吗 ", 5, QJsonObject(), "", "多久到"}},
                                           {"full_context", "   "},
                                           {"fallback_reply", " 在的 "}}});
        QString error, context = QStringLiteral("earlier"), fallback;
        const QStringList messages = aitest::onWorker([&] {
            return VEC::extractMessages(chatPicture(QSize(300, 200), QStringLiteral("m")), QString(), &error,
                                        &context, &fallback);
        });
        QCOMPARE(error, QString());
        QCOMPARE(messages, QStringList({"发货了吗", "多久到"}));
        QCOMPARE(context, QString("earlier"));
        QCOMPARE(fallback, QString("在的"));
        QCOMPARE(aitest::receivedImages(m_server).first().toObject().value("has_platform").toBool(), false);
    }

    // Without a session nothing is sent, and the user's text carries no log tag.
    void extractMessagesWithoutToken()
    {
        const QString token = ApiManager::instance()->authToken();
        ApiManager::instance()->setAuthToken(QString());
        QString error;
        const QStringList messages = aitest::onWorker([&] {
            return VEC::extractMessages(chatPicture(QSize(30, 20), QStringLiteral("m")), QStringLiteral("qq"),
                                        &error);
        });
        ApiManager::instance()->setAuthToken(token);
        QVERIFY(messages.isEmpty());
        QCOMPARE(error, QString("未登录或 Token 无效"));
        QVERIFY(aitest::requestsTo(m_server, kMessagesPath).isEmpty());
    }
};

TIVRA_TEST_MAIN_GUI(TestVision)
#include "tst_vision.moc"
