#pragma once

#include "cloud/ApiManager.h"
#include "core/Category.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class DatabaseManager;
class CloudService;

// Category and category-group writes to the cloud. Each operation waits for
// its own reply (never for "the next reply" of its endpoint) and leaves its
// results in the fields below for the caller; a wait that gives up also gives
// its request up. Operations are virtual so that tests can stand in a
// scripted cloud.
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

    // Scales the waits (10 s, 30 s for the scope conversion), for tests that
    // must cross them; 1.0 in the program.
    void setTimeScale(double scale) { m_timeScale = scale; }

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

private:
    // One blocking operation: its endpoint, wait and texts (the log lines of
    // a failure and of a user switch during the wait).
    struct Operation {
        ApiManager::ApiEndpoint endpoint = ApiManager::Categories;
        ApiManager::HttpMethod method = ApiManager::Post;
        int waitMs = 10000;
        QString timeoutText;
        const char *failurePrefix = "";
        const char *userSwitchMessage = "";
        bool touchesLastError = true;
    };
    // Handles the operation's own reply; sets *error on failure and returns
    // whether the operation succeeded. Runs only while the user of the open
    // database is the one the request was sent for.
    using ReplyHandler = std::function<bool(const ApiManager::Outcome &outcome, QString *error)>;

    bool validateDependencies() const;
    // Clears the last error and checks the dependencies; when they are not
    // ready, sets the last error and logs refusalLine.
    bool dependenciesReady(const char *refusalLine);
    // The blocking call shared by every operation. *timedOut tells the caller
    // that the wait gave up.
    bool runBlocking(const Operation &op, const QJsonObject &body, const ReplyHandler &onReply,
                     bool *timedOut = nullptr);
    bool sameUser(int userId) const;
    int groupCloudIdForLocalId(int localGroupId) const;
    int localGroupIdForCloudId(int cloudGroupId) const;
    void updateLocalCategory(int localId, int cloudId, const QString &createdAt, const QString &updatedAt,
                             const QVariant &teamId, int localGroupId);
    // Reads the envelope shared by the save and move replies: false with
    // *error set for a transport or business failure.
    static bool acceptEnvelope(const ApiManager::Outcome &outcome, const char *httpLine, QString *error);
    // Reads a delete reply that failed at the transport or HTTP level: a
    // target the cloud no longer has (a code of 400 or more whose message
    // names targetWord and "不存在") counts as deleted and returns true;
    // anything else sets *error and returns false.
    static bool acceptDeleteFailure(const ApiManager::Outcome &outcome, const char *targetWord, const char *goneLine,
                                    const char *failedLine, QString *error);

    double m_timeScale = 1.0;
};
