// The sequential mode (one request at a time under a 120 s limit) and the
// blocking download of one file.

#include "cloud/sync/ImageDownloadService.h"

#include "cloud/ApiManager.h"
#include "storage/ImageFileManager.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

// ---------------------------------------------------------------- sequential mode

bool ImageDownloadService::downloadImagesSequentially(const QStringList &fileNames)
{
    if (fileNames.isEmpty())
        return answerEmptyRequest();
    if (m_isDownloading) {
        if (m_runKind == RunKind::Sequential) {
            m_pendingQueue << addNamesToRun(fileNames, "ImageDownloadService::downloadImagesSequentially - 无效文件名:");
            return true;
        }
        queueRun(RunKind::Sequential, fileNames);
        return true;
    }
    beginRun(RunKind::Sequential);
    m_pendingQueue = addNamesToRun(fileNames, "ImageDownloadService::downloadImagesSequentially - 无效文件名:");
    processNextImage();
    return true;
}

void ImageDownloadService::processNextImage()
{
    if (!m_isDownloading || m_runKind != RunKind::Sequential)
        return;
    if (m_pendingQueue.isEmpty()) {
        completeDownload();
        return;
    }
    const QString name = m_pendingQueue.takeFirst();
    m_currentFileName = name;
    const quint64 generation = m_runGeneration;
    emit imageDownloadProgress(m_state.completedCount + 1, m_state.totalCount, name);
    if (generation == m_runGeneration)
        downloadCurrentImage(name);
}

void ImageDownloadService::downloadCurrentImage(const QString &fileName)
{
    ImageFileManager *store = ImageFileManager::instance();
    if (store && store->imageExists(fileName)) {
        handleDownloadSuccess(fileName, QByteArray());
        return;
    }
    if (!ApiManager::instance()) {
        handleDownloadFailure(fileName, QStringLiteral("ApiManager实例获取失败"));
        return;
    }
    resetCachesOnUserChange();
    const QString cached = m_resolvedPathCache.value(fileName);
    if (m_knownMissingFiles.contains(fileName)) {
        handleDownloadFailure(fileName, QStringLiteral("云端图片不存在"));
        return;
    }
    if (!cached.isEmpty()) {
        const QString url = buildStaticDownloadUrl(cached);
        if (url.isEmpty()) {
            m_resolvedPathCache.remove(fileName);
            handleDownloadFailure(fileName, QStringLiteral("无法构建静态下载URL"));
            return;
        }
        startSequentialRequest(url, QStringLiteral("staticCached"), false);
        return;
    }
    if (userId() >= 1) {
        const QString url = buildStaticDownloadUrl(guessedPath(fileName));
        if (url.isEmpty()) {
            handleDownloadFailure(fileName, QStringLiteral("无法构建静态下载URL"));
            return;
        }
        startSequentialRequest(url, QStringLiteral("staticDirect"), false);
        return;
    }
    const QString meta = buildImageDownloadUrl(fileName);
    if (meta.isEmpty()) {
        handleDownloadFailure(fileName, QStringLiteral("无法构建下载URL"));
        return;
    }
    startSequentialRequest(meta, QStringLiteral("meta"), true);
}

void ImageDownloadService::startSequentialRequest(const QString &url, const QString &phase, bool meta)
{
    QNetworkReply *reply = sendImageRequest(url, m_currentFileName, meta);
    if (!reply) {
        handleDownloadFailure(m_currentFileName, meta ? QStringLiteral("无法构建下载URL")
                                                      : QStringLiteral("无法构建静态下载URL"));
        return;
    }
    reply->setProperty("downloadPhase", phase);
    m_currentReply = reply;
    connect(reply, &QNetworkReply::finished, this, &ImageDownloadService::onNetworkReplyFinished);
    m_timeoutTimer->start(scaled(kSequentialTimeoutMs));
}

