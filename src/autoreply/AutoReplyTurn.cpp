// AutoReplyManager: the reply turn. Session lock (refuses a second chain),
// sending state, send watchdog and lock-age watchdog, turn-taking, the send
// of one script through the platform's handler and the completion of a send.

#include "autoreply/AutoReplyManager.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "sending/SendLeftover.h"
#include "sending/WindowManager.h"

#include <QDebug>

namespace p = tivra::platform;

bool AutoReplyManager::canScheduleNextCheck() const
{
    return m_checkTimer && m_monitoring && !m_sending && m_pendingBindCount == 0 && m_sessionLock.isEmpty()
           && !(m_replyPath && m_replyPath->hasPendingTask());
}

bool AutoReplyManager::acquireSessionLock(const QString &key)
{
    if (key.isEmpty())
        return false;
    if (!m_sessionLock.isEmpty() && m_sessionLock != key) {
        // Two chains driving input at once would type into each other's
        // windows: the second one is refused.
        qWarning().noquote() << "[AutoReplyManager] 会话锁已被占用，拒绝新平台 当前平台:" << m_sessionLock
                             << "新平台:" << key;
        return false;
    }
    if (m_sessionLock.isEmpty())
        m_sessionLock = key;
    startTurnClock();
    m_checkTimer->stop();
    return true;
}

void AutoReplyManager::releaseSessionLock(const QString &key)
{
    if (!key.isEmpty() && !m_sessionLock.isEmpty() && m_sessionLock != key)
        return;
    m_sessionLock.clear();
    if (!m_sending)
        m_lockAgeTimer->stop();
    scheduleNextCheck();
}

void AutoReplyManager::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    if (sending) {
        startTurnClock();
        m_checkTimer->stop();
        return;
    }
    m_sendWatchdog->stop();
    if (m_sessionLock.isEmpty())
        m_lockAgeTimer->stop();
    scheduleNextCheck();
}

void AutoReplyManager::startTurnClock()
{
    // One clock for the whole turn, from the lock or the first `sending`
    // (whichever came first) until both are given back.
    if (m_lockAgeTimer && !m_lockAgeTimer->isActive())
        m_lockAgeTimer->start(kLockAgeLimitMs);
}

bool AutoReplyManager::isTurnAgeActive() const
{
    return m_lockAgeTimer && m_lockAgeTimer->isActive();
}

void AutoReplyManager::startSendWatchdog()
{
    if (m_sendWatchdog)
        m_sendWatchdog->start(kSendWatchdogMs);
}

bool AutoReplyManager::isSendWatchdogActive() const
{
    return m_sendWatchdog && m_sendWatchdog->isActive();
}

void AutoReplyManager::abortRunningSend()
{
    const QString key = m_sendInFlight;
    m_sendInFlight.clear();
    WindowManager::setSendCheck(m_sendWindow, {});
    SendLeftover::endTurn(m_sendWindow);
    m_sendWindow = 0;
    if (m_replyPath)
        m_replyPath->clear();
    if (key.isEmpty())
        return;
    if (AutoReplyHandler *h = handler(key))
        h->abortSend();
}

void AutoReplyManager::onSendWatchdogTimeout()
{
    if (!m_sending)
        return;
    const QString key = m_sessionLock;
    qWarning().noquote() << "[AutoReplyManager] 发送超时(" << kSendWatchdogMs << "ms)，强制重置发送状态，平台:" << key;
    abortRunningSend();
    setSending(false);
    releaseSessionLock(key);
}

void AutoReplyManager::onLockAgeTimeout()
{
    if (m_sessionLock.isEmpty() && !m_sending)
        return;
    if (isSendWatchdogActive() || m_pendingBindCount > 0 || hasPendingReplyTask()) {
        // Work in flight that ends by its own bound (the send watchdog, the
        // binding's attempts, the reply task's request time-outs): look again
        // once it had time to.
        m_lockAgeTimer->start(kSendWatchdogMs);
        return;
    }
    // Nothing is in flight that could still end the turn: a step was lost
    // (a callback that never came, a give-up path that forgot the marks).
    const QString key = m_sessionLock;
    qWarning().noquote() << "[AutoReplyManager] 会话锁持有超时(" << kLockAgeLimitMs << "ms)，强制释放，平台:" << key;
    abandonTurn();
}

void AutoReplyManager::abandonTurn()
{
    if (!m_monitoring) {
        abortRunningSend();
        m_sending = false;
        m_sessionLock.clear();
        m_sendWatchdog->stop();
        m_lockAgeTimer->stop();
        return;
    }
    // The way a stop ends a turn: the send is aborted, a binding gives up,
    // the marks are cleared, and the new run makes every step of the old
    // turn still pending find its run over (it then only releases what it
    // holds). Monitoring goes on with the next check.
    stopMonitoring();
    startMonitoring();
}

