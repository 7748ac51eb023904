#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// The program's own workbook layer: a writer over libxlsxwriter and a reader
// over QuaZip and QXmlStreamReader. Rows and columns count from 1.

// Builds an xlsx workbook in memory and saves it in one step. The file at
// the target path is replaced only when the whole workbook was written: a
// failed save leaves an existing file as it was.
class XlsxWriter
{
public:
    XlsxWriter();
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

// Reads the cell values of an xlsx package. Every entry of the package is
// read with a size limit; a package over the limits does not load.
class XlsxReader
{
public:
    // Upper bounds of what one workbook may hold.
    static constexpr qint64 kMaxEntryBytes = 64 * 1024 * 1024;
    static constexpr qint64 kMaxTotalBytes = 256 * 1024 * 1024;
    static constexpr int kMaxCellsPerSheet = 4 * 1000 * 1000;

    explicit XlsxReader(const QString &path);
    ~XlsxReader();
    XlsxReader(const XlsxReader &) = delete;
    XlsxReader &operator=(const XlsxReader &) = delete;

    bool isLoadPackage() const { return m_loaded; }
    QString errorString() const { return m_error; }
    QStringList sheetNames() const { return m_sheetNames; }
    bool selectSheet(const QString &name);
    // The value of a cell of the current sheet: a QString for text (rich
    // text as its plain text, a formula as "=" and its text), a double for a
    // number, a QDate or QDateTime for a number in a date format, a bool for
    // a boolean; a null QVariant for an empty cell. A merged range holds its
    // value in its first cell only.
    QVariant read(int row, int column) const;
    // The last row that holds a cell on the current sheet (0 when none).
    int lastRow() const { return m_lastRow; }

private:
    bool load(const QString &path);
    bool readEntry(const QString &name, QByteArray *data, bool required);
    bool parseWorkbook(const QByteArray &xml, QStringList *relIds);
    bool parseRelationships(const QByteArray &xml, QHash<QString, QString> *targets);
    bool parseSharedStrings(const QByteArray &xml);
    bool parseStyles(const QByteArray &xml);
    bool parseSheet(const QByteArray &xml);
    QVariant numberValue(const QString &text, int style) const;

    QString m_path;
    bool m_loaded = false;
    QString m_error;
    qint64 m_bytesRead = 0;
    bool m_date1904 = false;
    QStringList m_sheetNames;
    QStringList m_sheetEntries;
    QStringList m_sharedStrings;
    QList<bool> m_dateStyles;
    QHash<quint64, QVariant> m_cells;
    int m_lastRow = 0;
    QString m_currentSheet;
    QHash<QString, QByteArray> m_entries;
};
