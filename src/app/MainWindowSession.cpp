// Sign-out, expired sessions, the category change and the command slots of
// the main window.

#include "app/MainWindow.h"

#include "ai/AIAgentManager.h"

#include "app/MainWindowOverlayController.h"
#include "app/UIManager.h"
#include "cloud/AuthFlowCoordinator.h"
#include "cloud/CloudService.h"
#include "cloud/sync/SyncService.h"
#include "core/CustomMessageBox.h"
#include "dock/DockManager.h"
#include "dock/GlobalHotkeyManager.h"
#include "library/ScriptManager.h"
#include "sending/ScriptController.h"
#include "library/categories/CategoryManager.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "ui/account/AuthPanel.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QLineEdit>
#include <QSettings>
#include <QSignalBlocker>

namespace {

// "authLoggingOut" is true for exactly the run of one sign-out or expiry,
// however it ends.
class AuthLoggingOutScope
{
public:
    AuthLoggingOutScope() { qApp->setProperty("authLoggingOut", true); }
    ~AuthLoggingOutScope() { qApp->setProperty("authLoggingOut", false); }
    AuthLoggingOutScope(const AuthLoggingOutScope &) = delete;
    AuthLoggingOutScope &operator=(const AuthLoggingOutScope &) = delete;
};

} // namespace

// -------------------------------------------------------- category change --

void MainWindow::onCategoryChanged(int categoryId)
{
    if (m_assistantViewActive) {
        m_assistantViewActive = false;
        m_categoryBeforeAssistant = -1;
        if (m_uiManager)
            m_uiManager->showSearchView();
    }
    if (!m_scriptManager)
        return;
    if (m_scriptManager->isShowingSearchResults() && m_uiManager && m_uiManager->searchInput()) {
        QSignalBlocker blocker(m_uiManager->searchInput());
        m_uiManager->searchInput()->clear();
    }
    const QString title = windowTitle();
    m_scriptManager->loadScripts(categoryId);
    setWindowTitle(title);
    updateBookmarkList();
}

void MainWindow::updateBookmarkList()
{
    if (!m_uiManager)
        return;
    QList<Script> bookmarks;
    const int id = currentCategoryId();
    if (id > 0 && m_scriptModel)
        bookmarks = m_scriptModel->getBookmarksByCategory(id);
    m_uiManager->updateBookmarkList(bookmarks);
}

// ------------------------------------------------------ sign-out / expiry --

void MainWindow::endSessionWork()
{
    // Deferred work and connections of the old session go with its scope.
    delete m_sessionScope;
    m_sessionScope = new QObject(this);
    m_sessionScope->setObjectName(QStringLiteral("sessionScope"));
    // A manual sync of the old session must not move the next one's tabs.
    m_pendingCategoryIdAfterSync = -1;
    // An AI answer of the old session must not land in the next one's store.
    if (m_aiAgentManager)
        m_aiAgentManager->cancel();
    m_assistantViewActive = false;
    m_categoryBeforeAssistant = -1;
}

void MainWindow::clearWorkspaceForRelogin()
{
    // First of all: nothing of the old session may click or type any more.
    endAutoReplySession();
    if (m_scriptController)
        m_scriptController->removeTemporaryAiCategory();
    preloadedCategories.clear();
    m_firstShowCompleted = false;
    m_workspaceShown = false;
    m_firstPageAnnounced = false;
    // What waited for the old session's first page goes with it.
    m_afterFirstPageReleased = false;
    m_afterFirstPage.clear();
    endSessionWork();
    if (m_syncManager)
        m_syncManager->resetForRelogin();
    if (m_scriptManager) {
        m_scriptManager->clearAllCache();
        // The old account's rows must not stay behind the overlay.
        m_scriptManager->clearScriptItems();
        m_scriptManager->setRowSlicesHeld(false);
    }
    if (m_categoryManager)
        m_categoryManager->clearDisplayedWorkspaceForRelogin();
    if (m_uiManager && m_uiManager->searchInput()) {
        QSignalBlocker blocker(m_uiManager->searchInput());
        m_uiManager->searchInput()->clear();
    }
    reloadFrequentPhraseStrip();
    updateBookmarkList();
    endSessionHotkeysAndDock();
}

