#include "ImageTestSupport.h"
#include "cloud/CloudService.h"
#include "cloud/sync/SyncManager.h"
#include "cloud/sync/FrequentPhraseSyncHandler.h"
#include "cloud/sync/SyncService.h"
#include "storage/DatabaseManager.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QSqlQuery>
#include <QWidget>
#include <QTimer>

using namespace tivra::test::images;

namespace {

// The window around the sync manager, recording what the manager asks of it.
class TestHost : public QWidget, public SyncManagerHost {
    Q_OBJECT
public:
    SyncManager *manager = nullptr;
    QPointer<QObject> preloadProcessor;
    bool scriptManager = true;
    QStringList calls;          // in order
    QList<bool> syncingStates;
    int syncRequests = 0;

    QWidget *syncHostWidget() override { return this; }
    DatabaseManager *syncDatabaseManager() const override { return DatabaseManager::instance(); }
    SyncManager *syncManager() const override { return manager; }
    void refreshCategories() override { calls << QStringLiteral("refreshCategories"); }
    void refreshCurrentScripts() override { calls << QStringLiteral("refreshCurrentScripts"); }
    bool hasScriptManager() const override { return scriptManager; }
    void setScriptsSyncingState(bool syncing) override { syncingStates << syncing; }
    void freezeScriptListForReload() override { calls << QStringLiteral("freeze"); }
    void clearScriptCache() override { calls << QStringLiteral("clearCache"); }
    QObject *scriptPreloadProcessor() const override { return preloadProcessor.data(); }
    void preloadAllCategories() override { calls << QStringLiteral("preload"); }
    void saveTeamScope(CloudService *) override { calls << QStringLiteral("saveTeamScope"); }

    int count(const QString &call) const { return int(calls.count(call)); }

public slots:
    // What the main window does with a queued refresh request.
    void onSyncRequested()
    {
        ++syncRequests;
        if (!manager || !manager->syncService() || manager->isSyncing())
            return;
        manager->syncService()->performSync();
    }
};

// The phrase-list download of the real handler, which a test can make fail
// (after its reply, or refused at once).
class ScriptedPhraseList : public FrequentPhraseSyncHandler {
public:
    using FrequentPhraseSyncHandler::FrequentPhraseSyncHandler;
    int failures = 0;   // downloads still to fail
    bool refuseAtOnce = false;
    bool requestDownload() override
    {
        if (failures == 0)
            return FrequentPhraseSyncHandler::requestDownload();
        --failures;
        if (refuseAtOnce) {
            m_lastError = QStringLiteral("短语下载失败");
            return false;
        }
        const qint64 id = ++m_downloadRequestId;
        QTimer::singleShot(0, this, [this, id] {
            emit downloadCompleted(id, false, {}, QString(), QStringLiteral("短语下载失败"));
        });
        return true;
    }
};

class ServerSyncService : public SyncService {
public:
    ServerSyncService()
    {
        setHandlers(scriptSyncHandler(), categorySyncHandler(), new ScriptedPhraseList(this));
    }
};

QStringList floatingTips(QWidget *host)
{
    QStringList texts;
    for (QWidget *tip : host->findChildren<QWidget *>(QStringLiteral("FloatingTip"))) {
        if (auto *label = tip->findChild<QLabel *>())
            texts << label->text();
    }
    return texts;
}

void closeTips(QWidget *host)
{
    for (QWidget *tip : host->findChildren<QWidget *>(QStringLiteral("FloatingTip")))
        delete tip;
}

} // namespace

// The sync manager's commands, status and team-scope rebuilds, with the
// service running real syncs against the stand-in.
class TestSyncManager : public QObject {
    Q_OBJECT

private:
    ImageCloud m_cloud;
    TestHost *m_host = nullptr;
    int m_started = 0;
    int m_completed = 0;
    int m_failed = 0;

    SyncService *service() const { return m_host->manager->syncService(); }