void ImageDownloadService::onNetworkReplyFinished()
{
    auto *finished = qobject_cast<QNetworkReply *>(sender());
    m_timeoutTimer->stop();
    if (!m_currentReply || (finished && finished != m_currentReply)) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService::onNetworkReplyFinished - 当前回复为空");
        if (finished && finished != m_currentReply) {
            disconnect(finished, nullptr, this, nullptr);
            finished->deleteLater();
        }
        return;
    }
    QNetworkReply *reply = m_currentReply;
    m_currentReply = nullptr;
    const QString name = m_currentFileName;
    const auto [phase, tooLarge, status, body, error] = takeImageReply(reply);

    if (tooLarge) {
        handleDownloadFailure(name, QStringLiteral("图片文件过大"));
        return;
    }
    QString why;
    const bool good = phase != QLatin1String("meta") && isGoodImageReply(status, body, name, &why);
    if (phase == QLatin1String("staticCached")) {
        if (good) {
            handleDownloadSuccess(name, body);
        } else {
            m_resolvedPathCache.remove(name);
            requestMetaFallback(name);
        }
    } else if (phase == QLatin1String("staticDirect")) {
        if (good) {
            if (userId() > 0)
                rememberResolvedPath(name, guessedPath(name));
            handleDownloadSuccess(name, body);
        } else {
            requestMetaFallback(name);
        }
    } else if (phase == QLatin1String("meta")) {
        const QString path = parseImageMetaRelativeUrl(name, body);
        if (path.isEmpty()) {
            handleDownloadFailure(name, error.isEmpty() ? QStringLiteral("meta解析失败") : error);
            return;
        }
        rememberResolvedPath(name, path);
        if (!ApiManager::instance()) {
            handleDownloadFailure(name, QStringLiteral("ApiManager实例获取失败"));
            return;
        }
        const QString url = buildStaticDownloadUrl(path);
        if (url.isEmpty()) {
            handleDownloadFailure(name, QStringLiteral("无法构建静态下载URL"));
            return;
        }
        startSequentialRequest(url, QStringLiteral("static"), false);
    } else if (good) {
        handleDownloadSuccess(name, body);
    } else {
        handleDownloadFailure(name, !error.isEmpty() ? error
                                                     : (status >= 200 && status <= 299 && !why.isEmpty()
                                                            ? why
                                                            : QStringLiteral("静态下载失败")));
    }
}

ImageDownloadService::FinishedImageReply ImageDownloadService::takeImageReply(QNetworkReply *reply)
{
    FinishedImageReply taken;
    taken.phase = reply->property("downloadPhase").toString();
    taken.tooLarge = reply->property("tooLarge").toBool();
    taken.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    taken.body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    taken.error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    return taken;
}

void ImageDownloadService::requestMetaFallback(const QString &fileName)
{
    const QString meta = buildImageDownloadUrl(fileName);
    if (!ApiManager::instance() || meta.isEmpty()) {
        handleDownloadFailure(fileName, QStringLiteral("无法解析图片路径"));
        return;
    }
    startSequentialRequest(meta, QStringLiteral("meta"), true);
}

void ImageDownloadService::handleDownloadSuccess(const QString &fileName, const QByteArray &data)
{
    const quint64 written = m_runGeneration;
    const bool stored = data.isEmpty() || storeDownloadedImage(data, fileName);
    // A run dropped while the picture was written has no one to tell.
    if (written != m_runGeneration)
        return;
    if (!stored) {
        qCritical().noquote() << QStringLiteral("ImageDownloadService::handleDownloadSuccess - 图片保存失败:") << fileName;
        m_state.failedFiles << fileName;
        ++m_state.completedCount;
        const quint64 generation = m_runGeneration;
        emit singleImageDownloaded(fileName, false);
        if (generation == m_runGeneration)
            processNextImage();
        return;
    }
    m_state.downloadedFiles << fileName;
    ++m_state.completedCount;
    const quint64 generation = m_runGeneration;
    emit singleImageDownloaded(fileName, true);
    if (generation == m_runGeneration)
        processNextImage();
}

void ImageDownloadService::handleDownloadFailure(const QString &fileName, const QString &error)
{
    qCritical().noquote() << QStringLiteral("ImageDownloadService::handleDownloadFailure - 图片下载失败:") << fileName
                          << QStringLiteral("错误:") << error;
    m_state.failedFiles << fileName;
    ++m_state.completedCount;
    m_state.errorMessage = error;
    const quint64 generation = m_runGeneration;
    emit singleImageDownloaded(fileName, false);
    if (generation == m_runGeneration)
        processNextImage();
}

void ImageDownloadService::completeDownload()
{
    m_currentFileName.clear();
    finishRun();
    reportRunEnd(QStringLiteral("批量下载完成，但有 %1 个图片下载失败"),
                 QStringLiteral("ImageDownloadService::completeDownload - "));
}

// ---------------------------------------------------------------- blocking single download

void ImageDownloadService::waitForReplyOrLimit(QNetworkReply *reply, int limitMs)
{
    QPointer<QNetworkReply> guarded(reply);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, [&loop, guarded] {
        if (guarded)
            guarded->abort();
        loop.quit();
    });
    limit.start(limitMs);
    if (reply->isRunning())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QByteArray ImageDownloadService::waitForReplyData(QNetworkReply *reply, bool imageRequired, const QString &fileName)
{
    if (!reply)
        return QByteArray();
    QPointer<QNetworkReply> guarded(reply);
    waitForReplyOrLimit(reply, scaled(kSequentialTimeoutMs));
    QByteArray data;
    if (guarded && guarded->isFinished() && guarded->error() == QNetworkReply::NoError
        && !guarded->property("tooLarge").toBool()) {
        const int status = guarded->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status <= 299) {
            data = guarded->readAll();
            QString why;
            if (imageRequired && !isGoodImageReply(status, data, fileName, &why)) {
                qWarning().noquote() << QStringLiteral("ImageDownloadService::waitForReplyData - 图片数据不可用:")
                                     << fileName << why;
                data.clear();
            }
        }
    }
    if (guarded) {
        disconnect(guarded.data(), nullptr, this, nullptr);
        guarded->deleteLater();
    }
    return data;
}

