// ScriptModel: sort orders the cloud decided, local renumbering, bookmark
// section moves and bulk title colours.

#include "storage/ScriptModel.h"

#include "storage/DatabaseManager.h"
#include "storage/QtDbAccessor.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <algorithm>

namespace {

// One row of a cloud reply's "affected_scripts".
struct AffectedEntry
{
    int cloudId = 0;
    int sortOrder = 0;
    QString updatedAt;

    bool isValid() const { return cloudId >= 1 && sortOrder >= 0; }
};

int intField(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isDouble() ? v.toInt() : 0;
}

AffectedEntry readAffected(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    AffectedEntry e;
    e.cloudId = intField(o, QStringLiteral("cloud_id"));
    e.sortOrder = o.contains(QStringLiteral("sort_order")) ? intField(o, QStringLiteral("sort_order"))
                                                           : intField(o, QStringLiteral("new_sort_order"));
    e.updatedAt = o.value(QStringLiteral("updated_at")).toString();
    return e;
}

} // namespace

void ScriptModel::updateAffectedScriptsSortOrder(const QJsonArray &affectedScripts)
{
    if (affectedScripts.isEmpty() || !m_databaseManager)
        return;
    if (!m_databaseManager->beginTransaction()) {
        qWarning() << "ScriptModel::updateAffectedScriptsSortOrder - 开始事务失败";
        return;
    }
    int successes = 0;
    int failures = 0;
    QList<int> updatedCloudIds;
    for (const QJsonValue &value : affectedScripts) {
        const AffectedEntry e = readAffected(value);
        if (!e.isValid()) {
            qWarning() << "ScriptModel::updateAffectedScriptsSortOrder - 无效数据，跳过 cloud_id:" << e.cloudId
                       << "sort_order:" << e.sortOrder;
            ++failures;
            continue;
        }
        QSqlQuery q(m_databaseManager->database());
        if (!e.updatedAt.isEmpty()) {
            q.prepare(QStringLiteral(
                "UPDATE scripts SET sort_order = :sort_order, updated_at = :updated_at WHERE cloud_id = :cloud_id"));
            q.bindValue(QStringLiteral(":updated_at"), e.updatedAt);
        } else {
            q.prepare(QStringLiteral("UPDATE scripts SET sort_order = :sort_order, updated_at = CURRENT_TIMESTAMP "
                                     "WHERE cloud_id = :cloud_id"));
        }
        q.bindValue(QStringLiteral(":sort_order"), e.sortOrder);
        q.bindValue(QStringLiteral(":cloud_id"), e.cloudId);
        if (!q.exec()) {
            qWarning() << "ScriptModel::updateAffectedScriptsSortOrder - 更新失败 cloud_id:" << e.cloudId << "错误:"
                       << q.lastError().text();
            ++failures;
        } else if (q.numRowsAffected() == 0) {
            qWarning() << "ScriptModel::updateAffectedScriptsSortOrder - 未找到记录 cloud_id:" << e.cloudId;
            ++failures;
        } else {
            ++successes;
            updatedCloudIds.append(e.cloudId);
        }
    }
    if (!m_databaseManager->commitTransaction()) {
        qCritical() << "ScriptModel::updateAffectedScriptsSortOrder - 事务提交失败，所有更新已回滚";
        m_databaseManager->rollbackTransaction();
        return;
    }
    if (failures > 0)
        qWarning() << "ScriptModel::updateAffectedScriptsSortOrder - 部分同步成功! 成功:" << successes << "失败:"
                   << failures;
    if (successes >= 1)
        noteCloudScriptsChanged(updatedCloudIds);
}

