#pragma once

#include <QList>
#include <QObject>

class DatabaseManager;

// Keeps scripts.sort_order within one category: hands out the order of a
// new script and moves scripts by renumbering the whole category 1..n in
// one transaction. GUI thread, main connection.
class SortManager : public QObject
{
    Q_OBJECT

public:
    explicit SortManager(DatabaseManager *databaseManager, QObject *parent = nullptr);

    // The largest sort order of the category plus 1; 1 for an empty category
    // or on failure.
    int nextSortOrder(int categoryId);
    // Moves the script to the 0-based position newIndex of the category.
    bool moveScript(int scriptId, int categoryId, int newIndex);
    bool moveScriptUp(int scriptId, int categoryId);
    bool moveScriptDown(int scriptId, int categoryId);
    // Rewrites the category's orders as 1..n in the current order.
    bool normalizeOrder(int categoryId);
    // Ids by sort_order, then id.
    QList<int> scriptIdsInOrder(int categoryId);
    // Writes sort orders 1..n for the ids, all or nothing.
    bool applyOrder(const QList<int> &ids);

private:
    DatabaseManager *m_databaseManager;
};
