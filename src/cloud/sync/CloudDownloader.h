#pragma once

#include "core/JsonListReader.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>

class ApiManager;
class DatabaseManager;
class ImageDownloadService;

namespace CloudRecords {
class StatementCache;
}

// Fills and refreshes the local library from the cloud account. It runs one
// job at a time, told apart by its state:
// - the full download: category groups, categories, the first category's
//   scripts, all scripts, their images and the confirmation to the server;
// - the category refresh: the scripts of one category, merged into it;
// - the incremental sync: the change set the server keeps for this device,
//   applied in one transaction and then confirmed.
//
// Nothing lost: a full download first fetches everything it needs and only
// then writes, clearing the library (for a rebuild) and writing the new rows
// in one transaction; a failed fetch or write leaves the library exactly as it
// was. Once the rows are committed they stay, also when the confirmation
// fails afterwards.
//
// Every job ends with exactly one of downloadCompleted or downloadFailed, and
// every end returns the downloader to idle. A start that is refused because
// another job runs returns false and emits nothing.
//
// One request, one reply: each job waits for the outcome of the request it
// sent (by the API client's request identity); replies to other requests of
// the same endpoint, and late replies of a job that has ended, change nothing.
//
// GUI thread only. The full download's write runs on a worker thread with a
// connection of its own; the other writes use the main database connection.
// The incremental sync reads its change set's scripts on a worker thread and
// applies the change set on the GUI thread in short parts, each in a
// transaction of its own, so that the window keeps answering meanwhile.
class CloudDownloader : public QObject {
    Q_OBJECT
public:
    enum State { Idle = 0, FullDownload = 1, CategoryRefresh = 2, IncrementalSync = 3 };
    Q_ENUM(State)

    explicit CloudDownloader(QObject *parent = nullptr);
    ~CloudDownloader() override;

    void setDatabaseManager(DatabaseManager *manager) { m_databaseManager = manager; }
    void setImageDownloadService(ImageDownloadService *service);
    // The API client to use; ApiManager::instance() unless set.
    void setApiManager(ApiManager *api) { m_api = api; }

    int state() const { return m_state; }
    // Stores the value without any check (the facade uses it to enter the
    // full download before downloadAllScripts).
    void setState(int state) { m_state = state; }
    QString stateText() const { return stateText(m_state); }
    static QString stateText(int state);

    // The full download at start-up: groups, categories, scripts, replacing
    // the local library. False (nothing emitted) when another job runs.
    bool startFullDownload();
    // The download of a library without categories: the groups first when no
    // local group has a cloud id, then categories and scripts, added to the
    // library. False (nothing emitted) during a refresh or incremental sync.
    bool downloadCategories();
    // All scripts, added to the categories the library holds. False (nothing
    // emitted) during a refresh or incremental sync.
    bool downloadAllScripts();

    // The scripts of one cloud category merged into a local category:
    // missing ones inserted, changed ones ("updated_at" differs) overwritten,
    // none deleted. False (nothing emitted) when another job runs.
    bool refreshCategoryScripts(int cloudCategoryId, int localCategoryId);
    // Writes the scripts of one cloud category that the caller fetched
    // itself (GET scripts?category_id=...; replyCategoryId is the reply's
    // "category_id") into a local category, as the category refresh merges
    // them, inside the caller's transaction on the main connection. No
    // request, no signal, no images. Empty on success, else the failure.
    QString writeFetchedCategoryScripts(int localCategoryId, const QJsonArray &scripts, int replyCategoryId);

    // The change set of this device, applied and confirmed. False (nothing
    // emitted) when another job runs.
    bool startIncrementalSync();

    // Asks the image download service for the images of the script objects.
    void downloadScriptImages(const QJsonArray &scripts);
    void downloadScriptImagesFromList(const QList<QJsonObject> &scripts);

    // Back to idle: drops the job's data, its image-service connections and
    // its awaited reply. Emits nothing.
    void resetState();
    void disconnectImageDownloadSignals();

signals:
    void categoriesReady();
    void scriptsReady();
    void frequentPhrasesReady();
    void downloadCompleted();
    void downloadFailed(const QString &error);
    void downloadProgress(const QString &message);

private slots:
    void onCategoriesDownloadFinished(int httpStatus, const QJsonObject &data, const QString &error);
    void onCategoryGroupsDownloadFinished(int httpStatus, const QJsonObject &data, const QString &error);
    void onScriptsDownloadFinished(int httpStatus, const QJsonObject &data, const QString &error);
    void onCategoryScriptsDownloadFinished(int httpStatus, const QJsonObject &data, const QString &error);
    void onIncrementalDownloadRequestFinished(int httpStatus, const QJsonObject &data, const QString &error);
    void onSyncCompleteFinished(int httpStatus, const QJsonObject &data, const QString &error);
    void onIncrementalSyncCompleteFinished(int httpStatus, const QJsonObject &data, const QString &error);
    void onImageDownloadProgress(int current, int total, const QString &message);
    void onImageDownloadCompleted();
    void onImageDownloadFailed(const QString &error);

private:
    using ReplySlot = void (CloudDownloader::*)(int, const QJsonObject &, const QString &);

