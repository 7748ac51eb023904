#include "autoreply/VisionReplyChain.h"

#include "ai/ScreenCaptureManager.h"
#include "autoreply/AgisoAutoReplyHandler.h"
#include "autoreply/AutoReplyManager.h"
#include "autoreply/QQAutoReplyHandler.h"
#include "autoreply/VisionListHandler.h"
#include "autoreply/WeChatAutoReplyHandler.h"
#include "platform/Platform.h"
#include "sending/WindowManager.h"

#include <QDebug>
#include <QRandomGenerator>

#include <cmath>
#include <utility>

namespace p = tivra::platform;

// What the clients' chains differ in.
struct VisionReplyChain::Row
{
    enum class Cooldown { AfterClick, OnFailure, None };
    using Gate = bool (VisionReplyChain::*)(VisionListHandler *);
    using FirstLook = bool (VisionReplyChain::*)(VisionListHandler *, WindowId, quint64);
    using BeforeCapture = void (VisionReplyChain::*)(VisionListHandler *, WindowId);
    using Then = void (VisionReplyChain::*)(VisionListHandler *, WindowId, quint64, std::function<void()>);
    using BeforeLock = bool (VisionReplyChain::*)(VisionListHandler *, WindowId);

    QString key;
    QStringList exclusions;            // title prefixes never answered
    bool needsBadge = false;           // a candidate without an unread badge is passed over
    bool sendExclusions = false;       // the service is told the exclusions too
    bool cooldownGate = false;         // the visit waits for the handler's cool-down
    Gate gate = nullptr;               // a further gate of the visit
    bool missingWindowIsError = false;
    const char *missingWindowText = "";  // literal error, or a status (tr)
    BeforeLock beforeLock = nullptr;   // a path of its own before the lock (true: taken)
    bool categoryBeforeCapture = false;  // nothing is captured without a reply category
    const char *scanningText = QT_TRANSLATE_NOOP("VisionReplyChain", "正在扫描…");
    FirstLook firstLook = nullptr;     // a look before the scan (true: it goes on by itself)
    bool activateBeforeCapture = true;
    const char *activationLog = "";
    int foregroundDelayMs = 0;         // before the capture of a window already in front
    int activatedDelayMs = 0;          // before the capture after an activation
    BeforeCapture beforeCapture = nullptr;
    const char *captureFailText = "";  // (tr)
    const char *resultTag = "";
    Then onNothingNew = nullptr;       // after a scan that found nothing to click
    const char *filteredOutText = nullptr;  // (tr) candidates found, none usable; null: "nothing new"
    bool randomPick = false;           // one usable candidate at random, else the first
    bool countStatus = true;           // "检测到 %1 条消息"
    const char *clickFailText = "";    // (tr)
    Cooldown cooldown = Cooldown::None;
    bool replyDelayFromSetting = false;
    int replyDelayMinMs = VisionReplyChain::kReplyDelayMs;  // with the setting
    bool bindBeforeReply = true;       // the bound window is checked and raised before the reply
    const char *bindFailText = nullptr;  // (tr); null: the literal "绑定窗口失效或无法激活"
    bool readsChat = true;             // matching mode reads the opened conversation first
    const char *readTag = nullptr;     // null: resultTag
    const char *readCaptureFailText = nullptr;  // (tr); null: captureFailText
    bool retryEmptyRead = false;       // an empty read: one re-click and a second read
    bool handsOverMessages = false;    // the customer's messages of the read go to reply selection
    Then afterReply = nullptr;         // the client's list put back after a reply
    bool alwaysYield = false;          // never looks again right after a reply
    bool restoreOnFailure = false;     // a failed send also puts the list back
    const char *sendFailLog = "";
    bool directScan = false;           // the Agiso assistant's own session scan
};

