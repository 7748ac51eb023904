#include "cloud/sync/SyncService.h"

#include "cloud/CloudService.h"
#include "cloud/sync/CategorySyncHandler.h"
#include "cloud/sync/CloudDownloader.h"
#include "cloud/sync/FrequentPhraseSyncHandler.h"
#include "cloud/sync/ImageDownloadService.h"
#include "cloud/sync/ImageUploadService.h"
#include "cloud/sync/ScriptSyncHandler.h"
#include "storage/DatabaseManager.h"
#include "storage/PendingPhraseUploads.h"
#include "storage/PendingScriptUploads.h"
#include "storage/ScriptModel.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QPointer>

#include <utility>

SyncService::SyncService(QObject *parent)
    : QObject(parent)
    , m_downloader(new CloudDownloader(this))
    , m_imageUploadService(new ImageUploadService(this))
    , m_imageDownloadService(new ImageDownloadService(this))
{
    m_downloader->setImageDownloadService(m_imageDownloadService);
    connect(m_downloader, &CloudDownloader::categoriesReady, this, &SyncService::onCategoriesReady);
    connect(m_downloader, &CloudDownloader::scriptsReady, this, &SyncService::onScriptsReady);
    connect(m_downloader, &CloudDownloader::frequentPhrasesReady, this, &SyncService::frequentPhrasesUpdated);
    connect(m_downloader, &CloudDownloader::downloadCompleted, this, &SyncService::onCloudDownloadCompleted);
    connect(m_downloader, &CloudDownloader::downloadFailed, this, &SyncService::onCloudDownloadFailed);
    connect(m_downloader, &CloudDownloader::downloadProgress, this, &SyncService::onDownloadProgress);
    connect(m_imageUploadService, &ImageUploadService::imageUploadProgress, this, &SyncService::imageUploadProgress);
    setHandlers(new ScriptSyncHandler(this), new CategorySyncHandler(this), new FrequentPhraseSyncHandler(this));
}

SyncService::~SyncService() = default;

void SyncService::setHandlers(ScriptSyncHandler *scripts, CategorySyncHandler *categories,
                              FrequentPhraseSyncHandler *phrases)
{
    auto replace = [this](auto *&member, auto *handler) {
        if (member == handler)
            return;
        if (member) {
            disconnect(member, nullptr, this, nullptr);
            if (member->parent() == this)
                member->deleteLater();
        }
        member = handler;
        if (member) {
            member->setParent(this);
            member->setDatabaseManager(m_databaseManager);
            member->setCloudService(m_cloudService);
        }
    };
    replace(m_scriptHandler, scripts);
    replace(m_categoryHandler, categories);
    replace(m_phraseHandler, phrases);
    if (m_scriptHandler)
        m_scriptHandler->setImageUploadService(m_imageUploadService);
    if (m_phraseHandler)
        connect(m_phraseHandler, &FrequentPhraseSyncHandler::downloadCompleted, this,
                &SyncService::onFrequentPhraseDownloadCompleted, Qt::UniqueConnection);
}

void SyncService::setDatabaseManager(DatabaseManager *manager)
{
    m_databaseManager = manager;
    if (m_downloader)
        m_downloader->setDatabaseManager(manager);
    if (m_scriptHandler)
        m_scriptHandler->setDatabaseManager(manager);
    if (m_categoryHandler)
        m_categoryHandler->setDatabaseManager(manager);
    if (m_phraseHandler)
        m_phraseHandler->setDatabaseManager(manager);
}

void SyncService::setCloudService(CloudService *service)
{
    m_cloudService = service;
    if (m_scriptHandler)
        m_scriptHandler->setCloudService(service);
    if (m_categoryHandler)
        m_categoryHandler->setCloudService(service);
    if (m_phraseHandler)
        m_phraseHandler->setCloudService(service);
}

void SyncService::setScriptModel(ScriptModel *model)
{
    m_scriptModel = model;
    if (!m_scriptHandler) {
        qWarning() << "SyncService::setScriptModel - ScriptSyncHandler未初始化，无法设置ScriptModel";
        return;
    }
    m_scriptHandler->setScriptModel(model);
}

