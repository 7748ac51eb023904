// UIManager: auto-reply's switch and its pause while the settings window is
// open.

#include "app/UIManager.h"

#include "app/AutoReplySwitch.h"
#include "app/MainWindow.h"
#include "autoreply/AutoReplyManager.h"
#include "core/CustomMessageBox.h"

#include <QApplication>
#include <QDebug>

AutoReplyManager *UIManager::getEffectiveAutoReplyManager() const
{
    auto *window = qobject_cast<MainWindow *>(m_mainWindow);
    return window ? window->autoReplyManager() : nullptr;
}

void UIManager::syncAutoReplyButtonState()
{
    if (m_autoReplySwitch)
        m_autoReplySwitch->setManager(getEffectiveAutoReplyManager());
}

void UIManager::pauseAutoReplyForSettings()
{
    AutoReplyManager *manager = getEffectiveAutoReplyManager();
    if (manager && manager->isMonitoring()) {
        qInfo().noquote() << "UIManager::openSettings - 暂停自动回复监控";
        manager->stopMonitoring();
    }
}

void UIManager::resumeAutoReplyAfterSettings(AutoReplyManager *manager)
{
    // Gone with its session, or the session is ending right now: nothing
    // starts again.
    auto *window = qobject_cast<MainWindow *>(m_mainWindow);
    if (!manager || manager != getEffectiveAutoReplyManager() || !manager->isEnabled())
        return;
    if (qApp->property("authLoggingOut").toBool() || (window && window->isAuthOverlayActive()))
        return;
    if (manager->isMonitoring())
        return;
    // Auto-reply stays on only when it has something to watch with a
    // category for every watched client; otherwise the switch goes off and
    // says why, so it never shows "on" while nothing runs.
    const QString problem = manager->validateEnabledPlatformCategories();
    bool anyEnabled = false;
    for (const QString &key : AutoReplyManager::supportedPlatforms())
        anyEnabled = anyEnabled || manager->isPlatformEnabled(key);
    if (!problem.isEmpty() || !anyEnabled) {
        qInfo().noquote() << "UIManager - 设置关闭后自动回复无法继续，已关闭";
        manager->disable();
        if (!problem.isEmpty() && m_autoReplySwitch)
            QMetaObject::invokeMethod(
                m_autoReplySwitch, [this, problem] { m_autoReplySwitch->showRefusal(problem); },
                Qt::QueuedConnection);
        return;
    }
    qInfo().noquote() << "UIManager - 设置关闭，恢复自动回复监控";
    manager->startMonitoring();
}
