#pragma once

#include "core/Category.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

class DatabaseManager;
class CloudService;

// Category and category-group writes to the cloud. Each operation waits for
// its own reply and leaves its results in the fields below for the caller.
// Operations are virtual so that tests can stand in a scripted cloud.
class CategorySyncHandler : public QObject {
    Q_OBJECT
public:
    explicit CategorySyncHandler(QObject *parent = nullptr);
    ~CategorySyncHandler() override;

    void setDatabaseManager(DatabaseManager *manager) { m_databaseManager = manager; }
    void setCloudService(CloudService *service) { m_cloudService = service; }

    virtual bool saveCategoryToCloud(const Category &category);
    bool syncCategoryToCloud(const Category &category) { return saveCategoryToCloud(category); }
    virtual bool deleteCategoryFromCloud(int localId, int cloudId);
    virtual bool moveCategoryInCloud(int localId, int cloudId, int offset);
    virtual bool updateAffectedCategoriesSortOrder(const QJsonArray &affected);

    virtual bool saveCategoryGroupToCloud(const CategoryGroup &group);
    virtual bool deleteCategoryGroupFromCloud(int localId, int cloudId);
    // Moves a group (with its categories and scripts) to a team, or back to
    // personal scope with targetTeamId 0.
    virtual bool convertGroupScope(int groupCloudId, int targetTeamId);

    int lastCategoryCloudId() const { return m_lastCategoryCloudId; }
    QString lastCategoryCreatedAt() const { return m_lastCategoryCreatedAt; }
    QString lastCategoryUpdatedAt() const { return m_lastCategoryUpdatedAt; }
    int lastCategorySortOrder() const { return m_lastCategorySortOrder; }
    QVariant lastCategoryTeamId() const { return m_lastCategoryTeamId; }
    int lastCategoryGroupId() const { return m_lastCategoryGroupId; }
    QString lastError() const { return m_lastError; }
    int lastGroupCloudId() const { return m_lastGroupCloudId; }
    QString lastGroupCreatedAt() const { return m_lastGroupCreatedAt; }
    QString lastGroupUpdatedAt() const { return m_lastGroupUpdatedAt; }
    int lastGroupSortOrder() const { return m_lastGroupSortOrder; }
    QVariant lastGroupTeamId() const { return m_lastGroupTeamId; }

signals:
    void categorySyncCompleted();
    void categorySyncFailed(const QString &error);

protected:
    DatabaseManager *m_databaseManager = nullptr;
    CloudService *m_cloudService = nullptr;

    int m_lastCategoryCloudId = 0;
    QString m_lastCategoryCreatedAt;
    QString m_lastCategoryUpdatedAt;
    int m_lastCategorySortOrder = 0;
    QVariant m_lastCategoryTeamId;
    int m_lastCategoryGroupId = 0;
    QString m_lastError;
    int m_lastGroupCloudId = 0;
    QString m_lastGroupCreatedAt;
    QString m_lastGroupUpdatedAt;
    int m_lastGroupSortOrder = 0;
    QVariant m_lastGroupTeamId;
};
