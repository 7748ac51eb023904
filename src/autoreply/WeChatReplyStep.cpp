#include "autoreply/WeChatReplyStep.h"

#include "ai/ScreenCaptureManager.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/VisionListCycle.h"
#include "autoreply/WeChatAutoReplyHandler.h"
#include "platform/Platform.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

namespace p = tivra::platform;

namespace {

const QString kWeChat = QStringLiteral("wechat");

} // namespace

WeChatReplyStep::WeChatReplyStep(AutoReplyManager &manager, Hooks hooks)
    : ClientReplyStep(manager, kWeChat)
    , m_hooks(std::move(hooks))
{
}

WeChatReplyStep::~WeChatReplyStep()
{
    finishPending();
}

const QStringList &WeChatReplyStep::systemConversations()
{
    static const QStringList list = {QStringLiteral("公众号"),   QStringLiteral("服务号"),
                                     QStringLiteral("订阅号"),   QStringLiteral("微信支付"),
                                     QStringLiteral("文件传输助手"), QStringLiteral("微信团队")};
    return list;
}

QList<WeChatReplyStep::Candidate> WeChatReplyStep::eligibleCandidates(const QList<Candidate> &candidates)
{
    QList<Candidate> kept;
    for (const Candidate &c : candidates) {
        if (c.title.isEmpty() || c.isSystemSession || c.unreadCountText.trimmed().isEmpty())
            continue;
        const QString title = c.title.trimmed();
        bool system = false;
        for (const QString &name : systemConversations())
            system = system || title.startsWith(name);
        if (!system)
            kept << c;
    }
    return kept;
}

WeChatAutoReplyHandler *WeChatReplyStep::handler() const
{
    return handlerAs<WeChatAutoReplyHandler>();
}

// ---- gates

void WeChatReplyStep::visit()
{
    WeChatAutoReplyHandler *h = handler();
    if (!h)
        return;
    if (m_manager.mustWaitForTurn(kWeChat)) {
        status(tr("等待发送完成…"));
        return;
    }
    if (m_manager.isIdleTimeEnabled()) {
        const int idle = m_manager.userIdleSeconds();
        if (m_manager.idleTimeSeconds() > idle) {
            status(tr("防打扰：用户活跃中（%1/%2 秒）").arg(idle).arg(m_manager.idleTimeSeconds()));
            return;
        }
    }
    if (!h->isCooldownOver()) {
        status(tr("冷却中，稍后检测…"));
        return;
    }
    const qint64 now = p::current().clock().monotonicMs();
    const bool immediate = m_manager.isWeChatImmediateCheckPending();
    bool flashRecent = false;
    if (m_manager.isWeChatFlashActive()) {
        if (!immediate && m_lastScanMs >= 0 && now - m_lastScanMs < kScanThrottleMs) {
            status(tr("Shell Hook 降频中…"));
            return;
        }
        flashRecent = true;
    }
    p::Windows &windows = p::current().windows();
    if (const WindowId remembered = h->rememberedMainWindow(); remembered && windows.isWindow(remembered)
        && windows.isVisible(remembered) && windows.isIconic(remembered) && flashRecent && !immediate) {
        status(tr("已最小化，等待新消息提醒…"));
        return;
    }
    m_manager.clearWeChatImmediateCheck();
    m_lastScanMs = now;
    bool restored = false;
    const WindowId window = h->findMainWindow(&restored);
    if (!window) {
        m_manager.emitError(kWeChat, QStringLiteral("自动回复需要微信窗口可见"));
        return;
    }

    // ---- scan start
    if (!m_manager.acquireSessionLock(kWeChat))
        return;
    status(tr("正在扫描…"));
    const qint64 generation = m_generation->fetch_add(1) + 1;
    m_rememberedRowValid = false;
    if (!restored && !windows.isIconic(window) && windows.foregroundWindow() == window) {
        scheduleDetection(window, generation, kForegroundDelayMs);
        return;
    }
    if (h->activateWindow(window)) {
        scheduleDetection(window, generation, kActivatedDelayMs);
        return;
    }
    qWarning().noquote() << "[AutoReplyManager] 无法将微信窗口拉到前台，跳过本轮";
    status(tr("无法激活窗口，本轮跳过"));
    release();
}

// ---- detection

void WeChatReplyStep::scheduleDetection(WindowId window, qint64 generation, int delayMs)
{
    const quint64 run = m_manager.currentRun();
    p::current().clock().singleShot(delayMs, this, [this, window, generation, run] {
        if (m_manager.isCurrentRun(run))
            detect(window, generation);
    });
}

void WeChatReplyStep::detect(WindowId window, qint64 generation)
{
    if (m_generation->load() != generation)
        return;
    if (!handler()) {
        release();
        return;
    }
    const QImage image = m_hooks.capture ? m_hooks.capture(window) : ScreenCaptureManager().captureWindow(window);
    if (image.isNull()) {
        m_manager.emitError(kWeChat, tr("微信截图失败，无法执行AI未读检测"));
        release();
        return;
    }
    const QSize size = image.size();
    const auto detectHook = m_hooks.detect;
    awaitVision<QList<Candidate>>(
        "[wechat_ai_detect_unread]", window, generation,
        [image, detectHook](const CancelToken *token, qint64 generation, QString *error) {
            if (detectHook)
                return detectHook(image, token, generation);
            return VisionExtractClient::detectUnreadSessions(image, kWeChat, QStringList(), error, nullptr, token,
                                                             generation);
        },
        [this, window, size](const QList<Candidate> &found) { onDetected(found, window, size); });
}

