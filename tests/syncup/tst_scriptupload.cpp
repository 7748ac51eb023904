// Script uploads against the devserver: creates with their renumbered
// neighbours, updates, deletes (also of scripts the cloud no longer has),
// moves, the once-only create under retries, replies that reach only their
// own request, and waits that give up without leaving the cloud and the
// device in disagreement.

#include "UploadTestSupport.h"
#include "sending/ScriptController.h"
#include "storage/FrequentPhraseModel.h"
#include "storage/PendingPhraseUploads.h"
#include "storage/ScriptModel.h"
#include "support/EndWithTest.h"
#include "support/TestChildProcess.h"
#include "support/TestEnvironment.h"

#include <QProcess>

using namespace uploadtest;

namespace {

const QString kSave = QStringLiteral("/api/v1/syncs/scripts");
const QString kPhrases = QStringLiteral("/api/v1/syncs/frequent-phrases");

} // namespace

class TestScriptUpload : public QObject {
    Q_OBJECT

    UploadRig m_rig;
    std::unique_ptr<ScriptModel> m_model;
    int m_category = 0;      // local id of the first category
    qint64 m_cloudCategory = 0;

    Script newScript(const QString &title, int sortOrder = 0) const
    {
        Script s;
        s.categoryId = m_category;
        s.title = title;
        s.plainContent = title + QStringLiteral(" 的内容");
        s.jsonData = QStringLiteral("[{\"type\":1,\"value\":\"%1\"}]").arg(title);
        s.color = QStringLiteral("#E6A23C");
        s.sortOrder = sortOrder;
        s.clientRequestId = newRequestId();
        return s;
    }

    // The cloud-first add: the cloud's id, times and order go into the row.
    int addCloudFirst(const Script &script, bool reorder)
    {
        ScriptSyncHandler *h = m_rig.scripts();
        if (!h->saveScriptToCloud(script, reorder))
            return 0;
        Script row = script;
        row.sortOrder = h->lastSortOrder() > 0 ? h->lastSortOrder() : script.sortOrder;
        row.teamId = h->lastTeamId().toInt();
        if (!m_model->addScriptLocalOnlyWithServerTime(row, h->lastCloudId(), h->lastCreatedAt(), h->lastUpdatedAt()))
            return 0;
        return h->lastCloudId();
    }

    QStringList cloudTitles(qint64 categoryId) const
    {
        QList<QPair<int, QString>> rows;
        for (const QJsonValue &v : cloudList(m_rig.cloud, "scripts")) {
            const QJsonObject o = v.toObject();
            if (o.value("category_id").toVariant().toLongLong() == categoryId)
                rows.append({o.value("sort_order").toInt(), o.value("title").toString()});
        }
        std::sort(rows.begin(), rows.end());
        QStringList titles;
        for (const auto &r : rows)
            titles << QStringLiteral("%1:%2").arg(r.first).arg(r.second);
        return titles;
    }

    static bool isChild() { return !tivra::test::childHome().isEmpty(); }

    // The parent's next start after a child process was killed: a new
    // sign-in of this device and a sync, which uploads what is pending
    // before it downloads.
    bool signInAndSync()
    {
        m_rig.cloud.server.clearFaults();
        QSignalSpy ready(m_rig.service.get(), &CloudService::sessionReady);
        m_rig.service->login(m_rig.cloud.username, m_rig.cloud.password, false);
        if (!ready.wait(10000))
            return false;
        m_rig.cloud.api->setAuthToken(ApiManager::instance()->authToken());
        QSignalSpy done(m_rig.sync.get(), &SyncService::fullSyncCompleted);
        QSignalSpy failed(m_rig.sync.get(), &SyncService::fullSyncFailed);
        m_rig.sync->performSync();
        return QTest::qWaitFor([&] { return done.size() + failed.size() > 0; }, 30000) && failed.isEmpty();
    }

private slots:
    void initTestCase()
    {
        if (!isChild())
            QVERIFY(m_rig.start());
    }