const QList<VisionReplyChain::Row> &VisionReplyChain::rows()
{
    static const QList<Row> table = [] {
        Row wechat;
        wechat.key = QStringLiteral("wechat");
        wechat.exclusions = {QStringLiteral("公众号"), QStringLiteral("服务号"),       QStringLiteral("订阅号"),
                             QStringLiteral("微信支付"), QStringLiteral("文件传输助手"), QStringLiteral("微信团队")};
        wechat.needsBadge = true;
        wechat.cooldownGate = true;
        wechat.gate = &VisionReplyChain::weChatGate;
        wechat.missingWindowIsError = true;
        wechat.missingWindowText = "自动回复需要微信窗口可见";
        wechat.activationLog = "[AutoReplyManager] 无法将微信窗口拉到前台，跳过本轮";
        wechat.foregroundDelayMs = 300;
        wechat.activatedDelayMs = 500;
        wechat.captureFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "微信截图失败，无法执行AI未读检测");
        wechat.resultTag = "[wechat_ai_detect_unread]";
        wechat.onNothingNew = &VisionReplyChain::weChatHighlightedRow;
        wechat.clickFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "AI点击微信未读会话失败");
        wechat.cooldown = Row::Cooldown::OnFailure;
        wechat.readsChat = false;  // reply selection reads WeChat from a screenshot
        wechat.afterReply = &VisionReplyChain::restoreRememberedRow;
        wechat.sendFailLog = "[AutoReplyManager] 微信自动回复发送失败";

        Row ding;
        ding.key = QStringLiteral("dingtalk");
        ding.exclusions = {QStringLiteral("钉钉服务助手"), QStringLiteral("工作通知"), QStringLiteral("日志"),
                           QStringLiteral("审批"), QStringLiteral("打卡")};
        ding.cooldownGate = true;
        ding.missingWindowIsError = true;
        ding.missingWindowText = "自动回复需要钉钉窗口可见";
        ding.activationLog = "[AutoReplyManager] 无法将钉钉窗口拉到前台，跳过本轮";
        ding.captureFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "钉钉截图失败，无法执行AI未读检测");
        ding.resultTag = "[dingtalk_ai_detect_unread]";
        ding.clickFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "AI点击钉钉未读会话失败");
        ding.cooldown = Row::Cooldown::AfterClick;
        ding.afterReply = &VisionReplyChain::restoreFirstRow;
        ding.alwaysYield = true;
        ding.sendFailLog = "[AutoReplyManager] 钉钉自动回复发送失败";

        Row wecom;
        wecom.key = QStringLiteral("wecom");
        wecom.exclusions = {QStringLiteral("工作台"), QStringLiteral("企业微信"), QStringLiteral("系统通知"),
                            QStringLiteral("微盘"),   QStringLiteral("邮件"),     QStringLiteral("日程"),
                            QStringLiteral("审批")};
        wecom.cooldownGate = true;
        wecom.missingWindowText = QT_TRANSLATE_NOOP("VisionReplyChain", "未找到企业微信窗口");
        wecom.activationLog = "[AutoReplyManager] 无法将企业微信窗口拉到前台，跳过本轮";
        wecom.captureFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "企业微信截图失败，无法执行AI未读检测");
        wecom.resultTag = "[wecom_ai_detect_unread]";
        wecom.clickFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "AI点击企业微信未读会话失败");
        wecom.cooldown = Row::Cooldown::OnFailure;
        wecom.afterReply = &VisionReplyChain::restoreFirstRow;
        wecom.sendFailLog = "[AutoReplyManager] 企业微信自动回复发送失败";

        Row shop;
        shop.key = QStringLiteral("alibaba1688");
        shop.missingWindowIsError = true;
        shop.missingWindowText = "自动回复需要1688接待窗口可见";
        shop.activationLog = "[AutoReplyManager] 无法将1688窗口拉到前台，跳过本轮";
        shop.activatedDelayMs = 500;
        shop.captureFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "1688截图失败，无法执行AI未读检测");
        shop.resultTag = "[alibaba1688_ai_detect_unread]";
        shop.clickFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "AI点击1688未读会话失败");
        shop.replyDelayFromSetting = true;
        shop.sendFailLog = "[AutoReplyManager] 1688自动回复发送失败";

        Row agiso;
        agiso.key = QStringLiteral("agiso_pdd");
        agiso.missingWindowText = QT_TRANSLATE_NOOP("VisionReplyChain", "未检测到拼多多自动发货助手窗口");
        agiso.beforeLock = &VisionReplyChain::agisoDirectScan;
        agiso.categoryBeforeCapture = true;
        agiso.scanningText = QT_TRANSLATE_NOOP("VisionReplyChain", "UIA扫描失败，切换AI识别未读");
        agiso.activateBeforeCapture = false;
        agiso.captureFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "UIA扫描失败，且截图失败");
        agiso.resultTag = "[agiso_ai_detect_unread]";
        agiso.countStatus = false;
        agiso.clickFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "AI点击未读会话失败");
        agiso.replyDelayFromSetting = true;
        agiso.replyDelayMinMs = 0;
        agiso.bindFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "无法激活发货助手窗口");
        agiso.sendFailLog = "[AutoReplyManager] Agiso自动回复发送失败";
        agiso.directScan = true;

        Row qq;
        qq.key = QStringLiteral("qq");
        qq.exclusions = QQAutoReplyHandler::exclusionTitles();
        qq.sendExclusions = true;
        qq.cooldownGate = true;
        qq.missingWindowIsError = true;
        qq.missingWindowText = "自动回复需要QQ窗口可见";
        qq.firstLook = &VisionReplyChain::qqFirstLook;
        qq.activationLog = "[AutoReplyManager] 无法将QQ窗口拉到前台，跳过本轮";
        qq.activatedDelayMs = 500;
        qq.beforeCapture = &VisionReplyChain::qqBeforeCapture;
        qq.captureFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "QQ截图失败，无法执行AI未读检测");
        qq.resultTag = "[qq_ai_detect_unread]";
        qq.filteredOutText = QT_TRANSLATE_NOOP("VisionReplyChain", "未见可处理新消息");
        qq.randomPick = true;
        qq.countStatus = false;
        qq.clickFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "AI兜底点击未读会话失败");
        qq.cooldown = Row::Cooldown::AfterClick;
        qq.bindBeforeReply = false;
        qq.readTag = "[qq_ai_extract_chat_context]";
        qq.readCaptureFailText = QT_TRANSLATE_NOOP("VisionReplyChain", "QQ截图失败，无法执行AI兜底");
        qq.retryEmptyRead = true;
        qq.handsOverMessages = true;
        qq.afterReply = &VisionReplyChain::restoreListBase;
        qq.restoreOnFailure = true;
        qq.sendFailLog = "[AutoReplyManager] QQ自动回复发送失败";
        return QList<Row>{wechat, ding, wecom, shop, agiso, qq};
    }();
    return table;
}

