// Reads of categories and groups, the default group and the AI temporary group.
// The writes live in CategoryModelWrites.cpp (categories),
// CategoryModelGroups.cpp (groups) and CategoryModelScope.cpp (team scope).

#include "storage/CategoryModel.h"

#include "cloud/sync/CategorySyncHandler.h"
#include "cloud/sync/SyncService.h"
#include "storage/DatabaseManager.h"
#include "storage/QtDbAccessor.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

int intOrZero(const QVariant &value)
{
    return value.isNull() ? 0 : value.toInt();
}

} // namespace

// Full-width parentheses, no blank before them.
QString CategoryModel::aiTempGroupName()
{
    return QStringLiteral("AI分组（临时）");
}

CategoryModel::CategoryModel(DatabaseManager *databaseManager, QObject *parent)
    : QObject(parent)
    , m_databaseManager(databaseManager)
{
}

CategoryModel::~CategoryModel() = default;

void CategoryModel::setSyncService(SyncService *service)
{
    m_syncService = service;
}

QSqlDatabase CategoryModel::database() const
{
    return m_databaseManager ? m_databaseManager->database() : QSqlDatabase();
}

CategorySyncHandler *CategoryModel::categoryHandler() const
{
    return m_syncService ? m_syncService->categorySyncHandler() : nullptr;
}

void CategoryModel::takeCloudError(const CategorySyncHandler *handler, const QString &fallback)
{
    m_lastError = handler ? handler->lastError() : QString();
    if (m_lastError.isEmpty())
        m_lastError = fallback;
}

int CategoryModel::currentUserId() const
{
    return m_databaseManager ? m_databaseManager->currentUserId() : 0;
}

bool CategoryModel::userChangedSince(int userId, const char *method)
{
    if (currentUserId() == userId)
        return false;
    m_lastError = tr("用户已切换，操作已取消");
    qWarning().noquote() << method << "- 等待云端期间用户已切换，放弃本地写入";
    return true;
}

QVariant CategoryModel::idOrNull(int value)
{
    return value > 0 ? QVariant(value) : QVariant(QMetaType::fromType<int>());
}

QString CategoryModel::textValue(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// UTC, the basis of SQLite's CURRENT_TIMESTAMP that the other writes use:
// one basis in every column, converted for display only.
QString CategoryModel::nowText()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

Category CategoryModel::categoryFromQuery(const QSqlQuery &query)
{
    Category category;
    category.id = query.value(QStringLiteral("id")).toInt();
    category.name = query.value(QStringLiteral("name")).toString();
    category.color = query.value(QStringLiteral("color")).toString();
    category.groupId = intOrZero(query.value(QStringLiteral("group_id")));
    category.sortOrder = query.value(QStringLiteral("sort_order")).toInt();
    category.cloudId = intOrZero(query.value(QStringLiteral("cloud_id")));
    category.teamId = intOrZero(query.value(QStringLiteral("team_id")));
    category.createdAt = query.value(QStringLiteral("created_at")).toDateTime();
    category.updatedAt = query.value(QStringLiteral("updated_at")).toDateTime();
    return category;
}

CategoryGroup CategoryModel::categoryGroupFromQuery(const QSqlQuery &query)
{
    CategoryGroup group;
    group.id = query.value(QStringLiteral("id")).toInt();
    group.name = query.value(QStringLiteral("name")).toString();
    if (group.name.trimmed().isEmpty())
        group.name = tr("默认分类");
    group.shortName = query.value(QStringLiteral("short_name")).toString();
    group.color = query.value(QStringLiteral("color")).toString();
    group.sortOrder = query.value(QStringLiteral("sort_order")).toInt();
    group.cloudId = intOrZero(query.value(QStringLiteral("cloud_id")));
    group.teamId = intOrZero(query.value(QStringLiteral("team_id")));
    group.createdAt = query.value(QStringLiteral("created_at")).toDateTime();
    group.updatedAt = query.value(QStringLiteral("updated_at")).toDateTime();
    return group;
}

QList<Category> CategoryModel::getAllCategories()
{
    QList<Category> categories;
    if (!m_databaseManager)
        return categories;
    QSqlQuery query;
    QSqlError error;
    if (!m_databaseManager->executeSql(
            QStringLiteral("SELECT id, name, color, group_id, sort_order, cloud_id, team_id, created_at, "
                           "updated_at FROM categories ORDER BY sort_order ASC, id ASC"),
            &query, &error)) {
        qWarning().noquote() << "CategoryModel::getAllCategories - 查询所有分类失败:" << error.text();
        return categories;
    }
    while (query.next())
        categories.append(categoryFromQuery(query));
    return categories;
}

QList<Category> CategoryModel::getCategoriesByGroup(int groupId)
{
    QList<Category> categories;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT id, name, color, group_id, sort_order, cloud_id, team_id, created_at, "
                                 "updated_at FROM categories WHERE group_id = :group_id "
                                 "ORDER BY sort_order ASC, id ASC"));
    query.bindValue(QStringLiteral(":group_id"), groupId);
    if (!query.exec()) {
        qWarning().noquote() << "CategoryModel::getCategoriesByGroup - 按分组查询分类失败:"
                             << query.lastError().text();
        return categories;
    }
    while (query.next())
        categories.append(categoryFromQuery(query));
    return categories;
}

