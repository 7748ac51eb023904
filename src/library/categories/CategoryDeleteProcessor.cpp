#include "library/categories/CategoryDeleteProcessor.h"

#include "cloud/CloudService.h"
#include "core/DeviceIdManager.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"
#include "storage/DeletionHelper.h"
#include "storage/ScriptModel.h"

#include <QJsonArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace {

const int kRegistered = qRegisterMetaType<CategoryDeleteProcessor::DeleteResult>(
    "CategoryDeleteProcessor::DeleteResult");

int intOf(const QJsonValue &value)
{
    return value.isDouble() ? value.toInt() : 0;
}

} // namespace

CategoryDeleteProcessor::CategoryDeleteProcessor(QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(kRegistered)
}

CategoryDeleteProcessor::~CategoryDeleteProcessor()
{
    // A reply still on its way must not reach a processor that is gone.
    if (m_requestId != 0 && m_api)
        m_api->abortRequest(m_requestId);
}

void CategoryDeleteProcessor::deleteCategory(const Category &category)
{
    DeleteResult result;
    result.deletedCategoryId = category.id;
    if (isBusy()) {
        result.message = tr("正在删除其他分类，请稍后重试");
        emit deleteCompleted(result);
        return;
    }
    if (category.id < 1) {
        result.message = CategoryDeleteProcessor::tr("无效的分类ID");
        emit deleteCompleted(result);
        return;
    }
    if (category.cloudId < 1) {
        result.message = CategoryDeleteProcessor::tr("分类没有云端ID，无法删除");
        emit deleteCompleted(result);
        return;
    }
    if (!m_databaseManager || !m_cloudService) {
        result.message = CategoryDeleteProcessor::tr("删除处理器依赖组件未初始化");
        emit deleteCompleted(result);
        return;
    }

    m_category = category;
    ApiManager *api = m_api ? m_api.data() : ApiManager::instance();
    emit deleteProgress(QStringLiteral("calling_api"), tr("正在调用云端删除API..."));
    const QJsonObject body{{QStringLiteral("cloud_id"), category.cloudId},
                           {QStringLiteral("device_id"), DeviceIdManager::instance()->deviceId()}};
    const ApiManager::RequestId id = api->sendRequest(ApiManager::Categories, ApiManager::Delete, body);
    if (id == 0) {
        result.message = tr("网络异常，请稍后重试");
        emit deleteCompleted(result);
        return;
    }
    m_requestId = id;
    m_userId = m_databaseManager->currentUserId();
    m_api = api;
    api->whenFinished(id, this, [this](const ApiManager::Outcome &outcome) { onReply(outcome); });
}

bool CategoryDeleteProcessor::readReply(const QJsonObject &envelope, DeleteResult *result, QString *error)
{
    if (!envelope.contains(QStringLiteral("code")) || !envelope.contains(QStringLiteral("data"))) {
        *error = CategoryDeleteProcessor::tr("云端响应格式错误");
        return false;
    }
    const int code = intOf(envelope.value(QStringLiteral("code")));
    if (code != 1 && code != 200) {
        *error = CategoryDeleteProcessor::tr("服务端错误 %1: %2").arg(code).arg(envelope.value(QStringLiteral("msg")).toString());
        return false;
    }
    const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    if (data.contains(QStringLiteral("deleted_category"))) {
        const QJsonObject deleted = data.value(QStringLiteral("deleted_category")).toObject();
        result->deletedCategoryCloudId = intOf(deleted.value(QStringLiteral("cloud_id")));
        result->deletedCategoryName = deleted.value(QStringLiteral("name")).toString();
        result->deletedCategorySortOrder = intOf(deleted.value(QStringLiteral("sort_order")));
    }
    result->deletedScriptsCount = intOf(data.value(QStringLiteral("deleted_scripts_count")));
    result->operation = data.value(QStringLiteral("operation")).toString();
    result->deletedAt = data.value(QStringLiteral("deleted_at")).toString();
    for (const QJsonValue &value : data.value(QStringLiteral("affected_categories")).toArray()) {
        const QJsonObject o = value.toObject();
        AffectedCategory affected;
        affected.cloudId = intOf(o.value(QStringLiteral("cloud_id")));
        affected.sortOrder = intOf(o.value(QStringLiteral("sort_order")));
        affected.updatedAt = o.value(QStringLiteral("updated_at")).toString();
        result->affectedCategories.append(affected);
    }
    return true;
}

