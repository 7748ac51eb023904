// The concurrent mode: resolve the server paths of the names in chunks of
// 200, then fetch up to five files at once, each through its fallback chain
// (cached path or guessed user path, then the meta endpoint, then the path it
// names).

#include "cloud/sync/ImageDownloadService.h"

#include "cloud/ApiManager.h"
#include "storage/ImageFileManager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QTimer>

bool ImageDownloadService::downloadImagesConcurrent(const QStringList &fileNames)
{
    if (fileNames.isEmpty())
        return answerEmptyRequest();
    if (m_isDownloading) {
        if (m_runKind == RunKind::Concurrent) {
            // The names join the run under way; its one end signal answers
            // this request too.
            const QStringList added =
                addNamesToRun(fileNames, "ImageDownloadService::downloadImagesConcurrent - 无效文件名:");
            m_pendingQueue << added;
            emit imageDownloadProgress(m_state.completedCount, m_state.totalCount, QString());
            startResolvePaths(added);
            return true;
        }
        queueRun(RunKind::Concurrent, fileNames);
        return true;
    }
    startConcurrentRun(fileNames);
    return true;
}

void ImageDownloadService::startConcurrentRun(const QStringList &fileNames)
{
    beginRun(RunKind::Concurrent);
    const QStringList valid = addNamesToRun(fileNames, "ImageDownloadService::downloadImagesConcurrent - 无效文件名:");
    m_pendingQueue = valid;
    if (!valid.isEmpty())
        emit imageDownloadProgress(0, m_state.totalCount, QString());
    startResolvePaths(valid);
}

bool ImageDownloadService::isResolving() const
{
    return m_resolveReply || !m_resolveChunkQueue.isEmpty();
}

QStringList ImageDownloadService::namesToResolve(const QStringList &fileNames)
{
    resetCachesOnUserChange();
    QStringList kept;
    for (const QString &name : fileNames) {
        if (!name.isEmpty() && !m_resolvedPathCache.contains(name) && !m_knownMissingFiles.contains(name))
            kept << name;
    }
    return kept;
}

void ImageDownloadService::startResolvePaths(const QStringList &fileNames)
{
    const QStringList kept = namesToResolve(fileNames);
    if (kept.isEmpty()) {
        dispatchConcurrentDownloads();
        return;
    }
    for (int i = 0; i < kept.size(); i += kResolveChunkSize)
        m_resolveChunkQueue.append(kept.mid(i, kResolveChunkSize));
    // A chunk in flight sends the next one when it is answered.
    if (!m_resolveReply)
        sendNextResolveChunk();
}

void ImageDownloadService::sendNextResolveChunk()
{
    if (m_resolveChunkQueue.isEmpty()) {
        m_resolveTimer->stop();
        dispatchConcurrentDownloads();
        return;
    }
    ApiManager *api = ApiManager::instance();
    if (!api) {
        m_resolveChunkQueue.clear();
        dispatchConcurrentDownloads();
        return;
    }
    if (m_resolveReply) {
        QNetworkReply *stale = m_resolveReply;
        m_resolveReply = nullptr;
        releaseReply(stale);
    }
    const QStringList chunk = m_resolveChunkQueue.takeFirst();
    const QJsonObject body{{QStringLiteral("file_names"), QJsonArray::fromStringList(chunk)}};
    QNetworkReply *reply = api->sendRawRequest(QStringLiteral("/api/v1/syncs/images/resolve-paths"), ApiManager::Post,
                                               body, {}, {}, false, scaled(kTransferTimeoutMs), ApiManager::Raw, true);
    if (!reply) {
        m_resolveChunkQueue.clear();
        dispatchConcurrentDownloads();
        return;
    }
    m_resolveReply = reply;
    reply->setProperty("resolveChunkSize", int(chunk.size()));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onResolvePathsChunkFinished(reply); });
    m_resolveTimer->start(scaled(kResolveWatchdogMs));
}

void ImageDownloadService::onResolvePathsChunkFinished(QNetworkReply *reply)
{
    if (reply != m_resolveReply) {
        reply->deleteLater();
        return;
    }
    m_resolveTimer->stop();
    m_resolveReply = nullptr;
    QByteArray body;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService::onResolvePathsChunkFinished - 请求失败:")
                             << reply->errorString();
    } else if (status >= 200 && status <= 299) {
        body = reply->readAll();
    }
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    applyResolvePathsResponse(body);
    if (!m_isDownloading || m_runKind != RunKind::Concurrent) {
        m_resolveChunkQueue.clear();
        return;
    }
    sendNextResolveChunk();
}

