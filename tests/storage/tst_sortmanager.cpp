#include "support/TestEnvironment.h"

#include "StorageFixtures.h"
#include "storage/DatabaseManager.h"
#include "storage/SortManager.h"

#include <QCoreApplication>

using namespace storagetest;

namespace {

// Scripts A, B, C, ... in category 1 with the given sort orders (ids 1, 2, 3,
// ... in letter order), plus one script of category 2 that must never move.
void seed(const QList<int> &sortOrders)
{
    DatabaseManager *db = DatabaseManager::instance();
    QSqlQuery q(db->database());
    q.prepare(QStringLiteral("INSERT INTO scripts (id, category_id, title, sort_order, item_type, updated_at) "
                             "VALUES (?, ?, ?, ?, ?, '2000-01-01 00:00:00')"));
    for (int i = 0; i < sortOrders.size(); ++i) {
        q.addBindValue(i + 1);
        q.addBindValue(1);
        q.addBindValue(QString(QChar(u'A' + i)));
        q.addBindValue(sortOrders.at(i));
        q.addBindValue(i == 1 ? 1 : 0); // B is a bookmark row; it moves like any other
        QVERIFY(q.exec());
    }
    q.addBindValue(100);
    q.addBindValue(2);
    q.addBindValue(QStringLiteral("other"));
    q.addBindValue(3);
    q.addBindValue(0);
    QVERIFY(q.exec());
}

// "title:sort_order" of category 1 in display order.
QStringList order()
{
    return mainColumn(DatabaseManager::instance()->database(),
                      QStringLiteral("SELECT title || ':' || sort_order FROM scripts WHERE category_id = 1 "
                                     "ORDER BY sort_order, id"));
}

QString otherCategory()
{
    return mainColumn(DatabaseManager::instance()->database(),
                      QStringLiteral("SELECT sort_order || ':' || updated_at FROM scripts WHERE id = 100"))
        .value(0);
}

int changedRows()
{
    return mainColumn(DatabaseManager::instance()->database(),
                      QStringLiteral("SELECT COUNT(1) FROM scripts WHERE updated_at <> '2000-01-01 00:00:00'"))
        .value(0)
        .toInt();
}

} // namespace

class TestSortManager : public QObject
{
    Q_OBJECT

private:
    int m_user = 0;
    SortManager *m_sort = nullptr;

private slots:
    void initTestCase() { m_sort = new SortManager(DatabaseManager::instance(), this); }

    void init()
    {
        ++m_user;
        removeAccount(m_user);
        QVERIFY(DatabaseManager::instance()->initialize(m_user));
    }

    void nextSortOrder_data()
    {
        QTest::addColumn<QList<int>>("sortOrders");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty category") << QList<int>{} << 1;
        QTest::newRow("dense") << QList<int>{1, 2, 3} << 4;
        QTest::newRow("gaps and repeats") << QList<int>{7, 2, 7} << 8;
    }

    void nextSortOrder()
    {
        QFETCH(QList<int>, sortOrders);
        QFETCH(int, expected);
        seed(sortOrders);
        QCOMPARE(m_sort->nextSortOrder(1), expected);
        QCOMPARE(m_sort->nextSortOrder(2), 4);
        QCOMPARE(m_sort->nextSortOrder(999), 1);
    }

