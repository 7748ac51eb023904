// The incremental sync against the devserver: another device's changes
// arrive and are confirmed; failures at every step leave the library as the
// rules say; rows that cannot be written are not confirmed; listeners hear of
// changes only after the commit.

#include "SyncTestSupport.h"
#include "core/Global.h"
#include "storage/PendingScriptUploads.h"

#include <QThreadPool>

#include <memory>
#include "support/TestEnvironment.h"

using namespace synctest;

namespace {

const QString kIncremental = QStringLiteral("/api/v1/syncs/incremental");
const QString kComplete = QStringLiteral("/api/v1/sync/complete");

qint64 idOf(const QJsonArray &records, int index)
{
    return records.at(index).toObject().value("id").toVariant().toLongLong();
}

} // namespace

class TestIncrementalSync : public QObject {
    Q_OBJECT

    CloudAccount m_cloud;
    QJsonObject m_seeded;

    // A library that the device holds and has confirmed.
    void syncedLibrary()
    {
        m_seeded = m_cloud.seed(1, 2, 2, 2);
        DownloadRig rig(m_cloud);
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); });
        QCOMPARE(r.completed, 1);
        // Phrases reach the device through the phrase merge; here directly.
        for (const QJsonValue &p : m_cloud.library().value("frequent_phrases").toArray())
            insertPhrase(p.toObject().value("content").toString(), p.toObject().value("id").toInt());
        m_cloud.server.clearRequestLog();
    }

