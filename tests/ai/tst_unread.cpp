#include "ai/AiTestSupport.h"
#include "ai/VisionExtractClient.h"
#include "support/TestEnvironment.h"

#include <QtConcurrent/QtConcurrentRun>

#include <thread>

using VEC = VisionExtractClient;

namespace {

const QString kPath = QStringLiteral("/api/v1/ai/vision/detect-unread-sessions");

QImage chatList()
{
    QImage image(360, 640, QImage::Format_RGB32);
    image.fill(Qt::lightGray);
    return image;
}

} // namespace

// Finding the unread conversations of a chat list through the vision stand-in.
class TestUnread : public QObject
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;

    void loadAnswers(const QJsonArray &answers)
    {
        QVERIFY(aitest::loadVisionAnswers(m_server, QStringLiteral("detect-unread-sessions"),
                                          QStringLiteral("wechat"), answers));
    }

    struct Detection {
        QList<VEC::UnreadSessionCandidate> candidates;
        QString error;
        QRect listRect;
    };

    Detection detect(const QStringList &exclusions = {}, const VEC::CancelToken *token = nullptr,
                     qint64 expected = 0, const QImage &image = chatList())
    {
        return aitest::onWorker([=] {
            Detection d;
            d.error = QStringLiteral("untouched");
            QString error;
            d.candidates = VEC::detectUnreadSessions(image, QStringLiteral("wechat"), exclusions, &error,
                                                     &d.listRect, token, expected);
            d.error = error;
            return d;
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(aitest::startSignedIn(m_server, QStringLiteral("scanner")));
    }

    void init()
    {
        aitest::resetServer(m_server);
        VEC::setTimeScale(1.0);
    }

    // Every element becomes a candidate in reply order, except those without
    // a title; each field keeps its default when its key is missing or of the
    // wrong kind; nothing is filtered on system sessions or confidence.
    void candidatesFromReply()
    {
        const QJsonObject full{{"title", " 张三 "},
                               {"unread_count_text", " 3 "},
                               {"unread_count", 3},
                               {"row_rect", QJsonObject{{"x", 0}, {"y", 80}, {"w", 300}, {"h", 60}}},
                               {"click_point", QJsonObject{{"x", 150}, {"y", 110}}},
                               {"row_rect_norm", QJsonObject{{"x", 0.0}, {"y", 0.125}, {"w", 0.83}, {"h", 0.09}}},
                               {"click_point_norm", QJsonObject{{"x", 0.42}, {"y", 0.17}}},
                               {"is_system_session", false},
                               {"confidence", 0.93},
                               {"reason", " 红点 "}};
        loadAnswers(QJsonArray{QJsonObject{
            {"unread_sessions",
             QJsonArray{full,
                        QJsonObject{{"title", "  "}, {"click_point", QJsonObject{{"x", 5}, {"y", 5}}}},
                        QJsonObject{{"title", "文件传输助手"}, {"is_system_session", true}, {"unread_count", "12"}},
                        QJsonObject{{"title", "李四"}, {"unread_count", 2.5},
                                    {"click_point", QJsonObject{{"x", 40}}}},
                        "not an object"}},
            {"conversation_list_rect", QJsonObject{{"x", 0}, {"y", 60}, {"w", 320}, {"h", 580}}}}});

        const Detection d = detect();
        QCOMPARE(d.error, QString());
        QCOMPARE(d.listRect, QRect(0, 60, 320, 580));
        QCOMPARE(d.candidates.size(), 3);

        const VEC::UnreadSessionCandidate &a = d.candidates.at(0);
        QCOMPARE(a.title, QString("张三"));
        QCOMPARE(a.unreadCountText, QString("3"));
        QCOMPARE(a.unreadCount, 3);
        QCOMPARE(a.rowRect, QRect(0, 80, 300, 60));
        QCOMPARE(a.clickPoint, QPoint(150, 110));
        QCOMPARE(a.rowRectNorm, QRectF(0.0, 0.125, 0.83, 0.09));
        QCOMPARE(a.clickPointNorm, QPointF(0.42, 0.17));
        QCOMPARE(a.confidence, 0.93);
        QCOMPARE(a.reason, QString("红点"));

        const VEC::UnreadSessionCandidate &system = d.candidates.at(1);
        QCOMPARE(system.title, QString("文件传输助手"));
        QVERIFY(system.isSystemSession);
        QCOMPARE(system.unreadCount, -1);  // digits in a string are no count
        QCOMPARE(system.rowRect, QRect(-1, -1, 0, 0));
        QCOMPARE(system.clickPoint, QPoint(-1, -1));
        QCOMPARE(system.clickPointNorm, QPointF(0, 0));
        QCOMPARE(system.confidence, 0.0);

        const VEC::UnreadSessionCandidate &fraction = d.candidates.at(2);
        QCOMPARE(fraction.unreadCount, -1);
        QCOMPARE(fraction.clickPoint, QPoint(40, -1));  // each coordinate on its own
    }

    // The exclusion list is sent only when there is one; the platform always.
    void requestBody_data()
    {
        QTest::addColumn<QStringList>("exclusions");
        QTest::newRow("no exclusions") << QStringList();
        QTest::newRow("two exclusions") << QStringList({"订阅号", "服务通知"});
    }
    void requestBody()
    {
        QFETCH(QStringList, exclusions);
        const Detection d = detect(exclusions);
        QCOMPARE(d.error, QString());
        QVERIFY(d.candidates.isEmpty());
        QCOMPARE(d.listRect, QRect(0, 0, 360, 640));  // the stand-in's default: the whole picture
        const QString body = aitest::requestsTo(m_server, kPath).first().value("body").toString();
        QCOMPARE(body.contains("\"exclusion_titles\""), !exclusions.isEmpty());
        for (const QString &title : exclusions)
            QVERIFY(body.contains(title));
        const QJsonObject image = aitest::receivedImages(m_server).first().toObject();
        QCOMPARE(image.value("platform").toString(), QString("wechat"));
    }

    void failures_data()
    {
        QTest::addColumn<QJsonArray>("answers");
        QTest::addColumn<QString>("error");
        QTest::newRow("service refuses") << QJsonArray{QJsonObject{{"code", 0}, {"msg", "识别失败"}}} << "识别失败";
        QTest::newRow("HTTP 500") << QJsonArray{QJsonObject{{"status", 500}, {"code", 500}}}
                                  << "AI 服务暂时不可用，请稍后重试";
    }
    void failures()
    {
        QFETCH(QJsonArray, answers);
        QFETCH(QString, error);
        loadAnswers(answers);
        const Detection d = detect();
        QCOMPARE(d.error, error);
        QVERIFY(d.candidates.isEmpty());
    }

    void nullImage()
    {
        const Detection d = detect({}, nullptr, 0, QImage());
        QCOMPARE(d.error, QString("截图为空"));
        QVERIFY(aitest::requestsTo(m_server, kPath).isEmpty());
    }

    // A scan counter that moved on before the call: nothing sent, no error.
    void cancelledBeforeSending()
    {
        VEC::CancelToken counter{5};
        const Detection d = detect({}, &counter, 4);
        QVERIFY(d.candidates.isEmpty());
        QCOMPARE(d.error, QString());
        QVERIFY(aitest::requestsTo(m_server, kPath).isEmpty());
    }

    // A newer scan while the service is slow to answer: the older request
    // ends with the cancel text and its late reply is not read.
    void newerScanCancels()
    {
        loadAnswers(QJsonArray{QJsonObject{{"unread_sessions", QJsonArray{QJsonObject{{"title", "迟到的"}}}}}});
        QVERIFY(m_server.injectFault(kPath, QStringLiteral("delay"), QJsonObject{{"delay_ms", 60000}}));
        VEC::CancelToken counter{1};
        QFuture<Detection> running = QtConcurrent::run([&] {
            Detection d;
            d.candidates = VEC::detectUnreadSessions(chatList(), QStringLiteral("wechat"), {}, &d.error, nullptr,
                                                     &counter, 1);
            return d;
        });
        QTRY_COMPARE(aitest::requestsTo(m_server, kPath).size(), 1);
        std::thread([&] { counter.fetch_add(1); }).join();
        const Detection d = running.result();
        QCOMPARE(d.error, QString("已取消（新扫描已开始）"));
        QVERIFY(d.candidates.isEmpty());
    }
};

TIVRA_TEST_MAIN_GUI(TestUnread)
#include "tst_unread.moc"