// ---------------------------------------------------------------------------
// Whole-library syncs

void SyncService::endSyncCompleted()
{
    if (m_road != Road::None)
        m_incrementalFailures = 0;
    m_road = Road::None;
    m_syncInProgress = false;
    m_emptyLibraryDownload = false;
    m_phraseDownloadPending = false;
    m_awaitingPhrases = false;
    emit fullSyncCompleted();
}

void SyncService::endSyncFailed(const QString &error)
{
    if (m_road == Road::Incremental)
        ++m_incrementalFailures;
    m_road = Road::None;
    m_syncInProgress = false;
    m_emptyLibraryDownload = false;
    m_phraseDownloadPending = false;
    m_awaitingPhrases = false;
    emit fullSyncFailed(error);
}

bool SyncService::performStartupFullSync()
{
    if (m_syncInProgress) {
        qWarning() << "SyncService::performStartupFullSync - 同步正在进行中，忽略重复的启动全量同步请求";
        return false;
    }
    m_phraseDownloadPending = true;
    m_syncInProgress = true;
    m_emptyLibraryDownload = false;
    emit fullSyncStarted();
    if (!m_databaseManager || !m_cloudService) {
        qWarning() << "SyncService::performStartupFullSync - 依赖组件未设置完整";
        endSyncFailed(QStringLiteral("依赖组件未初始化"));
        return false;
    }
    if (!m_cloudService->isLoggedIn()) {
        qWarning() << "SyncService::performStartupFullSync - 用户未登录，无法执行启动全量同步";
        endSyncFailed(QStringLiteral("用户未登录"));
        return false;
    }
    if (!retryPendingUploads() || !retryPendingPhrases()) {
        endSyncFailed(tr("用户已切换，操作已取消"));
        return false;
    }
    emit fullSyncProgress(QStringLiteral("正在从云端同步所有分类和话术..."));
    if (!m_downloader) {
        endSyncFailed(QStringLiteral("下载组件未初始化"));
        return false;
    }
    if (!m_downloader->startFullDownload()) {
        // Another job of the downloader runs: the refusal ends this sync.
        endSyncFailed(tr("已有下载任务在进行中，请稍后重试"));
        return false;
    }
    m_road = Road::Refresh;  // a whole download also clears a stuck change set
    return true;
}

namespace {
int g_syncHolds = 0;
QList<QPointer<SyncService>> &deferredSyncs()
{
    static QList<QPointer<SyncService>> list;
    return list;
}
} // namespace

void SyncService::holdSyncs()
{
    ++g_syncHolds;
}

void SyncService::releaseSyncs()
{
    if (g_syncHolds == 0 || --g_syncHolds > 0)
        return;
    const QList<QPointer<SyncService>> waiting = std::exchange(deferredSyncs(), {});
    for (const QPointer<SyncService> &service : waiting)
        if (service)
            QTimer::singleShot(0, service.data(), &SyncService::performSync);
}

bool SyncService::syncsHeld()
{
    return g_syncHolds > 0;
}

