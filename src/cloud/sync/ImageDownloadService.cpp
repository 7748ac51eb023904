// The image download service: entries, names and URLs, per-user caches, runs
// and their end. The ways of fetching live in ImageDownloadServiceConcurrent,
// ImageDownloadServiceSequential and ImageDownloadServiceZip.

#include "cloud/sync/ImageDownloadService.h"

#include "cloud/ApiManager.h"
#include "core/ServerConfig.h"
#include "storage/ImageFileManager.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

void ImageDownloadService::DownloadState::clear()
{
    requestedFiles.clear();
    downloadedFiles.clear();
    failedFiles.clear();
    totalCount = 0;
    completedCount = 0;
    finished = false;
    errorMessage.clear();
}

ImageDownloadService::ImageDownloadService(QObject *parent)
    : QObject(parent)
    , m_timeoutTimer(new QTimer(this))
    , m_resolveTimer(new QTimer(this))
{
    m_timeoutTimer->setSingleShot(true);
    m_timeoutTimer->setInterval(kSequentialTimeoutMs);
    m_resolveTimer->setSingleShot(true);
    connect(m_timeoutTimer, &QTimer::timeout, this, &ImageDownloadService::onDownloadTimeout);
    connect(m_resolveTimer, &QTimer::timeout, this, &ImageDownloadService::onResolvePathsTimeout);
}

ImageDownloadService::~ImageDownloadService()
{
    cancelDownload();
}

void ImageDownloadService::setMaxImageBytes(qint64 bytes)
{
    m_maxImageBytes = bytes > 0 ? bytes : kDefaultMaxImageBytes;
}

void ImageDownloadService::setTimeScale(double scale)
{
    m_timeScale = scale > 0 ? scale : 1.0;
}

int ImageDownloadService::scaled(int ms) const
{
    return qMax(1, int(std::lround(ms * m_timeScale)));
}

// ---------------------------------------------------------------- entries

bool ImageDownloadService::downloadImages(const QStringList &fileNames)
{
    if (fileNames.isEmpty())
        return true;
    return downloadImagesConcurrent(fileNames);
}

bool ImageDownloadService::downloadMissingImages(const QStringList &fileNames)
{
    QStringList wanted;
    ImageFileManager *store = ImageFileManager::instance();
    if (store && store->isImageDirectoryEmpty()) {
        // Nothing stored yet: every valid name is fetched without a look at
        // the folder.
        for (const QString &name : fileNames) {
            if (name.isEmpty())
                continue;
            if (!isValidImageFileName(name)) {
                qWarning().noquote() << QStringLiteral("ImageDownloadService::downloadMissingImages - 无效文件名格式:")
                                     << name.left(120);
                continue;
            }
            wanted << name;
        }
    } else {
        wanted = validateAndGetMissingImages(fileNames);
    }
    if (wanted.isEmpty()) {
        // A run under way ends with its own signal; an end signal now would
        // tell its listeners that their download is over.
        if (!m_isDownloading) {
            m_failedImageCount = 0;
            emit imageDownloadCompleted();
        }
        return true;
    }
    return downloadImagesConcurrent(wanted);
}

bool ImageDownloadService::collectScriptImageFiles(const QList<QJsonObject> &scripts)
{
    QStringList names;
    QSet<QString> seen;
    auto add = [&names, &seen](const QString &raw) {
        const QString name = raw.trimmed();
        if (name.isEmpty() || seen.contains(name))
            return;
        seen.insert(name);
        names << name;
    };
    for (const QJsonObject &script : scripts) {
        const QJsonValue value = script.value(QStringLiteral("image_files"));
        if (value.isString()) {
            for (const QString &part : value.toString().split(QLatin1Char('|'), Qt::SkipEmptyParts))
                add(part);
        } else if (value.isArray()) {
            for (const QJsonValue &element : value.toArray()) {
                if (element.isString())
                    add(element.toString());
            }
        } else if (value.isObject()) {
            const QJsonValue files = value.toObject().value(QStringLiteral("files"));
            if (files.isArray()) {
                for (const QJsonValue &element : files.toArray()) {
                    if (element.isString())
                        add(element.toString());
                }
            }
        }
    }
    return downloadMissingImages(names);
}