bool AutoReplyManager::mustWaitForTurn(const QString &key)
{
    if (m_sending || m_pendingBindCount > 0)
        return true;
    if (!m_sessionLock.isEmpty() && m_sessionLock != key)
        return true;
    if (m_replyPath && m_replyPath->hasPendingTask() && m_sessionLock != key)
        return true;
    if (m_yieldPlatform.isEmpty() || m_yieldPlatform != key)
        return false;
    if (!isAnyOtherPlatformEnabled(key))
        return false;
    m_yieldPlatform.clear();
    return true;
}

bool AutoReplyManager::isAnyOtherPlatformEnabled(const QString &key) const
{
    for (const AutoReplyPlatform &row : autoreply::platformTable()) {
        if (!row.monitored || row.key == key)
            continue;
        if (isPlatformEnabled(row.key))
            return true;
    }
    return false;
}

void AutoReplyManager::noteReplySent(const QString &key)
{
    if (!key.isEmpty() && isAnyOtherPlatformEnabled(key))
        m_yieldPlatform = key;
}

bool AutoReplyManager::continueTurn(const QString &key, WindowId window)
{
    if (!m_monitoring || m_sessionLock != key)
        return false;  // stopped, or the turn has ended already
    QString status;
    QString error;
    if (m_idleTimeEnabled) {
        const int idle = userIdleSeconds();
        if (idle < m_idleTimeSeconds)
            status = tr("防打扰：用户活跃中（%1/%2 秒）").arg(idle).arg(m_idleTimeSeconds);
    }
    if (status.isEmpty() && window) {
        p::Windows &w = p::current().windows();
        if (!w.isWindow(window) || !w.isVisible(window))
            error = QStringLiteral("绑定窗口失效或无法激活");
    }
    if (status.isEmpty() && error.isEmpty())
        return true;
    qInfo().noquote() << "[AutoReplyManager] 等待之后条件已变（用户操作或目标窗口失效），放弃本轮 platform:" << key
                      << (status.isEmpty() ? error : status);
    const WindowId typingInto = m_sendWindow;
    abortRunningSend();  // drops the queued scripts too
    finishWithoutReply(key, error);
    if (!status.isEmpty())
        emitDetectionStatus(key, status);
    // A reply stopped after its paste waits in the input: said at once, last.
    if (typingInto && SendLeftover::leftInput(typingInto))
        emitDetectionStatus(key, tr("回复中断，留在输入框未发出"));
    return false;
}

QString AutoReplyManager::holdReason(const QString &key) const
{
    const WindowId window = m_heldWindows.value(key);
    if (!window || SendLeftover::holdMessage(window).isEmpty())
        return QString();
    if (SendLeftover::asks(window))
        return unreadableReason(window);
    return tr("输入框里有未发出的内容，暂不回复");
}

QString AutoReplyManager::unreadableReason(WindowId window)
{
    // "仍然回复" removes what an unsure hold found; otherwise it pastes
    // behind what the input holds: the program's own unsent reply, where it
    // may still be there (the input was not read), goes along, and the line
    // says so.
    if (SendLeftover::unsure(window))
        return tr("输入框里的内容和未发出的回复相同，确认后删除再回复");
    if (SendLeftover::hasLeftover(window))
        return tr("无法读取输入框，里面可能有未发出的回复，确认后会一起发出");
    return tr("无法读取输入框，确认后才会回复");
}

bool AutoReplyManager::isHeldUnreadable(const QString &key) const
{
    const WindowId window = m_heldWindows.value(key);
    return window && SendLeftover::asks(window);
}

void AutoReplyManager::replyAnyway(const QString &key)
{
    const WindowId window = m_heldWindows.value(key);
    if (!window || !SendLeftover::asks(window))
        return;
    qInfo().noquote() << "[AutoReplyManager] 用户确认下一次回复不读取输入框 platform:" << key;
    SendLeftover::confirmUnreadable(window, true);
    m_heldWindows.remove(key);
}

bool AutoReplyManager::isYieldPending(const QString &key) const
{
    return !key.isEmpty() && m_yieldPlatform == key && isAnyOtherPlatformEnabled(key);
}

void AutoReplyManager::sendThroughHandler(const QString &key, WindowId window, const Script &script)
{
    AutoReplyHandler *h = handler(key);
    if (!m_monitoring || !h || m_sessionLock != key) {
        // Stopped (or the turn was ended) while the reply was being chosen.
        if (m_sessionLock == key) {
            setSending(false);
            releaseSessionLock(key);
        }
        return;
    }
    // Choosing the reply took its time (a match, an arbitration, the pause
    // between two scripts): ask again before typing.
    if (!continueTurn(key, window))
        return;
    setSending(true);
    startSendWatchdog();
    m_sendInFlight = key;
    m_sendWindow = window;
    // Every raise, paste, click and Enter of the send asks again: a user who
    // comes back in the middle of it stops it there.
    const quint64 run = m_run;
    const QPointer<AutoReplyManager> self(this);
    WindowManager::setSendCheck(window, [self, key, window, run] {
        return self && self->isCurrentRun(run) && self->continueTurn(key, window);
    });
    // The send reads the chat input first and holds on anything in it that
    // is not exactly what an earlier send of the program left there.
    SendLeftover::beginTurn(window, h->conversation());
    h->sendScript(script, window);
}

