#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

// The account's recent search queries (table search_history): at most
// kLimit rows, most recently used first, one row per query regardless of
// letter case. Static operations, called on the GUI thread.
//
// The interface's changes (recordQueryLater, removeQuery, clear) are written
// by a pool thread, in the order given; a write that meets another writer's
// lock is tried again until it goes through or the account closes, and one
// that fails for any other reason (a full disk, a store that cannot be read)
// stays queued and is tried again after a pause. Only a written change
// leaves the queue; what is unwritten when the account closes is kept. While any
// of them is unwritten recentQueries answers from memory (the table as it
// was before the first of them, with them applied), so the GUI thread never
// waits for the disk. An account's unwritten changes beyond the number of
// stored queries are folded into one that leaves the same list.
//
// A table that cannot be read (another connection holds the store past the
// busy time-out) is never taken for an empty history: the changes are
// written all the same, each onto the table as it is; the list shown holds
// what they put there until a later read succeeds, and none of them is
// folded into a whole list meanwhile.
class SearchHistoryStore
{
public:
    static constexpr int kLimit = 30;
    // The longest query kept, the most a search box takes; a longer one is
    // cut to it.
    static constexpr int kMaxQueryLength = 32767;

    // Records the use of a query, written now on the calling thread's main
    // connection once the writer is idle (for tools and tests; the interface
    // uses recordQueryLater). A query that is a prefix of the most recent one
    // refreshes that one; a query that extends it replaces it.
    static bool recordQuery(const QString &query);
    // The same on a pool thread, into the account open now: a search records
    // what it looked for without waiting for the store's disk write (a crash
    // loses at most the queries not yet written).
    // False for a blank query or while no account's database is open.
    static bool recordQueryLater(const QString &query);
    // Returns once the writer is idle: every queued change is written, or
    // the writer waits to try a failed write again.
    static void waitForPendingWrites();
    // How many changes wait to be written, of every account.
    static int queuedChanges();

    // The account open on the main connection db is about to close: waits at
    // most waitMs (plus the short lock wait of a write under way) for its
    // queued changes to be written. What is still unwritten then leaves the
    // queue and is kept in a file beside the account's store, which
    // restoreKept reads when the account opens again; nothing is kept when
    // nothing is unwritten. Where the list is unknown, the unwritten changes
    // themselves are kept, never a list that would replace the table.
    // With Wait::TurningEvents, called on the thread of the application's
    // event loop, that loop keeps turning during the wait (no user input: a
    // window repaints, timers run) unless the application is quitting.
    enum class Wait { Blocking, TurningEvents };
    static void settleAccount(const QSqlDatabase &db, int waitMs, Wait how = Wait::Blocking);
    // The account just opened on db: the list kept when it last closed is
    // queued to be written (and shown at once); the file goes once it is. An
    // empty list replaces the table only where the closing kept a clearing
    // the user made; kept changes are written onto the table as it is. A
    // file that cannot be read (not a regular file, over its bound) or does
    // not parse whole as a closing writes it is never taken in part: it is
    // renamed aside (and reported with the reason) so that later openings do
    // not meet it again.
    static void restoreKept(QSqlDatabase &db);

    // Tests: writeStarts runs on the writer's thread as it starts to write a
    // change; closingMeetsWrite on the closing's thread when an account's
    // closing, its wait over, finds a change of that account being written
    // (and waits for that write to end); writeFails on the writer's thread
    // when a write failed (not for a lock) and the change stays queued.
    // Empty functions remove them.
    struct TestHooks
    {
        std::function<void()> writeStarts;
        std::function<void()> closingMeetsWrite;
        std::function<void()> writeFails;
    };
    static void setTestHooks(TestHooks hooks);
    static QStringList recentQueries(int limit);
    // Queued like recordQueryLater; false for a blank query or while no
    // account's database is open.
    static bool removeQuery(const QString &query);
    static bool clear();

private:
    SearchHistoryStore() = delete;
};
