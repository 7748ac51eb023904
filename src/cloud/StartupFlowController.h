#pragma once

#include "cloud/StartupFlowInterfaces.h"

#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class CloudService;
class DatabaseManager;

// Takes the program from a signed-in user to a workspace that is on screen
// and current. One run follows every login (and starts at once in dock mode):
//
// 1. the user's stores are pointed at the user (a fatal stop when that fails);
// 2. the team scope stored for the user is compared with the account context;
//    a change makes the library be rebuilt from the cloud;
// 3. with the login overlay up and no local data, the whole library is
//    downloaded through a sync facade of the flow's own;
// 4. the main window builds its workspace (without the old categories when
//    a rebuild is due) and is brought forward;
// 5. the incremental sync after login (or the rebuild) runs through the sync
//    manager's facade while the overlay still shows "正在同步最新数据";
// 6. the overlay is removed when that sync ends, successfully or not, and an
//    update check follows.
//
// When the sync manager is busy as the workspace appears, the flow waits for
// the end of that sync and then runs its own. Every reaction runs on the GUI
// thread, from signals and timers.
class StartupFlowController : public QObject {
    Q_OBJECT

public:
    // services: null for the program's own (StartupFlowServices); the
    // controller takes ownership of one given here.
    StartupFlowController(StartupFlowHost *host, CloudService *cloudService, DatabaseManager *databaseManager,
                          bool dockMode, bool autostart, QObject *parent = nullptr,
                          StartupFlowServices *services = nullptr);
    ~StartupFlowController() override;

    // Runs the flow; panel is null in dock mode.
    void start(StartupLoginPanel *panel);

    // Stores the service's signed-in user's current team scope. The sync
    // manager calls it after a full rebuild of its own.
    static void saveTeamScope(CloudService *service);

    // The progress text shown on the overlay for a download's text; empty
    // when nothing is to be shown.
    static QString mapProgressText(const QString &text);

private:
    void resetFlowState();
    bool prepareUserContext();
    void fatalStop(const char *title, const char *text);

    int teamScopeKey() const;
    bool isTeamScopeInitialized() const;
    bool hasTeamScopeChanged() const;
    void saveTeamScope();
    void checkTeamScopeAtStartup();

    void runLoginPhaseSync();
    void onLoginPhaseSyncCompleted(StartupSync *service);
    void onLoginPhaseSyncFailed(StartupSync *service, const QString &error);
    void loadPreloadedCategories();

    void proceedToWorkspace();
    void applyPreloadedCategories();
    void onWorkspaceShown();

    bool triggerPostLoginIncrementalSync();
    void runPostLoginIncrementalSync();
    // The sync manager is busy: runs `then` once its running sync has ended.
    bool waitForRunningSync(QMetaObject::Connection *completed, QMetaObject::Connection *failed,
                            void (StartupFlowController::*then)());
    void startTeamScopeRebuild();

    void finalizeAuthTransition();
    void scheduleUpdateCheck();
    void updateProgressText(const QString &text);
    bool panelAlive() const { return !m_panel.isNull(); }

    static void disconnectAll(std::initializer_list<QMetaObject::Connection *> connections);

    QPointer<StartupFlowHost> m_host;
    QPointer<CloudService> m_cloudService;
    DatabaseManager *m_databaseManager = nullptr;
    std::unique_ptr<StartupFlowServices> m_services;
    const bool m_dockMode;
    const bool m_autostart;

    bool m_postLoginIncrementalPending = false;
    // True outside a run, so that an account context that arrives before the
    // first start is not taken for this run's comparison.
    bool m_teamScopeChecked = true;
    bool m_teamScopeRebuildPending = false;
    bool m_authTransitionFinalized = false;
    bool m_stopped = false;   // after a fatal stop nothing of the flow runs

    QPointer<StartupLoginPanel> m_panel;
    QPointer<StartupSync> m_loginPhaseSync;
    QString m_lastProgressText;
    QElapsedTimer m_runTimer;

    QMetaObject::Connection m_panelRetryConnection;
    QMetaObject::Connection m_loginProgressConnection;
    QMetaObject::Connection m_postSyncProgressConnection;
    QMetaObject::Connection m_postSyncCompletedConnection;
    QMetaObject::Connection m_postSyncFailedConnection;
    QMetaObject::Connection m_postSyncWaitCompletedConnection;
    QMetaObject::Connection m_postSyncWaitFailedConnection;
    QMetaObject::Connection m_postSyncManagerReadyConnection;
    QMetaObject::Connection m_rebuildWaitCompletedConnection;
    QMetaObject::Connection m_rebuildWaitFailedConnection;
    QMetaObject::Connection m_rebuildProgressConnection;
    QMetaObject::Connection m_rebuildCompletedConnection;
    QMetaObject::Connection m_rebuildFailedConnection;
    QMetaObject::Connection m_rebuildManagerReadyConnection;
    QMetaObject::Connection m_uiReadyConnection;
    QList<QPointer<StartupSync>> m_updateCheckServices;
};
