// Category writes: add, change, move between groups, move a step, colour and
// delete. With a sync service the cloud is written first and the local row
// follows with the server's values; without one only the local row changes.

#include "storage/CategoryModel.h"

#include "core/CreateRequestIds.h"

#include "cloud/sync/CategorySyncHandler.h"
#include "cloud/sync/SyncService.h"
#include "storage/QtDbAccessor.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

bool CategoryModel::addCategory(const QString &name, const QString &color, int sortOrder, int groupId)
{
    m_lastError.clear();
    if (name.isEmpty())
        return false;
    if (groupId < 1) {
        m_lastError = tr("目标一级分组无效");
        qWarning().noquote() << "CategoryModel::addCategory - 需要有效的一级分组 id";
        return false;
    }
    // A category under a group that has no row would be invisible until the
    // next default-group lookup moved it elsewhere: refuse it.
    const CategoryGroup group = getCategoryGroupById(groupId);
    if (group.id < 1) {
        m_lastError = tr("一级分组不存在");
        qWarning().noquote() << "CategoryModel::addCategory - 一级分组不存在，ID:" << groupId;
        return false;
    }
    const int teamId = group.teamId;
    if (sortOrder < 1)
        sortOrder = getMaxSortOrderInGroup(groupId) + 1;

    if (!m_syncService) {
        const QString updatedAt = nowText();
        const QString createdAt = nowText();
        if (!addCategoryLocalOnlyWithServerTime(name, color, sortOrder, 0, createdAt, updatedAt, teamId, groupId)) {
            m_lastError = tr("本地保存分类失败");
            return false;
        }
        return true;
    }

    Category record;
    record.name = name;
    record.color = color;
    record.groupId = groupId;
    record.sortOrder = sortOrder;
    record.teamId = teamId;
    const int userId = currentUserId();
    // A retry after a time-out is the same action: the same id lets the cloud
    // answer with the category it may already have made.
    const QStringList action{QString::number(groupId), name, color};
    record.clientRequestId = CreateRequestIds::instance().idFor(QStringLiteral("category"), userId, action);

    CategorySyncHandler *handler = categoryHandler();
    if (!m_syncService->saveCategoryToCloud(record)) {
        takeCloudError(handler, tr("云端保存失败"));
        qWarning().noquote() << "CategoryModel::addCategory - 云端保存失败，停止操作";
        return false;
    }
    CreateRequestIds::instance().succeeded(QStringLiteral("category"), userId, action);
    if (userChangedSince(userId, "CategoryModel::addCategory"))
        return false;
    handler = categoryHandler();
    if (!handler) {
        // The service accepted the category but cannot tell its values.
        m_lastError = tr("同步处理器不可用");
        qWarning().noquote() << "CategoryModel::addCategory - 同步处理器不可用，无法读取云端结果";
        return false;
    }

    const int serverSortOrder = handler->lastCategorySortOrder();
    const QVariant serverTeam = handler->lastCategoryTeamId();
    const int serverGroup = handler->lastCategoryGroupId();
    if (!addCategoryLocalOnlyWithServerTime(name, color, serverSortOrder >= 1 ? serverSortOrder : sortOrder,
                                            handler->lastCategoryCloudId(), handler->lastCategoryCreatedAt(),
                                            handler->lastCategoryUpdatedAt(),
                                            serverTeam.isNull() ? 0 : serverTeam.toInt(),
                                            serverGroup >= 1 ? serverGroup : groupId)) {
        m_lastError = tr("云端已保存，但本地写入分类失败");
        return false;
    }
    return true;
}

bool CategoryModel::addCategoryLocalOnlyWithServerTime(const QString &name, const QString &color, int sortOrder,
                                                       int cloudId, const QString &createdAt,
                                                       const QString &updatedAt, int teamId, int groupId)
{
    if (groupId <= 0)
        groupId = getDefaultCategoryGroupId();
    if (!groupExists(groupId)) {
        qWarning().noquote() << "CategoryModel::addCategoryLocalOnlyWithServerTime - 一级分组不存在，ID:" << groupId;
        return false;
    }

    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO categories (name, color, group_id, sort_order, cloud_id, team_id, "
                                 "created_at, updated_at) VALUES (:name, :color, :group_id, :sort_order, :cloud_id, "
                                 ":team_id, :created_at, :updated_at)"));
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":color"), textValue(color));
    query.bindValue(QStringLiteral(":group_id"), groupId);
    query.bindValue(QStringLiteral(":sort_order"), sortOrder);
    query.bindValue(QStringLiteral(":cloud_id"), cloudId);
    query.bindValue(QStringLiteral(":team_id"), idOrNull(teamId));
    query.bindValue(QStringLiteral(":created_at"), createdAt);
    query.bindValue(QStringLiteral(":updated_at"), updatedAt);
    if (!query.exec()) {
        qCritical().noquote() << "CategoryModel::addCategoryLocalOnlyWithServerTime - 保存失败:"
                              << query.lastError().text();
        return false;
    }
    return true;
}

