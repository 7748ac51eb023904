#include "support/TestEnvironment.h"

#include "StorageFixtures.h"
#include "storage/DatabaseManager.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace storagetest;

namespace {

// ---- Layouts of older files, as the upgrade ladder knows them ----

const QString kGroupsV7 = QStringLiteral(
    "CREATE TABLE category_groups (id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT NOT NULL,short_name TEXT DEFAULT "
    "'',color TEXT DEFAULT '',sort_order INTEGER DEFAULT 1,created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,updated_at "
    "TIMESTAMP DEFAULT CURRENT_TIMESTAMP,cloud_id INTEGER NULL,team_id INTEGER NULL)");
// Groups before short names and teams.
const QString kGroupsOld = QStringLiteral(
    "CREATE TABLE category_groups (id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT NOT NULL,color TEXT DEFAULT '',"
    "sort_order INTEGER DEFAULT 1,created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,updated_at TIMESTAMP DEFAULT "
    "CURRENT_TIMESTAMP,cloud_id INTEGER NULL)");

const QString kCategoriesV7 = QStringLiteral(
    "CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT NOT NULL,group_id INTEGER NULL,"
    "sort_order INTEGER DEFAULT 1,created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,updated_at TIMESTAMP DEFAULT "
    "CURRENT_TIMESTAMP,color TEXT DEFAULT '',cloud_id INTEGER NULL,team_id INTEGER NULL)");
// Categories before groups and teams.
const QString kCategoriesOldest = QStringLiteral(
    "CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT NOT NULL,sort_order INTEGER DEFAULT 1,"
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,color TEXT DEFAULT "
    "'',cloud_id INTEGER NULL)");
// Categories that already name a group, before teams.
const QString kCategoriesWithGroup = QStringLiteral(
    "CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT NOT NULL,group_id INTEGER NULL,"
    "sort_order INTEGER DEFAULT 1,created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,updated_at TIMESTAMP DEFAULT "
    "CURRENT_TIMESTAMP,color TEXT DEFAULT '',cloud_id INTEGER NULL)");

const QString kScriptsV7 = QStringLiteral(
    "CREATE TABLE scripts (id INTEGER PRIMARY KEY AUTOINCREMENT,category_id INTEGER NOT NULL,title TEXT NOT NULL,"
    "plain_content TEXT DEFAULT '',json_data TEXT DEFAULT '[]',image_files TEXT DEFAULT '',color TEXT DEFAULT '',"
    "text_color TEXT DEFAULT '',sort_order INTEGER DEFAULT 1,item_type INTEGER DEFAULT 0,hotkey TEXT DEFAULT '',"
    "match_keywords TEXT DEFAULT '',attachment_file TEXT DEFAULT '',created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,"
    "updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,cloud_id INTEGER NULL,cloud_category_id INTEGER NULL,team_id "
    "INTEGER NULL)");
// Scripts before teams, keywords, attachments and text colours.
const QString kScriptsOldest = QStringLiteral(
    "CREATE TABLE scripts (id INTEGER PRIMARY KEY AUTOINCREMENT,category_id INTEGER NOT NULL,title TEXT NOT NULL,"
    "plain_content TEXT DEFAULT '',json_data TEXT DEFAULT '[]',image_files TEXT DEFAULT '',color TEXT DEFAULT '',"
    "sort_order INTEGER DEFAULT 1,item_type INTEGER DEFAULT 0,hotkey TEXT DEFAULT '',created_at TIMESTAMP DEFAULT "
    "CURRENT_TIMESTAMP,updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,cloud_id INTEGER NULL,cloud_category_id "
    "INTEGER NULL)");
// Scripts with teams and keywords, before attachments and text colours.
const QString kScriptsV4 = QStringLiteral(
    "CREATE TABLE scripts (id INTEGER PRIMARY KEY AUTOINCREMENT,category_id INTEGER NOT NULL,title TEXT NOT NULL,"
    "plain_content TEXT DEFAULT '',json_data TEXT DEFAULT '[]',image_files TEXT DEFAULT '',color TEXT DEFAULT '',"
    "sort_order INTEGER DEFAULT 1,item_type INTEGER DEFAULT 0,hotkey TEXT DEFAULT '',created_at TIMESTAMP DEFAULT "
    "CURRENT_TIMESTAMP,updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,cloud_id INTEGER NULL,cloud_category_id "
    "INTEGER NULL,team_id INTEGER NULL,match_keywords TEXT DEFAULT '')");

const QString kPhrases = QStringLiteral(
    "CREATE TABLE frequent_phrases (id INTEGER PRIMARY KEY AUTOINCREMENT,cloud_id INTEGER DEFAULT 0,content TEXT "
    "NOT NULL,sort_order INTEGER DEFAULT 1,created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,updated_at TIMESTAMP "
    "DEFAULT CURRENT_TIMESTAMP)");
const QString kSearchHistory = QStringLiteral(
    "CREATE TABLE search_history (id INTEGER PRIMARY KEY AUTOINCREMENT,query TEXT NOT NULL,used_at TIMESTAMP "
    "DEFAULT CURRENT_TIMESTAMP,use_count INTEGER DEFAULT 1)");
const QString kClipHistory = QStringLiteral(
    "CREATE TABLE clip_history (id INTEGER PRIMARY KEY AUTOINCREMENT,kind INTEGER NOT NULL DEFAULT 0,payload TEXT "
    "NOT NULL,dedupe_key TEXT NOT NULL,copied_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");

// The same three scripts in every fixture; their rows must survive.
const QStringList kScriptRows = {
    QStringLiteral("INSERT INTO scripts (id, category_id, title, plain_content, json_data, cloud_id, "
                   "cloud_category_id, sort_order) VALUES (1, 1, '问候', '您好，请问有什么可以帮您？', "
                   "'[{\"type\":1,\"value\":\"您好\"}]', 9001, 501, 1)"),
    QStringLiteral("INSERT INTO scripts (id, category_id, title, plain_content, cloud_id, sort_order) "
                   "VALUES (2, 2, 'shipping', 'Ships in 24h', NULL, 2)"),
    QStringLiteral("INSERT INTO scripts (id, category_id, title, hotkey, sort_order) VALUES (3, 3, 'bye', "
                   "'Ctrl+1', 3)"),
};

const QStringList kRequiredTables = {QStringLiteral("categories"),    QStringLiteral("category_groups"),
                                     QStringLiteral("clip_history"),  QStringLiteral("frequent_phrases"),
                                     QStringLiteral("pending_phrase_uploads"), QStringLiteral("pending_script_uploads"),
                                     QStringLiteral("script_category_versions"), QStringLiteral("scripts"),
                                     QStringLiteral("search_history")};

const QStringList kAllIndexes = {
    QStringLiteral("idx_categories_cloud_id"),       QStringLiteral("idx_categories_group_id"),
    QStringLiteral("idx_category_groups_cloud_id"),  QStringLiteral("idx_clip_history_copied_at"),
    QStringLiteral("idx_clip_history_key"),          QStringLiteral("idx_frequent_phrases_content"),
    QStringLiteral("idx_frequent_phrases_sort_order"), QStringLiteral("idx_scripts_category_id"),
    QStringLiteral("idx_scripts_cloud_category_id"), QStringLiteral("idx_scripts_cloud_id"),
    QStringLiteral("idx_scripts_hotkey"),            QStringLiteral("idx_scripts_item_type"),
    QStringLiteral("idx_scripts_phrasings"),
    QStringLiteral("idx_scripts_sort_order"),        QStringLiteral("idx_search_history_query"),
    QStringLiteral("idx_search_history_used_at")};

QStringList withVersion(QStringList statements, int version)
{
    statements << QStringLiteral("PRAGMA user_version = %1").arg(version);
    return statements;
}

// Every table, its columns and its rows, as text: equal dumps mean an
// unchanged file.
QString dumpFile(const QString &path)
{
    QString out;
    withFile(path, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA user_version"));
        q.next();
        out += QStringLiteral("version=%1\n").arg(q.value(0).toInt());
        QStringList objects;
        q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
        while (q.next())
            objects << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString() + QLatin1Char(' ')
                           + q.value(2).toString();
        out += objects.join(QLatin1Char('\n'));
        for (const QString &object : std::as_const(objects)) {
            if (!object.startsWith(QLatin1String("table ")) || object.contains(QLatin1String("sqlite_sequence")))
                continue;
            const QString table = object.section(QLatin1Char(' '), 1, 1);
            QSqlQuery rows(db);
            rows.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
            while (rows.next()) {
                QStringList values;
                for (int i = 0; i < rows.record().count(); ++i)
                    values << rows.value(i).toString();
                out += QLatin1Char('\n') + table + QLatin1String(": ") + values.join(QLatin1Char('|'));
            }
        }
        return true;
    });
    return out;
}

