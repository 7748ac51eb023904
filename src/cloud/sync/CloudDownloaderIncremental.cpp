// The incremental sync: the change set that the server keeps for this
// device, applied and then confirmed.
//
// A change set may bring a whole library (another device imported one). Its
// scripts are read from the reply on a worker thread, each once, a thousand
// at a time; the GUI thread writes what was read in parts of a few
// milliseconds, each part in a transaction of its own, and lets the event
// loop turn between them. Each part reads the edits that the cloud has not
// taken yet and puts them back before it commits, so an edit the user saves
// between two parts is kept as one saved before the sync.
//
// An edit that the cloud took after it made the change set (saved while the
// request was under way or between two parts) is newer than the change set's
// copy of that row: the parts leave such rows as they are, and the change set
// is then not confirmed, so that the next sync brings those rows as the cloud
// has them by then (the edit, where the cloud took it).

#include "cloud/sync/CloudDownloader.h"

#include "cloud/ApiManager.h"
#include "cloud/sync/CloudDownloaderRecords.h"
#include "cloud/sync/ImageDownloadService.h"
#include "cloud/sync/IncrementalProcessor.h"
#include "storage/DatabaseManager.h"
#include "storage/LocalEditWatch.h"
#include "storage/PendingScriptUploads.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QSqlDatabase>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>
#include <utility>

bool CloudDownloader::startIncrementalSync()
{
    if (m_state != Idle) {
        qWarning().noquote() << "CloudDownloader::startIncrementalSync - 无法开始增量同步，当前状态:" << stateText();
        return false;
    }
    m_state = IncrementalSync;
    clearJobData();
    // From before the request: the cloud may take an edit after it made the
    // change set and before its reply arrives.
    endLocalEditWatch();
    if (m_databaseManager && m_databaseManager->database().isOpen()) {
        const QSqlDatabase db = m_databaseManager->database();
        if (LocalEditWatch::begin(db))
            m_editWatchConnection = db.connectionName();
    }
    sendIncrementalDownloadRequest();
    return true;
}

void CloudDownloader::endLocalEditWatch()
{
    if (m_editWatchConnection.isEmpty())
        return;
    const QString connection = std::exchange(m_editWatchConnection, QString());
    // A store closed meanwhile took the watch with it.
    if (m_databaseManager && m_databaseManager->database().connectionName() == connection)
        LocalEditWatch::end(m_databaseManager->database());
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

namespace {

// A part holds the GUI thread this long at most (past its first row)...
constexpr int kPartMs = 20;
// ...and writes at most this many rows.
constexpr int kPartRows = 2000;
// Scripts read by the worker at a time; the reading stays this far ahead of
// the apply at most, so that memory holds a few reads, not the change set.
constexpr int kScriptsPerRead = 1000;
// A part that cannot begin its transaction because another write of the
// program holds one is tried again after this long, for this long in all.
constexpr int kBusyRetryMs = 20;
constexpr int kBusyGiveUpMs = 10000;
// The next part comes on a timer, not a posted call: posted calls run
// before the window's input and timers, so parts posted one after another
// would hold it as one.
constexpr int kNextPartMs = 1;

struct ScriptRead {
    QList<ChangedScript> scripts;
    QList<QJsonObject> images;
    bool atEnd = false;
};

} // namespace

// One change set on its way into the store. The reader belongs to the worker
// while a read runs (reading is set) and to the GUI thread otherwise; the
// worker holds it and the stop flag through shared pointers, so neither can
// go while it reads.
struct CloudDownloader::IncrementalApply {
    explicit IncrementalApply(DatabaseManager *manager)
        : processor(manager)
    {
    }
    // The main connection and file the change set belongs to.
    QString connection;
    QString file;
    IncrementalProcessor processor;
    std::shared_ptr<ChangedScriptReader> reader;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    QFuture<ScriptRead> reading;
    bool readRunning = false;
    bool waitingForScripts = false;
    bool partScheduled = false;
    bool firstPart = true;
    QElapsedTimer busySince;   // valid while parts cannot begin
    QList<QJsonObject> images;
    // Change signals of the part under way, and of the committed parts.
    bool categoriesChanged = false;
    bool scriptsChanged = false;
    bool phrasesChanged = false;
    bool committedCategories = false;
    bool committedScripts = false;
    bool committedPhrases = false;
};

void CloudDownloader::processIncrementalData(const QJsonObject &changeSet)
{
    if (!m_databaseManager) {
        finishWithFailure(tr("增量数据处理失败"));
        return;
    }
    // A transaction held open on the main connection means a write of the
    // program is under way: the change set is not applied past it.
    if (!m_databaseManager->beginTransaction()) {
        qWarning() << "CloudDownloader::processIncrementalData - 无法开始增量数据数据库事务";
        finishWithFailure(tr("无法开始数据库事务"));
        return;
    }
    m_databaseManager->rollbackTransaction();

    stopIncrementalApply();
    auto job = std::make_shared<IncrementalApply>(m_databaseManager);
    job->connection = m_databaseManager->database().connectionName();
    job->file = m_databaseManager->database().databaseName();
    if (m_editWatchConnection != job->connection) {
        // Without the watch a part could write over an edit it cannot see.
        qWarning() << "CloudDownloader::processIncrementalData - 无法记录本机修改，不写入增量数据";
        finishWithFailure(tr("增量数据处理失败"));
        return;
    }
    job->processor.setImageDownloadService(m_imageDownloadService);
    // Progress texts go out as they come; the change signals wait for the
    // commit, so that no listener sees rows that a rollback takes back.
    IncrementalApply *raw = job.get();
    connect(&job->processor, &IncrementalProcessor::processingProgress, this, &CloudDownloader::downloadProgress);
    connect(&job->processor, &IncrementalProcessor::categoriesChanged, this, [raw] { raw->categoriesChanged = true; });
    connect(&job->processor, &IncrementalProcessor::scriptsChanged, this, [raw] { raw->scriptsChanged = true; });
    connect(&job->processor, &IncrementalProcessor::frequentPhrasesChanged, this,
            [raw] { raw->phrasesChanged = true; });
    // The reply text is shared with the reader, not copied; it goes when the
    // apply ends.
    job->reader = std::make_shared<ChangedScriptReader>(changeSet.value(QStringLiteral("scripts")).toArray(),
                                                        m_replyListText, m_replyListSpan);
    m_incremental = job;
    job->processor.start(changeSet, !job->reader->isEmpty());
    readIncrementalScripts();
    scheduleIncrementalPart();
}

void CloudDownloader::scheduleIncrementalPart(int delayMs)
{
    if (!m_incremental || m_incremental->partScheduled)
        return;
    m_incremental->partScheduled = true;
    const std::weak_ptr<IncrementalApply> weak = m_incremental;
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, weak] {
        const std::shared_ptr<IncrementalApply> job = weak.lock();
        if (!job || job != m_incremental)
            return;   // ended meanwhile
        job->partScheduled = false;
        applyIncrementalPart();
    });
}

