#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "importexport/ImportRunRecord.h"
#include "importexport/ImportScript.h"
#include "importexport/UniqueLines.h"

#include <functional>
#include <memory>

#include "importexport/ProgressPacer.h"

class ApiManager;
class CustomMessageBox;
class DatabaseManager;
class QWidget;

// Brings a whole library in from a backup file, a workbook or a CSV file.
//
// The file is read into records by the readers (the records of a large file
// wait in a temporary file, ImportScripts, a block at a time in memory),
// duplicate script rows are dropped and the records are checked
// (workbooks), then the records go to the cloud group by group in pieces:
// the group's categories, 50 a request, then its scripts in file order, 200
// and at most a million characters a request, each piece's pictures (20 and
// at most 16 MiB a request) and its scripts again with their pictures, each
// request with an id the server answers once; then the frequent phrases. What the
// cloud accepted of a piece is written into the local store at once, in a
// short transaction of its own, and the store is flushed once at the end:
// what the import holds follows the piece, not the file. Nothing reaches the
// local store that the cloud did not accept, and nothing the cloud accepted
// is left out of it. While an import runs the library sync is held and the
// cloud client does not resend import requests; both are restored on every
// way out.
//
// An import is a success only when everything of the file arrived. When
// anything was left out (rows or pictures the reader could not take, records
// the cloud refused, a cloud failure after part of the file had arrived) the
// result is partial: it counts what arrived and names what did not, with its
// row where the file has rows. A file import keeps a note of its progress in
// the account's folder (ImportRunRecord), in place on the disk before each
// step acts, so that an import cut off by the end of the process, or one that
// stopped half-way, is offered again at every start until it completed.
//
// One manager serves one import, on the GUI thread; importData returns when
// the import is over. One import runs at a time: one asked for while another
// runs (from a timer or a reply handled in one of its waits) is refused.
// When the application quits during an import, every wait of it ends at
// once: no further request is sent, what the cloud took is written here and
// the note tells the next start of the import.
class ImportExportManager : public QObject
{
    Q_OBJECT

public:
    struct OperationResult
    {
        bool success = false;
        bool partial = false; // part of the file arrived: the counts say what, the message what did not
        QString message;
        int categories = 0;
        int scripts = 0;
        int frequentPhrases = 0;
        int images = 0;
        QStringList errors;
        // Records of the file the library held already (found by their cloud
        // id or their text and written onto): not counted above.
        int categoriesKnown = 0;
        int scriptsKnown = 0;
        int phrasesKnown = 0;
        // Every record of the file in the library now, new or known.
        int arrived() const
        {
            return categories + scripts + frequentPhrases + categoriesKnown + scriptsKnown + phrasesKnown;
        }
    };

    struct ImportOptions
    {
        QString filePath;
        bool overwrite = false;
    };

    static constexpr int kCategoryBatch = 50;
    static constexpr int kScriptBatch = 200;
    static constexpr int kImageBatch = 20;
    // The most bytes of pictures one upload request carries (the cloud takes
    // requests of up to 64 MiB); a picture over the picture bound (the
    // cloud's, picturebound::kMaxPictureBytes) or over this one is named
    // and not uploaded.
    static constexpr qint64 kImageBatchBytes = 16 * 1024 * 1024;
    // Scripts of one import request hold at most this much text (UTF-16 code
    // units of the texts, titles and keywords) besides the count bound.
    static constexpr qint64 kScriptBatchChars = 1000 * 1000;
    static constexpr int kPhraseMaxLength = 40;
    static constexpr int kRequestTimeoutMs = 60000;
    static constexpr int kImageTimeoutMs = 60000;

    explicit ImportExportManager(DatabaseManager *database, QObject *parent = nullptr);
    ~ImportExportManager() override;

    OperationResult importData(const ImportOptions &options, QWidget *parent);

    // The import of records already read (the file readers' output): the
    // check of workbook records when preflight is set, then the cloud phase
    // and the local write-back.
    OperationResult importRecords(const QJsonArray &categories, const QJsonArray &scripts, const QJsonArray &phrases,
                                  bool overwrite, QWidget *parent);
    void setPreflight(bool on) { m_preflight = on; }

    static QString detectFileType(const QString &path);
    // Whether an import runs now (on this thread).
    static bool importRunning();

