#pragma once

#include "core/Category.h"
#include "core/FrequentPhrase.h"
#include "core/Script.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace PendingPhraseUploads {
struct Entry;
}
class DatabaseManager;
class CloudService;
class ScriptModel;
class ScriptSyncHandler;
class CategorySyncHandler;
class FrequentPhraseSyncHandler;
class CloudDownloader;
class ImageUploadService;
class ImageDownloadService;

// The one object through which the program reaches cloud synchronisation.
// It owns the downloader, the three upload handlers and the two image
// services, forwards the models' cloud writes to the handlers, and runs the
// whole-library syncs:
// - performStartupFullSync: the full download that replaces the library;
// - performSync: the download of an empty library, all scripts for a library
//   with categories but no scripts, else the incremental sync.
// A full download ends with the phrase list, merged into the local table.
//
// Every sync started here ends with exactly one of fullSyncCompleted or
// fullSyncFailed, and isSyncInProgress() is true in between.
//
// The forwarders are virtual so that tests can stand in a scripted cloud.
class SyncService : public QObject {
    Q_OBJECT
public:
    explicit SyncService(QObject *parent = nullptr);
    ~SyncService() override;

    virtual void setDatabaseManager(DatabaseManager *manager);
    virtual void setCloudService(CloudService *service);
    virtual void setScriptModel(ScriptModel *model);

    ScriptSyncHandler *scriptSyncHandler() const { return m_scriptHandler; }
    CategorySyncHandler *categorySyncHandler() const { return m_categoryHandler; }
    FrequentPhraseSyncHandler *frequentPhraseSyncHandler() const { return m_phraseHandler; }
    CloudDownloader *cloudDownloader() const { return m_downloader; }
    ImageUploadService *imageUploadService() const { return m_imageUploadService; }
    ImageDownloadService *imageDownloadService() const { return m_imageDownloadService; }

    virtual bool isSyncInProgress() const { return m_syncInProgress; }

    // The full download at start-up; false when it did not start (the reason
    // has been reported through fullSyncFailed, or a sync already runs).
    bool performStartupFullSync();
    // The ordinary sync; its road depends on what the library holds.
    void performSync();

    // Holds every sync of the process (a library import runs): a sync asked
    // for meanwhile is not started and runs once the last hold is released.
    // GUI thread only.
    static void holdSyncs();
    static void releaseSyncs();
    static bool syncsHeld();

    // Script writes.
    virtual bool syncScriptToCloud(const Script &script);
    virtual bool saveScriptToCloud(const Script &script);
    virtual void deleteScriptFromCloud(int localId, int cloudId);

    // Category and group writes.
    virtual bool saveCategoryToCloud(const Category &category);
    virtual bool syncCategoryToCloud(const Category &category);
    virtual bool saveCategoryGroupToCloud(const CategoryGroup &group);
    virtual bool deleteCategoryGroupFromCloud(int localId, int cloudId);
    virtual bool deleteCategoryFromCloud(int localId, int cloudId);
    virtual bool moveCategoryInCloud(int localId, int cloudId, int offset);

    // Image uploads of a script.
    virtual bool uploadScriptImages(const Script &script, const QStringList &imageFiles);

signals:
    void fullSyncStarted();
    void fullSyncCompleted();
    void fullSyncFailed(const QString &error);
    void fullSyncProgress(const QString &message);
    void imageUploadProgress(int current, int total, const QString &fileName);
    void categoriesUpdated();
    void scriptsUpdated();
    void frequentPhrasesUpdated();
    // The incremental road failed too often in a row: this sync downloads
    // the whole library instead. message is the text to show the user.
    void libraryRefreshStarted(const QString &message);
    // Local script edits the cloud has still not taken after several
    // retries; they stay in the library and are retried at every sync.
    void pendingUploadsFailing(int count, const QString &message);

protected:
    // Tests may replace the handlers with scripted ones; the service takes
    // ownership of handlers given here.
    void setHandlers(ScriptSyncHandler *scripts, CategorySyncHandler *categories,
                     FrequentPhraseSyncHandler *phrases);

    DatabaseManager *m_databaseManager = nullptr;
    CloudService *m_cloudService = nullptr;
    ScriptSyncHandler *m_scriptHandler = nullptr;
    CategorySyncHandler *m_categoryHandler = nullptr;
    FrequentPhraseSyncHandler *m_phraseHandler = nullptr;
    bool m_syncInProgress = false;

public:
    // Incremental syncs that may fail in a row before the next sync takes
    // the full download instead (a row that can never be written would
    // otherwise fail every later incremental sync the same way).
    static constexpr int kIncrementalFailuresBeforeRefresh = 3;
    int consecutiveIncrementalFailures() const { return m_incrementalFailures; }
    // Failed retries of one local edit after which the user is told.
    static constexpr int kPendingRetriesBeforeNotice = 3;

private:
    enum class Road { None, Incremental, Refresh };
    Road m_road = Road::None;
    int m_incrementalFailures = 0;

private slots:
    void onCategoriesReady();
    void onScriptsReady();
    void onDownloadProgress(const QString &message);
    void onCloudDownloadCompleted();
    void onCloudDownloadFailed(const QString &error);
    void onFrequentPhraseDownloadCompleted(qint64 requestId, bool success, const QList<FrequentPhrase> &phrases,
                                           const QString &syncTime, const QString &errorMessage);

private:
    void endSyncCompleted();
    void endSyncFailed(const QString &error);
    // The downloaded phrase list into frequent_phrases; the error text, or
    // empty when merged.
    QString mergeFrequentPhrases(const QList<FrequentPhrase> &phrases);
    // Sends the local script edits the cloud has not taken yet, before a
    // download; false when the account changed meanwhile.
    bool retryPendingUploads();
    bool readPendingScript(int scriptId, Script *script) const;
    // Sends the phrase saves still marked pending (one after another, each
    // waited for); stops at the first that fails. False when the account
    // changed meanwhile.
    bool retryPendingPhrases();
    bool sendPendingPhraseDelete(const PendingPhraseUploads::Entry &entry);
    // Sends one phrase save and waits for its answer into *answer.
    bool sendPendingPhraseSave(const FrequentPhrase &phrase, FrequentPhrase *answer);
    bool sendPendingPhraseOrder();

    QPointer<ScriptModel> m_scriptModel;

    CloudDownloader *m_downloader = nullptr;
    ImageUploadService *m_imageUploadService = nullptr;
    ImageDownloadService *m_imageDownloadService = nullptr;
    bool m_emptyLibraryDownload = false;
    bool m_phraseDownloadPending = false;
    // The phrase download this sync waits for (request id -1 until known).
    bool m_awaitingPhrases = false;
    qint64 m_phraseRequestId = -1;
};
