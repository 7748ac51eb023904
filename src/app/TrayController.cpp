#include "app/TrayController.h"

#include "core/Translations.h"
#include "sending/WindowManager.h"
#include "core/LogSetup.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

namespace {

TrayController::Check &availabilityCheck()
{
    static TrayController::Check check;
    return check;
}

TrayController::Check &messageSupportCheck()
{
    static TrayController::Check check;
    return check;
}

QPointer<TrayUpdateCheck> &installedUpdateCheck()
{
    static QPointer<TrayUpdateCheck> check;
    return check;
}

bool isDockMode()
{
    return qApp && qApp->property("dockMode").toBool();
}


// Clears a flag on every way out of a scope, an exception included.
class FlagScope
{
public:
    explicit FlagScope(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &m_flag;
};

} // namespace

// ------------------------------------------------------------------ seams --

void TrayController::setAvailabilityCheck(Check check)
{
    availabilityCheck() = std::move(check);
}

void TrayController::setMessageSupportCheck(Check check)
{
    messageSupportCheck() = std::move(check);
}

bool TrayController::isTrayAvailable()
{
    return availabilityCheck() ? availabilityCheck()() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayController::trayShowsMessages()
{
    return messageSupportCheck() ? messageSupportCheck()() : QSystemTrayIcon::supportsMessages();
}

void TrayController::setUpdateCheck(TrayUpdateCheck *check)
{
    installedUpdateCheck() = check;
}

TrayUpdateCheck *TrayController::updateCheck()
{
    return installedUpdateCheck();
}

// ------------------------------------------------------------ construction --

TrayController::TrayController(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
}

TrayController::~TrayController()
{
    endPendingUpdateCheck();
    removeTray();
}

void TrayController::setWindowHooks(WindowHooks hooks)
{
    m_hooks = std::move(hooks);
}

// -------------------------------------------------------------- tray icon --

void TrayController::removeTray()
{
    if (m_trayIcon) {
        m_trayIcon->hide();
        m_trayIcon->deleteLater();
    }
    if (m_trayMenu)
        m_trayMenu->deleteLater();
    delete m_showAction;
    delete m_hideAction;
    delete m_checkUpdateAction;
    delete m_quitAction;
    m_trayIcon = nullptr;
    m_trayMenu = nullptr;
    m_showAction = nullptr;
    m_hideAction = nullptr;
    m_updateSeparator = nullptr;
    m_checkUpdateAction = nullptr;
    m_quitAction = nullptr;
}

void TrayController::setupTrayIcon()
{
    if (!isTrayAvailable())
        return;
    if (isDockMode()) {
        if (m_trayIcon) {
            m_trayIcon->hide();
            m_trayIcon->deleteLater();
            m_trayIcon = nullptr;
        }
        return;
    }
    removeTray();

    m_trayMenu = new QMenu(m_window);
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    m_showAction = new QAction(this);
    m_hideAction = new QAction(this);
    m_checkUpdateAction = new QAction(this);
    m_quitAction = new QAction(this);
    m_trayMenu->addAction(m_showAction);
    m_trayMenu->addAction(m_hideAction);
    m_updateSeparator = m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_checkUpdateAction);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_quitAction);
    // Without an update service the entry would do nothing: it is left out
    // together with its separator.
    const bool canCheck = updateCheck() != nullptr;
    m_checkUpdateAction->setVisible(canCheck);
    m_updateSeparator->setVisible(canCheck);

    m_trayIcon = m_window ? new QSystemTrayIcon(m_window) : new QSystemTrayIcon(this);
    m_trayIcon->setContextMenu(m_trayMenu);

    connect(m_showAction, &QAction::triggered, this, &TrayController::showWindow);
    connect(m_hideAction, &QAction::triggered, this, &TrayController::hideWindow);
    connect(m_quitAction, &QAction::triggered, this, &TrayController::quitApp);
    connect(m_checkUpdateAction, &QAction::triggered, this, &TrayController::checkForUpdatesFromTray);

    QIcon icon(QStringLiteral(":/icons/app.ico"));
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        QPixmap square(16, 16);
        square.fill(Qt::blue);
        icon = QIcon(square);
    }
    m_trayIcon->setIcon(icon);
    keepTranslated(m_trayMenu, [this, menu = m_trayMenu] {
        if (menu != m_trayMenu)   // a removed tray's menu, not deleted yet
            return;
        m_showAction->setText(tr("显示窗口"));
        m_hideAction->setText(tr("隐藏窗口"));
        m_checkUpdateAction->setText(tr("检查更新"));
        m_quitAction->setText(tr("退出"));
        m_trayIcon->setToolTip(tr("MiolanAI·客服聊天助手"));
    });
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &TrayController::onTrayIconActivated);
    m_trayIcon->show();
}

// ---------------------------------------------------------- update check --

