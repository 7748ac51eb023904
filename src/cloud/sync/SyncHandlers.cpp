// Not-ready behaviour of the sync handlers: until a cloud client is wired in,
// every write fails the way the handlers fail when they cannot send, so the
// models take their failure paths and nothing reaches the store as if synced.

#include "cloud/sync/CategorySyncHandler.h"
#include "cloud/sync/FrequentPhraseSyncHandler.h"
#include "cloud/sync/ScriptSyncHandler.h"
#include "storage/ScriptModel.h"

#include <QDebug>

namespace {
const char *const kNotReady = "同步服务不可用或用户未登录";
}

ScriptSyncHandler::ScriptSyncHandler(QObject *parent)
    : QObject(parent)
{
}

ScriptSyncHandler::~ScriptSyncHandler() = default;

void ScriptSyncHandler::setScriptModel(ScriptModel *model)
{
    m_scriptModel = model;
}

ScriptModel *ScriptSyncHandler::scriptModel() const
{
    return m_scriptModel.data();
}

bool ScriptSyncHandler::saveScriptToCloud(const Script &script, bool reorder)
{
    Q_UNUSED(script);
    Q_UNUSED(reorder);
    m_lastError = QString::fromUtf8(kNotReady);
    m_lastSuccess = false;
    qWarning() << "ScriptSyncHandler::saveScriptToCloud - 同步服务未就绪";
    return false;
}

void ScriptSyncHandler::deleteScriptFromCloud(int localId, int cloudId)
{
    Q_UNUSED(localId);
    if (cloudId < 1) {
        qWarning() << "ScriptSyncHandler::deleteScriptFromCloud - 无效的cloud_id:" << cloudId;
        return;
    }
    m_pendingDeleteCloudId = cloudId;
    qWarning() << "ScriptSyncHandler::deleteScriptFromCloud - ApiManager实例为空，无法发送删除请求";
}

CategorySyncHandler::CategorySyncHandler(QObject *parent)
    : QObject(parent)
{
}

CategorySyncHandler::~CategorySyncHandler() = default;

bool CategorySyncHandler::saveCategoryToCloud(const Category &)
{
    m_lastError = QString::fromUtf8(kNotReady);
    return false;
}

bool CategorySyncHandler::deleteCategoryFromCloud(int, int cloudId)
{
    if (cloudId <= 0)
        return true;
    m_lastError = QString::fromUtf8(kNotReady);
    return false;
}

bool CategorySyncHandler::moveCategoryInCloud(int, int, int)
{
    m_lastCategorySortOrder = -1;
    m_lastCategoryUpdatedAt.clear();
    m_lastError = QString::fromUtf8(kNotReady);
    return false;
}

bool CategorySyncHandler::updateAffectedCategoriesSortOrder(const QJsonArray &)
{
    return false;
}

bool CategorySyncHandler::saveCategoryGroupToCloud(const CategoryGroup &)
{
    m_lastGroupCloudId = 0;
    m_lastGroupCreatedAt.clear();
    m_lastGroupUpdatedAt.clear();
    m_lastGroupSortOrder = 0;
    m_lastGroupTeamId = QVariant();
    m_lastError = QString::fromUtf8(kNotReady);
    return false;
}

bool CategorySyncHandler::deleteCategoryGroupFromCloud(int, int cloudId)
{
    if (cloudId <= 0)
        return true;
    m_lastError = QString::fromUtf8(kNotReady);
    return false;
}

bool CategorySyncHandler::convertGroupScope(int, int)
{
    m_lastGroupUpdatedAt.clear();
    m_lastGroupTeamId = QVariant();
    m_lastError = QString::fromUtf8(kNotReady);
    return false;
}

FrequentPhraseSyncHandler::FrequentPhraseSyncHandler(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<FrequentPhrase>("FrequentPhrase");
    qRegisterMetaType<QList<FrequentPhrase>>("QList<FrequentPhrase>");
}

FrequentPhraseSyncHandler::~FrequentPhraseSyncHandler() = default;

void FrequentPhraseSyncHandler::setDatabaseManager(DatabaseManager *manager)
{
    m_databaseManager = manager;
}

void FrequentPhraseSyncHandler::setCloudService(CloudService *service)
{
    m_cloudService = service;
}

bool FrequentPhraseSyncHandler::ensureReady()
{
    m_lastError = QStringLiteral("同步服务未初始化");
    return false;
}

bool FrequentPhraseSyncHandler::savePhrase(const FrequentPhrase &, int, qint64)
{
    m_lastError.clear();
    return ensureReady();
}

bool FrequentPhraseSyncHandler::reorderPhrases(const QList<FrequentPhrase> &, qint64)
{
    m_lastError.clear();
    return ensureReady();
}

bool FrequentPhraseSyncHandler::deletePhrase(int localId, int cloudId, qint64 requestId)
{
    m_lastError.clear();
    if (cloudId < 1) {
        emit deleteCompleted(requestId, localId, cloudId, true, QString());
        return true;
    }
    return ensureReady();
}

bool FrequentPhraseSyncHandler::requestDownload()
{
    m_lastError.clear();
    return ensureReady();
}
