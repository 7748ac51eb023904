#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The account's recent search queries (table search_history): at most
// kLimit rows, most recently used first, one row per query regardless of
// letter case. Static operations on the main connection, GUI thread only.
class SearchHistoryStore
{
public:
    static constexpr int kLimit = 30;

    // Records the use of a query. A query that is a prefix of the most recent
    // one refreshes that one; a query that extends it replaces it.
    static bool recordQuery(const QString &query);
    static QStringList recentQueries(int limit);
    static bool removeQuery(const QString &query);
    static bool clear();

private:
    SearchHistoryStore() = delete;

    static bool upsertQuery(const QString &query);
    static void trimToLimit(QSqlDatabase &db);
};
