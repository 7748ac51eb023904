#include "dock/DockManager.h"

#include "core/AppSettings.h"
#include "dock/DockHandler.h"
#include "dock/DockLibrary.h"
#include "dock/DockSearchBar.h"
#include "dock/DongdongDockHandler.h"
#include "dock/FeigeDockHandler.h"
#include "dock/KwaishopMiolanDockHandler.h"
#include "dock/QQDockHandler.h"
#include "dock/WeChatDockHandler.h"
#include "dock/WeChatStoreDockHandler.h"
#include "dock/WeComDockHandler.h"
#include "dock/XiaohongshuDockHandler.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "platform/Win32Constants.h"
#include "sending/ScriptController.h"
#include "sending/WindowManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;
using WindowId = DockManager::WindowId;
using WinRect = DockManager::WinRect;

namespace {

p::Windows &wins() { return p::current().windows(); }
p::WindowControl &ctl() { return p::current().control(); }
qint64 nowMs() { return p::current().clock().wallMs(); }

QString hexId(WindowId w) { return QStringLiteral("0x") + QString::number(w, 16); }

// Where the search bar stands and how wide it is are the dock's to say (its
// height is the bar's own): left, top and width.
std::array<int, 3> barPlace(const WinRect &bar) { return {bar.left, bar.top, bar.width()}; }

QString sideText(int side)
{
    switch (side) {
    case DockManager::Left: return QStringLiteral("left");
    case DockManager::Right: return QStringLiteral("right");
    case DockManager::Bottom: return QStringLiteral("bottom");
    default: return QStringLiteral("off");
    }
}

} // namespace

// ------------------------------------------------------------ construction --

