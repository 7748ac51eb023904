// The library side of the script controller: forwarders to the three models
// and the cloud-first creation of a script.

#include "sending/ScriptController.h"

#include "cloud/CloudService.h"
#include "cloud/sync/ImageUploadService.h"
#include "cloud/sync/ScriptSyncHandler.h"
#include "cloud/sync/SyncService.h"
#include "core/CreateRequestIds.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QJsonObject>

namespace {

// The error-text rule of the forwarders that keep one: cleared first, the
// model's own text on failure.
template <typename Model, typename Call>
bool keepingError(QString &lastError, Model &model, Call call)
{
    lastError.clear();
    const bool ok = call();
    if (!ok)
        lastError = model.lastError();
    return ok;
}

} // namespace

CloudService *ScriptController::getCloudService() const
{
    return m_scriptModel.hasSyncService() ? CloudService::instance() : nullptr;
}

// ---------------------------------------------------------------- categories

QList<Category> ScriptController::getAllCategories() { return m_categoryModel.getAllCategories(); }
QList<Category> ScriptController::getCategoriesByGroup(int groupId) { return m_categoryModel.getCategoriesByGroup(groupId); }
QList<CategoryGroup> ScriptController::getAllCategoryGroups() { return m_categoryModel.getAllCategoryGroups(); }
int ScriptController::getDefaultCategoryGroupId() { return m_categoryModel.getDefaultCategoryGroupId(); }
bool ScriptController::isAiTempCategoryGroup(int groupId) { return m_categoryModel.isAiTempCategoryGroup(groupId); }
bool ScriptController::moveCategoryUp(int id) { return m_categoryModel.moveCategoryUp(id); }
bool ScriptController::moveCategoryDown(int id) { return m_categoryModel.moveCategoryDown(id); }
bool ScriptController::setCategoryColor(int id, const QString &color) { return m_categoryModel.setCategoryColor(id, color); }

bool ScriptController::addCategory(const QString &name, const QString &color, int sortOrder, int groupId)
{
    return keepingError(m_lastError, m_categoryModel,
                        [&] { return m_categoryModel.addCategory(name, color, sortOrder, groupId); });
}

bool ScriptController::updateCategory(int id, const QString &name, const QString &color, int sortOrder, int groupId)
{
    return keepingError(m_lastError, m_categoryModel,
                        [&] { return m_categoryModel.updateCategory(id, name, color, sortOrder, groupId); });
}

bool ScriptController::moveCategoryToGroup(int categoryId, int groupId)
{
    return keepingError(m_lastError, m_categoryModel,
                        [&] { return m_categoryModel.moveCategoryToGroup(categoryId, groupId); });
}

bool ScriptController::saveCategoryGroup(const CategoryGroup &group)
{
    return keepingError(m_lastError, m_categoryModel, [&] { return m_categoryModel.saveCategoryGroup(group); });
}

bool ScriptController::deleteCategoryGroup(int groupId)
{
    const bool ok = m_categoryModel.deleteCategoryGroup(groupId);
    if (ok)
        m_scriptModel.clearScriptCache();
    return ok;
}

bool ScriptController::deleteCategory(int id)
{
    const bool ok = m_categoryModel.deleteCategory(id);
    if (ok)
        m_scriptModel.clearScriptCache();
    return ok;
}

bool ScriptController::convertCategoryGroupTeam(int groupId, int teamId)
{
    return keepingError(m_lastError, m_categoryModel,
                        [&] { return m_categoryModel.convertCategoryGroupTeam(groupId, teamId); });
}

bool ScriptController::convertCategoryGroupPersonal(int groupId)
{
    return keepingError(m_lastError, m_categoryModel,
                        [&] { return m_categoryModel.convertCategoryGroupPersonal(groupId); });
}

bool ScriptController::convertCategoryTeam(int categoryId, int teamId)
{
    return keepingError(m_lastError, m_categoryModel,
                        [&] { return m_categoryModel.convertCategoryTeam(categoryId, teamId); });
}

bool ScriptController::convertCategoryPersonal(int categoryId)
{
    return keepingError(m_lastError, m_categoryModel,
                        [&] { return m_categoryModel.convertCategoryPersonal(categoryId); });
}

// ---------------------------------------------------------------- scripts

