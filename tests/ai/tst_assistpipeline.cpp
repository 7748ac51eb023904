// The recommendation step and the dock assist pipeline against the stand-in
// cloud and a real account database: the cloud's choice and replies merged
// without duplicates, the notices, the chosen id accepted only among what was
// offered, the progress texts, and the pipeline's chat read (a fake WeChat
// window read by the vision stand-in) with the typed text as fallback.

#include "AiTestSupport.h"

#include "ai/DockAssistPipeline.h"
#include "ai/DockChatRead.h"
#include "ai/VisionExtractClient.h"
#include "sending/WindowManager.h"
#include "storage/DatabaseManager.h"
#include "support/FakeDesktopFixtures.h"
#include "support/SqlFixtures.h"
#include "support/TestEnvironment.h"

#include <QMutex>

namespace desk = tivra::testing::desk;
namespace sql = tivra::test::sql;
using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

namespace {

constexpr int kUser = 4102;
const QString kMatchPath = QStringLiteral("/api/v1/ai/auto-reply");

int insertScript(const QString &title, const QString &content, const QString &keywords = QString(), int itemType = 0)
{
    QSqlQuery q = sql::prepared(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, item_type, "
                                               "match_keywords) VALUES (1, ?, ?, ?, ?)"),
                                {title, content, itemType, keywords});
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

QString connectionName()
{
    return DatabaseManager::instance()->database().connectionName();
}

QList<int> idsOf(const QList<Script> &scripts)
{
    QList<int> ids;
    for (const Script &s : scripts)
        ids << s.id;
    return ids;
}

// Progress texts as the worker reports them.
struct Recorder
{
    QMutex lock;
    QStringList statuses;
    QStringList contexts;

    void bind(DockAssistPipelineInput &input)
    {
        input.onStatus = [this](const QString &t) { QMutexLocker l(&lock); statuses << t; };
        input.onChatContext = [this](const QString &t) { QMutexLocker l(&lock); contexts << t; };
    }
};

const QString kReading = QStringLiteral("正在读取聊天内容…");
const QString kSearching = QStringLiteral("正在检索相关话术…");
const QString kGenerating = QStringLiteral("AI 正在生成推荐话术…");

} // namespace

