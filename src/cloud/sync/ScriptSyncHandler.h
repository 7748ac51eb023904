#pragma once

#include "core/Script.h"

#include "cloud/ApiManager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class DatabaseManager;
class CloudService;
class ImageUploadService;
class ScriptModel;

// Uploads script saves, deletes and moves to the cloud and reports the
// server's results back to the script model. Every request is followed by its
// own reply (request identities), so a delete's reply can never end a save's
// wait. Operations are virtual so that tests can stand in a scripted cloud.
class ScriptSyncHandler : public QObject {
    Q_OBJECT
public:
    explicit ScriptSyncHandler(QObject *parent = nullptr);
    ~ScriptSyncHandler() override;

    void setDatabaseManager(DatabaseManager *manager) { m_databaseManager = manager; }
    void setCloudService(CloudService *service) { m_cloudService = service; }
    void setImageUploadService(ImageUploadService *service) { m_imageUploadService = service; }
    // Keeps a guarded, non-owning reference: it reads null once the model is
    // destroyed, so late cloud replies never reach a dead model.
    void setScriptModel(ScriptModel *model);
    ScriptModel *scriptModel() const;

    // Creates (no cloud id) or updates the script in the cloud and waits for
    // the reply; true only when the cloud accepted it.
    virtual bool saveScriptToCloud(const Script &script, bool reorder);
    bool saveScriptToCloud(const Script &script) { return saveScriptToCloud(script, false); }
    // Sends the delete without waiting; the outcome reaches the script model
    // through onCloudDeleteSuccess / onCloudDeleteFailed.
    virtual void deleteScriptFromCloud(int localId, int cloudId);
    // Moves one script, or a bookmark row with the scripts it heads, to a
    // category; a negative targetSortOrder leaves the position to the cloud.
    // The outcome arrives as scriptMoveCompleted / bookmarkSectionMoveCompleted
    // followed by scriptSyncCompleted, or as scriptSyncFailed.
    virtual void moveScript(int cloudId, int targetCloudCategoryId, int sourceSortOrder, int targetSortOrder);
    virtual void moveBookmarkSection(int bookmarkCloudId, int targetCloudCategoryId, int sourceSortOrder,
                                     int targetSortOrder);

    // Scales the save's waits (90 s limit, 5 s slow warning), for tests that
    // must cross them; 1.0 in the program.
    void setTimeScale(double scale) { m_timeScale = scale; }

    QString lastError() const { return m_lastError; }
    int lastCloudId() const { return m_lastCloudId; }
    int lastSortOrder() const { return m_lastSortOrder; }
    QString lastCreatedAt() const { return m_lastCreatedAt; }
    QString lastUpdatedAt() const { return m_lastUpdatedAt; }
    QJsonArray lastAffectedScripts() const { return m_lastAffectedScripts; }
    QVariant lastTeamId() const { return m_lastTeamId; }

signals:
    void scriptSyncCompleted();
    void scriptSyncFailed(const QString &error);
    void scriptMoveCompleted(int scriptId, int newCategoryId, int newSortOrder, const QJsonArray &affectedScripts,
                             const QJsonArray &targetAffectedScripts);
    void bookmarkSectionMoveCompleted(const QJsonArray &movedScripts, const QJsonArray &sourceAffectedScripts,
                                      const QJsonArray &targetAffectedScripts);
    void scriptSyncStarted();
    void scriptSyncSlowWarning(int elapsedMs);

protected:
    DatabaseManager *m_databaseManager = nullptr;
    CloudService *m_cloudService = nullptr;
    ImageUploadService *m_imageUploadService = nullptr;
    QPointer<ScriptModel> m_scriptModel;

    QString m_lastError;
    bool m_lastSuccess = false;
    int m_lastCloudId = 0;
    int m_lastSortOrder = 0;
    QString m_lastCreatedAt;
    QString m_lastUpdatedAt;
    QJsonArray m_lastAffectedScripts;
    QVariant m_lastTeamId;
    int m_pendingDeleteCloudId = 0;

private:
    // What the handler keeps about one request until its reply is handled.
    struct Pending {
        ApiManager::ApiEndpoint endpoint = ApiManager::SaveScripts;
        int userId = 0;       // user of the open database when the request was sent
        int cloudId = 0;      // the script a delete was sent for
    };
    // Results of one save reply, copied into the members when the save returns.
    struct SaveResults {
        int cloudId = 0;
        int sortOrder = 0;
        QString createdAt;
        QString updatedAt;
        QJsonArray affectedScripts;
        QVariant teamId;
    };

    int getCategoryCloudId(int localCategoryId) const;
    static bool isRemoteTargetMissing(const QJsonObject &reply);
    int currentUserId() const;
    bool sameUser(const Pending &pending) const;
    ApiManager::RequestId send(ApiManager::ApiEndpoint endpoint, ApiManager::HttpMethod method,
                               const QJsonObject &body, const Pending &pending);
    // Handles the reply of one request; a save's results go to saveResults.
    // True when it counts as a success.
    bool onScriptSyncResponse(const Pending &pending, const ApiManager::Outcome &outcome, SaveResults *saveResults);
    void applyAffectedScripts(const Pending &pending, const QJsonArray &affected);
    void scheduleDeleteSuccess(const Pending &pending);
    void scheduleDeleteFailure(const Pending &pending, const QString &error);
    // The body of a move ({idKey: cloudId}, the target category and sort
    // orders, the device) sent to endpoint; noApiLine is logged when no API
    // client exists.
    void sendMove(ApiManager::ApiEndpoint endpoint, const QString &idKey, int cloudId, int targetCloudCategoryId,
                  int sourceSortOrder, int targetSortOrder, const char *noApiLine);

    double m_timeScale = 1.0;
};
