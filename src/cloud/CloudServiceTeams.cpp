// CloudService: the team operations behind the team pages. Reads of the team,
// its members and its invite codes are cached for 15 s per team and never sent
// twice at once; the writes (create, remove a member, leave, content policy,
// join by invite code) clear what they make stale.
//
// Every request is a tracked raw request whose own outcome comes back through
// ApiManager::whenFinished, so two requests on the same path never take each
// other's reply.

#include "cloud/CloudService.h"

#include "cloud/CloudReplies.h"

#include <QDebug>
#include <QJsonArray>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString kTeamPath = QStringLiteral("/api/v1/team");
const QString kMembersPath = QStringLiteral("/api/v1/team/members");
const QString kInvitesPath = QStringLiteral("/api/v1/team/invites");
const QString kCreatePath = QStringLiteral("/api/v1/teams");
const QString kLeavePath = QStringLiteral("/api/v1/team/leave");
const QString kPolicyPath = QStringLiteral("/api/v1/team/content-policy");
const QString kAcceptPath = QStringLiteral("/api/v1/team/invites/accept");

constexpr qint64 kTeamCacheSeconds = 15;

bool isContentPolicy(const QString &policy)
{
    return policy == QLatin1String("team_only") || policy == QLatin1String("both_visible");
}

// Invite codes let anyone who holds them into a team: logs show only the start.
QString maskedCode(const QString &code)
{
    return code.left(2) + QString(qMax<qsizetype>(0, code.size() - 2), QLatin1Char('*'));
}

} // namespace

// ---------------------------------------------------------------------------
// Shared pieces

bool CloudService::evaluateRawReply(int httpStatus, const QJsonObject &envelope, const QString &error,
                                    QString *message)
{
    return CloudReplies::evaluateRawReply(httpStatus, envelope, error, tr("网络连接异常，请稍后重试"), message);
}

bool CloudService::isTeamCacheFresh(const QDateTime &fetchTime, const QDateTime &now)
{
    return fetchTime.isValid() && fetchTime.secsTo(now) < kTeamCacheSeconds;
}

bool CloudService::isTeamCacheFresh(const QDateTime &fetchTime) const
{
    return isTeamCacheFresh(fetchTime, QDateTime::currentDateTimeUtc());
}

bool CloudService::isValidInviteCode(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]{8}$"));
    return pattern.match(code).hasMatch();
}

QNetworkReply *CloudService::sendTeamRequest(const QString &path, ApiManager::HttpMethod method,
                                             const QJsonObject &body,
                                             std::function<void(const ApiManager::Outcome &)> handler)
{
    ApiManager *client = api();
    QNetworkReply *reply = client ? client->sendRawRequest(path, method, body) : nullptr;
    if (!reply)
        return nullptr;
    const ApiManager::RequestId id = ApiManager::requestIdOf(reply);
    if (id == 0 || !client->whenFinished(id, this, std::move(handler)))
        return nullptr;
    return reply;
}

void CloudService::invalidateTeamInfoCache()
{
    m_teamInfoCache = TeamCache();
}

void CloudService::invalidateTeamMembersCache()
{
    m_teamMembersCache = TeamCache();
}

void CloudService::invalidateTeamInvitesCache()
{
    m_teamInvitesCache = TeamCache();
}

void CloudService::invalidateTeamCaches()
{
    invalidateTeamInfoCache();
    invalidateTeamMembersCache();
    invalidateTeamInvitesCache();
    // The session has ended: reads still in flight belong to it. They are
    // forgotten, and their replies no longer fill a cache.
    if (!m_currentUser.loggedIn) {
        m_teamReadsInFlight.clear();
        ++m_teamSessionGeneration;
    }
}

// ---------------------------------------------------------------------------
// Reads

CloudService::TeamCache &CloudService::teamCache(TeamRead which)
{
    switch (which) {
    case TeamRead::Info:
        return m_teamInfoCache;
    case TeamRead::Members:
        return m_teamMembersCache;
    case TeamRead::Invites:
        break;
    }
    return m_teamInvitesCache;
}

void CloudService::emitTeamRead(TeamRead which, bool success, const QJsonValue &payload, const QString &message)
{
    switch (which) {
    case TeamRead::Info:
        emit teamInfoFetched(success, payload.toObject(), message);
        break;
    case TeamRead::Members:
        emit teamMembersFetched(success, payload.toArray(), message);
        break;
    case TeamRead::Invites:
        emit teamInvitesFetched(success, payload.toArray(), message);
        break;
    }
}