bool ScriptModel::updateScriptSortOrderByCloudId(int cloudId, int sortOrder, const QString &updatedAt)
{
    if (cloudId < 1) {
        qWarning() << "ScriptModel::updateScriptSortOrderByCloudId - 无效的cloud_id:" << cloudId;
        return false;
    }
    if (!m_databaseManager)
        return false;
    QSqlQuery q(m_databaseManager->database());
    q.prepare(QStringLiteral("UPDATE scripts SET sort_order = ?")
              + (updatedAt.isEmpty() ? QString() : QStringLiteral(", updated_at = ?"))
              + QStringLiteral(" WHERE cloud_id = ?"));
    q.addBindValue(sortOrder);
    if (!updatedAt.isEmpty())
        q.addBindValue(updatedAt);
    q.addBindValue(cloudId);
    if (!q.exec()) {
        qCritical() << "ScriptModel::updateScriptSortOrderByCloudId - 数据库更新失败:" << q.lastError().text();
        return false;
    }
    if (q.numRowsAffected() < 1)
        return false;
    noteCloudScriptsChanged({cloudId});
    return true;
}

bool ScriptModel::batchUpdateScriptOrder(int categoryId, const QList<int> &scriptIds)
{
    Q_UNUSED(categoryId); // rows are named by their ids alone
    QtDbAccessor::Transaction transaction(QtDbAccessor::database());
    if (!transaction.isActive()) {
        qWarning() << "ScriptModel::batchUpdateScriptOrder - 事务开始失败，跳过操作";
        return false;
    }
    if (!scriptIds.isEmpty()) {
        QtDbAccessor::Query q;
        q.query().prepare(QStringLiteral("UPDATE scripts SET sort_order = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?"));
        QVariantList orders;
        QVariantList ids;
        orders.reserve(scriptIds.size());
        ids.reserve(scriptIds.size());
        for (qsizetype i = 0; i < scriptIds.size(); ++i) {
            orders.append(int(i + 1));
            ids.append(scriptIds.at(i));
        }
        q.query().addBindValue(orders);
        q.query().addBindValue(ids);
        if (!q.query().execBatch()) {
            qWarning() << "ScriptModel::batchUpdateScriptOrder - 批量更新失败:" << q.query().lastError().text();
            return false;
        }
    }
    if (!transaction.commit()) {
        qWarning() << "ScriptModel::batchUpdateScriptOrder - 事务提交失败";
        return false;
    }
    noteScriptsChanged(scriptIds);
    return true;
}

bool ScriptModel::reorderScriptsForInsertion(int categoryId, int sortOrder)
{
    if (!m_databaseManager)
        return false;
    QSqlQuery q(m_databaseManager->database());
    q.prepare(QStringLiteral("UPDATE scripts SET sort_order = sort_order + 1, updated_at = CURRENT_TIMESTAMP "
                             "WHERE category_id = :category_id AND sort_order >= :sort_order"));
    q.bindValue(QStringLiteral(":category_id"), categoryId);
    q.bindValue(QStringLiteral(":sort_order"), sortOrder);
    if (!q.exec()) {
        qWarning() << "ScriptModel::reorderScriptsForInsertion - 重排序失败:" << q.lastError().text();
        return false;
    }
    noteCategoriesChanged({categoryId});
    return true;
}

bool ScriptModel::normalizeCategorySortOrders(DatabaseManager *databaseManager, int categoryId)
{
    if (!databaseManager || categoryId < 1)
        return true;
    QSqlQuery q(databaseManager->database());
    q.prepare(QStringLiteral("SELECT id, sort_order FROM scripts WHERE category_id = :category_id "
                             "ORDER BY sort_order ASC, id ASC"));
    q.bindValue(QStringLiteral(":category_id"), categoryId);
    if (!q.exec()) {
        qWarning() << "ScriptModel::normalizeCategorySortOrders - 查询失败 categoryId:" << categoryId
                   << q.lastError().text();
        return false;
    }
    QList<QPair<int, int>> rows;
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toInt()});
    if (rows.size() < 2)
        return true;

    // Rows come sorted by sort order, so the targets are the stored values
    // with every value not above its predecessor pushed to predecessor + 1.
    QList<int> targets;
    targets.reserve(rows.size());
    for (const auto &row : rows)
        targets.append(row.second);
    std::sort(targets.begin(), targets.end());
    for (qsizetype i = 1; i < targets.size(); ++i) {
        if (targets[i] <= targets[i - 1])
            targets[i] = targets[i - 1] + 1;
    }
    QSqlQuery update(databaseManager->database());
    update.prepare(QStringLiteral("UPDATE scripts SET sort_order = :sort_order, updated_at = CURRENT_TIMESTAMP "
                                  "WHERE id = :id"));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].second == targets[i])
            continue;
        update.bindValue(QStringLiteral(":sort_order"), targets[i]);
        update.bindValue(QStringLiteral(":id"), rows[i].first);
        if (!update.exec()) {
            qWarning() << "ScriptModel::normalizeCategorySortOrders - 更新失败 id:" << rows[i].first
                       << update.lastError().text();
            return false;
        }
    }
    return true;
}

