// The synchronisation facade against the devserver: the road performSync
// takes for each kind of library, the phrase merge, and exactly one end per
// sync, also when a start is refused or a step fails.

#include "SyncTestSupport.h"
#include "cloud/CloudService.h"
#include "core/ServerConfig.h"
#include "support/FakeSync.h"
#include "support/TestEnvironment.h"

#include <QDateTime>

using namespace synctest;
using tivra::test::FakeSyncService;

namespace {

const QString kGroups = QStringLiteral("/api/v1/category-groups");
const QString kCategories = QStringLiteral("/api/v1/categories");
const QString kScripts = QStringLiteral("/api/v1/scripts");
const QString kIncremental = QStringLiteral("/api/v1/syncs/incremental");
const QString kComplete = QStringLiteral("/api/v1/sync/complete");

FrequentPhrase phrase(int cloudId, const QString &content, int sortOrder = 1)
{
    FrequentPhrase p;
    p.cloudId = cloudId;
    p.content = content;
    p.sortOrder = sortOrder;
    p.createdAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
    p.updatedAt = p.createdAt;
    return p;
}

// Counts what the facade says about one sync.
struct Ends {
    int started = 0;
    int completed = 0;
    int failed = 0;
    QString error;
    int phrasesUpdated = 0;
    int total() const { return completed + failed; }
};

} // namespace

class TestSyncService : public QObject {
    Q_OBJECT

    CloudAccount m_cloud;
    std::unique_ptr<FakeSyncService> m_service;
    FakeImageDownloadService m_images;
    Ends m_ends;

    void watch()
    {
        m_ends = Ends();
        connect(m_service.get(), &SyncService::fullSyncStarted, this, [this] { ++m_ends.started; });
        connect(m_service.get(), &SyncService::fullSyncCompleted, this, [this] { ++m_ends.completed; });
        connect(m_service.get(), &SyncService::fullSyncFailed, this, [this](const QString &e) {
            ++m_ends.failed;
            m_ends.error = e;
        });
        connect(m_service.get(), &SyncService::frequentPhrasesUpdated, this, [this] { ++m_ends.phrasesUpdated; });
    }

    // Answers the queued phrase download with the given list.
    void answerPhraseDownload(const QList<FrequentPhrase> &phrases, bool success = true,
                              const QString &error = QString())
    {
        auto *handler = m_service->phrases();
        QTRY_COMPARE(handler->pending.size(), 1);
        QCOMPARE(int(handler->pending.first().type), int(tivra::test::FakeFrequentPhraseSyncHandler::Operation::Download));
        handler->pending.clear();
        emit handler->downloadCompleted(0, success, phrases, QString(), error);
    }

    // An empty account: the sync ends at the phrase download quickly.
    void syncUpToThePhraseDownload()
    {
        m_service->performSync();
        QTRY_COMPARE(m_service->phrases()->pending.size(), 1);
    }

private slots:
    void initTestCase() { QVERIFY(m_cloud.start()); }

    void init()
    {
        QVERIFY(m_cloud.freshStart());
        m_images.calls.clear();
        m_service = std::make_unique<FakeSyncService>();
        m_service->setDatabaseManager(DatabaseManager::instance());
        m_service->setCloudService(CloudService::instance());
        m_service->cloudDownloader()->setApiManager(m_cloud.api.get());
        m_service->cloudDownloader()->setImageDownloadService(&m_images);
        watch();
    }

    void cleanup() { m_service.reset(); }

