#include "cloud/StartupFlowController.h"

#include "cloud/AuthFlowCoordinator.h"
#include "cloud/CloudService.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QSettings>
#include <QSqlDatabase>
#include <QTimer>

namespace {

QString teamScopeGroup(int userId)
{
    return QStringLiteral("cloud/team_scope/%1").arg(userId);
}

void writeTeamScope(QSettings *settings, int userId, const AccountContext &context)
{
    if (!settings || userId < 1)
        return;
    const QString group = teamScopeGroup(userId);
    settings->setValue(group + QStringLiteral("/initialized"), true);
    settings->setValue(group + QStringLiteral("/team_id"), context.teamId);
    settings->setValue(group + QStringLiteral("/account_type"), context.accountType);
    settings->setValue(group + QStringLiteral("/content_policy"), context.contentPolicy);
    settings->sync();
}

} // namespace

StartupFlowController::StartupFlowController(StartupFlowHost *host, CloudService *cloudService,
                                             DatabaseManager *databaseManager, bool dockMode, bool autostart,
                                             QObject *parent, StartupFlowServices *services)
    : QObject(parent)
    , m_host(host)
    , m_cloudService(cloudService)
    , m_databaseManager(databaseManager)
    , m_services(services ? services : new StartupFlowServices())
    , m_dockMode(dockMode)
    , m_autostart(autostart)
{
    // A context that arrives late still gets compared, once per run.
    if (cloudService)
        connect(cloudService, &CloudService::accountContextUpdated, this, [this] { checkTeamScopeAtStartup(); });
}

StartupFlowController::~StartupFlowController() = default;

void StartupFlowController::disconnectAll(std::initializer_list<QMetaObject::Connection *> connections)
{
    for (QMetaObject::Connection *c : connections) {
        if (*c)
            QObject::disconnect(*c);
        *c = QMetaObject::Connection();
    }
}

// ---------------------------------------------------------------------------
// Start and user context

void StartupFlowController::start(StartupLoginPanel *panel)
{
    if (m_stopped)
        return;
    m_runTimer.start();
    resetFlowState();
    m_panel = panel;
    if (!prepareUserContext())
        return;
    checkTeamScopeAtStartup();
    if (panelAlive())
        runLoginPhaseSync();
    else
        proceedToWorkspace();
}

void StartupFlowController::resetFlowState()
{
    disconnectAll({&m_panelRetryConnection, &m_loginProgressConnection, &m_postSyncProgressConnection,
                   &m_postSyncCompletedConnection, &m_postSyncFailedConnection, &m_postSyncWaitCompletedConnection,
                   &m_postSyncWaitFailedConnection, &m_rebuildWaitCompletedConnection,
                   &m_rebuildWaitFailedConnection, &m_rebuildProgressConnection, &m_rebuildCompletedConnection,
                   &m_rebuildFailedConnection, &m_rebuildManagerReadyConnection});
    m_lastProgressText.clear();
    if (m_loginPhaseSync) {
        // A download of an earlier run: its late signals change nothing.
        StartupSync *old = m_loginPhaseSync;
        old->disconnect(this);
        old->deleteLater();
        m_loginPhaseSync = nullptr;
    }
    m_postLoginIncrementalPending = false;
    m_teamScopeChecked = false;
    m_teamScopeRebuildPending = false;
    m_authTransitionFinalized = false;
}