// The current layout with one group, three categories and a phrase.
QStringList completeLayout()
{
    return {
        kGroupsV7,
        QStringLiteral("INSERT INTO category_groups (id, name, short_name, sort_order) VALUES (1, 'G', 'g', 1)"),
        kCategoriesV7,
        QStringLiteral("INSERT INTO categories (id, name, group_id, sort_order) VALUES (1, '售前', 1, 1), "
                       "(2, 'after', 1, 2), (3, 'misc', 1, 3)"),
        kScriptsV7,
        kPhrases,
        QStringLiteral("INSERT INTO frequent_phrases (content, sort_order) VALUES ('好的', 1)"),
    };
}

} // namespace

class TestSchema : public QObject
{
    Q_OBJECT

private:
    DatabaseManager *m_manager = nullptr;
    int m_nextUser = 100;

    // A fresh account whose file is built from the statements.
    int accountWithFile(const QStringList &statements)
    {
        const int userId = ++m_nextUser;
        removeAccount(userId);
        if (!statements.isEmpty() && !execOnFile(databasePath(userId), statements))
            return 0;
        return userId;
    }

    void verifyCompleteLayout(const QString &path)
    {
        for (const QString &table : kRequiredTables)
            QVERIFY2(schemaObjects(path, QStringLiteral("table")).contains(table), qPrintable(table));
        const QStringList groups = columnsOf(path, QStringLiteral("category_groups"));
        for (const char *c : {"short_name", "team_id", "cloud_id", "sort_order"})
            QVERIFY2(groups.contains(QLatin1String(c)), c);
        const QStringList categories = columnsOf(path, QStringLiteral("categories"));
        for (const char *c : {"group_id", "team_id", "cloud_id", "color"})
            QVERIFY2(categories.contains(QLatin1String(c)), c);
        const QStringList scripts = columnsOf(path, QStringLiteral("scripts"));
        for (const char *c : {"team_id", "match_keywords", "attachment_file", "text_color", "cloud_category_id"})
            QVERIFY2(scripts.contains(QLatin1String(c)), c);
    }

private slots:
    void initTestCase() { m_manager = DatabaseManager::instance(); }

