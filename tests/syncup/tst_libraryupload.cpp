// Category, group and phrase uploads against the devserver, made through the
// models: what one device changes reaches the cloud and comes back unchanged
// to a second device through its incremental sync. Also: team scope
// conversion, replies of other requests of the same endpoint, "already gone"
// deletes, waits that give up, and phrase operations dropped with a failure.

#include "UploadTestSupport.h"
#include "storage/CategoryModel.h"
#include "storage/FrequentPhraseModel.h"
#include "storage/ScriptModel.h"
#include "support/TestEnvironment.h"

using namespace uploadtest;

namespace {

const QString kCategories = QStringLiteral("/api/v1/categories");
const QString kGroups = QStringLiteral("/api/v1/category-groups");
const QString kPhrases = QStringLiteral("/api/v1/syncs/frequent-phrases");

} // namespace

class TestLibraryUpload : public QObject {
    Q_OBJECT

    UploadRig m_rig;
    std::unique_ptr<CategoryModel> m_categories;
    std::unique_ptr<ScriptModel> m_scripts;
    std::unique_ptr<FrequentPhraseModel> m_phrases;

    void makeModels()
    {
        m_categories = std::make_unique<CategoryModel>(DatabaseManager::instance());
        m_categories->setSyncService(m_rig.sync.get());
        m_scripts = std::make_unique<ScriptModel>(DatabaseManager::instance());
        m_scripts->setSyncService(m_rig.sync.get());
        m_phrases = std::make_unique<FrequentPhraseModel>(DatabaseManager::instance());
        m_phrases->setSyncService(m_rig.sync.get());
    }

    void dropModels()
    {
        m_phrases.reset();
        m_scripts.reset();
        m_categories.reset();
    }

    int localId(const char *table, const QString &where, const QVariantList &values = {}) const
    {
        return scalar(QStringLiteral("SELECT id FROM %1 WHERE %2 ORDER BY id LIMIT 1").arg(QLatin1String(table), where),
                      values)
            .toInt();
    }

    bool phrasesSettled() const { return !m_phrases->hasPendingOperations(); }

    int teamOf(const QString &owner, const QString &policy = QStringLiteral("both_visible"),
               const QJsonArray &members = {})
    {
        return m_rig.cloud.post(QStringLiteral("/__test/teams"),
                                QJsonObject{{"owner", owner}, {"name", "客服组"}, {"policy", policy}, {"members", members}})
            .value("data")
            .toObject()
            .value("team_id")
            .toInt();
    }

private slots:
    void initTestCase() { QVERIFY(m_rig.start()); }

    void init()
    {
        dropModels();
        QVERIFY(m_rig.newAccount());
        m_rig.cloud.seed(1, 2, 2, 3);
        QVERIFY(m_rig.download());
        QVERIFY(copyCloudPhrases(m_rig.cloud));
        makeModels();
        m_rig.cloud.server.clearRequestLog();
    }

    void cleanup()
    {
        m_rig.categories()->setTimeScale(1.0);
        m_rig.phrases()->setTimeScale(1.0);
        ApiManager::instance()->setTimeScale(1.0);
        m_rig.cloud.server.clearFaults();
    }

