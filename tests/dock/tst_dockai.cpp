// The dock search bar's AI recommendation on the fake desktop: one request at
// a time with progress and elapsed seconds, the result rows, results dropped
// when the dock moved to another window or the bar shut down, and a run of
// the real pipeline against the stand-in cloud (the docked window read by
// the vision stand-in, then the typed text as fallback).

#include "ai/AiTestSupport.h"
#include "ai/DockedDesk.h"
#include "support/FakeDesktopFixtures.h"
#include "support/SqlFixtures.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "dock/DockManager.h"
#include "dock/DockSearchBar.h"
#include "ui/panels/ScriptResultModel.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"

#include <QListWidget>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;
namespace sql = tivra::test::sql;

namespace {

constexpr int kUser = 4104;

Script script(int id, const QString &title, const QString &content)
{
    Script s;
    s.id = id;
    s.title = title;
    s.plainContent = content;
    return s;
}

// Stands in for the pipeline: records each request and blocks the worker
// until the test hands it a result (or the request is cancelled).
struct HeldPipeline
{
    QMutex lock;
    QList<DockAssistPipelineInput> inputs;
    QSemaphore release;
    DockAssistPipelineResult result;
    QAtomicInt returned = 0;
    bool sawCancel = false;
    // A step that cannot stop (capture, encoding, a store search): the
    // cancel is not looked at; the test's release ends it (or, should the
    // bar wait for it, the give-up below).
    bool ignoresCancel = false;

    DockAssistPipelineResult run(const DockAssistPipelineInput &input)
    {
        {
            QMutexLocker l(&lock);
            inputs << input;
        }
        if (input.onStatus)
            input.onStatus(QStringLiteral("正在检索相关话术…"));
        for (int polls = 0; !release.tryAcquire(1, 20); ++polls) {
            if (ignoresCancel ? polls >= 500 : input.cancel.isCancelled()) {
                QMutexLocker l(&lock);
                sawCancel = true;
                break;
            }
        }
        returned.fetchAndAddOrdered(1);
        QMutexLocker l(&lock);
        return result;
    }
    int started()
    {
        QMutexLocker l(&lock);
        return int(inputs.size());
    }
};

QStringList rowTexts(const ScriptResultModel *rows)
{
    QStringList out;
    for (int i = 0; i < rows->rowCount(); ++i)
        out << rows->index(i).data(DockSearchBar::TitleRole).toString() + QLatin1Char('|')
                   + rows->index(i).data(DockSearchBar::SourceRole).toString();
    return out;
}

} // namespace

class TestDockAi : public QObject
{
    Q_OBJECT

    // A WeChat main window and a QQ window; the dock attached to WeChat.
    struct Desk : aitest::DockedDesk
    {
        Desk() : DockedDesk(true) {}
        DockSearchBar *bar() { return dock->searchBar(); }
    };

    HeldPipeline *m_held = nullptr;

private slots:
    void init()
    {
        m_held = new HeldPipeline;
        HeldPipeline *held = m_held;
        DockSearchBar::setPipelineRunnerForTesting([held](const DockAssistPipelineInput &in) { return held->run(in); });
    }
    void cleanup()
    {
        DockSearchBar::setPipelineRunnerForTesting({});
        delete m_held;
        m_held = nullptr;
    }

    void oneRequestWithProgressThenRows()
    {
        Desk d;
        QCOMPARE(d.dock->targetWindow(), d.wechat);
        DockSearchBar *bar = d.bar();
        QVERIFY(bar);
        bar->searchInput()->setText(QStringLiteral("  运费谁出  "));
        QPushButton *button = bar->aiRecommendButton();
        d.dock->requestAiRecommend();
        QVERIFY(bar->isRecommendBusy());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("正在思考 0s"));
        QCOMPARE(bar->searchInput()->placeholderText(), QStringLiteral("正在读取聊天内容…"));
        QTRY_COMPARE(m_held->started(), 1);
        QTRY_COMPARE(bar->searchInput()->placeholderText(), QStringLiteral("正在检索相关话术…"));
        d.fake.advance(2000);
        QCOMPARE(button->text(), QStringLiteral("正在思考 2s"));
        bar->triggerAiRecommend();  // ignored while busy
        QCoreApplication::processEvents();

