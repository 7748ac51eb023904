#include "importexport/XlsxWorkbook.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <xlsxwriter.h>

#include <cmath>
#include <type_traits>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TIVRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIVRA_ADDRESS_SANITIZER 1
#endif
#endif

// ---------------------------------------------------------------- writer

namespace {

// The libxlsxwriter functions the writer calls. On Linux the library is
// loaded with a symbol scope of its own (RTLD_DEEPBIND), so that its zip
// calls reach the system's minizip and not QuaZip's functions of the same
// names, which take other arguments. Elsewhere the functions are linked.
struct XlsxApi
{
    decltype(&::workbook_new_opt) workbookNewOpt = nullptr;
    decltype(&::workbook_add_format) addFormat = nullptr;
    decltype(&::format_set_bold) setBold = nullptr;
    decltype(&::format_set_pattern) setPattern = nullptr;
    decltype(&::format_set_bg_color) setBgColor = nullptr;
    decltype(&::workbook_validate_sheet_name) validateSheetName = nullptr;
    decltype(&::workbook_add_worksheet) addWorksheet = nullptr;
    decltype(&::worksheet_write_string) writeString = nullptr;
    decltype(&::worksheet_write_number) writeNumber = nullptr;
    decltype(&::worksheet_set_column) setColumn = nullptr;
    decltype(&::worksheet_activate) activate = nullptr;
    decltype(&::workbook_close) close = nullptr;
    decltype(&::lxw_strerror) errorText = nullptr;
    QString error;