bool ScriptModel::applyAffectedSortOrders(const QJsonArray &entries)
{
    for (const QJsonValue &value : entries) {
        const AffectedEntry e = readAffected(value);
        if (!e.isValid()) {
            qWarning() << "ScriptModel::applyBookmarkSectionMoveLocal - 无效 affected 数据 cloud_id:" << e.cloudId
                       << "sort_order:" << e.sortOrder;
            return false;
        }
        QSqlQuery q(m_databaseManager->database());
        q.prepare(QStringLiteral(
            "UPDATE scripts SET sort_order = :sort_order, updated_at = CURRENT_TIMESTAMP WHERE cloud_id = :cloud_id"));
        q.bindValue(QStringLiteral(":sort_order"), e.sortOrder);
        q.bindValue(QStringLiteral(":cloud_id"), e.cloudId);
        if (!q.exec()) {
            qWarning() << "ScriptModel::applyBookmarkSectionMoveLocal - affected 更新失败 cloud_id:" << e.cloudId
                       << q.lastError().text();
            return false;
        }
        if (q.numRowsAffected() == 0) {
            QSqlQuery check(m_databaseManager->database());
            check.prepare(QStringLiteral("SELECT sort_order FROM scripts WHERE cloud_id = :cloud_id LIMIT 1"));
            check.bindValue(QStringLiteral(":cloud_id"), e.cloudId);
            if (!check.exec() || !check.next()) {
                qWarning() << "ScriptModel::applyBookmarkSectionMoveLocal - affected 未找到 cloud_id:" << e.cloudId;
                return false;
            }
            if (check.value(0).toInt() != e.sortOrder) {
                qWarning() << "ScriptModel::applyBookmarkSectionMoveLocal - affected 未更新 cloud_id:" << e.cloudId
                           << "expected sort:" << e.sortOrder;
                return false;
            }
        }
    }
    return true;
}

