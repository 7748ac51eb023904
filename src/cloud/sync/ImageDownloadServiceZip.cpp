// ZIP batches: post up to 30 names, receive one archive, read it in memory
// and store the pictures it holds. Longer lists run as a sequence of batches.
//
// The archive comes from outside, so it is read as data: only top-level
// entries named like a requested picture are taken, each checked (picture
// format, size, digest equal to its name) before it is stored; nothing is
// unpacked to disk and no path is built from an entry name.

#include "cloud/sync/ImageDownloadService.h"

#include "cloud/ApiManager.h"
#include "core/DeviceIdManager.h"
#include "storage/ImageFileManager.h"
#include "storage/RunOffThread.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QTimer>

namespace {

const QString kReportName = QStringLiteral("download_report.json");
const QString kStatsName = QStringLiteral("download_stats.json");

bool isZipContentType(const QString &contentType)
{
    return contentType.contains(QLatin1String("application/zip"))
           || contentType.contains(QLatin1String("application/octet-stream"))
           || contentType.contains(QLatin1String("application/x-zip-compressed"));
}

// Reads at most limit + 1 bytes of the current entry, so that an entry that
// lies about its size is noticed without reading all of it.
QByteArray readLimited(QuaZipFile &file, qint64 limit, bool *tooLarge)
{
    QByteArray data;
    char buffer[64 * 1024];
    *tooLarge = false;
    for (;;) {
        const qint64 got = file.read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        data.append(buffer, int(got));
        if (data.size() > limit) {
            *tooLarge = true;
            break;
        }
    }
    return data;
}

} // namespace

// ---------------------------------------------------------------- entries

bool ImageDownloadService::downloadImagesBatch(const QStringList &fileNames)
{
    if (fileNames.isEmpty())
        return answerEmptyRequest();
    if (fileNames.size() > kZipBatchSize) {
        qWarning().noquote() << QStringLiteral("[ImageDownload][Batch] over limit (") << fileNames.size()
                             << QStringLiteral(") - will split batches of") << kZipBatchSize;
        return downloadImagesInBatches(fileNames);
    }
    if (m_isDownloading) {
        // The running download ends with its own signal first.
        qWarning().noquote() << QStringLiteral("ImageDownloadService::downloadImagesBatch - 已有下载任务在进行中 (pending:")
                             << m_state.requestedFiles.size() << QStringLiteral(")");
        queueRun(RunKind::ZipSingle, fileNames);
        return true;
    }
    return startZipSingle(fileNames);
}

bool ImageDownloadService::downloadImagesInBatches(const QStringList &fileNames)
{
    if (fileNames.isEmpty())
        return answerEmptyRequest();
    if (m_isDownloading) {
        queueRun(RunKind::ZipSequence, fileNames);
        return true;
    }
    return startZipSequence(fileNames);
}

QNetworkReply *ImageDownloadService::sendBatchDownloadRequest(const QJsonObject &body,
                                                              const QMap<QString, QString> &headers)
{
    ApiManager *api = ApiManager::instance();
    if (!api)
        return nullptr;
    QMap<QString, QString> extra = headers;
    bool namesEncoding = false;
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        namesEncoding = namesEncoding || it.key().compare(QLatin1String("Accept-Encoding"), Qt::CaseInsensitive) == 0;
    // The length of the archive is compared with Content-Length: no content
    // encoding may change it.
    if (!namesEncoding)
        extra.insert(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
    return api->sendRawRequest(ApiManager::imagesBatchDownloadPath(), ApiManager::Post, body, extra, {}, false,
                               scaled(kTransferTimeoutMs), ApiManager::DownloadImagesBatch, true);
}

void ImageDownloadService::connectZipReply(QNetworkReply *reply, bool sequence)
{
    m_currentReply = reply;
    m_zipBuffer.clear();
    m_readChunkCount = 0;
    m_lastProgressEmitMs = 0;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, sequence] { onZipDataReady(reply, sequence); });
    if (sequence)
        connect(reply, &QNetworkReply::finished, this, [this, reply] { onSingleBatchFinished(reply); });
    else
        connect(reply, &QNetworkReply::finished, this, [this, reply] { onBatchReplyFinished(reply); });
    m_batchStartMs = QDateTime::currentMSecsSinceEpoch();
    m_timeoutTimer->setInterval(scaled(kZipIdleTimeoutMs));
    m_timeoutTimer->start();
}

