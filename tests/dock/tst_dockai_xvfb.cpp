// The AI recommendation of the dock on a real X server: a desk probe dressed
// as WeChat's main window is docked, captured and read by the vision
// stand-in; the customer's unanswered question goes to the arbitration and
// the chosen script is shown in the dock bar, and leads the main window's
// AI agent suggestions for the same docked chat.

#include "ai/AiTestSupport.h"
#include "support/DockedProbeFixture.h"
#include "support/SqlFixtures.h"
#include "support/TestEnvironment.h"
#include "../platform/X11TestServer.h"

#include "ai/AIAgentManager.h"
#include "core/AppSettings.h"
#include "dock/DockManager.h"
#include "dock/DockSearchBar.h"
#include "ui/panels/ScriptResultModel.h"
#include "platform/Platform.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"

#include <QListWidget>
#include <QSignalSpy>
#include <QWidget>

using namespace tivra::platform;
using tivra::test::DeskProbe;
namespace sql = tivra::test::sql;

class TestDockAiXvfb : public QObject, tivra::test::DockedProbeFixture
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        TIVRA_REQUIRE_PROGRAM("openbox");
        QVERIFY(m_server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}));
        QVERIFY(aitest::signIn(m_server, QStringLiteral("probe")));
        QVERIFY(DatabaseManager::instance()->initialize(4105));
        QVERIFY(sql::exec("script", QStringLiteral("INSERT INTO scripts (category_id, title, plain_content) "
                                                   "VALUES (1, '运费', '运费由卖家承担')")));

        startFramedChat();
        if (QTest::currentTestFailed())
            return;
        startDock();
        if (QTest::currentTestFailed())
            return;
        QSignalSpy attached(m_dock.get(), &DockManager::attached);
        m_dock->enable(DockManager::Right, 0);
        m_dock->validateTarget();
        QTRY_VERIFY_WITH_TIMEOUT(!attached.isEmpty(), 10000);
        QCOMPARE(m_dock->targetWindow(), WindowId(m_chat->windowId()));
    }

    void cleanupTestCase()
    {
        stopDockAndChat();
        DatabaseManager::destroyInstance();
    }

    void recommendationForTheCapturedChatWindow()
    {
        m_server.request("POST", QStringLiteral("/__test/vision/answers"),
                         aitest::compact({{"operation", "extract-chat-context"},
                                          {"platform", "wechat"},
                                          {"answers", QJsonArray{QJsonObject{
                                                          {"full_context", "[对方] 在吗\n[我方] 在的\n[对方] 运费由卖家承担吗"},
                                                          {"customer_messages", QJsonArray{"运费由卖家承担吗"}}}}}}));
        DockSearchBar *bar = m_dock->searchBar();
        QVERIFY(bar);
        m_dock->requestAiRecommend();
        QVERIFY(bar->isRecommendBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isRecommendBusy(), 60000);
        QCOMPARE(bar->resultModel()->rowCount(), 1);
        QCOMPARE(bar->resultModel()->index(0).data(DockSearchBar::TitleRole).toString(), QStringLiteral("【AI推荐】 运费"));
        QCOMPARE(bar->resultModel()->index(0).data(DockSearchBar::SourceRole).toInt(), 1);
        QTRY_VERIFY(bar->resultList()->isVisible());

        // What the stand-in received: one JPEG of the probe window's size.
        const QJsonArray images = aitest::receivedImages(m_server);
        QCOMPARE(images.size(), 1);
        const QJsonObject image = images.first().toObject();
        QCOMPARE(image.value("platform").toString(), QStringLiteral("wechat"));
        const std::optional<WinRect> rect = current().windows().windowRect(m_chat->windowId());
        QVERIFY(rect);
        QCOMPARE(image.value("width").toInt(), rect->width());
        QCOMPARE(image.value("height").toInt(), rect->height());
        const QJsonObject asked =
            aitest::loggedBody(aitest::requestsTo(m_server, QStringLiteral("/api/v1/ai/auto-reply")).first());
        QCOMPARE(asked.value("customer_message").toString(), QStringLiteral("运费由卖家承担吗"));
    }

    // The main window's AI agent on the docked chat: the window is captured
    // and read (the chat comes back for the assistant's box), and the
    // matching script leads the suggestions.
    void agentReadsTheDockedChat()
    {
        aitest::resetServer(m_server);
        m_server.request("POST", QStringLiteral("/__test/vision/answers"),
                         aitest::compact({{"operation", "extract-chat-context"},
                                          {"platform", "wechat"},
                                          {"answers", QJsonArray{QJsonObject{
                                                          {"full_context", "[对方] 运费由卖家承担吗"},
                                                          {"customer_messages", QJsonArray{"运费由卖家承担吗"}}}}}}));
        AIAgentManager agent(DatabaseManager::instance());
        agent.setScriptController(m_controller.get());
        QSignalSpy scripts(&agent, &AIAgentManager::tempScriptsGenerated);
        QSignalSpy context(&agent, &AIAgentManager::contextFilled);
        QSignalSpy finished(&agent, &AIAgentManager::processingFinished);
        const quint64 target = m_controller->getDockTargetWindow();
        QCOMPARE(target, quint64(m_chat->windowId()));
        agent.handleAssistRequest(QString(), target, m_controller->windowManager(), m_controller->clipboardManager(), true);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QCOMPARE(scripts.size(), 1);
        const QList<Script> listed = scripts.first().first().value<QList<Script>>();
        QVERIFY(!listed.isEmpty());
        QCOMPARE(listed.first().plainContent, QStringLiteral("运费由卖家承担"));
        QCOMPARE(context.size(), 1);
        QCOMPARE(context.first().first().toString(), QStringLiteral("[对方] 运费由卖家承担吗"));
        QCOMPARE(aitest::receivedImages(m_server).size(), 1);
    }
};

TIVRA_TEST_MAIN_OWN_X11(TestDockAiXvfb, QApplication)

#include "tst_dockai_xvfb.moc"
