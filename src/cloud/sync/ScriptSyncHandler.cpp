#include "cloud/sync/ScriptSyncHandler.h"

#include "core/DeviceIdManager.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <memory>

namespace {

constexpr int kSaveTimeoutMs = 90000;
constexpr int kSlowWarningMs = 5000;

QString deviceId()
{
    return DeviceIdManager::instance()->deviceId();
}

// Only the file name of an attachment goes to the cloud, never the folders
// of this machine.
QString attachmentName(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString normalised = path;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(normalised).fileName();
}

} // namespace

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

int ScriptSyncHandler::currentUserId() const
{
    return m_databaseManager ? m_databaseManager->currentUserId() : 0;
}

bool ScriptSyncHandler::sameUser(const Pending &pending) const
{
    return m_databaseManager && m_databaseManager->currentUserId() == pending.userId;
}

int ScriptSyncHandler::getCategoryCloudId(int localCategoryId) const
{
    if (!m_databaseManager) {
        qWarning() << "ScriptSyncHandler::getCategoryCloudId - DatabaseManager不可用";
        return 0;
    }
    QSqlQuery query(m_databaseManager->database());
    query.prepare(QStringLiteral("SELECT cloud_id FROM categories WHERE id = ?"));
    query.addBindValue(localCategoryId);
    if (!query.exec()) {
        qWarning() << "ScriptSyncHandler::getCategoryCloudId - 查询失败:" << query.lastError().text();
        return 0;
    }
    int cloudId = 0;
    if (query.next())
        cloudId = query.value(0).toInt();
    if (cloudId > 0)
        return cloudId;
    qWarning() << "ScriptSyncHandler::getCategoryCloudId - 分类的云端ID无效，可能该分类尚未同步到云端";
    return cloudId;
}

bool ScriptSyncHandler::isRemoteTargetMissing(const QJsonObject &reply)
{
    if (reply.isEmpty())
        return false;
    const int code = reply.value(QStringLiteral("code")).toInt(-1);
    if (code < 400)
        return false;
    const QString msg = reply.value(QStringLiteral("msg")).toString();
    return msg.contains(QStringLiteral("话术")) && msg.contains(QStringLiteral("不存在"));
}

ApiManager::RequestId ScriptSyncHandler::send(ApiManager::ApiEndpoint endpoint, ApiManager::HttpMethod method,
                                              const QJsonObject &body, const Pending &pending)
{
    ApiManager *api = ApiManager::instance();
    const ApiManager::RequestId id = api->sendRequest(endpoint, method, body);
    if (id != 0) {
        // Only this request's own outcome is handled for it.
        api->whenFinished(id, this, [this, pending](const ApiManager::Outcome &outcome) {
            onScriptSyncResponse(pending, outcome, nullptr);
        });
    }
    return id;
}

