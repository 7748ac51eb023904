#include "app/MainWindowOverlayController.h"

#include "app/LoadingOverlay.h"
#include "cloud/sync/SyncService.h"
#include "library/ScriptManager.h"
#include "platform/Timer.h"

#include <QWidget>

MainWindowOverlayController::MainWindowOverlayController(QWidget *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
}

MainWindowOverlayController::~MainWindowOverlayController() = default;

void MainWindowOverlayController::ensureOverlay()
{
    if (!m_host || m_overlay)
        return;
    m_overlay = new LoadingOverlay(m_host);
    m_showDelayTimer = new tivra::platform::Timer(this);
    m_showDelayTimer->setSingleShot(true);
    m_showDelayTimer->setInterval(kShowDelayMs);
    connect(m_showDelayTimer, &tivra::platform::Timer::timeout, this, &MainWindowOverlayController::onShowDelayElapsed);
}

void MainWindowOverlayController::attachSources(SyncService *syncService, ScriptManager *scriptManager)
{
    if (!syncService)
        return;
    connect(syncService, &SyncService::fullSyncProgress, this, &MainWindowOverlayController::onSyncProgress);
    connect(syncService, &SyncService::scriptsUpdated, this, &MainWindowOverlayController::onSyncScriptsUpdated);
    connect(syncService, &SyncService::fullSyncCompleted, this, &MainWindowOverlayController::onFullSyncFinished);
    connect(syncService, &SyncService::fullSyncFailed, this, [this](const QString &) { onFullSyncFinished(); });
    if (scriptManager)
        connect(scriptManager, &ScriptManager::scriptsUpdated, this, [this](int) { onScriptListUpdated(); });
}

void MainWindowOverlayController::beginManualSync()
{
    m_syncOverlayShown = false;
    m_manualSyncPending = true;
    cancelPendingShow();
}

void MainWindowOverlayController::showShareImportLoading(const QString &message)
{
    m_shareImportActive = true;
    cancelPendingShow();
    if (m_overlay)
        m_overlay->show(message);
}

void MainWindowOverlayController::updateShareImportMessage(const QString &message)
{
    if (!m_shareImportActive || !m_overlay)
        return;
    if (m_overlay->isVisible())
        m_overlay->setMessage(message);
    else
        m_overlay->show(message);
}

void MainWindowOverlayController::hideShareImportLoading()
{
    m_shareImportActive = false;
    if (m_overlay && m_overlay->isVisible() && !m_syncOverlayShown && !m_maintenanceActive)
        m_overlay->hide();
}

void MainWindowOverlayController::showMaintenanceLoading(const QString &message)
{
    m_maintenanceActive = true;
    cancelPendingShow();
    if (m_overlay)
        m_overlay->show(message);
}

void MainWindowOverlayController::setMaintenanceMessage(const QString &message)
{
    if (!m_maintenanceActive || !m_overlay)
        return;
    if (m_overlay->isVisible())
        m_overlay->setMessage(message);
    else
        m_overlay->show(message);
}

void MainWindowOverlayController::hideMaintenanceLoading()
{
    m_maintenanceActive = false;
    if (m_overlay && m_overlay->isVisible() && !m_syncOverlayShown && !m_shareImportActive)
        m_overlay->hide();
}

bool MainWindowOverlayController::isLoadingVisible() const
{
    return m_overlay && m_overlay->isVisible();
}

bool MainWindowOverlayController::isShowPending() const
{
    return m_showDelayTimer && m_showDelayTimer->isActive();
}

bool MainWindowOverlayController::isLoadingMessage(const QString &message)
{
    // Progress texts arrive translated or, from the parts that keep them as
    // plain literals, in Chinese: either form of a loading text counts.
    static const char *const texts[] = {
        QT_TR_NOOP("正在加载分类"),       QT_TR_NOOP("正在下载话术"),   QT_TR_NOOP("正在从云端同步所有分类和话术..."),
        QT_TR_NOOP("正在从云端刷新当前分类的话术"), QT_TR_NOOP("首次全量同步"), QT_TR_NOOP("正在同步分类"),
        QT_TR_NOOP("正在同步话术"),       QT_TR_NOOP("正在处理删除操作"), QT_TR_NOOP("正在下载图片"),
    };
    for (const char *text : texts) {
        if (message.contains(QString::fromUtf8(text), Qt::CaseSensitive) || message.contains(tr(text), Qt::CaseSensitive))
            return true;
    }
    return false;
}

void MainWindowOverlayController::onSyncProgress(const QString &message)
{
    // A maintenance task owns the overlay and its text.
    if (!m_overlay || m_maintenanceActive)
        return;
    if (m_overlay->isVisible()) {
        m_overlay->setMessage(message);
        return;
    }
    const bool loading = isLoadingMessage(message);
    if (m_manualSyncPending && !m_syncOverlayShown) {
        if (loading) {
            m_syncOverlayShown = true;
            cancelPendingShow();
            m_overlay->show(message);
        }
        return;
    }
    if (!loading)
        return;
    m_pendingMessage = message;
    if (m_showDelayTimer && !m_showDelayTimer->isActive())
        m_showDelayTimer->start();
}

void MainWindowOverlayController::onSyncScriptsUpdated()
{
    if (!m_syncOverlayShown)
        cancelPendingShow();
}

void MainWindowOverlayController::onFullSyncFinished()
{
    m_syncOverlayShown = false;
    m_manualSyncPending = false;
    cancelPendingShow();
    // The end of a sync releases only the sync's own hold: a share import or
    // a maintenance task still running keeps its overlay (and its click
    // shield) until it lets go itself.
    if (m_overlay && !m_shareImportActive && !m_maintenanceActive)
        m_overlay->hide();
}

void MainWindowOverlayController::onScriptListUpdated()
{
    if (m_overlay && m_overlay->isVisible() && !m_syncOverlayShown && !m_shareImportActive && !m_maintenanceActive)
        m_overlay->hide();
}

void MainWindowOverlayController::cancelPendingShow()
{
    if (m_showDelayTimer && m_showDelayTimer->isActive())
        m_showDelayTimer->stop();
    m_pendingMessage.clear();
}

void MainWindowOverlayController::onShowDelayElapsed()
{
    if (m_overlay && !m_pendingMessage.isEmpty())
        m_overlay->show(m_pendingMessage);
}