void WeChatReplyStep::onDetected(const QList<Candidate> &found, WindowId window, const QSize &imageSize)
{
    WeChatAutoReplyHandler *h = handler();
    if (!h || m_manager.isSending()) {
        status(tr("扫描已跳过"));
        release();
        return;
    }
    // Only candidates whose point lies in the conversation list are clicked.
    const QList<Candidate> kept =
        VisionListCycle::candidatesInList(eligibleCandidates(found), imageSize, h->chatListArea(window));
    if (kept.isEmpty()) {
        status(tr("未见新消息"));
        h->startCooldown();
        if (const QImage image = m_hooks.capture ? m_hooks.capture(window)
                                                 : ScreenCaptureManager().captureWindow(window);
            !image.isNull()) {
            h->clickHighlightedRow(window, image);
        }
        release();
        return;
    }
    const QPoint point = *VisionListCycle::clickPoint(kept.first(), imageSize);
    status(tr("检测到 %1 条消息").arg(kept.size()));
    const bool clicked = h->activateWindow(window) && h->clickAtWindowPoint(window, point);
    if (!clicked) {
        m_manager.emitError(kWeChat, tr("AI点击微信未读会话失败"));
        h->startCooldown();
        release();
        return;
    }
    m_rememberedRowValid = true;
    m_rememberedRowPoint = point;
    const int mode = m_manager.replyMode(kWeChat);
    const bool hasCategory = (mode == 1 && m_manager.aiReplyCategoryId(kWeChat) > 0)
                             || (mode == 0 && m_manager.platformCategoryId(kWeChat) > 0);
    if (!hasCategory) {
        m_rememberedRowValid = false;
        m_manager.emitError(kWeChat, QStringLiteral("未配置话术分类"));
        h->startCooldown();
        release();
        return;
    }
    m_manager.setSending(true);
    const quint64 run = m_manager.currentRun();
    p::current().clock().singleShot(kReplyDelayMs, this, [this, window, run] { reply(window, run); });
}

// ---- reply

void WeChatReplyStep::reply(WindowId window, quint64 run)
{
    if (!m_manager.isCurrentRun(run) || !handler()) {
        // Stopped during the wait: the stop has reset the turn.
        m_rememberedRowValid = false;
        if (m_manager.isCurrentRun(run)) {
            m_manager.setSending(false);
            status(tr("流程已中断"));
            release();
        }
        return;
    }
    m_manager.prepareBoundWindow(kWeChat, window, [this, run](bool ok, WindowId target) {
        if (!m_manager.isCurrentRun(run))
            return;
        if (!ok) {
            m_manager.setSending(false);
            m_rememberedRowValid = false;
            release();
            m_manager.emitError(kWeChat, QStringLiteral("绑定窗口失效或无法激活"));
            return;
        }
        m_manager.selectAndSendAsync(kWeChat, target, [this, target, run](const Script &script) {
            if (m_manager.isCurrentRun(run))
                m_manager.sendThroughHandler(kWeChat, target, script);
        });
    });
}

void WeChatReplyStep::onSendCompleted(bool success)
{
    WeChatAutoReplyHandler *h = handler();
    if (h)
        h->clearCooldown();
    if (!success) {
        m_rememberedRowValid = false;
        qWarning().noquote() << "[AutoReplyManager] 微信自动回复发送失败";
        emit m_manager.autoReplySent(kWeChat, false, QStringLiteral("发送失败"));
        status(tr("回复失败"));
        if (h)
            h->startCooldown();
        release();
        return;
    }
    m_manager.noteReplySent(kWeChat);
    emit m_manager.autoReplySent(kWeChat, true, QStringLiteral("发送成功"));
    status(tr("回复成功"));
    const bool yield = m_manager.isYieldPending(kWeChat);
    const quint64 run = m_manager.currentRun();
    p::current().clock().singleShot(kRestoreDelayMs, this, [this, yield, run] {
        if (!m_manager.isCurrentRun(run))
            return;
        if (!m_manager.continueTurn(kWeChat)) {
            m_rememberedRowValid = false;
            return;
        }
        restoreRow();
        if (yield || !handler()) {
            release();
            return;
        }
        p::current().clock().singleShot(kRescanDelayMs, this, [this, run] {
            if (!m_manager.isCurrentRun(run))
                return;
            const qint64 before = m_generation->load();
            visit();
            // A new scan keeps the lock; a gated one gives it back.
            if (m_generation->load() == before && m_manager.sessionLockPlatform() == kWeChat
                && !m_manager.isSending() && !m_manager.hasPendingReplyTask() && !hasPendingRequest())
                release();
        });
    });
}

void WeChatReplyStep::restoreRow()
{
    WeChatAutoReplyHandler *h = handler();
    if (!h)
        return;
    bool restored = false;
    const WindowId window = h->findMainWindow(&restored);
    if (!window)
        return;
    if (m_rememberedRowValid) {
        m_rememberedRowValid = false;
        const bool clicked = h->activateWindow(window) && h->clickAtWindowPoint(window, m_rememberedRowPoint);
        if (clicked)
            return;
        qWarning().noquote() << "[AutoReplyManager][wechat] 回复后二次点击原会话行失败，回退置顶首行 windowPoint="
                             << m_rememberedRowPoint;
    }
    h->clickFirstConversation(window);
}