void CloudService::fetchTeamInfo(bool forceRefresh)
{
    fetchTeamRead(TeamRead::Info, forceRefresh);
}

void CloudService::fetchTeamMembers(bool forceRefresh)
{
    fetchTeamRead(TeamRead::Members, forceRefresh);
}

void CloudService::fetchTeamInvites(bool forceRefresh)
{
    fetchTeamRead(TeamRead::Invites, forceRefresh);
}

void CloudService::fetchTeamRead(TeamRead which, bool forceRefresh)
{
    const char *op = which == TeamRead::Info      ? "fetchTeamInfo"
                     : which == TeamRead::Members ? "fetchTeamMembers"
                                                  : "fetchTeamInvites";
    const QString path = which == TeamRead::Info ? kTeamPath : which == TeamRead::Members ? kMembersPath : kInvitesPath;
    if (!api()) {
        qWarning().noquote() << "CloudService::" + QLatin1String(op) + " - ApiManager unavailable";
        emitTeamRead(which, false, QJsonValue(), tr("系统错误：无法获取API管理器"));
        return;
    }

    const int teamId = m_accountContext.teamId;
    const TeamCache &cache = teamCache(which);
    if (!forceRefresh && cache.valid && cache.teamId == teamId && isTeamCacheFresh(cache.fetchedAt)) {
        qInfo().noquote() << "CloudService::" + QLatin1String(op) + " - serve from cache teamId=" << teamId;
        emitTeamRead(which, true, cache.payload, QString());
        return;
    }
    if (m_teamReadsInFlight.contains(path)) {
        qInfo().noquote() << "CloudService::" + QLatin1String(op) + " - skip (inflight) path=" << path;
        return;
    }

    qInfo().noquote() << "CloudService::" + QLatin1String(op) + " - request start path=" << path;
    const quint64 generation = m_teamSessionGeneration;
    auto id = std::make_shared<ApiManager::RequestId>(0);
    QNetworkReply *reply = sendTeamRequest(path, ApiManager::Get, QJsonObject(),
                                           [this, which, path, teamId, id, generation](const ApiManager::Outcome &o) {
                                               onTeamReadReply(which, path, teamId, *id, generation, o);
                                           });
    if (!reply) {
        qWarning().noquote() << "CloudService::" + QLatin1String(op) + " - sendRawRequest returned null";
        emitTeamRead(which, false, QJsonValue(), tr("网络连接异常，请稍后重试"));
        return;
    }
    *id = ApiManager::requestIdOf(reply);
    m_teamReadsInFlight.insert(path, *id);
}

void CloudService::onTeamReadReply(TeamRead which, const QString &path, int teamId, ApiManager::RequestId id,
                                   quint64 generation, const ApiManager::Outcome &outcome)
{
    const char *op = which == TeamRead::Info      ? "fetchTeamInfo"
                     : which == TeamRead::Members ? "fetchTeamMembers"
                                                  : "fetchTeamInvites";
    if (m_teamReadsInFlight.value(path) == id)
        m_teamReadsInFlight.remove(path);

    QString message;
    const bool ok = evaluateRawReply(outcome.reportedStatus(), outcome.envelope, outcome.error, &message);
    qInfo().noquote() << "CloudService::" + QLatin1String(op) + " - response httpStatus=" << outcome.httpStatus
                      << "ok=" << ok << "msg=" << message;
    if (!ok) {
        emitTeamRead(which, false, QJsonValue(), message);
        return;
    }

    int cacheTeamId = teamId;
    const QJsonValue payload = CloudReplies::teamReadPayload(
        which == TeamRead::Info ? CloudReplies::TeamRead::Info
        : which == TeamRead::Members ? CloudReplies::TeamRead::Members
                                     : CloudReplies::TeamRead::Invites,
        outcome.envelope.value(QStringLiteral("data")), &cacheTeamId);
    if (which == TeamRead::Members && payload.toArray().isEmpty())
        qWarning() << "CloudService::fetchTeamMembers - success but members[] empty (check API envelope)";

    if (generation == m_teamSessionGeneration) {
        TeamCache &cache = teamCache(which);
        cache.payload = payload;
        cache.fetchedAt = QDateTime::currentDateTimeUtc();
        cache.teamId = cacheTeamId;
        cache.valid = true;
    }
    emitTeamRead(which, true, payload, message);
}

// ---------------------------------------------------------------------------
// Writes

