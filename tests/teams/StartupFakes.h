#pragma once

// Stand-ins for the main window, its sync manager, the login panel and the
// process services that the start-up flow drives. They only emit the signals
// of their interfaces, so they need no meta-object of their own.

#include "cloud/StartupFlowInterfaces.h"

#include <QStringList>

#include <functional>

namespace tivra::test::startup {

// A sync facade under the test's control.
class FakeSync : public StartupSync {
public:
    using StartupSync::StartupSync;

    enum Mode { Manual, Complete, Fail };
    Mode mode = Manual;
    QString failure = QStringLiteral("网络异常");
    bool inProgress = false;
    int fullSyncs = 0;
    int syncs = 0;
    // Runs when a sync starts (before an automatic end).
    std::function<void()> onStart;

    bool isSyncInProgress() const override { return inProgress; }
    bool performStartupFullSync() override
    {
        ++fullSyncs;
        begin();
        return true;
    }
    void performSync() override
    {
        ++syncs;
        begin();
    }

    void progress(const QString &text) { emit fullSyncProgress(text); }
    void complete()
    {
        inProgress = false;
        emit fullSyncCompleted();
    }
    void fail(const QString &error)
    {
        inProgress = false;
        emit fullSyncFailed(error);
    }

private:
    void begin()
    {
        inProgress = true;
        if (onStart)
            onStart();
        if (mode == Complete)
            complete();
        else if (mode == Fail)
            fail(failure);
    }
};

class FakeSyncManager : public StartupSyncManager {
public:
    bool syncing = false;
    StartupSync *service = nullptr;
    bool isSyncing() const override { return syncing; }
    StartupSync *syncService() const override { return service; }
};

// The main window: records what the flow asks of it. The first workspace
// build creates the sync manager (with the service makeService gives) and
// announces it, then announces the workspace, as the main window does.
class FakeHost : public StartupFlowHost {
public:
    using StartupFlowHost::StartupFlowHost;

    QList<QList<Category>> preheats;
    QStringList calls;
    bool minimized = false;
    bool visible = false;
    bool scriptManager = false;
    bool managerCreated = false;
    bool createManagerOnPreheat = true;
    mutable FakeSyncManager manager;
    std::function<StartupSync *()> makeService;
    // When set, the workspace's sync manager is the one this gives (a real
    // one behind its adapter) instead of the stand-in.
    std::function<StartupSyncManager *()> makeManager;
    StartupSyncManager *madeManager = nullptr;
    std::function<void()> onPreheat;   // runs inside the build, before the signals

    void createManager()
    {
        managerCreated = true;
        if (makeManager)
            madeManager = makeManager();
        else
            manager.service = makeService ? makeService() : nullptr;
        emit syncManagerReady();
    }

    void preheatWorkspace(const QList<Category> &categories) override
    {
        preheats.append(categories);
        scriptManager = true;
        if (onPreheat)
            onPreheat();
        if (createManagerOnPreheat && !managerCreated)
            createManager();
        emit uiReadyToShow();
    }
    void completeFirstShow() override { calls << QStringLiteral("completeFirstShow"); }
    void hideAuthPanel() override { calls << QStringLiteral("hideAuthPanel"); }
    StartupSyncManager *syncManager() const override
    {
        if (!managerCreated)
            return nullptr;
        return madeManager ? madeManager : &manager;
    }
    bool hasScriptManager() const override { return scriptManager; }
    void clearScriptCaches() override { calls << QStringLiteral("clearScriptCaches"); }
    void disableBackgroundPrebuild() override { calls << QStringLiteral("disableBackgroundPrebuild"); }
    bool isWindowMinimized() const override { return minimized; }
    bool isWindowVisible() const override { return visible; }
    void showWindowNormal() override
    {
        calls << QStringLiteral("showNormal");
        minimized = false;
        visible = true;
    }
    void showWindow() override
    {
        calls << QStringLiteral("show");
        visible = true;
    }
    void activateAndRaiseWindow() override { calls << QStringLiteral("activate"); }
};

class FakePanel : public StartupLoginPanel {
public:
    using StartupLoginPanel::StartupLoginPanel;

    QStringList messages;   // busy texts in order
    QStringList errors;
    int resets = 0;

    void onLoadingMessage(const QString &text) override { messages << text; }
    void showLoginError(const QString &text) override { errors << text; }
    void resetLoadingState() override { ++resets; }
    void prepareLogin() { emit loginPrepared(); }
};

class FakeServices : public StartupFlowServices {
public:
    QStringList fatalStops;          // "title|text"
    QStringList warnings;            // "title|text"
    int updateChecks = 0;
    int unfinishedImportOffers = 0;
    bool imageStore = true;
    // When set, the login-phase download uses it instead of a real facade.
    std::function<StartupSync *(QObject *parent)> loginPhaseSync;
    int loginPhaseSyncsCreated = 0;

    bool bindUserStores(int userId, const QString &userName) override
    {
        return imageStore && StartupFlowServices::bindUserStores(userId, userName);
    }
    StartupSync *createLoginPhaseSync(DatabaseManager *databaseManager, CloudService *cloudService,
                                      QObject *parent) override
    {
        ++loginPhaseSyncsCreated;
        if (loginPhaseSync)
            return loginPhaseSync(parent);
        return StartupFlowServices::createLoginPhaseSync(databaseManager, cloudService, parent);
    }
    void fatalStop(const QString &title, const QString &text) override { fatalStops << title + QLatin1Char('|') + text; }
    void warnUser(const QString &title, const QString &text) override { warnings << title + QLatin1Char('|') + text; }
    void checkForUpdatesIfDue() override { ++updateChecks; }
    void offerUnfinishedImport() override { ++unfinishedImportOffers; }
};

} // namespace tivra::test::startup