class TestAssistPipeline : public QObject
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;
    QString m_token;
    int m_returns = 0;   // 退货 script: keywords and content
    int m_shipping = 0;  // 运费 script

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}));
        QVERIFY(aitest::signIn(m_server, QStringLiteral("assist")));
        m_token = ApiManager::instance()->authToken();
        QVERIFY(DatabaseManager::instance()->initialize(kUser));
    }
    void init()
    {
        ApiManager::instance()->setAuthToken(m_token);
        m_server.clearRequestLog();
        m_server.request("DELETE", QStringLiteral("/__test/vision"));
        QVERIFY(sql::exec("clear", QStringLiteral("DELETE FROM scripts")));
        m_returns = insertScript(QStringLiteral("退货"), QStringLiteral("退货流程：请在订单页申请退货"), QStringLiteral("退货流程"));
        m_shipping = insertScript(QStringLiteral("运费"), QStringLiteral("运费由卖家承担"), QStringLiteral("运费"));
        // A bookmark row whose text fits every question: never offered, never chosen.
        insertScript(QStringLiteral("书签"), QStringLiteral("退货流程怎么走 运费"), QString(), 1);
    }
    void cleanupTestCase() { DatabaseManager::destroyInstance(); }

    void chosenScriptIsReadAndLocalDuplicateDropped()
    {
        QList<DockAssistStatusPhase> phases;
        DockAssistRequest request;
        request.customerMessages = {QStringLiteral("在吗"), QStringLiteral("退货流程怎么走")};
        request.customerMessage = QStringLiteral("别的");
        request.connectionName = connectionName();
        request.onPhase = [&phases](DockAssistStatusPhase p) { phases << p; };
        const DockAssistRecommendation rec = aitest::onWorker([&] { return recommendAssistScripts(request); });
        QCOMPARE(phases, (QList<DockAssistStatusPhase>{DockAssistStatusPhase::Searching,
                                                        DockAssistStatusPhase::AiGenerating}));
        QCOMPARE(rec.recommendedScript.id, m_returns);
        QCOMPARE(rec.recommendedScript.plainContent, QStringLiteral("退货流程：请在订单页申请退货"));
        QVERIFY(rec.scripts.isEmpty());  // the retrieved script is the chosen one
        QVERIFY(rec.generatedScripts.isEmpty());
        QVERIFY(rec.notice.isEmpty());
        QCOMPARE(rec.customerIntent, QStringLiteral("陈述"));
        const QList<QJsonObject> sent = aitest::requestsTo(m_server, kMatchPath);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = aitest::loggedBody(sent.first());
        QCOMPARE(body.value("customer_message").toString(), QStringLiteral("退货流程怎么走"));
        QCOMPARE(body.value("generated_reply_count").toInt(), 3);
        QCOMPARE(body.value("feature_key").toString(), QStringLiteral("ai_recommend"));
        QCOMPARE(body.value("chat_context").toString(), QStringLiteral("退货流程怎么走"));
        for (const QJsonValue &c : body.value("candidate_scripts").toArray())
            QVERIFY(c.toObject().value("id").toInt() != m_returns + 2);  // the bookmark row
    }

    void generatedRepliesGetTheirIds()
    {
        DockAssistRequest request;
        request.customerMessage = QStringLiteral("  你好在吗  ");
        request.connectionName = connectionName();
        const DockAssistRecommendation rec = aitest::onWorker([&] { return recommendAssistScripts(request); });
        QCOMPARE(idsOf(rec.generatedScripts), (QList<int>{-10001, -10002, -10003}));
        QCOMPARE(rec.generatedScripts.first().plainContent, QStringLiteral("【自动回复1】已收到您的消息：你好在吗"));
        QVERIFY(rec.generatedScripts.first().isTemporary);
        QCOMPARE(rec.customerIntent, QStringLiteral("询问"));
        QVERIFY(rec.notice.isEmpty());
    }

    // Failures: what the notice says and which lists survive.
    void failures_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("keepsLocal");
        QTest::addColumn<bool>("reachesCloud");
        QTest::newRow("signed out hides the local scripts")
            << QStringLiteral("退货") << false << QString() << QStringLiteral("未登录或 Token 无效") << false << true;
        QTest::newRow("cloud error with local scripts: no notice")
            << QStringLiteral("退货流程 [[dev:fail]]") << true << QString() << QString() << true << true;
        QTest::newRow("cloud error without local scripts")
            << QStringLiteral("你好 [[dev:fail]]") << true << QString() << QStringLiteral("仲裁失败：模拟故障") << false
            << true;
        QTest::newRow("no database") << QStringLiteral("退货") << true << QStringLiteral("no_such_connection")
                                     << QStringLiteral("数据库连接失败") << false << false;
        QTest::newRow("no question") << QStringLiteral("   ") << true << QString()
                                     << QStringLiteral("无法读取聊天内容，请粘贴客户消息后重试") << false << false;
    }
    void failures()
    {
        QFETCH(QString, message);
        QFETCH(bool, signedIn);
        QFETCH(QString, connection);
        QFETCH(QString, notice);
        QFETCH(bool, keepsLocal);
        QFETCH(bool, reachesCloud);
        if (!signedIn)
            ApiManager::instance()->setAuthToken(QString());
        QList<DockAssistStatusPhase> phases;
        DockAssistRequest request;
        request.customerMessage = message;
        request.connectionName = connection.isEmpty() ? connectionName() : connection;
        request.onPhase = [&phases](DockAssistStatusPhase p) { phases << p; };
        const DockAssistRecommendation rec = aitest::onWorker([&] { return recommendAssistScripts(request); });
        QCOMPARE(rec.notice, notice);
        QCOMPARE(idsOf(rec.scripts), keepsLocal ? QList<int>{m_returns} : QList<int>());
        QCOMPARE(rec.recommendedScript.id, 0);
        QVERIFY(rec.generatedScripts.isEmpty());
        QCOMPARE(phases.contains(DockAssistStatusPhase::AiGenerating), reachesCloud);
    }

    // An id the cloud was never offered is no choice.
    void unofferedIdIsRefused()
    {
        DockAssistRequest request;
        request.customerMessage = QStringLiteral("退货流程的[[dev:unknown-id]]");
        request.connectionName = connectionName();
        const DockAssistRecommendation rec = aitest::onWorker([&] { return recommendAssistScripts(request); });
        QCOMPARE(rec.recommendedScript.id, 0);
        QCOMPARE(idsOf(rec.scripts), QList<int>{m_returns});
        QVERIFY(rec.generatedScripts.isEmpty());  // the cloud did choose, so it wrote nothing
        QVERIFY(rec.notice.isEmpty());
    }

    void typedTextWithoutWindow()
    {
        Recorder rec;
        DockAssistPipelineInput input;
        input.manualText = QStringLiteral("  运费由卖家承担吗  ");
        input.connectionName = connectionName();
        input.readMode = 1;
        rec.bind(input);
        const DockAssistPipelineResult result = aitest::onWorker([&] { return runAssistPipeline(input); });
        QVERIFY(result.error.isEmpty());
        QCOMPARE(result.recommendedScript.id, m_shipping);
        QCOMPARE(rec.statuses, (QStringList{kSearching, kGenerating}));
        QVERIFY(rec.contexts.isEmpty());
        const QJsonObject body = aitest::loggedBody(aitest::requestsTo(m_server, kMatchPath).first());
        QCOMPARE(body.value("customer_message").toString(), QStringLiteral("运费由卖家承担吗"));
        QVERIFY(!body.contains("platform_id"));
    }

    void nothingToReadAndNothingTyped()
    {
        Recorder rec;
        DockAssistPipelineInput input;
        input.connectionName = connectionName();
        rec.bind(input);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("early_error .*no_customer_message")));
        const DockAssistPipelineResult result = aitest::onWorker([&] { return runAssistPipeline(input); });
        QCOMPARE(result.error, QStringLiteral("无法读取聊天内容，请粘贴客户消息后重试"));
        QVERIFY(rec.statuses.isEmpty());
        QVERIFY(aitest::requestsTo(m_server, kMatchPath).isEmpty());
    }

    // A docked WeChat window on the fake desktop, read by the vision stand-in.
    // Each row: what the read returns, the typed text and the read mode, and
    // what the pipeline asks the cloud or answers.
    void chatRead_data()
    {
        QTest::addColumn<QString>("fullContext");
        QTest::addColumn<QStringList>("customerMessages");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("readMode");
        QTest::addColumn<QString>("askedMessage");  // empty: the cloud is not asked
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("read");
        const QString talk = QStringLiteral("[对方] 在吗\n[我方] 在的\n[对方] 拍了拍 客服\n[对方] 运费谁出");
        QTest::newRow("read wins over typed text")
            << talk << QStringList{QStringLiteral("运费谁出"), QStringLiteral("张三 拍了拍 客服")}
            << QStringLiteral("退货") << 1 << QStringLiteral("运费谁出") << QString() << true;
        QTest::newRow("nothing unanswered: typed text used")
            << QStringLiteral("[对方] 在吗\n[我方] 在的") << QStringList() << QStringLiteral("运费谁出") << 1
            << QStringLiteral("运费谁出") << QString() << true;
        QTest::newRow("nothing unanswered, nothing typed")
            << QStringLiteral("[对方] 在吗\n[我方] 在的") << QStringList() << QString() << 1 << QString()
            << QStringLiteral("无法读取 微信 聊天内容") << true;
        QTest::newRow("read mode 0 with typed text: window not read")
            << talk << QStringList{QStringLiteral("运费谁出")} << QStringLiteral("退货流程") << 0
            << QStringLiteral("退货流程") << QString() << false;
    }
    void chatRead()
    {
        QFETCH(QString, fullContext);
        QFETCH(QStringList, customerMessages);
        QFETCH(QString, typed);
        QFETCH(int, readMode);
        QFETCH(QString, askedMessage);
        QFETCH(QString, error);
        QFETCH(bool, read);

        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager windows;
        const desk::ChatClient wechat = desk::addClient(fake, desk::Client::WeChat);
        m_server.request("POST", QStringLiteral("/__test/vision/answers"),
                         aitest::compact({{"operation", "extract-chat-context"},
                                          {"platform", "wechat"},
                                          {"answers", QJsonArray{QJsonObject{
                                                          {"full_context", fullContext},
                                                          {"customer_messages", QJsonArray::fromStringList(customerMessages)}}}}}));
        Recorder rec;
        DockAssistPipelineInput input;
        input.targetWindow = wechat.window;
        input.manualText = typed;
        input.readMode = readMode;
        input.connectionName = connectionName();
        input.platform = detectChatReadPlatform(&windows, wechat.window);
        rec.bind(input);
        if (!error.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no_usable_customer_msg platform= wechat .*reason= no_unreplied_peer")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("early_error platform= wechat")));
        }
        const DockAssistPipelineResult result = aitest::onWorker([&] { return runAssistPipeline(input); });

        QCOMPARE(result.error, error);
        QCOMPARE(aitest::receivedImages(m_server).size(), read ? 1 : 0);
        QCOMPARE(rec.statuses.value(0) == kReading, read);
        const QList<QJsonObject> asked = aitest::requestsTo(m_server, kMatchPath);
        QCOMPARE(asked.size(), askedMessage.isEmpty() ? 0 : 1);
        if (askedMessage.isEmpty())
            return;
        const QJsonObject body = aitest::loggedBody(asked.first());
        QCOMPARE(body.value("customer_message").toString(), askedMessage);
        QCOMPARE(body.value("platform_id").toString(), read ? QStringLiteral("wechat") : QString());
        if (read && customerMessages.size() > 0) {
            // The transcript without the pat notice goes to the cloud and to the caller.
            const QString cleaned = QStringLiteral("[对方] 在吗\n[我方] 在的\n[对方] 运费谁出");
            QCOMPARE(body.value("chat_context").toString(), cleaned);
            QCOMPARE(rec.contexts, QStringList{cleaned});
        }
    }

    // A request cancelled while it runs (the agent quits or starts another)
    // sends nothing from then on: no screenshot, no fallback to the typed
    // text, no recommendation request. Each row cancels when the pipeline
    // reports the given progress text.
    void cancelledRequestSendsNothing_data()
    {
        QTest::addColumn<QString>("cancelAt");
        QTest::addColumn<int>("images");
        QTest::newRow("during the chat read") << kReading << 0;
        QTest::newRow("before the recommendation") << kSearching << 1;
    }
    void cancelledRequestSendsNothing()
    {
        QFETCH(QString, cancelAt);
        QFETCH(int, images);
        FakePlatform fake;
        ScopedPlatform use(fake);
        WindowManager windows;
        const desk::ChatClient wechat = desk::addClient(fake, desk::Client::WeChat);
        aitest::loadVisionAnswers(m_server, QStringLiteral("extract-chat-context"), QStringLiteral("wechat"),
                                  {QJsonObject{{"full_context", QStringLiteral("[对方] 运费谁出")},
                                               {"customer_messages", QJsonArray{QStringLiteral("运费谁出")}}}});
        auto counter = std::make_shared<std::atomic<qint64>>(7);
        DockAssistPipelineInput input;
        input.targetWindow = wechat.window;
        input.manualText = QStringLiteral("退货流程");
        input.readMode = 1;
        input.connectionName = connectionName();
        input.platform = detectChatReadPlatform(&windows, wechat.window);
        input.cancel = AssistCancelToken{counter, 7};
        input.onStatus = [counter, cancelAt](const QString &text) {
            if (text == cancelAt)
                counter->store(8);
        };
        const DockAssistPipelineResult result = aitest::onWorker([&] { return runAssistPipeline(input); });
        QCOMPARE(result.error, QString::fromUtf8(VisionExtractClient::kCancelledText));
        QVERIFY(result.scripts.isEmpty());
        QVERIFY(result.generatedScripts.isEmpty());
        QCOMPARE(aitest::receivedImages(m_server).size(), images);
        QVERIFY(aitest::requestsTo(m_server, kMatchPath).isEmpty());
    }
};

TIVRA_TEST_MAIN_GUI(TestAssistPipeline)
#include "tst_assistpipeline.moc"
