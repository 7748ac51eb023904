#include "sending/senders/MerchantSenders.h"

#include "core/ScriptSegmentUtils.h"
#include "storage/ImageFileManager.h"
#include "storage/ScriptModel.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Tables of the wait before the next step (rows: the step just sent, columns:
// the next one; Text, Image, EnterKey, Attachment).
const int kQianniuDelays[4][4] = {{100, 200, 100, 200}, {150, 200, 500, 250}, {100, 200, 100, 300}, {150, 200, 500, 250}};
const int kPinduoduoDelays[4][4] = {{50, 80, 50, 80}, {50, 80, 500, 80}, {50, 80, 50, 80}, {50, 80, 500, 80}};
// Agiso and Jingdong share theirs.
const int kShortMediaDelays[4][4] = {{50, 80, 50, 80}, {50, 80, 300, 80}, {50, 80, 50, 80}, {50, 80, 300, 80}};

ChatSenderFrame::Values workbenchValues()
{
    ChatSenderFrame::Values v;
    v.segmentGapMs = 300;
    v.emptySegmentGapMs = 100;
    v.imageAttempts = 4;
    v.imageRetryMs = 100;
    v.lineFeedBetweenImages = true;
    v.attachmentAttempts = 9;
    v.attachmentRetryMs = 250;
    v.attachmentPasteDelayMs = 120;
    v.textForm = ChatSenderFrame::TextForm::PlainText;
    v.tail = ChatSenderFrame::QueueTail::EnterAroundAttachment;
    v.segmentEnter = ChatSenderFrame::SegmentEnter::UnlessEnter;
    return v;
}

// Pictures as files, 100 ms to the first step or segment; the text pasted
// 50 ms into its step and the next step after textSettleMs.
ChatSenderFrame::Values fileListValues(int textSettleMs, int imagePasteDelayMs, int imageSettleMs,
                                       ChatSenderFrame::AttachmentForm attachments)
{
    ChatSenderFrame::Values v = workbenchValues();
    v.startDelayMs = 100;
    v.textSettleMs = textSettleMs;
    v.imagePasteDelayMs = imagePasteDelayMs;
    v.imageSettleMs = imageSettleMs;
    v.imageForm = ChatSenderFrame::ImageForm::FileList;
    v.attachmentForm = attachments;
    return v;
}

ChatSendItem textItem(const QString &text, int order)
{
    ChatSendItem item;
    item.type = SendItemText;
    item.text = text;
    item.order = order;
    return item;
}

} // namespace

// ---------------------------------------------------------- WorkbenchSender --

