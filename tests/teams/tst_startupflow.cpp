// The start-up flow after login, with stand-ins for the window, the login
// panel and the sync manager, and the real account service, local database
// and (where a road downloads) sync facade against the devserver: a fresh
// library, an existing one, a team-scope change and its rebuild, the fatal
// stops, failed downloads, a busy sync manager, dock mode and late contexts.

#include "StartupFakes.h"
#include "TeamsTestSupport.h"
#include "cloud/AuthFlowCoordinator.h"
#include "cloud/CloudService.h"
#include "cloud/StartupFlowController.h"
#include "cloud/sync/SyncManager.h"
#include "cloud/sync/SyncService.h"
#include "core/DeviceIdManager.h"
#include "core/Global.h"
#include "storage/DatabaseManager.h"
#include "support/FakeSync.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTimer>

using tivra::test::DevServerProcess;
using namespace tivra::test::teams;
using namespace tivra::test::startup;
using tivra::test::session::requestsTo;

namespace {

// Answers every phrase-list download at once with an empty list.
class EmptyPhraseHandler : public FrequentPhraseSyncHandler {
public:
    using FrequentPhraseSyncHandler::FrequentPhraseSyncHandler;
    bool requestDownload() override
    {
        QTimer::singleShot(0, this, [this] { emit downloadCompleted(0, true, {}, QString(), QString()); });
        return true;
    }
};

// The real facade with its real downloader; the phrase list is left out of
// these roads (empty), the script and category writes are not used.
class PhraselessSyncService : public SyncService {
public:
    PhraselessSyncService()
    {
        setHandlers(new tivra::test::FakeScriptSyncHandler(this), new tivra::test::FakeCategorySyncHandler(this),
                    new EmptyPhraseHandler(this));
    }
};

// The main window's side of the real sync manager, reduced to what a sync
// needs here.
class StubSyncManagerHost : public SyncManagerHost {
public:
    QWidget widget;
    SyncManager *manager = nullptr;
    QWidget *syncHostWidget() override { return &widget; }
    DatabaseManager *syncDatabaseManager() const override { return DatabaseManager::instance(); }
    SyncManager *syncManager() const override { return manager; }
    void refreshCategories() override {}
    void refreshCurrentScripts() override {}
    bool hasScriptManager() const override { return false; }
    void setScriptsSyncingState(bool) override {}
    void freezeScriptListForReload() override {}
    void clearScriptCache() override {}
    QObject *scriptPreloadProcessor() const override { return nullptr; }
    void preloadAllCategories() override {}
    void saveTeamScope(CloudService *cloud) override { StartupFlowController::saveTeamScope(cloud); }
};

} // namespace