bool ImageDownloadService::applyResolvePathsResponse(const QByteArray &body)
{
    if (body.isEmpty())
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService::applyResolvePathsResponse - JSON解析失败:")
                             << error.errorString();
        return false;
    }
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("code")).toInt(0) != 200) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService::applyResolvePathsResponse - 业务失败:")
                             << object.value(QStringLiteral("msg")).toString();
        return false;
    }
    const QJsonObject data = object.value(QStringLiteral("data")).toObject();
    const QJsonObject paths = data.value(QStringLiteral("paths")).toObject();
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        if (it.value().isString())
            rememberResolvedPath(it.key(), it.value().toString());
    }
    markFilesMissing(data.value(QStringLiteral("missing")).toArray());
    markFilesMissing(data.value(QStringLiteral("invalid")).toArray());
    return true;
}

void ImageDownloadService::onResolvePathsTimeout()
{
    if (!m_resolveReply)
        return;
    qWarning().noquote() << QStringLiteral("ImageDownloadService: resolve-paths 超时，回退猜路径");
    QNetworkReply *reply = m_resolveReply;
    m_resolveReply = nullptr;
    releaseReply(reply);
    m_resolveChunkQueue.clear();
    dispatchConcurrentDownloads();
}

void ImageDownloadService::failWithoutRequest(const QString &fileName)
{
    m_state.failedFiles << fileName;
    ++m_state.completedCount;
    emit singleImageDownloaded(fileName, false);
    emit imageDownloadProgress(m_state.completedCount, m_state.totalCount, fileName);
}

void ImageDownloadService::dispatchConcurrentDownloads()
{
    if (!m_isDownloading || m_runKind != RunKind::Concurrent)
        return;
    // Files are fetched once their paths are resolved.
    if (isResolving())
        return;
    const quint64 generation = m_runGeneration;
    ImageFileManager *store = ImageFileManager::instance();
    while (m_activeReplies.size() < m_maxConcurrentDownloads && !m_pendingQueue.isEmpty()) {
        const QString name = m_pendingQueue.takeFirst();
        if (store && store->imageExists(name)) {
            m_state.downloadedFiles << name;
            ++m_state.completedCount;
            emit imageDownloadProgress(m_state.completedCount, m_state.totalCount, name);
            emit singleImageDownloaded(name, true);
        } else {
            resetCachesOnUserChange();
            if (m_knownMissingFiles.contains(name)) {
                failWithoutRequest(name);
            } else if (m_resolvedPathCache.contains(name)) {
                startConcurrentStaticRequest(name, buildStaticDownloadUrl(m_resolvedPathCache.value(name)),
                                             QStringLiteral("staticCached"), false);
            } else if (userId() >= 1) {
                startConcurrentStaticRequest(name, buildStaticDownloadUrl(guessedPath(name)),
                                             QStringLiteral("staticDirect"), false);
            } else {
                startConcurrentMetaRequest(name, false);
            }
        }
        // A listener may have reset the service or started another run.
        if (generation != m_runGeneration)
            return;
    }
    if (m_activeReplies.isEmpty() && m_pendingQueue.isEmpty() && !isResolving() && m_concurrentWrites == 0)
        checkConcurrentDownloadCompletion();
}

void ImageDownloadService::startConcurrentStaticRequest(const QString &fileName, const QString &url,
                                                        const QString &phase, bool failThroughFinish)
{
    QNetworkReply *reply = sendImageRequest(url, fileName, false);
    if (reply) {
        reply->setProperty("downloadPhase", phase);
        m_activeReplies.insert(fileName, reply);
        connect(reply, &QNetworkReply::finished, this,
                [this, fileName, reply] { onConcurrentDownloadFinished(fileName, reply); });
        return;
    }
    if (failThroughFinish)
        finishConcurrentItem(fileName, false, QStringLiteral("无法构建静态下载URL"));
    else
        failWithoutRequest(fileName);
}

