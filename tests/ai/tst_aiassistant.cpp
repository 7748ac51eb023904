// The main window's AI assistant on the fake desktop: the agent manager (one
// request at a time, results of a cancelled request, of an older request or
// for a dock target that changed dropped, the outcome texts), the assistant
// view (button states, the docked read, the thinking time, the summary) and
// the main window's glue (the trimmed request, target 0 without a dock, the
// suggestions stored as the temporary AI category, a failed save logged).

#include "ai/DockedDesk.h"
#include "support/FakeDesktopFixtures.h"
#include "support/SqlFixtures.h"
#include "support/TestEnvironment.h"

#include "ai/AIAgentManager.h"
#include "app/MainWindow.h"
#include "app/TrayController.h"
#include "app/UIManager.h"
#include "app/widgets/AIAssistantWidget.h"
#include "cloud/ApiManager.h"
#include "core/AppSettings.h"
#include "core/ServerConfig.h"
#include "dock/DockManager.h"
#include "dock/InputHookThread.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"

#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QSemaphore>
#include <QTextEdit>
#include <QToolButton>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;
namespace sql = tivra::test::sql;

namespace {

constexpr int kUser = 4210;

Script script(int id, const QString &title, const QString &content)
{
    Script s;
    s.id = id;
    s.title = title;
    s.plainContent = content;
    return s;
}

// Stands in for the pipeline: records each request, reports one progress
// text and the chat it "read", and blocks the worker until the test releases
// it (or the request is cancelled).
struct HeldPipeline
{
    QMutex lock;
    QList<DockAssistPipelineInput> inputs;
    QSemaphore release;
    QList<DockAssistPipelineResult> results;  // one per release, in order
    QAtomicInt returned = 0;

    DockAssistPipelineResult run(const DockAssistPipelineInput &input)
    {
        {
            QMutexLocker l(&lock);
            inputs << input;
        }
        if (input.onStatus)
            input.onStatus(QStringLiteral("正在检索相关话术…"));
        if (input.onChatContext && input.targetWindow)
            input.onChatContext(QStringLiteral("[对方] 运费谁出"));
        while (!release.tryAcquire(1, 20)) {
            if (input.cancel.isCancelled())
                break;
        }
        // Answers as if it never saw the cancel: the manager must drop it.
        DockAssistPipelineResult result;
        {
            QMutexLocker l(&lock);
            if (!results.isEmpty())
                result = results.takeFirst();
        }
        returned.fetchAndAddOrdered(1);
        return result;
    }
    int started()
    {
        QMutexLocker l(&lock);
        return int(inputs.size());
    }
    void answer(const DockAssistPipelineResult &result)
    {
        {
            QMutexLocker l(&lock);
            results << result;
        }
        release.release();
    }
};

DockAssistPipelineResult suggestions(const QString &generated = QStringLiteral("运费我们出"))
{
    DockAssistPipelineResult r;
    r.recommendedScript = script(7, QStringLiteral("运费"), QStringLiteral("运费由卖家承担"));
    r.generatedScripts = {script(-10001, QString(), generated)};
    r.customerIntent = QStringLiteral("询问运费");
    r.customerEmotion = QStringLiteral("平静");
    r.urgency = QStringLiteral("低");
    return r;
}

QStringList floatingTips(QWidget *host)
{
    QStringList texts;
    for (QWidget *tip : host->findChildren<QWidget *>(QStringLiteral("FloatingTip"))) {
        if (auto *label = tip->findChild<QLabel *>())
            texts << label->text();
    }
    return texts;
}

// Every signal of the manager, in the order they came.
struct Trace : QObject
{
    QStringList events;
    QList<QList<Script>> scripts;

