#include "cloud/sync/CategorySyncHandler.h"

#include "cloud/CloudService.h"
#include "core/DeviceIdManager.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace {

QString deviceId()
{
    return DeviceIdManager::instance()->deviceId();
}

// "team_id" of a reply: absent gives a null variant; JSON null gives 0 where
// nullAsZero, else null.
QVariant replyTeamId(const QJsonObject &data, bool nullAsZero)
{
    if (!data.contains(QStringLiteral("team_id")))
        return QVariant();
    const QJsonValue value = data.value(QStringLiteral("team_id"));
    if (value.isNull())
        return nullAsZero ? QVariant(0) : QVariant();
    return QVariant(value.toInt());
}

} // namespace

CategorySyncHandler::CategorySyncHandler(QObject *parent)
    : QObject(parent)
{
}

CategorySyncHandler::~CategorySyncHandler() = default;

bool CategorySyncHandler::validateDependencies() const
{
    if (!m_cloudService) {
        qCritical() << "CategorySyncHandler::validateDependencies - CloudService未设置!";
        return false;
    }
    if (!m_cloudService->isLoggedIn()) {
        qCritical() << "CategorySyncHandler::validateDependencies - 用户未登录!";
        return false;
    }
    if (!m_databaseManager) {
        qCritical() << "CategorySyncHandler::validateDependencies - DatabaseManager未设置!";
        return false;
    }
    return true;
}

bool CategorySyncHandler::dependenciesReady(const char *refusalLine)
{
    m_lastError.clear();
    if (validateDependencies())
        return true;
    m_lastError = QStringLiteral("同步服务不可用或用户未登录");
    qWarning() << refusalLine;
    return false;
}

bool CategorySyncHandler::sameUser(int userId) const
{
    return m_databaseManager && m_databaseManager->currentUserId() == userId;
}

bool CategorySyncHandler::runBlocking(const Operation &op, const QJsonObject &body, const ReplyHandler &onReply,
                                      bool *timedOut)
{
    if (timedOut)
        *timedOut = false;
    const int userId = m_databaseManager->currentUserId();
    ApiManager *api = ApiManager::instance();
    if (!api) {
        if (op.touchesLastError)
            m_lastError = QStringLiteral("API管理器不可用");
        qWarning() << "CategorySyncHandler::runBlocking - ApiManager实例获取失败";
        return false;
    }

    QEventLoop loop;
    QObject waitContext;   // a callback still registered at return dies with it
    bool replied = false;
    bool success = false;
    bool expired = false;
    QString error;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });

    const ApiManager::RequestId requestId = api->sendRequest(op.endpoint, op.method, body);
    if (requestId != 0) {
        api->whenFinished(requestId, &waitContext, [&](const ApiManager::Outcome &outcome) {
            replied = true;
            // Nothing of the reply is written once another account's
            // database is open.
            if (sameUser(userId))
                success = onReply(outcome, &error);
            loop.quit();
        });
        timer.start(qMax(1, int(op.waitMs * m_timeScale)));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        error = tr("网络异常，请稍后重试");
    }
    timer.stop();
    if (!replied && requestId != 0) {
        // The caller is told the operation failed: the cloud must not apply
        // it later, from this request or from one of its retries.
        api->abortRequest(requestId);
    }
    if (expired && !replied) {
        if (timedOut)
            *timedOut = true;
        error = op.timeoutText;
    }

    if (!sameUser(userId)) {
        if (op.touchesLastError)
            m_lastError = QStringLiteral("用户已切换，操作已取消");
        qWarning().noquote() << QString::fromUtf8(op.userSwitchMessage);
        return false;
    }
    if (!success) {
        if (op.touchesLastError)
            m_lastError = error;
        qWarning().noquote() << QString::fromUtf8(op.failurePrefix) << error;
        return false;
    }
    if (op.touchesLastError)
        m_lastError.clear();
    return true;
}

