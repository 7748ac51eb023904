#include "support/FullDisk.h"
#include "support/TestEnvironment.h"

#include "StorageFixtures.h"
#include "storage/DatabaseManager.h"
#include "storage/SearchHistoryStore.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <sys/stat.h>
#include <optional>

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

    // Where an account's closing keeps the history it could not write.
    static QString keptFile(int user)
    {
        return QFileInfo(databasePath(user)).absoluteDir().filePath(QStringLiteral("search_history_unwritten.json"));
    }

    static QStringList keptQueries(int user)
    {
        QFile file(keptFile(user));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList queries;
        for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).object().value("queries").toArray())
            queries << v.toString();
        return queries;
    }

    // Kept files renamed aside beside the account's store.
    static QStringList keptFilesSetAside(int user)
    {
        return QFileInfo(keptFile(user)).absoluteDir().entryList(
            {QStringLiteral("search_history_unwritten.json.damaged-*")},
            QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The account's table as another connection reads it (most recent first).
    static QStringList storedQueries(int user)
    {
        QStringList queries;
        withFile(databasePath(user), [&queries](QSqlDatabase &db) {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT query FROM search_history ORDER BY used_at DESC, id DESC")))
                return false;
            while (q.next())
                queries << q.value(0).toString();
            return true;
        });
        return queries;
    }

    // Another connection (a sync, as it writes) holding the store's write
    // lock until commit().
    struct WriteLockHolder
    {
        const QString name = QStringLiteral("history-lock-holder");
        QSqlDatabase db;
        std::optional<QSqlQuery> query;

        bool take(const QString &path, const QString &begin = QStringLiteral("BEGIN IMMEDIATE"))
        {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            if (!db.open())
                return false;
            query.emplace(db);
            return query->exec(begin);
        }
        bool commit() { return !query || query->exec(QStringLiteral("COMMIT")); }
        ~WriteLockHolder()
        {
            query.reset();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    };

    // A store that refuses the history's writes: every row the writer tries
    // to add fails in SQLite itself, as on a disk that fails its writes.
    static bool refuseWrites(int user, bool refuse)
    {
        return withFile(databasePath(user), [refuse](QSqlDatabase &db) {
            return QSqlQuery(db).exec(refuse ? QStringLiteral("CREATE TRIGGER refuse_history BEFORE INSERT ON "
                                                              "search_history BEGIN SELECT RAISE(ABORT, 'disk I/O "
                                                              "error'); END")
                                             : QStringLiteral("DROP TRIGGER refuse_history"));
        });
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

    // Searches made just before the account closes (an account switch) are
    // not lost: written within the closing's wait, or, while another
    // connection holds the store past it, kept and written when the account
    // opens again.
    void closingAccountKeepsQueuedChanges_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("no other writer") << false;
        QTest::newRow("another writer holds the store") << true;
    }

    void closingAccountKeepsQueuedChanges()
    {
        QFETCH(bool, locked);
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("旧的")));
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("留下")));
        QStringList expected{QStringLiteral("留下")};
        WriteLockHolder holder;
        if (locked)
            QVERIFY(holder.take(databasePath(m_user)));
        for (int i = 1; i <= 10; ++i) {
            QVERIFY(SearchHistoryStore::recordQueryLater(QStringLiteral("查询 %1").arg(i)));
            expected.prepend(QStringLiteral("查询 %1").arg(i));
        }
        QVERIFY(SearchHistoryStore::removeQuery(QStringLiteral("旧的")));
        QCOMPARE(SearchHistoryStore::recentQueries(20), expected);

        const int other = 1000 + m_user;
        removeAccount(other);
        QVERIFY(DatabaseManager::instance()->reopenForUser(other));
        QVERIFY(holder.commit());
        if (locked) {
            // Nothing went through the lock: all of it is kept.
            QCOMPARE(storedQueries(m_user), (QStringList{QStringLiteral("留下"), QStringLiteral("旧的")}));
            QCOMPARE(keptQueries(m_user), expected);
        } else {
            // Written within the closing's wait (or, on a machine too busy
            // for that, kept like the rest).
            QVERIFY(storedQueries(m_user) == expected ? !QFile::exists(keptFile(m_user))
                                                      : keptQueries(m_user) == expected);
        }
        QVERIFY(SearchHistoryStore::recentQueries(20).isEmpty());

        QVERIFY(DatabaseManager::instance()->reopenForUser(m_user));
        QCOMPARE(SearchHistoryStore::recentQueries(20), expected);
        QCOMPARE(rowCount(), expected.size());
        QCOMPARE(storedQueries(m_user), expected);
        QVERIFY(!QFile::exists(keptFile(m_user)));
        // Used again, a kept query counts its earlier use.
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("留下")));
        QCOMPARE(useCount(QStringLiteral("留下")), 2);
    }

    // A store whose log cannot be kept beside it (no WAL, as in a network
    // folder) held by another connection's exclusive transaction: reading
    // the table fails after the busy time-out. The changes the user makes
    // meanwhile are kept as changes when the account closes, and written
    // onto the table at the next opening: never a partial list that
    // replaces the table, nor an empty one that clears it.
    void failedReadIsNoEmptyHistory_data()
    {
        QTest::addColumn<QStringList>("changes");   // "+q" records, "-q" removes
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("record") << QStringList{"+退款"} << QStringList{"退款", "旧的", "留下"};
        QTest::newRow("remove") << QStringList{"-旧的"} << QStringList{"留下"};
        QTest::newRow("remove, record") << QStringList{"-旧的", "+退款"} << QStringList{"退款", "留下"};
        QTest::newRow("extension of a stored query") << QStringList{"+旧的话"} << QStringList{"旧的话", "留下"};
    }

    void failedReadIsNoEmptyHistory()
    {
        QFETCH(QStringList, changes);
        QFETCH(QStringList, expected);
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("留下")));
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("旧的")));
        {
            QSqlQuery pragma(DatabaseManager::instance()->database());
            QVERIFY(pragma.exec(QStringLiteral("PRAGMA journal_mode = DELETE")) && pragma.next());
            QCOMPARE(pragma.value(0).toString(), QStringLiteral("delete"));
            QVERIFY(pragma.exec(QStringLiteral("PRAGMA busy_timeout = 50")));
        }
        shortenWorkerBusyTimeout();
        {
            WriteLockHolder holder;
            QVERIFY(holder.take(databasePath(m_user), QStringLiteral("BEGIN EXCLUSIVE")));
            {
                // The fault: the table cannot be read now.
                QSqlQuery read(DatabaseManager::instance()->database());
                QVERIFY(!read.exec(QStringLiteral("SELECT COUNT(1) FROM search_history")));
                QCOMPARE(read.lastError().nativeErrorCode(), QStringLiteral("5"));
            }
            for (const QString &change : std::as_const(changes)) {
                if (change.startsWith(QLatin1Char('-')))
                    QVERIFY(SearchHistoryStore::removeQuery(change.mid(1)));
                else
                    QVERIFY(SearchHistoryStore::recordQueryLater(change.mid(1)));
            }
            const int other = 1000 + m_user;
            removeAccount(other);
            QVERIFY(DatabaseManager::instance()->reopenForUser(other));
            QVERIFY(holder.commit());
        }
        QVERIFY(QFile::exists(keptFile(m_user)));
        QCOMPARE(storedQueries(m_user), (QStringList{QStringLiteral("旧的"), QStringLiteral("留下")}));

        QVERIFY(DatabaseManager::instance()->reopenForUser(m_user));
        SearchHistoryStore::waitForPendingWrites();
        QCOMPARE(storedQueries(m_user), expected);
        QCOMPARE(SearchHistoryStore::recentQueries(10), expected);
        QVERIFY(!QFile::exists(keptFile(m_user)));
    }

    // A search whose write fails (a full disk, a store that refuses it) is
    // kept until it is written: it stays queued and is tried again, an
    // account's closing keeps it, and so does a closing after the kept
    // change failed again at the next opening. The older history stays.
    void failedWriteStaysUntilWritten_data()
    {
        QTest::addColumn<bool>("fullDisk");   // else the store refuses the writes
        QTest::addColumn<int>("closings");    // account switches while the fault lasts
        QTest::addColumn<bool>("switchAfter"); // an account switch right after the fault

        QTest::newRow("refused: written once the store takes it") << false << 0 << false;
        QTest::newRow("refused: account switch meanwhile") << false << 1 << false;
        QTest::newRow("refused: the kept searches fail again at the next opening") << false << 2 << false;
        QTest::newRow("full disk: written once there is room") << true << 0 << false;
        QTest::newRow("full disk: account switch right after") << true << 0 << true;
    }

    void failedWriteStaysUntilWritten()
    {
        QFETCH(bool, fullDisk);
        QFETCH(int, closings);
        QFETCH(bool, switchAfter);
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("留下")));
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("旧的")));
        QStringList expected{QStringLiteral("旧的"), QStringLiteral("留下")};
        std::atomic<int> failures{0};
        SearchHistoryStore::setTestHooks({{}, {}, [&failures] { ++failures; }});
        const auto noHooks = qScopeGuard([] { SearchHistoryStore::setTestHooks({}); });
        const int other = 1000 + m_user;
        removeAccount(other);
        {
            std::optional<tivra::test::FullDisk> full;
            if (fullDisk) {
                full.emplace(0);
                QVERIFY(full->isActive());
            } else {
                QVERIFY(refuseWrites(m_user, true));
            }
            for (int i = 1; i <= 10; ++i) {
                QVERIFY(SearchHistoryStore::recordQueryLater(QStringLiteral("查询 %1").arg(i)));
                expected.prepend(QStringLiteral("查询 %1").arg(i));
            }
            // The fault fired: the writer's write failed.
            QTRY_VERIFY(failures.load() > 0);
            QCOMPARE(SearchHistoryStore::recentQueries(20), expected);
            for (int closing = 1; closing <= closings; ++closing) {
                QVERIFY(DatabaseManager::instance()->reopenForUser(other));
                QVERIFY(QFile::exists(keptFile(m_user)));
                QCOMPARE(keptQueries(m_user), expected);
                if (closing == closings)
                    break;
                // The store still refuses them at the next opening.
                const int before = failures.load();
                QVERIFY(DatabaseManager::instance()->reopenForUser(m_user));
                QTRY_VERIFY(failures.load() > before);
                QCOMPARE(SearchHistoryStore::recentQueries(20), expected);
            }
            QCOMPARE(storedQueries(m_user), (QStringList{QStringLiteral("旧的"), QStringLiteral("留下")}));
            if (!fullDisk)
                QVERIFY(refuseWrites(m_user, false));
        }
        if (switchAfter) {
            // The closing tries the failed writes once more.
            QVERIFY(DatabaseManager::instance()->reopenForUser(other));
            QCOMPARE(storedQueries(m_user), expected);
            QVERIFY(!QFile::exists(keptFile(m_user)));
        }
        if (closings > 0 || switchAfter) {
            QVERIFY(DatabaseManager::instance()->reopenForUser(m_user));
            SearchHistoryStore::waitForPendingWrites();
        }
        // The retries wait from half a second, doubling up to ten.
        QTRY_COMPARE_WITH_TIMEOUT(storedQueries(m_user), expected, 60000);
        QCOMPARE(SearchHistoryStore::recentQueries(20), expected);
        QTRY_COMPARE_WITH_TIMEOUT(SearchHistoryStore::queuedChanges(), 0, 60000);
        QVERIFY(!QFile::exists(keptFile(m_user)));
    }

    // However long another writer holds the store, the changes waiting for
    // it are no more than the list can show; the list they leave is written
    // once the lock is gone.
    void queueIsBoundedWhileLocked()
    {
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("旧的")));
        QStringList expected;
        {
            WriteLockHolder holder;
            QVERIFY(holder.take(databasePath(m_user)));
            for (int i = 1; i <= 500; ++i) {
                QVERIFY(SearchHistoryStore::recordQueryLater(QStringLiteral("q%1").arg(i)));
                if (i % 7 == 0)
                    QVERIFY(SearchHistoryStore::removeQuery(QStringLiteral("Q%1").arg(i - 1)));
            }
            for (int i = 500; expected.size() < SearchHistoryStore::kLimit; --i) {
                if ((i + 1) % 7 != 0)
                    expected << QStringLiteral("q%1").arg(i);
            }
            QVERIFY2(SearchHistoryStore::queuedChanges() <= SearchHistoryStore::kLimit + 2,
                     qPrintable(QString::number(SearchHistoryStore::queuedChanges())));
            QCOMPARE(SearchHistoryStore::recentQueries(SearchHistoryStore::kLimit), expected);
            QVERIFY(holder.commit());
        }
        QCOMPARE(rowCount(), SearchHistoryStore::kLimit);
        QCOMPARE(storedQueries(m_user), expected);
    }

    // What an account's closing kept is read back whole when it opens again,
    // however long the queries (a customer's message pasted into the search
    // box, up to the box's own length): the closing meets another writer
    // holding the store and keeps all thirty; the next opening writes them.
    void keptLongQueriesComeBack_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QChar>("fill");
        QTest::addColumn<int>("storedLength");

        QTest::newRow("pasted messages") << 1000 << QChar(0x6b3e) << 1000;
        QTest::newRow("the search box's longest") << SearchHistoryStore::kMaxQueryLength << QChar(0x6b3e)
                                                  << SearchHistoryStore::kMaxQueryLength;
        // Six bytes each in the kept file.
        QTest::newRow("escaped characters at the longest")
            << SearchHistoryStore::kMaxQueryLength << QChar(0x01) << SearchHistoryStore::kMaxQueryLength;
        QTest::newRow("longer than the box takes is cut")
            << SearchHistoryStore::kMaxQueryLength + 500 << QChar(0x6b3e) << SearchHistoryStore::kMaxQueryLength;
    }

    void keptLongQueriesComeBack()
    {
        QFETCH(int, length);
        QFETCH(QChar, fill);
        QFETCH(int, storedLength);
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("旧的")));
        QStringList expected;
        {
            WriteLockHolder holder;
            QVERIFY(holder.take(databasePath(m_user)));
            for (int i = 1; i <= SearchHistoryStore::kLimit; ++i) {
                const QString prefix = QStringLiteral("%1 ").arg(i);
                const QString query = prefix + QString(length - prefix.size(), fill);
                QVERIFY(SearchHistoryStore::recordQueryLater(query));
                expected.prepend(query.left(storedLength));
            }
            const int other = 1000 + m_user;
            removeAccount(other);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("已保存，下次打开该账号时写入")));
            QVERIFY(DatabaseManager::instance()->reopenForUser(other));
            QVERIFY(holder.commit());
        }
        QVERIFY(QFile::exists(keptFile(m_user)));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY(DatabaseManager::instance()->reopenForUser(m_user));
        QVERIFY(SearchHistoryStore::recentQueries(SearchHistoryStore::kLimit) == expected);
        QCOMPARE(rowCount(), SearchHistoryStore::kLimit);
        QVERIFY(storedQueries(m_user) == expected);
        QVERIFY(!QFile::exists(keptFile(m_user)));
    }

    // The kept file found at an account's opening: a list kept at the
    // closing replaces the table; an empty list only where the closing kept
    // a clearing; a file that cannot be read, or does not parse whole, is
    // reported once with its reason and renamed aside, never met again at
    // later openings and never taken in part for the history. Whatever was
    // put in the file's place (a device, a FIFO without a writer, a folder),
    // the opening finishes with the account's table as it is.
    void keptFileAtOpening_data()
    {
        // "<large>": bigger than any closing writes; "<dev-zero>": a symlink
        // to /dev/zero; "<fifo>": a FIFO no one writes; "<folder>": a folder.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("reason");   // of the log line; empty: the file is taken

        const QStringList old{"旧的"};
        QTest::newRow("cut short") << QByteArray("{\"queries\": [\"cut") << old << "不是 JSON";
        QTest::newRow("cut short after an entry") << QByteArray("{\"version\":1,\"queries\":[\"新的\",") << old
                                                  << "不是 JSON";
        QTest::newRow("not a list") << QByteArray("{\"queries\": \"x\"}") << old << "queries 不是列表";
        QTest::newRow("larger than a closing writes") << QByteArray("<large>") << old << "超过上限";
        QTest::newRow("symlink to /dev/zero") << QByteArray("<dev-zero>") << old << "不是普通文件（字符设备）";
        QTest::newRow("FIFO without a writer") << QByteArray("<fifo>") << old << "不是普通文件（FIFO）";
        QTest::newRow("folder") << QByteArray("<folder>") << old << "不是普通文件（文件夹）";
        QTest::newRow("entries of other types")
            << QByteArray("{\"version\":1,\"queries\":[\"新的\",5,null,{\"q\":\"x\"}]}") << old
            << "第 2 项不是搜索文本";
        QTest::newRow("a blank entry") << QByteArray("{\"version\":1,\"queries\":[\"新的\",\"  \"]}") << old
                                       << "第 2 项不是搜索文本";
        QTest::newRow("clearing of another type")
            << QByteArray("{\"version\":1,\"queries\":[],\"cleared\":\"yes\"}") << old << "cleared 不是";
        QTest::newRow("a change of another type")
            << QByteArray("{\"version\":1,\"changes\":[{\"record\":\"新的\"},{\"record\":7}]}") << old
            << "第 2 项更改无法识别";
        QTest::newRow("a member no closing writes")
            << QByteArray("{\"version\":1,\"queries\":[\"新的\"],\"extra\":[1]}") << old << "无法识别的成员 extra";
        QTest::newRow("another version") << QByteArray("{\"version\":\"1\",\"queries\":[\"新的\"]}") << old
                                         << "version 不是 1";
        QTest::newRow("empty list") << QByteArray("{\"version\":1,\"queries\":[]}") << old << QString();
        QTest::newRow("kept clearing") << QByteArray("{\"version\":1,\"queries\":[],\"cleared\":true}")
                                       << QStringList{} << QString();
        QTest::newRow("kept list") << QByteArray("{\"version\":1,\"queries\":[\"新的\",\"旧的\"]}")
                                   << QStringList{"新的", "旧的"} << QString();
        QTest::newRow("kept changes") << QByteArray("{\"version\":1,\"changes\":[{\"record\":\"新的\"}]}")
                                      << QStringList{"新的", "旧的"} << QString();
    }

    void keptFileAtOpening()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        QFETCH(QString, reason);
        const bool unreadable = !reason.isEmpty();
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("旧的")));
        const int other = 1000 + m_user;
        removeAccount(other);
        QVERIFY(DatabaseManager::instance()->reopenForUser(other));
        const QString path = keptFile(m_user);
        if (content == "<dev-zero>") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (content == "<fifo>") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (content == "<folder>") {
            QVERIFY(QDir().mkdir(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (content == "<large>") {
                file.write("{\"queries\": [\"");
                QVERIFY(file.resize(8 * 1024 * 1024));   // larger than thirty queries at their longest
            } else {
                file.write(content);
            }
        }
        const QByteArray written = content.startsWith('<') ? QByteArray() : content;
        if (unreadable)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("无法读取上次关闭时未写入的搜索历史.*")
                                                    + QRegularExpression::escape(reason) + QStringLiteral(".*已移到")));
        QVERIFY(DatabaseManager::instance()->reopenForUser(m_user));
        QCOMPARE(SearchHistoryStore::recentQueries(10), expected);
        SearchHistoryStore::waitForPendingWrites();
        QCOMPARE(storedQueries(m_user), expected);
        QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
        const QStringList aside = keptFilesSetAside(m_user);
        QCOMPARE(aside.size(), unreadable ? 1 : 0);
        if (unreadable && !written.isEmpty()) {
            QFile kept(QFileInfo(path).absoluteDir().filePath(aside.first()));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), written);
        }

        // Met once: the next opening has nothing to report.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY(DatabaseManager::instance()->reopenForUser(other));
        QVERIFY(DatabaseManager::instance()->reopenForUser(m_user));
        QCOMPARE(SearchHistoryStore::recentQueries(10), expected);
    }

    // The closing's wait ends while the writer is writing the account's last
    // queued change, and that write then goes through (another writer lets
    // go of the store just then): nothing is left unwritten, nothing is
    // kept, and the next opening leaves the history as written.
    void closingMeetsLastWriteUnderWay()
    {
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("旧的")));
        WriteLockHolder holder;
        QVERIFY(holder.take(databasePath(m_user)));
        QSemaphore writing;
        QSemaphore letGo;
        bool closingMetWrite = false;
        SearchHistoryStore::setTestHooks(
            {[&writing, &letGo] {
                 writing.release();
                 letGo.tryAcquire(1, 30000);
             },
             [&closingMetWrite, &holder, &letGo] {
                 closingMetWrite = true;
                 holder.commit();
                 letGo.release(1000);   // this write and any after it
             },
             {}});
        QVERIFY(SearchHistoryStore::recordQueryLater(QStringLiteral("退款")));
        QVERIFY(writing.tryAcquire(1, 30000));   // the writer holds the change, at its write

        const int other = 1000 + m_user;
        removeAccount(other);
        QVERIFY(DatabaseManager::instance()->reopenForUser(other));
        SearchHistoryStore::setTestHooks({});
        QVERIFY(closingMetWrite);
        const QStringList expected{QStringLiteral("退款"), QStringLiteral("旧的")};
        QCOMPARE(storedQueries(m_user), expected);

        QVERIFY(DatabaseManager::instance()->reopenForUser(m_user));
        QCOMPARE(SearchHistoryStore::recentQueries(10), expected);
        SearchHistoryStore::waitForPendingWrites();
        QCOMPARE(storedQueries(m_user), expected);
        QVERIFY(!QFile::exists(keptFile(m_user)));
    }

    // An account switch while another connection holds the store waits for
    // the history as long as before, but the event loop keeps turning (a
    // window repaints, its timers run); an account's opening started from
    // there is refused until the closing is done.
    void accountSwitchKeepsEventLoopTurning()
    {
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("旧的")));
        WriteLockHolder holder;
        QVERIFY(holder.take(databasePath(m_user)));
        QVERIFY(SearchHistoryStore::recordQueryLater(QStringLiteral("退款")));
        const int other = 1000 + m_user;
        removeAccount(other);

        int ticks = 0;
        std::optional<bool> reopenedInside;
        QTimer meter;
        meter.setInterval(10);
        connect(&meter, &QTimer::timeout, this, [&ticks, &reopenedInside, other] {
            ++ticks;
            if (!reopenedInside)
                reopenedInside = DatabaseManager::instance()->reopenForUser(other + 1);
        });
        meter.start();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reopenForUser.*正在关闭")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("已保存，下次打开该账号时写入")));
        QVERIFY(DatabaseManager::instance()->reopenForUser(other));
        const int ticksDuringSwitch = ticks;
        meter.stop();
        QVERIFY2(ticksDuringSwitch >= 2, qPrintable(QString::number(ticksDuringSwitch)));
        QCOMPARE(reopenedInside, std::optional<bool>(false));
        QCOMPARE(DatabaseManager::instance()->currentUserId(), other);
        // Bounded as before: the lock still held, the change is kept.
        QCOMPARE(keptQueries(m_user), (QStringList{QStringLiteral("退款"), QStringLiteral("旧的")}));
        QVERIFY(holder.commit());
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

    // Must stay last: after the shut-down the manager is gone for good.
    // At quit, what a full disk and then another writer's lock held back is
    // kept for the next start, and the shut-down does not wait for the lock.
    void quitKeepsQueuedChanges()
    {
        QVERIFY(SearchHistoryStore::recordQuery(QStringLiteral("旧的")));
        QStringList expected{QStringLiteral("旧的")};
        std::atomic<int> failures{0};
        SearchHistoryStore::setTestHooks({{}, {}, [&failures] { ++failures; }});
        WriteLockHolder holder;
        {
            tivra::test::FullDisk full{0};
            QVERIFY(full.isActive());
            for (int i = 1; i <= 5; ++i) {
                QVERIFY(SearchHistoryStore::recordQueryLater(QStringLiteral("查询 %1").arg(i)));
                expected.prepend(QStringLiteral("查询 %1").arg(i));
            }
            QTRY_VERIFY(failures.load() > 0);
            SearchHistoryStore::setTestHooks({});
            QVERIFY(holder.take(databasePath(m_user)));
        }
        for (int i = 6; i <= 10; ++i) {
            QVERIFY(SearchHistoryStore::recordQueryLater(QStringLiteral("查询 %1").arg(i)));
            expected.prepend(QStringLiteral("查询 %1").arg(i));
        }
        QVERIFY(DatabaseManager::shutDown(15000));
        QVERIFY(holder.commit());
        QCOMPARE(storedQueries(m_user), QStringList{QStringLiteral("旧的")});
        QCOMPARE(keptQueries(m_user), expected);
        QCOMPARE(SearchHistoryStore::queuedChanges(), 0);
    }
};

TIVRA_TEST_MAIN_CORE(TestSearchHistory)
#include "tst_searchhistory.moc"
