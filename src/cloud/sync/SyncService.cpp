#include "cloud/sync/SyncService.h"

#include "cloud/sync/CategorySyncHandler.h"
#include "cloud/sync/FrequentPhraseSyncHandler.h"
#include "cloud/sync/ScriptSyncHandler.h"

#include <QDebug>

SyncService::SyncService(QObject *parent)
    : QObject(parent)
{
    setHandlers(new ScriptSyncHandler(this), new CategorySyncHandler(this), new FrequentPhraseSyncHandler(this));
}

SyncService::~SyncService() = default;

void SyncService::setHandlers(ScriptSyncHandler *scripts, CategorySyncHandler *categories,
                              FrequentPhraseSyncHandler *phrases)
{
    auto replace = [this](auto *&member, auto *handler) {
        if (member == handler)
            return;
        if (member && member->parent() == this)
            member->deleteLater();
        member = handler;
        if (member) {
            member->setParent(this);
            member->setDatabaseManager(m_databaseManager);
            member->setCloudService(m_cloudService);
        }
    };
    replace(m_scriptHandler, scripts);
    replace(m_categoryHandler, categories);
    replace(m_phraseHandler, phrases);
}

void SyncService::setDatabaseManager(DatabaseManager *manager)
{
    m_databaseManager = manager;
    if (m_scriptHandler)
        m_scriptHandler->setDatabaseManager(manager);
    if (m_categoryHandler)
        m_categoryHandler->setDatabaseManager(manager);
    if (m_phraseHandler)
        m_phraseHandler->setDatabaseManager(manager);
}

void SyncService::setCloudService(CloudService *service)
{
    m_cloudService = service;
    if (m_scriptHandler)
        m_scriptHandler->setCloudService(service);
    if (m_categoryHandler)
        m_categoryHandler->setCloudService(service);
    if (m_phraseHandler)
        m_phraseHandler->setCloudService(service);
}

void SyncService::setScriptModel(ScriptModel *model)
{
    if (!m_scriptHandler) {
        qWarning() << "SyncService::setScriptModel - ScriptSyncHandler未初始化，无法设置ScriptModel";
        return;
    }
    m_scriptHandler->setScriptModel(model);
}

bool SyncService::syncScriptToCloud(const Script &script)
{
    return m_scriptHandler && m_scriptHandler->saveScriptToCloud(script, false);
}

bool SyncService::saveScriptToCloud(const Script &script)
{
    return m_scriptHandler && m_scriptHandler->saveScriptToCloud(script, false);
}

void SyncService::deleteScriptFromCloud(int localId, int cloudId)
{
    if (m_scriptHandler)
        m_scriptHandler->deleteScriptFromCloud(localId, cloudId);
}

bool SyncService::saveCategoryToCloud(const Category &category)
{
    return m_categoryHandler && m_categoryHandler->saveCategoryToCloud(category);
}

bool SyncService::syncCategoryToCloud(const Category &category)
{
    return m_categoryHandler && m_categoryHandler->syncCategoryToCloud(category);
}

bool SyncService::saveCategoryGroupToCloud(const CategoryGroup &group)
{
    return m_categoryHandler && m_categoryHandler->saveCategoryGroupToCloud(group);
}

bool SyncService::deleteCategoryGroupFromCloud(int localId, int cloudId)
{
    return m_categoryHandler && m_categoryHandler->deleteCategoryGroupFromCloud(localId, cloudId);
}

bool SyncService::deleteCategoryFromCloud(int localId, int cloudId)
{
    return m_categoryHandler && m_categoryHandler->deleteCategoryFromCloud(localId, cloudId);
}

bool SyncService::moveCategoryInCloud(int localId, int cloudId, int offset)
{
    return m_categoryHandler && m_categoryHandler->moveCategoryInCloud(localId, cloudId, offset);
}