DockManager::DockManager(ScriptController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_windowManager(controller ? controller->windowManager() : nullptr)
    , m_generation(std::make_shared<std::atomic<int>>(0))
{
    auto makeTimer = [this](int interval, bool singleShot, void (DockManager::*slot)()) {
        auto *timer = new p::Timer(this);
        timer->setSingleShot(singleShot);
        if (interval > 0)
            timer->setInterval(interval);
        connect(timer, &p::Timer::timeout, this, slot);
        return timer;
    };
    m_followTimer = makeTimer(16, false, &DockManager::onMoveFollowTick);
    m_lossTimer = makeTimer(500, true, &DockManager::onForegroundLossDebounced);
    m_visibilityTimer = makeTimer(0, true, &DockManager::onTargetVisibilityRetry);
    m_reattachTimer = makeTimer(0, true, &DockManager::onReattachTimeout);
    m_healthTimer = makeTimer(5000, false, &DockManager::onHookHealthCheck);
    if (controller)
        m_library = new ControllerDockLibrary(controller, this);
    initializeHandlers();
    applySidePanelWidth(AppSettings::instance().dockSidePanelWidthLogical());
}

DockManager::~DockManager()
{
    m_destroying = true;
    m_generation->fetch_add(1);
    disable(false);
    destroySearchBar();
    uninstallTargetHooks();
    uninstallForegroundHook();
    m_healthTimer->stop();
}

void DockManager::initializeHandlers()
{
    if (!m_windowManager) {
        qWarning().noquote() << "[DockManager] WindowManager not available, cannot initialize handlers";
        return;
    }
    WindowManager *wm = m_windowManager;
    m_handlers = {new QQDockHandler(wm, this),
                  new WeChatDockHandler(wm, this),
                  new WeComDockHandler(wm, this),
                  new WhatsAppDesktopDockHandler(wm, this),
                  new WhatsAppWebDockHandler(wm, this),
                  new ChromeDockHandler(wm, this),
                  new TelegramDockHandler(wm, this),
                  new Alibaba1688DockHandler(wm, this),
                  new QianniuDockHandler(wm, this),
                  new AgisoPddDockHandler(wm, this),
                  new PinduoduoDockHandler(wm, this),
                  new JingdongDockHandler(wm, this),
                  new DingTalkDockHandler(wm, this),
                  new FeigeDockHandler(wm, this),
                  new KwaishopMiolanDockHandler(wm, this),
                  new XiaohongshuDockHandler(wm, this),
                  new WeChatStoreDockHandler(wm, this),
                  new DongdongDockHandler(wm, this)};
    for (DockHandler *handler : std::as_const(m_handlers))
        m_probeTests.append(static_cast<ClientDockHandler *>(handler)->probeTest());
}

DockHandler *DockManager::handlerByKey(const QString &settingsKey) const
{
    for (DockHandler *handler : m_handlers) {
        if (handler->settingsKey() == settingsKey)
            return handler;
    }
    return nullptr;
}

bool DockManager::hasEnabledHandler() const
{
    return std::any_of(m_handlers.begin(), m_handlers.end(), [](DockHandler *h) { return h->isEnabled(); });
}

// ----------------------------------------------------------- window helpers --

QWidget *DockManager::host() const { return qobject_cast<QWidget *>(parent()); }

WindowId DockManager::hostWindow() const
{
    QWidget *w = host();
    return w && w->windowHandle() ? WindowId(w->winId()) : 0;
}

bool DockManager::isValid(WindowId window) const { return window != 0 && wins().isWindow(window); }

bool DockManager::isShown(WindowId window) const
{
    return isValid(window) && wins().isVisible(window) && !wins().isIconic(window);
}

WindowId DockManager::rootOf(WindowId window) const
{
    if (window == 0 || !isValid(window))
        return window;
    const WindowId root = wins().related(window, p::Windows::Relation::Root);
    return root ? root : window;
}

bool DockManager::sameRoot(WindowId a, WindowId b) const
{
    if (a == 0 || b == 0)
        return false;
    return rootOf(a) == rootOf(b);
}

bool DockManager::visualRect(WindowId window, WinRect *out) const
{
    if (!isValid(window))
        return false;
    if (std::optional<WinRect> frame = wins().frameBounds(window)) {
        *out = *frame;
        return true;
    }
    if (std::optional<WinRect> rect = wins().windowRect(window)) {
        *out = *rect;
        return true;
    }
    return false;
}

void DockManager::showWindowWithoutAnimation(WindowId window, int command)
{
    if (!isValid(window))
        return;
    ctl().setDwmAttribute(window, w32::DWMWA_TRANSITIONS_FORCEDISABLED, 1);
    ctl().showWindow(window, command);
    ctl().setDwmAttribute(window, w32::DWMWA_TRANSITIONS_FORCEDISABLED, 0);
}

bool DockManager::isShellWindow(WindowId window) const
{
    if (window == 0)
        return true;
    if (window == hostWindow() || (m_searchBarWindow && window == m_searchBarWindow))
        return true;
    if (window == wins().desktopWindow() || window == wins().shellWindow())
        return true;
    static const QSet<QString> explorer{QStringLiteral("CabinetWClass"), QStringLiteral("ExploreWClass"),
                                        QStringLiteral("XamlExplorerHostIslandWindow")};
    static const QSet<QString> shell{QStringLiteral("Shell_TrayWnd"), QStringLiteral("Shell_SecondaryTrayWnd"),
                                     QStringLiteral("Explorer"), QStringLiteral("Progman"), QStringLiteral("WorkerW"),
                                     QStringLiteral("Button"), QStringLiteral("NotifyIconOverflowWindow")};
    const QString cls = wins().className(window, 256);
    if (!cls.isEmpty()) {
        if (explorer.contains(cls))
            return false;
        if (shell.contains(cls))
            return true;
    }
    const WindowId shellWindow = wins().shellWindow();
    if (shellWindow) {
        const p::ProcessId shellPid = wins().threadProcess(shellWindow).pid;
        if (shellPid != 0 && shellPid == wins().threadProcess(window).pid)
            return true;
    }
    return false;
}

bool DockManager::isTopmostOverlay(WindowId window) const
{
    if (!isValid(window) || !(wins().windowLong(window, w32::GWL_EXSTYLE) & w32::WS_EX_TOPMOST))
        return false;
    const QString cls = wins().className(window, 256);
    return cls.isEmpty()
           || !(cls == QLatin1String("CabinetWClass") || cls == QLatin1String("ExploreWClass")
                || cls == QLatin1String("XamlExplorerHostIslandWindow"));
}

bool DockManager::isLossDebounceClass(WindowId window) const
{
    if (!isValid(window))
        return false;
    static const QSet<QString> classes{QStringLiteral("ConsoleWindowClass"), QStringLiteral("CabinetWClass"),
                                       QStringLiteral("ExploreWClass"), QStringLiteral("XamlExplorerHostIslandWindow"),
                                       QStringLiteral("ApplicationFrameWindow")};
    return classes.contains(wins().className(window, 256));
}

bool DockManager::isRelatedToDock(WindowId window) const
{
    if (window == 0 || isShellWindow(window) || sameRoot(window, m_target))
        return true;
    WindowId target = 0;
    DockHandler *handler = findHandlerForWindow(window, &target);
    if (handler && handler->isEnabled())
        return true;
    if (!isValid(m_target))
        return false;
    const p::ProcessId pid = wins().threadProcess(m_target).pid;
    if (pid != 0 && pid == wins().threadProcess(window).pid)
        return true;
    return m_windowManager && WeChatDockHandler::belongsToWeChatClient(m_target)
           && WeChatDockHandler::belongsToWeChatClient(window);
}

// ------------------------------------------------------- enable and attach --

void DockManager::refreshSettingCopies()
{
    AppSettings &settings = AppSettings::instance();
    m_searchBarEnabled = settings.dockSearchbarEnabled();
    m_followTargetVisibility = settings.dockSideFollowTargetVisibility();
}

void DockManager::enable(DockSide side, int gap)
{
    m_enabled = true;
    m_hostMovedByDock = m_hostMinimizedByDock = m_userRestoredHost = false;
    m_savedHostState = {};
    m_side = side;
    m_gap = gap;
    refreshSettingCopies();
    installForegroundHook();
    ensureSearchBar();
    hideDockWindows(false);
}

void DockManager::disable(bool emitDetached)
{
    m_enabled = false;
    m_generation->fetch_add(1);
    uninstallForegroundHook();
    uninstallTargetHooks();
    m_followDeadline = m_watchDeadline = 0;
    for (p::Timer *t : {m_followTimer, m_lossTimer, m_visibilityTimer, m_reattachTimer, m_healthTimer})
        t->stop();
    m_lossPending = false;
    m_foregroundState = 0;
    m_userRestoredHost = false;
    m_savedHostState = {};
    m_visibilityCandidate = 0;
    m_candidateAttempts = m_hiddenTargetAttempts = 0;
    m_reattachDeadline = 0;
    m_reattachInterval = 100;
    const WindowId hadTarget = m_target;
    const bool hostMoved = m_hostMovedByDock;
    hideDockWindows(false);
    if (m_hostMinimizedByDock && !m_destroying)
        restoreMainWindow(false);
    if (hostMoved)
        restoreMainGeometry();
    m_hostMovedByDock = false;
    if (hadTarget) {
        clearTarget();
        if (emitDetached)
            emit detached();
    }
    m_side = Off;
}

void DockManager::reloadSettings()
{
    refreshSettingCopies();
    const QString text = AppSettings::instance().dockSide();
    DockSide side = Off;
    if (text == QLatin1String("left"))
        side = Left;
    else if (text == QLatin1String("right"))
        side = Right;
    else if (text == QLatin1String("bottom"))
        side = Bottom;
    const bool followingSide = (side == Left || side == Right) && m_followTargetVisibility;
    if (!followingSide && m_hostMinimizedByDock && !m_destroying)
        restoreMainWindow(false);
    ensureSearchBar();
    if (m_searchBar)
        m_searchBar->reloadFrequentPhrases();
    if (!m_target) {
        if (m_enabled && !hasEnabledHandler())
            disable(true);
        else if (m_hostMinimizedByDock && !m_destroying)
            restoreMainWindow(false);
        return;
    }
    if (hasEnabledHandler() && (side != Off || m_searchBarEnabled)) {
        m_side = side;
        if (isShown(m_target) && m_foregroundState == 1) {
            m_dockShown = false;
            m_userRestoredHost = false;
            if (m_hostMinimizedByDock && !m_destroying)
                restoreMainWindow(true);
            forceReposition();
            showDockWindows();
        } else {
            hideDockWindows(true);
        }
        return;
    }
    disable(true);
}

DockHandler *DockManager::findHandlerForWindow(WindowId window, WindowId *target) const
{
    if (!isValid(window))
        return nullptr;
    QList<WindowId> candidates{window};
    const WindowId root = wins().related(window, p::Windows::Relation::Root);
    if (root != 0 && root != window)
        candidates.append(root);
    for (WindowId candidate : std::as_const(candidates)) {
        for (DockHandler *handler : m_handlers) {
            if (!handler->isEnabled() || !handler->matchesWindow(candidate))
                continue;
            WindowId result = candidate;
            if (m_windowManager && handler->settingsKey() == QLatin1String("dock/apps/wecom")) {
                const WindowId resolved = WeComDockHandler::resolveRootWindow(m_windowManager, candidate);
                if (isValid(resolved))
                    result = resolved;
            }
            if (target)
                *target = result;
            return handler;
        }
    }
    return nullptr;
}

bool DockManager::attachToWindowWithHandler(WindowId window, DockHandler *handler, DockSide side, int gap)
{
    if (!m_enabled)
        return false;
    if (!isValid(window)) {
        qWarning().noquote() << "DockManager::attachToWindowWithHandler - 无效的目标窗口";
        return false;
    }
    if (!handler) {
        qWarning().noquote() << "[Dock] attachToWindowWithHandler: handler 为空";
        return false;
    }
    if (!handler->isEnabled()) {
        qWarning().noquote() << "[Dock] attachToWindow:" << handler->displayName() << "未启用吸附";
        return false;
    }
    if (!wins().isVisible(window) || wins().isIconic(window)) {
        qWarning().noquote() << "[Dock] attachToWindow:" << handler->displayName() << "不允许吸附 reason="
                                    + QLatin1String(wins().isIconic(window) ? "minimized" : "not_visible")
                             << "hwnd=" + hexId(window);
        return false;
    }
    const WindowId root = rootOf(window);
    const bool reuse = root == m_target && m_foregroundState == 1 && side == m_side && gap == m_gap;
    if (reuse) {
        refreshSettingCopies();
        if (m_searchBar)
            m_searchBar->refreshFrequentPhrases();
        onTargetActivated();
    } else {
        setTarget(root);
        cancelReattach();
        m_side = side;
        m_gap = gap;
        m_foregroundState = 1;
        m_lossPending = false;
        refreshSettingCopies();
        ensureSearchBar();
        if (m_searchBar)
            m_searchBar->reloadFrequentPhrases();
        forceReposition();
        if (!m_dockShown)
            showDockWindows();
        m_visibilityCandidate = 0;
        m_candidateAttempts = 0;
        installForegroundHook();
    }
    qInfo().noquote() << "[Dock] attached app =" << handler->displayName() << "hwnd =" << hexId(root)
                      << "side =" << sideText(m_side) << "searchbar =" << (m_searchBarEnabled ? "true" : "false")
                      << (reuse ? "(reused)" : "");
    emit attached(root);
    return true;
}

void DockManager::setTarget(WindowId window)
{
    if (window == 0) {
        if (m_target) {
            m_target = 0;
            m_hasLoggedRect = false;
            uninstallTargetHooks();
        }
        return;
    }
    const WindowId next = isValid(window) ? rootOf(window) : window;
    if (next == m_target)
        return;
    m_target = next;
    m_hasLoggedRect = false;
    if (isValid(next))
        installTargetHooks();
    else
        uninstallTargetHooks();
}

void DockManager::clearTarget()
{
    m_target = 0;
    m_hasLoggedRect = false;
    m_visibilityCandidate = 0;
    m_candidateAttempts = 0;
    m_followDeadline = m_watchDeadline = 0;
    m_followTimer->stop();
    uninstallTargetHooks();
}

// -------------------------------------------------------------- search bar --

void DockManager::ensureSearchBar()
{
    if (!m_searchBar || !m_searchBarWindow || !isValid(m_searchBarWindow)) {
        if (m_searchBar)
            destroySearchBar();
        auto *bar = new DockSearchBar(m_controller, nullptr);
        m_searchBar = bar;
        connect(bar, &DockSearchBar::preferredHeightChanged, this, [this](int height) { setSearchBarHeight(height); });
        bar->setDockTargetProvider([this] { return m_target; });
        bar->setLibrary(m_library);
        bar->installEventFilter(this);
        m_searchBarWindow = WindowId(bar->winId());
        m_placedBarRect = WinRect{};
        m_barSeen.reset();
        m_barWatched = {false, false, true};
    }
    if (m_searchBar && m_searchBar->preferredHeight() > 0 && m_searchBar->preferredHeight() != m_searchBarHeight) {
        m_searchBarHeight = m_searchBar->preferredHeight();
        if (m_target) {
            clearPlacementCache();
            repositionDock();
        }
    }
}

void DockManager::setLibrary(DockLibrary *library)
{
    m_library = library;
    if (m_searchBar)
        m_searchBar->setLibrary(library);
}

void DockManager::destroySearchBar()
{
    if (!m_searchBar)
        return;
    if (isValid(m_searchBarWindow))
        ctl().showWindow(m_searchBarWindow, w32::SW_HIDE);
    DockSearchBar *bar = m_searchBar.data();
    bar->hide();
    disconnect(bar, nullptr, this, nullptr);
    bar->prepareForShutdown();
    // Forgotten before it goes: the events its destruction sends (and
    // anything they reach here) find no bar, and the filter is off it.
    bar->removeEventFilter(this);
    m_searchBar = nullptr;
    m_searchBarWindow = 0;
    delete bar;
}

void DockManager::showDockWindows()
{
    m_dockShown = true;
    if (m_searchBarEnabled) {
        if (m_searchBar && !m_searchBar->isVisible()) {
            m_searchBar->show();
            // Mapping a window may let the window system place it anew
            // (under X the window manager does): place it once more.
            clearPlacementCache();
            repositionDock();
        } else if (!m_searchBar && isValid(m_searchBarWindow)) {
            ctl().showWindow(m_searchBarWindow, w32::SW_SHOWNOACTIVATE);
        }
        repairZOrder();
    } else if (m_searchBar) {
        m_searchBar->hide();
    } else if (isValid(m_searchBarWindow)) {
        ctl().showWindow(m_searchBarWindow, w32::SW_HIDE);
    }
}

void DockManager::hideDockWindows(bool minimizeHost)
{
    m_dockShown = false;
    if (m_searchBar)
        m_searchBar->hide();
    else if (isValid(m_searchBarWindow))
        ctl().showWindow(m_searchBarWindow, w32::SW_HIDE);
    if (minimizeHost)
        minimizeMainWithTarget();
}

// ------------------------------------------------------- side-host coupling --

void DockManager::minimizeMainWithTarget()
{
    if (!m_enabled || !m_followTargetVisibility || m_userRestoredHost || (m_side != Left && m_side != Right)
        || !isValid(m_target))
        return;
    if (isShown(m_target) && m_foregroundState != 2)
        return;
    QWidget *w = host();
    if (!w || !w->isVisible() || w->isMinimized())
        return;
    m_savedHostState = w->windowState() & ~Qt::WindowMinimized;
    if (const WindowId h = hostWindow())
        showWindowWithoutAnimation(h, w32::SW_MINIMIZE);
    else
        w->showMinimized();
    m_hostMinimizedByDock = true;
}

void DockManager::restoreMainWindow(bool activateTarget)
{
    const Qt::WindowStates saved = m_savedHostState;
    m_hostMinimizedByDock = m_userRestoredHost = false;
    m_savedHostState = {};
    QWidget *w = host();
    if (!w)
        return;
    if (const WindowId h = hostWindow(); isValid(h)) {
        if (w->isMinimized() || wins().isIconic(h))
            showWindowWithoutAnimation(h, w32::SW_RESTORE);
        else if (!w->isVisible())
            showWindowWithoutAnimation(h, w32::SW_SHOWNOACTIVATE);
        if (activateTarget && isShown(m_target))
            ctl().setForegroundWindow(m_target);
        return;
    }
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (w->isMinimized() || !w->isVisible())
        w->setWindowState(saved);
    w->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void DockManager::restoreMainGeometry()
{
    QWidget *w = host();
    if (m_destroying || !w || w->isMaximized())
        return;
    if (w->isMinimized())
        w->showNormal();
    m_hostGeometryRequested = true;
    const std::optional<QRect> remembered = m_rememberedGeometry ? m_rememberedGeometry() : std::nullopt;
    if (remembered && remembered->isValid()) {
        w->setGeometry(*remembered);
        return;
    }
    // Without a remembered geometry: 400 x 720 at the frame's corner, kept
    // inside the screen (a left-side dock may have left the corner off-screen).
    QPoint corner = w->frameGeometry().topLeft();
    if (QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        corner.setX(std::clamp(corner.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - 400)));
        corner.setY(std::clamp(corner.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - 720)));
    }
    w->resize(400, 720);
    w->move(corner);
}

