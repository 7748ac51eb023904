// ScriptModel: construction and the cloud link.

#include "storage/ScriptModel.h"

#include "cloud/sync/ScriptSyncHandler.h"
#include "cloud/sync/SyncService.h"

#include <QDebug>

ScriptModel::ScriptModel(DatabaseManager *databaseManager, QObject *parent)
    : QObject(parent)
    , m_databaseManager(databaseManager)
{
}

ScriptModel::~ScriptModel() = default;

void ScriptModel::setSyncService(SyncService *service)
{
    m_syncService = service;
    if (service)
        service->setScriptModel(this);
}

int ScriptModel::currentSyncTeamId() const
{
    if (!m_syncService || !m_syncService->scriptSyncHandler())
        return 0;
    return m_syncService->scriptSyncHandler()->lastTeamId().toInt();
}

int ScriptModel::getLastCloudIdFromSync() const
{
    if (!m_syncService) {
        qWarning() << "ScriptModel::getLastCloudIdFromSync - SyncService未设置";
        return 0;
    }
    ScriptSyncHandler *handler = m_syncService->scriptSyncHandler();
    if (!handler) {
        qWarning() << "ScriptModel::getLastCloudIdFromSync - ScriptSyncHandler未找到";
        return 0;
    }
    return handler->lastCloudId();
}