    // Everything one device does reaches a second device unchanged.
    void changesComeBackThroughTheIncrementalSync()
    {
        dropModels();
        SecondDevice second(m_rig);
        QVERIFY(second.firstDownload());
        makeModels();

        // Groups and categories.
        CategoryGroup group;
        group.name = QStringLiteral("  售后  ");
        group.shortName = QStringLiteral("售");
        group.color = QStringLiteral("#409EFF");
        QVERIFY2(m_categories->saveCategoryGroup(group), qPrintable(m_categories->lastError()));
        const int groupId = localId("category_groups", "name = '售后'");
        QVERIFY(groupId > 0);
        QVERIFY(scalar("SELECT cloud_id FROM category_groups WHERE id = ?", {groupId}).toInt() > 0);
        QVERIFY2(m_categories->addCategory(QStringLiteral("退货"), QStringLiteral("#67C23A"), 0, groupId),
                 qPrintable(m_categories->lastError()));
        QVERIFY(m_categories->addCategory(QStringLiteral("换货"), QString(), 0, groupId));
        const int exchange = localId("categories", "name = '换货'");
        QVERIFY(m_categories->moveCategoryUp(exchange));
        const int seededCategory = localId("categories", "name NOT IN ('退货', '换货')");
        const Category seeded = m_categories->getCategoryById(seededCategory);
        QVERIFY(m_categories->updateCategory(seededCategory, QStringLiteral("改名的分类"), QStringLiteral("#F56C6C"),
                                             seeded.sortOrder, seeded.groupId));

        // Scripts: a cloud-first create with renumbering, an update, a delete.
        ScriptSyncHandler *h = m_rig.scripts();
        Script script;
        script.categoryId = seededCategory;
        script.title = QStringLiteral("退款流程");
        script.plainContent = QStringLiteral("请提供订单号");
        script.jsonData = QStringLiteral("[{\"type\":1,\"value\":\"请提供订单号\"}]");
        script.sortOrder = 1;
        script.clientRequestId = newRequestId();
        QVERIFY(h->saveScriptToCloud(script, true));
        script.sortOrder = h->lastSortOrder();
        QVERIFY(m_scripts->addScriptLocalOnlyWithServerTime(script, h->lastCloudId(), h->lastCreatedAt(),
                                                            h->lastUpdatedAt()));
        const int edited = localId("scripts", "title <> '退款流程' AND category_id = ?", {seededCategory});
        Script changed = m_scripts->getScriptById(edited);
        changed.title = QStringLiteral("改过的话术");
        changed.textColor = QStringLiteral("#303133");
        QVERIFY2(m_scripts->updateScript(changed), qPrintable(m_scripts->lastError()));
        const int doomed = localId("scripts", "category_id <> ?", {seededCategory});
        QSignalSpy deleted(m_scripts.get(), &ScriptModel::scriptDeleted);
        QVERIFY(m_scripts->deleteScript(doomed));
        QVERIFY(deleted.wait(5000));

        // Phrases: add, move, delete; each settles before the next.
        QVERIFY2(m_phrases->addFrequentPhrase(QStringLiteral("您好，请稍等")), qPrintable(m_phrases->lastError()));
        QTRY_VERIFY(phrasesSettled());
        const int added = localId("frequent_phrases", "content = '您好，请稍等'");
        QVERIFY(scalar("SELECT cloud_id FROM frequent_phrases WHERE id = ?", {added}).toInt() > 0);
        QVERIFY(m_phrases->moveFrequentPhraseUp(added));
        QTRY_VERIFY(phrasesSettled());
        QVERIFY(m_phrases->deleteFrequentPhrase(localId("frequent_phrases", "content <> '您好，请稍等'")));
        QTRY_VERIFY(phrasesSettled());

        // A category with its scripts goes last.
        const int otherSeeded = localId("categories", "name NOT IN ('退货', '换货', '改名的分类')");
        QVERIFY(m_categories->deleteCategory(otherSeeded));

        const QString mine = libraryPicture();
        dropModels();
        QString theirs;
        QVERIFY(second.incrementalSync(&theirs));
        QCOMPARE(theirs, mine);
        QVERIFY(mine.contains(QStringLiteral("售后:售:#409EFF")));
        QVERIFY(mine.contains(QStringLiteral("改过的话术")));
        QVERIFY(mine.contains(QStringLiteral("您好，请稍等")));
    }

    // A group moves into the owner's team with its categories and scripts,
    // and back; the second device follows both times.
    void scopeConversionReachesTheSecondDevice()
    {
        const int teamId = teamOf(m_rig.cloud.username);
        QVERIFY(teamId > 0);
        dropModels();
        SecondDevice second(m_rig);
        QVERIFY(second.firstDownload());
        makeModels();

        const int groupId = localId("category_groups", "1 = 1");
        const int groupCloudId = scalar("SELECT cloud_id FROM category_groups WHERE id = ?", {groupId}).toInt();
        QVERIFY2(m_categories->convertCategoryGroupTeam(groupId, teamId), qPrintable(m_categories->lastError()));
        QCOMPARE(m_rig.categories()->lastGroupTeamId().toInt(), teamId);
        QCOMPARE(m_rig.lastBody("/api/v1/category-groups/convert").value("team_id").toInt(), teamId);
        for (const QJsonValue &v : cloudList(m_rig.cloud, "scripts"))
            QCOMPARE(v.toObject().value("team_id").toInt(), teamId);
        QCOMPARE(count("scripts", "team_id = ?", {teamId}), count("scripts"));

        QString mine = libraryPicture();
        dropModels();
        QString theirs;
        QVERIFY(second.incrementalSync(&theirs));
        if (theirs != mine)
            qWarning().noquote() << "mine:\n" << mine << "\ntheirs:\n" << theirs;
        QCOMPARE(theirs, mine);
        makeModels();

        QVERIFY2(m_categories->convertCategoryGroupPersonal(groupId), qPrintable(m_categories->lastError()));
        QVERIFY(m_rig.categories()->lastGroupTeamId().isNull());
        QCOMPARE(m_rig.lastBody("/api/v1/category-groups/convert").value("team_id").toInt(), 0);
        QVERIFY(cloudRecord(m_rig.cloud, "category_groups", groupCloudId).value("team_id").isNull());
        mine = libraryPicture();
        const QString mineWithoutCategoryTeams = libraryPicture(false);
        dropModels();
        QString theirsWithoutCategoryTeams;
        QVERIFY(second.incrementalSync(&theirs, &theirsWithoutCategoryTeams));
        QCOMPARE(theirsWithoutCategoryTeams, mineWithoutCategoryTeams);
        QCOMPARE(theirs, mine);
    }