QList<Script> ScriptController::getScriptsByCategory(int categoryId) { return m_scriptModel.getScriptsByCategory(categoryId); }
Script ScriptController::getScriptById(int id) { return m_scriptModel.getScriptById(id); }
QList<Script> ScriptController::getAllScripts() { return m_scriptModel.getAllScripts(); }
QList<Script> ScriptController::getScriptsWithHotkeys() { return m_scriptModel.getHotkeyScripts(); }
QList<Script> ScriptController::getScriptsByHotkey(const QString &hotkey) { return m_scriptModel.getScriptsByHotkey(hotkey); }
QList<Script> ScriptController::getKeywordScriptsByCategory(int categoryId) { return m_scriptModel.getKeywordScriptsByCategory(categoryId); }
int ScriptController::getScriptCountByCategory(int categoryId) { return m_scriptModel.getScriptCountByCategory(categoryId); }
QList<Script> ScriptController::searchScripts(const QString &keyword) { return m_scriptModel.searchScripts(keyword); }
QList<int> ScriptController::searchScriptIds(const QString &keyword) { return m_scriptModel.searchScriptIds(keyword); }
QList<Script> ScriptController::searchRecords(const QList<int> &ids) { return m_scriptModel.searchRecords(ids); }
void ScriptController::mergeScriptsIntoCache(const QList<Script> &scripts) { m_scriptModel.rebuildScriptCache(scripts); }
void ScriptController::clearScriptCache() { m_scriptModel.clearScriptCache(); }
bool ScriptController::addScript(const Script &script) { return m_scriptModel.addScript(script); }
bool ScriptController::updateScript(const Script &script) { return m_scriptModel.updateScript(script); }
bool ScriptController::updateScriptLocalOnly(const Script &script) { return m_scriptModel.updateScriptLocalOnly(script); }
bool ScriptController::deleteScript(int id) { return m_scriptModel.deleteScript(id); }
bool ScriptController::updateScriptHotkey(int id, const QString &hotkey) { return m_scriptModel.updateScriptHotkey(id, hotkey); }
bool ScriptController::removeScriptHotkey(int id) { return m_scriptModel.updateScriptHotkey(id, QString()); }
QString ScriptController::getScriptHotkey(int id) { return m_scriptModel.getScriptById(id).hotkey; }

QList<Script> ScriptController::getScriptsByCategoryPaged(int categoryId, int offset, int limit)
{
    return m_scriptModel.getScriptsByCategoryPaged(categoryId, offset, limit);
}

bool ScriptController::insertScriptAt(int categoryId, const QString &title, const QString &htmlContent,
                                      const QString &color, int sortOrder, int itemType)
{
    return m_scriptModel.insertScriptAtPosition(categoryId, title, htmlContent, color, sortOrder, itemType);
}

bool ScriptController::batchUpdateScriptOrder(int categoryId, const QList<int> &scriptIds)
{
    return m_scriptModel.batchUpdateScriptOrder(categoryId, scriptIds);
}

// ---------------------------------------------------------------- phrases

QList<FrequentPhrase> ScriptController::getFrequentPhrases() { return m_phraseModel.getAllFrequentPhrases(); }

bool ScriptController::addFrequentPhrase(const QString &text)
{
    return keepingError(m_lastError, m_phraseModel, [&] { return m_phraseModel.addFrequentPhrase(text); });
}

bool ScriptController::updateFrequentPhrase(int id, const QString &text)
{
    return keepingError(m_lastError, m_phraseModel, [&] { return m_phraseModel.updateFrequentPhrase(id, text); });
}

bool ScriptController::deleteFrequentPhrase(int id)
{
    return keepingError(m_lastError, m_phraseModel, [&] { return m_phraseModel.deleteFrequentPhrase(id); });
}

bool ScriptController::moveFrequentPhraseUp(int id)
{
    return keepingError(m_lastError, m_phraseModel, [&] { return m_phraseModel.moveFrequentPhraseUp(id); });
}

bool ScriptController::moveFrequentPhraseDown(int id)
{
    return keepingError(m_lastError, m_phraseModel, [&] { return m_phraseModel.moveFrequentPhraseDown(id); });
}

// ---------------------------------------------------------------- cloud-first creation