    ApiManager *api() const;
    QString deviceId() const;
    void warnIfNoToken() const;
    // Sends one request of the running job; its outcome, and only its, reaches
    // the slot (status -1 when it could not be sent).
    // With a listPath the reply's array there comes as its text
    // (m_replyListText, m_replyListSpan) where the API client could read it
    // that way.
    void sendJobRequest(int endpoint, int method, const QMap<QString, QString> &query, ReplySlot slot,
                        const QList<QByteArray> &listPath = {});

    void clearJobData();
    void finishWithFailure(const QString &error);
    void finishWithSuccess();
    // Ends a job whose rows are committed: waits for the images this job
    // requested, else completes at once.
    void completeWhenImagesDone();

    // The log lines and failure text of one list download.
    struct ListReplyTexts {
        const char *httpFailedLine;   // followed by the status and the error
        QString httpFailedText;       // reported when the error is empty
        const char *invalidLine;
    };
    // Reads a full-download list reply into *payload and *items; a refused
    // request or a reply without the list ends the job as failed (false).
    bool acceptListReply(int httpStatus, const QJsonObject &data, const QString &error, const ListReplyTexts &texts,
                         QJsonObject *payload, QJsonArray *items);

    // Full download.
    // A step of the full download that may also start it: false during a
    // refresh or incremental sync (logged as busyLineStart, the state text and
    // busyLineEnd); an idle downloader enters the full download.
    bool joinFullDownload(const char *busyLineStart, const char *busyLineEnd);
    void downloadCategoryGroups();
    void fetchFirstCategoryScripts(int cloudCategoryId);
    // Writes what the job fetched in one transaction on a worker thread;
    // the rest of the job goes on when it has ended.
    void writeFullDownload(bool confirmAfterwards);
    // After the committed write: the ready signals, images, confirmation.
    void finishFullDownloadWrite(bool confirmAfterwards, int writtenScripts);
    void confirmFullSyncComplete();

    // The category refresh's merge (inside the caller's transaction).
    int mergeCategoryScripts(int localCategoryId, const QJsonArray &scripts, int replyCategoryId);
    bool hasSyncedCategoryGroups();

    // Incremental sync.
    void sendIncrementalDownloadRequest();
    void processIncrementalData(const QJsonObject &changeSet);
    // The apply of a change set in parts (CloudDownloaderIncremental.cpp).
    struct IncrementalApply;
    void scheduleIncrementalPart(int delayMs = 0);
    void applyIncrementalPart();
    void readIncrementalScripts();
    void failIncrementalApply(const QString &error);
    void finishIncrementalApply();
    // Ends the apply under way, if any: its reading worker is told to stop
    // and waited for.
    void stopIncrementalApply();
    void confirmIncrementalSyncComplete();
    // The local writes since the change set was asked for (LocalEditWatch),
    // recorded on this connection of the store while a sync runs.
    void endLocalEditWatch();
    QString m_editWatchConnection;

    void connectImageDownloadSignals();

    DatabaseManager *m_databaseManager = nullptr;
    QPointer<ImageDownloadService> m_imageDownloadService;
    ApiManager *m_api = nullptr;

    int m_state = Idle;
    bool m_rebuild = false;              // this full download replaces the library
    bool m_categoriesDownloaded = false;
    bool m_scriptsDownloaded = false;
    bool m_groupsDownloaded = false;
    bool m_completeAfterImages = false;
    int m_localCategoryId = -1;
    QSet<int> m_downloadedCategoryIds;

    // What the full download has fetched and not yet written.
    bool m_hasGroups = false;
    QJsonArray m_groups;
    bool m_hasCategories = false;
    QJsonArray m_categories;
    int m_firstCategoryCloudId = 0;
    bool m_hasFirstCategoryScripts = false;
    QJsonArray m_firstCategoryScripts;
    int m_firstCategoryReplyId = 0;
    bool m_hasScripts = false;
    QJsonArray m_scripts;
    // The all-scripts list as reply text (when the client left it unparsed),
    // handed to the writer; and what the image download reads of it.
    QByteArray m_scriptListText;
    JsonListReader::Span m_scriptListSpan;
    QList<QJsonObject> m_imageScripts;
    // The unparsed list of the reply just delivered.
    QByteArray m_replyListText;
    JsonListReader::Span m_replyListSpan;

    // The reply the running job waits for; a new request or the end of the
    // job makes older outcomes stale.
    quint64 m_awaitToken = 0;
    bool m_awaiting = false;

    // Image download started by this job and still running.
    bool m_awaitingImages = false;
    QList<QMetaObject::Connection> m_imageConnections;

    CloudRecords::StatementCache *m_statements = nullptr;

    std::shared_ptr<IncrementalApply> m_incremental;
};