bool CategoryModel::addCategoryLocalOnly(const QString &name, const QString &color, int sortOrder)
{
    if (name.isEmpty())
        return false;
    const int groupId = getOrCreateAiTempCategoryGroupId();
    if (groupId < 1) {
        qWarning().noquote() << "CategoryModel::addCategoryLocalOnly - 无法创建或获取 AI 临时一级分组";
        return false;
    }
    if (sortOrder < 1)
        sortOrder = getMaxSortOrderInGroup(groupId) + 1;

    QtDbAccessor::Query accessor;
    QSqlQuery &query = accessor.query();
    query.prepare(QStringLiteral("INSERT INTO categories (name, color, group_id, sort_order, cloud_id, created_at, "
                                 "updated_at) VALUES (:name, :color, :group_id, :sort_order, NULL, CURRENT_TIMESTAMP, "
                                 "CURRENT_TIMESTAMP)"));
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":color"), textValue(color));
    query.bindValue(QStringLiteral(":group_id"), groupId);
    query.bindValue(QStringLiteral(":sort_order"), sortOrder);
    return accessor.exec(QStringLiteral("本地添加分类"));
}

bool CategoryModel::updateCategory(int id, const QString &name, const QString &color, int sortOrder, int groupId)
{
    m_lastError.clear();

    Category record = getCategoryById(id);
    if (record.id < 1) {
        m_lastError = tr("分类不存在");
        qWarning().noquote() << "CategoryModel::updateCategory - 分类不存在，ID:" << id;
        return false;
    }
    const int oldTeamId = record.teamId;

    if (!name.isEmpty())
        record.name = name;
    if (!color.isEmpty())
        record.color = color;
    if (sortOrder >= 0)
        record.sortOrder = sortOrder;
    if (groupId >= 0)
        record.groupId = groupId;

    bool groupFound = false;
    if (groupId > 0) {
        const CategoryGroup group = getCategoryGroupById(groupId);
        if (group.id < 1) {
            m_lastError = tr("目标一级分组不存在");
            qWarning().noquote() << "CategoryModel::updateCategory - 目标一级分组不存在，ID:" << groupId;
            return false;
        }
        groupFound = true;
        record.teamId = group.teamId;
    }
    const bool teamChanges = groupFound && record.teamId != oldTeamId;

    QStringList items;
    if (!name.isEmpty())
        items << QStringLiteral("name = :name");
    if (!color.isEmpty())
        items << QStringLiteral("color = :color");
    if (sortOrder >= 0)
        items << QStringLiteral("sort_order = :sort_order");
    if (groupId >= 0)
        items << QStringLiteral("group_id = :group_id");
    if (groupFound)
        items << QStringLiteral("team_id = :team_id");

    auto bindItems = [&](QSqlQuery &query) {
        if (!name.isEmpty())
            query.bindValue(QStringLiteral(":name"), name);
        if (!color.isEmpty())
            query.bindValue(QStringLiteral(":color"), textValue(color));
        if (sortOrder >= 0)
            query.bindValue(QStringLiteral(":sort_order"), sortOrder);
        if (groupId >= 0)
            query.bindValue(QStringLiteral(":group_id"), groupId);
        if (groupFound)
            query.bindValue(QStringLiteral(":team_id"), idOrNull(record.teamId));
        query.bindValue(QStringLiteral(":id"), id);
    };

    if (!m_syncService) {
        if (items.isEmpty())
            return true;
        // Team membership is granted by the server; without it a move must
        // not carry a category into or out of a team.
        if (teamChanges) {
            m_lastError = tr("同步服务不可用，无法变更团队归属");
            qWarning().noquote() << "CategoryModel::updateCategory - 无同步服务，拒绝变更团队归属，ID:" << id;
            return false;
        }
        QSqlQuery query(database());
        query.prepare(QStringLiteral("UPDATE categories SET ") + items.join(QStringLiteral(", "))
                      + QStringLiteral(", updated_at = CURRENT_TIMESTAMP WHERE id = :id"));
        bindItems(query);
        if (!query.exec()) {
            m_lastError = tr("本地更新分类失败");
            qWarning().noquote() << "CategoryModel::updateCategory - 更新分类失败:" << query.lastError().text();
            return false;
        }
    } else {
        record.clientRequestId.clear();
        const int userId = currentUserId();
        if (!m_syncService->syncCategoryToCloud(record)) {
            takeCloudError(categoryHandler(), tr("云端更新失败"));
            qWarning().noquote() << "CategoryModel::updateCategory - 云端更新失败";
            return false;
        }
        if (userChangedSince(userId, "CategoryModel::updateCategory"))
            return false;
        CategorySyncHandler *handler = categoryHandler();
        const QString serverUpdatedAt = handler ? handler->lastCategoryUpdatedAt() : QString();
        items << (serverUpdatedAt.isEmpty() ? QStringLiteral("updated_at = CURRENT_TIMESTAMP")
                                            : QStringLiteral("updated_at = :updated_at"));
        QSqlQuery query(database());
        query.prepare(QStringLiteral("UPDATE categories SET ") + items.join(QStringLiteral(", "))
                      + QStringLiteral(" WHERE id = :id"));
        bindItems(query);
        if (!serverUpdatedAt.isEmpty())
            query.bindValue(QStringLiteral(":updated_at"), serverUpdatedAt);
        if (!query.exec()) {
            m_lastError = tr("本地数据库同步失败");
            qWarning().noquote() << "CategoryModel::updateCategory - 本地数据库同步失败:" << query.lastError().text();
            return false;
        }
    }

    // The scripts of the category follow it into the team of its new group.
    if (!teamChanges)
        return true;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE scripts SET team_id = :team_id WHERE category_id = :category_id"));
    query.bindValue(QStringLiteral(":team_id"), idOrNull(record.teamId));
    query.bindValue(QStringLiteral(":category_id"), id);
    if (!query.exec()) {
        m_lastError = tr("分类已更新，但同步话术归属失败");
        qWarning().noquote() << "CategoryModel::updateCategory - 同步话术 team_id 失败:" << query.lastError().text();
        return false;
    }
    return true;
}