void SyncService::performSync()
{
    if (g_syncHolds > 0) {
        qInfo() << "SyncService::performSync - 导入进行中，同步稍后进行";
        if (!deferredSyncs().contains(this))
            deferredSyncs().append(this);
        return;
    }
    if (m_syncInProgress) {
        qWarning() << "SyncService::performSync - 同步正在进行中，忽略重复的全量同步请求";
        return;
    }
    m_syncInProgress = true;
    emit fullSyncStarted();
    if (!m_databaseManager || !m_cloudService) {
        qWarning() << "SyncService::performSync - 依赖组件未设置完整";
        endSyncFailed(QStringLiteral("依赖组件未初始化"));
        return;
    }
    m_phraseDownloadPending = false;
    if (!retryPendingUploads() || !retryPendingPhrases()) {
        endSyncFailed(tr("用户已切换，操作已取消"));
        return;
    }

    // What the library holds decides the road. When it cannot be read the
    // sync stops: taking an unreadable library for an empty one would add
    // every script a second time.
    auto countRows = [this](const char *table, qint64 *count) {
        QSqlQuery q(m_databaseManager->database());
        if (!q.exec(QStringLiteral("SELECT COUNT(1) FROM %1").arg(QLatin1String(table))) || !q.next()) {
            qWarning() << "SyncService::performSync - 统计本地数据失败:" << table << q.lastError().text();
            return false;
        }
        *count = q.value(0).toLongLong();
        return true;
    };
    qint64 categories = 0;
    qint64 scripts = 0;
    if (!countRows("categories", &categories) || !countRows("scripts", &scripts)) {
        endSyncFailed(tr("读取本地数据失败"));
        return;
    }
    if (!m_downloader) {
        endSyncFailed(QStringLiteral("下载组件未初始化"));
        return;
    }

    bool started = false;
    if (categories == 0) {
        m_phraseDownloadPending = true;
        m_emptyLibraryDownload = true;
        started = m_downloader->downloadCategories();
    } else if (scripts > 0 && m_incrementalFailures >= kIncrementalFailuresBeforeRefresh) {
        qWarning() << "SyncService::performSync - 增量同步连续失败" << m_incrementalFailures << "次，改为全量刷新";
        m_phraseDownloadPending = true;
        m_emptyLibraryDownload = false;
        emit libraryRefreshStarted(tr("增量同步多次失败，正在从云端重新下载全部数据"));
        started = m_downloader->startFullDownload();
        if (started)
            m_road = Road::Refresh;
    } else if (scripts > 0) {
        m_phraseDownloadPending = false;
        m_emptyLibraryDownload = false;
        started = m_downloader->startIncrementalSync();
        if (started)
            m_road = Road::Incremental;
    } else {
        m_emptyLibraryDownload = false;
        m_phraseDownloadPending = true;
        emit fullSyncProgress(QStringLiteral("正在下载话术..."));
        if (m_downloader->state() == CloudDownloader::Idle) {
            m_downloader->setState(CloudDownloader::FullDownload);
            started = m_downloader->downloadAllScripts();
        }
    }
    if (!started) {
        qWarning() << "SyncService::performSync - 下载组件忙，无法开始同步 state =" << m_downloader->stateText();
        endSyncFailed(tr("已有下载任务在进行中，请稍后重试"));
    }
}

// The script as the store holds it. The sync of a login has no script list
// of its own: it reads the row itself, so that an edit carried over from a
// store set aside as damaged goes out before the login's download too.
bool SyncService::readPendingScript(int scriptId, Script *script) const
{
    if (m_scriptModel) {
        *script = m_scriptModel->getScriptById(scriptId);
        return true;
    }
    QSqlQuery q(m_databaseManager->database());
    q.prepare(QStringLiteral("SELECT %1 FROM scripts WHERE id = ?").arg(ScriptModel::scriptColumns()));
    q.addBindValue(scriptId);
    if (!q.exec()) {
        qWarning() << "SyncService::readPendingScript - 读取话术失败:" << scriptId << q.lastError().text();
        return false;
    }
    *script = q.next() ? ScriptModel::scriptFromQuery(q) : Script();
    return true;
}

bool SyncService::retryPendingUploads()
{
    if (!m_databaseManager || !m_scriptHandler)
        return true;
    const QList<PendingScriptUploads::Entry> pending = PendingScriptUploads::entries(m_databaseManager->database());
    if (pending.isEmpty())
        return true;
    const int userId = m_databaseManager->currentUserId();
    int stillFailing = 0;
    for (const PendingScriptUploads::Entry &entry : pending) {
        Script script;
        if (!readPendingScript(entry.scriptId, &script))
            break;
        if (script.id < 1) {
            // Deleted locally since: nothing left to send.
            PendingScriptUploads::clear(m_databaseManager->database(), entry.scriptId);
            continue;
        }
        const bool accepted = m_scriptHandler->saveScriptToCloud(script, false);
        if (m_databaseManager->currentUserId() != userId) {
            qWarning() << "SyncService::retryPendingUploads - 等待云端期间用户已切换";
            return false;
        }
        if (accepted) {
            PendingScriptUploads::clear(m_databaseManager->database(), entry.scriptId);
            continue;
        }
        const int attempts = PendingScriptUploads::noteFailedRetry(m_databaseManager->database(), entry.scriptId,
                                                                   m_scriptHandler->lastError());
        qWarning() << "SyncService::retryPendingUploads - 本地修改仍未上传，话术ID:" << entry.scriptId
                   << "失败次数:" << attempts;
        // One failure is enough for this sync: when the cloud cannot be
        // reached every further try would wait out its time-out too. The
        // least tried go first, so a refused edit does not hold back others.
        break;
    }
    for (const PendingScriptUploads::Entry &entry : PendingScriptUploads::entries(m_databaseManager->database())) {
        if (entry.attempts >= kPendingRetriesBeforeNotice)
            ++stillFailing;
    }
    if (stillFailing > 0)
        emit pendingUploadsFailing(stillFailing,
                                   tr("%n 条话术的本地修改多次上传云端失败，已保留在本机，下次同步时会再次上传", nullptr,
                                      stillFailing));
    return true;
}

