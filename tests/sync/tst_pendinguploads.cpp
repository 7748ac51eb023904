// Script edits the cloud refused stay in the library until the cloud has
// them: every sync first sends them again, no download overwrites them, a
// script deleted in the cloud meanwhile comes back as a local script, and the
// user is told when the retries keep failing.

#include "SyncTestSupport.h"
#include "cloud/CloudService.h"
#include "storage/PendingScriptUploads.h"
#include "storage/ScriptModel.h"
#include "support/FakeSync.h"
#include "support/TestEnvironment.h"

using namespace synctest;
using tivra::test::FakeScriptSyncHandler;
using tivra::test::FakeSyncService;

namespace {

FakeScriptSyncHandler::SaveResult refusal()
{
    FakeScriptSyncHandler::SaveResult r;
    r.accept = false;
    r.error = QStringLiteral("网络异常，请稍后重试");
    return r;
}

int pendingRows()
{
    // Records that name an existing script.
    return scalar("SELECT COUNT(1) FROM pending_script_uploads p JOIN scripts s ON s.id = p.script_id").toInt();
}

} // namespace

class TestPendingUploads : public QObject {
    Q_OBJECT

    CloudAccount m_cloud;
    std::unique_ptr<FakeSyncService> m_service;
    std::unique_ptr<ScriptModel> m_model;
    FakeImageDownloadService m_images;
    QList<qint64> m_cloudIds;   // the two seeded scripts
    int m_completed = 0;
    int m_failed = 0;

    // Edits a script locally while the cloud refuses the save.
    void editRefused(qint64 cloudId, const QString &title)
    {
        Script script = m_model->getScriptById(scalar("SELECT id FROM scripts WHERE cloud_id = ?", {cloudId}).toInt());
        QVERIFY(script.id > 0);
        script.title = title;
        m_service->scripts()->nextSaves = {refusal()};
        QVERIFY(!m_model->updateScript(script));
        QVERIFY(m_model->lastError().startsWith(QStringLiteral("云端同步失败，但本地已保存")));
    }

    void sync()
    {
        const int ends = m_completed + m_failed;
        m_service->performSync();
        QTRY_COMPARE(m_completed + m_failed, ends + 1);
    }

private slots:
    void initTestCase() { QVERIFY(m_cloud.start()); }