void CloudService::sendTeamWrite(const char *method, const QString &path, ApiManager::HttpMethod httpMethod,
                                 const QJsonObject &body,
                                 std::function<void(bool, const QString &, const ApiManager::Outcome &)> done)
{
    QNetworkReply *reply = sendTeamRequest(path, httpMethod, body, [this, method, done](const ApiManager::Outcome &o) {
        QString message;
        const bool ok = evaluateRawReply(o.reportedStatus(), o.envelope, o.error, &message);
        qInfo().noquote() << method << "- response httpStatus=" << o.httpStatus << "ok=" << ok << "msg=" << message;
        done(ok, message, o);
    });
    if (!reply) {
        qWarning() << method << "- sendRawRequest returned null";
        done(false, tr("网络连接异常，请稍后重试"), ApiManager::Outcome());
    }
}

void CloudService::createTeam(const QString &name, const QString &description, const QString &policy)
{
    if (!api()) {
        qWarning() << "CloudService::createTeam - ApiManager unavailable";
        emit teamCreated(false, QJsonObject(), tr("系统错误：无法获取API管理器"));
        return;
    }
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) {
        emit teamCreated(false, QJsonObject(), tr("团队名称不能为空"));
        return;
    }
    const QString trimmedDescription = description.trimmed();
    const QString sentPolicy = isContentPolicy(policy) ? policy : QStringLiteral("team_only");
    qInfo().noquote() << "CloudService::createTeam - request start name=" << trimmedName << "policy=" << sentPolicy
                      << "descLen=" << trimmedDescription.size();

    const QJsonObject body{{QStringLiteral("name"), trimmedName},
                           {QStringLiteral("description"), trimmedDescription},
                           {QStringLiteral("member_content_policy"), sentPolicy}};
    sendTeamWrite("CloudService::createTeam", kCreatePath, ApiManager::Post, body,
                  [this](bool ok, const QString &message, const ApiManager::Outcome &o) {
                      if (!ok) {
                          emit teamCreated(false, QJsonObject(), message.isEmpty() ? tr("创建团队失败") : message);
                          return;
                      }
                      invalidateTeamCaches();
                      emit teamCreated(true, o.data().value(QStringLiteral("team")).toObject(), message);
                  });
}

void CloudService::removeTeamMember(int memberId)
{
    if (!api()) {
        qWarning() << "CloudService::removeTeamMember - ApiManager unavailable";
        emit teamMemberRemoved(false, memberId, tr("系统错误：无法获取API管理器"));
        return;
    }
    if (memberId <= 0) {
        emit teamMemberRemoved(false, memberId, tr("成员ID无效"));
        return;
    }
    const QString path = QStringLiteral("/api/v1/team/members/%1").arg(memberId);
    qInfo().noquote() << "CloudService::removeTeamMember - request start path=" << path << "memberId=" << memberId;
    sendTeamWrite("CloudService::removeTeamMember", path, ApiManager::Delete, QJsonObject(),
                  [this, memberId](bool ok, const QString &message, const ApiManager::Outcome &) {
                      if (ok)
                          invalidateTeamCaches();
                      emit teamMemberRemoved(ok, memberId, message);
                  });
}

void CloudService::leaveTeam()
{
    if (!api()) {
        qWarning() << "CloudService::leaveTeam - ApiManager unavailable";
        emit teamLeft(false, tr("系统错误：无法获取API管理器"));
        return;
    }
    qInfo().noquote() << "CloudService::leaveTeam - request start path=" << kLeavePath;
    sendTeamWrite("CloudService::leaveTeam", kLeavePath, ApiManager::Post, QJsonObject(),
                  [this](bool ok, const QString &message, const ApiManager::Outcome &) {
                      if (ok)
                          invalidateTeamCaches();
                      emit teamLeft(ok, message);
                  });
}

void CloudService::updateTeamContentPolicy(const QString &policy)
{
    if (!api()) {
        qWarning() << "CloudService::updateTeamContentPolicy - ApiManager unavailable";
        emit teamContentPolicyUpdated(false, policy, tr("系统错误：无法获取API管理器"));
        return;
    }
    if (!isContentPolicy(policy)) {
        emit teamContentPolicyUpdated(false, policy, tr("无效的内容策略"));
        return;
    }
    qInfo().noquote() << "CloudService::updateTeamContentPolicy - request start policy=" << policy;
    sendTeamWrite("CloudService::updateTeamContentPolicy", kPolicyPath, ApiManager::Post,
                  QJsonObject{{QStringLiteral("member_content_policy"), policy}},
                  [this, policy](bool ok, const QString &message, const ApiManager::Outcome &) {
                      // Members and invites do not depend on the policy.
                      if (ok)
                          invalidateTeamInfoCache();
                      emit teamContentPolicyUpdated(ok, policy, message);
                  });
}

