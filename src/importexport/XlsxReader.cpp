#include "importexport/XlsxWorkbook.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include "importexport/XlsxPartStream.h"

#include <quazip/quazip.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/unzip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <queue>

// ---------------------------------------------------------------- row

namespace {

bool byColumn(const XlsxRow::Cell &cell, int column)
{
    return cell.column < column;
}

} // namespace

QVariant XlsxRow::value(int column) const
{
    const auto it = std::lower_bound(m_cells.cbegin(), m_cells.cend(), column, byColumn);
    return it != m_cells.cend() && it->column == column ? it->value : QVariant();
}

void XlsxRow::set(int column, const QVariant &value)
{
    if (!m_cells.isEmpty() && m_cells.constLast().column >= column)
        m_sorted = false;
    m_cells.append({column, value});
}

// One sort for a row whose cells came out of order (never an insert per
// cell): the last value of a column stays.
void XlsxRow::settle()
{
    if (m_sorted)
        return;
    std::stable_sort(m_cells.begin(), m_cells.end(), [](const Cell &a, const Cell &b) { return a.column < b.column; });
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        if (i + 1 < m_cells.size() && m_cells.at(i + 1).column == m_cells.at(i).column)
            continue;
        if (kept != i)
            m_cells[kept] = std::move(m_cells[i]);
        ++kept;
    }
    m_cells.resize(kept);
    m_sorted = true;
}

void XlsxRow::addNew(QList<Cell> cells)
{
    if (cells.isEmpty())
        return;
    m_cells.append(std::move(cells));
    std::sort(m_cells.begin(), m_cells.end(), [](const Cell &a, const Cell &b) { return a.column < b.column; });
}

// ---------------------------------------------------------------- reader

using namespace xlsxpart;

XlsxReader::XlsxReader(const QString &path)
    : XlsxReader(path, Pulse())
{
}

XlsxReader::XlsxReader(const QString &path, Pulse pulse)
    : m_path(path)
    , m_pulse(std::move(pulse))
{
    m_loaded = load(path);
    if (!m_loaded)
        qWarning().noquote() << "XlsxReader:" << path << m_error;
}

void XlsxReader::pulse(int items)
{
    m_pulseItems += items;
    if (m_pulse && m_pulseItems >= kPulseItems) {
        m_pulseItems = 0;
        m_pulse();
    }
}

// The stream ends (and its entry closes) before the package does.
XlsxReader::~XlsxReader()
{
    m_rows.reset();
}

