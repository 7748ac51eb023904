#pragma once

#include "cloud/StartupFlowInterfaces.h"

#include <QPointer>

#include <memory>

class MainWindow;

// The main window as the start-up flow drives it: forwards the flow's calls
// to the window and passes the window's uiReadyToShow and syncManagerReady on.
// A child of the window.
class MainWindowStartupHost : public StartupFlowHost
{
    Q_OBJECT

public:
    explicit MainWindowStartupHost(MainWindow *window);
    ~MainWindowStartupHost() override;

    void preheatWorkspace(const QList<Category> &categories) override;
    void completeFirstShow() override;
    void hideAuthPanel() override;
    StartupSyncManager *syncManager() const override;

    bool hasScriptManager() const override;
    void clearScriptCaches() override;
    void disableBackgroundPrebuild() override;

    bool isWindowMinimized() const override;
    bool isWindowVisible() const override;
    void showWindowNormal() override;
    void showWindow() override;
    void activateAndRaiseWindow() override;

private:
    MainWindow *m_window = nullptr;
    mutable std::unique_ptr<SyncManagerStartupAdapter> m_syncAdapter;
    mutable QPointer<SyncManager> m_adaptedManager;
};
