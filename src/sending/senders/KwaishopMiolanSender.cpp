#include "sending/senders/KwaishopMiolanSender.h"

#include "core/ScriptSegmentUtils.h"
#include "storage/ImageFileManager.h"
#include "storage/ScriptModel.h"

#include <QDebug>
#include <QFileInfo>
#include <QImageReader>

namespace {

const int kMiolanDelays[4][4] = {{50, 80, 50, 80}, {50, 80, 500, 250}, {50, 80, 50, 300}, {50, 80, 500, 250}};

} // namespace

KwaishopMiolanSender::KwaishopMiolanSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : ActivatingChatSender("KwaishopMiolanSender",
                           [] {
                               Values v;
                               v.startDelayMs = 100;  // to the first segment; an unsegmented send starts after 150 ms
                               v.segmentGapMs = 300;
                               v.emptySegmentGapMs = 100;
                               v.lineFeedBetweenImages = true;
                               v.textForm = TextForm::PlainText;
                               v.imageForm = ImageForm::Bitmap;
                               v.attachmentForm = AttachmentForm::NativeFileDrop;
                               v.attachmentAttempts = 9;
                               v.attachmentRetryMs = 250;
                               v.attachmentPasteDelayMs = 120;
                               v.tail = QueueTail::EnterAroundAttachment;
                               setDelays(v, kMiolanDelays);
                               return v;
                           }(),
                           clipboard, windows, parent)
{
}

int KwaishopMiolanSender::miolanMargin(int height)
{
    return height > 80 ? height / 10 : 8;
}

int KwaishopMiolanSender::inputMargin(int height, int) const
{
    return miolanMargin(height);
}

QString KwaishopMiolanSender::queueText(const Script &script) const
{
    return ScriptModel::cleanPlainText(script);
}

QString KwaishopMiolanSender::stepLabel(int type) const
{
    return QStringLiteral("失败 type=%1").arg(type);
}

bool KwaishopMiolanSender::sendScript(const Script &script, quintptr target)
{
    QList<Script> parts;
    if (target && clipboard() && windows()) {
        if (ScriptSegmentUtils::containsSeparator(script)) {
            parts = ScriptSegmentUtils::splitScript(script);
        } else {
            bool anyLocal = false;
            const QStringList names = script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
            for (const QString &name : names)
                anyLocal = anyLocal || ImageFileManager::instance()->imageExists(name);
            if (!names.isEmpty() && !anyLocal)
                qWarning().noquote() << "[KwaishopMiolan] 话术含图但本地无附件，将只发文字";
        }
    }
    m_mediaInPreviousSegment = false;
    usePartsForNextSend(parts);
    return ChatSenderFrame::sendScript(script, target);
}

QList<ChatSendItem> KwaishopMiolanSender::createSendQueue(const Script &script) const
{
    QList<ChatSendItem> queue = ChatSenderFrame::createSendQueue(script);
    // A segment's own Enter is decided with the segment (appendPartEnter).
    if (sendingParts() && !queue.isEmpty() && queue.last().type == SendItemEnterKey)
        queue.removeLast();
    return queue;
}

void KwaishopMiolanSender::appendPartEnter(QList<ChatSendItem> &queue, bool last) const
{
    if ((last && !shouldAutoSend()) || queue.isEmpty())
        return;
    for (const ChatSendItem &item : std::as_const(queue)) {
        if (item.type == SendItemEnterKey)
            return;
    }
    queue << makeItem(SendItemEnterKey, int(queue.size()));
}

int KwaishopMiolanSender::partPauseMs(const QList<ChatSendItem> &finished) const
{
    m_mediaInPreviousSegment = holdsMedia(finished);
    return values().segmentGapMs;
}

bool KwaishopMiolanSender::runText(const QString &text)
{
    if (text.isEmpty()) {
        stepDone();
        return true;
    }
    if (!targetAlive()) {
        warn("sendTextItem", QStringLiteral("目标窗口无效"));
        return false;
    }
    if (!writeText(text)) {
        warn("sendTextItem", QStringLiteral("剪贴板失败"));
        return false;
    }
    const bool activating = activateForPaste("activateMiolanForPaste", [this] {
        const bool pasted = pasteIntoTarget("sendTextItem");
        later(50, [this, pasted] {
            if (!pasted) {
                fail("sendTextItem", QStringLiteral("simulatePaste 失败"));
                return;
            }
            stepDone();
        });
    });
    if (!activating) {
        warn("sendTextItem", QStringLiteral("激活Miolan输入区失败"));
        return false;
    }
    return true;
}

