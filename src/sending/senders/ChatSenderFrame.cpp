#include "sending/senders/ChatSenderFrame.h"

#include "sending/SyntheticInputGate.h"

#include "core/ScriptSegmentUtils.h"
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

ChatSenderFrame::ChatSenderFrame(const char *className, const Values &values, ClipboardManager *clipboard,
                                 WindowManager *windows, QObject *parent)
    : QObject(parent)
    , m_className(className)
    , m_values(values)
    , m_clipboard(clipboard)
    , m_windows(windows)
    , m_stepTimer(new p::Timer(this))
{
    m_stepTimer->setSingleShot(true);
    connect(m_stepTimer, &p::Timer::timeout, this, &ChatSenderFrame::onSendNextItem);
}

ChatSenderFrame::~ChatSenderFrame() = default;

// ---------------------------------------------------------------- helpers --

void ChatSenderFrame::warn(const char *method, const QString &text) const
{
    qWarning().noquote() << QStringLiteral("%1::%2 - %3").arg(QLatin1String(m_className), QLatin1String(method), text);
}

void ChatSenderFrame::fail(const char *method, const QString &text)
{
    if (!m_running)
        return;
    warn(method, text);
    finish(false);
}

void ChatSenderFrame::later(int ms, std::function<void()> fn)
{
    m_waits.later(ms, std::move(fn));
}

void ChatSenderFrame::settled(std::function<void()> fn)
{
    m_waits.settled(std::move(fn));
}

void ChatSenderFrame::whenPasteTaken(std::function<void()> go)
{
    m_waits.whenPasteTaken(std::move(go));
}

void ChatSenderFrame::activateVerified(std::function<void(bool)> done)
{
    const quint64 generation = m_generation;
    m_windows->bringWindowToForegroundThen(
        m_target, this,
        [this, generation, done = std::move(done)](bool inFront) {
            if (m_running && generation == m_generation)
                done(inFront);
        },
        m_send);
}

void ChatSenderFrame::finish(bool success)
{
    if (!m_running)
        return;
    if (m_waits.deferEnd(success, [this] { finish(true); }))
        return;
    if (success && m_leftover.pastedOver() && m_leftover.needsReadBack()) {
        // A send that ends without an Enter after a paste over another says
        // the input holds what it pasted only once it was read back.
        whenPasteVerified([this] { finish(true); });
        return;
    }
    m_pasteTaken.reset();
    m_running = false;
    m_segmentedSending = false;
    ++m_generation;
    m_stepTimer->stop();
    m_leftover.end(success);
    WindowManager::endSend(m_send);
    emit sendCompleted(success);
}

bool ChatSenderFrame::shouldAutoSend() const
{
    return SendConvention::wantsEnter(forceAutoSend);
}

bool ChatSenderFrame::targetAlive() const
{
    return m_target && p::current().windows().isWindow(m_target);
}

bool ChatSenderFrame::targetIsForeground() const
{
    return targetAlive() && m_windows->isWindowForeground(m_target);
}

bool ChatSenderFrame::ensureTargetInFront(const char *operation)
{
    if (targetAlive() && m_windows->holdsForeground(m_send))
        return true;
    warn(operation, WindowManager::whyStopped(m_send));
    return false;
}

bool ChatSenderFrame::mayTypeIntoTarget()
{
    if (m_leftover.clearBeforeInput())
        return true;
    if (!m_leftover.withheld())
        warn("mayTypeIntoTarget", QStringLiteral("输入框尚未读取，不输入"));
    finish(false);  // withheld: the steps of this send end here
    return false;
}

void ChatSenderFrame::whenInputVerified(std::function<void()> go)
{
    const quint64 generation = m_generation;
    m_leftover.verify(
        m_clipboard, this, [this] { return ensureTargetInFront("readInput"); },
        [this, generation, go = std::move(go)](bool mayGoOn) {
            if (!m_running || generation != m_generation)
                return;
            if (!mayGoOn) {
                finish(false);  // withheld: nothing of this send is typed
                return;
            }
            go();
        });
}

void ChatSenderFrame::whenPasteVerified(std::function<void()> go)
{
    const quint64 generation = m_generation;
    m_leftover.readBack(
        m_clipboard, this, [this] { return ensureTargetInFront("readBack"); },
        [this, generation, go = std::move(go)](bool mayGoOn) {
            if (!m_running || generation != m_generation)
                return;
            if (!mayGoOn) {
                finish(false);  // withheld: no Enter for a paste not seen whole
                return;
            }
            go();
        });
}

bool ChatSenderFrame::pasteIntoTarget(const char *operation)
{
    const bool shiftEnter = m_clipboard->hasPendingShiftEnter();
    if (!ensureTargetInFront(operation) || !mayTypeIntoTarget() || (!shiftEnter && !m_leftover.mayPaste())
        || !m_pasteTaken.paste(m_clipboard, m_target))
        return false;
    m_waits.pasted();
    if (!shiftEnter && PasteTaken::readsMaySpread(m_target))
        m_leftover.pastingOver();
    notePaste(m_leftover);
    inputDelivered();
    return true;
}

