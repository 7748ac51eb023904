#include "library/ScriptListHelpers.h"

#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "core/AppSettings.h"
#include "core/DeviceIdManager.h"
#include "library/ScriptListItem.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptRowSupport.h"
#include "library/categories/CategoryManager.h"
#include "storage/CategoryModel.h"
#include "storage/ScriptModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {

bool isTeamMemberWithTeam()
{
    CloudService *cloud = CloudService::instance();
    if (!cloud)
        return false;
    const AccountContext context = cloud->accountContext();
    return context.accountType == QLatin1String("team_member") && context.teamId > 0;
}

// The category's cloud id, or 0 when the category is missing or not synced.
int categoryCloudId(const ScriptOrderSource &source, int categoryId)
{
    if (!source.categories)
        return 0;
    const Category category = source.categories->getCategoryById(categoryId);
    return category.id > 0 ? qMax(0, category.cloudId) : 0;
}

// Sends one batch-sort body and waits for its own reply. Without an HTTP
// reply (time-out, broken connection) the cloud may or may not have taken
// the order: *unknown says so.
bool sendOrder(int categoryCloudId, const QJsonArray &scripts, bool *unknown)
{
    if (unknown)
        *unknown = false;
    ApiManager *api = ApiManager::instance();
    const QJsonObject body{{QStringLiteral("category_id"), categoryCloudId},
                           {QStringLiteral("scripts"), scripts},
                           {QStringLiteral("device_id"), DeviceIdManager::instance()->deviceId()}};
    const ApiManager::RequestId id = api->sendRequest(ApiManager::SortScripts, ApiManager::Post, body);
    if (id == 0)
        return false;

    QEventLoop loop;
    bool finished = false;
    bool success = false;
    api->whenFinished(id, &loop, [&](const ApiManager::Outcome &outcome) {
        finished = true;
        success = outcome.succeeded();
        if (unknown && !success && outcome.httpStatus == 0)
            *unknown = true;
        loop.quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(kOrderUploadWaitMs);
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        // Nobody waits any more: the request must not land later unnoticed.
        api->abortRequest(id);
        qWarning().noquote() << "uploadScriptOrder - 云端排序超时，categoryCloudId =" << categoryCloudId;
        if (unknown)
            *unknown = true;
        return false;
    }
    return success;
}

} // namespace

bool isTeamOnlyMode()
{
    CloudService *cloud = CloudService::instance();
    return cloud && cloud->isTeamOnlyMember();
}

bool isTeamScriptForMember(const Script &script)
{
    return isTeamMemberWithTeam() && script.teamId > 0;
}

bool isTeamCategoryForMember(const QList<Category> &categories, int categoryId)
{
    if (!isTeamMemberWithTeam())
        return false;
    for (const Category &category : categories) {
        if (category.id == categoryId)
            return category.teamId > 0;
    }
    return false;
}

bool refuseInTeamOnlyMode(QWidget *parent, const QString &text)
{
    if (!isTeamOnlyMode())
        return false;
    ScriptListPrompts::information(parent, QCoreApplication::translate("ScriptManager", "权限限制"), text);
    return true;
}

void showTeamScriptPermissionDenied(QWidget *parent)
{
    ScriptListPrompts::information(parent, QCoreApplication::translate("QObject", "权限限制"),
                                   QCoreApplication::translate("QObject", "团队成员无权修改团队话术。"));
}

bool isAiTempCategoryName(const QString &name)
{
    return CategoryManager::isAiTempCategoryName(name);
}

bool uploadCategoryScriptOrder(const ScriptOrderSource &source, int categoryId, bool *unknown)
{
    if (unknown)
        *unknown = false;
    if (!source.scripts || categoryId < 1 || !ApiManager::instance())
        return false;
    const int cloudCategory = categoryCloudId(source, categoryId);
    if (cloudCategory < 1)
        return false;
    QList<Script> scripts = source.scripts->getScriptsByCategory(categoryId);
    std::stable_sort(scripts.begin(), scripts.end(), &ScriptModel::lessBySortOrder);
    QJsonArray array;
    for (const Script &script : std::as_const(scripts)) {
        if (script.cloudId > 0)
            array.append(QJsonObject{{QStringLiteral("cloud_id"), script.cloudId},
                                     {QStringLiteral("sort_order"), script.sortOrder}});
    }
    if (array.isEmpty())
        return true;
    return sendOrder(cloudCategory, array, unknown);
}