void DockManager::onMainWindowRestored()
{
    if (!m_hostMinimizedByDock)
        return;
    m_hostMinimizedByDock = false;
    m_savedHostState = {};
    m_userRestoredHost = true;
}

void DockManager::onTargetActivated()
{
    m_userRestoredHost = false;
    if (m_hostMinimizedByDock && !m_destroying)
        restoreMainWindow(true);
    forceReposition();
    if (!m_dockShown)
        showDockWindows();
}

void DockManager::onTargetRefocused()
{
    m_userRestoredHost = false;
    if (m_hostMinimizedByDock && !m_destroying)
        restoreMainWindow(true);
    WinRect rect;
    if (isValid(m_target) && visualRect(m_target, &rect) && rect == m_lastPlacedRect && m_side == m_lastPlacedSide
        && m_gap == m_lastPlacedGap) {
        if (!m_dockShown)
            showDockWindows();
        if (!isDockZOrderIntact())
            repairZOrder();
        return;
    }
    forceReposition();
    if (!m_dockShown)
        showDockWindows();
}

void DockManager::refreshSearchBarFrequentPhrases()
{
    if (m_searchBar)
        m_searchBar->refreshFrequentPhrases();
}

bool DockManager::showSearchBarForHotkey()
{
    if (!m_enabled || !m_searchBar || !m_controller || !AppSettings::instance().dockSearchbarEnabled())
        return false;
    if (isValid(m_searchBarWindow))
        ctl().showWindow(m_searchBarWindow, w32::SW_SHOW);
    return true;
}

void DockManager::requestAiRecommend()
{
    if (showSearchBarForHotkey())
        m_searchBar->triggerAiRecommend();
}

void DockManager::activateSearchBar()
{
    if (showSearchBarForHotkey())
        m_searchBar->activate();
}

// --------------------------------------------------------------- placement --