    void moves_data()
    {
        QTest::addColumn<QList<int>>("sortOrders");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("scriptId");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("written");

        const QList<int> abcd{1, 2, 3, 4};
        QTest::newRow("last to front") << abcd << "move" << 4 << 0 << true
                                       << QStringList{"D:1", "A:2", "B:3", "C:4"} << true;
        QTest::newRow("first to index 2") << abcd << "move" << 1 << 2 << true
                                          << QStringList{"B:1", "C:2", "A:3", "D:4"} << true;
        QTest::newRow("already there") << abcd << "move" << 2 << 1 << true
                                       << QStringList{"A:1", "B:2", "C:3", "D:4"} << false;
        QTest::newRow("index past end") << abcd << "move" << 1 << 4 << false
                                        << QStringList{"A:1", "B:2", "C:3", "D:4"} << false;
        QTest::newRow("negative index") << abcd << "move" << 1 << -1 << false
                                        << QStringList{"A:1", "B:2", "C:3", "D:4"} << false;
        QTest::newRow("script of another category") << abcd << "move" << 100 << 0 << false
                                                    << QStringList{"A:1", "B:2", "C:3", "D:4"} << false;
        QTest::newRow("messy orders renumbered") << QList<int>{5, 5, 9} << "move" << 3 << 0 << true
                                                 << QStringList{"C:1", "A:2", "B:3"} << true;
        QTest::newRow("id breaks ties") << QList<int>{5, 5, 9} << "move" << 1 << 1 << true
                                        << QStringList{"B:1", "A:2", "C:3"} << true;
        QTest::newRow("up") << abcd << "up" << 3 << 0 << true << QStringList{"A:1", "C:2", "B:3", "D:4"} << true;
        QTest::newRow("up first") << abcd << "up" << 1 << 0 << false << QStringList{"A:1", "B:2", "C:3", "D:4"}
                                  << false;
        QTest::newRow("down") << abcd << "down" << 1 << 0 << true << QStringList{"B:1", "A:2", "C:3", "D:4"}
                              << true;
        QTest::newRow("down last") << abcd << "down" << 4 << 0 << false << QStringList{"A:1", "B:2", "C:3", "D:4"}
                                   << false;
        QTest::newRow("down missing") << abcd << "down" << 77 << 0 << false
                                      << QStringList{"A:1", "B:2", "C:3", "D:4"} << false;
        QTest::newRow("normalize") << QList<int>{10, 3, 3, 40} << "normalize" << 0 << 0 << true
                                   << QStringList{"B:1", "C:2", "A:3", "D:4"} << true;
    }

    void moves()
    {
        QFETCH(QList<int>, sortOrders);
        QFETCH(QString, operation);
        QFETCH(int, scriptId);
        QFETCH(int, index);
        QFETCH(bool, result);
        QFETCH(QStringList, expected);
        QFETCH(bool, written);
        seed(sortOrders);
        const QString otherBefore = otherCategory();

        bool ok = false;
        if (operation == QLatin1String("move"))
            ok = m_sort->moveScript(scriptId, 1, index);
        else if (operation == QLatin1String("up"))
            ok = m_sort->moveScriptUp(scriptId, 1);
        else if (operation == QLatin1String("down"))
            ok = m_sort->moveScriptDown(scriptId, 1);
        else
            ok = m_sort->normalizeOrder(1);
        QCOMPARE(ok, result);
        QCOMPARE(order(), expected);
        // A renumbering touches every row of the category, nothing else.
        QCOMPARE(changedRows(), written ? sortOrders.size() : 0);
        QCOMPARE(otherCategory(), otherBefore);
    }

    void scriptIdsInOrder()
    {
        seed({3, 1, 2});
        QCOMPARE(m_sort->scriptIdsInOrder(1), (QList<int>{2, 3, 1}));
        QVERIFY(m_sort->scriptIdsInOrder(42).isEmpty());
    }

    void applyOrderIsAllOrNothing()
    {
        seed({1, 2, 3, 4});
        QVERIFY(m_sort->applyOrder({}));
        QCOMPARE(changedRows(), 0);

        QVERIFY(DatabaseManager::instance()->executeSql(
            QStringLiteral("CREATE TRIGGER refuse_c BEFORE UPDATE ON scripts WHEN NEW.id = 3 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        QVERIFY(!m_sort->applyOrder({4, 3, 2, 1}));
        QCOMPARE(order(), (QStringList{"A:1", "B:2", "C:3", "D:4"}));
        QCOMPARE(changedRows(), 0);
        QVERIFY(!m_sort->moveScript(1, 1, 3));
        QCOMPARE(changedRows(), 0);

        // The connection is usable afterwards: no transaction was left open.
        QVERIFY(DatabaseManager::instance()->beginTransaction());
        QVERIFY(DatabaseManager::instance()->rollbackTransaction());
    }

    void notInitialized()
    {
        seed({1, 2});
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("无效的用户ID")));
        QVERIFY(!DatabaseManager::instance()->initialize(0));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("DatabaseManager未初始化")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("无法获取有效的数据库连接")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\\(获取最大排序号\\)")));
        QCOMPARE(m_sort->nextSortOrder(1), 1);
        QVERIFY(!m_sort->moveScript(2, 1, 0));
        QVERIFY(m_sort->scriptIdsInOrder(1).isEmpty());

        SortManager detached(nullptr);
        QVERIFY(!detached.moveScriptUp(2, 1));
        QVERIFY(!detached.applyOrder({1}));
    }
};

TIVRA_TEST_MAIN_CORE(TestSortManager)
#include "tst_sortmanager.moc"
