#pragma once

#include "storage/PictureBound.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "importexport/XLSXImporter.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DatabaseManager;
class QThread;

struct BackupOperationResult
{
    bool success = false;
    QString message;
    int categoryCount = 0;
    int scriptCount = 0;
    int frequentPhraseCount = 0;
    int imageCount = 0;
    QStringList errors;
};

// The program's own backup file: one SQLite database with the tables
// categories, scripts, images (the bytes of every referenced picture) and
// frequent_phrases.
//
// The export writes a temporary file beside the target in one transaction
// and puts it in the target's place only when everything was written, so a
// failed export leaves an earlier file as it was. The temporary file
// (".<backup name>.<12 hex digits>.part", with SQLite's "-journal") is held
// under a lock file ("….part.lock") while the export runs; the files of an
// export that was ended from outside are removed by the next export into the
// same folder, and at the next start (the folders of earlier exports are
// remembered). The import opens the file
// read-only, reads its tables into records for the import engine and
// restores the pictures into the user's image store; picture names are
// accepted only in the store's own form and pictures only when they decode.
//
// One handler serves one operation on the caller's thread. Its connection
// is closed when the operation returns and leaves the registry half a
// second later (the event loop must run).
class TivraBackupHandler
{
    Q_DECLARE_TR_FUNCTIONS(TivraBackupHandler)

public:
    using ProgressCallback = std::function<void(int current, int total, const QString &text)>;

    struct BackupOptions
    {
        QString filePath;
        QList<int> categoryIds; // empty: the whole library with its phrases
    };

    struct ImportOptions
    {
        QString filePath;
        QJsonArray *categoriesOut = nullptr;
        // The scripts as records (what the import takes) or in their JSON
        // form; either or both.
        ImportScripts *scriptRecordsOut = nullptr;
        QJsonArray *scriptsOut = nullptr;
        QJsonArray *phrasesOut = nullptr;
        QStringList *importedImagesOut = nullptr;
    };

    // Limits of what a backup may hold.
    static constexpr int kMaxRowsPerTable = 1000000;
    // A larger picture is told and left out of the scripts: the cloud would
    // refuse it.
    static constexpr qint64 kMaxImageBytes = picturebound::kMaxPictureBytes;

    explicit TivraBackupHandler(DatabaseManager *manager);
    ~TivraBackupHandler();
    TivraBackupHandler(const TivraBackupHandler &) = delete;
    TivraBackupHandler &operator=(const TivraBackupHandler &) = delete;

    void setProgressCallback(const ProgressCallback &callback);
    QString connectionName() const { return m_connectionName; }

    BackupOperationResult exportBackup(const BackupOptions &options);
    BackupOperationResult importBackup(const ImportOptions &options);

    // Whether the file is a backup this program can read: the tables it
    // reads are plain tables (why not, when `why` is given and there is a
    // reason beyond "not such a file").
    static bool validateBackupFile(const QString &path, QString *why = nullptr);
    static bool containsOtherTeamData(int teamId, const QJsonArray &records);
    // The SQL of the four tables, in the order the export creates them.
    static QStringList tableStatements();

    // Removes the temporary files of exports into folder that no running
    // export holds (matched by their exact name form only); returns how many
    // files went.
    static int removeStaleExportFiles(const QString &folder);
    // The same in every folder an earlier export wrote to.
    static int removeStaleExportFilesOfEarlierExports();

    // For tests: told of the import's steps on the thread that reads the
    // file ("categories", "scripts": the step begins; "pictures": the
    // second picture, one is restored already) and, on
    // the handler's own thread, "stop" when the application's quit asked
    // the reading to stop.
    static void setReaderObserverForTesting(std::function<void(const QString &step)> observer);

private:
    void report(int current, const QString &text);
    static void releaseConnection(const QString &name);
    static void observeReader(const QString &step);
    // Runs `work` on the thread that reads the file being imported (every
    // statement on it runs there) and waits for it in the event loop; what
    // it reports meanwhile reaches the progress callback from here. The
    // wait returns only once the work has ended: when the application quits
    // meanwhile, the reading is asked to stop (requestStop) and waited for.
    // Once stopped, later work is skipped, unless it must run anyway (the
    // connection's close).
    void onReader(const std::function<void()> &work, bool evenWhenStopped = false);
    void requestStop();
    bool stopping() const { return m_stopping.load(); }
    void forwardReport();

    QJsonArray collectCategories(const QList<int> &ids, bool *ok);
    // Hands the scripts to `visit` one at a time (the export writes each row
    // as it is read); false when the store cannot be read (ok false) or
    // `visit` stopped.
    bool forEachScript(const QList<int> &ids, const std::function<bool(const QJsonObject &)> &visit, bool *ok);
    QJsonArray collectFrequentPhrases(bool *ok);
    bool writeRows(const QJsonArray &categories, const QList<int> &ids, const QJsonArray &phrases, bool withPhrases,
                   int *scriptCount, QSet<QString> *imageNames);
    int exportImagesToBackup(const QSet<QString> &names);

    QString quickCheck(const QString &path);
    QJsonArray readCategoriesFromBackup(bool *ok);
    // The scripts in the file's order, as the import takes them: each row
    // checked (its text counted, its team, its references) as it is read.
    ImportScripts readScriptsFromBackup(bool *ok);
    // Counts a category's or a script's text (XLSXImporter::HeldText):
    // false once the file has passed what one import holds.
    bool holdsCategoryText(const QJsonObject &category);
    bool holdsScriptText(const QJsonObject &script);
    QJsonArray readFrequentPhrasesFromBackup();
    // Names and paths from the file are data: a picture is known only by a
    // bare name of the store's form, and an attachment only by a bare file
    // name; anything else is taken out of the record and reported (a name
    // once: *reported).
    void confineReferences(QJsonObject &script, QSet<QString> *reported);
    // A script of the file being read as "category/title", and the (first
    // three) scripts that show a picture: what the user is told of a picture.
    QString scriptLabel(const QJsonObject &script) const;
    QString pictureOwners(const ImportScripts &scripts, const QString &name) const;
    bool importImagesFromBackup(ImportScripts &scripts, const ImportOptions &options);

    DatabaseManager *m_manager = nullptr;
    ProgressCallback m_progress;
    BackupOperationResult m_result;
    QString m_connectionName;
    QHash<int, QString> m_categoryNames; // of the file being read
    XLSXImporter::HeldText m_held; // the text of the file read so far
    int m_ownerTeam = 0;      // the account's team when it is its owner's (0: every row is personal)
    bool m_otherTeam = false; // a script of another team was read
    QThread *m_ownThread = nullptr;
    std::unique_ptr<QThreadPool> m_reader; // one thread, kept for the whole read
    QMutex m_reportMutex;
    std::optional<QPair<int, QString>> m_pendingReport; // reported on the reader, not yet forwarded
    std::atomic<bool> m_stopping{false}; // the application quits: the reading ends at its next step
};