void ImageDownloadService::detachZipReply()
{
    m_batchStartMs = 0;
    m_timeoutTimer->stop();
    if (m_currentReply) {
        QNetworkReply *reply = m_currentReply;
        m_currentReply = nullptr;
        releaseReply(reply);
    }
    m_zipBuffer.clear();
}

bool ImageDownloadService::startZipSingle(const QStringList &fileNames)
{
    beginRun(RunKind::ZipSingle);
    m_batches.clear();
    m_currentBatchIndex = 0;
    const QStringList valid = addNamesToRun(fileNames, "ImageDownloadService::downloadImagesBatch - 无效文件名格式:");
    m_currentBatchFiles = m_state.requestedFiles;
    if (valid.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[ImageDownload][Batch] no valid file names after validation. Abort.");
        handleBatchDownloadFailure(QStringLiteral("没有有效的文件名"));
        return false;
    }
    const QJsonObject body{{QStringLiteral("file_names"), QJsonArray::fromStringList(valid)},
                           {QStringLiteral("device_id"), DeviceIdManager::instance()->deviceId()}};
    if (!ApiManager::instance()) {
        handleBatchDownloadFailure(QStringLiteral("API管理器实例获取失败"));
        return false;
    }
    QNetworkReply *reply = sendBatchDownloadRequest(body, {});
    if (!reply) {
        handleBatchDownloadFailure(QStringLiteral("网络错误: %1").arg(QStringLiteral("无法创建网络请求")));
        return false;
    }
    connectZipReply(reply, false);
    return true;
}

// ---------------------------------------------------------------- receiving

void ImageDownloadService::onZipDataReady(QNetworkReply *reply, bool sequence)
{
    if (reply != m_currentReply)
        return;
    m_zipBuffer.append(reply->readAll());
    ++m_readChunkCount;
    if (m_zipBuffer.size() > kMaxArchiveBytes) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService: ZIP 数据超过上限，停止接收") << m_zipBuffer.size();
        detachZipReply();
        if (sequence)
            advanceToNextBatch(false);
        else
            handleBatchDownloadFailure(QStringLiteral("ZIP文件过大"));
        return;
    }
    if (m_batchStartMs > 0) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - m_batchStartMs < scaled(kZipAbsoluteLimitMs)) {
            m_timeoutTimer->start();
        } else {
            qWarning().noquote() << QStringLiteral("ImageDownloadService: ZIP 批量下载达到绝对上限")
                                 << kZipAbsoluteLimitMs << QStringLiteral("ms");
            detachZipReply();
            handleBatchDownloadFailure(tr("下载超时"));
            return;
        }
    }
    if (!sequence)
        return;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (length > 0 && m_state.totalCount > 0 && now - m_lastProgressEmitMs >= 300) {
        m_lastProgressEmitMs = now;
        const int percent = int(qBound(qint64(0), qint64(m_zipBuffer.size()) * 100 / length, qint64(99)));
        const QString text = m_batches.size() <= 1 ? QStringLiteral("正在下载图片包")
                                                   : QStringLiteral("正在下载图片包|批次 %1/%2")
                                                         .arg(m_currentBatchIndex + 1)
                                                         .arg(m_batches.size());
        emit imageDownloadProgress(percent, 100, text);
    }
}

// ---------------------------------------------------------------- single request

bool ImageDownloadService::takeFinishedZipReply(QNetworkReply *reply, FinishedZipReply *taken)
{
    if (reply != m_currentReply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
        return false;
    }
    m_batchStartMs = 0;
    m_timeoutTimer->stop();
    taken->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    taken->contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    taken->length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    taken->transportError = reply->error() != QNetworkReply::NoError && taken->status == 0;
    taken->errorText = reply->errorString();
    m_zipBuffer.append(reply->readAll());
    taken->bytes = m_zipBuffer;
    m_zipBuffer.clear();
    // The finished request is released here, before any listener hears the
    // outcome and perhaps starts the next download.
    m_currentReply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    return true;
}