    void init()
    {
        QVERIFY(m_cloud.freshStart());
        m_cloud.seed(1, 1, 2);
        {
            DownloadRig rig(m_cloud);
            QCOMPARE(runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); }).completed, 1);
        }
        m_cloudIds.clear();
        for (const QString &id : column("SELECT cloud_id FROM scripts ORDER BY cloud_id"))
            m_cloudIds << id.toLongLong();
        QCOMPARE(m_cloudIds.size(), 2);

        m_service = std::make_unique<FakeSyncService>();
        m_service->setDatabaseManager(DatabaseManager::instance());
        m_service->setCloudService(CloudService::instance());
        m_service->cloudDownloader()->setApiManager(m_cloud.api.get());
        m_service->cloudDownloader()->setImageDownloadService(&m_images);
        m_model = std::make_unique<ScriptModel>(DatabaseManager::instance());
        m_model->setSyncService(m_service.get());
        m_completed = m_failed = 0;
        connect(m_service.get(), &SyncService::fullSyncCompleted, this, [this] { ++m_completed; });
        connect(m_service.get(), &SyncService::fullSyncFailed, this, [this] { ++m_failed; });
    }

    void cleanup()
    {
        m_model.reset();
        m_service.reset();
    }

    // While the cloud save waits, the store on disk already holds the edit
    // and its "not yet in the cloud" mark together: a process that ends now
    // leaves both for the next start (a second connection sees only what is
    // committed, as the next process would). The mark goes with the cloud's yes.
    void editIsMarkedPendingWhileTheCloudSaveWaits()
    {
        const int id = scalar("SELECT id FROM scripts WHERE cloud_id = ?", {m_cloudIds.at(0)}).toInt();
        Script script = m_model->getScriptById(id);
        script.title = QStringLiteral("等待中改过");
        QString seenTitle;
        int seenPending = -1;
        m_service->scripts()->duringSave = [&] {
            const QString name = QStringLiteral("next-start-view");
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                other.setDatabaseName(DatabaseManager::instance()->database().databaseName());
                QVERIFY(other.open());
                QSqlQuery q(other);
                QVERIFY(q.exec(QStringLiteral("SELECT title FROM scripts WHERE id = %1").arg(id)) && q.next());
                seenTitle = q.value(0).toString();
                QVERIFY(q.exec(QStringLiteral("SELECT COUNT(1) FROM pending_script_uploads WHERE script_id = %1")
                                   .arg(id))
                        && q.next());
                seenPending = q.value(0).toInt();
            }
            QSqlDatabase::removeDatabase(name);
        };
        QVERIFY(m_model->updateScript(script));
        m_service->scripts()->duringSave = {};
        QCOMPARE(seenTitle, QStringLiteral("等待中改过"));
        QCOMPARE(seenPending, 1);
        QCOMPARE(count("pending_script_uploads"), 0);
    }

    void refusedEditOutlivesTheCloudsChangeAndIsSentAgain()
    {
        editRefused(m_cloudIds.at(0), QStringLiteral("本地改过"));
        QCOMPARE(pendingRows(), 1);
        // Another device changes both scripts.
        QCOMPARE(m_cloud.change({op("update", "script", m_cloudIds.at(0), {{"title", "云端改过"}}),
                                 op("update", "script", m_cloudIds.at(1), {{"title", "别处改过"}})})
                     .size(),
                 2);

        QList<int> told;
        connect(m_service.get(), &SyncService::pendingUploadsFailing, this,
                [&told](int count, const QString &message) {
                    told << count;
                    QVERIFY(!message.isEmpty());
                });
        // Each sync sends the edit first; while the cloud refuses, the
        // change set does not take it back.
        for (int attempt = 1; attempt <= SyncService::kPendingRetriesBeforeNotice; ++attempt) {
            const int saves = m_service->scripts()->saves.size();
            m_service->scripts()->nextSaves = {refusal()};
            sync();
            QCOMPARE(m_failed, 0);
            QCOMPARE(m_service->scripts()->saves.size(), saves + 1);
            QCOMPARE(m_service->scripts()->saves.last().first.title, QStringLiteral("本地改过"));
            QCOMPARE(scalar("SELECT title FROM scripts WHERE cloud_id = ?", {m_cloudIds.at(0)}).toString(),
                     QStringLiteral("本地改过"));
            QCOMPARE(scalar("SELECT title FROM scripts WHERE cloud_id = ?", {m_cloudIds.at(1)}).toString(),
                     QStringLiteral("别处改过"));
            QCOMPARE(scalar("SELECT attempts FROM pending_script_uploads").toInt(), attempt);
            QCOMPARE(told.size(), attempt == SyncService::kPendingRetriesBeforeNotice ? 1 : 0);
        }
        QCOMPARE(told, QList<int>{1});

        // The cloud takes it: the record is gone and later syncs send nothing.
        sync();
        QCOMPARE(pendingRows(), 0);
        QCOMPARE(count("pending_script_uploads"), 0);
        const int saves = m_service->scripts()->saves.size();
        sync();
        QCOMPARE(m_service->scripts()->saves.size(), saves);
        QCOMPARE(told.size(), 1);
    }

    // The sync of a login runs before the main window and has no script list
    // of its own: an edit carried over from a store set aside as damaged goes
    // out with it, before its download, not only at the next start.
    void syncWithoutAScriptListSendsTheEdit()
    {
        editRefused(m_cloudIds.at(0), QStringLiteral("本地改过"));
        FakeSyncService login;
        login.setDatabaseManager(DatabaseManager::instance());
        login.setCloudService(CloudService::instance());
        login.cloudDownloader()->setApiManager(m_cloud.api.get());
        login.cloudDownloader()->setImageDownloadService(&m_images);
        int ended = 0;
        connect(&login, &SyncService::fullSyncCompleted, this, [&ended] { ++ended; });
        connect(&login, &SyncService::fullSyncFailed, this, [&ended] { ++ended; });
        login.performSync();
        QTRY_COMPARE(ended, 1);
        QCOMPARE(login.scripts()->saves.size(), 1);
        QCOMPARE(login.scripts()->saves.last().first.title, QStringLiteral("本地改过"));
        QCOMPARE(login.scripts()->saves.last().first.cloudId, int(m_cloudIds.at(0)));
        QCOMPARE(count("pending_script_uploads"), 0);
    }

    void aLaterSuccessfulSaveEndsTheRecord()
    {
        editRefused(m_cloudIds.at(0), QStringLiteral("本地改过"));
        Script script = m_model->getScriptById(scalar("SELECT id FROM scripts WHERE cloud_id = ?", {m_cloudIds.at(0)}).toInt());
        script.title = QStringLiteral("再改一次");
        QVERIFY(m_model->updateScript(script));
        QCOMPARE(count("pending_script_uploads"), 0);
    }

    // A full download replaces every row: the edit is put back on the row of
    // its cloud record, and a script the cloud deleted meanwhile comes back
    // as a local script that the next retry creates again.
    void fullDownloadKeepsEditsAndScriptsTheCloudDeleted()
    {
        editRefused(m_cloudIds.at(0), QStringLiteral("本地改过一"));
        editRefused(m_cloudIds.at(1), QStringLiteral("本地改过二"));
        QCOMPARE(m_cloud.change({op("update", "script", m_cloudIds.at(0), {{"title", "云端改过"}}),
                                 op("delete", "script", m_cloudIds.at(1))})
                     .size(),
                 2);
        DownloadRig rig(m_cloud);
        QCOMPARE(runJob(rig.downloader, [&] { return rig.downloader.startFullDownload(); }).completed, 1);

        QCOMPARE(scalar("SELECT title FROM scripts WHERE cloud_id = ?", {m_cloudIds.at(0)}).toString(),
                 QStringLiteral("本地改过一"));
        QCOMPARE(count("scripts", "cloud_id IS NULL AND title = ?", {QStringLiteral("本地改过二")}), 1);
        QCOMPARE(count("scripts"), 2);
        QCOMPARE(pendingRows(), 2);

        // The retry sends the detached script as a new one.
        sync();
        QCOMPARE(m_service->scripts()->saves.last().first.cloudId, 0);
        QCOMPARE(m_service->scripts()->saves.last().first.title, QStringLiteral("本地改过二"));
    }

    void incrementalDeleteKeepsTheEditAsALocalScript()
    {
        editRefused(m_cloudIds.at(1), QStringLiteral("本地改过"));
        QCOMPARE(m_cloud.change({op("delete", "script", m_cloudIds.at(1))}).size(), 1);
        DownloadRig rig(m_cloud);
        QCOMPARE(runJob(rig.downloader, [&] { return rig.downloader.startIncrementalSync(); }).completed, 1);
        QCOMPARE(count("scripts", "cloud_id IS NULL AND title = ?", {QStringLiteral("本地改过")}), 1);
        QCOMPARE(count("scripts", "cloud_id = ?", {m_cloudIds.at(1)}), 0);
        QCOMPARE(pendingRows(), 1);
    }

    void unknownRecordsAndStoreErrors()
    {
        // A record whose script was deleted locally is dropped by the retry,
        // without a request.
        QSqlDatabase database = DatabaseManager::instance()->database();
        QVERIFY(PendingScriptUploads::record(database, 999999, QString()));
        const int saves = m_service->scripts()->saves.size();
        sync();
        QCOMPARE(m_service->scripts()->saves.size(), saves);
        QCOMPARE(count("pending_script_uploads"), 0);
    }
};

TIVRA_TEST_MAIN(TestPendingUploads)
#include "tst_pendinguploads.moc"