    void performSyncPicksItsRoad_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QStringList>("requested");
        QTest::addColumn<QStringList>("notRequested");
        QTest::addColumn<bool>("phrases");
        QTest::newRow("empty library: groups, categories, scripts")
            << "empty" << QStringList{kGroups, kCategories, kScripts, kComplete} << QStringList{kIncremental} << true;
        QTest::newRow("categories without scripts: all scripts")
            << "categories" << QStringList{kScripts, kComplete} << QStringList{kGroups, kCategories, kIncremental} << true;
        QTest::newRow("full library: the change set")
            << "full" << QStringList{kIncremental, kComplete} << QStringList{kGroups, kCategories, kScripts} << false;
    }

    void performSyncPicksItsRoad()
    {
        QFETCH(QString, library);
        QFETCH(QStringList, requested);
        QFETCH(QStringList, notRequested);
        QFETCH(bool, phrases);
        const QJsonObject seeded = m_cloud.seed(1, 2, 2, 2);
        const QJsonArray categoryIds = seeded.value("category_ids").toArray();
        if (library != "empty") {
            const int group = insertGroup(QStringLiteral("组"), seeded.value("group_ids").toArray().first().toInt());
            const int a = insertCategory(QStringLiteral("甲"), group, categoryIds.at(0).toInt());
            insertCategory(QStringLiteral("乙"), group, categoryIds.at(1).toInt());
            if (library == "full")
                insertScript(a, QStringLiteral("已有话术"), 424242);
        }
        m_service->performSync();
        if (phrases) {
            QList<FrequentPhrase> list;
            for (const QJsonValue &v : m_cloud.library().value("frequent_phrases").toArray())
                list << phrase(v.toObject().value("id").toInt(), v.toObject().value("content").toString());
            answerPhraseDownload(list);
        }
        QTRY_COMPARE(m_ends.total(), 1);
        QTest::qWait(100);
        QCOMPARE(m_ends.started, 1);
        QCOMPARE(m_ends.completed, 1);
        QCOMPARE(m_ends.total(), 1);
        QVERIFY(!m_service->isSyncInProgress());
        for (const QString &path : requested)
            QVERIFY2(m_cloud.requests(path) > 0, qPrintable(path));
        for (const QString &path : notRequested)
            QVERIFY2(m_cloud.requests(path) == 0, qPrintable(path));
        QCOMPARE(count("scripts", "cloud_id IS NOT NULL AND cloud_id <> 424242"), 4);
        // The phrases come with the phrase download, or with the change set.
        QCOMPARE(count("frequent_phrases"), 2);
        QCOMPARE(m_ends.phrasesUpdated, 1);
        if (!phrases)
            QVERIFY(m_service->phrases()->pending.isEmpty());
    }

    void phraseMergeKeepsPhrasesNotYetInTheCloud()
    {
        insertPhrase(QStringLiteral("本地"), 0);
        insertPhrase(QStringLiteral("旧本地"), QVariant());
        insertPhrase(QStringLiteral("将删除"), 5);
        insertPhrase(QStringLiteral("将更新"), 6);
        insertPhrase(QStringLiteral("云端同文"), 0);
        syncUpToThePhraseDownload();
        answerPhraseDownload({phrase(6, QStringLiteral("已更新"), 3), phrase(7, QStringLiteral("新的"), 1),
                              phrase(8, QStringLiteral("云端同文"), 2)});
        QTRY_COMPARE(m_ends.total(), 1);
        QCOMPARE(m_ends.completed, 1);
        QCOMPARE(m_ends.phrasesUpdated, 1);
        QCOMPARE(column("SELECT content || '=' || IFNULL(cloud_id, 'null') FROM frequent_phrases ORDER BY content"),
                 QStringList({QStringLiteral("云端同文=8"), QStringLiteral("已更新=6"), QStringLiteral("新的=7"),
                              QStringLiteral("旧本地=null"), QStringLiteral("本地=0")}));
        QCOMPARE(scalar("SELECT updated_at FROM frequent_phrases WHERE cloud_id = 6").toString(),
                 QStringLiteral("2026-03-01 08:00:00"));
    }

    void emptyPhraseListKeepsOnlyLocalPhrases()
    {
        insertPhrase(QStringLiteral("本地"), 0);
        insertPhrase(QStringLiteral("云端"), 9);
        syncUpToThePhraseDownload();
        answerPhraseDownload({});
        QTRY_COMPARE(m_ends.completed, 1);
        QCOMPARE(column("SELECT content FROM frequent_phrases"), QStringList{QStringLiteral("本地")});
    }

    void phraseMergeTakesAnyNumberOfPhrases()
    {
        // More than one SQL statement may take as bound values.
        insertPhrase(QStringLiteral("云端旧"), 999999);
        QList<FrequentPhrase> many;
        for (int i = 1; i <= 33000; ++i)
            many << phrase(i, QStringLiteral("短语%1").arg(i), i);
        syncUpToThePhraseDownload();
        answerPhraseDownload(many);
        QTRY_COMPARE_WITH_TIMEOUT(m_ends.total(), 1, 30000);
        QCOMPARE(m_ends.completed, 1);
        QCOMPARE(count("frequent_phrases"), 33000);
        QCOMPARE(count("frequent_phrases", "cloud_id = 999999"), 0);
    }

    void phraseStepFailures_data()
    {
        QTest::addColumn<int>("kind");   // 0 failed download, 1 refused queue, 2 merge refused by the store
        QTest::addColumn<QString>("expectedError");
        QTest::newRow("download failed without a reason") << 0 << "同步常用短语失败：未知错误";
        QTest::newRow("handler refuses") << 1 << "同步常用短语失败：用户未登录";
        QTest::newRow("merge refused") << 2 << "创建常用短语失败";
    }

    void phraseStepFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, expectedError);
        insertPhrase(QStringLiteral("本地"), 0);
        insertPhrase(QStringLiteral("云端"), 9);
        const QString before = snapshot();
        if (kind == 1) {
            m_service->phrases()->ready = false;
            m_service->performSync();
        } else {
            syncUpToThePhraseDownload();
            if (kind == 0)
                answerPhraseDownload({}, false, QString());
            else
                answerPhraseDownload({phrase(9, QStringLiteral("云端")), phrase(10, QStringLiteral("重复")),
                                      phrase(11, QStringLiteral("重复"))});
        }
        QTRY_COMPARE(m_ends.total(), 1);
        QTest::qWait(50);
        QCOMPARE(m_ends.failed, 1);
        QCOMPARE(m_ends.total(), 1);
        QCOMPARE(m_ends.error, expectedError);
        QCOMPARE(snapshot(), before);
        QVERIFY(!m_service->isSyncInProgress());
    }

    void exactlyOneEndPerSync_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("path");
        QTest::newRow("empty library, categories fail") << "empty" << kCategories;
        QTest::newRow("empty library, groups fail") << "empty" << kGroups;
        QTest::newRow("categories only, scripts fail") << "categories" << kScripts;
        QTest::newRow("full library, change set fails") << "full" << kIncremental;
        QTest::newRow("full library, confirmation fails") << "full" << kComplete;
    }

    void exactlyOneEndPerSync()
    {
        QFETCH(QString, library);
        QFETCH(QString, path);
        const QJsonObject seeded = m_cloud.seed(1, 1, 1);
        if (library != "empty") {
            const int category = insertCategory(QStringLiteral("甲"), QVariant(),
                                                seeded.value("category_ids").toArray().first().toInt());
            if (library == "full")
                insertScript(category, QStringLiteral("已有"), 1);
        }
        QVERIFY(m_cloud.server.injectFault(path, "status"));
        m_service->performSync();
        QTRY_COMPARE(m_ends.total(), 1);
        QTest::qWait(200);
        QCOMPARE(m_ends.failed, 1);
        QCOMPARE(m_ends.total(), 1);
        QCOMPARE(m_ends.error, QStringLiteral("injected failure"));
        QVERIFY(!m_service->isSyncInProgress());
        QCOMPARE(m_service->cloudDownloader()->state(), int(CloudDownloader::Idle));
    }

    // A change set that fails every time (a row that can never be written)
    // must not block the library for good: after a few failures in a row the
    // next sync downloads everything, the user is told, and the count starts
    // again once that succeeds.
    void repeatedIncrementalFailuresTakeTheFullDownload()
    {
        const QJsonObject seeded = m_cloud.seed(1, 1, 1);
        const int category = insertCategory(QStringLiteral("甲"), QVariant(),
                                            seeded.value("category_ids").toArray().first().toInt());
        insertScript(category, QStringLiteral("已有"), 1);
        QStringList told;
        connect(m_service.get(), &SyncService::libraryRefreshStarted, this,
                [&told](const QString &message) { told << message; });
        const int limit = SyncService::kIncrementalFailuresBeforeRefresh;
        QVERIFY(m_cloud.server.injectFault(kIncremental, "status", {{"count", limit}}));
        for (int i = 1; i <= limit; ++i) {
            m_service->performSync();
            QTRY_COMPARE(m_ends.failed, i);
            QCOMPARE(m_service->consecutiveIncrementalFailures(), i);
        }
        QVERIFY(told.isEmpty());
        QCOMPARE(m_cloud.requests(kGroups), 0);

        m_service->performSync();
        QCOMPARE(told.size(), 1);
        answerPhraseDownload({});
        QTRY_COMPARE(m_ends.completed, 1);
        QCOMPARE(m_ends.failed, limit);
        QVERIFY(m_cloud.requests(kGroups) > 0);
        QCOMPARE(m_cloud.requests(kIncremental), limit);
        QCOMPARE(m_service->consecutiveIncrementalFailures(), 0);

        // The next sync is incremental again.
        m_service->performSync();
        QTRY_COMPARE(m_ends.completed, 2);
        QCOMPARE(m_cloud.requests(kIncremental), limit + 1);
        QCOMPARE(told.size(), 1);
    }

    void refusedStartsEndTheSync()
    {
        // The downloader is busy with a job of its own.
        QVERIFY(m_cloud.server.injectFault(kIncremental, "delay", {{"delay_ms", 500}}));
        QVERIFY(m_service->cloudDownloader()->startIncrementalSync());
        m_service->performSync();
        QCOMPARE(m_ends.started, 1);
        QCOMPARE(m_ends.failed, 1);
        QVERIFY(!m_service->isSyncInProgress());
        QTRY_COMPARE(m_service->cloudDownloader()->state(), int(CloudDownloader::Idle));

        // A second start while a sync runs is ignored without a signal.
        QVERIFY(m_cloud.server.injectFault(kGroups, "delay", {{"delay_ms", 300}}));
        m_service->performSync();
        m_service->performSync();
        QVERIFY(!m_service->performStartupFullSync());
        QCOMPARE(m_ends.started, 2);
        answerPhraseDownload({});
        QTRY_COMPARE(m_ends.completed, 1);
    }

    void unreadableLibraryStopsTheSync()
    {
        QVERIFY(exec(QStringLiteral("ALTER TABLE scripts RENAME TO scripts_away")));
        m_service->performSync();
        QVERIFY(exec(QStringLiteral("ALTER TABLE scripts_away RENAME TO scripts")));
        QCOMPARE(m_ends.failed, 1);
        QCOMPARE(m_ends.error, QStringLiteral("读取本地数据失败"));
        QCOMPARE(m_cloud.requests(kScripts) + m_cloud.requests(kGroups), 0);
    }

    void startupFullSyncNeedsASignedInAccount()
    {
        QVERIFY(!CloudService::instance()->isLoggedIn());
        QVERIFY(!m_service->performStartupFullSync());
        QCOMPARE(m_ends.failed, 1);
        QCOMPARE(m_ends.error, QStringLiteral("用户未登录"));

        // Signed in: the library is replaced and the phrases merged.
        fillLocalLibraryForStartup();
        m_cloud.seed(2, 1, 2, 1);
        ServerConfig::instance()->setCustomUrl(m_cloud.server.baseUrl());
        ApiManager::instance()->setApiBaseUrl(m_cloud.server.baseUrl());
        QSignalSpy ready(CloudService::instance(), &CloudService::sessionReady);
        CloudService::instance()->login(m_cloud.username, m_cloud.password, false);
        QVERIFY(ready.wait(10000));
        m_service->cloudDownloader()->setApiManager(ApiManager::instance());
        QVERIFY(m_service->performStartupFullSync());
        QList<FrequentPhrase> list;
        for (const QJsonValue &v : m_cloud.library().value("frequent_phrases").toArray())
            list << phrase(v.toObject().value("id").toInt(), v.toObject().value("content").toString());
        answerPhraseDownload(list);
        QTRY_COMPARE(m_ends.completed, 1);
        QCOMPARE(count("scripts"), 4);
        QCOMPARE(count("scripts", "title = '旧话术'"), 0);
        QCOMPARE(count("frequent_phrases"), 2);   // the cloud's one and the local-only one
    }

private:
    void fillLocalLibraryForStartup()
    {
        const int category = insertCategory(QStringLiteral("旧分类"), insertGroup(QStringLiteral("旧组"), 77), 78);
        insertScript(category, QStringLiteral("旧话术"), 79);
        insertPhrase(QStringLiteral("本地短语"), 0);
    }
};

TIVRA_TEST_MAIN_CORE(TestSyncService)
#include "tst_syncservice.moc"