class TestStartupFlow : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    Fixture *m_fx = nullptr;
    CloudService *m_cloud = nullptr;
    FakeHost *m_host = nullptr;
    FakePanel *m_panel = nullptr;
    FakeServices *m_services = nullptr;   // owned by the controller
    StartupFlowController *m_flow = nullptr;

    DatabaseManager *db() const { return DatabaseManager::instance(); }

    bool login(const Account &account)
    {
        return tivra::test::session::loginAndWait(m_cloud, account.name, kPassword, false);
    }

    // A sync facade with the real downloader against the devserver.
    StartupSync *realSync(QObject *parent)
    {
        auto *service = new PhraselessSyncService();
        service->setDatabaseManager(db());
        service->setCloudService(m_cloud);
        auto *adapter = new SyncServiceStartupSync(service, parent);
        service->setParent(adapter);
        return adapter;
    }

    StartupFlowController *makeFlow(bool dock = false, bool autostart = false)
    {
        m_services = new FakeServices();
        m_services->loginPhaseSync = [this](QObject *parent) { return realSync(parent); };
        m_flow = new StartupFlowController(m_host, m_cloud, db(), dock, autostart, nullptr, m_services);
        return m_flow;
    }

    // The manager's facade: the real one against the devserver.
    void useRealManagerSync()
    {
        m_host->makeService = [this]() -> StartupSync * { return realSync(m_host); };
    }

    FakeSync *useFakeManagerSync(FakeSync::Mode mode = FakeSync::Manual)
    {
        auto *sync = new FakeSync(m_host);
        sync->mode = mode;
        m_host->makeService = [sync]() -> StartupSync * { return sync; };
        return sync;
    }

    // Opens the signed-in user's local database as the flow will.
    void openLocal()
    {
        const CloudService::UserInfo user = m_cloud->currentUser();
        if (!(db()->isInitialized() && db()->currentUserId() == user.userId))
            QVERIFY(db()->initialize(user.userId, user.username));
    }

    int insertLocalCategory(const QString &name)
    {
        QSqlQuery q(db()->database());
        q.prepare(QStringLiteral("INSERT INTO categories (name, sort_order) VALUES (?, 1)"));
        q.addBindValue(name);
        return q.exec() ? q.lastInsertId().toInt() : -1;
    }

    // A local script "本地话术" in a new local category "本地分类".
    bool insertLocalScript()
    {
        QSqlQuery q(db()->database());
        return q.exec(QStringLiteral("INSERT INTO scripts (category_id, title) VALUES (%1, '本地话术')")
                          .arg(insertLocalCategory(QStringLiteral("本地分类"))));
    }

    int localCount(const QString &table)
    {
        QSqlQuery q(db()->database());
        return q.exec(QStringLiteral("SELECT COUNT(1) FROM ") + table) && q.next() ? q.value(0).toInt() : -1;
    }

    void storeScope(int userId, int teamId, const QString &type, const QString &policy)
    {
        QSettings *s = m_cloud->settings();
        const QString g = QStringLiteral("cloud/team_scope/%1/").arg(userId);
        s->setValue(g + "initialized", true);
        s->setValue(g + "team_id", teamId);
        s->setValue(g + "account_type", type);
        s->setValue(g + "content_policy", policy);
    }

    QString storedScope(int userId)
    {
        QSettings *s = m_cloud->settings();
        const QString g = QStringLiteral("cloud/team_scope/%1/").arg(userId);
        if (!s->value(g + "initialized", false).toBool())
            return QStringLiteral("none");
        return QStringLiteral("%1/%2/%3")
            .arg(s->value(g + "team_id").toInt())
            .arg(s->value(g + "account_type").toString(), s->value(g + "content_policy").toString());
    }

    QString currentScope() const
    {
        const AccountContext c = m_cloud->accountContext();
        return QStringLiteral("%1/%2/%3").arg(c.teamId).arg(c.accountType, c.contentPolicy);
    }

    bool finalized() const { return m_host->calls.contains(QStringLiteral("hideAuthPanel")); }

    void seedCloud(const Account &a, int groups, int categories, int scripts, qint64 teamId = 0)
    {
        const auto r = m_server.request("POST", QStringLiteral("/__test/library/seed"),
                                        toJson({{"username", a.name},
                                                {"groups", groups},
                                                {"categories_per_group", categories},
                                                {"scripts_per_category", scripts},
                                                {"team_id", teamId}}));
        QCOMPARE(r.status, 200);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tivra::test::session::startServer(m_server));
        tivra::test::session::useServer(m_server);
        DeviceIdManager::instance()->storeDeviceId(QStringLiteral("startup-test-device"));
        m_fx = new Fixture(m_server);
    }

    void cleanupTestCase() { delete m_fx; }

    void init()
    {
        tivra::test::session::clearCloudSettings();
        m_cloud = tivra::test::session::freshService(m_server);
        m_host = new FakeHost();
        m_panel = new FakePanel();
        preloadedCategories.clear();
    }

    void cleanup()
    {
        delete m_flow;
        m_flow = nullptr;
        delete m_panel;
        delete m_host;
        delete m_cloud;
        m_services = nullptr;
    }

    void progressTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("batch of images") << "正在下载图片包 45% | 批次 2/3" << "正在下载图片包 45% | 批次 2/3";
        QTest::newRow("batch, other start") << "批次 2/3" << "正在下载图片（批次 2/3）";
        QTest::newRow("image percent") << "正在下载图片 30%" << "正在下载图片 30%";
        QTest::newRow("image package") << "开始：正在下载图片包" << "开始：正在下载图片包";
        QTest::newRow("single images") << "正在下载图片 3/10" << "正在下载图片…";
        QTest::newRow("all categories") << "正在从云端同步所有分类和话术..." << "正在同步分类…";
        QTest::newRow("groups") << "正在下载一级分类" << "正在同步分类…";
        QTest::newRow("scripts") << "正在下载话术 2/5" << "正在下载话术…";
        QTest::newRow("anything else") << "正在确认同步" << QString();
    }

    void progressTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(StartupFlowController::mapProgressText(text), shown);
    }

    // No local data: the whole library comes down before the workspace is
    // built, and no incremental sync follows.
    void freshLibraryIsDownloadedFirst()
    {
        const Account user = m_fx->account("fresh");
        seedCloud(user, 2, 2, 2);
        QVERIFY(login(user));
        useRealManagerSync();
        makeFlow()->start(m_panel);
        QTRY_VERIFY_WITH_TIMEOUT(finalized(), 15000);

        QCOMPARE(m_services->loginPhaseSyncsCreated, 1);
        QCOMPARE(m_panel->messages.first(), QStringLiteral("正在同步云端数据"));
        QVERIFY(m_panel->messages.contains(QStringLiteral("正在同步分类…")));
        QVERIFY(m_panel->messages.contains(QStringLiteral("正在准备数据，请稍等")));
        QVERIFY(m_panel->errors.isEmpty());
        QCOMPARE(m_panel->resets, 1);
        QCOMPARE(m_host->preheats.size(), 1);
        QCOMPARE(m_host->preheats.first().size(), 4);
        QCOMPARE(localCount("categories"), 4);
        QCOMPARE(localCount("scripts"), 8);
        QCOMPARE(m_host->calls, (QStringList{"completeFirstShow", "show", "activate", "disableBackgroundPrebuild",
                                             "hideAuthPanel"}));
        QCOMPARE(storedScope(user.id), currentScope());
        QCOMPARE(requestsTo(m_server, "GET", "/api/v1/syncs/incremental").size(), 0);
    }

    void emptyCloudLibraryGivesAnEmptyWorkspace()
    {
        const Account user = m_fx->account("empty");
        QVERIFY(login(user));
        useRealManagerSync();
        makeFlow()->start(m_panel);
        QTRY_VERIFY_WITH_TIMEOUT(finalized(), 15000);
        QCOMPARE(m_host->preheats.size(), 1);
        QVERIFY(m_host->preheats.first().isEmpty());
    }

    // Local data: the workspace shows the stored categories at once, the
    // overlay stays while the incremental sync runs and goes when it ends.
    void existingLibrarySyncsAfterTheWorkspace()
    {
        const Account user = m_fx->account("existing");
        seedCloud(user, 1, 1, 1);
        QVERIFY(login(user));
        openLocal();
        QVERIFY(insertLocalScript());
        useRealManagerSync();
        QVERIFY(m_server.injectFault("/api/v1/syncs/incremental", "delay", {{"delay_ms", 400}}));
        makeFlow()->start(m_panel);

        QCOMPARE(m_services->loginPhaseSyncsCreated, 0);
        QCOMPARE(m_host->preheats.size(), 1);
        QCOMPARE(m_host->preheats.first().size(), 1);
        QCOMPARE(m_host->preheats.first().first().name, QStringLiteral("本地分类"));
        QVERIFY(m_panel->messages.contains(QStringLiteral("正在同步最新数据")));
        QVERIFY(!finalized());
        // An import the last run left unfinished is told once the sync has
        // brought the library, not before.
        QCOMPARE(m_services->unfinishedImportOffers, 0);
        QTRY_VERIFY_WITH_TIMEOUT(finalized(), 15000);
        QTRY_COMPARE(m_services->unfinishedImportOffers, 1);
        QCOMPARE(requestsTo(m_server, "GET", "/api/v1/syncs/incremental").size(), 1);
        QCOMPARE(localCount("categories"), 2);
        QCOMPARE(storedScope(user.id), currentScope());
    }

    void failedIncrementalSyncStillRemovesTheOverlay()
    {
        const Account user = m_fx->account("existing");
        QVERIFY(login(user));
        openLocal();
        insertLocalCategory(QStringLiteral("本地分类"));
        FakeSync *sync = useFakeManagerSync(FakeSync::Fail);
        makeFlow()->start(m_panel);
        QCOMPARE(sync->syncs, 1);
        QVERIFY(finalized());
        QCOMPARE(m_panel->resets, 1);
    }

    // The stored scope against the account's context; a change rebuilds the
    // library through the sync manager before the overlay goes.
    void teamScopeAtStartup_data()
    {
        QTest::addColumn<QString>("stored");   // "none", "same", "personal", "policy"
        QTest::addColumn<bool>("rebuild");
        QTest::newRow("nothing stored") << "none" << false;
        QTest::newRow("same scope") << "same" << false;
        QTest::newRow("was personal") << "personal" << true;
        QTest::newRow("only the policy differs") << "policy" << true;
    }

    void teamScopeAtStartup()
    {
        QFETCH(QString, stored);
        QFETCH(bool, rebuild);
        const Account owner = m_fx->account("owner", "team");
        const Account member = m_fx->account("member");
        const qint64 teamId = m_fx->team(owner, {member}, QStringLiteral("team_only"));
        QVERIFY(login(member));
        openLocal();
        insertLocalCategory(QStringLiteral("旧分类"));
        if (stored == "same")
            storeScope(member.id, int(teamId), "team_member", "team_only");
        else if (stored == "personal")
            storeScope(member.id, 0, "personal", "both_visible");
        else if (stored == "policy")
            storeScope(member.id, int(teamId), "team_member", "both_visible");

        FakeSync *sync = useFakeManagerSync();
        makeFlow()->start(m_panel);
        QCOMPARE(m_host->preheats.size(), 1);
        QCOMPARE(m_host->preheats.first().isEmpty(), rebuild);
        QCOMPARE(sync->fullSyncs, rebuild ? 1 : 0);
        QCOMPARE(sync->syncs, rebuild ? 0 : 1);
        QCOMPARE(m_panel->messages.last(), rebuild ? QStringLiteral("正在重建团队数据…") : QStringLiteral("正在同步最新数据"));
        if (rebuild)
            QCOMPARE(storedScope(member.id), stored == "personal" ? QStringLiteral("0/personal/both_visible")
                                                                  : QString::number(teamId) + "/team_member/both_visible");
        QVERIFY(!finalized());

        sync->progress(QStringLiteral("正在下载话术 1/3"));
        QCOMPARE(m_panel->messages.last(), QStringLiteral("正在下载话术…"));
        sync->complete();
        QVERIFY(finalized());
        QCOMPARE(storedScope(member.id), currentScope());
    }

    // A failed rebuild removes the overlay but keeps the old scope, so the
    // next start compares again.
    void failedRebuildKeepsTheOldScope()
    {
        const Account owner = m_fx->account("owner", "team");
        const Account member = m_fx->account("member");
        m_fx->team(owner, {member});
        QVERIFY(login(member));
        openLocal();
        insertLocalCategory(QStringLiteral("旧分类"));
        storeScope(member.id, 0, "personal", "both_visible");
        FakeSync *sync = useFakeManagerSync();
        makeFlow()->start(m_panel);
        sync->fail(QStringLiteral("下载失败"));
        QVERIFY(finalized());
        QCOMPARE(storedScope(member.id), QStringLiteral("0/personal/both_visible"));
    }

    // The rebuild for real: the member's local rows of the old scope give way
    // to what the team and the member's own library hold in the cloud.
    void rebuildAgainstTheCloud()
    {
        const Account owner = m_fx->account("owner", "team");
        const Account member = m_fx->account("member");
        const qint64 teamId = m_fx->team(owner, {member});
        seedCloud(owner, 1, 2, 1, teamId);
        seedCloud(member, 1, 1, 1);
        QVERIFY(login(member));
        openLocal();
        insertLocalCategory(QStringLiteral("只在本机"));
        storeScope(member.id, 0, "personal", "both_visible");
        useRealManagerSync();
        makeFlow()->start(m_panel);
        QTRY_VERIFY_WITH_TIMEOUT(finalized(), 15000);
        QCOMPARE(localCount("categories"), 3);
        QSqlQuery q(db()->database());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(1) FROM categories WHERE name = '只在本机'")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QCOMPARE(storedScope(member.id), QString::number(teamId) + "/team_member/both_visible");
    }

    void fatalStops_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("stop");
        QTest::newRow("nobody signed in") << "user" << "用户信息错误|无法获取用户信息，应用将退出。";
        // The store names the place it cannot write.
        QTest::newRow("database cannot open") << "database" << "数据库错误|无法写入本机数据位置：\n";
        QTest::newRow("no image store") << "images" << "系统错误|无法初始化图片文件管理器，应用将退出。";
    }

    void fatalStops()
    {
        QFETCH(QString, failure);
        QFETCH(QString, stop);
        const Account user = m_fx->account("fatal");
        if (failure != "user")
            QVERIFY(login(user));
        QString path;
        if (failure == "database") {
            // A folder where the database file belongs cannot be opened.
            path = Global::getDatabasePath(user.id, m_cloud->currentUser().username);
            QVERIFY(QDir().mkpath(path));
        }
        makeFlow();
        m_services->imageStore = failure != "images";
        m_flow->start(m_panel);
        if (failure == "database") {
            QCOMPARE(m_services->fatalStops.size(), 1);
            QVERIFY(m_services->fatalStops.first().startsWith(stop));
            QVERIFY(m_services->fatalStops.first().contains(QDir::toNativeSeparators(path)));
        } else {
            QCOMPARE(m_services->fatalStops, QStringList{stop});
        }
        QCOMPARE(m_services->loginPhaseSyncsCreated, 0);
        QVERIFY(m_host->preheats.isEmpty());
        // After a stop nothing of the flow runs, also not for a late context.
        emit m_cloud->accountContextUpdated(m_cloud->accountContext());
        m_flow->start(m_panel);
        QCOMPARE(m_services->fatalStops.size(), 1);
    }

    // A local library whose upgrade fails does not lock the user out: the
    // flow tells them once and goes on with the file as it was.
    void failedUpgradeWarnsAndGoesOn()
    {
        const Account user = m_fx->account("oldfile");
        QVERIFY(login(user));
        // Another account's file is open, so the flow opens this one afresh.
        QVERIFY(db()->reopenForUser(user.id + 1000));
        const QString path = Global::getDatabasePath(user.id, m_cloud->currentUser().username);
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            // Version 1 with tables the upgrade cannot complete.
            QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("oldfile"));
            file.setDatabaseName(path);
            QVERIFY(file.open());
            QSqlQuery q(file);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT)")));
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE scripts (id INTEGER PRIMARY KEY, category_id INTEGER, title TEXT)")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 1")));
            file.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("oldfile"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("数据库结构不完整")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("数据库结构升级失败，但继续运行")));
        makeFlow();
        m_flow->start(m_panel);
        QVERIFY(m_services->fatalStops.isEmpty());
        QCOMPARE(m_services->warnings.size(), 1);
        QVERIFY(m_services->warnings.first().startsWith(QStringLiteral("数据库警告|")));
        QVERIFY(db()->isInitialized());
        QCOMPARE(db()->currentUserId(), user.id);
    }

    // A failed first download without local data keeps the overlay with an
    // error; the next login runs the download again.
    void failedFirstDownloadWaitsForTheNextLogin()
    {
        const Account user = m_fx->account("retry");
        seedCloud(user, 1, 1, 1);
        QVERIFY(login(user));
        useRealManagerSync();
        QVERIFY(m_server.injectFault("/api/v1/category-groups", "status", {{"status", 500}}));
        makeFlow()->start(m_panel);
        QTRY_COMPARE_WITH_TIMEOUT(m_panel->errors, QStringList{"无法加载数据，请检查网络后重新点击登录"}, 15000);
        QVERIFY(m_host->preheats.isEmpty());
        QVERIFY(!finalized());
        QCOMPARE(localCount("categories"), 0);

        m_panel->prepareLogin();
        QTRY_VERIFY_WITH_TIMEOUT(finalized(), 15000);
        QCOMPARE(m_services->loginPhaseSyncsCreated, 2);
        QCOMPARE(m_host->preheats.size(), 1);
        QCOMPARE(m_host->preheats.first().size(), 1);
    }

    // A failed first download that left data behind falls back to it: the
    // workspace shows and the incremental sync tries again.
    void failedFirstDownloadWithDataFallsBack()
    {
        const Account user = m_fx->account("fallback");
        QVERIFY(login(user));
        makeFlow();
        m_services->loginPhaseSync = [this](QObject *parent) -> StartupSync * {
            auto *sync = new FakeSync(parent);
            sync->mode = FakeSync::Fail;
            sync->onStart = [this] { insertLocalCategory(QStringLiteral("残留分类")); };
            return sync;
        };
        FakeSync *managerSync = useFakeManagerSync(FakeSync::Complete);
        m_flow->start(m_panel);
        QCOMPARE(m_host->preheats.size(), 1);
        QCOMPARE(m_host->preheats.first().size(), 1);
        QCOMPARE(managerSync->syncs, 1);
        QVERIFY(finalized());
        QVERIFY(m_panel->errors.isEmpty());
    }

    // A second start while the first run's download is running: the old
    // download's late end changes nothing.
    void secondStartDropsTheFirstDownload()
    {
        const Account user = m_fx->account("twice");
        QVERIFY(login(user));
        makeFlow();
        QList<QPointer<FakeSync>> made;
        m_services->loginPhaseSync = [&made](QObject *parent) -> StartupSync * {
            auto *sync = new FakeSync(parent);
            made.append(sync);
            return sync;
        };
        useFakeManagerSync(FakeSync::Complete);
        m_flow->start(m_panel);
        QPointer<FakeSync> first = made.first();
        m_flow->start(m_panel);
        QCOMPARE(made.size(), 2);
        if (first)
            first->complete();
        QVERIFY(m_host->preheats.isEmpty());
        QTRY_VERIFY(first.isNull());
        made.last()->complete();
        QCOMPARE(m_host->preheats.size(), 1);
        QVERIFY(finalized());
    }

    // The sync manager is already syncing as the workspace appears: the flow
    // waits for that sync's end, then runs its own.
    void busySyncManagerIsWaitedFor()
    {
        const Account user = m_fx->account("busy");
        QVERIFY(login(user));
        openLocal();
        insertLocalCategory(QStringLiteral("本地分类"));
        FakeSync *sync = useFakeManagerSync();
        m_host->onPreheat = [this, sync] {
            m_host->manager.syncing = true;
            sync->inProgress = true;
        };
        makeFlow()->start(m_panel);
        QCOMPARE(m_panel->messages.last(), QStringLiteral("正在同步最新数据"));
        QCOMPARE(sync->syncs, 0);
        QVERIFY(!finalized());

        m_host->manager.syncing = false;
        sync->complete();
        QTRY_COMPARE(sync->syncs, 1);
        QVERIFY(!finalized());
        sync->complete();
        QVERIFY(finalized());
    }

    // The overlay goes while the manager's facade is busy: the update check
    // waits for the end of that sync, and asks again after every later end.
    void updateCheckFollowsTheRunningSync()
    {
        const Account user = m_fx->account("updates");
        QVERIFY(login(user));
        makeFlow();
        m_services->loginPhaseSync = [](QObject *parent) -> StartupSync * {
            auto *sync = new FakeSync(parent);
            sync->mode = FakeSync::Complete;
            return sync;
        };
        FakeSync *managerSync = useFakeManagerSync();
        m_host->onPreheat = [managerSync] { managerSync->inProgress = true; };
        m_flow->start(m_panel);
        QVERIFY(finalized());
        QTest::qWait(200);
        QCOMPARE(m_services->updateChecks, 0);
        managerSync->complete();
        QTRY_COMPARE_WITH_TIMEOUT(m_services->updateChecks, 1, 3000);
        managerSync->fail(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(m_services->updateChecks, 2, 4000);
    }

    // The real sync manager behind its adapter, busy with a sync of its own
    // as the workspace appears: the flow's incremental sync follows that one.
    void realSyncManagerBusyAtTheWorkspace()
    {
        const Account user = m_fx->account("manager");
        seedCloud(user, 1, 1, 1);
        QVERIFY(login(user));
        openLocal();
        QVERIFY(insertLocalScript());
        QVERIFY(m_server.injectFault("/api/v1/syncs/incremental", "delay", {{"delay_ms", 300}, {"count", 2}}));

        StubSyncManagerHost syncHost;
        std::unique_ptr<SyncManagerStartupAdapter> adapter;
        m_host->makeManager = [&]() -> StartupSyncManager * {
            auto *service = new PhraselessSyncService();
            service->setDatabaseManager(db());
            service->setCloudService(m_cloud);
            syncHost.manager = new SyncManager(&syncHost, service, m_host);
            adapter = std::make_unique<SyncManagerStartupAdapter>(syncHost.manager);
            return adapter.get();
        };
        m_host->onPreheat = [this, &syncHost] {
            m_host->createManager();
            syncHost.manager->syncService()->performSync();   // the manager's own sync
        };
        makeFlow()->start(m_panel);
        QVERIFY(syncHost.manager->isSyncing());
        QVERIFY(!finalized());
        QTRY_VERIFY_WITH_TIMEOUT(finalized(), 15000);
        QCOMPARE(requestsTo(m_server, "GET", "/api/v1/syncs/incremental").size(), 2);
        QVERIFY(!syncHost.manager->isSyncing());
        QCOMPARE(storedScope(user.id), currentScope());
        delete syncHost.manager;
    }

    // Dock mode: no panel, the database's user stands in for the account, no
    // activation; a context that arrives later is compared once.
    void dockModeComparesALateContextOnce()
    {
        const Account member = m_fx->account("dock");
        QVERIFY(db()->initialize(int(member.id), member.name));
        insertLocalCategory(QStringLiteral("本地分类"));
        storeScope(member.id, 0, "personal", "both_visible");
        FakeSync *sync = useFakeManagerSync(FakeSync::Complete);
        makeFlow(true)->start(nullptr);
        QVERIFY(m_services->fatalStops.isEmpty());
        QCOMPARE(m_host->preheats.size(), 1);
        QCOMPARE(m_host->preheats.first().size(), 1);
        QCOMPARE(m_host->calls, (QStringList{"completeFirstShow", "show", "disableBackgroundPrebuild"}));
        QCOMPARE(sync->fullSyncs, 0);

        m_cloud->parseAccountContext({{"account_type", "team_member"}, {"team_id", 77},
                                      {"team_subscription", QJsonObject{{"content_policy", "team_only"}}}});
        emit m_cloud->accountContextUpdated(m_cloud->accountContext());
        QCOMPARE(sync->fullSyncs, 1);
        QCOMPARE(storedScope(member.id), QStringLiteral("77/team_member/team_only"));
        emit m_cloud->accountContextUpdated(m_cloud->accountContext());
        QCOMPARE(sync->fullSyncs, 1);
    }

    // A context that arrives before the first run belongs to no run: it must
    // not store the scope that the run is to compare with.
    void contextBeforeTheFirstRunIsNotStored()
    {
        const Account owner = m_fx->account("owner", "team");
        const Account member = m_fx->account("member");
        m_fx->team(owner, {member});
        storeScope(member.id, 0, "personal", "both_visible");
        QVERIFY(db()->initialize(900000 + int(member.id)));   // another account's empty store is open
        makeFlow();
        QVERIFY(login(member));   // the context arrives now, before the run
        QCOMPARE(storedScope(member.id), QStringLiteral("0/personal/both_visible"));

        openLocal();
        insertLocalCategory(QStringLiteral("旧分类"));
        FakeSync *sync = useFakeManagerSync(FakeSync::Complete);
        m_flow->start(m_panel);
        QCOMPARE(sync->fullSyncs, 1);
        QVERIFY(finalized());
        QCOMPARE(storedScope(member.id), currentScope());
    }

    void autostartShowsWithoutActivating()
    {
        const Account user = m_fx->account("auto");
        QVERIFY(login(user));
        openLocal();
        insertLocalCategory(QStringLiteral("本地分类"));
        useFakeManagerSync(FakeSync::Complete);
        m_host->minimized = true;
        makeFlow(false, true)->start(m_panel);
        QVERIFY(finalized());
        QVERIFY(m_host->calls.contains(QStringLiteral("showNormal")));
        QVERIFY(!m_host->calls.contains(QStringLiteral("activate")));
    }

    void finalizationHappensOncePerRun()
    {
        const Account user = m_fx->account("once");
        QVERIFY(login(user));
        openLocal();
        insertLocalCategory(QStringLiteral("本地分类"));
        useFakeManagerSync(FakeSync::Complete);
        makeFlow()->start(m_panel);
        QVERIFY(finalized());
        emit m_host->uiReadyToShow();
        QCOMPARE(m_host->calls.count(QStringLiteral("hideAuthPanel")), 1);
        QCOMPARE(m_panel->resets, 1);

        QTRY_COMPARE(m_services->unfinishedImportOffers, 1);

        // A later login runs the whole flow again and ends it again.
        m_flow->start(m_panel);
        QCOMPARE(m_host->calls.count(QStringLiteral("hideAuthPanel")), 2);
        QCOMPARE(m_host->preheats.size(), 2);
        QTRY_COMPARE(m_services->unfinishedImportOffers, 2);
    }

    // The panel may go away while the flow runs; the flow goes on without it.
    void panelDeletedDuringTheRun()
    {
        const Account user = m_fx->account("gone");
        QVERIFY(login(user));
        openLocal();
        insertLocalCategory(QStringLiteral("本地分类"));
        FakeSync *sync = useFakeManagerSync();
        makeFlow()->start(m_panel);
        delete m_panel;
        m_panel = nullptr;
        sync->progress(QStringLiteral("正在下载话术"));
        sync->complete();
        QVERIFY(m_host->calls.contains(QStringLiteral("disableBackgroundPrebuild")));
        QVERIFY(!finalized());   // no overlay left to remove
    }
};

TIVRA_TEST_MAIN(TestStartupFlow)
#include "tst_startupflow.moc"
