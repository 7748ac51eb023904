#include "app/AutoReplyStatusLine.h"

#include "autoreply/AutoReplyManager.h"
#include "core/CustomMessageBox.h"
#include "platform/Platform.h"
#include "platform/Timer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

namespace p = tivra::platform;

namespace {

const QString kBlue = QStringLiteral("color: #4D6BFE; font-size: 11px; padding-left: 5px;");
const QString kRed = QStringLiteral("color: #E53935; font-size: 11px; padding-left: 5px;");

bool isCountedClient(const QString &platform)
{
    return platform == QLatin1String("qq") || platform == QLatin1String("wechat")
           || platform == QLatin1String("wecom") || platform == QLatin1String("dingtalk");
}

} // namespace

AutoReplyStatusLine::AutoReplyStatusLine(QLabel *label, QObject *parent)
    : QObject(parent)
    , m_label(label)
{
}

void AutoReplyStatusLine::setManager(AutoReplyManager *manager)
{
    if (m_manager == manager)
        return;
    if (m_manager)
        m_manager->disconnect(this);
    m_manager = manager;
    // Nothing of the previous manager's reports stays on the line.
    onStatusChanged(isRunning());
    if (!manager)
        return;
    connect(manager, &AutoReplyManager::noPlatformEnabled, this, &AutoReplyStatusLine::onAutoReplyNoPlatformEnabled);
    connect(manager, &AutoReplyManager::errorOccurred, this, &AutoReplyStatusLine::onAutoReplyError);
    connect(manager, &AutoReplyManager::detectionStatus, this, &AutoReplyStatusLine::onAutoReplyStatus);
    connect(manager, &AutoReplyManager::configurationChanged, this, &AutoReplyStatusLine::onConfigurationChanged);
    connect(manager, &AutoReplyManager::statusChanged, this, &AutoReplyStatusLine::onStatusChanged);
}

void AutoReplyStatusLine::setReplyAnywayButton(QAbstractButton *button)
{
    if (m_replyAnyway)
        m_replyAnyway->disconnect(this);
    m_replyAnyway = button;
    if (!button)
        return;
    button->setText(tr("仍然回复"));
    connect(button, &QAbstractButton::clicked, this, &AutoReplyStatusLine::onReplyAnyway);
    refreshReplyAnyway();
}

QStringList AutoReplyStatusLine::heldUnreadable() const
{
    QStringList keys;
    if (!isRunning())
        return keys;
    for (const QString &key : AutoReplyManager::supportedPlatforms()) {
        if (m_manager->isPlatformEnabled(key) && m_manager->isHeldUnreadable(key))
            keys << key;
    }
    return keys;
}

void AutoReplyStatusLine::refreshReplyAnyway()
{
    if (m_replyAnyway)
        m_replyAnyway->setVisible(!heldUnreadable().isEmpty());
}

void AutoReplyStatusLine::onReplyAnyway()
{
    for (const QString &key : heldUnreadable())
        m_manager->replyAnyway(key);
    refreshReplyAnyway();
    updateAutoReplyIdleStatusBar();
}

bool AutoReplyStatusLine::isRunning() const
{
    return m_manager && m_manager->isMonitoring();
}

QString AutoReplyStatusLine::nameOf(const QString &platform) const
{
    return m_manager ? AutoReplyManager::platformDisplayName(platform) : platform;
}

// ---- idle line

QString AutoReplyStatusLine::idleText() const
{
    if (!isRunning())
        return QString();
    QStringList enabled;
    for (const QString &key : AutoReplyManager::supportedPlatforms()) {
        if (m_manager->isPlatformEnabled(key))
            enabled << key;
    }
    if (enabled.isEmpty())
        return QString();
    // A client whose chat input holds its replies back says so for as long
    // as that lasts.
    QStringList held;
    for (const QString &key : enabled) {
        const QString reason = m_manager->holdReason(key);
        if (!reason.isEmpty())
            held << QStringLiteral("[%1] %2").arg(AutoReplyManager::platformDisplayName(key), reason);
    }
    if (!held.isEmpty())
        return held.join(tr("；"));
    const int interval = m_manager->checkInterval();
    const int seconds = interval <= 1499 ? 1 : (interval + 500) / 1000;
    const QString period = tr("约每 %1 秒检测一次新消息").arg(seconds);
    const auto modeText = [this](const QString &key) {
        switch (m_manager->replyMode(key)) {
        case 0:
            return tr("随机回复运行中");
        case 1:
            return tr("AI回复运行中");
        default:
            return tr("监控运行中");
        }
    };
    bool sameMode = true;
    for (const QString &key : enabled)
        sameMode = sameMode && m_manager->replyMode(key) == m_manager->replyMode(enabled.first());
    QString summary;
    if (sameMode) {
        QStringList names;
        for (const QString &key : enabled)
            names << AutoReplyManager::platformDisplayName(key);
        summary = tr("%1 · %2").arg(names.join(tr("、")), modeText(enabled.first()));
    } else {
        QStringList pieces;
        for (const QString &key : enabled)
            pieces << tr("%1 · %2").arg(AutoReplyManager::platformDisplayName(key), modeText(key));
        summary = pieces.join(tr("；"));
    }
    return tr("%1，%2").arg(summary, period);
}

