#include "library/ScriptDragMoveProcessor.h"

#include "core/DeviceIdManager.h"
#include "platform/Timer.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QString saveFailedText()
{
    return ScriptDragMoveProcessor::tr("保存失败");
}

} // namespace

ScriptDragMoveProcessor::ScriptDragMoveProcessor(QObject *parent)
    : QObject(parent)
{
    m_apiManager = ApiManager::instance();
    if (!m_apiManager)
        qWarning().noquote() << "ScriptDragMoveProcessor: 无法获取ApiManager实例";
    m_databaseManager = DatabaseManager::instance();
    if (!m_databaseManager)
        qWarning().noquote() << "ScriptDragMoveProcessor: 无法获取DatabaseManager实例";
    m_retryTimer = new tivra::platform::Timer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &tivra::platform::Timer::timeout, this, &ScriptDragMoveProcessor::onRetryTimer);
}

ScriptDragMoveProcessor::~ScriptDragMoveProcessor()
{
    if (m_processing) {
        m_retryTimer->stop();
        resetState();
        emit reorderCancelled();
    }
}

void ScriptDragMoveProcessor::setScriptController(ScriptController *controller)
{
    m_scriptController = controller;
}

bool ScriptDragMoveProcessor::begin(int categoryId, const QList<int> &orderedIds)
{
    if (m_processing) {
        qWarning().noquote() << "ScriptDragMoveProcessor: 已在处理其他重排序操作";
        return false;
    }
    if (orderedIds.isEmpty()) {
        qWarning().noquote() << "ScriptDragMoveProcessor: 排序ID列表为空";
        emit reorderFailed(ScriptDragMoveProcessor::tr("排序列表为空"));
        return false;
    }
    m_processing = true;
    m_categoryId = categoryId;
    m_orderedIds = orderedIds;
    m_retryCount = 0;
    m_lastError.clear();
    emit reorderStarted();
    return true;
}

void ScriptDragMoveProcessor::startReorder(int categoryId, const QList<int> &orderedIds,
                                           const QList<Script> &scriptsBefore)
{
    if (begin(categoryId, orderedIds))
        sendCloudReorder(categoryId, orderedIds, scriptsBefore);
}

void ScriptDragMoveProcessor::startReorder(int categoryId, const QList<int> &orderedIds)
{
    if (begin(categoryId, orderedIds))
        loadScriptsAndSend(categoryId, orderedIds);
}

void ScriptDragMoveProcessor::loadScriptsAndSend(int categoryId, const QList<int> &orderedIds)
{
    if (!m_scriptController) {
        handleError(ScriptDragMoveProcessor::tr("ScriptController未设置，无法获取原始排序"));
        return;
    }
    sendCloudReorder(categoryId, orderedIds, m_scriptController->getScriptsByCategory(categoryId));
}