void ImageDownloadService::prefetchResolvedUploadPathsSync(const QStringList &fileNames)
{
    const QStringList selected = namesToResolve(fileNames);
    ApiManager *api = ApiManager::instance();
    if (selected.isEmpty() || !api)
        return;
    for (int i = 0; i < selected.size(); i += kResolveChunkSize) {
        const QJsonObject body{{QStringLiteral("file_names"), QJsonArray::fromStringList(selected.mid(i, kResolveChunkSize))}};
        QNetworkReply *reply = api->sendRawRequest(QStringLiteral("/api/v1/syncs/images/resolve-paths"), ApiManager::Post,
                                                   body, {}, {}, false, scaled(kTransferTimeoutMs), ApiManager::Raw, true);
        if (!reply)
            continue;
        QPointer<QNetworkReply> guarded(reply);
        waitForReplyOrLimit(reply, scaled(kResolveWatchdogMs));
        QByteArray taken;
        if (guarded) {
            const int status = guarded->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (guarded->error() != QNetworkReply::NoError)
                qWarning().noquote() << QStringLiteral("ImageDownloadService::prefetchResolvedUploadPathsSync - 请求失败:")
                                     << guarded->errorString();
            else if (status >= 200 && status <= 299)
                taken = guarded->readAll();
            guarded->deleteLater();
        }
        if (!taken.isEmpty())
            applyResolvePathsResponse(taken);
    }
}

bool ImageDownloadService::downloadSingleImage(const QString &fileName)
{
    if (!isValidImageFileName(fileName)) {
        qCritical().noquote() << QStringLiteral("ImageDownloadService::downloadSingleImage - 无效文件名格式:")
                              << fileName.left(120);
        return false;
    }
    ImageFileManager *store = ImageFileManager::instance();
    if (store && store->imageExists(fileName))
        return true;
    ApiManager *api = ApiManager::instance();
    if (!api) {
        qCritical().noquote() << QStringLiteral("ImageDownloadService::downloadSingleImage - ApiManager实例获取失败");
        return false;
    }
    // The wait below runs nested event loops: a second blocking download
    // started from inside them is refused instead of interleaving.
    if (m_blockingBusy) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService::downloadSingleImage - 已有单图下载在等待中，拒绝重入:")
                             << fileName;
        return false;
    }
    m_blockingBusy = true;
    struct Release {
        bool &flag;
        ~Release() { flag = false; }
    } release{m_blockingBusy};

    resetCachesOnUserChange();
    if (!m_resolvedPathCache.contains(fileName) && !m_knownMissingFiles.contains(fileName))
        prefetchResolvedUploadPathsSync({fileName});
    resetCachesOnUserChange();
    if (m_knownMissingFiles.contains(fileName)) {
        qCritical().noquote() << QStringLiteral("ImageDownloadService::downloadSingleImage - resolve确认云端不存在:")
                              << fileName;
        return false;
    }

    QByteArray data;
    const QString cached = m_resolvedPathCache.value(fileName);
    if (!cached.isEmpty()) {
        const QString url = buildStaticDownloadUrl(cached);
        if (!url.isEmpty())
            data = waitForReplyData(sendImageRequest(url, fileName, false), true, fileName);
        if (data.isEmpty())
            m_resolvedPathCache.remove(fileName);
    }
    if (data.isEmpty() && userId() > 0) {
        const QString url = buildStaticDownloadUrl(guessedPath(fileName));
        if (!url.isEmpty())
            data = waitForReplyData(sendImageRequest(url, fileName, false), true, fileName);
        if (!data.isEmpty())
            rememberResolvedPath(fileName, guessedPath(fileName));
    }
    if (data.isEmpty()) {
        const QString meta = buildImageDownloadUrl(fileName);
        if (meta.isEmpty())
            return false;
        const QByteArray metaBody = waitForReplyData(sendImageRequest(meta, fileName, true), false, fileName);
        const QString path = parseImageMetaRelativeUrl(fileName, metaBody);
        if (path.isEmpty())
            return false;
        rememberResolvedPath(fileName, path);
        const QString url = buildStaticDownloadUrl(path);
        if (url.isEmpty())
            return false;
        data = waitForReplyData(sendImageRequest(url, fileName, false), true, fileName);
        if (data.isEmpty()) {
            qCritical().noquote() << QStringLiteral("ImageDownloadService::downloadSingleImage - 下载失败:") << fileName;
            return false;
        }
    }
    return storeDownloadedImage(data, fileName);
}
