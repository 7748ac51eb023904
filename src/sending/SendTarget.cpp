// Which window a manual send goes to: the docked chat window, another
// top-level window of the docked client that the agent is using, or the
// last external window.

#include "sending/WindowManager.h"

#include "dock/WeChatDockHandler.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;
using WindowId = WindowManager::WindowId;

namespace {

bool isUsable(WindowId window)
{
    p::Windows &windows = p::current().windows();
    return window != 0 && windows.isWindow(window) && windows.isVisible(window) && !windows.isIconic(window);
}

} // namespace

WindowId WindowManager::resolveSendTarget(WindowId docked, WindowId fallback, WindowId hint)
{
    p::Windows &windows = p::current().windows();
    if (docked == 0 || !windows.isWindow(docked) || !windows.isVisible(docked))
        return isUsable(fallback) ? fallback : 0;

    const bool fallbackUsable = isUsable(fallback);
    // A minimised docked window yields to the last external window.
    if (windows.isIconic(docked))
        return fallbackUsable ? fallback : 0;
    if (!isDockableChatWindow(docked))
        return docked;

    if (const WindowId sibling = siblingClientWindow(docked, hint))
        return sibling;
    if (const WindowId sibling = siblingClientWindow(docked, fallback))
        return sibling;

    // The focus and active windows of the GUI threads behind the candidates.
    for (WindowId w : {hint, fallback, docked}) {
        if (w == 0 || !windows.isWindow(w))
            continue;
        const p::ThreadId thread = windows.threadProcess(w).tid;
        if (thread == 0)
            continue;
        const std::optional<p::Windows::GuiThreadInfo> info = windows.guiThreadInfo(thread);
        if (!info)
            continue;
        if (const WindowId sibling = siblingClientWindow(docked, info->focus))
            return sibling;
        if (const WindowId sibling = siblingClientWindow(docked, info->active))
            return sibling;
    }

    // A window of the client that the docked window owns, met recently.
    const WindowId fg = windows.foregroundWindow();
    for (WindowId entry : std::as_const(m_recentWindows)) {
        if (entry == 0 || entry == fg || entry == docked || isOwnProcessWindow(entry))
            continue;
        const WindowId r = siblingClientWindow(docked, entry);
        if (r == 0 || r == docked)
            continue;
        const WindowId owner = windows.related(r, p::Windows::Relation::Owner);
        if (owner != 0 && (owner == docked || getRootWindow(owner) == docked))
            return r;
    }
    return docked;
}

bool WindowManager::isDockableChatWindow(WindowId window) const
{
    p::Windows &windows = p::current().windows();
    if (window == 0 || !windows.isWindow(window))
        return false;
    const WindowId root = getRootWindow(window);
    const WindowInfo info = getWindowInfo(root);
    return isWeChatProcessName(info.processName) || isWeChatWindow(root) || isWeComWindow(root) || isQQWindow(root)
           || isDingTalkWindow(root) || isWhatsAppDesktopWindow(root) || isWhatsAppWebWindow(info.className, info.title)
           || isTelegramWindow(root) || isFeigeWindow(root) || isKwaishopWorkbenchWindow(root)
           || isXiaohongshuWindow(root) || isWeChatStoreWindow(root) || isDongdongWindow(root);
}

WindowId WindowManager::siblingClientWindow(WindowId docked, WindowId candidate) const
{
    p::Windows &windows = p::current().windows();
    if (candidate == 0 || !windows.isWindow(candidate))
        return 0;
    const WindowId root = getRootWindow(candidate);
    if (root == 0 || !windows.isWindow(root) || !windows.isVisible(root) || windows.isIconic(root) || root == docked)
        return 0;
    const WindowInfo dockedInfo = getWindowInfo(docked);
    const WindowInfo rootInfo = getWindowInfo(root);
    if (!dockedInfo.valid || !rootInfo.valid)
        return 0;
    const bool sameClient =
        (dockedInfo.processId != 0 && dockedInfo.processId == rootInfo.processId)
        || (!dockedInfo.processName.isEmpty()
            && dockedInfo.processName.compare(rootInfo.processName, Qt::CaseInsensitive) == 0)
        || (isWeChatProcessName(dockedInfo.processName) && isWeChatProcessName(rootInfo.processName));
    if (!sameClient)
        return 0;
    WeChatWindowSnapshot snapshot;
    snapshot.className = rootInfo.className;
    snapshot.title = rootInfo.title;
    snapshot.style = windows.windowLong(root, w32::GWL_STYLE);
    snapshot.isToolWindow = windows.windowLong(root, w32::GWL_EXSTYLE) & w32::WS_EX_TOOLWINDOW;
    if (const std::optional<p::WinRect> rect = windows.windowRect(root)) {
        snapshot.width = rect->width();
        snapshot.height = rect->height();
    }
    // Tool windows, title bars, image viewers, shadows: never a send target.
    if (WeChatDockHandler::isAuxiliaryWindow(snapshot))
        return 0;
    return root;
}
