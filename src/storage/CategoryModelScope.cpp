// Moving a group or a single category, with its scripts, into a team's scope
// or back to personal scope. Team rights are granted by the server, so every
// conversion needs the cloud: without a sync service nothing is converted.

#include "storage/CategoryModel.h"

#include "cloud/sync/CategorySyncHandler.h"
#include "cloud/sync/SyncService.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

bool runScopeStatement(QSqlDatabase &db, const QString &sql, const QVariant &team, const QString &time, int groupId,
                       const char *failureLog)
{
    QSqlQuery query(db);
    query.prepare(sql);
    query.addBindValue(team);
    query.addBindValue(time);
    query.addBindValue(groupId);
    if (!query.exec()) {
        qWarning().noquote() << failureLog << query.lastError().text();
        return false;
    }
    return true;
}

} // namespace

bool CategoryModel::convertCategoryGroupTeam(int groupId, int teamId)
{
    m_lastError.clear();
    if (!m_syncService || teamId < 1) {
        m_lastError = tr("同步服务不可用或团队ID无效");
        return false;
    }
    return convertCategoryGroupScope(groupId, teamId, "CategoryModel::convertCategoryGroupTeam");
}

bool CategoryModel::convertCategoryGroupPersonal(int groupId)
{
    m_lastError.clear();
    if (!m_syncService) {
        m_lastError = tr("同步服务不可用");
        return false;
    }
    return convertCategoryGroupScope(groupId, 0, "CategoryModel::convertCategoryGroupPersonal");
}

// The cloud converts the group first; only then do its rows here follow.
bool CategoryModel::convertCategoryGroupScope(int groupId, int teamId, const char *method)
{
    const CategoryGroup group = getCategoryGroupById(groupId);
    if (group.id < 1 || group.cloudId < 1) {
        m_lastError = tr("一级分组无效或未同步");
        qWarning().noquote() << method << "- 分组无效或未同步, localId:" << groupId;
        return false;
    }
    CategorySyncHandler *handler = categoryHandler();
    if (!handler) {
        m_lastError = tr("同步处理器不可用");
        return false;
    }
    const int userId = currentUserId();
    if (!handler->convertGroupScope(group.cloudId, teamId)) {
        takeCloudError(handler, tr("云端更新失败"));
        return false;
    }
    if (userChangedSince(userId, method))
        return false;
    const bool ok = applyCategoryGroupScopeLocal(groupId, teamId, handler->lastGroupUpdatedAt());
    if (!ok && m_lastError.isEmpty())
        m_lastError = tr("本地更新失败");
    return ok;
}

bool CategoryModel::applyCategoryGroupScopeLocal(int groupId, int teamId, const QString &updatedAt)
{
    QSqlDatabase db = database();
    if (!db.isOpen() || !db.transaction()) {
        qWarning().noquote() << "CategoryModel::applyCategoryGroupScopeLocal - 无法开启事务";
        return false;
    }
    QString time = updatedAt.trimmed();
    if (time.isEmpty())
        time = nowText();
    const QVariant team = idOrNull(teamId);

    const bool ok =
        runScopeStatement(db, QStringLiteral("UPDATE category_groups SET team_id = ?, updated_at = ? WHERE id = ?"),
                          team, time, groupId, "CategoryModel::applyCategoryGroupScopeLocal - 更新一级分组失败:")
        && runScopeStatement(db, QStringLiteral("UPDATE categories SET team_id = ?, updated_at = ? WHERE group_id = ?"),
                             team, time, groupId, "CategoryModel::applyCategoryGroupScopeLocal - 更新分类失败:")
        && runScopeStatement(db,
                             QStringLiteral("UPDATE scripts SET team_id = ?, updated_at = ? WHERE category_id IN "
                                            "(SELECT id FROM categories WHERE group_id = ?)"),
                             team, time, groupId, "CategoryModel::applyCategoryGroupScopeLocal - 更新话术失败:");
    if (!ok) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        qWarning().noquote() << "CategoryModel::applyCategoryGroupScopeLocal - 提交失败";
        db.rollback();
        return false;
    }
    return true;
}