bool StartupFlowController::prepareUserContext()
{
    CloudService::UserInfo user;
    if (m_cloudService)
        user = m_cloudService->currentUser();
    int userId = user.userId;
    if (m_dockMode && userId < 1 && m_databaseManager)
        userId = m_databaseManager->currentUserId();

    if (userId < 1) {
        qCritical().noquote() << "StartupFlowController: 无效的用户ID:" << userId;
        fatalStop(QT_TR_NOOP("用户信息错误"), QT_TR_NOOP("无法获取用户信息，应用将退出。"));
        return false;
    }

    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));

    DatabaseManager *database = m_databaseManager;
    bool opened = true;
    bool attached = false;
    if (!database) {
        opened = false;
    } else if (!database->isInitialized()) {
        opened = database->initialize(userId, user.username);
        attached = true;
    } else if (database->currentUserId() != userId) {
        opened = database->reopenForUser(userId, user.username);
        attached = true;
    }
    if (!opened) {
        qCritical().noquote() << "StartupFlowController: 登录阶段数据库初始化失败" << "userId =" << userId
                              << "username =" << user.username;
        if (database && !database->userMessage().isEmpty()) {
            m_stopped = true;
            m_databaseManager = nullptr;
            m_services->fatalStop(tr("数据库错误"), database->userMessage());
            return false;
        }
        fatalStop(QT_TR_NOOP("数据库错误"), QT_TR_NOOP("数据库初始化失败，应用将退出。"));
        return false;
    }
    if (attached && !database->setAsideStorePath().isEmpty())
        m_services->warnUser(tr("本机数据已重建"), database->userMessage());
    if (attached && database->schemaUpgradeFailed()) {
        m_services->warnUser(tr("数据库警告"),
                             tr("本地话术库升级失败，部分功能可能无法使用。您的数据没有被改动；请重启软件后重试，"
                                "如仍失败请联系客服。"));
    }
    if (attached) {
        preloadedCategories.clear();
        if (m_host && m_host->hasScriptManager())
            m_host->clearScriptCaches();
    }
    if (!database->isInitialized() || database->currentUserId() != userId) {
        qCritical().noquote() << "StartupFlowController: 数据库用户上下文不一致" << "expectedUserId =" << userId
                              << "actualUserId =" << database->currentUserId();
        fatalStop(QT_TR_NOOP("数据库错误"), QT_TR_NOOP("数据库初始化失败，应用将退出。"));
        return false;
    }

    if (!m_services->bindUserStores(userId, user.username)) {
        qCritical() << "StartupFlowController: ImageFileManager实例创建失败";
        fatalStop(QT_TR_NOOP("系统错误"), QT_TR_NOOP("无法初始化图片文件管理器，应用将退出。"));
        return false;
    }
    return true;
}

void StartupFlowController::fatalStop(const char *title, const char *text)
{
    m_stopped = true;
    // The stop destroys the database manager: nothing here may reach it again.
    m_databaseManager = nullptr;
    m_services->fatalStop(tr(title), tr(text));
}

// ---------------------------------------------------------------------------
// Team scope

int StartupFlowController::teamScopeKey() const
{
    if (!m_cloudService)
        return 0;
    int userId = m_cloudService->currentUser().userId;
    if (m_dockMode && userId < 1 && m_databaseManager)
        userId = m_databaseManager->currentUserId();
    return userId;
}

bool StartupFlowController::isTeamScopeInitialized() const
{
    if (!m_cloudService)
        return false;
    return m_cloudService->settings()
        ->value(teamScopeGroup(teamScopeKey()) + QStringLiteral("/initialized"), false)
        .toBool();
}

bool StartupFlowController::hasTeamScopeChanged() const
{
    if (!m_cloudService || !isTeamScopeInitialized())
        return false;
    QSettings *settings = m_cloudService->settings();
    const QString group = teamScopeGroup(teamScopeKey());
    const int storedTeamId = settings->value(group + QStringLiteral("/team_id"), 0).toInt();
    const QString storedType = settings->value(group + QStringLiteral("/account_type"), QStringLiteral("personal")).toString();
    const QString storedPolicy =
        settings->value(group + QStringLiteral("/content_policy"), QStringLiteral("both_visible")).toString();
    const AccountContext current = m_cloudService->accountContext();
    return storedTeamId != current.teamId || storedType != current.accountType
           || storedPolicy != current.contentPolicy;
}

void StartupFlowController::saveTeamScope(CloudService *service)
{
    if (!service)
        return;
    writeTeamScope(service->settings(), service->currentUser().userId, service->accountContext());
}

void StartupFlowController::saveTeamScope()
{
    if (!m_cloudService)
        return;
    writeTeamScope(m_cloudService->settings(), teamScopeKey(), m_cloudService->accountContext());
}