QStringList ImageDownloadService::validateAndGetMissingImages(const QStringList &fileNames, int *existingCount) const
{
    QStringList missing;
    int existing = 0;
    ImageFileManager *store = ImageFileManager::instance();
    for (const QString &name : fileNames) {
        if (name.isEmpty())
            continue;
        if (!isValidImageFileName(name)) {
            qWarning().noquote() << QStringLiteral("ImageDownloadService::validateAndGetMissingImages - 无效文件名格式:")
                                 << name.left(120);
            continue;
        }
        if (store && store->imageExists(name))
            ++existing;
        else
            missing << name;
    }
    if (existingCount)
        *existingCount = existing;
    return missing;
}

// ---------------------------------------------------------------- names, data, URLs

bool ImageDownloadService::isValidImageFileName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{32}\\.(jpg|png|webp)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return !fileName.isEmpty() && pattern.match(fileName).hasMatch();
}

bool ImageDownloadService::isSupportedImageData(const QByteArray &data)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return true;
    if (data.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8)))
        return true;
    return data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP";
}

bool ImageDownloadService::matchesImageDigest(const QByteArray &data, const QString &fileName)
{
    const QString digest = fileName.section(QLatin1Char('.'), 0, 0);
    if (digest.size() != 32)
        return false;
    const QByteArray actual = QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
    return QString::fromLatin1(actual).compare(digest, Qt::CaseInsensitive) == 0;
}

QString ImageDownloadService::buildImageDownloadUrl(const QString &fileName) const
{
    if (fileName.isEmpty())
        return QString();
    QString base = ServerConfig::instance()->apiBaseUrl();
    if (base.isEmpty()) {
        qCritical().noquote() << QStringLiteral("ImageDownloadService::buildImageDownloadUrl - API基础URL为空");
        return QString();
    }
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(QStringLiteral("%1/api/v1/syncs/images/download").arg(base));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("file_name"), fileName);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QString ImageDownloadService::normalizeUploadRelativePath(const QString &pathOrUrl)
{
    QString text = pathOrUrl.trimmed();
    if (text.isEmpty())
        return QString();
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        const QUrl url(text);
        if (!url.isValid())
            return QString();
        // Only the path is used: the host of a full URL never decides where
        // the client fetches from.
        text = url.path(QUrl::FullyDecoded);
    }
    if (!text.startsWith(QLatin1Char('/')))
        text.prepend(QLatin1Char('/'));
    if (!text.startsWith(QLatin1String("/uploads/"), Qt::CaseInsensitive)) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService::normalizeUploadRelativePath - 路径不在 /uploads/ 下:")
                             << text.left(200);
        return QString();
    }
    if (text.contains(QLatin1String("..")))
        return QString();
    return text;
}

QString ImageDownloadService::buildStaticDownloadUrl(const QString &path) const
{
    const QString normalised = normalizeUploadRelativePath(path);
    if (normalised.isEmpty())
        return QString();
    QString base = ServerConfig::instance()->webBaseUrl().trimmed();
    if (base.isEmpty())
        base = ServerConfig::instance()->apiBaseUrl();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return QString();
    return base + normalised;
}

QString ImageDownloadService::parseImageMetaRelativeUrl(const QString &fileName, const QByteArray &body)
{
    if (body.isEmpty())
        return QString();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService::parseImageMetaRelativeUrl - JSON解析失败:")
                             << fileName << error.errorString();
        return QString();
    }
    const QJsonObject object = document.object();
    const int code = object.value(QStringLiteral("code")).toInt(0);
    if (code != 200) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService::parseImageMetaRelativeUrl - 业务失败:") << fileName
                             << QStringLiteral("code=") << code << QStringLiteral("msg=")
                             << object.value(QStringLiteral("msg")).toString();
        return QString();
    }
    const QString url =
        object.value(QStringLiteral("data")).toObject().value(QStringLiteral("url")).toVariant().toString().trimmed();
    if (url.isEmpty()) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService::parseImageMetaRelativeUrl - 缺少 data.url:")
                             << fileName;
        return QString();
    }
    return normalizeUploadRelativePath(url);
}

int ImageDownloadService::userId() const
{
    ImageFileManager *store = ImageFileManager::instance();
    return store ? store->currentUserId() : 0;
}

QString ImageDownloadService::guessedPath(const QString &fileName) const
{
    return QStringLiteral("/uploads/images/user_%1/%2").arg(userId()).arg(fileName);
}