void SyncService::onCategoriesReady()
{
    emit categoriesUpdated();
}

void SyncService::onScriptsReady()
{
    emit scriptsUpdated();
}

void SyncService::onDownloadProgress(const QString &message)
{
    emit fullSyncProgress(message);
}

void SyncService::onCloudDownloadFailed(const QString &error)
{
    if (!m_syncInProgress)
        return;
    // Also a library that was empty: a failed download is not an ended sync.
    endSyncFailed(error);
}

void SyncService::onCloudDownloadCompleted()
{
    if (!m_syncInProgress)
        return;
    if (!m_phraseDownloadPending) {
        endSyncCompleted();
        return;
    }
    m_phraseDownloadPending = false;
    emit fullSyncProgress(tr("正在同步常用短语..."));
    if (!m_phraseHandler) {
        endSyncFailed(tr("同步常用短语失败：%1").arg(tr("未知错误")));
        return;
    }
    m_awaitingPhrases = true;
    m_phraseRequestId = -1;
    const bool queued = m_phraseHandler->requestDownload();
    if (!queued) {
        const QString reason = m_phraseHandler->lastError();
        endSyncFailed(tr("同步常用短语失败：%1").arg(reason.isEmpty() ? tr("未知错误") : reason));
        return;
    }
    if (m_awaitingPhrases)
        m_phraseRequestId = m_phraseHandler->lastDownloadRequestId();
}

void SyncService::onFrequentPhraseDownloadCompleted(qint64 requestId, bool success,
                                                    const QList<FrequentPhrase> &phrases, const QString &syncTime,
                                                    const QString &errorMessage)
{
    Q_UNUSED(syncTime);
    // Only the download this sync asked for (a handler that numbers its
    // downloads tells which one that is).
    if (!m_awaitingPhrases || !m_syncInProgress)
        return;
    if (m_phraseRequestId > 0 && requestId != m_phraseRequestId)
        return;
    m_awaitingPhrases = false;
    if (!success) {
        endSyncFailed(tr("同步常用短语失败：%1").arg(errorMessage.isEmpty() ? tr("未知错误") : errorMessage));
        return;
    }
    const QString error = mergeFrequentPhrases(phrases);
    if (!error.isEmpty()) {
        endSyncFailed(error);
        return;
    }
    emit frequentPhrasesUpdated();
    endSyncCompleted();
}

