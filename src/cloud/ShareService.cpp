#include "cloud/ShareService.h"

#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

constexpr int kMaxShareCategories = 100;

bool isBusinessSuccess(const QJsonObject &envelope)
{
    const int code = envelope.value(QStringLiteral("code")).toInt(0);
    return code == 1 || code == 200;
}

} // namespace

ShareService::ShareService(QObject *parent)
    : QObject(parent)
    , m_apiManager(ApiManager::instance())
{
    if (!m_apiManager)
        qWarning() << "ShareService: ApiManager实例为空，无法连接信号";
}

void ShareService::setApiManager(ApiManager *apiManager)
{
    m_apiManager = apiManager;
}

void ShareService::setDatabaseManager(DatabaseManager *databaseManager)
{
    m_databaseManager = databaseManager;
}

void ShareService::setCategoryModel(CategoryModel *categoryModel)
{
    m_categoryModel = categoryModel;
}

bool ShareService::isValidShareCode(const QString &shareCode)
{
    // ASCII digits only, and nothing after them (not even a line break).
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{6}")));
    return pattern.match(shareCode).hasMatch();
}

// ---------------------------------------------------------------------------
// Requests

void ShareService::send(ApiManager::ApiEndpoint endpoint, const QJsonObject &body)
{
    const ApiManager::RequestId id = m_apiManager->sendRequest(endpoint, ApiManager::Post, body);
    const bool waiting = id != 0 && m_apiManager->whenFinished(id, this, [this](const ApiManager::Outcome &o) {
        onApiResponse(o.endpoint, o.reportedStatus(), o.envelope, o.error);
    });
    if (!waiting)
        onApiResponse(endpoint, -1, QJsonObject(), ApiManager::networkErrorText(QNetworkReply::UnknownNetworkError));
}

void ShareService::createShareCode(const QList<int> &categoryIds)
{
    if (!m_apiManager) {
        emit shareOperationFailed(QStringLiteral("API管理器未初始化"));
        return;
    }
    if (categoryIds.isEmpty()) {
        emit shareOperationFailed(QStringLiteral("请选择要分享的分类"));
        return;
    }
    if (categoryIds.size() > kMaxShareCategories) {
        emit shareOperationFailed(QStringLiteral("单次最多只能分享100个分类"));
        return;
    }
    send(ApiManager::CreateShare, buildCreateShareBody(categoryIds));
}

QJsonObject ShareService::buildCreateShareBody(const QList<int> &categoryIds) const
{
    QJsonArray cloudIds;
    for (int localId : categoryIds) {
        if (m_categoryModel) {
            const Category category = m_categoryModel->getCategoryById(localId);
            if (category.id > 0 && category.cloudId > 0) {
                cloudIds.append(category.cloudId);
                continue;
            }
            qWarning() << "ShareService: 本地分类ID" << localId << "没有对应的云端ID，cloudId:" << category.cloudId;
            continue;
        }
        const int cloudId = cloudIdForCategory(localId);
        if (cloudId < 1) {
            qWarning() << "ShareService: 本地分类ID" << localId << "没有对应的云端ID";
            continue;
        }
        cloudIds.append(cloudId);
    }
    return QJsonObject{{QStringLiteral("category_ids"), cloudIds}};
}