Category CategoryModel::getCategoryById(int id)
{
    QtDbAccessor::Query accessor;
    QSqlQuery &query = accessor.query();
    query.prepare(QStringLiteral("SELECT id, name, color, group_id, sort_order, cloud_id, team_id, created_at, "
                                 "updated_at FROM categories WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (accessor.exec(QStringLiteral("查询分类")) && query.next())
        return categoryFromQuery(query);
    return Category();
}

QList<CategoryGroup> CategoryModel::getAllCategoryGroups()
{
    QList<CategoryGroup> groups;
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT id, name, short_name, color, sort_order, cloud_id, team_id, created_at, "
                                   "updated_at FROM category_groups ORDER BY sort_order ASC, id ASC"))) {
        qWarning().noquote() << "CategoryModel::getAllCategoryGroups - 查询一级分类分组失败:"
                             << query.lastError().text();
        return groups;
    }
    while (query.next())
        groups.append(categoryGroupFromQuery(query));
    return groups;
}

CategoryGroup CategoryModel::getCategoryGroupById(int id)
{
    QtDbAccessor::Query accessor;
    QSqlQuery &query = accessor.query();
    query.prepare(QStringLiteral("SELECT id, name, short_name, color, sort_order, cloud_id, team_id, created_at, "
                                 "updated_at FROM category_groups WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (accessor.exec(QStringLiteral("查询一级分类")) && query.next())
        return categoryGroupFromQuery(query);
    return CategoryGroup();
}

bool CategoryModel::groupExists(int groupId)
{
    return groupId > 0 && getCategoryGroupById(groupId).id > 0;
}

int CategoryModel::getMaxSortOrderInGroup(int groupId)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT MAX(sort_order) FROM categories WHERE group_id = :group_id"));
    query.bindValue(QStringLiteral(":group_id"), groupId);
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

int CategoryModel::getCategoryCount()
{
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) as count FROM categories")) || !query.next())
        return 0;
    return query.value(QStringLiteral("count")).toInt();
}

int CategoryModel::maxGroupSortOrder()
{
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT MAX(sort_order) FROM category_groups")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

int CategoryModel::getDefaultCategoryGroupId()
{
    const QSqlDatabase db = database();
    int groupId = -1;

    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT id FROM category_groups WHERE name IN ('默认分类','默认分组') "
                                     "ORDER BY sort_order ASC, id ASC LIMIT 1"));
        if (query.exec() && query.next())
            groupId = query.value(0).toInt();
    }
    if (groupId < 1) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT id FROM category_groups WHERE TRIM(name) <> :ai_temp "
                                     "ORDER BY sort_order ASC, id ASC LIMIT 1"));
        query.bindValue(QStringLiteral(":ai_temp"), aiTempGroupName());
        if (query.exec() && query.next())
            groupId = query.value(0).toInt();
    }
    if (groupId < 1) {
        groupId = -1;
        if (addCategoryGroupLocalOnly(QStringLiteral("默认分组"), QString(), QString(), 1, 0, 0)) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT id FROM category_groups ORDER BY id DESC LIMIT 1")) && query.next())
                groupId = query.value(0).toInt();
        }
    }
    if (groupId < 1)
        return -1;

    assignUngroupedCategoriesToDefaultGroup(groupId);
    return groupId;
}

bool CategoryModel::assignUngroupedCategoriesToDefaultGroup(int groupId)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE categories SET group_id = :group_id WHERE group_id IS NULL OR group_id <= 0 "
                                 "OR group_id NOT IN (SELECT id FROM category_groups)"));
    query.bindValue(QStringLiteral(":group_id"), groupId);
    if (!query.exec()) {
        qWarning().noquote() << "CategoryModel::assignUngroupedCategoriesToDefaultGroup - 更新历史分类分组失败:"
                             << query.lastError().text();
        return false;
    }
    return true;
}

int CategoryModel::getOrCreateAiTempCategoryGroupId()
{
    const QSqlDatabase db = database();
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT id FROM category_groups WHERE TRIM(name) = :n ORDER BY id ASC LIMIT 1"));
        query.bindValue(QStringLiteral(":n"), aiTempGroupName());
        if (query.exec() && query.next())
            return query.value(0).toInt();
    }
    // Sort order 0 puts the new group after every existing one.
    if (!addCategoryGroupLocalOnly(aiTempGroupName(), QStringLiteral("AI"), QStringLiteral("#94A3B8"), 0, 0, 0))
        return -1;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id FROM category_groups WHERE TRIM(name) = :n ORDER BY id DESC LIMIT 1"));
    query.bindValue(QStringLiteral(":n"), aiTempGroupName());
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

bool CategoryModel::isAiTempCategoryGroup(int groupId)
{
    if (groupId < 1)
        return false;
    const CategoryGroup group = getCategoryGroupById(groupId);
    return group.id > 0 && group.name.trimmed() == aiTempGroupName();
}

bool CategoryModel::addCategoryGroupLocalOnly(const QString &name, const QString &shortName, const QString &color,
                                              int sortOrder, int cloudId, int teamId)
{
    if (name.trimmed().isEmpty())
        return false;
    if (sortOrder < 1)
        sortOrder = maxGroupSortOrder() + 1;

    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO category_groups (name, short_name, color, sort_order, cloud_id, team_id, "
                                 "created_at, updated_at) VALUES (:name, :short_name, :color, :sort_order, :cloud_id, "
                                 ":team_id, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)"));
    query.bindValue(QStringLiteral(":name"), name.trimmed());
    query.bindValue(QStringLiteral(":short_name"), textValue(shortName.trimmed()));
    query.bindValue(QStringLiteral(":color"), textValue(color));
    query.bindValue(QStringLiteral(":sort_order"), sortOrder);
    query.bindValue(QStringLiteral(":cloud_id"), idOrNull(cloudId));
    query.bindValue(QStringLiteral(":team_id"), idOrNull(teamId));
    if (!query.exec()) {
        qWarning().noquote() << "CategoryModel::addCategoryGroupLocalOnly - 保存一级分类失败:"
                             << query.lastError().text();
        return false;
    }
    return true;
}