namespace {

double ratioOf(const QWidget *widget)
{
    if (widget) {
        if (const QWindow *window = widget->windowHandle())
            return window->devicePixelRatio();
        return widget->devicePixelRatioF();
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 1.0;
}

} // namespace

int DockManager::mainWindowScale() const
{
    const double ratio = ratioOf(host());
    return ratio <= 0 ? 1 : std::max(1, dockgeom::roundHalfAway(ratio));
}

int DockManager::sidePanelPhysicalWidth() const
{
    return dockgeom::logicalToPhysical(m_sidePanelWidth, ratioOf(host()));
}

int DockManager::searchBarPhysicalHeight() const
{
    const QWidget *widget = m_searchBar ? static_cast<QWidget *>(m_searchBar.data()) : host();
    return dockgeom::logicalToPhysical(m_searchBarHeight, ratioOf(widget));
}

int DockManager::gapPhysical() const
{
    if (m_gap < 1)
        return 0;
    return dockgeom::logicalToPhysical(m_gap, ratioOf(m_searchBar ? m_searchBar.data() : nullptr));
}

int DockManager::currentMaxSidePanelWidth() const
{
    QScreen *screen = host() && host()->screen() ? host()->screen() : QGuiApplication::primaryScreen();
    return dockgeom::maxSidePanelWidth(screen ? screen->availableGeometry().width() : -1);
}

void DockManager::setSidePanelWidth(int logical)
{
    m_sidePanelWidth = dockgeom::clampSidePanelWidth(logical, currentMaxSidePanelWidth());
    if (m_target) {
        clearPlacementCache();
        repositionDock();
    }
    saveSidePanelWidth();
}

void DockManager::applySidePanelWidth(int logical)
{
    const int width = dockgeom::clampSidePanelWidth(logical, currentMaxSidePanelWidth());
    if (width == m_sidePanelWidth)
        return;
    m_sidePanelWidth = width;
    if (m_target) {
        clearPlacementCache();
        repositionDock();
    }
}

void DockManager::saveSidePanelWidth()
{
    AppSettings &settings = AppSettings::instance();
    if (settings.dockSidePanelWidthLogical() != m_sidePanelWidth)
        settings.setDockSidePanelWidthLogical(m_sidePanelWidth);
    settings.sync();
}

void DockManager::setSearchBarHeight(int logical)
{
    if (logical == m_searchBarHeight)
        return;
    m_searchBarHeight = logical;
    if (m_target) {
        clearPlacementCache();
        repositionDock();
    }
}

void DockManager::repositionDock()
{
    // The target may move or resize while the dock places its windows, and
    // the notification of that may never reach the dock (under X it was seen
    // to go missing under load): once placed, look at the target again and
    // place anew from where it stands now. A target still changing after a
    // few rounds is left to the follow ticks, which every placement keeps
    // running for a while.
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        WinRect placed;
        if (!placeDock(&placed))
            return;
        WinRect now;
        if (!visualRect(m_target, &now) || now == placed)
            return;
        qInfo().noquote() << "[Dock][TargetGeom] target changed while placing; placing again placed="
                                 + dockgeom::formatRect(placed)
                          << "now=" + dockgeom::formatRect(now) << "hwnd=" + hexId(m_target);
        clearPlacementCache();
    }
}

bool DockManager::placeDock(WinRect *placedAgainst)
{
    WinRect t;
    if (!m_target || !isValid(m_target) || !visualRect(m_target, &t))
        return false;
    if (!wins().isVisible(m_target) || wins().isIconic(m_target)) {
        if (isValid(m_searchBarWindow))
            ctl().showWindow(m_searchBarWindow, w32::SW_HIDE);
        if (m_searchBar)
            m_searchBar->hide();
        minimizeMainWithTarget();
        return false;
    }
    bool justShown = false;
    if (m_dockShown && m_searchBarEnabled) {
        if (m_searchBar && !m_searchBar->isVisible()) {
            m_searchBar->show();
            justShown = true;
        } else if (!m_searchBar && isValid(m_searchBarWindow) && !wins().isVisible(m_searchBarWindow))
            ctl().showWindow(m_searchBarWindow, w32::SW_SHOWNOACTIVATE);
    }
    const bool unchanged = !justShown && t == m_lastPlacedRect && m_side == m_lastPlacedSide && m_gap == m_lastPlacedGap;
    if (unchanged && !searchBarMovedOff())
        return false;
    if (!unchanged)
        m_barCorrections = 0;
    const WindowId hostHandle = hostWindow();
    int leftInset = 0;
    int rightInset = 0;
    WinRect hostVisual;
    const std::optional<WinRect> hostRect = isValid(hostHandle) ? wins().windowRect(hostHandle) : std::nullopt;
    if (hostRect && visualRect(hostHandle, &hostVisual)) {
        leftInset = std::max(0, hostVisual.left - hostRect->left);
        rightInset = std::max(0, hostRect->right - hostVisual.right);
    }
    m_lastPlacedRect = t;
    m_lastPlacedSide = m_side;
    m_lastPlacedGap = m_gap;
    const std::optional<WinRect> before = wins().windowRect(m_target);

    const int scale = mainWindowScale();
    int x = t.left;
    int width = t.width();
    const int y = t.bottom + gapPhysical() + scale;
    int dpi = wins().windowDpi(m_target);
    if (dpi == 0)
        dpi = 96;
    const int h = searchBarPhysicalHeight();
    if (width > 0) {
        const WinRect band{x, y, x + width, y + h};
        const QVector<dockgeom::Segment> blocked = collectObstacles(band);
        const dockgeom::Segment piece = dockgeom::trimmedBand(band.left, band.right, blocked);
        if (!blocked.isEmpty())
            qInfo().noquote() << "[Dock][SearchBarAvoid] trimmed -> searchX=" << piece.start
                              << "searchW=" << piece.length() << "blockedSegs=" << blocked.size();
        x = piece.start;
        width = piece.length();
    }
    if ((m_side == Left || m_side == Right) && isValid(hostHandle) && !m_hostMoveSizeActive) {
        // On the target's screen: flipped to the other side, or over the
        // target, where the wanted side has no room.
        const dockgeom::SidePlacement side =
            dockgeom::placeSideHost(t, dockgeom::Side(m_side), leftInset, rightInset, sidePanelPhysicalWidth(),
                                    scale, wins().screenMetrics().workAreas);
        const WinRect placed = side.rect;
        ctl().setWindowPos(hostHandle, m_target, placed,
                           w32::SWP_NOACTIVATE | w32::SWP_NOOWNERZORDER | w32::SWP_NOSENDCHANGING);
        m_hostMovedByDock = true;
        if (m_hostGeometryRequested) {
            m_hostGeometryRequested = false;
            syncHostWidgetGeometry(placed);
        }
    }
    if (m_side == Bottom || m_searchBarEnabled) {
        if (isValid(m_searchBarWindow))
            placeSearchBar(x, y, width, h, dpi);
    } else if (isValid(m_searchBarWindow)) {
        ctl().showWindow(m_searchBarWindow, w32::SW_HIDE);
    }
    if (before) {
        const std::optional<WinRect> after = wins().windowRect(m_target);
        if (after && (after->width() != before->width() || after->height() != before->height()))
            qWarning().noquote() << "[Dock][TargetGeom] SIZE CHANGED around our dock SetWindowPos before="
                                        + dockgeom::formatRect(*before)
                                 << "after=" + dockgeom::formatRect(*after) << "hwnd=" + hexId(m_target);
    }
    // A change that comes without a notification, of the target or of the
    // bar, is still caught while the follow ticks run.
    followTarget();
    *placedAgainst = t;
    return true;
}

