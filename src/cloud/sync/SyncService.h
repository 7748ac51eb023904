#pragma once

#include "core/Category.h"
#include "core/FrequentPhrase.h"
#include "core/Script.h"

#include <QObject>
#include <QString>
#include <QStringList>

class DatabaseManager;
class CloudService;
class ScriptModel;
class ScriptSyncHandler;
class CategorySyncHandler;
class FrequentPhraseSyncHandler;

// The one object through which the program reaches cloud synchronisation:
// the models' cloud writes go through its forwarders to the handlers it owns.
// The forwarders are virtual so that tests can stand in a scripted cloud.
class SyncService : public QObject {
    Q_OBJECT
public:
    explicit SyncService(QObject *parent = nullptr);
    ~SyncService() override;

    virtual void setDatabaseManager(DatabaseManager *manager);
    virtual void setCloudService(CloudService *service);
    virtual void setScriptModel(ScriptModel *model);

    ScriptSyncHandler *scriptSyncHandler() const { return m_scriptHandler; }
    CategorySyncHandler *categorySyncHandler() const { return m_categoryHandler; }
    FrequentPhraseSyncHandler *frequentPhraseSyncHandler() const { return m_phraseHandler; }

    virtual bool isSyncInProgress() const { return m_syncInProgress; }

    // Script writes.
    virtual bool syncScriptToCloud(const Script &script);
    virtual bool saveScriptToCloud(const Script &script);
    virtual void deleteScriptFromCloud(int localId, int cloudId);

    // Category and group writes.
    virtual bool saveCategoryToCloud(const Category &category);
    virtual bool syncCategoryToCloud(const Category &category);
    virtual bool saveCategoryGroupToCloud(const CategoryGroup &group);
    virtual bool deleteCategoryGroupFromCloud(int localId, int cloudId);
    virtual bool deleteCategoryFromCloud(int localId, int cloudId);
    virtual bool moveCategoryInCloud(int localId, int cloudId, int offset);

signals:
    void fullSyncStarted();
    void fullSyncCompleted();
    void fullSyncFailed(const QString &error);
    void fullSyncProgress(const QString &message);
    void imageUploadProgress(int current, int total, const QString &fileName);
    void categoriesUpdated();
    void scriptsUpdated();
    void frequentPhrasesUpdated();

protected:
    // Tests may replace the handlers with scripted ones; the service takes
    // ownership of handlers given here.
    void setHandlers(ScriptSyncHandler *scripts, CategorySyncHandler *categories,
                     FrequentPhraseSyncHandler *phrases);

    DatabaseManager *m_databaseManager = nullptr;
    CloudService *m_cloudService = nullptr;
    ScriptSyncHandler *m_scriptHandler = nullptr;
    CategorySyncHandler *m_categoryHandler = nullptr;
    FrequentPhraseSyncHandler *m_phraseHandler = nullptr;
    bool m_syncInProgress = false;
};
