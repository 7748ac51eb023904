// The AI temporary category (local only, replaced as a whole in one
// transaction) and the batch title colours (cloud first, then local).

#include "sending/ScriptController.h"

#include "cloud/ApiManager.h"
#include "core/DeviceIdManager.h"
#include "core/Global.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QEventLoop>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <optional>

namespace {

std::atomic<int> g_batchColorWaitMs{30000};

const QString kAiColor = QStringLiteral("#E6A23C");

} // namespace

bool ScriptController::isTemporaryAiCategoryName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^AI推荐\\s*[\\(（]\\s*临时\\s*[\\)）]$"));
    return pattern.match(name.trimmed()).hasMatch();
}

int ScriptController::getTemporaryAiCategoryId()
{
    for (const Category &category : m_categoryModel.getAllCategories()) {
        if (isTemporaryAiCategoryName(category.name))
            return category.id;
    }
    return -1;
}

void ScriptController::clearTemporaryAiScripts()
{
    if (!isDatabaseReady())
        return;
    const int id = getTemporaryAiCategoryId();
    if (id > 0)
        m_scriptModel.deleteScriptsByCategoryLocalOnly(id);
}

void ScriptController::removeTemporaryAiCategory()
{
    if (!isDatabaseReady())
        return;
    const int id = getTemporaryAiCategoryId();
    if (id <= 0)
        return;
    if (m_scriptModel.getScriptCountByCategory(id) > 0)
        m_scriptModel.deleteScriptsByCategoryLocalOnly(id);
    m_categoryModel.deleteCategoryLocalOnly(id);
}

bool ScriptController::saveTemporaryAiScripts(const QList<Script> &suggestions)
{
    if (!isDatabaseReady())
        return false;
    int categoryId = getTemporaryAiCategoryId();
    if (categoryId < 1) {
        // The stored name is the key the category is found by (never shown:
        // the tabs leave it out), so it is the same in every language.
        if (m_categoryModel.addCategoryLocalOnly(QStringLiteral("AI推荐 (临时)"), kAiColor, 9999))
            categoryId = getTemporaryAiCategoryId();
        if (categoryId < 1) {
            qWarning().noquote() << "ScriptController: 无法创建AI推荐分类";
            categoryId = -1;
        }
    }
    if (categoryId < 1) {
        qWarning().noquote() << "ScriptController: 无法获取AI推荐分类ID";
        return false;
    }
    DatabaseTransaction transaction(m_databaseManager);
    if (!transaction.isActive()) {
        qWarning().noquote() << "ScriptController: 临时话术批量保存 - 开始事务失败";
        return false;
    }
    if (!m_scriptModel.deleteScriptsByCategoryLocalOnly(categoryId))
        return false;  // the guard rolls back
    int position = 0;
    for (const Script &suggestion : suggestions) {
        Script row;
        row.categoryId = categoryId;
        row.title = suggestion.title.isEmpty() ? tr("✨ AI推荐话术") : suggestion.title;
        row.plainContent = suggestion.plainContent;
        const QString items = suggestion.jsonData.trimmed();
        row.jsonData = !items.isEmpty() && items != QLatin1String("[]") ? suggestion.jsonData
                                                                         : Global::textToContentJson(row.plainContent);
        row.imageFiles = suggestion.imageFiles;
        row.color = suggestion.color.isEmpty() ? kAiColor : suggestion.color;
        row.sortOrder = ++position;
        row.itemType = 0;
        if (!m_scriptModel.addScript(row)) {
            qWarning().noquote() << "ScriptController: 临时话术批量保存失败";
            return false;
        }
    }
    if (!transaction.commit()) {
        qWarning().noquote() << "ScriptController: 临时话术批量保存 - 提交事务失败";
        return false;
    }
    return true;
}

int ScriptController::saveTemporaryAiScript(const Script &suggestion)
{
    if (!saveTemporaryAiScripts({suggestion}))
        return -1;
    const int categoryId = getTemporaryAiCategoryId();
    if (categoryId < 1)
        return -1;
    const QList<Script> scripts = m_scriptModel.getScriptsByCategory(categoryId);
    return scripts.isEmpty() ? -1 : scripts.last().id;
}

// ---------------------------------------------------------------- batch title colours

void ScriptController::setBatchColorWaitMs(int ms)
{
    g_batchColorWaitMs = ms;
}

