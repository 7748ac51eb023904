#pragma once

#include "cloud/sync/SyncManager.h"
#include "cloud/sync/SyncService.h"
#include "core/Category.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class CloudService;
class DatabaseManager;

// What the start-up flow (StartupFlowController) needs of the objects around
// it, kept narrow so that the flow can be driven by the real main window,
// login panel and sync manager, or by stand-ins in tests.

// The sync facade as the start-up flow drives it: a full download that
// replaces the library, the ordinary sync, and their one end each.
class StartupSync : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isSyncInProgress() const = 0;
    // False when it did not start (a failure has then been reported through
    // fullSyncFailed, or a sync already runs).
    virtual bool performStartupFullSync() = 0;
    virtual void performSync() = 0;

signals:
    void fullSyncCompleted();
    void fullSyncFailed(const QString &error);
    void fullSyncProgress(const QString &message);
};

// StartupSync over a SyncService; the service's signals are passed on.
class SyncServiceStartupSync : public StartupSync {
    Q_OBJECT
public:
    // The adapter does not own the service unless the service is its child.
    explicit SyncServiceStartupSync(SyncService *service, QObject *parent = nullptr);

    SyncService *service() const { return m_service; }

    bool isSyncInProgress() const override;
    bool performStartupFullSync() override;
    void performSync() override;

private:
    QPointer<SyncService> m_service;
};

// The main window's sync manager: null from the host until the workspace
// has created it.
class StartupSyncManager {
public:
    virtual ~StartupSyncManager() = default;
    // The manager runs a sync of its own.
    virtual bool isSyncing() const = 0;
    // The facade the manager owns for the whole run; null when it has none.
    virtual StartupSync *syncService() const = 0;
};

// StartupSyncManager over the main window's SyncManager and its facade.
class SyncManagerStartupAdapter : public StartupSyncManager {
public:
    explicit SyncManagerStartupAdapter(SyncManager *manager);

    bool isSyncing() const override;
    StartupSync *syncService() const override;

private:
    QPointer<SyncManager> m_manager;
    mutable QPointer<SyncService> m_adapted;
    mutable QPointer<SyncServiceStartupSync> m_adapter;
};

// The window side: the main window with its workspace. The main window hands
// the flow an object of this class that passes its two signals on.
class StartupFlowHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Builds the workspace from the categories (the managers on first use,
    // the sync manager among them) and emits uiReadyToShow before it returns.
    virtual void preheatWorkspace(const QList<Category> &categories) = 0;
    virtual void completeFirstShow() = 0;
    // Removes the login overlay.
    virtual void hideAuthPanel() = 0;
    virtual StartupSyncManager *syncManager() const = 0;

    // The script library manager, when the workspace has one.
    virtual bool hasScriptManager() const = 0;
    virtual void clearScriptCaches() = 0;
    virtual void disableBackgroundPrebuild() = 0;

    // The window itself.
    virtual bool isWindowMinimized() const = 0;
    virtual bool isWindowVisible() const = 0;
    virtual void showWindowNormal() = 0;
    virtual void showWindow() = 0;
    virtual void activateAndRaiseWindow() = 0;

signals:
    void uiReadyToShow();
    // Once, when the main window has created its sync manager.
    void syncManagerReady();
};

// The login overlay. The flow keeps a guarded pointer: give it an object that
// dies with the panel (a child of it, or the panel's own adapter).
class StartupLoginPanel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Busy state with the text as status line.
    virtual void onLoadingMessage(const QString &text) = 0;
    // Leaves the busy state and shows the text as an error.
    virtual void showLoginError(const QString &text) = 0;
    virtual void resetLoadingState() = 0;

signals:
    // A login finished its preparation.
    void loginPrepared();
};

// The process services the flow reaches beyond the window: the per-user
// stores, the login-phase sync, the fatal stop and the update check. The
// defaults use the program's singletons; tests override what they must.
class StartupFlowServices {
public:
    virtual ~StartupFlowServices() = default;

    // Points the image store and the clipboard history at the user; false
    // when there is no image store.
    virtual bool bindUserStores(int userId, const QString &userName);
    // A sync facade of its own for the login-phase download, a child of parent.
    virtual StartupSync *createLoginPhaseSync(DatabaseManager *databaseManager, CloudService *cloudService,
                                              QObject *parent);
    // Shows the critical message and ends the application.
    virtual void fatalStop(const QString &title, const QString &text);
    // Tells the user of a problem the program goes on with (a box that does
    // not hold up the start).
    virtual void warnUser(const QString &title, const QString &text);
    // Asks the update manager for a check when one is due. The entry point
    // installs the update manager's call; without one nothing is asked.
    virtual void checkForUpdatesIfDue();

    // Tells of an import that the last run of the program did not finish
    // and offers to run it again, once the workspace is up. The entry point
    // installs the call; without one nothing is told.
    virtual void offerUnfinishedImport();

    using UpdateCheck = std::function<void()>;
    static void setUpdateCheck(UpdateCheck check);
    static void setUnfinishedImportOffer(std::function<void()> offer);

private:
    static UpdateCheck &updateCheck();
    static std::function<void()> &unfinishedImportOffer();
};