// ---------------------------------------------------------------------------
// Joining by invite code

void CloudService::acceptTeamInvite(const QString &inviteCode)
{
    if (!api()) {
        qWarning() << "CloudService::acceptTeamInvite - ApiManager unavailable";
        emit teamInviteFinished(false, tr("系统错误：无法获取API管理器"));
        return;
    }
    const QString code = inviteCode.trimmed().toUpper();
    if (code.isEmpty()) {
        qWarning() << "CloudService::acceptTeamInvite - empty invite code";
        emit teamInviteFinished(false, tr("邀请码不能为空"));
        return;
    }
    sendAcceptTeamInviteRequest(code, false);
}

void CloudService::sendAcceptTeamInviteRequest(const QString &code, bool useLegacyPath)
{
    ApiManager *client = api();
    if (!client) {
        qWarning() << "CloudService::sendAcceptTeamInviteRequest - ApiManager unavailable";
        emit teamInviteFinished(false, tr("系统错误：无法获取API管理器"));
        return;
    }

    // The older path carries the code in the URL: only a code of the issued
    // form goes there, as one encoded segment, so a typed "/", "?" or ".."
    // cannot lead the request to another endpoint.
    QString path = kAcceptPath;
    QJsonObject body;
    if (useLegacyPath) {
        if (!isValidInviteCode(code)) {
            qWarning().noquote() << "CloudService::acceptTeamInvite - invite code of the wrong form, length="
                                 << code.size();
            emit teamInviteFinished(false, tr("邀请码格式不正确"));
            return;
        }
        path = QStringLiteral("/api/v1/team/invites/%1/accept")
                   .arg(QString::fromLatin1(QUrl::toPercentEncoding(code)));
    } else {
        body.insert(QStringLiteral("code"), code);
    }
    const QString shownPath =
        useLegacyPath ? QStringLiteral("/api/v1/team/invites/%1/accept").arg(maskedCode(code)) : path;
    qInfo().noquote() << "CloudService::acceptTeamInvite - request start useLegacyPath=" << useLegacyPath
                      << "path=" << shownPath << "fullUrl=" << client->apiBaseUrl() + shownPath
                      << "inviteCode=" << maskedCode(code) << "currentTeamId=" << m_accountContext.teamId
                      << "currentAccountType=" << m_accountContext.accountType;

    QNetworkReply *reply = sendTeamRequest(path, ApiManager::Post, body,
                                           [this, code, useLegacyPath, shownPath](const ApiManager::Outcome &o) {
        const int bizCode = o.envelope.value(QStringLiteral("code")).toInt(-1);
        QString message = o.envelope.value(QStringLiteral("msg")).toString();
        if (message.isEmpty())
            message = o.envelope.value(QStringLiteral("message")).toString();
        qInfo().noquote() << "CloudService::acceptTeamInvite - response useLegacyPath=" << useLegacyPath
                          << "path=" << shownPath << "httpStatus=" << o.httpStatus << "bizCode=" << bizCode
                          << "msg=" << message << "error=" << o.error;

        // The new path is missing on this server: the older one takes the code.
        if (!useLegacyPath && (o.httpStatus == 404 || o.httpStatus == 405)) {
            qWarning().noquote() << "CloudService::acceptTeamInvite - 新端点不可用 (httpStatus=" + QString::number(o.httpStatus)
                                        + ")，回退到旧端点 /api/v1/team/invites/{code}/accept";
            sendAcceptTeamInviteRequest(code, true);
            return;
        }
        if (o.reportedStatus() == 200) {
            const int businessCode = o.envelope.value(QStringLiteral("code")).toInt(0);
            if (businessCode == 1 || businessCode == 200)
                emit teamInviteFinished(true, message.isEmpty() ? tr("已成功加入团队，正在刷新账号...") : message);
            else
                emit teamInviteFinished(false, message.isEmpty() ? tr("加入团队失败，请稍后重试。") : message);
            return;
        }
        if (message.isEmpty())
            message = !o.error.isEmpty() ? o.error : tr("加入团队失败，请稍后重试。");
        emit teamInviteFinished(false, message);
    });
    if (!reply) {
        qWarning().noquote() << "CloudService::acceptTeamInvite - sendRawRequest returned null useLegacyPath="
                             << useLegacyPath;
        emit teamInviteFinished(false, tr("网络连接异常，请稍后重试"));
        return;
    }
    qInfo().noquote() << "CloudService::acceptTeamInvite - request dispatched useLegacyPath=" << useLegacyPath;
}
