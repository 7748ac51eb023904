#include "app/MainWindowStartupHost.h"

#include "app/MainWindow.h"
#include "library/ScriptManager.h"

MainWindowStartupHost::MainWindowStartupHost(MainWindow *window)
    : StartupFlowHost(window)
    , m_window(window)
{
    connect(window, &MainWindow::uiReadyToShow, this, &StartupFlowHost::uiReadyToShow);
    connect(window, &MainWindow::syncManagerReady, this, &StartupFlowHost::syncManagerReady);
}

MainWindowStartupHost::~MainWindowStartupHost() = default;

void MainWindowStartupHost::preheatWorkspace(const QList<Category> &categories)
{
    m_window->preheatWorkspace(categories);
}

void MainWindowStartupHost::completeFirstShow()
{
    m_window->completeFirstShow();
}

void MainWindowStartupHost::hideAuthPanel()
{
    m_window->hideAuthPanel();
}

StartupSyncManager *MainWindowStartupHost::syncManager() const
{
    SyncManager *manager = m_window->syncManager();
    if (!manager)
        return nullptr;
    if (!m_syncAdapter || m_adaptedManager != manager) {
        m_syncAdapter = std::make_unique<SyncManagerStartupAdapter>(manager);
        m_adaptedManager = manager;
    }
    return m_syncAdapter.get();
}

bool MainWindowStartupHost::hasScriptManager() const
{
    return m_window->scriptManager() != nullptr;
}

void MainWindowStartupHost::clearScriptCaches()
{
    if (ScriptManager *manager = m_window->scriptManager())
        manager->clearAllCache();
}

void MainWindowStartupHost::disableBackgroundPrebuild()
{
    // The script list builds its rows on demand; there is no background
    // prebuild to switch off.
}

bool MainWindowStartupHost::isWindowMinimized() const
{
    return m_window->isMinimized();
}

bool MainWindowStartupHost::isWindowVisible() const
{
    return m_window->isVisible();
}

void MainWindowStartupHost::showWindowNormal()
{
    m_window->showNormal();
}

void MainWindowStartupHost::showWindow()
{
    m_window->show();
}

void MainWindowStartupHost::activateAndRaiseWindow()
{
    m_window->raise();
    m_window->activateWindow();
}