bool DockManager::searchBarMovedOff()
{
    if (!m_dockShown || !m_searchBar || !m_searchBar->isVisible() || !isValid(m_searchBarWindow)
        || m_placedBarRect.width() <= 0)
        return false;
    const std::optional<WinRect> now = wins().windowRect(m_searchBarWindow);
    if (!now)
        return false;
    const std::optional<WinRect> seen = std::exchange(m_barSeen, now);
    // Off its place: not as wide as placed (the bar sized itself from a
    // width it heard of before its last placement), or, for where it stands,
    // away from its place once the window system has shown that it reports
    // it (a window manager placing the bar when it is shown). A window
    // system takes a moment to apply a placement: only an offset that stays
    // is corrected.
    noteSearchBarAt(*now, seen.value_or(*now));
    const std::array<int, 3> placed = barPlace(m_placedBarRect);
    const std::array<int, 3> at = barPlace(*now);
    // Qt learns of the bar's own resizing before the window system applies
    // it, which under load can take longer than the following lasts.
    bool off = m_placedBarLogicalWidth > 0 && m_searchBar->width() != m_placedBarLogicalWidth;
    for (size_t i = 0; i < at.size(); ++i)
        off = off || (at[i] != placed[i] && m_barWatched[i]);
    constexpr int kMaxCorrections = 3;
    if (!off || m_barCorrections >= kMaxCorrections) {
        m_barOffSince = 0;
        return false;
    }
    constexpr qint64 kSettleMs = 100;
    if (m_barOffSince == 0)
        m_barOffSince = nowMs();
    if (nowMs() - m_barOffSince < kSettleMs) {
        followTarget();  // look again until it settles or is corrected
        return false;
    }
    m_barOffSince = 0;
    ++m_barCorrections;
    qInfo().noquote() << "[Dock] search bar moved off its place; placing it again at="
                             + dockgeom::formatRect(*now)
                      << "placed=" + dockgeom::formatRect(m_placedBarRect);
    return true;
}

void DockManager::noteSearchBarAt(const WinRect &bar, const WinRect &before)
{
    const std::array<int, 3> at = barPlace(bar);
    const std::array<int, 3> was = barPlace(before);
    const std::array<int, 3> placed = barPlace(m_placedBarRect);
    for (size_t i = 0; i < at.size(); ++i)
        m_barWatched[i] = m_barWatched[i] || at[i] == placed[i] || at[i] != was[i];
}

void DockManager::followTarget()
{
    if (!m_enabled)
        return;
    const qint64 now = nowMs();
    m_followDeadline = std::max(m_followDeadline, now + 250);
    m_watchDeadline = std::max(m_watchDeadline, now + 2000);
    if (!m_followTimer->isActive() || m_followTimer->interval() != 16)
        m_followTimer->start(16);
}