void CloudDownloader::readIncrementalScripts()
{
    const std::shared_ptr<IncrementalApply> job = m_incremental;
    if (!job || job->readRunning || job->reader->atEnd()
        || job->processor.bufferedScripts() >= 2 * kScriptsPerRead)
        return;
    job->readRunning = true;
    auto *watcher = new QFutureWatcher<ScriptRead>(this);
    const std::weak_ptr<IncrementalApply> weak = job;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, weak] {
        watcher->deleteLater();
        const std::shared_ptr<IncrementalApply> job = weak.lock();
        if (!job || job != m_incremental)
            return;
        job->readRunning = false;
        ScriptRead read = job->reading.result();
        job->reading = QFuture<ScriptRead>();
        job->images.append(std::move(read.images));
        job->processor.addScripts(read.scripts);
        if (read.atEnd)
            job->processor.noMoreScripts();
        readIncrementalScripts();
        if (job->waitingForScripts) {
            job->waitingForScripts = false;
            scheduleIncrementalPart(kNextPartMs);
        }
    });
    job->reading = QtConcurrent::run([reader = job->reader, stop = job->stop] {
        ScriptRead read;
        reader->read(kScriptsPerRead, &read.scripts, &read.images, stop.get());
        read.atEnd = reader->atEnd();
        return read;
    });
    watcher->setFuture(job->reading);
}

