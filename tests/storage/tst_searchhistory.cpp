#include "support/TestEnvironment.h"

#include "StorageFixtures.h"
#include "storage/DatabaseManager.h"
#include "storage/SearchHistoryStore.h"

#include <QCoreApplication>
#include <QThread>

using namespace storagetest;

class TestSearchHistory : public QObject
{
    Q_OBJECT

private:
    int m_user = 0;

    // The table itself, once the queued changes are written.
    int useCount(const QString &query)
    {
        SearchHistoryStore::waitForPendingWrites();
        QSqlQuery q(DatabaseManager::instance()->database());
        q.prepare(QStringLiteral("SELECT use_count FROM search_history WHERE query = ?"));
        q.addBindValue(query);
        return q.exec() && q.next() ? q.value(0).toInt() : 0;
    }

    int rowCount()
    {
        SearchHistoryStore::waitForPendingWrites();
        return mainColumn(DatabaseManager::instance()->database(),
                          QStringLiteral("SELECT COUNT(1) FROM search_history"))
            .value(0)
            .toInt();
    }

    // Connections the pool thread opens from now on give up on a lock after
    // 50 ms instead of seconds: a writer held past that is met and must be
    // waited out by trying again.
    static void shortenWorkerBusyTimeout()
    {
        DatabaseManager::instance()->database().setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
    }

private slots:
    // Before any account is open every operation refuses quietly.
    void notInitialized()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY(!SearchHistoryStore::recordQuery(QStringLiteral("abc")));
        QVERIFY(SearchHistoryStore::recentQueries(20).isEmpty());
        QVERIFY(!SearchHistoryStore::removeQuery(QStringLiteral("abc")));
        QVERIFY(!SearchHistoryStore::clear());
    }

    void init()
    {
        if (QByteArray(QTest::currentTestFunction()) == "notInitialized")
            return;
        ++m_user;
        removeAccount(m_user);
        QVERIFY(DatabaseManager::instance()->initialize(m_user));
    }

    void recordSequence_data()
    {
        QTest::addColumn<QStringList>("recorded");
        QTest::addColumn<QList<bool>>("results");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("firstUseCount");

        QTest::newRow("trimmed") << QStringList{"  abc \t"} << QList<bool>{true} << QStringList{"abc"} << 1;
        QTest::newRow("blank only") << QStringList{"   ", ""} << QList<bool>{false, false} << QStringList{} << 0;
        QTest::newRow("same query, other case keeps first spelling")
            << QStringList{"abc", "ABC"} << QList<bool>{true, true} << QStringList{"abc"} << 2;
        QTest::newRow("prefix of latest refreshes it")
            << QStringList{"hello world", "hello", "HELLO WORLD"} << QList<bool>{true, true, true}
            << QStringList{"hello world"} << 3;
        QTest::newRow("extension of latest replaces it")
            << QStringList{"hel", "hello"} << QList<bool>{true, true} << QStringList{"hello"} << 1;
        QTest::newRow("extension ignores case of latest")
            << QStringList{"Hel", "hello"} << QList<bool>{true, true} << QStringList{"hello"} << 1;
        QTest::newRow("only the latest takes part")
            << QStringList{"hel", "x", "hello"} << QList<bool>{true, true, true}
            << QStringList{"hello", "x", "hel"} << 1;
        QTest::newRow("equal length is not a prefix")
            << QStringList{"abc", "abd"} << QList<bool>{true, true} << QStringList{"abd", "abc"} << 1;
        // Uses within one second still order by time of use.
        QTest::newRow("refreshed query becomes latest")
            << QStringList{"alpha", "beta", "alpha"} << QList<bool>{true, true, true}
            << QStringList{"alpha", "beta"} << 2;
        QTest::newRow("cjk prefix") << QStringList{"退款流程", "退款"} << QList<bool>{true, true}
                                    << QStringList{"退款流程"} << 2;
    }

    void recordSequence()
    {
        QFETCH(QStringList, recorded);
        QFETCH(QList<bool>, results);
        QFETCH(QStringList, expected);
        QFETCH(int, firstUseCount);
        for (int i = 0; i < recorded.size(); ++i)
            QCOMPARE(SearchHistoryStore::recordQuery(recorded.at(i)), results.at(i));
        QCOMPARE(SearchHistoryStore::recentQueries(SearchHistoryStore::kLimit), expected);
        QCOMPARE(rowCount(), expected.size());
        if (!expected.isEmpty())
            QCOMPARE(useCount(expected.first()), firstUseCount);
    }

    void keepsThirtyMostRecent()
    {
        for (int i = 1; i <= 31; ++i)
            QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("q%1x").arg(i)));
        QCOMPARE(rowCount(), 30);
        const QStringList recent = SearchHistoryStore::recentQueries(100);
        QCOMPARE(recent.size(), 30);
        QCOMPARE(recent.first(), QStringLiteral("q31x"));
        QCOMPARE(recent.last(), QStringLiteral("q2x"));
        QVERIFY(!recent.contains(QStringLiteral("q1x")));

        // Refreshing an old query keeps the count and moves it to the front.
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("q2x")));
        QCOMPARE(rowCount(), 30);
        QCOMPARE(SearchHistoryStore::recentQueries(1), QStringList{QStringLiteral("q2x")});
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("new one")));
        QCOMPARE(rowCount(), 30);
        QVERIFY(!SearchHistoryStore::recentQueries(100).contains(QStringLiteral("q3x")));
    }

    void recentQueriesLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("expectedCount");
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("negative") << -1 << 0;
        QTest::newRow("fewer than stored") << 20 << 20;
        QTest::newRow("more than stored") << 50 << 25;
    }

    void recentQueriesLimit()
    {
        QFETCH(int, limit);
        QFETCH(int, expectedCount);
        for (int i = 1; i <= 25; ++i)
            QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("item %1;").arg(i)));
        const QStringList recent = SearchHistoryStore::recentQueries(limit);
        QCOMPARE(recent.size(), expectedCount);
        if (expectedCount > 0)
            QCOMPARE(recent.first(), QStringLiteral("item 25;"));
    }

    void tiesInTimeGoToLargerId()
    {
        QVERIFY(DatabaseManager::instance()->executeSql(
            QStringLiteral("INSERT INTO search_history (query, used_at) VALUES ('older', '2024-01-01 10:00:00'), "
                           "('newer', '2024-01-01 10:00:00'), ('oldest', '2023-01-01 10:00:00')")));
        QCOMPARE(SearchHistoryStore::recentQueries(10),
                 (QStringList{QStringLiteral("newer"), QStringLiteral("older"), QStringLiteral("oldest")}));
    }

    void removeAndClear()
    {
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("abc")));
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("it's 50% off")));
        QVERIFY(SearchHistoryStore::removeQuery(QStringLiteral(" ABC ")));
        QCOMPARE(SearchHistoryStore::recentQueries(10), QStringList{QStringLiteral("it's 50% off")});
        QVERIFY(SearchHistoryStore::removeQuery(QStringLiteral("not there")));
        QVERIFY(!SearchHistoryStore::removeQuery(QStringLiteral("  ")));
        // Pattern characters are literal text, not wildcards.
        QVERIFY(SearchHistoryStore::removeQuery(QStringLiteral("it's 50% off")));
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("x")));
        QVERIFY(SearchHistoryStore::clear());
        QCOMPARE(rowCount(), 0);
    }

    // The history is written on a pool thread while other connections of the
    // same library may be writing (a sync, an edit): the write waits for
    // them, trying again past its busy time-out, instead of losing the
    // query. The other writer here holds its lock until the pool thread has
    // surely met it.
    void aWriteWaitsForAnotherWriter()
    {
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("旧的")));
        shortenWorkerBusyTimeout();
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("history-writer"));
            other.setDatabaseName(DatabaseManager::instance()->database().databaseName());
            QVERIFY(other.open());
            QSqlQuery hold(other);
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(SearchHistoryStore::recordQueryLater(QStringLiteral("退款")));
            QThread::msleep(300);
            QVERIFY(hold.exec(QStringLiteral("SELECT COUNT(1) FROM search_history")) && hold.next());
            QCOMPARE(hold.value(0).toInt(), 1);   // the pool thread's write waits
            QVERIFY(hold.exec(QStringLiteral("COMMIT")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("history-writer"));
        SearchHistoryStore::waitForPendingWrites();
        QCOMPARE(SearchHistoryStore::recentQueries(5), (QStringList{QStringLiteral("退款"), QStringLiteral("旧的")}));
    }

    // While the store is locked by a writer (another connection, as a sync
    // is; or the main connection's own transaction) the changes the
    // interface makes are shown at once, and reach the table in their order
    // once the lock is gone.
    void queuedChangesWhileLocked_data()
    {
        QTest::addColumn<bool>("ownTransaction");
        QTest::addColumn<QStringList>("changes");   // "+q" records, "-q" removes, "*" clears
        QTest::addColumn<QStringList>("expected");

        for (const bool own : {false, true}) {
            const char *holder = own ? "own transaction" : "another writer";
            QTest::addRow("%s: record", holder) << own << QStringList{"+退款"} << QStringList{"退款", "旧的"};
            QTest::addRow("%s: extension replaces", holder)
                << own << QStringList{"+退", "+退款"} << QStringList{"退款", "旧的"};
            QTest::addRow("%s: record, remove", holder) << own << QStringList{"+退款", "-退款"} << QStringList{"旧的"};
            QTest::addRow("%s: remove stored, record", holder)
                << own << QStringList{"-旧的", "+退款"} << QStringList{"退款"};
            QTest::addRow("%s: record, clear, record", holder)
                << own << QStringList{"+退款", "*", "+发票"} << QStringList{"发票"};
            QTest::addRow("%s: used again moves first", holder)
                << own << QStringList{"+退款", "+旧的"} << QStringList{"旧的", "退款"};
        }
    }

    void queuedChangesWhileLocked()
    {
        QFETCH(bool, ownTransaction);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, expected);
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("旧的")));
        shortenWorkerBusyTimeout();
        const QString otherName = QStringLiteral("history-writer");
        {
            QSqlDatabase holder = DatabaseManager::instance()->database();
            if (!ownTransaction) {
                holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), otherName);
                holder.setDatabaseName(DatabaseManager::instance()->database().databaseName());
                QVERIFY(holder.open());
            }
            QSqlQuery hold(holder);
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            for (const QString &change : std::as_const(changes)) {
                if (change == QLatin1String("*"))
                    QVERIFY(SearchHistoryStore::clear());
                else if (change.startsWith(QLatin1Char('-')))
                    QVERIFY(SearchHistoryStore::removeQuery(change.mid(1)));
                else
                    QVERIFY(SearchHistoryStore::recordQueryLater(change.mid(1)));
            }
            QCOMPARE(SearchHistoryStore::recentQueries(10), expected);
            QVERIFY(hold.exec(QStringLiteral("COMMIT")));
        }
        if (!ownTransaction)
            QSqlDatabase::removeDatabase(otherName);
        QCOMPARE(rowCount(), expected.size());
        QCOMPARE(SearchHistoryStore::recentQueries(10), expected);
    }

    // The removal of the replaced query and the write of the new one are one
    // change: when the write fails, the old query is still there.
    void failedWriteKeepsReplacedQuery()
    {
        QVERIFY(DatabaseManager::instance()->executeSql(QStringLiteral(
            "CREATE TRIGGER refuse_boom BEFORE INSERT ON search_history WHEN NEW.query = 'boom' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("bo")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("插入搜索历史失败")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("写入搜索历史失败")));
        QVERIFY(!SearchHistoryStore::recordQuery(QStringLiteral("boom")));
        QCOMPARE(SearchHistoryStore::recentQueries(10), QStringList{QStringLiteral("bo")});
    }

    void followsAccountSwitch()
    {
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("mine")));
        const int other = 1000 + m_user;
        removeAccount(other);
        QVERIFY(DatabaseManager::instance()->reopenForUser(other));
        QVERIFY(SearchHistoryStore::recentQueries(10).isEmpty());
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("theirs")));
        QVERIFY(DatabaseManager::instance()->reopenForUser(m_user));
        QCOMPARE(SearchHistoryStore::recentQueries(10), QStringList{QStringLiteral("mine")});
    }
};

TIVRA_TEST_MAIN_CORE(TestSearchHistory)
#include "tst_searchhistory.moc"