bool DockManager::eventFilter(QObject *watched, QEvent *event)
{
    // The window system moved or resized the bar: note whether it has got to
    // its place, and look at it again on the next ticks.
    // Only a whole bar counts: one under destruction is no DockSearchBar any
    // more (qobject_cast answers null for it), and is never cast to one.
    auto *bar = (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        ? qobject_cast<DockSearchBar *>(watched)
        : nullptr;
    if (bar && bar == m_searchBar && m_target && m_dockShown) {
        // Qt has just been told the bar's geometry: what of its place it got
        // to, however briefly it stayed there.
        const QRect heard = bar->geometry();
        const double ratio = ratioOf(bar);
        const auto physical = [ratio](int logical) { return int(std::lround(logical * ratio)); };
        const WinRect at{physical(heard.left()), physical(heard.top()), physical(heard.left() + heard.width()),
                         physical(heard.top() + heard.height())};
        noteSearchBarAt(at, at);
        followTarget();
    }
    return QObject::eventFilter(watched, event);
}

QVector<dockgeom::Segment> DockManager::collectObstacles(const WinRect &band) const
{
    QVector<dockgeom::Segment> blocked;
    const WindowId hostHandle = hostWindow();
    bool passedTarget = false;
    for (WindowId w : wins().topLevelWindows()) {
        if (!isValid(w) || !wins().isVisible(w) || wins().isIconic(w) || rootOf(w) != w)
            continue;
        if (w == m_target) {
            passedTarget = true;
            continue;
        }
        if (w == hostHandle || w == m_searchBarWindow)
            continue;
        // Only windows above the target count.
        if (passedTarget)
            break;
        if (isShellWindow(w) || wins().related(w, p::Windows::Relation::Owner) != 0
            || (wins().windowLong(w, w32::GWL_EXSTYLE) & w32::WS_EX_TOOLWINDOW))
            continue;
        if (wins().isCloaked(w).value_or(false))
            continue;
        WinRect o;
        if (!visualRect(w, &o))
            continue;
        const int start = std::max(band.left, o.left);
        const int end = std::min(band.right, o.right);
        const bool intersects = std::max(band.top, o.top) < std::min(band.bottom, o.bottom) && start < end;
        if (intersects)
            blocked.append({start, end});
    }
    return blocked;
}

void DockManager::placeSearchBar(int x, int y, int width, int height, int dpi)
{
    m_placedBarLogicalWidth = 0;
    if (m_searchBar) {
        const int logicalWidth = dockgeom::physicalToLogical(width, dpi);
        m_placedBarLogicalWidth = logicalWidth;
        m_searchBar->setBarWidth(logicalWidth);
        if (logicalWidth > 0 && logicalWidth != m_searchBar->width()) {
            m_searchBar->resize(logicalWidth, m_searchBar->height());
            m_searchBar->updateGeometry();
        }
        // The obstacles were looked for in the bar's visible height; its
        // window may be taller (DockSearchBar::windowHeight()).
        height = std::max(height,
                          dockgeom::logicalToPhysical(m_searchBar->windowHeight(), ratioOf(m_searchBar.data())));
    }
    if (width > 0 && height > 0) {
        m_placedBarRect = WinRect{x, y, x + width, y + height};
        ctl().setWindowPos(m_searchBarWindow, m_target, m_placedBarRect,
                           w32::SWP_NOACTIVATE | w32::SWP_NOOWNERZORDER | w32::SWP_NOSENDCHANGING);
        m_barSeen = wins().windowRect(m_searchBarWindow);
        m_barWatched = {false, false, true};  // the width is always the dock's
        m_barOffSince = 0;
        if (m_barSeen)
            noteSearchBarAt(*m_barSeen, *m_barSeen);
    } else {
        m_placedBarRect = WinRect{};
        ctl().showWindow(m_searchBarWindow, w32::SW_HIDE);
    }
}

// Where the window system applies the dock's placement of the host apart
// from Qt's own requests (under X the window manager answers both), the
// main window's geometry request when docking ended may reach it first and
// be overtaken by the placement. Qt learns its window's geometry only from
// the change notifications; when it reads the two at once and the placement
// left the window where it stood before, it sees no change and keeps the
// geometry it asked for: the panel's contents are laid out for the undocked
// size. Qt is told the placed rectangle as well, so the window and Qt agree.
void DockManager::syncHostWidgetGeometry(const WinRect &placed)
{
    QWidget *w = host();
    if (!w || (w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const double ratio = ratioOf(w) > 0 ? ratioOf(w) : 1.0;
    const auto logical = [ratio](int pixels) { return int(std::lround(pixels / ratio)); };
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const QRect wanted = QRect(QPoint(logical(placed.left), logical(placed.top)),
                               QPoint(logical(placed.right) - 1, logical(placed.bottom) - 1))
                             .marginsRemoved(margins);
    // Within a pixel (rounding) Qt already has it: nothing to ask for.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    if (near(wanted.left(), client.left()) && near(wanted.top(), client.top())
        && near(wanted.right(), client.right()) && near(wanted.bottom(), client.bottom()))
        return;
    w->setGeometry(wanted);
}

void DockManager::forceReposition()
{
    clearPlacementCache();
    repositionDock();
    if (!m_searchBar)
        return;
    for (int i = 0; i < 3 && m_searchBar; ++i) {
        const int before = m_searchBar->preferredHeight();
        QCoreApplication::sendPostedEvents(m_searchBar, QEvent::Resize);
        if (!m_searchBar || m_searchBar->preferredHeight() == before)
            break;
    }
}

bool DockManager::isDockZOrderIntact() const
{
    if (!isValid(m_target))
        return false;
    QList<WindowId> expected;
    const WindowId hostHandle = hostWindow();
    if (isValid(hostHandle) && wins().isVisible(hostHandle))
        expected.append(hostHandle);
    if (isValid(m_searchBarWindow) && wins().isVisible(m_searchBarWindow))
        expected.append(m_searchBarWindow);
    WindowId at = m_target;
    for (WindowId want : std::as_const(expected)) {
        WindowId next = 0;
        for (int i = 0; i < 32; ++i) {
            at = wins().related(at, p::Windows::Relation::Next);
            if (at == 0 || wins().isVisible(at)) {
                next = at;
                break;
            }
        }
        if (next == 0 || next != want)
            return false;
    }
    return true;
}

void DockManager::repairZOrder()
{
    if (!isShown(m_target) || isDockZOrderIntact())
        return;
    const quint32 flags = w32::SWP_NOSIZE | w32::SWP_NOMOVE | w32::SWP_NOACTIVATE | w32::SWP_NOOWNERZORDER;
    if (isValid(m_searchBarWindow) && wins().isVisible(m_searchBarWindow))
        ctl().setWindowPos(m_searchBarWindow, m_target, WinRect{}, flags);
    const WindowId hostHandle = hostWindow();
    if (isValid(hostHandle) && wins().isVisible(hostHandle))
        ctl().setWindowPos(hostHandle, m_target, WinRect{}, flags);
}

void DockManager::onTargetLocationChange(WindowId window, qint32 idObject, qint32 idChild)
{
    if (window != m_target || (idObject != w32::OBJID_WINDOW && idObject != w32::OBJID_CLIENT) || idChild != 0)
        return;
    followTarget();
    repositionDock();
}

void DockManager::onMoveFollowTick()
{
    if (m_enabled && isValid(m_target)) {
        repositionDock();
        if (nowMs() < m_followDeadline)
            return;
        // A last change of the target may come without a notification (seen
        // under X under load): looked at less often for a while longer.
        if (nowMs() < m_watchDeadline) {
            if (m_followTimer->interval() != 100)
                m_followTimer->start(100);
            return;
        }
    }
    m_followDeadline = m_watchDeadline = 0;
    m_followTimer->stop();
}

void DockManager::realignSideDockHostForTrayRestore()
{
    QWidget *w = host();
    if (!m_target || (m_side != Left && m_side != Right) || !w)
        return;
    if (const WindowId h = hostWindow(); isValid(h)) {
        if (wins().isIconic(h))
            showWindowWithoutAnimation(h, w32::SW_RESTORE);
        else if (!wins().isVisible(h) || !w->isVisible())
            showWindowWithoutAnimation(h, w32::SW_SHOWNOACTIVATE);
    }
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (!w->isVisible())
        w->show();
    else if (w->isMinimized())
        w->showNormal();
    clearPlacementCache();
    repositionDock();
    if (isShown(m_target)) {
        const p::ProcessId pid = wins().threadProcess(m_target).pid;
        if (pid != 0)
            ctl().allowSetForegroundWindow(pid);
        ctl().setForegroundWindow(m_target);
    }
    qInfo().noquote() << "[Dock] realignSideDockHostForTrayRestore - 已重新贴齐目标窗，未抢主窗前台";
    repairZOrder();
}

// ------------------------------------------------------------ re-attachment --

void DockManager::scheduleReattach(int delayMs)
{
    m_reattachDeadline = std::max(m_reattachDeadline, nowMs() + delayMs);
    if (!m_reattachTimer->isActive()) {
        m_reattachInterval = 100;
        m_reattachTimer->start(100);
    }
}

void DockManager::cancelReattach()
{
    m_reattachDeadline = 0;
    m_reattachInterval = 100;
    m_reattachTimer->stop();
}

void DockManager::validateTarget()
{
    if (!m_enabled)
        return;
    if (m_target && !isValid(m_target)) {
        clearTarget();
        hideDockWindows(true);
    }
    if (m_target)
        return;
    attachToLastChatWindowAsync(m_side, m_gap);
    scheduleReattach(2000);
}

void DockManager::onReattachTimeout()
{
    if (!m_enabled) {
        cancelReattach();
        return;
    }
    if (m_target && !isValid(m_target)) {
        clearTarget();
        hideDockWindows(true);
    }
    if (m_target) {
        cancelReattach();
        return;
    }
    const qint64 now = nowMs();
    if (now < m_reattachDeadline) {
        attachToLastChatWindowAsync(m_side, m_gap);
        m_reattachInterval = std::min(2 * m_reattachInterval, 1000);
        m_reattachTimer->start(int(std::min<qint64>(m_reattachInterval, m_reattachDeadline - now)));
        return;
    }
    cancelReattach();
    if (m_hostMinimizedByDock && !m_destroying)
        restoreMainWindow(false);
}

void DockManager::attachToLastChatWindowAsync(DockSide side, int gap)
{
    if (!m_enabled || !m_windowManager)
        return;
    const WindowId foreground = wins().foregroundWindow();
    if (!isShown(foreground))
        return;
    const int generation = m_generation->fetch_add(1) + 1;
    QList<ProbeCandidate> candidates;
    for (int i = 0; i < m_handlers.size(); ++i) {
        if (m_handlers.at(i)->isEnabled())
            candidates.append({m_probeTests.value(i), i});
    }
    if (candidates.isEmpty())
        return;
    QPointer<DockManager> self(this);
    std::shared_ptr<std::atomic<int>> shared = m_generation;
    QThread *thread = QThread::create([self, shared, candidates, foreground, side, gap, generation]() {
        int index = -1;
        for (const ProbeCandidate &c : candidates) {
            if (c.test && c.test(foreground)) {
                index = c.index;
                break;
            }
        }
        // Only the newest probe may still post; the GUI thread checks again.
        if (shared->load() != generation || !QCoreApplication::instance())
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, shared, foreground, index, side, gap,
                                                                 generation]() {
            if (!self || shared->load() != generation)
                return;
            self->probeResult(foreground, index, side, gap, generation);
        });
    });
    thread->setObjectName(QStringLiteral("dock-probe"));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_probeThread = thread;
    thread->start();
}

void DockManager::probeResult(WindowId foreground, int index, DockSide side, int gap, int generation)
{
    // Without the window manager (its owner was deleted while the probe ran) nothing is attached.
    if (m_generation->load() != generation || index < 0 || index >= m_handlers.size() || !m_windowManager)
        return;
    DockHandler *handler = m_handlers.at(index);
    if (!handler || !handler->isEnabled() || !isValid(foreground))
        return;
    attachToWindowWithHandler(foreground, handler, side, gap);
}

void DockManager::onTargetDestroyed(WindowId destroyed)
{
    if (m_target != destroyed || isValid(destroyed))
        return;
    clearTarget();
    hideDockWindows(true);
    if (m_enabled)
        scheduleReattach(2000);
}

// ----------------------------------------------------------- window events --

void DockManager::updateHealthTimer()
{
    if (m_enabled) {
        if (!m_healthTimer->isActive())
            m_healthTimer->start(5000);
    } else {
        m_healthTimer->stop();
    }
}

