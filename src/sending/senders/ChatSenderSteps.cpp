// The steps of a chat-client sender: each put on the clipboard (and found
// there still before it is pasted), pasted with Ctrl+V or pressed as Enter,
// the next one after the wait the client's delay table gives, and the retries
// of a picture or an attachment the client did not take.

#include "sending/senders/ChatSenderFrame.h"

#include "sending/SyntheticInputGate.h"

#include "platform/Platform.h"
#include "platform/Timer.h"
#include "platform/Win32Constants.h"
#include "platform/helpers/Geometry.h"
#include "sending/ClipboardManager.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"

#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

QString stepName(int type)
{
    switch (type) {
    case SendItemText: return QStringLiteral("文本");
    case SendItemImage: return QStringLiteral("图片");
    case SendItemEnterKey: return QStringLiteral("回车键");
    case SendItemAttachment: return QStringLiteral("附件文件");
    default: break;
    }
    return QStringLiteral("未知(%1)").arg(type);
}

} // namespace

namespace {

const QMimeData *clipboardData()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

bool clipboardHoldsText(const QString &text)
{
    const QMimeData *data = clipboardData();
    return data && data->hasText() && data->text() == text;
}

bool clipboardHoldsImage()
{
    const QMimeData *data = clipboardData();
    return data && data->hasImage();
}

bool clipboardHoldsFile(const QString &path)
{
    const QMimeData *data = clipboardData();
    if (!data)
        return false;
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).absoluteFilePath() == wanted)
            return true;
    }
    return false;
}

bool isLoneLineBreak(const QString &text)
{
    return text == QLatin1String("\n") || text == QLatin1String("\r") || text == QLatin1String("\r\n");
}

} // namespace

bool ChatSenderFrame::writeText(const QString &text)
{
    if (!SendConvention::clipboardAvailable())
        return false;
    bool written = false;
    switch (m_values.textForm) {
    case TextForm::PlainText: written = m_clipboard->setText(text); break;
    case TextForm::TextAndImage: written = m_clipboard->setTextAndImage(text, QImage()); break;
    case TextForm::TextAndImageVerified: written = m_clipboard->setTextAndImageVerified(text, QImage()); break;
    }
    // A lone line break writes nothing: it becomes Shift+Enter at the paste.
    return written && (isLoneLineBreak(text) || clipboardHoldsText(text));
}

bool ChatSenderFrame::writeImage(const QString &imagePath, const QImage &image)
{
    if (!SendConvention::clipboardAvailable())
        return false;
    switch (m_values.imageForm) {
    case ImageForm::Bitmap: return m_clipboard->setImage(image) && clipboardHoldsImage();
    case ImageForm::TextAndImage: return m_clipboard->setTextAndImage(QString(), image) && clipboardHoldsImage();
    case ImageForm::ImageFileBytes:
        return m_clipboard->setTextAndImageFile(QString(), imagePath) && clipboardHoldsImage();
    case ImageForm::QQDesktop: return m_clipboard->setContentForQQDesktop(QString(), imagePath) && clipboardHoldsImage();
    case ImageForm::FileList: return m_clipboard->setFiles({imagePath}) && clipboardHoldsFile(imagePath);
    }
    return false;
}

bool ChatSenderFrame::clickScreenPoint(QPoint screen)
{
    if (SyntheticInputGate::isBusy())
        return false;  // a synthetic drag holds the button
    auto &platform = p::current();
    const p::WinRect desk = platform.windows().screenMetrics().virtualScreen;
    if (desk.width() < 1 || desk.height() < 1)
        return false;
    const std::optional<QPoint> saved = platform.input().cursorPos();
    QVector<p::InputRecord> batch(3);
    for (p::InputRecord &record : batch)
        record.type = p::InputRecord::Mouse;
    batch[0].mouse.dx = p::helpers::absoluteFromPixel(screen.x(), desk.left, desk.width());
    batch[0].mouse.dy = p::helpers::absoluteFromPixel(screen.y(), desk.top, desk.height());
    batch[0].mouse.flags = w32::MOUSEEVENTF_MOVE | w32::MOUSEEVENTF_ABSOLUTE | w32::MOUSEEVENTF_VIRTUALDESK;
    batch[1].mouse.flags = w32::MOUSEEVENTF_LEFTDOWN | w32::MOUSEEVENTF_VIRTUALDESK;
    batch[2].mouse.flags = w32::MOUSEEVENTF_LEFTUP | w32::MOUSEEVENTF_VIRTUALDESK;
    const p::Input::SendResult result = platform.input().sendInput(batch);
    if (saved)
        platform.input().setCursorPos(*saved);
    return result.inserted == 3;
}

// -------------------------------------------------------------- stepping --

void ChatSenderFrame::onSendNextItem()
{
    if (m_running)
        settled([this] { sendNextItem(); });
}