bool CategoryModel::moveCategoryToGroup(int id, int groupId)
{
    m_lastError.clear();
    if (groupId <= 0) {
        m_lastError = tr("目标一级分组无效");
        return false;
    }
    const Category category = getCategoryById(id);
    if (category.id < 1) {
        m_lastError = tr("分类不存在");
        return false;
    }
    if (category.groupId == groupId)
        return true;
    // The moved category goes to the end of the target group.
    return updateCategory(id, QString(), QString(), getMaxSortOrderInGroup(groupId) + 1, groupId);
}

bool CategoryModel::moveCategoryUp(int id)
{
    return moveCategory(id, -1);
}

bool CategoryModel::moveCategoryDown(int id)
{
    return moveCategory(id, 1);
}

bool CategoryModel::moveCategory(int id, int offset)
{
    if (!m_syncService) {
        qWarning().noquote() << "CategoryModel::moveCategory - 没有同步服务，无法移动分类";
        return false;
    }
    const Category category = getCategoryById(id);
    if (category.id < 1) {
        qWarning().noquote() << "CategoryModel::moveCategory - 分类不存在，ID:" << id;
        return false;
    }
    if (category.cloudId < 1) {
        qWarning().noquote() << "CategoryModel::moveCategory - 分类没有cloud_id，无法移动，ID:" << id;
        return false;
    }
    const int userId = currentUserId();
    if (!m_syncService->moveCategoryInCloud(id, category.cloudId, offset)) {
        qWarning().noquote() << "CategoryModel::moveCategory - 云端移动失败";
        return false;
    }
    if (userChangedSince(userId, "CategoryModel::moveCategory"))
        return false;
    CategorySyncHandler *handler = categoryHandler();
    const int newSortOrder = handler ? handler->lastCategorySortOrder() : -1;
    const QString updatedAt = handler ? handler->lastCategoryUpdatedAt() : QString();
    if (newSortOrder < 0) {
        // The cloud move stands; the local row waits for the next sync.
        qWarning().noquote() << "CategoryModel::moveCategory - 服务器未返回有效的排序值，跳过本地更新";
        return true;
    }

    QSqlQuery query(database());
    if (!updatedAt.isEmpty()) {
        query.prepare(QStringLiteral(
            "UPDATE categories SET sort_order = :sort_order, updated_at = :updated_at WHERE id = :id"));
        query.bindValue(QStringLiteral(":updated_at"), updatedAt);
    } else {
        query.prepare(QStringLiteral(
            "UPDATE categories SET sort_order = :sort_order, updated_at = CURRENT_TIMESTAMP WHERE id = :id"));
    }
    query.bindValue(QStringLiteral(":sort_order"), newSortOrder);
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        qWarning().noquote() << "CategoryModel::moveCategory - 本地数据库同步失败:" << query.lastError().text();
        return false;
    }
    return true;
}