void ImageDownloadService::onBatchReplyFinished(QNetworkReply *reply)
{
    FinishedZipReply taken;
    if (!takeFinishedZipReply(reply, &taken))
        return;
    const auto &[status, contentType, length, transportError, errorText, bytes] = taken;

    if (transportError) {
        qWarning().noquote() << QStringLiteral("[ImageDownload][Batch] Network error:") << errorText;
        handleBatchDownloadFailure(QStringLiteral("网络错误: %1").arg(errorText));
        return;
    }
    if (status == 200 && isZipContentType(contentType)) {
        if (length > 0 && length != bytes.size()) {
            qWarning().noquote() << QStringLiteral("[ImageDownload][Batch] 数据不完整: 期望") << length
                                 << QStringLiteral("字节, 实际") << bytes.size() << QStringLiteral("字节");
            handleBatchDownloadFailure(QStringLiteral("ZIP数据接收不完整"));
            return;
        }
        if (bytes.isEmpty()) {
            qWarning().noquote() << QStringLiteral("[ImageDownload][Batch] 服务端返回空ZIP文件，请求的图片在云端不存在");
            handleBatchDownloadFailure(QStringLiteral("服务端返回空ZIP文件，请求的图片在云端不存在"));
            return;
        }
        m_zipBuffer = bytes;
        completeBatchFromZip();
        return;
    }
    if (status == 400) {
        qWarning().noquote() << QStringLiteral("[ImageDownload][Batch] 没有可下载的有效文件 (400)");
        logBadRequestBody(bytes, QStringLiteral("[ImageDownload][Batch]"));
        const quint64 generation = m_runGeneration;
        for (const QString &name : std::as_const(m_state.requestedFiles)) {
            if (!isValidImageFileName(name) || m_state.failedFiles.contains(name))
                continue;
            m_state.failedFiles << name;
            emit singleImageDownloaded(name, false);
            if (generation != m_runGeneration)
                return;
        }
        qWarning().noquote() << QStringLiteral("[ImageDownload][Batch] 服务端返回空ZIP文件，请求的图片可能在服务端不存在");
        handleBatchDownloadFailure(QStringLiteral("服务端图片数据为空，可能图片文件在云端不存在"));
        return;
    }
    const QString body = QString::fromUtf8(bytes.left(4096));
    qWarning().noquote() << QStringLiteral("[ImageDownload][Batch] Error response:") << body;
    handleBatchDownloadFailure(QStringLiteral("HTTP %1: %2").arg(status).arg(body));
}

void ImageDownloadService::logBadRequestBody(const QByteArray &body, const QString &prefix)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    qWarning().noquote() << prefix + QStringLiteral(" 服务器错误消息:") << object.value(QStringLiteral("msg")).toString();
    const QJsonValue dataValue = object.value(QStringLiteral("data"));
    if (!dataValue.isObject())
        return;
    const QJsonObject data = dataValue.toObject();
    qWarning().noquote() << prefix + QStringLiteral(" 📊 错误统计:");
    qWarning().noquote() << prefix + QStringLiteral("   总请求文件数:") << data.value(QStringLiteral("total_requested")).toInt();
    qWarning().noquote() << prefix + QStringLiteral("   无效文件数:") << data.value(QStringLiteral("invalid_files")).toInt();
    qWarning().noquote() << prefix + QStringLiteral("   缺失文件数:") << data.value(QStringLiteral("missing_files")).toInt();
    const QJsonArray invalid = data.value(QStringLiteral("invalid_file_examples")).toArray();
    if (!invalid.isEmpty()) {
        qWarning().noquote() << prefix + QStringLiteral(" ❌ 无效文件示例:");
        for (int i = 0; i < invalid.size(); ++i)
            qWarning().noquote() << prefix + QStringLiteral("   无效 %1: %2").arg(i + 1).arg(invalid.at(i).toString().left(120));
    }
    const QJsonArray missing = data.value(QStringLiteral("missing_file_examples")).toArray();
    if (!missing.isEmpty()) {
        qWarning().noquote() << prefix + QStringLiteral(" 🔍 缺失文件示例:");
        for (int i = 0; i < missing.size(); ++i)
            qWarning().noquote() << prefix + QStringLiteral("   缺失 %1: %2").arg(i + 1).arg(missing.at(i).toString().left(120));
    }
}

