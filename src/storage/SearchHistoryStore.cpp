#include "storage/SearchHistoryStore.h"

#include "storage/DatabaseManager.h"

#include <QDebug>
#include <algorithm>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The main connection, or false while no account's database is open.
bool mainConnection(QSqlDatabase *db)
{
    DatabaseManager *manager = DatabaseManager::instance();
    if (!manager || !manager->isInitialized())
        return false;
    *db = manager->database();
    return db->isOpen();
}

// The trimmed query and the main connection; false for a blank query or while
// no account's database is open.
bool trimmedWithConnection(const QString &query, QString *trimmed, QSqlDatabase *db)
{
    *trimmed = query.trimmed();
    return !trimmed->isEmpty() && mainConnection(db);
}

// SQLite's result codes for a store another connection is writing.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;

bool isLockError(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Extended codes carry the primary code in their low byte.
    return ok && ((code & 0xff) == kSqliteBusy || (code & 0xff) == kSqliteLocked);
}

// A write that met a lock waited out the connection's busy time-out already;
// the pause only keeps a lock that is refused at once from spinning the thread.
constexpr unsigned long kLockedRetryPauseMs = 100;

enum class Write { Done, Failed, Locked };

// What recording a query right after the most recent one stores, and the
// query it replaces (none when empty).
struct RecordPlan
{
    QString store;
    QString replaced;
};

RecordPlan planRecord(const QString &latest, const QString &query)
{
    if (latest.size() > query.size() && latest.startsWith(query, Qt::CaseInsensitive))
        return {latest, {}}; // a shorter prefix of the last search refreshes it
    if (!latest.isEmpty() && latest.size() < query.size() && query.startsWith(latest, Qt::CaseInsensitive))
        return {query, latest}; // a query that extends the last search replaces it
    return {query, {}};
}

void removeMatching(QStringList &queries, const QString &text)
{
    queries.removeIf([&text](const QString &q) { return q.compare(text, Qt::CaseInsensitive) == 0; });
}

// A change the interface made, not yet written (or being written).
struct Change
{
    enum Kind { Record, Remove, Clear };
    Kind kind = Record;
    QString text;
};

// The change applied to a list of recent queries the way the table takes it.
void applyChange(QStringList &queries, const Change &change)
{
    switch (change.kind) {
    case Change::Clear:
        queries.clear();
        return;
    case Change::Remove:
        removeMatching(queries, change.text);
        return;
    case Change::Record: {
        const RecordPlan plan = planRecord(queries.value(0), change.text);
        if (!plan.replaced.isEmpty())
            removeMatching(queries, plan.replaced);
        // A query used again keeps its first spelling.
        const auto found = std::find_if(queries.begin(), queries.end(), [&plan](const QString &q) {
            return q.compare(plan.store, Qt::CaseInsensitive) == 0;
        });
        const QString text = found != queries.end() ? *found : plan.store;
        if (found != queries.end())
            queries.erase(found);
        queries.prepend(text);
        while (queries.size() > SearchHistoryStore::kLimit)
            queries.removeLast();
        return;
    }
    }
}

// Changes waiting for the pool thread that writes them, with the main
// connection of the account they were made in; and, for every account with
// changes not yet written, its recent queries as they will be once they are.
struct PendingWrites
{
    struct Queued
    {
        QString master;
        Change change;
    };
    struct Account
    {
        QStringList queries;
        int unwritten = 0;
    };
    QMutex mutex;
    QWaitCondition idle;
    QList<Queued> queue;   // oldest first; the first one is being written
    QHash<QString, Account> accounts;
    bool running = false;
};

PendingWrites &pending()
{
    static PendingWrites value;
    return value;
}

QStringList recentQueriesOn(QSqlDatabase &db, int limit)
{
    QStringList result;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT query FROM search_history ORDER BY used_at DESC, id DESC LIMIT :limit"));
    q.bindValue(QStringLiteral(":limit"), limit);
    if (!q.exec())
        return result;
    while (q.next()) {
        const QString text = q.value(0).toString();
        if (!text.isEmpty())
            result << text;
    }
    return result;
}