bool DockManager::installForegroundHook()
{
    if (m_foregroundHook)
        return true;
    m_foregroundHook = p::current().events().setWinEventHook(
        w32::EVENT_SYSTEM_FOREGROUND, w32::EVENT_SYSTEM_FOREGROUND, 0, 0,
        w32::WINEVENT_OUTOFCONTEXT | w32::WINEVENT_SKIPOWNPROCESS,
        [this](quint32 event, WindowId window, qint32, qint32) { onForegroundEvent(event, window); });
    updateHealthTimer();
    if (!m_foregroundHook) {
        qWarning().noquote() << "[Dock] WinEventHook 注册失败，已启用低频健康检查兜底";
        return false;
    }
    return true;
}

void DockManager::uninstallForegroundHook()
{
    if (m_foregroundHook)
        p::current().events().unhookWinEvent(m_foregroundHook);
    m_foregroundHook = 0;
    updateHealthTimer();
}

bool DockManager::installTargetHooks()
{
    if (!isValid(m_target))
        return false;
    const p::ThreadId thread = wins().threadProcess(m_target).tid;
    if (thread == 0)
        return false;
    if (m_targetHookThread == thread && m_targetHooks[0] && m_targetHooks[1] && m_targetHooks[2])
        return true;
    uninstallTargetHooks();
    const quint32 flags = w32::WINEVENT_OUTOFCONTEXT | w32::WINEVENT_SKIPOWNPROCESS;
    auto callback = [this](quint32 event, WindowId window, qint32 idObject, qint32 idChild) {
        onTargetEvent(event, window, idObject, idChild);
    };
    p::WinEvents &events = p::current().events();
    m_targetHooks[0] = events.setWinEventHook(w32::EVENT_OBJECT_DESTROY, w32::EVENT_OBJECT_LOCATIONCHANGE, 0, thread,
                                              flags, callback);
    m_targetHooks[1] = events.setWinEventHook(w32::EVENT_SYSTEM_MINIMIZESTART, w32::EVENT_SYSTEM_MINIMIZEEND, 0,
                                              thread, flags, callback);
    m_targetHooks[2] = events.setWinEventHook(w32::EVENT_OBJECT_CLOAKED, w32::EVENT_OBJECT_UNCLOAKED, 0, thread,
                                              flags, callback);
    if (m_targetHooks[0] && m_targetHooks[1] && m_targetHooks[2]) {
        m_targetHookThread = thread;
        updateHealthTimer();
        return true;
    }
    qWarning().noquote() << "[Dock] target lifecycle hook 注册失败 - hwnd:" << hexId(m_target) << "thread:" << thread;
    uninstallTargetHooks();
    return false;
}

void DockManager::uninstallTargetHooks()
{
    for (quintptr &hook : m_targetHooks) {
        if (hook)
            p::current().events().unhookWinEvent(hook);
        hook = 0;
    }
    m_targetHookThread = 0;
    updateHealthTimer();
}

void DockManager::onForegroundEvent(quint32 event, WindowId window)
{
    if (event != w32::EVENT_SYSTEM_FOREGROUND)
        return;
    if (m_target && !isValid(m_target)) {
        const WindowId gone = m_target;
        QMetaObject::invokeMethod(this, [this, gone]() { onTargetDestroyed(gone); }, Qt::QueuedConnection);
        if (m_enabled)
            scheduleReattach(2000);
        return;
    }
    if (m_target) {
        handleForegroundChanged(window);
        return;
    }
    if (!tryAttachNow(window) && m_enabled)
        scheduleReattach(2000);
}

bool DockManager::tryAttachNow(WindowId window)
{
    if (!m_enabled || m_target || (m_side == Off && !m_searchBarEnabled))
        return false;
    if (window == 0)
        window = wins().foregroundWindow();
    if (!isShown(window))
        return false;
    WindowId target = 0;
    DockHandler *handler = findHandlerForWindow(window, &target);
    if (!handler || !handler->isEnabled())
        return false;
    if (!attachToWindowWithHandler(target ? target : window, handler, m_side, m_gap))
        return false;
    cancelReattach();
    return true;
}

void DockManager::onTargetEvent(quint32 event, WindowId window, qint32 idObject, qint32 idChild)
{
    if (event == w32::EVENT_OBJECT_LOCATIONCHANGE)
        onTargetLocationChange(window, idObject, idChild);
    else
        onTargetWinEvent(event, window, idObject, idChild);
}

void DockManager::onTargetWinEvent(quint32 event, WindowId window, qint32 idObject, qint32 idChild)
{
    if (window != m_target || window == 0)
        return;
    if (event == w32::EVENT_SYSTEM_MINIMIZESTART) {
        hideDockWindows(true);
        return;
    }
    if (event == w32::EVENT_SYSTEM_MINIMIZEEND) {
        if (m_enabled)
            kickVisibilityRetry(0);
        return;
    }
    if (idObject != w32::OBJID_WINDOW || idChild != w32::CHILDID_SELF)
        return;
    switch (event) {
    case w32::EVENT_OBJECT_DESTROY:
        QMetaObject::invokeMethod(this, [this, window]() { onTargetDestroyed(window); }, Qt::QueuedConnection);
        break;
    case w32::EVENT_OBJECT_SHOW:
    case w32::EVENT_OBJECT_UNCLOAKED:
        if (m_enabled)
            kickVisibilityRetry(0);
        break;
    case w32::EVENT_OBJECT_HIDE:
    case w32::EVENT_OBJECT_CLOAKED:
        hideDockWindows(true);
        kickVisibilityRetry(300);
        break;
    default:
        break;
    }
}

void DockManager::startForegroundLossDebounce()
{
    if (m_lossPending)
        return;
    m_lossPending = true;
    m_lossTimer->start(500);
}