    void newFileHasCompleteSchema()
    {
        const int userId = accountWithFile({});
        QVERIFY(m_manager->initialize(userId));
        const QString path = databasePath(userId);
        QStringList tables = schemaObjects(path, QStringLiteral("table"));
        QCOMPARE(tables, kRequiredTables);
        QStringList indexes = schemaObjects(path, QStringLiteral("index"));
        QCOMPARE(indexes, kAllIndexes);
        QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), 7);
        QCOMPARE(scalar(path, QStringLiteral("SELECT COUNT(1) FROM category_groups")).toInt(), 0);
        QCOMPARE(columnsOf(path, QStringLiteral("scripts")).size(), 18);
        QVERIFY(m_manager->missingSchemaColumns().isEmpty());
    }

    void upgradeKeepsRows_data()
    {
        QTest::addColumn<QStringList>("fixture");
        QTest::addColumn<int>("expectedVersion");
        // category name -> group name after the upgrade
        QTest::addColumn<QStringList>("expectedGroups");
        QTest::addColumn<int>("expectedGroupCount");

        const QStringList threeCategories = {
            QStringLiteral("INSERT INTO categories (id, name, sort_order, cloud_id) VALUES (1, '售前', 1, 501)"),
            QStringLiteral("INSERT INTO categories (id, name, sort_order) VALUES (2, 'after', 2)"),
            QStringLiteral("INSERT INTO categories (id, name, sort_order) VALUES (3, 'misc', 3)"),
        };
        const QStringList oldest = QStringList{kCategoriesOldest, kScriptsOldest} + threeCategories + kScriptRows;
        QTest::newRow("v0 before groups") << withVersion(oldest, 0) << 7
                                          << QStringList{"售前:默认分类", "after:默认分类", "misc:默认分类"} << 1;
        QTest::newRow("v1 before groups") << withVersion(oldest, 1) << 7
                                          << QStringList{"售前:默认分类", "after:默认分类", "misc:默认分类"} << 1;

        const QStringList brokenGroupIds = {
            QStringLiteral("INSERT INTO categories (id, name, group_id) VALUES (1, '售前', NULL)"),
            QStringLiteral("INSERT INTO categories (id, name, group_id) VALUES (2, 'after', 0)"),
            QStringLiteral("INSERT INTO categories (id, name, group_id) VALUES (3, 'misc', -1)"),
            QStringLiteral("INSERT INTO categories (id, name, group_id) VALUES (4, 'lost', 77)"),
        };
        QTest::newRow("v0 broken group ids")
            << withVersion(QStringList{kCategoriesWithGroup, kScriptsOldest} + brokenGroupIds + kScriptRows, 0) << 7
            << QStringList{"售前:默认分类", "after:默认分类", "misc:默认分类", "lost:默认分类"} << 1;

        // An existing first group becomes the default whatever its name; a
        // valid group id is kept.
        QTest::newRow("v0 existing group")
            << withVersion(QStringList{kGroupsOld,
                                       QStringLiteral("INSERT INTO category_groups (id, name, sort_order) VALUES "
                                                      "(3, 'Team', 5), (4, 'Later', 9)"),
                                       kCategoriesWithGroup, kScriptsOldest}
                               + brokenGroupIds
                               + QStringList{QStringLiteral(
                                   "INSERT INTO categories (id, name, group_id) VALUES (5, 'placed', 4)")}
                               + kScriptRows,
                           0)
            << 7 << QStringList{"售前:Team", "after:Team", "misc:Team", "lost:Team", "placed:Later"} << 2;

        const QStringList v4 = {
            kGroupsOld,
            QStringLiteral("INSERT INTO category_groups (id, name, sort_order) VALUES (1, '默认分组', 1)"),
            QString(kCategoriesV7).replace(QLatin1String(",team_id INTEGER NULL"), QString()),
            QStringLiteral("INSERT INTO categories (id, name, group_id, sort_order) VALUES (1, '售前', 1, 1), "
                           "(2, 'after', 1, 2), (3, 'misc', NULL, 3)"),
            kScriptsV4,
            kPhrases,
            QStringLiteral("INSERT INTO frequent_phrases (content, sort_order) VALUES ('好的', 1), ('稍等', 2)"),
        };
        QTest::newRow("v4") << withVersion(v4 + kScriptRows, 4) << 7
                            << QStringList{"售前:默认分组", "after:默认分组", "misc:默认分组"} << 1;

        const QStringList complete = completeLayout();
        QTest::newRow("v6 without clip history")
            << withVersion(complete + QStringList{kSearchHistory,
                                                  QStringLiteral("INSERT INTO search_history (query) VALUES ('q')")}
                               + kScriptRows,
                           6)
            << 7 << QStringList{"售前:G", "after:G", "misc:G"} << 1;
        QTest::newRow("v7 with search history dropped")
            << withVersion(complete + QStringList{kClipHistory} + kScriptRows, 7) << 7
            << QStringList{"售前:G", "after:G", "misc:G"} << 1;
    }

    // A file of a newer version is neither opened nor changed: its rows,
    // its extra table and its version stay as they were.
    void newerFileIsRefusedAndKept()
    {
        const QStringList complete = completeLayout();
        const int userId = accountWithFile(
            withVersion(complete
                            + QStringList{kSearchHistory,
                                          QStringLiteral("ALTER TABLE scripts ADD COLUMN future_flag INTEGER"),
                                          QStringLiteral("CREATE TABLE future_notes (id INTEGER, note TEXT)"),
                                          QStringLiteral("INSERT INTO future_notes VALUES (1, 'keep me')")}
                            + kScriptRows,
                        9));
        QVERIFY(userId > 0);
        const QString path = databasePath(userId);
        QVERIFY(!m_manager->initialize(userId));
        QVERIFY(!m_manager->userMessage().isEmpty());
        QCOMPARE(scalar(path, QStringLiteral("PRAGMA user_version")).toInt(), 9);
        QCOMPARE(scalar(path, QStringLiteral("SELECT note FROM future_notes")).toString(), QStringLiteral("keep me"));
        QCOMPARE(scalar(path, QStringLiteral("SELECT COUNT(1) FROM scripts")).toInt(), 3);
    }

    void upgradeKeepsRows()
    {
        QFETCH(QStringList, fixture);
        QFETCH(int, expectedVersion);
        QFETCH(QStringList, expectedGroups);
        QFETCH(int, expectedGroupCount);

        const int userId = accountWithFile(fixture);
        QVERIFY(userId > 0);
        const QString path = databasePath(userId);
        const int phrasesBefore = scalar(path, QStringLiteral("SELECT COUNT(1) FROM frequent_phrases")).toInt();

        QVERIFY2(m_manager->initialize(userId), qPrintable(m_manager->lastError()));
        QCOMPARE(m_manager->userVersion(), expectedVersion);
        verifyCompleteLayout(path);
        QVERIFY(m_manager->missingSchemaColumns().isEmpty());

        // Nothing lost.
        QCOMPARE(mainColumn(m_manager->database(),
                            QStringLiteral("SELECT id || ':' || title || ':' || plain_content || ':' || "
                                           "IFNULL(cloud_id, '') || ':' || hotkey FROM scripts ORDER BY id")),
                 (QStringList{QStringLiteral("1:问候:您好，请问有什么可以帮您？:9001:"),
                              QStringLiteral("2:shipping:Ships in 24h::"), QStringLiteral("3:bye:::Ctrl+1")}));
        QCOMPARE(scalar(path, QStringLiteral("SELECT json_data FROM scripts WHERE id = 1")).toString(),
                 QStringLiteral("[{\"type\":1,\"value\":\"您好\"}]"));
        QCOMPARE(scalar(path, QStringLiteral("SELECT COUNT(1) FROM frequent_phrases")).toInt(), phrasesBefore);

        // Every category sits in a group that exists.
        QCOMPARE(mainColumn(m_manager->database(),
                            QStringLiteral("SELECT c.name || ':' || IFNULL(g.name, '?') FROM categories c LEFT JOIN "
                                           "category_groups g ON g.id = c.group_id ORDER BY c.id")),
                 expectedGroups);
        QCOMPARE(scalar(path, QStringLiteral("SELECT COUNT(1) FROM category_groups")).toInt(), expectedGroupCount);
        const int created = scalar(path, QStringLiteral("SELECT COUNT(1) FROM category_groups WHERE name = '默认分类' "
                                                        "AND sort_order = 1"))
                                .toInt();
        QVERIFY(created <= 1);

        // Opening again changes nothing.
        const QString before = dumpFile(path);
        QVERIFY(m_manager->initialize(userId));
        QCOMPARE(dumpFile(path), before);
    }

    void migrationStepIsRepeatable()
    {
        const int userId = accountWithFile(withVersion(
            {kCategoriesOldest, kScriptsOldest,
             QStringLiteral("INSERT INTO categories (id, name) VALUES (1, 'a'), (2, 'b')")},
            0));
        QVERIFY(m_manager->initialize(userId));
        const QString path = databasePath(userId);
        const QString once = dumpFile(path);
        QVERIFY(m_manager->migrateCategoryGroupsAndColumns());
        QVERIFY(m_manager->migrateCategoryGroupsAndColumns());
        QCOMPARE(dumpFile(path), once);
        QVERIFY(m_manager->ensureSchema());
        QCOMPARE(dumpFile(path), once);
    }

    // A failing upgrade leaves the file exactly as it was; the account still
    // opens (on its old schema) and the failure is reported, so the user is
    // told instead of being locked out of the library on every start.
    void failedUpgradeLeavesFileUnchanged_data()
    {
        QTest::addColumn<QStringList>("fixture");
        QTest::addColumn<QString>("expectedWarning");

        const QStringList base = {kCategoriesOldest, kScriptsOldest,
                                  QStringLiteral("INSERT INTO categories (id, name) VALUES (1, 'a'), (2, 'b')")};
        QTest::newRow("groups table name taken")
            << withVersion(base + kScriptRows
                               + QStringList{QStringLiteral("CREATE INDEX category_groups ON categories(name)")},
                           0)
            << QStringLiteral("创建 category_groups 表失败");
        QTest::newRow("column cannot be added")
            << withVersion(QStringList{kCategoriesOldest,
                                       QStringLiteral("INSERT INTO categories (id, name) VALUES (1, 'a')"),
                                       QStringLiteral("CREATE TABLE script_rows (id INTEGER PRIMARY KEY, "
                                                      "category_id INTEGER, title TEXT)"),
                                       QStringLiteral("INSERT INTO script_rows VALUES (1, 1, 'kept')"),
                                       QStringLiteral("CREATE VIEW scripts AS SELECT * FROM script_rows")},
                           0)
            << QStringLiteral("添加 scripts.team_id 字段失败");
        QTest::newRow("columns the ladder cannot add")
            << withVersion({QStringLiteral("CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT)"),
                            QStringLiteral("CREATE TABLE scripts (id INTEGER PRIMARY KEY, category_id INTEGER, "
                                           "title TEXT)"),
                            QStringLiteral("INSERT INTO scripts VALUES (1, 1, 'kept')")},
                           1)
            << QStringLiteral("数据库结构不完整");
    }

    void failedUpgradeLeavesFileUnchanged()
    {
        QFETCH(QStringList, fixture);
        QFETCH(QString, expectedWarning);
        const int userId = accountWithFile(fixture);
        QVERIFY(userId > 0);
        const QString path = databasePath(userId);
        const QString before = dumpFile(path);

        QVERIFY(m_manager->initialize(1));
        QVERIFY(!m_manager->schemaUpgradeFailed());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(expectedWarning));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("数据库结构升级失败，但继续运行")));
        QVERIFY(m_manager->initialize(userId));
        QVERIFY(m_manager->isInitialized());
        QVERIFY(m_manager->schemaUpgradeFailed());
        QCOMPARE(m_manager->currentUserId(), userId);
        QCOMPARE(dumpFile(path), before);
        // What the old schema holds is still there to read.
        QSqlQuery read(m_manager->database());
        QVERIFY(read.exec(QStringLiteral("SELECT COUNT(*) FROM categories")));
        QVERIFY(read.next());

        // Another start tries again, fails the same way and still changes nothing.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(expectedWarning));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("数据库结构升级失败，但继续运行")));
        QVERIFY(m_manager->reopenForUser(userId));
        QVERIFY(m_manager->schemaUpgradeFailed());
        QCOMPARE(dumpFile(path), before);

        // A sound file clears the mark.
        QVERIFY(m_manager->reopenForUser(1));
        QVERIFY(!m_manager->schemaUpgradeFailed());
    }

    void createTablesIsAllOrNothing()
    {
        // A non-empty file without categories gets a new schema; one of the
        // last statements fails because its name is taken.
        const int userId = accountWithFile(
            {QStringLiteral("CREATE TABLE idx_frequent_phrases_sort_order (note TEXT)"),
             QStringLiteral("INSERT INTO idx_frequent_phrases_sort_order VALUES ('mine')")});
        const QString path = databasePath(userId);
        const QString before = dumpFile(path);

        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("DatabaseManager\\[createTables\\]: 执行建表语句失败 "
                                                               "query=CREATE INDEX IF NOT EXISTS "
                                                               "idx_frequent_phrases_sort_order")));
        QVERIFY(!m_manager->initialize(userId));
        QVERIFY(m_manager->lastError().startsWith(QStringLiteral("DatabaseManager[createTables]: ")));
        QVERIFY(!m_manager->database().isOpen());
        QCOMPARE(dumpFile(path), before);
        QCOMPARE(schemaObjects(path, QStringLiteral("table")),
                 QStringList{QStringLiteral("idx_frequent_phrases_sort_order")});
    }

    void fileWithoutCategoriesGetsTables()
    {
        const int userId = accountWithFile({QStringLiteral("CREATE TABLE unrelated (x INTEGER)"),
                                            QStringLiteral("INSERT INTO unrelated VALUES (5)")});
        QVERIFY(m_manager->initialize(userId));
        const QString path = databasePath(userId);
        verifyCompleteLayout(path);
        QCOMPARE(scalar(path, QStringLiteral("SELECT x FROM unrelated")).toInt(), 5);
        QCOMPARE(m_manager->userVersion(), 7);
    }

    void ladderStartsWhereTheFileStands_data()
    {
        QTest::addColumn<int>("fromVersion");
        QTest::addColumn<bool>("expectPhrases");
        QTest::addColumn<bool>("expectSearch");
        QTest::addColumn<bool>("expectClip");
        QTest::newRow("5: search and clip") << 5 << false << true << true;
        QTest::newRow("6: clip only") << 6 << false << false << true;
        QTest::newRow("7: nothing") << 7 << false << false << false;
        QTest::newRow("2: phrases onwards") << 2 << true << true << true;
    }

    // The ladder alone (without the history tables that ensureSchema adds
    // afterwards) runs only the steps above the stored version.
    void ladderStartsWhereTheFileStands()
    {
        QFETCH(int, fromVersion);
        QFETCH(bool, expectPhrases);
        QFETCH(bool, expectSearch);
        QFETCH(bool, expectClip);
        const int userId = accountWithFile({});
        QVERIFY(m_manager->initialize(userId));
        QVERIFY(m_manager->executeSql(QStringLiteral("DROP TABLE frequent_phrases")));
        QVERIFY(m_manager->executeSql(QStringLiteral("DROP TABLE search_history")));
        QVERIFY(m_manager->executeSql(QStringLiteral("DROP TABLE clip_history")));
        QVERIFY(m_manager->setUserVersion(fromVersion));

        QVERIFY(m_manager->migrateFromVersion(fromVersion, 7));
        const QStringList tables = schemaObjects(databasePath(userId), QStringLiteral("table"));
        QCOMPARE(tables.contains(QStringLiteral("frequent_phrases")), expectPhrases);
        QCOMPARE(tables.contains(QStringLiteral("search_history")), expectSearch);
        QCOMPARE(tables.contains(QStringLiteral("clip_history")), expectClip);
        QCOMPARE(m_manager->userVersion(), 7);
    }

    void uniqueConstraints_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("secondAccepted");
        QTest::newRow("same phrase") << "INSERT INTO frequent_phrases (content) VALUES ('好的')"
                                     << "INSERT INTO frequent_phrases (content) VALUES ('好的')" << false;
        QTest::newRow("query differing in case") << "INSERT INTO search_history (query) VALUES ('Hello')"
                                                 << "INSERT INTO search_history (query) VALUES ('hELLO')" << false;
        QTest::newRow("same clip key, same kind")
            << "INSERT INTO clip_history (kind, payload, dedupe_key) VALUES (0, 'a', 'k')"
            << "INSERT INTO clip_history (kind, payload, dedupe_key) VALUES (0, 'b', 'k')" << false;
        QTest::newRow("same clip key, other kind")
            << "INSERT INTO clip_history (kind, payload, dedupe_key) VALUES (0, 'a', 'k')"
            << "INSERT INTO clip_history (kind, payload, dedupe_key) VALUES (1, 'b', 'k')" << true;
    }

    void uniqueConstraints()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, secondAccepted);
        QVERIFY(m_manager->initialize(accountWithFile({})));
        QSqlQuery q(m_manager->database());
        QVERIFY(q.exec(first));
        QCOMPARE(q.exec(second), secondAccepted);
    }
};

TIVRA_TEST_MAIN_CORE(TestSchema)
#include "tst_schema.moc"