        const DockAssistPipelineInput input = m_held->inputs.first();
        QCOMPARE(input.targetWindow, d.wechat);
        QCOMPARE(input.manualText, QStringLiteral("运费谁出"));
        QCOMPARE(input.readMode, 1);
        QCOMPARE(input.platform, QStringLiteral("wechat"));

        m_held->result.recommendedScript = script(7, QStringLiteral("运费"), QStringLiteral("运费由卖家承担"));
        m_held->result.scripts = {script(8, QStringLiteral("包邮"), QStringLiteral("满99包邮"))};
        m_held->result.generatedScripts = {script(-10001, QString(), QStringLiteral("运费由卖家承担！")),
                                           script(-10002, QString(), QStringLiteral("亲，运费我们出"))};
        m_held->release.release();
        QTRY_VERIFY(!bar->isRecommendBusy());
        QCOMPARE(m_held->started(), 1);
        QCOMPARE(button->text(), QStringLiteral("AI 推荐"));
        QVERIFY(button->isEnabled());
        QCOMPARE(rowTexts(bar->resultModel()),
                 (QStringList{QStringLiteral("【AI推荐】 运费|1"), QStringLiteral("【AI推荐】 包邮|2"),
                              QStringLiteral("✨ AI生成 2|3")}));
        QVERIFY(!bar->resultContainer()->isHidden());
        QVERIFY(!bar->searchInput()->placeholderText().startsWith(QStringLiteral("正在")));
    }

    void resultForAnotherWindowIsDropped()
    {
        Desk d;
        DockSearchBar *bar = d.bar();
        d.dock->requestAiRecommend();
        QTRY_COMPARE(m_held->started(), 1);
        QVERIFY(d.dock->attachToWindowWithHandler(d.qq, d.dock->handlers().at(0), DockManager::Right, 0));
        QCOMPARE(d.dock->targetWindow(), d.qq);
        m_held->result.scripts = {script(8, QStringLiteral("包邮"), QStringLiteral("满99包邮"))};
        m_held->release.release();
        QTRY_VERIFY(!bar->isRecommendBusy());
        QCOMPARE(bar->resultModel()->rowCount(), 0);
        QVERIFY(bar->resultContainer()->isHidden());
    }

    void errorAndNoticeListNothing_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("notice");
        QTest::newRow("error") << QStringLiteral("无法读取 微信 聊天内容") << QString();
        QTest::newRow("notice") << QString() << QStringLiteral("登录已过期，请重新登录");
        QTest::newRow("nothing") << QString() << QString();
    }
    void errorAndNoticeListNothing()
    {
        QFETCH(QString, error);
        QFETCH(QString, notice);
        Desk d;
        DockSearchBar *bar = d.bar();
        d.dock->requestAiRecommend();
        QTRY_COMPARE(m_held->started(), 1);
        m_held->result.error = error;
        m_held->result.notice = notice;
        m_held->release.release();
        QTRY_VERIFY(!bar->isRecommendBusy());
        QCOMPARE(bar->resultModel()->rowCount(), 0);
        QVERIFY(bar->resultContainer()->isHidden());
    }

    // Shutting down cancels the running request without waiting for its
    // result; what it returns is shown nowhere.
    void shutdownCancelsTheRunningRequest()
    {
        Desk d;
        DockSearchBar *bar = d.bar();
        d.dock->requestAiRecommend();
        QTRY_COMPARE(m_held->started(), 1);
        bar->prepareForShutdown();
        QTRY_COMPARE(m_held->returned.loadAcquire(), 1);
        QVERIFY(m_held->sawCancel);
        QCoreApplication::processEvents();
        QCOMPARE(bar->resultModel()->rowCount(), 0);
    }

    // Quitting or closing the dock while the request is in a step that
    // cannot stop: the GUI thread goes on at once, the worker ends later on
    // its own and its result is shown nowhere.
    void shutdownNeverWaitsForTheWorker_data()
    {
        QTest::addColumn<bool>("closeDock");
        QTest::newRow("quit") << false;
        QTest::newRow("dock closed") << true;
    }
    void shutdownNeverWaitsForTheWorker()
    {
        QFETCH(bool, closeDock);
        m_held->ignoresCancel = true;
        Desk d;
        QPointer<DockSearchBar> bar = d.bar();
        d.dock->requestAiRecommend();
        QTRY_COMPARE(m_held->started(), 1);
        if (closeDock) {
            d.controller.setDockManager(nullptr);
            d.dock.reset();
            QVERIFY(!bar);
        } else {
            bar->prepareForShutdown();
        }
        QCOMPARE(m_held->returned.loadAcquire(), 0);
        {
            QMutexLocker l(&m_held->lock);
            m_held->result.scripts = {script(8, QStringLiteral("包邮"), QStringLiteral("满99包邮"))};
        }
        m_held->release.release();
        QTRY_COMPARE(m_held->returned.loadAcquire(), 1);
        QCoreApplication::processEvents();
        if (bar)
            QCOMPARE(bar->resultModel()->rowCount(), 0);
    }

    // The real pipeline from the bar against the stand-in cloud: the docked
    // WeChat window is captured and read, its unanswered question asked; when
    // a read finds nothing unanswered, the typed text is asked instead.
    void realPipelineFromTheDockedWindowAndFromTypedText()
    {
        DockSearchBar::setPipelineRunnerForTesting({});
        tivra::test::DevServerProcess server;
        QVERIFY(server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}));
        QVERIFY(aitest::signIn(server, QStringLiteral("docked")));
        QVERIFY(DatabaseManager::instance()->initialize(kUser));
        QVERIFY(sql::exec("script", QStringLiteral("INSERT INTO scripts (category_id, title, plain_content) "
                                                   "VALUES (1, '运费', '运费由卖家承担')")));
        server.request("POST", QStringLiteral("/__test/vision/answers"),
                       aitest::compact({{"operation", "extract-chat-context"},
                                        {"platform", "wechat"},
                                        {"answers", QJsonArray{QJsonObject{{"full_context", "[对方] 运费由卖家承担吗"},
                                                                           {"customer_messages", QJsonArray{"运费由卖家承担吗"}}},
                                                               QJsonObject{{"full_context", "[对方] 在吗\n[我方] 在的"}}}}}));
        Desk d;
        DockSearchBar *bar = d.bar();
        bar->searchInput()->setText(QStringLiteral("发票"));
        d.dock->requestAiRecommend();
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isRecommendBusy(), 30000);
        QCOMPARE(rowTexts(bar->resultModel()), QStringList{QStringLiteral("【AI推荐】 运费|1")});
        QCOMPARE(aitest::receivedImages(server).size(), 1);

        // The second read finds nothing unanswered: the typed question is asked.
        bar->searchInput()->setText(QStringLiteral("你好在吗"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no_usable_customer_msg")));
        d.dock->requestAiRecommend();
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isRecommendBusy(), 30000);
        QCOMPARE(rowTexts(bar->resultModel()),
                 (QStringList{QStringLiteral("✨ AI生成 1|3"), QStringLiteral("✨ AI生成 2|3"),
                              QStringLiteral("✨ AI生成 3|3")}));
        const QList<QJsonObject> asked = aitest::requestsTo(server, QStringLiteral("/api/v1/ai/auto-reply"));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(aitest::loggedBody(asked.last()).value("customer_message").toString(), QStringLiteral("你好在吗"));
        DatabaseManager::destroyInstance();
    }
};

TIVRA_TEST_MAIN(TestDockAi)
#include "tst_dockai.moc"
