// AutoReplyManager: construction, plug-ins, the master switch, the jittered
// check loop with its visiting order, the idle test and the per-platform
// switch.

#include "autoreply/AutoReplyManager.h"

#include "ai/VisionExtractClient.h"
#include "autoreply/AutoReplySelector.h"
#include "core/Category.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "sending/ScriptController.h"
#include "sending/WindowManager.h"
#include "storage/DatabaseManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRandomGenerator>
#include <QSettings>

#include <cmath>

namespace p = tivra::platform;

namespace {

// The visiting order of a tick before QQ and WeChat; "wecom" comes after them.
const QStringList &tickOrder()
{
    static const QStringList order = {QStringLiteral("pinduoduo"),   QStringLiteral("qianniu"),
                                      QStringLiteral("jingdong"),    QStringLiteral("doudian"),
                                      QStringLiteral("xiaohongshu"), QStringLiteral("wechatstore"),
                                      QStringLiteral("alibaba1688"), QStringLiteral("agiso_pdd"),
                                      QStringLiteral("dingtalk")};
    return order;
}

const QString kQQ = QStringLiteral("qq");
const QString kWeChat = QStringLiteral("wechat");

} // namespace

AutoReplyManager::AutoReplyManager(ClipboardManager *clipboard, WindowManager *windows, ScriptController *scripts,
                                   DatabaseManager *database, QObject *parent)
    : AutoReplyManager(clipboard, windows, scripts, database, QString(), parent)
{
}