void ImageDownloadService::completeBatchFromZip()
{
    const QByteArray bytes = m_zipBuffer;
    m_zipBuffer.clear();
    const quint64 generation = m_runGeneration;
    if (!extractZipFile(bytes)) {
        handleBatchDownloadFailure(QStringLiteral("ZIP文件解压失败"));
        return;
    }
    // The run was dropped (or another begun) while its pictures were written.
    if (generation != m_runGeneration)
        return;
    finishRun();
    if (m_state.failedFiles.isEmpty() && m_state.downloadedFiles.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[ImageDownload][Batch] 服务端返回空结果ZIP，当前云端没有可下载图片");
        emit imageDownloadCompleted();
    } else if (m_state.downloadedFiles.isEmpty()) {
        emit imageDownloadFailed(QStringLiteral("所有图片处理失败"));
    } else {
        emit imageDownloadCompleted();
    }
}

void ImageDownloadService::handleBatchDownloadFailure(const QString &error)
{
    qCritical().noquote() << QStringLiteral("ImageDownloadService::handleBatchDownloadFailure - 批量下载失败:") << error;
    m_state.errorMessage = error;
    // Pictures stored before the failure stay stored; every other name of
    // the download failed.
    for (const QString &name : std::as_const(m_state.requestedFiles)) {
        if (!m_state.downloadedFiles.contains(name) && !m_state.failedFiles.contains(name))
            m_state.failedFiles << name;
    }
    finishRun();
    emit imageDownloadFailed(error);
}

// ---------------------------------------------------------------- batch sequence

bool ImageDownloadService::startZipSequence(const QStringList &fileNames)
{
    beginRun(RunKind::ZipSequence);
    QStringList unique;
    for (const QString &name : fileNames) {
        if (m_runNames.contains(name))
            continue;
        m_runNames.insert(name);
        unique << name;
    }
    m_state.requestedFiles = unique;
    m_state.totalCount = int(unique.size());
    m_batches.clear();
    for (int i = 0; i < unique.size(); i += kZipBatchSize)
        m_batches.append(unique.mid(i, kZipBatchSize));
    m_currentBatchIndex = 0;
    m_batchesSucceeded = 0;
    return runCurrentBatch();
}

bool ImageDownloadService::runCurrentBatch()
{
    if (m_currentBatchIndex >= m_batches.size()) {
        endZipSequence();
        return true;
    }
    return downloadSingleBatch(m_batches.at(m_currentBatchIndex));
}

bool ImageDownloadService::downloadSingleBatch(const QStringList &batch)
{
    if (batch.isEmpty()) {
        advanceToNextBatch(true);
        return true;
    }
    m_currentBatchFiles = batch;
    QStringList valid;
    for (const QString &name : batch) {
        if (isValidImageFileName(name)) {
            valid << name;
        } else {
            qWarning().noquote() << QStringLiteral("ImageDownloadService::downloadSingleBatch - 无效文件名格式:")
                                 << name.left(120);
            if (!m_state.failedFiles.contains(name))
                m_state.failedFiles << name;
        }
    }
    if (valid.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[ImageDownload][SingleBatch] 当前批次没有有效文件名");
        advanceToNextBatch(false);
        return false;
    }
    const QJsonObject body{{QStringLiteral("file_names"), QJsonArray::fromStringList(valid)},
                           {QStringLiteral("device_id"), DeviceIdManager::instance()->deviceId()}};
    QNetworkReply *reply = ApiManager::instance() ? sendBatchDownloadRequest(body, {}) : nullptr;
    if (!reply) {
        advanceToNextBatch(false);
        return false;
    }
    connectZipReply(reply, true);
    return true;
}

