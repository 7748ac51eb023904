#include "sending/senders/QQSender.h"

#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/RecentSentTextRegistry.h"
#include "sending/WindowManager.h"

namespace p = tivra::platform;

ChatSenderFrame::Values QQSender::qqValues()
{
    Values v;  // the frame's defaults are QQ's values
    v.startDelayMs = 200;
    v.textForm = TextForm::TextAndImage;
    v.imageForm = ImageForm::QQDesktop;
    v.attachmentForm = AttachmentForm::NativeFileDrop;
    v.tail = QueueTail::EnterBeforeAttachment;
    v.segmentEnter = SegmentEnter::UnlessEnterOrTrailingAttachment;
    return v;
}

QQSender::QQSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : ChatSenderFrame("QQSender", qqValues(), clipboard, windows, parent)
{
}

void QQSender::textPasted(const QString &text)
{
    RecentSentTextRegistry::record(text);
}

void QQSender::attachmentPasted()
{
    if (!shouldAutoSend()) {
        scheduleNextItem();
        return;
    }
    later(700, [this] { confirmAttachmentSendEnter(); });
}

bool QQSender::isSendConfirmDialog(WindowId window)
{
    auto &windows = p::current().windows();
    if (!window || !windows.isVisible(window))
        return false;
    const QString title = windows.windowText(window, 511);
    if (title.isEmpty())
        return false;
    return title.startsWith(QStringLiteral("发送给")) || title.contains(QStringLiteral("发送("));
}

QQSender::WindowId QQSender::findSendConfirmDialog(WindowId root) const
{
    auto &windows = p::current().windows();
    if (!root || !windows.isWindow(root))
        return 0;
    const p::ProcessId pid = windows.threadProcess(root).pid;
    for (const WindowId w : windows.topLevelWindows()) {
        if (windows.isVisible(w) && windows.threadProcess(w).pid == pid && isSendConfirmDialog(w))
            return w;
    }
    const WindowId popup = windows.related(root, p::Windows::Relation::LastActivePopup);
    if (popup && popup != root && isSendConfirmDialog(popup))
        return popup;
    for (const WindowId child : windows.descendants(root)) {
        if (isSendConfirmDialog(child))
            return child;
    }
    return 0;
}

void QQSender::confirmAttachmentSendEnter()
{
    auto &platform = p::current();
    WindowId root = WindowManager::getRootWindow(target());
    if (!root || !platform.windows().isWindow(root))
        root = target();
    if (!targetAlive() || !clipboard()) {
        fail("confirmAttachmentSendEnter", QStringLiteral("目标窗口或剪贴板无效"));
        return;
    }
    const WindowId front = platform.windows().foregroundWindow();
    const WindowId dialog = findSendConfirmDialog(root);
    if (dialog && platform.windows().isWindow(dialog)) {
        if (!WindowManager::mayRaiseForSend(currentSend(), dialog)) {
            fail("confirmAttachmentSendEnter", QStringLiteral("用户已离开目标窗口，发送中断"));
            return;
        }
        platform.control().setForegroundWindow(dialog);
        later(80, [this, dialog] { pressConfirmEnter(dialog); });
        return;
    }
    if (front && (front == target() || front == root || platform.windows().isChild(root, front))) {
        later(150, [this] { pressConfirmEnter(target()); });
        return;
    }
    // The Enter goes only into the window in front then (pressConfirmEnter checks).
    activateVerified([this](bool) { later(120, [this] { pressConfirmEnter(target()); }); });
}

void QQSender::pressConfirmEnter(WindowId expectedFront)
{
    // The dialog (or the chat window) must still be in front: an Enter
    // anywhere else would submit another conversation's draft.
    if (!windows()->isWindowForeground(expectedFront) || !WindowManager::mayRaiseForSend(currentSend(), expectedFront)) {
        fail("confirmAttachmentSendEnter", QStringLiteral("目标窗口不在前台，未按回车"));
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
    scheduleNextItem();
}
