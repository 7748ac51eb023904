// The batch reorder of a category's scripts against the devserver: what is
// sent (changed positions of synced rows only), what is written locally (rows
// of the category with a cloud id, nothing else, in one transaction), the
// three attempts on the virtual clock, cancelling, and the refusals.

#include "cloud/ApiManager.h"
#include "library/ScriptDragMoveProcessor.h"
#include "platform/fake/FakePlatform.h"
#include "sending/ScriptController.h"
#include "support/TestEnvironment.h"
#include "sync/SyncTestSupport.h"

#include <QSignalSpy>
#include <QTest>

using namespace synctest;
using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

namespace {

const QString kSortPath = QStringLiteral("/api/v1/syncs/scripts/batch-sort");

QList<QJsonObject> sentBodies(const QJsonArray &log)
{
    QList<QJsonObject> bodies;
    for (const QJsonValue &entry : log) {
        const QJsonObject o = entry.toObject();
        if (o.value("path").toString() == kSortPath)
            bodies << QJsonDocument::fromJson(o.value("body").toString().toUtf8()).object();
    }
    return bodies;
}

int localOrder(int id)
{
    return scalar(QStringLiteral("SELECT sort_order FROM scripts WHERE id = ?"), {id}).toInt();
}

} // namespace

class ScriptReorderTest : public QObject
{
    Q_OBJECT

    CloudAccount m_cloud;
    ScriptController *m_controller = nullptr;
    qint64 m_cloudCategory = 0;
    int m_category = 0;
    QList<qint64> m_cloudScripts;
    QList<int> m_scripts;   // synced, sort orders 1..3
    int m_unsynced = 0;     // cloud id 0, sort order 4

    int sortRequests() const { return m_cloud.requests(kSortPath); }

    // The category's scripts (three synced, one never synced) in the cloud and here.
    void givenCategory()
    {
        const qint64 group = m_cloud.change({op("create", "category_group", 0, {{"name", "组"}})}).value(0);
        m_cloudCategory = m_cloud.change({op("create", "category", 0, {{"group_id", group}, {"name", "排序"}})}).value(0);
        m_category = insertCategory(QStringLiteral("排序"), insertGroup(QStringLiteral("组"), group), m_cloudCategory);
        m_cloudScripts.clear();
        m_scripts.clear();
        for (int i = 1; i <= 3; ++i) {
            const qint64 cloudId = m_cloud
                                       .change({op("create", "script", 0,
                                                   {{"category_id", m_cloudCategory},
                                                    {"title", QStringLiteral("话术%1").arg(i)},
                                                    {"sort_order", i}})})
                                       .value(0);
            m_cloudScripts << cloudId;
            const int id = insertScript(m_category, QStringLiteral("话术%1").arg(i), cloudId);
            exec(QStringLiteral("UPDATE scripts SET sort_order = ? WHERE id = ?"), {i, id});
            m_scripts << id;
        }
        m_unsynced = insertScript(m_category, QStringLiteral("未同步"), 0);
        exec(QStringLiteral("UPDATE scripts SET sort_order = 4 WHERE id = ?"), {m_unsynced});
        m_cloud.server.clearRequestLog();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
        ApiManager *api = ApiManager::instance();
        api->setApiBaseUrl(m_cloud.server.baseUrl());
        api->setRetryEnabled(false);
    }

    void init()
    {
        QVERIFY(m_cloud.freshStart());
        ApiManager::instance()->setAuthToken(m_cloud.token);
        m_controller = new ScriptController(DatabaseManager::instance(), this);
        givenCategory();
    }

    void cleanup()
    {
        m_cloud.server.clearFaults();
        delete m_controller;
        m_controller = nullptr;
    }

    void changedSyncedPositionsAreSentAndTheCloudAnswerStored()
    {
        ScriptDragMoveProcessor processor;
        processor.setScriptController(m_controller);
        QSignalSpy done(&processor, &ScriptDragMoveProcessor::reorderCompleted);
        // Last synced row first; the never-synced row moves up one place.
        const QList<int> order{m_scripts.at(2), m_scripts.at(0), m_unsynced, m_scripts.at(1)};
        processor.startReorder(m_category, order);
        QVERIFY(done.wait(10000));
        QCOMPARE(done.first().at(0).toBool(), true);

        const QList<QJsonObject> bodies = sentBodies(m_cloud.server.requestLog());
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first().value("category_id").toVariant().toLongLong(), m_cloudCategory);
        QCOMPARE(bodies.first().value("device_id").toString(), kDevice);
        // Positions count every row; the unsynced row is never sent.
        QMap<qint64, int> sent;
        for (const QJsonValue &v : bodies.first().value("scripts").toArray())
            sent.insert(v.toObject().value("cloud_id").toVariant().toLongLong(), v.toObject().value("sort_order").toInt());
        const QMap<qint64, int> expected{{m_cloudScripts.at(2), 1}, {m_cloudScripts.at(0), 2}, {m_cloudScripts.at(1), 4}};
        QCOMPARE(sent, expected);