bool CategorySyncHandler::acceptEnvelope(const ApiManager::Outcome &outcome, const char *httpLine, QString *error)
{
    const int httpStatus = outcome.reportedStatus();
    if (httpStatus != 200 || !outcome.error.isEmpty()) {
        qWarning().noquote() << QString::fromUtf8(httpLine) << QStringLiteral("httpStatus=%1").arg(outcome.httpStatus)
                             << QStringLiteral("rawError=%1").arg(outcome.error);
        const QString trimmed = outcome.error.trimmed();
        *error = trimmed.isEmpty() ? tr("网络异常，请稍后重试") : trimmed;
        return false;
    }
    const int code = outcome.envelope.value(QStringLiteral("code")).toInt(0);
    if (code != 1 && code != 200) {
        *error = outcome.envelope.value(QStringLiteral("msg")).toString();
        return false;
    }
    return true;
}

bool CategorySyncHandler::acceptDeleteFailure(const ApiManager::Outcome &outcome, const char *targetWord,
                                              const char *goneLine, const char *failedLine, QString *error)
{
    const QJsonObject &reply = outcome.envelope;
    const int code = reply.value(QStringLiteral("code")).toInt(-1);
    const QString msg = reply.value(QStringLiteral("msg")).toString();
    if (code >= 400 && msg.contains(QString::fromUtf8(targetWord)) && msg.contains(QStringLiteral("不存在"))) {
        qWarning() << goneLine << "code=" << code << "msg=" << msg;
        error->clear();
        return true;
    }
    qWarning().noquote() << failedLine << QStringLiteral("httpStatus=%1").arg(outcome.httpStatus)
                         << QStringLiteral("bizCode=%1").arg(code) << QStringLiteral("msg=%1").arg(msg)
                         << QStringLiteral("rawError=%1").arg(outcome.error);
    if (!msg.trimmed().isEmpty())
        *error = msg;
    else if (!outcome.error.trimmed().isEmpty())
        *error = outcome.error;
    else
        *error = tr("网络异常，请稍后重试");
    return false;
}

int CategorySyncHandler::groupCloudIdForLocalId(int localGroupId) const
{
    if (!m_databaseManager || localGroupId < 1)
        return 0;
    QSqlQuery query(m_databaseManager->database());
    query.prepare(QStringLiteral("SELECT cloud_id FROM category_groups WHERE id = ?"));
    query.addBindValue(localGroupId);
    if (!query.exec() || !query.next() || query.value(0).isNull())
        return 0;
    return qMax(0, query.value(0).toInt());
}

