#include "cloud/sync/SyncManager.h"

#include "cloud/CloudService.h"
#include "cloud/sync/SyncService.h"
#include "core/CustomMessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

SyncManager::SyncManager(SyncManagerHost *host, QObject *parent)
    : SyncManager(host, nullptr, parent)
{
}

SyncManager::SyncManager(SyncManagerHost *host, SyncService *service, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_syncService(service ? service : new SyncService(this))
{
    m_syncService->setParent(this);
    setUp();
}

void SyncManager::setUp()
{
    m_syncService->setDatabaseManager(m_host ? m_host->syncDatabaseManager() : nullptr);
    if (CloudService *cloud = CloudService::instance()) {
        m_syncService->setCloudService(cloud);
        connect(cloud, &CloudService::loginSuccess, this, &SyncManager::updateSyncActions);
    }
    createActions();
    connectSyncServiceSignals();
    updateSyncActions();
    updateSyncStatus();
}

SyncManager::~SyncManager()
{
    // The menu has no Qt parent (no window shows it): it goes with the manager.
    delete m_syncMenu;
}

QWidget *SyncManager::hostWidget() const
{
    return m_host ? m_host->syncHostWidget() : nullptr;
}

void SyncManager::createActions()
{
    m_syncNowAction = new QAction(QIcon(QStringLiteral(":/icons/sync.png")), QStringLiteral("立即同步"), this);
    m_syncNowAction->setToolTip(QStringLiteral("立即同步本地数据到云端"));
    connect(m_syncNowAction, &QAction::triggered, this, &SyncManager::onSyncRequested);

    m_syncSettingsAction = new QAction(QIcon(QStringLiteral(":/icons/settings.png")), QStringLiteral("同步设置"), this);
    m_syncSettingsAction->setToolTip(QStringLiteral("配置同步设置"));
    connect(m_syncSettingsAction, &QAction::triggered, this, &SyncManager::onSyncSettingsRequested);

    m_syncMenu = new QMenu(QStringLiteral("云端同步"));
    m_syncMenu->addAction(m_syncNowAction);
    m_syncMenu->addSeparator();
    m_syncMenu->addAction(m_syncSettingsAction);
}

void SyncManager::connectSyncServiceSignals()
{
    connect(m_syncService, &SyncService::fullSyncStarted, this, &SyncManager::onSyncStarted);
    connect(m_syncService, &SyncService::fullSyncProgress, this, &SyncManager::onSyncProgress);
    connect(m_syncService, &SyncService::fullSyncCompleted, this, &SyncManager::onSyncCompleted);
    connect(m_syncService, &SyncService::fullSyncFailed, this, &SyncManager::onSyncFailed);
    connect(m_syncService, &SyncService::categoriesUpdated, this, &SyncManager::onCategoriesUpdated);
    connect(m_syncService, &SyncService::scriptsUpdated, this, &SyncManager::onScriptsUpdated);
    connect(m_syncService, &SyncService::libraryRefreshStarted, this,
            [this](const QString &message) { showFloatingTip(hostWidget(), message, 2500); });
    connect(m_syncService, &SyncService::pendingUploadsFailing, this,
            [this](int, const QString &message) { showFloatingTip(hostWidget(), message, 4000); });
}

void SyncManager::resetForRelogin()
{
}

// ---------------------------------------------------------------- commands

void SyncManager::onSyncRequested()
{
    if (m_isSyncing) {
        qWarning().noquote() << QStringLiteral("SyncManager::onSyncRequested - Sync already in progress");
        return;
    }
    m_syncService->performSync();
}

void SyncManager::onAutoSyncToggled(bool enabled)
{
    Q_UNUSED(enabled)
}

void SyncManager::onSyncSettingsRequested()
{
    CustomMessageBox::information(hostWidget(), tr("同步设置"), tr("同步设置功能正在开发中..."));
}

void SyncManager::onCloudSyncSuccess(const QString &operation)
{
    Q_UNUSED(operation)
    updateSyncStatus();
}

void SyncManager::onCloudSyncFailed(const QString &operation, const QString &error)
{
    qWarning().noquote() << QStringLiteral("SyncManager::onCloudSyncFailed - Cloud sync failed:") << operation
                         << QStringLiteral("Error:") << error;
    showFloatingTip(hostWidget(), tr("同步失败：%1（错误：%2）").arg(operation, error), 2500);
}

void SyncManager::onNeedsFirstTimeSync()
{
    if (m_host)
        m_host->setScriptsSyncingState(true);
    m_syncService->performSync();
}

void SyncManager::onNeedsIncrementalSync()
{
    m_syncService->performSync();
}

// ---------------------------------------------------------------- service signals

void SyncManager::onSyncStarted()
{
    m_isSyncing = true;
    updateSyncActions();
    updateSyncStatus();
    if (m_host)
        m_host->setScriptsSyncingState(true);
}

void SyncManager::onSyncProgress(const QString &message)
{
    Q_UNUSED(message)
}

void SyncManager::onSyncCompleted()
{
    m_isSyncing = false;
    updateSyncActions();
    updateSyncStatus();
    if (m_saveTeamScopeAfterSync) {
        m_saveTeamScopeAfterSync = false;
        if (CloudService *cloud = CloudService::instance(); cloud && m_host)
            m_host->saveTeamScope(cloud);
    }
    if (m_host)
        m_host->setScriptsSyncingState(false);
}

void SyncManager::onSyncFailed(const QString &error)
{
    // A failed rebuild does not store the team scope.
    m_isSyncing = false;
    m_saveTeamScopeAfterSync = false;
    updateSyncActions();
    updateSyncStatus();
    if (m_host)
        m_host->setScriptsSyncingState(false);
    showFloatingTip(hostWidget(), tr("云端同步失败：%1").arg(error), 2500);
}

void SyncManager::onDataUpdated(const QString &table, int recordCount)
{
    Q_UNUSED(table)
    Q_UNUSED(recordCount)
}

void SyncManager::onCategoriesUpdated()
{
    if (!m_host)
        return;
    m_host->setScriptsSyncingState(true);
    m_host->refreshCategories();
}

void SyncManager::onScriptsUpdated()
{
    if (!m_host)
        return;
    if (m_host->hasScriptManager()) {
        m_host->freezeScriptListForReload();
        m_host->clearScriptCache();
        if (QObject *processor = m_host->scriptPreloadProcessor()) {
            SyncManagerHost *host = m_host;
            QPointer<QObject> self(this);
            // Bound to the processor: nothing runs when it is gone first.
            QTimer::singleShot(50, processor, [host, self] {
                if (self)
                    host->preloadAllCategories();
            });
        }
    }
    m_host->refreshCurrentScripts();
}

// ---------------------------------------------------------------- status

void SyncManager::updateSyncStatus()
{
    if (!m_syncNowAction)
        return;
    const CloudService *cloud = CloudService::instance();
    const bool loggedIn = cloud && cloud->isLoggedIn();
    QString text = QStringLiteral("云端同步");
    if (!loggedIn)
        text += QStringLiteral(" (未登录)");
    else if (m_isSyncing)
        text += QStringLiteral(" (同步中...)");
    else
        text += QStringLiteral(" (已连接)");
    m_syncNowAction->setToolTip(text);
}

void SyncManager::updateSyncActions()
{
    const CloudService *cloud = CloudService::instance();
    const bool loggedIn = cloud && cloud->isLoggedIn();
    if (m_syncNowAction)
        m_syncNowAction->setEnabled(loggedIn && !m_isSyncing);
    if (m_syncSettingsAction)
        m_syncSettingsAction->setEnabled(true);
    if (m_syncMenu)
        m_syncMenu->setEnabled(true);
}

void SyncManager::showConflictNotice(const QJsonObject &conflict)
{
    const QString text = tr("检测到数据冲突：%1").arg(conflict.value(QStringLiteral("type")).toVariant().toString())
                         + QStringLiteral("\n\n") + tr("请在同步设置中处理冲突。");
    CustomMessageBox::information(hostWidget(), tr("数据冲突"), text);
}

// ---------------------------------------------------------------- refresh and rebuild

void SyncManager::triggerCloudDataRefresh(QObject *requester, bool teamScopeChanged)
{
    Q_UNUSED(requester)
    SyncManagerHost *host = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        host = dynamic_cast<SyncManagerHost *>(widget);
        if (host)
            break;
    }
    if (!host)
        return;
    SyncManager *manager = host->syncManager();
    if (!manager || !manager->m_syncService)
        return;

    if (!teamScopeChanged) {
        if (!manager->m_isSyncing)
            QMetaObject::invokeMethod(host->syncHostWidget(), "onSyncRequested", Qt::QueuedConnection);
        return;
    }

    showFloatingTip(host->syncHostWidget(),
                    QCoreApplication::translate("QObject", "团队权限已更新，正在同步最新内容..."), 2500);
    if (manager->m_fullRebuildQueued) {
        qInfo().noquote() << QStringLiteral("SyncManager::triggerCloudDataRefresh - 已有排队中的全量重建，跳过");
        return;
    }
    if (!manager->m_isSyncing) {
        manager->startFullRebuild("SyncManager::triggerCloudDataRefresh - performFullStartupSync 启动失败，放弃本次重建");
        return;
    }
    qInfo().noquote() << QStringLiteral("SyncManager::triggerCloudDataRefresh - 当前已有同步在跑，将排队等待全量重建");
    manager->queueFullStartupSyncAfterCurrent();
}

