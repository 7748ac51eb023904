#pragma once

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class CustomMessageBox;
class DatabaseManager;
class SyncService;

// The export entry of the import and export page: brings the library up to
// date with the cloud first (when signed in), then hands the file to the
// backup or the workbook writer and reports the outcome with counts. Also
// answers the page's questions before an export (categories, number of
// frequent phrases) and writes the import template.
//
// The wait for the cloud is bounded: a sync that neither completes nor
// fails in time cancels the export with the sync-failure text.
class LibraryExporter : public QObject
{
    Q_OBJECT

public:
    enum Format { BackupFile = 0, Workbook = 1 };

    struct ExportOptions
    {
        int format = BackupFile;
        QList<int> categoryIds; // empty: everything
        QString filePath;
    };

    struct Result
    {
        bool success = false;
        QString message;
        int categories = 0;
        int scripts = 0;
        int frequentPhrases = 0;
        int images = 0;
        QStringList errors;
    };

    static constexpr int kDefaultSyncTimeoutMs = 120000;

    explicit LibraryExporter(DatabaseManager *database, QObject *parent = nullptr);
    ~LibraryExporter() override;

    Result exportData(const ExportOptions &options, QWidget *parent);
    QJsonArray getCategories() const;
    int countFrequentPhrases() const;
    static bool generateImportTemplate(const QString &filePath);

    // The sync service the pre-export sync uses; by default the main
    // window's. Tests put their own in its place.
    void setSyncServiceFinder(std::function<SyncService *()> finder);
    void setSyncTimeoutMs(int ms) { m_syncTimeoutMs = ms; }
    // false: no progress box (tests, or callers that show their own).
    void setShowProgressBox(bool shown) { m_showBox = shown; }

signals:
    void operationProgress(int current, int total, const QString &text);
    void operationCompleted(const LibraryExporter::Result &result);

private:
    bool syncBeforeExport();
    void reportProgress(int current, int total, const QString &text);
    static SyncService *mainWindowSyncService();

    DatabaseManager *m_database = nullptr;
    Result m_result;
    QPointer<CustomMessageBox> m_box;
    std::function<SyncService *()> m_findSync;
    int m_syncTimeoutMs = kDefaultSyncTimeoutMs;
    bool m_showBox = true;
};
