#include "support/TestEnvironment.h"

#include "StorageFixtures.h"
#include "storage/DatabaseManager.h"
#include "storage/DeletionHelper.h"

#include <QCoreApplication>

using namespace storagetest;

namespace {

QStringList remaining(const QString &table, const QString &column)
{
    return mainColumn(DatabaseManager::instance()->database(),
                      QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(column, table));
}

} // namespace

class TestDeletionHelper : public QObject
{
    Q_OBJECT

private:
    int m_user = 0;
    DatabaseManager *m_db = nullptr;

private slots:
    void initTestCase() { m_db = DatabaseManager::instance(); }

    void init()
    {
        ++m_user;
        removeAccount(m_user);
        QVERIFY(m_db->initialize(m_user));
        // Category 1 (cloud 42) with synced and never-synced scripts;
        // category 2 (cloud 43) and a local-only category 3 stay.
        QVERIFY(m_db->executeSql(QStringLiteral(
            "INSERT INTO categories (id, name, cloud_id) VALUES (1, 'gone', 42), (2, 'stays', 43), (3, 'local', NULL)")));
        QVERIFY(m_db->executeSql(QStringLiteral(
            "INSERT INTO scripts (id, category_id, title, cloud_id, cloud_category_id) VALUES "
            "(1, 1, 'synced a', 901, 42), (2, 1, 'synced b', 902, 42), (3, 1, 'synced c', 903, 42), "
            "(4, 1, 'never synced', NULL, NULL), (5, 1, 'never synced zero', 0, 0), "
            "(6, 2, 'other category', 906, 43), (7, 3, 'local category', NULL, NULL)")));
    }

    void deletesCategoryAndAllItsScripts()
    {
        QVERIFY(DeletionHelper::deleteCategoryWithScripts(m_db, 42));
        QCOMPARE(remaining(QStringLiteral("categories"), QStringLiteral("name")),
                 (QStringList{QStringLiteral("stays"), QStringLiteral("local")}));
        // No script is left pointing at the deleted category, synced or not.
        QCOMPARE(remaining(QStringLiteral("scripts"), QStringLiteral("title")),
                 (QStringList{QStringLiteral("other category"), QStringLiteral("local category")}));
    }

    void refusedWithoutChange_data()
    {
        QTest::addColumn<bool>("nullManager");
        QTest::addColumn<int>("cloudId");
        QTest::addColumn<QString>("expectedWarning");
        QTest::newRow("null manager") << true << 42 << "^DeletionHelper::checkDatabase - DatabaseManager为空$";
        QTest::newRow("cloud id 0") << false << 0 << "^DeletionHelper::deleteCategoryWithScripts - 无效的cloudId: 0$";
        QTest::newRow("negative cloud id") << false << -3
                                           << "^DeletionHelper::deleteCategoryWithScripts - 无效的cloudId: -3$";
        // Scripts carry the cloud id but no category row does: the scripts'
        // delete is undone together with the failed category delete.
        QTest::newRow("no category row") << false << 77
                                         << "^DeletionHelper::deleteCategoryWithScripts - 删除过程出错: 删除分类失败$";
    }

