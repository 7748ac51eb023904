#include "autoreply/VisionListCycle.h"

#include "ai/ScreenCaptureManager.h"
#include "autoreply/AgisoAutoReplyHandler.h"
#include "autoreply/Alibaba1688AutoReplyHandler.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/VisionListHandler.h"
#include "platform/Platform.h"
#include "sending/WindowManager.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <utility>

namespace p = tivra::platform;

// What the three platforms' cycles differ in.
struct VisionListCycle::Row
{
    enum class Cooldown { AfterClick, OnFailure, None };
    enum class FollowUp { FirstRow, FirstRowThenRecheck, None };

    QString key;
    QStringList exclusions;            // title prefixes never answered
    bool cooldownGate = false;         // the visit waits for the handler's cool-down
    bool missingWindowIsError = false;
    const char *missingWindowText = "";  // literal error, or a status (tr)
    const char *activationLog = "";
    int captureDelayMs = 0;            // after an activation
    const char *captureFailText = "";  // (tr)
    const char *resultTag = "";
    const char *clickFailText = "";    // (tr)
    Cooldown cooldown = Cooldown::None;
    bool replyDelayFromSetting = false;
    int replyDelayMinMs = VisionListCycle::kReplyDelayMs;  // with the setting
    FollowUp followUp = FollowUp::None;
    const char *sendFailLog = "";
    const char *scanningText = QT_TRANSLATE_NOOP("VisionListCycle", "正在扫描…");
    bool activateBeforeCapture = true;
    bool categoryBeforeCapture = false;  // nothing is captured without a reply category
    bool countStatus = true;             // "检测到 %1 条消息"
    bool nothingNewLiteral = false;
    const char *bindFailText = nullptr;  // (tr); null: the literal "绑定窗口失效或无法激活"
    bool directScan = false;             // the handler's pending-session scan comes first
};

