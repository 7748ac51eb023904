#pragma once

#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QString>

class CloudService;
class DatabaseManager;
class QAction;
class QMenu;
class QWidget;
class SyncManager;
class SyncService;

// What the sync manager needs of the window that owns it. The main window
// implements it (tests stand in their own).
//
// syncHostWidget() is the widget that tips and boxes appear over. It must
// also have a slot onSyncRequested(): an ordinary refresh asked for by the
// account and team pages invokes it by name, queued, and it starts
// SyncService::performSync unless a sync runs.
class SyncManagerHost {
public:
    virtual ~SyncManagerHost() = default;

    virtual QWidget *syncHostWidget() = 0;
    virtual DatabaseManager *syncDatabaseManager() const = 0;
    virtual SyncManager *syncManager() const = 0;
    virtual void refreshCategories() = 0;
    virtual void refreshCurrentScripts() = 0;

    // The script library. Each call does nothing while the window has no
    // script manager.
    virtual bool hasScriptManager() const = 0;
    virtual void setScriptsSyncingState(bool syncing) = 0;
    virtual void freezeScriptListForReload() = 0;
    virtual void clearScriptCache() = 0;
    // The library's preload processor, or null. The preload after a scripts
    // update runs in its context, so nothing runs once it is gone.
    virtual QObject *scriptPreloadProcessor() const = 0;
    virtual void preloadAllCategories() = 0;

    // Stores the signed-in account's team scope (the start-up flow's
    // saveTeamScope) after a rebuild for a changed scope has completed.
    virtual void saveTeamScope(CloudService *cloud) = 0;
};

// The user-interface side of cloud synchronisation: owns the SyncService,
// tells the script library when a sync runs, reloads categories and scripts
// when cloud data has arrived, reports a failed sync in a floating tip, and
// rebuilds the library after a change of team scope, waiting behind a sync
// that runs. It also keeps a "云端同步" menu with two actions up to date;
// no window shows it.
//
// GUI thread only.
class SyncManager : public QObject {
    Q_OBJECT
public:
    SyncManager(SyncManagerHost *host, QObject *parent = nullptr);
    // Adopts a service prepared elsewhere (tests stand in handlers this way)
    // instead of creating one.
    SyncManager(SyncManagerHost *host, SyncService *service, QObject *parent);
    ~SyncManager() override;

    SyncService *syncService() const { return m_syncService; }
    bool isSyncing() const { return m_isSyncing; }
    // A new login keeps the manager as it is.
    void resetForRelogin();

    // Asks for fresh cloud data on behalf of the account and team pages: an
    // ordinary sync, or after a change of team scope a full rebuild of the
    // local library. requester is not used.
    static void triggerCloudDataRefresh(QObject *requester, bool teamScopeChanged);
    // Starts a full rebuild when the running sync ends (or at once when none
    // runs).
    void queueFullStartupSyncAfterCurrent();
    bool isFullRebuildQueued() const { return m_fullRebuildQueued; }

    void showConflictNotice(const QJsonObject &conflict);

    QAction *syncNowAction() const { return m_syncNowAction; }
    QAction *syncSettingsAction() const { return m_syncSettingsAction; }
    QMenu *syncMenu() const { return m_syncMenu; }

public slots:
    void onSyncRequested();
    void onAutoSyncToggled(bool enabled);
    void onSyncSettingsRequested();
    void onCloudSyncSuccess(const QString &operation);
    void onCloudSyncFailed(const QString &operation, const QString &error);
    void onSyncStarted();
    void onSyncProgress(const QString &message);
    void onSyncCompleted();
    void onSyncFailed(const QString &error);
    void onDataUpdated(const QString &table, int recordCount);
    void onCategoriesUpdated();
    void onScriptsUpdated();
    void onNeedsFirstTimeSync();
    void onNeedsIncrementalSync();
    void updateSyncStatus();
    void updateSyncActions();

private:
    void setUp();
    void createActions();
    void connectSyncServiceSignals();
    void onQueuedSyncEnded();
    void runQueuedRebuild();
    void startFullRebuild(const char *failureLog);
    QWidget *hostWidget() const;

    SyncManagerHost *m_host = nullptr;
    SyncService *m_syncService = nullptr;
    QAction *m_syncNowAction = nullptr;
    QAction *m_syncSettingsAction = nullptr;
    QMenu *m_syncMenu = nullptr;
    bool m_isSyncing = false;
    bool m_saveTeamScopeAfterSync = false;
    bool m_fullRebuildQueued = false;
    QMetaObject::Connection m_queuedCompletedConnection;
    QMetaObject::Connection m_queuedFailedConnection;
};
