#include "sending/senders/SteppedSender.h"

#include "core/ScriptSegmentUtils.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "sending/ClipboardManager.h"
#include "sending/WindowManager.h"

#include <QDebug>

#include <utility>

namespace p = tivra::platform;

SteppedSender::SteppedSender(ClipboardManager *clipboard, WindowManager *windows, int segmentStartMs,
                             QObject *parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_windows(windows)
    , m_stepTimer(new p::Timer(this))
    , m_segmentStartMs(segmentStartMs)
{
    m_stepTimer->setSingleShot(true);
    connect(m_stepTimer, &p::Timer::timeout, this, &SteppedSender::onSendNextItem);
}

SteppedSender::~SteppedSender() = default;

void SteppedSender::later(int ms, std::function<void()> fn)
{
    m_waits.later(ms, std::move(fn));
}

void SteppedSender::settled(std::function<void()> fn)
{
    m_waits.settled(std::move(fn));
}

void SteppedSender::whenPasteTaken(std::function<void()> go)
{
    m_waits.whenPasteTaken(std::move(go));
}

void SteppedSender::finish(bool success)
{
    if (!m_running)
        return;
    if (m_waits.deferEnd(success, [this] { finish(true); }))
        return;
    m_pasteTaken.reset();
    m_running = false;
    m_isSending = false;
    ++m_generation;
    m_stepTimer->stop();
    m_leftover.end(success);
    WindowManager::endSend(m_send);
    emit sendCompleted(success);
}

bool SteppedSender::mayType()
{
    if (m_leftover.clearBeforeInput())
        return true;
    if (!m_leftover.withheld())
        qWarning().noquote() << QStringLiteral("%1::mayType - 输入框尚未读取，不输入")
                                    .arg(QLatin1String(metaObject()->className()));
    finish(false);  // withheld: the steps of this send end here
    return false;
}

bool SteppedSender::targetHoldsFront() const
{
    return m_target && p::current().windows().isWindow(m_target) && m_windows->holdsForeground(m_send);
}

void SteppedSender::whenInputVerified(std::function<void()> go)
{
    const quint64 generation = m_generation;
    m_leftover.verify(
        m_clipboard, this,
        [this] { return targetHoldsFront(); },
        [this, generation, go = std::move(go)](bool mayGoOn) {
            if (!m_running || generation != m_generation)
                return;
            if (!mayGoOn) {
                finish(false);  // withheld: nothing of this send is typed
                return;
            }
            // An Enter step waits for the paste to be read back whole where
            // that is needed, and so does the end of a queue without one
            // after a paste over another.
            const bool enterNext = m_currentIndex >= 0 && m_currentIndex < m_items.size()
                && m_items.at(m_currentIndex).type == SendItemEnterKey;
            const bool endAfterPasteOver = m_currentIndex >= m_items.size() && m_leftover.pastedOver();
            if ((!enterNext && !endAfterPasteOver) || !m_leftover.needsReadBack()) {
                go();
                return;
            }
            m_leftover.readBack(
                m_clipboard, this,
                [this] { return targetHoldsFront(); },
                [this, generation, go](bool pasteSeen) {
                    if (!m_running || generation != m_generation)
                        return;
                    if (!pasteSeen) {
                        finish(false);  // no Enter for a paste not seen whole
                        return;
                    }
                    go();
                });
        });
}

bool SteppedSender::pasteKeys()
{
    const bool shiftEnter = m_clipboard->hasPendingShiftEnter();
    if (!mayType() || (!shiftEnter && !m_leftover.mayPaste()) || !m_pasteTaken.paste(m_clipboard, m_target))
        return false;
    m_waits.pasted();
    if ((m_readBackOverPastes || PasteTaken::readsMaySpread(m_target)) && !shiftEnter)
        m_leftover.pastingOver();
    if (m_currentIndex >= 0 && m_currentIndex < m_items.size() && m_items.at(m_currentIndex).type == SendItemText)
        m_leftover.pastedText(m_items.at(m_currentIndex).text);
    else
        m_leftover.pastedObjects(1);
    return true;
}

bool SteppedSender::enterKeys()
{
    if (m_leftover.needsReadBack()) {
        qWarning().noquote() << QStringLiteral("%1::enterKeys - 粘贴的内容尚未回读确认，不按回车")
                                    .arg(QLatin1String(metaObject()->className()));
        return false;
    }
    if (!mayType() || !m_clipboard->simulateEnter())
        return false;
    m_leftover.entered();
    return true;
}

void SteppedSender::abandon()
{
    if (!m_running)
        return;
    qWarning().noquote() << QStringLiteral("%1::abandon - 发送已放弃").arg(QLatin1String(metaObject()->className()));
    m_running = false;
    m_isSending = false;
    ++m_generation;
    m_stepTimer->stop();
    m_pasteTaken.reset();
    m_leftover.end(false);
    WindowManager::endSend(m_send);
}

void SteppedSender::onCompleted(QObject *context, std::function<void(bool success)> done)
{
    connect(this, &SteppedSender::sendCompleted, context, [done = std::move(done)](bool ok) { done(ok); });
}

void SteppedSender::resetForSend(WindowId target)
{
    if (m_running)
        m_leftover.end(false);
    m_leftover.begin(target);
    m_pasteTaken.beginSend();
    ++m_generation;
    m_stepTimer->stop();
    m_pasteTaken.reset();
    m_running = false;
    m_isSending = false;
    WindowManager::endSend(m_send);
    m_target = target;
    m_send = WindowManager::beginSend(target);
    m_currentIndex = 0;
    m_frontRetries = 0;
    m_waitedForKeyboard = false;
    m_lastImagePixels = 0;
    m_lastImageBytes = 0;
}

bool SteppedSender::sendSegmentedScript(const Script &script, WindowId target)
{
    m_target = target;
    m_segments = ScriptSegmentUtils::splitScript(script);
    m_segmentIndex = 0;
    m_isSending = true;
    m_running = true;
    if (m_segments.isEmpty()) {
        finish(true);
        return true;
    }
    if (!WindowManager::activateAtStart(m_send, [target] { return p::current().control().setForegroundWindow(target); })) {
        qWarning().noquote() << QStringLiteral("%1::sendSegmentedScript - 无法激活目标窗口")
                                    .arg(QLatin1String(metaObject()->className()));
        m_isSending = false;
        m_running = false;
        ++m_generation;
        WindowManager::endSend(m_send);
        return false;
    }
    WindowManager::sendActivated(m_send);
    later(m_segmentStartMs, [this] { sendNextSegment(); });
    return true;
}

void SteppedSender::sendNextSegment()
{
    if (m_segmentIndex >= m_segments.size()) {
        finish(true);
        return;
    }
    m_currentIndex = 0;
    m_items = createSendQueue(m_segments.at(m_segmentIndex));
    SendConvention::appendSegmentEnter(m_items, m_segmentIndex == m_segments.size() - 1, forceAutoSend);
    if (m_items.isEmpty()) {
        ++m_segmentIndex;
        later(100, [this] { sendNextSegment(); });
        return;
    }
    whenInputVerified([this] { sendNextItem(); });
}

void SteppedSender::endOfQueue()
{
    if (m_isSending) {
        ++m_segmentIndex;
        later(300, [this] { sendNextSegment(); });
        return;
    }
    finish(true);
}

bool SteppedSender::retryWithTargetInFront(std::function<void()> step)
{
    constexpr int kFrontRetries = 3;
    const bool missed = std::exchange(m_frontMissed, false);
    if (!m_running || !m_target || m_frontRetries >= kFrontRetries || WindowManager::sendInterrupted(m_send))
        return false;
    p::Windows &windows = p::current().windows();
    if (!windows.isWindow(m_target))
        return false;
    const quint64 generation = m_generation;
    auto again = [this, generation, step = std::move(step)] {
        if (m_running && generation == m_generation)
            step();
    };
    const char *const name = metaObject()->className();
    if (m_windows->isWindowForeground(m_target)) {
        const p::Windows::KeyboardRoute route = windows.keyboardRoute();
        if (route == p::Windows::KeyboardRoute::FocusElsewhere && !m_waitedForKeyboard) {
            ++m_frontRetries;
            m_waitedForKeyboard = true;
            qInfo().noquote() << name << "- 键盘焦点还没有到目标窗口，等待后重试 focus="
                    + QString::number(windows.focusWindow(), 16);
            WindowManager::whenKeyboardFollows(this, std::move(again), 0);
            return true;
        }
        if (route != p::Windows::KeyboardRoute::Reaches || !missed)
            return false;
        ++m_frontRetries;
        qInfo().noquote() << name << "- 目标窗口已回到前台，重试";
        m_windows->settleFront(m_send, this, std::move(again));
        return true;
    }
    const WindowId fg = windows.foregroundWindow();
    const p::ProcessId pid = windows.threadProcess(m_target).pid;
    const bool clientsOwn = fg && pid && windows.threadProcess(fg).pid == pid;
    if (!clientsOwn && !(missed && !fg))
        return false;
    ++m_frontRetries;
    qInfo().noquote() << name
                      << (clientsOwn ? "- 目标程序的另一个窗口到了前台，重新激活目标窗口后重试 foreground=" + QString::number(fg, 16)
                                     : QStringLiteral("- 前台暂时没有窗口，重新激活目标窗口后重试"));
    m_windows->bringWindowToForegroundThen(
        m_target, this,
        [this, generation, again = std::move(again)](bool inFront) {
            if (!m_running || generation != m_generation)
                return;
            if (inFront)
                again();
            else
                finish(false);
        },
        m_send);
    return true;
}

void SteppedSender::onSendNextItem()
{
    if (m_running)
        settled([this] { whenInputVerified([this] { sendNextItem(); }); });
}
