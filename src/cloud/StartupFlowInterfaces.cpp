#include "cloud/StartupFlowInterfaces.h"

#include "core/CustomMessageBox.h"

#include "cloud/sync/SyncService.h"
#include "storage/ClipHistoryManager.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>

SyncServiceStartupSync::SyncServiceStartupSync(SyncService *service, QObject *parent)
    : StartupSync(parent)
    , m_service(service)
{
    if (!service)
        return;
    connect(service, &SyncService::fullSyncCompleted, this, &StartupSync::fullSyncCompleted);
    connect(service, &SyncService::fullSyncFailed, this, &StartupSync::fullSyncFailed);
    connect(service, &SyncService::fullSyncProgress, this, &StartupSync::fullSyncProgress);
}

bool SyncServiceStartupSync::isSyncInProgress() const
{
    return m_service && m_service->isSyncInProgress();
}

bool SyncServiceStartupSync::performStartupFullSync()
{
    return m_service && m_service->performStartupFullSync();
}

void SyncServiceStartupSync::performSync()
{
    if (m_service)
        m_service->performSync();
}

SyncManagerStartupAdapter::SyncManagerStartupAdapter(SyncManager *manager)
    : m_manager(manager)
{
}

bool SyncManagerStartupAdapter::isSyncing() const
{
    return m_manager && m_manager->isSyncing();
}

StartupSync *SyncManagerStartupAdapter::syncService() const
{
    SyncService *service = m_manager ? m_manager->syncService() : nullptr;
    if (!service)
        return nullptr;
    // One adapter per facade, living as long as the facade.
    if (m_adapted != service || !m_adapter) {
        m_adapted = service;
        m_adapter = new SyncServiceStartupSync(service, service);
    }
    return m_adapter;
}

bool StartupFlowServices::bindUserStores(int userId, const QString &userName)
{
    ImageFileManager *images = ImageFileManager::instance();
    if (!images)
        return false;
    images->setCurrentUser(userId, userName);
    if (ClipHistoryManager *clips = ClipHistoryManager::instance())
        clips->reloadForCurrentUser();
    return true;
}

StartupSync *StartupFlowServices::createLoginPhaseSync(DatabaseManager *databaseManager, CloudService *cloudService,
                                                       QObject *parent)
{
    auto *service = new SyncService();
    service->setDatabaseManager(databaseManager);
    service->setCloudService(cloudService);
    // The adapter owns the service and passes its signals on.
    auto *adapter = new SyncServiceStartupSync(service, parent);
    service->setParent(adapter);
    return adapter;
}

void StartupFlowServices::fatalStop(const QString &title, const QString &text)
{
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
    DatabaseManager::destroyInstance();
    QCoreApplication::quit();
}

void StartupFlowServices::warnUser(const QString &title, const QString &text)
{
    auto *box = new CustomMessageBox(CustomMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void StartupFlowServices::checkForUpdatesIfDue()
{
    if (updateCheck())
        updateCheck()();
}

void StartupFlowServices::offerUnfinishedImport()
{
    if (unfinishedImportOffer())
        unfinishedImportOffer()();
}

void StartupFlowServices::setUnfinishedImportOffer(std::function<void()> offer)
{
    unfinishedImportOffer() = std::move(offer);
}

std::function<void()> &StartupFlowServices::unfinishedImportOffer()
{
    static std::function<void()> offer;
    return offer;
}

void StartupFlowServices::setUpdateCheck(UpdateCheck check)
{
    updateCheck() = std::move(check);
}

StartupFlowServices::UpdateCheck &StartupFlowServices::updateCheck()
{
    static UpdateCheck check;
    return check;
}
