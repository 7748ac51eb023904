// CloudService: what keeps a session alive and ends it: token renewal, the
// daily activity heartbeat, expiry, take-over by another device, logout.

#include "cloud/CloudService.h"

#include "core/DeviceIdManager.h"
#include "core/JwtUtils.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSettings>
#include <QTimeZone>
#include <QTimer>

#include <limits>
#include <QtEndian>

namespace {

constexpr qint64 kDayMs = 86400000;
constexpr qint64 kRenewBeforeExpiryMs = 1800000;  // 30 minutes
constexpr qint64 kMinRenewalDelayMs = 60000;
constexpr qint64 kMaxRenewalDelayMs = 604800000;  // 7 days
constexpr qint64 kRenewalRetryMs = 60000;
constexpr int kMaxRenewalFailures = 3;
constexpr int kHeartbeatRetryMs = 3600000;
constexpr qint64 kLateSlotSpreadMs = 1800000;
constexpr qint64 kLateSlotMinMs = 60000;
constexpr qint64 kMinHeartbeatDelayMs = 1000;

bool isSuccessCode(int code)
{
    return code == 1 || code == 200;
}

} // namespace

// ---------------------------------------------------------------------------
// Renewal

qint64 CloudService::sessionRefreshDelayMs(qint64 expMs, qint64 nowMs, int failures)
{
    if (expMs <= 0)
        return kDayMs;
    const qint64 remaining = expMs - nowMs;
    if (remaining < 1)
        return -1;
    if (failures <= 0)
        return qBound(kMinRenewalDelayMs, remaining - kRenewBeforeExpiryMs, kMaxRenewalDelayMs);
    if (failures < kMaxRenewalFailures)
        return kRenewalRetryMs;
    return -1;
}

void CloudService::scheduleSessionRefresh()
{
    m_renewalTimer->stop();
    const QString token = api() ? api()->authToken() : QString();
    const qint64 expMs = JwtUtils::parseExpMs(token);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 delay = sessionRefreshDelayMs(expMs, now, m_renewalFailures);
    if (delay < 0) {
        if (expMs - now < 1) {
            qWarning().noquote() << QStringLiteral("CloudService::scheduleSessionRefresh - token 已过期，停止续订调度 (remainingMs=%1)")
                                        .arg(expMs - now);
        } else {
            qWarning().noquote() << "CloudService::scheduleSessionRefresh - session 续订连续失败" << m_renewalFailures
                                 << "次，放弃自动调度，等待 token 自然过期触发重登";
        }
        return;
    }
    qInfo().noquote() << QStringLiteral("CloudService::scheduleSessionRefresh - 调度下次 session 续订 delay = %1s")
                                 .arg(delay / 1000)
                      << ", failures =" << m_renewalFailures << ", token has exp =" << (expMs > 0 ? "true" : "false");
    m_renewalTimer->start(int(delay));
}

void CloudService::stopSessionRefresh()
{
    m_renewalTimer->stop();
    m_renewalInFlight = false;
    m_renewalFailures = 0;
}

void CloudService::requestSessionRefresh()
{
    if (!isLoggedIn()) {
        stopSessionRefresh();
        return;
    }
    ApiManager *client = api();
    if (!client || client->authToken().isEmpty() || m_renewalInFlight)
        return;
    m_renewalInFlight = true;
    const bool sent = sendTracked(PendingKind::Renewal, ApiManager::RenewSession, ApiManager::Put, QJsonObject(), {},
                                  [this](const ApiManager::Outcome &outcome) { onRenewalReply(outcome); });
    if (!sent) {
        // Nothing went out: count it like a failed renewal.
        m_renewalInFlight = false;
        ++m_renewalFailures;
        scheduleSessionRefresh();
    }
}

void CloudService::onRenewalReply(const ApiManager::Outcome &outcome)
{
    m_renewalInFlight = false;
    if (!isLoggedIn())
        return;
    const int status = outcome.reportedStatus();
    if (status != 200) {
        qWarning().noquote() << "CloudService::onRenewalReply - session 续订失败 httpStatus=" << status
                             << "error=" << outcome.error;
        if (status == 401)
            return;
    } else {
        const int code = outcome.envelope.value(QStringLiteral("code")).toInt(-1);
        const QString token =
            outcome.envelope.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
        if (isSuccessCode(code) && !token.isEmpty()) {
            m_currentUser.token = token;
            if (ApiManager *client = api())
                client->setAuthToken(token);
            qInfo().noquote() << "CloudService::onRenewalReply - JWT 已通过 PUT /api/v1/sessions 续订";
            JwtUtils::logTokenDiagnostics(token, "session 续订");
            m_renewalFailures = 0;
            saveSessionToken();
            scheduleSessionRefresh();
            return;
        }
        // The envelope itself may carry a token: only the code goes to the log.
        qWarning().noquote() << "CloudService::onRenewalReply - session 续订响应异常 bizCode=" << code
                             << "hasToken=" << (token.isEmpty() ? "false" : "true");
    }
    ++m_renewalFailures;
    scheduleSessionRefresh();
}

// ---------------------------------------------------------------------------
// Daily heartbeat

int CloudService::dailySlotOffsetMs(const QString &text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    const quint32 value = qFromBigEndian<quint32>(digest.constData());
    return int(value % quint32(kDayMs));
}