private slots:
    void initTestCase() { QVERIFY(m_cloud.start()); }

    void init()
    {
        QVERIFY(m_cloud.newAccount());
        QVERIFY(openEmptyLibrary(m_cloud.userId));
        syncedLibrary();
    }

    void anotherDevicesChangesArriveAndAreConfirmed()
    {
        const QJsonObject lib = m_cloud.library();
        const QJsonArray categories = lib.value("categories").toArray();
        const QJsonArray scripts = lib.value("scripts").toArray();
        const QJsonArray phrases = lib.value("frequent_phrases").toArray();
        const qint64 catA = idOf(categories, 0);
        const qint64 catB = idOf(categories, 1);
        const qint64 groupId = m_seeded.value("group_ids").toArray().first().toVariant().toLongLong();
        QCOMPARE(m_cloud.change({op("update", "script", idOf(scripts, 0), {{"title", "改过的标题"}, {"text_color", "#ff0000"}}),
                                 op("delete", "script", idOf(scripts, 1)),
                                 op("create", "script", 0, {{"category_id", catA}, {"title", "新话术"}, {"plain_content", "新内容"},
                                                            {"image_files", "0123456789abcdef0123456789abcdef.png"}}),
                                 op("delete", "category", catB),
                                 op("create", "category", 0, {{"group_id", groupId}, {"name", "新分类"}}),
                                 op("delete", "frequent_phrase", idOf(phrases, 0)),
                                 op("create", "frequent_phrase", 0, {{"content", "新短语"}})})
                     .size(),
                 7);
        // A script in the new category, which the device does not hold yet.
        const qint64 newCategory = m_cloud.library().value("categories").toArray().last().toObject().value("id").toInt();
        m_cloud.change({op("create", "script", 0, {{"category_id", newCategory}, {"title", "新分类的话术"}})});

        DownloadRig rig(m_cloud);
        QSignalSpy categoriesReady(&rig.downloader, &CloudDownloader::categoriesReady);
        QSignalSpy scriptsReady(&rig.downloader, &CloudDownloader::scriptsReady);
        QSignalSpy phrasesReady(&rig.downloader, &CloudDownloader::frequentPhrasesReady);
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); });
        QCOMPARE(r.completed, 1);
        QCOMPARE(r.failed, 0);
        QCOMPARE(categoriesReady.count(), 1);
        QCOMPARE(scriptsReady.count(), 1);
        QCOMPARE(phrasesReady.count(), 1);

        QCOMPARE(column("SELECT name FROM categories ORDER BY id"), QStringList({QStringLiteral("分类1-1"), QStringLiteral("新分类")}));
        QCOMPARE(column("SELECT title FROM scripts ORDER BY cloud_id"),
                 QStringList({QStringLiteral("改过的标题"), QStringLiteral("新话术"), QStringLiteral("新分类的话术")}));
        QCOMPARE(scalar("SELECT text_color FROM scripts WHERE title = '改过的标题'").toString(), QStringLiteral("#ff0000"));
        QCOMPARE(count("frequent_phrases"), 2);
        QCOMPARE(count("frequent_phrases", "content = '新短语'"), 1);
        QCOMPARE(m_cloud.requests(kComplete), 1);
        QCOMPARE(rig.images.calls.size(), 1);
        QCOMPARE(rig.images.calls.first().size(), 3);

        // Confirmed: the next change set is empty and changes nothing.
        const QString after = snapshot();
        categoriesReady.clear();
        scriptsReady.clear();
        const JobResult again = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); });
        QCOMPARE(again.completed, 1);
        QCOMPARE(snapshot(), after);
        QCOMPARE(categoriesReady.count() + scriptsReady.count(), 0);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("changesKept");
        QTest::addColumn<QString>("expectedError");
        const QJsonObject unconfirmed{{"status", 200}, {"body", QJsonObject{{"code", 200}, {"msg", "ok"},
                                                                           {"data", QJsonObject{{"sync_confirmed", false}}}}}};
        const QJsonObject noData{{"status", 200}, {"body", QJsonObject{{"code", 200}, {"msg", "ok"}}}};
        QTest::newRow("change set: server error") << kIncremental << QJsonObject() << "status" << false << "injected failure";
        QTest::newRow("change set: connection closed") << kIncremental << QJsonObject{{"count", 5}} << "close" << false << "";
        QTest::newRow("change set: not JSON") << kIncremental << QJsonObject() << "nonjson" << false << "云端返回的数据格式无效";
        QTest::newRow("change set: no data") << kIncremental << noData << "status" << false << "云端返回的数据格式无效";
        QTest::newRow("confirmation: server error") << kComplete << QJsonObject() << "status" << true << "injected failure";
        QTest::newRow("confirmation: not confirmed") << kComplete << unconfirmed << "status" << true << "服务端增量同步确认失败";
        QTest::newRow("confirmation: no data") << kComplete << noData << "status" << true << "服务端增量同步确认失败";
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, action);
        QFETCH(bool, changesKept);
        QFETCH(QString, expectedError);
        const qint64 script = idOf(m_cloud.library().value("scripts").toArray(), 0);
        m_cloud.change({op("update", "script", script, {{"title", "云端新标题"}})});
        const QString before = snapshot();
        QVERIFY(m_cloud.server.injectFault(path, action, fault));

        DownloadRig rig(m_cloud);
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); });
        QCOMPARE(r.failed, 1);
        QCOMPARE(r.completed, 0);
        if (!expectedError.isEmpty())
            QCOMPARE(r.error, expectedError);
        if (changesKept)
            QCOMPARE(count("scripts", "title = '云端新标题'"), 1);
        else
            QCOMPARE(snapshot(), before);
        if (path == kIncremental)
            QCOMPARE(m_cloud.requests(kComplete), 0);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::Idle));

        // The next sync brings (or brings again) what was not confirmed.
        m_cloud.server.clearFaults();
        const JobResult again = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); });
        QCOMPARE(again.completed, 1);
        QCOMPARE(count("scripts", "title = '云端新标题'"), 1);
    }

    void applyThatCannotBeginChangesNothing()
    {
        // Another writer holds the main connection's transaction when the
        // change set arrives: nothing is applied and nothing confirmed.
        const qint64 script = idOf(m_cloud.library().value("scripts").toArray(), 0);
        m_cloud.change({op("update", "script", script, {{"title", "云端新标题"}})});
        const QString before = snapshot();
        QVERIFY(DatabaseManager::instance()->beginTransaction());
        DownloadRig rig(m_cloud);
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); });
        QVERIFY(DatabaseManager::instance()->rollbackTransaction());
        QCOMPARE(r.failed, 1);
        QCOMPARE(r.error, QStringLiteral("无法开始数据库事务"));
        QCOMPARE(snapshot(), before);
        QCOMPARE(m_cloud.requests(kComplete), 0);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::Idle));
    }

    void rowsThatCannotBeWrittenAreNotConfirmed()
    {
        const qint64 category = idOf(m_cloud.library().value("categories").toArray(), 0);
        const QJsonObject changeSet{
            {"scripts", QJsonArray{QJsonObject{{"id", 880001}, {"category_id", 999999}, {"title", "孤儿"}},
                                   QJsonObject{{"id", 880002}, {"category_id", category}, {"title", "正常"}}}}};
        QVERIFY(m_cloud.server.injectFault(kIncremental, "status",
                                           {{"status", 200}, {"body", QJsonObject{{"code", 200}, {"msg", "ok"}, {"data", changeSet}}}}));
        DownloadRig rig(m_cloud);
        QSignalSpy scriptsReady(&rig.downloader, &CloudDownloader::scriptsReady);
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); });
        QCOMPARE(r.failed, 1);
        QVERIFY(r.error.contains(QLatin1String("1")));
        QCOMPARE(count("scripts", "cloud_id = 880002"), 1);
        QCOMPARE(count("scripts", "cloud_id = 880001"), 0);
        QCOMPARE(scriptsReady.count(), 1);
        QCOMPARE(m_cloud.requests(kComplete), 0);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::Idle));
    }

    void listenersReadCommittedRows()
    {
        const qint64 category = idOf(m_cloud.library().value("categories").toArray(), 0);
        m_cloud.change({op("create", "script", 0, {{"category_id", category}, {"title", "已提交"}})});
        // Another connection sees only committed rows.
        const QString path = Global::getDatabasePath(m_cloud.userId, QString());
        int seenByOthers = -1;
        DownloadRig rig(m_cloud);
        connect(&rig.downloader, &CloudDownloader::scriptsReady, this, [&] {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("observer"));
            other.setDatabaseName(path);
            if (other.open()) {
                QSqlQuery q(other);
                if (q.exec(QStringLiteral("SELECT COUNT(1) FROM scripts WHERE title = '已提交'")) && q.next())
                    seenByOthers = q.value(0).toInt();
            }
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("observer"));
        });
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); });
        QCOMPARE(r.completed, 1);
        QCOMPARE(seenByOthers, 1);
    }

    // A change set that brings a library: the window's event loop keeps
    // turning while its scripts are written, an edit the user saves meanwhile
    // is kept, and the library ends holding exactly the change set, with the
    // rows it could not take told by their count.
    void largeChangeSetLetsTheEventLoopTurnAndAppliesExactly()
    {
        const QJsonArray categories = m_cloud.library().value("categories").toArray();
        const QJsonArray scripts = m_cloud.library().value("scripts").toArray();
        const qint64 category = idOf(categories, 0);
        const qint64 edited = idOf(scripts, 3);
        constexpr int kNew = 3000;
        constexpr int kOrphans = 7;
        QJsonArray changed;
        QMap<qint64, QString> expected;   // cloud id -> title afterwards
        for (int i = 0; i < scripts.size(); ++i)
            expected.insert(idOf(scripts, i), scripts.at(i).toObject().value("title").toString());
        expected.remove(idOf(scripts, 1));
        for (int i = 0; i < kNew; ++i) {
            const qint64 id = 700000 + i;
            const QString title = QStringLiteral("批量话术 %1").arg(i);
            changed.append(QJsonObject{{"id", id}, {"category_id", category}, {"title", title},
                                       {"plain_content", title + QStringLiteral(" 的内容")}});
            expected.insert(id, title);
            if (i % 500 == 250) {
                changed.append(QJsonObject{{"id", 790000 + i}, {"category_id", 999999}, {"title", "孤儿"}});
            }
        }
        // The same script twice: the later change wins.
        changed.append(QJsonObject{{"id", 700010}, {"category_id", category}, {"title", "第二次"}});
        expected.insert(700010, QStringLiteral("第二次"));
        changed.append(QJsonObject{{"id", 790001}, {"category_id", 999999}, {"title", "孤儿"}});
        // At the end: the script the user edits while the change set is applied.
        changed.append(QJsonObject{{"id", edited}, {"category_id", category}, {"title", "云端的标题"}});
        const QJsonObject changeSet{{"deletions", QJsonArray{QJsonObject{{"record_type", "script"},
                                                                        {"record_id", idOf(scripts, 1)}}}},
                                    {"scripts", changed}};
        QVERIFY(m_cloud.server.injectFault(kIncremental, "status",
                                           {{"status", 200}, {"body", QJsonObject{{"code", 200}, {"msg", "ok"}, {"data", changeSet}}}}));

        DownloadRig rig(m_cloud);
        QSignalSpy scriptsReady(&rig.downloader, &CloudDownloader::scriptsReady);
        // Ticks of the event loop from the start of the scripts' writing to
        // the signal that they are in.
        EditDuringApply user(rig.downloader, QStringLiteral("正在同步话术..."), [&] {
            // The user saves an edit as the editor does: the row and its
            // mark as not yet in the cloud, in one write.
            const int localId = scalar("SELECT id FROM scripts WHERE cloud_id = ?", {edited}).toInt();
            QVERIFY(DatabaseManager::instance()->beginTransaction());
            QVERIFY(exec("UPDATE scripts SET title = '用户改的' WHERE id = ?", {localId}));
            QVERIFY(PendingScriptUploads::record(db(), localId, QString()));
            QVERIFY(DatabaseManager::instance()->commitTransaction());
        });
        connect(&rig.downloader, &CloudDownloader::scriptsReady, this, [&] { user.stop(); });
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); }, 60000);

        QVERIFY(user.ticks > 0);
        QVERIFY(user.edited);
        QCOMPARE(r.failed, 1);
        const int orphans = kNew / 500 + 1;
        QCOMPARE(orphans, kOrphans);
        QCOMPARE(r.error, QStringLiteral("部分云端数据未能写入本地（%1 条），其余更改已保存，将在下次同步时重试").arg(orphans));
        QCOMPARE(scriptsReady.count(), 1);
        QCOMPARE(m_cloud.requests(kComplete), 0);
        QCOMPARE(rig.downloader.state(), int(CloudDownloader::Idle));

        expected.insert(edited, QStringLiteral("用户改的"));
        QStringList want;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            want << QStringLiteral("%1|%2").arg(it.key()).arg(it.value());
        QCOMPARE(column("SELECT cloud_id || '|' || title FROM scripts ORDER BY cloud_id"), want);
        QCOMPARE(count("scripts", "plain_content = title || ' 的内容'"), kNew - 1);
        QVERIFY(PendingScriptUploads::isPending(db(), scalar("SELECT id FROM scripts WHERE cloud_id = ?", {edited}).toInt()));
    }

    // An edit that the cloud takes while a change set that it made before is
    // applied in parts: no part writes the change set's older copy over it
    // (a row of the same change set that the user left is written), and the
    // next sync leaves the device as the cloud is.
    void editTheCloudTookDuringTheSyncIsKept_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("progress");
        QTest::newRow("script") << "script" << "scripts" << "title" << "正在同步话术...";
        QTest::newRow("category") << "category" << "categories" << "name" << "正在同步分类...";
        QTest::newRow("phrase") << "frequent_phrase" << "frequent_phrases" << "content" << "正在同步常用短语...";
    }
    void editTheCloudTookDuringTheSyncIsKept()
    {
        QFETCH(QString, type);
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, progress);
        // More rows than one part writes.
        constexpr int kRows = 2100;
        QVERIFY(m_cloud.freshStart());
        if (type == QLatin1String("script"))
            m_cloud.seed(1, 1, kRows);
        else if (type == QLatin1String("category"))
            m_cloud.seed(1, kRows, 0);
        else
            m_cloud.seed(1, 1, 0, kRows);
        {
            DownloadRig rig(m_cloud);
            QCOMPARE(runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); }, 60000).completed, 1);
            for (const QJsonValue &p : m_cloud.library().value("frequent_phrases").toArray())
                insertPhrase(p.toObject().value("content").toString(), p.toObject().value("id").toInt());
        }
        const QJsonArray records = m_cloud.library().value(table).toArray();
        QCOMPARE(records.size(), kRows);
        // Another device changes every row; the change set brings them in
        // the order of the list, the user's row last.
        // (A few hundred a request: each is a write of the server's own.)
        QJsonArray ops;
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QJsonObject r = records.at(i).toObject();
            ops.append(op("update", type, r.value("id").toInt(), {{field, r.value(field).toString() + QStringLiteral(" *")}}));
            if (ops.size() == 300 || i + 1 == records.size()) {
                QCOMPARE(m_cloud.change(ops).size(), ops.size());
                ops = QJsonArray();
            }
        }
        const int edited = records.last().toObject().value("id").toInt();
        const int control = records.at(kRows - 2).toObject().value("id").toInt();
        const QString controlValue = records.at(kRows - 2).toObject().value(field).toString() + QStringLiteral(" *");
        const QString localValue = QStringLiteral("SELECT %1 FROM %2 WHERE cloud_id = ?").arg(field, table);
        m_cloud.server.clearRequestLog();

        DownloadRig rig(m_cloud);
        EditDuringApply user(rig.downloader, progress, [&] {
            // Saved here and taken by the cloud: no mark is left.
            QVERIFY(exec(QStringLiteral("UPDATE %1 SET %2 = '用户改的' WHERE cloud_id = ?").arg(table, field), {edited}));
            QCOMPARE(m_cloud.change({op("update", type, edited, {{field, "用户改的"}})}).size(), 1);
        });
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); }, 60000);
        user.stop();
        QVERIFY(user.edited);
        QVERIFY(user.ticks > 1);
        QCOMPARE(r.completed, 1);
        QCOMPARE(scalar(localValue, {edited}).toString(), QStringLiteral("用户改的"));
        QCOMPARE(scalar(localValue, {control}).toString(), controlValue);
        QCOMPARE(m_cloud.requests(kComplete), 0);

        const JobResult again = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); }, 60000);
        QCOMPARE(again.completed, 1);
        QCOMPARE(m_cloud.requests(kComplete), 1);
        QStringList cloudRows;
        for (const QJsonValue &v : m_cloud.library().value(table).toArray())
            cloudRows << QStringLiteral("%1|%2").arg(v.toObject().value("id").toInt()).arg(v.toObject().value(field).toString());
        cloudRows.sort();
        QStringList localRows = column(QStringLiteral("SELECT cloud_id || '|' || %1 FROM %2").arg(field, table));
        localRows.sort();
        QCOMPARE(localRows, cloudRows);
    }

    // The apply of a large change set ends half-way: another account's store
    // opens, or the downloader goes. Nothing of it reaches the other store,
    // its reader is waited for, and the next sync, which brings the
    // unconfirmed change set again, leaves the library exactly as the change
    // set says.
    void applyEndedHalfWayIsDoneByTheNextSync_data()
    {
        QTest::addColumn<bool>("switchAccount");
        QTest::newRow("another account opens") << true;
        QTest::newRow("the downloader goes") << false;
    }
    void applyEndedHalfWayIsDoneByTheNextSync()
    {
        QFETCH(bool, switchAccount);
        const qint64 category = idOf(m_cloud.library().value("categories").toArray(), 0);
        constexpr int kNew = 3000;
        QJsonArray changed;
        for (int i = 0; i < kNew; ++i)
            changed.append(QJsonObject{{"id", 700000 + i}, {"category_id", category},
                                       {"title", QStringLiteral("批量话术 %1").arg(i)}});
        const QJsonObject reply{{"code", 200}, {"msg", "ok"}, {"data", QJsonObject{{"scripts", changed}}}};
        QVERIFY(m_cloud.server.injectFault(kIncremental, "status", {{"status", 200}, {"body", reply}, {"count", 2}}));
        const int before = count("scripts");
        const int userId = m_cloud.userId;
        const int otherUserId = userId + 100000;

        auto rig = std::make_unique<DownloadRig>(m_cloud);
        QSignalSpy failed(&rig->downloader, &CloudDownloader::downloadFailed);
        QTimer tick;
        tick.setInterval(0);
        bool ended = false;
        connect(&tick, &QTimer::timeout, this, [&] {
            tick.stop();
            ended = true;
            if (switchAccount)
                QVERIFY(DatabaseManager::instance()->reopenForUser(otherUserId));
            else
                rig.reset();
        });
        connect(&rig->downloader, &CloudDownloader::downloadProgress, this, [&](const QString &p) {
            if (p == QStringLiteral("正在同步话术..."))
                tick.start();
        });
        QVERIFY(rig->downloader.startIncrementalSync());
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        if (switchAccount) {
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
            QCOMPARE(failed.first().first().toString(), QStringLiteral("增量数据处理失败"));
            QCOMPARE(rig->downloader.state(), int(CloudDownloader::Idle));
            QCOMPARE(count("scripts"), 0);
            QVERIFY(DatabaseManager::instance()->reopenForUser(userId));
        }
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QCOMPARE(m_cloud.requests(kComplete), 0);
        QVERIFY(count("scripts") < before + kNew);

        DownloadRig again(m_cloud);
        const JobResult r = runJob(again.downloader, [&] { return again.downloader.startIncrementalSync(); }, 60000);
        QCOMPARE(r.completed, 1);
        QCOMPARE(count("scripts"), before + kNew);
        QCOMPARE(count("scripts", "cloud_id >= 700000 AND title = '批量话术 ' || (cloud_id - 700000)"), kNew);
        QCOMPARE(m_cloud.requests(kComplete), 1);
    }

    void deletedCategoryRemovesItsScriptsAndUnknownRecordTypesAreSkipped()
    {
        const QJsonArray categories = m_cloud.library().value("categories").toArray();
        const QJsonObject changeSet{
            {"deletions", QJsonArray{QJsonObject{{"record_type", "Category"}, {"record_id", idOf(categories, 1)}},
                                     QJsonObject{{"record_type", "category"}, {"record_id", 0}},
                                     QJsonObject{{"record_type", "category"}, {"record_id", idOf(categories, 0)}}}}};
        QVERIFY(m_cloud.server.injectFault(kIncremental, "status",
                                           {{"status", 200}, {"body", QJsonObject{{"code", 200}, {"msg", "ok"}, {"data", changeSet}}}}));
        DownloadRig rig(m_cloud);
        const JobResult r = runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); });
        QCOMPARE(r.completed, 1);
        QCOMPARE(count("categories"), 1);
        QCOMPARE(count("scripts"), 2);
        QCOMPARE(m_cloud.requests(kComplete), 1);
    }
};

TIVRA_TEST_MAIN_CORE(TestIncrementalSync)
#include "tst_incrementalsync.moc"
