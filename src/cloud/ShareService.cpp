#include "cloud/ShareService.h"

#include "cloud/CloudReplies.h"

#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

constexpr int kMaxShareCategories = 100;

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
    CloudReplies::ShareRead which;
    switch (endpoint) {
    case ApiManager::CreateShare:
        which = CloudReplies::ShareRead::Create;
        break;
    case ApiManager::ShareCategories:
        which = CloudReplies::ShareRead::Categories;
        break;
    case ApiManager::ImportShare:
        which = CloudReplies::ShareRead::Import;
        break;
    default:
        return;
    }
    const CloudReplies::ShareReply reply = CloudReplies::shareReply(which, httpStatus, envelope, error);
    if (!reply.ok) {
        qWarning() << "ShareService: 请求失败, 接口" << endpoint << "状态" << httpStatus << ":" << reply.failure;
        emit shareOperationFailed(reply.failure);
        return;
    }
    switch (which) {
    case CloudReplies::ShareRead::Create:
        emit shareCodeCreated(reply.shareCode, reply.categories, reply.categoryCount);
        break;
    case CloudReplies::ShareRead::Categories:
        m_creatorUsername = reply.creatorUsername;
        emit shareCategoriesRetrieved(QString(), reply.categories);
        break;
    case CloudReplies::ShareRead::Import:
        emit shareImportCompleted(reply.importResults);
        break;
    }
}