void ImageDownloadService::onSingleBatchFinished(QNetworkReply *reply)
{
    FinishedZipReply taken;
    if (!takeFinishedZipReply(reply, &taken))
        return;
    const auto &[status, contentType, length, transportError, errorText, bytes] = taken;
    const QString prefix = QStringLiteral("[ImageDownload][SingleBatch] 批次 %1").arg(m_currentBatchIndex + 1);

    const quint64 generation = m_runGeneration;
    // Names of this batch the cloud could not deliver: reported, not lost.
    auto failBatchNames = [this, generation]() {
        for (const QString &name : std::as_const(m_currentBatchFiles)) {
            if (!isValidImageFileName(name) || m_state.failedFiles.contains(name)
                || m_state.downloadedFiles.contains(name))
                continue;
            m_state.failedFiles << name;
            emit singleImageDownloaded(name, false);
            if (generation != m_runGeneration)
                return false;
        }
        return true;
    };

    bool succeeded = false;
    if (transportError) {
        qWarning().noquote() << prefix + QStringLiteral(" 网络错误:") << errorText;
    } else if (status == 200) {
        if (bytes.size() >= 4 && !bytes.startsWith("PK"))
            qWarning().noquote() << prefix + QStringLiteral(" 响应不是有效的ZIP文件，前4字节:")
                                 << QString::fromLatin1(bytes.left(4).toHex());
        if (bytes.size() >= 1 && bytes.size() <= 99) {
            qWarning().noquote() << prefix + QStringLiteral(" ZIP文件过小，可能是错误响应");
            const QString text = QString::fromUtf8(bytes);
            if (text.contains(QLatin1String("error")) || text.contains(QLatin1String("msg")))
                qWarning().noquote() << prefix + QStringLiteral(" 疑似错误响应内容:") << text;
        }
        if (!isZipContentType(contentType)) {
            qWarning().noquote() << prefix + QStringLiteral(" 下载失败 HTTP") << status;
            qWarning().noquote() << QStringLiteral("[ImageDownload][SingleBatch] 错误详情:")
                                 << QString::fromUtf8(bytes.left(4096));
        } else if (length > 0 && length != bytes.size()) {
            qWarning().noquote() << prefix + QStringLiteral(" 数据不完整: 期望") << length << QStringLiteral("字节, 实际")
                                 << bytes.size() << QStringLiteral("字节");
        } else if (!bytes.isEmpty()) {
            succeeded = extractZipFile(bytes);
            if (generation != m_runGeneration)
                return;
        } else {
            qWarning().noquote() << prefix + QStringLiteral(" 收到空ZIP文件，可能所有文件都不存在");
            if (!failBatchNames())
                return;
            succeeded = true;
        }
    } else if (status == 400) {
        qWarning().noquote() << prefix + QStringLiteral(" 没有可下载的有效文件 (400)");
        logBadRequestBody(bytes, QStringLiteral("[ImageDownload][SingleBatch]"));
        if (!failBatchNames())
            return;
        succeeded = true;
    } else {
        qWarning().noquote() << prefix + QStringLiteral(" 下载失败 HTTP") << status;
        qWarning().noquote() << QStringLiteral("[ImageDownload][SingleBatch] 错误详情:") << QString::fromUtf8(bytes.left(4096));
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (document.isObject()) {
            qWarning().noquote() << QStringLiteral("[ImageDownload][SingleBatch] 服务器错误消息:")
                                 << document.object().value(QStringLiteral("msg")).toString();
            qWarning().noquote() << QStringLiteral("[ImageDownload][SingleBatch] 错误数据:")
                                 << QJsonDocument(document.object().value(QStringLiteral("data")).toObject())
                                        .toJson(QJsonDocument::Compact);
        }
    }
    if (succeeded) {
        const QString text = m_batches.size() <= 1 ? QStringLiteral("正在下载图片包")
                                                   : QStringLiteral("正在下载图片包|批次 %1/%2")
                                                         .arg(m_currentBatchIndex + 1)
                                                         .arg(m_batches.size());
        emit imageDownloadProgress(100, 100, text);
        if (generation != m_runGeneration)
            return;
    }
    advanceToNextBatch(succeeded);
}

bool ImageDownloadService::advanceToNextBatch(bool previousSucceeded)
{
    if (!m_isDownloading || m_runKind != RunKind::ZipSequence)
        return false;
    if (previousSucceeded) {
        ++m_batchesSucceeded;
    } else {
        qWarning().noquote() << QStringLiteral("[ImageDownload][Batches] 批次") << m_currentBatchIndex + 1
                             << QStringLiteral("失败，跳过并继续下一批");
        // A skipped batch's names did not arrive: they count as failed.
        for (const QString &name : std::as_const(m_currentBatchFiles)) {
            if (!m_state.failedFiles.contains(name) && !m_state.downloadedFiles.contains(name))
                m_state.failedFiles << name;
        }
    }
    ++m_currentBatchIndex;
    return runCurrentBatch();
}