void ChatSenderFrame::sendNextItem()
{
    if (!m_running)
        return;
    if (m_currentIndex >= m_items.size()) {
        scheduleNextItem();
        return;
    }
    const ChatSendItem item = m_items.at(m_currentIndex);
    switch (item.type) {
    case SendItemText:
        if (!sendTextItem(item.text)) {
            fail("sendNextItem", QStringLiteral("发送失败，项目类型: %1").arg(stepName(item.type)));
            return;
        }
        if (m_values.textSettleMs > 0)
            later(m_values.textSettleMs, [this] { advance(); });
        else
            advance();
        return;
    case SendItemImage:
        sendImageItem(item, 0);
        return;
    case SendItemEnterKey:
        whenPasteVerified([this] { sendEnterKey(); });
        return;
    case SendItemAttachment:
        sendAttachmentItem(item.attachmentPath, 0);
        return;
    default:
        break;
    }
    fail("sendNextItem", QStringLiteral("发送失败，项目类型: %1").arg(stepName(item.type)));
}

void ChatSenderFrame::advance()
{
    ++m_currentIndex;
    scheduleNextItem();
}

void ChatSenderFrame::scheduleNextItem()
{
    if (!m_running)
        return;
    if (m_currentIndex < m_items.size()) {
        m_stepTimer->start(m_waits.beyondPasteWait(nextItemDelay()));
        return;
    }
    if (m_segmentedSending) {
        nextSegment(segmentGapMs());
        return;
    }
    finish(true);
}

int ChatSenderFrame::segmentGapMs() const
{
    return m_values.segmentGapMs;
}

int ChatSenderFrame::enterDispatchDelay() const
{
    return m_values.enterDispatchMs;
}

int ChatSenderFrame::nextItemDelay() const
{
    if (m_currentIndex <= 0 || m_currentIndex >= m_items.size())
        return 200;
    const int previous = m_items.at(m_currentIndex - 1).type;
    const int next = m_items.at(m_currentIndex).type;
    if (previous < SendItemText || previous > SendItemAttachment || next < SendItemText || next > SendItemAttachment)
        return 200;
    return m_values.delays[previous - 1][next - 1];
}

// ------------------------------------------------------------ step senders --

bool ChatSenderFrame::sendTextItem(const QString &text)
{
    if (text.isEmpty())
        return true;
    if (!writeText(text)) {
        warn("sendTextItem", QStringLiteral("设置剪贴板失败"));
        return false;
    }
    if (!pasteIntoTarget("sendTextItem")) {
        warn("sendTextItem", QStringLiteral("粘贴失败"));
        return false;
    }
    textPasted(text);
    return true;
}

int ChatSenderFrame::imageSettleMs(const QString &)
{
    return m_values.imageSettleMs;
}

void ChatSenderFrame::sendImageItem(const ChatSendItem &item, int attempt)
{
    const QString name = item.imagePath;
    if (name.isEmpty()) {
        advance();
        return;
    }
    // Only stored names resolve, and only inside the images folder.
    const QString path = ImageFileManager::instance()->resolveImagePath(name);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        fail("sendImageItemWithRetry", QStringLiteral("图片文件不存在: %1").arg(name));
        return;
    }
    QImage image;
    if (m_values.imageForm != ImageForm::FileList) {
        image = ImageFileManager::instance()->loadImage(name);
        if (image.isNull()) {
            fail("sendImageItemWithRetry", QStringLiteral("图片加载失败: %1").arg(name));
            return;
        }
    }
    if (!writeImage(path, image)) {
        warn("sendImageItemWithRetry", QStringLiteral("设置剪贴板失败，重试次数: %1").arg(attempt));
        if (attempt + 1 < m_values.imageAttempts) {
            later(m_values.imageRetryMs, [this, item, attempt] { sendImageItem(item, attempt + 1); });
            return;
        }
        // Reporting success without the picture would tell the owner a reply
        // went out whole when it did not.
        fail("sendImageItemWithRetry", QStringLiteral("重试次数已达上限，图片未发送"));
        return;
    }
    later(m_values.imagePasteDelayMs, [this, path] {
        if (!pasteIntoTarget("sendImageItemWithRetry")) {
            fail("sendImageItemWithRetry", QStringLiteral("图片粘贴失败"));
            return;
        }
        const int settle = imageSettleMs(path);
        if (settle > 0)
            later(settle, [this] { advance(); });
        else
            advance();
    });
}

void ChatSenderFrame::sendEnterKey()
{
    later(enterDispatchDelay(), [this] {
        if (!targetAlive()) {
            fail("sendEnterKey", QStringLiteral("目标窗口无效"));
            return;
        }
        auto press = [this] {
            if (!pressEnterInTarget("sendEnterKey")) {
                finish(false);
                return;
            }
            advance();
        };
        if (targetIsForeground()) {
            press();
            return;
        }
        if (!WindowManager::raiseForSend(m_send)) {
            fail("sendEnterKey", QStringLiteral("用户已离开目标窗口，发送中断"));
            return;
        }
        later(m_values.enterReactivateMs, press);
    });
}

void ChatSenderFrame::attachmentPasted()
{
    scheduleNextItem();
}