void ImageDownloadService::startConcurrentMetaRequest(const QString &fileName, bool failThroughFinish)
{
    QNetworkReply *reply = sendImageRequest(buildImageDownloadUrl(fileName), fileName, true);
    if (reply) {
        reply->setProperty("downloadPhase", QStringLiteral("meta"));
        m_activeReplies.insert(fileName, reply);
        connect(reply, &QNetworkReply::finished, this,
                [this, fileName, reply] { onConcurrentDownloadFinished(fileName, reply); });
        return;
    }
    if (failThroughFinish)
        finishConcurrentItem(fileName, false, QStringLiteral("无法构建meta URL"));
    else
        failWithoutRequest(fileName);
}

void ImageDownloadService::onConcurrentDownloadFinished(const QString &fileName, QNetworkReply *reply)
{
    if (m_activeReplies.value(fileName) != reply) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService::onConcurrentDownloadFinished - 找不到活跃下载:")
                             << fileName;
        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
        return;
    }
    m_activeReplies.remove(fileName);
    const auto [phase, tooLarge, status, body, error] = takeImageReply(reply);

    if (tooLarge) {
        finishConcurrentItem(fileName, false, QStringLiteral("图片文件过大"));
        return;
    }
    QString why;
    const bool good = phase != QLatin1String("meta") && isGoodImageReply(status, body, fileName, &why);
    // The name is copied: the reply's connection that holds it may go while
    // the picture is written.
    auto store = [this, name = fileName, data = body] {
        const quint64 generation = m_runGeneration;
        // Other replies are handled while the picture is written: the run
        // does not end before this write has.
        ++m_concurrentWrites;
        const bool stored = storeDownloadedImage(data, name);
        --m_concurrentWrites;
        // A run dropped while the picture was written has no one to tell,
        // but a run begun since may have waited for this write to end.
        if (generation != m_runGeneration) {
            dispatchConcurrentDownloads();
            return;
        }
        if (stored)
            finishConcurrentItem(name, true, QString());
        else
            finishConcurrentItem(name, false, QStringLiteral("图片保存失败"));
    };

    if (phase == QLatin1String("staticCached")) {
        if (good) {
            store();
            return;
        }
        m_resolvedPathCache.remove(fileName);
        startConcurrentMetaRequest(fileName, true);
    } else if (phase == QLatin1String("staticDirect")) {
        if (good) {
            if (userId() > 0)
                rememberResolvedPath(fileName, guessedPath(fileName));
            store();
            return;
        }
        startConcurrentMetaRequest(fileName, true);
    } else if (phase == QLatin1String("meta")) {
        const QString path = parseImageMetaRelativeUrl(fileName, body);
        if (path.isEmpty()) {
            finishConcurrentItem(fileName, false, error.isEmpty() ? QStringLiteral("meta解析失败") : error);
            return;
        }
        rememberResolvedPath(fileName, path);
        startConcurrentStaticRequest(fileName, buildStaticDownloadUrl(path), QStringLiteral("static"), true);
    } else {
        if (good) {
            store();
            return;
        }
        finishConcurrentItem(fileName, false,
                             !error.isEmpty() ? error : (!why.isEmpty() && status >= 200 && status <= 299
                                                             ? why
                                                             : QStringLiteral("静态下载失败")));
    }
}

void ImageDownloadService::finishConcurrentItem(const QString &fileName, bool success, const QString &error)
{
    if (success) {
        m_state.downloadedFiles << fileName;
    } else {
        if (!error.isEmpty())
            qCritical().noquote() << QStringLiteral("ImageDownloadService::finishConcurrentItem -") << fileName << error;
        m_state.failedFiles << fileName;
    }
    const quint64 generation = m_runGeneration;
    emit singleImageDownloaded(fileName, success);
    if (generation != m_runGeneration)
        return;
    ++m_state.completedCount;
    emit imageDownloadProgress(m_state.completedCount, m_state.totalCount, fileName);
    if (generation != m_runGeneration)
        return;
    dispatchConcurrentDownloads();
}

void ImageDownloadService::checkConcurrentDownloadCompletion()
{
    finishRun();
    reportRunEnd(QStringLiteral("并发下载完成，但有 %1 个图片下载失败"),
                 QStringLiteral("ImageDownloadService::checkConcurrentDownloadCompletion - "));
}
