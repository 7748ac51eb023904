#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "core/ScriptLimits.h"
#include "importexport/ImportScript.h"

#include <functional>

class DatabaseManager;
class XlsxReader;
class XlsxWriter;

// The workbook form of the library: an xlsx workbook (sheet "话术数据" with
// 14 script columns, sheet "常用短语" with 3 phrase columns) or the same
// content as a UTF-8 CSV file. Writes the export, reads the program's own
// layout and another tool's four-column layout into parsed records for the
// import, and provides the layout for the import template.
//
// One importer serves one operation on the caller's thread; it reads the
// store through the main connection and never writes to it.
class XLSXImporter
{
    Q_DECLARE_TR_FUNCTIONS(XLSXImporter)

public:
    using ProgressCallback = std::function<void(int current, int total, const QString &text)>;

    struct ProgressInfo
    {
        bool success = false;
        QString message;
        int categoryCount = 0;
        int scriptCount = 0;
        int frequentPhraseCount = 0;
        int imageCount = 0;
        QStringList errors;
    };

    struct Options
    {
        QString filePath;
        QList<int> categoryIds; // empty: the whole library
    };

    struct ImportRequest
    {
        QString filePath;
        bool overwrite = false;
        bool preflight = true; // carried for the import engine; not read here
        QJsonArray *categoriesOut = nullptr;
        // The scripts as records (what the import takes) or in their JSON
        // form (each record's toJson()); either or both.
        ImportScripts *scriptRecordsOut = nullptr;
        QJsonArray *scriptsOut = nullptr;
        QJsonArray *phrasesOut = nullptr;
    };

    static constexpr int kPhraseMaxLength = 40;
    // The most the cloud stores of one script: its text and its title, in
    // UTF-16 code units.
    static constexpr int kMaxScriptChars = ScriptLimits::kMaxContentChars;
    static constexpr int kMaxTitleChars = ScriptLimits::kMaxTitleChars;
    // The line for a script an import leaves out (`why`: ScriptLimits),
    // named "category/title" (its text's start when it has no title).
    static QString leftOutScript(const QString &why, const QString &category, const QString &title,
                                 const QString &content);
    // The most text of scripts one import holds (the scripts' texts, titles,
    // keywords and names together), in UTF-16 code units: a file beyond it
    // is refused whole.
    static constexpr qint64 kMaxHeldChars = 50 * 1000 * 1000;
    // Tests set a smaller bound (0: the default again).
    static void setHeldTextBoundForTesting(qint64 chars);
    // The rule of that bound for every reader of an import file: counts
    // `chars` more into *held; false once what is held passes the bound.
    static bool takeHeldText(qint64 *held, qint64 chars);
    // Why a file past that bound is refused whole; `place` names where it
    // went past (a row, a script).
    static QString heldTextRefusal(const QString &place);
    // Why an export past that bound writes no file; `place` names the script
    // where it went past.
    static QString exportedTextRefusal(const QString &place);

    // What counts towards that bound, alike for every file form, in what the
    // exports write and what the imports take: the text of each script (its
    // title, text, hotkey and keywords) and the names of each category (its
    // own and its group's) once. Nothing else of a record counts (the rich
    // form of a text, picture lists, dates), so that a file the program wrote
    // is never refused when it is read back.
    static qint64 scriptTextChars(const QString &title, const QString &content, const QString &hotkey,
                                  const QString &keywords);
    // The text of one file counted by that rule, a category once by its key;
    // each call false once the count has passed the bound.
    class HeldText
    {
    public:
        bool addScript(const QString &title, const QString &content, const QString &hotkey, const QString &keywords);
        bool addCategory(const QString &key, const QString &name, const QString &groupName);
        bool over() const { return m_over; }

    private:
        bool take(qint64 chars);
        qint64 m_chars = 0;
        bool m_over = false;
        QSet<QString> m_categories;
    };

    explicit XLSXImporter(DatabaseManager *manager);
    ~XLSXImporter();
    XLSXImporter(const XLSXImporter &) = delete;
    XLSXImporter &operator=(const XLSXImporter &) = delete;

    void setProgressCallback(ProgressCallback callback);

    ProgressInfo exportToXLSX(const Options &options);
    ProgressInfo importFile(const ImportRequest &request);

    // ---- Layout (no importer needed) ----
    static QString productId() { return QStringLiteral("tivra"); }
    static QString scriptSheetName();
    static QString frequentPhraseSheetName();
    static QStringList scriptHeaders();
    static QStringList frequentPhraseHeaders();
    static QList<QStringList> templateScriptRows();
    static QList<QStringList> templateFrequentPhraseRows();
    static void applyScriptColumnWidths(XlsxWriter &document);
    // A phrase longer than a cell holds is left out and named in *leftOut.
    static bool writeFrequentPhraseSheet(XlsxWriter &document, const QJsonArray &phrases,
                                         QStringList *leftOut = nullptr);
    static QString teamNameForId(const QVariant &teamId);
    // A text as one CSV field: quoted when it holds a comma, a quote or a
    // line break, and with a leading apostrophe when a spreadsheet would take
    // it for a formula (it starts with "=", "+", "-", "@", a tab or a
    // carriage return, possibly behind apostrophes of its own).
    static QString escapeCsvField(const QString &text);
    // A field of one of our own CSV files as the text it was written from:
    // the apostrophe escapeCsvField put before a formula-like text goes.
    static QString unescapeCsvFormula(const QString &field);
    // The most characters an xlsx cell may hold, counted as the format does
    // (UTF-16 code units: a character outside the BMP counts twice).
    static constexpr int kMaxCellChars = 32767;
    // The start of a long text, to name it in a message.
    static QString shortLabel(const QString &text);
    // The CSV form of the import template, byte for byte (BOM included).
    static QByteArray templateCsvBytes();
    // Writes the template: CSV for a ".csv" path (any case), else xlsx.
    static bool writeImportTemplate(const QString &filePath);