void ChatSenderFrame::sendAttachmentItem(const QString &path, int attempt)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        fail("sendAttachmentItemWithRetry", QStringLiteral("附件文件不存在: %1").arg(path));
        return;
    }
    if (!targetAlive()) {
        fail("sendAttachmentItemWithRetry", QStringLiteral("目标窗口无效"));
        return;
    }
    switch (m_values.attachmentForm) {
    case AttachmentForm::NativeFileDrop:
        sendNativeFileDrop(path, attempt);
        return;
    case AttachmentForm::ProbedFileList:
        sendProbedFileList(path, attempt);
        return;
    case AttachmentForm::FileListOnce:
        if (!SendConvention::clipboardAvailable() || !m_clipboard->setFiles({path}) || !clipboardHoldsFile(path)
            || !pasteIntoTarget("sendNextItem")) {
            fail("sendNextItem", QStringLiteral("附件发送失败"));
            return;
        }
        later(50, [this] {
            ++m_currentIndex;
            attachmentPasted();
        });
        return;
    case AttachmentForm::None:
        break;
    }
    fail("sendNextItem", QStringLiteral("发送失败，项目类型: %1").arg(stepName(SendItemAttachment)));
}

void ChatSenderFrame::attachmentRetry(const QString &path, int attempt, const QString &retryText,
                                      const QString &finalText)
{
    if (attempt + 1 < m_values.attachmentAttempts) {
        warn("sendAttachmentItemWithRetry", retryText.arg(attempt + 1));
        later(m_values.attachmentRetryMs, [this, path, attempt] { sendAttachmentItem(path, attempt + 1); });
        return;
    }
    fail("sendAttachmentItemWithRetry", finalText);
}

void ChatSenderFrame::sendNativeFileDrop(const QString &path, int attempt)
{
    auto &platform = p::current();
    if (!WindowManager::raiseForSend(m_send)) {
        fail("sendAttachmentItemWithRetry", QStringLiteral("用户已离开目标窗口，发送中断"));
        return;
    }
    const p::Clipboard::DropWrite write = platform.clipboard().writeFileDrop(m_target, QDir::toNativeSeparators(path));
    switch (write.failedAt) {
    case p::Clipboard::DropStage::None:
        break;
    case p::Clipboard::DropStage::Open:
        attachmentRetry(path, attempt, QStringLiteral("剪贴板被占用，准备重试: %1"),
                        QStringLiteral("剪贴板持续被占用，附件发送失败: %1").arg(path));
        return;
    case p::Clipboard::DropStage::Alloc:
    case p::Clipboard::DropStage::Lock:
        fail("sendAttachmentItemWithRetry", QStringLiteral("GlobalAlloc 失败"));
        return;
    case p::Clipboard::DropStage::SetData:
        warn("sendAttachmentItemWithRetry", QStringLiteral("SetClipboardData(CF_HDROP) 失败，错误码: %1").arg(write.error));
        attachmentRetry(path, attempt, QStringLiteral("SetClipboardData 重试: %1"),
                        QStringLiteral("SetClipboardData(CF_HDROP) 持续失败，附件发送失败: %1").arg(path));
        return;
    }
    // A clipboard that does not read back the file may hold anything (another
    // program took it): it is never pasted, also on the last attempt.
    if (!platform.clipboard().hasFileDrop()) {
        attachmentRetry(path, attempt, QStringLiteral("CF_HDROP 验证失败，准备重试: %1"),
                        QStringLiteral("CF_HDROP 验证持续失败，附件发送失败: %1").arg(path));
        return;
    }
    later(m_values.attachmentPasteDelayMs, [this, path, attempt] { pasteAttachment(path, attempt); });
}

void ChatSenderFrame::sendProbedFileList(const QString &path, int attempt)
{
    if (!WindowManager::raiseForSend(m_send)) {
        fail("sendAttachmentItemWithRetry", QStringLiteral("用户已离开目标窗口，发送中断"));
        return;
    }
    if (!SendConvention::clipboardAvailable()) {
        attachmentRetry(path, attempt, QStringLiteral("剪贴板被占用，准备重试: %1"),
                        QStringLiteral("剪贴板持续被占用，附件发送失败: %1").arg(path));
        return;
    }
    if (!m_clipboard->setFiles({path}) || !clipboardHoldsFile(path)) {
        attachmentRetry(path, attempt, QStringLiteral("附件设置剪贴板失败，准备重试: %1"),
                        QStringLiteral("附件设置剪贴板失败，已达最大重试次数"));
        return;
    }
    later(m_values.attachmentPasteDelayMs, [this, path, attempt] { pasteAttachment(path, attempt); });
}

void ChatSenderFrame::pasteAttachment(const QString &path, int attempt)
{
    if (targetAlive() && !WindowManager::raiseForSend(m_send)) {
        fail("sendAttachmentItemWithRetry", QStringLiteral("用户已离开目标窗口，发送中断"));
        return;
    }
    if (!pasteIntoTarget("sendAttachmentItemWithRetry")) {
        attachmentRetry(path, attempt, QStringLiteral("附件粘贴失败，准备重试: %1"),
                        QStringLiteral("附件粘贴失败，已达最大重试次数"));
        return;
    }
    ++m_currentIndex;
    attachmentPasted();
}