    // The cloud checks who may write where; a refusal changes nothing.
    void writesOutsideTheCallersRightsAreRefused()
    {
        CategorySyncHandler *h = m_rig.categories();
        // A team the caller does not belong to.
        const QString stranger = QStringLiteral("stranger%1").arg(m_rig.cloud.userId);
        m_rig.cloud.post(QStringLiteral("/__test/accounts"), QJsonObject{{"username", stranger}, {"password", "pw-123456"}});
        const int foreignTeam = teamOf(stranger);
        const int groupCloudId = scalar("SELECT cloud_id FROM category_groups LIMIT 1").toInt();
        QVERIFY(!h->convertGroupScope(groupCloudId, foreignTeam));
        QCOMPARE(h->lastError(), QStringLiteral("仅团队所有者可以转换分组范围"));
        CategoryGroup group;
        group.name = QStringLiteral("别人的团队分组");
        group.teamId = foreignTeam;
        QVERIFY(!h->saveCategoryGroupToCloud(group));
        QCOMPARE(h->lastError(), QStringLiteral("无权在该团队下创建分组"));
        QVERIFY(cloudRecord(m_rig.cloud, "category_groups", groupCloudId).value("team_id").isNull());

        // A member under "team_only" has no personal library to write to.
        QVERIFY(m_rig.cloud.post(QStringLiteral("/__test/teams"),
                                 QJsonObject{{"owner", stranger}, {"name", "x"}, {"policy", "team_only"},
                                             {"members", QJsonArray{m_rig.cloud.username}}})
                    .value("code")
                    .toInt()
                == 200);
        Category category = m_categories->getCategoryById(localId("categories", "1 = 1"));
        category.name = QStringLiteral("不该改");
        QVERIFY(!h->saveCategoryToCloud(category));
        QVERIFY(cloudRecord(m_rig.cloud, "categories", category.cloudId).value("name").toString() != QStringLiteral("不该改"));
    }

    // Another request of the same endpoint finishing during the wait is not
    // the save's reply.
    void saveTakesOnlyItsOwnReply()
    {
        QVERIFY(m_rig.cloud.server.injectFault(kCategories, QStringLiteral("delay"), {{"method", "POST"}, {"delay_ms", 600}}));
        ApiManager *api = ApiManager::instance();
        QTimer::singleShot(100, [api] { api->sendRequest(ApiManager::Categories, ApiManager::Get); });
        QTimer::singleShot(150, [api] {
            api->sendRequest(ApiManager::Categories, ApiManager::Delete, {{"cloud_id", 987654}});
        });
        const int groupId = localId("category_groups", "1 = 1");
        QVERIFY2(m_categories->addCategory(QStringLiteral("自己的回复"), QString(), 0, groupId),
                 qPrintable(m_categories->lastError()));
        const int cloudId = scalar("SELECT cloud_id FROM categories WHERE name = '自己的回复'").toInt();
        QCOMPARE(cloudRecord(m_rig.cloud, "categories", cloudId).value("name").toString(), QStringLiteral("自己的回复"));
        QCOMPARE(m_rig.categories()->lastCategoryCloudId(), cloudId);
    }

