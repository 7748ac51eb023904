#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QNetworkReply;
class QTimer;

// Downloads the pictures that scripts name and that the user's images folder
// lacks, and stores them there under their own names.
//
// Contract the synchronisation relies on:
// - collectScriptImageFiles(scripts) gathers the names listed under
//   "image_files" of the script objects ("|"-joined text, an array of names,
//   or an object whose "files" array holds them) and starts the download of
//   the missing ones. When nothing is missing and no download runs it emits
//   imageDownloadCompleted() before it returns.
// - isDownloading() is true while a download runs (whoever started it); it is
//   cleared before imageDownloadCompleted() or imageDownloadFailed() is
//   emitted, and failedImageCount() then still tells how many images of that
//   download failed or are missing in the cloud.
// - Everything runs on the GUI thread but the reading of a ZIP archive and
//   the writes of the pictures, which a pool thread does while the GUI
//   thread's events other than user input go on; a run dropped meanwhile is
//   not told of them.
//
// One run, one end signal. A download asked for while a run of the same kind
// is under way joins that run (its names are added; a name already in the run
// is not fetched again), and the run's single end signal answers both; a
// download of another kind waits until the running one has ended. No run is
// ever dropped without its end signal.
//
// Bytes are stored only when they are a JPEG, PNG or WebP picture no larger
// than maxImageBytes() whose MD5 digest is the name's, so a wrong or hostile
// reply never lands in the images folder. ZIP archives are read in memory:
// only top-level entries with requested image names are taken, within limits
// on entry count, entry size and total size; every other entry is refused and
// listed in refusedArchiveEntries().
//
// Modes: the concurrent mode (up to 5 requests in flight, after resolving the
// server paths in chunks of 200) serves downloadImages and
// collectScriptImageFiles; the ZIP batches, the sequential mode and the
// blocking single download are further ways to fetch files.
class ImageDownloadService : public QObject {
    Q_OBJECT
public:
    // Bookkeeping of the current (or last) run.
    struct DownloadState {
        QStringList requestedFiles;   // the names of the run, once each, invalid ones included
        QStringList downloadedFiles;  // stored, or found already present
        QStringList failedFiles;      // failed, missing in the cloud, or invalid
        int totalCount = 0;
        int completedCount = 0;
        bool finished = false;
        QString errorMessage;
        void clear();
    };

    // What a ZIP archive held, once read and checked.
    struct ArchiveContents {
        struct Image {
            QString name;             // the requested spelling of the name
            QByteArray data;
        };
        QList<Image> images;          // accepted pictures, in archive order
        QStringList rejectedImages;   // requested names whose entry failed a check
        QStringList refused;          // "entry name: reason" for every refused entry
        QByteArray report;            // "download_report.json", when present
        QByteArray stats;             // "download_stats.json", when present
        bool hasReport = false;
        bool hasStats = false;
    };

    explicit ImageDownloadService(QObject *parent = nullptr);
    ~ImageDownloadService() override;

    // ---- Entries ----
    bool downloadImages(const QStringList &fileNames);
    bool downloadMissingImages(const QStringList &fileNames);
    virtual bool collectScriptImageFiles(const QList<QJsonObject> &scripts);
    QStringList validateAndGetMissingImages(const QStringList &fileNames, int *existingCount = nullptr) const;
    bool downloadImagesConcurrent(const QStringList &fileNames);
    // Fetches one file and returns when it is stored or has failed.
    bool downloadSingleImage(const QString &fileName);
    bool downloadImagesBatch(const QStringList &fileNames);
    bool downloadImagesInBatches(const QStringList &fileNames);
    // Fetches the names one at a time under a 120 s limit per request.
    bool downloadImagesSequentially(const QStringList &fileNames);
    // Drops the run under way without its end signal (and any waiting runs).
    void resetDownloadState();

    virtual bool isDownloading() const { return m_isDownloading; }
    // Downloads of the concurrent run: requests out now, names still waiting.
    int activeDownloadCount() const { return static_cast<int>(m_activeReplies.size()); }
    int pendingDownloadCount() const { return static_cast<int>(m_pendingQueue.size()); }
    virtual int failedImageCount() const { return m_failedImageCount; }
    const DownloadState &downloadState() const { return m_state; }
    // Entries of the last ZIP archive that were not stored, with the reason.
    QStringList refusedArchiveEntries() const { return m_refusedEntries; }

    // ---- Names, data and URLs ----
    static bool isValidImageFileName(const QString &fileName);
    static bool isSupportedImageData(const QByteArray &data);
    // Whether the MD5 digest of data is the digest part of fileName.
    static bool matchesImageDigest(const QByteArray &data, const QString &fileName);
    QString buildImageDownloadUrl(const QString &fileName) const;
    static QString normalizeUploadRelativePath(const QString &pathOrUrl);
    QString buildStaticDownloadUrl(const QString &path) const;
    static QString parseImageMetaRelativeUrl(const QString &fileName, const QByteArray &body);
    // Reads a resolve-paths reply into the path cache: the server paths of
    // names, and the names it reports missing or invalid. False when the
    // reply is not a successful one.
    bool applyResolvePathsResponse(const QByteArray &body);