bool XlsxReader::readSmallEntry(const QString &name, QByteArray *data)
{
    RowStream stream;
    stream.filtered.setPulse(m_pulse);
    if (!openEntry(stream, name))
        return fail(Failure::Damaged, name, QStringLiteral("part %1 cannot be read").arg(name));
    // The part as the parser is to see it, filtered as it inflates.
    QByteArray bytes;
    qint64 inflated = 0;
    while (true) {
        const QByteArray chunk = stream.filtered.read(1 << 20);
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    inflated = stream.entry.consumed();
    if (m_bytesRead + inflated > kMaxTotalBytes)
        return fail(Failure::PackageTooLarge, name, QStringLiteral("part %1 is too large").arg(name));
    if (!stream.intact() || stream.filtered.filter().failure() != Failure::None)
        return failStream(stream, name, QStringLiteral("part %1 is damaged").arg(name));
    m_bytesRead += inflated;
    *data = bytes;
    return true;
}

bool XlsxReader::fail(Failure failure, const QString &place, const QString &why)
{
    m_failure = failure;
    m_failurePlace = place;
    m_error = why;
    return false;
}

bool XlsxReader::failStream(RowStream &stream, const QString &place, const QString &why)
{
    const XmlPartFilter &filter = stream.filtered.filter();
    if (filter.failure() != Failure::None)
        return fail(filter.failure(), place, QStringLiteral("%1: %2").arg(place, filter.why()));
    if (stream.entry.overLimit()) {
        const bool sheet = m_sheetEntries.contains(place) || place == m_rowsSheet;
        return fail(sheet ? Failure::SheetTooLarge : Failure::PartTooLarge, place,
                    QStringLiteral("%1 is too large").arg(place));
    }
    return fail(Failure::Damaged, place, why);
}

int XlsxReader::directoryReads()
{
    return s_directoryReads.load();
}

bool XlsxReader::openEntry(RowStream &stream, const QString &name)
{
    const auto found = m_entries.constFind(name);
    return found != m_entries.constEnd() && stream.open(m_zip->getUnzFile(), found.value());
}

// The package's directory is read once, here, with every entry's place in
// it: a part is then found at once by its name, however many parts the
// package holds. Reading an entry of the directory costs a seek and a read
// of the file: the walk pulses as it goes.
bool XlsxReader::load(const QString &path)
{
    m_zip = std::make_unique<QuaZip>(path);
    if (!m_zip->open(QuaZip::mdUnzip))
        return fail(Failure::NotAWorkbook, QString(), QStringLiteral("not a zip package"));
    ++s_directoryReads;
    const int count = m_zip->getEntriesCount();
    if (count <= 0)
        return fail(Failure::NotAWorkbook, QString(), QStringLiteral("no entries"));
    if (count > kMaxEntries)
        return fail(Failure::TooManyParts, QString(), QStringLiteral("%1 entries").arg(count));
    m_entries.reserve(count);
    for (bool more = m_zip->goToFirstFile(); more; more = m_zip->goToNextFile()) {
        QuaZipFileInfo64 info;
        unz64_file_pos at{};
        if (!m_zip->getCurrentFileInfo(&info) || unzGetFilePos64(m_zip->getUnzFile(), &at) != UNZ_OK)
            return fail(Failure::NotAWorkbook, QString(), QStringLiteral("the zip directory cannot be read"));
        // The first of two entries of one name is the one read.
        if (!m_entries.contains(info.name))
            m_entries.insert(info.name, Entry{at.pos_in_zip_directory, at.num_of_file, qint64(info.uncompressedSize)});
        pulse(kPulseItems / 16);
    }
    if (m_zip->getZipError() != UNZ_OK)
        return fail(Failure::NotAWorkbook, QString(), QStringLiteral("the zip directory cannot be read"));
    QByteArray workbook;
    QByteArray rels;
    for (const QString &required : {QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/_rels/workbook.xml.rels")}) {
        if (!m_entries.contains(required))
            return fail(Failure::NotAWorkbook, required, QStringLiteral("missing part %1").arg(required));
    }
    if (!readSmallEntry(QStringLiteral("xl/workbook.xml"), &workbook)
        || !readSmallEntry(QStringLiteral("xl/_rels/workbook.xml.rels"), &rels))
        return false;
    QStringList relIds;
    QHash<QString, QString> targets;
    if (!parseWorkbook(workbook, &relIds) || !parseRelationships(rels, &targets))
        return false;
    for (int i = 0; i < relIds.size(); ++i) {
        QString target = targets.value(relIds.at(i));
        if (target.startsWith(QLatin1Char('/')))
            target = target.mid(1);
        else
            target = QStringLiteral("xl/") + target;
        target = QDir::cleanPath(target);
        m_sheetEntries << target;
    }
    // Only the parts a cell reader needs are read, each within the limits.
    const QString styles = QStringLiteral("xl/styles.xml");
    if (m_entries.contains(styles)) {
        QByteArray bytes;
        if (!readSmallEntry(styles, &bytes) || (!bytes.isEmpty() && !parseStyles(bytes)))
            return false;
    }
    const QString strings = QStringLiteral("xl/sharedStrings.xml");
    return !m_entries.contains(strings) || readSharedStrings(strings);
}

bool XlsxReader::parseWorkbook(const QByteArray &data, QStringList *relIds)
{
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        pulse();
        if (xml.name() == QLatin1String("workbookPr")) {
            const QString v = xml.attributes().value(QLatin1String("date1904")).toString();
            m_date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet")) {
            const QXmlStreamAttributes attrs = xml.attributes();
            QString rid;
            for (const QXmlStreamAttribute &a : attrs) {
                if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                    rid = a.value().toString();
            }
            m_sheetNames << attrs.value(QLatin1String("name")).toString();
            *relIds << rid;
        }
    }
    if (xml.hasError())
        return fail(Failure::Damaged, QStringLiteral("xl/workbook.xml"),
                    QStringLiteral("workbook part: %1").arg(xml.errorString()));
    return true;
}

bool XlsxReader::parseRelationships(const QByteArray &data, QHash<QString, QString> *targets)
{
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            pulse();
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
            targets->insert(xml.attributes().value(QLatin1String("Id")).toString(),
                            xml.attributes().value(QLatin1String("Target")).toString());
        }
    }
    if (xml.hasError())
        return fail(Failure::Damaged, QStringLiteral("xl/_rels/workbook.xml.rels"),
                    QStringLiteral("relationships: %1").arg(xml.errorString()));
    return true;
}