    bool ok() const { return close != nullptr; }
};

const XlsxApi &xlsxApi()
{
    static const XlsxApi api = [] {
        XlsxApi a;
#if defined(Q_OS_LINUX)
#if defined(TIVRA_ADDRESS_SANITIZER)
        // The address sanitizer refuses libraries with their own scope.
        a.error = QStringLiteral("xlsx writing is not available in a sanitizer build");
        return a;
#else
        void *lib = dlopen("libxlsxwriter.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!lib)
            lib = dlopen("libxlsxwriter.so", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!lib) {
            a.error = QString::fromLocal8Bit(dlerror());
            return a;
        }
        auto load = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        const bool all = load(a.workbookNewOpt, "workbook_new_opt") && load(a.addFormat, "workbook_add_format")
                         && load(a.setBold, "format_set_bold") && load(a.setPattern, "format_set_pattern")
                         && load(a.setBgColor, "format_set_bg_color")
                         && load(a.validateSheetName, "workbook_validate_sheet_name")
                         && load(a.addWorksheet, "workbook_add_worksheet")
                         && load(a.writeString, "worksheet_write_string")
                         && load(a.writeNumber, "worksheet_write_number")
                         && load(a.setColumn, "worksheet_set_column") && load(a.activate, "worksheet_activate")
                         && load(a.errorText, "lxw_strerror") && load(a.close, "workbook_close");
        if (!all) {
            a.close = nullptr;
            a.error = QStringLiteral("libxlsxwriter lacks a function");
        }
#endif
#else
        a.workbookNewOpt = &::workbook_new_opt;
        a.addFormat = &::workbook_add_format;
        a.setBold = &::format_set_bold;
        a.setPattern = &::format_set_pattern;
        a.setBgColor = &::format_set_bg_color;
        a.validateSheetName = &::workbook_validate_sheet_name;
        a.addWorksheet = &::workbook_add_worksheet;
        a.writeString = &::worksheet_write_string;
        a.writeNumber = &::worksheet_write_number;
        a.setColumn = &::worksheet_set_column;
        a.activate = &::worksheet_activate;
        a.errorText = &::lxw_strerror;
        a.close = &::workbook_close;
#endif
        return a;
    }();
    return api;
}

} // namespace

struct XlsxWriter::Private
{
    QTemporaryDir dir;
    QString tempPath;
    QByteArray tmpDirName;
    lxw_workbook *workbook = nullptr;
    lxw_format *header = nullptr;
    QMap<QString, lxw_worksheet *> sheets;
    QStringList order;
    lxw_worksheet *current = nullptr;
    bool failed = false;
};

XlsxWriter::XlsxWriter()
    : d(new Private)
{
    if (!d->dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    if (!xlsxApi().ok()) {
        m_error = xlsxApi().error;
        qWarning().noquote() << "XlsxWriter:" << m_error;
        return;
    }
    d->tempPath = d->dir.filePath(QStringLiteral("workbook.xlsx"));
    lxw_workbook_options options = {};
    options.constant_memory = LXW_FALSE;
    d->tmpDirName = QFile::encodeName(d->dir.path());
    options.tmpdir = d->tmpDirName.data();
    d->workbook = xlsxApi().workbookNewOpt(QFile::encodeName(d->tempPath).constData(), &options);
    if (!d->workbook) {
        m_error = QStringLiteral("workbook not created");
        return;
    }
    d->header = xlsxApi().addFormat(d->workbook);
    xlsxApi().setBold(d->header);
    xlsxApi().setPattern(d->header, LXW_PATTERN_SOLID);
    xlsxApi().setBgColor(d->header, 0xD9D9D9);
}

XlsxWriter::~XlsxWriter()
{
    // A workbook that was never saved still owns its memory: closing it
    // writes the (temporary) file, which the temporary folder then removes.
    if (d->workbook)
        xlsxApi().close(d->workbook);
}

bool XlsxWriter::isValid() const
{
    return d->workbook != nullptr;
}

QStringList XlsxWriter::sheetNames() const
{
    return d->order;
}

bool XlsxWriter::addSheet(const QString &name)
{
    if (!d->workbook || d->sheets.contains(name))
        return false;
    const QByteArray utf8 = name.toUtf8();
    if (xlsxApi().validateSheetName(d->workbook, utf8.constData()) != LXW_NO_ERROR)
        return false;
    lxw_worksheet *sheet = xlsxApi().addWorksheet(d->workbook, utf8.constData());
    if (!sheet)
        return false;
    d->sheets.insert(name, sheet);
    d->order << name;
    d->current = sheet;
    return true;
}

bool XlsxWriter::selectSheet(const QString &name)
{
    lxw_worksheet *sheet = d->sheets.value(name, nullptr);
    if (!sheet)
        return false;
    d->current = sheet;
    return true;
}

bool XlsxWriter::writeString(int row, int column, const QString &text, bool header)
{
    if (!d->current || row < 1 || column < 1)
        return false;
    const lxw_error rc = xlsxApi().writeString(d->current, lxw_row_t(row - 1), lxw_col_t(column - 1),
                                                text.toUtf8().constData(), header ? d->header : nullptr);
    if (rc != LXW_NO_ERROR) {
        d->failed = true;
        m_error = QString::fromUtf8(xlsxApi().errorText(rc));
        return false;
    }
    return true;
}

bool XlsxWriter::writeNumber(int row, int column, double value)
{
    if (!d->current || row < 1 || column < 1)
        return false;
    const lxw_error rc = xlsxApi().writeNumber(d->current, lxw_row_t(row - 1), lxw_col_t(column - 1), value, nullptr);
    if (rc != LXW_NO_ERROR) {
        d->failed = true;
        m_error = QString::fromUtf8(xlsxApi().errorText(rc));
        return false;
    }
    return true;
}

bool XlsxWriter::setColumnWidth(int column, double width)
{
    if (!d->current || column < 1)
        return false;
    return xlsxApi().setColumn(d->current, lxw_col_t(column - 1), lxw_col_t(column - 1), width, nullptr)
           == LXW_NO_ERROR;
}

bool XlsxWriter::save(const QString &path)
{
    if (!d->workbook)
        return false;
    if (d->failed)
        return false;
    if (d->current)
        xlsxApi().activate(d->current);
    const lxw_error rc = xlsxApi().close(d->workbook);
    d->workbook = nullptr;
    if (rc != LXW_NO_ERROR) {
        m_error = QString::fromUtf8(xlsxApi().errorText(rc));
        return false;
    }
    QFile built(d->tempPath);
    if (!built.open(QIODevice::ReadOnly)) {
        m_error = built.errorString();
        return false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        m_error = out.errorString();
        return false;
    }
    while (!built.atEnd()) {
        const QByteArray chunk = built.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            m_error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        m_error = out.errorString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- reader

namespace {

// The last row of a worksheet.
constexpr int kMaxRow = 1048576;

quint64 cellKey(int row, int column)
{
    return (quint64(quint32(row)) << 32) | quint32(column);
}

// "B12" -> row 12, column 2. False for anything else.
bool parseReference(const QStringView ref, int *row, int *column)
{
    int col = 0;
    int i = 0;
    while (i < ref.size() && ref.at(i).isLetter()) {
        const QChar c = ref.at(i).toUpper();
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            return false;
        col = col * 26 + (c.unicode() - 'A' + 1);
        if (col > 16384)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (!ok || r < 1 || r > kMaxRow)
        return false;
    *row = r;
    *column = col;
    return true;
}

bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// A number format whose code shows a date or a time: a d, m, y, h or s
// outside quoted texts, escapes and bracketed sections.
bool isDateFormatCode(const QString &code)
{
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            const int end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                return false;
            i = end;
        } else if (QStringLiteral("dmyhsDMYHS").contains(c)) {
            return true;
        }
    }
    return false;
}

// The text of a string item (<si> or <is>): its <t> runs, phonetic runs left out.
QString readStringItem(QXmlStreamReader &xml)
{
    const QString end = xml.name().toString();
    QString text;
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

} // namespace

XlsxReader::XlsxReader(const QString &path)
    : m_path(path)
{
    m_loaded = load(path);
    if (!m_loaded)
        qWarning().noquote() << "XlsxReader:" << path << m_error;
}

XlsxReader::~XlsxReader() = default;

bool XlsxReader::readEntry(const QString &name, QByteArray *data, bool required)
{
    auto it = m_entries.find(name);
    if (it == m_entries.end()) {
        if (required)
            m_error = QStringLiteral("missing part %1").arg(name);
        return !required;
    }
    *data = it.value();
    return true;
}

bool XlsxReader::load(const QString &path)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip)) {
        m_error = QStringLiteral("not a zip package");
        return false;
    }
    const int count = zip.getEntriesCount();
    if (count <= 0 || count > 10000) {
        m_error = QStringLiteral("unexpected number of entries");
        return false;
    }
    // Only the parts a cell reader needs are read, each within the limits.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            continue;
        const QString name = info.name;
        const bool wanted = name == QLatin1String("xl/workbook.xml")
                            || name == QLatin1String("xl/_rels/workbook.xml.rels")
                            || name == QLatin1String("xl/sharedStrings.xml") || name == QLatin1String("xl/styles.xml")
                            || (name.startsWith(QLatin1String("xl/worksheets/")) && name.endsWith(QLatin1String(".xml"))
                                && !name.contains(QLatin1String("/_rels/")));
        if (!wanted)
            continue;
        if (info.uncompressedSize > quint64(kMaxEntryBytes)) {
            m_error = QStringLiteral("part %1 is too large").arg(name);
            return false;
        }
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("part %1 cannot be read").arg(name);
            return false;
        }
        // The recorded size can lie: read no more than the limit allows.
        QByteArray bytes;
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(1 << 20);
            if (chunk.isEmpty())
                break;
            bytes += chunk;
            if (bytes.size() > kMaxEntryBytes || m_bytesRead + bytes.size() > kMaxTotalBytes) {
                m_error = QStringLiteral("part %1 is too large").arg(name);
                return false;
            }
        }
        const bool intact = file.getZipError() == UNZ_OK;
        file.close();
        if (!intact || file.getZipError() != UNZ_OK) {
            m_error = QStringLiteral("part %1 is damaged").arg(name);
            return false;
        }
        m_bytesRead += bytes.size();
        m_entries.insert(name, bytes);
    }

    QByteArray workbook;
    QByteArray rels;
    if (!readEntry(QStringLiteral("xl/workbook.xml"), &workbook, true)
        || !readEntry(QStringLiteral("xl/_rels/workbook.xml.rels"), &rels, true))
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
    QByteArray shared;
    QByteArray styles;
    readEntry(QStringLiteral("xl/sharedStrings.xml"), &shared, false);
    readEntry(QStringLiteral("xl/styles.xml"), &styles, false);
    if (!shared.isEmpty() && !parseSharedStrings(shared))
        return false;
    if (!styles.isEmpty() && !parseStyles(styles))
        return false;
    return true;
}