void SyncManager::startFullRebuild(const char *failureLog)
{
    if (m_syncService->performStartupFullSync())
        m_saveTeamScopeAfterSync = true;
    else
        qWarning().noquote() << QString::fromUtf8(failureLog);
}

void SyncManager::queueFullStartupSyncAfterCurrent()
{
    if (m_fullRebuildQueued || !m_syncService)
        return;
    if (m_syncService->isSyncInProgress()) {
        m_fullRebuildQueued = true;
        m_queuedCompletedConnection =
            connect(m_syncService, &SyncService::fullSyncCompleted, this, &SyncManager::onQueuedSyncEnded);
        m_queuedFailedConnection = connect(m_syncService, &SyncService::fullSyncFailed, this,
                                           [this](const QString &) { onQueuedSyncEnded(); });
        return;
    }
    qWarning().noquote() << QStringLiteral("SyncManager::queueFullStartupSyncAfterCurrent - 无 in-flight 同步，改为直接重试");
    startFullRebuild("SyncManager::queueFullStartupSyncAfterCurrent - 直接重试仍失败，放弃本次重建"
                     "（fullSyncFailed 已发出，用户会看到错误提示）");
}

void SyncManager::onQueuedSyncEnded()
{
    // Whichever of the two signals comes first starts the rebuild; the
    // other one no longer reaches this step.
    if (m_queuedCompletedConnection)
        disconnect(m_queuedCompletedConnection);
    if (m_queuedFailedConnection)
        disconnect(m_queuedFailedConnection);
    m_queuedCompletedConnection = QMetaObject::Connection();
    m_queuedFailedConnection = QMetaObject::Connection();
    // The rebuild starts once the ended sync has fully unwound: a sync can
    // end inside its downloader's own signal, and a download started there
    // would be refused as still running.
    QTimer::singleShot(0, this, &SyncManager::runQueuedRebuild);
}

void SyncManager::runQueuedRebuild()
{
    m_fullRebuildQueued = false;
    if (m_syncService->isSyncInProgress()) {
        queueFullStartupSyncAfterCurrent();
        return;
    }
    startFullRebuild("SyncManager: queued performFullStartupSync 仍失败，放弃本次重建");
}