int ShareService::cloudIdForCategory(int localId) const
{
    if (!m_databaseManager) {
        qWarning() << "ShareService: 数据库管理器未设置";
        return 0;
    }
    QSqlQuery query(m_databaseManager->database());
    query.prepare(QStringLiteral("SELECT cloud_id FROM categories WHERE id = ?"));
    query.addBindValue(localId);
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

void ShareService::getShareCategories(const QString &shareCode)
{
    if (!m_apiManager) {
        qWarning() << "ShareService::getShareCategories - API管理器未初始化";
        emit shareOperationFailed(QStringLiteral("API管理器未初始化"));
        return;
    }
    if (!isValidShareCode(shareCode)) {
        qWarning() << "ShareService::getShareCategories - 分享码格式不正确:" << shareCode;
        emit shareOperationFailed(QStringLiteral("分享码格式不正确"));
        return;
    }
    send(ApiManager::ShareCategories, QJsonObject{{QStringLiteral("share_code"), shareCode}});
}

void ShareService::importSharedData(const QString &shareCode, const QString &deviceId)
{
    if (!m_apiManager) {
        emit shareOperationFailed(QStringLiteral("API管理器未初始化"));
        return;
    }
    if (!isValidShareCode(shareCode)) {
        emit shareOperationFailed(QStringLiteral("分享码格式不正确"));
        return;
    }
    if (deviceId.isEmpty()) {
        emit shareOperationFailed(QStringLiteral("设备ID不能为空"));
        return;
    }
    send(ApiManager::ImportShare,
         QJsonObject{{QStringLiteral("share_code"), shareCode}, {QStringLiteral("device_id"), deviceId}});
}

// ---------------------------------------------------------------------------
// Replies

void ShareService::onApiResponse(ApiManager::ApiEndpoint endpoint, int httpStatus, const QJsonObject &envelope,
                                 const QString &error)
{
    switch (endpoint) {
    case ApiManager::CreateShare:
        onCreateShareCodeFinished(httpStatus, envelope, error);
        break;
    case ApiManager::ShareCategories:
        onGetShareCategoriesFinished(httpStatus, envelope, error);
        break;
    case ApiManager::ImportShare:
        onImportSharedDataFinished(httpStatus, envelope, error);
        break;
    default:
        break;
    }
}

QString ShareService::failureText(const QJsonObject &envelope, const QString &error, const QString &fallback)
{
    const QString msg = envelope.value(QStringLiteral("msg")).toString();
    if (!envelope.isEmpty() && !msg.isEmpty())
        return msg;
    if (!error.isEmpty())
        return error;
    return fallback;
}

void ShareService::onCreateShareCodeFinished(int httpStatus, const QJsonObject &envelope, const QString &error)
{
    if (httpStatus != 200) {
        emit shareOperationFailed(failureText(envelope, error, QStringLiteral("创建分享码失败")));
        return;
    }
    if (envelope.isEmpty()) {
        qWarning() << "ShareService: 响应数据为空";
        emit shareOperationFailed(QStringLiteral("服务器返回空数据"));
        return;
    }
    if (!envelope.contains(QStringLiteral("code")) || !envelope.contains(QStringLiteral("msg"))
        || !envelope.contains(QStringLiteral("data"))) {
        qWarning().noquote() << "ShareService: 响应格式不正确:"
                             << QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
        emit shareOperationFailed(QStringLiteral("服务器响应格式错误"));
        return;
    }
    if (!isBusinessSuccess(envelope)) {
        emit shareOperationFailed(envelope.value(QStringLiteral("msg")).toString());
        return;
    }
    const QJsonValue dataValue = envelope.value(QStringLiteral("data"));
    if (!dataValue.isObject()) {
        qWarning() << "ShareService: data字段不是对象:" << dataValue;
        emit shareOperationFailed(QStringLiteral("服务器响应格式错误: data字段无效"));
        return;
    }
    const QJsonObject data = dataValue.toObject();
    if (!data.contains(QStringLiteral("share_code")) || !data.contains(QStringLiteral("shared_categories"))) {
        qWarning() << "ShareService: 缺少必要字段:" << data.keys();
        emit shareOperationFailed(QStringLiteral("服务器响应缺少必要字段"));
        return;
    }
    emit shareCodeCreated(data.value(QStringLiteral("share_code")).toString(),
                          data.value(QStringLiteral("shared_categories")).toArray(),
                          data.value(QStringLiteral("shared_categories_count")).toInt(0));
}

void ShareService::onGetShareCategoriesFinished(int httpStatus, const QJsonObject &envelope, const QString &error)
{
    if (httpStatus == 200 && isBusinessSuccess(envelope)) {
        const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
        m_creatorUsername = data.value(QStringLiteral("creator_username")).toString();
        emit shareCategoriesRetrieved(QString(), data.value(QStringLiteral("categories")).toArray());
        return;
    }
    if (httpStatus == 200) {
        const QString msg = envelope.value(QStringLiteral("msg")).toString();
        qWarning() << "ShareService::onGetShareCategoriesFinished - 业务错误:" << msg;
        emit shareOperationFailed(msg);
        return;
    }
    const QString text = failureText(envelope, error, QStringLiteral("获取分享分类信息失败"));
    qWarning() << "ShareService::onGetShareCategoriesFinished - 请求失败:" << text;
    emit shareOperationFailed(text);
}

void ShareService::onImportSharedDataFinished(int httpStatus, const QJsonObject &envelope, const QString &error)
{
    if (httpStatus == 200 && isBusinessSuccess(envelope)) {
        const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
        emit shareImportCompleted(data.value(QStringLiteral("import_results")).toObject());
        return;
    }
    if (httpStatus == 200) {
        emit shareOperationFailed(envelope.value(QStringLiteral("msg")).toString());
        return;
    }
    emit shareOperationFailed(failureText(envelope, error, QStringLiteral("导入分享数据失败")));
}
