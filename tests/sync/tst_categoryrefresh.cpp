// The category refresh against the devserver: the merge rules, the caller's
// transaction, failures, and a late reply of a refresh that has ended.

#include "SyncTestSupport.h"
#include "support/TestEnvironment.h"

using namespace synctest;

namespace {

const QString kScripts = QStringLiteral("/api/v1/scripts");

QJsonObject cloudScript(const QJsonObject &library, int index)
{
    return library.value("scripts").toArray().at(index).toObject();
}

} // namespace

class TestCategoryRefresh : public QObject {
    Q_OBJECT

    CloudAccount m_cloud;
    int m_cloudCategory = 0;
    int m_localCategory = 0;
    QJsonObject m_library;

private slots:
    void initTestCase() { QVERIFY(m_cloud.start()); }

    void init()
    {
        QVERIFY(m_cloud.freshStart());
        const QJsonObject seeded = m_cloud.seed(1, 2, 3);
        m_cloudCategory = seeded.value("category_ids").toArray().first().toInt();
        m_library = m_cloud.library();
        const int group = insertGroup(QStringLiteral("组"), seeded.value("group_ids").toArray().first().toInt());
        m_localCategory = insertCategory(QStringLiteral("甲"), group, m_cloudCategory);
    }

    void mergeInsertsChangedAndMissingRowsAndDeletesNothing()
    {
        const QJsonObject a = cloudScript(m_library, 0);
        const QJsonObject b = cloudScript(m_library, 1);
        const QJsonObject c = cloudScript(m_library, 2);
        // a: unchanged in the cloud, edited here; b: changed in the cloud;
        // c: only in another local category; d: gone from the cloud.
        const int rowA = insertScript(m_localCategory, QStringLiteral("本地改过的标题"), a.value("id").toInt(),
                                      a.value("updated_at").toString(), QStringLiteral("#aaaaaa"));
        const int rowB = insertScript(m_localCategory, QStringLiteral("旧标题"), b.value("id").toInt(),
                                      QStringLiteral("2000-01-01 00:00:00"), QStringLiteral("#bbbbbb"));
        const int other = insertCategory(QStringLiteral("乙"), QVariant(), 424242);
        const int rowC = insertScript(other, QStringLiteral("别处"), c.value("id").toInt());
        const int rowD = insertScript(m_localCategory, QStringLiteral("云端已无"), 987654);

        DownloadRig rig(m_cloud);
        QSignalSpy scripts(&rig.downloader, &CloudDownloader::scriptsReady);
        const JobResult r = runJob(rig.downloader, [&] {
            return rig.downloader.refreshCategoryScripts(m_cloudCategory, m_localCategory);
        });
        QCOMPARE(r.completed, 1);
        QCOMPARE(scripts.count(), 1);
        QVERIFY(r.progress.contains(QStringLiteral("分类话术刷新完成")));
        QCOMPARE(scalar("SELECT title FROM scripts WHERE id = ?", {rowA}).toString(), QStringLiteral("本地改过的标题"));
        QCOMPARE(scalar("SELECT text_color FROM scripts WHERE id = ?", {rowA}).toString(), QStringLiteral("#aaaaaa"));
        QCOMPARE(scalar("SELECT title FROM scripts WHERE id = ?", {rowB}).toString(), b.value("title").toString());
        QCOMPARE(scalar("SELECT updated_at FROM scripts WHERE id = ?", {rowB}).toString(), b.value("updated_at").toString());
        // The cloud sends "text_color": null for a script without one.
        QVERIFY(scalar("SELECT text_color FROM scripts WHERE id = ?", {rowB}).isNull());
        QCOMPARE(scalar("SELECT title FROM scripts WHERE id = ?", {rowC}).toString(), QStringLiteral("别处"));
        QCOMPARE(count("scripts", "cloud_id = ? AND category_id = ?", {c.value("id").toInt(), m_localCategory}), 1);
        QCOMPARE(scalar("SELECT title FROM scripts WHERE id = ?", {rowD}).toString(), QStringLiteral("云端已无"));
        QCOMPARE(count("scripts", "category_id = ?", {m_localCategory}), 4);
        QCOMPARE(count("scripts", "category_id = ? AND cloud_category_id = ?", {m_localCategory, m_cloudCategory}), 2);
        QCOMPARE(rig.images.calls.size(), 1);
        QCOMPARE(rig.images.calls.first().size(), 3);
    }

