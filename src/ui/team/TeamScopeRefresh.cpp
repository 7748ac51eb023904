#include "ui/team/TeamScopeRefresh.h"

#include "cloud/CloudService.h"
#include "cloud/sync/SyncManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QTimer>

TeamScopeRefresh *TeamScopeRefresh::instance()
{
    static QPointer<TeamScopeRefresh> refresh;
    if (!refresh)
        refresh = new TeamScopeRefresh(QCoreApplication::instance());
    return refresh;
}

TeamScopeRefresh::TeamScopeRefresh(QObject *parent) : QObject(parent)
{
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("scopeRefreshTimer"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(kTimeoutMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        fallBack(QStringLiteral("timed out"));
    });
    CloudService *cloud = CloudService::instance();
    connect(cloud, &CloudService::accountContextUpdated, this, &TeamScopeRefresh::onAccountContextUpdated);
    connect(cloud, &CloudService::accountContextRefreshFailed, this,
            [this](const QString &reason) { fallBack(QStringLiteral("failed: ") + reason); });
}

void TeamScopeRefresh::begin()
{
    if (!m_pending) {
        m_baseline = TeamFormat::ScopeBaseline::of(CloudService::instance()->accountContext());
        m_pending = true;
    }
    qInfo().noquote() << "[TeamSettingsPage] onTeamScopeMaybeChanged baselineTeamId=" << m_baseline.teamId
                      << "baselineAccountType=" << m_baseline.accountType;
    CloudService::instance()->refreshAccountContextAfterChange();
    m_timer->start();
}

void TeamScopeRefresh::onAccountContextUpdated()
{
    if (!m_pending)
        return;
    const AccountContext context = CloudService::instance()->accountContext();
    const bool changed = TeamFormat::teamScopeChanged(m_baseline, context);
    qInfo().noquote() << "[TeamSettingsPage] onAccountContextUpdated newTeamId=" << context.teamId
                      << "newAccountType=" << context.accountType << "newContentPolicy=" << context.contentPolicy
                      << "teamScopeChanged=" << (changed ? "true" : "false");
    m_pending = false;
    m_timer->stop();
    SyncManager::triggerCloudDataRefresh(this, changed);
    emit finished(true);
}

// The answer did not come: a rebuild unless the user owned a team when the
// change began (then an ordinary sync).
void TeamScopeRefresh::fallBack(const QString &why)
{
    if (!m_pending)
        return;
    qWarning().noquote() << "[TeamSettingsPage] scope refresh" << why << "baselineTeamId=" << m_baseline.teamId
                         << "baselineAccountType=" << m_baseline.accountType
                         << "baselineContentPolicy=" << m_baseline.contentPolicy;
    m_pending = false;
    m_timer->stop();
    SyncManager::triggerCloudDataRefresh(this, TeamFormat::lacksOwnedTeam(m_baseline.teamId, m_baseline.accountType));
    emit finished(false);
}