void MainWindow::endSessionHotkeysAndDock()
{
    // Nothing of the signed-out account may still send from behind the
    // sign-in screen: its script hotkeys and the dock go; the next sign-in
    // loads the hotkeys of its own account and brings the dock back from
    // the saved switch.
    if (m_hotkeyManager) {
        m_hotkeyManager->unregisterAllScriptHotkeys();
        m_hotkeyManager->unregisterDockSearchBarHotkey();
        m_hotkeyManager->unregisterDockAiRecommendHotkey();
    }
    if (!m_dockActive)
        return;
    m_dockActive = false;
    ++m_dockGeneration;
    if (m_dockButton) {
        QSignalBlocker blocker(m_dockButton);
        updateDockButton(false);
    }
    refreshTopEdgeHideButtonAvailability();
    if (m_dockManager)
        m_dockManager->disable(true);
    emit dockActiveStateChanged(false);
}

void MainWindow::closeOpenDialogs(const char *logPrefix)
{
    const QList<QDialog *> dialogs = findChildren<QDialog *>();
    for (QDialog *dialog : dialogs) {
        if (!dialog->isVisible())
            continue;
        qInfo().noquote() << QString::fromUtf8(logPrefix) << dialog->metaObject()->className()
                          << dialog->objectName();
        dialog->reject();
    }
}

void MainWindow::demoteDockInstance(const char *logLine)
{
    if (!qApp->property("dockMode").toBool())
        return;
    qInfo().noquote() << QString::fromUtf8(logLine);
    const bool wasVisible = isVisible();
    setWindowFlags(shellWindowFlags());
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    qApp->setProperty("dockMode", false);
    if (wasVisible)
        show();
    // A docked instance has no tray icon; the ordinary window needs one.
    initTray();
    setupTrayIcon();
}

void MainWindow::restoreAndActivate()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (isHidden())
        show();
    raise();
    activateWindow();
}

void MainWindow::armReloginConnection(AuthPanel *panel)
{
    if (m_reloginConnection)
        disconnect(m_reloginConnection);
    m_reloginConnection =
        connect(panel, &AuthPanel::loginPrepared, this, &MainWindow::onReloginPrepared, Qt::SingleShotConnection);
}

void MainWindow::handleUserLogout()
{
    qInfo().noquote() << "[Auth] 用户主动退出登录，回到内嵌登录界面";
    AuthLoggingOutScope loggingOut;

    closeOpenDialogs("[Auth] 退出登录，关闭子对话框:");
    if (CloudService *cloud = CloudService::instance()) {
        cloud->logout();
        if (QSettings *settings = cloud->settings())
            settings->sync();
    }
    clearWorkspaceForRelogin();
    demoteDockInstance("[Auth] Dock 模式下退出登录，降级为普通窗口以承载登录界面");
    restoreAndActivate();

    AuthPanel *panel = showAuthPanel(false, true);
    if (!panel) {
        qWarning().noquote() << "MainWindow::handleUserLogout - 无法创建认证面板";
        return;
    }
    armReloginConnection(panel);
}

void MainWindow::onLoginExpired(const QString &reason)
{
    AuthLoggingOutScope loggingOut;

    clearWorkspaceForRelogin();
    closeOpenDialogs("[Auth] 登录态失效，关闭子对话框:");
    demoteDockInstance("[Auth] Dock 模式下登录态失效，降级为普通窗口以承载重登 UX");
    restoreAndActivate();
    if (m_uiManager) {
        showTrayMessage(tr("提示"),
                        reason.isEmpty() ? tr("登录状态已过期，请重新登录") : tr("账号已在新电脑登录，本机已退出，请重新登录"),
                        QSystemTrayIcon::Warning, 5000);
    }

    if (m_authOverlayActive && m_authOverlay && m_authOverlay->isVisible()) {
        // The sign-in screen is already up: only bring the panel forward.
        if (m_authPanel && m_authPanel->autoFocusEnabled) {
            m_authPanel->raise();
            m_authPanel->setFocus(Qt::ActiveWindowFocusReason);
        }
        return;
    }

    CloudService *cloud = CloudService::instance();
    if (cloud && cloud->canAutoLogin()) {
        qInfo().noquote() << "[Auth] 登录态失效，尝试记住密码静默重登";
        if (AuthPanel *panel = showAuthPanel(false, true)) {
            panel->showLoadingMessage(tr("正在登录"));
            armReloginConnection(panel);
            if (cloud->tryAutoLoginOnce())
                return;
            panel->setLoginLoading(false);
        }
    }

    // The sign-in screen covers the old account's workspace before the box
    // says why: nothing of that account stays in view behind it.
    AuthPanel *panel = showAuthPanel(false, true);
    if (panel)
        armReloginConnection(panel);
    else
        qWarning().noquote() << "MainWindow::onLoginExpired - 无法创建认证面板";

    if (!reason.isEmpty()) {
        notice(tr("提示"), tr("账号已在新电脑登录，本机已退出。") + QLatin1Char('\n')
                               + tr("每个账号最多支持 2 台电脑同时登录。"));
    } else {
        notice(tr("提示"), tr("登录状态已过期，请重新登录"));
    }
}