    // ---- Export ----
    QJsonArray collectCategories(const QList<int> &categoryIds);
    // Hands the scripts of the categories (all for an empty list) to `visit`
    // one at a time, in export order, reporting progress; false when `visit`
    // stopped. A store that cannot be read gives no scripts and an error.
    bool forEachScript(const QList<int> &categoryIds, const std::function<bool(const QJsonObject &)> &visit);
    QJsonArray collectFrequentPhrases();
    bool writeXLSXFile(const QString &path, const QJsonArray &categories, const QList<int> &categoryIds,
                       const QJsonArray &phrases, int *scriptCount);
    bool writeCSVFile(const QString &path, const QJsonArray &categories, const QList<int> &categoryIds,
                      const QJsonArray &phrases, int *scriptCount);
    static QString htmlToPlainText(const QString &text);

    // ---- Import ----
    static bool isValidImportFile(const QString &path);
    static bool isHalvorenHeader(const QStringList &cells);
    static bool isTemplateHeader(const QStringList &cells);
    static bool isFrequentPhraseHeader(const QStringList &cells);
    static QStringList parseCSVLine(const QString &record);
    bool readCSVFile(const QString &path, QJsonArray &categories, ImportScripts &scripts, QJsonArray &phrases);
    bool readXLSXFile(const QString &path, QJsonArray &categories, ImportScripts &scripts, QJsonArray &phrases);
    bool readFrequentPhraseSheet(XlsxReader &document, const QString &sheet, QJsonArray &phrases);
    int findGroupIdByName(const QString &name);
    void addFrequentPhrase(QJsonArray &phrases, const QString &text, int sortOrder, int cloudId, int sourceRow);

private:
    // One script row, as either layout gives it.
    struct ScriptRow
    {
        QString groupName;
        QString categoryName;
        QString title;
        QString content;
        int itemType = 0;
        QString hotkey;
        int sortOrder = 0;
        QString keywords;
        int groupCloudId = 0;
        int categoryCloudId = 0;
        int scriptCloudId = 0;
        QString teamName;
        int teamId = 0;
        QString product;
        bool otherLayout = false;
        int sourceRow = 0;
    };
    // The working state of one reader call.
    struct ReadState
    {
        QHash<QString, int> categoryByKey;
        QHash<int, int> nextSort;
        int nextCategoryId = 1;
        int nextScriptId = 1;
        QHash<int, int> groupByCloudId;
        QHash<QString, int> groupByName;
        QHash<QString, bool> phraseSeen;
        bool phrasesSeeded = false;
        bool csvLines = false; // rows are named by their lines (CSV)
        QString now; // the time stamp of every record of one read
        QHash<QString, QSharedDataPointer<ImportScript::Shared>> sharedByProduct;
        QHash<int, int> teamOfCategory; // by category id, 0: none
        int teamOwner = -1;             // the account is a team's owner (-1: not asked yet)
        HeldText held;         // the text of the rows taken so far
        bool overHeld = false; // past kMaxHeldChars: nothing more is taken
        int overHeldRow = 0;   // the row that went past it
    };

    void reportProgress(int current, int total, const QString &text);
    void resetResult();
    void addScriptRow(const ScriptRow &row, QJsonArray &categories, ImportScripts &scripts);
    bool holdsRow(const ScriptRow &row);
    static qint64 s_heldTextBound;
    QString categoryKey(const ScriptRow &row);
    QVariant rowTeam(const ScriptRow &row) const;
    ScriptRow ownLayoutRow(const QStringList &cells, int sourceRow) const;
    static ScriptRow otherLayoutRow(const QStringList &cells, int sourceRow);
    // `cells` are the row's cells by column (column n at n - 1).
    void leaveOutIncompleteRow(const ScriptRow &row, const QStringList &cells);
    // The columns of the other tool's layout.
    static constexpr int kOtherLayoutColumns = 4;
    void nameFieldsBeyondLayout(const QStringList &fields, int columns, int sourceRow);
    bool readXlsxScriptSheet(XlsxReader &document, const QString &sheet, bool otherLayout, QJsonArray &categories,
                             ImportScripts &scripts, int *rowsRead);
    // "Reading row n of m" while a file is read: `share` is how much of the
    // file is read (0 to 1), `total` 0 when the file does not say.
    void reportRowsRead(int row, int total, double share);
    void formatMismatch();

    DatabaseManager *m_manager = nullptr;
    ProgressCallback m_progress;
    ProgressInfo m_result;
    // Rows of the last export that did not fit into the file.
    int m_leftOutScripts = 0;
    int m_leftOutPhrases = 0;
    ReadState m_read;
};
