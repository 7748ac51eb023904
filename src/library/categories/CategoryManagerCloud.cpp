// The commands that talk to the cloud themselves: the cloud copy of a
// category and the batch title colours.

#include "library/categories/CategoryManager.h"

#include "cloud/CloudService.h"
#include "cloud/sync/CloudDownloaderRecords.h"
#include "core/DeviceIdManager.h"
#include "library/categories/CategoryColors.h"
#include "library/categories/CategoryPrompts.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace {

QString textOf(const QJsonObject &o, const char *key, const QString &fallback = QString())
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

int intOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toInt() : 0;
}

// Waits, with the event loop running, for the outcome of one request.
ApiManager::Outcome awaitOutcome(ApiManager *api, ApiManager::RequestId id)
{
    ApiManager::Outcome outcome;
    bool done = false;
    QEventLoop loop;
    api->whenFinished(id, &loop, [&](const ApiManager::Outcome &o) {
        outcome = o;
        done = true;
        loop.quit();
    });
    if (!done && api->isInFlight(id))
        loop.exec();
    return outcome;
}

} // namespace

// ---------------------------------------------------------------- copy

void CategoryManager::sendCloudCopy(int sourceCloudId, const QString &newName)
{
    const QJsonObject body{{QStringLiteral("cloud_id"), sourceCloudId},
                           {QStringLiteral("new_category_name"), newName},
                           {QStringLiteral("device_id"), DeviceIdManager::instance()->deviceId()}};
    ApiManager *api = ApiManager::instance();
    const ApiManager::RequestId id = api->sendRequest(ApiManager::CopyCategory, ApiManager::Post, body);
    if (id == 0) {
        tip(tr("云端复制失败"));
        emit categoryCopyFinished(false);
        return;
    }
    m_copyRequestId = id;
    // The reply of this request, not the next one of the endpoint; written
    // only into the library of the account that asked.
    const int userId = DatabaseManager::instance()->currentUserId();
    api->whenFinished(id, this, [this, newName, userId](const ApiManager::Outcome &outcome) {
        if (DatabaseManager::instance()->currentUserId() != userId) {
            m_copyRequestId = 0;
            qWarning() << "CategoryManager(copy): 账号已切换，丢弃复制结果";
            emit categoryCopyFinished(false);
            return;
        }
        handleCloudCopyReply(outcome, newName);
    });
}

void CategoryManager::handleCloudCopyReply(const ApiManager::Outcome &outcome, const QString &requestedName)
{
    m_copyRequestId = 0;
    const int code = outcome.code(0);
    if (outcome.reportedStatus() != 200 || (code != 1 && code != 200)) {
        tip(outcome.error.isEmpty() ? tr("云端复制失败") : outcome.error);
        emit categoryCopyFinished(false);
        return;
    }
    const QJsonObject data = outcome.envelope.value(QStringLiteral("data")).toObject();
    const QJsonObject category = data.value(QStringLiteral("new_category")).toObject();
    const QJsonArray scripts = data.value(QStringLiteral("new_scripts")).toArray();
    DatabaseManager *dbm = DatabaseManager::instance();
    if (!dbm->beginTransaction()) {
        tip(tr("复制失败：无法开始数据库事务"));
        emit categoryCopyFinished(false);
        return;
    }
    if (!writeCopiedCategory(category, scripts, requestedName) || !dbm->commitTransaction()) {
        dbm->rollbackTransaction();
        tip(tr("复制失败：写入本地数据库失败"));
        emit categoryCopyFinished(false);
        return;
    }
    m_scriptModel->clearScriptCache();
    addCategoryIncremental(textOf(category, "name"));
    emit categoryCopyFinished(true);
}