void CloudDownloader::applyIncrementalPart()
{
    // Held here: a listener of a signal below may end the job.
    const std::shared_ptr<IncrementalApply> job = m_incremental;
    if (!job)
        return;
    const QSqlDatabase db = m_databaseManager->database();
    if (!db.isOpen() || db.connectionName() != job->connection || db.databaseName() != job->file) {
        // The account was closed or another one opened: the rest of the
        // change set is not this store's.
        qWarning() << "CloudDownloader::applyIncrementalPart - 账号的数据库已关闭，停止增量同步";
        failIncrementalApply(tr("增量数据处理失败"));
        return;
    }
    if (!m_databaseManager->beginTransaction()) {
        // Another write of the program holds the main connection's
        // transaction (it lets the event loop turn meanwhile): wait for it.
        if (job->firstPart) {
            qWarning() << "CloudDownloader::processIncrementalData - 无法开始增量数据数据库事务";
            failIncrementalApply(tr("无法开始数据库事务"));
            return;
        }
        if (!job->busySince.isValid())
            job->busySince.start();
        if (job->busySince.hasExpired(kBusyGiveUpMs)) {
            qWarning() << "CloudDownloader::applyIncrementalPart - 数据库长时间忙，无法继续增量同步";
            failIncrementalApply(tr("无法开始数据库事务"));
            return;
        }
        scheduleIncrementalPart(kBusyRetryMs);
        return;
    }
    job->busySince.invalidate();
    job->firstPart = false;
    job->categoriesChanged = job->scriptsChanged = job->phrasesChanged = false;

    IncrementalProcessor::Part part = IncrementalProcessor::Part::Failed;
    QString failure;
    try {
        // Edits the cloud has not taken yet are not overwritten: read in this
        // part's transaction, so an edit made between two parts is kept too.
        // Nor is an edit the cloud took since it made the change set: what was
        // written here since then is read in this transaction too, and what
        // the part writes itself is not taken for such an edit.
        LocalEditWatch::Edits edits;
        const bool editsRead = LocalEditWatch::take(db, &edits);
        job->processor.noteLocalEdits(edits);
        bool pendingRead = false;
        const PendingScriptUploads::Snapshot pending = PendingScriptUploads::take(db, &pendingRead);
        if (pendingRead && editsRead)
            part = job->processor.applyPart(QDeadlineTimer(kPartMs), kPartRows);
        if (part == IncrementalProcessor::Part::Failed || !PendingScriptUploads::restore(db, pending).ok
            || !LocalEditWatch::endOwnWrites(db))
            part = IncrementalProcessor::Part::Failed;
    } catch (const std::exception &e) {
        part = IncrementalProcessor::Part::Failed;
        failure = tr("处理增量数据异常: %1").arg(QString::fromUtf8(e.what()));
    }
    if (job != m_incremental) {
        // A listener of the progress ended the job: nothing of this part stays.
        m_databaseManager->rollbackTransaction();
        return;
    }
    if (part == IncrementalProcessor::Part::Failed || !m_databaseManager->commitTransaction()) {
        m_databaseManager->rollbackTransaction();
        qWarning() << "CloudDownloader::processIncrementalData - 增量数据处理失败";
        failIncrementalApply(failure.isEmpty() ? tr("增量数据处理失败") : failure);
        return;
    }
    job->committedCategories = job->committedCategories || job->categoriesChanged;
    job->committedScripts = job->committedScripts || job->scriptsChanged;
    job->committedPhrases = job->committedPhrases || job->phrasesChanged;

    switch (part) {
    case IncrementalProcessor::Part::Done:
        finishIncrementalApply();
        return;
    case IncrementalProcessor::Part::NeedScripts:
        job->waitingForScripts = true;
        readIncrementalScripts();
        return;
    default:
        readIncrementalScripts();
        scheduleIncrementalPart(kNextPartMs);
        return;
    }
}

// Listeners hear of the committed parts, then of the failure. The change set
// stays unconfirmed, so the next sync brings it again; applied again by cloud
// id, the parts written already change nothing.
void CloudDownloader::failIncrementalApply(const QString &error)
{
    const std::shared_ptr<IncrementalApply> job = m_incremental;
    stopIncrementalApply();
    if (job) {
        if (job->committedCategories)
            emit categoriesReady();
        if (job->committedScripts)
            emit scriptsReady();
        if (job->committedPhrases)
            emit frequentPhrasesReady();
    }
    finishWithFailure(error);
}

void CloudDownloader::finishIncrementalApply()
{
    const std::shared_ptr<IncrementalApply> job = m_incremental;
    stopIncrementalApply();
    const int skipped = job->processor.skippedRowCount();
    const int deferred = job->processor.deferredRowCount();
    if (job->committedCategories)
        emit categoriesReady();
    if (job->committedScripts)
        emit scriptsReady();
    if (job->committedPhrases)
        emit frequentPhrasesReady();
    if (m_state != IncrementalSync)
        return;   // a listener ended the job

    if (m_imageDownloadService)
        downloadScriptImagesFromList(job->images);
    if (m_state != IncrementalSync)
        return;

    if (skipped > 0) {
        // Confirming would tell the server that this device holds rows it
        // does not: leave the change set unconfirmed so that it comes again.
        qWarning() << "CloudDownloader::processIncrementalData - 部分增量数据未能写入本地，不确认本次同步 skipped ="
                   << skipped;
        finishWithFailure(tr("部分云端数据未能写入本地（%1 条），其余更改已保存，将在下次同步时重试").arg(skipped));
        return;
    }
    if (deferred > 0) {
        // The local copies are the newer ones; the server would take a
        // confirmation for holding its older copies.
        qWarning() << "CloudDownloader::processIncrementalData - 同步期间本机修改过的记录保留本机内容，不确认本次同步 deferred ="
                   << deferred;
        completeWhenImagesDone();
        return;
    }
    confirmIncrementalSyncComplete();
}

void CloudDownloader::stopIncrementalApply()
{
    const std::shared_ptr<IncrementalApply> job = std::move(m_incremental);
    m_incremental.reset();
    if (!job)
        return;
    job->stop->store(true);
    // The worker reads nothing of this object but what it holds itself; it
    // is still waited for, so that no read outlives its job.
    if (job->readRunning)
        job->reading.waitForFinished();
    QObject::disconnect(&job->processor, nullptr, this, nullptr);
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