bool CategoryModel::setCategoryColor(int id, const QString &color)
{
    if (m_syncService) {
        Category record = getCategoryById(id);
        if (record.id > 0) {
            record.color = color;
            const int userId = currentUserId();
            if (!m_syncService->syncCategoryToCloud(record)) {
                qWarning().noquote() << "CategoryModel::setCategoryColor - 云端更新失败";
                return false;
            }
            if (userChangedSince(userId, "CategoryModel::setCategoryColor"))
                return false;
            CategorySyncHandler *handler = categoryHandler();
            const QString updatedAt = handler ? handler->lastCategoryUpdatedAt() : QString();
            if (!updatedAt.isEmpty()) {
                QSqlQuery query(database());
                query.prepare(QStringLiteral(
                    "UPDATE categories SET color = :color, updated_at = :updated_at WHERE id = :id"));
                query.bindValue(QStringLiteral(":color"), textValue(color));
                query.bindValue(QStringLiteral(":updated_at"), updatedAt);
                query.bindValue(QStringLiteral(":id"), id);
                if (!query.exec()) {
                    qWarning().noquote() << "CategoryModel::setCategoryColor - 更新分类颜色失败:"
                                         << query.lastError().text();
                    return false;
                }
                return true;
            }
        }
    }

    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE categories SET color = :color, updated_at = CURRENT_TIMESTAMP WHERE id = :id"));
    query.bindValue(QStringLiteral(":color"), textValue(color));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        qWarning().noquote() << "CategoryModel::setCategoryColor - 更新分类颜色失败:" << query.lastError().text();
        return false;
    }
    return true;
}

bool CategoryModel::deleteCategory(int id)
{
    if (m_syncService) {
        const Category category = getCategoryById(id);
        if (category.id < 1) {
            qWarning().noquote() << "CategoryModel::deleteCategory - 分类不存在，ID:" << id;
            return false;
        }
        const int userId = currentUserId();
        if (category.cloudId >= 1 && !m_syncService->deleteCategoryFromCloud(id, category.cloudId)) {
            qWarning().noquote() << "CategoryModel::deleteCategory - 云端删除失败";
            return false;
        }
        if (userChangedSince(userId, "CategoryModel::deleteCategory"))
            return false;
    }
    return deleteCategoryLocalWithCascade(id);
}

bool CategoryModel::deleteCategoryLocalWithCascade(int id)
{
    QSqlDatabase db = database();
    if (!db.isOpen() || !db.transaction()) {
        qWarning().noquote() << "CategoryModel::deleteCategoryLocalWithCascade - 无法开启事务";
        return false;
    }
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM scripts WHERE category_id = :id"));
        query.bindValue(QStringLiteral(":id"), id);
        if (!query.exec()) {
            qWarning().noquote() << "CategoryModel::deleteCategoryLocalWithCascade - 删除话术失败:"
                                 << query.lastError().text();
            db.rollback();
            return false;
        }
    }
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM categories WHERE id = :id"));
        query.bindValue(QStringLiteral(":id"), id);
        if (!query.exec()) {
            qWarning().noquote() << "CategoryModel::deleteCategoryLocalWithCascade - 删除分类失败:"
                                 << query.lastError().text();
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

bool CategoryModel::deleteCategoryLocalOnly(int id)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM categories WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        qWarning().noquote() << "CategoryModel::deleteCategoryLocalOnly - 本地删除分类失败:"
                             << query.lastError().text();
        return false;
    }
    return true;
}