void StartupFlowController::checkTeamScopeAtStartup()
{
    if (m_stopped || m_teamScopeChecked || !m_cloudService || !m_cloudService->isAccountContextLoaded())
        return;
    m_teamScopeChecked = true;
    if (m_databaseManager && m_databaseManager->hasLocalData() && hasTeamScopeChanged()) {
        qInfo() << "StartupFlowController: 检测到启动期团队范围变化，准备执行全量重建同步";
        m_postLoginIncrementalPending = false;
        m_teamScopeRebuildPending = true;
        startTeamScopeRebuild();
        return;
    }
    saveTeamScope();
}

// ---------------------------------------------------------------------------
// Login-phase download

void StartupFlowController::runLoginPhaseSync()
{
    if (m_stopped || !m_databaseManager)
        return;
    if (m_databaseManager->hasLocalData()) {
        qInfo() << "StartupFlowController: 检测到本地已有数据，跳过登录阶段全量同步";
        if (!m_teamScopeRebuildPending)
            m_postLoginIncrementalPending = true;
        proceedToWorkspace();
        return;
    }
    // A retry while a download runs already waits for that one.
    if (m_loginPhaseSync)
        return;

    if (panelAlive()) {
        m_lastProgressText = tr("正在同步云端数据");
        m_panel->onLoadingMessage(m_lastProgressText);
    }
    StartupSync *service = m_services->createLoginPhaseSync(m_databaseManager, m_cloudService, this);
    m_loginPhaseSync = service;
    if (panelAlive())
        m_loginProgressConnection =
            connect(service, &StartupSync::fullSyncProgress, this, &StartupFlowController::updateProgressText);
    QPointer<StartupSync> guard(service);
    connect(service, &StartupSync::fullSyncCompleted, this, [this, guard] {
        if (guard)
            onLoginPhaseSyncCompleted(guard);
    });
    connect(service, &StartupSync::fullSyncFailed, this, [this, guard](const QString &error) {
        if (guard)
            onLoginPhaseSyncFailed(guard, error);
    });
    service->performStartupFullSync();
}

void StartupFlowController::onLoginPhaseSyncCompleted(StartupSync *service)
{
    if (service != m_loginPhaseSync) {
        service->deleteLater();
        return;
    }
    disconnectAll({&m_loginProgressConnection});
    m_postLoginIncrementalPending = false;
    if (panelAlive())
        m_panel->onLoadingMessage(tr("正在准备数据，请稍等"));
    loadPreloadedCategories();
    saveTeamScope();
    m_loginPhaseSync = nullptr;
    service->disconnect(this);
    service->deleteLater();
    proceedToWorkspace();
}

void StartupFlowController::onLoginPhaseSyncFailed(StartupSync *service, const QString &error)
{
    if (service != m_loginPhaseSync) {
        service->deleteLater();
        return;
    }
    qWarning().noquote() << "StartupFlowController: 登录后首轮云端同步失败，回退本地数据，error =" << error;
    disconnectAll({&m_loginProgressConnection});
    m_postLoginIncrementalPending = true;
    loadPreloadedCategories();
    m_loginPhaseSync = nullptr;
    service->disconnect(this);
    service->deleteLater();

    if (m_databaseManager && m_databaseManager->hasLocalData()) {
        if (panelAlive())
            m_panel->onLoadingMessage(tr("正在准备数据，请稍等"));
        proceedToWorkspace();
        return;
    }
    qWarning() << "StartupFlowController: 本地无可用数据，保留认证层并等待用户重新点击登录";
    disconnectAll({&m_panelRetryConnection});
    if (panelAlive()) {
        m_panel->showLoginError(tr("无法加载数据，请检查网络后重新点击登录"));
        m_panelRetryConnection =
            connect(m_panel, &StartupLoginPanel::loginPrepared, this, &StartupFlowController::runLoginPhaseSync);
    }
}

void StartupFlowController::loadPreloadedCategories()
{
    if (m_databaseManager && m_databaseManager->isInitialized())
        preloadedCategories = m_databaseManager->loadAllCategories();
    else
        preloadedCategories.clear();
}

// ---------------------------------------------------------------------------
// Workspace