int CategorySyncHandler::localGroupIdForCloudId(int cloudGroupId) const
{
    if (!m_databaseManager || cloudGroupId < 1)
        return 0;
    QSqlQuery query(m_databaseManager->database());
    query.prepare(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ?"));
    query.addBindValue(cloudGroupId);
    if (!query.exec() || !query.next() || query.value(0).isNull())
        return 0;
    return query.value(0).toInt();
}

void CategorySyncHandler::updateLocalCategory(int localId, int cloudId, const QString &createdAt,
                                              const QString &updatedAt, const QVariant &teamId, int localGroupId)
{
    if (!m_databaseManager) {
        qWarning() << "CategorySyncHandler::updateLocalCategory - 数据库管理器未初始化";
        return;
    }
    QSqlQuery query(m_databaseManager->database());
    const QVariant team = teamId.isNull() ? QVariant(QMetaType::fromType<int>()) : teamId;
    const QVariant group = localGroupId > 0 ? QVariant(localGroupId) : QVariant(QMetaType::fromType<int>());
    if (createdAt.isEmpty() || updatedAt.isEmpty()) {
        query.prepare(QStringLiteral(
            "UPDATE categories SET cloud_id = ?, updated_at = CURRENT_TIMESTAMP, team_id = ?, group_id = ? WHERE id = ?"));
        query.addBindValue(cloudId);
    } else {
        query.prepare(QStringLiteral("UPDATE categories SET cloud_id = ?, created_at = ?, updated_at = ?, team_id = ?, "
                                     "group_id = ? WHERE id = ?"));
        query.addBindValue(cloudId);
        query.addBindValue(createdAt);
        query.addBindValue(updatedAt);
    }
    query.addBindValue(team);
    query.addBindValue(group);
    query.addBindValue(localId);
    if (!query.exec())
        qWarning() << "CategorySyncHandler::updateLocalCategory - 本地分类信息更新失败:" << query.lastError().text();
}

bool CategorySyncHandler::updateAffectedCategoriesSortOrder(const QJsonArray &affected)
{
    if (!m_databaseManager) {
        qWarning() << "CategorySyncHandler::updateAffectedCategoriesSortOrder - DatabaseManager未设置";
        return false;
    }
    bool allDone = true;
    QSqlQuery query(m_databaseManager->database());
    for (const QJsonValue &value : affected) {
        const QJsonObject entry = value.toObject();
        const int cloudId = entry.value(QStringLiteral("cloud_id")).toInt(0);
        const int sortOrder = entry.value(QStringLiteral("new_sort_order")).toInt(0);
        const QJsonValue updated = entry.value(QStringLiteral("updated_at"));
        query.prepare(QStringLiteral("UPDATE categories SET sort_order = ?, updated_at = ? WHERE cloud_id = ?"));
        query.addBindValue(sortOrder);
        query.addBindValue(updated.isString() ? QVariant(updated.toString()) : QVariant(QMetaType::fromType<QString>()));
        query.addBindValue(cloudId);
        if (!query.exec()) {
            qWarning() << "CategorySyncHandler::updateAffectedCategoriesSortOrder - 更新分类排序失败:"
                       << "cloudId:" << cloudId << "错误:" << query.lastError().text();
            allDone = false;
        }
    }
    if (!allDone)
        qWarning() << "CategorySyncHandler::updateAffectedCategoriesSortOrder - 部分分类排序更新失败";
    return allDone;
}

// ---------------------------------------------------------------------------
// Categories

bool CategorySyncHandler::saveCategoryToCloud(const Category &category)
{
    if (!dependenciesReady("CategorySyncHandler::saveCategoryToCloud - 依赖组件验证失败，无法同步到云端"))
        return false;

    QJsonObject body;
    if (category.cloudId != 0)
        body.insert(QStringLiteral("cloud_id"), category.cloudId);
    body.insert(QStringLiteral("name"), category.name);
    body.insert(QStringLiteral("color"), category.color);
    body.insert(QStringLiteral("group_id"), groupCloudIdForLocalId(category.groupId));
    if (category.cloudId > 0)
        body.insert(QStringLiteral("sort_order"), category.sortOrder);
    body.insert(QStringLiteral("device_id"), deviceId());
    if (category.cloudId == 0 && !category.clientRequestId.isEmpty())
        body.insert(QStringLiteral("client_request_id"), category.clientRequestId);
    body.insert(QStringLiteral("team_id"), category.teamId >= 1 ? category.teamId : 0);

    const Operation op{ApiManager::Categories, ApiManager::Post, 10000, QStringLiteral("云端同步超时"),
                       "CategorySyncHandler::saveCategoryToCloud - 分类同步失败:",
                       "CategorySyncHandler::saveCategoryToCloud - 用户在同步过程中切换，操作取消"};

    const int savedLocalId = category.id;
    return runBlocking(op, body, [this, savedLocalId](const ApiManager::Outcome &outcome, QString *error) {
        if (!acceptEnvelope(outcome, "CategorySyncHandler::saveCategoryToCloud - 分类同步 HTTP 失败", error))
            return false;
        const QJsonObject data = outcome.envelope.value(QStringLiteral("data")).toObject();
        const int cloudId = data.value(QStringLiteral("cloud_id")).toInt(0);
        const int localId = data.value(QStringLiteral("local_id")).toInt(0);
        if (cloudId < 1) {
            *error = QStringLiteral("服务端返回无效的cloudId");
            return false;
        }
        const QVariant team = replyTeamId(data, true);
        int localGroupId = 0;
        const QJsonValue group = data.value(QStringLiteral("group_id"));
        if (!group.isUndefined() && !group.isNull())
            localGroupId = localGroupIdForCloudId(group.toInt());
        const QString createdAt = data.value(QStringLiteral("created_at")).toString();
        const QString updatedAt = data.value(QStringLiteral("updated_at")).toString();

        // A reply may name a local row only when it is the row being saved:
        // the cloud never chooses which of this machine's rows is rewritten.
        if (localId > 0 && localId == savedLocalId) {
            updateLocalCategory(localId, cloudId, createdAt, updatedAt, team, localGroupId);
        } else {
            if (localId > 0)
                qWarning() << "CategorySyncHandler::saveCategoryToCloud - 忽略响应中的local_id（不是正在保存的分类）:" << localId;
            m_lastCategoryCloudId = cloudId;
        }
        if (!createdAt.isEmpty())
            m_lastCategoryCreatedAt = createdAt;
        if (!updatedAt.isEmpty())
            m_lastCategoryUpdatedAt = updatedAt;
        const int sortOrder = data.value(QStringLiteral("sort_order")).toInt(0);
        if (sortOrder > 0)
            m_lastCategorySortOrder = sortOrder;
        m_lastCategoryTeamId = team;
        m_lastCategoryGroupId = localGroupId;
        return true;
    });
}

bool CategorySyncHandler::deleteCategoryFromCloud(int localId, int cloudId)
{
    Q_UNUSED(localId);
    if (!validateDependencies()) {
        qWarning() << "CategorySyncHandler::deleteCategoryFromCloud - 依赖组件验证失败，无法删除云端分类";
        return false;
    }
    if (cloudId < 1)
        return true;   // nothing of it exists in the cloud

    const QJsonObject body{{QStringLiteral("cloud_id"), cloudId}, {QStringLiteral("device_id"), deviceId()}};
    const Operation op{ApiManager::Categories, ApiManager::Delete, 10000, QStringLiteral("云端删除超时"),
                       "CategorySyncHandler::deleteCategoryFromCloud - 分类删除失败:",
                       "CategorySyncHandler::deleteCategoryFromCloud - 用户在同步过程中切换，操作取消",
                       false};

    return runBlocking(op, body, [this](const ApiManager::Outcome &outcome, QString *error) {
        const QJsonObject &reply = outcome.envelope;
        if (outcome.reportedStatus() == 200 && outcome.error.isEmpty()) {
            const int code = reply.value(QStringLiteral("code")).toInt(0);
            if (code == 1 || code == 200) {
                const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
                if (data.contains(QStringLiteral("affected_categories"))
                    && !updateAffectedCategoriesSortOrder(data.value(QStringLiteral("affected_categories")).toArray()))
                    qWarning() << "CategorySyncHandler::deleteCategoryFromCloud - 受影响分类的排序更新失败";
                return true;
            }
            *error = QStringLiteral("服务端错误 %1: %2").arg(code).arg(reply.value(QStringLiteral("msg")).toString());
            qWarning().noquote() << QStringLiteral("CategorySyncHandler::deleteCategoryFromCloud - ") + *error;
            return false;
        }
        return acceptDeleteFailure(outcome, "分类",
                                   "CategorySyncHandler::deleteCategoryFromCloud - ⚠️ 云端分类已不存在，按删除成功处理",
                                   "CategorySyncHandler::deleteCategoryFromCloud - 分类删除失败", error);
    });
}

bool CategorySyncHandler::moveCategoryInCloud(int localId, int cloudId, int offset)
{
    Q_UNUSED(localId);
    if (!dependenciesReady("CategorySyncHandler::moveCategoryInCloud - 依赖组件验证失败，无法移动分类"))
        return false;
    const QJsonObject body{{QStringLiteral("cloud_id"), cloudId},
                           {QStringLiteral("offset"), offset},
                           {QStringLiteral("device_id"), deviceId()}};
    const Operation op{ApiManager::MoveCategory, ApiManager::Post, 10000, QStringLiteral("移动操作超时"),
                       "CategorySyncHandler::moveCategoryInCloud - 分类移动失败:",
                       "CategorySyncHandler::moveCategoryInCloud - 用户在同步过程中切换，操作取消"};

    m_lastCategoryUpdatedAt.clear();
    m_lastCategorySortOrder = -1;
    const bool ok = runBlocking(op, body, [this, cloudId](const ApiManager::Outcome &outcome, QString *error) {
        if (!acceptEnvelope(outcome, "CategorySyncHandler::moveCategoryInCloud - 分类移动 HTTP 失败", error))
            return false;
        const QJsonObject data = outcome.envelope.value(QStringLiteral("data")).toObject();
        const QString updated = data.value(QStringLiteral("updated_at")).toString();
        if (data.contains(QStringLiteral("moved_category"))) {
            const QJsonObject moved = data.value(QStringLiteral("moved_category")).toObject();
            if (moved.contains(QStringLiteral("new_sort_order")))
                m_lastCategorySortOrder = moved.value(QStringLiteral("new_sort_order")).toInt();
            else if (moved.contains(QStringLiteral("sort_order")))
                m_lastCategorySortOrder = moved.value(QStringLiteral("sort_order")).toInt();
        }
        const QJsonArray affected = data.value(QStringLiteral("affected_categories")).toArray();
        if (m_lastCategorySortOrder < 0 && data.contains(QStringLiteral("affected_categories"))) {
            for (const QJsonValue &value : affected) {
                const QJsonObject entry = value.toObject();
                if (entry.value(QStringLiteral("cloud_id")).toInt() == cloudId) {
                    m_lastCategorySortOrder = entry.value(QStringLiteral("new_sort_order")).toInt();
                    break;
                }
            }
        }
        if (!updated.isEmpty())
            m_lastCategoryUpdatedAt = updated;
        if (data.contains(QStringLiteral("affected_categories")) && !updateAffectedCategoriesSortOrder(affected))
            qWarning() << "CategorySyncHandler::moveCategoryInCloud - 更新受影响分类的本地排序失败";
        return true;
    });
    if (!ok && m_lastError.isEmpty())
        m_lastError = QStringLiteral("移动操作超时");
    return ok;
}

// ---------------------------------------------------------------------------
// Groups

bool CategorySyncHandler::saveCategoryGroupToCloud(const CategoryGroup &group)
{
    if (!dependenciesReady("CategorySyncHandler::saveCategoryGroupToCloud - 依赖组件验证失败，无法同步一级分组到云端"))
        return false;
    m_lastGroupCloudId = 0;
    m_lastGroupCreatedAt.clear();
    m_lastGroupUpdatedAt.clear();
    m_lastGroupSortOrder = 0;
    m_lastGroupTeamId = QVariant();

    QJsonObject body;
    if (group.cloudId > 0)
        body.insert(QStringLiteral("cloud_id"), group.cloudId);
    body.insert(QStringLiteral("name"), group.name.trimmed());
    if (!group.shortName.trimmed().isEmpty())
        body.insert(QStringLiteral("short_name"), group.shortName.trimmed());
    body.insert(QStringLiteral("color"), group.color);
    if (group.cloudId > 0)
        body.insert(QStringLiteral("sort_order"), group.sortOrder);
    body.insert(QStringLiteral("device_id"), deviceId());
    body.insert(QStringLiteral("team_id"), group.teamId >= 1 ? group.teamId : 0);
    if (group.cloudId == 0 && !group.clientRequestId.isEmpty())
        body.insert(QStringLiteral("client_request_id"), group.clientRequestId);

    const Operation op{ApiManager::CategoryGroups, ApiManager::Post, 10000, QStringLiteral("云端同步超时"),
                       "CategorySyncHandler::saveCategoryGroupToCloud - 一级分组同步失败:",
                       "CategorySyncHandler::saveCategoryGroupToCloud - 用户在同步一级分组过程中切换，操作取消"};

    return runBlocking(op, body, [this](const ApiManager::Outcome &outcome, QString *error) {
        if (!acceptEnvelope(outcome, "CategorySyncHandler::saveCategoryGroupToCloud - 一级分组同步 HTTP 失败", error))
            return false;
        const QJsonObject data = outcome.envelope.value(QStringLiteral("data")).toObject();
        int cloudId = data.value(QStringLiteral("cloud_id")).toInt(0);
        if (cloudId < 1)
            cloudId = data.value(QStringLiteral("id")).toInt(0);
        if (cloudId < 1) {
            *error = QStringLiteral("服务端返回无效的一级分组 cloud_id");
            return false;
        }
        m_lastGroupCloudId = cloudId;
        m_lastGroupCreatedAt = data.value(QStringLiteral("created_at")).toString();
        m_lastGroupUpdatedAt = data.value(QStringLiteral("updated_at")).toString();
        const int sortOrder = data.value(QStringLiteral("sort_order")).toInt(0);
        if (sortOrder > 0)
            m_lastGroupSortOrder = sortOrder;
        m_lastGroupTeamId = replyTeamId(data, false);
        return true;
    });
}

bool CategorySyncHandler::deleteCategoryGroupFromCloud(int localId, int cloudId)
{
    Q_UNUSED(localId);
    if (!dependenciesReady("CategorySyncHandler::deleteCategoryGroupFromCloud - 依赖组件验证失败，无法删除云端一级分组"))
        return false;
    if (cloudId < 1)
        return true;

    const QJsonObject body{{QStringLiteral("cloud_id"), cloudId}, {QStringLiteral("device_id"), deviceId()}};
    const Operation op{ApiManager::CategoryGroups, ApiManager::Delete, 10000, QStringLiteral("云端删除超时"),
                       "CategorySyncHandler::deleteCategoryGroupFromCloud - 一级分组云端删除失败:",
                       "CategorySyncHandler::deleteCategoryGroupFromCloud - 用户在删除一级分组过程中切换，操作取消"};

    const bool ok = runBlocking(op, body, [](const ApiManager::Outcome &outcome, QString *error) {
        const QJsonObject &reply = outcome.envelope;
        if (outcome.reportedStatus() == 200 && outcome.error.isEmpty()) {
            const int code = reply.value(QStringLiteral("code")).toInt(0);
            if (code == 1 || code == 200)
                return true;
            *error = QStringLiteral("服务端错误 %1: %2").arg(code).arg(reply.value(QStringLiteral("msg")).toString());
            return false;
        }
        return acceptDeleteFailure(outcome, "分组",
                                   "CategorySyncHandler::deleteCategoryGroupFromCloud - ⚠️ 云端一级分组已不存在，按删除成功处理",
                                   "CategorySyncHandler::deleteCategoryGroupFromCloud - 一级分组删除失败", error);
    });
    if (!ok && m_lastError.isEmpty())
        m_lastError = QStringLiteral("删除操作超时");
    return ok;
}

bool CategorySyncHandler::convertGroupScope(int groupCloudId, int targetTeamId)
{
    if (!dependenciesReady("CategorySyncHandler::convertGroupScope - 依赖组件验证失败，无法转换一级分组范围"))
        return false;
    if (groupCloudId < 1) {
        m_lastError = QStringLiteral("无效的一级分组标识");
        qWarning() << "CategorySyncHandler::convertGroupScope - 无效的 cloudGroupId";
        return false;
    }
    m_lastGroupUpdatedAt.clear();
    m_lastGroupTeamId = QVariant();

    const QJsonObject body{{QStringLiteral("cloud_id"), groupCloudId},
                           {QStringLiteral("team_id"), targetTeamId},
                           {QStringLiteral("device_id"), deviceId()}};
    const Operation op{ApiManager::ConvertCategoryGroup, ApiManager::Post, 30000, QStringLiteral("一级分组范围转换超时"),
                       "CategorySyncHandler::convertGroupScope - 一级分组范围转换失败:",
                       "CategorySyncHandler::convertGroupScope - 用户在一级分组转换过程中切换，操作取消"};

    return runBlocking(op, body, [this](const ApiManager::Outcome &outcome, QString *error) {
        if (!acceptEnvelope(outcome, "CategorySyncHandler::convertGroupScope - 一级分组转换 HTTP 失败", error))
            return false;
        const QJsonObject data = outcome.envelope.value(QStringLiteral("data")).toObject();
        m_lastGroupUpdatedAt = data.value(QStringLiteral("updated_at")).toString();
        m_lastGroupTeamId = replyTeamId(data, false);
        return true;
    });
}
