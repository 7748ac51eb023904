// Saving and deleting category groups. With a sync service the cloud is
// written first and the local row follows with the server's values.

#include "storage/CategoryModel.h"

#include "core/CreateRequestIds.h"

#include "cloud/sync/CategorySyncHandler.h"
#include "cloud/sync/SyncService.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

bool CategoryModel::saveCategoryGroup(const CategoryGroup &group)
{
    m_lastError.clear();
    if (group.name.trimmed().isEmpty())
        return false;

    CategoryGroup copy = group;
    const bool isNew = copy.id <= 0;
    if (isNew) {
        // A new group always goes after the existing ones.
        copy.sortOrder = maxGroupSortOrder() + 1;
    } else {
        const CategoryGroup stored = getCategoryGroupById(copy.id);
        if (stored.id < 1) {
            m_lastError = tr("一级分组不存在");
            qWarning().noquote() << "CategoryModel::saveCategoryGroup - 一级分组不存在，ID:" << copy.id;
            return false;
        }
        if (copy.cloudId < 1)
            copy.cloudId = stored.cloudId;
        if (copy.sortOrder < 1)
            copy.sortOrder = stored.sortOrder;
        // A save never takes a group out of its team; that is a scope
        // conversion.
        if (copy.teamId < 1 && stored.teamId > 0)
            copy.teamId = stored.teamId;
    }

    if (!m_syncService)
        return upsertCategoryGroupLocalOnly(copy);

    const int userId = currentUserId();
    // A retry of a new group after a time-out carries the same id (see CreateRequestIds).
    const QStringList action{copy.name, copy.shortName, copy.color, QString::number(copy.teamId)};
    const bool creating = copy.cloudId < 1;
    if (creating)
        copy.clientRequestId = CreateRequestIds::instance().idFor(QStringLiteral("group"), userId, action);
    if (!m_syncService->saveCategoryGroupToCloud(copy)) {
        takeCloudError(categoryHandler(), tr("云端保存失败"));
        qWarning().noquote() << "CategoryModel::saveCategoryGroup - 云端保存失败，已中止本地写入";
        return false;
    }
    if (creating)
        CreateRequestIds::instance().succeeded(QStringLiteral("group"), userId, action);
    if (userChangedSince(userId, "CategoryModel::saveCategoryGroup"))
        return false;
    CategorySyncHandler *handler = categoryHandler();
    const int serverCloudId = handler ? handler->lastGroupCloudId() : 0;
    if (serverCloudId < 1) {
        m_lastError = tr("云端未返回有效分组ID");
        qWarning().noquote() << "CategoryModel::saveCategoryGroup - 云端未返回有效 cloud_id";
        return false;
    }
    copy.cloudId = serverCloudId;
    if (handler->lastGroupSortOrder() >= 1)
        copy.sortOrder = handler->lastGroupSortOrder();
    const QVariant serverTeam = handler->lastGroupTeamId();
    if (serverTeam.isValid() && !serverTeam.isNull())
        copy.teamId = serverTeam.toInt();
    const QString serverCreatedAt = handler->lastGroupCreatedAt();
    const QString serverUpdatedAt = handler->lastGroupUpdatedAt();

    QSqlQuery query(database());
    if (isNew) {
        const QString now = nowText();
        const QString createdAt = serverCreatedAt.isEmpty() ? now : serverCreatedAt;
        const QString updatedAt = serverUpdatedAt.isEmpty() ? createdAt : serverUpdatedAt;
        query.prepare(QStringLiteral("INSERT INTO category_groups (name, short_name, color, sort_order, cloud_id, "
                                     "team_id, created_at, updated_at) VALUES (:name, :short_name, :color, "
                                     ":sort_order, :cloud_id, :team_id, :created_at, :updated_at)"));
        query.bindValue(QStringLiteral(":created_at"), createdAt);
        query.bindValue(QStringLiteral(":updated_at"), updatedAt);
    } else {
        query.prepare(QStringLiteral("UPDATE category_groups SET name = :name, short_name = :short_name, "
                                     "color = :color, sort_order = :sort_order, cloud_id = :cloud_id, "
                                     "team_id = :team_id, updated_at = %1 WHERE id = :id")
                          .arg(serverUpdatedAt.isEmpty() ? QStringLiteral("CURRENT_TIMESTAMP")
                                                         : QStringLiteral(":updated_at")));
        if (!serverUpdatedAt.isEmpty())
            query.bindValue(QStringLiteral(":updated_at"), serverUpdatedAt);
        query.bindValue(QStringLiteral(":id"), copy.id);
    }
    query.bindValue(QStringLiteral(":name"), copy.name.trimmed());
    query.bindValue(QStringLiteral(":short_name"), textValue(copy.shortName.trimmed()));
    query.bindValue(QStringLiteral(":color"), textValue(copy.color));
    query.bindValue(QStringLiteral(":sort_order"), copy.sortOrder);
    query.bindValue(QStringLiteral(":cloud_id"), copy.cloudId);
    query.bindValue(QStringLiteral(":team_id"), idOrNull(copy.teamId));
    if (!query.exec()) {
        if (isNew) {
            m_lastError = tr("本地新增一级分组失败");
            qWarning().noquote() << "CategoryModel::saveCategoryGroup - 云端成功后本地插入一级分组失败:"
                                 << query.lastError().text();
        } else {
            m_lastError = tr("本地更新一级分组失败");
            qWarning().noquote() << "CategoryModel::saveCategoryGroup - 云端成功后本地更新一级分组失败:"
                                 << query.lastError().text();
        }
        return false;
    }
    return true;
}

