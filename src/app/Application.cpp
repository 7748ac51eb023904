#include "app/Application.h"

#include "app/FileBrowserSettings.h"
#include "app/LaunchAtStartupManager.h"
#include "app/MainWindow.h"
#include "app/TrayController.h"
#include "cloud/CloudService.h"
#include "cloud/StartupFlowController.h"
#include "cloud/StartupFlowInterfaces.h"
#include "core/AppIdentity.h"
#include "core/AppSettings.h"
#include "core/AsyncConsoleLogger.h"
#include "core/CustomMessageBox.h"
#include "core/Global.h"
#include "core/LogSetup.h"
#include "core/ServerConfig.h"
#include "core/SingleInstanceManager.h"
#include "core/StyleHelpers.h"
#include "core/Translations.h"
#include "importexport/TivraBackupHandler.h"
#include "platform/Platform.h"
#include "sending/SendLeftover.h"
#include "storage/DatabaseManager.h"
#include "storage/StoreCheck.h"
#include "ui/account/AuthPanel.h"
#include "ui/settings/ImportExportPage.h"
#include "ui/update/UpdateManager.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFont>
#include <QPointer>
#include <QSettings>
#include <QStyleFactory>
#include <QStyleHints>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#endif

namespace p = tivra::platform;

// ------------------------------------------------------------- options --

StartupOptions parseStartupOptions(const QStringList &arguments)
{
    StartupOptions options;
    const QString tokenPrefix = QStringLiteral("--token=");
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--dock"))
            options.dockMode = true;
        else if (argument == QLatin1String("--autostart"))
            options.autostart = true;
        else if (argument.startsWith(tokenPrefix))
            options.token = argument.mid(tokenPrefix.size());
        else if (argument.startsWith(QLatin1String("--side=")))
            continue;   // read for compatibility; no effect
    }
    options.restart = arguments.contains(QStringLiteral("--restart"));
    return options;
}

QString dockWindowTitle(const QString &token, qint64 nowMs)
{
    return QStringLiteral("TivraDock-%1").arg(token.isEmpty() ? QString::number(nowMs) : token);
}

bool useFreeTypeCffDefaults()
{
#if defined(Q_OS_LINUX)
    // Looked up at run time: the first is Qt's own FreeType library (the
    // property is per library), the second FreeType's setter; either missing
    // leaves Qt's rendering as it is.
    using LibraryOf = void *(*)();
    using PropertySet = int (*)(void *, const char *, const char *, const void *);
    const auto library = reinterpret_cast<LibraryOf>(::dlsym(RTLD_DEFAULT, "_Z14qt_getFreetypev"));
    const auto set = reinterpret_cast<PropertySet>(::dlsym(RTLD_DEFAULT, "FT_Property_Set"));
    if (!library || !set)
        return false;
    void *freetype = library();
    const unsigned char noStemDarkening = 1;   // FT_Bool
    return freetype && set(freetype, "cff", "no-stem-darkening", &noStemDarkening) == 0;
#else
    return false;
#endif
}

void prepareApplicationObject(QApplication &app)
{
    useFreeTypeCffDefaults();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    app.styleHints()->setColorScheme(Qt::ColorScheme::Light);
#endif
    // Where the interface font is not installed, a Simplified Chinese sans
    // serif takes its place (Latin letters included, as in the interface
    // font): left to the fallback fonts, every Chinese character would be
    // looked for in one font after another each time a text is laid out.
    registerInterfaceFontSubstitutes();
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Microsoft YaHei UI"));
    QApplication::setFont(font);

    QCoreApplication::setOrganizationName(QStringLiteral("Calvenor"));
    // No translator is installed yet: the source text is what is stored.
    QCoreApplication::setApplicationName(QObject::tr("MiolanAI·客服聊天助手"));
    QCoreApplication::setApplicationVersion(appVersion());
    Q_UNUSED(app);
}

// --------------------------------------------------------------- shell --