void ImageDownloadService::endZipSequence()
{
    if (!m_state.failedFiles.isEmpty())
        qWarning().noquote() << QStringLiteral("[ImageDownload][Summary]") << m_state.failedFiles.size()
                             << QStringLiteral("个文件在云端不存在或下载失败");
    finishRun();
    // A sequence that stored nothing while names failed has failed.
    if (m_state.downloadedFiles.isEmpty() && !m_state.failedFiles.isEmpty())
        emit imageDownloadFailed(
            QStringLiteral("批量下载完成，但有 %1 个图片下载失败").arg(m_state.failedFiles.size()));
    else
        emit imageDownloadCompleted();
}

// ---------------------------------------------------------------- reading archives

bool ImageDownloadService::readArchive(const QByteArray &zipData, const QStringList &requested,
                                       ArchiveContents *contents) const
{
    return readArchiveWithin(zipData, requested, m_maxImageBytes, contents);
}

bool ImageDownloadService::readArchiveWithin(const QByteArray &zipData, const QStringList &requested,
                                             qint64 maxImageBytes, ArchiveContents *contents)
{
    QHash<QString, QString> wanted;   // lower-case name -> the requested spelling
    for (const QString &name : requested)
        wanted.insert(name.toLower(), name);

    QBuffer buffer;
    buffer.setData(zipData);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip)) {
        qCritical().noquote() << QStringLiteral("ImageDownloadService::extractZipFile - 无法读取ZIP文件, 错误码:")
                              << zip.getZipError();
        return false;
    }
    const int count = zip.getEntriesCount();
    if (count < 0 || count > kMaxArchiveEntries) {
        qCritical().noquote() << QStringLiteral("ImageDownloadService::extractZipFile - ZIP条目数超过上限:") << count;
        zip.close();
        return false;
    }

    auto refuse = [contents](const QString &entry, const QString &reason) {
        const QString line = QStringLiteral("%1: %2").arg(entry.left(200), reason);
        contents->refused << line;
        qWarning().noquote() << QStringLiteral("ImageDownloadService::extractZipFile - 拒绝压缩包条目:") << line;
    };
    auto reject = [contents, &refuse](const QString &requestedName, const QString &entry, const QString &reason) {
        refuse(entry, reason);
        if (!contents->rejectedImages.contains(requestedName))
            contents->rejectedImages << requestedName;
    };

    qint64 total = 0;
    QSet<QString> taken;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            refuse(QStringLiteral("?"), QStringLiteral("条目信息不可读"));
            continue;
        }
        const QString name = info.name;
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || name == QLatin1String(".") || name == QLatin1String("..")) {
            refuse(name, QStringLiteral("不在压缩包顶层"));
            continue;
        }
        if (info.isEncrypted()) {
            refuse(name, QStringLiteral("加密条目"));
            continue;
        }
        const bool isReport = name == kReportName;
        const bool isStats = name == kStatsName;
        QString requestedName;
        qint64 limit = kMaxReportBytes;
        if (isReport || isStats) {
            if ((isReport && contents->hasReport) || (isStats && contents->hasStats)) {
                refuse(name, QStringLiteral("重复条目"));
                continue;
            }
        } else {
            if (!isValidImageFileName(name)) {
                refuse(name, QStringLiteral("文件名不合规"));
                continue;
            }
            requestedName = wanted.value(name.toLower());
            if (requestedName.isEmpty()) {
                refuse(name, QStringLiteral("未请求的文件"));
                continue;
            }
            if (taken.contains(requestedName)) {
                refuse(name, QStringLiteral("重复条目"));
                continue;
            }
            limit = maxImageBytes;
        }
        if (info.uncompressedSize > quint64(limit)) {
            if (requestedName.isEmpty())
                refuse(name, QStringLiteral("超过大小上限"));
            else
                reject(requestedName, name, QStringLiteral("超过单图大小上限"));
            continue;
        }
        if (total + qint64(info.uncompressedSize) > kMaxArchiveTotalBytes) {
            if (requestedName.isEmpty())
                refuse(name, QStringLiteral("超过压缩包总大小上限"));
            else
                reject(requestedName, name, QStringLiteral("超过压缩包总大小上限"));
            continue;
        }

        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly)) {
            if (requestedName.isEmpty())
                refuse(name, QStringLiteral("无法读取"));
            else
                reject(requestedName, name, QStringLiteral("无法读取"));
            continue;
        }
        bool tooLarge = false;
        const QByteArray data = readLimited(file, qMin(limit, kMaxArchiveTotalBytes - total), &tooLarge);
        file.close();
        const bool damaged = file.getZipError() != 0;
        total += data.size();
        const QString why = tooLarge ? QStringLiteral("实际大小超过上限")
                            : damaged ? QStringLiteral("数据损坏")
                                      : QString();
        if (!why.isEmpty()) {
            if (requestedName.isEmpty())
                refuse(name, why);
            else
                reject(requestedName, name, why);
            continue;
        }
        if (isReport) {
            contents->report = data;
            contents->hasReport = true;
        } else if (isStats) {
            contents->stats = data;
            contents->hasStats = true;
        } else if (data.size() < 12 || !isSupportedImageData(data)) {
            reject(requestedName, name, QStringLiteral("不是有效图片"));
        } else if (!matchesImageDigest(data, requestedName)) {
            reject(requestedName, name, QStringLiteral("摘要与文件名不符"));
        } else {
            taken.insert(requestedName);
            contents->images.append({requestedName, data});
        }
    }
    const int error = zip.getZipError();
    zip.close();
    if (error != 0) {
        qCritical().noquote() << QStringLiteral("ImageDownloadService::extractZipFile - ZIP目录损坏, 错误码:") << error;
        return false;
    }
    return true;
}

