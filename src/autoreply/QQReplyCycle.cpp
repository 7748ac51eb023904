#include "autoreply/QQReplyCycle.h"

#include "ai/ScreenCaptureManager.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/QQAutoReplyHandler.h"
#include "autoreply/VisionListCycle.h"
#include "platform/Platform.h"
#include "sending/WindowManager.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

namespace p = tivra::platform;

namespace {

const QString kQQ = QStringLiteral("qq");

} // namespace

QQReplyCycle::QQReplyCycle(AutoReplyManager &manager, Hooks hooks)
    : ClientReplyStep(manager, kQQ)
    , m_hooks(std::move(hooks))
{
    connect(&manager, &AutoReplyManager::statusChanged, this, [this](bool running) {
        if (!running) {
            m_generation->fetch_add(1);
            m_firstCheckRunning = false;
        }
    });
}

QQReplyCycle::~QQReplyCycle()
{
    finishPending();
}

QStringList QQReplyCycle::customerMessages(const ChatRead &read)
{
    int lastSelf = -1;
    for (int i = 0; i < read.messages.size(); ++i) {
        if (read.messages.at(i).role == QLatin1String("self"))
            lastSelf = i;
    }
    QStringList texts;
    for (int i = lastSelf + 1; i < read.messages.size(); ++i) {
        const QString text = read.messages.at(i).text.trimmed();
        if (read.messages.at(i).role == QLatin1String("peer") && !text.isEmpty())
            texts << text;
    }
    if (texts.isEmpty()) {
        for (const QString &text : read.customerMessages) {
            if (!text.trimmed().isEmpty())
                texts << text.trimmed();
        }
    }
    return texts;
}

QQAutoReplyHandler *QQReplyCycle::handler() const
{
    return handlerAs<QQAutoReplyHandler>();
}

// Ends a chain after sending was switched on: QQ back to its list, lock free.
void QQReplyCycle::endSending(QQAutoReplyHandler *h, WindowId window)
{
    m_manager.setSending(false);
    if (h && window && m_manager.continueTurn(kQQ, window))
        h->restoreListBaseState(window);
    release();
}

// ---- visit

void QQReplyCycle::visit()
{
    QQAutoReplyHandler *h = handler();
    if (!h || !m_manager.isMonitoring())
        return;
    if (m_manager.mustWaitForTurn(kQQ)) {
        status(tr("等待发送完成…"));
        return;
    }
    if (m_manager.isIdleTimeEnabled()) {
        const int idle = m_manager.userIdleSeconds();
        if (idle < m_manager.idleTimeSeconds()) {
            status(tr("防打扰：用户活跃中（%1/%2 秒）").arg(idle).arg(m_manager.idleTimeSeconds()));
            return;
        }
    }
    if (!h->isCooldownOver()) {
        status(tr("冷却中，稍后检测…"));
        return;
    }
    bool restored = false;
    const WindowId window = h->findMainWindow(&restored);
    if (!window) {
        m_manager.emitError(kQQ, QStringLiteral("自动回复需要QQ窗口可见"));
        return;
    }
    if (!m_manager.acquireSessionLock(kQQ))
        return;
    status(tr("正在扫描…"));
    if (m_firstCheckRunning) {
        status(tr("定位会话列表…"));
        return;
    }
    const quint64 run = m_manager.currentRun();
    if (m_manager.isQQFirstCheckPending()) {
        m_manager.clearQQFirstCheck();
        m_firstCheckRunning = true;
        if (!WindowManager::isForegroundInWindowTree(window))
            h->activateWindow(window);
        p::current().clock().singleShot(kFirstCheckDelayMs, this, [this, window, run] { firstCheck(window, run); });
        return;
    }
    if (WindowManager::isForegroundInWindowTree(window)) {
        unreadScan(window, run);
        return;
    }
    if (!h->activateWindow(window)) {
        qWarning().noquote() << "[AutoReplyManager] 无法将QQ窗口拉到前台，跳过本轮";
        status(tr("无法激活窗口，本轮跳过"));
        release();
        return;
    }
    p::current().clock().singleShot(kActivatedDelayMs, this, [this, window, run] { unreadScan(window, run); });
}

void QQReplyCycle::firstCheck(WindowId window, quint64 run)
{
    if (!m_manager.isCurrentRun(run))
        return;
    QQAutoReplyHandler *h = handler();
    if (!h || !p::current().windows().isWindow(window)) {
        m_firstCheckRunning = false;
        release();
        return;
    }
    if (!m_manager.continueTurn(kQQ, window)) {
        m_firstCheckRunning = false;
        return;
    }
    // QQ may show a conversation rather than its list: the first row brings
    // the list back before looking for unread conversations.
    qWarning().noquote() << "[AutoReplyManager] QQ首次检测：无法判定列表/聊天态(UIA)，尝试第一条会话行 Invoke/点击拉回后扫描未读";
    h->clickFirstConversation(window);
    p::current().clock().singleShot(kFirstRowSettleMs, this, [this, window, run] {
        if (!m_manager.isCurrentRun(run))
            return;
        m_firstCheckRunning = false;
        unreadScan(window, run);
    });
}

