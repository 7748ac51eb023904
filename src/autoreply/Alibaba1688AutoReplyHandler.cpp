#include "autoreply/Alibaba1688AutoReplyHandler.h"

#include "autoreply/ListClientHandler.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/WindowManager.h"
#include "sending/senders/MerchantSenders.h"

#include <QDebug>
#include <QPointer>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

const char *const kTag = "[Alibaba1688Handler]";

bool isWorkbench(p::WindowId window)
{
    return WindowManager::isAlibaba1688Window(window);
}

p::WindowId rootOf(p::WindowId window)
{
    const p::WindowId root = p::current().windows().related(window, p::Windows::Relation::Root);
    return root ? root : window;
}

} // namespace

Alibaba1688AutoReplyHandler::Alibaba1688AutoReplyHandler(ClipboardManager *clipboard, WindowManager *windows,
                                                         ScriptSender *sender, QObject *parent)
    : VisionListHandler(QStringLiteral("alibaba1688"), parent)
{
    if (!sender) {
        sender = new Alibaba1688Sender(clipboard, windows, this);
    }
    m_sender = sender;
    if (auto *object = dynamic_cast<QObject *>(m_sender)) {
        object->setParent(this);
        m_senderObject = object;
    }
    m_sender->onCompleted(this, [this](bool success) { emit sendCompleted(success); });
}

Alibaba1688AutoReplyHandler::~Alibaba1688AutoReplyHandler()
{
    if (!m_senderObject)
        delete m_sender;
}

p::WindowId Alibaba1688AutoReplyHandler::findMainWindow(bool *restored)
{
    if (restored)
        *restored = false;
    p::Windows &w = p::current().windows();
    m_window = 0;
    if (const WindowId fg = w.foregroundWindow(); fg && isWorkbench(rootOf(fg))) {
        m_window = rootOf(fg);
        return m_window;
    }
    qint64 bestArea = 0;
    for (WindowId id : w.topLevelWindows()) {
        if (!w.isVisible(id) || w.isIconic(id) || rootOf(id) != id || !isWorkbench(id))
            continue;
        const std::optional<p::WinRect> r = w.windowRect(id);
        const qint64 area = r ? qint64(qMax(0, r->width())) * qMax(0, r->height()) : 0;
        if (!m_window || area > bestArea) {
            m_window = id;
            bestArea = area;
        }
    }
    return m_window;
}

bool Alibaba1688AutoReplyHandler::activateWindow(WindowId window)
{
    p::Platform &platform = p::current();
    p::Windows &w = platform.windows();
    p::WindowControl &control = platform.control();
    if (!window || !w.isWindow(window))
        return false;
    if (w.isIconic(window)) {
        control.showWindow(window, w32::SW_RESTORE);
        platform.clock().sleepMs(150);
    }
    if (!w.isVisible(window)) {
        control.showWindow(window, w32::SW_SHOW);
        platform.clock().sleepMs(150);
    }
    if (!WindowManager::isForegroundInWindowTree(window)) {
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
        // Only the workbench's own process may take the foreground.
        if (fg && fgTp.pid == platform.system().currentProcessId() && target.pid)
            control.allowSetForegroundWindow(target.pid);
        control.bringWindowToTop(window);
        control.setForegroundWindow(window);
        control.setActiveWindow(window);
        if (attachTarget)
            control.attachThreadInput(own, target.tid, false);
        if (attachFg)
            control.attachThreadInput(own, fgTp.tid, false);
        platform.clock().sleepMs(120);
    }
    return WindowManager::isForegroundInWindowTree(window);
}

bool Alibaba1688AutoReplyHandler::clickAtWindowPoint(WindowId window, QPoint point)
{
    p::Windows &w = p::current().windows();
    if (!window || !w.isWindow(window)) {
        qWarning().noquote() << kTag << "clickConversationAtWindowPoint invalid target window";
        return false;
    }
    const std::optional<p::WinRect> r = w.windowRect(window);
    if (!r) {
        qWarning().noquote() << kTag << "clickConversationAtWindowPoint failed to query target rect";
        return false;
    }
    if (!activateWindow(window)) {
        qWarning().noquote() << kTag << "clickConversationAtWindowPoint failed to activate target window";
        return false;
    }
    const std::optional<QPoint> screen =
        ListClientHandler::screenPoint(QRect(r->left, r->top, r->width(), r->height()), point);
    if (!screen || !ListClientHandler::clickInside(window, *screen, kTag, "conversation")) {
        qWarning().noquote() << kTag << "clickConversationAtWindowPoint simulateClick failed";
        return false;
    }
    m_lastClicked = window;
    return true;
}

QRect Alibaba1688AutoReplyHandler::chatListArea(WindowId window)
{
    const std::optional<p::WinRect> r = p::current().windows().windowRect(window);
    if (!r)
        return QRect();
    return QRect(0, 0, r->width() / 2, r->height());
}

void Alibaba1688AutoReplyHandler::sendScript(const Script &script, WindowId window)
{
    const auto refuse = [this](const char *warning) {
        qWarning().noquote() << kTag << warning;
        emit sendCompleted(false);
    };
    if (script.plainContent.isEmpty() && !script.hasImages())
        return refuse("empty script content");
    if (!window || !p::current().windows().isWindow(window))
        return refuse("未找到可用的1688工作台窗口");
    const WindowId root = rootOf(window);
    if (!isWorkbench(root))
        return refuse("绑定窗口不是有效的1688工作台");
    m_sender->setForceAutoSend(true);
    if (!m_sender->sendScript(script, root))
        emit sendCompleted(false);
}

void Alibaba1688AutoReplyHandler::abortSend()
{
    m_sender->abandon();
}

void Alibaba1688AutoReplyHandler::clearClickState()
{
    m_lastClicked = 0;
}