void StartupFlowController::proceedToWorkspace()
{
    if (m_stopped || !m_host)
        return;
    if (!m_uiReadyConnection)
        m_uiReadyConnection =
            connect(m_host, &StartupFlowHost::uiReadyToShow, this, &StartupFlowController::onWorkspaceShown);
    applyPreloadedCategories();
}

void StartupFlowController::applyPreloadedCategories()
{
    checkTeamScopeAtStartup();
    if (!m_host)
        return;
    const bool changed = m_cloudService && m_cloudService->isAccountContextLoaded() && m_databaseManager
                         && m_databaseManager->hasLocalData() && hasTeamScopeChanged();
    if (changed && !m_teamScopeRebuildPending) {
        qWarning() << "StartupFlowController: applyPreloadedCategories 检测到团队范围变化但全量重建未挂起，立即兜底触发";
        m_teamScopeRebuildPending = true;
        m_postLoginIncrementalPending = false;
        startTeamScopeRebuild();
    }
    if (changed || m_teamScopeRebuildPending) {
        // The old categories belong to the previous scope: the rebuild brings
        // the new ones.
        preloadedCategories.clear();
        qInfo() << "StartupFlowController: 启动期团队范围已变化，跳过旧本地分类预加载";
        m_host->preheatWorkspace(QList<Category>());
        return;
    }
    loadPreloadedCategories();
    if (preloadedCategories.isEmpty())
        qInfo() << "StartupFlowController: 无预加载分类，传入空列表";
    else
        qInfo() << "StartupFlowController: 设置预加载分类，count =" << preloadedCategories.size();
    m_host->preheatWorkspace(preloadedCategories);
}

void StartupFlowController::onWorkspaceShown()
{
    if (m_stopped || !m_host)
        return;
    const bool wasMinimized = m_host->isWindowMinimized();
    m_host->completeFirstShow();
    if (wasMinimized || m_host->isWindowMinimized())
        m_host->showWindowNormal();
    if (!m_host->isWindowVisible())
        m_host->showWindow();
    qInfo() << "StartupFlowController: 工作区已显示，elapsed =" << m_runTimer.elapsed() << "ms";

    if (!m_dockMode && !m_autostart)
        m_host->activateAndRaiseWindow();
    else if (m_autostart)
        qInfo() << "StartupFlowController: 自启动场景跳过 completeFirstShow 后的前台激活";

    if (m_postLoginIncrementalPending) {
        if (panelAlive())
            m_panel->onLoadingMessage(tr("正在同步最新数据"));
        runPostLoginIncrementalSync();
    } else if (!m_teamScopeRebuildPending) {
        finalizeAuthTransition();
    } else if (panelAlive() && m_lastProgressText.isEmpty()) {
        m_lastProgressText = tr("正在重建团队数据…");
        m_panel->onLoadingMessage(m_lastProgressText);
    }
}

// ---------------------------------------------------------------------------
// Post-login sync and rebuild

bool StartupFlowController::triggerPostLoginIncrementalSync()
{
    StartupSyncManager *manager = m_host ? m_host->syncManager() : nullptr;
    StartupSync *service = manager ? manager->syncService() : nullptr;
    // A busy facade would drop the request without an end: wait instead.
    if (!service || manager->isSyncing() || service->isSyncInProgress())
        return false;

    disconnectAll({&m_postSyncProgressConnection, &m_postSyncCompletedConnection, &m_postSyncFailedConnection});
    if (panelAlive())
        m_postSyncProgressConnection =
            connect(service, &StartupSync::fullSyncProgress, this, &StartupFlowController::updateProgressText);
    m_postSyncCompletedConnection = connect(service, &StartupSync::fullSyncCompleted, this, [this] {
        disconnectAll({&m_postSyncProgressConnection, &m_postSyncCompletedConnection, &m_postSyncFailedConnection});
        saveTeamScope();
        finalizeAuthTransition();
    });
    m_postSyncFailedConnection = connect(service, &StartupSync::fullSyncFailed, this, [this](const QString &) {
        disconnectAll({&m_postSyncProgressConnection, &m_postSyncCompletedConnection, &m_postSyncFailedConnection});
        finalizeAuthTransition();
    });
    qInfo() << "StartupFlowController: 触发登录后增量同步";
    service->performSync();
    return true;
}