    void refusedWithoutChange()
    {
        QFETCH(bool, nullManager);
        QFETCH(int, cloudId);
        QFETCH(QString, expectedWarning);
        QVERIFY(m_db->executeSql(QStringLiteral(
            "INSERT INTO scripts (id, category_id, title, cloud_id, cloud_category_id) VALUES (8, 9, 'orphan', 908, 77)")));
        const QStringList scriptsBefore = remaining(QStringLiteral("scripts"), QStringLiteral("title"));
        const QStringList categoriesBefore = remaining(QStringLiteral("categories"), QStringLiteral("name"));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(expectedWarning));
        QVERIFY(!DeletionHelper::deleteCategoryWithScripts(nullManager ? nullptr : m_db, cloudId));
        QCOMPARE(remaining(QStringLiteral("scripts"), QStringLiteral("title")), scriptsBefore);
        QCOMPARE(remaining(QStringLiteral("categories"), QStringLiteral("name")), categoriesBefore);
        // No transaction is left open on the main connection.
        QVERIFY(m_db->beginTransaction());
        QVERIFY(m_db->rollbackTransaction());
    }

    void refusedWhenNotInitialized()
    {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("无效的用户ID")));
        QVERIFY(!m_db->initialize(0));
        QTest::ignoreMessage(QtWarningMsg, "DeletionHelper::checkDatabase - 数据库未初始化");
        QVERIFY(!DeletionHelper::deleteCategoryWithScripts(m_db, 42));
        QTest::ignoreMessage(QtWarningMsg, "DeletionHelper::checkDatabase - 数据库未初始化");
        QVERIFY(!DeletionHelper::deleteScriptByCloudId(m_db, 901));
    }

    void failedStepRollsBack()
    {
        QVERIFY(m_db->executeSql(QStringLiteral("CREATE TRIGGER refuse_category BEFORE DELETE ON categories "
                                                "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("删除分类失败, cloudId: 42 错误:")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("删除过程出错: 删除分类失败$")));
        QVERIFY(!DeletionHelper::deleteCategoryWithScripts(m_db, 42));
        QCOMPARE(remaining(QStringLiteral("scripts"), QStringLiteral("id")).size(), 7);
    }

    void deleteScriptByCloudId()
    {
        QVERIFY(DeletionHelper::deleteScriptByCloudId(m_db, 902));
        QVERIFY(!remaining(QStringLiteral("scripts"), QStringLiteral("title")).contains(QStringLiteral("synced b")));
        QVERIFY(!DeletionHelper::deleteScriptByCloudId(m_db, 902)); // nothing left to delete
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("无效的话术cloudId: 0$")));
        QVERIFY(!DeletionHelper::deleteScriptByCloudId(m_db, 0));
        QCOMPARE(remaining(QStringLiteral("scripts"), QStringLiteral("id")).size(), 6);
    }

    void changeSummary_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("removed");

        QTest::newRow("nothing") << "t" << "c" << "#fff" << QStringList{"a.png", "b.png"} << "无变化"
                                 << QStringList{} << QStringList{};
        QTest::newRow("same images in other order") << "t" << "c" << "#fff" << QStringList{"b.png", "a.png"}
                                                    << "无变化" << QStringList{} << QStringList{};
        QTest::newRow("everything")
            << "T" << "C" << "" << QStringList{"b.png", "c.png", "d.png"} << "变化: 标题, 内容, 颜色, 图片(+2,-1)"
            << QStringList{"c.png", "d.png"} << QStringList{"a.png"};
        QTest::newRow("content only") << "t" << "c2" << "#fff" << QStringList{"a.png", "b.png"} << "变化: 内容"
                                      << QStringList{} << QStringList{};
        QTest::newRow("images removed") << "t" << "c" << "#fff" << QStringList{} << "变化: 图片(+0,-2)"
                                        << QStringList{} << QStringList{"a.png", "b.png"};
        QTest::newRow("names compared exactly") << "t" << "c" << "#fff" << QStringList{"A.png", "b.png"}
                                                << "变化: 图片(+1,-1)" << QStringList{"A.png"}
                                                << QStringList{"a.png"};
    }

    void changeSummary()
    {
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, color);
        QFETCH(QStringList, images);
        QFETCH(QString, expected);
        QFETCH(QStringList, added);
        QFETCH(QStringList, removed);

        Script old;
        old.title = QStringLiteral("t");
        old.plainContent = QStringLiteral("c");
        old.color = QStringLiteral("#fff");
        old.imageFiles = QStringLiteral("a.png||b.png|"); // empty parts are dropped
        const DeletionHelper::ChangeSet changes = DeletionHelper::changeSet(old, title, content, color, images);
        QCOMPARE(DeletionHelper::changeSummary(changes), expected);
        QCOMPARE(changes.addedImages, added);
        QCOMPARE(changes.removedImages, removed);
        QCOMPARE(changes.imagesChanged, !added.isEmpty() || !removed.isEmpty());
    }
};

TIVRA_TEST_MAIN_CORE(TestDeletionHelper)
#include "tst_deletionhelper.moc"
