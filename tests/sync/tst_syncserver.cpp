// What the devserver's library hands out, seen through the client: per-user
// and per-team visibility, the content policy taking a member's personal
// library away as deletions, and change sets kept per device.

#include "SyncTestSupport.h"
#include "support/TestEnvironment.h"

using namespace synctest;

namespace {

struct Rig {
    CloudDownloader downloader;
    explicit Rig(ApiManager *api)
    {
        downloader.setApiManager(api);
        downloader.setDatabaseManager(DatabaseManager::instance());
    }
};

} // namespace

class TestSyncServer : public QObject {
    Q_OBJECT

    CloudAccount m_cloud;

private slots:
    void initTestCase() { QVERIFY(m_cloud.start()); }

    void teamLibraryAndContentPolicy()
    {
        // The owner: a personal library and the team's.
        QVERIFY(m_cloud.newAccount());
        const QString owner = m_cloud.username;
        m_cloud.seed(1, 1, 1);
        QVERIFY(m_cloud.newAccount());
        const QString member = m_cloud.username;
        const QJsonObject team = m_cloud.post(QStringLiteral("/__test/teams"),
                                              QJsonObject{{"owner", owner}, {"name", "团队"}, {"members", QJsonArray{member}}});
        const qint64 teamId = team.value("data").toObject().value("team_id").toVariant().toLongLong();
        QVERIFY(teamId > 0);
        QVERIFY(m_cloud.post(QStringLiteral("/__test/library/seed"),
                             QJsonObject{{"username", owner}, {"groups", 1}, {"categories_per_group", 1},
                                         {"scripts_per_category", 2}, {"team_id", teamId}})
                    .value("code")
                    .toInt()
                == 200);
        // The member's own library.
        const QJsonObject own = m_cloud.seed(1, 1, 3);

        QVERIFY(openEmptyLibrary(m_cloud.userId));
        Rig rig(m_cloud.api.get());
        JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); });
        QCOMPARE(r.completed, 1);
        QCOMPARE(count("scripts"), 5);                       // 3 own + 2 of the team
        QCOMPARE(count("scripts", "team_id = ?", {teamId}), 2);
        QCOMPARE(count("categories", "team_id IS NULL"), 1);

        // Another user's category is answered like one that does not exist.
        const QJsonObject ownerView = m_cloud.server
                                          .request("GET", QStringLiteral("/__test/library?username=") + owner)
                                          .json()
                                          .value("data")
                                          .toObject();
        int ownerPersonalCategory = 0;
        for (const QJsonValue &c : ownerView.value("categories").toArray()) {
            if (c.toObject().value("team_id").isNull())
                ownerPersonalCategory = c.toObject().value("id").toInt();
        }
        QVERIFY(ownerPersonalCategory > 0);
        const int localCategory = scalar("SELECT id FROM categories WHERE team_id IS NULL").toInt();
        r = runJob(rig.downloader, [&] { return rig.downloader.refreshCategoryScripts(ownerPersonalCategory, localCategory); });
        QCOMPARE(r.failed, 1);
        QCOMPARE(r.error, QStringLiteral("分类不存在"));

        // "team_only" hides the member's personal library: it leaves the
        // device as deletions at the next sync.
        QCOMPARE(m_cloud.server
                     .request("PUT", QStringLiteral("/__test/teams"),
                              QJsonDocument(QJsonObject{{"team_id", teamId}, {"policy", "team_only"}}).toJson())
                     .status,
                 200);
        r = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); });
        QCOMPARE(r.completed, 1);
        QCOMPARE(count("scripts"), 2);
        QCOMPARE(count("scripts", "team_id = ?", {teamId}), 2);
        QCOMPARE(count("category_groups"), 1);
        Q_UNUSED(own);
    }

    void changeSetsArePerDevice()
    {
        QVERIFY(m_cloud.newAccount());
        QVERIFY(openEmptyLibrary(m_cloud.userId));
        const QJsonObject seeded = m_cloud.seed(1, 2, 2);
        Rig rig(m_cloud.api.get());
        QCOMPARE(runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); }).completed, 1);

        // A group deleted in the cloud reaches the device with everything in it.
        m_cloud.change({op("delete", "category_group", seeded.value("group_ids").toArray().first().toInt())});
        QCOMPARE(runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); }).completed, 1);
        QCOMPARE(count("category_groups") + count("categories") + count("scripts"), 0);

        // A second device that never synced gets the whole library, and
        // confirming it changes nothing for the first device.
        m_cloud.seed(1, 1, 2);
        const QString otherDevice = QStringLiteral("sync-test-device-02");
        DeviceIdManager::instance()->storeDeviceId(otherDevice);
        ApiManager other;
        other.setApiBaseUrl(m_cloud.server.baseUrl());
        other.setAuthToken(m_cloud.mintToken(otherDevice));
        const QJsonObject before = m_cloud.library(kDevice).value("sync_state").toObject();
        QVERIFY(openEmptyLibrary(m_cloud.userId));
        insertGroup(QStringLiteral("占位"), 0);   // only to make the sync incremental below
        Rig second(&other);
        QCOMPARE(runJob(second.downloader, [&] { return second.downloader.startIncrementalSync(); }).completed, 1);
        DeviceIdManager::instance()->storeDeviceId(kDevice);
        QCOMPARE(count("scripts"), 2);
        QCOMPARE(m_cloud.library(kDevice).value("sync_state").toObject(), before);
        QCOMPARE(m_cloud.library(otherDevice).value("sync_state").toObject().value("manifest_size").toInt(), 1 + 1 + 2);
    }
};

TIVRA_TEST_MAIN_CORE(TestSyncServer)
#include "tst_syncserver.moc"