WorkbenchSender::WorkbenchSender(const char *className, const Values &values, const Timing &timing,
                                 ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : GatedChatSender(className, values, clipboard, windows, parent)
    , m_timing(timing)
{
    activateBeforeInput = true;
}

void WorkbenchSender::startScript(const Script &script)
{
    items() = createSendQueue(script);
    if (items().isEmpty()) {
        finish(true);
        return;
    }
    later(m_timing.plainStartMs, [this] { runStartStep([this] { whenInputVerified([this] { sendNextItem(); }); }); });
}

void WorkbenchSender::startSegment(const Script &segment, bool last)
{
    // The queue still held is the one of the last segment that had steps.
    if (segmentIndex() == 0)
        m_previousSegmentHadMedia = false;
    else if (!items().isEmpty())
        m_previousSegmentHadMedia = holdsMedia(items());
    ChatSenderFrame::startSegment(segment, last);
}

QString WorkbenchSender::queueText(const Script &script) const
{
    return ScriptModel::cleanPlainText(script);
}

bool WorkbenchSender::sendTextItem(const QString &text)
{
    if (text.isEmpty())
        return true;
    if (!targetAlive()) {
        warn("sendTextItem", QStringLiteral("目标窗口已失效"));
        return false;
    }
    if (!writeText(text)) {
        warn("sendTextItem", QStringLiteral("设置剪贴板失败"));
        return false;
    }
    if (!raiseTarget()) {
        warn("sendTextItem", QStringLiteral("用户已离开目标窗口，发送中断"));
        return false;
    }
    later(m_timing.textPasteMs, [this] {
        if (!pasteIntoTarget("sendTextItem"))
            fail("sendTextItem", QStringLiteral("粘贴失败"));
    });
    return true;
}

void WorkbenchSender::sendEnterKey()
{
    if (!targetAlive()) {
        fail("sendEnterKey", QStringLiteral("目标窗口已失效"));
        return;
    }
    if (!raiseTarget()) {
        fail("sendEnterKey", QStringLiteral("用户已离开目标窗口，发送中断"));
        return;
    }
    int wait = m_timing.enterWaitMs;
    const int previous = currentIndex() > 0 ? items().at(currentIndex() - 1).type : 0;
    if (segmentedSending() && m_previousSegmentHadMedia) {
        wait = m_timing.mediaEnterWaitMs;
        m_previousSegmentHadMedia = false;
    } else if (m_timing.mediaStepLengthensEnter && (previous == SendItemImage || previous == SendItemAttachment)) {
        wait = m_timing.mediaEnterWaitMs;
    }
    later(m_timing.enterPauseMs + wait, [this] {
        if (!targetAlive()) {
            fail("sendEnterKey", QStringLiteral("目标窗口已失效(延时后)"));
            return;
        }
        if (!pressEnterInTarget("sendEnterKey")) {
            fail("sendEnterKey", QStringLiteral("回车键发送失败"));
            return;
        }
        advance();
    });
}

void WorkbenchSender::attachmentPasted()
{
    later(m_timing.attachmentSettleMs, [this] { scheduleNextItem(); });
}

// ------------------------------------------------------------ QianniuSender --

ChatSenderFrame::Values QianniuSender::qianniuValues()
{
    Values v = workbenchValues();
    v.startDelayMs = 100;   // to the first segment; an unsegmented send starts after 50 ms
    v.textSettleMs = 150;   // Ctrl+V 50 ms after the write, the verdict 100 ms later
    v.imagePasteDelayMs = 80;
    v.imageSettleMs = 500;
    v.imageForm = ImageForm::Bitmap;
    v.attachmentForm = AttachmentForm::ProbedFileList;
    setDelays(v, kQianniuDelays);
    return v;
}

QianniuSender::QianniuSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : QianniuSender("QianniuSender", clipboard, windows, parent)
{
}

QianniuSender::QianniuSender(const char *className, ClipboardManager *clipboard,
                             WindowManager *windows, QObject *parent)
    : WorkbenchSender(className, qianniuValues(), Timing{}, clipboard, windows, parent)
{
}

// -------------------------------------------------------- Alibaba1688Sender --

Alibaba1688Sender::Alibaba1688Sender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : QianniuSender("Alibaba1688Sender", clipboard, windows, parent)
{
}

QList<ChatSendItem> Alibaba1688Sender::createSendQueue(const Script &script) const
{
    QList<ChatSendItem> queue;
    const QJsonArray contents = script.contentItems();
    if (contents.isEmpty()) {
        // Without content items only the plain text goes; the image list is not used.
        if (!script.plainContent.isEmpty())
            queue << textItem(script.plainContent, 0);
    } else {
        ImageFileManager *images = ImageFileManager::instance();
        QString run;
        int runOrder = -1;
        for (int i = 0; i < contents.size(); ++i) {
            const QJsonObject item = contents.at(i).toObject();
            const int type = item.value(QStringLiteral("type")).toInt();
            const QString value = item.value(QStringLiteral("value")).toString();
            if (type == 1 && !value.isEmpty()) {
                if (run.isEmpty())
                    runOrder = i;
                run += value;
            } else if (type == 2) {
                if (!run.isEmpty()) {
                    if (!run.endsWith(QLatin1Char('\n')))
                        run += QLatin1Char('\n');
                    queue << textItem(run, runOrder);
                    run.clear();
                    runOrder = -1;
                }
                if (value.isEmpty() || !images->imageExists(value)) {
                    warn("createSendQueue", QStringLiteral("图片文件不存在: %1").arg(value));
                    continue;
                }
                if (!queue.isEmpty() && queue.last().type == SendItemImage)
                    queue << textItem(QStringLiteral("\n"), -1);
                ChatSendItem picture = makeItem(SendItemImage, i);
                picture.imagePath = value;
                queue << picture;
            }
        }
        if (!run.isEmpty())
            queue << textItem(run, runOrder);
    }
    appendTail(queue, queueAttachment(script));
    return queue;
}

// ---------------------------------------------------------- PinduoduoSender --

PinduoduoSender::PinduoduoSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : WorkbenchSender("PinduoduoSender",
                      [] {
                          Values v = fileListValues(150, 100, 500, AttachmentForm::NativeFileDrop);
                          setDelays(v, kPinduoduoDelays);
                          return v;
                      }(),
                      Timing{100, 50, 50, 100, 3000, false, 500}, clipboard, windows, parent)
{
}

bool PinduoduoSender::isImageAttachment(const QString &path)
{
    static const QStringList suffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                         QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("webp")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

QList<ChatSendItem> PinduoduoSender::createSendQueue(const Script &script) const
{
    if (script.attachmentFile.isEmpty() || isImageAttachment(script.attachmentFile))
        return WorkbenchSender::createSendQueue(script);
    // The workbench takes no other files: the rest of the script goes alone.
    warn("createSendQueue",
         QStringLiteral("拼多多工作台不支持非图片类附件，已自动跳过该附件文件: %1").arg(script.attachmentFile));
    Script withoutFile = script;
    withoutFile.attachmentFile.clear();
    return WorkbenchSender::createSendQueue(withoutFile);
}

// ----------------------------------------------------------- AgisoPddSender --

AgisoPddSender::AgisoPddSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : WorkbenchSender("AgisoPddSender",
                      [] {
                          Values v = fileListValues(150, 100, 500, AttachmentForm::None);
                          v.tail = QueueTail::EnterBeforeAttachment;  // without attachments: Enter under auto-send, also alone
                          setDelays(v, kShortMediaDelays);
                          return v;
                      }(),
                      Timing{100, 50, 50, 100, 3000, false, 500}, clipboard, windows, parent)
{
    // Every end of a send clears the one-send override.
    connect(this, &ChatSenderFrame::sendCompleted, this, [this] { forceAutoSend = false; });
}

bool AgisoPddSender::sendScript(const Script &script, quintptr target)
{
    const bool started = WorkbenchSender::sendScript(script, target);
    if (!started)
        forceAutoSend = false;
    return started;
}

// ----------------------------------------------------------- JingdongSender --

JingdongSender::JingdongSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : WorkbenchSender("JingdongSender",
                      [] {
                          Values v = fileListValues(100, 80, 50, AttachmentForm::ProbedFileList);
                          setDelays(v, kShortMediaDelays);
                          return v;
                      }(),
                      Timing{150, 50, 50, 100, 3000, true, 400}, clipboard, windows, parent)
{
}

bool JingdongSender::sendScript(const Script &script, quintptr target)
{
    if (target && clipboard() && windows()) {
        if (ScriptSegmentUtils::containsSeparator(script)) {
            if (ScriptSegmentUtils::splitScript(script).isEmpty()) {
                warn("sendSegmentedScript", QStringLiteral("没有有效段落，无法发送"));
                return false;
            }
        } else if (createSendQueue(script).isEmpty()) {
            warn("sendScript", QStringLiteral("发送队列为空，plainLen=%1 jsonLen=%2")
                                   .arg(script.plainContent.size())
                                   .arg(script.jsonData.size()));
            return false;
        }
    }
    return WorkbenchSender::sendScript(script, target);
}
