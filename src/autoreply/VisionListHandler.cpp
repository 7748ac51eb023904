#include "autoreply/VisionListHandler.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"

namespace p = tivra::platform;

VisionListHandler::VisionListHandler(const QString &key, QObject *parent)
    : AutoReplyHandler(key, parent)
{
}

void VisionListHandler::locateMainWindow(Proceed proceed, Located done)
{
    if (const WindowId window = findMainWindow()) {
        done(window, false);
        return;
    }
    const WindowId minimised = minimisedMainWindow();
    if (!minimised || (proceed && !proceed())) {
        done(0, false);
        return;
    }
    p::current().control().showWindow(minimised, p::w32::SW_RESTORE);
    autoreply::after(
        this, kRestoreSettleMs, proceed,
        [this, done] {
            const WindowId window = findMainWindow();
            done(window, window != 0);
        },
        [done](bool) { done(0, false); });
}

void VisionListHandler::clickConversation(WindowId window, QPoint point, const QString &title, Proceed proceed,
                                          Done done)
{
    Q_UNUSED(title)
    clickAtWindowPoint(window, point, std::move(proceed), std::move(done));
}

void VisionListHandler::raise(WindowId window, const RaiseWaits &waits, Proceed proceed, Done done,
                              std::function<void()> front)
{
    const auto show = [this, window, waits, proceed, done, front] {
        if (p::current().windows().isVisible(window)) {
            front();
            return;
        }
        p::current().control().showWindow(window, waits.showCommand);
        autoreply::after(this, waits.afterShowMs, proceed, front, done);
    };
    if (p::current().windows().isIconic(window)) {
        p::current().control().showWindow(window, p::w32::SW_RESTORE);
        autoreply::after(this, waits.afterRestoreMs, proceed, show, done);
        return;
    }
    show();
}

void VisionListHandler::requestForeground(WindowId window, bool activate, bool allowOwnProcess)
{
    p::Platform &platform = p::current();
    p::Windows &w = platform.windows();
    p::WindowControl &control = platform.control();
    const p::ThreadId own = platform.system().currentThreadId();
    const WindowId fg = w.foregroundWindow();
    const p::Windows::ThreadProcess fgTp = fg ? w.threadProcess(fg) : p::Windows::ThreadProcess();
    const p::Windows::ThreadProcess target = w.threadProcess(window);
    const bool attachFg = fgTp.tid && fgTp.tid != own;
    const bool attachTarget = target.tid && target.tid != own && target.tid != fgTp.tid;
    if (attachFg)
        control.attachThreadInput(own, fgTp.tid, true);
    if (attachTarget)
        control.attachThreadInput(own, target.tid, true);
    if (allowOwnProcess && fg && fgTp.pid == platform.system().currentProcessId() && target.pid)
        control.allowSetForegroundWindow(target.pid);
    control.bringWindowToTop(window);
    control.setForegroundWindow(window);
    if (activate)
        control.setActiveWindow(window);
    if (attachTarget)
        control.attachThreadInput(own, target.tid, false);
    if (attachFg)
        control.attachThreadInput(own, fgTp.tid, false);
}

QRect VisionListHandler::chatListArea(WindowId window)
{
    const std::optional<p::WinRect> r = p::current().windows().windowRect(window);
    return r ? QRect(0, 0, r->width(), r->height()) : QRect();
}

bool VisionListHandler::isCooldownOver() const
{
    return m_cooldownAt < 0 || p::current().clock().monotonicMs() - m_cooldownAt >= kCooldownMs;
}

void VisionListHandler::startCooldown()
{
    m_cooldownAt = p::current().clock().monotonicMs();
}

void VisionListHandler::clearCooldown()
{
    m_cooldownAt = -1;
}