        QCOMPARE(localOrder(m_scripts.at(2)), 1);
        QCOMPARE(localOrder(m_scripts.at(0)), 2);
        QCOMPARE(localOrder(m_scripts.at(1)), 4);
        QCOMPARE(localOrder(m_unsynced), 4);   // not the cloud's to place
        QCOMPARE(done.first().at(1).value<QList<Script>>().size(), 3);
        QVERIFY(!processor.isProcessing());
    }

    void answerTouchesOnlyOwnSyncedRows_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("code 1") << 1;
        QTest::newRow("code 200") << 200;
    }

    void answerTouchesOnlyOwnSyncedRows()
    {
        QFETCH(int, code);
        // A row of another category that shares nothing but a cloud id in the
        // answer, and unsynced rows with cloud id 0 here and elsewhere.
        const int other = insertCategory(QStringLiteral("别的"), QVariant(), 999);
        const int foreign = insertScript(other, QStringLiteral("别的话术"), 424242);
        const int foreignUnsynced = insertScript(other, QStringLiteral("别的未同步"), 0);
        exec(QStringLiteral("UPDATE scripts SET sort_order = 5 WHERE id IN (?, ?)"), {foreign, foreignUnsynced});
        const QJsonObject answer{
            {"code", code},
            {"msg", "ok"},
            {"data", QJsonObject{{"category_id", m_cloudCategory},
                                 {"affected_scripts",
                                  QJsonArray{QJsonObject{{"cloud_id", m_cloudScripts.at(0)}, {"sort_order", 3},
                                                         {"updated_at", "2030-01-02 03:04:05"}},
                                             QJsonObject{{"cloud_id", 424242}, {"sort_order", 9},
                                                         {"updated_at", "2030-01-02 03:04:05"}},
                                             QJsonObject{{"cloud_id", 0}, {"sort_order", 7}},
                                             QJsonObject{{"cloud_id", m_cloudScripts.at(2)}, {"sort_order", 1},
                                                         {"updated_at", "not a time"}}}}}}};
        QVERIFY(m_cloud.server.injectFault(kSortPath, "status", {{"status", 200}, {"body", answer}}));
        ScriptDragMoveProcessor processor;
        processor.setScriptController(m_controller);
        QSignalSpy done(&processor, &ScriptDragMoveProcessor::reorderCompleted);
        processor.startReorder(m_category, {m_scripts.at(2), m_scripts.at(1), m_scripts.at(0), m_unsynced});
        QVERIFY(done.wait(10000));
        QCOMPARE(done.first().at(0).toBool(), true);
        QCOMPARE(localOrder(m_scripts.at(0)), 3);
        QCOMPARE(scalar(QStringLiteral("SELECT updated_at FROM scripts WHERE id = ?"), {m_scripts.at(0)}).toString(),
                 QStringLiteral("2030-01-02 03:04:05"));
        QCOMPARE(localOrder(m_scripts.at(2)), 1);
        // An unreadable time is stored as a time, never as an empty text.
        QVERIFY(QDateTime::fromString(scalar(QStringLiteral("SELECT updated_at FROM scripts WHERE id = ?"),
                                             {m_scripts.at(2)}).toString(),
                                      QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid());
        QCOMPARE(localOrder(foreign), 5);
        QCOMPARE(localOrder(foreignUnsynced), 5);
        QCOMPARE(localOrder(m_unsynced), 4);
    }

    void unchangedOrderSendsNothing()
    {
        ScriptDragMoveProcessor processor;
        processor.setScriptController(m_controller);
        QSignalSpy done(&processor, &ScriptDragMoveProcessor::reorderCompleted);
        processor.startReorder(m_category, {m_scripts.at(0), m_scripts.at(1), m_scripts.at(2), m_unsynced});
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toBool(), true);
        QVERIFY(done.first().at(1).value<QList<Script>>().isEmpty());
        QCOMPARE(sortRequests(), 0);
    }

    void refusedStarts()
    {
        ScriptDragMoveProcessor processor;
        processor.setScriptController(m_controller);
        QSignalSpy started(&processor, &ScriptDragMoveProcessor::reorderStarted);
        QSignalSpy failed(&processor, &ScriptDragMoveProcessor::reorderFailed);
        processor.startReorder(m_category, {});
        QCOMPARE(started.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("排序列表为空"));
        QVERIFY(!processor.isProcessing());

        // A second start while one runs is ignored without a signal.
        QVERIFY(m_cloud.server.injectFault(kSortPath, "drop"));
        processor.startReorder(m_category, {m_scripts.at(1), m_scripts.at(0)});
        QVERIFY(processor.isProcessing());
        QCOMPARE(started.count(), 1);
        processor.startReorder(m_category, {m_scripts.at(2), m_scripts.at(0)});
        QCOMPARE(started.count(), 1);
        QCOMPARE(failed.count(), 1);
        processor.cancelReorder();
    }

    void threeAttemptsTwoSecondsApartThenSaveFailed()
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        QVERIFY(m_cloud.server.injectFault(kSortPath, "status", {{"status", 500}, {"count", 3}}));
        ScriptDragMoveProcessor processor;
        processor.setScriptController(m_controller);
        QSignalSpy failed(&processor, &ScriptDragMoveProcessor::reorderFailed);
        int answers = 0;
        connect(ApiManager::instance(), &ApiManager::requestCompleted, &processor,
                [&answers](const ApiManager::Outcome &outcome) { answers += outcome.endpoint == ApiManager::SortScripts; });
        processor.startReorder(m_category, {m_scripts.at(1), m_scripts.at(0)});
        for (int attempt = 1; attempt <= 3; ++attempt) {
            QTRY_COMPARE(answers, attempt);
            QCOMPARE(sortRequests(), attempt);
            fake.advance(ScriptDragMoveProcessor::kRetryIntervalMs - 1);
            QCOMPARE(sortRequests(), attempt);
            QCOMPARE(failed.count(), 0);
            fake.advance(1);
            if (attempt < 3)
                QTRY_COMPARE(sortRequests(), attempt + 1);
        }
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("保存失败"));
        QCOMPARE(sortRequests(), 3);
        QVERIFY(!processor.isProcessing());
        QCOMPARE(localOrder(m_scripts.at(0)), 1);
    }

    void cancelWhileWaitingForTheRetryStopsIt()
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        QVERIFY(m_cloud.server.injectFault(kSortPath, "status", {{"status", 500}}));
        ScriptDragMoveProcessor processor;
        processor.setScriptController(m_controller);
        QSignalSpy failed(&processor, &ScriptDragMoveProcessor::reorderFailed);
        QSignalSpy cancelled(&processor, &ScriptDragMoveProcessor::reorderCancelled);
        QSignalSpy done(&processor, &ScriptDragMoveProcessor::reorderCompleted);
        processor.startReorder(m_category, {m_scripts.at(1), m_scripts.at(0)});
        QTRY_VERIFY(!processor.lastError().isEmpty());
        processor.cancelReorder();
        QCOMPARE(cancelled.count(), 1);
        fake.advance(10 * ScriptDragMoveProcessor::kRetryIntervalMs);
        QCOMPARE(sortRequests(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(done.count(), 0);
        QVERIFY(!processor.isProcessing());
    }

    void lateAnswerAfterCancelChangesNothing()
    {
        QVERIFY(m_cloud.server.injectFault(kSortPath, "delay", {{"delay_ms", 300}}));
        ScriptDragMoveProcessor processor;
        processor.setScriptController(m_controller);
        QSignalSpy done(&processor, &ScriptDragMoveProcessor::reorderCompleted);
        processor.startReorder(m_category, {m_scripts.at(1), m_scripts.at(0)});
        QTRY_COMPARE(sortRequests(), 1);
        processor.cancelReorder();
        // Another caller's batch-sort afterwards ends normally; ours never reports.
        const ApiManager::RequestId other = ApiManager::instance()->sendRequest(
            ApiManager::SortScripts, ApiManager::Post, QJsonObject{{"category_id", m_cloudCategory}, {"scripts", QJsonArray()}});
        QVERIFY(other != 0);
        QTRY_VERIFY(!ApiManager::instance()->isInFlight(other));
        QCOMPARE(done.count(), 0);
        QCOMPARE(localOrder(m_scripts.at(0)), 1);
    }

    void categoryWithoutCloudIdFailsAfterThreeAttempts()
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        const int local = insertCategory(QStringLiteral("本地"), QVariant());
        const int a = insertScript(local, QStringLiteral("甲"), 5001);
        const int b = insertScript(local, QStringLiteral("乙"), 5002);
        ScriptDragMoveProcessor processor;
        processor.setScriptController(m_controller);
        QSignalSpy failed(&processor, &ScriptDragMoveProcessor::reorderFailed);
        processor.startReorder(local, {b, a});
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(failed.count(), 0);
            fake.advance(ScriptDragMoveProcessor::kRetryIntervalMs);
        }
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("保存失败"));
        QCOMPARE(sortRequests(), 0);
    }
};

TIVRA_TEST_MAIN(ScriptReorderTest)
#include "tst_scriptreorder.moc"
