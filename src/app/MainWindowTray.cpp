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
    hooks.quitApp = [this] { quitApplication(); };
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

    if (!qApp->property("dockMode").toBool()) {
        QTimer::singleShot(100, this, [this] {
            // A sign-out in the meantime may have built it already.
            if (!m_trayController->trayIcon())
                setupTrayIcon();
        });
    }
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

void MainWindow::quitApplication()
{
    // No icon may stay in the notification area after the program ends.
    if (m_trayController && m_trayController->trayIcon())
        m_trayController->trayIcon()->hide();
    if (m_uiManager) {
        m_uiManager->quitApp();
        return;
    }
    if (qApp->property("forceQuit").toBool())
        return;
    qApp->setProperty("forceQuit", true);
    hide();
    QCoreApplication::quit();
}

void MainWindow::showInForeground()
{
    // The tray shows the window through the UI manager and then takes the
    // foreground, which a show alone does not get from the system when
    // another program is active.
    if (m_trayController)
        m_trayController->showWindow();
    else if (m_uiManager)
        m_uiManager->showWindow();
    else
        restoreAndActivate();
}