ScriptController::BatchTitleColorResult ScriptController::requestBatchTitleColors(const QString &scopeType,
                                                                                  int scopeCloudId,
                                                                                  const QString &field,
                                                                                  const QString &value,
                                                                                  bool onlyUnset, int itemType)
{
    BatchTitleColorResult result;
    if (scopeCloudId < 1) {
        result.message = tr("无效的云端作用域");
        return result;
    }
    ApiManager *api = ApiManager::instance();
    if (!api) {
        result.message = tr("网络服务未初始化");
        return result;
    }
    const QJsonObject body{{QStringLiteral("field"), field},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("scope_type"), scopeType},
                           {QStringLiteral("scope_cloud_id"), scopeCloudId},
                           {QStringLiteral("only_unset"), onlyUnset},
                           {QStringLiteral("item_type"), itemType},
                           {QStringLiteral("device_id"), DeviceIdManager::instance()->deviceId()}};

    // The reply is this request's own (its id), never another request of
    // the same endpoint.
    std::optional<ApiManager::Outcome> outcome;
    QEventLoop loop;
    const ApiManager::RequestId id = api->sendRequest(ApiManager::ColorScripts, ApiManager::Post, body);
    if (id != 0 && api->whenFinished(id, &loop, [&](const ApiManager::Outcome &o) {
            outcome = o;
            loop.quit();
        })) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(g_batchColorWaitMs.load());
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!outcome)
            api->abortRequest(id);  // given up: the cloud must not apply it later unseen
    }
    if (!outcome) {
        result.message = tr("批量修改话术标题颜色超时");
        return result;
    }
    if (outcome->httpStatus == 200 && outcome->error.isEmpty() && outcome->code() == 200) {
        result.success = true;
        const QJsonObject data = outcome->data();
        result.affectedScripts = data.value(QStringLiteral("affected_scripts")).toArray();
        result.count = data.value(QStringLiteral("count")).toInt(result.affectedScripts.size());
        return result;
    }
    result.message = outcome->envelope.value(QStringLiteral("msg")).toString();
    if (result.message.isEmpty())
        result.message = outcome->error;
    if (result.message.isEmpty())
        result.message = tr("批量修改话术标题颜色失败");
    return result;
}

bool ScriptController::batchUpdateScriptTitleColors(const QString &scopeType, int scopeId, const QString &field,
                                                    const QString &value, bool onlyUnset, int itemType, int *outCount)
{
    if (scopeId < 1) {
        m_lastError = tr("无效的作用域");
        return false;
    }
    if (field != QLatin1String("color") && field != QLatin1String("text_color")) {
        m_lastError = tr("无效的颜色字段");
        return false;
    }
    QList<Category> categories;
    if (scopeType == QLatin1String("category")) {
        for (const Category &category : m_categoryModel.getAllCategories()) {
            if (category.id == scopeId)
                categories << category;
        }
    } else if (scopeType == QLatin1String("group")) {
        categories = m_categoryModel.getCategoriesByGroup(scopeId);
    } else {
        m_lastError = tr("无效的作用域类型");
        return false;
    }
    if (categories.isEmpty()) {
        if (outCount)
            *outCount = 0;
        return true;
    }

    // Cloud first, one request per category. When one fails, the categories
    // the cloud already changed are changed locally too, so that the device
    // shows what the cloud holds; the rest stay as they were.
    QJsonArray affected;
    QList<int> acceptedIds;
    QString failure;
    for (const Category &category : std::as_const(categories)) {
        if (category.cloudId > 0) {
            const BatchTitleColorResult r = requestBatchTitleColors(QStringLiteral("category"), category.cloudId,
                                                                    field, value, onlyUnset, itemType);
            if (!r.success) {
                failure = r.message.isEmpty() ? tr("批量修改话术标题颜色失败") : r.message;
                break;
            }
            for (const QJsonValue &v : r.affectedScripts)
                affected.append(v);
        }
        acceptedIds << category.id;
    }
    if (!failure.isEmpty()) {
        // Only what the cloud changed: rows of categories it accepted.
        QList<int> cloudAccepted;
        for (const Category &category : std::as_const(categories)) {
            if (acceptedIds.contains(category.id) && category.cloudId > 0)
                cloudAccepted << category.id;
        }
        if (!cloudAccepted.isEmpty()) {
            m_scriptModel.applyBatchScriptTitleColorsFromCloud(affected);
            m_scriptModel.batchUpdateScriptTitleColors(cloudAccepted, field, value, onlyUnset, itemType);
        }
        m_lastError = failure;
        return false;
    }

    if (!affected.isEmpty())
        m_scriptModel.applyBatchScriptTitleColorsFromCloud(affected);
    bool result = m_scriptModel.batchUpdateScriptTitleColors(acceptedIds, field, value, onlyUnset, itemType);
    if (!result)
        m_lastError = affected.isEmpty() ? tr("本地更新失败") : tr("云端已更新，但本地同步失败，请稍后重新同步");
    if (outCount) {
        int count = 0;
        for (int categoryId : std::as_const(acceptedIds)) {
            for (const Script &s : m_scriptModel.getScriptsByCategory(categoryId))
                count += itemType < 0 || s.itemType == itemType ? 1 : 0;
        }
        *outCount = count;
    }
    return result;
}