// The strings are parsed as the entry inflates: the part is never held
// whole. They are counted as they come: a part of millions of empty
// strings is refused at the bound, not read to its end.
bool XlsxReader::readSharedStrings(const QString &entry)
{
    RowStream stream;
    stream.filtered.setPulse(m_pulse);
    if (!openEntry(stream, entry))
        return fail(Failure::Damaged, entry, QStringLiteral("part %1 cannot be read").arg(entry));
    QXmlStreamReader &xml = stream.xml;
    bool empty = true;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            empty = false;
            if (xml.name() == QLatin1String("si")) {
                if (m_stringCount >= kMaxSharedStrings)
                    return fail(Failure::TooManyStrings, entry, QStringLiteral("more than %1 shared strings")
                                                                     .arg(kMaxSharedStrings));
                QString text;
                appendStringItem(xml, &text);
                keepSharedString(std::move(text));
                pulse();
            }
        }
    }
    if (stream.filtered.filter().failure() != Failure::None || stream.entry.overLimit())
        return failStream(stream, entry, QString());
    const bool tooLarge = m_bytesRead + stream.entry.consumed() > kMaxTotalBytes;
    m_bytesRead += stream.entry.consumed();
    if (tooLarge)
        return fail(Failure::PackageTooLarge, entry, QStringLiteral("part %1 is too large").arg(entry));
    if (stream.entry.failed() || !stream.intact())
        return fail(Failure::Damaged, entry, QStringLiteral("part %1 is damaged").arg(entry));
    // An empty part holds no strings; anything else must be whole XML.
    if (xml.hasError() && !(empty && stream.entry.consumed() == 0))
        return fail(Failure::Damaged, entry, QStringLiteral("shared strings: %1").arg(xml.errorString()));
    return true;
}

// A string of a few words costs its characters in a block shared with
// others (and 12 bytes), not an object of its own; a longer one keeps a
// block to itself, which every cell that shows it shares without a copy.
void XlsxReader::keepSharedString(QString text)
{
    constexpr qsizetype kPackedChars = 256;
    constexpr qsizetype kBlockChars = 64 * 1024;
    if (text.size() >= kPackedChars) {
        addSharedString({quint32(m_stringBlocks.size()), 0, quint32(text.size())});
        m_stringBlocks.append(std::move(text));
        return;
    }
    if (m_packedBlock < 0 || m_stringBlocks.at(m_packedBlock).size() + text.size() > kBlockChars) {
        m_packedBlock = m_stringBlocks.size();
        m_stringBlocks.append(QString());
        m_stringBlocks.last().reserve(kBlockChars);
    }
    QString &block = m_stringBlocks[m_packedBlock];
    addSharedString({quint32(m_packedBlock), quint32(block.size()), quint32(text.size())});
    block += text;
}

// The strings' places go in pieces of a fixed size: a list of millions
// never moves to a larger block at once.
void XlsxReader::addSharedString(const SharedString &s)
{
    if (m_strings.isEmpty() || m_strings.constLast().size() == kStringsPiece) {
        m_strings.append(QList<SharedString>());
        m_strings.last().reserve(kStringsPiece);
    }
    m_strings.last().append(s);
    ++m_stringCount;
}

QString XlsxReader::sharedString(qsizetype index) const
{
    const SharedString &s = m_strings.at(index / kStringsPiece).at(index % kStringsPiece);
    const QString &block = m_stringBlocks.at(s.block);
    return s.start == 0 && s.length == block.size() ? block : block.mid(s.start, s.length);
}

bool XlsxReader::parseStyles(const QByteArray &data)
{
    QXmlStreamReader xml(data);
    QHash<int, bool> customDate;
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            pulse();
            if (xml.name() == QLatin1String("numFmt")) {
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                customDate.insert(id, isDateFormatCode(xml.attributes().value(QLatin1String("formatCode")).toString()));
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                m_dateStyles << (customDate.contains(id) ? customDate.value(id) : isBuiltInDateFormat(id));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    if (xml.hasError())
        return fail(Failure::Damaged, QStringLiteral("xl/styles.xml"), QStringLiteral("styles: %1").arg(xml.errorString()));
    return true;
}

QVariant XlsxReader::numberValue(const QString &text, int style) const
{
    // A spreadsheet writes a number in at most a few dozen characters
    // (17 digits, a sign, a point, an exponent). A longer value is kept as
    // the text it is: the conversion of thousands of digits costs
    // milliseconds each, for a number no cell holds.
    constexpr qsizetype kMaxNumberChars = 64;
    if (text.size() > kMaxNumberChars)
        return text;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return text;
    if (style >= 0 && style < m_dateStyles.size() && m_dateStyles.at(style) && value >= 0 && value < 2958466) {
        const QDate base = m_date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
        const double days = std::floor(value);
        const QDate date = base.addDays(qint64(days));
        const qint64 ms = qint64(std::llround((value - days) * 86400000.0));
        if (ms == 0)
            return date;
        return QDateTime(date, QTime(0, 0)).addMSecs(ms);
    }
    return value;
}


bool XlsxReader::selectSheet(const QString &name)
{
    if (m_loaded && m_currentSheet == name && !m_currentSheet.isEmpty())
        return true;
    if (!openRows(name))
        return false;
    QHash<quint64, QVariant> cells;
    int last = 0;
    int row = 0;
    XlsxRow values;
    while (nextRow(&row, &values)) {
        for (const XlsxRow::Cell &cell : values.cells())
            cells.insert(cellKey(row, cell.column), cell.value);
        last = row;
    }
    if (m_rowsFailed)
        return false;
    m_cells.swap(cells);
    m_lastRow = last;
    m_currentSheet = name;
    return true;
}

QVariant XlsxReader::read(int row, int column) const
{
    return m_cells.value(cellKey(row, column));
}