void ScriptDragMoveProcessor::sendCloudReorder(int categoryId, const QList<int> &orderedIds,
                                               const QList<Script> &scriptsBefore)
{
    if (!m_apiManager) {
        handleError(ScriptDragMoveProcessor::tr("ApiManager不可用"));
        return;
    }
    if (!m_databaseManager || !m_databaseManager->isInitialized()) {
        handleError(saveFailedText());
        return;
    }
    QSqlQuery query(m_databaseManager->database());
    query.prepare(QStringLiteral("SELECT cloud_id FROM categories WHERE id = :categoryId"));
    query.bindValue(QStringLiteral(":categoryId"), categoryId);
    if (!query.exec() || !query.next()) {
        qWarning().noquote() << "ScriptDragMoveProcessor: 无法查询分类云端ID: categoryId=" << categoryId
                             << "error:" << query.lastError().text();
        handleError(saveFailedText());
        return;
    }
    const int categoryCloudId = query.value(0).toInt();
    if (categoryCloudId <= 0) {
        qCritical().noquote() << "ScriptDragMoveProcessor: 分类云端ID无效: localCategoryId=" << categoryId
                              << "cloudId=" << categoryCloudId;
        handleError(saveFailedText());
        return;
    }

    QHash<int, Script> before;
    for (const Script &script : scriptsBefore)
        before.insert(script.id, script);
    QJsonArray scripts;
    int position = 0;
    for (int id : orderedIds) {
        ++position;   // every id takes its position, found or not
        const auto it = before.constFind(id);
        if (it == before.constEnd()) {
            qWarning().noquote() << "  话术未找到: ID=" << id << "，跳过";
            continue;
        }
        // A row the cloud does not know cannot be placed there; it keeps its
        // position in the count and its local order.
        if (it->cloudId < 1 || it->sortOrder == position)
            continue;
        scripts.append(QJsonObject{{QStringLiteral("cloud_id"), it->cloudId},
                                   {QStringLiteral("sort_order"), position}});
    }

    QString deviceId = DeviceIdManager::instance() ? DeviceIdManager::instance()->deviceId() : QString();
    if (deviceId.isEmpty()) {
        qWarning().noquote() << "ScriptDragMoveProcessor: 无法获取设备ID";
        deviceId = QStringLiteral("unknown_device");
    }

    if (scripts.isEmpty()) {
        onCloudReorderResponse(true, QJsonObject{{QStringLiteral("code"), 200},
                                                 {QStringLiteral("msg"), QStringLiteral("排序无变化，无需更新")}});
        return;
    }
    const QJsonObject body{{QStringLiteral("category_id"), categoryCloudId},
                           {QStringLiteral("scripts"), scripts},
                           {QStringLiteral("device_id"), deviceId}};
    const ApiManager::RequestId id = m_apiManager->sendRequest(ApiManager::SortScripts, ApiManager::Post, body);
    if (id == 0) {
        onCloudReorderError(QString());
        return;
    }
    m_pendingRequest = id;
    // Only this request's reply is ours: other components sort through the
    // same endpoint.
    m_apiManager->whenFinished(id, this, [this, id](const ApiManager::Outcome &outcome) {
        if (m_pendingRequest != id)
            return;
        m_pendingRequest = 0;
        onApiResponse(outcome.endpoint, outcome.httpStatus, outcome.envelope, outcome.error);
    });
}

void ScriptDragMoveProcessor::onApiResponse(ApiManager::ApiEndpoint endpoint, int statusCode, const QJsonObject &data,
                                            const QString &error)
{
    if (endpoint != ApiManager::SortScripts)
        return;
    if (statusCode >= 200 && statusCode < 300 && error.isEmpty())
        onCloudReorderResponse(true, data);
    else
        onCloudReorderError(error.isEmpty() ? ScriptDragMoveProcessor::tr("API调用失败") : error);
}

void ScriptDragMoveProcessor::onCloudReorderResponse(bool success, const QJsonObject &response)
{
    if (!m_processing)
        return;
    const QJsonValue codeValue = response.value(QStringLiteral("code"));
    const int code = codeValue.isDouble() ? codeValue.toInt() : -1;
    const QString msg = response.value(QStringLiteral("msg")).toString();
    if (success && (code == 1 || code == 200))
        applyCloudReorderResult(response);
    else
        handleError(ScriptDragMoveProcessor::tr("云端批量排序失败 (code: %1): %2").arg(code).arg(msg));
}

void ScriptDragMoveProcessor::onCloudReorderError(const QString &error)
{
    if (!m_processing)
        return;
    handleError(ScriptDragMoveProcessor::tr("网络请求失败: %1").arg(error));
}

void ScriptDragMoveProcessor::applyCloudReorderResult(const QJsonObject &response)
{
    const QJsonObject data = response.value(QStringLiteral("data")).toObject();
    const int categoryCloudId = data.value(QStringLiteral("category_id")).toInt();
    // "operation" and "count" are not needed.
    QList<Script> records;
    for (const QJsonValue &value : data.value(QStringLiteral("affected_scripts")).toArray()) {
        const QJsonObject element = value.toObject();
        Script record;
        record.categoryId = categoryCloudId;
        record.cloudId = element.value(QStringLiteral("cloud_id")).toInt();
        record.sortOrder = element.value(QStringLiteral("sort_order")).toInt();
        record.updatedAt =
            QDateTime::fromString(element.value(QStringLiteral("updated_at")).toString(), kTimeFormat);
        records.append(record);
    }
    m_resultRecords = records;
    commitLocalSortOrders(records);
}