    explicit Trace(AIAgentManager *m)
    {
        connect(m, &AIAgentManager::tempScriptsGenerated, this, [this](const QList<Script> &s) {
            scripts << s;
            events << QStringLiteral("scripts:%1").arg(s.size());
        });
        connect(m, &AIAgentManager::analysisTagsReceived, this,
                [this](const QString &i, const QString &, const QString &) { events << QStringLiteral("tags:") + i; });
        connect(m, &AIAgentManager::contextFilled, this, [this](const QString &t) { events << QStringLiteral("context:") + t; });
        connect(m, &AIAgentManager::processingStarted, this, [this] { events << QStringLiteral("started"); });
        connect(m, &AIAgentManager::processingFinished, this, [this] { events << QStringLiteral("finished"); });
        connect(m, &AIAgentManager::progressMessage, this, [this](const QString &t) { events << QStringLiteral("progress:") + t; });
        connect(m, &AIAgentManager::error, this, [this](const QString &t) { events << QStringLiteral("error:") + t; });
        connect(m, &AIAgentManager::requestIgnored, this, [this](const QString &t) { events << QStringLiteral("ignored:") + t; });
    }
    bool has(const QString &event) const { return events.contains(event); }
};

} // namespace

class TestAiAssistant : public QObject
{
    Q_OBJECT

    // A WeChat and a QQ window; the dock attached to WeChat.
    struct Desk : aitest::DockedDesk
    {
        Desk() : DockedDesk(false) {}
    };

    HeldPipeline *m_held = nullptr;

    void ask(AIAgentManager &m, const QString &text, WindowId target)
    {
        m.handleAssistRequest(text, target, nullptr, nullptr, target != 0);
    }

private slots:
    void initTestCase()
    {
        ServerConfig::instance()->setCustomUrl(QStringLiteral("http://127.0.0.1:9"));
        ApiManager::instance()->setApiBaseUrl(QStringLiteral("http://127.0.0.1:9"));
        MainWindow::setNoticeHandler([](const QString &, const QString &) {});
        TrayController::setAvailabilityCheck([] { return true; });
        TrayController::setMessageSupportCheck([] { return true; });
        qApp->setQuitOnLastWindowClosed(false);
        QVERIFY(DatabaseManager::instance()->initialize(kUser));
    }
    void init()
    {
        m_held = new HeldPipeline;
        HeldPipeline *held = m_held;
        AIAgentManager::setPipelineRunnerForTesting([held](const DockAssistPipelineInput &in) { return held->run(in); });
    }
    void cleanup()
    {
        // Workers a test left blocked end before their pipeline goes.
        m_held->release.release(100);
        QThreadPool::globalInstance()->waitForDone();
        AIAgentManager::setPipelineRunnerForTesting({});
        delete m_held;
        m_held = nullptr;
        sql::exec("trigger", QStringLiteral("DROP TRIGGER IF EXISTS fail_insert"));
    }
    void cleanupTestCase()
    {
        InputHookThread::destroyInstance();
        DatabaseManager::destroyInstance();
    }

    // ------------------------------------------------------------ manager

    // A request while one runs is refused and the first one completes; its
    // progress and chat arrive, then scripts, tags and the end, in order.
    void secondRequestIsRefusedAndTheFirstCompletes()
    {
        Desk d;
        AIAgentManager m(DatabaseManager::instance());
        m.setScriptController(&d.controller);
        Trace t(&m);
        ask(m, QStringLiteral("  运费  "), d.wechat);
        QTRY_COMPARE(m_held->started(), 1);
        ask(m, QStringLiteral("别的"), d.wechat);
        QCOMPARE(t.events.takeLast(), QStringLiteral("ignored:请等待当前任务完成"));
        const DockAssistPipelineInput input = m_held->inputs.first();
        QCOMPARE(input.targetWindow, d.wechat);
        QCOMPARE(input.readMode, 1);
        QCOMPARE(input.manualText, QStringLiteral("运费"));
        QCOMPARE(input.connectionName, DatabaseManager::instance()->database().connectionName());

        m_held->answer(suggestions());
        QTRY_VERIFY(!m.isBusy());
        QCOMPARE(t.events, (QStringList{QStringLiteral("started"), QStringLiteral("progress:正在检索相关话术…"),
                                        QStringLiteral("context:[对方] 运费谁出"), QStringLiteral("scripts:2"),
                                        QStringLiteral("tags:询问运费"), QStringLiteral("finished")}));
        QCOMPARE(m_held->started(), 1);
        QCOMPARE(t.scripts.first().at(1).plainContent, QStringLiteral("运费我们出"));
    }