bool removeQueryOn(QSqlDatabase &db, const QString &trimmed, QSqlError *error = nullptr)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM search_history WHERE query = :query COLLATE NOCASE"));
    q.bindValue(QStringLiteral(":query"), trimmed);
    const bool ok = q.exec();
    if (!ok && error)
        *error = q.lastError();
    return ok;
}

void trimToLimit(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM search_history WHERE id NOT IN (  SELECT id FROM search_history "
                             "ORDER BY used_at DESC, id DESC LIMIT :limit)"));
    q.bindValue(QStringLiteral(":limit"), SearchHistoryStore::kLimit);
    if (!q.exec())
        qWarning().noquote() << "SearchHistoryStore::trimToLimit - 清理超限历史失败:" << q.lastError().text();
}

bool upsertQuery(QSqlDatabase &db, const QString &trimmed)
{
    // A query used again is written as the newest row (same text, count + 1)
    // rather than updated in place: the list is ordered by time of use, then
    // row id, and time stamps have whole seconds, so an updated old row would
    // lose against any query recorded in the same second.
    QSqlQuery find(db);
    find.prepare(QStringLiteral("SELECT id, query, use_count FROM search_history WHERE query = :query COLLATE NOCASE "
                                "LIMIT 1"));
    find.bindValue(QStringLiteral(":query"), trimmed);
    QString text = trimmed;
    int useCount = 1;
    if (find.exec() && find.next()) {
        const qint64 id = find.value(0).toLongLong();
        text = find.value(1).toString();
        useCount = find.value(2).toInt() + 1;
        find.finish();
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM search_history WHERE id = :id"));
        remove.bindValue(QStringLiteral(":id"), id);
        if (!remove.exec()) {
            qWarning().noquote() << "SearchHistoryStore::upsertQuery - 更新搜索历史失败:" << remove.lastError().text();
            return false;
        }
    }

    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO search_history (query, used_at, use_count) "
                                  "VALUES (:query, CURRENT_TIMESTAMP, :use_count)"));
    insert.bindValue(QStringLiteral(":query"), text);
    insert.bindValue(QStringLiteral(":use_count"), useCount);
    if (!insert.exec()) {
        qWarning().noquote() << "SearchHistoryStore::upsertQuery - 插入搜索历史失败:" << insert.lastError().text();
        return false;
    }
    trimToLimit(db);
    return true;
}

Write recordQueryOn(QSqlDatabase &db, const QString &trimmed)
{
    // The write lock is taken before the first read: a transaction that has
    // read and then wants to write while another connection writes fails at
    // once instead of waiting its busy time-out. Another writer that holds
    // the lock past the time-out leaves nothing written, to be tried again.
    // On a connection already inside a transaction the statement is refused
    // and the writes join that transaction.
    QSqlQuery begin(db);
    const bool inTransaction = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!inTransaction && isLockError(begin.lastError()))
        return Write::Locked;
    begin.finish();
    const RecordPlan plan = planRecord(recentQueriesOn(db, 1).value(0), trimmed);   // only the latest matters
    const bool removed = plan.replaced.isEmpty() || removeQueryOn(db, plan.replaced);
    const bool stored = removed && upsertQuery(db, plan.store);

    if (!stored || !removed) {
        const QString errorText = db.lastError().text();
        if (inTransaction)
            db.rollback();
        qWarning().noquote() << "SearchHistoryStore::recordQuery - 写入搜索历史失败:" << errorText;
        return Write::Failed;
    }
    if (!inTransaction || db.commit())
        return Write::Done;
    const QSqlError error = db.lastError();
    db.rollback();
    if (isLockError(error))
        return Write::Locked;
    qWarning().noquote() << "SearchHistoryStore::recordQuery - 写入搜索历史失败:" << error.text();
    return Write::Failed;
}

Write writeChange(QSqlDatabase &db, const Change &change)
{
    if (change.kind == Change::Record)
        return recordQueryOn(db, change.text);
    QSqlError error;
    bool ok = false;
    if (change.kind == Change::Remove) {
        ok = removeQueryOn(db, change.text, &error);
    } else {
        QSqlQuery q(db);
        ok = q.exec(QStringLiteral("DELETE FROM search_history"));
        error = q.lastError();
    }
    if (ok)
        return Write::Done;
    if (isLockError(error))
        return Write::Locked;
    qWarning().noquote() << "SearchHistoryStore - 删除搜索历史失败:" << error.text();
    return Write::Failed;
}