    // Runs only as the child process of killedWritesEndWithDeviceAndCloudAgreeing:
    // signs this device in, makes one write the way the program does (an
    // edit: local write, then the cloud save; an add or a delete: the cloud
    // first, then the local row) and waits to be killed.
    void writeAsChildProcess()
    {
        if (!isChild())
            QSKIP("runs only as a child process");
        const QString server = qEnvironmentVariable("TIVRA_KILL_SERVER");
        ServerConfig::instance()->setCustomUrl(server);
        ApiManager::instance()->setApiBaseUrl(server);
        DeviceIdManager::instance()->storeDeviceId(kDevice);
        CloudService service;
        QSignalSpy ready(&service, &CloudService::sessionReady);
        service.login(qEnvironmentVariable("TIVRA_KILL_USER"), qEnvironmentVariable("TIVRA_KILL_PASSWORD"), false);
        QVERIFY(ready.wait(10000));
        QVERIFY(DatabaseManager::instance()->initialize(qEnvironmentVariableIntValue("TIVRA_KILL_USER_ID")));
        SyncService sync;
        sync.setDatabaseManager(DatabaseManager::instance());
        sync.setCloudService(&service);
        ScriptController controller(DatabaseManager::instance());
        controller.setSyncService(&sync);
        ScriptModel *model = controller.scriptModel();
        const QString op = qEnvironmentVariable("TIVRA_KILL_OP");
        const QString title = qEnvironmentVariable("TIVRA_KILL_TITLE");
        Script script = model->getScriptById(qEnvironmentVariableIntValue("TIVRA_KILL_SCRIPT"));
        QVERIFY(script.id > 0);
        bool done = false;
        if (op == QLatin1String("edit")) {
            script.title = title;
            done = model->updateScript(script);
        } else if (op == QLatin1String("add")) {
            Script added;
            added.categoryId = script.categoryId;
            added.title = title;
            added.plainContent = title;
            added.jsonData = QStringLiteral("[{\"type\":1,\"value\":\"%1\"}]").arg(title);
            done = controller.addScriptCloudFirst(added, false, {});
        } else if (op.startsWith(QLatin1String("phrase"))) {
            FrequentPhraseModel phrases(DatabaseManager::instance());
            phrases.setSyncService(&sync);
            const int phraseId = qEnvironmentVariableIntValue("TIVRA_KILL_PHRASE");
            if (op == QLatin1String("phrase-add"))
                QVERIFY(phrases.addFrequentPhrase(title));
            else if (op == QLatin1String("phrase-edit"))
                QVERIFY(phrases.updateFrequentPhrase(phraseId, title));
            else if (op == QLatin1String("phrase-move"))
                QVERIFY(phrases.moveFrequentPhraseDown(phraseId));
            else
                QVERIFY(phrases.deleteFrequentPhrase(phraseId));
            QVERIFY(QTest::qWaitFor([&] { return !phrases.hasPendingOperations(); }, 120000));
            QFile marker(tivra::test::childHome() + QStringLiteral("/write-done"));
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.write("done");
            marker.close();
            (void)QTest::qWaitFor([] { return false; }, 600000);  // until killed
        } else {
            QSignalSpy deleted(model, &ScriptModel::scriptDeleted);
            QSignalSpy failed(model, &ScriptModel::scriptDeleteFailed);
            QVERIFY(model->deleteScript(script.id));
            QVERIFY(QTest::qWaitFor([&] { return deleted.size() + failed.size() > 0; }, 120000));
            done = !deleted.isEmpty();
        }
        QFile marker(tivra::test::childHome() + QStringLiteral("/write-done"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write(done ? "done" : "refused");
        marker.close();
        (void)QTest::qWaitFor([] { return false; }, 600000);  // until killed
    }

    // kill -9 during a write's cloud request, or right after the cloud took
    // it: after the next start and sync, device and cloud agree, and a write
    // the user made (an edit is made the moment it is saved locally; an add
    // or a delete once the cloud has it) is in both.
    void killedWritesEndWithDeviceAndCloudAgreeing_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("written");  // the write is in both at the end
        const struct { const char *fault; const char *moment; } kinds[] = {
            {"delay", "killed while the reply is delayed"},
            {"drop", "killed while the request is dropped"},
            {"", "killed after the cloud took it"}};
        for (int round = 1; round <= 1; ++round) {
            for (const char *op : {"edit", "add", "delete", "phrase-add", "phrase-edit", "phrase-delete", "phrase-move"}) {
                // Edits of scripts and phrase saves are written here first;
                // adds and deletes of scripts wait for the cloud's yes.
                const bool localFirst = QByteArray(op) == "edit" || QByteArray(op).startsWith("phrase");
                for (const auto &kind : kinds) {
                    const bool reachedTheCloud = QByteArray(kind.fault) != "drop";
                    QTest::addRow("%s %s, %d", op, kind.moment, round)
                        << QString::fromLatin1(op) << QString::fromLatin1(kind.fault) << (localFirst || reachedTheCloud);
                }
            }
        }
    }

    void killedWritesEndWithDeviceAndCloudAgreeing()
    {
        QFETCH(QString, op);
        QFETCH(QString, fault);
        QFETCH(bool, written);
        const int localId = scalar("SELECT id FROM scripts WHERE category_id = ? ORDER BY sort_order LIMIT 1",
                                   {m_category})
                                .toInt();
        const qint64 cloudId = scalar("SELECT cloud_id FROM scripts WHERE id = ?", {localId}).toLongLong();
        QVERIFY(cloudId > 0);
        const bool phrase = op.startsWith(QLatin1String("phrase"));
        // Phrases are short: a number per trial tells them apart.
        const QString title = phrase ? QStringLiteral("短语 %1").arg(qHash(QByteArray(QTest::currentDataTag())))
                                     : QStringLiteral("最后一次写入 %1").arg(QString::fromLatin1(QTest::currentDataTag()));
        const int phraseId =
            scalar("SELECT id FROM frequent_phrases WHERE cloud_id > 0 ORDER BY sort_order, id LIMIT 1").toInt();
        const auto localOrder = [] {
            return column(QStringLiteral("SELECT cloud_id FROM frequent_phrases ORDER BY sort_order, id"));
        };
        QStringList movedOrder = localOrder();
        QVERIFY(movedOrder.size() >= 2);
        movedOrder.swapItemsAt(0, 1);
        const qint64 phraseCloudId = scalar("SELECT cloud_id FROM frequent_phrases WHERE id = ?", {phraseId}).toLongLong();
        QVERIFY(phraseCloudId > 0);
        // Saves and deletes of scripts share their path: one fault holds either.
        const bool moving = op == QLatin1String("phrase-move");
        const QString path = moving ? kPhrases + QStringLiteral("/reorder") : phrase ? kPhrases : kSave;
        if (fault == QLatin1String("delay"))
            QVERIFY(m_rig.cloud.server.injectFault(path, fault, QJsonObject{{"delay_ms", 800}}));
        else if (!fault.isEmpty())
            QVERIFY(m_rig.cloud.server.injectFault(path, fault));
        const QString doneFile = tivra::test::isolatedHome() + QStringLiteral("/write-done");
        QFile::remove(doneFile);

        QProcessEnvironment env = tivra::test::childEnvironment();
        env.insert(QStringLiteral("TIVRA_KILL_SERVER"), m_rig.cloud.server.baseUrl());
        env.insert(QStringLiteral("TIVRA_KILL_USER"), m_rig.cloud.username);
        env.insert(QStringLiteral("TIVRA_KILL_PASSWORD"), m_rig.cloud.password);
        env.insert(QStringLiteral("TIVRA_KILL_USER_ID"), QString::number(m_rig.cloud.userId));
        env.insert(QStringLiteral("TIVRA_KILL_SCRIPT"), QString::number(localId));
        env.insert(QStringLiteral("TIVRA_KILL_OP"), op);
        env.insert(QStringLiteral("TIVRA_KILL_PHRASE"), QString::number(phraseId));
        env.insert(QStringLiteral("TIVRA_KILL_TITLE"), title);
        QProcess child;
        tivra::test::endWithTest(child);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("writeAsChildProcess")});
        QVERIFY(child.waitForStarted());
        // The moment of the kill: the request has reached the server (and
        // waits there, or gets no answer), or the child has heard the yes.
        if (fault.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(doneFile), 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(m_rig.logged("POST", path) + m_rig.logged("DELETE", path) > 0, 30000);
        }
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        const auto cloudHasTitle = [&] {
            for (const QJsonValue &v : cloudList(m_rig.cloud, phrase ? "frequent_phrases" : "scripts"))
                if (v.toObject().value(phrase ? "content" : "title").toString() == title)
                    return true;
            return false;
        };
        const auto cloudHasScript = [&] {
            return phrase ? !cloudRecord(m_rig.cloud, "frequent_phrases", phraseCloudId).isEmpty()
                          : !cloudRecord(m_rig.cloud, "scripts", cloudId).isEmpty();
        };
        // A delayed request still runs on the server after the client is gone.
        if (fault == QLatin1String("delay") && op == QLatin1String("add"))
            QTRY_VERIFY_WITH_TIMEOUT(cloudHasTitle(), 10000);
        const auto cloudOrder = [&] {
            QList<QPair<int, qint64>> rows;
            for (const QJsonValue &v : cloudList(m_rig.cloud, "frequent_phrases"))
                rows.append({v.toObject().value("sort_order").toInt(), v.toObject().value("id").toVariant().toLongLong()});
            std::sort(rows.begin(), rows.end());
            QStringList ids;
            for (const auto &row : rows)
                ids << QString::number(row.second);
            return ids;
        };
        if (fault == QLatin1String("delay") && moving)
            QTRY_COMPARE_WITH_TIMEOUT(cloudOrder(), movedOrder, 10000);
        const bool deleting = op.endsWith(QLatin1String("delete"));
        if (fault == QLatin1String("delay") && deleting)
            QTRY_VERIFY_WITH_TIMEOUT(!cloudHasScript(), 10000);
        if (fault == QLatin1String("delay") && !deleting && !moving && (op == QLatin1String("edit") || phrase))
            QTRY_VERIFY_WITH_TIMEOUT(cloudHasTitle(), 10000);
        m_rig.cloud.server.clearRequestLog();

