#include "storage/SearchHistoryStore.h"

#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QMutex>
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

// Queries waiting for the pool thread that writes them, with the main
// connection of the account they were searched in.
struct PendingWrites
{
    struct Query
    {
        QString master;
        QString text;
    };
    QMutex mutex;
    QWaitCondition idle;
    QList<Query> queries;
    bool running = false;
};

PendingWrites &pending()
{
    static PendingWrites value;
    return value;
}

} // namespace

bool SearchHistoryStore::recordQuery(const QString &query)
{
    QString trimmed;
    QSqlDatabase db;
    if (!trimmedWithConnection(query, &trimmed, &db))
        return false;
    waitForPendingWrites();
    return recordQueryOn(db, trimmed);
}

bool SearchHistoryStore::recordQueryLater(const QString &query)
{
    QString trimmed;
    QSqlDatabase db;
    if (!trimmedWithConnection(query, &trimmed, &db))
        return false;
    PendingWrites &p = pending();
    QMutexLocker lock(&p.mutex);
    p.queries.append({db.connectionName(), trimmed});
    if (!p.running) {
        p.running = true;
        QThreadPool::globalInstance()->start([] { drainPending(); });
    }
    return true;
}

void SearchHistoryStore::drainPending()
{
    PendingWrites &p = pending();
    QMutexLocker lock(&p.mutex);
    while (!p.queries.isEmpty()) {
        const PendingWrites::Query next = p.queries.takeFirst();
        lock.unlock();
        QSqlDatabase db;
        if (DatabaseWorkerConnection::acquire(next.master, db))
            recordQueryOn(db, next.text);
        else
            qWarning().noquote() << "SearchHistoryStore::recordQueryLater - 账号数据库已关闭，未记录搜索历史";
        lock.relock();
    }
    p.running = false;
    p.idle.wakeAll();
}

void SearchHistoryStore::waitForPendingWrites()
{
    PendingWrites &p = pending();
    QMutexLocker lock(&p.mutex);
    while (p.running)
        p.idle.wait(&p.mutex);
}

bool SearchHistoryStore::recordQueryOn(QSqlDatabase &db, const QString &trimmed)
{
    // The write lock is taken before the first read: a transaction that has
    // read and then wants to write while another connection writes fails at
    // once instead of waiting its busy time-out, and the query would be lost.
    // On a connection already inside a transaction the statement is refused
    // and the writes join that transaction.
    QSqlQuery begin(db);
    const bool inTransaction = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
    begin.finish();
    const QStringList recent = recentQueriesOn(db, 1);   // only the latest matters here
    QString toStore = trimmed;
    QStringList toRemove;
    if (!recent.isEmpty()) {
        const QString &latest = recent.first();
        if (latest.size() > trimmed.size() && latest.startsWith(trimmed, Qt::CaseInsensitive))
            toStore = latest; // a shorter prefix of the last search refreshes it
        else if (latest.size() < trimmed.size() && trimmed.startsWith(latest, Qt::CaseInsensitive))
            toRemove << latest; // a query that extends the last search replaces it
    }

    bool removed = true;
    for (const QString &text : std::as_const(toRemove))
        removed = removeQueryOn(db, text) && removed;
    const bool stored = removed && upsertQuery(db, toStore);

    const auto fail = [&db, inTransaction]() {
        const QString errorText = db.lastError().text();
        if (inTransaction)
            db.rollback();
        qWarning().noquote() << "SearchHistoryStore::recordQuery - 写入搜索历史失败:" << errorText;
        return false;
    };
    if (!stored || !removed)
        return fail();
    if (!inTransaction || db.commit())
        return true;
    return fail();
}

bool SearchHistoryStore::upsertQuery(QSqlDatabase &db, const QString &trimmed)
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

void SearchHistoryStore::trimToLimit(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM search_history WHERE id NOT IN (  SELECT id FROM search_history "
                             "ORDER BY used_at DESC, id DESC LIMIT :limit)"));
    q.bindValue(QStringLiteral(":limit"), kLimit);
    if (!q.exec())
        qWarning().noquote() << "SearchHistoryStore::trimToLimit - 清理超限历史失败:" << q.lastError().text();
}

QStringList SearchHistoryStore::recentQueries(int limit)
{
    QSqlDatabase db;
    if (limit < 1 || !mainConnection(&db))
        return {};
    waitForPendingWrites();
    return recentQueriesOn(db, limit);
}

QStringList SearchHistoryStore::recentQueriesOn(QSqlDatabase &db, int limit)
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

bool SearchHistoryStore::removeQuery(const QString &query)
{
    QString trimmed;
    QSqlDatabase db;
    if (!trimmedWithConnection(query, &trimmed, &db))
        return false;
    waitForPendingWrites();
    return removeQueryOn(db, trimmed);
}

bool SearchHistoryStore::removeQueryOn(QSqlDatabase &db, const QString &trimmed)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM search_history WHERE query = :query COLLATE NOCASE"));
    q.bindValue(QStringLiteral(":query"), trimmed);
    return q.exec();
}

bool SearchHistoryStore::clear()
{
    QSqlDatabase db;
    if (!mainConnection(&db))
        return false;
    waitForPendingWrites();
    QSqlQuery q(db);
    return q.exec(QStringLiteral("DELETE FROM search_history"));
}
