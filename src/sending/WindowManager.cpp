// WindowManager's foreground tracking: the window system's notices of each
// change of the foreground (or, without them, a look every 500 ms) keep the
// most recent foreground windows, from which the last target is taken; and
// the diagnostic that logs the window under the cursor. A send's hold on its
// target and the activation have files of their own.

#include "sending/WindowManager.h"

#include "platform/Platform.h"
#include "platform/Timer.h"

#include <QPointer>

namespace p = tivra::platform;
using WindowId = WindowManager::WindowId;

WindowManager::WindowManager(QObject *parent)
    : QObject(parent)
{
    // The own process id never changes; the detectors of other threads read it.
    m_ownProcessId = p::current().system().currentProcessId();
    // The sends' holds and the recent windows read the window manager's own
    // reports of the foreground.
    p::WinEvents &events = p::current().events();
    m_followsNotices = events.watchForeground();
    // The list starts with the window in front now; the changes after it
    // follow.
    m_noticesRead = events.lastForegroundReport();
    noteForeground(p::current().windows().foregroundWindow());
    m_pollTimer = new p::Timer(this);
    connect(m_pollTimer, &p::Timer::timeout, this, &WindowManager::checkActiveWindow);
    m_pollTimer->start(kPollIntervalMs);
}

void WindowManager::stopTracking()
{
    m_pollTimer->stop();
    m_tracking = false;
}

WindowManager::~WindowManager()
{
    m_pollTimer->stop();
    if (m_debugTimer)
        m_debugTimer->stop();
}

bool WindowManager::isShellWindowClass(const QString &className)
{
    return className == QLatin1String("Shell_TrayWnd") || className == QLatin1String("Progman")
           || className == QLatin1String("WorkerW") || className == QLatin1String("DummyDWMListenerWindow");
}

void WindowManager::checkActiveWindow()
{
    if (!m_tracking)
        return;
    if (!m_followsNotices) {
        noteForeground(p::current().windows().foregroundWindow(), p::current().clock().tickCount());
        return;
    }
    // Every change in the order the window system made it, a window that was
    // in front for a moment only among them: the timer only hands them on.
    const QList<p::WinEvents::ForegroundReport> reports = p::current().events().foregroundReports(m_noticesRead);
    for (const p::WinEvents::ForegroundReport &report : reports) {
        m_noticesRead = report.seq;
        noteForeground(report.window, report.tick);
    }
}

void WindowManager::noteForeground(WindowId fg, std::optional<quint32> tick)
{
    if (fg == 0 || fg == m_lastForeground || !p::current().windows().isWindow(fg))
        return;
    m_lastForeground = fg;
    const QString className = getWindowClassName(fg);
    const QString title = getWindowTitle(fg);
    // The task bar and the desktop are never targets.
    if (isShellWindowClass(className))
        return;
    rememberRecentWindow(fg);
    if (tick) {
        m_frontSince.insert(fg, *tick);
        m_fronts.append({*tick, fg});
        while (m_fronts.size() > kFrontsKept)
            m_fronts.removeFirst();
    }
    emit activeWindowChanged(fg, className, title);
}

QList<WindowId> WindowManager::recentWindows()
{
    checkActiveWindow();
    return m_recentWindows;
}

void WindowManager::rememberRecentWindow(WindowId window)
{
    m_recentWindows.removeAll(window);
    m_recentWindows.prepend(window);
    while (m_recentWindows.size() > kMaxRecentWindows)
        m_frontSince.remove(m_recentWindows.takeLast());
}