    // Without a dock, typed text reads no window; a request without a window
    // is shown even when the agent docks meanwhile. Refusals start nothing.
    void requestsWithoutADock()
    {
        Desk d;
        d.controller.setDockManager(nullptr);
        AIAgentManager m(DatabaseManager::instance());
        m.setScriptController(&d.controller);
        Trace t(&m);
        ask(m, QStringLiteral("   "), 0);
        QCOMPARE(t.events, QStringList{QStringLiteral("error:客户消息不能为空")});
        QCOMPARE(m_held->started(), 0);

        m.handleAssistRequest(QStringLiteral("运费"), d.wechat, nullptr, nullptr, false);
        QTRY_COMPARE(m_held->started(), 1);
        QCOMPARE(m_held->inputs.first().targetWindow, WindowId(0));
        QCOMPARE(m_held->inputs.first().readMode, 0);
        d.controller.setDockManager(d.dock.get());  // docked to WeChat meanwhile
        m_held->answer(suggestions());
        QTRY_VERIFY(t.has(QStringLiteral("finished")));
        QVERIFY(t.has(QStringLiteral("scripts:2")));
    }

    // The three ways a result goes stale: the dock moved to another window,
    // a cancel, and a cancel followed by a newer request (whose own result is
    // the only one shown).
    void staleResultsAreDropped()
    {
        Desk d;
        AIAgentManager m(DatabaseManager::instance());
        m.setScriptController(&d.controller);
        Trace t(&m);

        ask(m, QString(), d.wechat);
        QTRY_COMPARE(m_held->started(), 1);
        QVERIFY(d.dock->attachToWindowWithHandler(d.qq, d.dock->handlers().at(0), DockManager::Right, 0));
        m_held->answer(suggestions());
        QTRY_VERIFY(!m.isBusy());
        QCOMPARE(t.events.mid(t.events.size() - 2),
                 (QStringList{QStringLiteral("error:吸附目标已变更，请重试"), QStringLiteral("finished")}));
        QVERIFY(!t.has(QStringLiteral("scripts:2")));

        // Cancel: the end and "已取消" at once; the worker's late answer and
        // progress are dropped.
        ask(m, QString(), d.qq);
        QTRY_COMPARE(m_held->started(), 2);
        QTRY_VERIFY(t.has(QStringLiteral("context:[对方] 运费谁出")));
        t.events.clear();
        {
            QMutexLocker l(&m_held->lock);
            m_held->results << suggestions();
        }
        m.cancel();
        QCOMPARE(t.events, (QStringList{QStringLiteral("finished"), QStringLiteral("progress:已取消")}));
        QVERIFY(!m.isBusy());
        QTRY_COMPARE(m_held->returned.loadAcquire(), 2);  // the token stopped it
        QCoreApplication::processEvents();
        QCOMPARE(t.events.size(), 2);

        // A newer request while the cancelled one's answer is still on its way.
        t.events.clear();
        ask(m, QStringLiteral("发票"), d.qq);
        QTRY_COMPARE(m_held->started(), 3);
        m.cancel();
        ask(m, QStringLiteral("发票"), d.qq);
        QTRY_COMPARE(m_held->started(), 4);
        QTRY_COMPARE(m_held->returned.loadAcquire(), 3);  // the cancelled one, unanswered
        m_held->answer(suggestions(QStringLiteral("新的回答")));
        QTRY_VERIFY(!m.isBusy());
        QCOMPARE(t.scripts.size(), 1);
        QCOMPARE(t.scripts.first().at(1).plainContent, QStringLiteral("新的回答"));
        QCOMPARE(t.events.count(QStringLiteral("finished")), 2);  // the cancel's and the new request's

        // Cancel while idle emits nothing.
        t.events.clear();
        m.cancel();
        QVERIFY(t.events.isEmpty());
    }