void QQReplyCycle::unreadScan(WindowId window, quint64 run)
{
    if (!m_manager.isCurrentRun(run))
        return;
    QQAutoReplyHandler *h = handler();
    if (!h || !p::current().windows().isWindow(window)) {
        release();
        return;
    }
    if (h->uiaUnreadCapability(window)) {
        // Recorded as readable by an earlier build: the reading finds nothing here.
        h->scanUnreadConversations(window);
        h->setUiaUnreadCapability(window, false);
    }
    status(tr("UIA不可用，切换AI识别..."));
    const QImage image = m_hooks.capture ? m_hooks.capture(window) : ScreenCaptureManager().captureWindow(window);
    if (image.isNull()) {
        m_manager.emitError(kQQ, tr("QQ截图失败，无法执行AI未读检测"));
        release();
        return;
    }
    const qint64 generation = m_generation->fetch_add(1) + 1;
    const QSize size = image.size();
    const auto detect = m_hooks.detect;
    const QStringList exclusions = QQAutoReplyHandler::exclusionTitles();
    awaitVision<QList<Candidate>>(
        "[qq_ai_detect_unread]", window, generation,
        [image, detect, exclusions](const CancelToken *token, qint64 generation, QString *error) {
            if (detect)
                return detect(image, exclusions, token, generation);
            return VisionExtractClient::detectUnreadSessions(image, kQQ, exclusions, error, nullptr, token,
                                                             generation);
        },
        [this, window, size](const QList<Candidate> &found) { onDetected(found, window, size); });
}

void QQReplyCycle::onDetected(const QList<Candidate> &found, WindowId window, const QSize &size)
{
    QQAutoReplyHandler *h = handler();
    if (!h || m_manager.isSending()) {
        status(tr("扫描已跳过"));
        release();
        return;
    }
    if (found.isEmpty()) {
        status(tr("未见新消息"));
        release();
        return;
    }
    const QRect listArea = h->chatListArea(window);
    QList<QPair<Candidate, QPoint>> kept;
    for (const Candidate &c : found) {
        if (c.title.trimmed().isEmpty() || c.isSystemSession || QQAutoReplyHandler::isExcludedTitle(c.title))
            continue;
        const std::optional<QPoint> point = VisionListCycle::clickPoint(c, size);
        if (point && listArea.contains(*point))
            kept << qMakePair(c, *point);
    }
    if (kept.isEmpty()) {
        status(tr("未见可处理新消息"));
        release();
        return;
    }
    const auto &chosen = kept.at(kept.size() == 1 ? 0 : int(QRandomGenerator::global()->bounded(quint32(kept.size()))));
    const QString title = chosen.first.title.trimmed();
    const QPoint point = chosen.second;
    const quint64 run = m_manager.currentRun();
    h->clearLastConversation();
    const bool clicked = h->clickConversationPoint(window, point, title);
    if (!m_manager.isCurrentRun(run))
        return;
    if (!clicked) {
        m_manager.emitError(kQQ, tr("AI兜底点击未读会话失败"));
        release();
        return;
    }
    h->startCooldown();
    const int mode = m_manager.replyMode(kQQ);
    const bool hasCategory = (mode == 0 && m_manager.platformCategoryId(kQQ) >= 1)
                             || (mode == 1 && m_manager.aiReplyCategoryId(kQQ) >= 1);
    if (!hasCategory) {
        m_manager.emitError(kQQ, QStringLiteral("未配置话术分类"));
        release();
        return;
    }
    m_manager.setSending(true);
    p::current().clock().singleShot(kReplyDelayMs, this,
                                    [this, window, run, title, point] { reply(window, run, title, point); });
}

// ---- reply

void QQReplyCycle::reply(WindowId window, quint64 run, const QString &title, QPoint point)
{
    if (!m_manager.isCurrentRun(run))
        return;
    QQAutoReplyHandler *h = handler();
    if (!h) {
        m_manager.setSending(false);
        release();
        return;
    }
    if (m_manager.replyMode(kQQ) != 1) {
        handOver(window, run, QStringList(), QString());
        return;
    }
    if (h->uiaChatCapability(window)) {
        h->readChatContext(window, 3);
        h->setUiaChatCapability(window, false);
    }
    readChat(window, run, title, point, 0);
}