bool ImageDownloadService::isGoodImageReply(int status, const QByteArray &data, const QString &fileName,
                                            QString *why) const
{
    if (status < 200 || status > 299 || data.size() < 12 || !isSupportedImageData(data)) {
        *why = QStringLiteral("图片数据无效");
        return false;
    }
    if (data.size() > m_maxImageBytes) {
        *why = QStringLiteral("图片文件过大");
        return false;
    }
    if (!matchesImageDigest(data, fileName)) {
        *why = QStringLiteral("图片内容与文件名不符");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- per-user caches

void ImageDownloadService::resetCachesOnUserChange()
{
    const int current = userId();
    if (current != m_cacheUserId) {
        m_resolvedPathCache.clear();
        m_knownMissingFiles.clear();
        m_cacheUserId = current;
    }
}

void ImageDownloadService::rememberResolvedPath(const QString &fileName, const QString &path)
{
    resetCachesOnUserChange();
    const QString normalised = normalizeUploadRelativePath(path);
    if (fileName.isEmpty() || normalised.isEmpty())
        return;
    m_resolvedPathCache.insert(fileName, normalised);
    m_knownMissingFiles.remove(fileName);
}

void ImageDownloadService::markFilesMissing(const QJsonArray &names)
{
    for (const QJsonValue &value : names) {
        const QString name = value.toVariant().toString().trimmed();
        if (name.isEmpty())
            continue;
        m_knownMissingFiles.insert(name);
        m_resolvedPathCache.remove(name);
    }
}

// ---------------------------------------------------------------- requests

QNetworkReply *ImageDownloadService::sendImageRequest(const QString &url, const QString &fileName, bool meta)
{
    ApiManager *api = ApiManager::instance();
    if (!api || url.isEmpty())
        return nullptr;
    QNetworkReply *reply = nullptr;
    if (meta) {
        // The meta request goes to the API with the session; only the part
        // from "/api" on is used, relative to the client's base URL.
        const int at = url.indexOf(QLatin1String("/api"));
        if (at < 0)
            return nullptr;
        reply = api->sendRawRequest(url.mid(at), ApiManager::Get, QJsonObject(), {}, {}, false,
                                    scaled(kTransferTimeoutMs), ApiManager::DownloadImage, true);
    } else {
        // Static files carry no token.
        reply = api->sendRawRequest(url, ApiManager::Get, QJsonObject(), {{QStringLiteral("Accept"), QStringLiteral("*/*")}},
                                    {}, false, scaled(kTransferTimeoutMs), ApiManager::DownloadImage, false);
    }
    if (reply) {
        reply->setProperty("imageFileName", fileName);
        watchSize(reply);
    }
    return reply;
}

void ImageDownloadService::watchSize(QNetworkReply *reply)
{
    // A reply larger than any picture is stopped instead of read into memory.
    QPointer<QNetworkReply> guarded(reply);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, guarded](qint64 received, qint64 total) {
        if (!guarded || guarded->property("tooLarge").toBool())
            return;
        if (received > m_maxImageBytes || total > m_maxImageBytes) {
            guarded->setProperty("tooLarge", true);
            QMetaObject::invokeMethod(guarded.data(), "abort", Qt::QueuedConnection);
        }
    });
}