bool uploadScriptOrder(const ScriptOrderSource &source, int categoryId, const QList<int> &orderedScriptIds,
                       bool *unknown)
{
    if (unknown)
        *unknown = false;
    if (!source.scripts || categoryId < 1 || orderedScriptIds.isEmpty() || !ApiManager::instance())
        return false;
    const int cloudCategory = categoryCloudId(source, categoryId);
    if (cloudCategory < 1)
        return false;
    QHash<int, int> cloudIds;
    for (const Script &script : source.scripts->getScriptsByCategory(categoryId)) {
        if (script.cloudId > 0)
            cloudIds.insert(script.id, script.cloudId);
    }
    QJsonArray array;
    int position = 1;
    for (int id : orderedScriptIds) {
        const auto it = cloudIds.constFind(id);
        if (it != cloudIds.constEnd())
            array.append(QJsonObject{{QStringLiteral("cloud_id"), *it}, {QStringLiteral("sort_order"), position}});
        ++position;
    }
    if (array.isEmpty())
        return true;
    return sendOrder(cloudCategory, array, unknown);
}

void readScriptOrderFromCloud(const ScriptOrderSource &source, int categoryId, QObject *context,
                              const std::function<void(bool, const QJsonArray &)> &done)
{
    ApiManager *api = ApiManager::instance();
    const int cloudCategory = categoryCloudId(source, categoryId);
    ApiManager::RequestId id = 0;
    if (api && source.scripts && cloudCategory > 0)
        id = api->sendRequest(ApiManager::Scripts, ApiManager::Get, QJsonObject(), {},
                              {{QStringLiteral("category_id"), QString::number(cloudCategory)}});
    if (id == 0) {
        QTimer::singleShot(0, context, [done] { done(false, QJsonArray()); });
        return;
    }
    ScriptModel *scripts = source.scripts;
    api->whenFinished(id, context, [scripts, categoryId, cloudCategory, done](const ApiManager::Outcome &outcome) {
        if (outcome.httpStatus != 200 || !outcome.error.isEmpty()) {
            qWarning().noquote() << "readScriptOrderFromCloud - 读取云端排序失败，categoryCloudId =" << cloudCategory
                                 << outcome.error;
            done(false, QJsonArray());
            return;
        }
        const QJsonArray cloudScripts = outcome.data().value(QStringLiteral("data")).toArray();
        // Only rows of this category the store holds take the cloud's order.
        QSet<int> local;
        for (const Script &script : scripts->getScriptsByCategory(categoryId)) {
            if (script.cloudId > 0)
                local.insert(script.cloudId);
        }
        QJsonArray orders;
        for (const QJsonValue &value : cloudScripts) {
            const QJsonObject row = value.toObject();
            const int cloudId = row.value(QStringLiteral("id")).toInt();
            if (!local.contains(cloudId))
                continue;
            orders.append(QJsonObject{{QStringLiteral("cloud_id"), cloudId},
                                      {QStringLiteral("sort_order"), row.value(QStringLiteral("sort_order")).toInt()},
                                      {QStringLiteral("updated_at"), row.value(QStringLiteral("updated_at"))}});
        }
        scripts->updateAffectedScriptsSortOrder(orders);
        done(true, cloudScripts);
    });
}

bool sameShownScript(const Script &a, const Script &b)
{
    return a.id == b.id && a.updatedAt == b.updatedAt && a.sortOrder == b.sortOrder && a.title == b.title
           && a.plainContent == b.plainContent && a.jsonData == b.jsonData && a.imageFiles == b.imageFiles
           && a.color == b.color && a.textColor == b.textColor && a.itemType == b.itemType && a.hotkey == b.hotkey
           && a.matchKeywords == b.matchKeywords && a.attachmentFile == b.attachmentFile && a.teamId == b.teamId
           && a.cloudId == b.cloudId && a.categoryId == b.categoryId;
}

void renumberScriptItems(const QList<ScriptListItem *> &rows)
{
    const bool bookmarksCount = AppSettings::instance().bookmarkParticipatesInListNumbers();
    int counter = 1;
    for (ScriptListItem *row : rows) {
        if (!row)
            continue;
        row->setDisplayOrder(counter);
        if (!row->isBookmark() || bookmarksCount)
            ++counter;
    }
    ScriptRowSupport::syncOrderLabelWidths(rows);
}

ScriptItemCreationStats &scriptItemCreationStats()
{
    static ScriptItemCreationStats stats;
    return stats;
}

QString formatScriptItemCreationStats(const ScriptItemCreationStats &stats)
{
    const qint64 total = stats.ctorNs + stats.connectsNs + stats.categoryDetectNs + stats.miscNs;
    const qint64 average = stats.count > 0 ? total / 1000 / stats.count : 0;
    return QStringLiteral("count=%1, ctor=%2us, connects=%3us, categoryDetect=%4us, misc=%5us, totalAvg=%6us/item")
        .arg(stats.count)
        .arg(stats.ctorNs / 1000)
        .arg(stats.connectsNs / 1000)
        .arg(stats.categoryDetectNs / 1000)
        .arg(stats.miscNs / 1000)
        .arg(average);
}
