#include "sending/senders/WhatsAppDesktopSender.h"

#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/WindowManager.h"

namespace p = tivra::platform;
using Relation = p::Windows::Relation;

ChatSenderFrame::Values WhatsAppDesktopSender::whatsAppDesktopValues()
{
    Values v;
    v.startDelayMs = 50;
    v.textSettleMs = 100;
    v.imagePasteDelayMs = 30;
    v.imageAttempts = 1;
    v.textForm = TextForm::TextAndImage;
    v.imageForm = ImageForm::TextAndImage;
    v.attachmentForm = AttachmentForm::NativeFileDrop;
    v.tail = QueueTail::EnterAroundAttachment;
    v.segmentEnter = SegmentEnter::UnlessEnter;
    return v;
}

WhatsAppDesktopSender::WhatsAppDesktopSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : ChatSenderFrame("WhatsAppDesktopSender", whatsAppDesktopValues(), clipboard, windows, parent)
{
}

int WhatsAppDesktopSender::nextItemDelay() const
{
    const int index = currentIndex();
    if (index <= 0 || index >= items().size())
        return 0;
    switch (items().at(index - 1).type) {
    case SendItemText:
        return 100;
    case SendItemImage:
        for (int i = 0; i < index - 1; ++i) {
            if (items().at(i).type == SendItemImage)
                return 300;
        }
        return 400;
    case SendItemEnterKey:
    case SendItemAttachment:
        return 500;
    default:
        break;
    }
    return 0;
}

bool WhatsAppDesktopSender::isWhatsAppDialogWindow(WindowId window, const QString &className, const QString &title) const
{
    if (!window || window == target())
        return false;
    if (!className.contains(QLatin1String("WhatsApp"), Qt::CaseInsensitive)
        && !title.contains(QLatin1String("WhatsApp"), Qt::CaseInsensitive))
        return false;
    auto &windows = p::current().windows();
    // Only the client's own windows: a browser tab titled WhatsApp, say, must
    // never receive this Enter.
    const p::ProcessId pid = windows.threadProcess(target()).pid;
    if (!pid || windows.threadProcess(window).pid != pid)
        return false;
    if (const std::optional<p::WinRect> rect = windows.windowRect(window)) {
        const int w = rect->width();
        const int h = rect->height();
        if (w < 400 || w > 1000 || h < 300 || h > 800)
            return false;
    }
    return true;
}

bool WhatsAppDesktopSender::isDialog(WindowId window) const
{
    return isWhatsAppDialogWindow(window, WindowManager::getWindowClassName(window), WindowManager::getWindowTitle(window));
}

WhatsAppDesktopSender::WindowId WhatsAppDesktopSender::findWhatsAppDialogWindow() const
{
    auto &windows = p::current().windows();
    const WindowId front = windows.foregroundWindow();
    if (front && front != target() && isDialog(front))
        return front;
    for (WindowId child = windows.related(target(), Relation::FirstChild); child; child = windows.related(child, Relation::Next)) {
        if (isDialog(child))
            return child;
    }
    for (WindowId top = windows.related(0, Relation::FirstChild); top; top = windows.related(top, Relation::Next)) {
        if (top != target() && windows.isVisible(top) && isDialog(top))
            return top;
    }
    return 0;
}

WhatsAppDesktopSender::WindowId WhatsAppDesktopSender::resolveFocusedWindow() const
{
    auto &windows = p::current().windows();
    const WindowId front = windows.foregroundWindow();
    if (!front)
        return 0;
    // The focus of the foreground window's thread, as the system reports it.
    const std::optional<p::Windows::GuiThreadInfo> info = windows.guiThreadInfo(windows.threadProcess(front).tid);
    const WindowId focus = info ? info->focus : 0;
    if (!focus)
        return front;
    const WindowId root = windows.related(focus, Relation::Root);
    const WindowId parent = windows.related(focus, Relation::Parent);
    if (parent && parent != root && isDialog(parent))
        return parent;
    if (!root || isDialog(focus))
        return focus;
    return root;
}

void WhatsAppDesktopSender::sendEnterKey()
{
    later(100, [this] {
        const WindowId focused = resolveFocusedWindow();
        if (focused && isDialog(focused)) {
            pressEnterIn(focused);
            return;
        }
        WindowId destination = target();
        if (focused) {
            if (const WindowId dialog = findWhatsAppDialogWindow())
                destination = dialog;
        }
        if (!WindowManager::mayRaiseForSend(currentSend(), destination)) {
            fail("sendEnterKey", QStringLiteral("用户已离开目标窗口，发送中断"));
            return;
        }
        p::current().control().setForegroundWindow(destination);
        later(50, [this, destination] { pressEnterIn(destination); });
    });
}

void WhatsAppDesktopSender::pressEnterIn(WindowId expectedFront)
{
    // The chat window must still exist, and the Enter goes only to the window
    // of the client that was meant to receive it.
    if (!targetAlive() || !windows()->isWindowForeground(expectedFront)
        || !WindowManager::mayRaiseForSend(currentSend(), expectedFront)) {
        fail("sendEnterKey", QStringLiteral("目标窗口不在前台，未按回车"));
        return;
    }
    if (!mayTypeIntoTarget())
        return;
    if (!clipboard()->simulateEnter()) {
        finish(false);
        return;
    }
    enterPressed();
    inputDelivered();
    advance();
}
