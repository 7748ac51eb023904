#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class QuaZip;

// The program's own workbook layer: a writer over libxlsxwriter and a reader
// over QuaZip and QXmlStreamReader. Rows and columns count from 1.

// Builds an xlsx workbook in memory and saves it in one step. The file at
// the target path is replaced only when the whole workbook was written: a
// failed save leaves an existing file as it was.
class XlsxWriter
{
public:
    // RowsInOrder: every sheet is written row by row, top to bottom (a cell
    // of an earlier row is refused); the rows then go to a temporary file as
    // they are finished instead of staying in memory.
    enum Mode { AnyOrder, RowsInOrder };
    explicit XlsxWriter(Mode mode = AnyOrder);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter &) = delete;
    XlsxWriter &operator=(const XlsxWriter &) = delete;

    bool isValid() const;
    QStringList sheetNames() const;
    // Adds a worksheet and makes it the current sheet. False for a name the
    // workbook has already or that Excel refuses.
    bool addSheet(const QString &name);
    // Makes an existing sheet the current one (the target of the writes).
    bool selectSheet(const QString &name);
    // Text cells are always written as text: a text that starts with "=" is
    // no formula. `header`: bold on a solid #D9D9D9 fill.
    bool writeString(int row, int column, const QString &text, bool header = false);
    bool writeNumber(int row, int column, double value);
    bool setColumnWidth(int column, double width);
    // Saves with the current sheet as the one the workbook opens on.
    bool save(const QString &path);
    QString errorString() const { return m_error; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    QString m_error;
};

// The filled cells of one row, in column order (columns count from 1). A
// row costs what it holds, whichever columns it spans.
class XlsxRow
{
public:
    struct Cell
    {
        int column = 0;
        QVariant value;
    };
    // The value of a column; a null QVariant for an empty cell.
    QVariant value(int column) const;
    const QList<Cell> &cells() const { return m_cells; }
    bool isEmpty() const { return m_cells.isEmpty(); }
    void clear()
    {
        m_cells.clear();
        m_sorted = true;
    }
    // Sets a column's value (a later value of the same column replaces it).
    // Cells out of column order are put in order by settle(), which must
    // come before the row is read.
    void set(int column, const QVariant &value);
    void settle();
    // Adds cells of columns the row does not hold yet, in any order.
    void addNew(QList<Cell> cells);

private:
    QList<Cell> m_cells;
    bool m_sorted = true;
};

// Reads the cell values of an xlsx package. The small parts (workbook,
// relationships, shared strings, styles) are read whole, each within a size
// limit; a sheet is streamed from its zip entry row by row, so a sheet of
// any length needs no more memory than one row. Every part goes through the
// parser with its blanks between elements, comments and the texts of the
// elements that are skipped left out as they stream, and no one text or
// element may exceed its bound. A package over the limits does not load.
class XlsxReader
{
public:
    // Upper bounds of what one workbook may hold.
    static constexpr qint64 kMaxEntryBytes = 64 * 1024 * 1024;
    static constexpr int kMaxEntries = 10000;
    // A sheet is streamed, never held: it may be larger than a part that is
    // read whole (its cells are bounded by kMaxCellsPerSheet).
    static constexpr qint64 kMaxSheetBytes = qint64(2) * 1024 * 1024 * 1024;
    static constexpr qint64 kMaxTotalBytes = 256 * 1024 * 1024;
    static constexpr int kMaxCellsPerSheet = 4 * 1000 * 1000;
    static constexpr int kMaxMergedRanges = 100000;
    // The strings of the shared strings part: what the cells of the sheets
    // may refer to, counted as the part is read.
    static constexpr int kMaxSharedStrings = 2 * 1000 * 1000;
    // One text (a cell's value, a string) and one element's markup (its
    // name and attributes), in the bytes of the file.
    static constexpr qint64 kMaxTextBytes = 8 * 1024 * 1024;
    static constexpr qint64 kMaxMarkupBytes = 1024 * 1024;
    // How many elements may be open at once. A part of a workbook nests a
    // handful (sheet, rows, a cell, its rich text, extension lists); the
    // parser keeps an entry for every open element, so a part of nothing
    // but start tags would cost memory in proportion to its length.
    static constexpr int kMaxDepth = 32;

    // Why a workbook or a sheet could not be read.
    enum class Failure {
        None,
        NotAWorkbook,       // no zip package, or a required part missing
        TooManyParts,       // a package of more than kMaxEntries parts
        Damaged,            // a part broken or not well-formed XML
        PartTooLarge,       // a part read whole over kMaxEntryBytes
        PackageTooLarge,    // the parts read whole over kMaxTotalBytes
        SheetTooLarge,      // a sheet over kMaxSheetBytes
        TooManyCells,       // over kMaxCellsPerSheet
        TooManyMergedRanges,  // over kMaxMergedRanges
        TooManyStrings,     // over kMaxSharedStrings
        OverlappingMergedRanges,
        TextTooLong,        // one text over kMaxTextBytes
        MarkupTooLong,      // one element over kMaxMarkupBytes
        TooDeep,            // elements nested deeper than kMaxDepth
        DocumentType,       // a part declares a document type (its own entities)
        Encoding,           // a part not in UTF-8 or another ASCII-based encoding
    };

    explicit XlsxReader(const QString &path);
    ~XlsxReader();
    XlsxReader(const XlsxReader &) = delete;
    XlsxReader &operator=(const XlsxReader &) = delete;

