// Category model: reads, the default and AI temporary groups, and the writes
// of single categories on the local-only and the cloud-first path.

#include "support/FakeSync.h"
#include "support/TestEnvironment.h"

#include "CategoryCloudFixtures.h"
#include "CategoryFixtures.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"

#include <QRegularExpression>
#include <QUuid>

#include <ctime>

using namespace categorytest;
using tivra::test::FakeCategorySyncHandler;
using tivra::test::FakeSyncService;

namespace {

const int kUser = 11;
const int kOtherUser = 12;
const QString kOldTime = QStringLiteral("2020-01-01 00:00:00");
const QString kServerTime = QStringLiteral("2026-01-01 10:00:00");

// Reopens another account while the cloud step is waiting, as a user switch
// from the event loop of the wait would.
class SwitchingCategoryHandler : public FakeCategorySyncHandler
{
public:
    using FakeCategorySyncHandler::FakeCategorySyncHandler;
    int switchToUser = 0;

    bool saveCategoryToCloud(const Category &category) override
    {
        const bool ok = FakeCategorySyncHandler::saveCategoryToCloud(category);
        if (switchToUser > 0)
            DatabaseManager::instance()->reopenForUser(switchToUser);
        return ok;
    }
};

class SwitchingSyncService : public FakeSyncService
{
public:
    SwitchingSyncService()
        : handler(new SwitchingCategoryHandler(this))
    {
        setHandlers(scripts(), handler, phrases());
    }
    SwitchingCategoryHandler *handler;
};

QString categoryField(int id, const QString &column)
{
    const QVariant v = value(QStringLiteral("SELECT %1 FROM categories WHERE id = ?").arg(column), {id});
    return v.isNull() ? QStringLiteral("NULL") : v.toString();
}

} // namespace

class TestCategoryModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A zone other than UTC, so a local-time write shows up as a fault.
        qputenv("TZ", "CST-8");
        tzset();
        QVERIFY(DatabaseManager::instance()->initialize(kUser));
    }

    void init()
    {
        QVERIFY(reopenAccount(kUser));
        QVERIFY(resetLibrary());
    }

    // ---- Reads, default group, AI temporary group ----

    void defaultGroupRules_data()
    {
        QTest::addColumn<QStringList>("groups");  // "name|sort order"
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<int>("groupCount");

        QTest::newRow("empty library: 默认分组 is created") << QStringList() << QStringLiteral("默认分组") << 1;
        QTest::newRow("only the AI group: a default is created beside it")
            << QStringList{QStringLiteral("AI分组（临时）|1")} << QStringLiteral("默认分组") << 2;
        QTest::newRow("an exact default name wins over display order")
            << QStringList{QStringLiteral("售前|1"), QStringLiteral("默认分类|5")} << QStringLiteral("默认分类") << 2;
        QTest::newRow("a blank before the name is not the default name")
            << QStringList{QStringLiteral("AI分组（临时）|0"), QStringLiteral("售后|3"), QStringLiteral(" 默认分组|2")}
            << QStringLiteral(" 默认分组") << 3;
        QTest::newRow("else the first group that is not the AI group")
            << QStringList{QStringLiteral("AI分组（临时）|1"), QStringLiteral("售后|3"), QStringLiteral("售前|2")}
            << QStringLiteral("售前") << 3;
    }

    void defaultGroupRules()
    {
        QFETCH(QStringList, groups);
        QFETCH(QString, expectedName);
        QFETCH(int, groupCount);
        for (const QString &g : groups)
            QVERIFY(insertGroup(g.section(QLatin1Char('|'), 0, 0), g.section(QLatin1Char('|'), 1).toInt()) > 0);

        CategoryModel model(DatabaseManager::instance());
        const int id = model.getDefaultCategoryGroupId();
        QVERIFY(id > 0);
        QCOMPARE(value(QStringLiteral("SELECT name FROM category_groups WHERE id = ?"), {id}).toString(), expectedName);
        QCOMPARE(count(QStringLiteral("category_groups")), groupCount);
        QCOMPARE(model.getDefaultCategoryGroupId(), id);  // found again, not created twice

        if (groups.isEmpty() || groups.size() == 1) {
            // A created default group: first position, no cloud copy, no team.
            QCOMPARE(column(QStringLiteral("SELECT sort_order || '/' || short_name || '/' || color || '/' || "
                                           "IFNULL(cloud_id, 'NULL') || '/' || IFNULL(team_id, 'NULL') "
                                           "FROM category_groups WHERE id = ?"),
                            {id}),
                     QStringList{QStringLiteral("1///NULL/NULL")});
        }
    }

    void defaultGroupLookupRehomesLostCategories()
    {
        const int other = insertGroup(QStringLiteral("其他"), 1);
        const int defaultGroup = insertGroup(QStringLiteral("默认分类"), 2);
        const int gone = insertGroup(QStringLiteral("已删除"), 3);
        const int nullGroup = insertCategory(QStringLiteral("a"), QVariant(QMetaType::fromType<int>()), 1);
        const int zeroGroup = insertCategory(QStringLiteral("b"), 0, 2);
        const int lostGroup = insertCategory(QStringLiteral("c"), gone, 3);
        const int kept = insertCategory(QStringLiteral("d"), other, 4);
        QVERIFY(exec(QStringLiteral("DELETE FROM category_groups WHERE id = ?"), {gone}));

        CategoryModel model(DatabaseManager::instance());
        QCOMPARE(model.getDefaultCategoryGroupId(), defaultGroup);
        for (int id : {nullGroup, zeroGroup, lostGroup})
            QCOMPARE(categoryField(id, QStringLiteral("group_id")).toInt(), defaultGroup);
        QCOMPARE(categoryField(kept, QStringLiteral("group_id")).toInt(), other);
    }

    void aiTemporaryGroupIsCreatedOnce()
    {
        insertGroup(QStringLiteral("售前"), 4);
        CategoryModel model(DatabaseManager::instance());
        const int id = model.getOrCreateAiTempCategoryGroupId();
        QVERIFY(id > 0);
        QCOMPARE(model.getOrCreateAiTempCategoryGroupId(), id);
        QCOMPARE(count(QStringLiteral("category_groups")), 2);
        // After every existing group, with its own short name and colour.
        QCOMPARE(column(QStringLiteral("SELECT name || '/' || short_name || '/' || color || '/' || sort_order || '/' || "
                                       "IFNULL(cloud_id, 'NULL') || '/' || IFNULL(team_id, 'NULL') "
                                       "FROM category_groups WHERE id = ?"),
                        {id}),
                 QStringList{QStringLiteral("AI分组（临时）/AI/#94A3B8/5/NULL/NULL")});
        QVERIFY(model.isAiTempCategoryGroup(id));
    }

    void aiTemporaryGroupOldestWins()
    {
        const int first = insertGroup(QStringLiteral("AI分组（临时）"), 3);
        insertGroup(QStringLiteral(" AI分组（临时） "), 1);
        CategoryModel model(DatabaseManager::instance());
        QCOMPARE(model.getOrCreateAiTempCategoryGroupId(), first);
    }

    void aiTemporaryGroupRecognition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isAiGroup");
        QTest::addColumn<bool>("foundBySql");

        QTest::newRow("exact") << QStringLiteral("AI分组（临时）") << true << true;
        QTest::newRow("blanks around") << QStringLiteral("  AI分组（临时） ") << true << true;
        // Trimmed in code but not by SQL TRIM, which removes blanks only.
        QTest::newRow("trailing tab") << QStringLiteral("AI分组（临时）\t") << true << false;
        QTest::newRow("ASCII parentheses") << QStringLiteral("AI分组(临时)") << false << false;
        QTest::newRow("lower case") << QStringLiteral("ai分组（临时）") << false << false;
    }

    void aiTemporaryGroupRecognition()
    {
        QFETCH(QString, name);
        QFETCH(bool, isAiGroup);
        QFETCH(bool, foundBySql);
        const int id = insertGroup(name, 1);
        CategoryModel model(DatabaseManager::instance());
        QCOMPARE(model.isAiTempCategoryGroup(id), isAiGroup);
        QCOMPARE(model.getOrCreateAiTempCategoryGroupId() == id, foundBySql);
        QVERIFY(!model.isAiTempCategoryGroup(0));
        QVERIFY(!model.isAiTempCategoryGroup(id + 100));
    }

    void readersMapRows()
    {
        const int blank = insertGroup(QStringLiteral("   "), 2, 0, 0);
        const int team = insertGroup(QStringLiteral("团队"), 1, 77, 5);
        const int b = insertCategory(QStringLiteral("b"), team, 2);
        const int a = insertCategory(QStringLiteral("a"), team, 1, 31, 5);
        const int c = insertCategory(QStringLiteral("c"), team, 2);
        const int orphan = insertCategory(QStringLiteral("o"), QVariant(QMetaType::fromType<int>()), 9);

        CategoryModel model(DatabaseManager::instance());
        const QList<CategoryGroup> groups = model.getAllCategoryGroups();
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups.at(0).id, team);
        QCOMPARE(groups.at(0).cloudId, 77);
        QCOMPARE(groups.at(0).teamId, 5);
        QCOMPARE(groups.at(1).id, blank);
        QCOMPARE(groups.at(1).name, QStringLiteral("默认分类"));  // listed under the default name
        QCOMPARE(groups.at(1).cloudId, 0);                       // NULL reads as 0

        QList<int> order;
        for (const Category &category : model.getCategoriesByGroup(team))
            order << category.id;
        QCOMPARE(order, (QList<int>{a, b, c}));  // sort order, then id
        QCOMPARE(model.getAllCategories().size(), 4);
        QCOMPARE(model.getCategoryCount(), 4);

        const Category read = model.getCategoryById(a);
        QCOMPARE(read.name, QStringLiteral("a"));
        QCOMPARE(read.cloudId, 31);
        QCOMPARE(read.teamId, 5);
        QCOMPARE(read.createdAt, QDateTime::fromString(kOldTime, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        QCOMPARE(model.getCategoryById(orphan).groupId, 0);
        QCOMPARE(model.getCategoryById(0).id, 0);
        QCOMPARE(model.getCategoryById(orphan + 100).id, 0);
        QCOMPARE(model.getCategoryGroupById(blank + 100).id, 0);
        QCOMPARE(model.getMaxSortOrderInGroup(team), 2);
        QCOMPARE(model.getMaxSortOrderInGroup(blank), 0);
    }

    void localGroupInsert()
    {
        insertGroup(QStringLiteral("x"), 6);
        CategoryModel model(DatabaseManager::instance());
        QVERIFY(!model.addCategoryGroupLocalOnly(QStringLiteral("  \t "), QString(), QString(), 1, 0, 0));
        QCOMPARE(count(QStringLiteral("category_groups")), 1);

        QVERIFY(model.addCategoryGroupLocalOnly(QStringLiteral("  新分组 "), QStringLiteral(" 新 "),
                                                QStringLiteral("#ABCDEF"), 0, 0, -3));
        QCOMPARE(column(QStringLiteral("SELECT name || '/' || short_name || '/' || color || '/' || sort_order || '/' || "
                                       "IFNULL(cloud_id, 'NULL') || '/' || IFNULL(team_id, 'NULL') "
                                       "FROM category_groups ORDER BY id DESC LIMIT 1")),
                 QStringList{QStringLiteral("新分组/新/#ABCDEF/7/NULL/NULL")});
    }

    // ---- Adding categories ----

    void addCategoryLocally()
    {
        const int group = insertGroup(QStringLiteral("团队组"), 1, 0, 4);
        insertCategory(QStringLiteral("old"), group, 7);
        CategoryModel model(DatabaseManager::instance());
        QVERIFY(model.addCategory(QStringLiteral("新分类"), QStringLiteral("#FF0000"), 0, group));
        QVERIFY(model.lastError().isEmpty());

        const QString id = value(QStringLiteral("SELECT MAX(id) FROM categories")).toString();
        QCOMPARE(categoryField(id.toInt(), QStringLiteral("sort_order")), QStringLiteral("8"));
        // Never synchronised: cloud id 0, not NULL; the team is the group's.
        QCOMPARE(categoryField(id.toInt(), QStringLiteral("typeof(cloud_id) || cloud_id")), QStringLiteral("integer0"));
        QCOMPARE(categoryField(id.toInt(), QStringLiteral("team_id")), QStringLiteral("4"));
        // UTC, like every CURRENT_TIMESTAMP column, whatever the local zone
        // (the test runs eight hours east of UTC).
        for (const char *column : {"created_at", "updated_at"}) {
            const QString drift = categoryField(
                id.toInt(), QStringLiteral("abs(strftime('%s', %1) - strftime('%s', 'now'))").arg(QLatin1String(column)));
            QVERIFY2(drift.toInt() < 3600, qPrintable(QLatin1String(column) + QStringLiteral(" off by ") + drift));
        }
    }

    void addCategoryRefusals_data()
    {
        QTest::addColumn<bool>("withService");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("groupChoice");  // 0: none, -1: negative, 1: existing, 2: no such row
        QTest::addColumn<QString>("expectedError");

        for (bool service : {false, true}) {
            const char *path = service ? "cloud" : "local";
            QTest::addRow("%s: empty name", path) << service << QString() << 1 << QString();
            QTest::addRow("%s: group 0", path) << service << QStringLiteral("n") << 0 << QStringLiteral("目标一级分组无效");
            QTest::addRow("%s: negative group", path)
                << service << QStringLiteral("n") << -1 << QStringLiteral("目标一级分组无效");
            QTest::addRow("%s: unknown group", path)
                << service << QStringLiteral("n") << 2 << QStringLiteral("一级分组不存在");
        }
    }

    void addCategoryRefusals()
    {
        QFETCH(bool, withService);
        QFETCH(QString, name);
        QFETCH(int, groupChoice);
        QFETCH(QString, expectedError);
        const int group = insertGroup(QStringLiteral("g"), 1);
        const int groupId = groupChoice == 1 ? group : groupChoice == 2 ? group + 50 : groupChoice;

        FakeSyncService service;
        CategoryModel model(DatabaseManager::instance());
        if (withService)
            model.setSyncService(&service);
        QVERIFY(!model.addCategory(name, QStringLiteral("#000000"), 0, groupId));
        QCOMPARE(model.lastError(), expectedError);
        QCOMPARE(count(QStringLiteral("categories")), 0);
        QVERIFY(service.categories()->categorySaves.isEmpty());
    }

    void addCategoryThroughCloud_data()
    {
        QTest::addColumn<int>("serverSortOrder");
        QTest::addColumn<QVariant>("serverTeam");
        QTest::addColumn<bool>("serverNamesOtherGroup");
        QTest::addColumn<QString>("expected");  // sort/team/group(0 requested, 1 other)

        QTest::newRow("server values win") << 3 << QVariant(9) << true << QStringLiteral("3/9/1");
        QTest::newRow("no server order: the local one") << 0 << QVariant(9) << false << QStringLiteral("6/9/0");
        QTest::newRow("no team in the reply: personal") << 2 << QVariant() << false << QStringLiteral("2/NULL/0");
    }

    void addCategoryThroughCloud()
    {
        QFETCH(int, serverSortOrder);
        QFETCH(QVariant, serverTeam);
        QFETCH(bool, serverNamesOtherGroup);
        QFETCH(QString, expected);
        const int group = insertGroup(QStringLiteral("g"), 1, 40, 9);
        const int other = insertGroup(QStringLiteral("h"), 2, 41, 9);
        insertCategory(QStringLiteral("existing"), group, 5);

        FakeCategorySyncHandler::Result reply;
        reply.cloudId = 321;
        reply.sortOrder = serverSortOrder;
        reply.teamId = serverTeam;
        reply.groupLocalId = serverNamesOtherGroup ? other : 0;
        reply.createdAt = QStringLiteral("2026-02-03 04:05:06");
        reply.updatedAt = QStringLiteral("2026-02-03 04:05:07");
        CloudCategoryModel cloud(reply);
        QVERIFY(cloud.model.addCategory(QStringLiteral("云分类"), QStringLiteral("#00FF00"), 0, group));

        QCOMPARE(cloud.service.categories()->categorySaves.size(), 1);
        const Category sent = cloud.service.categories()->categorySaves.first();
        QCOMPARE(sent.cloudId, 0);
        QCOMPARE(sent.groupId, group);
        QCOMPARE(sent.sortOrder, 6);
        QCOMPARE(sent.teamId, 9);
        QVERIFY(!QUuid::fromString(sent.clientRequestId).isNull());
        QVERIFY(!sent.clientRequestId.startsWith(QLatin1Char('{')));

        const int id = value(QStringLiteral("SELECT id FROM categories WHERE cloud_id = 321")).toInt();
        QVERIFY(id > 0);
        const QString groupMark = categoryField(id, QStringLiteral("group_id")).toInt() == other ? QStringLiteral("1")
                                                                                                 : QStringLiteral("0");
        QCOMPARE(categoryField(id, QStringLiteral("sort_order")) + QLatin1Char('/')
                     + categoryField(id, QStringLiteral("team_id")) + QLatin1Char('/') + groupMark,
                 expected);
        QCOMPARE(categoryField(id, QStringLiteral("created_at")), QStringLiteral("2026-02-03 04:05:06"));
        QCOMPARE(categoryField(id, QStringLiteral("updated_at")), QStringLiteral("2026-02-03 04:05:07"));
    }

    void addCategoryRefusedByCloudWritesNothing()
    {
        const int group = insertGroup(QStringLiteral("g"), 1, 40);
        FakeCategorySyncHandler::Result refusal;
        refusal.accept = false;
        refusal.error = QStringLiteral("云端同步超时");
        CloudCategoryModel cloud(refusal);
        QVERIFY(!cloud.model.addCategory(QStringLiteral("x"), QString(), 0, group));
        QCOMPARE(cloud.model.lastError(), QStringLiteral("云端同步超时"));
        QCOMPARE(count(QStringLiteral("categories")), 0);
    }

    void temporaryAiCategoryGoesIntoAiGroup()
    {
        insertGroup(QStringLiteral("售前"), 1);
        CategoryModel model(DatabaseManager::instance());
        QVERIFY(!model.addCategoryLocalOnly(QString(), QString(), 0));
        QVERIFY(model.addCategoryLocalOnly(QStringLiteral("AI推荐 (临时)"), QString(), 0));
        const int aiGroup = model.getOrCreateAiTempCategoryGroupId();
        const int id = value(QStringLiteral("SELECT id FROM categories")).toInt();
        QCOMPARE(categoryField(id, QStringLiteral("group_id")).toInt(), aiGroup);
        QCOMPARE(categoryField(id, QStringLiteral("sort_order")), QStringLiteral("1"));
        QCOMPARE(categoryField(id, QStringLiteral("cloud_id")), QStringLiteral("NULL"));
        QCOMPARE(categoryField(id, QStringLiteral("team_id")), QStringLiteral("NULL"));
    }

    // ---- Changing categories ----

    void updateWithNothingToChange()
    {
        const int group = insertGroup(QStringLiteral("g"), 1, 40);
        const int id = insertCategory(QStringLiteral("c"), group, 1, 50);

        CategoryModel local(DatabaseManager::instance());
        QVERIFY(local.updateCategory(id, QString(), QString(), -1, -1));
        QCOMPARE(categoryField(id, QStringLiteral("updated_at")), kOldTime);  // no statement ran

        // The cloud path still sends the record and takes the server's time.
        FakeSyncService service;
        CategoryModel cloud(DatabaseManager::instance());
        cloud.setSyncService(&service);
        QVERIFY(cloud.updateCategory(id, QString(), QString(), -1, -1));
        QCOMPARE(service.categories()->categorySaves.size(), 1);
        QCOMPARE(service.categories()->categorySaves.first().cloudId, 50);
        QVERIFY(service.categories()->categorySaves.first().clientRequestId.isEmpty());
        QCOMPARE(categoryField(id, QStringLiteral("updated_at")), kServerTime);
    }

    void updateChangesOnlyGivenFields_data()
    {
        QTest::addColumn<bool>("withService");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("color");
        QTest::addColumn<int>("sortOrder");
        QTest::addColumn<QString>("expected");  // name/color/sort

        for (bool service : {false, true}) {
            const char *path = service ? "cloud" : "local";
            QTest::addRow("%s: name", path) << service << QStringLiteral("新名") << QString() << -1
                                            << QStringLiteral("新名/#112233/4");
            QTest::addRow("%s: colour", path) << service << QString() << QStringLiteral("gradient:#FF0000,#0000FF")
                                              << -1 << QStringLiteral("c/gradient:#FF0000,#0000FF/4");
            QTest::addRow("%s: sort order 0", path) << service << QString() << QString() << 0
                                                    << QStringLiteral("c/#112233/0");
        }
    }

    void updateChangesOnlyGivenFields()
    {
        QFETCH(bool, withService);
        QFETCH(QString, name);
        QFETCH(QString, color);
        QFETCH(int, sortOrder);
        QFETCH(QString, expected);
        const int group = insertGroup(QStringLiteral("g"), 1, 40);
        const int id = insertCategory(QStringLiteral("c"), group, 4, 50);

        FakeSyncService service;
        CategoryModel model(DatabaseManager::instance());
        if (withService)
            model.setSyncService(&service);
        QVERIFY(model.updateCategory(id, name, color, sortOrder, -1));
        QCOMPARE(categoryField(id, QStringLiteral("name || '/' || color || '/' || sort_order")), expected);
        QCOMPARE(categoryField(id, QStringLiteral("group_id")).toInt(), group);
        QVERIFY(categoryField(id, QStringLiteral("updated_at")) != kOldTime);
        if (withService)
            QCOMPARE(service.categories()->categorySaves.first().name, name.isEmpty() ? QStringLiteral("c") : name);
    }

    void movingIntoAnotherGroupCarriesItsTeam()
    {
        const int personal = insertGroup(QStringLiteral("个人"), 1, 40);
        const int teamGroup = insertGroup(QStringLiteral("团队"), 2, 41, 5);
        const int id = insertCategory(QStringLiteral("c"), personal, 1, 50);
        const int s1 = insertScript(id);
        const int s2 = insertScript(id);
        const int elsewhere = insertScript(insertCategory(QStringLiteral("d"), personal, 2, 51));

        FakeSyncService service;
        CategoryModel model(DatabaseManager::instance());
        model.setSyncService(&service);
        QVERIFY(model.updateCategory(id, QString(), QString(), -1, teamGroup));
        QCOMPARE(service.categories()->categorySaves.last().teamId, 5);
        QCOMPARE(categoryField(id, QStringLiteral("team_id")), QStringLiteral("5"));
        QCOMPARE(column(QStringLiteral("SELECT IFNULL(team_id, 'NULL') FROM scripts ORDER BY id")),
                 (QStringList{QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("NULL")}));

        QVERIFY(model.updateCategory(id, QString(), QString(), -1, personal));
        QCOMPARE(categoryField(id, QStringLiteral("team_id")), QStringLiteral("NULL"));
        QCOMPARE(column(QStringLiteral("SELECT IFNULL(team_id, 'NULL') FROM scripts WHERE id IN (?, ?, ?)"),
                        {s1, s2, elsewhere}),
                 (QStringList{QStringLiteral("NULL"), QStringLiteral("NULL"), QStringLiteral("NULL")}));
    }

    void localPathRefusesTeamChange()
    {
        const int personal = insertGroup(QStringLiteral("个人"), 1);
        const int teamGroup = insertGroup(QStringLiteral("团队"), 2, 0, 5);
        const int id = insertCategory(QStringLiteral("c"), personal, 1);
        insertScript(id);

        CategoryModel model(DatabaseManager::instance());
        QVERIFY(!model.updateCategory(id, QStringLiteral("改名"), QString(), -1, teamGroup));
        QCOMPARE(model.lastError(), QStringLiteral("同步服务不可用，无法变更团队归属"));
        QCOMPARE(categoryField(id, QStringLiteral("name || '/' || group_id || '/' || IFNULL(team_id, 'NULL')")),
                 QStringLiteral("c/%1/NULL").arg(personal));
        QCOMPARE(column(QStringLiteral("SELECT IFNULL(team_id, 'NULL') FROM scripts")),
                 QStringList{QStringLiteral("NULL")});

        // A move between groups of the same scope needs no server.
        const int second = insertGroup(QStringLiteral("个人2"), 3);
        QVERIFY(model.updateCategory(id, QString(), QString(), -1, second));
        QCOMPARE(categoryField(id, QStringLiteral("group_id")).toInt(), second);
    }

    void groupZeroIsStoredAndKeepsTheTeam()
    {
        const int teamGroup = insertGroup(QStringLiteral("团队"), 1, 41, 3);
        const int id = insertCategory(QStringLiteral("c"), teamGroup, 1, 0, 3);
        insertScript(id, 3);
        CategoryModel model(DatabaseManager::instance());
        QVERIFY(model.updateCategory(id, QString(), QString(), -1, 0));
        QCOMPARE(categoryField(id, QStringLiteral("group_id || '/' || team_id")), QStringLiteral("0/3"));
        QCOMPARE(value(QStringLiteral("SELECT team_id FROM scripts")).toInt(), 3);
    }

    void updateFailures_data()
    {
        QTest::addColumn<bool>("withService");
        QTest::addColumn<int>("which");  // 0 missing category, 1 unknown group, 2 cloud refusal
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<int>("cloudCalls");

        QTest::newRow("local: missing category") << false << 0 << QStringLiteral("分类不存在") << 0;
        QTest::newRow("cloud: missing category") << true << 0 << QStringLiteral("分类不存在") << 0;
        QTest::newRow("local: unknown group") << false << 1 << QStringLiteral("目标一级分组不存在") << 0;
        QTest::newRow("cloud: unknown group") << true << 1 << QStringLiteral("目标一级分组不存在") << 0;
        QTest::newRow("cloud: refused") << true << 2 << QStringLiteral("分类名称已存在") << 1;
    }

    void updateFailures()
    {
        QFETCH(bool, withService);
        QFETCH(int, which);
        QFETCH(QString, expectedError);
        QFETCH(int, cloudCalls);
        const int group = insertGroup(QStringLiteral("g"), 1, 40);
        const int id = insertCategory(QStringLiteral("c"), group, 1, 50);

        FakeCategorySyncHandler::Result refusal;
        refusal.accept = false;
        refusal.error = QStringLiteral("分类名称已存在");
        CloudCategoryModel cloud(refusal, withService);

        const int target = which == 0 ? id + 10 : id;
        const int groupId = which == 1 ? group + 10 : group;
        QVERIFY(!cloud.model.updateCategory(target, QStringLiteral("新"), QString(), -1, groupId));
        QCOMPARE(cloud.model.lastError(), expectedError);
        QCOMPARE(cloud.service.categories()->categorySaves.size(), cloudCalls);
        QCOMPARE(categoryField(id, QStringLiteral("name || '/' || updated_at")), QStringLiteral("c/") + kOldTime);
    }

    void moveToGroup()
    {
        const int source = insertGroup(QStringLiteral("s"), 1);
        const int target = insertGroup(QStringLiteral("t"), 2);
        const int id = insertCategory(QStringLiteral("c"), source, 1);
        const int stays = insertCategory(QStringLiteral("d"), source, 2);
        insertCategory(QStringLiteral("e"), target, 6);

        CategoryModel model(DatabaseManager::instance());
        QVERIFY(model.moveCategoryToGroup(id, source));
        QCOMPARE(categoryField(id, QStringLiteral("updated_at")), kOldTime);  // nothing written

        QVERIFY(!model.moveCategoryToGroup(id, 0));
        QCOMPARE(model.lastError(), QStringLiteral("目标一级分组无效"));
        QVERIFY(!model.moveCategoryToGroup(id + 100, target));
        QCOMPARE(model.lastError(), QStringLiteral("分类不存在"));

        QVERIFY(model.moveCategoryToGroup(id, target));
        QVERIFY(model.lastError().isEmpty());
        QCOMPARE(categoryField(id, QStringLiteral("group_id || '/' || sort_order")),
                 QStringLiteral("%1/7").arg(target));
        QCOMPARE(categoryField(stays, QStringLiteral("sort_order")), QStringLiteral("2"));
    }

    void moveOneStep_data()
    {
        QTest::addColumn<bool>("withService");
        QTest::addColumn<int>("cloudId");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("serverSortOrder");  // 0: the reply names none
        QTest::addColumn<bool>("expectedResult");
        QTest::addColumn<QString>("expectedRow");  // sort order/updated_at
        QTest::addColumn<int>("cloudCalls");

        const QString unchanged = QStringLiteral("4/") + kOldTime;
        QTest::newRow("no sync service") << false << 50 << true << 2 << false << unchanged << 0;
        QTest::newRow("never synchronised") << true << 0 << true << 2 << false << unchanged << 0;
        QTest::newRow("cloud refuses") << true << 50 << false << 2 << false << unchanged << 1;
        QTest::newRow("no order in the reply: cloud move stands")
            << true << 50 << true << 0 << true << unchanged << 1;
        QTest::newRow("moved") << true << 50 << true << 2 << true << QStringLiteral("2/") + kServerTime << 1;
    }

    void moveOneStep()
    {
        QFETCH(bool, withService);
        QFETCH(int, cloudId);
        QFETCH(bool, accept);
        QFETCH(int, serverSortOrder);
        QFETCH(bool, expectedResult);
        QFETCH(QString, expectedRow);
        QFETCH(int, cloudCalls);
        const int group = insertGroup(QStringLiteral("g"), 1, 40);
        const int id = insertCategory(QStringLiteral("c"), group, 4, cloudId);

        FakeCategorySyncHandler::Result reply;
        reply.accept = accept;
        reply.sortOrder = serverSortOrder;
        CloudCategoryModel cloud(reply, withService);

        QCOMPARE(cloud.model.moveCategoryUp(id), expectedResult);
        QCOMPARE(categoryField(id, QStringLiteral("sort_order || '/' || updated_at")), expectedRow);
        QCOMPARE(cloud.service.categories()->moves.size(), cloudCalls);
        if (cloudCalls)
            QCOMPARE(cloud.service.categories()->moves.first(), qMakePair(cloudId, -1));
    }

    void moveDownSendsPlusOne()
    {
        const int id = insertCategory(QStringLiteral("c"), insertGroup(QStringLiteral("g"), 1, 40), 4, 50);
        FakeSyncService service;
        CategoryModel model(DatabaseManager::instance());
        model.setSyncService(&service);
        model.moveCategoryDown(id);
        QCOMPARE(service.categories()->moves, (QList<QPair<int, int>>{qMakePair(50, 1)}));
    }

    void colour_data()
    {
        QTest::addColumn<bool>("withService");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("serverUpdatedAt");
        QTest::addColumn<bool>("expectedResult");
        QTest::addColumn<QString>("expectedColor");
        QTest::addColumn<QString>("expectedUpdatedAt");  // "now" for CURRENT_TIMESTAMP

        QTest::newRow("local") << false << true << kServerTime << true << QStringLiteral("#ABCDEF")
                               << QStringLiteral("now");
        QTest::newRow("cloud with time") << true << true << kServerTime << true << QStringLiteral("#ABCDEF")
                                         << kServerTime;
        QTest::newRow("cloud without time") << true << true << QString() << true << QStringLiteral("#ABCDEF")
                                            << QStringLiteral("now");
        QTest::newRow("cloud refuses") << true << false << kServerTime << false << QStringLiteral("#112233")
                                       << kOldTime;
    }

    void colour()
    {
        QFETCH(bool, withService);
        QFETCH(bool, accept);
        QFETCH(QString, serverUpdatedAt);
        QFETCH(bool, expectedResult);
        QFETCH(QString, expectedColor);
        QFETCH(QString, expectedUpdatedAt);
        const int id = insertCategory(QStringLiteral("c"), insertGroup(QStringLiteral("g"), 1, 40), 4, 50);

        FakeCategorySyncHandler::Result reply;
        reply.accept = accept;
        reply.updatedAt = serverUpdatedAt;
        CloudCategoryModel cloud(reply, withService);

        QCOMPARE(cloud.model.setCategoryColor(id, QStringLiteral("#ABCDEF")), expectedResult);
        QCOMPARE(categoryField(id, QStringLiteral("color")), expectedColor);
        const QString updatedAt = categoryField(id, QStringLiteral("updated_at"));
        if (expectedUpdatedAt == QLatin1String("now"))
            QVERIFY(updatedAt != kOldTime && updatedAt != kServerTime);
        else
            QCOMPARE(updatedAt, expectedUpdatedAt);
        if (withService)
            QCOMPARE(cloud.service.categories()->categorySaves.first().color, QStringLiteral("#ABCDEF"));

        // A category that does not exist is not sent; the local statement
        // runs and changes nothing.
        QVERIFY(cloud.model.setCategoryColor(id + 100, QStringLiteral("#000000")));
        QCOMPARE(cloud.service.categories()->categorySaves.size(), withService ? 1 : 0);
    }

    // ---- Deleting categories ----

    void deleteTakesItsScriptsAllOrNothing()
    {
        const int group = insertGroup(QStringLiteral("g"), 1);
        const int id = insertCategory(QStringLiteral("c"), group, 1);
        const int other = insertCategory(QStringLiteral("d"), group, 2);
        for (int i = 0; i < 3; ++i)
            insertScript(id);
        insertScript(other);

        CategoryModel model(DatabaseManager::instance());
        QVERIFY(failOn(QStringLiteral("DELETE"), QStringLiteral("categories")));
        QVERIFY(!model.deleteCategory(id));
        QCOMPARE(count(QStringLiteral("scripts")), 4);  // the script delete was rolled back
        QCOMPARE(count(QStringLiteral("categories")), 2);

        QVERIFY(exec(QStringLiteral("DROP TRIGGER fail_delete")));
        QVERIFY(model.deleteCategory(id));
        QCOMPARE(column(QStringLiteral("SELECT name FROM categories")), QStringList{QStringLiteral("d")});
        QCOMPARE(count(QStringLiteral("scripts")), 1);

        // The local-only delete of the row leaves the scripts to the caller.
        QVERIFY(model.deleteCategoryLocalOnly(other));
        QCOMPARE(count(QStringLiteral("categories")), 0);
        QCOMPARE(count(QStringLiteral("scripts")), 1);
    }

    void deleteThroughCloud_data()
    {
        addCloudDeleteRows(50);
    }

    void deleteThroughCloud()
    {
        QFETCH(int, cloudId);
        QFETCH(bool, accept);
        QFETCH(bool, deleted);
        QFETCH(int, cloudCalls);
        const int id = insertCategory(QStringLiteral("c"), insertGroup(QStringLiteral("g"), 1, 40), 1, cloudId);
        insertScript(id);

        FakeCategorySyncHandler::Result reply;
        reply.accept = accept;
        CloudCategoryModel cloud(reply);
        QCOMPARE(cloud.model.deleteCategory(id), deleted);
        QCOMPARE(count(QStringLiteral("categories")), deleted ? 0 : 1);
        QCOMPARE(count(QStringLiteral("scripts")), deleted ? 0 : 1);
        QCOMPARE(cloud.service.categories()->categoryDeletes.size(), cloudCalls);
        if (cloudCalls)
            QCOMPARE(cloud.service.categories()->categoryDeletes.first(), qMakePair(id, cloudId));

        QVERIFY(!cloud.model.deleteCategory(id + 100));  // missing: nothing to send
        QCOMPARE(cloud.service.categories()->categoryDeletes.size(), cloudCalls);
    }

    // ---- Account switch during a cloud wait ----

    void userSwitchDuringCloudWaitLeavesOtherAccountAlone()
    {
        const int id = insertCategory(QStringLiteral("mine"), insertGroup(QStringLiteral("g"), 1, 40), 1, 50);
        // The other account has a category with the same local id.
        QVERIFY(DatabaseManager::instance()->reopenForUser(kOtherUser));
        QVERIFY(resetLibrary());
        QVERIFY(exec(QStringLiteral("INSERT INTO categories (id, name, group_id, cloud_id) VALUES (?, '别人的', 1, 60)"),
                     {id}));
        QVERIFY(DatabaseManager::instance()->reopenForUser(kUser));

        SwitchingSyncService service;
        service.handler->switchToUser = kOtherUser;
        CategoryModel model(DatabaseManager::instance());
        model.setSyncService(&service);
        QVERIFY(!model.updateCategory(id, QStringLiteral("改名"), QString(), -1, -1));
        QCOMPARE(model.lastError(), QStringLiteral("用户已切换，操作已取消"));
        QCOMPARE(DatabaseManager::instance()->currentUserId(), kOtherUser);
        QCOMPARE(categoryField(id, QStringLiteral("name")), QStringLiteral("别人的"));
    }
};

TIVRA_TEST_MAIN_CORE(TestCategoryModel)
#include "tst_categorymodel.moc"
