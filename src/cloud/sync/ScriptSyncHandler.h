#pragma once

#include "core/Script.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class DatabaseManager;
class CloudService;
class ImageUploadService;
class ScriptModel;

// Uploads script saves and deletes to the cloud and reports the server's
// results back to the script model. Operations are virtual so that tests can
// stand in a scripted cloud.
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

    QString lastError() const { return m_lastError; }
    int lastCloudId() const { return m_lastCloudId; }
    int lastSortOrder() const { return m_lastSortOrder; }
    QString lastCreatedAt() const { return m_lastCreatedAt; }
    QString lastUpdatedAt() const { return m_lastUpdatedAt; }
    QJsonArray lastAffectedScripts() const { return m_lastAffectedScripts; }
    QVariant lastTeamId() const { return m_lastTeamId; }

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
};