    // Called as the reader works through a part (for every piece of the
    // part inflated, and every so many strings, cells or merged ranges), so
    // that a caller on the GUI thread can let its event loop run: the time
    // between two calls is bounded by the work done, whatever the file
    // holds. Set before the reader loads: give it to the constructor.
    using Pulse = std::function<void()>;
    XlsxReader(const QString &path, Pulse pulse);

    bool isLoadPackage() const { return m_loaded; }
    QString errorString() const { return m_error; }
    // The last failure: its kind, and where it happened (the sheet's name,
    // or the part's path for a part that is no sheet).
    Failure failure() const { return m_failure; }
    QString failurePlace() const { return m_failurePlace; }
    // For OverlappingMergedRanges: the two ranges ("A1:B2").
    QStringList failureRanges() const { return m_failureRanges; }
    QStringList sheetNames() const { return m_sheetNames; }
    // How many times a reader of this process read a package's zip
    // directory (once for each package it loads), for the tests.
    static int directoryReads();

    // ---- Streaming: one row at a time, in row order.
    // Starts reading the rows of a sheet (ends any stream before).
    bool openRows(const QString &name);
    // The next row that holds a value: its number and its filled cells.
    // False at the end of the sheet or when the sheet is damaged;
    // rowsFailed() tells them apart.
    bool nextRow(int *row, XlsxRow *cells);
    bool rowsFailed() const { return m_rowsFailed; }
    // The share of the sheet read so far, 0 to 1.
    double rowsProgress() const;
    // The row being read, 0 when no sheet is being read.
    int currentRow() const;
    // The last row the sheet says it spans (its dimension), 0 when it names
    // none; a hint for progress, not a limit.
    int declaredLastRow() const { return m_declaredLastRow; }

    // ---- Whole sheet: reads the sheet into memory for random access.
    bool selectSheet(const QString &name);
    // The value of a cell of the current sheet: a QString for text (rich
    // text as its plain text), a double for a number, a QDate or QDateTime
    // for a number in a date format, a bool for a boolean; a null QVariant
    // for an empty cell. A formula gives the value the file holds for it,
    // or "=" and its text when the file holds none. A merged range's value
    // is the value of every cell it spans in the rows that hold a value of
    // their own.
    QVariant read(int row, int column) const;
    // The last row that holds a cell on the current sheet (0 when none).
    int lastRow() const { return m_lastRow; }

private:
    struct RowStream;
    // An entry of the package's zip directory: its place there, and the
    // size the directory records for it (a hint, not a limit).
    struct Entry
    {
        quint64 directoryOffset = 0;
        quint64 number = 0;
        qint64 size = 0;
    };
    // The shared strings: each a piece of a block.
    struct SharedString
    {
        quint32 block = 0;
        quint32 start = 0;
        quint32 length = 0;
    };
    // Strings and cells each cost their bytes too, and those pulse as the
    // part is read; every so many items pulse as well, for parts of many
    // small items.
    static constexpr int kPulseItems = 1024;
    static inline std::atomic<int> s_directoryReads{0};

    struct Merge
    {
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
        QVariant value;
    };

    bool load(const QString &path);
    bool openEntry(RowStream &stream, const QString &name);
    bool readSmallEntry(const QString &name, QByteArray *data);
    bool fail(Failure failure, const QString &place, const QString &why);
    // The failure of a part's stream or parser, when there was one.
    bool failStream(RowStream &stream, const QString &place, const QString &why);
    bool parseWorkbook(const QByteArray &xml, QStringList *relIds);
    bool parseRelationships(const QByteArray &xml, QHash<QString, QString> *targets);
    bool readSharedStrings(const QString &entry);
    void keepSharedString(QString text);
    void addSharedString(const SharedString &s);
    QString sharedString(qsizetype index) const;
    // Counts `items` of work; every kPulseItems of them make a pulse.
    void pulse(int items = 1);
    bool parseStyles(const QByteArray &xml);
    bool scanMergedRanges(const QString &entry);
    bool readXmlRow(int *row, XlsxRow *cells);
    bool failRows(const QString &why, Failure failure = Failure::Damaged);
    void closeRows();
    QVariant numberValue(const QString &text, int style) const;

    QString m_path;
    bool m_loaded = false;
    QString m_error;
    Failure m_failure = Failure::None;
    QString m_failurePlace;
    QStringList m_failureRanges;
    qint64 m_bytesRead = 0;
    bool m_date1904 = false;
    QStringList m_sheetNames;
    QStringList m_sheetEntries;
    // The shared strings' places, in pieces of kStringsPiece.
    static constexpr qsizetype kStringsPiece = 64 * 1024;
    QList<QList<SharedString>> m_strings;
    qsizetype m_stringCount = 0;
    QList<QString> m_stringBlocks;
    qsizetype m_packedBlock = -1; // the block short strings go into
    QList<bool> m_dateStyles;
    std::unique_ptr<QuaZip> m_zip;  // open from load() on
    QHash<QString, Entry> m_entries; // the package's entries by name
    Pulse m_pulse;
    int m_pulseItems = 0;

    // The row stream.
    std::unique_ptr<RowStream> m_rows;
    bool m_rowsFailed = false;
    int m_declaredLastRow = 0;
    QHash<QString, QList<Merge>> m_mergesOf; // by sheet entry, once scanned
    QList<Merge> m_merges;  // by top row
    int m_nextMerge = 0;    // the first merge not yet reached
    QList<Merge> m_active;  // merges that span the rows being read
    QString m_rowsSheet;    // the sheet being read
    int m_cellCount = 0;

    // The whole current sheet.
    QHash<quint64, QVariant> m_cells;
    int m_lastRow = 0;
    QString m_currentSheet;
};