bool ChatSenderFrame::pressEnterInTarget(const char *operation)
{
    if (m_leftover.needsReadBack()) {
        // Only an Enter after the paste was read back whole (whenPasteVerified).
        warn(operation, QStringLiteral("粘贴的内容尚未回读确认，不按回车"));
        return false;
    }
    if (!ensureTargetInFront(operation) || !mayTypeIntoTarget() || !m_clipboard->simulateEnter())
        return false;
    m_leftover.entered();
    inputDelivered();
    return true;
}

void ChatSenderFrame::notePaste(SendLeftover &leftover) const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_items.size()) {
        leftover.pastedObjects(1);
        return;
    }
    const ChatSendItem &item = m_items.at(m_currentIndex);
    if (item.type == SendItemText)
        leftover.pastedText(item.text);
    else if (item.type == SendItemImage)
        leftover.pastedObjects(std::max(1, int(item.imagePaths.size())));
    else if (item.type != SendItemEnterKey)
        leftover.pastedObjects(1);
}

void ChatSenderFrame::noteDropped()
{
    m_leftover.pastedObjects(1);
}

// Whether the clipboard still holds what a step just wrote: another program
// may take it right after us, and its content must never be pasted.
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

ChatSendItem ChatSenderFrame::makeItem(int type, int order)
{
    ChatSendItem item;
    item.type = type;
    item.order = order;
    return item;
}

