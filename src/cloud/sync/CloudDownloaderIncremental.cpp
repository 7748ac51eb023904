// The incremental sync: the change set that the server keeps for this
// device, applied in one transaction, then confirmed.

#include "cloud/sync/CloudDownloader.h"

#include "cloud/ApiManager.h"
#include "cloud/sync/CloudDownloaderRecords.h"
#include "cloud/sync/ImageDownloadService.h"
#include "cloud/sync/IncrementalProcessor.h"
#include "storage/DatabaseManager.h"
#include "storage/PendingScriptUploads.h"

#include <QDebug>

#include <exception>

bool CloudDownloader::startIncrementalSync()
{
    if (m_state != Idle) {
        qWarning().noquote() << "CloudDownloader::startIncrementalSync - 无法开始增量同步，当前状态:" << stateText();
        return false;
    }
    m_state = IncrementalSync;
    clearJobData();
    sendIncrementalDownloadRequest();
    return true;
}

void CloudDownloader::sendIncrementalDownloadRequest()
{
    // The scripts of a large change set come as text and are read one at a
    // time: the change set is not held as one document.
    sendJobRequest(ApiManager::IncrementalSync, ApiManager::Get, {{QStringLiteral("device_id"), deviceId()}},
                   &CloudDownloader::onIncrementalDownloadRequestFinished, {"data", "scripts"});
}

void CloudDownloader::onIncrementalDownloadRequestFinished(int httpStatus, const QJsonObject &data,
                                                           const QString &error)
{
    if (httpStatus == 200) {
        // A reply without a change set is not an empty one: confirming it
        // would tell the server that this device holds changes it never got.
        const QJsonValue changeSet = data.value(QStringLiteral("data"));
        if (!changeSet.isObject()) {
            qWarning() << "CloudDownloader::onIncrementalDownloadRequestFinished - 增量数据格式无效";
            finishWithFailure(tr("云端返回的数据格式无效"));
            return;
        }
        processIncrementalData(changeSet.toObject());
        return;
    }
    qWarning() << "CloudDownloader::onIncrementalDownloadRequestFinished - 增量下载请求失败，状态码:" << httpStatus << "错误:" << error;
    if (!data.isEmpty())
        qWarning() << "CloudDownloader::onIncrementalDownloadRequestFinished - API错误详情 - Code:" << CloudRecords::toInt(data.value(QStringLiteral("code")))
                   << "Message:" << data.value(QStringLiteral("msg")).toString()
                   << "Time:" << data.value(QStringLiteral("time")).toString();
    finishWithFailure(error.isEmpty() ? tr("增量下载失败") : error);
}

void CloudDownloader::processIncrementalData(const QJsonObject &changeSet)
{
    if (!m_databaseManager) {
        finishWithFailure(tr("增量数据处理失败"));
        return;
    }
    if (!m_databaseManager->beginTransaction()) {
        qWarning() << "CloudDownloader::processIncrementalData - 无法开始增量数据数据库事务";
        finishWithFailure(tr("无法开始数据库事务"));
        return;
    }

    // Progress texts go out as they come; the change signals wait for the
    // commit, so that no listener sees rows that a rollback takes back.
    bool categoriesChanged = false;
    bool scriptsChanged = false;
    bool phrasesChanged = false;
    bool processed = false;
    int skipped = 0;
    QString failure;
    {
        IncrementalProcessor processor(m_databaseManager, this);
        processor.setImageDownloadService(m_imageDownloadService);
        connect(&processor, &IncrementalProcessor::processingProgress, this, &CloudDownloader::downloadProgress);
        connect(&processor, &IncrementalProcessor::categoriesChanged, this, [&] { categoriesChanged = true; });
        connect(&processor, &IncrementalProcessor::scriptsChanged, this, [&] { scriptsChanged = true; });
        connect(&processor, &IncrementalProcessor::frequentPhrasesChanged, this, [&] { phrasesChanged = true; });
        try {
            bool pendingRead = false;
            const PendingScriptUploads::Snapshot pending =
                PendingScriptUploads::take(m_databaseManager->database(), &pendingRead);
            processed = pendingRead
                        && processor.processIncrementalData(changeSet, m_replyListText, m_replyListSpan);
            // Edits the cloud has not taken yet are not overwritten.
            if (processed && !PendingScriptUploads::restore(m_databaseManager->database(), pending).ok)
                processed = false;
            skipped = processor.skippedRowCount();
        } catch (const std::exception &e) {
            failure = tr("处理增量数据异常: %1").arg(QString::fromUtf8(e.what()));
        }
    }
    if (failure.isEmpty() && (!processed || !m_databaseManager->commitTransaction())) {
        qWarning() << "CloudDownloader::processIncrementalData - 增量数据处理失败";
        failure = tr("增量数据处理失败");
    }
    if (!failure.isEmpty()) {
        m_databaseManager->rollbackTransaction();
        finishWithFailure(failure);
        return;
    }

    if (categoriesChanged)
        emit categoriesReady();
    if (scriptsChanged)
        emit scriptsReady();
    if (phrasesChanged)
        emit frequentPhrasesReady();

    if (m_imageDownloadService) {
        if (m_replyListSpan.isValid()) {
            // What the image download reads of each script, from the text.
            QList<QJsonObject> images;
            images.reserve(m_replyListSpan.count);
            JsonListReader reader(m_replyListText, m_replyListSpan);
            JsonListReader::Value element;
            CloudRecords::ScriptFields fields;
            while (reader.next(&element)) {
                if (element.type != JsonListReader::Value::Object)
                    continue;
                CloudRecords::readScriptFields(element, &fields);
                images.append(CloudRecords::imageFilesOf(fields));
            }
            downloadScriptImagesFromList(images);
        } else {
            const QJsonArray scripts = changeSet.value(QStringLiteral("scripts")).toArray();
            if (!scripts.isEmpty())
                downloadScriptImages(scripts);
        }
    }

    if (skipped > 0) {
        // Confirming would tell the server that this device holds rows it
        // does not: leave the change set unconfirmed so that it comes again.
        qWarning() << "CloudDownloader::processIncrementalData - 部分增量数据未能写入本地，不确认本次同步 skipped ="
                   << skipped;
        finishWithFailure(tr("部分云端数据未能写入本地（%1 条），其余更改已保存，将在下次同步时重试").arg(skipped));
        return;
    }
    confirmIncrementalSyncComplete();
}

void CloudDownloader::confirmIncrementalSyncComplete()
{
    sendJobRequest(ApiManager::SyncComplete, ApiManager::Post, {{QStringLiteral("device_id"), deviceId()}},
                   &CloudDownloader::onIncrementalSyncCompleteFinished);
}

void CloudDownloader::onIncrementalSyncCompleteFinished(int httpStatus, const QJsonObject &data, const QString &error)
{
    // A refused confirmation keeps the committed changes.
    if (httpStatus != 200) {
        qWarning() << "CloudDownloader::onIncrementalSyncCompleteFinished - 增量同步完成确认失败，状态码:" << httpStatus << "错误:" << error;
        finishWithFailure(error.isEmpty() ? tr("增量同步完成确认失败") : error);
        return;
    }
    const bool confirmed =
        data.value(QStringLiteral("data")).toObject().value(QStringLiteral("sync_confirmed")).toBool(false);
    if (!confirmed) {
        qWarning() << "CloudDownloader::onIncrementalSyncCompleteFinished - 服务端增量同步确认失败";
        finishWithFailure(tr("服务端增量同步确认失败"));
        return;
    }
    completeWhenImagesDone();
}
