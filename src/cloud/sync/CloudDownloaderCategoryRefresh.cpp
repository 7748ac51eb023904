// The category refresh: the scripts of one cloud category merged into one
// local category, and the same request as the full download's first step.

#include "cloud/sync/CloudDownloader.h"

#include "cloud/ApiManager.h"
#include "cloud/sync/CloudDownloaderRecords.h"
#include "cloud/sync/ImageDownloadService.h"
#include "storage/DatabaseManager.h"
#include "storage/PendingScriptUploads.h"

#include <QDebug>
#include <QSqlDatabase>

#include <exception>
#include <stdexcept>

bool CloudDownloader::refreshCategoryScripts(int cloudCategoryId, int localCategoryId)
{
    // The full download fetches its first category on its own; any other job
    // keeps the downloader.
    if (m_state != Idle) {
        qWarning().noquote() << "CloudDownloader::refreshCategoryScripts - 当前已有下载任务在进行中 (" + stateText() + ")，跳过新的分类下载";
        return false;
    }
    m_state = CategoryRefresh;
    clearJobData();
    emit downloadProgress(tr("正在从云端刷新当前分类的话术..."));
    warnIfNoToken();
    m_localCategoryId = localCategoryId;
    sendJobRequest(ApiManager::Scripts, ApiManager::Get, {{QStringLiteral("category_id"), QString::number(cloudCategoryId)}},
                   &CloudDownloader::onCategoryScriptsDownloadFinished);
    return true;
}

void CloudDownloader::onCategoryScriptsDownloadFinished(int httpStatus, const QJsonObject &data, const QString &error)
{
    if (httpStatus != 200) {
        qWarning() << "CloudDownloader::onCategoryScriptsDownloadFinished - 分类话术下载失败，状态码:" << httpStatus << "错误:" << error;
        finishWithFailure(error.isEmpty() ? tr("刷新分类话术失败") : error);
        return;
    }
    const QJsonObject payload = data.value(QStringLiteral("data")).toObject();
    const QJsonArray scripts = payload.value(QStringLiteral("data")).toArray();
    const int replyCategoryId = CloudRecords::toIntOrDecimalText(payload.value(QStringLiteral("category_id")));

    if (m_state == FullDownload) {
        // The full download writes everything at the end, in one transaction.
        m_firstCategoryScripts = scripts;
        m_firstCategoryReplyId = replyCategoryId;
        m_hasFirstCategoryScripts = true;
        emit downloadProgress(tr("第一个分类话术下载完成，正在批量下载剩余话术..."));
        downloadAllScripts();
        return;
    }

    if (!m_databaseManager) {
        finishWithFailure(tr("处理分类话术数据异常: %1").arg(tr("数据库管理器未初始化")));
        return;
    }
    // One transaction of its own when the caller holds none; a failed row is
    // skipped either way.
    const bool ownTransaction = m_databaseManager->beginTransaction();
    QString failure = writeFetchedCategoryScripts(m_localCategoryId, scripts, replyCategoryId);
    if (ownTransaction) {
        if (!failure.isEmpty()) {
            m_databaseManager->rollbackTransaction();
        } else if (!m_databaseManager->commitTransaction()) {
            qWarning() << "CloudDownloader::onCategoryScriptsDownloadFinished - 分类话术事务提交失败";
            m_databaseManager->rollbackTransaction();
            failure = tr("处理分类话术数据异常: %1").arg(tr("提交事务失败"));
        }
    }
    if (!failure.isEmpty()) {
        finishWithFailure(failure);
        return;
    }

    emit scriptsReady();
    emit downloadProgress(tr("分类话术刷新完成"));
    QList<QJsonObject> objects;
    for (const QJsonValue &value : scripts) {
        if (value.isObject())
            objects.append(value.toObject());
    }
    if (!objects.isEmpty())
        downloadScriptImagesFromList(objects);
    // Waits only for a download this refresh started itself.
    completeWhenImagesDone();
}

QString CloudDownloader::writeFetchedCategoryScripts(int localCategoryId, const QJsonArray &scripts,
                                                     int replyCategoryId)
{
    if (!m_databaseManager)
        return tr("处理分类话术数据异常: %1").arg(tr("数据库管理器未初始化"));
    try {
        const CloudRecords::ScopedStatementCache statements(m_statements, m_databaseManager->database());
        bool pendingRead = false;
        const PendingScriptUploads::Snapshot pending =
            PendingScriptUploads::take(m_databaseManager->database(), &pendingRead);
        if (!pendingRead)
            throw std::runtime_error("pending uploads unreadable");
        mergeCategoryScripts(localCategoryId, scripts, replyCategoryId);
        // Edits the cloud has not taken yet are not overwritten.
        if (!PendingScriptUploads::restore(m_databaseManager->database(), pending).ok)
            throw std::runtime_error("pending uploads not restored");
    } catch (const std::exception &e) {
        return tr("处理分类话术数据异常: %1").arg(QString::fromUtf8(e.what()));
    }
    return QString();
}
