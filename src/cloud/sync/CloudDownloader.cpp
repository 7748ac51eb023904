#include "cloud/sync/CloudDownloader.h"

#include "cloud/ApiManager.h"
#include "cloud/sync/CloudDownloaderRecords.h"
#include "cloud/sync/ImageDownloadService.h"
#include "core/DeviceIdManager.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

CloudDownloader::CloudDownloader(QObject *parent)
    : QObject(parent)
{
}

CloudDownloader::~CloudDownloader()
{
    stopIncrementalApply();
    disconnectImageDownloadSignals();
}

void CloudDownloader::setImageDownloadService(ImageDownloadService *service)
{
    if (m_imageDownloadService == service)
        return;
    disconnectImageDownloadSignals();
    m_awaitingImages = false;
    m_imageDownloadService = service;
}

QString CloudDownloader::stateText(int state)
{
    switch (state) {
    case Idle:
        return QStringLiteral("空闲");
    case FullDownload:
        return QStringLiteral("全量下载中");
    case CategoryRefresh:
        return QStringLiteral("分类刷新中");
    case IncrementalSync:
        return QStringLiteral("增量同步中");
    default:
        return QStringLiteral("未知状态");
    }
}

ApiManager *CloudDownloader::api() const
{
    return m_api ? m_api : ApiManager::instance();
}

QString CloudDownloader::deviceId() const
{
    DeviceIdManager *ids = DeviceIdManager::instance();
    return ids ? ids->deviceId() : QString();
}

void CloudDownloader::warnIfNoToken() const
{
    ApiManager *client = api();
    if (!client || client->authToken().isEmpty())
        qWarning() << "CloudDownloader::warnIfNoToken - 警告 - JWT Token为空，下载可能失败";
}

void CloudDownloader::sendJobRequest(int endpoint, int method, const QMap<QString, QString> &query, ReplySlot slot,
                                     const QList<QByteArray> &listPath)
{
    const quint64 token = ++m_awaitToken;
    m_awaiting = true;
    auto deliver = [this, token, slot](int status, const QJsonObject &envelope, const QString &error,
                                       const QByteArray &listText = QByteArray(),
                                       JsonListReader::Span listSpan = JsonListReader::Span()) {
        if (!m_awaiting || m_awaitToken != token)
            return;   // the job ended or moved on: not this job's reply any more
        m_awaiting = false;
        m_replyListText = listText;
        m_replyListSpan = listSpan;
        (this->*slot)(status, envelope, error);
        m_replyListText = QByteArray();
        m_replyListSpan = JsonListReader::Span();
    };

    ApiManager *client = api();
    ApiManager::RequestId id = 0;
    if (client)
        id = client->sendRequest(static_cast<ApiManager::ApiEndpoint>(endpoint),
                                 static_cast<ApiManager::HttpMethod>(method), QJsonObject(), {}, query);
    if (id != 0 && !listPath.isEmpty())
        client->leaveListUnparsed(id, listPath);
    const bool registered = id != 0
                            && client->whenFinished(id, this, [deliver](const ApiManager::Outcome &outcome) {
                                   deliver(outcome.reportedStatus(), outcome.envelope, outcome.error,
                                           outcome.listText, outcome.listSpan);
                               });
    if (!registered) {
        qWarning() << "CloudDownloader::sendJobRequest - 请求未能发送 endpoint =" << endpoint;
        // Reported on the event loop, as a reply would be.
        QTimer::singleShot(0, this, [deliver] { deliver(-1, QJsonObject(), tr("网络请求发送失败")); });
    }
}

void CloudDownloader::clearJobData()
{
    m_rebuild = false;
    m_categoriesDownloaded = false;
    m_scriptsDownloaded = false;
    m_groupsDownloaded = false;
    m_completeAfterImages = false;
    m_localCategoryId = -1;
    m_downloadedCategoryIds.clear();
    m_hasGroups = false;
    m_groups = QJsonArray();
    m_hasCategories = false;
    m_categories = QJsonArray();
    m_firstCategoryCloudId = 0;
    m_hasFirstCategoryScripts = false;
    m_firstCategoryScripts = QJsonArray();
    m_firstCategoryReplyId = 0;
    m_hasScripts = false;
    m_scripts = QJsonArray();
    m_scriptListText = QByteArray();
    m_scriptListSpan = JsonListReader::Span();
    m_imageScripts.clear();
}