bool StartupFlowController::waitForRunningSync(QMetaObject::Connection *completed, QMetaObject::Connection *failed,
                                               void (StartupFlowController::*then)())
{
    StartupSyncManager *manager = m_host ? m_host->syncManager() : nullptr;
    StartupSync *service = manager ? manager->syncService() : nullptr;
    if (!service || !(manager->isSyncing() || service->isSyncInProgress()))
        return false;
    disconnectAll({completed, failed});
    // Once the running sync has ended, and after the manager's own handling of
    // that end, the step runs again.
    auto resume = [this, completed, failed, then] {
        disconnectAll({completed, failed});
        QTimer::singleShot(0, this, then);
    };
    *completed = connect(service, &StartupSync::fullSyncCompleted, this, resume);
    *failed = connect(service, &StartupSync::fullSyncFailed, this, resume);
    return true;
}

void StartupFlowController::runPostLoginIncrementalSync()
{
    if (m_stopped || !m_postLoginIncrementalPending)
        return;
    if (m_teamScopeRebuildPending) {
        // The scope changed meanwhile: the rebuild replaces the incremental sync.
        m_postLoginIncrementalPending = false;
        startTeamScopeRebuild();
        return;
    }
    if (triggerPostLoginIncrementalSync())
        return;
    if (waitForRunningSync(&m_postSyncWaitCompletedConnection, &m_postSyncWaitFailedConnection,
                           &StartupFlowController::runPostLoginIncrementalSync)) {
        qInfo() << "StartupFlowController: SyncManager 正在同步，等待其结束后执行登录后增量同步";
        return;
    }

    qInfo() << "StartupFlowController: SyncManager 尚未就绪，等待初始化完成后执行登录后增量同步";
    if (m_postSyncManagerReadyConnection || !m_host)
        return;
    m_postSyncManagerReadyConnection = connect(m_host, &StartupFlowHost::syncManagerReady, this, [this] {
        disconnectAll({&m_postSyncManagerReadyConnection});
        if (!m_postLoginIncrementalPending)
            return;
        if (m_teamScopeRebuildPending) {
            qInfo() << "StartupFlowController: SyncManager 就绪时检测到团队范围变更，改为执行全量重建同步";
            m_postLoginIncrementalPending = false;
            startTeamScopeRebuild();
            return;
        }
        if (triggerPostLoginIncrementalSync()) {
            qInfo() << "StartupFlowController: 已在 SyncManager 就绪后执行登录后增量同步";
        } else if (!waitForRunningSync(&m_postSyncWaitCompletedConnection, &m_postSyncWaitFailedConnection,
                                       &StartupFlowController::runPostLoginIncrementalSync)) {
            qWarning() << "StartupFlowController: SyncManager 已就绪，但登录后增量同步未触发";
        }
    });
}

void StartupFlowController::startTeamScopeRebuild()
{
    if (m_stopped || !m_teamScopeRebuildPending || !m_host)
        return;
    StartupSyncManager *manager = m_host->syncManager();
    if (!manager) {
        if (!m_rebuildManagerReadyConnection)
            m_rebuildManagerReadyConnection = connect(m_host, &StartupFlowHost::syncManagerReady, this, [this] {
                disconnectAll({&m_rebuildManagerReadyConnection});
                startTeamScopeRebuild();
            });
        return;
    }
    StartupSync *service = manager->syncService();
    if (!service)
        return;
    if (waitForRunningSync(&m_rebuildWaitCompletedConnection, &m_rebuildWaitFailedConnection,
                           &StartupFlowController::startTeamScopeRebuild))
        return;

    disconnectAll({&m_rebuildProgressConnection, &m_rebuildCompletedConnection, &m_rebuildFailedConnection});
    m_rebuildCompletedConnection = connect(service, &StartupSync::fullSyncCompleted, this, [this] {
        saveTeamScope();
        m_teamScopeRebuildPending = false;
        disconnectAll({&m_rebuildProgressConnection, &m_rebuildCompletedConnection, &m_rebuildFailedConnection});
        if (panelAlive())
            finalizeAuthTransition();
    });
    m_rebuildFailedConnection = connect(service, &StartupSync::fullSyncFailed, this, [this](const QString &error) {
        qWarning().noquote() << "StartupFlowController: 启动期团队范围变更后的全量同步失败，error =" << error;
        m_teamScopeRebuildPending = false;
        disconnectAll({&m_rebuildProgressConnection, &m_rebuildCompletedConnection, &m_rebuildFailedConnection});
        if (panelAlive())
            finalizeAuthTransition();
    });
    if (panelAlive()) {
        m_lastProgressText = tr("正在重建团队数据…");
        m_panel->onLoadingMessage(m_lastProgressText);
        m_rebuildProgressConnection =
            connect(service, &StartupSync::fullSyncProgress, this, &StartupFlowController::updateProgressText);
    }
    qInfo() << "StartupFlowController: 触发启动期团队范围变更后的全量同步";
    service->performStartupFullSync();
}