void CategoryDeleteProcessor::onReply(const ApiManager::Outcome &outcome)
{
    m_requestId = 0;
    DeleteResult result;
    result.deletedCategoryId = m_category.id;
    const int status = outcome.reportedStatus();
    QString checkError;
    const bool transportOk = status == 200 && outcome.error.isEmpty();
    bool passed = transportOk && readReply(outcome.envelope, &result, &checkError);
    // Another account's library is open now: nothing of this reply goes there.
    if (passed && m_databaseManager->currentUserId() != m_userId) {
        checkError = CategoryDeleteProcessor::tr("用户已切换，操作已取消");
        passed = false;
    }
    // The reply answers this request; a category other than the requested
    // one in it means the two sides disagree, and nothing local is touched.
    if (passed && result.deletedCategoryCloudId > 0 && result.deletedCategoryCloudId != m_category.cloudId) {
        checkError = CategoryDeleteProcessor::tr("云端响应格式错误");
        passed = false;
    }
    if (!passed) {
        qWarning().noquote() << "CategoryDeleteProcessor: 云端删除失败" << " httpStatus=" << status
                             << " rawError=" << outcome.error;
        if (transportOk)
            result.message = checkError;
        else
            result.message = outcome.error.trimmed().isEmpty() ? tr("网络异常，请稍后重试") : outcome.error;
        finish(result);
        return;
    }

    result.deletedCategoryCloudId = m_category.cloudId;
    if (result.deletedCategoryName.isEmpty())
        result.deletedCategoryName = m_category.name;
    emit deleteProgress(QStringLiteral("updating_local"), tr("正在同步本地数据..."));
    if (!deleteLocally(result)) {
        result.message = CategoryDeleteProcessor::tr("本地数据同步失败");
        qWarning().noquote() << "CategoryDeleteProcessor: " + result.message;
        finish(result);
        return;
    }
    result.success = true;
    emit categoriesChanged();
    emit scriptsChanged();
    emit deleteProgress(QStringLiteral("completed"), tr("分类删除完成"));
    finish(result);
}

void CategoryDeleteProcessor::finish(const DeleteResult &result)
{
    m_category = Category();
    emit deleteCompleted(result);
}

bool CategoryDeleteProcessor::deleteLocally(const DeleteResult &result)
{
    if (!DeletionHelper::deleteCategoryWithScripts(m_databaseManager, m_category.cloudId)) {
        qWarning() << "CategoryDeleteProcessor: 删除本地分类和话术失败";
        return false;
    }
    // The category and its scripts are gone for good from here on: a failed
    // renumbering leaves the neighbours' old sort orders, which the next sync
    // corrects, and does not turn the committed deletion into a failure.
    if (!renumberAffected(result.affectedCategories))
        qWarning() << "CategoryDeleteProcessor: 更新受影响分类排序失败";
    // The keyword search cache drops the category's rows before its next
    // search: the store raised the category's version.
    return true;
}

bool CategoryDeleteProcessor::renumberAffected(const QList<AffectedCategory> &affected)
{
    if (affected.isEmpty())
        return true;
    if (!m_databaseManager->beginTransaction()) {
        qWarning() << "CategoryDeleteProcessor: 开启事务失败";
        return false;
    }
    QSqlDatabase db = m_databaseManager->database();
    QString error;
    for (const AffectedCategory &entry : affected) {
        if (entry.cloudId < 1)
            continue;   // would address every category never uploaded
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE categories SET sort_order = ?, updated_at = ? WHERE cloud_id = ?"));
        q.addBindValue(entry.sortOrder);
        q.addBindValue(entry.updatedAt);
        q.addBindValue(entry.cloudId);
        if (!q.exec()) {
            qWarning().noquote() << "CategoryDeleteProcessor: 更新分类排序失败, cloud_id:" << entry.cloudId
                                 << "错误:" << q.lastError().text();
            error = CategoryDeleteProcessor::tr("更新分类排序失败");
            break;
        }
    }
    if (error.isEmpty() && !m_databaseManager->commitTransaction())
        error = CategoryDeleteProcessor::tr("事务提交失败");
    if (error.isEmpty())
        return true;
    qWarning().noquote() << "CategoryDeleteProcessor: 更新分类排序过程出错:" << error;
    m_databaseManager->rollbackTransaction();
    return false;
}