bool XlsxReader::parseWorkbook(const QByteArray &data, QStringList *relIds)
{
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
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
    if (xml.hasError()) {
        m_error = QStringLiteral("workbook part: %1").arg(xml.errorString());
        return false;
    }
    return true;
}

bool XlsxReader::parseRelationships(const QByteArray &data, QHash<QString, QString> *targets)
{
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
            targets->insert(xml.attributes().value(QLatin1String("Id")).toString(),
                            xml.attributes().value(QLatin1String("Target")).toString());
        }
    }
    if (xml.hasError()) {
        m_error = QStringLiteral("relationships: %1").arg(xml.errorString());
        return false;
    }
    return true;
}

bool XlsxReader::parseSharedStrings(const QByteArray &data)
{
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            m_sharedStrings << readStringItem(xml);
    }
    if (xml.hasError()) {
        m_error = QStringLiteral("shared strings: %1").arg(xml.errorString());
        return false;
    }
    return true;
}

bool XlsxReader::parseStyles(const QByteArray &data)
{
    QXmlStreamReader xml(data);
    QHash<int, bool> customDate;
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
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
    if (xml.hasError()) {
        m_error = QStringLiteral("styles: %1").arg(xml.errorString());
        return false;
    }
    return true;
}

QVariant XlsxReader::numberValue(const QString &text, int style) const
{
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
    const int index = m_sheetNames.indexOf(name);
    if (!m_loaded || index < 0)
        return false;
    if (m_currentSheet == name)
        return true;
    QByteArray data;
    if (!readEntry(m_sheetEntries.value(index), &data, true))
        return false;
    m_cells.clear();
    m_lastRow = 0;
    if (!parseSheet(data)) {
        m_cells.clear();
        m_lastRow = 0;
        m_currentSheet.clear();
        qWarning().noquote() << "XlsxReader:" << m_path << m_error;
        return false;
    }
    m_currentSheet = name;
    return true;
}