// ---------------------------------------------------------------------------
// End of the run

void StartupFlowController::finalizeAuthTransition()
{
    if (m_authTransitionFinalized) {
        qInfo() << "StartupFlowController: finalizeAuthTransition 已执行，忽略重复调用";
        return;
    }
    m_authTransitionFinalized = true;
    disconnectAll({&m_postSyncProgressConnection, &m_postSyncCompletedConnection, &m_postSyncFailedConnection,
                   &m_postSyncWaitCompletedConnection, &m_postSyncWaitFailedConnection, &m_panelRetryConnection});
    if (m_host && m_host->hasScriptManager())
        m_host->disableBackgroundPrebuild();
    if (panelAlive()) {
        m_panel->resetLoadingState();
        if (m_host)
            m_host->hideAuthPanel();
        m_panel = nullptr;
    }
    scheduleUpdateCheck();
    // An import the last run left unfinished is told once the workspace
    // shows the library the sync has just brought.
    StartupFlowServices *services = m_services.get();
    QTimer::singleShot(0, this, [services] { services->offerUnfinishedImport(); });
}

void StartupFlowController::scheduleUpdateCheck()
{
    StartupSyncManager *manager = m_host ? m_host->syncManager() : nullptr;
    StartupSync *service = manager ? manager->syncService() : nullptr;
    StartupFlowServices *services = m_services.get();
    if (service && service->isSyncInProgress()) {
        if (m_updateCheckServices.contains(service))
            return;
        m_updateCheckServices.append(service);
        // Every later end of a sync of that service asks again; the update
        // manager itself decides whether a check is due.
        connect(service, &StartupSync::fullSyncCompleted, this, [this, services] {
            QTimer::singleShot(1000, this, [services] { services->checkForUpdatesIfDue(); });
        });
        connect(service, &StartupSync::fullSyncFailed, this, [this, services] {
            QTimer::singleShot(2000, this, [services] { services->checkForUpdatesIfDue(); });
        });
        return;
    }
    QTimer::singleShot(8000, this, [services] { services->checkForUpdatesIfDue(); });
}

void StartupFlowController::updateProgressText(const QString &text)
{
    if (!panelAlive())
        return;
    const QString mapped = mapProgressText(text);
    if (mapped.isEmpty() || mapped == m_lastProgressText)
        return;
    m_lastProgressText = mapped;
    m_panel->onLoadingMessage(mapped);
}

QString StartupFlowController::mapProgressText(const QString &text)
{
    if (text.isEmpty())
        return QString();
    const QString images = QStringLiteral("正在下载图片");
    if (text.contains(QStringLiteral("批次")))
        return text.startsWith(images) ? text : tr("正在下载图片（%1）").arg(text);
    if (text.startsWith(images) && text.contains(QLatin1Char('%')))
        return text;
    if (text.contains(QStringLiteral("正在下载图片包")))
        return text;
    if (text.startsWith(images))
        return tr("正在下载图片…");
    if (text.contains(QStringLiteral("一级分类")) || text.contains(QStringLiteral("正在下载分类"))
        || text.contains(QStringLiteral("正在从云端同步所有分类")))
        return tr("正在同步分类…");
    if (text.contains(QStringLiteral("话术")))
        return tr("正在下载话术…");
    return QString();
}
