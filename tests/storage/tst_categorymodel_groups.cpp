// Category model: saving and deleting groups, and moving groups and single
// categories between team and personal scope.

#include "support/FakeSync.h"
#include "support/TestEnvironment.h"

#include "CategoryCloudFixtures.h"
#include "CategoryFixtures.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"

#include <QUuid>

using namespace categorytest;
using tivra::test::FakeCategorySyncHandler;
using tivra::test::FakeSyncService;

namespace {

const int kUser = 21;
const QString kOldTime = QStringLiteral("2020-01-01 00:00:00");
const QString kServerTime = QStringLiteral("2026-01-01 10:00:00");

QString groupRow(int id)
{
    return value(QStringLiteral("SELECT name || '/' || short_name || '/' || color || '/' || sort_order || '/' || "
                                "IFNULL(cloud_id, 'NULL') || '/' || IFNULL(team_id, 'NULL') "
                                "FROM category_groups WHERE id = ?"),
                 {id})
        .toString();
}

QString lastGroupRow()
{
    return groupRow(value(QStringLiteral("SELECT MAX(id) FROM category_groups")).toInt());
}

bool isTimeText(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid();
}

FakeCategorySyncHandler::Result refusal(const QString &error)
{
    FakeCategorySyncHandler::Result result;
    result.accept = false;
    result.error = error;
    return result;
}

// Accepts group saves with a reply that carries no usable cloud id.
class NoIdCategoryHandler : public FakeCategorySyncHandler
{
public:
    using FakeCategorySyncHandler::FakeCategorySyncHandler;
    bool saveCategoryGroupToCloud(const CategoryGroup &group) override
    {
        const bool ok = FakeCategorySyncHandler::saveCategoryGroupToCloud(group);
        m_lastGroupCloudId = 0;
        return ok;
    }
};

class NoIdSyncService : public FakeSyncService
{
public:
    NoIdSyncService() { setHandlers(scripts(), new NoIdCategoryHandler(this), phrases()); }
};

} // namespace