void MainWindow::onReloginPrepared()
{
    if (m_authPanel) {
        emit reloginPrepared(m_authPanel);
        return;
    }
    qWarning().noquote() << "MainWindow::onReloginPrepared - 认证面板不存在";
}

// ---------------------------------------------------------- command slots --

void MainWindow::refreshUI()
{
    if (m_refreshing)
        return;
    if (m_databaseManager && !m_databaseManager->isInitialized()) {
        qWarning().noquote() << "[MainWindow] refreshUI - 数据库未初始化，无法刷新UI";
        return;
    }
    m_refreshing = true;
    if (m_categoryManager)
        m_categoryManager->refreshCategories();
    else
        qWarning().noquote() << "MainWindow::refreshUI - Category manager is null!";
    if (m_scriptManager)
        m_scriptManager->refreshCurrentCategory();
    else
        qWarning().noquote() << "MainWindow::refreshUI - Script manager is null!";
    update();
    m_refreshing = false;
}

void MainWindow::forceRefreshFromHidden()
{
    if (m_databaseManager && !m_databaseManager->isInitialized()) {
        qWarning().noquote() << "[MainWindow] forceRefreshFromHidden - 数据库未初始化，无法刷新UI";
        return;
    }
    if (m_categoryManager) {
        auto done = std::make_shared<bool>(false);
        connect(
            m_categoryManager, &CategoryManager::categoriesUpdated, m_sessionScope,
            [this, done] {
                if (*done || !m_scriptManager)
                    return;
                *done = true;
                m_scriptManager->refreshCurrentCategory();
                update();
            },
            Qt::SingleShotConnection);
        m_categoryManager->refreshCategories();
        return;
    }
    qWarning().noquote() << "[MainWindow] forceRefreshFromHidden - Category manager is null!";
    if (m_scriptManager)
        m_scriptManager->refreshCurrentCategory();
    update();
}

void MainWindow::refreshCategories()
{
    if (m_categoryManager)
        m_categoryManager->refreshCategories();
    else
        qWarning().noquote() << "MainWindow::refreshCategories - Category manager is null!";
}

void MainWindow::refreshCurrentScripts()
{
    if (m_scriptManager)
        m_scriptManager->refreshCurrentCategory();
    else
        qWarning().noquote() << "MainWindow::refreshCurrentScripts - Script manager is null!";
}

void MainWindow::addImportedCategories()
{
    if (!m_categoryManager) {
        qWarning().noquote() << "MainWindow::addImportedCategories - Category manager is null!";
        return;
    }
    if (m_scriptManager)
        m_scriptManager->clearAllCache();
    refreshUI();
    emit m_categoryManager->categoryDataModified();
}

void MainWindow::onSyncRequested()
{
    if (!m_syncManager || !m_syncManager->syncService()) {
        qWarning().noquote() << "SyncManager or SyncService not available";
        return;
    }
    if (m_syncManager->isSyncing() || m_syncManager->syncService()->isSyncInProgress())
        return;
    if (m_overlayController)
        m_overlayController->beginManualSync();
    if (m_categoryManager && m_categoryManager->getCurrentCategoryId() > 0)
        m_pendingCategoryIdAfterSync = m_categoryManager->getCurrentCategoryId();
    m_syncManager->syncService()->performSync();
}

void MainWindow::onForceReloadRequested()
{
    if (m_scriptManager)
        m_scriptManager->invalidateAndReload();
}

void MainWindow::onBookmarkNavigationRequested(int scriptId)
{
    if (m_scriptManager)
        m_scriptManager->navigateToScript(scriptId);
}

void MainWindow::onTranslationCompleted(const QString &message)
{
    Q_UNUSED(message);
    if (m_scriptManager)
        m_scriptManager->refreshCurrentCategoryWithCacheClear();
}

void MainWindow::onTranslationError(const QString &error)
{
    CustomMessageBox::critical(this, tr("翻译错误"), error);
}

void MainWindow::onFileBrowserFileDoubleClicked(const QString &filePath)
{
    if (!m_scriptController) {
        qWarning().noquote() << "MainWindow::onFileBrowserFileDoubleClicked - m_controller 为空";
        return;
    }
    m_scriptController->sendFileByWindowType(filePath);
}

void MainWindow::showStatusMessage(const QString &message)
{
    Q_UNUSED(message);
}

void MainWindow::clearStatusMessage()
{
}