bool KwaishopMiolanSender::runEnter()
{
    if (!targetAlive()) {
        warn("sendEnterKey", QStringLiteral("目标窗口无效"));
        return false;
    }
    return activateForPaste("activateMiolanForPaste", [this] {
        const int previous = currentIndex() > 0 ? items().at(currentIndex() - 1).type : 0;
        int wait = 100;
        if (sendingParts() && m_mediaInPreviousSegment) {
            wait = 3000;
            m_mediaInPreviousSegment = false;
        } else if (previous == SendItemImage || previous == SendItemAttachment) {
            wait = 3000;
        }
        later(wait, [this] {
            if (!targetAlive()) {
                fail("sendEnterKey", QStringLiteral("延时后窗口无效"));
                return;
            }
            const bool activating = activateForPaste("activateMiolanForPaste", [this] { whenPasteVerified([this] {
                if (!pressEnterInTarget("sendEnterKey")) {
                    finish(false);
                    return;
                }
                stepDone();
            }); });
            if (!activating)
                finish(false);
        });
    });
}

void KwaishopMiolanSender::runImage(const ChatSendItem &item)
{
    sendImageItemWithRetry(item.imagePath, 0);
}

void KwaishopMiolanSender::sendImageItemWithRetry(const QString &name, int retryCount)
{
    if (name.isEmpty()) {
        stepDone();
        return;
    }
    if (!targetAlive()) {
        fail("sendImageItemWithRetry", QStringLiteral("目标窗口无效"));
        return;
    }
    // Only stored names resolve, and only inside the images folder.
    const QString path = ImageFileManager::instance()->resolveImagePath(name);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        fail("sendImageItemWithRetry", QStringLiteral("图片不存在: %1").arg(name));
        return;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        fail("sendImageItemWithRetry", QStringLiteral("图片解码失败: %1 %2").arg(path, reader.errorString()));
        return;
    }
    if (!writeImage(path, image)) {
        warn("sendImageItemWithRetry", QStringLiteral("setImageData 失败 retry=%1").arg(retryCount));
        if (retryCount < 3) {
            later(100, [this, name, retryCount] { sendImageItemWithRetry(name, retryCount + 1); });
            return;
        }
        // Reporting success without the picture would tell the owner the
        // reply went out whole.
        fail("sendImageItemWithRetry", QStringLiteral("重试次数已达上限，图片未发送"));
        return;
    }
    later(30, [this, name] {
        const bool activating = activateForPaste("activateMiolanForPaste", [this, name] {
            if (!pasteIntoTarget("sendImageItemWithRetry")) {
                fail("sendImageItemWithRetry", QStringLiteral("粘贴失败: %1").arg(name));
                return;
            }
            later(50, [this] { stepDone(); });
        });
        if (!activating)
            finish(false);
    });
}

void KwaishopMiolanSender::runAttachment(const QString &path)
{
    sendAttachmentItem(path, 0);
}

// Every attempt (the first and each retry of the CF_HDROP write) activates
// the client first; the write, its check and the paste are the frame's.
void KwaishopMiolanSender::sendAttachmentItem(const QString &path, int attempt)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        fail("sendAttachmentItemWithRetry", QStringLiteral("附件文件不存在: %1").arg(path));
        return;
    }
    if (!targetAlive()) {
        fail("sendAttachmentItemWithRetry", QStringLiteral("目标窗口无效"));
        return;
    }
    const bool activating = activateForPaste("activateMiolanForPaste", [this, path, attempt] {
        ChatSenderFrame::sendAttachmentItem(path, attempt);
    });
    if (!activating)
        finish(false);
}

void KwaishopMiolanSender::attachmentPasted()
{
    later(500, [this] { scheduleStep(); });
}