void CloudDownloader::resetState()
{
    stopIncrementalApply();
    endLocalEditWatch();
    disconnectImageDownloadSignals();
    m_awaitingImages = false;
    m_awaiting = false;
    ++m_awaitToken;
    m_state = Idle;
    clearJobData();
}

void CloudDownloader::finishWithFailure(const QString &error)
{
    emit downloadFailed(error);
    resetState();
}

void CloudDownloader::finishWithSuccess()
{
    emit downloadCompleted();
    resetState();
}

void CloudDownloader::completeWhenImagesDone()
{
    if (m_awaitingImages) {
        m_completeAfterImages = true;
        return;
    }
    finishWithSuccess();
}

// ---------------------------------------------------------------------------
// Full download: fetching

namespace {

// The list of a full-download reply: its "data" object and that object's
// "data" array. A reply without them is not an empty list: taking it for one
// would clear the library or confirm a download that never arrived.
bool readList(const QJsonObject &envelope, QJsonObject *payload, QJsonArray *items)
{
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    if (!data.isObject() || !data.toObject().value(QStringLiteral("data")).isArray())
        return false;
    *payload = data.toObject();
    *items = payload->value(QStringLiteral("data")).toArray();
    return true;
}

// The "count" of a list payload; a reply without it is read by its array:
// an empty-looking count must not turn a full account into an empty library.
int listCount(const QJsonObject &payload, const QJsonArray &items)
{
    return payload.contains(QStringLiteral("count")) ? CloudRecords::toInt(payload.value(QStringLiteral("count")))
                                                      : static_cast<int>(items.size());
}

} // namespace

bool CloudDownloader::acceptListReply(int httpStatus, const QJsonObject &data, const QString &error,
                                      const ListReplyTexts &texts, QJsonObject *payload, QJsonArray *items)
{
    if (httpStatus != 200) {
        qWarning() << texts.httpFailedLine << httpStatus << "错误:" << error;
        finishWithFailure(error.isEmpty() ? texts.httpFailedText : error);
        return false;
    }
    if (!readList(data, payload, items)) {
        qWarning() << texts.invalidLine;
        finishWithFailure(tr("云端返回的数据格式无效"));
        return false;
    }
    return true;
}

bool CloudDownloader::joinFullDownload(const char *busyLineStart, const char *busyLineEnd)
{
    if (m_state == CategoryRefresh || m_state == IncrementalSync) {
        qWarning().noquote() << QString::fromUtf8(busyLineStart) + stateText() + QString::fromUtf8(busyLineEnd);
        return false;
    }
    if (m_state == Idle) {
        m_state = FullDownload;
        clearJobData();
    }
    return true;
}

bool CloudDownloader::startFullDownload()
{
    if (m_state != Idle) {
        qWarning().noquote() << "CloudDownloader::startFullDownload - 已有下载任务在进行中 (" + stateText() + ")，跳过全量下载";
        return false;
    }
    m_state = FullDownload;
    clearJobData();
    m_rebuild = true;
    emit downloadProgress(tr("正在下载一级分类..."));
    downloadCategoryGroups();
    return true;
}

void CloudDownloader::downloadCategoryGroups()
{
    sendJobRequest(ApiManager::CategoryGroups, ApiManager::Get, {{QStringLiteral("device_id"), deviceId()}},
                   &CloudDownloader::onCategoryGroupsDownloadFinished);
}

void CloudDownloader::onCategoryGroupsDownloadFinished(int httpStatus, const QJsonObject &data, const QString &error)
{
    QJsonObject payload;
    if (!acceptListReply(httpStatus, data, error,
                         {"CloudDownloader::onCategoryGroupsDownloadFinished - 一级分类下载失败，状态码:",
                          tr("下载一级分类失败"), "CloudDownloader::onCategoryGroupsDownloadFinished - 一级分类数据格式无效"},
                         &payload, &m_groups))
        return;
    m_hasGroups = true;
    m_groupsDownloaded = true;
    downloadCategories();
}

bool CloudDownloader::downloadCategories()
{
    if (!joinFullDownload("CloudDownloader::downloadCategories - 已有下载任务在进行中 (", ")，跳过分类下载"))
        return false;
    if (!m_groupsDownloaded && !hasSyncedCategoryGroups()) {
        emit downloadProgress(tr("正在下载一级分类..."));
        downloadCategoryGroups();
        return true;
    }
    warnIfNoToken();
    emit downloadProgress(tr("正在下载分类..."));
    sendJobRequest(ApiManager::Categories, ApiManager::Get, {}, &CloudDownloader::onCategoriesDownloadFinished);
    return true;
}

