#include "sending/WindowManager.h"

#include "platform/Platform.h"
#include "platform/Timer.h"
#include "platform/Win32Constants.h"

#include <QByteArray>
#include <QDebug>
#include <QHash>
#include <QPointer>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;
using WindowId = WindowManager::WindowId;

namespace {

QString hexHandle(WindowId window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

// Waits between two activation attempts when the attempt gave no hint.
int defaultRetryWaitMs(int attemptsDone)
{
    return attemptsDone <= 1 ? 120 : 160;
}

// The state of the sends in progress, by their target (GUI thread).
struct SendHold
{
    bool seen = false;     // the target was seen in front during the send
    quint32 seenAt = 0;    // the tick it was first seen
    bool interrupted = false;
    std::function<bool()> check;
};

QHash<WindowId, SendHold> &sendHolds()
{
    static QHash<WindowId, SendHold> holds;
    return holds;
}

// The target of the last send that ended interrupted, until a new send to it.
WindowId &lastInterrupted()
{
    static WindowId target = 0;
    return target;
}

WindowId holdKey(WindowId target)
{
    const WindowId root = WindowManager::getRootWindow(target);
    return root ? root : target;
}

SendHold *findHold(WindowId target)
{
    QHash<WindowId, SendHold> &holds = sendHolds();
    if (holds.isEmpty() || !target)
        return nullptr;
    auto it = holds.find(target);
    if (it == holds.end())
        it = holds.find(holdKey(target));
    return it == holds.end() ? nullptr : &*it;
}

// The user's own input (the program's injections aside) came after tick.
bool userInputSince(quint32 tick)
{
    p::Clock &clock = p::current().clock();
    const std::optional<quint32> last = clock.lastInputTick();
    if (!last)
        return false;
    const std::optional<quint32> user = p::ownInput::userInputTick(*last);
    return user && qint32(*user - tick) > 0;
}

// Whether the send into target (when one is in progress) may go on: its
// check passes, and the target is in front, or has not been seen in front
// yet, or left it only for one of this program's windows with no input of
// the user since. Marks the send interrupted otherwise.
bool sendMayGoOn(WindowId target, bool inFront)
{
    SendHold *hold = findHold(target);
    if (!hold)
        return true;
    if (hold->interrupted)
        return false;
    if (hold->check) {
        const std::function<bool()> check = hold->check;  // may end the send, and its hold with it
        const bool go = check();
        hold = findHold(target);
        if (!hold)
            return false;
        if (!go) {
            hold->interrupted = true;
            qInfo().noquote() << "[WindowManager] 发送条件已不满足，发送中断 target=" + hexHandle(target);
            return false;
        }
    }
    p::Platform &platform = p::current();
    if (inFront) {
        if (!hold->seen) {
            hold->seen = true;
            hold->seenAt = platform.clock().tickCount();
        }
        return true;
    }
    if (!hold->seen)
        return true;
    const WindowId fg = platform.windows().foregroundWindow();
    if (fg && WindowManager::isThisProcessWindow(fg) && !userInputSince(hold->seenAt))
        return true;
    hold->interrupted = true;
    qWarning().noquote() << "[WindowManager] 用户已离开发送目标，发送中断，不再激活目标 target=" + hexHandle(target)
                         << "foreground=" + hexHandle(fg);
    return false;
}

// One asynchronous activation: three attempts on single-shot timers of the
// platform clock, then it deletes itself. Dies with its Qt parent, and then
// no further step runs. With a done callback it makes the attempts and waits
// of the blocking form (a wait after each attempt, then a last look) and
// tells the outcome.
class ForegroundActivationRunner : public QObject
{
public:
    ForegroundActivationRunner(QObject *parent, WindowId target, const QByteArray &context,
                               std::function<void(bool)> done = {})
        : QObject(parent)
        , m_target(target)
        , m_context(context)
        , m_done(std::move(done))
    {
    }

    void schedule(int delayMs)
    {
        p::current().clock().singleShot(delayMs, this, [this] { step(); });
    }

    void step()
    {
        p::Windows &windows = p::current().windows();
        if (!windows.isWindow(m_target)) {
            end(false);
            return;
        }
        const WindowId root = WindowManager::getRootWindow(m_target);
        if (WindowManager::isForegroundInWindowTree(root)) {
            end(sendMayGoOn(m_target, true));
            return;
        }
        if (!sendMayGoOn(m_target, false)) {
            end(false);  // the user moved away from the send's target: it stays where it is
            return;
        }
        if (m_attempt < kAttempts) {
            int hint = 0;
            WindowManager::tryActivateWindow(root, &hint);
            ++m_attempt;
            if (WindowManager::isForegroundInWindowTree(root)) {
                end(sendMayGoOn(m_target, true));
                return;
            }
            if (m_attempt < kAttempts || m_done) {
                schedule(hint > 0 ? hint : defaultRetryWaitMs(m_attempt));
                return;
            }
        }
        qWarning().noquote() << (m_done ? "[WindowManager] bringWindowToForeground: 前台未落在目标树内"
                                        : "[WindowManager] bringWindowToForegroundAsync: 前台未落在目标树内")
                             << "context=" + QString::fromUtf8(m_context) << "targetRoot=" + hexHandle(root)
                             << "original=" + hexHandle(m_target)
                             << "foreground=" + hexHandle(windows.foregroundWindow());
        end(false);
    }

private:
    static constexpr int kAttempts = 3;

    // The callback may delete this object's parent (and so this object):
    // nothing of it is touched afterwards.
    void end(bool inFront)
    {
        std::function<void(bool)> done = std::move(m_done);
        deleteLater();
        if (done)
            done(inFront);
    }

    WindowId m_target = 0;
    int m_attempt = 0;
    QByteArray m_context;
    std::function<void(bool)> m_done;
};

} // namespace

WindowManager::WindowManager(QObject *parent)
    : QObject(parent)
{
    // The own process id never changes; the detectors of other threads read it.
    m_ownProcessId = p::current().system().currentProcessId();
    m_pollTimer = new p::Timer(this);
    connect(m_pollTimer, &p::Timer::timeout, this, &WindowManager::checkActiveWindow);
    m_pollTimer->start(kPollIntervalMs);
    checkActiveWindow();
}

void WindowManager::stopTracking()
{
    m_pollTimer->stop();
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
    const WindowId fg = p::current().windows().foregroundWindow();
    if (fg == 0 || fg == m_lastForeground)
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

void WindowManager::rememberRecentWindow(WindowId window)
{
    m_recentWindows.removeAll(window);
    m_recentWindows.prepend(window);
    while (m_recentWindows.size() > kMaxRecentWindows)
        m_recentWindows.removeLast();
}

WindowId WindowManager::getLastTargetWindow()
{
    p::Windows &windows = p::current().windows();
    const WindowId fg = windows.foregroundWindow();
    for (WindowId w : std::as_const(m_recentWindows)) {
        if (w == 0 || w == fg || !windows.isWindow(w) || !windows.isVisible(w) || windows.isIconic(w))
            continue;
        if (isShellWindowClass(getWindowClassName(w)))
            continue;
        if (windows.threadProcess(w).pid == m_ownProcessId)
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
            if (windows.threadProcess(w).pid == m_ownProcessId)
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

bool WindowManager::holdsForeground(WindowId window)
{
    const bool inFront = isWindowForeground(window);
    if (!sendMayGoOn(window, inFront))
        return false;
    if (inFront)
        return true;
    p::Platform &platform = p::current();
    const WindowId fg = platform.windows().foregroundWindow();
    if (!window || !platform.windows().isWindow(window) || !fg || !isOwnProcessWindow(fg))
        return false;
    qInfo().noquote() << "WindowManager::holdsForeground - 本程序窗口取得了前台，重新激活目标窗口";
    platform.control().setForegroundWindow(window);
    return isWindowForeground(window);
}

void WindowManager::settleFront(WindowId target, QObject *context, std::function<void()> go)
{
    if (!context)
        return;
    p::Windows &windows = p::current().windows();
    const WindowId fg = windows.foregroundWindow();
    const SendHold *hold = findHold(target);
    const bool starting = hold && !hold->seen && !hold->interrupted;  // the start's activation may still settle
    if (!target || !windows.isWindow(target) || isWindowForeground(target)
        || (!starting && (!fg || !isOwnProcessWindow(fg)))) {
        go();
        return;
    }
    bringWindowToForegroundThen(target, context, [go = std::move(go)](bool) { go(); });
}

void WindowManager::beginSend(WindowId target)
{
    if (!target)
        return;
    const WindowId key = holdKey(target);
    if (lastInterrupted() == key)
        lastInterrupted() = 0;
    SendHold &hold = sendHolds()[key];
    hold.seen = false;
    hold.seenAt = 0;
    hold.interrupted = false;  // a check set for this send stays
}

void WindowManager::sendActivated(WindowId target)
{
    if (findHold(target) && p::current().windows().isWindow(target))
        sendMayGoOn(target, isForegroundInWindowTree(getRootWindow(target)));
}

void WindowManager::endSend(WindowId target)
{
    QHash<WindowId, SendHold> &holds = sendHolds();
    auto it = holds.find(target);
    if (it == holds.end())
        it = holds.find(holdKey(target));
    if (it == holds.end())
        return;
    if (it->interrupted)
        lastInterrupted() = it.key();
    holds.erase(it);
}

void WindowManager::setSendCheck(WindowId target, std::function<bool()> check)
{
    if (!target)
        return;
    if (SendHold *hold = findHold(target)) {
        hold->check = std::move(check);
        return;
    }
    if (check)
        sendHolds()[holdKey(target)].check = std::move(check);
}

bool WindowManager::sendInterrupted(WindowId target)
{
    if (const SendHold *hold = findHold(target))
        return hold->interrupted;
    return target && (lastInterrupted() == target || lastInterrupted() == holdKey(target));
}

bool WindowManager::mayRaiseForSend(WindowId target, WindowId dialog)
{
    if (!target || !p::current().windows().isWindow(target))
        return false;
    const bool inFront = isForegroundInWindowTree(getRootWindow(target))
        || (dialog && p::current().windows().isWindow(dialog) && isForegroundInWindowTree(getRootWindow(dialog)));
    return sendMayGoOn(target, inFront);
}

bool WindowManager::userActedSince(quint32 tick)
{
    return userInputSince(tick);
}

bool WindowManager::raiseForSend(WindowId target)
{
    if (!mayRaiseForSend(target))
        return false;
    if (!isForegroundInWindowTree(getRootWindow(target)))
        p::current().control().setForegroundWindow(target);
    return true;
}

bool WindowManager::isWindowForeground(WindowId window) const
{
    if (window == 0 || !p::current().windows().isWindow(window))
        return false;
    return isForegroundInWindowTree(getRootWindow(window));
}

bool WindowManager::isForegroundInWindowTree(WindowId root)
{
    p::Windows &windows = p::current().windows();
    if (root == 0 || !windows.isWindow(root))
        return false;
    const WindowId fg = windows.foregroundWindow();
    if (fg == 0 || !windows.isWindow(fg))
        return false;
    return fg == root || windows.isChild(root, fg) || windows.related(fg, p::Windows::Relation::Root) == root;
}

void WindowManager::tryActivateWindow(WindowId window, int *waitHintMs)
{
    p::Platform &platform = p::current();
    p::Windows &windows = platform.windows();
    p::WindowControl &control = platform.control();
    if (window == 0 || !windows.isWindow(window))
        return;
    int hint = 0;
    const p::Windows::ThreadProcess target = windows.threadProcess(window);
    if (target.pid != 0)
        control.allowSetForegroundWindow(target.pid);
    if (windows.isIconic(window)) {
        control.showWindow(window, w32::SW_RESTORE);
        hint = std::max(hint, 200);
    }
    if (!windows.isVisible(window)) {
        control.showWindow(window, w32::SW_SHOW);
        hint = std::max(hint, 120);
    }
    if (waitHintMs)
        *waitHintMs = hint;

    const WindowId fg = windows.foregroundWindow();
    if (fg == window || (fg != 0 && windows.isChild(window, fg)))
        return;

    const p::ThreadId cur = platform.system().currentThreadId();
    const p::ThreadId fgThread = fg ? windows.threadProcess(fg).tid : 0;
    const p::ThreadId targetThread = target.tid;

    auto activate = [&] {
        control.bringWindowToTop(window);
        control.setForegroundWindow(window);
    };
    auto activateAttachedToTarget = [&] {
        if (control.attachThreadInput(cur, targetThread, true)) {
            activate();
            control.attachThreadInput(cur, targetThread, false);
        } else {
            activate();
        }
    };

    if (fgThread == cur) {
        if (targetThread == 0 || targetThread == cur)
            activate();
        else
            activateAttachedToTarget();
        return;
    }

    bool attachedToForeground = false;
    if (fgThread != 0)
        attachedToForeground = control.attachThreadInput(cur, fgThread, true);
    if (targetThread == 0 || targetThread == cur || targetThread == fgThread)
        activate();
    else
        activateAttachedToTarget();
    if (attachedToForeground)
        control.attachThreadInput(cur, fgThread, false);
}

bool WindowManager::bringWindowToForeground(WindowId window)
{
    p::Platform &platform = p::current();
    if (window == 0 || !platform.windows().isWindow(window))
        return false;
    const WindowId root = getRootWindow(window);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (isForegroundInWindowTree(root))
            return true;
        int hint = 0;
        tryActivateWindow(root, &hint);
        if (isForegroundInWindowTree(root))
            return true;
        platform.clock().sleepMs(hint > 0 ? hint : defaultRetryWaitMs(attempt));
    }
    if (isForegroundInWindowTree(root))
        return true;
    qWarning().noquote() << "[WindowManager] bringWindowToForeground: 前台未落在目标树内, targetRoot=" + hexHandle(root)
                         << "original=" + hexHandle(window)
                         << "foreground=" + hexHandle(platform.windows().foregroundWindow());
    return false;
}

void WindowManager::bringWindowToForegroundThen(WindowId window, QObject *context, std::function<void(bool)> done)
{
    if (!context)
        return;
    if (window == 0 || !p::current().windows().isWindow(window)) {
        done(false);
        return;
    }
    auto *runner = new ForegroundActivationRunner(context, window, QByteArray(context->metaObject()->className()),
                                                  std::move(done));
    runner->step();
}

void WindowManager::bringWindowToForegroundAsync(WindowId window, QObject *parent, const char *context)
{
    if (window == 0 || parent == nullptr || !p::current().windows().isWindow(window))
        return;
    auto *runner = new ForegroundActivationRunner(parent, window, context ? QByteArray(context) : QByteArray());
    runner->schedule(0);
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
