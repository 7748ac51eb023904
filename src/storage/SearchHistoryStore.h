#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The account's recent search queries (table search_history): at most
// kLimit rows, most recently used first, one row per query regardless of
// letter case. Static operations, called on the GUI thread; the reads and
// the synchronous writes use the main connection.
class SearchHistoryStore
{
public:
    static constexpr int kLimit = 30;

    // Records the use of a query. A query that is a prefix of the most recent
    // one refreshes that one; a query that extends it replaces it.
    static bool recordQuery(const QString &query);
    // The same on a pool thread, in the order given, into the account open
    // now: a search records what it looked for without waiting for the
    // store's disk write (a crash loses at most the query being written).
    // False for a blank query or while no account's database is open.
    static bool recordQueryLater(const QString &query);
    // Returns once every query handed to recordQueryLater is written. The
    // reads and changes below wait for them first.
    static void waitForPendingWrites();
    static QStringList recentQueries(int limit);
    static bool removeQuery(const QString &query);
    static bool clear();

private:
    SearchHistoryStore() = delete;

    static bool recordQueryOn(QSqlDatabase &db, const QString &trimmed);
    static QStringList recentQueriesOn(QSqlDatabase &db, int limit);
    static bool removeQueryOn(QSqlDatabase &db, const QString &trimmed);
    static bool upsertQuery(QSqlDatabase &db, const QString &trimmed);
    static void trimToLimit(QSqlDatabase &db);
    static void drainPending();
};