    // The outcome of a finished request.
    void outcomes_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("withScripts");
        QTest::addColumn<QStringList>("expected");
        const QString timeout = QStringLiteral("网络异常或超时，请检查网络后重试");
        QTest::newRow("cloud time-out") << QString() << timeout << false
                                        << QStringList{QStringLiteral("error:") + timeout, QStringLiteral("finished")};
        QTest::newRow("error beats scripts") << QStringLiteral("无法读取 微信 聊天内容") << QString() << true
                                             << QStringList{QStringLiteral("error:无法读取 微信 聊天内容"),
                                                            QStringLiteral("finished")};
        QTest::newRow("notice with scripts shows them") << QString() << timeout << true
                                                        << QStringList{QStringLiteral("scripts:2"),
                                                                       QStringLiteral("tags:询问运费"),
                                                                       QStringLiteral("finished")};
        QTest::newRow("nothing found") << QString() << QString() << false
                                       << QStringList{QStringLiteral("error:未找到合适的话术"), QStringLiteral("finished")};
    }
    void outcomes()
    {
        QFETCH(QString, error);
        QFETCH(QString, notice);
        QFETCH(bool, withScripts);
        QFETCH(QStringList, expected);
        AIAgentManager m(DatabaseManager::instance());
        Trace t(&m);
        ask(m, QStringLiteral("运费"), 0);
        QTRY_COMPARE(m_held->started(), 1);
        DockAssistPipelineResult r = withScripts ? suggestions() : DockAssistPipelineResult();
        r.error = error;
        r.notice = notice;
        m_held->answer(r);
        QTRY_VERIFY(!m.isBusy());
        QCOMPARE(t.events.mid(2), expected);  // after "started" and the progress text
    }

    // ------------------------------------------------------------ view

    void viewButtonStates()
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        AIAssistantWidget view;
        view.resize(380, 420);
        view.show();
        QSignalSpy requested(&view, &AIAssistantWidget::generateRequested);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.resize(200, view.sizeHint().height());  // narrow: the hint needs more lines
        // The box fills its place above the button, whatever the hint needs.
        QWidget *box = view.inputEdit()->parentWidget();
        QTRY_COMPARE(view.inputEdit()->geometry(), box->rect());
        QTRY_VERIFY(box->geometry().bottom() < view.generateButton()->geometry().top());
        QVERIFY(view.hintLabel()->heightForWidth(view.hintLabel()->width()) <= view.hintLabel()->height());
        QVERIFY(!view.generateButton()->isEnabled());
        QVERIFY(view.clearButton()->isHidden());
        QVERIFY(!view.hintLabel()->isHidden());

        view.inputEdit()->setPlainText(QStringLiteral("   "));
        QVERIFY(!view.generateButton()->isEnabled());
        QVERIFY(view.clearButton()->isHidden());

        // Typed text outside docked mode: kept and asked trimmed.
        view.inputEdit()->setPlainText(QStringLiteral("  运费谁出 "));
        QVERIFY(view.hintLabel()->isHidden());
        QVERIFY(!view.clearButton()->isHidden());
        view.generateButton()->click();
        QCOMPARE(requested.takeFirst().at(0).toString(), QStringLiteral("运费谁出"));
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("正在检索相关话术…"));
        QCOMPARE(view.inputEdit()->toPlainText(), QStringLiteral("  运费谁出 "));
        QVERIFY(view.isBusy());
        QCOMPARE(view.generateButton()->text(), QStringLiteral("正在思考 0s"));
        QVERIFY(view.clearButton()->isHidden());
        fake.advance(1000);
        QTRY_COMPARE(view.generateButton()->text(), QStringLiteral("正在思考 1s"));
        view.clearButton()->click();  // ignored while busy
        QCOMPARE(view.inputEdit()->toPlainText(), QStringLiteral("  运费谁出 "));
        view.setInputText(QStringLiteral("别的"));  // the agent's own text stays
        QCOMPARE(view.inputEdit()->toPlainText(), QStringLiteral("  运费谁出 "));

        // The summary: blanks become hyphens; a status line replaces it.
        view.showRecommendation(QStringLiteral(" 询问运费 "), QStringLiteral("  "), QStringLiteral("高"));
        QVERIFY(!view.isBusy());
        QCOMPARE(view.generateButton()->text(), QStringLiteral("AI推荐话术"));
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("客户意图：询问运费\n情绪：- | 紧急度：高"));
        view.setStatusText(QStringLiteral("正在读取聊天内容…"));
        view.resize(400, 420);
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("正在读取聊天内容…"));

        // A long intent is cut at the right; the tooltip keeps it whole.
        const QString longIntent = QString(200, QChar(0x8BE2));
        view.showRecommendation(longIntent, QString(), QString());
        QVERIFY(view.statusLabel()->text().contains(QChar(0x2026)));
        QVERIFY(view.statusLabel()->toolTip().contains(longIntent));

        // Docked: an empty box may ask; the box is cleared and the text empty.
        view.setDocked(true);
        view.generateButton()->click();
        QCOMPARE(requested.takeFirst().at(0).toString(), QString());
        QVERIFY(view.inputEdit()->toPlainText().isEmpty());
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("正在读取聊天内容…"));
        view.showMessage(QStringLiteral("网络异常或超时，请检查网络后重试"));
        QVERIFY(!view.isBusy());
        QVERIFY(view.statusLabel()->text().isEmpty());
        QCOMPARE(floatingTips(&view), QStringList{QStringLiteral("网络异常或超时，请检查网络后重试")});
        view.setInputText(QStringLiteral("[对方] 在吗"));
        QCOMPARE(view.inputEdit()->toPlainText(), QStringLiteral("[对方] 在吗"));
    }

    // ------------------------------------------------------------ main window

    // Not docked: the typed text reaches the manager trimmed with target 0;
    // the suggestions become the temporary AI category's scripts and show
    // in the list; a time-out shows its text over the view.
    void mainWindowStoresSuggestionsAsTemporaryScripts()
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        {
            MainWindow window(DatabaseManager::instance());
            window.ensureWorkspaceManagers();
            window.buildStatusBarTools();
            window.createAiAgentManager();
            window.resize(400, 720);
            window.show();
            auto *button = window.findChild<QPushButton *>(QStringLiteral("assistantButton"));
            QVERIFY(button && !button->isHidden());
            button->click();
            AIAssistantWidget *view = window.uiManager()->assistantView();
            QVERIFY(view && view->isVisible());
            QVERIFY(!view->isDocked());

            view->inputEdit()->setPlainText(QStringLiteral("  运费谁出\n"));
            view->generateButton()->click();
            QTRY_COMPARE(m_held->started(), 1);
            QCOMPARE(m_held->inputs.first().manualText, QStringLiteral("运费谁出"));
            QCOMPARE(m_held->inputs.first().targetWindow, WindowId(0));
            QCOMPARE(m_held->inputs.first().readMode, 0);
            m_held->answer(suggestions());
            QTRY_VERIFY(!window.aiAgentManager()->isBusy());
            QTRY_VERIFY(!view->isBusy());
            QCOMPARE(view->statusLabel()->text(), QStringLiteral("客户意图：询问运费\n情绪：平静 | 紧急度：低"));

            const int category = window.scriptController()->getTemporaryAiCategoryId();
            QVERIFY(category >= 1);
            QCOMPARE(sql::column(QString(), QStringLiteral("SELECT plain_content FROM scripts WHERE category_id = ? "
                                                           "ORDER BY sort_order"),
                                 {category}),
                     (QStringList{QStringLiteral("运费由卖家承担"), QStringLiteral("运费我们出")}));

            // A failed save is logged and leaves the category empty (the
            // request's start emptied it).
            QVERIFY(sql::exec("trigger", QStringLiteral("CREATE TEMP TRIGGER fail_insert BEFORE INSERT ON scripts "
                                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("临时话术批量保存失败")));
            view->generateButton()->click();
            QTRY_COMPARE(m_held->started(), 2);
            m_held->answer(suggestions());
            QTRY_VERIFY(!window.aiAgentManager()->isBusy());
            QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM scripts WHERE category_id = ?"), {category})
                         .toInt(),
                     0);
            sql::exec("trigger", QStringLiteral("DROP TRIGGER IF EXISTS fail_insert"));

            // The cloud's time-out text floats over the view.
            view->generateButton()->click();
            QTRY_COMPARE(m_held->started(), 3);
            DockAssistPipelineResult timedOut;
            timedOut.notice = QStringLiteral("网络异常或超时，请检查网络后重试");
            m_held->answer(timedOut);
            QTRY_VERIFY(!view->isBusy());
            QTRY_VERIFY(floatingTips(view).contains(QStringLiteral("网络异常或超时，请检查网络后重试")));

            // A request left running when the window goes is dropped without a wait.
            view->generateButton()->click();
            QTRY_COMPARE(m_held->started(), 4);
        }
        InputHookThread::destroyInstance();
    }
};

TIVRA_TEST_MAIN(TestAiAssistant)
#include "tst_aiassistant.moc"