QString SyncService::mergeFrequentPhrases(const QList<FrequentPhrase> &phrases)
{
    if (!m_databaseManager)
        return QStringLiteral("数据库管理器未初始化");
    if (!m_databaseManager->beginTransaction())
        return QStringLiteral("无法开始常用短语数据库事务");
    const QSqlDatabase db = m_databaseManager->database();
    auto failWith = [this](const QString &text, const QSqlQuery &q) {
        qWarning() << "SyncService::mergeFrequentPhrases -" << text << q.lastError().text();
        m_databaseManager->rollbackTransaction();
        return text;
    };
    auto stamp = [](const QDateTime &t) {
        return t.isValid() ? QVariant(t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                           : QVariant(QMetaType::fromType<QString>());
    };

    const QList<int> pendingList = PendingPhraseUploads::ids(db);
    const QSet<int> pendingPhrases(pendingList.cbegin(), pendingList.cend());
    // Cloud phrases the cloud no longer lists go; phrases that have not
    // reached the cloud yet (no cloud id) stay, whatever the list holds.
    QSet<int> listed;
    for (const FrequentPhrase &p : phrases) {
        if (p.cloudId > 0)
            listed.insert(p.cloudId);
    }
    // Local rows by cloud id (frequent_phrases has no index on cloud_id: one
    // read instead of one scan per phrase).
    QHash<int, int> localByCloudId;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id, cloud_id FROM frequent_phrases WHERE cloud_id > 0 ORDER BY id")))
            return failWith(QStringLiteral("更新常用短语失败"), q);
        QList<int> gone;
        while (q.next()) {
            const int cloudId = q.value(1).toInt();
            if (!listed.contains(cloudId))
                gone.append(q.value(0).toInt());
            else if (!localByCloudId.contains(cloudId))
                localByCloudId.insert(cloudId, q.value(0).toInt());
        }
        q.finish();
        QSqlQuery del(db), detach(db);
        del.prepare(QStringLiteral("DELETE FROM frequent_phrases WHERE id = ?"));
        // A phrase changed here that the cloud has not taken yet stays, as a
        // phrase the next upload creates again.
        detach.prepare(QStringLiteral("UPDATE frequent_phrases SET cloud_id = 0 WHERE id = ?"));
        for (int id : std::as_const(gone)) {
            QSqlQuery &step = pendingPhrases.contains(id) ? detach : del;
            step.bindValue(0, id);
            if (!step.exec())
                return failWith(QStringLiteral("更新常用短语失败"), step);
        }
    }

    QSqlQuery dropLocalCopy(db), update(db), adopt(db), insert(db);
    dropLocalCopy.prepare(QStringLiteral("DELETE FROM frequent_phrases WHERE content = ? AND "
                                         "(cloud_id IS NULL OR cloud_id <= 0)"));
    // While an order made here waits for the cloud, the local order stays.
    const QString order = QStringLiteral("sort_order = CASE WHEN EXISTS (SELECT 1 FROM pending_phrase_uploads WHERE "
                                         "phrase_id = 0) THEN sort_order ELSE ? END");
    update.prepare(QStringLiteral("UPDATE frequent_phrases SET content = ?, %1, created_at = ?, "
                                  "updated_at = ? WHERE cloud_id = ?").arg(order));
    QSqlQuery updateRow(db);
    updateRow.prepare(QStringLiteral("UPDATE frequent_phrases SET content = ?, %1, created_at = ?, "
                                     "updated_at = ?, cloud_id = ? WHERE id = ?").arg(order));
    adopt.prepare(QStringLiteral("UPDATE frequent_phrases SET cloud_id = ?, sort_order = ?, created_at = ?, "
                                 "updated_at = ? WHERE content = ? AND (cloud_id IS NULL OR cloud_id <= 0)"));
    insert.prepare(QStringLiteral("INSERT INTO frequent_phrases (cloud_id, content, sort_order, created_at, "
                                  "updated_at) VALUES (?, ?, ?, ?, ?)"));
    const QList<int> deletedList = PendingPhraseUploads::deletedCloudIds(db);
    const QSet<int> deletedHere(deletedList.cbegin(), deletedList.cend());
    const QStringList unconfirmedList = PendingPhraseUploads::unconfirmedDeletedContents(db);
    const QSet<QString> unconfirmedDeletes(unconfirmedList.cbegin(), unconfirmedList.cend());
    for (const FrequentPhrase &p : phrases) {
        if (p.cloudId < 1) {
            qWarning() << "SyncService::mergeFrequentPhrases - 忽略没有云端ID的短语";
            continue;
        }
        // Deleted here; the cloud has not heard of it yet (texts are unique:
        // a phrase unknown here with the text of a create deleted before the
        // cloud answered it is that phrase).
        if (deletedHere.contains(p.cloudId)
            || (!localByCloudId.contains(p.cloudId) && unconfirmedDeletes.contains(p.content)))
            continue;
        const QVariant created = stamp(p.createdAt);
        const QVariant updated = stamp(p.updatedAt);
        if (localByCloudId.contains(p.cloudId)) {
            // A local copy of the same text that never reached the cloud is
            // this phrase: it would only block the update.
            dropLocalCopy.bindValue(0, p.content);
            if (!dropLocalCopy.exec())
                return failWith(QStringLiteral("更新常用短语失败"), dropLocalCopy);
            // By its row when known (the table has no index on cloud_id).
            const int rowId = localByCloudId.value(p.cloudId);
            // A local change the cloud has not taken yet wins until it has.
            if (rowId > 0 && pendingPhrases.contains(rowId))
                continue;
            QSqlQuery &u = rowId > 0 ? updateRow : update;
            u.bindValue(0, p.content);
            u.bindValue(1, p.sortOrder);
            u.bindValue(2, created);
            u.bindValue(3, updated);
            u.bindValue(4, p.cloudId);
            if (rowId > 0)
                u.bindValue(5, rowId);
            if (!u.exec())
                return failWith(QStringLiteral("更新常用短语失败"), u);
            continue;
        }
        // Not known by its cloud id: a local phrase of the same text takes it.
        adopt.bindValue(0, p.cloudId);
        adopt.bindValue(1, p.sortOrder);
        adopt.bindValue(2, created);
        adopt.bindValue(3, updated);
        adopt.bindValue(4, p.content);
        if (!adopt.exec())
            return failWith(QStringLiteral("更新常用短语失败"), adopt);
        if (adopt.numRowsAffected() > 0) {
            localByCloudId.insert(p.cloudId, 0);
            continue;
        }
        insert.bindValue(0, p.cloudId);
        insert.bindValue(1, p.content);
        insert.bindValue(2, p.sortOrder);
        insert.bindValue(3, created);
        insert.bindValue(4, updated);
        if (!insert.exec())
            return failWith(QStringLiteral("创建常用短语失败"), insert);
        localByCloudId.insert(p.cloudId, insert.lastInsertId().toInt());
    }
    if (!m_databaseManager->commitTransaction()) {
        qWarning() << "SyncService::mergeFrequentPhrases - 提交常用短语事务失败";
        m_databaseManager->rollbackTransaction();
        return QStringLiteral("提交常用短语事务失败");
    }
    return QString();
}

