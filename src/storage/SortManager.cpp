#include "storage/SortManager.h"

#include "storage/DatabaseManager.h"
#include "storage/QtDbAccessor.h"

#include <QSqlQuery>
#include <QVariant>

SortManager::SortManager(DatabaseManager *databaseManager, QObject *parent)
    : QObject(parent), m_databaseManager(databaseManager)
{
}

int SortManager::nextSortOrder(int categoryId)
{
    QtDbAccessor::Query q;
    q.query().prepare(QStringLiteral("SELECT MAX(sort_order) FROM scripts WHERE category_id = :category_id"));
    q.query().bindValue(QStringLiteral(":category_id"), categoryId);
    if (q.exec(QStringLiteral("获取最大排序号")) && q.query().next())
        return q.query().value(0).toInt() + 1;
    return 1;
}

QList<int> SortManager::scriptIdsInOrder(int categoryId)
{
    QList<int> ids;
    if (!m_databaseManager)
        return ids;
    QSqlQuery q(m_databaseManager->database());
    q.prepare(QStringLiteral(
        "SELECT id FROM scripts WHERE category_id = :category_id ORDER BY sort_order ASC, id ASC"));
    q.bindValue(QStringLiteral(":category_id"), categoryId);
    if (!q.exec())
        return ids;
    while (q.next())
        ids << q.value(0).toInt();
    return ids;
}

bool SortManager::applyOrder(const QList<int> &ids)
{
    if (ids.isEmpty())
        return true;
    if (!m_databaseManager || !m_databaseManager->beginTransaction())
        return false;
    {
        QSqlQuery q(m_databaseManager->database());
        if (!q.prepare(QStringLiteral(
                "UPDATE scripts SET sort_order = :sort_order, updated_at = CURRENT_TIMESTAMP WHERE id = :id"))) {
            m_databaseManager->rollbackTransaction();
            return false;
        }
        for (int i = 0; i < ids.size(); ++i) {
            q.bindValue(QStringLiteral(":sort_order"), i + 1);
            q.bindValue(QStringLiteral(":id"), ids.at(i));
            if (!q.exec()) {
                q.finish();
                m_databaseManager->rollbackTransaction();
                return false;
            }
        }
    }
    return m_databaseManager->commitTransaction();
}

bool SortManager::moveScript(int scriptId, int categoryId, int newIndex)
{
    QList<int> ids = scriptIdsInOrder(categoryId);
    const int oldIndex = ids.indexOf(scriptId);
    if (oldIndex < 0)
        return false;
    if (newIndex < 0 || newIndex >= ids.size())
        return false;
    if (oldIndex == newIndex)
        return true;
    ids.move(oldIndex, newIndex);
    return applyOrder(ids);
}

bool SortManager::moveScriptUp(int scriptId, int categoryId)
{
    QList<int> ids = scriptIdsInOrder(categoryId);
    const int index = ids.indexOf(scriptId);
    if (index < 1)
        return false;
    ids.swapItemsAt(index, index - 1);
    return applyOrder(ids);
}

bool SortManager::moveScriptDown(int scriptId, int categoryId)
{
    QList<int> ids = scriptIdsInOrder(categoryId);
    const int index = ids.indexOf(scriptId);
    if (index < 0 || index + 1 >= ids.size())
        return false;
    ids.swapItemsAt(index, index + 1);
    return applyOrder(ids);
}

bool SortManager::normalizeOrder(int categoryId)
{
    return applyOrder(scriptIdsInOrder(categoryId));
}
