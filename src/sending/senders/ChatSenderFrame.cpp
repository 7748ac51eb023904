// The frame of a chat-client sender: its checks and failures, the target
// brought to the front and held there before every paste and Enter, the
// leftover noted for what was pasted, and the entry of a send (one script or
// its segments in turn). The queue of steps and the steps themselves have
// files of their own.

#include "sending/senders/ChatSenderFrame.h"

#include "core/ScriptSegmentUtils.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "sending/ClipboardManager.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"

#include <QDebug>

namespace p = tivra::platform;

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
        // A script with content this client's sender made no step of:
        // nothing was typed, and that is no send.
        const bool nothing
            = !SendStrategyManager::hasSendableContent(script, m_values.attachmentForm != AttachmentForm::None);
        if (!nothing)
            warn("sendScript", QStringLiteral("脚本有内容，但没有一项能以此客户端的方式发送，发送未完成"));
        finish(nothing);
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