    bool waitIdle(int timeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while ((m_host->manager->isSyncing() || service()->isSyncInProgress()) && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        QTest::qWait(100);
        return !m_host->manager->isSyncing();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
        m_cloud.connectClient();
        ApiManager::instance()->setAuthToken(QString());
        QVERIFY(DatabaseManager::instance()->initialize(int(m_cloud.userId)));

        m_host = new TestHost;
        m_host->resize(400, 300);
        m_host->manager = new SyncManager(m_host, new ServerSyncService, m_host);
        connect(service(), &SyncService::fullSyncStarted, this, [this] { ++m_started; });
        connect(service(), &SyncService::fullSyncCompleted, this, [this] { ++m_completed; });
        connect(service(), &SyncService::fullSyncFailed, this, [this] { ++m_failed; });

        // Signed out: nothing to sync.
        QAction *syncNow = m_host->manager->syncNowAction();
        QVERIFY(!syncNow->isEnabled());
        QCOMPARE(syncNow->toolTip(), QStringLiteral("云端同步 (未登录)"));
        QVERIFY(m_host->manager->syncSettingsAction()->isEnabled());

        // Signing in enables the command.
        QSignalSpy loggedIn(CloudService::instance(), &CloudService::loginSuccess);
        CloudService::instance()->login(m_cloud.username, QStringLiteral("pw"), false);
        QVERIFY(loggedIn.wait(20000));
        QVERIFY(syncNow->isEnabled());
        m_host->manager->updateSyncStatus();
        QCOMPARE(syncNow->toolTip(), QStringLiteral("云端同步 (已连接)"));
    }

    void init()
    {
        QVERIFY(waitIdle());
        m_cloud.server.clearFaults();
        m_cloud.server.clearRequestLog();
        m_host->calls.clear();
        m_host->syncingStates.clear();
        m_host->syncRequests = 0;
        m_host->preloadProcessor = nullptr;
        closeTips(m_host);
        m_started = m_completed = m_failed = 0;
    }

    void cleanupTestCase() { delete m_host; }

    void syncNowRunsOneSyncAndReloads()
    {
        auto *processor = new QObject(this);
        m_host->preloadProcessor = processor;
        QAction *syncNow = m_host->manager->syncNowAction();
        syncNow->trigger();
        QVERIFY(m_host->manager->isSyncing());
        QVERIFY(!syncNow->isEnabled());
        QCOMPARE(syncNow->toolTip(), QStringLiteral("云端同步 (同步中...)"));
        QCOMPARE(m_host->syncingStates.value(0), true);

        // A second request while it runs starts nothing.
        QTest::ignoreMessage(QtWarningMsg, "SyncManager::onSyncRequested - Sync already in progress");
        m_host->manager->onSyncRequested();

        QVERIFY(waitIdle());
        QCOMPARE(m_started, 1);
        QCOMPARE(m_completed, 1);
        QVERIFY(syncNow->isEnabled());
        QCOMPARE(syncNow->toolTip(), QStringLiteral("云端同步 (已连接)"));
        QCOMPARE(m_host->syncingStates.last(), false);
        QVERIFY(m_cloud.requests(QStringLiteral("/api/v1/categor")).size() >= 1);
        QVERIFY(floatingTips(m_host).isEmpty());
        delete processor;
    }

    void scriptsUpdateReloadsAndPreloadsOnItsProcessor()
    {
        auto *processor = new QObject(this);
        m_host->preloadProcessor = processor;
        emit service()->scriptsUpdated();
        QCOMPARE(m_host->calls, (QStringList{QStringLiteral("freeze"), QStringLiteral("clearCache"),
                                             QStringLiteral("refreshCurrentScripts")}));
        QTRY_COMPARE(m_host->count(QStringLiteral("preload")), 1);

        // The processor is gone before the preload is due: nothing runs.
        m_host->calls.clear();
        emit service()->scriptsUpdated();
        delete processor;
        // A later update on a live processor: its preload is due after the
        // dropped one would have been, and is the only one that runs.
        auto *live = new QObject(this);
        m_host->preloadProcessor = live;
        emit service()->scriptsUpdated();
        QTRY_COMPARE(m_host->count(QStringLiteral("preload")), 1);
        QCoreApplication::processEvents();
        QCOMPARE(m_host->count(QStringLiteral("preload")), 1);
        delete live;

        // No script manager: only the current scripts are reloaded.
        m_host->calls.clear();
        m_host->scriptManager = false;
        emit service()->scriptsUpdated();
        m_host->scriptManager = true;
        QCOMPARE(m_host->calls, QStringList{QStringLiteral("refreshCurrentScripts")});

        m_host->calls.clear();
        emit service()->categoriesUpdated();
        QCOMPARE(m_host->calls, QStringList{QStringLiteral("refreshCategories")});
        QCOMPARE(m_host->syncingStates, QList<bool>{true});
    }

    void failedSyncShowsATip()
    {
        m_cloud.server.injectFault(QStringLiteral("/api/v1/category-groups"), QStringLiteral("status"),
                                   {{QStringLiteral("status"), 500}, {QStringLiteral("count"), -1}});
        m_cloud.server.injectFault(QStringLiteral("/api/v1/syncs/incremental"), QStringLiteral("status"),
                                   {{QStringLiteral("status"), 500}, {QStringLiteral("count"), -1}});
        m_host->manager->onSyncRequested();
        QVERIFY(waitIdle(60000));
        QCOMPARE(m_failed, 1);
        QCOMPARE(m_host->syncingStates.last(), false);
        const QStringList tips = floatingTips(m_host);
        QCOMPARE(tips.size(), 1);
        QVERIFY2(tips.first().startsWith(QStringLiteral("云端同步失败：")), qPrintable(tips.first()));
    }

    void ordinaryRefreshGoesThroughTheWindow()
    {
        SyncManager::triggerCloudDataRefresh(nullptr, false);
        // Queued: the requesting page's handler returns first.
        QCOMPARE(m_host->syncRequests, 0);
        QTRY_COMPARE(m_host->syncRequests, 1);
        QVERIFY(waitIdle());
        QCOMPARE(m_started, 1);
        QCOMPARE(m_completed, 1);

        // While a sync runs, an ordinary refresh does nothing.
        m_host->manager->onSyncRequested();
        QVERIFY(m_host->manager->isSyncing());
        SyncManager::triggerCloudDataRefresh(nullptr, false);
        QVERIFY(waitIdle());
        QCOMPARE(m_host->syncRequests, 1);
        QCOMPARE(m_started, 2);
    }

    void teamScopeChangeRebuildsAndStoresTheScopeOnce()
    {
        SyncManager::triggerCloudDataRefresh(nullptr, true);
        QVERIFY(floatingTips(m_host).contains(QStringLiteral("团队权限已更新，正在同步最新内容...")));
        QVERIFY(m_host->manager->isSyncing());
        QVERIFY(waitIdle());
        QCOMPARE(m_completed, 1);
        QCOMPARE(m_host->count(QStringLiteral("saveTeamScope")), 1);
        // A full rebuild asks for every list, not the change set.
        QVERIFY(m_cloud.requests(QStringLiteral("/api/v1/syncs/incremental")).isEmpty());
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/frequent-phrases/list")).size(), 1);

        // The next ordinary sync does not store it again.
        m_host->manager->onSyncRequested();
        QVERIFY(waitIdle());
        QCOMPARE(m_completed, 2);
        QCOMPARE(m_host->count(QStringLiteral("saveTeamScope")), 1);
    }

    void teamScopeChangeDuringASyncQueuesOneRebuild_data()
    {
        QTest::addColumn<bool>("runningSyncFails");
        QTest::addColumn<bool>("failsAtOnce");
        QTest::newRow("running sync completes") << false << false;
        QTest::newRow("running sync fails at its last step") << true << false;
        QTest::newRow("running sync's last step is refused at once") << true << true;
    }

    void teamScopeChangeDuringASyncQueuesOneRebuild()
    {
        QFETCH(bool, runningSyncFails);
        QFETCH(bool, failsAtOnce);
        if (runningSyncFails) {
            // Both syncs download the whole (empty) library, so both end
            // with the phrase list: the first one fails there.
            DatabaseManager::instance()->database().exec(QStringLiteral("DELETE FROM scripts"));
            DatabaseManager::instance()->database().exec(QStringLiteral("DELETE FROM categories"));
            auto *phrases = static_cast<ScriptedPhraseList *>(service()->frequentPhraseSyncHandler());
            phrases->failures = 1;
            phrases->refuseAtOnce = failsAtOnce;
        }
        // Keep the ordinary sync running for a while.
        m_cloud.server.injectFault(QStringLiteral("/api/v1/*"), QStringLiteral("delay"),
                                   {{QStringLiteral("delay_ms"), 150}, {QStringLiteral("count"), 3}});
        m_host->manager->onSyncRequested();
        QVERIFY(m_host->manager->isSyncing());
        SyncManager::triggerCloudDataRefresh(nullptr, true);
        QVERIFY(m_host->manager->isFullRebuildQueued());
        QTest::ignoreMessage(QtInfoMsg, "SyncManager::triggerCloudDataRefresh - 已有排队中的全量重建，跳过");
        SyncManager::triggerCloudDataRefresh(nullptr, true);

        QTRY_COMPARE_WITH_TIMEOUT(m_completed + m_failed, 2, 30000);
        QVERIFY(waitIdle());
        QCOMPARE(m_started, 2);
        QCOMPARE(m_failed, runningSyncFails ? 1 : 0);
        QCOMPARE(m_completed, runningSyncFails ? 1 : 2);
        QVERIFY(!m_host->manager->isFullRebuildQueued());
        QCOMPARE(m_host->count(QStringLiteral("saveTeamScope")), 1);
    }

    void failedRebuildDoesNotStoreTheScope()
    {
        m_cloud.server.injectFault(QStringLiteral("/api/v1/category-groups"), QStringLiteral("status"),
                                   {{QStringLiteral("status"), 500}, {QStringLiteral("count"), -1}});
        SyncManager::triggerCloudDataRefresh(nullptr, true);
        QVERIFY(waitIdle(60000));
        QCOMPARE(m_failed, 1);
        QVERIFY(floatingTips(m_host).filter(QStringLiteral("云端同步失败：")).size() == 1);
        m_cloud.server.clearFaults();

        m_host->manager->onSyncRequested();
        QVERIFY(waitIdle());
        QCOMPARE(m_completed, 1);
        QCOMPARE(m_host->count(QStringLiteral("saveTeamScope")), 0);
    }

    void inertSlotsChangeNothing()
    {
        SyncManager *manager = m_host->manager;
        const QString tooltip = manager->syncNowAction()->toolTip();
        manager->onDataUpdated(QStringLiteral("local_data"), 0);
        manager->onSyncProgress(QStringLiteral("正在同步"));
        manager->onAutoSyncToggled(true);
        manager->resetForRelogin();
        QCOMPARE(m_host->calls, QStringList());
        QVERIFY(!manager->isSyncing());
        QCOMPARE(manager->syncNowAction()->toolTip(), tooltip);
        QCOMPARE(m_started, 0);
    }
};

TIVRA_TEST_MAIN(TestSyncManager)
#include "tst_syncmanager.moc"
