// The main window's tray icon: created once after the first sign-in (not in
// dock mode), rebuilt on a sign-out, and wired to the chrome's visibility
// operations.

#include "app/MainWindow.h"

#include "app/TrayController.h"
#include "app/UIManager.h"
#include "library/ScriptManager.h"
#include "sending/ScriptController.h"

#include <QApplication>
#include <QTimer>

void MainWindow::initTray()
{
    if (m_trayController)
        return;
    m_trayController = new TrayController(this, this);
    TrayController::WindowHooks hooks;
    hooks.showWindow = [this] {
        if (m_uiManager)
            m_uiManager->showWindow();
        else
            restoreAndActivate();
    };
    hooks.hideWindow = [this] {
        if (m_uiManager)
            m_uiManager->hideWindow();
        else
            hide();
    };
    hooks.quitApp = [this] {
        if (m_uiManager) {
            m_uiManager->quitApp();
            return;
        }
        qApp->setProperty("forceQuit", true);
        QCoreApplication::quit();
    };
    hooks.isSideDockAttached = [this] { return isSideDockAttached(); };
    hooks.windowManager = [this] { return m_scriptController ? m_scriptController->windowManager() : nullptr; };
    hooks.refreshContent = [this] { refreshUI(); };
    hooks.dropCachesAndRefresh = [this] {
        if (m_scriptManager)
            m_scriptManager->clearAllCache();
        forceRefreshFromHidden();
    };
    hooks.showSignIn = [this] { showAuthPanel(false, true); };
    m_trayController->setWindowHooks(std::move(hooks));

    if (!qApp->property("dockMode").toBool())
        QTimer::singleShot(100, this, [this] { setupTrayIcon(); });
}

void MainWindow::setupTrayIcon()
{
    if (m_trayController)
        m_trayController->setupTrayIcon();
}

void MainWindow::showTrayMessage(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon,
                                 int durationMs)
{
    if (m_trayController)
        m_trayController->showTrayMessage(title, message, icon, durationMs);
}