WindowId WindowManager::getLastTargetWindow()
{
    checkActiveWindow();
    p::Windows &windows = p::current().windows();
    const WindowId fg = windows.foregroundWindow();
    const auto candidate = [&](WindowId w) {
        return w != 0 && w != fg && windows.isWindow(w) && windows.isVisible(w) && !windows.isIconic(w)
            && !isShellWindowClass(getWindowClassName(w)) && windows.threadProcess(w).pid != m_ownProcessId;
    };
    // The window the user last gave a click or a key, not the last one in
    // front: the newest press of the user's that went to a candidate the
    // window system reported in front. One in front after it that was given
    // none came up and took the focus by itself (a notice) or the pointer
    // crossed it, and so is one that came to the front after the oldest
    // press the watch keeps and was given none: both are passed over. A
    // window in front since before that press may have been given anything:
    // where no press tells, the last of those in front is taken. A press
    // counts for a window of the process it went to then: the handle of a
    // window that has gone may name another program's window now.
    //
    // A press that switches windows (the window manager's switching keys,
    // Alt+Tab; a click on the task bar, a panel, the desktop: no window that
    // was in front) counts for the window that came to the front first
    // after it, before the user's next press, where that is a candidate:
    // the user brought it up. A switcher's own window that has gone by now
    // is passed; any other, this program's too, ends the look (a window up
    // after it came by itself).
    const QList<p::Input::PressWindow> presses = p::current().input().userPressWindows();
    const auto switches = [&](const p::Input::PressWindow &press) {
        if (press.kind == p::Input::PressWindow::SwitchKey)
            return true;
        return press.kind == p::Input::PressWindow::Button && press.process != m_ownProcessId
            && (press.window == 0 || !m_recentWindows.contains(press.window)
                || isShellWindowClass(getWindowClassName(press.window)));
    };
    const auto broughtBy = [&](qsizetype at) -> WindowId {
        const quint32 pressed = presses.at(at).tick;
        const std::optional<quint32> next = at + 1 < presses.size() ? std::optional(presses.at(at + 1).tick) : std::nullopt;
        for (const QPair<quint32, WindowId> &front : std::as_const(m_fronts)) {
            if (qint32(front.first - pressed) < 0)
                continue;
            if (next && qint32(front.first - *next) >= 0)
                break;
            if (!windows.isWindow(front.second) || !windows.isVisible(front.second))
                continue;
            return candidate(front.second) ? front.second : 0;
        }
        return 0;
    };
    for (qsizetype at = presses.size() - 1; at >= 0; --at) {
        const p::Input::PressWindow &press = presses.at(at);
        if (const WindowId brought = switches(press) ? broughtBy(at) : 0) {
            m_lastTarget = brought;
            return brought;
        }
        if (m_recentWindows.contains(press.window) && candidate(press.window)
            && windows.threadProcess(press.window).pid == press.process) {
            m_lastTarget = press.window;
            return press.window;
        }
    }
    const auto passedOver = [&](WindowId w) {
        const auto since = m_frontSince.constFind(w);
        return !presses.isEmpty() && since != m_frontSince.cend() && qint32(*since - presses.first().tick) > 0;
    };
    for (WindowId w : std::as_const(m_recentWindows)) {
        if (!candidate(w) || passedOver(w))
            continue;
        m_lastTarget = w;
        return w;
    }
    if (m_lastTarget != 0 && m_lastTarget != fg && windows.isWindow(m_lastTarget) && !passedOver(m_lastTarget))
        return m_lastTarget;
    if (fg != 0) {
        for (WindowId w = windows.related(fg, p::Windows::Relation::Next); w != 0;
             w = windows.related(w, p::Windows::Relation::Next)) {
            if (!windows.isVisible(w) || windows.isIconic(w))
                continue;
            const QString cls = getWindowClassName(w);
            if (cls == QLatin1String("Shell_TrayWnd") || cls == QLatin1String("Progman"))
                continue;
            if (windows.threadProcess(w).pid == m_ownProcessId || passedOver(w))
                continue;
            m_lastTarget = w;
            return w;
        }
    }
    return m_lastTarget;
}

WindowInfo WindowManager::getLastTargetWindowInfo()
{
    const WindowId w = getLastTargetWindow();
    return w ? getWindowInfo(w) : WindowInfo();
}

bool WindowManager::isOwnProcessWindow(WindowId window) const
{
    return isThisProcessWindow(window);
}

// ------------------------------------------------------------ diagnostic ---

void WindowManager::startUnderCursorDebug(int seconds)
{
    if (!m_debugTimer) {
        m_debugTimer = new p::Timer(this);
        connect(m_debugTimer, &p::Timer::timeout, this, &WindowManager::onDebugUnderCursorTick);
    } else {
        m_debugTimer->stop();
    }
    m_lastWindowUnderCursor = 0;
    m_debugTimer->start(500);
    QPointer<p::Timer> timer = m_debugTimer;
    p::current().clock().singleShot(seconds * 1000, this, [timer] {
        if (timer)
            timer->stop();
    });
}

void WindowManager::onDebugUnderCursorTick()
{
    p::Platform &platform = p::current();
    const std::optional<QPoint> cursor = platform.input().cursorPos();
    if (!cursor)
        return;
    p::Windows &windows = platform.windows();
    const WindowId w = windows.windowFromPoint(*cursor);
    if (w == 0 || !windows.isWindow(w) || w == m_lastWindowUnderCursor)
        return;
    const std::optional<p::WinRect> rect = windows.windowRect(w);
    if (!rect)
        return;
    const p::WinRect screen = windows.screenMetrics().virtualScreen;
    const int width = rect->width();
    const int height = rect->height();
    const int insideX = screen.right - rect->right;   // > 0: inside the right edge
    const int insideY = screen.bottom - rect->bottom;  // > 0: above the bottom edge
    const bool popupShaped = width >= 80 && width <= 600 && height >= 60 && height <= 500 && insideX <= 200
                             && insideX >= -20 && insideY <= 200 && insideY >= -20;
    bool popupTitled = false;
    if (!popupShaped) {
        const QString title = getWindowTitle(w);
        for (const char *word : {"待回复", "顾客", "京麦", "咚咚"}) {
            if (title.contains(QString::fromUtf8(word), Qt::CaseInsensitive)) {
                popupTitled = true;
                break;
            }
        }
    }
    if (popupShaped || popupTitled)
        m_lastWindowUnderCursor = w;
}