// ---------------------------------------------------------------------------
// Forwarders

bool SyncService::syncScriptToCloud(const Script &script)
{
    return m_scriptHandler && m_scriptHandler->saveScriptToCloud(script, false);
}

bool SyncService::saveScriptToCloud(const Script &script)
{
    return m_scriptHandler && m_scriptHandler->saveScriptToCloud(script, false);
}

void SyncService::deleteScriptFromCloud(int localId, int cloudId)
{
    if (m_scriptHandler)
        m_scriptHandler->deleteScriptFromCloud(localId, cloudId);
}

bool SyncService::saveCategoryToCloud(const Category &category)
{
    return m_categoryHandler && m_categoryHandler->saveCategoryToCloud(category);
}

bool SyncService::syncCategoryToCloud(const Category &category)
{
    return m_categoryHandler && m_categoryHandler->syncCategoryToCloud(category);
}

bool SyncService::saveCategoryGroupToCloud(const CategoryGroup &group)
{
    return m_categoryHandler && m_categoryHandler->saveCategoryGroupToCloud(group);
}

bool SyncService::deleteCategoryGroupFromCloud(int localId, int cloudId)
{
    return m_categoryHandler && m_categoryHandler->deleteCategoryGroupFromCloud(localId, cloudId);
}

bool SyncService::deleteCategoryFromCloud(int localId, int cloudId)
{
    return m_categoryHandler && m_categoryHandler->deleteCategoryFromCloud(localId, cloudId);
}

bool SyncService::moveCategoryInCloud(int localId, int cloudId, int offset)
{
    return m_categoryHandler && m_categoryHandler->moveCategoryInCloud(localId, cloudId, offset);
}

bool SyncService::uploadScriptImages(const Script &script, const QStringList &imageFiles)
{
    return m_imageUploadService && m_imageUploadService->uploadScriptImages(script, imageFiles);
}