AutoReplyManager::AutoReplyManager(ClipboardManager *clipboard, WindowManager *windows, ScriptController *scripts,
                                   DatabaseManager *database, const QString &settingsScope, QObject *parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_windows(windows)
    , m_scripts(scripts)
    , m_database(database)
    , m_settingsScope(settingsScope)
{
    m_lastUserInputTick = p::current().clock().tickCount();

    m_checkTimer = new p::Timer(this);
    connect(m_checkTimer, &p::Timer::timeout, this, &AutoReplyManager::onCheckTimer);
    m_sendWatchdog = new p::Timer(this);
    m_sendWatchdog->setSingleShot(true);
    m_sendWatchdog->setInterval(kSendWatchdogMs);
    connect(m_sendWatchdog, &p::Timer::timeout, this, &AutoReplyManager::onSendWatchdogTimeout);
    m_lockAgeTimer = new p::Timer(this);
    m_lockAgeTimer->setSingleShot(true);
    m_lockAgeTimer->setInterval(kLockAgeLimitMs);
    connect(m_lockAgeTimer, &p::Timer::timeout, this, &AutoReplyManager::onLockAgeTimeout);

    if (scripts) {
        QPointer<ScriptController> controller(scripts);
        m_source.scriptsOfCategory = [controller](int id) {
            return controller ? controller->getScriptsByCategory(id) : QList<Script>();
        };
        m_source.categoryExists = [controller](int id) {
            if (!controller)
                return false;
            for (const Category &category : controller->getAllCategories()) {
                if (category.id == id)
                    return true;
            }
            return false;
        };
    }
    m_replyPath = std::make_unique<AutoReplySelector>(*this);

    for (const AutoReplyPlatform &row : autoreply::platformTable()) {
        m_platformEnabled[row.key] = false;
        m_categoryId[row.key] = -1;
        m_replyMode[row.key] = 0;
        m_aiCategoryId[row.key] = -1;
    }
    for (const autoreply::ClickGeometry &row : autoreply::clickGeometryTable())
        m_postClickWait[row.key] = row.defaultWaitMs;
    loadSettings();
    m_enabled = false;
}

QStringList AutoReplyManager::supportedPlatforms()
{
    QStringList keys;
    for (const AutoReplyPlatform &row : autoreply::platformTable())
        keys << row.key;
    return keys;
}

QString AutoReplyManager::platformDisplayName(const QString &key)
{
    return QCoreApplication::translate("AutoReplyPlatforms", autoreply::displayNameOf(key).toUtf8().constData());
}

// ---- plug-ins

void AutoReplyManager::setHandler(const QString &key, AutoReplyHandler *h)
{
    if (AutoReplyHandler *old = handler(key); old && old != h)
        delete old;
    m_handlers[key] = h;
    if (!h)
        return;
    h->setParent(this);
    connect(h, &AutoReplyHandler::sendCompleted, this, [this, key](bool success) { onSendCompleted(key, success); });
    std::unique_ptr<QSettings> settings(openSettings());
    applyStoredClickGeometry(*settings, key);
}

AutoReplyHandler *AutoReplyManager::handler(const QString &key) const
{
    return m_handlers.value(key);
}

void AutoReplyManager::setPlatformStep(const QString &key, std::function<void()> step)
{
    m_steps[key] = std::move(step);
}

void AutoReplyManager::setCompletionStep(const QString &key, std::function<void(bool)> step)
{
    m_completionSteps[key] = std::move(step);
}

void AutoReplyManager::selectAndSendAsync(const QString &key, WindowId window, AutoReplyReplyPath::SendFunction send,
                                          const QStringList &messages, const QString &context)
{
    if (m_replyPath)
        m_replyPath->selectAndSendAsync(key, window, std::move(send), messages, context);
    else
        finishWithoutReply(key);
}

bool AutoReplyManager::isWeChatFlashActive() const
{
    return m_weChatFlashAt >= 0 && p::current().clock().monotonicMs() - m_weChatFlashAt < kWeChatFlashWindowMs;
}

void AutoReplyManager::setReplyPath(std::unique_ptr<AutoReplyReplyPath> path)
{
    m_replyPath = std::move(path);
}

QString AutoReplyManager::mainConnectionName() const
{
    if (!m_mainConnectionName.isEmpty())
        return m_mainConnectionName;
    return m_database ? m_database->database().connectionName() : QString();
}

void AutoReplyManager::setScriptSource(ScriptSource source)
{
    m_source = std::move(source);
}

// ---- master switch

void AutoReplyManager::enable()
{
    if (m_enabled)
        return;
    m_enabled = true;
    emit enabledChanged(true);
    startMonitoring();
}

void AutoReplyManager::disable()
{
    if (!m_enabled)
        return;
    m_enabled = false;
    emit enabledChanged(false);
    stopMonitoring();
}

void AutoReplyManager::startMonitoring()
{
    if (m_monitoring)
        return;
    m_monitoring = true;
    ++m_run;
    m_asyncCleanupDone = false;
    emit statusChanged(true);
    // The first tick comes after one jittered interval.
    scheduleNextCheck();
}

// ---- check loop

int AutoReplyManager::nextCheckIntervalMs() const
{
    const int interval = m_checkInterval;
    if (interval <= 0)
        return 500;
    const qint64 d = qMax<qint64>(1, std::llround(interval * 0.15));
    const qint64 hi = interval + d;
    const qint64 lo = qMax<qint64>(1, interval - d);
    const quint64 u = QRandomGenerator::global()->generate();
    const qint64 r = lo + static_cast<qint64>((static_cast<quint64>(hi + 1 - lo) * u) >> 32);
    return static_cast<int>(qMax<qint64>(500, r));
}

void AutoReplyManager::scheduleNextCheck()
{
    if (m_checkTimer && canScheduleNextCheck())
        m_checkTimer->start(nextCheckIntervalMs());
}

bool AutoReplyManager::isCheckScheduled() const
{
    return m_checkTimer && m_checkTimer->isActive();
}

void AutoReplyManager::onCheckTimer()
{
    if (!m_monitoring) {
        m_checkTimer->stop();
        return;
    }
    // A tick re-arms the timer itself at its end; until then nothing fires.
    m_checkTimer->stop();
    bool weChatDue = false;
    const qint64 now = p::current().clock().monotonicMs();
    if (m_weChatFlashAt < 0 || now - m_weChatFlashAt >= kWeChatFlashWindowMs) {
        weChatDue = true;
        m_weChatImmediate = false;
    } else {
        weChatDue = m_weChatImmediate || m_weChatFlashPending;
        m_weChatImmediate = false;
    }

    const quint64 run = m_run;
    for (const QString &key : tickOrder()) {
        if (!isCurrentRun(run))
            return;
        if (isPlatformEnabled(key))
            visit(key);
    }
    if (!isCurrentRun(run))
        return;
    const bool qq = isPlatformEnabled(kQQ);
    const bool weChat = isPlatformEnabled(kWeChat);
    if (weChat && !qq) {
        runWeChatStep(weChatDue);
    } else if (qq && !weChat) {
        visit(kQQ);
    } else if (qq && weChat) {
        const bool alternate = handler(kWeChat) || m_steps.contains(kWeChat);
        const int before = alternate ? m_qqWeChatAlternation++ : 0;
        if (alternate && (before % 2) == 1) {
            visit(kQQ);
            if (isCurrentRun(run))
                runWeChatStep(weChatDue);
        } else {
            runWeChatStep(weChatDue);
            if (isCurrentRun(run))
                visit(kQQ);
        }
    }
    if (!isCurrentRun(run))
        return;
    if (isPlatformEnabled(QStringLiteral("wecom")))
        visit(QStringLiteral("wecom"));
    if (isCurrentRun(run))
        scheduleNextCheck();
}

void AutoReplyManager::runWeChatStep(bool due)
{
    if (!due) {
        ++m_skippedWeChatVisits;
        return;
    }
    // An installed WeChat step clears the pending flash when a scan starts;
    // without one, looking is enough.
    if (!m_steps.contains(kWeChat))
        m_weChatFlashPending = false;
    visit(kWeChat);
}

void AutoReplyManager::visit(const QString &key)
{
    if (!m_monitoring)
        return;
    // A category deleted since the last visit: nothing of key is clicked.
    if (!checkPlatformCategory(key))
        return;
    if (const auto step = m_steps.value(key)) {
        step();
        return;
    }
    if (autoreply::isPopupClient(key))
        processPopupClient(key);
}

void AutoReplyManager::triggerWeChatImmediateCheck()
{
    if (!m_monitoring || !isPlatformEnabled(kWeChat))
        return;
    m_weChatFlashAt = p::current().clock().monotonicMs();
    m_weChatFlashPending = true;
    m_weChatImmediate = true;
    m_checkTimer->stop();
    const quint64 run = m_run;
    p::current().clock().singleShot(kImmediateCheckDelayMs, this, [this, run] {
        if (isCurrentRun(run))
            onCheckTimer();
    });
}

// ---- idle test

int AutoReplyManager::userIdleSeconds()
{
    // The program's own clicks and keys do not count: the input layer tells
    // them from the user's by the device they came from.
    const std::optional<quint32> user = p::ownInput::userInputTick();
    if (!user)
        return 0;
    m_lastUserInputTick = *user;
    return static_cast<int>((p::current().clock().tickCount() - m_lastUserInputTick) / 1000u);
}

bool AutoReplyManager::keyboardFree(const QString &key)
{
    if (p::current().windows().keyboardRoute() != p::Windows::KeyboardRoute::HeldElsewhere)
        return true;
    qWarning().noquote() << "[AutoReplyManager] 键盘被其他程序占用，本轮不回复 platform:" << key;
    emitDetectionStatus(key, tr("键盘被占用，回复失败"));
    return false;
}

// ---- per-platform switch

void AutoReplyManager::setPlatformEnabled(const QString &key, bool on)
{
    m_platformEnabled[key] = on;
    if (key == kQQ && on)
        m_qqFirstCheckPending = true;
    saveSettings();
    if (!on) {
        if (m_enabled && m_monitoring && !isAnyOtherPlatformEnabled(key))
            stopMonitoring();
        emit configurationChanged();
        return;
    }
    if (m_monitoring)
        emitDetectionStatus(key, tr("监控已启动"));
    emit configurationChanged();
}

void AutoReplyManager::emitDetectionStatus(const QString &key, const QString &text)
{
    if (!m_monitoring || key.isEmpty() || text.isEmpty())
        return;
    emit detectionStatus(key, text);
}

void AutoReplyManager::emitNothingNewStatus(const QString &key, const QString &text)
{
    // While the client's input holds its replies back, a visit that found
    // nothing new says that instead.
    const QString held = holdReason(key);
    emitDetectionStatus(key, held.isEmpty() ? text : held);
}

void AutoReplyManager::emitError(const QString &key, const QString &text)
{
    if (endOnSessionError(key, text))
        return;
    emit errorOccurred(key, text);
}

bool AutoReplyManager::endOnSessionError(const QString &key, const QString &error)
{
    if (!VisionExtractClient::isSessionError(error))
        return false;
    if (m_enabled || m_monitoring) {
        // Every further request would be refused as well: no capture, click
        // or upload follows. The sign-in comes from the session's own end
        // (the refusal was reported to ApiManager).
        qWarning().noquote() << "[AutoReplyManager] 云端拒绝了登录会话，自动回复已停止 platform:" << key;
        disable();
        stopMonitoring();
    }
    emit errorOccurred(key, error);
    return true;
}
