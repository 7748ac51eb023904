// AutoReplyManager: one reply cycle of a popup client, from the visit to the
// hand-over to the reply path. Every wait is a timer; every step after a
// wait first checks that this run of monitoring is still the current one.

#include "autoreply/AutoReplyManager.h"
#include "platform/Platform.h"
#include "platform/Timer.h"

#include <QDebug>

namespace p = tivra::platform;

namespace {

QString noCategoryWarning(const QString &key)
{
    static const QHash<QString, QString> lines = {
        {QStringLiteral("pinduoduo"), QStringLiteral("[AutoReplyManager] 拼多多自动回复终止：未配置有效的话术分类")},
        {QStringLiteral("jingdong"), QStringLiteral("[AutoReplyManager] 京麦自动回复终止：未配置有效的话术分类")},
        {QStringLiteral("qianniu"), QStringLiteral("[AutoReplyManager] 千牛自动回复终止：未配置有效的话术分类")},
        {QStringLiteral("doudian"), QStringLiteral("[AutoReplyManager] 抖店自动回复终止：未配置有效的话术分类")},
    };
    return lines.value(key);
}

} // namespace

void AutoReplyManager::processPopupClient(const QString &key)
{
    AutoReplyHandler *h = handler(key);
    if (!h || !m_monitoring)
        return;
    // A chain of this client still running (its click) counts as well.
    if (mustWaitForTurn(key) || m_sessionLock == key) {
        emitDetectionStatus(key, tr("等待发送完成…"));
        return;
    }
    if (m_idleTimeEnabled) {
        const int idle = userIdleSeconds();
        if (idle < m_idleTimeSeconds) {
            emitDetectionStatus(key, tr("防打扰：用户活跃中（%1/%2 秒）").arg(idle).arg(m_idleTimeSeconds));
            return;
        }
    }
    if (!h->detectPopup()) {
        emitNothingNewStatus(key, tr("暂无新消息弹窗"));
        return;
    }
    const WindowId popup = h->popupWindow();
    if (!h->shouldHandlePopup(popup)) {
        emitDetectionStatus(key, tr("该弹窗已处理过"));
        return;
    }
    const quint64 run = m_run;
    emit detectionStatus(key, tr("检测到新消息"));
    // A listener may have switched auto-reply off: nothing is clicked then.
    if (!isCurrentRun(run) || !handler(key))
        return;
    // The click opens a conversation for keys that could not be typed now.
    if (!keyboardFree(key))
        return;
    // The turn begins with the click, which runs in steps on timers: before
    // each input it asks whether auto-reply is still on, the turn still ours
    // and the user still away.
    if (!acquireSessionLock(key))
        return;
    const auto proceed = [this, key, run] { return isCurrentRun(run) && m_sessionLock == key && isUserAway(); };
    // The click closes the popup in most clients, before the binding
    // looks for the workbench of the popup's process: it is read now.
    const p::ProcessId pid = popup ? p::current().windows().threadProcess(popup).pid : 0;
    h->clickPopup(proceed,
                  [this, key, run, popup, pid](bool clicked) { onPopupClicked(key, run, popup, pid, clicked); });
}

void AutoReplyManager::onPopupClicked(const QString &key, quint64 run, WindowId popup, p::ProcessId pid,
                                      bool clicked)
{
    AutoReplyHandler *h = handler(key);
    if (!isCurrentRun(run) || m_sessionLock != key)
        return;  // the stop (or a watchdog) has ended the turn
    if (!h || !clicked) {
        const bool userBack = !isUserAway();
        releaseSessionLock(key);
        // Failed clicks back off (the handler lengthens the hold-off); a
        // click the user interrupted is tried again once the user is away.
        if (h && !userBack) {
            h->markPopupClickFailed(popup);
            emit errorOccurred(key, QStringLiteral("点击弹窗失败"));
        }
        return;
    }
    startAsyncPopupWindowBinding(
        key, popup, [this, key, run, popup](WindowId bound) { onPopupBound(key, run, popup, bound); },
        [this, key, popup] { onPopupBindFailed(key, popup); }, pid);
}

void AutoReplyManager::onPopupBindFailed(const QString &key, WindowId popup)
{
    // A popup whose workbench could not be bound backs off like a failed click.
    if (AutoReplyHandler *h = handler(key))
        h->markPopupClickFailed(popup);
    const QString warning = autoreply::bindFailureWarning(key);
    if (!warning.isEmpty())
        qWarning().noquote() << warning;
    emit errorOccurred(key, QString::fromUtf8(autoreply::kBindFailureText));
}

void AutoReplyManager::onPopupBound(const QString &key, quint64 run, WindowId popup, WindowId bound)
{
    AutoReplyHandler *h = handler(key);
    if (!isCurrentRun(run) || !h) {
        if (isCurrentRun(run))
            releaseSessionLock(key);
        return;
    }
    // The search took its time: the popup stays unanswered when the user came back.
    if (!continueTurn(key, bound))
        return;
    h->markPopupHandled(popup);
    const int mode = replyMode(key);
    const int category = mode == 1 ? aiReplyCategoryId(key) : mode == 0 ? platformCategoryId(key) : -1;
    if (category < 1) {
        const QString warning = noCategoryWarning(key);
        if (!warning.isEmpty())
            qWarning().noquote() << warning;
        emit errorOccurred(key, QStringLiteral("未配置话术分类"));
        releaseSessionLock(key);
        return;
    }
    setSending(true);
    m_sendWatchdog->stop();
    const int waitMs = postClickWaitMs(key);
    if (key == QLatin1String("jingdong"))
        qInfo().noquote() << "[AutoReplyManager] 京麦：弹窗已点击，等待" << waitMs << "ms 供京麦切换 Tab/会话后再截屏";
    p::current().clock().singleShot(waitMs, this, [this, key, run, bound] { runDelayedReply(key, run, bound); });
}

void AutoReplyManager::runDelayedReply(const QString &key, quint64 run, WindowId bound)
{
    if (!isCurrentRun(run))
        return;  // the stop has reset the turn
    if (!handler(key)) {
        setSending(false);
        releaseSessionLock(key);
        return;
    }
    prepareBoundWindow(key, bound, [this, key, run](bool ok, WindowId window) {
        if (!isCurrentRun(run))
            return;
        if (!ok) {
            setSending(false);
            releaseSessionLock(key);
            emit errorOccurred(key, QStringLiteral("绑定窗口失效或无法激活"));
            return;
        }
        // Taken during the post-click wait: nothing is typed, and the user is told why.
        if (!keyboardFree(key)) {
            setSending(false);
            releaseSessionLock(key);
            return;
        }
        if (key == QLatin1String("jingdong"))
            qInfo().noquote() << "[AutoReplyManager] 京麦：等待结束，开始回复 boundHwnd:" << window;
        m_replyPath->selectAndSendAsync(
            key, window,
            [this, key, window, run](const Script &script) {
                if (isCurrentRun(run))
                    sendThroughHandler(key, window, script);
            },
            QStringList(), QString());
    });
}