void CloudDownloader::onCategoriesDownloadFinished(int httpStatus, const QJsonObject &data, const QString &error)
{
    QJsonObject payload;
    QJsonArray categories;
    if (!acceptListReply(httpStatus, data, error,
                         {"CloudDownloader::onCategoriesDownloadFinished - 分类下载失败，状态码:", tr("下载分类失败"),
                          "CloudDownloader::onCategoriesDownloadFinished - 分类数据格式无效"},
                         &payload, &categories))
        return;
    if (listCount(payload, categories) == 0) {
        // The account has no categories: only the groups (and, for a rebuild,
        // the clearing) are written; nothing is confirmed.
        writeFullDownload(false);
        return;
    }
    m_categories = categories;
    m_hasCategories = true;
    emit downloadProgress(tr("分类下载完成，正在下载第一个分类话术..."));
    if (categories.isEmpty()) {
        writeFullDownload(true);
        return;
    }
    const int firstCloudId = CloudRecords::toInt(CloudRecords::objectAt(categories, 0).value(QStringLiteral("id")));
    if (firstCloudId > 0)
        fetchFirstCategoryScripts(firstCloudId);
    else
        downloadAllScripts();
}

void CloudDownloader::fetchFirstCategoryScripts(int cloudCategoryId)
{
    m_firstCategoryCloudId = cloudCategoryId;
    emit downloadProgress(tr("正在从云端刷新当前分类的话术..."));
    warnIfNoToken();
    sendJobRequest(ApiManager::Scripts, ApiManager::Get, {{QStringLiteral("category_id"), QString::number(cloudCategoryId)}},
                   &CloudDownloader::onCategoryScriptsDownloadFinished);
}

bool CloudDownloader::downloadAllScripts()
{
    if (!joinFullDownload("CloudDownloader::downloadAllScripts - 已有下载任务在进行中 (", ")，跳过话术下载"))
        return false;
    warnIfNoToken();
    emit downloadProgress(tr("正在下载话术..."));
    // Tens of thousands of scripts: the list is read from the reply text one
    // script at a time while it is written, never held as one document.
    sendJobRequest(ApiManager::Scripts, ApiManager::Get, {}, &CloudDownloader::onScriptsDownloadFinished,
                   {"data", "data"});
    return true;
}

void CloudDownloader::onScriptsDownloadFinished(int httpStatus, const QJsonObject &data, const QString &error)
{
    const ListReplyTexts texts{"CloudDownloader::onScriptsDownloadFinished - 话术下载失败，状态码:", tr("下载话术失败"),
                               "CloudDownloader::onScriptsDownloadFinished - 话术数据格式无效"};
    QJsonObject payload;
    int count = 0;
    if (httpStatus == 200 && m_replyListSpan.isValid()) {
        // The list came as text; the rest of the envelope is parsed.
        payload = data.value(QStringLiteral("data")).toObject();
        m_scriptListText = m_replyListText;
        m_scriptListSpan = m_replyListSpan;
        count = payload.contains(QStringLiteral("count")) ? CloudRecords::toInt(payload.value(QStringLiteral("count")))
                                                          : static_cast<int>(m_scriptListSpan.count);
    } else {
        if (!acceptListReply(httpStatus, data, error, texts, &payload, &m_scripts))
            return;
        count = listCount(payload, m_scripts);
    }
    m_hasScripts = true;
    if (count == 0)
        emit downloadProgress(tr("话术数据同步完成"));
    writeFullDownload(true);
}

void CloudDownloader::confirmFullSyncComplete()
{
    sendJobRequest(ApiManager::SyncComplete, ApiManager::Post, {{QStringLiteral("device_id"), deviceId()}},
                   &CloudDownloader::onSyncCompleteFinished);
}

void CloudDownloader::onSyncCompleteFinished(int httpStatus, const QJsonObject &data, const QString &error)
{
    // The library is committed at this point: a refused confirmation is
    // reported, but the rows stay (the server sends them again next time).
    if (httpStatus != 200) {
        qWarning() << "CloudDownloader::onSyncCompleteFinished - 同步完成确认失败，状态码:" << httpStatus << "错误:" << error;
        finishWithFailure(error.isEmpty() ? tr("同步完成确认失败") : error);
        return;
    }
    const bool accepted = CloudRecords::toInt(data.value(QStringLiteral("code"))) == 200
                          && !data.value(QStringLiteral("msg")).toString().isEmpty();
    if (!accepted) {
        qWarning() << "CloudDownloader::onSyncCompleteFinished - 服务端同步确认失败";
        finishWithFailure(tr("服务端同步确认失败"));
        return;
    }
    completeWhenImagesDone();
}

