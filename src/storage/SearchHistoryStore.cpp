#include "storage/SearchHistoryStore.h"

#include "storage/DatabaseManager.h"

#include <QDebug>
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

} // namespace

bool SearchHistoryStore::recordQuery(const QString &query)
{
    QString trimmed;
    QSqlDatabase db;
    if (!trimmedWithConnection(query, &trimmed, &db))
        return false;

    const QStringList recent = recentQueries(1);   // only the latest matters here
    QString toStore = trimmed;
    QStringList toRemove;
    if (!recent.isEmpty()) {
        const QString &latest = recent.first();
        if (latest.size() > trimmed.size() && latest.startsWith(trimmed, Qt::CaseInsensitive))
            toStore = latest; // a shorter prefix of the last search refreshes it
        else if (latest.size() < trimmed.size() && trimmed.startsWith(latest, Qt::CaseInsensitive))
            toRemove << latest; // a query that extends the last search replaces it
    }

    const bool inTransaction = db.transaction();
    bool removed = true;
    for (const QString &text : std::as_const(toRemove))
        removed = removeQuery(text) && removed;
    const bool stored = removed && upsertQuery(toStore);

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

bool SearchHistoryStore::upsertQuery(const QString &query)
{
    QString trimmed;
    QSqlDatabase db;
    if (!trimmedWithConnection(query, &trimmed, &db))
        return false;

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
    QStringList result;
    if (limit < 1)
        return result;
    QSqlDatabase db;
    if (!mainConnection(&db))
        return result;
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
    QSqlQuery q(db);
    return q.exec(QStringLiteral("DELETE FROM search_history"));
}