class TestCategoryGroups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(DatabaseManager::instance()->initialize(kUser));
    }

    void init()
    {
        QVERIFY(resetLibrary());
    }

    // ---- Saving groups ----

    void newGroupGoesLast_data()
    {
        QTest::addColumn<bool>("withService");
        QTest::addColumn<bool>("emptyTable");
        QTest::addColumn<int>("serverSortOrder");
        QTest::addColumn<int>("expectedSortOrder");

        QTest::newRow("local, after the last group") << false << false << 0 << 3;
        QTest::newRow("local, empty table") << false << true << 0 << 1;
        QTest::newRow("cloud without an order of its own") << true << false << 0 << 3;
        QTest::newRow("cloud order wins") << true << false << 8 << 8;
    }

    void newGroupGoesLast()
    {
        QFETCH(bool, withService);
        QFETCH(bool, emptyTable);
        QFETCH(int, serverSortOrder);
        QFETCH(int, expectedSortOrder);
        if (!emptyTable) {
            insertGroup(QStringLiteral("a"), 2);
            insertGroup(QStringLiteral("b"), 1);
        }
        FakeCategorySyncHandler::Result reply;
        reply.sortOrder = serverSortOrder;
        CloudCategoryModel cloud(reply, withService);

        CategoryGroup group;
        group.name = QStringLiteral(" 新组 ");
        group.sortOrder = 5;  // replaced for a new group
        QVERIFY(cloud.model.saveCategoryGroup(group));
        QCOMPARE(lastGroupRow().section(QLatin1Char('/'), 3, 3).toInt(), expectedSortOrder);
        QCOMPARE(lastGroupRow().section(QLatin1Char('/'), 0, 0), QStringLiteral("新组"));
        if (withService)
            QCOMPARE(cloud.service.categories()->groupSaves.first().sortOrder, emptyTable ? 1 : 3);
    }

    void newGroupThroughCloudTakesServerValues()
    {
        FakeCategorySyncHandler::Result reply;
        reply.cloudId = 900;
        reply.teamId = 6;
        reply.createdAt = QStringLiteral("2026-03-01 08:00:00");
        reply.updatedAt = QStringLiteral("2026-03-01 08:00:01");
        CloudCategoryModel cloud(reply);

        CategoryGroup group;
        group.name = QStringLiteral("团队组");
        group.shortName = QStringLiteral("团");
        group.color = QStringLiteral("#123456");
        QVERIFY(cloud.model.saveCategoryGroup(group));
        const CategoryGroup sent = cloud.service.categories()->groupSaves.first();
        QVERIFY(!QUuid::fromString(sent.clientRequestId).isNull());
        QCOMPARE(lastGroupRow(), QStringLiteral("团队组/团/#123456/1/900/6"));
        QCOMPARE(column(QStringLiteral("SELECT created_at || '|' || updated_at FROM category_groups")),
                 QStringList{QStringLiteral("2026-03-01 08:00:00|2026-03-01 08:00:01")});
    }

    void newGroupWithoutServerTimes()
    {
        FakeCategorySyncHandler::Result reply;
        reply.createdAt.clear();
        reply.updatedAt.clear();
        CloudCategoryModel cloud(reply);
        CategoryGroup group;
        group.name = QStringLiteral("g");
        QVERIFY(cloud.model.saveCategoryGroup(group));
        const QString created = value(QStringLiteral("SELECT created_at FROM category_groups")).toString();
        QVERIFY(isTimeText(created));
        QCOMPARE(value(QStringLiteral("SELECT updated_at FROM category_groups")).toString(), created);
    }

    void existingGroupKeepsStoredValues()
    {
        const int id = insertGroup(QStringLiteral("旧"), 4, 70, 3);
        CategoryModel model(DatabaseManager::instance());
        CategoryGroup edit;
        edit.id = id;
        edit.name = QStringLiteral("新名");
        edit.color = QStringLiteral("#FFFFFF");
        // cloud id 0, sort order 0 and team 0: filled from the stored row, so a
        // save never drops the cloud link nor takes the group out of its team.
        QVERIFY(model.saveCategoryGroup(edit));
        QCOMPARE(groupRow(id), QStringLiteral("新名//#FFFFFF/4/70/3"));

        // The local-only upsert writes what it is given.
        QVERIFY(model.upsertCategoryGroupLocalOnly(edit));
        QCOMPARE(groupRow(id), QStringLiteral("新名//#FFFFFF/0/NULL/NULL"));
    }

    void existingGroupThroughCloud_data()
    {
        QTest::addColumn<QString>("serverUpdatedAt");
        QTest::addColumn<QVariant>("serverTeam");
        QTest::addColumn<QString>("expectedRow");

        QTest::newRow("server time and team") << kServerTime << QVariant(0) << QStringLiteral("改/g/#000000/2/70/NULL");
        QTest::newRow("no server time, no team") << QString() << QVariant() << QStringLiteral("改/g/#000000/2/70/3");
    }

    void existingGroupThroughCloud()
    {
        QFETCH(QString, serverUpdatedAt);
        QFETCH(QVariant, serverTeam);
        QFETCH(QString, expectedRow);
        const int id = insertGroup(QStringLiteral("旧"), 2, 70, 3);
        QVERIFY(exec(QStringLiteral("UPDATE category_groups SET short_name = 'g', color = '#000000'")));
        FakeCategorySyncHandler::Result reply;
        reply.updatedAt = serverUpdatedAt;
        reply.teamId = serverTeam;
        CloudCategoryModel cloud(reply);

        CategoryGroup edit = cloud.model.getCategoryGroupById(id);
        edit.name = QStringLiteral("改");
        QVERIFY(cloud.model.saveCategoryGroup(edit));
        QVERIFY(cloud.service.categories()->groupSaves.first().clientRequestId.isEmpty());
        // A team id in the reply replaces the group's, even 0.
        QCOMPARE(groupRow(id), expectedRow);
        const QString updatedAt = value(QStringLiteral("SELECT updated_at FROM category_groups")).toString();
        if (serverUpdatedAt.isEmpty())
            QVERIFY(updatedAt != kOldTime && isTimeText(updatedAt));
        else
            QCOMPARE(updatedAt, serverUpdatedAt);
    }

    void saveFailures_data()
    {
        QTest::addColumn<int>("which");  // 0 blank name, 1 unknown id, 2 cloud refusal, 3 no cloud id in reply
        QTest::addColumn<QString>("expectedError");

        QTest::newRow("blank name") << 0 << QString();
        QTest::newRow("unknown id") << 1 << QStringLiteral("一级分组不存在");
        QTest::newRow("cloud refuses") << 2 << QStringLiteral("一级分组名称已存在");
        QTest::newRow("reply without cloud id") << 3 << QStringLiteral("云端未返回有效分组ID");
    }

    void saveFailures()
    {
        QFETCH(int, which);
        QFETCH(QString, expectedError);
        const int existing = insertGroup(QStringLiteral("旧"), 1, 70);
        FakeSyncService service;
        if (which == 2)
            service.categories()->nextResults << refusal(QStringLiteral("一级分组名称已存在"));
        NoIdSyncService noIdService;
        CategoryModel model(DatabaseManager::instance());
        model.setSyncService(which == 3 ? static_cast<SyncService *>(&noIdService) : &service);

        CategoryGroup group;
        group.name = which == 0 ? QStringLiteral("   ") : QStringLiteral("新");
        if (which == 1)
            group.id = existing + 5;
        QVERIFY(!model.saveCategoryGroup(group));
        QCOMPARE(model.lastError(), expectedError);
        QCOMPARE(count(QStringLiteral("category_groups")), 1);
        QCOMPARE(groupRow(existing), QStringLiteral("旧///1/70/NULL"));
    }

    // ---- Deleting groups ----

    void deleteGroupTakesEverythingOrNothing()
    {
        const int group = insertGroup(QStringLiteral("g"), 1);
        const int kept = insertGroup(QStringLiteral("k"), 2);
        for (int c = 0; c < 2; ++c) {
            const int category = insertCategory(QStringLiteral("c%1").arg(c), group, c + 1);
            for (int s = 0; s < 5; ++s)
                insertScript(category);
        }
        insertScript(insertCategory(QStringLiteral("other"), kept, 1));

        CategoryModel model(DatabaseManager::instance());
        QVERIFY(failOn(QStringLiteral("DELETE"), QStringLiteral("category_groups")));
        QVERIFY(!model.deleteCategoryGroup(group));
        QCOMPARE(count(QStringLiteral("category_groups")), 2);
        QCOMPARE(count(QStringLiteral("categories")), 3);
        QCOMPARE(count(QStringLiteral("scripts")), 11);

        QVERIFY(exec(QStringLiteral("DROP TRIGGER fail_delete")));
        QVERIFY(model.deleteCategoryGroup(group));
        QCOMPARE(count(QStringLiteral("category_groups")), 1);
        QCOMPARE(count(QStringLiteral("categories")), 1);
        QCOMPARE(count(QStringLiteral("scripts")), 1);

        QVERIFY(!model.deleteCategoryGroup(0));
        QVERIFY(!model.deleteCategoryGroup(group));  // gone already
    }

    void deleteGroupThroughCloud_data()
    {
        addCloudDeleteRows(70);
    }

    void deleteGroupThroughCloud()
    {
        QFETCH(int, cloudId);
        QFETCH(bool, accept);
        QFETCH(bool, deleted);
        QFETCH(int, cloudCalls);
        const int group = insertGroup(QStringLiteral("g"), 1, cloudId);
        insertScript(insertCategory(QStringLiteral("c"), group, 1));
        FakeCategorySyncHandler::Result reply;
        reply.accept = accept;
        CloudCategoryModel cloud(reply);

        QCOMPARE(cloud.model.deleteCategoryGroup(group), deleted);
        QCOMPARE(count(QStringLiteral("category_groups")) + count(QStringLiteral("categories"))
                     + count(QStringLiteral("scripts")),
                 deleted ? 0 : 3);
        QCOMPARE(cloud.service.categories()->groupDeletes.size(), cloudCalls);
        // Only the group itself is deleted in the cloud, not its categories.
        QVERIFY(cloud.service.categories()->categoryDeletes.isEmpty());
    }

    // ---- Group scope ----

    void groupConversionRefusals_data()
    {
        QTest::addColumn<bool>("withService");
        QTest::addColumn<bool>("toPersonal");
        QTest::addColumn<int>("teamId");
        QTest::addColumn<int>("groupChoice");  // 0 synced, 1 never synced, 2 missing
        QTest::addColumn<QString>("expectedError");

        QTest::newRow("team: no sync service") << false << false << 4 << 0 << QStringLiteral("同步服务不可用或团队ID无效");
        QTest::newRow("team: team id 0") << true << false << 0 << 0 << QStringLiteral("同步服务不可用或团队ID无效");
        QTest::newRow("team: never synchronised") << true << false << 4 << 1 << QStringLiteral("一级分组无效或未同步");
        QTest::newRow("team: missing group") << true << false << 4 << 2 << QStringLiteral("一级分组无效或未同步");
        QTest::newRow("personal: no sync service") << false << true << 0 << 0 << QStringLiteral("同步服务不可用");
        QTest::newRow("personal: never synchronised") << true << true << 0 << 1 << QStringLiteral("一级分组无效或未同步");
    }

    void groupConversionRefusals()
    {
        QFETCH(bool, withService);
        QFETCH(bool, toPersonal);
        QFETCH(int, teamId);
        QFETCH(int, groupChoice);
        QFETCH(QString, expectedError);
        const int synced = insertGroup(QStringLiteral("s"), 1, 70, 2);
        const int local = insertGroup(QStringLiteral("l"), 2, 0, 2);
        const int group = groupChoice == 0 ? synced : groupChoice == 1 ? local : local + 10;

        FakeSyncService service;
        CategoryModel model(DatabaseManager::instance());
        if (withService)
            model.setSyncService(&service);
        const bool ok = toPersonal ? model.convertCategoryGroupPersonal(group)
                                   : model.convertCategoryGroupTeam(group, teamId);
        QVERIFY(!ok);
        QCOMPARE(model.lastError(), expectedError);
        QVERIFY(service.categories()->conversions.isEmpty());
        QCOMPARE(column(QStringLiteral("SELECT team_id FROM category_groups ORDER BY id")),
                 (QStringList{QStringLiteral("2"), QStringLiteral("2")}));
    }

    void groupConversionMovesGroupCategoriesAndScripts_data()
    {
        QTest::addColumn<bool>("toPersonal");
        QTest::addColumn<QString>("serverUpdatedAt");

        QTest::newRow("into team 4, server time") << false << kServerTime;
        QTest::newRow("into team 4, blank server time") << false << QStringLiteral("  ");
        QTest::newRow("back to personal") << true << kServerTime;
    }

    void groupConversionMovesGroupCategoriesAndScripts()
    {
        QFETCH(bool, toPersonal);
        QFETCH(QString, serverUpdatedAt);
        const int startTeam = toPersonal ? 4 : 0;
        const int group = insertGroup(QStringLiteral("g"), 1, 70, startTeam);
        const int other = insertGroup(QStringLiteral("o"), 2, 71, startTeam);
        const int c1 = insertCategory(QStringLiteral("c1"), group, 1, 0, startTeam);
        const int c2 = insertCategory(QStringLiteral("c2"), group, 2, 0, startTeam);
        for (int i = 0; i < 5; ++i)
            insertScript(i < 3 ? c1 : c2, startTeam);
        insertScript(insertCategory(QStringLiteral("x"), other, 1, 0, startTeam), startTeam);

        FakeCategorySyncHandler::Result reply;
        reply.updatedAt = serverUpdatedAt;
        CloudCategoryModel cloud(reply);
        QVERIFY(toPersonal ? cloud.model.convertCategoryGroupPersonal(group)
                           : cloud.model.convertCategoryGroupTeam(group, 4));
        QVERIFY(cloud.model.lastError().isEmpty());
        QCOMPARE(cloud.service.categories()->conversions, (QList<QPair<int, int>>{qMakePair(70, toPersonal ? 0 : 4)}));

        // All eight rows: the same scope and the same time.
        const QString rows = QStringLiteral(
            "SELECT IFNULL(team_id, 'NULL') || '|' || updated_at FROM category_groups WHERE id = %1 "
            "UNION ALL SELECT IFNULL(team_id, 'NULL') || '|' || updated_at FROM categories WHERE group_id = %1 "
            "UNION ALL SELECT IFNULL(team_id, 'NULL') || '|' || updated_at FROM scripts WHERE category_id IN "
            "(SELECT id FROM categories WHERE group_id = %1)");
        const QStringList converted = column(rows.arg(group));
        QCOMPARE(converted.size(), 8);
        QCOMPARE(QSet<QString>(converted.cbegin(), converted.cend()).size(), 1);
        const QString team = converted.first().section(QLatin1Char('|'), 0, 0);
        const QString time = converted.first().section(QLatin1Char('|'), 1);
        QCOMPARE(team, toPersonal ? QStringLiteral("NULL") : QStringLiteral("4"));
        if (serverUpdatedAt.trimmed().isEmpty())
            QVERIFY(isTimeText(time) && time != kOldTime);
        else
            QCOMPARE(time, serverUpdatedAt);

        // Nothing outside the group moved.
        const QStringList untouched = column(rows.arg(other));
        for (const QString &row : untouched)
            QCOMPARE(row, (startTeam ? QString::number(startTeam) : QStringLiteral("NULL")) + QLatin1Char('|') + kOldTime);
    }

    void groupConversionFailures_data()
    {
        QTest::addColumn<bool>("cloudRefuses");
        QTest::addColumn<QString>("expectedError");

        QTest::newRow("cloud refuses") << true << QStringLiteral("无权限操作该团队");
        QTest::newRow("local write fails after the cloud") << false << QStringLiteral("本地更新失败");
    }

    void groupConversionFailures()
    {
        QFETCH(bool, cloudRefuses);
        QFETCH(QString, expectedError);
        const int group = insertGroup(QStringLiteral("g"), 1, 70);
        insertScript(insertCategory(QStringLiteral("c"), group, 1));
        FakeSyncService service;
        if (cloudRefuses)
            service.categories()->nextResults << refusal(QStringLiteral("无权限操作该团队"));
        else
            QVERIFY(failOn(QStringLiteral("UPDATE"), QStringLiteral("scripts")));  // the last of the three steps
        CategoryModel model(DatabaseManager::instance());
        model.setSyncService(&service);

        QVERIFY(!model.convertCategoryGroupTeam(group, 4));
        QCOMPARE(model.lastError(), expectedError);
        // Every local statement rolled back together.
        QCOMPARE(column(QStringLiteral("SELECT IFNULL(team_id, 'NULL') || updated_at FROM category_groups "
                                       "UNION ALL SELECT IFNULL(team_id, 'NULL') || updated_at FROM categories")),
                 (QStringList{QStringLiteral("NULL") + kOldTime, QStringLiteral("NULL") + kOldTime}));
    }

    // ---- Category scope ----

    void categoryConversion_data()
    {
        QTest::addColumn<bool>("toPersonal");
        QTest::addColumn<QString>("serverUpdatedAt");

        QTest::newRow("into team 4") << false << kServerTime;
        QTest::newRow("into team 4, no server time") << false << QString();
        QTest::newRow("back to personal") << true << kServerTime;
    }

    void categoryConversion()
    {
        QFETCH(bool, toPersonal);
        QFETCH(QString, serverUpdatedAt);
        const int startTeam = toPersonal ? 4 : 0;
        const int group = insertGroup(QStringLiteral("g"), 1, 70, 0);
        const int category = insertCategory(QStringLiteral("c"), group, 1, 80, startTeam);
        const int sibling = insertCategory(QStringLiteral("d"), group, 2, 81, startTeam);
        insertScript(category, startTeam);
        insertScript(category, startTeam);
        insertScript(sibling, startTeam);

        FakeCategorySyncHandler::Result reply;
        reply.updatedAt = serverUpdatedAt;
        CloudCategoryModel cloud(reply);
        QVERIFY(toPersonal ? cloud.model.convertCategoryPersonal(category)
                           : cloud.model.convertCategoryTeam(category, 4));
        QCOMPARE(cloud.service.categories()->categorySaves.first().teamId, toPersonal ? 0 : 4);

        const QString expectedTeam = toPersonal ? QStringLiteral("NULL") : QStringLiteral("4");
        const QString oldTeam = startTeam ? QStringLiteral("4") : QStringLiteral("NULL");
        QCOMPARE(value(QStringLiteral("SELECT IFNULL(team_id, 'NULL') FROM categories WHERE id = ?"), {category})
                     .toString(),
                 expectedTeam);
        const QString updatedAt =
            value(QStringLiteral("SELECT updated_at FROM categories WHERE id = ?"), {category}).toString();
        if (serverUpdatedAt.isEmpty())
            QVERIFY(updatedAt != kOldTime && isTimeText(updatedAt));
        else
            QCOMPARE(updatedAt, serverUpdatedAt);
        // Its scripts follow with their own times unchanged; the group and
        // the sibling keep their scope.
        QCOMPARE(column(QStringLiteral("SELECT IFNULL(team_id, 'NULL') || '|' || updated_at FROM scripts "
                                       "WHERE category_id = ?"),
                        {category}),
                 (QStringList{expectedTeam + QLatin1Char('|') + kOldTime, expectedTeam + QLatin1Char('|') + kOldTime}));
        QCOMPARE(column(QStringLiteral("SELECT IFNULL(team_id, 'NULL') FROM scripts WHERE category_id = ?"), {sibling}),
                 QStringList{oldTeam});
        QCOMPARE(value(QStringLiteral("SELECT IFNULL(team_id, 'NULL') FROM category_groups")).toString(),
                 QStringLiteral("NULL"));
    }

    void categoryConversionFailures_data()
    {
        QTest::addColumn<bool>("withService");
        QTest::addColumn<bool>("toPersonal");
        QTest::addColumn<int>("teamId");
        QTest::addColumn<int>("which");  // 0 existing, 1 missing, 2 cloud refuses, 3 script step fails
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<int>("cloudCalls");

        QTest::newRow("team, no sync service") << false << false << 4 << 0
                                               << QStringLiteral("同步服务不可用或团队ID无效") << 0;
        QTest::newRow("personal, no sync service") << false << true << 0 << 0 << QStringLiteral("同步服务不可用") << 0;
        QTest::newRow("team id 0") << true << false << 0 << 0 << QStringLiteral("同步服务不可用或团队ID无效") << 0;
        QTest::newRow("missing category") << true << false << 4 << 1 << QStringLiteral("分类不存在") << 0;
        QTest::newRow("cloud refuses") << true << false << 4 << 2 << QStringLiteral("云端同步超时") << 1;
        QTest::newRow("script step fails") << true << true << 0 << 3 << QStringLiteral("更新分类下话术归属失败") << 1;
    }

    void categoryConversionFailures()
    {
        QFETCH(bool, withService);
        QFETCH(bool, toPersonal);
        QFETCH(int, teamId);
        QFETCH(int, which);
        QFETCH(QString, expectedError);
        QFETCH(int, cloudCalls);
        const int category = insertCategory(QStringLiteral("c"), insertGroup(QStringLiteral("g"), 1, 70), 1, 80, 2);
        insertScript(category, 2);
        FakeSyncService service;
        if (which == 2)
            service.categories()->nextResults << refusal(QStringLiteral("云端同步超时"));
        if (which == 3)
            QVERIFY(failOn(QStringLiteral("UPDATE"), QStringLiteral("scripts")));
        CategoryModel model(DatabaseManager::instance());
        if (withService)
            model.setSyncService(&service);

        const int id = which == 1 ? category + 10 : category;
        QVERIFY(!(toPersonal ? model.convertCategoryPersonal(id) : model.convertCategoryTeam(id, teamId)));
        QCOMPARE(model.lastError(), expectedError);
        QCOMPARE(service.categories()->categorySaves.size(), cloudCalls);
        QCOMPARE(column(QStringLiteral("SELECT team_id || '|' || updated_at FROM categories UNION ALL "
                                       "SELECT team_id FROM scripts")),
                 (QStringList{QStringLiteral("2|") + kOldTime, QStringLiteral("2")}));
    }
};

TIVRA_TEST_MAIN_CORE(TestCategoryGroups)
#include "tst_categorymodel_groups.moc"