QString ChatSenderFrame::resolveAttachment(const QString &path)
{
    return ImageFileManager::instance()->resolveAttachmentPath(path);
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

// ------------------------------------------------------------------ entry --

bool ChatSenderFrame::activateTarget(WindowId target)
{
    return p::current().control().setForegroundWindow(target);
}

void ChatSenderFrame::runStartStep(std::function<void()> go)
{
    go();
}

void ChatSenderFrame::abandon()
{
    if (!m_running)
        return;
    warn("abandon", QStringLiteral("发送已放弃"));
    m_running = false;
    m_segmentedSending = false;
    ++m_generation;
    m_stepTimer->stop();
    m_pasteTaken.reset();
    m_leftover.end(false);
    WindowManager::endSend(m_send);
}

void ChatSenderFrame::onCompleted(QObject *context, std::function<void(bool success)> done)
{
    connect(this, &ChatSenderFrame::sendCompleted, context, [done = std::move(done)](bool ok) { done(ok); });
}

bool ChatSenderFrame::sendScript(const Script &script, WindowId target)
{
    if (!target || !m_clipboard || !m_windows) {
        warn("sendScript", QStringLiteral("参数无效"));
        return false;
    }
    // A new send replaces whatever an earlier one left behind.
    if (m_running)
        m_leftover.end(false);
    ++m_generation;
    m_stepTimer->stop();
    m_pasteTaken.reset();
    m_running = false;
    m_segmentedSending = false;
    m_target = target;
    m_currentIndex = 0;
    m_leftover.begin(target);
    m_pasteTaken.beginSend();
    WindowManager::endSend(m_send);
    m_send = WindowManager::beginSend(target);
    if (ScriptSegmentUtils::containsSeparator(script))
        return sendSegmentedScript(script, target);
    if (!WindowManager::activateAtStart(m_send, [this, target] { return activateTarget(target); })) {
        warn("sendScript", QStringLiteral("无法激活目标窗口"));
        WindowManager::endSend(m_send);
        return false;
    }
    WindowManager::sendActivated(m_send);
    m_running = true;
    m_refused = false;
    startScript(script);
    return !m_refused;
}

void ChatSenderFrame::refuseSend()
{
    m_refused = true;
    m_running = false;
    m_segmentedSending = false;
    ++m_generation;
    m_stepTimer->stop();
    WindowManager::endSend(m_send);
}

void ChatSenderFrame::startScript(const Script &script)
{
    m_items = createSendQueue(script);
    if (m_items.isEmpty()) {
        if (m_values.refuseEmptyScript) {
            warn("sendScript", QStringLiteral("没有可发送的内容"));
            refuseSend();
            return;
        }
        finish(true);
        return;
    }
    later(m_values.startDelayMs, [this] { runStartStep([this] { whenInputVerified([this] { sendNextItem(); }); }); });
}

bool ChatSenderFrame::sendSegmentedScript(const Script &script, WindowId target)
{
    m_target = target;
    m_segments = ScriptSegmentUtils::splitScript(script);
    m_segmentIndex = 0;
    m_segmentedSending = true;
    m_running = true;
    if (m_segments.isEmpty()) {
        if (m_values.refuseEmptyScript) {
            warn("sendSegmentedScript", QStringLiteral("没有可发送的分段"));
            refuseSend();
            return false;
        }
        finish(true);
        return true;
    }
    if (!WindowManager::activateAtStart(m_send, [this, target] { return activateTarget(target); })) {
        warn("sendSegmentedScript", QStringLiteral("无法激活目标窗口"));
        m_segmentedSending = false;
        m_running = false;
        ++m_generation;
        WindowManager::endSend(m_send);
        return false;
    }
    WindowManager::sendActivated(m_send);
    later(m_values.startDelayMs,
          [this] { runStartStep([this] { whenInputVerified([this] { sendNextSegment(); }); }); });
    return true;
}

void ChatSenderFrame::sendNextSegment()
{
    if (m_segmentIndex >= m_segments.size()) {
        finish(true);
        return;
    }
    startSegment(m_segments.at(m_segmentIndex), m_segmentIndex == m_segments.size() - 1);
}

void ChatSenderFrame::startSegment(const Script &segment, bool last)
{
    m_currentIndex = 0;
    m_items = createSendQueue(segment);
    appendSegmentEnter(m_items, last);
    if (m_items.isEmpty()) {
        nextSegment(m_values.emptySegmentGapMs);
        return;
    }
    sendNextItem();
}

void ChatSenderFrame::nextSegment(int gapMs)
{
    ++m_segmentIndex;
    later(gapMs, [this] { sendNextSegment(); });
}

void ChatSenderFrame::appendSegmentEnter(QList<ChatSendItem> &queue, bool last) const
{
    if (m_values.segmentEnter == SegmentEnter::Never || queue.isEmpty() || (last && !shouldAutoSend()))
        return;
    for (const ChatSendItem &item : std::as_const(queue)) {
        if (item.type == SendItemEnterKey)
            return;
    }
    if (m_values.segmentEnter == SegmentEnter::UnlessEnterOrTrailingAttachment
        && queue.last().type == SendItemAttachment)
        return;
    queue << makeItem(SendItemEnterKey, int(queue.size()));
}

// ------------------------------------------------------------------ queue --

QString ChatSenderFrame::queueText(const Script &script) const
{
    return script.plainContent;
}

QList<ChatSendItem> ChatSenderFrame::createSendQueue(const Script &script) const
{
    QList<ChatSendItem> queue;
    ImageFileManager *images = ImageFileManager::instance();
    const QStringList names = script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    bool hasImage = false;
    for (const QString &name : names)
        hasImage = hasImage || images->imageExists(name);

    QString text = queueText(script);
    if (!text.isEmpty()) {
        if (hasImage && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        ChatSendItem item = makeItem(SendItemText, 0);
        item.text = text;
        queue << item;
    }
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        if (!images->imageExists(name)) {
            warn("createSendQueue", QStringLiteral("图片文件不存在: %1").arg(name));
            continue;
        }
        // The line break goes by the list position: a picture after a missing
        // first one still starts a new line.
        if (m_values.lineFeedBetweenImages && i != 0) {
            ChatSendItem lineFeed = makeItem(SendItemText, -1);
            lineFeed.text = QStringLiteral("\n");
            queue << lineFeed;
        }
        ChatSendItem item = makeItem(SendItemImage, i + 1);
        item.imagePath = name;
        queue << item;
    }

    QString attachment;
    if (m_values.attachmentForm != AttachmentForm::None && !script.attachmentFile.isEmpty()) {
        attachment = resolveAttachment(script.attachmentFile);
        if (attachment.isEmpty())
            warn("createSendQueue", QStringLiteral("附件文件不存在或不在附件目录，已跳过: %1").arg(script.attachmentFile));
    }
    appendTail(queue, attachment);
    return queue;
}

void ChatSenderFrame::appendTail(QList<ChatSendItem> &queue, const QString &attachment) const
{
    const bool autoSend = shouldAutoSend();
    auto appendEnter = [&queue] { queue << makeItem(SendItemEnterKey, int(queue.size())); };
    auto appendAttachment = [&queue, &attachment] {
        ChatSendItem item = makeItem(SendItemAttachment, int(queue.size()));
        item.attachmentPath = attachment;
        queue << item;
    };
    switch (m_values.tail) {
    case QueueTail::EnterBeforeAttachment:
        if (attachment.isEmpty()) {
            if (autoSend)
                appendEnter();
            return;
        }
        if (!queue.isEmpty() && autoSend)
            appendEnter();
        appendAttachment();
        return;
    case QueueTail::EnterAttachmentEnter:
        if (autoSend)
            appendEnter();
        if (!attachment.isEmpty()) {
            appendAttachment();
            if (autoSend)
                appendEnter();
        }
        return;
    case QueueTail::EnterAroundAttachment:
        if (!attachment.isEmpty()) {
            if (!queue.isEmpty() && autoSend)
                appendEnter();
            appendAttachment();
        }
        if (autoSend && !queue.isEmpty() && queue.last().type != SendItemEnterKey)
            appendEnter();
        return;
    }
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