bool CategoryModel::convertCategoryTeam(int categoryId, int teamId)
{
    return convertCategoryScope(categoryId, teamId, false);
}

bool CategoryModel::convertCategoryPersonal(int categoryId)
{
    return convertCategoryScope(categoryId, 0, true);
}

bool CategoryModel::convertCategoryScope(int categoryId, int teamId, bool toPersonal)
{
    const char *const method =
        toPersonal ? "CategoryModel::convertCategoryPersonal" : "CategoryModel::convertCategoryTeam";
    m_lastError.clear();

    // Team rights are the server's to grant: no scope change without the
    // cloud, and no conversion into a team that is not a team.
    if (!m_syncService || (!toPersonal && teamId < 1)) {
        m_lastError = toPersonal ? tr("同步服务不可用") : tr("同步服务不可用或团队ID无效");
        qWarning().noquote() << method << "- 无同步服务或团队ID无效，拒绝转换，ID:" << categoryId;
        return false;
    }

    Category record = getCategoryById(categoryId);
    if (record.id < 1) {
        m_lastError = tr("分类不存在");
        qWarning().noquote() << method << "- 分类不存在，ID:" << categoryId;
        return false;
    }
    record.teamId = toPersonal ? 0 : teamId;
    const int userId = currentUserId();
    if (!m_syncService->syncCategoryToCloud(record)) {
        takeCloudError(categoryHandler(), tr("云端更新失败"));
        qWarning().noquote() << method << "- 云端更新失败";
        return false;
    }
    if (userChangedSince(userId, method))
        return false;
    CategorySyncHandler *handler = categoryHandler();
    const QString updatedAt = handler ? handler->lastCategoryUpdatedAt() : QString();

    QSqlDatabase db = database();
    if (!db.isOpen() || !db.transaction()) {
        m_lastError = tr("无法开启本地事务");
        qWarning().noquote() << method << "- 无法开启事务";
        return false;
    }

    QSqlQuery categoryQuery(db);
    const QString teamValue = toPersonal ? QStringLiteral("NULL") : QStringLiteral(":team_id");
    categoryQuery.prepare(QStringLiteral("UPDATE categories SET team_id = %1, updated_at = %2 WHERE id = :id")
                              .arg(teamValue, updatedAt.isEmpty() ? QStringLiteral("CURRENT_TIMESTAMP")
                                                                  : QStringLiteral(":updated_at")));
    if (!toPersonal)
        categoryQuery.bindValue(QStringLiteral(":team_id"), idOrNull(teamId));
    if (!updatedAt.isEmpty())
        categoryQuery.bindValue(QStringLiteral(":updated_at"), updatedAt);
    categoryQuery.bindValue(QStringLiteral(":id"), categoryId);
    if (!categoryQuery.exec()) {
        m_lastError = tr("本地数据库更新失败");
        qWarning().noquote() << method << "- 本地数据库更新失败:" << categoryQuery.lastError().text();
        db.rollback();
        return false;
    }

    QSqlQuery scriptQuery(db);
    scriptQuery.prepare(
        QStringLiteral("UPDATE scripts SET team_id = %1 WHERE category_id = :category_id").arg(teamValue));
    if (!toPersonal)
        scriptQuery.bindValue(QStringLiteral(":team_id"), idOrNull(teamId));
    scriptQuery.bindValue(QStringLiteral(":category_id"), categoryId);
    if (!scriptQuery.exec()) {
        m_lastError = tr("更新分类下话术归属失败");
        qWarning().noquote() << method << "- 更新话术团队ID失败:" << scriptQuery.lastError().text();
        db.rollback();
        return false;
    }

    if (!db.commit()) {
        m_lastError = tr("本地事务提交失败");
        qWarning().noquote() << method << "- 事务提交失败";
        db.rollback();
        return false;
    }
    return true;
}