    // Seams for tests: the cloud client (default ApiManager::instance()),
    // whether boxes are shown, the wait for one reply, and a check run in
    // place of the local commit (false: the commit fails).
    void setApiManager(ApiManager *api) { m_api = api; }
    void setShowBoxes(bool shown) { m_showBoxes = shown; }
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }
    void setImageBatchBytes(qint64 bytes) { m_imageBatchBytes = bytes; }
    void setCommitCheckForTesting(std::function<bool()> check) { m_commitCheck = std::move(check); }
    // Flushes the store's log when the write-back's checkpoint could not
    // (instead of flushToDisk, on a pool thread): the path, empty or why not.
    void setLogFlushForTesting(std::function<QString(const QString &)> flush) { m_logFlush = std::move(flush); }
    // Requests sent per endpoint during the last import (tests read batch sizes).
    QList<int> sentBatchSizes(int endpoint) const { return m_batchSizes.value(endpoint); }
    // Where the time of the last cloud phase went: the whole phase, the part
    // spent waiting for the cloud's replies, and the local write-back (its
    // pieces and the flush at the end).
    struct PhaseTimes
    {
        qint64 cloudMs = 0;
        qint64 waitMs = 0;
        qint64 writeBackMs = 0;
    };
    PhaseTimes lastPhaseTimes() const { return m_times; }

    // Reading helpers, public for tests.
    void setImportedRecords(const QJsonArray &categories, const QJsonArray &scripts, const QJsonArray &phrases);
    QJsonArray importedScripts() const { return importscripts::toJson(m_scripts); }
    void dedupeImportedScripts(QStringList &notices);
    bool runPreflightChecks(QStringList &errors) const;
    QStringList collectImportGroupKeys() const;

    // Only a bare name in the store's own form, found inside the images
    // folder, may be read for upload.
    static bool isSafeImageName(const QString &name);

public slots:
    // Gives up an import that waits for the disk to take its note (nothing
    // of the file is imported then); does nothing at any other time.
    void cancelWaitForDisk();

signals:
    // The import waits for a slow disk to take its note (true), or no
    // longer (false).
    void waitingForDisk(bool waiting);
    void operationProgress(int current, int total, const QString &message);
    void operationCompleted(const ImportExportManager::OperationResult &result);