bool ScriptModel::applyBookmarkSectionMoveLocal(const QList<Script> &movedScripts,
                                                const QJsonArray &sourceAffectedScripts,
                                                const QJsonArray &targetAffectedScripts, int sourceCategoryId,
                                                int targetCategoryId)
{
    if (!m_databaseManager) {
        qWarning() << "ScriptModel::applyBookmarkSectionMoveLocal - DatabaseManager 不可用";
        return false;
    }
    if (!m_databaseManager->beginTransaction()) {
        qWarning() << "ScriptModel::applyBookmarkSectionMoveLocal - 开始事务失败";
        return false;
    }
    auto fail = [this]() {
        m_databaseManager->rollbackTransaction();
        return false;
    };

    for (const Script &moved : movedScripts) {
        if (moved.cloudId < 1 || moved.categoryId < 1 || moved.cloudCategoryId < 1) {
            qWarning() << "ScriptModel::applyBookmarkSectionMoveLocal - 无效 moved 数据 cloud_id:" << moved.cloudId;
            return fail();
        }
        QSqlQuery q(m_databaseManager->database());
        q.prepare(QStringLiteral("UPDATE scripts SET category_id = :category_id, cloud_category_id = :cloud_category_id, "
                                 "sort_order = :sort_order, updated_at = CURRENT_TIMESTAMP WHERE cloud_id = :cloud_id"));
        q.bindValue(QStringLiteral(":category_id"), moved.categoryId);
        q.bindValue(QStringLiteral(":cloud_category_id"), moved.cloudCategoryId);
        q.bindValue(QStringLiteral(":sort_order"), moved.sortOrder);
        q.bindValue(QStringLiteral(":cloud_id"), moved.cloudId);
        if (!q.exec()) {
            qWarning() << "ScriptModel::applyBookmarkSectionMoveLocal - moved 更新失败 cloud_id:" << moved.cloudId
                       << q.lastError().text();
            return fail();
        }
        if (q.numRowsAffected() == 0) {
            QSqlQuery check(m_databaseManager->database());
            check.prepare(QStringLiteral(
                "SELECT category_id, cloud_category_id, sort_order FROM scripts WHERE cloud_id = :cloud_id LIMIT 1"));
            check.bindValue(QStringLiteral(":cloud_id"), moved.cloudId);
            if (!check.exec() || !check.next()) {
                qWarning() << "ScriptModel::applyBookmarkSectionMoveLocal - moved 未找到 cloud_id:" << moved.cloudId;
                return fail();
            }
            if (check.value(0).toInt() != moved.categoryId || check.value(1).toInt() != moved.cloudCategoryId
                || check.value(2).toInt() != moved.sortOrder) {
                qWarning() << "ScriptModel::applyBookmarkSectionMoveLocal - moved 未更新 cloud_id:" << moved.cloudId;
                return fail();
            }
        }
    }
    if (!applyAffectedSortOrders(sourceAffectedScripts) || !applyAffectedSortOrders(targetAffectedScripts))
        return fail();
    if (sourceCategoryId > 0 && !normalizeCategorySortOrders(m_databaseManager, sourceCategoryId))
        return fail();
    if (targetCategoryId >= 1 && targetCategoryId != sourceCategoryId
        && !normalizeCategorySortOrders(m_databaseManager, targetCategoryId))
        return fail();
    if (!m_databaseManager->commitTransaction()) {
        qCritical() << "ScriptModel::applyBookmarkSectionMoveLocal - 事务提交失败";
        return fail();
    }
    QList<int> movedCloudIds;
    for (const Script &moved : movedScripts)
        movedCloudIds.append(moved.cloudId);
    noteCloudScriptsChanged(movedCloudIds);
    noteCategoriesChanged({sourceCategoryId, targetCategoryId});
    return true;
}

bool ScriptModel::applyBatchScriptTitleColorsFromCloud(const QJsonArray &scripts)
{
    if (scripts.isEmpty())
        return true;
    if (!m_databaseManager)
        return false;
    if (!m_databaseManager->beginTransaction()) {
        qWarning() << "ScriptModel::applyBatchScriptTitleColorsFromCloud - 开始事务失败";
        return false;
    }
    int successes = 0;
    int failures = 0;
    for (const QJsonValue &value : scripts) {
        const QJsonObject o = value.toObject();
        const int cloudId = intField(o, QStringLiteral("cloud_id"));
        const QString updatedAt = o.value(QStringLiteral("updated_at")).toString();
        const QString color = o.value(QStringLiteral("color")).toString();
        const QString textColor = o.value(QStringLiteral("text_color")).toString();
        if (cloudId < 1) {
            ++failures;
            continue;
        }
        QSqlQuery q(m_databaseManager->database());
        if (!updatedAt.isEmpty()) {
            q.prepare(QStringLiteral("UPDATE scripts SET color = :color, text_color = :text_color, "
                                     "updated_at = :updated_at WHERE cloud_id = :cloud_id"));
            q.bindValue(QStringLiteral(":updated_at"), updatedAt);
        } else {
            q.prepare(QStringLiteral("UPDATE scripts SET color = :color, text_color = :text_color, "
                                     "updated_at = CURRENT_TIMESTAMP WHERE cloud_id = :cloud_id"));
        }
        q.bindValue(QStringLiteral(":color"), color.isNull() ? QStringLiteral("") : color);
        q.bindValue(QStringLiteral(":text_color"), textColor.isNull() ? QStringLiteral("") : textColor);
        q.bindValue(QStringLiteral(":cloud_id"), cloudId);
        if (q.exec() && q.numRowsAffected() > 0) {
            ++successes;
        } else {
            qWarning() << "ScriptModel::applyBatchScriptTitleColorsFromCloud - 更新失败 cloud_id:" << cloudId
                       << q.lastError().text();
            ++failures;
        }
    }
    if (!m_databaseManager->commitTransaction()) {
        qCritical() << "ScriptModel::applyBatchScriptTitleColorsFromCloud - 事务提交失败";
        m_databaseManager->rollbackTransaction();
        return false;
    }
    if (successes > 0)
        clearScriptCache();
    return failures == 0;
}