bool CategoryManager::writeCopiedCategory(const QJsonObject &category, const QJsonArray &scripts,
                                          const QString &requestedName)
{
    QSqlDatabase db = DatabaseManager::instance()->database();
    const int cloudId = intOf(category, "id");

    int groupId = m_currentGroupId;
    const QJsonValue cloudGroup = category.value(QStringLiteral("group_id"));
    if (!cloudGroup.isUndefined() && !cloudGroup.isNull() && cloudGroup.toInt() > 0) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ?"));
        q.addBindValue(cloudGroup.toInt());
        if (q.exec() && q.next())
            groupId = q.value(0).toInt();
    }
    const QVariant nullInt(QMetaType::fromType<int>());
    const QJsonValue teamValue = category.value(QStringLiteral("team_id"));
    const QVariant team = teamValue.isUndefined() || teamValue.isNull() ? nullInt : QVariant(teamValue.toInt());

    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO categories (name, color, group_id, sort_order, created_at, updated_at, "
                                  "cloud_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    insert.addBindValue(textOf(category, "name", requestedName));
    insert.addBindValue(textOf(category, "color"));
    insert.addBindValue(groupId < 1 ? nullInt : QVariant(groupId));
    insert.addBindValue(intOf(category, "sort_order"));
    insert.addBindValue(textOf(category, "created_at"));
    insert.addBindValue(textOf(category, "updated_at"));
    insert.addBindValue(cloudId);
    insert.addBindValue(team);
    if (!insert.exec()) {
        qWarning().noquote() << "CategoryManager(copy): 插入分类失败:" << insert.lastError().text();
        return false;
    }
    const int localId = insert.lastInsertId().toInt();
    if (localId <= 0)
        return false;

    for (const QJsonValue &value : scripts) {
        const QJsonObject s = value.toObject();
        QSqlQuery q(db);
        // The copied scripts carry the new category's scope: a team copy's
        // scripts are team scripts here as they are in the cloud.
        // Every field of the script, read by the same rules as a download
        // (stored picture names only, a bare attachment name, keywords).
        const CloudRecords::ScriptValues v = CloudRecords::scriptValues(s);
        q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, color, "
                                 "text_color, sort_order, item_type, hotkey, match_keywords, attachment_file, created_at, "
                                 "updated_at, cloud_id, cloud_category_id, team_id) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        q.addBindValue(localId);
        q.addBindValue(v.title.isNull() ? QVariant(QString()) : v.title);
        for (const QVariant &value : {v.plainContent, v.jsonData, v.imageFiles, v.color})
            q.addBindValue(value);
        q.addBindValue(textOf(s, "text_color"));
        q.addBindValue(v.sortOrder);
        q.addBindValue(v.itemType);
        for (const QVariant &value : {v.hotkey, v.matchKeywords, v.attachmentFile, v.createdAt, v.updatedAt})
            q.addBindValue(value);
        q.addBindValue(intOf(s, "id"));
        q.addBindValue(intOf(s, "category_id"));
        q.addBindValue(team);
        if (!q.exec()) {
            qWarning().noquote() << "CategoryManager(copy): 插入话术失败:" << q.lastError().text();
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- batch colours

bool CategoryManager::batchUpdateScriptTitleColors(bool groupScope, int scopeId, const QString &field,
                                                   const QString &value, int *updatedCount, QString *error)
{
    *updatedCount = 0;
    if (field != QLatin1String("color") && field != QLatin1String("text_color")) {
        *error = tr("无效的颜色字段");
        return false;
    }
    if (!CategoryColors::isColorValue(value)) {
        *error = tr("颜色格式不正确");
        return false;
    }
    QList<Category> categories;
    if (groupScope) {
        categories = m_categoryModel->getCategoriesByGroup(scopeId);
    } else {
        const Category category = m_categoryModel->getCategoryById(scopeId);
        if (category.id > 0)
            categories << category;
    }
    if (categories.isEmpty()) {
        *error = tr("无效的作用域");
        return false;
    }
    const AccountContext account = CloudService::instance()->accountContext();
    const bool member = account.accountType == QLatin1String("team_member") && account.teamId > 0;

    for (const Category &category : std::as_const(categories)) {
        // A team member's team categories are not theirs to change.
        if (member && category.teamId > 0)
            continue;
        int unsynced = 0;
        for (const Script &script : m_scriptModel->getScriptsByCategory(category.id))
            unsynced += script.itemType == 0 && script.cloudId <= 0 ? 1 : 0;
        if (m_syncService && category.cloudId > 0) {
            ApiManager *api = ApiManager::instance();
            const QJsonObject body{{QStringLiteral("field"), field},
                                   {QStringLiteral("value"), value},
                                   {QStringLiteral("scope_type"), QStringLiteral("category")},
                                   {QStringLiteral("scope_cloud_id"), category.cloudId},
                                   {QStringLiteral("only_unset"), false},
                                   {QStringLiteral("item_type"), 0},
                                   {QStringLiteral("device_id"), DeviceIdManager::instance()->deviceId()}};
            const ApiManager::RequestId id = api->sendRequest(ApiManager::ColorScripts, ApiManager::Post, body);
            const ApiManager::Outcome outcome = id ? awaitOutcome(api, id) : ApiManager::Outcome();
            if (id == 0 || outcome.reportedStatus() != 200 || !outcome.error.isEmpty() || outcome.code(0) != 200) {
                const QString msg = outcome.message().trimmed();
                *error = !msg.isEmpty() ? msg : (!outcome.error.isEmpty() ? outcome.error : QString());
                return false;
            }
            const QJsonObject data = outcome.data();
            const QJsonArray affected = data.value(QStringLiteral("affected_scripts")).toArray();
            if (!m_scriptModel->applyBatchScriptTitleColorsFromCloud(affected)) {
                *error = tr("云端已更新，但本地同步失败，请稍后重新同步");
                return false;
            }
            *updatedCount += data.value(QStringLiteral("count")).toInt(int(affected.size()));
            if (unsynced > 0) {
                if (!m_scriptModel->batchUpdateScriptTitleColorsForUnsyncedScripts({category.id}, field, value, false,
                                                                                   0)) {
                    *error = tr("本地更新失败");
                    return false;
                }
                *updatedCount += unsynced;
            }
        } else {
            int ordinary = 0;
            for (const Script &script : m_scriptModel->getScriptsByCategory(category.id))
                ordinary += script.itemType == 0 ? 1 : 0;
            if (!m_scriptModel->batchUpdateScriptTitleColors({category.id}, field, value, false, 0)) {
                *error = tr("本地更新失败");
                return false;
            }
            *updatedCount += ordinary;
        }
    }
    m_scriptModel->clearScriptCache();
    return true;
}
