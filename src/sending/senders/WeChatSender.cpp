#include "sending/senders/WeChatSender.h"

#include "sending/WindowManager.h"

#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <QImageReader>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

enum class PixelClass { Small, Medium, Large };

PixelClass classify(qint64 pixels)
{
    if (pixels < 600000)
        return PixelClass::Small;
    if (pixels < 1500000)
        return PixelClass::Medium;
    return PixelClass::Large;
}

} // namespace

ChatSenderFrame::Values WeChatSender::weChatValues()
{
    Values v;
    v.startDelayMs = 200;
    v.textSettleMs = 40;
    v.enterDispatchMs = 100;
    v.enterReactivateMs = 80;
    v.imagePasteDelayMs = 25;
    v.lineFeedBetweenImages = false;
    // Image→Enter is the last picture's own wait (nextItemDelay); a picture
    // after a picture starts as soon as the first one's settle is over.
    const int delays[4][4] = {{200, 200, 180, 200}, {80, 0, 400, 250}, {200, 200, 200, 300}, {200, 200, 400, 200}};
    std::copy(&delays[0][0], &delays[0][0] + 16, &v.delays[0][0]);
    v.textForm = TextForm::PlainText;
    v.imageForm = ImageForm::FileList;
    v.attachmentForm = AttachmentForm::FileListOnce;
    v.tail = QueueTail::EnterAttachmentEnter;
    v.segmentEnter = SegmentEnter::UnlessEnter;
    return v;
}

WeChatSender::WeChatSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : ChatSenderFrame("WeChatSender", weChatValues(), clipboard, windows, parent)
{
}

int WeChatSender::imageEnterDelayFor(qint64 pixels)
{
    switch (classify(pixels)) {
    case PixelClass::Small: return 300;
    case PixelClass::Medium: return 420;
    case PixelClass::Large: break;
    }
    return 550;
}

int WeChatSender::imageSettleFor(qint64 pixels, bool followedByEnter)
{
    switch (classify(pixels)) {
    case PixelClass::Small: return followedByEnter ? 120 : 80;
    case PixelClass::Medium: return followedByEnter ? 220 : 120;
    case PixelClass::Large: break;
    }
    return followedByEnter ? 350 : 180;
}

QPoint WeChatSender::inputClickPoint(const p::WinRect &windowRect)
{
    return QPoint(int(0.68 * windowRect.width()), int(0.9 * windowRect.height()));
}

bool WeChatSender::activateTarget(WindowId target)
{
    // Every send starts from the default wait before an Enter after a picture.
    m_imageEnterDelay = 400;
    return ChatSenderFrame::activateTarget(target);
}

void WeChatSender::runStartStep(std::function<void()> go)
{
    auto begin = [this, go] {
        if (clickInputFirst)
            clickInputArea(target(), [this, go] { later(300, go); });
        else
            go();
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

int WeChatSender::nextItemDelay() const
{
    const int index = currentIndex();
    if (index > 0 && index < items().size() && items().at(index - 1).type == SendItemImage
        && items().at(index).type == SendItemEnterKey)
        return m_imageEnterDelay;
    return ChatSenderFrame::nextItemDelay();
}

int WeChatSender::imageSettleMs(const QString &imagePath)
{
    const QSize size = QImageReader(imagePath).size();
    const qint64 pixels = (size.width() > 0 && size.height() > 0) ? qint64(size.width()) * size.height() : 0;
    m_imageEnterDelay = imageEnterDelayFor(pixels);
    const int next = currentIndex() + 1;
    const bool followedByEnter = next < items().size() && items().at(next).type == SendItemEnterKey;
    return imageSettleFor(pixels, followedByEnter);
}

void WeChatSender::clickInputArea(WindowId window, std::function<void()> done)
{
    auto &platform = p::current();
    const std::optional<p::WinRect> rect = window && platform.windows().isWindow(window)
        ? platform.windows().windowRect(window)
        : std::nullopt;
    if (!rect) {
        warn("clickInputArea", QStringLiteral("无效窗口"));
        done();
        return;
    }
    const QPoint point = inputClickPoint(*rect);
    const qintptr lParam = (point.x() & 0xFFFF) | ((point.y() & 0xFFFF) << 16);
    platform.input().postMessage(window, w32::WM_LBUTTONDOWN, w32::MK_LBUTTON, lParam);
    later(30, [this, window, lParam, point, rect, done] {
        p::current().input().postMessage(window, w32::WM_LBUTTONUP, 0, lParam);
        later(50, [this, point, rect, done] {
            // Over the whole virtual desktop, so a window on any monitor is
            // clicked where it is; only into the target, while the send may go on.
            if (ensureTargetInFront("clickInputArea"))
                clickScreenPoint(QPoint(rect->left + point.x(), rect->top + point.y()));
            done();
        });
    });
}
