#include "FakeSync.h"

#include "storage/ScriptModel.h"

#include <QTimer>

namespace tivra::test {

bool FakeScriptSyncHandler::saveScriptToCloud(const Script &script, bool reorder)
{
    saves.append({script, reorder});
    if (duringSave)
        duringSave();
    const SaveResult r = nextSaves.isEmpty() ? SaveResult() : nextSaves.takeFirst();
    m_lastError.clear();
    m_lastAffectedScripts = QJsonArray();
    m_lastTeamId = QVariant();
    m_lastSortOrder = 0;
    m_lastCreatedAt.clear();
    m_lastUpdatedAt.clear();
    if (!r.accept) {
        m_lastError = r.error.isEmpty() ? QStringLiteral("网络异常，请稍后重试") : r.error;
        m_lastSuccess = false;
        return false;
    }
    m_lastCloudId = r.cloudId > 0 ? r.cloudId : (script.cloudId > 0 ? script.cloudId : nextCloudId++);
    m_lastSortOrder = r.sortOrder;
    m_lastCreatedAt = r.createdAt;
    m_lastUpdatedAt = r.updatedAt;
    m_lastAffectedScripts = r.affectedScripts;
    m_lastTeamId = r.teamId;
    m_lastSuccess = true;
    return true;
}

void FakeScriptSyncHandler::deleteScriptFromCloud(int localId, int cloudId)
{
    if (cloudId < 1)
        return;
    deletes.append({localId, cloudId});
    m_pendingDeleteCloudId = cloudId;
    if (deleteMode == DeleteMode::Succeed)
        completeDelete(cloudId, true);
    else if (deleteMode == DeleteMode::Fail)
        completeDelete(cloudId, false, deleteError);
}

FakeCategorySyncHandler::Result FakeCategorySyncHandler::take()
{
    return nextResults.isEmpty() ? Result() : nextResults.takeFirst();
}

bool FakeCategorySyncHandler::saveCategoryToCloud(const Category &category)
{
    categorySaves.append(category);
    const Result r = take();
    if (!r.accept) {
        m_lastError = r.error.isEmpty() ? QStringLiteral("网络异常，请稍后重试") : r.error;
        return false;
    }
    m_lastError.clear();
    m_lastCategoryCloudId = r.cloudId > 0 ? r.cloudId : (category.cloudId > 0 ? category.cloudId : nextCloudId++);
    m_lastCategoryCreatedAt = r.createdAt;
    m_lastCategoryUpdatedAt = r.updatedAt;
    m_lastCategorySortOrder = r.sortOrder;
    m_lastCategoryTeamId = r.teamId;
    m_lastCategoryGroupId = r.groupLocalId;
    return true;
}

bool FakeCategorySyncHandler::deleteCategoryFromCloud(int localId, int cloudId)
{
    if (cloudId <= 0)
        return true;
    categoryDeletes.append({localId, cloudId});
    const Result r = take();
    if (!r.accept)
        m_lastError = r.error;
    return r.accept;
}

bool FakeCategorySyncHandler::moveCategoryInCloud(int, int cloudId, int offset)
{
    moves.append({cloudId, offset});
    m_lastCategorySortOrder = -1;
    m_lastCategoryUpdatedAt.clear();
    const Result r = take();
    if (!r.accept) {
        m_lastError = r.error.isEmpty() ? QStringLiteral("移动操作超时") : r.error;
        return false;
    }
    m_lastCategorySortOrder = r.sortOrder > 0 ? r.sortOrder : -1;
    m_lastCategoryUpdatedAt = r.updatedAt;
    return true;
}

bool FakeCategorySyncHandler::saveCategoryGroupToCloud(const CategoryGroup &group)
{
    groupSaves.append(group);
    m_lastGroupCloudId = 0;
    m_lastGroupCreatedAt.clear();
    m_lastGroupUpdatedAt.clear();
    m_lastGroupSortOrder = 0;
    m_lastGroupTeamId = QVariant();
    const Result r = take();
    if (!r.accept) {
        m_lastError = r.error.isEmpty() ? QStringLiteral("网络异常，请稍后重试") : r.error;
        return false;
    }
    m_lastError.clear();
    m_lastGroupCloudId = r.cloudId > 0 ? r.cloudId : (group.cloudId > 0 ? group.cloudId : nextCloudId++);
    m_lastGroupCreatedAt = r.createdAt;
    m_lastGroupUpdatedAt = r.updatedAt;
    m_lastGroupSortOrder = r.sortOrder;
    m_lastGroupTeamId = r.teamId;
    return true;
}

bool FakeCategorySyncHandler::deleteCategoryGroupFromCloud(int localId, int cloudId)
{
    if (cloudId <= 0)
        return true;
    groupDeletes.append({localId, cloudId});
    const Result r = take();
    if (!r.accept)
        m_lastError = r.error.isEmpty() ? QStringLiteral("删除操作超时") : r.error;
    return r.accept;
}

bool FakeCategorySyncHandler::convertGroupScope(int groupCloudId, int targetTeamId)
{
    conversions.append({groupCloudId, targetTeamId});
    m_lastGroupUpdatedAt.clear();
    m_lastGroupTeamId = QVariant();
    const Result r = take();
    if (!r.accept) {
        m_lastError = r.error.isEmpty() ? QStringLiteral("云端更新失败") : r.error;
        return false;
    }
    m_lastError.clear();
    m_lastGroupUpdatedAt = r.updatedAt;
    m_lastGroupTeamId = r.teamId.isValid() ? r.teamId : QVariant(targetTeamId);
    return true;
}

bool FakeFrequentPhraseSyncHandler::ensureReady()
{
    if (ready)
        return true;
    m_lastError = notReadyError;
    return false;
}

bool FakeFrequentPhraseSyncHandler::savePhrase(const FrequentPhrase &phrase, int localId, qint64 requestId)
{
    m_lastError.clear();
    if (!ensureReady())
        return false;
    Operation op;
    op.type = Operation::Save;
    op.requestId = requestId;
    op.localId = localId;
    op.cloudId = phrase.cloudId;
    op.phrase = phrase;
    pending.append(op);
    return true;
}

bool FakeFrequentPhraseSyncHandler::reorderPhrases(const QList<FrequentPhrase> &phrases, qint64 requestId)
{
    m_lastError.clear();
    if (!ensureReady())
        return false;
    Operation op;
    op.type = Operation::Reorder;
    op.requestId = requestId;
    op.phrases = phrases;
    pending.append(op);
    return true;
}

bool FakeFrequentPhraseSyncHandler::deletePhrase(int localId, int cloudId, qint64 requestId)
{
    m_lastError.clear();
    if (cloudId < 1) {
        emit deleteCompleted(requestId, localId, cloudId, true, QString());
        return true;
    }
    if (!ensureReady())
        return false;
    Operation op;
    op.type = Operation::Delete;
    op.requestId = requestId;
    op.localId = localId;
    op.cloudId = cloudId;
    pending.append(op);
    return true;
}

bool FakeFrequentPhraseSyncHandler::requestDownload()
{
    m_lastError.clear();
    if (!ensureReady())
        return false;
    Operation op;
    op.type = Operation::Download;
    pending.append(op);
    return true;
}

void FakeFrequentPhraseSyncHandler::completeNext(bool success, const QString &error)
{
    if (pending.isEmpty())
        return;
    const Operation op = pending.takeFirst();
    m_lastError = success ? QString() : error;
    switch (op.type) {
    case Operation::Save: {
        FrequentPhrase phrase;
        if (success) {
            phrase = op.phrase;
            if (phrase.cloudId < 1)
                phrase.cloudId = nextCloudId++;
            phrase.createdAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
            phrase.updatedAt = phrase.createdAt;
        }
        emit saveCompleted(op.requestId, op.localId, success, phrase, success ? QString() : error);
        break;
    }
    case Operation::Reorder: {
        QList<FrequentPhrase> result;
        if (success) {
            for (const FrequentPhrase &p : op.phrases) {
                FrequentPhrase partial;
                partial.cloudId = p.cloudId;
                partial.sortOrder = p.sortOrder;
                partial.updatedAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
                result.append(partial);
            }
        }
        emit reorderCompleted(op.requestId, success, result, success ? QString() : error);
        break;
    }
    case Operation::Delete:
        emit deleteCompleted(op.requestId, op.localId, op.cloudId, success, success ? QString() : error);
        break;
    case Operation::Download:
        emit downloadCompleted(op.requestId, success, {}, QString(), success ? QString() : error);
        break;
    }
}

void FakeFrequentPhraseSyncHandler::completeAll(bool success, const QString &error)
{
    while (!pending.isEmpty())
        completeNext(success, error);
}

FakeSyncService::FakeSyncService(QObject *parent)
    : SyncService(parent)
    , m_fakeScripts(new FakeScriptSyncHandler(this))
    , m_fakeCategories(new FakeCategorySyncHandler(this))
    , m_fakePhrases(new FakeFrequentPhraseSyncHandler(this))
{
    setHandlers(m_fakeScripts, m_fakeCategories, m_fakePhrases);
}

void FakeSyncService::dropPhraseHandler()
{
    setHandlers(m_fakeScripts, m_fakeCategories, nullptr);
    m_fakePhrases = nullptr;
}

void FakeScriptSyncHandler::completeDelete(int cloudId, bool success, const QString &error,
                                           const QJsonArray &affected)
{
    // Like the real handler: posted, and skipped once the model is gone.
    QPointer<ScriptModel> model = m_scriptModel;
    QTimer::singleShot(0, this, [model, cloudId, success, error, affected]() {
        if (!model)
            return;
        if (success) {
            if (!affected.isEmpty())
                model->updateAffectedScriptsSortOrder(affected);
            model->onCloudDeleteSuccess(cloudId);
        } else {
            model->onCloudDeleteFailed(cloudId, error);
        }
    });
}

} // namespace tivra::test