    void deletesOfRecordsTheCloudNoLongerHas()
    {
        const int category = localId("categories", "1 = 1");
        const int categoryCloudId = scalar("SELECT cloud_id FROM categories WHERE id = ?", {category}).toInt();
        const int groupId = localId("category_groups", "1 = 1");
        const int groupCloudId = scalar("SELECT cloud_id FROM category_groups WHERE id = ?", {groupId}).toInt();
        QCOMPARE(m_rig.cloud.change({op("delete", "category_group", groupCloudId)}).size(), 1);
        QVERIFY(m_rig.categories()->deleteCategoryFromCloud(category, categoryCloudId));
        QVERIFY(m_rig.categories()->deleteCategoryGroupFromCloud(groupId, groupCloudId));
        QVERIFY(m_rig.categories()->lastError().isEmpty());
        // The same "not found" inside an HTTP 200 reply is a refusal.
        QVERIFY(m_rig.cloud.server.injectFault(
            kGroups, QStringLiteral("status"),
            {{"method", "DELETE"}, {"status", 200}, {"body", QJsonObject{{"code", 404}, {"msg", "一级分组不存在"}}}}));
        QVERIFY(!m_rig.categories()->deleteCategoryGroupFromCloud(groupId, groupCloudId));
        QCOMPARE(m_rig.categories()->lastError(), QStringLiteral("服务端错误 404: 一级分组不存在"));
    }

    // A wait that gives up gives its request up: no retry reaches the cloud,
    // and the device made no row.
    void categorySaveThatGivesUpLeavesNothingBehind()
    {
        ApiManager::instance()->setTimeScale(0.02);     // transfer limit 1.2 s, then a retry
        m_rig.categories()->setTimeScale(0.05);          // the wait gives up after 0.5 s
        QVERIFY(m_rig.cloud.server.injectFault(kCategories, QStringLiteral("drop"), {{"method", "POST"}}));
        const int groupId = localId("category_groups", "1 = 1");
        QVERIFY(!m_categories->addCategory(QStringLiteral("超时分类"), QString(), 0, groupId));
        QCOMPARE(m_rig.categories()->lastError(), QStringLiteral("云端同步超时"));
        // The dropped first try reached the cloud; the request is then over
        // for good: nothing is left in flight or waiting to be sent again.
        // The fault drops one request only, so a retry would have made the
        // category in the cloud.
        QTRY_COMPARE(m_rig.logged("POST", kCategories), 1);
        QCOMPARE(ApiManager::instance()->requestsInFlight(ApiManager::Categories), 0);
        QCOMPARE(m_rig.logged("POST", kCategories), 1);
        QCOMPARE(count("categories", "name = '超时分类'"), 0);
        for (const QJsonValue &v : cloudList(m_rig.cloud, "categories"))
            QVERIFY(v.toObject().value("name").toString() != QStringLiteral("超时分类"));
    }