void AutoReplyStatusLine::updateAutoReplyIdleStatusBar()
{
    refreshReplyAnyway();
    if (!m_label)
        return;
    const QString text = idleText();
    if (text.isEmpty())
        return;  // not running, or no client: the label keeps what it shows
    m_label->setStyleSheet(kBlue);
    m_label->setText(text);
    m_label->show();
}

void AutoReplyStatusLine::retranslate()
{
    if (m_replyAnyway)
        m_replyAnyway->setText(tr("仍然回复"));
    if (isRunning())
        updateAutoReplyIdleStatusBar();
}

void AutoReplyStatusLine::startAutoReplyIdleHeartbeatAndRefresh()
{
    if (!m_label || !isRunning())
        return;
    updateAutoReplyIdleStatusBar();
    if (!m_heartbeat) {
        m_heartbeat = new p::Timer(this);
        m_heartbeat->setInterval(kHeartbeatMs);
        connect(m_heartbeat, &p::Timer::timeout, this, &AutoReplyStatusLine::onHeartbeat);
    }
    m_heartbeat->start(kHeartbeatMs);
}

void AutoReplyStatusLine::onHeartbeat()
{
    refreshReplyAnyway();
    // A status or error line stays until its own clear or the next report.
    if (isRunning() && m_label && m_label->text().trimmed().isEmpty())
        updateAutoReplyIdleStatusBar();
}

void AutoReplyStatusLine::clearOrIdle()
{
    if (!m_label)
        return;
    if (isRunning()) {
        updateAutoReplyIdleStatusBar();
        return;
    }
    m_label->clear();
    m_label->hide();
}

void AutoReplyStatusLine::onStatusChanged(bool running)
{
    if (running) {
        startAutoReplyIdleHeartbeatAndRefresh();
        return;
    }
    if (m_heartbeat)
        m_heartbeat->stop();
    refreshReplyAnyway();
    // A reply being worked out ends with the run: the counter stops too.
    stopThinking();
    if (m_label) {
        m_label->clear();
        m_label->hide();
    }
}

void AutoReplyStatusLine::onConfigurationChanged()
{
    if (isRunning()) {
        updateAutoReplyIdleStatusBar();
    } else if (m_label) {
        m_label->clear();
        m_label->hide();
    }
}

// ---- reports

int AutoReplyStatusLine::holdFor(const QString &status, bool error) const
{
    if (error)
        return kErrorHoldMs;
    const QStringList equals = {tr("回复成功"), tr("未见新消息"), tr("扫描已跳过"), tr("扫描已跳过：窗口无效"),
                                tr("该弹窗已处理过")};
    const QStringList contains = {tr("完成"),         tr("用户已操作"),     tr("等待发送完成"),
                                  tr("防打扰"),       tr("冷却中"),         tr("定位会话列表"),
                                  tr("暂无新消息弹窗"), tr("无法激活窗口"), tr("未找到企业微信窗口"),
                                  tr("流程已中断")};
    if (equals.contains(status))
        return kOutcomeHoldMs;
    for (const QString &word : contains) {
        if (status.contains(word))
            return kOutcomeHoldMs;
    }
    return 0;
}

int AutoReplyStatusLine::thinkingSeconds() const
{
    return static_cast<int>((p::current().clock().monotonicMs() - m_thinkingStartedMs) / 1000);
}

void AutoReplyStatusLine::stopThinking()
{
    if (m_thinkingTimer)
        m_thinkingTimer->stop();
    m_thinkingPlatform.clear();
}