bool ImageDownloadService::extractZipFile(const QByteArray &zipData)
{
    const QStringList requested = m_currentBatchFiles.isEmpty() ? m_state.requestedFiles : m_currentBatchFiles;
    // Read and checked off the GUI thread (an archive of large pictures
    // takes long to inflate and digest); the task is given copies.
    const quint64 generation = m_runGeneration;
    struct Read
    {
        bool readable = false;
        ArchiveContents contents;
    };
    Read read = tivra::runOffThread([zipData, requested, max = m_maxImageBytes] {
        Read result;
        result.readable = readArchiveWithin(zipData, requested, max, &result.contents);
        return result;
    });
    // A run dropped during the read has no one to tell.
    if (generation != m_runGeneration)
        return true;
    const ArchiveContents &contents = read.contents;
    if (!read.readable) {
        qCritical().noquote() << QStringLiteral("ImageDownloadService::extractZipFile - 解压失败:")
                              << QStringLiteral("压缩包不可读或超过限制");
        return false;
    }
    m_refusedEntries = contents.refused;
    return processExtractedFiles(contents);
}

QJsonObject ImageDownloadService::parseDownloadReport(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << QStringLiteral("ImageDownloadService::parseDownloadReport - JSON解析失败:")
                             << error.errorString();
        return QJsonObject();
    }
    return document.object();
}

void ImageDownloadService::applyDownloadReport(const QJsonObject &report)
{
    const QJsonArray missing = report.value(QStringLiteral("missing_files")).toArray();
    if (!missing.isEmpty())
        qInfo().noquote() << QStringLiteral("[ImageDownload][Report] 云端缺失文件") << missing.size() << QStringLiteral("个");
    // Only names of this download are taken from the report.
    auto addFailed = [this](const QJsonArray &names) {
        for (const QJsonValue &value : names) {
            const QString name = value.toString();
            if (m_runNames.contains(name) && !m_state.failedFiles.contains(name))
                m_state.failedFiles << name;
        }
    };
    const QJsonArray invalid = report.value(QStringLiteral("invalid_files")).toArray();
    if (!invalid.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[ImageDownload][Report] 无效文件") << invalid.size() << QStringLiteral("个");
        addFailed(invalid);
    }
    const QJsonArray failed = report.value(QStringLiteral("failed_files")).toArray();
    if (!failed.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[ImageDownload][Report] 处理失败文件") << failed.size() << QStringLiteral("个");
        addFailed(failed);
    }
}

