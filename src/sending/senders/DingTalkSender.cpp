#include "sending/senders/DingTalkSender.h"

#include "sending/WindowManager.h"

#include "platform/Platform.h"

namespace p = tivra::platform;

ChatSenderFrame::Values DingTalkSender::dingTalkValues()
{
    Values v;
    v.startDelayMs = 200;
    v.imageSettleMs = 150;
    const int delays[4][4] = {{200, 200, 120, 200}, {200, 150, 150, 500}, {200, 200, 200, 500}, {200, 200, 500, 200}};
    std::copy(&delays[0][0], &delays[0][0] + 16, &v.delays[0][0]);
    v.textForm = TextForm::PlainText;
    v.imageForm = ImageForm::Bitmap;
    v.attachmentForm = AttachmentForm::NativeFileDrop;
    v.tail = QueueTail::EnterAroundAttachment;
    v.segmentEnter = SegmentEnter::UnlessEnter;
    return v;
}

DingTalkSender::DingTalkSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : ChatSenderFrame("DingTalkSender", dingTalkValues(), clipboard, windows, parent)
{
}

QPoint DingTalkSender::paneClickPoint(const p::WinRect &r)
{
    return QPoint(r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) * 86 / 100);
}

void DingTalkSender::runStartStep(std::function<void()> go)
{
    auto begin = [this, go] {
        if (const WindowId pane = findChatInputWindow())
            clickInputArea(pane);
        else
            warn("sendScript", QStringLiteral("未找到聊天窗口，直接尝试发送"));
        later(300, go);
    };
    if (targetIsForeground()) {
        begin();
        return;
    }
    if (!WindowManager::raiseForSend(currentSend())) {
        fail("sendScript", QStringLiteral("用户已离开目标窗口，发送中断"));
        return;
    }
    later(100, begin);
}

DingTalkSender::WindowId DingTalkSender::findChatInputWindow() const
{
    auto &windows = p::current().windows();
    for (const WindowId child : windows.descendants(target())) {
        if (windows.windowText(child, 256).contains(QStringLiteral("DTIMContentModule"), Qt::CaseSensitive))
            return child;
    }
    warn("findChatInputWindow", QStringLiteral("未找到 DTIMContentModule"));
    return 0;
}

void DingTalkSender::clickInputArea(WindowId pane)
{
    auto &windows = p::current().windows();
    const std::optional<p::WinRect> rect = pane && windows.isWindow(pane) ? windows.windowRect(pane) : std::nullopt;
    if (!rect) {
        warn("clickInputArea", QStringLiteral("无效窗口"));
        return;
    }
    // Over the whole virtual desktop: a pane on any monitor is clicked where
    // it is; only into the target, while the send may go on.
    if (ensureTargetInFront("clickInputArea"))
        clickScreenPoint(paneClickPoint(*rect));
}