void ScriptDragMoveProcessor::commitLocalSortOrders(const QList<Script> &records)
{
    if (!m_databaseManager || !m_databaseManager->isInitialized()) {
        handleError(saveFailedText());
        return;
    }
    if (!m_scriptController) {
        qCritical().noquote() << "ScriptDragMoveProcessor: 缺少本地落库依赖，终止排序保存";
        handleError(saveFailedText());
        return;
    }
    QSqlDatabase db = m_databaseManager->database();
    if (!db.transaction()) {
        qCritical().noquote() << "ScriptDragMoveProcessor: 开启本地事务失败";
        handleError(saveFailedText());
        return;
    }
    // Rows are named by cloud id and held to the category being reordered: a
    // reply can never renumber rows of another category, nor the rows that
    // have no cloud id at all.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE scripts SET sort_order = ?, updated_at = ? WHERE cloud_id = ? "
                                 "AND category_id = ?"));
    const int total = int(records.size());
    for (int i = 0; i < total; ++i) {
        const Script &record = records.at(i);
        if (record.cloudId < 1) {
            qWarning().noquote() << "ScriptDragMoveProcessor: 跳过无效云端ID:" << record.cloudId;
            emit reorderProgress(i + 1, total);
            continue;
        }
        const QDateTime stamp = record.updatedAt.isValid() ? record.updatedAt : QDateTime::currentDateTime();
        query.addBindValue(record.sortOrder);
        query.addBindValue(stamp.toString(kTimeFormat));
        query.addBindValue(record.cloudId);
        query.addBindValue(m_categoryId);
        if (!query.exec()) {
            qWarning().noquote() << "ScriptDragMoveProcessor: 本地更新失败, cloud_id:" << record.cloudId
                                 << "error:" << query.lastError().text();
            db.rollback();
            handleError(saveFailedText());
            return;
        }
        emit reorderProgress(i + 1, total);
    }
    if (!db.commit()) {
        qWarning().noquote() << "ScriptDragMoveProcessor: 提交本地事务失败";
        db.rollback();
        handleError(saveFailedText());
        return;
    }
    // The keyword search cache sees the category's new version and reads it
    // again before its next search.
    onLocalUpdateCompleted(true);
}

void ScriptDragMoveProcessor::onLocalUpdateCompleted(bool success)
{
    if (!success) {
        handleError(ScriptDragMoveProcessor::tr("本地数据库更新失败"));
        return;
    }
    const QList<Script> records = m_resultRecords;
    resetState();
    emit reorderCompleted(true, records);
}

void ScriptDragMoveProcessor::handleError(const QString &message)
{
    m_lastError = message;
    qWarning().noquote() << "ScriptDragMoveProcessor: 处理错误:" << message << "重试次数:" << m_retryCount << "/"
                         << kMaxAttempts;
    if (m_retryCount < kMaxAttempts) {
        ++m_retryCount;
        m_retryTimer->start(kRetryIntervalMs);
        return;
    }
    resetState();
    emit reorderFailed(saveFailedText());
}

void ScriptDragMoveProcessor::onRetryTimer()
{
    if (m_processing && m_retryCount < kMaxAttempts)
        retryPendingReorder();
    else if (m_processing)
        handleError(ScriptDragMoveProcessor::tr("重试次数已达上限"));
}

void ScriptDragMoveProcessor::retryPendingReorder()
{
    if (m_categoryId >= 0 && !m_orderedIds.isEmpty())
        loadScriptsAndSend(m_categoryId, m_orderedIds);
    else
        handleError(ScriptDragMoveProcessor::tr("重试操作：无效的待处理数据"));
}

void ScriptDragMoveProcessor::dropPendingRequest()
{
    if (m_pendingRequest != 0 && m_apiManager)
        m_apiManager->abortRequest(m_pendingRequest);
    m_pendingRequest = 0;
}

void ScriptDragMoveProcessor::resetState()
{
    dropPendingRequest();
    m_processing = false;
    m_categoryId = -1;
    m_orderedIds.clear();
    m_resultRecords.clear();
    m_retryCount = 0;
    if (m_retryTimer->isActive())
        m_retryTimer->stop();
}

void ScriptDragMoveProcessor::cancelReorder()
{
    if (!m_processing)
        return;
    m_retryTimer->stop();
    resetState();
    emit reorderCancelled();
}
