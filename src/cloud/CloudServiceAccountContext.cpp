// CloudService: the account context (team id and name, account type, content
// policy), which completes every login and token restore.

#include "cloud/CloudService.h"

#include "cloud/CloudReplies.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

void CloudService::refreshAccountContext()
{
    if (!isLoggedIn()) {
        qWarning().noquote() << "CloudService::refreshAccountContext - 未登录，跳过账号信息刷新";
        return;
    }
    if (m_accountContextInFlight) {
        qInfo().noquote() << "CloudService::refreshAccountContext - 账号信息刷新进行中，跳过重复请求";
        return;
    }
    m_accountContextInFlight = true;
    const quint64 seq = ++m_accountContextSeq;
    const quint64 attemptId = m_sessionAttemptPending ? m_sessionAttemptId : 0;
    const int userId = m_currentUser.userId;
    m_accountContextRequestedAt = QDateTime::currentMSecsSinceEpoch();
    m_accountContextTimer->start();
    qInfo().noquote() << "CloudService::refreshAccountContext - 开始刷新账号信息, teamId =" << m_accountContext.teamId
                      << ", accountType =" << m_accountContext.accountType;

    const bool sent = sendTracked(PendingKind::AccountContext, ApiManager::CurrentSubscription, ApiManager::Get,
                                  QJsonObject(), {},
                                  [this, seq, attemptId, userId](const ApiManager::Outcome &outcome) {
                                      onAccountContextReply(seq, attemptId, userId, outcome);
                                  });
    if (!sent) {
        m_accountContextInFlight = false;
        m_accountContextTimer->stop();
        const QString reason = tr("刷新账号信息失败：请求未能发出");
        failPendingSession(reason);
        emit accountContextRefreshFailed(reason);
    }
}

void CloudService::onAccountContextReply(quint64 requestSeq, quint64 attemptId, int userId,
                                         const ApiManager::Outcome &outcome)
{
    if (requestSeq != m_accountContextSeq) {
        qInfo().noquote() << "CloudService::onAccountContextReply - 丢弃过期的账号信息响应, requestSeq =" << requestSeq
                          << ", currentSeq =" << m_accountContextSeq;
        return;
    }
    if (userId != m_currentUser.userId) {
        qInfo().noquote() << "CloudService::onAccountContextReply - 丢弃其他用户的账号信息响应, requestUserId ="
                          << userId << ", currentUserId =" << m_currentUser.userId;
        return;
    }
    if (attemptId != 0 && attemptId != m_sessionAttemptId) {
        qInfo().noquote() << "CloudService::onAccountContextReply - 丢弃旧登录的账号信息响应, requestAttemptId ="
                          << attemptId << ", currentAttemptId =" << m_sessionAttemptId;
        return;
    }

    m_accountContextInFlight = false;
    m_accountContextTimer->stop();
    const int status = outcome.reportedStatus();
    qInfo().noquote() << "CloudService::onAccountContextReply - 账号信息响应 httpStatus =" << status
                      << ", code =" << outcome.envelope.value(QStringLiteral("code")).toInt(-1)
                      << ", msg =" << outcome.envelope.value(QStringLiteral("msg")).toString();

    // An envelope whose business code is not a success carries no context:
    // reading it anyway would turn an error into "no team" and a rebuild.
    const int code = outcome.envelope.value(QStringLiteral("code")).toInt(-1);
    const bool businessOk = code == 1 || code == 200;
    if (status == 200 && businessOk) {
        const QJsonObject data = outcome.envelope.value(QStringLiteral("data")).toObject();
        qInfo().noquote() << "CloudService::onAccountContextReply - 响应内容 teamId ="
                          << data.value(QStringLiteral("team_id")).toInt(0)
                          << ", accountType =" << data.value(QStringLiteral("account_type")).toString()
                          << ", teamName =" << data.value(QStringLiteral("team_name")).toString();
        parseAccountContext(data);
        qInfo().noquote() << "CloudService::onAccountContextReply - 解析结果 teamId =" << m_accountContext.teamId
                          << ", accountType =" << m_accountContext.accountType
                          << ", teamName =" << m_accountContext.teamName;
        // A caller that changed the team meanwhile asked for a request sent
        // after its change: this answer may predate it, so only the next one
        // is reported as the new context.
        const bool freshOneWanted = m_accountContextRefreshQueued;
        m_accountContextRefreshQueued = false;
        if (!freshOneWanted)
            emit accountContextUpdated(m_accountContext);
        if (attemptId != 0 && m_sessionAttemptPending && m_sessionAttemptId == attemptId) {
            m_sessionAttemptPending = false;
            emit sessionReady(m_currentUser, m_accountContext);
        }
        if (freshOneWanted)
            refreshAccountContext();
        return;
    }

    qWarning().noquote() << "CloudService::onAccountContextReply - 刷新账号信息失败 httpStatus =" << status
                         << ", code =" << code << ", error =" << outcome.error;
    m_accountContextRefreshQueued = false;
    QString reason = outcome.error;
    if (reason.isEmpty() && status == 200)
        reason = outcome.message().isEmpty() ? tr("刷新账号信息失败（错误码 %1）").arg(code) : outcome.message();
    if (reason.isEmpty())
        reason = tr("刷新账号信息失败（HTTP %1）").arg(status);
    m_accountContextTimer->stop();
    failPendingSession(reason);
    emit accountContextRefreshFailed(reason);
}

void CloudService::onAccountContextTimeout()
{
    if (!m_accountContextInFlight)
        return;
    qWarning().noquote() << "CloudService::onAccountContextTimeout - 刷新账号信息超时";
    m_accountContextInFlight = false;
    m_accountContextRefreshQueued = false;
    const QString reason = tr("刷新账号信息超时，请稍后重试");
    failPendingSession(reason);
    emit accountContextRefreshFailed(reason);
}

void CloudService::parseAccountContext(const QJsonObject &data)
{
    const int previousTeamId = m_accountContext.teamId;
    const QString previousType = m_accountContext.accountType;
    m_accountContextLoaded = true;

    QString rejectedPolicy;
    m_accountContext = CloudReplies::accountContext(data, &rejectedPolicy);
    if (!rejectedPolicy.isEmpty())
        qWarning().noquote() << "CloudService::parseAccountContext - 非法 content_policy，回退为 both_visible:"
                             << rejectedPolicy;

    if (m_accountContext.teamId != previousTeamId || m_accountContext.accountType != previousType)
        invalidateTeamCaches();
}

void CloudService::refreshAccountContextAfterChange()
{
    if (m_accountContextInFlight && isLoggedIn()) {
        qInfo().noquote() << "CloudService::refreshAccountContextAfterChange - 当前请求早于变更，完成后再请求一次";
        m_accountContextRefreshQueued = true;
        return;
    }
    refreshAccountContext();
}

AccountContext CloudService::accountContext() const
{
    return m_accountContext;
}

bool CloudService::isAccountContextLoaded() const
{
    return m_accountContextLoaded;
}

bool CloudService::isTeamOnlyMember() const
{
    return m_accountContext.accountType == QLatin1String("team_member")
           && m_accountContext.contentPolicy == QLatin1String("team_only");
}