private:
    // Rows of the file (`rows`, 0 where the file has none) that the cloud
    // stored as one script, named by `label`.
    static QString mergedScriptsNotice(const QString &label, const QList<int> &rows);
    // "3 categories, 1 script, 0 frequent phrases", and what of the file the
    // library held already when there was any.
    QString arrivedCounts() const;
    // What the cloud accepted, kept until the local write-back.
    struct AcceptedScript
    {
        QJsonObject reply;
        QJsonObject source;
        QString imageFiles;
    };

    // The import of read records: importRecords on the records the readers
    // give.
    // parent: the window of the boxes, followed through the import's waits
    // (a session's end may close it meanwhile; the boxes then stand alone).
    void runImport(const QJsonArray &categories, ImportScripts scripts, const QJsonArray &phrases, bool overwrite,
                   const QPointer<QWidget> &parent);
    void runImportGuarded(const QJsonArray &categories, ImportScripts scripts, const QJsonArray &phrases,
                          bool overwrite, const QPointer<QWidget> &parent);

    // Reading
    void leaveOutOversizedScripts();
    QString groupKeyOfCategory(const QJsonObject &category) const;
    QString groupKeyOfScript(const ImportScript &script, const QMap<int, QJsonObject> &byId) const;
    QMap<int, QJsonObject> categoriesById() const;

    // Cloud phase
    void runCloudPhase();
    int cloudPercent() const;
    // Scripts of a group (their indexes in m_scripts): their request, their
    // pictures, their request with the pictures, then their write-back.
    bool syncScriptPiece(const QList<qsizetype> &piece);
    // The end of the piece of `indexes` that starts at `from`: at most
    // kScriptBatch scripts and kScriptBatchChars of text (at least one).
    qsizetype pieceEnd(const QList<qsizetype> &indexes, qsizetype from) const;
    // A script's record as the import request carries it.
    QJsonObject requestForm(const ImportScript &script) const;
    bool syncCategoryBatch(const QJsonArray &categories);
    bool syncScriptBatch(const QJsonArray &scripts, const QMap<int, QString> &imageFiles, bool firstPass);
    bool sendImportBatch(int endpoint, const QString &listKey, const QJsonArray &items, bool isCategory,
                         const QString &stage, QJsonObject *data);
    // A piece's scripts are named by their index in m_scripts.
    bool uploadPieceImages(const QList<qsizetype> &scripts, QMap<int, QString> *imageFiles);
    bool uploadImageBatch(const QStringList &names, qsizetype *at, const QList<qsizetype> &scripts);
    bool syncPhrases();
    bool requestJson(int endpoint, const QJsonObject &body, QJsonObject *data, QString *error, int *code = nullptr);
    bool waitFor(quint64 requestId, int timeoutMs, const QString &timeoutText, QJsonObject *data, QString *error,
                 int *code);
    // Each line once; the search is in an index, not the list.
    void recordError(const QString &text);
    // The first kListedLines of a long list, then how many more there are:
    // what the user reads of it.
    static constexpr int kListedLines = 50;
    static QString listedLines(const QStringList &lines, const QString &separator = QStringLiteral("\n"));
    void recordFailure(const QString &text);
    void concludeCloudPhase();
    void noteProgress();
    // Waits until the note the import starts with is on the disk, as long
    // as the disk needs and without holding the window, telling the user
    // when the disk is slow and letting them cancel. False (the import
    // finished with why) when the disk refused the note, the user
    // cancelled or the application quits.
    bool awaitFirstNote(const QString &notePath, const QPointer<QWidget> &parent);
    // Waits until the note of the running import is on the disk: the next
    // step acts only once the note covering it is in place.
    void awaitNote();

    // Local write-back: what the cloud accepted since the last call goes into
    // the store in one transaction; false (m_localError says why) when it
    // could not, and then nothing more is sent.
    bool storeAccepted();
    // The store's side of the cloud phase: opened before the first piece (a
    // failure says why), closed after the last with the flush of what was
    // written (*unflushed: empty once it is on the disk, else why it may
    // not be); true when any piece was written.
    bool openLocalStore(QString *error);
    bool closeLocalStore(QString *unflushed);
    class LocalStore;
    std::unique_ptr<LocalStore> m_local;
    QString m_localError;

    void reportProgress(int current, int total, const QString &message);
    // Inside long loops: lets the window repaint every few dozen ms.
    void keepResponsive() const;
    void showProgressBox(QWidget *parent);
    void closeProgressBox();
    void finish(const QPointer<QWidget> &parent);

    DatabaseManager *m_database = nullptr;
    ApiManager *m_api = nullptr;
    QPointer<CustomMessageBox> m_box;
    bool m_showBoxes = true;
    int m_requestTimeoutMs = kRequestTimeoutMs;
    qint64 m_imageBatchBytes = kImageBatchBytes;
    std::function<bool()> m_commitCheck;
    std::function<QString(const QString &)> m_logFlush;

    OperationResult m_result;
    QJsonArray m_categories;
    ImportScripts m_scripts;
    QJsonArray m_phrases;
    QStringList m_notices;
    QStringList m_readerSkips; // what the file reader left out, for the result
    UniqueLines m_errorIndex;  // the lines of m_result.errors up to m_errorsIndexed
    qsizetype m_errorsIndexed = 0;
    ImportRunRecord m_run;
    bool m_completed = false;  // every step of the cloud phase ran and the write-back is on the disk
    bool m_cloudTook = false;  // the cloud accepted records of the file
    bool m_unanswered = false; // a request that stores records got no clear answer
    bool m_lastAnswered = true; // the last reply waited for was a clear answer of the cloud
    bool m_quitting = false;    // the application quits: a wait of the import ended before its reply
    bool m_preflight = true;
    QString m_importId;
    int m_batchCounter = 0;
    QMap<int, QList<int>> m_batchSizes;
    PhaseTimes m_times;
    mutable ProgressPacer m_pacer;
    qint64 m_waitNs = 0;
    // How far the cloud phase is: records sent of all, pictures uploaded,
    // and the records of the picture pass.
    int m_sentRecords = 0;
    int m_totalRecords = 0;
    int m_passDone = 0;
    int m_passTotal = 0;

    QMap<int, int> m_tempCategoryMap; // file category id -> cloud id
    QMap<int, int> m_tempScriptMap;   // file script id -> cloud id
    QMap<QString, int> m_groupCloudIdMap;
    QList<QJsonObject> m_acceptedCategories;
    QMap<int, AcceptedScript> m_acceptedScripts; // by file script id
    QList<QJsonObject> m_acceptedPhrases;
    // Of the whole import: the records the cloud accepted, and the pictures
    // uploaded or not.
    int m_categoriesDone = 0;
    int m_phrasesDone = 0;
    QSet<QString> m_uploadedImages;
    QStringList m_failedImageFiles;
    bool m_overwrite = true;
};

Q_DECLARE_METATYPE(ImportExportManager::OperationResult)