namespace {

using Row = VisionListCycle::Row;

const QList<Row> &rows()
{
    static const QList<Row> table = [] {
        Row ding;
        ding.key = QStringLiteral("dingtalk");
        ding.exclusions = {QStringLiteral("钉钉服务助手"), QStringLiteral("工作通知"), QStringLiteral("日志"),
                           QStringLiteral("审批"), QStringLiteral("打卡")};
        ding.cooldownGate = true;
        ding.missingWindowIsError = true;
        ding.missingWindowText = "自动回复需要钉钉窗口可见";
        ding.activationLog = "[AutoReplyManager] 无法将钉钉窗口拉到前台，跳过本轮";
        ding.captureFailText = QT_TRANSLATE_NOOP("VisionListCycle", "钉钉截图失败，无法执行AI未读检测");
        ding.resultTag = "[dingtalk_ai_detect_unread]";
        ding.clickFailText = QT_TRANSLATE_NOOP("VisionListCycle", "AI点击钉钉未读会话失败");
        ding.cooldown = Row::Cooldown::AfterClick;
        ding.followUp = Row::FollowUp::FirstRow;
        ding.sendFailLog = "[AutoReplyManager] 钉钉自动回复发送失败";

        Row wecom;
        wecom.key = QStringLiteral("wecom");
        wecom.exclusions = {QStringLiteral("工作台"), QStringLiteral("企业微信"), QStringLiteral("系统通知"),
                            QStringLiteral("微盘"),   QStringLiteral("邮件"),     QStringLiteral("日程"),
                            QStringLiteral("审批")};
        wecom.cooldownGate = true;
        wecom.missingWindowText = QT_TRANSLATE_NOOP("VisionListCycle", "未找到企业微信窗口");
        wecom.activationLog = "[AutoReplyManager] 无法将企业微信窗口拉到前台，跳过本轮";
        wecom.captureFailText = QT_TRANSLATE_NOOP("VisionListCycle", "企业微信截图失败，无法执行AI未读检测");
        wecom.resultTag = "[wecom_ai_detect_unread]";
        wecom.clickFailText = QT_TRANSLATE_NOOP("VisionListCycle", "AI点击企业微信未读会话失败");
        wecom.cooldown = Row::Cooldown::OnFailure;
        wecom.followUp = Row::FollowUp::FirstRowThenRecheck;
        wecom.sendFailLog = "[AutoReplyManager] 企业微信自动回复发送失败";

        Row shop;
        shop.key = QStringLiteral("alibaba1688");
        shop.missingWindowIsError = true;
        shop.missingWindowText = "自动回复需要1688接待窗口可见";
        shop.activationLog = "[AutoReplyManager] 无法将1688窗口拉到前台，跳过本轮";
        shop.captureDelayMs = VisionListCycle::kActivatedCaptureDelayMs;
        shop.captureFailText = QT_TRANSLATE_NOOP("VisionListCycle", "1688截图失败，无法执行AI未读检测");
        shop.resultTag = "[alibaba1688_ai_detect_unread]";
        shop.clickFailText = QT_TRANSLATE_NOOP("VisionListCycle", "AI点击1688未读会话失败");
        shop.replyDelayFromSetting = true;
        shop.sendFailLog = "[AutoReplyManager] 1688自动回复发送失败";
        shop.nothingNewLiteral = true;

        Row agiso;
        agiso.key = QStringLiteral("agiso_pdd");
        agiso.missingWindowText = QT_TRANSLATE_NOOP("VisionListCycle", "未检测到拼多多自动发货助手窗口");
        agiso.activationLog = "";
        agiso.captureFailText = QT_TRANSLATE_NOOP("VisionListCycle", "UIA扫描失败，且截图失败");
        agiso.resultTag = "[agiso_ai_detect_unread]";
        agiso.clickFailText = QT_TRANSLATE_NOOP("VisionListCycle", "AI点击未读会话失败");
        agiso.replyDelayFromSetting = true;
        agiso.replyDelayMinMs = 0;
        agiso.sendFailLog = "[AutoReplyManager] Agiso自动回复发送失败";
        agiso.scanningText = QT_TRANSLATE_NOOP("VisionListCycle", "UIA扫描失败，切换AI识别未读");
        agiso.activateBeforeCapture = false;
        agiso.categoryBeforeCapture = true;
        agiso.countStatus = false;
        agiso.bindFailText = QT_TRANSLATE_NOOP("VisionListCycle", "无法激活发货助手窗口");
        agiso.directScan = true;
        return QList<Row>{ding, wecom, shop, agiso};
    }();
    return table;
}

const Row &rowOf(const QString &key)
{
    for (const Row &row : rows()) {
        if (row.key == key)
            return row;
    }
    return rows().first();
}

int mapped(double fraction, int size)
{
    if (size <= 0)
        return 0;
    const long v = std::lround(fraction * size);  // halves away from zero
    return static_cast<int>(qBound(0L, v, static_cast<long>(size - 1)));
}

// Whitespace and a trailing ellipsis (a list cuts long titles) left out.
QString comparableTitle(const QString &title)
{
    QString t = title.simplified().remove(QLatin1Char(' '));
    for (const QString &tail : {QStringLiteral("…"), QStringLiteral("...")}) {
        while (t.endsWith(tail))
            t.chop(tail.size());
    }
    return t;
}

} // namespace

VisionListCycle::VisionListCycle(AutoReplyManager &manager, const QString &key, Hooks hooks)
    : ClientReplyStep(manager, key)
    , m_row(rowOf(key))
    , m_hooks(std::move(hooks))
{
    Q_ASSERT(isListPlatform(key));
    // A stop cancels the vision request in flight at once.
    connect(&manager, &AutoReplyManager::statusChanged, this, [this](bool running) {
        if (!running)
            m_generation->fetch_add(1);
    });
}

VisionListCycle::~VisionListCycle()
{
    finishPending();
}

bool VisionListCycle::isListPlatform(const QString &key)
{
    for (const Row &row : rows()) {
        if (row.key == key)
            return true;
    }
    return false;
}

QList<VisionListCycle::Candidate> VisionListCycle::eligibleCandidates(const QString &key,
                                                                      const QList<Candidate> &candidates)
{
    const QStringList &exclusions = rowOf(key).exclusions;
    QList<Candidate> kept;
    for (const Candidate &c : candidates) {
        const QString title = c.title.trimmed();
        if (title.isEmpty() || c.isSystemSession)
            continue;
        bool excluded = false;
        for (const QString &prefix : exclusions)
            excluded = excluded || title.startsWith(prefix, Qt::CaseSensitive);
        if (!excluded)
            kept << c;
    }
    return kept;
}