void ImageDownloadService::releaseReply(QNetworkReply *reply)
{
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void ImageDownloadService::abortResolvePaths()
{
    m_resolveTimer->stop();
    m_resolveChunkQueue.clear();
    if (m_resolveReply) {
        QNetworkReply *reply = m_resolveReply;
        m_resolveReply = nullptr;
        releaseReply(reply);
    }
}

bool ImageDownloadService::storeDownloadedImage(const QByteArray &data, const QString &fileName)
{
    return ImageFileManager::instance()->saveImagesWithOriginalNames({{fileName, data}}).value(0, false);
}

// ---------------------------------------------------------------- runs

void ImageDownloadService::beginRun(RunKind kind)
{
    ++m_runGeneration;
    m_state.clear();
    m_runNames.clear();
    m_pendingQueue.clear();
    m_activeReplies.clear();
    m_currentFileName.clear();
    m_batches.clear();
    m_currentBatchFiles.clear();
    m_currentBatchIndex = 0;
    m_runKind = kind;
    m_isDownloading = true;
    m_failedImageCount = 0;
}

QStringList ImageDownloadService::addNamesToRun(const QStringList &names, const char *logPrefix)
{
    QStringList valid;
    for (const QString &name : names) {
        if (m_runNames.contains(name))
            continue;
        m_runNames.insert(name);
        m_state.requestedFiles << name;
        ++m_state.totalCount;
        if (!isValidImageFileName(name)) {
            qWarning().noquote() << QString::fromLatin1(logPrefix) << name.left(120);
            m_state.failedFiles << name;
            continue;
        }
        valid << name;
    }
    return valid;
}

void ImageDownloadService::queueRun(RunKind kind, const QStringList &names)
{
    qWarning().noquote() << QStringLiteral("ImageDownloadService - 已有下载任务在进行中，新的下载排队等待，文件数:")
                         << names.size();
    m_queuedRuns.append(QueuedRun{kind, names});
}

void ImageDownloadService::startNextQueuedRun()
{
    m_queuedStartScheduled = false;
    if (m_isDownloading || m_queuedRuns.isEmpty())
        return;
    const QueuedRun next = m_queuedRuns.takeFirst();
    switch (next.kind) {
    case RunKind::Concurrent:
        downloadImagesConcurrent(next.names);
        break;
    case RunKind::Sequential:
        downloadImagesSequentially(next.names);
        break;
    case RunKind::ZipSingle:
        downloadImagesBatch(next.names);
        break;
    case RunKind::ZipSequence:
        downloadImagesInBatches(next.names);
        break;
    case RunKind::None:
        break;
    }
}

void ImageDownloadService::finishRun()
{
    ++m_runGeneration;
    m_isDownloading = false;
    m_runKind = RunKind::None;
    m_state.finished = true;
    m_failedImageCount = int(m_state.failedFiles.size());
    // After the end signal has reached every listener.
    scheduleQueuedRun();
}

void ImageDownloadService::scheduleQueuedRun()
{
    if (!m_queuedRuns.isEmpty() && !m_queuedStartScheduled) {
        m_queuedStartScheduled = true;
        QTimer::singleShot(0, this, &ImageDownloadService::startNextQueuedRun);
    }
}

bool ImageDownloadService::answerEmptyRequest()
{
    // Nothing to fetch: an idle service reports the (empty) run as done; a
    // busy one answers with the end of the run under way.
    if (!m_isDownloading) {
        m_failedImageCount = 0;
        emit imageDownloadCompleted();
    }
    return true;
}

void ImageDownloadService::reportRunEnd(const QString &failureFormat, const QString &logPrefix)
{
    const int failed = int(m_state.failedFiles.size());
    if (failed == 0) {
        emit imageDownloadCompleted();
        return;
    }
    const QString text = failureFormat.arg(failed);
    if (!m_state.downloadedFiles.isEmpty()) {
        qWarning().noquote() << logPrefix + text;
        emit imageDownloadCompleted();
    } else {
        emit imageDownloadFailed(text);
    }
}

void ImageDownloadService::dropRunRequests()
{
    ++m_runGeneration;
    m_batchStartMs = 0;
    m_timeoutTimer->stop();
    abortResolvePaths();
    if (m_currentReply) {
        QNetworkReply *reply = m_currentReply;
        m_currentReply = nullptr;
        releaseReply(reply);
    }
    const QList<QNetworkReply *> active = m_activeReplies.values();
    m_activeReplies.clear();
    for (QNetworkReply *reply : active)
        releaseReply(reply);
    m_pendingQueue.clear();
}

void ImageDownloadService::resetDownloadState()
{
    qWarning().noquote() << QStringLiteral("ImageDownloadService::resetDownloadState - 强制重置下载状态");
    dropRunRequests();
    m_isDownloading = false;
    m_runKind = RunKind::None;
    m_state.clear();
    m_runNames.clear();
    m_currentFileName.clear();
    m_zipBuffer.clear();
    m_batches.clear();
    m_currentBatchFiles.clear();
    m_currentBatchIndex = 0;
    qWarning().noquote() << QStringLiteral("ImageDownloadService::resetDownloadState - 状态重置完成");
    // Downloads that were waiting for the dropped run still start.
    scheduleQueuedRun();
}

void ImageDownloadService::cancelDownload()
{
    if (!m_isDownloading)
        return;
    dropRunRequests();
    m_queuedRuns.clear();
    m_isDownloading = false;
    m_runKind = RunKind::None;
    m_state.errorMessage = QStringLiteral("下载已取消");
    emit imageDownloadFailed(QStringLiteral("下载已取消"));
}

void ImageDownloadService::onDownloadTimeout()
{
    if (m_batchStartMs > 0) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService: ZIP 批量下载超时（连续无数据或达到绝对上限）");
        detachZipReply();
        handleBatchDownloadFailure(tr("下载超时"));
        return;
    }
    qWarning().noquote() << QStringLiteral("ImageDownloadService: 单图下载超时");
    if (m_currentReply) {
        QNetworkReply *reply = m_currentReply;
        m_currentReply = nullptr;
        releaseReply(reply);
    }
    if (!m_currentFileName.isEmpty())
        handleDownloadFailure(m_currentFileName, tr("下载超时"));
}
