// The AI recommendation of the dock on a real X server: a desk probe dressed
// as WeChat's main window is docked, captured and read by the vision
// stand-in; the customer's unanswered question goes to the arbitration and
// the chosen script is shown in the dock bar.

#include "ai/AiTestSupport.h"
#include "support/DeskProbe.h"
#include "support/SqlFixtures.h"
#include "support/TestEnvironment.h"
#include "../platform/X11TestServer.h"

#include "core/AppSettings.h"
#include "dock/DockManager.h"
#include "dock/DockSearchBar.h"
#include "platform/Platform.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"

#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWidget>

using namespace tivra::platform;
using tivra::test::DeskProbe;
namespace sql = tivra::test::sql;

class TestDockAiXvfb : public QObject
{
    Q_OBJECT

    QProcess m_openbox;
    tivra::test::DevServerProcess m_server;
    std::unique_ptr<DeskProbe> m_chat;
    std::unique_ptr<ScriptController> m_controller;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<DockManager> m_dock;

private slots:
    void initTestCase()
    {
        QCOMPARE(QByteArray(current().name()), QByteArray("x11"));
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            QSKIP("openbox is not installed");
        QVERIFY(m_server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}));
        QVERIFY(aitest::signIn(m_server, QStringLiteral("probe")));
        QVERIFY(DatabaseManager::instance()->initialize(4105));
        QVERIFY(sql::exec("script", QStringLiteral("INSERT INTO scripts (category_id, title, plain_content) "
                                                   "VALUES (1, '运费', '运费由卖家承担')")));

        for (const QString &key : AppSettings::dockAppKeys())
            AppSettings::instance().setDockAppEnabled(key, false);
        AppSettings::instance().setDockAppEnabled(QStringLiteral("wechat"), true);
        AppSettings::instance().setDockSearchbarEnabled(true);

        DeskProbe::Options o;
        o.processName = QStringLiteral("Weixin.exe");
        o.resClass = QStringLiteral("Qt51514QWindowIcon");
        o.title = QStringLiteral("微信");
        o.geometry = QRect(200, 120, 900, 600);
        m_chat = std::make_unique<DeskProbe>();
        QVERIFY2(m_chat->start(o), qPrintable(m_chat->errorString()));
        const std::optional<WinRect> bare = current().windows().windowRect(m_chat->windowId());
        QVERIFY(bare);
        m_openbox.setStandardOutputFile(QProcess::nullDevice());
        m_openbox.setStandardErrorFile(QProcess::nullDevice());
        m_openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(m_openbox.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(current().windows().windowRect(m_chat->windowId()) != bare, 20000);
        QVERIFY(m_chat->focus());

        m_controller = std::make_unique<ScriptController>();
        m_host = std::make_unique<QWidget>();
        m_host->setWindowTitle(QStringLiteral("Tivra"));
        m_host->resize(385, 600);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        QVERIFY(m_chat->focus());
        m_dock = std::make_unique<DockManager>(m_controller.get(), m_host.get());
        m_controller->setDockManager(m_dock.get());
        QSignalSpy attached(m_dock.get(), &DockManager::attached);
        m_dock->enable(DockManager::Right, 0);
        m_dock->validateTarget();
        QTRY_VERIFY_WITH_TIMEOUT(!attached.isEmpty(), 10000);
        QCOMPARE(m_dock->targetWindow(), WindowId(m_chat->windowId()));
    }

    void cleanupTestCase()
    {
        if (m_controller)
            m_controller->setDockManager(nullptr);
        m_dock.reset();
        m_host.reset();
        m_controller.reset();
        if (m_chat)
            m_chat->stop();
        if (m_openbox.state() != QProcess::NotRunning) {
            m_openbox.terminate();
            m_openbox.waitForFinished(10000);
        }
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
        QCOMPARE(bar->resultList()->count(), 1);
        QCOMPARE(bar->resultList()->item(0)->data(DockSearchBar::TitleRole).toString(), QStringLiteral("【AI推荐】 运费"));
        QCOMPARE(bar->resultList()->item(0)->data(DockSearchBar::SourceRole).toInt(), 1);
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
};

TIVRA_TEST_MAIN_OWN_X11(TestDockAiXvfb, QApplication)

#include "tst_dockai_xvfb.moc"