bool XlsxReader::parseSheet(const QByteArray &data)
{
    QXmlStreamReader xml(data);
    int rowNumber = 0;
    int nextColumn = 1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            // A row without a number follows the previous one; none may
            // lie past the last row a sheet has.
            const int r = xml.attributes().value(QLatin1String("r")).toInt();
            if (r > kMaxRow || (r <= 0 && rowNumber >= kMaxRow)) {
                m_error = QStringLiteral("row number out of range");
                return false;
            }
            rowNumber = r > 0 ? r : rowNumber + 1;
            nextColumn = 1;
            continue;
        }
        if (xml.name() != QLatin1String("c"))
            continue;
        const QXmlStreamAttributes attrs = xml.attributes();
        int row = rowNumber;
        int column = nextColumn;
        const QStringView ref = attrs.value(QLatin1String("r"));
        if (!ref.isEmpty() && !parseReference(ref, &row, &column)) {
            m_error = QStringLiteral("bad cell reference");
            return false;
        }
        if (row < 1) {
            m_error = QStringLiteral("cell outside a row");
            return false;
        }
        nextColumn = column + 1;
        const QString type = attrs.value(QLatin1String("t")).toString();
        const int style = attrs.hasAttribute(QLatin1String("s")) ? attrs.value(QLatin1String("s")).toInt() : -1;
        QString valueText;
        QString formula;
        bool hasValue = false;
        QString inlineText;
        bool hasInline = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("v")) {
                    valueText = xml.readElementText();
                    hasValue = true;
                } else if (xml.name() == QLatin1String("f")) {
                    formula = xml.readElementText();
                } else if (xml.name() == QLatin1String("is")) {
                    inlineText = readStringItem(xml);
                    hasInline = true;
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
                break;
            }
        }
        QVariant value;
        if (!formula.isEmpty()) {
            value = QStringLiteral("=") + formula;
        } else if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = valueText.toInt(&ok);
            if (hasValue && ok && index >= 0 && index < m_sharedStrings.size())
                value = m_sharedStrings.at(index);
        } else if (type == QLatin1String("inlineStr")) {
            if (hasInline)
                value = inlineText;
        } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
            if (hasValue)
                value = valueText;
        } else if (type == QLatin1String("b")) {
            if (hasValue)
                value = valueText.trimmed() == QLatin1String("1");
        } else if (type == QLatin1String("d")) {
            if (hasValue) {
                const QDateTime dt = QDateTime::fromString(valueText, Qt::ISODate);
                value = dt.isValid() ? QVariant(dt) : QVariant(valueText);
            }
        } else if (hasValue && !valueText.isEmpty()) {
            value = numberValue(valueText, style);
        }
        if (value.isNull())
            continue;
        if (m_cells.size() >= kMaxCellsPerSheet) {
            m_error = QStringLiteral("too many cells");
            return false;
        }
        m_cells.insert(cellKey(row, column), value);
        m_lastRow = qMax(m_lastRow, row);
    }
    if (xml.hasError()) {
        m_error = QStringLiteral("sheet: %1").arg(xml.errorString());
        return false;
    }
    return true;
}

QVariant XlsxReader::read(int row, int column) const
{
    return m_cells.value(cellKey(row, column));
}