ApplicationShell::ApplicationShell(const StartupOptions &options, MainWindow *window, CloudService *cloudService,
                                   DatabaseManager *databaseManager, const QElapsedTimer &elapsed, QObject *parent,
                                   StartupFlowServices *services)
    : QObject(parent)
    , m_options(options)
    , m_window(window)
    , m_cloudService(cloudService)
    , m_elapsed(elapsed)
{
    if (!m_elapsed.isValid())
        m_elapsed.start();
    m_controller = new StartupFlowController(window->startupHost(), cloudService, databaseManager,
                                             options.dockMode, options.autostart, this, services);

    // Every sign-in after a sign-out or an expired session restarts the flow.
    connect(window, &MainWindow::reloginPrepared, window, [this](AuthPanel *panel) {
        qInfo().noquote() << "Main: 收到 MainWindow::reloginPrepared，elapsed =" << elapsedMs() << "ms";
        startFlow(panel);
    });
    // The time the person waited for the program: logged once per process
    // run, whatever the log level, as "first page shown after N ms".
    connect(
        window, &MainWindow::firstPageShown, this,
        [this] { AsyncConsoleLogger::instance().logMilestone(firstPageLogLine(elapsedMs())); },
        Qt::SingleShotConnection);
}

ApplicationShell::~ApplicationShell() = default;

QString ApplicationShell::firstPageLogLine(qint64 elapsedMs)
{
    return QStringLiteral("Start-up: first page shown after %1 ms").arg(elapsedMs);
}

void ApplicationShell::startFlow(AuthPanel *panel)
{
    ++m_flowStarts;
    m_controller->start(panel ? panel->startupLoginPanel() : nullptr);
    emit flowStarted();
}

AuthPanel *ApplicationShell::mountAuthOverlay(const QString &statusText)
{
    qInfo().noquote() << "Main: 挂载内嵌认证层，elapsed =" << elapsedMs() << "ms";
    AuthPanel *panel = m_window->showAuthPanel(false, !m_options.autostart);
    if (!panel)
        return nullptr;
    if (!statusText.isEmpty())
        panel->showLoadingMessage(statusText);
    QPointer<AuthPanel> guarded(panel);
    connect(
        panel, &AuthPanel::loginPrepared, m_window,
        [this, guarded] {
            qInfo().noquote() << "Main: 收到 AuthPanel::loginPrepared，elapsed =" << elapsedMs() << "ms";
            if (guarded)
                startFlow(guarded);
        },
        Qt::SingleShotConnection);
    return panel;
}

void ApplicationShell::showWindowForStart(MainWindow *window, bool autostart, qint64 elapsedMs)
{
    if (autostart) {
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
        qInfo().noquote() << "Main: 开机自启场景显示主窗口但暂不激活，避免启动阶段触发系统输入法焦点切换，elapsed ="
                          << elapsedMs << "ms";
        return;
    }
    window->show();
    window->activateWindow();
    window->raise();
}

void ApplicationShell::begin()
{
    if (m_options.dockMode) {
        // Without the customize hint: with it Qt drops the frameless hint
        // again in favour of the title hints.
        m_window->setWindowFlags((m_window->windowFlags() & ~Qt::CustomizeWindowHint) | Qt::Tool
                                 | Qt::FramelessWindowHint);
        m_window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        m_window->setWindowTitle(dockWindowTitle(m_options.token, QDateTime::currentMSecsSinceEpoch()));
        qApp->setProperty("dockMode", true);
        qInfo().noquote() << "Main: Dock 模式，直接启动主流程，elapsed =" << elapsedMs() << "ms";
        startFlow(nullptr);
        return;
    }

    const bool tokenAvailable = m_cloudService && m_cloudService->hasStoredToken();
    const bool passwordFallback = !tokenAvailable && m_cloudService && m_cloudService->hasSavedCredentials();

    if (tokenAvailable) {
        qInfo().noquote() << "Main: 检测到可用本地 Token，显示认证层状态提示并恢复会话，elapsed =" << elapsedMs()
                          << "ms";
        AuthPanel *panel = mountAuthOverlay(QObject::tr("正在登录"));
        if (panel) {
            panel->setStatusOnlyMode(true);
            m_window->relayoutAuthOverlay();
        }
        showWindowForStart(m_window, m_options.autostart, elapsedMs());
        if (!m_cloudService->restoreSessionFromToken()) {
            qWarning().noquote() << "Main: 本地 Token 恢复失败，回退登录表单，elapsed =" << elapsedMs() << "ms";
            if (panel) {
                panel->setStatusOnlyMode(false);
                m_window->relayoutAuthOverlay();
                panel->setLoginLoading(false);
            }
        }
        return;
    }

    qInfo().noquote() << "Main: 普通模式启动，先显示主窗口骨架并挂载内嵌认证层，elapsed =" << elapsedMs() << "ms";
    AuthPanel *panel = mountAuthOverlay(passwordFallback ? QObject::tr("正在登录") : QString());
    if (panel && passwordFallback) {
        panel->setStatusOnlyMode(true);
        m_window->relayoutAuthOverlay();
    }
    showWindowForStart(m_window, m_options.autostart, elapsedMs());
    qInfo().noquote() << "Main: 主窗口认证层已显示，elapsed =" << elapsedMs() << "ms";
    if (passwordFallback) {
        qInfo().noquote() << "Main: 无可用 Token，使用记住密码兜底登录，elapsed =" << elapsedMs() << "ms";
        if (!m_cloudService->loginWithSavedCredentials()) {
            qWarning().noquote() << "Main: 密码兜底登录条件检查通过，但实际触发失败";
            if (panel) {
                // The compact status view has no form: bring the form back
                // with the error, or the user could not sign in at all.
                panel->setStatusOnlyMode(false);
                m_window->relayoutAuthOverlay();
                panel->setLoginLoading(false);
                panel->showLoginError(QObject::tr("自动登录失败，请重新登录"));
            }
        }
    }
}

