// Auto-reply of the signed-in session: the manager with its reply path, the
// WeChat step and the client handlers, its wiring to the status line, the
// switch and the flash watcher, and its end with the session.

#include "app/MainWindow.h"

#include "ai/ScreenCaptureManager.h"
#include "app/AutoReplyStatusLine.h"
#include "app/UIManager.h"
#include "autoreply/AutoReplyClients.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/ShellHookFlashBridge.h"
#include "autoreply/VisionReplyChain.h"
#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "core/Global.h"
#include "library/categories/CategoryManager.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"

#include <QDebug>

void MainWindow::startAutoReplySession()
{
    if (m_autoReplyManager)
        return;
    ClipboardManager *clipboard = m_scriptController ? m_scriptController->clipboardManager() : nullptr;
    WindowManager *windows = m_scriptController ? m_scriptController->windowManager() : nullptr;
    // The reply path (reply selection) comes with the manager. The settings
    // are the signed-in account's own: its clients and the category ids of
    // its library.
    const int userId = m_databaseManager ? m_databaseManager->currentUserId() : 0;
    auto *manager = new AutoReplyManager(clipboard, windows, m_scriptController, m_databaseManager,
                                         Global::userFolderName(userId), this);
    manager->setObjectName(QStringLiteral("autoReplyManager"));
    m_autoReplyManager = manager;
    new VisionReplyChain(*manager, QStringLiteral("wechat"));

    AutoReplyClientServices services;
    services.clipboard = clipboard;
    services.windows = windows;
    services.scripts = m_scriptController;
    services.database = m_databaseManager;
    services.capture = new ScreenCaptureManager(manager);
    services.cloud = CloudService::instance();
    services.api = ApiManager::instance();
    installAutoReplyClients(*manager, services);

    if (m_autoReplyStatus)
        m_autoReplyStatus->setManager(manager);
    // A category deleted (here, by a group's deletion or by a sync) while a
    // client replies from it switches that client off before its next step.
    if (m_categoryManager) {
        connect(m_categoryManager, &CategoryManager::categoryDataModified, manager,
                &AutoReplyManager::checkPlatformCategories);
        connect(m_categoryManager, &CategoryManager::categoriesUpdated, manager,
                &AutoReplyManager::checkPlatformCategories);
    }
    if (m_flashBridge) {
        connect(m_flashBridge, &ShellHookFlashBridge::flashDetected, manager,
                &AutoReplyManager::triggerWeChatImmediateCheck);
        connect(manager, &AutoReplyManager::statusChanged, this, &MainWindow::syncFlashBridgeWithAutoReply);
        connect(manager, &AutoReplyManager::configurationChanged, this, &MainWindow::syncFlashBridgeWithAutoReply);
        syncFlashBridgeWithAutoReply();
    }
    if (m_uiManager)
        m_uiManager->syncAutoReplyButtonState();
}

void MainWindow::endAutoReplySession()
{
    AutoReplyManager *manager = m_autoReplyManager;
    if (!manager)
        return;
    qInfo().noquote() << "MainWindow: 会话结束，停止自动回复";
    // Off first: monitoring stops, a send in progress is aborted and every
    // step still pending finds its run over.
    manager->disable();
    manager->stopMonitoring();
    m_autoReplyManager = nullptr;
    if (m_flashBridge)
        m_flashBridge->stop();
    if (m_autoReplyStatus)
        m_autoReplyStatus->setManager(nullptr);
    if (m_uiManager)
        m_uiManager->syncAutoReplyButtonState();
    manager->disconnect(this);
    // Its handlers and their senders go with it.
    delete manager;
}

void MainWindow::syncFlashBridgeWithAutoReply()
{
    if (!m_flashBridge || !m_autoReplyManager)
        return;
    if (m_autoReplyManager->isMonitoring() && m_autoReplyManager->isPlatformEnabled(QStringLiteral("wechat")))
        m_flashBridge->start();
    else
        m_flashBridge->stop();
}
