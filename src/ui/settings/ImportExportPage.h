#pragma once

#include "importexport/ImportExportManager.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;
class SyncService;

// The "导入导出" page: exports the library as a backup file or a workbook,
// imports either back, and saves the workbook import template. The page
// chooses the file, the categories and asks for confirmation; the work is
// done by LibraryExporter (exports, template) and ImportExportManager
// (imports). A team member in read-only mode can neither export nor import.
class ImportExportPage : public QWidget
{
    Q_OBJECT

public:
    explicit ImportExportPage(QWidget *parent = nullptr);

    // "Tivra_<user name without the characters files cannot carry>".
    static QString exportBaseName(const QString &userName);
    // The part of an export's file name that says what it holds.
    static QString categoryLabel(const QJsonArray &categories, const QList<int> &chosenIds);
    // ".tivra", or ".xlsx" unless the name already ends in ".xlsx" or ".csv".
    static QString withSuffix(const QString &path, bool backup);

    // Seams for tests: the file dialogs (save or open, caption, start path,
    // filter → chosen path, empty when cancelled), the confirmation before an
    // import, and the read-only test.
    using FileChooser = std::function<QString(bool save, const QString &caption, const QString &start,
                                              const QString &filter)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    void setConfirmation(std::function<bool(const QString &text)> confirm) { m_confirm = std::move(confirm); }
    void setReadOnlyCheck(std::function<bool()> check) { m_readOnly = std::move(check); }
    void setShowResultBoxes(bool shown) { m_showResultBoxes = shown; }
    // Picks categories for a workbook export; false when cancelled.
    using CategoryChooser = std::function<bool(const QJsonArray &categories, QList<int> *chosen)>;
    void setCategoryChooser(CategoryChooser chooser) { m_chooseCategories = std::move(chooser); }
    // The sync run before an export (the main window's when not set).
    void setSyncServiceFinder(std::function<SyncService *()> finder) { m_findSync = std::move(finder); }

    QPushButton *exportBackupButton() const { return m_exportBackup; }
    QPushButton *importBackupButton() const { return m_importBackup; }
    QPushButton *exportWorkbookButton() const { return m_exportWorkbook; }
    QPushButton *importWorkbookButton() const { return m_importWorkbook; }
    QPushButton *templateButton() const { return m_template; }

    // The outcome of the last operation, for tests: its text, and the title
    // of the box it was shown in (empty when no box was shown).
    QString lastMessage() const { return m_lastMessage; }
    QString lastTitle() const { return m_lastTitle; }
    // The page's status line: what a running import waits for, else empty.
    QString statusText() const;
    // What the box after an export says: the counts, where the file went and
    // what it leaves out.
    static QString exportReport(const QString &message, const QString &path, const QStringList &leftOut);

    // Imports a file as both import buttons do (existing records updated,
    // others added; an import that was started with overwrite false is run
    // again so). Whenever anything arrived, a partial import included, the
    // main window shows it at once. A success is shown in a box; a
    // failure or a partial import the import itself has shown.
    // waitingForDisk, when given, is told when the import starts to wait for
    // a slow disk and when it no longer does.
    static ImportExportManager::OperationResult importFile(const QString &path, QWidget *window, bool showBoxes,
                                                           bool overwrite = true,
                                                           const std::function<void(bool waiting)> &waitingForDisk = {});

    // An import that the last run of the program did not finish (it was
    // killed, or the machine went down) is told to the user, with its file
    // and how far it got, and the user may run the same import of the same
    // file again, which completes it, or discard it; until one of the two the
    // import is offered again at every start. ask (the question box when
    // empty) answers.
    enum class OfferAnswer { Later, ImportAgain, Discard };
    struct UnfinishedImport
    {
        bool found = false;  // there was one to tell
        QString text;        // what the user was told
        bool imported = false; // the import was run again
        ImportExportManager::OperationResult result;
    };
    static UnfinishedImport offerUnfinishedImport(QWidget *window,
                                                  const std::function<OfferAnswer(const QString &text)> &ask = {},
                                                  bool showBoxes = true);

signals:
    void settingsChanged();
    void libraryImported();

public slots:
    void onExportTivraClicked();
    void onImportTivraClicked();
    void onExportExcelClicked();
    void onImportExcelClicked();
    void onDownloadTemplateClicked();

private:
    void setupUi();
    bool refusedReadOnly(bool exporting);
    void runImport(const QString &caption, const QString &filter);
    void runExport(int format, const QList<int> &ids, const QString &path);
    QString choose(bool save, const QString &caption, const QString &start, const QString &filter);
    void inform(const QString &title, const QString &text, bool warning = false);
    void tip(const QString &text);

    QPushButton *m_exportBackup = nullptr;
    QPushButton *m_importBackup = nullptr;
    QPushButton *m_exportWorkbook = nullptr;
    QPushButton *m_importWorkbook = nullptr;
    QPushButton *m_template = nullptr;
    class QLabel *m_status = nullptr;
    FileChooser m_chooseFile;
    CategoryChooser m_chooseCategories;
    std::function<SyncService *()> m_findSync;
    std::function<bool(const QString &)> m_confirm;
    std::function<bool()> m_readOnly;
    bool m_showResultBoxes = true;
    QString m_lastMessage;
    QString m_lastTitle;
};
