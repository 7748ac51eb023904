// The full download against the devserver: the three ways in (rebuild,
// library without categories, categories without scripts), the confirmation,
// the image wait, and failures at every step with the library checked
// afterwards.

#include "SyncTestSupport.h"
#include "support/TestEnvironment.h"

using namespace synctest;

namespace {

const QString kGroups = QStringLiteral("/api/v1/category-groups");
const QString kCategories = QStringLiteral("/api/v1/categories");
const QString kScripts = QStringLiteral("/api/v1/scripts");
const QString kComplete = QStringLiteral("/api/v1/sync/complete");

// A local library that a failed job must leave exactly as it is.
void fillLocalLibrary()
{
    const int group = insertGroup(QStringLiteral("本地组"), 900);
    const int category = insertCategory(QStringLiteral("本地分类"), group, 901);
    insertScript(category, QStringLiteral("本地话术"), 902);
    insertScript(category, QStringLiteral("未上传话术"), 0);
    insertPhrase(QStringLiteral("本地短语"), 0);
}

} // namespace

class TestFullDownload : public QObject {
    Q_OBJECT

    CloudAccount m_cloud;

private slots:
    void initTestCase() { QVERIFY(m_cloud.start()); }

    void init()
    {
        QVERIFY(m_cloud.freshStart());
    }