qint64 CloudService::activityHeartbeatDelayMs(const QString &deviceId, const QString &lastReportDate,
                                             const QDateTime &now)
{
    const QDate today = now.date();
    const QString todayIso = today.toString(Qt::ISODate);
    const QDate target = lastReportDate == todayIso ? today.addDays(1) : today;
    const QString targetIso = target.toString(Qt::ISODate);
    // Local midnight of the target date, in the time of `now`.
    const QDateTime midnight = now.timeSpec() == Qt::LocalTime ? target.startOfDay()
                                                               : target.startOfDay(now.timeZone());
    qint64 delay = midnight.toMSecsSinceEpoch() + dailySlotOffsetMs(deviceId + QLatin1Char(':') + targetIso)
                   - now.toMSecsSinceEpoch();
    if (target == today && delay < 1) {
        // Today's slot passed without a report: report soon, at a time of
        // this device's own within the next half hour.
        delay = dailySlotOffsetMs(deviceId + QStringLiteral(":late:") + todayIso) % kLateSlotSpreadMs
                + kLateSlotMinMs;
    }
    return qMax(delay, kMinHeartbeatDelayMs);
}

QString CloudService::activityHeartbeatKey() const
{
    return QStringLiteral("cloud/activity_heartbeat_date_%1").arg(m_currentUser.userId);
}

void CloudService::scheduleActivityHeartbeat(int delayMs)
{
    m_heartbeatTimer->stop();
    if (!isLoggedIn() || m_currentUser.userId <= 0)
        return;
    if (delayMs > 0) {
        m_heartbeatTimer->start(delayMs);
        return;
    }
    const QString deviceId = DeviceIdManager::instance()->deviceId();
    if (deviceId.isEmpty() || deviceId == QLatin1String("uninitialized"))
        return;
    const QString lastDate = m_settings->value(activityHeartbeatKey()).toString();
    const qint64 delay = activityHeartbeatDelayMs(deviceId, lastDate, QDateTime::currentDateTime());
    m_heartbeatTimer->start(int(qMin<qint64>(delay, std::numeric_limits<int>::max())));
}

void CloudService::stopActivityHeartbeat()
{
    m_heartbeatTimer->stop();
    m_heartbeatInFlight = false;
}

void CloudService::requestActivityHeartbeat()
{
    if (!isLoggedIn()) {
        stopActivityHeartbeat();
        return;
    }
    ApiManager *client = api();
    if (!client || client->authToken().isEmpty() || m_heartbeatInFlight)
        return;
    m_heartbeatInFlight = true;
    const bool sent = sendTracked(PendingKind::Heartbeat, ApiManager::Heartbeat, ApiManager::Post, QJsonObject(), {},
                                  [this](const ApiManager::Outcome &outcome) { onHeartbeatReply(outcome); });
    if (!sent) {
        m_heartbeatInFlight = false;
        scheduleActivityHeartbeat(kHeartbeatRetryMs);
    }
}

void CloudService::onHeartbeatReply(const ApiManager::Outcome &outcome)
{
    m_heartbeatInFlight = false;
    if (!isLoggedIn())
        return;
    const int status = outcome.reportedStatus();
    const int code = outcome.envelope.value(QStringLiteral("code")).toInt(-1);
    if (status == 200 && isSuccessCode(code)) {
        m_settings->setValue(activityHeartbeatKey(), QDate::currentDate().toString(Qt::ISODate));
        qInfo().noquote() << "CloudService::onHeartbeatReply - 今日活跃心跳上报成功";
        scheduleActivityHeartbeat(0);
        return;
    }
    if (status == 401)
        return;
    qWarning().noquote() << "CloudService::onHeartbeatReply - 活跃心跳上报失败 httpStatus=" << status
                         << "error=" << outcome.error;
    scheduleActivityHeartbeat(kHeartbeatRetryMs);
}

// ---------------------------------------------------------------------------
// Expiry, take-over, logout

void CloudService::onDeviceKickedByOther(const QString &message)
{
    m_pendingKickMessage = message.isEmpty() ? tr("您的账号已在其他电脑登录，本机将退出登录。") : message;
    qInfo().noquote() << "CloudService::onDeviceKickedByOther - [Auth] 设备被其他电脑顶下线 msg=" << m_pendingKickMessage;
}

void CloudService::onAuthenticationExpired()
{
    if (m_expiryHandled) {
        m_pendingKickMessage.clear();
        return;
    }
    m_expiryHandled = true;
    const QString kickedMessage = m_pendingKickMessage;
    m_pendingKickMessage.clear();
    // Another device has the account now: no automatic login until someone
    // signs in here again, or the two would take it from each other for ever.
    if (!kickedMessage.isEmpty())
        m_kickedByOtherDevice = true;

    m_currentUser.token.clear();
    m_currentUser.loggedIn = false;
    if (ApiManager *client = api())
        client->setAuthToken(QString());
    clearStoredSession();
    stopSessionRefresh();
    stopActivityHeartbeat();
    QTimer::singleShot(0, this, [this, kickedMessage] { emit loginExpired(kickedMessage); });
}

void CloudService::logout()
{
    ApiManager *client = api();
    if (isLoggedIn() && client) {
        DeviceIdManager *ids = DeviceIdManager::instance();
        client->sendRequest(ApiManager::Logout, ApiManager::Delete,
                            QJsonObject{{QStringLiteral("device_id"), ids->deviceId()}});
    }
    clearLocalSession();
    m_expiryHandled = true;
}

void CloudService::clearLocalSession()
{
    m_sessionAttemptPending = false;
    stopSessionRefresh();
    stopActivityHeartbeat();
    m_accountContextInFlight = false;
    m_accountContextRefreshQueued = false;
    m_accountContextTimer->stop();
    m_currentUser = UserInfo();
    m_accountContext = AccountContext();
    m_accountContextRequestedAt = 0;
    m_accountContextLoaded = false;
    m_settings->remove(QStringLiteral("cloud/password"));
    m_settings->setValue(QStringLiteral("cloud/remember"), false);
    clearStoredSession();
    if (ApiManager *client = api())
        client->setAuthToken(QString());
    invalidateTeamCaches();
    m_pendingKickMessage.clear();
}