    // ---- ZIP archives ----
    // Reads an archive and stores its pictures (see processExtractedFiles).
    // False when the archive cannot be read or breaks the limits as a whole.
    bool extractZipFile(const QByteArray &zipData);
    // Reads and checks an archive without storing anything.
    bool readArchive(const QByteArray &zipData, const QStringList &requested, ArchiveContents *contents) const;
    // readArchive with the picture size limit given: any thread.
    static bool readArchiveWithin(const QByteArray &zipData, const QStringList &requested, qint64 maxImageBytes,
                                  ArchiveContents *contents);
    bool processExtractedFiles(const ArchiveContents &contents);
    static QJsonObject parseDownloadReport(const QByteArray &json);

    // ---- Limits and test seams ----
    qint64 maxImageBytes() const { return m_maxImageBytes; }
    void setMaxImageBytes(qint64 bytes);
    // Scales every wait and time limit of the service; 1.0 in the program.
    void setTimeScale(double scale);

    static constexpr int kMaxConcurrentDownloads = 5;
    static constexpr int kResolveChunkSize = 200;
    static constexpr int kZipBatchSize = 30;
    static constexpr int kTransferTimeoutMs = 90000;
    static constexpr int kResolveWatchdogMs = 120000;
    static constexpr int kSequentialTimeoutMs = 120000;
    static constexpr int kZipIdleTimeoutMs = 90000;
    static constexpr int kZipAbsoluteLimitMs = 600000;
    static constexpr qint64 kDefaultMaxImageBytes = 20ll * 1024 * 1024;
    static constexpr int kMaxArchiveEntries = 64;
    static constexpr qint64 kMaxArchiveBytes = 256ll * 1024 * 1024;
    static constexpr qint64 kMaxArchiveTotalBytes = 512ll * 1024 * 1024;
    static constexpr qint64 kMaxReportBytes = 1024 * 1024;

signals:
    void imageDownloadProgress(int current, int total, const QString &message);
    void imageDownloadCompleted();
    void imageDownloadFailed(const QString &error);
    void singleImageDownloaded(const QString &fileName, bool success);

public slots:
    // Reply handler of the sequential mode.
    void onNetworkReplyFinished();

protected:
    bool m_isDownloading = false;
    int m_failedImageCount = 0;

private:
    enum class RunKind { None, Concurrent, Sequential, ZipSingle, ZipSequence };
    struct QueuedRun {
        RunKind kind;
        QStringList names;
    };

    // Runs
    void beginRun(RunKind kind);
    // Adds names not yet in the run; invalid ones go to failedFiles. Returns
    // the new valid names.
    QStringList addNamesToRun(const QStringList &names, const char *logPrefix);
    void queueRun(RunKind kind, const QStringList &names);
    void startNextQueuedRun();
    void finishRun();
    void resetCachesOnUserChange();
    void rememberResolvedPath(const QString &fileName, const QString &path);
    void markFilesMissing(const QJsonArray &names);
    void abortResolvePaths();
    void releaseReply(QNetworkReply *reply);
    void cancelDownload();
    int userId() const;
    QString guessedPath(const QString &fileName) const;
    int scaled(int ms) const;
    // Good bytes: status 2xx, at least 12 bytes of picture within the size
    // limit whose digest is the name's. Sets *why when they are not.
    bool isGoodImageReply(int status, const QByteArray &data, const QString &fileName, QString *why) const;
    QNetworkReply *sendImageRequest(const QString &url, const QString &fileName, bool meta);
    // What a finished image request (of the concurrent or sequential mode)
    // delivered; the request is released once read.
    struct FinishedImageReply {
        QString phase;   // "staticCached", "staticDirect", "meta" or "static"
        bool tooLarge = false;
        int status = 0;
        QByteArray body;   // empty after a network error
        QString error;     // empty without a network error
    };
    FinishedImageReply takeImageReply(QNetworkReply *reply);
    void watchSize(QNetworkReply *reply);

    // Shared by the modes
    // Stores one downloaded picture, written off the GUI thread (its events
    // other than user input go on meanwhile); whether it was stored.
    static bool storeDownloadedImage(const QByteArray &data, const QString &fileName);
    // The answer to a request without names.
    bool answerEmptyRequest();
    // The one end signal of a finished run: completed when nothing failed or
    // something arrived (failures logged after logPrefix), else failed with
    // failureFormat (its %1 is the number of failed names).
    void reportRunEnd(const QString &failureFormat, const QString &logPrefix);
    // Ends every request of the run and makes its late callbacks stale.
    void dropRunRequests();
    // Starts the next queued run from the event loop (once).
    void scheduleQueuedRun();
    // Blocks (without user input) until the reply finishes or the limit
    // passes; an expired reply is aborted.
    void waitForReplyOrLimit(QNetworkReply *reply, int limitMs);