void DockManager::handleForegroundChanged(WindowId f)
{
    if (!m_enabled || (m_side == Off && !m_searchBarEnabled))
        return;
    // Back on the target.
    if (isShown(m_target) && sameRoot(f, m_target)) {
        m_lossPending = false;
        m_foregroundState = 1;
        if (!m_dockShown)
            onTargetRefocused();
        else if (!isDockZOrderIntact())
            repairZOrder();
        return;
    }
    bool lookup = true;  // go on to the handler lookup (step 5)
    if (m_target && f != 0) {
        if (isShellWindow(f)) {
            m_lossPending = false;
            m_foregroundState = 1;
            return;
        }
        if (isTopmostOverlay(f)) {
            m_lossPending = false;
            return;
        }
        bool sameClient = false;
        bool sameProcess = false;
        if (isValid(m_target)) {
            const p::ProcessId pid = wins().threadProcess(m_target).pid;
            sameProcess = pid != 0 && pid == wins().threadProcess(f).pid;
            sameClient = sameProcess
                         || (m_windowManager && WeChatDockHandler::belongsToWeChatClient(m_target)
                             && WeChatDockHandler::belongsToWeChatClient(f));
        }
        if (sameClient) {
            // Another window of the docked client.
            const WindowId r = rootOf(f);
            bool stay = !isValid(r) || sameRoot(r, m_target) || !m_windowManager;
            if (!stay) {
                const QString cls = WindowManager::getWindowClassName(r);
                auto is = [&cls](const char *name) { return cls.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
                auto has = [&cls](const char *name) { return cls.contains(QLatin1String(name), Qt::CaseInsensitive); };
                enum { None, Now, Later } when = None;
                if (is("ChatWnd") || is("WwStandaloneConversationWnd") || is("DingChatWnd")) {
                    when = Now;
                } else if (WeChatDockHandler::isWeChatWindow(m_windowManager, r)) {
                    when = (has("WeChatMainWndForPC") || has("QWindowIcon") || has("Chrome_WidgetWin")) ? Now : Later;
                } else if (is("TitleBarWindow")) {
                    const WindowId owner = wins().related(r, p::Windows::Relation::Owner);
                    if (isValid(owner) && WindowManager::getWindowClassName(owner)
                                                  .compare(QLatin1String("WwStandaloneConversationWnd"),
                                                           Qt::CaseInsensitive)
                                              == 0)
                        when = Now;
                }
                if (when == None && WindowManager::isWeComWindow(r)
                    && WeComDockHandler::isWeComWindow(m_windowManager, r))
                    when = is("WeWorkWindow") ? Now : Later;
                if (when == None && FeigeDockHandler::isFeigeWindow(m_windowManager, r))
                    when = Now;
                if (when != None) {
                    WindowId x = 0;
                    DockHandler *handler = findHandlerForWindow(r, &x);
                    if (!x)
                        x = r;
                    if (handler && handler->settingsKey() == QLatin1String("dock/apps/wecom"))
                        x = WeComDockHandler::resolveRootWindow(m_windowManager, x);
                    if (handler && handler->isEnabled() && isValid(x) && !sameRoot(x, m_target)) {
                        if (when == Later)
                            startVisibilityRetryFor(x, 200);
                        else if (!attachToWindowWithHandler(x, handler, m_side, m_gap))
                            startVisibilityRetryFor(x, 50);
                        return;
                    }
                }
                if (!sameProcess && !isShown(r)) {
                    startVisibilityRetryFor(r, 50);
                    return;
                }
                if (!isShown(m_target)) {
                    startVisibilityRetryFor(r, 50);
                    return;
                }
                stay = true;
            }
            if (stay) {
                m_lossPending = false;
                m_foregroundState = 1;
                if (m_dockShown) {
                    if (!isDockZOrderIntact())
                        repairZOrder();
                } else {
                    onTargetRefocused();
                }
                return;
            }
        }
        if (isLossDebounceClass(f)) {
            startForegroundLossDebounce();
            return;
        }
    }
    Q_UNUSED(lookup)
    // Lookup and target check.
    WindowId x = 0;
    DockHandler *handler = f ? findHandlerForWindow(f, &x) : nullptr;
    const bool supported = handler && handler->isEnabled();
    if (m_target && !isValid(m_target))
        clearTarget();
    if (!m_target) {
        if (f == 0)
            return;
        if (supported)
            takeOrSwitchTarget(x ? x : f, false);
        else if (m_enabled)
            scheduleReattach(2000);
        return;
    }
    if (isShown(m_target)) {
        if (f != 0 && !sameRoot(f, m_target) && supported) {
            takeOrSwitchTarget(x ? x : f, true);
            return;
        }
        if (!isRelatedToDock(f)) {
            startForegroundLossDebounce();
            return;
        }
        m_lossTimer->stop();
        m_lossPending = false;
        m_foregroundState = 1;
        if (!m_dockShown || !isDockZOrderIntact())
            onTargetActivated();
        return;
    }
    if (f != 0 && !sameRoot(f, m_target) && supported) {
        takeOrSwitchTarget(x ? x : f, true);
        return;
    }
    if (sameRoot(f, m_target)) {
        kickVisibilityRetry(300);
        return;
    }
    if (!isShellWindow(f)) {
        m_foregroundState = 1;
        m_lossPending = false;
    }
}

void DockManager::takeOrSwitchTarget(WindowId target, bool switching)
{
    setTarget(target);
    m_foregroundState = 1;
    m_lossPending = false;
    m_lossTimer->stop();
    cancelReattach();
    if (!switching || isShown(m_target)) {
        onTargetActivated();
    } else {
        hideDockWindows(true);
        kickVisibilityRetry(300);
    }
}

void DockManager::onForegroundLossDebounced()
{
    if (!m_lossPending || !m_enabled)
        return;
    const WindowId fg = wins().foregroundWindow();
    if (fg) {
        const std::optional<p::Windows::GuiThreadInfo> info = wins().guiThreadInfo(wins().threadProcess(fg).tid);
        if (info && (info->flags & (w32::GUI_INMENUMODE | w32::GUI_SYSTEMMENUMODE | w32::GUI_POPUPMENUMODE))) {
            m_lossTimer->start(500);
            return;
        }
    }
    m_foregroundState = 2;
    m_lossPending = false;
    hideDockWindows(true);
}

void DockManager::startVisibilityRetryFor(WindowId window, int delayMs)
{
    if (!m_enabled || !isValid(window))
        return;
    m_visibilityCandidate = rootOf(window);
    m_candidateAttempts = 0;
    m_visibilityTimer->stop();
    m_visibilityTimer->start(std::max(0, delayMs));
}

void DockManager::kickVisibilityRetry(int delayMs)
{
    if (!m_enabled || !m_target)
        return;
    if (!m_visibilityTimer->isActive())
        m_hiddenTargetAttempts = 0;
    m_visibilityTimer->start(std::max(0, delayMs));
}

bool DockManager::tryAttachVisibilityCandidate()
{
    if (!isValid(m_visibilityCandidate)) {
        m_visibilityCandidate = 0;
        return false;
    }
    const WindowId fg = wins().foregroundWindow();
    if (!isShown(m_visibilityCandidate) || fg == 0 || rootOf(fg) != m_visibilityCandidate)
        return false;
    WindowId target = 0;
    DockHandler *handler = findHandlerForWindow(m_visibilityCandidate, &target);
    if (!handler || !handler->isEnabled())
        return false;
    if (!target)
        target = m_visibilityCandidate;
    if (m_target && sameRoot(target, m_target)) {
        m_visibilityCandidate = 0;
        return true;
    }
    if (!attachToWindowWithHandler(target, handler, m_side, m_gap))
        return false;
    m_visibilityCandidate = 0;
    return true;
}

void DockManager::onTargetVisibilityRetry()
{
    if (tryAttachVisibilityCandidate())
        return;
    if (m_visibilityCandidate) {
        if (++m_candidateAttempts < 12) {
            m_visibilityTimer->start(50);
            return;
        }
        m_visibilityCandidate = 0;
    }
    restoreIfForegroundReturned();
    if (!isValid(m_target) || isShown(m_target))
        return;
    retargetToForegroundClient();
    if (++m_hiddenTargetAttempts <= 4)
        m_visibilityTimer->start(150);
}

void DockManager::retargetToForegroundClient()
{
    if (!m_enabled || !isValid(m_target) || (m_side == Off && !m_searchBarEnabled) || !hasEnabledHandler()
        || isShown(m_target))
        return;
    const WindowId fg = wins().foregroundWindow();
    if (!isValid(fg))
        return;
    WindowId target = 0;
    DockHandler *handler = findHandlerForWindow(fg, &target);
    if (!handler || !handler->isEnabled())
        return;
    const WindowId r = rootOf(target ? target : fg);
    if (!isShown(r) || r == m_target)
        return;
    setTarget(r);
    m_foregroundState = 1;
    m_lossPending = false;
    cancelReattach();
    onTargetActivated();
}

void DockManager::restoreIfForegroundReturned()
{
    if (!isShown(m_target))
        return;
    const WindowId fg = wins().foregroundWindow();
    if (fg == 0 || !(sameRoot(fg, m_target) || isRelatedToDock(fg) || isShellWindow(fg)))
        return;
    m_foregroundState = 1;
    m_lossPending = false;
    m_lossTimer->stop();
    cancelReattach();
    m_userRestoredHost = false;
    if (m_hostMinimizedByDock && !m_destroying)
        restoreMainWindow(true);
    forceReposition();
    if (!m_dockShown)
        showDockWindows();
}

void DockManager::onHookHealthCheck()
{
    if (!m_enabled) {
        m_healthTimer->stop();
        return;
    }
    if (m_target && !isValid(m_target)) {
        clearTarget();
        hideDockWindows(true);
        if (m_enabled)
            scheduleReattach(2000);
        return;
    }
    if (m_target) {
        installTargetHooks();
        if (m_foregroundState == 2 || !m_dockShown)
            restoreIfForegroundReturned();
        return;
    }
    validateTarget();
}