// Writes the queue on a pool thread, oldest first. A change that meets
// another writer's lock stays first in the queue and is tried again; one for
// an account closed since is dropped.
void drainPending()
{
    PendingWrites &p = pending();
    QMutexLocker lock(&p.mutex);
    while (!p.queue.isEmpty()) {
        const PendingWrites::Queued next = p.queue.first();
        lock.unlock();
        QSqlDatabase db;
        Write result = Write::Failed;
        if (DatabaseWorkerConnection::acquire(next.master, db))
            result = writeChange(db, next.change);
        else
            qWarning().noquote() << "SearchHistoryStore - 账号数据库已关闭，搜索历史的更改未写入";
        if (result == Write::Locked) {
            QThread::msleep(kLockedRetryPauseMs);
            lock.relock();
            continue;
        }
        lock.relock();
        p.queue.removeFirst();
        const auto account = p.accounts.find(next.master);
        if (account != p.accounts.end() && --account->unwritten <= 0)
            p.accounts.erase(account);
    }
    p.running = false;
    p.idle.wakeAll();
}

// Queues a change of the account open on the main connection `db` (GUI
// thread).
bool queueChange(QSqlDatabase &db, const Change &change)
{
    PendingWrites &p = pending();
    const QString master = db.connectionName();
    QMutexLocker lock(&p.mutex);
    if (!p.accounts.contains(master)) {
        // Nothing of this account is unwritten and only this thread queues:
        // the table as read now is what the queued changes apply to.
        lock.unlock();
        PendingWrites::Account account;
        account.queries = recentQueriesOn(db, -1);
        lock.relock();
        p.accounts.insert(master, account);
    }
    PendingWrites::Account &account = p.accounts[master];
    applyChange(account.queries, change);
    ++account.unwritten;
    p.queue.append({master, change});
    if (!p.running) {
        p.running = true;
        QThreadPool::globalInstance()->start([] { drainPending(); });
    }
    return true;
}

} // namespace

bool SearchHistoryStore::recordQuery(const QString &query)
{
    QString trimmed;
    QSqlDatabase db;
    if (!trimmedWithConnection(query, &trimmed, &db))
        return false;
    waitForPendingWrites();
    const Write result = recordQueryOn(db, trimmed);
    if (result == Write::Locked)
        qWarning().noquote() << "SearchHistoryStore::recordQuery - 写入搜索历史失败: 数据库正被其他连接写入";
    return result == Write::Done;
}

bool SearchHistoryStore::recordQueryLater(const QString &query)
{
    QString trimmed;
    QSqlDatabase db;
    if (!trimmedWithConnection(query, &trimmed, &db))
        return false;
    return queueChange(db, {Change::Record, trimmed});
}

void SearchHistoryStore::waitForPendingWrites()
{
    PendingWrites &p = pending();
    QMutexLocker lock(&p.mutex);
    while (p.running)
        p.idle.wait(&p.mutex);
}

QStringList SearchHistoryStore::recentQueries(int limit)
{
    QSqlDatabase db;
    if (limit < 1 || !mainConnection(&db))
        return {};
    {
        PendingWrites &p = pending();
        QMutexLocker lock(&p.mutex);
        const auto account = p.accounts.constFind(db.connectionName());
        if (account != p.accounts.constEnd())
            return account->queries.mid(0, limit);
    }
    return recentQueriesOn(db, limit);
}

bool SearchHistoryStore::removeQuery(const QString &query)
{
    QString trimmed;
    QSqlDatabase db;
    if (!trimmedWithConnection(query, &trimmed, &db))
        return false;
    return queueChange(db, {Change::Remove, trimmed});
}

bool SearchHistoryStore::clear()
{
    QSqlDatabase db;
    if (!mainConnection(&db))
        return false;
    return queueChange(db, {Change::Clear, {}});
}