    // Concurrent mode
    void startConcurrentRun(const QStringList &fileNames);
    // The names whose server path is neither cached nor known to be missing
    // (for the current user: the caches are dropped after a user change).
    QStringList namesToResolve(const QStringList &fileNames);
    void startResolvePaths(const QStringList &fileNames);
    void sendNextResolveChunk();
    void onResolvePathsChunkFinished(QNetworkReply *reply);
    void onResolvePathsTimeout();
    bool isResolving() const;
    void dispatchConcurrentDownloads();
    void startConcurrentStaticRequest(const QString &fileName, const QString &url, const QString &phase,
                                      bool failThroughFinish);
    void startConcurrentMetaRequest(const QString &fileName, bool failThroughFinish);
    void onConcurrentDownloadFinished(const QString &fileName, QNetworkReply *reply);
    void finishConcurrentItem(const QString &fileName, bool success, const QString &error);
    void failWithoutRequest(const QString &fileName);
    void checkConcurrentDownloadCompletion();

    // Sequential mode
    void processNextImage();
    void downloadCurrentImage(const QString &fileName);
    void startSequentialRequest(const QString &url, const QString &phase, bool meta);
    void requestMetaFallback(const QString &fileName);
    void handleDownloadSuccess(const QString &fileName, const QByteArray &data);
    void handleDownloadFailure(const QString &fileName, const QString &error);
    void completeDownload();
    void onDownloadTimeout();

    // Blocking single download
    void prefetchResolvedUploadPathsSync(const QStringList &fileNames);
    QByteArray waitForReplyData(QNetworkReply *reply, bool imageRequired, const QString &fileName);

    // ZIP batches
    bool startZipSingle(const QStringList &fileNames);
    bool startZipSequence(const QStringList &fileNames);
    bool runCurrentBatch();
    bool downloadSingleBatch(const QStringList &batch);
    bool advanceToNextBatch(bool previousSucceeded);
    QNetworkReply *sendBatchDownloadRequest(const QJsonObject &body, const QMap<QString, QString> &headers);
    void connectZipReply(QNetworkReply *reply, bool sequence);
    void onZipDataReady(QNetworkReply *reply, bool sequence);
    // What a finished ZIP request delivered, read before the request is
    // released.
    struct FinishedZipReply {
        int status = 0;
        QString contentType;
        qint64 length = 0;
        bool transportError = false;
        QString errorText;
        QByteArray bytes;
    };
    // False (and the reply dropped) for a reply that is not the current one;
    // else reads it into *taken, stops the batch watch and releases it.
    bool takeFinishedZipReply(QNetworkReply *reply, FinishedZipReply *taken);
    void onBatchReplyFinished(QNetworkReply *reply);
    void onSingleBatchFinished(QNetworkReply *reply);
    void completeBatchFromZip();
    void handleBatchDownloadFailure(const QString &error);
    void endZipSequence();
    void applyDownloadReport(const QJsonObject &report);
    void logBadRequestBody(const QByteArray &body, const QString &prefix);
    void detachZipReply();

    QTimer *m_timeoutTimer = nullptr;
    QStringList m_pendingQueue;
    QString m_currentFileName;
    QMap<QString, QNetworkReply *> m_activeReplies;
    int m_maxConcurrentDownloads = kMaxConcurrentDownloads;
    int m_concurrentWrites = 0;   // pictures of the concurrent mode being written
    QHash<QString, QString> m_resolvedPathCache;
    int m_cacheUserId = 0;
    QSet<QString> m_knownMissingFiles;
    QNetworkReply *m_resolveReply = nullptr;
    QList<QStringList> m_resolveChunkQueue;
    QTimer *m_resolveTimer = nullptr;
    QList<QStringList> m_batches;
    int m_currentBatchIndex = 0;
    QStringList m_currentBatchFiles;
    DownloadState m_state;
    QNetworkReply *m_currentReply = nullptr;
    QByteArray m_zipBuffer;
    int m_readChunkCount = 0;
    qint64 m_lastProgressEmitMs = 0;
    qint64 m_batchStartMs = 0;

    RunKind m_runKind = RunKind::None;
    quint64 m_runGeneration = 0;
    QSet<QString> m_runNames;          // every name of the run, for de-duplication
    QList<QueuedRun> m_queuedRuns;
    bool m_queuedStartScheduled = false;
    int m_batchesSucceeded = 0;
    QStringList m_refusedEntries;
    bool m_blockingBusy = false;
    qint64 m_maxImageBytes = kDefaultMaxImageBytes;
    double m_timeScale = 1.0;
};