    // The cloud made the category but its reply came after the wait gave
    // up: the device made no row, and its next incremental sync brings the
    // cloud's category in, so both sides agree again.
    void lateReplyIsMendedByTheNextSync()
    {
        m_rig.categories()->setTimeScale(0.05);   // the wait gives up after 0.5 s
        QVERIFY(m_rig.cloud.server.injectFault(kCategories, QStringLiteral("delay"),
                                               {{"method", "POST"}, {"delay_ms", 1500}}));
        const int groupId = localId("category_groups", "1 = 1");
        QVERIFY(!m_categories->addCategory(QStringLiteral("迟到的分类"), QString(), 0, groupId));
        QCOMPARE(m_rig.categories()->lastError(), QStringLiteral("云端同步超时"));
        QCOMPARE(count("categories", "name = '迟到的分类'"), 0);
        // The cloud makes the category once its delay has passed.
        const auto cloudHasIt = [this] {
            for (const QJsonValue &v : cloudList(m_rig.cloud, "categories")) {
                if (v.toObject().value("name").toString() == QStringLiteral("迟到的分类"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(cloudHasIt(), 10000);
        QCOMPARE(ApiManager::instance()->requestsInFlight(ApiManager::Categories), 0);
        QCOMPARE(count("categories", "name = '迟到的分类'"), 0);
        QCOMPARE(m_rig.logged("POST", kCategories), 1);

        CloudDownloader downloader;
        FakeImageDownloadService images;
        downloader.setApiManager(m_rig.cloud.api.get());
        downloader.setDatabaseManager(DatabaseManager::instance());
        downloader.setImageDownloadService(&images);
        QCOMPARE(runJob(downloader, [&] { return downloader.startIncrementalSync(); }).completed, 1);
        QCOMPARE(count("categories", "name = '迟到的分类'"), 1);
        QStringList cloudNames;
        for (const QJsonValue &v : cloudList(m_rig.cloud, "categories"))
            cloudNames << v.toObject().value("name").toString();
        cloudNames.sort();
        QStringList localNames = column("SELECT name FROM categories");
        localNames.sort();
        QCOMPARE(localNames, cloudNames);
    }

    // The user tries again after a time-out whose request the cloud did carry
    // out: the retry is the same action and makes no second category.
    void retryAfterTimeOutMakesNoSecondCategory()
    {
        m_rig.categories()->setTimeScale(0.05);   // the wait gives up after 0.5 s
        QVERIFY(m_rig.cloud.server.injectFault(kCategories, QStringLiteral("delay"),
                                               {{"method", "POST"}, {"delay_ms", 1500}}));
        const int groupId = localId("category_groups", "1 = 1");
        const QString name = QStringLiteral("重试的分类");
        QVERIFY(!m_categories->addCategory(name, QString(), 0, groupId));
        QCOMPARE(m_rig.categories()->lastError(), QStringLiteral("云端同步超时"));
        auto cloudCount = [&] {
            int n = 0;
            for (const QJsonValue &v : cloudList(m_rig.cloud, "categories"))
                n += v.toObject().value("name").toString() == name;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(cloudCount(), 1, 15000);

        QVERIFY2(m_categories->addCategory(name, QString(), 0, groupId), qPrintable(m_rig.categories()->lastError()));
        QCOMPARE(m_rig.logged("POST", kCategories), 2);
        QCOMPARE(cloudCount(), 1);
        QCOMPARE(count("categories", "name = '重试的分类'"), 1);

        // Once it went through, the same values again are a new category.
        QVERIFY(m_categories->addCategory(name, QString(), 0, groupId));
        QCOMPARE(cloudCount(), 2);
    }

    // A reply naming a local row other than the one being saved rewrites
    // nothing on this machine.
    void replyCannotChooseTheLocalRow()
    {
        const int victim = localId("categories", "1 = 1");
        const QString before = snapshot();
        QVERIFY(m_rig.cloud.server.injectFault(
            kCategories, QStringLiteral("status"),
            {{"method", "POST"},
             {"status", 200},
             {"body", QJsonObject{{"code", 200},
                                  {"msg", "ok"},
                                  {"data", QJsonObject{{"cloud_id", 4242}, {"local_id", victim}, {"team_id", 9}}}}}}));
        Category category;
        category.name = QStringLiteral("新的");
        category.groupId = localId("category_groups", "1 = 1");
        QVERIFY(m_rig.categories()->saveCategoryToCloud(category));
        QCOMPARE(m_rig.categories()->lastCategoryCloudId(), 4242);
        QCOMPARE(snapshot(), before);
    }

    void groupConversionTimeOut()
    {
        m_rig.categories()->setTimeScale(0.01);   // 0.3 s
        QVERIFY(m_rig.cloud.server.injectFault("/api/v1/category-groups/convert", QStringLiteral("drop")));
        const int groupCloudId = scalar("SELECT cloud_id FROM category_groups LIMIT 1").toInt();
        QVERIFY(!m_rig.categories()->convertGroupScope(groupCloudId, 0));
        QCOMPARE(m_rig.categories()->lastError(), QStringLiteral("一级分组范围转换超时"));
        QVERIFY(!m_rig.categories()->convertGroupScope(0, 0));
        QCOMPARE(m_rig.categories()->lastError(), QStringLiteral("无效的一级分组标识"));
    }

    // A phrase save that times out is undone on the device and never made
    // in the cloud.
    void phraseTimeOutIsUndoneOnBothSides()
    {
        ApiManager::instance()->setTimeScale(0.02);
        m_rig.phrases()->setTimeScale(0.05);   // 0.5 s
        QVERIFY(m_rig.cloud.server.injectFault(kPhrases, QStringLiteral("drop"), {{"method", "POST"}}));
        QSignalSpy failed(m_phrases.get(), &FrequentPhraseModel::frequentPhraseSyncFailed);
        QVERIFY(m_phrases->addFrequentPhrase(QStringLiteral("超时短语")));
        QVERIFY(failed.wait(5000));
        QTRY_VERIFY(phrasesSettled());
        QCOMPARE(count("frequent_phrases", "content = '超时短语'"), 0);
        // The dropped save reached the cloud and then ended for good: no
        // retry is left to make the phrase there.
        QTRY_COMPARE(m_rig.logged("POST", kPhrases), 1);
        QCOMPARE(ApiManager::instance()->requestsInFlight(ApiManager::SaveFrequentPhrases), 0);
        QCOMPARE(m_rig.logged("POST", kPhrases), 1);
        for (const QJsonValue &v : cloudList(m_rig.cloud, "frequent_phrases"))
            QVERIFY(v.toObject().value("content").toString() != QStringLiteral("超时短语"));
    }

    // Queued operations run one at a time in order, each with its own reply.
    void phraseQueueRunsInOrder()
    {
        FrequentPhraseSyncHandler *h = m_rig.phrases();
        QSignalSpy saved(h, &FrequentPhraseSyncHandler::saveCompleted);
        QSignalSpy reordered(h, &FrequentPhraseSyncHandler::reorderCompleted);
        QSignalSpy removed(h, &FrequentPhraseSyncHandler::deleteCompleted);
        QVERIFY(m_rig.cloud.server.injectFault(kPhrases, QStringLiteral("delay"), {{"method", "POST"}, {"delay_ms", 300}}));
        FrequentPhrase a;
        a.content = QStringLiteral("第一条");
        a.sortOrder = 9;
        a.clientRequestId = newRequestId();
        const QJsonArray cloud = cloudList(m_rig.cloud, "frequent_phrases");
        FrequentPhrase first;
        first.cloudId = cloud.at(0).toObject().value("id").toInt();
        first.sortOrder = 3;
        FrequentPhrase local;   // never reached the cloud: left out of the orders
        local.sortOrder = 1;
        QVERIFY(h->savePhrase(a, 41, 1001));
        QVERIFY(h->reorderPhrases({local, first}, 1002));
        QVERIFY(h->deletePhrase(42, cloud.at(1).toObject().value("id").toInt(), 1003));
        QTRY_COMPARE(removed.count(), 1);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(reordered.count(), 1);
        QCOMPARE(saved.first().at(0).toLongLong(), 1001);
        QCOMPARE(saved.first().at(1).toInt(), 41);
        QVERIFY(saved.first().at(2).toBool());
        QVERIFY(saved.first().at(3).value<FrequentPhrase>().cloudId > 0);
        QCOMPARE(reordered.first().at(2).value<QList<FrequentPhrase>>().size(), 1);
        QCOMPARE(removed.first().at(0).toLongLong(), 1003);
        QVERIFY(removed.first().at(3).toBool());
        // In order: each request went out after the previous reply.
        QStringList order;
        for (const QJsonValue &v : m_rig.cloud.server.requestLog()) {
            const QString path = v.toObject().value("path").toString();
            if (path.startsWith(kPhrases))
                order << v.toObject().value("method").toString() + QLatin1Char(' ') + path.mid(kPhrases.size());
        }
        QCOMPARE(order, QStringList({"POST ", "POST /reorder", "DELETE "}));
        QCOMPARE(cloudRecord(m_rig.cloud, "frequent_phrases", first.cloudId).value("sort_order").toInt(), 3);
    }

    // A new cloud service drops the queue: every dropped operation ends with
    // a failure, so that the model can undo it.
    void droppedPhraseOperationsEndWithFailures()
    {
        FrequentPhraseSyncHandler *h = m_rig.phrases();
        QVERIFY(m_rig.cloud.server.injectFault(kPhrases, QStringLiteral("drop"), {{"method", "POST"}}));
        QSignalSpy saved(h, &FrequentPhraseSyncHandler::saveCompleted);
        QSignalSpy removed(h, &FrequentPhraseSyncHandler::deleteCompleted);
        FrequentPhrase a;
        a.content = QStringLiteral("丢弃一");
        QVERIFY(h->savePhrase(a, 1, 2001));
        QVERIFY(h->deletePhrase(2, 555, 2002));
        QTRY_COMPARE(m_rig.logged("POST", kPhrases), 1);
        CloudService other;
        h->setCloudService(&other);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(removed.count(), 1);
        QVERIFY(!saved.first().at(2).toBool());
        QVERIFY(!removed.first().at(3).toBool());
        QCOMPARE(removed.first().at(0).toLongLong(), 2002);
        // The dropped request was given up: no reply of it can end an
        // operation a second time.
        QCOMPARE(ApiManager::instance()->requestsInFlight(ApiManager::SaveFrequentPhrases), 0);
        QCOMPARE(ApiManager::instance()->requestsInFlight(ApiManager::DeleteFrequentPhrases), 0);
        QCoreApplication::processEvents();
        QCOMPARE(saved.count() + removed.count(), 2);
        h->setCloudService(m_rig.service.get());
    }
};

TIVRA_TEST_MAIN_GUI(TestLibraryUpload)
#include "tst_libraryupload.moc"