QSize VisionListCycle::sentImageSize(const QSize &captured)
{
    if (qMax(captured.width(), captured.height()) <= VisionExtractClient::kMaxImageSide)
        return captured;
    return captured.scaled(VisionExtractClient::kMaxImageSide, VisionExtractClient::kMaxImageSide,
                           Qt::KeepAspectRatio);
}

std::optional<QPoint> VisionListCycle::clickPoint(const Candidate &candidate, const QSize &captured)
{
    if (captured.width() < 1 || captured.height() < 1)
        return std::nullopt;
    const QPointF norm = candidate.clickPointNorm;
    if (norm.x() > 0 && norm.y() > 0 && norm.x() <= 1 && norm.y() <= 1)
        return QPoint(mapped(norm.x(), captured.width()), mapped(norm.y(), captured.height()));
    const QSize sent = sentImageSize(captured);
    const QPoint pixel = candidate.clickPoint;
    if (pixel.x() < 0 || pixel.y() < 0 || pixel.x() >= sent.width() || pixel.y() >= sent.height())
        return std::nullopt;
    return QPoint(static_cast<int>(qint64(pixel.x()) * captured.width() / sent.width()),
                  static_cast<int>(qint64(pixel.y()) * captured.height() / sent.height()));
}

QList<VisionListCycle::Candidate> VisionListCycle::candidatesInList(const QList<Candidate> &candidates,
                                                                    const QSize &captured, const QRect &listArea)
{
    QList<Candidate> kept;
    for (const Candidate &c : candidates) {
        const std::optional<QPoint> point = clickPoint(c, captured);
        if (point && listArea.contains(*point))
            kept << c;
    }
    return kept;
}

bool VisionListCycle::titlesMatch(const QString &candidateTitle, const QString &chatTitle)
{
    const QString a = comparableTitle(candidateTitle);
    const QString b = comparableTitle(chatTitle);
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a == b || a.startsWith(b) || b.startsWith(a);
}

bool VisionListCycle::hasReplyCategory() const
{
    const int mode = m_manager.replyMode(m_row.key);
    return (mode == 0 && m_manager.platformCategoryId(m_row.key) >= 1)
           || (mode == 1 && m_manager.aiReplyCategoryId(m_row.key) >= 1);
}

VisionListHandler *VisionListCycle::handler() const
{
    return handlerAs<VisionListHandler>();
}

void VisionListCycle::release()
{
    if (m_row.directScan)
        m_manager.setAgisoVisionRead(false);
    ClientReplyStep::release();
}

// ---- visit

