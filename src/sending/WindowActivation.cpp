// WindowManager's activation: brings a target to the front (restore, show,
// attach thread input, retry), blocking or on timers, and checks that the
// foreground really landed in the target's window tree. An activation for a
// send asks the send's hold first (SendHold.cpp) and stops where the user
// moved away.

#include "sending/WindowManagerInternal.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <QByteArray>
#include <QDebug>

#include <algorithm>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;
using WindowId = WindowManager::WindowId;
using namespace window_manager_detail;

namespace {

// Waits between two activation attempts when the attempt gave no hint.
int defaultRetryWaitMs(int attemptsDone)
{
    return attemptsDone <= 1 ? 120 : 160;
}

using SendId = WindowManager::SendId;

// One asynchronous activation: three attempts on single-shot timers of the
// platform clock, then it deletes itself. Dies with its Qt parent, and then
// no further step runs. With a done callback it makes the attempts and waits
// of the blocking form (a wait after each attempt, then a last look) and
// tells the outcome.
class ForegroundActivationRunner : public QObject
{
public:
    ForegroundActivationRunner(QObject *parent, WindowId target, const QByteArray &context,
                               std::function<void(bool)> done = {}, SendId send = 0)
        : QObject(parent)
        , m_target(target)
        , m_send(send)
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
            end(sendMayGoOn(m_send, true));
            return;
        }
        if (!sendMayGoOn(m_send, false)) {
            end(false);  // the user moved away from the send's target: it stays where it is
            return;
        }
        if (m_attempt < kAttempts) {
            int hint = 0;
            activateForSend(m_send, [&] { WindowManager::tryActivateWindow(root, &hint); });
            ++m_attempt;
            if (WindowManager::isForegroundInWindowTree(root)) {
                end(sendMayGoOn(m_send, true));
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
    SendId m_send = 0;
    int m_attempt = 0;
    QByteArray m_context;
    std::function<void(bool)> m_done;
};

} // namespace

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

void WindowManager::bringWindowToForegroundThen(WindowId window, QObject *context, std::function<void(bool)> done,
                                                SendId send)
{
    if (!context)
        return;
    if (window == 0 || !p::current().windows().isWindow(window)) {
        done(false);
        return;
    }
    auto *runner = new ForegroundActivationRunner(context, window, QByteArray(context->metaObject()->className()),
                                                  std::move(done), send);
    runner->step();
}

void WindowManager::bringWindowToForegroundAsync(WindowId window, QObject *parent, const char *context)
{
    if (window == 0 || parent == nullptr || !p::current().windows().isWindow(window))
        return;
    auto *runner = new ForegroundActivationRunner(parent, window, context ? QByteArray(context) : QByteArray());
    runner->schedule(0);
}