void AutoReplyStatusLine::onAutoReplyStatus(const QString &platform, const QString &status)
{
    if (!m_label)
        return;
    if (status.trimmed().isEmpty()) {
        clearOrIdle();
        return;
    }
    bool error = false;
    for (const QString &word : {tr("失败"), tr("异常"), tr("错误"), tr("不可用"), tr("不可见")})
        error = error || status.contains(word);
    const bool counted = m_manager && m_manager->isAiMode(platform) && isCountedClient(platform);
    const bool replying = status.contains(tr("正在自动回复"));
    if (m_thinkingTimer && !(replying && platform == m_thinkingPlatform))
        stopThinking();
    m_label->setStyleSheet(error ? kRed : kBlue);

    if (platform == QLatin1String("all") || platform.isEmpty()) {
        m_label->setText(status);
    } else {
        QString text = status;
        if (counted && replying) {
            int seconds = 0;
            if (platform == m_thinkingPlatform && m_thinkingTimer && m_thinkingTimer->isActive()) {
                m_thinkingTimer->start(kThinkingTickMs);
                seconds = thinkingSeconds();
            } else {
                if (!m_thinkingTimer) {
                    m_thinkingTimer = new p::Timer(this);
                    connect(m_thinkingTimer, &p::Timer::timeout, this, &AutoReplyStatusLine::onAiThinkingTimerUpdate);
                }
                m_thinkingPlatform = platform;
                m_thinkingStartedMs = p::current().clock().monotonicMs();
                m_thinkingTimer->start(kThinkingTickMs);
            }
            text = tr("AI正在思考 %1s").arg(seconds);
        } else if (counted && !status.startsWith(QLatin1String("AI"))) {
            text = tr("AI：%1").arg(status);
        }
        // An error reads its reason first, then the client's name.
        m_label->setText(error ? QStringLiteral("%1 [%2]").arg(text, nameOf(platform))
                               : QStringLiteral("[%1] %2").arg(nameOf(platform), text));
    }
    m_label->show();
    refreshReplyAnyway();

    // A hold is not cancelled by later reports: it clears whatever shows then.
    if (const int hold = holdFor(status, error); hold > 0)
        p::current().clock().singleShot(hold, this, [this] { clearOrIdle(); });  // nothing once the label is gone
}

void AutoReplyStatusLine::onSendEndedShort(const QString &reason)
{
    if (!m_label || reason.trimmed().isEmpty())
        return;
    if (m_thinkingTimer)
        stopThinking();
    m_label->setStyleSheet(kRed);
    m_label->setText(reason);
    m_label->show();
    p::current().clock().singleShot(kErrorHoldMs, this, [this] { clearOrIdle(); });
}

void AutoReplyStatusLine::onAutoReplyError(const QString &platform, const QString &error)
{
    if (error.contains(QStringLiteral("窗口可见"))) {
        onAutoReplyStatus(platform, tr("窗口不可见"));
        return;
    }
    const qint64 now = p::current().clock().wallMs();
    const auto last = m_lastErrorAt.constFind(platform);
    if (last != m_lastErrorAt.constEnd() && now - last.value() < kErrorThrottleMs && now >= last.value())
        return;
    m_lastErrorAt.insert(platform, now);
    QString text = error;
    if (error.contains(QLatin1String("Operation timed out")) || error.contains(QStringLiteral("超时"))
        || error.contains(QLatin1String("timed out")))
        text = tr("AI 识别超时，请稍后重试");
    else if (error.contains(QStringLiteral("豆包 API")) || error.contains(QStringLiteral("视觉识别失败")))
        text = tr("AI 识别失败，请稍后重试");
    onAutoReplyStatus(platform, text);
}

void AutoReplyStatusLine::onAiThinkingTimerUpdate()
{
    if (!m_label || m_thinkingPlatform.isEmpty())
        return;
    m_label->setText(
        QStringLiteral("[%1] %2").arg(nameOf(m_thinkingPlatform), tr("AI正在思考 %1s").arg(thinkingSeconds())));
    m_label->show();
}

// ---- prompt

void AutoReplyStatusLine::onAutoReplyNoPlatformEnabled()
{
    CustomMessageBox box(CustomMessageBox::Information, tr("自动回复"),
                         tr("请先在自动回复设置中勾选支持的平台（如拼多多、京麦等），才能开启自动回复。"),
                         QMessageBox::Ok | QMessageBox::Cancel, m_label ? m_label->window() : nullptr);
    box.setButtonText(QMessageBox::Ok, tr("去设置"));
    box.setButtonText(QMessageBox::Cancel, tr("确定"));
    if (box.exec() == QMessageBox::Ok)
        emit settingsRequested();
}