bool ScriptController::addScriptCloudFirst(const Script &script, bool reorder, const QStringList &imagesToUpload)
{
    m_lastError.clear();
    m_lastSavedScriptId = 0;
    m_lastAffectedScripts = QJsonArray();
    Script work = script;

    QStringList uploads;
    if (work.cloudId > 0) {
        uploads = imagesToUpload;
    } else {
        for (const QString &name : work.imageFiles.split(QLatin1Char('|'))) {
            if (!name.isEmpty())
                uploads << name;
        }
    }

    SyncService *sync = m_scriptModel.syncService();
    if (!uploads.isEmpty()) {
        if (!sync) {
            qCritical().noquote() << "ScriptController::addScriptCloudFirst - SyncService未设置，无法上传图片";
            m_lastError = QStringLiteral("同步服务未初始化");
            return false;
        }
        if (!sync->uploadScriptImages(work, uploads)) {
            const QString text = sync->imageUploadService() ? sync->imageUploadService()->lastError() : QString();
            qCritical().noquote() << "ScriptController::addScriptCloudFirst - 图片上传失败:" << text;
            m_lastError = text.isEmpty() ? QStringLiteral("图片上传失败") : text;
            return false;
        }
    }
    if (!sync) {
        qCritical().noquote() << "🔍 ScriptController::addScriptCloudFirst - ❌ 无法获取SyncService";
        m_lastError = QStringLiteral("同步服务不可用");
        return false;
    }
    ScriptSyncHandler *handler = sync->scriptSyncHandler();
    if (!handler) {
        qCritical().noquote() << "🔍 ScriptController::addScriptCloudFirst - ❌ 无法获取ScriptSyncHandler";
        m_lastError = QStringLiteral("脚本同步处理器不可用");
        return false;
    }

    // A create that failed after it reached the cloud, tried again, must be
    // recognised by the cloud as the same create: it keeps its request id
    // until the local row has been written.
    const bool isNew = work.cloudId < 1;
    const int userId = m_databaseManager ? m_databaseManager->currentUserId() : 0;
    const QStringList action{QString::number(work.categoryId), QString::number(work.itemType), work.title,
                             work.plainContent, work.jsonData, work.imageFiles, QString::number(work.sortOrder),
                             reorder ? QStringLiteral("1") : QStringLiteral("0")};
    const bool ownRequestId = isNew && work.clientRequestId.isEmpty();
    if (ownRequestId)
        work.clientRequestId = CreateRequestIds::instance().idFor(QStringLiteral("script"), userId, action);

    if (!handler->saveScriptToCloud(Script(work), reorder)) {
        qCritical().noquote() << "🔍 ScriptController::addScriptCloudFirst - ❌ 话术云端保存失败";
        m_lastError = handler->lastError().isEmpty() ? QStringLiteral("云端保存失败") : handler->lastError();
        return false;
    }

    const int cloudId = m_scriptModel.getLastCloudIdFromSync();
    if (cloudId < 1) {
        qCritical().noquote() << "ScriptController::addScriptCloudFirst - 未能获取有效的云端ID";
        m_lastError = QStringLiteral("云端返回无效ID");
        return false;
    }
    const QString createdAt = handler->lastCreatedAt();
    const QString updatedAt = handler->lastUpdatedAt();
    if (handler->lastSortOrder() > 0)
        work.sortOrder = handler->lastSortOrder();

    const int syncTeamId = m_scriptModel.currentSyncTeamId();
    if (syncTeamId >= 1) {
        work.teamId = syncTeamId;
    } else if (work.teamId < 1 && work.categoryId > 0) {
        const Category category = m_categoryModel.getCategoryById(work.categoryId);
        if (category.id > 0 && category.teamId > 0)
            work.teamId = category.teamId;
    }

    bool written = false;
    if (isNew) {
        written = m_scriptModel.addScriptLocalOnlyWithServerTime(work, cloudId, createdAt, updatedAt);
    } else {
        Script updated = work;
        updated.cloudId = cloudId;
        if (!updatedAt.isEmpty())
            updated.updatedAt = QDateTime::fromString(updatedAt, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        written = m_scriptModel.updateScriptLocalOnly(updated, updatedAt);
    }
    if (!written) {
        qCritical().noquote() << "ScriptController::addScriptCloudFirst - 本地保存失败";
        m_lastError = QStringLiteral("本地保存失败");
        return false;
    }
    if (ownRequestId)
        CreateRequestIds::instance().succeeded(QStringLiteral("script"), userId, action);

    if (!isNew) {
        m_lastSavedScriptId = script.id;
        return true;
    }
    m_lastSavedScriptId = m_scriptModel.getLocalIdByCloudId(cloudId);
    if (reorder)
        m_lastAffectedScripts = handler->lastAffectedScripts();
    for (const QJsonValue &value : std::as_const(m_lastAffectedScripts)) {
        const QJsonObject item = value.toObject();
        const int itemCloudId = item.value(QStringLiteral("cloud_id")).toInt();
        if (!m_scriptModel.updateScriptSortOrderByCloudId(itemCloudId, item.value(QStringLiteral("sort_order")).toInt(),
                                                          item.value(QStringLiteral("updated_at")).toString()))
            qWarning().noquote() << "ScriptController::addScriptCloudFirst - 更新话术排序失败，cloud_id:" << itemCloudId;
    }
    return true;
}
