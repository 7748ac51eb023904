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
        noteForeground(p::current().windows().foregroundWindow());
        return;
    }
    // Every change in the order the window system made it, a window that was
    // in front for a moment only among them: the timer only hands them on.
    const QList<p::WinEvents::ForegroundReport> reports = p::current().events().foregroundReports(m_noticesRead);
    for (const p::WinEvents::ForegroundReport &report : reports) {
        m_noticesRead = report.seq;
        noteForeground(report.window);
    }
}

void WindowManager::noteForeground(WindowId fg)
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
        m_recentWindows.removeLast();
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
    // front: beside a window whose own stamp of its user's last input is a
    // press the watch saw, one in front after it that stamped itself (came
    // up and took the focus by itself: a notice) or whose stamp is an
    // earlier press (the pointer crossed it) is passed over. A window that
    // keeps no stamp may have been given anything: as the last in front it
    // is taken.
    const QList<quint32> presses = p::current().input().userPressStamps();
    WindowId given = 0;
    qsizetype givenPress = -1;
    for (WindowId w : std::as_const(m_recentWindows)) {
        const qsizetype press = candidate(w) ? pressGiven(w, presses) : -1;
        if (press > givenPress) {
            given = w;
            givenPress = press;
        }
    }
    // Only beside a window known to have been given a press is one that
    // stamped itself passed over: where none is known, nothing is told.
    const auto passedOver = [&](WindowId w) {
        return given && w != given && (cameUpByItself(w, presses) || pressGiven(w, presses) >= 0);
    };
    for (WindowId w : std::as_const(m_recentWindows)) {
        if (!candidate(w) || passedOver(w))
            continue;
        m_lastTarget = w;
        return w;
    }
    if (m_lastTarget != 0 && m_lastTarget != fg && windows.isWindow(m_lastTarget))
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

qsizetype WindowManager::pressGiven(WindowId window, const QList<quint32> &presses)
{
    const std::optional<quint32> stamp = presses.isEmpty() ? std::nullopt : p::current().windows().userTime(window);
    // The window's stamp is the event the server delivered for a press,
    // which may be a millisecond after the watch's raw one.
    for (qsizetype i = presses.size() - 1; stamp && *stamp && i >= 0; --i) {
        if (quint32(*stamp - presses.at(i)) <= 1)
            return i;
    }
    return -1;
}

bool WindowManager::cameUpByItself(WindowId window, const QList<quint32> &presses)
{
    if (presses.isEmpty())
        return false;
    const std::optional<quint32> stamp = p::current().windows().userTime(window);
    if (!stamp)
        return false;  // it keeps none: nothing is known
    if (*stamp == 0)
        return true;  // it came up not on an input of the user's
    if (pressGiven(window, presses) >= 0)
        return false;
    // A stamp among the presses the watch kept that is none of them: the
    // window stamped itself (coming up). One older than them tells nothing.
    return qint32(*stamp - presses.first()) >= 0;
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