void ApplicationShell::scheduleLogonTaskRefresh()
{
    if (m_options.dockMode)
        return;
    QTimer::singleShot(3000, Qt::CoarseTimer, qApp, [] {
        (void)QtConcurrent::run(QThreadPool::globalInstance(), [] { LaunchAtStartupManager::syncWithSettings(); });
    });
}

// --------------------------------------------------------------- qMain --

namespace {

// How long the exit waits for store work of the thread pool.
constexpr int kStoreWorkWaitMs = 15000;

void showFatalBox(const char *text)
{
    CustomMessageBox::critical(nullptr, QObject::tr("系统错误"), QCoreApplication::translate("QObject", text));
}

// Everything that must reach the disk before the process ends without
// running destructors.
void flushBeforeExit()
{
    AppSettings::instance().sync();
    FileBrowserSettings::instance()->sync();
    if (CloudService *cloud = CloudService::instance()) {
        if (QSettings *settings = cloud->settings())
            settings->sync();
    }
    SendLeftover::flushRecords();
}

} // namespace

int qMain(int argc, char **argv)
{
    QElapsedTimer elapsed;
    elapsed.start();

    QApplication app(argc, argv);

    p::System::ProcessSetup setup;
    setup.utf8Console = true;
    setup.killOnCloseJob = true;
    setup.appUserModelId = QStringLiteral("Tivra.AICustomerServiceAssistant");
    setup.disableGhosting = true;
    p::current().system().prepareProcess(setup);

    prepareApplicationObject(app);
    setupLogging();
    AppSettings::setAsideUnusableFile();
    // The server environment, and a custom server from the settings.
    ServerConfig::instance()->load();

    const StartupOptions options = parseStartupOptions(QCoreApplication::arguments());
    enforceSingleInstance(&app, options.dockMode, options.restart);
    // What a send left unsent in a chat input before the program last ended
    // (the data folder is named by the application object).
    SendLeftover::reload();

    const QString language = resolveUiLanguage(AppSettings::instance().language());
    if (!loadAppTranslator(&app, language))
        qWarning().noquote() << "Main: 无法加载翻译 tivra_" + language;
    if (!installQtBaseTranslator(&app, language))
        qWarning().noquote() << "Main: 无法加载 Qt 基础翻译 qtbase_" + language;
    qInfo().noquote() << "Main: 启动流程，语言" << language
                      << (options.dockMode ? QStringLiteral("，Dock模式") : QString());

    qInfo().noquote() << "Main: 开始创建 CloudService，elapsed =" << elapsed.elapsed() << "ms";
    CloudService *cloudService = CloudService::instance();
    qInfo().noquote() << "Main: CloudService 创建完成，elapsed =" << elapsed.elapsed() << "ms";
    if (!cloudService) {
        qCritical().noquote() << "Main: CloudService实例创建失败";
        showFatalBox(QT_TRANSLATE_NOOP("QObject", "无法初始化云服务，应用将退出。"));
        return -1;
    }
    DatabaseManager *databaseManager = DatabaseManager::instance();
    if (!databaseManager) {
        qCritical().noquote() << "Main: DatabaseManager实例创建失败";
        showFatalBox(QT_TRANSLATE_NOOP("QObject", "无法初始化数据库管理器，应用将退出。"));
        return -1;
    }

    // With a stored session the account's store is known already: its
    // whole-file check runs on a pool thread while the window is built.
    if (!options.dockMode && cloudService->hasStoredToken()) {
        const CloudService::UserInfo user = cloudService->storedSessionUser();
        if (user.userId > 0)
            StoreCheckAhead::start(Global::getDatabasePath(user.userId, user.username));
    }

    // The update check: the tray's and the about page's "check for updates"
    // and the daily automatic check after the start-up steps.
    TrayController::setUpdateCheck(UpdateManager::instance());
    StartupFlowServices::setUpdateCheck([] { UpdateManager::instance()->checkForUpdatesIfDue(); });

    auto *window = new MainWindow(databaseManager, nullptr);
    // An import the last run did not finish is told after the start-up steps.
    StartupFlowServices::setUnfinishedImportOffer([guarded = QPointer<MainWindow>(window)] {
        if (guarded)
            ImportExportPage::offerUnfinishedImport(guarded);
    });
    // Settings that cannot reach the disk are lost at the end of the run:
    // the user hears of it once.
    AppSettings::instance().setSaveFailureHandler([guarded = QPointer<MainWindow>(window)](const QString &file) {
        CustomMessageBox::warning(guarded, QObject::tr("设置无法保存"),
                                  QObject::tr("设置文件无法写入：\n%1\n磁盘可能已满，或该文件夹不可写入。"
                                              "本次运行中更改的设置在退出后不会保留。")
                                      .arg(QDir::toNativeSeparators(file)));
    });
    auto *shell = new ApplicationShell(options, window, cloudService, databaseManager, elapsed, &app);
    if (!options.dockMode) {
        // A second start of the program brings this window back.
        QPointer<MainWindow> guarded(window);
        p::current().system().serveActivation([guarded]() -> qintptr {
            return guarded ? guarded->activateFromAnotherInstance() : 0;
        });
    }
    // The end of the desktop session (or a termination request) leaves
    // through the event loop, so the ordered shutdown below still runs.
    p::current().system().onSessionEnd([] {
        qApp->setProperty("forceQuit", true);
        QCoreApplication::quit();
    });
    shell->begin();
    shell->scheduleLogonTaskRefresh();
    // The temporary files of backup exports that were ended from outside.
    QTimer::singleShot(3000, Qt::CoarseTimer, qApp, [] {
        (void)QtConcurrent::run(QThreadPool::globalInstance(),
                                [] { TivraBackupHandler::removeStaleExportFilesOfEarlierExports(); });
    });

    const int result = app.exec();

    qInfo().noquote() << "Main: app.exec 返回，result =" << result << ", elapsed =" << elapsed.elapsed() << "ms";
    p::current().system().serveActivation({});
    qInfo().noquote() << "Main: 开始删除 MainWindow，elapsed =" << elapsed.elapsed() << "ms";
    delete window;
    qInfo().noquote() << "Main: MainWindow 删除完成，elapsed =" << elapsed.elapsed() << "ms";
    qInfo().noquote() << "Main: 开始销毁 DatabaseManager，elapsed =" << elapsed.elapsed() << "ms";
    // Store work still running in the pool (a download write) finishes
    // first, and every worker connection is closed with its thread.
    DatabaseManager::shutDown(kStoreWorkWaitMs);
    qInfo().noquote() << "Main: DatabaseManager 销毁完成，elapsed =" << elapsed.elapsed() << "ms";
    AppSettings::instance().setSaveFailureHandler({});
    flushBeforeExit();
    qInfo().noquote() << "Main: 进程即将退出，总耗时 =" << elapsed.elapsed() << "ms";
    AsyncConsoleLogger::instance().stop(500);
    p::current().system().quickExit(result);
    return result;
}