    void replyShapes_data()
    {
        QTest::addColumn<QJsonValue>("categoryId");
        QTest::addColumn<QJsonValue>("textColor");   // Undefined: key left out
        QTest::addColumn<int>("expectedCloudCategory");
        QTest::addColumn<QString>("expectedTextColor");
        QTest::newRow("id as decimal text, no text colour key") << QJsonValue(QStringLiteral("77")) << QJsonValue(QJsonValue::Undefined) << 77 << "#cccccc";
        QTest::newRow("id not a number, empty text colour") << QJsonValue(QStringLiteral("x7")) << QJsonValue(QStringLiteral("")) << 0 << "";
        QTest::newRow("id missing, colour sent") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QStringLiteral("#010203")) << 0 << "#010203";
    }

    void replyShapes()
    {
        QFETCH(QJsonValue, categoryId);
        QFETCH(QJsonValue, textColor);
        QFETCH(int, expectedCloudCategory);
        QFETCH(QString, expectedTextColor);
        const int row = insertScript(m_localCategory, QStringLiteral("旧"), 5, QStringLiteral("2000-01-01 00:00:00"),
                                     QStringLiteral("#cccccc"));
        QJsonObject s{{"id", 5}, {"title", "新"}, {"updated_at", "2026-02-02 00:00:00"}};
        if (!textColor.isUndefined())
            s.insert("text_color", textColor);
        QJsonObject data{{"data", QJsonArray{s}}};
        if (!categoryId.isUndefined())
            data.insert("category_id", categoryId);
        QVERIFY(m_cloud.server.injectFault(kScripts, "status",
                                           {{"status", 200}, {"body", QJsonObject{{"code", 200}, {"msg", "ok"}, {"data", data}}}}));
        DownloadRig rig(m_cloud, false);
        const JobResult r = runJob(rig.downloader, [&] {
            return rig.downloader.refreshCategoryScripts(m_cloudCategory, m_localCategory);
        });
        QCOMPARE(r.completed, 1);
        QCOMPARE(scalar("SELECT title FROM scripts WHERE id = ?", {row}).toString(), QStringLiteral("新"));
        QCOMPARE(scalar("SELECT cloud_category_id FROM scripts WHERE id = ?", {row}).toInt(), expectedCloudCategory);
        QCOMPARE(scalar("SELECT text_color FROM scripts WHERE id = ?", {row}).toString(), expectedTextColor);
    }

    void runsInsideTheCallersTransaction()
    {
        // A share import holds one transaction around its refreshes; the
        // refresh must not commit it.
        DownloadRig rig(m_cloud);
        QVERIFY(DatabaseManager::instance()->beginTransaction());
        const JobResult r = runJob(rig.downloader, [&] {
            return rig.downloader.refreshCategoryScripts(m_cloudCategory, m_localCategory);
        });
        QCOMPARE(r.completed, 1);
        QCOMPARE(count("scripts"), 3);
        QVERIFY(DatabaseManager::instance()->rollbackTransaction());
        QCOMPARE(count("scripts"), 0);
    }

    void failures_data()
    {
        QTest::addColumn<bool>("hiddenCategory");
        QTest::addColumn<QString>("expectedError");
        QTest::newRow("server error") << false << "injected failure";
        QTest::newRow("category the caller cannot see") << true << "分类不存在";
    }

    void failures()
    {
        QFETCH(bool, hiddenCategory);
        QFETCH(QString, expectedError);
        insertScript(m_localCategory, QStringLiteral("已有"), 1);
        const QString before = snapshot();
        if (!hiddenCategory)
            QVERIFY(m_cloud.server.injectFault(kScripts, "status"));
        DownloadRig rig(m_cloud);
        const JobResult r = runJob(rig.downloader, [&] {
            return rig.downloader.refreshCategoryScripts(hiddenCategory ? 999999 : m_cloudCategory, m_localCategory);
        });
        QCOMPARE(r.failed, 1);
        QCOMPARE(r.completed, 0);
        QCOMPARE(r.error, expectedError);
        QCOMPARE(snapshot(), before);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::Idle));
    }

    void lateReplyOfAnEndedRefreshChangesNothing()
    {
        const QJsonObject seeded = m_cloud.library();
        const int otherCloud = seeded.value("categories").toArray().at(1).toObject().value("id").toInt();
        const int otherLocal = insertCategory(QStringLiteral("乙"), QVariant(), otherCloud);
        QVERIFY(m_cloud.server.injectFault(kScripts, "delay", {{"delay_ms", 700}}));
        int scriptReplies = 0;
        QObject guard;
        connect(m_cloud.api.get(), &ApiManager::requestCompleted, &guard,
                [&scriptReplies](const ApiManager::Outcome &o) {
                    if (o.endpoint == ApiManager::Scripts)
                        ++scriptReplies;
                });
        DownloadRig rig(m_cloud);
        QVERIFY(rig.downloader.refreshCategoryScripts(m_cloudCategory, m_localCategory));
        rig.downloader.resetState();
        const JobResult r = runJob(rig.downloader, [&] {
            return rig.downloader.refreshCategoryScripts(otherCloud, otherLocal);
        });
        QCOMPARE(r.completed, 1);
        // The ended refresh's slow reply arrives too, and is not handled.
        QTRY_COMPARE_WITH_TIMEOUT(scriptReplies, 2, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(count("scripts", "category_id = ?", {otherLocal}), 3);
        QCOMPARE(count("scripts", "category_id = ?", {m_localCategory}), 0);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::Idle));
    }

    void imageProgressTexts_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("package in batches") << 40 << 100 << "正在下载图片包|批次 2/3" << "正在下载图片（批次 2/3） 40%…";
        QTest::newRow("package") << 55 << 100 << "正在下载图片包" << "正在下载图片包 55%…";
        QTest::newRow("batch") << 1 << 3 << "批次 1/3" << "正在下载图片（批次 1/3）";
        QTest::newRow("no total") << 3 << 0 << "a.png" << "正在下载图片…";
        QTest::newRow("more than the total") << 7 << 5 << "a.png" << "正在下载图片 100%…";
        QTest::newRow("negative") << -2 << 5 << "a.png" << "正在下载图片 0%…";
    }

    void imageProgressTexts()
    {
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        DownloadRig rig(m_cloud);
        rig.images.mode = FakeImageDownloadService::Manual;
        QStringList progress;
        connect(&rig.downloader, &CloudDownloader::downloadProgress, this, [&](const QString &p) { progress << p; });
        // Another component's download reports nothing through this job.
        emit rig.images.imageDownloadProgress(current, total, message);
        QVERIFY(progress.isEmpty());
        QVERIFY(rig.downloader.refreshCategoryScripts(m_cloudCategory, m_localCategory));
        QTRY_COMPARE(rig.images.calls.size(), 1);
        progress.clear();
        emit rig.images.imageDownloadProgress(current, total, message);
        QCOMPARE(progress, QStringList{expected});
        rig.images.finish(true);
    }

    void endsWithItsOwnImageDownload()
    {
        DownloadRig rig(m_cloud);
        rig.images.mode = FakeImageDownloadService::Manual;
        QSignalSpy completed(&rig.downloader, &CloudDownloader::downloadCompleted);
        QVERIFY(rig.downloader.refreshCategoryScripts(m_cloudCategory, m_localCategory));
        QTRY_COMPARE(rig.images.calls.size(), 1);
        QCOMPARE(completed.count(), 0);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::CategoryRefresh));
        rig.images.finish(true, 2);
        QCOMPARE(completed.count(), 1);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::Idle));
    }
};

TIVRA_TEST_MAIN_CORE(TestCategoryRefresh)
#include "tst_categoryrefresh.moc"