const VisionReplyChain::Row &VisionReplyChain::rowOf(const QString &key)
{
    for (const Row &row : rows()) {
        if (row.key == key)
            return row;
    }
    return rows().first();
}

namespace {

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

VisionReplyChain::VisionReplyChain(AutoReplyManager &manager, const QString &key, Hooks hooks)
    : ClientReplyStep(manager, key)
    , m_row(rowOf(key))
    , m_hooks(std::move(hooks))
{
    Q_ASSERT(isChainPlatform(key));
    connect(&manager, &AutoReplyManager::statusChanged, this, [this](bool running) {
        if (!running) {
            m_firstCheckRunning = false;
            m_rememberedRowValid = false;
        }
    });
}

VisionReplyChain::~VisionReplyChain()
{
    finishPending();
}

bool VisionReplyChain::isChainPlatform(const QString &key)
{
    for (const Row &row : rows()) {
        if (row.key == key)
            return true;
    }
    return false;
}

// ---- pure pieces

QList<VisionReplyChain::Candidate> VisionReplyChain::eligibleCandidates(const QString &key,
                                                                        const QList<Candidate> &candidates)
{
    const Row &row = rowOf(key);
    QList<Candidate> kept;
    for (const Candidate &c : candidates) {
        const QString title = c.title.trimmed();
        if (title.isEmpty() || c.isSystemSession || (row.needsBadge && c.unreadCountText.trimmed().isEmpty()))
            continue;
        bool excluded = false;
        for (const QString &prefix : row.exclusions)
            excluded = excluded || title.startsWith(prefix, Qt::CaseSensitive);
        if (!excluded)
            kept << c;
    }
    return kept;
}

QSize VisionReplyChain::sentImageSize(const QSize &captured)
{
    if (qMax(captured.width(), captured.height()) <= VisionExtractClient::kMaxImageSide)
        return captured;
    return captured.scaled(VisionExtractClient::kMaxImageSide, VisionExtractClient::kMaxImageSide,
                           Qt::KeepAspectRatio);
}

std::optional<QPoint> VisionReplyChain::clickPoint(const Candidate &candidate, const QSize &captured)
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

QList<VisionReplyChain::Candidate> VisionReplyChain::candidatesInList(const QList<Candidate> &candidates,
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

bool VisionReplyChain::titlesMatch(const QString &candidateTitle, const QString &chatTitle)
{
    const QString a = comparableTitle(candidateTitle);
    const QString b = comparableTitle(chatTitle);
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a == b || a.startsWith(b) || b.startsWith(a);
}

QStringList VisionReplyChain::customerMessages(const ChatRead &read)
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

// ---- helpers

VisionListHandler *VisionReplyChain::handler() const
{
    return handlerAs<VisionListHandler>();
}

void VisionReplyChain::release()
{
    if (m_row.directScan)
        m_manager.setAgisoVisionRead(false);
    ClientReplyStep::release();
}

autoreply::Proceed VisionReplyChain::proceed(quint64 run, WindowId window)
{
    return [this, run, window] { return m_manager.isCurrentRun(run) && m_manager.continueTurn(m_key, window); };
}

bool VisionReplyChain::ownsTurn(quint64 run) const
{
    return m_manager.isCurrentRun(run) && m_manager.sessionLockPlatform() == m_key;
}

void VisionReplyChain::wait(int ms, quint64 run, WindowId window, std::function<void()> next)
{
    autoreply::after(this, ms, proceed(run, window), std::move(next), [](bool) {});
}

std::function<QImage(VisionReplyChain::WindowId)> VisionReplyChain::grabber() const
{
    if (m_hooks.capture)
        return m_hooks.capture;
    return [](WindowId window) { return ScreenCaptureManager().captureWindow(window); };
}

bool VisionReplyChain::hasReplyCategory() const
{
    const int mode = m_manager.replyMode(m_key);
    return (mode == 0 && m_manager.platformCategoryId(m_key) >= 1)
           || (mode == 1 && m_manager.aiReplyCategoryId(m_key) >= 1);
}

// ---- visit

void VisionReplyChain::visit()
{
    VisionListHandler *h = handler();
    if (!h || !m_manager.isMonitoring())
        return;
    // A turn of this client under way (a flash's early visit comes during
    // it): one chain at a time; the flash stays pending for the next look.
    if (m_manager.mustWaitForTurn(m_key) || m_manager.sessionLockPlatform() == m_key) {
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
    if (m_row.gate && !(this->*m_row.gate)(h))
        return;
    // Nothing is restored, raised or clicked for a reply that could not be typed.
    if (!m_manager.keyboardFree(m_key))
        return;
    const quint64 run = m_manager.currentRun();
    // A minimised window is restored first; nothing else is touched before
    // the lock is taken.
    h->locateMainWindow([this, run] { return m_manager.isCurrentRun(run) && m_manager.isUserAway(); },
                        [this, run](WindowId window, bool restored) {
                            if (m_manager.isCurrentRun(run))
                                onLocated(window, restored, run);
                        });
}

bool VisionReplyChain::weChatGate(VisionListHandler *h)
{
    const qint64 now = p::current().clock().monotonicMs();
    const bool immediate = m_manager.isWeChatImmediateCheckPending();
    bool flashRecent = false;
    if (m_manager.isWeChatFlashActive()) {
        if (!immediate && m_lastScanMs >= 0 && now - m_lastScanMs < kScanThrottleMs) {
            status(tr("Shell Hook 降频中…"));
            return false;
        }
        flashRecent = true;
    }
    p::Windows &windows = p::current().windows();
    if (const WindowId remembered = h->rememberedMainWindow(); remembered && windows.isWindow(remembered)
        && windows.isVisible(remembered) && windows.isIconic(remembered) && flashRecent && !immediate) {
        status(tr("已最小化，等待新消息提醒…"));
        return false;
    }
    m_manager.clearWeChatImmediateCheck();
    m_lastScanMs = now;
    return true;
}

void VisionReplyChain::onLocated(WindowId window, bool restored, quint64 run)
{
    VisionListHandler *h = handler();
    if (!h)
        return;
    if (!window) {
        if (!m_manager.isUserAway())
            return;  // the user came back during the restore: the next visit says so
        if (m_row.missingWindowIsError)
            m_manager.emitError(m_key, QString::fromUtf8(m_row.missingWindowText));
        else
            status(tr(m_row.missingWindowText));
        return;
    }
    if (m_row.beforeLock && (this->*m_row.beforeLock)(h, window))
        return;
    // Without a category nothing could be answered: nothing is captured either.
    if (m_row.categoryBeforeCapture && !hasReplyCategory()) {
        m_manager.emitError(m_key, QStringLiteral("未配置话术分类"));
        return;
    }
    // Another look of this client took the turn during the restore.
    if (m_manager.sessionLockPlatform() == m_key || !m_manager.acquireSessionLock(m_key))
        return;
    status(tr(m_row.scanningText));
    m_rememberedRowValid = false;
    if (m_row.firstLook && (this->*m_row.firstLook)(h, window, run))
        return;
    bringForward(window, restored, run);
}

void VisionReplyChain::bringForward(WindowId window, bool restored, quint64 run)
{
    VisionListHandler *h = handler();
    if (!h) {
        release();
        return;
    }
    if (!m_row.activateBeforeCapture) {
        capture(window, run);
        return;
    }
    if (!restored && !p::current().windows().isIconic(window) && WindowManager::isForegroundInWindowTree(window)) {
        wait(m_row.foregroundDelayMs, run, window, [this, window, run] { capture(window, run); });
        return;
    }
    h->activateWindow(window, proceed(run, window), [this, window, run](bool activated) {
        if (!ownsTurn(run))
            return;  // stopped, or given up on the way
        if (!activated) {
            qWarning().noquote() << m_row.activationLog;
            status(tr("无法激活窗口，本轮跳过"));
            release();
            return;
        }
        wait(m_row.activatedDelayMs, run, window, [this, window, run] { capture(window, run); });
    });
}

// QQ may show a conversation rather than its list: its first visit after
// it was switched on clicks the first row before it looks for unread ones.
bool VisionReplyChain::qqFirstLook(VisionListHandler *h, WindowId window, quint64 run)
{
    if (!m_manager.isQQFirstCheckPending())
        return false;
    m_manager.clearQQFirstCheck();
    m_firstCheckRunning = true;
    const auto firstCheck = [this, window, run] {
        VisionListHandler *h = handler();
        if (!h || !p::current().windows().isWindow(window)) {
            m_firstCheckRunning = false;
            release();
            return;
        }
        qWarning().noquote() << "[AutoReplyManager] QQ首次检测：无法判定列表/聊天态(UIA)，尝试第一条会话行 Invoke/点击拉回后扫描未读";
        h->clickFirstConversation(window, proceed(run, window), [this, window, run](bool) {
            if (!ownsTurn(run)) {
                m_firstCheckRunning = false;
                return;
            }
            wait(kFirstRowSettleMs, run, window, [this, window, run] {
                m_firstCheckRunning = false;
                capture(window, run);
            });
        });
    };
    const auto afterActivation = [this, window, run, firstCheck](bool) {
        if (!ownsTurn(run)) {
            m_firstCheckRunning = false;
            return;
        }
        wait(kFirstCheckDelayMs, run, window, firstCheck);
    };
    if (WindowManager::isForegroundInWindowTree(window))
        afterActivation(true);
    else
        h->activateWindow(window, proceed(run, window), afterActivation);
    return true;
}

// ---- detection

void VisionReplyChain::qqBeforeCapture(VisionListHandler *h, WindowId window)
{
    auto *qq = qobject_cast<QQAutoReplyHandler *>(h);
    if (qq && qq->uiaUnreadCapability(window)) {
        // Recorded as readable by an earlier build: the reading finds nothing here.
        qq->scanUnreadConversations(window);
        qq->setUiaUnreadCapability(window, false);
    }
    status(tr("UIA不可用，切换AI识别..."));
}

void VisionReplyChain::capture(WindowId window, quint64 run)
{
    if (!m_manager.isCurrentRun(run))
        return;
    VisionListHandler *h = handler();
    if (!h || !p::current().windows().isWindow(window)) {
        release();
        return;
    }
    if (m_row.beforeCapture)
        (this->*m_row.beforeCapture)(h, window);
    // Reading a whole window from the display server and the read itself
    // take their time: both run on the thread pool.
    struct Scan
    {
        bool captured = false;
        QSize size;
        QList<Candidate> found;
    };
    const qint64 generation = m_generation->fetch_add(1) + 1;
    const auto grab = grabber();
    const auto detect = m_hooks.detect;
    const QString key = m_key;
    const QStringList exclusions = m_row.sendExclusions ? m_row.exclusions : QStringList();
    awaitVision<Scan>(
        m_row.resultTag, window, generation,
        [grab, window, detect, key, exclusions](const CancelToken *token, qint64 generation, QString *error) {
            Scan scan;
            const QImage image = grab(window);
            if (image.isNull())
                return scan;
            scan.captured = true;
            scan.size = image.size();
            scan.found = detect ? detect(image, key, exclusions, token, generation)
                                : VisionExtractClient::detectUnreadSessions(image, key, exclusions, error, nullptr,
                                                                            token, generation);
            return scan;
        },
        [this, window](const Scan &scan) {
            if (!scan.captured) {
                m_manager.emitError(m_key, tr(m_row.captureFailText));
                release();
                return;
            }
            onDetected(scan.found, window, scan.size);
        });
}

void VisionReplyChain::onDetected(const QList<Candidate> &found, WindowId window, const QSize &size)
{
    VisionListHandler *h = handler();
    if (!h || m_manager.isSending()) {
        status(tr("扫描已跳过"));
        release();
        return;
    }
    const quint64 run = m_manager.currentRun();
    // Only candidates whose point lies in the conversation list are clicked.
    const QList<Candidate> kept =
        candidatesInList(eligibleCandidates(m_key, found), size, h->chatListArea(window));
    if (kept.isEmpty()) {
        if (!found.isEmpty() && m_row.filteredOutText) {
            status(tr(m_row.filteredOutText));
            release();
            return;
        }
        nothingNew(h, window, run);
        return;
    }
    if (m_row.countStatus)
        status(tr("检测到 %1 条消息").arg(kept.size()));
    // Another program may have taken the keyboard while the service looked.
    if (!m_manager.keyboardFree(m_key)) {
        release();
        return;
    }
    const int index = m_row.randomPick && kept.size() > 1
                          ? int(QRandomGenerator::global()->bounded(quint32(kept.size())))
                          : 0;
    const Candidate &chosen = kept.at(index);
    const QString title = chosen.title.trimmed();
    const QPoint point = *clickPoint(chosen, size);
    h->setConversation(QString());  // until the click opened it
    h->clickConversation(window, point, title, proceed(run, window), [this, window, run, title, point](bool clicked) {
        onClicked(clicked, window, run, title, point);
    });
}

void VisionReplyChain::nothingNew(VisionListHandler *h, WindowId window, quint64 run)
{
    nothingNewStatus(tr("未见新消息"));
    if (m_row.cooldown == Row::Cooldown::OnFailure)
        h->startCooldown();
    if (!m_row.onNothingNew) {
        release();
        return;
    }
    (this->*m_row.onNothingNew)(h, window, run, [this, run] {
        if (ownsTurn(run))
            release();
    });
}

// WeChat marks the conversation it wants answered green: clicked when the
// service saw nothing.
void VisionReplyChain::weChatHighlightedRow(VisionListHandler *h, WindowId window, quint64 run,
                                            std::function<void()> then)
{
    if (!qobject_cast<WeChatAutoReplyHandler *>(h)) {
        then();
        return;
    }
    // The capture runs on the thread pool; the click that may follow asks
    // the turn again first. A turn given up meanwhile has released itself.
    const auto grab = grabber();
    awaitVision<QImage>(
        "[wechat_highlighted_row]", window, m_generation->fetch_add(1) + 1,
        [grab, window](const CancelToken *, qint64, QString *) { return grab(window); },
        [this, window, run, then](const QImage &image) {
            auto *weChat = qobject_cast<WeChatAutoReplyHandler *>(handler());
            if (!weChat || image.isNull()) {
                then();
                return;
            }
            weChat->clickHighlightedRow(window, image, proceed(run, window), [then](bool) { then(); });
        });
}

void VisionReplyChain::onClicked(bool clicked, WindowId window, quint64 run, const QString &title, QPoint point)
{
    if (!ownsTurn(run))
        return;  // stopped, or given up before the click
    VisionListHandler *h = handler();
    if (!h) {
        release();
        return;
    }
    if (!clicked) {
        m_manager.emitError(m_key, tr(m_row.clickFailText));
        if (m_row.cooldown == Row::Cooldown::OnFailure)
            h->startCooldown();
        release();
        return;
    }
    if (m_row.cooldown == Row::Cooldown::AfterClick)
        h->startCooldown();
    // The reply goes into the chat of the row it clicked.
    h->setConversation(title);
    m_rememberedRowValid = true;
    m_rememberedRowPoint = point;
    if (!hasReplyCategory()) {
        m_rememberedRowValid = false;
        m_manager.emitError(m_key, QStringLiteral("未配置话术分类"));
        if (m_row.cooldown == Row::Cooldown::OnFailure)
            h->startCooldown();
        release();
        return;
    }
    m_manager.setSending(true);
    if (m_row.directScan)
        m_manager.setAgisoVisionRead(true);
    const int delay = m_row.replyDelayFromSetting ? qMax(m_row.replyDelayMinMs, m_manager.postClickWaitMs(m_key))
                                                  : kReplyDelayMs;
    wait(delay, run, window, [this, window, run, title, point] { reply(window, run, title, point); });
}

// ---- reply

void VisionReplyChain::reply(WindowId window, quint64 run, const QString &title, QPoint point)
{
    if (!handler()) {
        m_rememberedRowValid = false;
        m_manager.setSending(false);
        status(tr("流程已中断"));
        release();
        return;
    }
    if (!m_row.bindBeforeReply) {
        readOrHandOver(window, run, title, point);
        return;
    }
    m_manager.prepareBoundWindow(m_key, window, [this, run, title, point](bool ok, WindowId bound) {
        if (!m_manager.isCurrentRun(run))
            return;
        if (!ok) {
            m_rememberedRowValid = false;
            m_manager.setSending(false);
            release();
            m_manager.emitError(m_key, m_row.bindFailText ? tr(m_row.bindFailText)
                                                          : QStringLiteral("绑定窗口失效或无法激活"));
            return;
        }
        readOrHandOver(bound, run, title, point);
    });
}

void VisionReplyChain::readOrHandOver(WindowId window, quint64 run, const QString &title, QPoint point)
{
    if (!m_row.readsChat || m_manager.replyMode(m_key) != 1) {
        handOver(window, run, QStringList(), QString());
        return;
    }
    if (auto *qq = qobject_cast<QQAutoReplyHandler *>(handler()); qq && qq->uiaChatCapability(window)) {
        qq->readChatContext(window, 3);
        qq->setUiaChatCapability(window, false);
    }
    readChat(window, run, title, point, 0);
}

// Matching mode reads the chat to answer it: first make sure the chat that
// opened is the conversation the service pointed at.
void VisionReplyChain::readChat(WindowId window, quint64 run, const QString &title, QPoint point, int attempt)
{
    if (!handler()) {
        m_manager.setSending(false);
        release();
        return;
    }
    // The capture runs on the thread pool with the read.
    struct Read
    {
        bool captured = false;
        ChatRead read;
    };
    const auto grab = grabber();
    const auto readHook = m_hooks.readChat;
    const QString key = m_key;
    awaitVision<Read>(
        m_row.readTag ? m_row.readTag : m_row.resultTag, window, m_generation->load(),
        [grab, window, readHook, key](const CancelToken *token, qint64 generation, QString *error) {
            Read answer;
            const QImage image = grab(window);
            if (image.isNull())
                return answer;
            answer.captured = true;
            answer.read = readHook ? readHook(image, key, token, generation)
                                   : VisionExtractClient::extractChatContext(image, key, error, token, generation);
            return answer;
        },
        [=](const Read &answer) {
            if (!answer.captured) {
                m_manager.emitError(m_key, tr(m_row.readCaptureFailText ? m_row.readCaptureFailText
                                                                        : m_row.captureFailText));
                endWithoutReply(window, run);
                return;
            }
            onRead(answer.read, window, run, title, point, attempt);
        });
}

void VisionReplyChain::onRead(const ChatRead &read, WindowId window, quint64 run, const QString &title, QPoint point,
                              int attempt)
{
    VisionListHandler *h = handler();
    if (!h || !p::current().windows().isWindow(window)) {
        m_manager.setSending(false);
        release();
        return;
    }
    if (m_row.retryEmptyRead && read.messages.isEmpty()) {
        const auto unreadable = [this, window, run] {
            m_manager.emitError(m_key, tr("AI未能识别到QQ聊天上下文"));
            endWithoutReply(window, run);
        };
        if (attempt > 0 || point.x() < 0 || point.y() < 0) {
            unreadable();
            return;
        }
        h->clickConversation(window, point, title, proceed(run, window),
                             [this, window, run, title, point, unreadable](bool clicked) {
                                 if (!ownsTurn(run))
                                     return;
                                 if (!clicked) {
                                     unreadable();
                                     return;
                                 }
                                 wait(kReadRetryDelayMs, run, window,
                                      [=] { readChat(window, run, title, point, 1); });
                             });
        return;
    }
    // The reply goes into whatever conversation is open: it must be the one
    // the service pointed at.
    if (!titlesMatch(title, read.chatTitle)) {
        qWarning().noquote() << "[AutoReplyManager] 打开的会话与未读会话不一致，放弃本轮 platform:" << m_key
                             << "titleLength:" << title.size() << "chatTitleLength:" << read.chatTitle.size();
        status(tr("打开的会话与未读会话不一致，本轮放弃"));
        if (m_row.cooldown != Row::Cooldown::None)
            h->startCooldown();
        endWithoutReply(window, run);
        return;
    }
    if (!m_row.handsOverMessages) {
        handOver(window, run, QStringList(), QString());
        return;
    }
    const QStringList messages = customerMessages(read);
    if (messages.isEmpty()) {
        m_manager.emitError(m_key, tr("AI未识别到对方待回复消息"));
        endWithoutReply(window, run);
        return;
    }
    handOver(window, run, messages, read.fullContext);
}

// Ends a turn after sending was switched on: the client's view put back
// where it needs it, the lock free.
void VisionReplyChain::endWithoutReply(WindowId window, quint64 run)
{
    m_manager.setSending(false);
    VisionListHandler *h = handler();
    if (!h || !window) {
        release();
        return;
    }
    h->restoreAfterNoReply(window, proceed(run, window), [this, run] {
        if (ownsTurn(run))
            release();
    });
}

void VisionReplyChain::handOver(WindowId window, quint64 run, const QStringList &messages, const QString &context)
{
    VisionListHandler *h = handler();
    // A keyboard taken since the row was clicked: the sender would click
    // into the input and then find it cannot type.
    if (!h || !m_manager.keyboardFree(m_key)) {
        m_rememberedRowValid = false;
        m_manager.setSending(false);
        release();
        return;
    }
    const WindowId target = h->replyTarget(window);
    const QString key = m_key;
    m_manager.selectAndSendAsync(
        key, target,
        [this, key, target, run](const Script &script) {
            if (m_manager.isCurrentRun(run) && handler())
                m_manager.sendThroughHandler(key, target, script);
        },
        messages, context);
}

// ---- completion

void VisionReplyChain::onSendCompleted(bool success)
{
    VisionListHandler *h = handler();
    if (h) {
        h->resetAfterSend();
        h->setConversation(QString());  // the next turn names the chat it opens
    }
    if (m_row.directScan)
        m_manager.setAgisoVisionRead(false);
    const QString sessionKey = std::exchange(m_pendingSessionKey, QString());
    const QString contextKey = std::exchange(m_pendingContextKey, QString());
    if (auto *agiso = qobject_cast<AgisoAutoReplyHandler *>(h); agiso && success && !sessionKey.isEmpty())
        agiso->markSessionHandled(sessionKey, contextKey);
    const quint64 run = m_manager.currentRun();
    if (!success) {
        m_rememberedRowValid = false;
        qWarning().noquote() << m_row.sendFailLog;
        emit m_manager.autoReplySent(m_key, false, QStringLiteral("发送失败"));
        status(m_manager.lastReplyFailure());
        if (h && m_row.cooldown == Row::Cooldown::OnFailure)
            h->startCooldown();
        if (h && m_row.restoreOnFailure && m_row.afterReply && m_manager.isUserAway()) {
            (this->*m_row.afterReply)(h, 0, run, [this, run] {
                if (ownsTurn(run))
                    release();
            });
            return;
        }
        release();
        return;
    }
    m_manager.noteReplySent(m_key);
    emit m_manager.autoReplySent(m_key, true, QStringLiteral("发送成功"));
    status(tr("回复成功"));
    if (!m_row.afterReply) {
        release();
        return;
    }
    const bool yield = m_row.alwaysYield || m_manager.isYieldPending(m_key);
    wait(kFollowUpDelayMs, run, 0, [this, run, yield] { followUp(run, yield); });
}

void VisionReplyChain::followUp(quint64 run, bool yield)
{
    VisionListHandler *h = handler();
    if (!h) {
        m_rememberedRowValid = false;
        release();
        return;
    }
    (this->*m_row.afterReply)(h, 0, run, [this, run, yield] {
        if (!ownsTurn(run))
            return;
        if (yield || !handler()) {
            release();
            return;
        }
        p::current().clock().singleShot(kRecheckDelayMs, this, [this, run] {
            if (!ownsTurn(run))
                return;
            // A look of its own: the lock is given back first, and a visit
            // held back by a gate leaves it free.
            release();
            visit();
        });
    });
}

// act on the client's main window once it is found (restored when
// minimised) and the turn is still this chain's; otherwise then at once.
void VisionReplyChain::onMainWindow(VisionListHandler *h, quint64 run, std::function<void()> then,
                                    std::function<void(VisionListHandler *, WindowId)> act)
{
    h->locateMainWindow(proceed(run, 0), [this, run, then, act](WindowId window, bool) {
        VisionListHandler *h = handler();
        if (!ownsTurn(run) || !h || !window) {
            then();
            return;
        }
        act(h, window);
    });
}

// WeChat: the row clicked for the reply again, else the first one.
void VisionReplyChain::restoreRememberedRow(VisionListHandler *h, WindowId, quint64 run, std::function<void()> then)
{
    const bool remembered = std::exchange(m_rememberedRowValid, false);
    const QPoint point = m_rememberedRowPoint;
    onMainWindow(h, run, then, [this, run, then, remembered, point](VisionListHandler *h, WindowId window) {
        const auto firstRow = [this, run, then, window](VisionListHandler *h) {
            h->clickFirstConversation(window, proceed(run, window), [then](bool) { then(); });
        };
        if (!remembered) {
            firstRow(h);
            return;
        }
        h->clickAtWindowPoint(window, point, proceed(run, window), [this, run, point, then, firstRow](bool clicked) {
            VisionListHandler *h = handler();
            if (clicked || !ownsTurn(run) || !h) {
                then();
                return;
            }
            qWarning().noquote() << "[AutoReplyManager][wechat] 回复后二次点击原会话行失败，回退置顶首行 windowPoint="
                                 << point;
            firstRow(h);
        });
    });
}

void VisionReplyChain::restoreFirstRow(VisionListHandler *h, WindowId, quint64 run, std::function<void()> then)
{
    onMainWindow(h, run, then, [this, run, then](VisionListHandler *h, WindowId window) {
        h->clickFirstConversation(window, proceed(run, window), [then](bool) { then(); });
    });
}

void VisionReplyChain::restoreListBase(VisionListHandler *h, WindowId, quint64 run, std::function<void()> then)
{
    onMainWindow(h, run, then, [this, run, then](VisionListHandler *h, WindowId window) {
        h->restoreAfterNoReply(window, proceed(run, window), then);
    });
}

// ---- the Agiso assistant's scanned sessions

bool VisionReplyChain::agisoDirectScan(VisionListHandler *h, WindowId window)
{
    auto *agiso = qobject_cast<AgisoAutoReplyHandler *>(h);
    bool ok = false;
    const QList<AgisoPendingSession> sessions = agiso ? agiso->scanPendingSessions(window, &ok)
                                                      : QList<AgisoPendingSession>();
    if (sessions.isEmpty()) {
        if (ok)
            status(tr("暂无待回复会话"));
        return ok;
    }
    const AgisoPendingSession *chosen = nullptr;
    for (const AgisoPendingSession &s : sessions) {
        if (agiso->shouldReplySession(AgisoAutoReplyHandler::sessionKey(s), QString())) {
            chosen = &s;
            break;
        }
    }
    if (!chosen) {
        status(tr("待回复会话已处理过"));
        return true;
    }
    directPath(agiso, window, *chosen);
    return true;
}

void VisionReplyChain::directPath(AgisoAutoReplyHandler *h, WindowId window, const AgisoPendingSession &session)
{
    status(tr("检测到待回复：%1").arg(session.nickname));
    if (!hasReplyCategory()) {
        qWarning().noquote() << "[AutoReplyManager] Agiso：未配置话术分类";
        m_manager.emitError(m_key, QStringLiteral("未配置话术分类"));
        return;
    }
    // The lock before the click: no other chain acts while it is on its way.
    if (!m_manager.acquireSessionLock(m_key))
        return;
    const quint64 run = m_manager.currentRun();
    m_manager.setAgisoVisionRead(false);
    h->setConversation(QString());  // until the click opened it
    h->clickSession(window, session, proceed(run, window), [this, window, session, run](bool clicked) {
        if (!ownsTurn(run))
            return;
        if (!clicked) {
            release();
            m_manager.emitError(m_key, tr("点击会话失败"));
            return;
        }
        // The reply goes into the chat of the session it clicked.
        if (auto *agiso = qobject_cast<AgisoAutoReplyHandler *>(handler()))
            agiso->setConversation(session.nickname);
        m_manager.setSending(true);
        wait(m_manager.postClickWaitMs(m_key), run, 0,
             [this, window, session, run] { verifySession(window, session, run); });
    });
}

void VisionReplyChain::verifySession(WindowId window, const AgisoPendingSession &session, quint64 run)
{
    auto *h = qobject_cast<AgisoAutoReplyHandler *>(handler());
    if (!h) {
        m_manager.setSending(false);
        release();
        return;
    }
    if (!p::current().windows().isWindow(window)) {
        m_manager.setSending(false);
        release();
        m_manager.emitError(m_key, tr("窗口已关闭"));
        return;
    }
    m_manager.prepareBoundWindow(m_key, window, [this, session, run](bool ok, WindowId bound) {
        if (!m_manager.isCurrentRun(run))
            return;
        auto *h = qobject_cast<AgisoAutoReplyHandler *>(handler());
        if (!ok || !h) {
            m_manager.setSending(false);
            release();
            m_manager.emitError(m_key, tr(m_row.bindFailText));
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
        handOver(bound, run, QStringList(), QString());
    });
}
