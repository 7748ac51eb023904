#pragma once

#include "core/Category.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class DatabaseManager;
class SyncService;
class CategorySyncHandler;
class QSqlQuery;

// Data access for the two tables that organise the library: category_groups
// (first-level groups) and categories (second-level categories, each holding
// scripts). Reads go straight to the database; writes go to the cloud first
// when a sync service is attached and change the local rows only after the
// cloud accepted them, with the values the server returned. Without a sync
// service the same writes change the local rows alone.
//
// GUI thread only, on the database manager's main connection. After a write
// returned false, lastError() holds the reason in words where there is one.
class CategoryModel : public QObject
{
    Q_OBJECT

public:
    explicit CategoryModel(DatabaseManager *databaseManager, QObject *parent = nullptr);
    ~CategoryModel() override;

    // Null switches every write back to the local-only path.
    void setSyncService(SyncService *service);
    QString lastError() const { return m_lastError; }

    // ---- Reads ----
    QList<Category> getAllCategories();
    QList<Category> getCategoriesByGroup(int groupId);
    Category getCategoryById(int id);           // id 0 when absent
    QList<CategoryGroup> getAllCategoryGroups();
    CategoryGroup getCategoryGroupById(int id); // id 0 when absent
    int getMaxSortOrderInGroup(int groupId);    // 0 for an empty group
    int getCategoryCount();

    // The default group, created ("默认分组") when no group qualifies; every
    // lookup also moves categories whose group is lost into it. -1 when no
    // group can be found or made.
    int getDefaultCategoryGroupId();
    bool assignUngroupedCategoriesToDefaultGroup(int groupId);

    // The group that holds the temporary AI category, created when missing;
    // -1 on failure.
    int getOrCreateAiTempCategoryGroupId();
    bool isAiTempCategoryGroup(int groupId);
    // The temporary AI group's name (compared after trimming).
    static QString aiTempGroupName();

    bool addCategoryGroupLocalOnly(const QString &name, const QString &shortName, const QString &color,
                                   int sortOrder, int cloudId, int teamId);

    static Category categoryFromQuery(const QSqlQuery &query);
    static CategoryGroup categoryGroupFromQuery(const QSqlQuery &query);

    // ---- Category writes ----
    bool addCategory(const QString &name, const QString &color, int sortOrder, int groupId);
    bool addCategoryLocalOnlyWithServerTime(const QString &name, const QString &color, int sortOrder, int cloudId,
                                            const QString &createdAt, const QString &updatedAt, int teamId,
                                            int groupId);
    // Inserts into the AI temporary group, with no cloud step.
    bool addCategoryLocalOnly(const QString &name, const QString &color, int sortOrder);
    // An empty name or colour, or a negative sort order or group id, leaves
    // that field as it is.
    bool updateCategory(int id, const QString &name, const QString &color, int sortOrder, int groupId);
    bool moveCategoryToGroup(int id, int groupId);
    bool moveCategoryUp(int id);
    bool moveCategoryDown(int id);
    bool moveCategory(int id, int offset);
    bool setCategoryColor(int id, const QString &color);
    bool deleteCategory(int id);
    bool deleteCategoryLocalWithCascade(int id);
    bool deleteCategoryLocalOnly(int id);

    // ---- Team and personal scope ----
    bool convertCategoryGroupTeam(int groupId, int teamId);
    bool convertCategoryGroupPersonal(int groupId);
    bool convertCategoryTeam(int categoryId, int teamId);
    bool convertCategoryPersonal(int categoryId);
    bool applyCategoryGroupScopeLocal(int groupId, int teamId, const QString &updatedAt);

    // ---- Group writes ----
    bool saveCategoryGroup(const CategoryGroup &group);
    bool upsertCategoryGroupLocalOnly(const CategoryGroup &group);
    bool deleteCategoryGroup(int groupId);

private:
    QSqlDatabase database() const;
    CategorySyncHandler *categoryHandler() const;
    bool groupExists(int groupId);
    int maxGroupSortOrder();
    bool convertCategoryScope(int categoryId, int teamId, bool toPersonal);
    bool convertCategoryGroupScope(int groupId, int teamId, const char *method);
    // The handler's last error becomes the model's, or fallback where it has none.
    void takeCloudError(const CategorySyncHandler *handler, const QString &fallback);
    // A cloud step waits with the event loop running, during which another
    // account may have been opened: its rows must not receive this write.
    int currentUserId() const;
    bool userChangedSince(int userId, const char *method);

    // Ids of 0 or below are stored as NULL.
    static QVariant idOrNull(int value);
    // Text columns hold '' rather than NULL for an empty text.
    static QString textValue(const QString &value);
    static QString nowText();

    DatabaseManager *m_databaseManager = nullptr;
    QPointer<SyncService> m_syncService;
    QString m_lastError;
};
