#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The account's recent search queries (table search_history): at most
// kLimit rows, most recently used first, one row per query regardless of
// letter case. Static operations, called on the GUI thread.
//
// The interface's changes (recordQueryLater, removeQuery, clear) are written
// by a pool thread, in the order given; a write that meets another writer's
// lock is tried again until it goes through or the account closes. While any
// of them is unwritten recentQueries answers from memory (the table as it
// was before the first of them, with them applied), so the GUI thread never
// waits for the disk. An account's unwritten changes beyond the number of
// stored queries are folded into one that leaves the same list.
class SearchHistoryStore
{
public:
    static constexpr int kLimit = 30;

    // Records the use of a query, written now on the calling thread's main
    // connection after the queued changes (for tools and tests; the interface
    // uses recordQueryLater). A query that is a prefix of the most recent one
    // refreshes that one; a query that extends it replaces it.
    static bool recordQuery(const QString &query);
    // The same on a pool thread, into the account open now: a search records
    // what it looked for without waiting for the store's disk write (a crash
    // loses at most the queries not yet written).
    // False for a blank query or while no account's database is open.
    static bool recordQueryLater(const QString &query);
    // Returns once every queued change is written.
    static void waitForPendingWrites();
    // How many changes wait to be written, of every account.
    static int queuedChanges();

    // The account open on the main connection db is about to close: waits at
    // most waitMs (plus the short lock wait of a write under way) for its
    // queued changes to be written. What is still unwritten then leaves the
    // queue and is kept in a file beside the account's store, which
    // restoreKept reads when the account opens again.
    static void settleAccount(const QSqlDatabase &db, int waitMs);
    // The account just opened on db: the list kept when it last closed is
    // queued to be written (and shown at once); the file goes once it is.
    static void restoreKept(QSqlDatabase &db);
    static QStringList recentQueries(int limit);
    // Queued like recordQueryLater; false for a blank query or while no
    // account's database is open.
    static bool removeQuery(const QString &query);
    static bool clear();

private:
    SearchHistoryStore() = delete;
};