bool ScriptSyncHandler::saveScriptToCloud(const Script &script, bool reorder)
{
    m_lastError.clear();
    m_lastCloudId = 0;
    m_lastSortOrder = 0;
    m_lastCreatedAt.clear();
    m_lastUpdatedAt.clear();
    m_lastAffectedScripts = QJsonArray();
    m_lastTeamId = QVariant();
    m_lastSuccess = false;

    Pending pending;
    pending.endpoint = ApiManager::SaveScripts;
    pending.userId = currentUserId();

    const int cloudCategoryId = getCategoryCloudId(script.categoryId);
    if (cloudCategoryId <= 0) {
        qCritical() << "ScriptSyncHandler::saveScriptToCloud - 无法获取分类的云端ID!" << "本地分类ID:" << script.categoryId
                    << "云端分类ID:" << cloudCategoryId << "同步失败原因: 分类未同步到云端或分类不存在";
        return false;
    }

    const bool isNew = script.cloudId == 0;
    QJsonObject body;
    body.insert(QStringLiteral("cloud_id"), script.cloudId);
    body.insert(QStringLiteral("cloud_category_id"), cloudCategoryId);
    body.insert(QStringLiteral("title"), script.title);
    body.insert(QStringLiteral("json_data"), script.jsonData);
    body.insert(QStringLiteral("content"), script.jsonData);
    body.insert(QStringLiteral("plain_content"), script.plainContent);
    body.insert(QStringLiteral("image_files"), script.imageFiles);
    body.insert(QStringLiteral("attachment_file"), attachmentName(script.attachmentFile));
    body.insert(QStringLiteral("match_keywords"), script.matchKeywords);
    body.insert(QStringLiteral("color"), script.color);
    body.insert(QStringLiteral("text_color"), script.textColor);
    if (script.cloudId > 0 || reorder)
        body.insert(QStringLiteral("sort_order"), script.sortOrder);
    body.insert(QStringLiteral("item_type"), script.itemType);
    body.insert(QStringLiteral("hotkey"), script.hotkey);
    body.insert(QStringLiteral("device_id"), deviceId());
    const bool withRequestId = isNew && !script.clientRequestId.isEmpty();
    if (isNew) {
        if (script.clientRequestId.isEmpty()) {
            qWarning() << "ScriptSyncHandler::saveScriptToCloud - 新建话术未设置 client_request_id（弱网重复创建无法幂等）";
        } else {
            body.insert(QStringLiteral("client_request_id"), script.clientRequestId);
            qInfo() << "ScriptSyncHandler::saveScriptToCloud - 新建话术请求将携带 client_request_id ="
                    << script.clientRequestId;
        }
    }
    body.insert(QStringLiteral("reorder"), isNew && reorder ? 1 : 0);

    ApiManager *api = ApiManager::instance();
    if (!api) {
        qCritical() << "ScriptSyncHandler::saveScriptToCloud - 严重错误: ApiManager实例获取失败!"
                    << "同步失败原因: API管理器初始化失败";
        return false;
    }

    const ApiManager::RequestId requestId = api->sendRequest(ApiManager::SaveScripts, ApiManager::Post, body);
    // The wait's own context: a callback still registered when the save
    // returns dies with it.
    QObject waitContext;
    QEventLoop loop;
    bool replied = false;
    bool success = false;
    SaveResults results;
    if (requestId != 0) {
        api->whenFinished(requestId, &waitContext, [&](const ApiManager::Outcome &outcome) {
            success = onScriptSyncResponse(pending, outcome, &results);
            replied = true;
            loop.quit();
        });
    }
    emit scriptSyncStarted();

    QTimer timeout;
    timeout.setSingleShot(true);
    QTimer slowWarning;
    slowWarning.setSingleShot(true);
    QElapsedTimer elapsed;
    elapsed.start();
    bool timedOut = false;
    connect(&timeout, &QTimer::timeout, &loop, [&] {
        qCritical() << "ScriptSyncHandler::saveScriptToCloud - ❌ API请求超时（90秒）!";
        timedOut = true;
        loop.quit();
    });
    connect(&slowWarning, &QTimer::timeout, this, [&] { emit scriptSyncSlowWarning(int(elapsed.elapsed())); });

    if (requestId != 0) {
        timeout.start(qMax(1, int(kSaveTimeoutMs * m_timeScale)));
        slowWarning.start(qMax(1, int(kSlowWarningMs * m_timeScale)));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    slowWarning.stop();
    timeout.stop();
    // A save that stopped waiting gives its request up, so the cloud does not
    // apply a change that this call reports as failed.
    if (!replied && requestId != 0)
        api->abortRequest(requestId);

    if (timedOut && !replied) {
        m_lastError = QStringLiteral("API请求超时");
        m_lastSuccess = false;
    }
    if (replied) {
        m_lastSuccess = success;
        if (success) {
            m_lastCloudId = results.cloudId;
            m_lastSortOrder = results.sortOrder;
            m_lastCreatedAt = results.createdAt;
            m_lastUpdatedAt = results.updatedAt;
            m_lastAffectedScripts = results.affectedScripts;
            m_lastTeamId = results.teamId;
        }
    }

    {
        auto line = qInfo();
        line << "ScriptSyncHandler::saveScriptToCloud - 等待结束，elapsed ms =" << elapsed.elapsed()
             << ", success =" << (replied && success ? "true" : "false");
        if (withRequestId)
            line << ", client_request_id =" << script.clientRequestId;
    }

    if (!sameUser(pending)) {
        qWarning() << "ScriptSyncHandler::saveScriptToCloud - 用户在同步过程中切换，操作取消";
        return false;
    }
    if (!replied && !timedOut) {
        qCritical() << "ScriptSyncHandler::saveScriptToCloud - 未收到有效响应";
        return false;
    }
    if (!replied)
        return false;
    if (!success && !m_lastError.isEmpty())
        qCritical() << "ScriptSyncHandler::saveScriptToCloud - 同步失败原因:" << m_lastError;
    return success;
}

void ScriptSyncHandler::deleteScriptFromCloud(int localId, int cloudId)
{
    Q_UNUSED(localId);
    if (cloudId < 1) {
        qWarning() << "ScriptSyncHandler::deleteScriptFromCloud - 无效的cloud_id:" << cloudId;
        return;
    }
    m_pendingDeleteCloudId = cloudId;
    const QJsonObject body{{QStringLiteral("cloud_id"), cloudId},
                           {QStringLiteral("reorder"), 1},
                           {QStringLiteral("device_id"), deviceId()}};
    if (!ApiManager::instance()) {
        qWarning() << "ScriptSyncHandler::deleteScriptFromCloud - ApiManager实例为空，无法发送删除请求";
        return;
    }
    Pending pending;
    pending.endpoint = ApiManager::DeleteScripts;
    pending.userId = currentUserId();
    pending.cloudId = cloudId;
    if (send(ApiManager::DeleteScripts, ApiManager::Delete, body, pending) == 0) {
        // Nothing left this machine: the model must not wait for ever.
        scheduleDeleteFailure(pending, tr("网络异常，请稍后重试"));
    }
}

void ScriptSyncHandler::moveScript(int cloudId, int targetCloudCategoryId, int sourceSortOrder, int targetSortOrder)
{
    sendMove(ApiManager::MoveScript, QStringLiteral("cloud_id"), cloudId, targetCloudCategoryId, sourceSortOrder,
             targetSortOrder, "ScriptSyncHandler::moveScript - ApiManager实例为空，无法发送移动请求");
}

void ScriptSyncHandler::moveBookmarkSection(int bookmarkCloudId, int targetCloudCategoryId, int sourceSortOrder,
                                            int targetSortOrder)
{
    sendMove(ApiManager::MoveBookmarkSection, QStringLiteral("bookmark_cloud_id"), bookmarkCloudId,
             targetCloudCategoryId, sourceSortOrder, targetSortOrder,
             "ScriptSyncHandler::moveBookmarkSection - ApiManager实例为空，无法发送书签区块移动请求");
}

void ScriptSyncHandler::sendMove(ApiManager::ApiEndpoint endpoint, const QString &idKey, int cloudId,
                                 int targetCloudCategoryId, int sourceSortOrder, int targetSortOrder,
                                 const char *noApiLine)
{
    QJsonObject body{{idKey, cloudId},
                     {QStringLiteral("target_cloud_category_id"), targetCloudCategoryId},
                     {QStringLiteral("source_sort_order"), sourceSortOrder}};
    if (targetSortOrder >= 0)
        body.insert(QStringLiteral("target_sort_order"), targetSortOrder);
    body.insert(QStringLiteral("device_id"), deviceId());
    if (!ApiManager::instance()) {
        qWarning() << noApiLine;
        return;
    }
    Pending pending;
    pending.endpoint = endpoint;
    pending.userId = currentUserId();
    if (send(endpoint, ApiManager::Post, body, pending) == 0) {
        // The caller listens for one outcome of its move; give it one.
        m_lastError = tr("网络异常，请稍后重试");
        m_lastSuccess = false;
        const QString error = m_lastError;
        QTimer::singleShot(0, this, [this, error] { emit scriptSyncFailed(error); });
    }
}

void ScriptSyncHandler::applyAffectedScripts(const Pending &pending, const QJsonArray &affected)
{
    if (affected.isEmpty())
        return;
    if (!m_scriptModel) {
        qWarning() << "ScriptSyncHandler::applyAffectedScripts - ScriptModel未设置，无法同步受影响记录";
        return;
    }
    // Another account's database may be open by now: its rows are not ours
    // to renumber.
    if (!sameUser(pending)) {
        qWarning() << "ScriptSyncHandler::applyAffectedScripts - 用户已切换，跳过受影响记录的本地更新";
        return;
    }
    m_scriptModel->updateAffectedScriptsSortOrder(affected);
}

void ScriptSyncHandler::scheduleDeleteSuccess(const Pending &pending)
{
    QPointer<ScriptModel> model = m_scriptModel;
    QTimer::singleShot(0, this, [this, model, pending] {
        if (!model) {
            qWarning() << "ScriptSyncHandler::scheduleDeleteSuccess - ScriptModel已销毁，跳过本地删除回调";
            return;
        }
        if (!sameUser(pending)) {
            qWarning() << "ScriptSyncHandler::scheduleDeleteSuccess - 用户已切换，跳过本地删除回调";
            return;
        }
        model->onCloudDeleteSuccess(pending.cloudId);
    });
}

void ScriptSyncHandler::scheduleDeleteFailure(const Pending &pending, const QString &error)
{
    QPointer<ScriptModel> model = m_scriptModel;
    QTimer::singleShot(0, this, [this, model, pending, error] {
        if (!model || !sameUser(pending))
            return;
        model->onCloudDeleteFailed(pending.cloudId, error);
    });
}

bool ScriptSyncHandler::onScriptSyncResponse(const Pending &pending, const ApiManager::Outcome &outcome,
                                             SaveResults *saveResults)
{
    const ApiManager::ApiEndpoint endpoint = pending.endpoint;
    const int httpStatus = outcome.reportedStatus();
    const QJsonObject &reply = outcome.envelope;
    const QString &error = outcome.error;
    bool success = false;

    if (httpStatus == 200 && error.isEmpty()) {
        const int code = reply.value(QStringLiteral("code")).toInt(0);
        if (code == 1 || code == 200) {
            const QJsonObject d = reply.value(QStringLiteral("data")).toObject();
            success = true;
            if (d.isEmpty()) {
                if (endpoint == ApiManager::MoveScript) {
                    m_lastError = tr("话术移动失败：服务器响应不完整");
                    success = false;
                } else if (endpoint == ApiManager::MoveBookmarkSection) {
                    m_lastError = tr("书签区块移动失败：服务器响应不完整");
                    success = false;
                } else if (endpoint == ApiManager::DeleteScripts) {
                    // The cloud accepted this very delete.
                    scheduleDeleteSuccess(pending);
                }
            } else {
                int cloudId = d.value(QStringLiteral("cloud_id")).toInt();
                const QString operation = d.value(QStringLiteral("operation")).toString();
                m_lastCreatedAt.clear();
                m_lastUpdatedAt.clear();
                m_lastTeamId = QVariant();
                m_lastSortOrder = 0;
                m_lastAffectedScripts = QJsonArray();

                if (endpoint == ApiManager::SaveScripts) {
                    SaveResults r;
                    const bool isUpdate = operation == QLatin1String("update");
                    if (d.contains(QStringLiteral("moved_script"))) {
                        const QJsonObject moved = d.value(QStringLiteral("moved_script")).toObject();
                        r.createdAt = moved.value(QStringLiteral("created_at")).toString();
                        r.updatedAt = moved.value(QStringLiteral("updated_at")).toString();
                        if (moved.contains(QStringLiteral("team_id")))
                            r.teamId = moved.value(QStringLiteral("team_id")).toInt();
                    } else if (!isUpdate && d.contains(QStringLiteral("new_script"))) {
                        const QJsonObject created = d.value(QStringLiteral("new_script")).toObject();
                        cloudId = created.value(QStringLiteral("cloud_id")).toInt();
                        r.createdAt = created.value(QStringLiteral("created_at")).toString();
                        r.updatedAt = created.value(QStringLiteral("updated_at")).toString();
                        if (created.contains(QStringLiteral("team_id")))
                            r.teamId = created.value(QStringLiteral("team_id")).toInt();
                        if (created.contains(QStringLiteral("sort_order")))
                            r.sortOrder = created.value(QStringLiteral("sort_order")).toInt();
                        const QJsonValue affected = d.value(QStringLiteral("affected_scripts"));
                        if (affected.isArray())
                            r.affectedScripts = affected.toArray();
                    } else if (d.contains(QStringLiteral("created_at"))) {
                        r.createdAt = d.value(QStringLiteral("created_at")).toString();
                        r.updatedAt = d.value(QStringLiteral("updated_at")).toString();
                        if (!isUpdate && d.contains(QStringLiteral("team_id")))
                            r.teamId = d.value(QStringLiteral("team_id")).toInt();
                        if (d.contains(QStringLiteral("sort_order")))
                            r.sortOrder = d.value(QStringLiteral("sort_order")).toInt();
                    }
                    if (cloudId > 0)
                        r.cloudId = cloudId;
                    const QJsonArray affected = d.value(QStringLiteral("affected_scripts")).toArray();
                    applyAffectedScripts(pending, affected);
                    if (saveResults)
                        *saveResults = r;
                } else if (endpoint == ApiManager::DeleteScripts) {
                    applyAffectedScripts(pending, d.value(QStringLiteral("affected_scripts")).toArray());
                    if (cloudId > 0 && cloudId != pending.cloudId)
                        qWarning() << "ScriptSyncHandler::onScriptSyncResponse - 删除响应的cloud_id与请求不符，按请求处理" << cloudId
                                   << pending.cloudId;
                    if (operation != QLatin1String("delete"))
                        qWarning() << "ScriptSyncHandler::onScriptSyncResponse - 删除响应的operation异常:" << operation;
                    // The reply answers this delete; it never picks another row.
                    scheduleDeleteSuccess(pending);
                } else if (endpoint == ApiManager::MoveScript) {
                    if (!d.contains(QStringLiteral("moved_script"))) {
                        qWarning() << "ScriptSyncHandler::onScriptSyncResponse - 移动响应中未包含moved_script字段";
                        m_lastError = tr("话术移动失败：服务器响应不完整");
                        success = false;
                    } else {
                        const QJsonObject moved = d.value(QStringLiteral("moved_script")).toObject();
                        emit scriptMoveCompleted(moved.value(QStringLiteral("cloud_id")).toInt(),
                                                 moved.value(QStringLiteral("new_category_id")).toInt(),
                                                 moved.value(QStringLiteral("new_sort_order")).toInt(),
                                                 d.value(QStringLiteral("affected_scripts")).toArray(),
                                                 d.value(QStringLiteral("target_affected_scripts")).toArray());
                    }
                } else if (endpoint == ApiManager::MoveBookmarkSection) {
                    if (!d.contains(QStringLiteral("moved_scripts"))) {
                        qWarning() << "ScriptSyncHandler::onScriptSyncResponse - 书签区块移动响应中未包含moved_scripts字段";
                        m_lastError = tr("书签区块移动失败：服务器响应不完整");
                        success = false;
                    } else {
                        emit bookmarkSectionMoveCompleted(d.value(QStringLiteral("moved_scripts")).toArray(),
                                                          d.value(QStringLiteral("source_affected_scripts")).toArray(),
                                                          d.value(QStringLiteral("target_affected_scripts")).toArray());
                    }
                }
            }
            if (success)
                m_lastError.clear();
        } else {
            QString msg = reply.value(QStringLiteral("msg")).toString();
            qCritical() << "ScriptSyncHandler::onScriptSyncResponse - ❌ 服务器业务逻辑错误!" << "错误代码:" << code
                        << "错误消息:" << msg;
            if (msg.trimmed().isEmpty())
                msg = tr("操作失败，请稍后重试");
            m_lastError = msg;
            if (endpoint == ApiManager::DeleteScripts) {
                if (code == 405)
                    qCritical() << "ScriptSyncHandler::onScriptSyncResponse - 删除操作方法错误 - 应使用DELETE方法";
                else
                    qCritical() << "ScriptSyncHandler::onScriptSyncResponse - 删除话术失败，详细错误:" << msg;
                if (m_scriptModel) {
                    qCritical() << "ScriptSyncHandler::onScriptSyncResponse - 通知ScriptModel删除失败";
                    scheduleDeleteFailure(pending, m_lastError);
                }
            }
        }
    } else if (endpoint == ApiManager::DeleteScripts && isRemoteTargetMissing(reply)) {
        qWarning() << "ScriptSyncHandler::onScriptSyncResponse - ⚠️ 云端目标已不存在，按幂等成功处理"
                   << "endpoint=" << int(endpoint) << "code=" << reply.value(QStringLiteral("code")).toInt(-1)
                   << "msg=" << reply.value(QStringLiteral("msg")).toString();
        m_lastError.clear();
        success = true;
        if (m_scriptModel)
            scheduleDeleteSuccess(pending);
    } else {
        qCritical() << "ScriptSyncHandler::onScriptSyncResponse - ❌ HTTP请求失败!" << "HTTP状态:" << outcome.httpStatus
                    << "原始错误:" << error << "服务端 code:" << reply.value(QStringLiteral("code")).toInt(-1)
                    << " msg:" << reply.value(QStringLiteral("msg")).toString();
        m_lastError = error.trimmed().isEmpty() ? tr("网络异常，请稍后重试") : error;
        if (endpoint == ApiManager::DeleteScripts && m_scriptModel) {
            qCritical() << "ScriptSyncHandler::onScriptSyncResponse - 删除操作网络错误，通知ScriptModel";
            scheduleDeleteFailure(pending, m_lastError);
        }
    }

    m_lastSuccess = success;
    if (success)
        emit scriptSyncCompleted();
    else
        emit scriptSyncFailed(m_lastError);
    return success;
}