void TrayController::checkForUpdatesFromTray()
{
    TrayUpdateCheck *check = updateCheck();
    if (!check) {
        qInfo().noquote() << "[Tray] 检查更新 - 没有可用的更新服务";
        return;
    }
    // One answer per check: a click while a check runs starts no second one
    // (and so no second message).
    if (m_pendingUpdateCheck) {
        qInfo().noquote() << "[Tray] 检查更新 - 上一次检查尚未结束，忽略";
        return;
    }
    m_pendingUpdateCheck = check;
    m_updateConnections << connect(check, &TrayUpdateCheck::noUpdate, this, [this] {
        endPendingUpdateCheck();
        if (m_trayIcon)
            showTrayMessage(tr("检查更新"), tr("当前已是最新版本"), QSystemTrayIcon::Information, 3000);
    });
    m_updateConnections << connect(check, &TrayUpdateCheck::checkFailed, this, [this](const QString &error) {
        endPendingUpdateCheck();
        qWarning().noquote() << "[Tray] 检查更新失败:" << error;
        if (m_trayIcon)
            showTrayMessage(tr("检查更新"), tr("检查更新失败，请稍后重试"), QSystemTrayIcon::Warning, 3000);
    });
    // The update service shows the new version itself.
    m_updateConnections << connect(check, &TrayUpdateCheck::updateAvailable, this, [this] { endPendingUpdateCheck(); });
    check->checkForUpdates(false);
}

void TrayController::endPendingUpdateCheck()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_updateConnections))
        disconnect(connection);
    m_updateConnections.clear();
    m_pendingUpdateCheck = nullptr;
}

// ------------------------------------------------------------- activation --

void TrayController::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (m_trayActivationInProgress) {
        qInfo().noquote() << "[Tray] onTrayIconActivated - 重入保护，忽略, reason =" << int(reason);
        return;
    }
    FlagScope guard(m_trayActivationInProgress);
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger)
        return;
    if (!m_window) {
        qWarning().noquote() << "[Tray] Click but mainWindow is null";
        return;
    }
    qInfo().noquote() << "[Tray] onTrayIconActivated - reason =" << int(reason) << ", isVisible ="
                      << boolText(m_window->isVisible()) << ", isMinimized =" << boolText(m_window->isMinimized());
    showWindow();
}

void TrayController::showWindow()
{
    if (!m_window) {
        qWarning().noquote() << "[Tray] showWindow called but mainWindow is null";
        return;
    }
    if (m_hooks.showWindow) {
        m_hooks.showWindow();
    } else {
        m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        if (m_window->isMinimized())
            m_window->showNormal();
        else if (!m_window->isVisible())
            m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    // A window docked at a side does not take the foreground.
    if (m_hooks.isSideDockAttached && m_hooks.isSideDockAttached())
        return;
    bringWindowToForeground();
}

void TrayController::bringWindowToForeground()
{
    if (!m_window || !m_window->windowHandle())
        return;
    const auto id = static_cast<tivra::platform::WindowId>(m_window->winId());
    if (id == 0)
        return;
    if (WindowManager *windows = m_hooks.windowManager ? m_hooks.windowManager() : nullptr) {
        windows->bringWindowToForegroundAsync(id, m_window, "Tray::showWindow");
        return;
    }
    int waitHintMs = 0;
    WindowManager::tryActivateWindow(id, &waitHintMs);
    if (!WindowManager::isForegroundInWindowTree(id))
        qWarning().noquote() << "[Tray] showWindow - 未能将窗口置于前台(兜底), hwnd =" << id;
}

void TrayController::hideWindow()
{
    if (m_hooks.hideWindow)
        m_hooks.hideWindow();
    else if (m_window)
        m_window->hide();
}

bool TrayController::canHideToTray()
{
    return isTrayAvailable();
}

void TrayController::watchCloseRequests()
{
    if (m_window)
        m_window->installEventFilter(this);
}

bool TrayController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && qApp && !qApp->property("forceQuit").toBool()
        && !canHideToTray()) {
        qInfo().noquote() << "[Tray] 系统没有托盘，关闭窗口即退出程序";
        qApp->setProperty("forceQuit", true);
    }
    return QObject::eventFilter(watched, event);
}

void TrayController::quitApp()
{
    if (!qApp || qApp->property("forceQuit").toBool())
        return;
    if (m_trayIcon)
        m_trayIcon->hide();
    if (m_hooks.quitApp) {
        m_hooks.quitApp();
        return;
    }
    qApp->setProperty("forceQuit", true);
    if (m_window)
        m_window->hide();
    QCoreApplication::quit();
}

// ---------------------------------------------------------------- refresh --

void TrayController::refreshWindow()
{
    if (!m_window) {
        qWarning().noquote() << "[UIManager] refreshWindow: mainWindow is null";
        return;
    }
    // The pending events handled below may ask for another refresh; it is
    // not started inside this one.
    if (m_refreshing)
        return;
    FlagScope guard(m_refreshing);
    if (m_window->isHidden()) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    if (m_hooks.refreshContent)
        m_hooks.refreshContent();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
}

void TrayController::forceRefreshFromHidden()
{
    if (!m_window) {
        qWarning().noquote() << "[UIManager] forceRefreshFromHidden: mainWindow is null";
        return;
    }
    if (m_hooks.dropCachesAndRefresh)
        m_hooks.dropCachesAndRefresh();
}

// --------------------------------------------------------------- messages --

void TrayController::showTrayMessage(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon,
                                     int durationMs)
{
    if (isDockMode() || !m_trayIcon || !trayShowsMessages())
        return;
    m_trayIcon->showMessage(title, message, icon, durationMs);
    emit trayMessageShown(title, message, icon, durationMs);
}

void TrayController::openLogin()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (m_hooks.showSignIn)
        m_hooks.showSignIn();
}