    void rebuildReplacesTheLibrary()
    {
        fillLocalLibrary();
        const QJsonObject seeded = m_cloud.seed(2, 2, 3);
        const QJsonArray categoryIds = seeded.value("category_ids").toArray();
        DownloadRig rig(m_cloud);
        QSignalSpy categories(&rig.downloader, &CloudDownloader::categoriesReady);
        QSignalSpy scripts(&rig.downloader, &CloudDownloader::scriptsReady);

        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); });
        QCOMPARE(r.completed, 1);
        QCOMPARE(r.failed, 0);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::Idle));
        QCOMPARE(categories.count(), 1);
        QCOMPARE(scripts.count(), 1);

        // Exactly the cloud's library: old rows gone, nothing twice, the
        // first category (fetched on its own first) not duplicated.
        QCOMPARE(count("category_groups"), 2);
        QCOMPARE(count("categories"), 4);
        QCOMPARE(count("scripts"), 12);
        QCOMPARE(count("scripts", "title = '本地话术' OR title = '未上传话术'"), 0);
        QCOMPARE(count("scripts", "cloud_category_id IS NULL OR cloud_id IS NULL"), 0);
        QCOMPARE(count("scripts s JOIN categories c ON c.id = s.category_id", "s.cloud_category_id = c.cloud_id"), 12);
        QCOMPARE(count("categories c JOIN category_groups g ON g.id = c.group_id"), 4);
        QCOMPARE(count("scripts", "match_keywords = ?", {QStringLiteral("问候\n咨询")}), 12);
        // Phrases are not part of this job.
        QCOMPARE(count("frequent_phrases"), 1);

        QCOMPARE(m_cloud.requests(kGroups), 1);
        QCOMPARE(m_cloud.requests(kCategories), 1);
        QCOMPARE(m_cloud.requests(kScripts, QStringLiteral("category_id=%1").arg(categoryIds.first().toInt())), 1);
        QCOMPARE(m_cloud.requests(kScripts), 2);
        QCOMPARE(m_cloud.requests(kComplete), 1);
        QCOMPARE(rig.images.calls.size(), 1);
        QCOMPARE(rig.images.calls.first().size(), 12);

        // The server now counts the device as holding every record.
        const QJsonObject state = m_cloud.library(kDevice).value("sync_state").toObject();
        QCOMPARE(state.value("manifest_size").toInt(), 2 + 4 + 12);
    }

    void libraryWithoutCategoriesAdoptsTheDefaultGroup()
    {
        const int local = insertGroup(QStringLiteral("默认分组"));
        m_cloud.seed(2, 1, 2);
        DownloadRig rig(m_cloud);
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.downloadCategories(); });
        QCOMPARE(r.completed, 1);
        QCOMPARE(count("category_groups"), 2);
        QCOMPARE(scalar("SELECT name FROM category_groups WHERE id = ?", {local}).toString(), QStringLiteral("分组1"));
        QVERIFY(scalar("SELECT cloud_id FROM category_groups WHERE id = ?", {local}).toInt() > 0);
        QCOMPARE(count("scripts"), 4);
        QCOMPARE(m_cloud.requests(kGroups), 1);
    }

    void syncedGroupsAreNotFetchedAgain()
    {
        const QJsonObject seeded = m_cloud.seed(1, 2, 1);
        insertGroup(QStringLiteral("分组1"), seeded.value("group_ids").toArray().first().toInt());
        DownloadRig rig(m_cloud);
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.downloadCategories(); });
        QCOMPARE(r.completed, 1);
        QCOMPARE(m_cloud.requests(kGroups), 0);
        QCOMPARE(count("category_groups"), 1);
        QCOMPARE(count("categories"), 2);
        QCOMPARE(count("scripts"), 2);
    }

    void categoriesWithoutScriptsGetAllScripts()
    {
        const QJsonObject seeded = m_cloud.seed(1, 2, 3);
        const QJsonArray ids = seeded.value("category_ids").toArray();
        const int group = insertGroup(QStringLiteral("组"), seeded.value("group_ids").toArray().first().toInt());
        const int a = insertCategory(QStringLiteral("甲"), group, ids.at(0).toInt());
        const int b = insertCategory(QStringLiteral("乙"), group, ids.at(1).toInt());
        DownloadRig rig(m_cloud);
        const JobResult r = runJob(rig.downloader, [&] {
            rig.downloader.setState(CloudDownloader::FullDownload);
            return rig.downloader.downloadAllScripts();
        });
        QCOMPARE(r.completed, 1);
        QCOMPARE(count("scripts", "category_id = ?", {a}), 3);
        QCOMPARE(count("scripts", "category_id = ?", {b}), 3);
        QCOMPARE(count("categories"), 2);
        QCOMPARE(m_cloud.requests(kComplete), 1);
    }

    void categoriesReplyWithoutCount()
    {
        // The array decides when "count" is missing: a full account must not
        // be taken for an empty one.
        m_cloud.seed(1, 2, 2);
        const QJsonArray categories = m_cloud.library().value("categories").toArray();
        QVERIFY(m_cloud.server.injectFault(kCategories, "status",
                                           {{"status", 200},
                                            {"body", QJsonObject{{"code", 200}, {"msg", "ok"},
                                                                 {"data", QJsonObject{{"data", categories}}}}}}));
        DownloadRig rig(m_cloud);
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); });
        QCOMPARE(r.completed, 1);
        QCOMPARE(count("categories"), 2);
        QCOMPARE(count("scripts"), 4);
    }

    void emptyAccountRebuildClearsWithoutConfirming()
    {
        fillLocalLibrary();
        m_cloud.change({op("create", "category_group", 0, {{"name", "空组"}})});
        DownloadRig rig(m_cloud);
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); });
        QCOMPARE(r.completed, 1);
        QCOMPARE(column("SELECT name FROM category_groups"), QStringList{QStringLiteral("空组")});
        QCOMPARE(count("categories"), 0);
        QCOMPARE(count("scripts"), 0);
        QCOMPARE(m_cloud.requests(kComplete), 0);
    }

    void failureLeavesTheLibraryAsItWas_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expectedError");
        QTest::newRow("groups: server error") << "groups" << "status" << "injected failure";
        QTest::newRow("groups: connection closed") << "groups" << "close" << "";
        QTest::newRow("categories: server error") << "categories" << "status" << "injected failure";
        QTest::newRow("first category: server error") << "first" << "status" << "injected failure";
        QTest::newRow("all scripts: server error") << "all" << "status" << "injected failure";
        QTest::newRow("all scripts: connection closed") << "all" << "close" << "";
        QTest::newRow("all scripts: a row the store refuses") << "all" << "badrow" << "处理话术数据异常: 插入话术数据失败";
        QTest::newRow("groups: not JSON") << "groups" << "nonjson" << "云端返回的数据格式无效";
        QTest::newRow("categories: empty body") << "categories" << "empty" << "云端返回的数据格式无效";
        QTest::newRow("all scripts: not JSON") << "all" << "nonjson" << "云端返回的数据格式无效";
        QTest::newRow("categories: a row the store refuses") << "categories" << "badrow" << "处理分类数据异常: 插入分类数据失败";
    }

    void failureLeavesTheLibraryAsItWas()
    {
        QFETCH(QString, step);
        QFETCH(QString, action);
        QFETCH(QString, expectedError);
        fillLocalLibrary();
        const QJsonObject seeded = m_cloud.seed(2, 2, 2);
        const QString before = snapshot();
        // Not the first category: its scripts come with its own request.
        const int categoryId = seeded.value("category_ids").toArray().at(1).toInt();

        // The network layer itself resends a request once when the
        // connection closes before any reply: close it every time.
        QJsonObject options{{"count", action == "close" ? 5 : 1}};
        QString path = step == "groups" ? kGroups : step == "categories" ? kCategories : kScripts;
        if (action == "badrow") {
            const QJsonObject bad = step == "categories"
                                        ? QJsonObject{{"id", categoryId}, {"name", QJsonValue::Null}}
                                        : QJsonObject{{"id", 5}, {"category_id", categoryId}, {"title", QJsonValue::Null}};
            options = {{"status", 200}, {"count", 1},
                       {"body", QJsonObject{{"code", 200}, {"msg", "ok"},
                                            {"data", QJsonObject{{"data", QJsonArray{bad}}, {"count", 1}}}}}};
            action = "status";
        }
        DownloadRig rig(m_cloud);
        // The all-scripts request follows the first category's on the same
        // path: its fault is set once the first one has been answered.
        QMetaObject::Connection late;
        if (step == "all") {
            late = connect(&rig.downloader, &CloudDownloader::downloadProgress, this, [&](const QString &p) {
                if (p.startsWith(QStringLiteral("第一个分类话术下载完成")))
                    m_cloud.server.injectFault(path, action, options);
            });
        } else {
            QVERIFY(m_cloud.server.injectFault(path, action, options));
        }
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); });
        disconnect(late);
        QCOMPARE(r.failed, 1);
        QCOMPARE(r.completed, 0);
        if (!expectedError.isEmpty())
            QCOMPARE(r.error, expectedError);
        QCOMPARE(snapshot(), before);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::Idle));
        QCOMPARE(m_cloud.requests(kComplete), 0);

        // Nothing stays stuck: the next full download runs through.
        m_cloud.server.clearFaults();
        const JobResult again = runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); });
        QCOMPARE(again.completed, 1);
        QCOMPARE(count("scripts"), 8);
    }

    void writeThatCannotBeginChangesNothing()
    {
        fillLocalLibrary();
        m_cloud.seed(1, 2, 2);
        const QString before = snapshot();
        DownloadRig rig(m_cloud);
        QVERIFY(DatabaseManager::instance()->beginTransaction());
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); });
        QVERIFY(DatabaseManager::instance()->rollbackTransaction());
        QCOMPARE(r.failed, 1);
        QCOMPARE(r.error, QStringLiteral("无法开始分类数据库事务"));
        QCOMPARE(snapshot(), before);
        QCOMPARE(m_cloud.requests(kComplete), 0);
    }

    void refusedConfirmationKeepsTheDownload_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("expectedError");
        QTest::newRow("server error") << QJsonObject{{"status", 503}} << "injected failure";
        QTest::newRow("code 1") << QJsonObject{{"status", 200}, {"body", QJsonObject{{"code", 1}, {"msg", "ok"}, {"data", QJsonObject()}}}}
                                << "服务端同步确认失败";
        QTest::newRow("empty message") << QJsonObject{{"status", 200}, {"body", QJsonObject{{"code", 200}, {"msg", ""}, {"data", QJsonObject()}}}}
                                       << "服务端同步确认失败";
    }

    void refusedConfirmationKeepsTheDownload()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, expectedError);
        fillLocalLibrary();
        m_cloud.seed(1, 2, 2);
        QVERIFY(m_cloud.server.injectFault(kComplete, "status", fault));
        DownloadRig rig(m_cloud);
        QSignalSpy scripts(&rig.downloader, &CloudDownloader::scriptsReady);
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); });
        QCOMPARE(r.failed, 1);
        QCOMPARE(r.completed, 0);
        QCOMPARE(r.error, expectedError);
        QCOMPARE(scripts.count(), 1);
        QCOMPARE(count("categories"), 2);
        QCOMPARE(count("scripts"), 4);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::Idle));
        QCOMPARE(m_cloud.library(kDevice).value("sync_state").toObject().value("manifest_size").toInt(), 0);
    }

    void completionWaitsForThisJobsImages()
    {
        m_cloud.seed(1, 1, 2);
        DownloadRig rig(m_cloud);
        rig.images.mode = FakeImageDownloadService::Manual;
        QSignalSpy completed(&rig.downloader, &CloudDownloader::downloadCompleted);
        int completeReplies = 0;
        QObject guard;
        connect(m_cloud.api.get(), &ApiManager::requestCompleted, &guard,
                [&completeReplies](const ApiManager::Outcome &o) {
                    if (o.endpoint == ApiManager::SyncComplete)
                        ++completeReplies;
                });
        QVERIFY(rig.downloader.startFullDownload());
        QTRY_VERIFY(m_cloud.requests(kComplete) == 1);
        // The cloud's answer to the completion has been handled: the job
        // still waits for its images.
        QTRY_COMPARE_WITH_TIMEOUT(completeReplies, 1, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(completed.count(), 0);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::FullDownload));
        rig.images.finish(false, 0, QStringLiteral("部分图片缺失"));
        QCOMPARE(completed.count(), 1);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::Idle));
    }

    void anotherComponentsImageDownloadDoesNotHoldTheJob()
    {
        // Categories without scripts: this job requests no images while the
        // service is busy with someone else's download.
        m_cloud.seed(1, 2, 0);
        DownloadRig rig(m_cloud);
        int otherListener = 0;
        connect(&rig.images, &ImageDownloadService::imageDownloadCompleted, this, [&] { ++otherListener; });
        rig.images.startForeignDownload();
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); });
        QCOMPARE(r.completed, 1);
        QVERIFY(rig.images.calls.isEmpty());
        // The other component's listener is still connected.
        rig.images.finish(true);
        QCOMPARE(otherListener, 1);
    }

    void startsWhileBusyAreRefused()
    {
        m_cloud.seed(1, 1, 1);
        DownloadRig rig(m_cloud);
        QVERIFY(m_cloud.server.injectFault(QStringLiteral("/api/v1/syncs/incremental"), "delay", {{"delay_ms", 400}}));
        QSignalSpy failed(&rig.downloader, &CloudDownloader::downloadFailed);
        QSignalSpy completed(&rig.downloader, &CloudDownloader::downloadCompleted);
        QVERIFY(rig.downloader.startIncrementalSync());
        QVERIFY(!rig.downloader.startFullDownload());
        QVERIFY(!rig.downloader.downloadCategories());
        QVERIFY(!rig.downloader.downloadAllScripts());
        QVERIFY(!rig.downloader.refreshCategoryScripts(1, 1));
        QVERIFY(!rig.downloader.startIncrementalSync());
        QCOMPARE(failed.count() + completed.count(), 0);
        QTRY_COMPARE(failed.count() + completed.count(), 1);
        QCOMPARE(m_cloud.requests(kGroups) + m_cloud.requests(kCategories) + m_cloud.requests(kScripts), 0);
    }
};

TIVRA_TEST_MAIN_CORE(TestFullDownload)
#include "tst_fulldownload.moc"