void AutoReplyManager::finishWithoutReply(const QString &key, const QString &error, WindowId window)
{
    if (m_sessionLock != key && !m_sessionLock.isEmpty())
        return;
    setSending(false);
    if (key == QLatin1String("agiso_pdd"))
        m_agisoVisionRead = false;  // the attempt that opened the conversation has ended
    AutoReplyHandler *h = handler(key);
    if (!h || !window || !m_monitoring || !p::current().windows().isWindow(window) || !isUserAway()) {
        releaseSessionLock(key);
        if (!error.isEmpty())
            emit errorOccurred(key, error);
        return;
    }
    // The turn stays key's until the client's view is back: its clicks are
    // steps on timers, each asking again first.
    const quint64 run = m_run;
    h->restoreAfterNoReply(
        window, [this, key, window, run] { return isCurrentRun(run) && continueTurn(key, window); },
        [this, key, run, error] {
            if (!isCurrentRun(run) || (m_sessionLock != key && !m_sessionLock.isEmpty()))
                return;  // stopped, or given up meanwhile
            releaseSessionLock(key);
            if (!error.isEmpty())
                emit errorOccurred(key, error);
        });
}

void AutoReplyManager::onSendCompleted(const QString &key, bool success)
{
    if (m_sendInFlight != key) {
        // A completion nobody waits for: the send was aborted by a stop or a
        // watchdog, or never started by this manager.
        qInfo().noquote() << "[AutoReplyManager] 忽略过期的发送完成 平台:" << key;
        return;
    }
    const WindowId window = m_sendWindow;
    WindowManager::setSendCheck(window, {});
    SendLeftover::endTurn(window);
    if (!SendLeftover::holdMessage(window).isEmpty())
        m_heldWindows.insert(key, window);
    else
        m_heldWindows.remove(key);
    if (!success) {
        // Read before anything else starts a send into that window.
        const QString withheld = SendLeftover::withheldMessage(window);
        if (!withheld.isEmpty() && SendLeftover::asks(window))
            m_lastReplyFailure = unreadableReason(window);
        else if (!withheld.isEmpty())  // the line's client names the window
            m_lastReplyFailure = tr("输入框里有未发出的内容，暂不回复");
        else if (p::current().windows().keyboardRoute() == p::Windows::KeyboardRoute::HeldElsewhere)
            m_lastReplyFailure = tr("键盘被占用，回复失败");
        else if (window && SendLeftover::leftInput(window))
            m_lastReplyFailure = tr("回复中断，留在输入框未发出");
        else if (window && WindowManager::lastSendIntoInterrupted(window))
            m_lastReplyFailure = tr("聊天窗口被切走，回复失败");
        else
            m_lastReplyFailure = tr("回复失败");
    }
    if (!success && !m_completionSteps.value(key)) {
        // A send the user interrupted: the turn is given up and says why,
        // the reason last (after whatever the check found on the way).
        m_sendInFlight.clear();
        m_sendWindow = 0;
        if (!continueTurn(key, window)) {
            emitDetectionStatus(key, m_lastReplyFailure);
            return;
        }
        m_sendInFlight = key;
        m_sendWindow = window;
    }
    if (m_replyPath && m_replyPath->continueScriptQueue(key, success))
        return;
    m_sendInFlight.clear();
    m_sendWindow = 0;
    setSending(false);
    if (const auto step = m_completionSteps.value(key)) {
        step(success);
        return;
    }
    // The popup answered keeps its hold-off from now on: a reminder that
    // stays open is not answered a second time.
    if (AutoReplyHandler *h = handler(key))
        h->markPopupAnswered();
    if (success) {
        noteReplySent(key);
        if (key == QLatin1String("jingdong"))
            qInfo().noquote() << "[AutoReplyManager] 京麦自动回复发送成功";
        emit autoReplySent(key, true, QStringLiteral("发送成功"));
        const QString unchecked = SendLeftover::uncheckedMessage(window);
        emit detectionStatus(key, unchecked.isEmpty() ? tr("回复成功") : unchecked);
    } else {
        static const QHash<QString, QString> failureLines = {
            {QStringLiteral("pinduoduo"), QStringLiteral("[AutoReplyManager] 拼多多自动回复发送失败")},
            {QStringLiteral("jingdong"), QStringLiteral("[AutoReplyManager] 京麦自动回复发送失败")},
            {QStringLiteral("qianniu"), QStringLiteral("[AutoReplyManager] 千牛自动回复发送失败")},
            {QStringLiteral("doudian"), QStringLiteral("[AutoReplyManager] 抖店自动回复发送失败")},
        };
        const QString line = failureLines.value(key);
        if (!line.isEmpty())
            qWarning().noquote() << line;
        emit autoReplySent(key, false, QStringLiteral("发送失败"));
        // Not only that the reply failed: why (an earlier unsent reply in the
        // window, the keyboard taken after the turn last looked, the window
        // gone from the front).
        emit detectionStatus(key, m_lastReplyFailure);
    }
    releaseSessionLock(key);
}