// ---------------------------------------------------------------------------
// Images

void CloudDownloader::downloadScriptImages(const QJsonArray &scripts)
{
    if (!m_imageDownloadService) {
        qWarning() << "CloudDownloader::downloadScriptImages - 图片下载服务未设置，跳过图片下载";
        return;
    }
    QList<QJsonObject> objects;
    objects.reserve(scripts.size());
    for (const QJsonValue &value : scripts) {
        if (value.isObject())
            objects.append(value.toObject());
    }
    downloadScriptImagesFromList(objects);
}

void CloudDownloader::downloadScriptImagesFromList(const QList<QJsonObject> &scripts)
{
    if (!m_imageDownloadService) {
        qWarning() << "CloudDownloader::downloadScriptImagesFromList - 图片下载服务未设置，跳过图片下载";
        return;
    }
    if (scripts.isEmpty())
        return;
    connectImageDownloadSignals();
    m_awaitingImages = true;
    QPointer<ImageDownloadService> service = m_imageDownloadService;
    service->collectScriptImageFiles(scripts);
    // When nothing was missing the service has already reported completion.
    if (!service || !service->isDownloading())
        m_awaitingImages = false;
}

void CloudDownloader::connectImageDownloadSignals()
{
    if (!m_imageDownloadService || !m_imageConnections.isEmpty())
        return;
    // Only this downloader's own connections are made and later removed;
    // other listeners of the service keep theirs.
    ImageDownloadService *service = m_imageDownloadService;
    m_imageConnections << connect(service, &ImageDownloadService::imageDownloadProgress, this,
                                  &CloudDownloader::onImageDownloadProgress)
                       << connect(service, &ImageDownloadService::imageDownloadCompleted, this,
                                  &CloudDownloader::onImageDownloadCompleted)
                       << connect(service, &ImageDownloadService::imageDownloadFailed, this,
                                  &CloudDownloader::onImageDownloadFailed);
}

void CloudDownloader::disconnectImageDownloadSignals()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_imageConnections))
        disconnect(connection);
    m_imageConnections.clear();
}

void CloudDownloader::onImageDownloadProgress(int current, int total, const QString &message)
{
    if (!m_awaitingImages)
        return;   // another component's download
    const QString package = QStringLiteral("正在下载图片包");
    QString text;
    if (message.startsWith(package) && message.contains(QLatin1Char('|')))
        text = tr("正在下载图片（%1） %2%…").arg(message.mid(message.indexOf(QLatin1Char('|')) + 1)).arg(current);
    else if (message.startsWith(package))
        text = tr("正在下载图片包 %1%…").arg(current);
    else if (message.startsWith(QStringLiteral("批次")))
        text = tr("正在下载图片（%1）").arg(message);
    else if (total < 1)
        text = tr("正在下载图片…");
    else
        text = tr("正在下载图片 %1%…").arg(std::clamp(current * 100 / total, 0, 100));
    emit downloadProgress(text);
}

void CloudDownloader::onImageDownloadCompleted()
{
    if (!m_awaitingImages)
        return;
    m_awaitingImages = false;
    const int failed = m_imageDownloadService ? m_imageDownloadService->failedImageCount() : 0;
    if (failed <= 0) {
        emit downloadProgress(tr("图片下载完成"));
    } else {
        qWarning() << "CloudDownloader::onImageDownloadCompleted - 图片下载完成，但有" << failed
                   << "张图片下载失败/云端缺失，本次同步仍视为完成；这些图片需等待下次同步命中对应话术"
                      "（增量更新该话术或切换/刷新其所在分类）时才会重新尝试下载";
        emit downloadProgress(tr("图片下载完成（%1 张失败，将于下次同步重试）").arg(failed));
    }
    if (m_completeAfterImages)
        finishWithSuccess();
}

void CloudDownloader::onImageDownloadFailed(const QString &error)
{
    if (!m_awaitingImages)
        return;
    m_awaitingImages = false;
    qWarning() << "CloudDownloader::onImageDownloadFailed - 话术图片下载失败:" << error;
    emit downloadProgress(tr("图片下载失败: %1").arg(error));
    // Images never fail a job: the missing ones come with a later sync.
    if (m_completeAfterImages)
        finishWithSuccess();
}