void QQReplyCycle::readChat(WindowId window, quint64 run, const QString &title, QPoint point, int attempt)
{
    QQAutoReplyHandler *h = handler();
    if (!h) {
        m_manager.setSending(false);
        release();
        return;
    }
    const QImage image = m_hooks.capture ? m_hooks.capture(window) : ScreenCaptureManager().captureWindow(window);
    if (image.isNull()) {
        m_manager.emitError(kQQ, tr("QQ截图失败，无法执行AI兜底"));
        endSending(h, window);
        return;
    }
    const auto readHook = m_hooks.readChat;
    awaitVision<ChatRead>(
        "[qq_ai_extract_chat_context]", window, m_generation->load(),
        [image, readHook](const CancelToken *token, qint64 generation, QString *error) {
            if (readHook)
                return readHook(image, token, generation);
            return VisionExtractClient::extractChatContext(image, kQQ, error, token, generation);
        },
        [=](const ChatRead &read) { onRead(read, window, run, title, point, attempt); });
}

void QQReplyCycle::onRead(const ChatRead &read, WindowId window, quint64 run, const QString &title, QPoint point,
                          int attempt)
{
    QQAutoReplyHandler *h = handler();
    if (!h || !p::current().windows().isWindow(window)) {
        m_manager.setSending(false);
        release();
        return;
    }
    if (read.messages.isEmpty()) {
        if (attempt == 0 && point.x() >= 0 && point.y() >= 0 && h->clickConversationPoint(window, point, title)) {
            p::current().clock().singleShot(kReadRetryDelayMs, this, [=] {
                if (m_manager.isCurrentRun(run))
                    readChat(window, run, title, point, 1);
            });
            return;
        }
        m_manager.emitError(kQQ, tr("AI未能识别到QQ聊天上下文"));
        endSending(h, window);
        return;
    }
    // The reply goes into whatever conversation is open: it must be the one
    // the service pointed at.
    if (!VisionListCycle::titlesMatch(title, read.chatTitle)) {
        qWarning().noquote() << "[AutoReplyManager] QQ打开的会话与未读会话不一致，放弃本轮 titleLength:" << title.size()
                             << "chatTitleLength:" << read.chatTitle.size();
        status(tr("打开的会话与未读会话不一致，本轮放弃"));
        endSending(h, window);
        return;
    }
    const QStringList messages = customerMessages(read);
    if (messages.isEmpty()) {
        m_manager.emitError(kQQ, tr("AI未识别到对方待回复消息"));
        endSending(h, window);
        return;
    }
    handOver(window, run, messages, read.fullContext);
}

void QQReplyCycle::handOver(WindowId window, quint64 run, const QStringList &messages, const QString &context)
{
    m_manager.selectAndSendAsync(
        kQQ, window,
        [this, window, run](const Script &script) {
            if (script.id != -1 && m_manager.isCurrentRun(run) && handler())
                m_manager.sendThroughHandler(kQQ, window, script);
        },
        messages, context);
}

// ---- completion

void QQReplyCycle::onSendCompleted(bool success)
{
    QQAutoReplyHandler *h = handler();
    if (h)
        h->resetScanState();
    if (!success) {
        qWarning().noquote() << "[AutoReplyManager] QQ自动回复发送失败";
        emit m_manager.autoReplySent(kQQ, false, QStringLiteral("发送失败"));
        status(QStringLiteral("回复失败"));
        if (h && m_manager.isUserAway()) {
            bool restored = false;
            if (const WindowId window = h->findMainWindow(&restored))
                h->restoreListBaseState(window);
        }
        release();
        return;
    }
    m_manager.noteReplySent(kQQ);
    emit m_manager.autoReplySent(kQQ, true, QStringLiteral("发送成功"));
    status(QStringLiteral("回复成功"));
    const bool yield = m_manager.isYieldPending(kQQ);
    const quint64 run = m_manager.currentRun();
    p::current().clock().singleShot(kFollowUpDelayMs, this, [this, run, yield] {
        if (!m_manager.isCurrentRun(run) || !m_manager.continueTurn(kQQ))
            return;
        QQAutoReplyHandler *h = handler();
        if (h) {
            bool restored = false;
            if (const WindowId window = h->findMainWindow(&restored))
                h->restoreListBaseState(window);
        }
        if (yield || !h) {
            release();
            return;
        }
        p::current().clock().singleShot(kRecheckDelayMs, this, [this, run] {
            if (!m_manager.isCurrentRun(run))
                return;
            const qint64 before = m_generation->load();
            visit();
            if (m_generation->load() == before && m_manager.sessionLockPlatform() == kQQ && !m_manager.isSending()
                && !hasPendingRequest() && !m_firstCheckRunning)
                release();
        });
    });
}