void VisionListCycle::visit()
{
    VisionListHandler *h = handler();
    if (!h || !m_manager.isMonitoring())
        return;
    const QString &key = m_row.key;
    if (m_manager.mustWaitForTurn(key)) {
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
    if (m_row.cooldownGate && !h->isCooldownOver()) {
        status(tr("冷却中，稍后检测…"));
        return;
    }
    bool restored = false;
    const WindowId window = h->findMainWindow(&restored);
    if (!window) {
        if (m_row.missingWindowIsError)
            m_manager.emitError(key, QString::fromUtf8(m_row.missingWindowText));
        else
            status(tr(m_row.missingWindowText));
        return;
    }
    if (m_row.directScan) {
        auto *agiso = qobject_cast<AgisoAutoReplyHandler *>(h);
        bool ok = false;
        const QList<AgisoPendingSession> sessions = agiso ? agiso->scanPendingSessions(window, &ok)
                                                          : QList<AgisoPendingSession>();
        if (!sessions.isEmpty()) {
            directPath(agiso, window, sessions);
            return;
        }
        if (ok) {
            status(tr("暂无待回复会话"));
            return;
        }
    }
    // Without a category nothing could be answered: nothing is captured either.
    if (m_row.categoryBeforeCapture && !hasReplyCategory()) {
        m_manager.emitError(key, QStringLiteral("未配置话术分类"));
        return;
    }
    if (!m_manager.acquireSessionLock(key))
        return;
    status(tr(m_row.scanningText));
    const quint64 run = m_manager.currentRun();
    if (!m_row.activateBeforeCapture || WindowManager::isForegroundInWindowTree(window)) {
        capture(window, run);
        return;
    }
    if (!h->activateWindow(window)) {
        qWarning().noquote() << m_row.activationLog;
        status(tr("无法激活窗口，本轮跳过"));
        release();
        return;
    }
    if (m_row.captureDelayMs <= 0) {
        capture(window, run);
        return;
    }
    p::current().clock().singleShot(m_row.captureDelayMs, this, [this, window, run] {
        if (m_manager.isCurrentRun(run))
            capture(window, run);
    });
}

void VisionListCycle::capture(WindowId window, quint64 run)
{
    if (!m_manager.isCurrentRun(run))
        return;
    if (!handler()) {
        release();
        return;
    }
    const QImage image = m_hooks.capture ? m_hooks.capture(window) : ScreenCaptureManager().captureWindow(window);
    if (image.isNull()) {
        m_manager.emitError(m_row.key, tr(m_row.captureFailText));
        release();
        return;
    }
    const qint64 generation = m_generation->fetch_add(1) + 1;
    const QSize size = image.size();
    const auto detect = m_hooks.detect;
    const QString key = m_row.key;
    awaitVision<QList<Candidate>>(
        m_row.resultTag, window, generation,
        [image, detect, key](const CancelToken *token, qint64 generation, QString *error) {
            if (detect)
                return detect(image, key, token, generation);
            return VisionExtractClient::detectUnreadSessions(image, key, QStringList(), error, nullptr, token,
                                                             generation);
        },
        [this, window, size](const QList<Candidate> &found) { onDetected(found, window, size); });
}

void VisionListCycle::onDetected(const QList<Candidate> &found, WindowId window, const QSize &size)
{
    const QString &key = m_row.key;
    VisionListHandler *h = handler();
    if (!h || m_manager.isSending()) {
        status(tr("扫描已跳过"));
        release();
        return;
    }
    // Only candidates whose point lies in the conversation list are clicked.
    const QList<Candidate> kept = candidatesInList(eligibleCandidates(key, found), size, h->chatListArea(window));
    if (kept.isEmpty()) {
        if (m_row.nothingNewLiteral)
            m_manager.emitDetectionStatus(key, QStringLiteral("未见新消息"));
        else
            status(tr("未见新消息"));
        if (m_row.cooldown == Row::Cooldown::OnFailure)
            h->startCooldown();
        release();
        return;
    }
    if (m_row.countStatus)
        status(QStringLiteral("检测到 %1 条消息").arg(kept.size()));
    const quint64 run = m_manager.currentRun();
    const bool clicked = h->clickAtWindowPoint(window, *clickPoint(kept.first(), size));
    if (!m_manager.isCurrentRun(run))
        return;
    if (!clicked) {
        m_manager.emitError(key, tr(m_row.clickFailText));
        if (m_row.cooldown == Row::Cooldown::OnFailure)
            h->startCooldown();
        release();
        return;
    }
    if (m_row.cooldown == Row::Cooldown::AfterClick)
        h->startCooldown();
    if (!hasReplyCategory()) {
        m_manager.emitError(key, QStringLiteral("未配置话术分类"));
        if (m_row.cooldown == Row::Cooldown::OnFailure)
            h->startCooldown();
        release();
        return;
    }
    m_manager.setSending(true);
    if (m_row.directScan)
        m_manager.setAgisoVisionRead(true);
    const int delay = m_row.replyDelayFromSetting ? qMax(m_row.replyDelayMinMs, m_manager.postClickWaitMs(key))
                                                  : kReplyDelayMs;
    const QString title = kept.first().title.trimmed();
    p::current().clock().singleShot(delay, this, [this, window, run, title] { reply(window, run, title); });
}

// ---- reply

void VisionListCycle::reply(WindowId window, quint64 run, const QString &title)
{
    if (!m_manager.isCurrentRun(run))
        return;  // the stop has reset the turn
    if (!handler()) {
        m_manager.setSending(false);
        status(tr("流程已中断"));
        release();
        return;
    }
    m_manager.prepareBoundWindow(m_row.key, window, [this, run, title](bool ok, WindowId bound) {
        if (!m_manager.isCurrentRun(run))
            return;
        if (!ok) {
            m_manager.setSending(false);
            release();
            m_manager.emitError(m_row.key, m_row.bindFailText ? tr(m_row.bindFailText)
                                                              : QStringLiteral("绑定窗口失效或无法激活"));
            return;
        }
        if (m_manager.replyMode(m_row.key) == 1)
            checkOpenedChat(bound, run, title);
        else
            handOver(bound, run);
    });
}

// Matching mode reads the chat to answer it: first make sure the chat that
// opened is the conversation the service pointed at.
void VisionListCycle::checkOpenedChat(WindowId window, quint64 run, const QString &title)
{
    const QImage image = m_hooks.capture ? m_hooks.capture(window) : ScreenCaptureManager().captureWindow(window);
    if (image.isNull()) {
        m_manager.setSending(false);
        m_manager.emitError(m_row.key, tr(m_row.captureFailText));
        release();
        return;
    }
    const auto readChat = m_hooks.readChat;
    const QString key = m_row.key;
    awaitVision<ChatRead>(
        m_row.resultTag, window, m_generation->load(),
        [image, readChat, key](const CancelToken *token, qint64 generation, QString *error) {
            if (readChat)
                return readChat(image, key, token, generation);
            return VisionExtractClient::extractChatContext(image, key, error, token, generation);
        },
        [this, window, run, title](const ChatRead &read) {
            if (!titlesMatch(title, read.chatTitle)) {
                qWarning().noquote() << "[AutoReplyManager] 打开的会话与未读会话不一致，放弃本轮 platform:"
                                     << m_row.key << "titleLength:" << title.size()
                                     << "chatTitleLength:" << read.chatTitle.size();
                m_manager.setSending(false);
                status(tr("打开的会话与未读会话不一致，本轮放弃"));
                if (VisionListHandler *h = handler(); h && m_row.cooldown != Row::Cooldown::None)
                    h->startCooldown();
                release();
                return;
            }
            handOver(window, run);
        });
}

void VisionListCycle::handOver(WindowId window, quint64 run)
{
    VisionListHandler *h = handler();
    if (!h) {
        m_manager.setSending(false);
        release();
        return;
    }
    const WindowId target = h->replyTarget(window);
    const QString key = m_row.key;
    m_manager.selectAndSendAsync(key, target, [this, key, target, run](const Script &script) {
        if (m_manager.isCurrentRun(run))
            m_manager.sendThroughHandler(key, target, script);
    });
}

// ---- completion

void VisionListCycle::onSendCompleted(bool success)
{
    const QString &key = m_row.key;
    VisionListHandler *h = handler();
    if (h)
        h->clearCooldown();
    if (auto *shop = qobject_cast<Alibaba1688AutoReplyHandler *>(h))
        shop->clearClickState();
    if (m_row.directScan)
        m_manager.setAgisoVisionRead(false);
    const QString sessionKey = std::exchange(m_pendingSessionKey, QString());
    const QString contextKey = std::exchange(m_pendingContextKey, QString());
    if (auto *agiso = qobject_cast<AgisoAutoReplyHandler *>(h); agiso && success && !sessionKey.isEmpty())
        agiso->markSessionHandled(sessionKey, contextKey);
    if (!success) {
        qWarning().noquote() << m_row.sendFailLog;
        emit m_manager.autoReplySent(key, false, QStringLiteral("发送失败"));
        if (m_row.cooldown == Row::Cooldown::OnFailure && h)
            h->startCooldown();
        if (m_row.followUp == Row::FollowUp::None)
            status(tr("回复失败"));
        release();
        return;
    }
    m_manager.noteReplySent(key);
    emit m_manager.autoReplySent(key, true, QStringLiteral("发送成功"));
    if (m_row.followUp == Row::FollowUp::None) {
        status(tr("回复成功"));
        release();
        return;
    }
    const bool yield = m_row.followUp == Row::FollowUp::FirstRow || m_manager.isYieldPending(key);
    const quint64 run = m_manager.currentRun();
    p::current().clock().singleShot(kFollowUpDelayMs, this, [this, run, yield] { followUp(run, yield); });
}

void VisionListCycle::followUp(quint64 run, bool yield)
{
    if (!m_manager.isCurrentRun(run))
        return;
    VisionListHandler *h = handler();
    if (!h) {
        release();
        return;
    }
    if (!m_manager.continueTurn(m_row.key))
        return;
    bool restored = false;
    if (const WindowId window = h->findMainWindow(&restored))
        h->clickFirstConversation(window);
    if (yield) {
        release();
        return;
    }
    p::current().clock().singleShot(kRecheckDelayMs, this, [this, run] {
        if (!m_manager.isCurrentRun(run))
            return;
        const qint64 before = m_generation->load();
        visit();
        // A new scan keeps the lock; a gated visit gives it back.
        if (m_generation->load() == before && m_manager.sessionLockPlatform() == m_row.key
            && !m_manager.isSending() && !hasPendingRequest())
            release();
    });
}

// ---- the Agiso assistant's scanned sessions

void VisionListCycle::directPath(AgisoAutoReplyHandler *h, WindowId window, const QList<AgisoPendingSession> &sessions)
{
    const QString &key = m_row.key;
    const AgisoPendingSession *chosen = nullptr;
    for (const AgisoPendingSession &s : sessions) {
        if (h->shouldReplySession(AgisoAutoReplyHandler::sessionKey(s), QString())) {
            chosen = &s;
            break;
        }
    }
    if (!chosen) {
        status(tr("待回复会话已处理过"));
        return;
    }
    const AgisoPendingSession session = *chosen;
    status(tr("检测到待回复：%1").arg(session.nickname));
    if (!hasReplyCategory()) {
        qWarning().noquote() << "[AutoReplyManager] Agiso：未配置话术分类";
        m_manager.emitError(key, QStringLiteral("未配置话术分类"));
        return;
    }
    const quint64 run = m_manager.currentRun();
    m_manager.setAgisoVisionRead(false);
    const bool clicked = h->clickSession(window, session);
    if (!m_manager.isCurrentRun(run))
        return;
    if (!clicked) {
        m_manager.emitError(key, tr("点击会话失败"));
        return;
    }
    if (!m_manager.acquireSessionLock(key))
        return;
    m_manager.setSending(true);
    p::current().clock().singleShot(m_manager.postClickWaitMs(key), this,
                                    [this, window, session, run] { verifySession(window, session, run); });
}

void VisionListCycle::verifySession(WindowId window, const AgisoPendingSession &session, quint64 run)
{
    if (!m_manager.isCurrentRun(run))
        return;
    auto *h = qobject_cast<AgisoAutoReplyHandler *>(handler());
    if (!h) {
        m_manager.setSending(false);
        release();
        return;
    }
    if (!p::current().windows().isWindow(window)) {
        m_manager.setSending(false);
        release();
        m_manager.emitError(m_row.key, tr("窗口已关闭"));
        return;
    }
    m_manager.prepareBoundWindow(m_row.key, window, [this, session, run](bool ok, WindowId bound) {
        if (!m_manager.isCurrentRun(run))
            return;
        auto *h = qobject_cast<AgisoAutoReplyHandler *>(handler());
        if (!ok || !h) {
            m_manager.setSending(false);
            release();
            m_manager.emitError(m_row.key, tr(m_row.bindFailText));
            return;
        }
        const AssistChatMessage chat = h->readChatContext(bound);
        if (!AgisoAutoReplyHandler::verifySessionSwitch(session, chat)) {
            // Lengths only: chat texts and names stay out of the log.
            qWarning().noquote() << "[AutoReplyManager] Agiso 切会话校验失败，当前聊天区疑似不是目标待回复会话"
                                 << "targetNicknameLength=" << session.nickname.size()
                                 << "rawTexts=" << chat.rawTexts.size();
            m_manager.setSending(false);
            release();
            status(tr("切换待回复会话失败，本轮跳过"));
            return;
        }
        const QString sessionKey = AgisoAutoReplyHandler::sessionKey(session);
        const QString fingerprint = AgisoAutoReplyHandler::contextFingerprint(chat);
        if (!h->shouldReplySession(sessionKey, fingerprint)) {
            m_manager.setSending(false);
            release();
            status(tr("会话已处理，等待新消息"));
            return;
        }
        m_pendingSessionKey = sessionKey;
        m_pendingContextKey = fingerprint;
        handOver(bound, run);
    });
}