bool ScriptModel::batchUpdateTitleColors(const char *operation, const QString &baseCondition,
                                         const QList<int> &categoryIds, const QString &field, const QString &value,
                                         bool onlyEmpty, int itemType)
{
    if (categoryIds.isEmpty())
        return true;
    // The column comes from this fixed pair, never from the caller's text.
    const bool textColumn = field == QLatin1String("text_color");
    const QString column = textColumn ? QStringLiteral("text_color") : QStringLiteral("color");

    QtDbAccessor::Transaction transaction(QtDbAccessor::database());
    if (!transaction.isActive()) {
        qWarning().noquote() << QStringLiteral("ScriptModel::%1 - 事务开始失败，跳过操作").arg(QLatin1String(operation));
        return false;
    }
    QStringList placeholders;
    placeholders.reserve(categoryIds.size());
    for (qsizetype i = 0; i < categoryIds.size(); ++i)
        placeholders.append(QStringLiteral(":cat%1").arg(i));
    QString sql = QStringLiteral("UPDATE scripts SET %1 = :value, updated_at = CURRENT_TIMESTAMP WHERE category_id IN (%2)")
                      .arg(column, placeholders.join(QStringLiteral(", ")))
        + baseCondition;
    if (itemType >= 0)
        sql += QStringLiteral(" AND item_type = :item_type");
    if (onlyEmpty)
        sql += QStringLiteral(" AND (%1 IS NULL OR %1 = '')").arg(column);

    QtDbAccessor::Query q;
    q.query().prepare(sql);
    q.query().bindValue(QStringLiteral(":value"), value.isNull() ? QStringLiteral("") : value);
    for (qsizetype i = 0; i < categoryIds.size(); ++i)
        q.query().bindValue(placeholders.at(i), categoryIds.at(i));
    if (itemType >= 0)
        q.query().bindValue(QStringLiteral(":item_type"), itemType);
    if (!q.query().exec()) {
        qWarning().noquote() << QStringLiteral("ScriptModel::%1 - 批量更新失败:").arg(QLatin1String(operation))
                             << q.query().lastError().text();
        return false;
    }
    if (!transaction.commit()) {
        qWarning().noquote() << QStringLiteral("ScriptModel::%1 - 事务提交失败").arg(QLatin1String(operation));
        return false;
    }
    noteCategoriesChanged(categoryIds);
    return true;
}

bool ScriptModel::batchUpdateScriptTitleColors(const QList<int> &categoryIds, const QString &field,
                                               const QString &value, bool onlyEmpty, int itemType)
{
    return batchUpdateTitleColors("batchUpdateScriptTitleColors", QString(), categoryIds, field, value, onlyEmpty,
                                  itemType);
}

bool ScriptModel::batchUpdateScriptTitleColorsForUnsyncedScripts(const QList<int> &categoryIds,
                                                                 const QString &field, const QString &value,
                                                                 bool onlyEmpty, int itemType)
{
    return batchUpdateTitleColors("batchUpdateScriptTitleColorsForUnsyncedScripts",
                                  QStringLiteral(" AND (cloud_id IS NULL OR cloud_id <= 0)"), categoryIds, field,
                                  value, onlyEmpty, itemType);
}