bool CategoryModel::upsertCategoryGroupLocalOnly(const CategoryGroup &group)
{
    if (group.id <= 0)
        return addCategoryGroupLocalOnly(group.name, group.shortName, group.color, group.sortOrder, group.cloudId,
                                         group.teamId);

    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE category_groups SET name = :name, short_name = :short_name, color = :color, "
                                 "sort_order = :sort_order, cloud_id = :cloud_id, team_id = :team_id, "
                                 "updated_at = CURRENT_TIMESTAMP WHERE id = :id"));
    query.bindValue(QStringLiteral(":name"), group.name.trimmed());
    query.bindValue(QStringLiteral(":short_name"), textValue(group.shortName.trimmed()));
    query.bindValue(QStringLiteral(":color"), textValue(group.color));
    query.bindValue(QStringLiteral(":sort_order"), group.sortOrder);
    query.bindValue(QStringLiteral(":cloud_id"), idOrNull(group.cloudId));
    query.bindValue(QStringLiteral(":team_id"), idOrNull(group.teamId));
    query.bindValue(QStringLiteral(":id"), group.id);
    if (!query.exec()) {
        qWarning().noquote() << "CategoryModel::upsertCategoryGroupLocalOnly - 更新一级分类失败:"
                             << query.lastError().text();
        return false;
    }
    return true;
}

bool CategoryModel::deleteCategoryGroup(int groupId)
{
    if (groupId < 1)
        return false;
    const CategoryGroup group = getCategoryGroupById(groupId);
    if (group.id < 1) {
        qWarning().noquote() << "CategoryModel::deleteCategoryGroup - 一级分组不存在，ID:" << groupId;
        return false;
    }
    if (m_syncService && group.cloudId > 0) {
        const int userId = currentUserId();
        if (!m_syncService->deleteCategoryGroupFromCloud(groupId, group.cloudId)) {
            qWarning().noquote() << "CategoryModel::deleteCategoryGroup - 云端删除失败，已中止本地删除";
            return false;
        }
        if (userChangedSince(userId, "CategoryModel::deleteCategoryGroup"))
            return false;
    }

    // Scripts, categories and the group go together or not at all.
    QSqlDatabase db = database();
    if (!db.isOpen() || !db.transaction())
        return false;
    struct Step
    {
        const char *sql;
        const char *placeholder;
        const char *failureLog;
    };
    static const Step steps[] = {
        {"DELETE FROM scripts WHERE category_id IN (SELECT id FROM categories WHERE group_id = :group_id)",
         ":group_id", "CategoryModel::deleteCategoryGroup - 删除分组下话术失败:"},
        {"DELETE FROM categories WHERE group_id = :group_id", ":group_id",
         "CategoryModel::deleteCategoryGroup - 删除分组下二级分类失败:"},
        {"DELETE FROM category_groups WHERE id = :id", ":id", "CategoryModel::deleteCategoryGroup - 删除一级分组失败:"},
    };
    for (const Step &step : steps) {
        QSqlQuery query(db);
        query.prepare(QString::fromUtf8(step.sql));
        query.bindValue(QString::fromLatin1(step.placeholder), groupId);
        if (!query.exec()) {
            qWarning().noquote() << step.failureLog << query.lastError().text();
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