bool ImageDownloadService::processExtractedFiles(const ArchiveContents &contents)
{
    if (contents.hasStats) {
        const QJsonObject stats = parseDownloadReport(contents.stats);
        const int invalid = int(stats.value(QStringLiteral("invalid_files")).toArray().size());
        const int missing = int(stats.value(QStringLiteral("missing_files")).toArray().size());
        const int failed = int(stats.value(QStringLiteral("failed_files")).toArray().size());
        if (invalid > 0)
            qWarning().noquote() << QStringLiteral("[ImageDownload][Stats] 无效文件") << invalid << QStringLiteral("个");
        if (missing > 0)
            qInfo().noquote() << QStringLiteral("[ImageDownload][Stats] 云端缺失文件") << missing << QStringLiteral("个");
        if (failed > 0)
            qWarning().noquote() << QStringLiteral("[ImageDownload][Stats] 处理失败文件") << failed << QStringLiteral("个");
    }
    QJsonObject report;
    if (contents.hasReport) {
        report = parseDownloadReport(contents.report);
        applyDownloadReport(report);
    }

    const QStringList asked = m_currentBatchFiles.isEmpty() ? m_state.requestedFiles : m_currentBatchFiles;
    if (m_isDownloading) {
        QSet<QString> listed;
        for (const ArchiveContents::Image &image : contents.images)
            listed.insert(image.name);
        int received = 0;
        for (const QString &name : asked)
            received += listed.contains(name) ? 1 : 0;
        const int absent = int(asked.size()) - received;
        if (absent > 0) {
            const QString head = m_batches.isEmpty()
                                     ? QStringLiteral("[ImageDownload][Compare] 本批请求")
                                     : QStringLiteral("[ImageDownload][Compare] 批次 %1/%2 本批请求")
                                           .arg(m_currentBatchIndex + 1)
                                           .arg(m_batches.size());
            qInfo().noquote() << head << asked.size() << QStringLiteral("个, 收到") << received
                              << QStringLiteral("个, 本批缺失") << absent << QStringLiteral("个");
        }
    }

    const quint64 generation = m_runGeneration;
    auto progress = [this](const QString &name) {
        ++m_state.completedCount;
        emit imageDownloadProgress(m_state.completedCount, m_state.totalCount,
                                   m_state.totalCount <= 10 ? name : QString());
    };
    // Written off the GUI thread; the results are told in archive order.
    QList<ImageFileManager::NamedPicture> pictures;
    pictures.reserve(contents.images.size());
    for (const ArchiveContents::Image &image : contents.images)
        pictures.append({image.name, image.data});
    const QList<bool> storedPictures = ImageFileManager::instance()->saveImagesWithOriginalNames(pictures);
    pictures.clear();
    // A run dropped during the writes has no one to tell.
    if (generation != m_runGeneration)
        return true;
    for (qsizetype i = 0; i < contents.images.size(); ++i) {
        const ArchiveContents::Image &image = contents.images.at(i);
        const bool stored = storedPictures.at(i);
        if (stored) {
            m_state.downloadedFiles << image.name;
        } else {
            qWarning().noquote() << QStringLiteral("[ImageDownload][Extract] 图片保存失败:") << image.name;
            m_state.failedFiles << image.name;
        }
        emit singleImageDownloaded(image.name, stored);
        if (generation != m_runGeneration)
            return true;
        progress(image.name);
        if (generation != m_runGeneration)
            return true;
    }
    // Requested pictures whose entry failed a check were not stored.
    for (const QString &name : contents.rejectedImages) {
        if (!m_state.failedFiles.contains(name))
            m_state.failedFiles << name;
        emit singleImageDownloaded(name, false);
        if (generation != m_runGeneration)
            return true;
        progress(name);
        if (generation != m_runGeneration)
            return true;
    }
    for (const QJsonValue &value : report.value(QStringLiteral("missing_files")).toArray()) {
        const QString name = value.toString();
        if (!m_runNames.contains(name))
            continue;
        emit singleImageDownloaded(name, false);
        if (generation != m_runGeneration)
            return true;
    }
    return true;
}