        QVERIFY(signInAndSync());
        QCOMPARE(scalar("SELECT COUNT(1) FROM pending_script_uploads").toInt(), 0);
        QCOMPARE(scalar("SELECT COUNT(1) FROM pending_phrase_uploads").toInt(), 0);
        const bool localHasTitle =
            scalar(phrase ? QStringLiteral("SELECT COUNT(1) FROM frequent_phrases WHERE content = ?")
                          : QStringLiteral("SELECT COUNT(1) FROM scripts WHERE title = ?"),
                   {title})
                .toInt()
            > 0;
        const bool localHasScript =
            scalar(phrase ? QStringLiteral("SELECT COUNT(1) FROM frequent_phrases WHERE cloud_id = ?")
                          : QStringLiteral("SELECT COUNT(1) FROM scripts WHERE cloud_id = ?"),
                   {phrase ? phraseCloudId : cloudId})
                .toInt()
            > 0;
        if (moving) {
            QCOMPARE(localOrder(), cloudOrder());
            QCOMPARE(localOrder(), movedOrder);
        } else if (deleting) {
            QCOMPARE(localHasScript, cloudHasScript());
            QCOMPARE(localHasScript, !written);
        } else {
            QCOMPARE(localHasTitle, cloudHasTitle());
            QCOMPARE(localHasTitle, written);
        }
    }

    // A phrase change made on top of one the cloud never confirmed (a create
    // whose answer was lost, or an earlier edit still waiting), then a sync:
    // device and cloud agree, with the user's last write in both.
    void phraseChangeOnTopOfAnUnconfirmedWrite_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("unanswered create, then edited") << QStringLiteral("edit");
        QTest::newRow("unanswered create, then deleted") << QStringLiteral("delete");
        QTest::newRow("waiting edit, then a refused edit") << QStringLiteral("refused edit");
    }

    void phraseChangeOnTopOfAnUnconfirmedWrite()
    {
        QFETCH(QString, op);
        const QString first = QStringLiteral("先写的短语");
        const QString last = QStringLiteral("最后的短语");
        int phraseId = 0;
        if (op == QLatin1String("refused edit")) {
            // A synced phrase whose edit was written here and never sent.
            phraseId = scalar("SELECT id FROM frequent_phrases WHERE cloud_id > 0 ORDER BY sort_order, id LIMIT 1").toInt();
            QVERIFY(exec(QStringLiteral("UPDATE frequent_phrases SET content = ? WHERE id = ?"), {first, phraseId}));
            QVERIFY(PendingPhraseUploads::record(DatabaseManager::instance()->database(), phraseId));
        } else {
            // The create reached the cloud; its answer never came back here.
            const QString requestId = newRequestId();
            FrequentPhrase create;
            create.content = first;
            create.sortOrder = 9;
            create.clientRequestId = requestId;
            QSignalSpy saved(m_rig.phrases(), &FrequentPhraseSyncHandler::saveCompleted);
            QVERIFY(m_rig.phrases()->savePhrase(create, 0, 7001));
            QVERIFY(saved.wait(5000));
            QVERIFY(saved.first().at(2).toBool());
            QVERIFY(exec(QStringLiteral("INSERT INTO frequent_phrases (cloud_id, content, sort_order) VALUES (0, ?, 9)"),
                         {first}));
            phraseId = scalar("SELECT id FROM frequent_phrases WHERE content = ?", {first}).toInt();
            QVERIFY(PendingPhraseUploads::record(DatabaseManager::instance()->database(), phraseId, requestId));
        }

        FrequentPhraseModel phrases(DatabaseManager::instance());
        phrases.setSyncService(m_rig.sync.get());
        if (op == QLatin1String("delete")) {
            QVERIFY(phrases.deleteFrequentPhrase(phraseId));
        } else {
            if (op == QLatin1String("refused edit"))
                QVERIFY(m_rig.cloud.server.injectFault(kPhrases, QStringLiteral("status"),
                                                       QJsonObject{{"status", 400}, {"count", 10}}));
            QSignalSpy failed(&phrases, &FrequentPhraseModel::frequentPhraseSyncFailed);
            QVERIFY(phrases.updateFrequentPhrase(phraseId, last));
            QTRY_VERIFY_WITH_TIMEOUT(!phrases.hasPendingOperations(), 20000);
            QCOMPARE(failed.size(), op == QLatin1String("refused edit") ? 1 : 0);
            m_rig.cloud.server.clearFaults();
        }
        // The user's last write: the refused edit is undone, the one before it stays.
        const QString kept = op == QLatin1String("delete") ? QString()
                             : op == QLatin1String("edit") ? last
                                                           : first;

        QSignalSpy done(m_rig.sync.get(), &SyncService::fullSyncCompleted);
        QSignalSpy syncFailed(m_rig.sync.get(), &SyncService::fullSyncFailed);
        m_rig.sync->performSync();
        QTRY_VERIFY_WITH_TIMEOUT(done.size() + syncFailed.size() > 0, 30000);
        QVERIFY(syncFailed.isEmpty());
        QCOMPARE(scalar("SELECT COUNT(1) FROM pending_phrase_uploads").toInt(), 0);

        QStringList cloud;
        for (const QJsonValue &v : cloudList(m_rig.cloud, "frequent_phrases"))
            cloud << v.toObject().value("content").toString();
        QStringList local = column(QStringLiteral("SELECT content FROM frequent_phrases"));
        cloud.sort();
        local.sort();
        QCOMPARE(local, cloud);
        for (const QString &text : {first, last})
            QCOMPARE(cloud.contains(text), text == kept);
    }

    void init()
    {
        if (isChild())
            return;
        m_model.reset();
        QVERIFY(m_rig.newAccount());
        m_rig.cloud.seed(1, 2, 3, 2);
        QVERIFY(m_rig.download());
        QVERIFY(copyCloudPhrases(m_rig.cloud));
        m_model = std::make_unique<ScriptModel>(DatabaseManager::instance());
        m_model->setSyncService(m_rig.sync.get());
        m_category = scalar("SELECT id FROM categories ORDER BY sort_order, id LIMIT 1").toInt();
        m_cloudCategory = scalar("SELECT cloud_id FROM categories WHERE id = ?", {m_category}).toLongLong();
        QVERIFY(m_cloudCategory > 0);
        m_rig.cloud.server.clearRequestLog();
    }

    void cleanup()
    {
        if (isChild())
            return;
        m_rig.scripts()->setTimeScale(1.0);
        ApiManager::instance()->setTimeScale(1.0);
        m_rig.cloud.server.clearFaults();
    }

    void abortedRequestReportsNothing()
    {
        ApiManager *api = ApiManager::instance();
        QVERIFY(m_rig.cloud.server.injectFault(kSave, QStringLiteral("drop")));
        // Only this endpoint's replies count: the session's own requests may
        // end meanwhile.
        int finished = 0;
        QList<ApiManager::RequestId> completed;
        QObject guard;
        connect(api, &ApiManager::requestFinished, &guard, [&finished](ApiManager::ApiEndpoint endpoint) {
            if (endpoint == ApiManager::SaveScripts)
                ++finished;
        });
        connect(api, &ApiManager::requestCompleted, &guard, [&completed](const ApiManager::Outcome &o) {
            if (o.endpoint == ApiManager::SaveScripts)
                completed << o.requestId;
        });
        bool called = false;
        const ApiManager::RequestId id = api->sendRequest(ApiManager::SaveScripts, ApiManager::Post, {{"cloud_id", 0}});
        QVERIFY(api->whenFinished(id, this, [&](const ApiManager::Outcome &) { called = true; }));
        QTRY_COMPARE(m_rig.logged("POST", kSave), 1);
        QVERIFY(api->abortRequest(id));
        QVERIFY(!api->isInFlight(id));
        QVERIFY(!api->abortRequest(id));
        // A later request of the same endpoint ends after anything the
        // aborted transfer could still deliver: only its outcome comes.
        const ApiManager::RequestId later = api->sendRequest(ApiManager::SaveScripts, ApiManager::Post, {{"cloud_id", 0}});
        QVERIFY(later != 0);
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(completed, QList<ApiManager::RequestId>{later});
        QVERIFY(!called);
        QCOMPARE(finished, 1);
    }

    void createWithReorderRenumbersTheCategory()
    {
        const QStringList before = cloudTitles(m_cloudCategory);
        QCOMPARE(before.size(), 3);
        QSignalSpy started(m_rig.scripts(), &ScriptSyncHandler::scriptSyncStarted);
        Script script = newScript(QStringLiteral("插入的话术"), 2);
        script.attachmentFile = QStringLiteral("/home/agent/offer/price.pdf");
        const int cloudId = addCloudFirst(script, true);
        QVERIFY(cloudId > 0);
        QCOMPARE(started.count(), 1);

        const QJsonObject body = m_rig.lastBody(kSave);
        QCOMPARE(body.value("client_request_id").toString(), script.clientRequestId);
        QCOMPARE(body.value("reorder").toInt(), 1);
        QCOMPARE(body.value("sort_order").toInt(), 2);
        QCOMPARE(body.value("attachment_file").toString(), QStringLiteral("price.pdf"));
        QCOMPARE(body.value("cloud_category_id").toVariant().toLongLong(), m_cloudCategory);

        ScriptSyncHandler *h = m_rig.scripts();
        QCOMPARE(h->lastSortOrder(), 2);
        QCOMPARE(h->lastAffectedScripts().size(), 2);
        QVERIFY(!h->lastCreatedAt().isEmpty());
        // The cloud and the device agree on the new order.
        const QStringList after = cloudTitles(m_cloudCategory);
        QCOMPARE(after.size(), 4);
        QCOMPARE(after.at(1), QStringLiteral("2:插入的话术"));
        QCOMPARE(column("SELECT sort_order || ':' || title FROM scripts WHERE category_id = ? ORDER BY sort_order",
                        {m_category}),
                 after);
    }

    void updateChangesTheCloudRow()
    {
        const int cloudId = addCloudFirst(newScript(QStringLiteral("原标题")), false);
        QVERIFY(cloudId > 0);
        QCOMPARE(m_rig.lastBody(kSave).contains("sort_order"), false);
        const int localId = scalar("SELECT id FROM scripts WHERE cloud_id = ?", {cloudId}).toInt();
        Script script = m_model->getScriptById(localId);
        script.title = QStringLiteral("新标题");
        script.textColor = QStringLiteral("#112233");
        QVERIFY(m_rig.scripts()->saveScriptToCloud(script));
        const QJsonObject body = m_rig.lastBody(kSave);
        QVERIFY(!body.contains("client_request_id"));
        QCOMPARE(body.value("reorder").toInt(), 0);
        QVERIFY(body.contains("sort_order"));
        QCOMPARE(m_rig.scripts()->lastCloudId(), cloudId);
        const QJsonObject row = cloudRecord(m_rig.cloud, "scripts", cloudId);
        QCOMPARE(row.value("title").toString(), QStringLiteral("新标题"));
        QCOMPARE(row.value("text_color").toString(), QStringLiteral("#112233"));
        // An update reply's team id stays unread.
        QVERIFY(m_rig.scripts()->lastTeamId().isNull());
    }

    void deleteRemovesTheRowWhenTheCloudHasLetItGo_data()
    {
        QTest::addColumn<bool>("goneAlready");
        QTest::newRow("cloud deletes it") << false;
        QTest::newRow("cloud no longer has it") << true;
    }

    void deleteRemovesTheRowWhenTheCloudHasLetItGo()
    {
        QFETCH(bool, goneAlready);
        const int localId = scalar("SELECT id FROM scripts WHERE category_id = ? ORDER BY sort_order LIMIT 1",
                                   {m_category}).toInt();
        const int cloudId = scalar("SELECT cloud_id FROM scripts WHERE id = ?", {localId}).toInt();
        if (goneAlready)
            QCOMPARE(m_rig.cloud.change({op("delete", "script", cloudId)}).size(), 1);
        QSignalSpy deleted(m_model.get(), &ScriptModel::scriptDeleted);
        QSignalSpy failed(m_model.get(), &ScriptModel::scriptDeleteFailed);
        QVERIFY(m_model->deleteScript(localId));
        QVERIFY(deleted.wait(5000));
        QCOMPARE(deleted.first().at(0).toInt(), localId);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(count("scripts", "id = ?", {localId}), 0);
        QVERIFY(cloudRecord(m_rig.cloud, "scripts", cloudId).isEmpty());
        if (!goneAlready) {
            // The category closes the gap on both sides.
            QCOMPARE(column("SELECT sort_order || ':' || title FROM scripts WHERE category_id = ? ORDER BY sort_order",
                            {m_category}),
                     cloudTitles(m_cloudCategory));
        }
    }

    // The reply of a delete removes the row that was asked for, whatever
    // cloud id the reply names.
    void deleteReplyCannotChooseTheRow()
    {
        const QStringList rows = column("SELECT id || ':' || cloud_id FROM scripts ORDER BY id");
        const int doomed = rows.at(0).section(':', 0, 0).toInt();
        const int bystanderCloudId = rows.at(1).section(':', 1, 1).toInt();
        QVERIFY(m_rig.cloud.server.injectFault(
            kSave, QStringLiteral("status"),
            {{"method", "DELETE"},
             {"status", 200},
             {"body", QJsonObject{{"code", 200},
                                  {"msg", "ok"},
                                  {"data", QJsonObject{{"operation", "delete"}, {"cloud_id", bystanderCloudId}}}}}}));
        QSignalSpy deleted(m_model.get(), &ScriptModel::scriptDeleted);
        QVERIFY(m_model->deleteScript(doomed));
        QVERIFY(deleted.wait(5000));
        QCOMPARE(deleted.first().at(0).toInt(), doomed);
        QCOMPARE(count("scripts", "cloud_id = ?", {bystanderCloudId}), 1);
    }

    void refusedDeleteKeepsTheRow()
    {
        const int localId = scalar("SELECT id FROM scripts ORDER BY id LIMIT 1").toInt();
        QVERIFY(m_rig.cloud.server.injectFault(kSave, QStringLiteral("status"),
                                               {{"method", "DELETE"}, {"status", 500}}));
        QSignalSpy failed(m_model.get(), &ScriptModel::scriptDeleteFailed);
        QVERIFY(m_model->deleteScript(localId));
        QVERIFY(failed.wait(5000));
        QCOMPARE(count("scripts", "id = ?", {localId}), 1);
    }

    // A delete's reply that arrives while a save waits is the delete's: the
    // save still ends with its own script.
    void concurrentDeleteAndSaveKeepTheirOwnReplies()
    {
        const int doomed = scalar("SELECT id FROM scripts ORDER BY id LIMIT 1").toInt();
        const int doomedCloudId = scalar("SELECT cloud_id FROM scripts WHERE id = ?", {doomed}).toInt();
        QVERIFY(m_rig.cloud.server.injectFault(kSave, QStringLiteral("delay"), {{"method", "POST"}, {"delay_ms", 700}}));
        QVERIFY(m_rig.cloud.server.injectFault(kSave, QStringLiteral("delay"), {{"method", "DELETE"}, {"delay_ms", 100}}));
        QSignalSpy deleted(m_model.get(), &ScriptModel::scriptDeleted);
        QVERIFY(m_model->deleteScript(doomed));
        const Script script = newScript(QStringLiteral("并发保存"));
        QVERIFY(m_rig.scripts()->saveScriptToCloud(script, false));
        const int savedId = m_rig.scripts()->lastCloudId();
        QVERIFY(savedId > 0);
        QVERIFY(savedId != doomedCloudId);
        QCOMPARE(cloudRecord(m_rig.cloud, "scripts", savedId).value("title").toString(), QStringLiteral("并发保存"));
        QTRY_COMPARE(deleted.count(), 1);
        QCOMPARE(deleted.first().at(0).toInt(), doomed);
        QVERIFY(cloudRecord(m_rig.cloud, "scripts", doomedCloudId).isEmpty());
    }

    // The reply of the first try is lost after the cloud made the script; the
    // retry carries the same request id and gets the same script back.
    void retriedCreateIsMadeOnce()
    {
        ApiManager::instance()->setTimeScale(0.02);   // the save's transfer limit becomes 0.6 s
        QVERIFY(m_rig.cloud.server.injectFault(kSave, QStringLiteral("delay"), {{"method", "POST"}, {"delay_ms", 2000}}));
        const Script script = newScript(QStringLiteral("弱网新建"));
        const int cloudId = addCloudFirst(script, false);
        QVERIFY(cloudId > 0);
        QCOMPARE(m_rig.logged("POST", kSave), 2);
        int copies = 0;
        for (const QJsonValue &v : cloudList(m_rig.cloud, "scripts"))
            copies += v.toObject().value("title").toString() == QStringLiteral("弱网新建") ? 1 : 0;
        QCOMPARE(copies, 1);
        QCOMPARE(count("scripts", "cloud_id = ?", {cloudId}), 1);
    }

    // A save that stops waiting gives its request up: no retry reaches the
    // cloud later, and neither side has the script.
    void saveThatGivesUpLeavesNothingBehind()
    {
        ApiManager::instance()->setTimeScale(0.05);   // transfer limit 1.5 s, then a retry
        m_rig.scripts()->setTimeScale(0.005);         // the wait gives up after 0.45 s
        QVERIFY(m_rig.cloud.server.injectFault(kSave, QStringLiteral("drop"), {{"method", "POST"}}));
        QSignalSpy slow(m_rig.scripts(), &ScriptSyncHandler::scriptSyncSlowWarning);
        QSignalSpy failed(m_rig.scripts(), &ScriptSyncHandler::scriptSyncFailed);
        const Script script = newScript(QStringLiteral("超时的话术"));
        QVERIFY(!m_rig.scripts()->saveScriptToCloud(script, false));
        QCOMPARE(m_rig.scripts()->lastError(), QStringLiteral("API请求超时"));
        QCOMPARE(slow.count(), 1);
        QCOMPARE(failed.count(), 0);
        // The dropped first try reached the cloud; the request is then over
        // for good: nothing is left in flight or waiting to be sent again,
        // so no retry can reach the cloud later. The fault drops one request
        // only, so a retry would have been handled and made the script.
        QTRY_COMPARE(m_rig.logged("POST", kSave), 1);
        QCOMPARE(ApiManager::instance()->requestsInFlight(ApiManager::SaveScripts), 0);
        QCOMPARE(m_rig.logged("POST", kSave), 1);
        for (const QJsonValue &v : cloudList(m_rig.cloud, "scripts"))
            QVERIFY(v.toObject().value("title").toString() != QStringLiteral("超时的话术"));
        QCOMPARE(count("scripts", "title = ?", {script.title}), 0);
    }

    void categoryWithoutCloudIdSendsNothing()
    {
        QVERIFY(exec("UPDATE categories SET cloud_id = NULL WHERE id = ?", {m_category}));
        QVERIFY(!m_rig.scripts()->saveScriptToCloud(newScript(QStringLiteral("无处可存")), false));
        QVERIFY(m_rig.scripts()->lastError().isEmpty());
        QCOMPARE(m_rig.logged("POST", kSave), 0);
    }

    // Another account opened during the wait: the save fails, and the
    // renumbered rows of its reply are not written into that account, even
    // where its rows carry the same cloud ids.
    void userSwitchDuringTheWait()
    {
        const int firstUser = m_rig.cloud.userId;
        const int otherUser = firstUser + 1000;
        const QStringList cloudIds = column("SELECT cloud_id FROM scripts WHERE category_id = ?", {m_category});
        DatabaseManager *m = DatabaseManager::instance();
        QVERIFY(m->reopenForUser(otherUser, QStringLiteral("other")));
        exec("DELETE FROM scripts");
        const int otherCategory = insertCategory(QStringLiteral("别人的分类"), QVariant());
        for (const QString &id : cloudIds)
            QVERIFY(insertScript(otherCategory, QStringLiteral("别人的话术"), id.toInt()) > 0);
        QVERIFY(exec("UPDATE scripts SET sort_order = 7"));
        QVERIFY(m->reopenForUser(firstUser, QString()));

        QVERIFY(m_rig.cloud.server.injectFault(kSave, QStringLiteral("delay"), {{"method", "POST"}, {"delay_ms", 600}}));
        QTimer::singleShot(150, [m, otherUser] { m->reopenForUser(otherUser, QStringLiteral("other")); });
        QVERIFY(!m_rig.scripts()->saveScriptToCloud(newScript(QStringLiteral("切换中"), 1), true));
        QCOMPARE(m->currentUserId(), otherUser);
        QCOMPARE(column("SELECT DISTINCT sort_order FROM scripts"), QStringList{QStringLiteral("7")});
        QVERIFY(m->reopenForUser(firstUser, QString()));
    }

    void moves()
    {
        const QList<int> categories = [] {
            QList<int> ids;
            for (const QString &id : column("SELECT cloud_id FROM categories ORDER BY sort_order, id"))
                ids << id.toInt();
            return ids;
        }();
        QCOMPARE(categories.size(), 2);
        const int scriptCloudId = scalar("SELECT cloud_id FROM scripts WHERE category_id = ? ORDER BY sort_order LIMIT 1",
                                         {m_category}).toInt();
        ScriptSyncHandler *h = m_rig.scripts();
        const int lastCloudId = addCloudFirst(newScript(QStringLiteral("先保存")), false);

        QSignalSpy moved(h, &ScriptSyncHandler::scriptMoveCompleted);
        QSignalSpy completed(h, &ScriptSyncHandler::scriptSyncCompleted);
        h->moveScript(scriptCloudId, categories.at(1), 1, 1);
        QVERIFY(moved.wait(5000));
        QCOMPARE(moved.first().at(0).toInt(), scriptCloudId);
        QCOMPARE(moved.first().at(1).toInt(), categories.at(1));
        QCOMPARE(moved.first().at(2).toInt(), 1);
        QCOMPARE(moved.first().at(3).toJsonArray().size(), 3);   // the three left behind close up
        QCOMPARE(moved.first().at(4).toJsonArray().size(), 3);   // the target's three move down
        QCOMPARE(completed.count(), 1);
        QCOMPARE(h->lastCloudId(), lastCloudId);
        QCOMPARE(m_rig.lastBody("/api/v1/scripts/move").value("target_sort_order").toInt(), 1);
        const QJsonObject row = cloudRecord(m_rig.cloud, "scripts", scriptCloudId);
        QCOMPARE(row.value("category_id").toInt(), categories.at(1));
        QCOMPARE(row.value("sort_order").toInt(), 1);

        // A bookmark row heads the next two scripts of the second category.
        const QJsonArray target = [&] {
            QJsonArray rows;
            for (const QJsonValue &v : cloudList(m_rig.cloud, "scripts"))
                if (v.toObject().value("category_id").toInt() == categories.at(1))
                    rows.append(v);
            return rows;
        }();
        const int bookmark = target.at(1).toObject().value("id").toInt();
        m_rig.cloud.change({op("update", "script", bookmark, {{"item_type", 1}})});
        QSignalSpy sectionMoved(h, &ScriptSyncHandler::bookmarkSectionMoveCompleted);
        h->moveBookmarkSection(bookmark, categories.at(0), 2, -1);
        QVERIFY(sectionMoved.wait(5000));
        QVERIFY(!m_rig.lastBody("/api/v1/scripts/move-bookmark-section").contains("target_sort_order"));
        const QJsonArray rows = sectionMoved.first().at(0).toJsonArray();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.first().toObject().value("cloud_id").toInt(), bookmark);
        for (const QJsonValue &v : rows)
            QCOMPARE(cloudRecord(m_rig.cloud, "scripts", v.toObject().value("cloud_id").toInt()).value("category_id").toInt(),
                     categories.at(0));

        // A refused move reports only the failure.
        QSignalSpy failedMove(h, &ScriptSyncHandler::scriptSyncFailed);
        h->moveScript(999999, categories.at(0), 1, -1);
        QVERIFY(failedMove.wait(5000));
        QCOMPARE(failedMove.first().at(0).toString(), QStringLiteral("话术不存在"));
    }
};

TIVRA_TEST_MAIN_GUI(TestScriptUpload)
#include "tst_scriptupload.moc"
