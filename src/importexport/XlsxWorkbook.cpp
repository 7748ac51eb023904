#include "importexport/XlsxWorkbook.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtConcurrent/QtConcurrentRun>

#include <quazip/quazip.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/unzip.h>

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <queue>
#include <type_traits>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#endif

// The address and the thread sanitizer alike.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TIVRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TIVRA_ADDRESS_SANITIZER 1
#endif
#endif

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
        // The sanitizers refuse libraries with their own scope.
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
    bool rowsInOrder = false;
    QHash<lxw_worksheet *, int> lastRow;

    // In row order a cell above the sheet's last written row is refused.
    bool inOrder(int row, QString *error)
    {
        if (!rowsInOrder)
            return true;
        int &last = lastRow[current];
        if (row < last) {
            failed = true;
            *error = QStringLiteral("row %1 written after row %2").arg(row).arg(last);
            return false;
        }
        last = row;
        return true;
    }
};

XlsxWriter::XlsxWriter(Mode mode)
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
    d->rowsInOrder = mode == RowsInOrder;
    d->tempPath = d->dir.filePath(QStringLiteral("workbook.xlsx"));
    lxw_workbook_options options = {};
    options.constant_memory = mode == RowsInOrder ? LXW_TRUE : LXW_FALSE;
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
    if (!d->current || row < 1 || column < 1 || !d->inOrder(row, &m_error))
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
    if (!d->current || row < 1 || column < 1 || !d->inOrder(row, &m_error))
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
    // Closing packs every sheet into the zip file, and the file is then
    // copied into place: seconds for a large workbook. Both run on a worker
    // while this thread's event loop goes on (user input held back), so the
    // window keeps repainting.
    lxw_workbook *workbook = d->workbook;
    d->workbook = nullptr;
    const QString built = d->tempPath;
    auto finish = [workbook, built, path]() -> QString {
        const lxw_error rc = xlsxApi().close(workbook);
        if (rc != LXW_NO_ERROR)
            return QString::fromUtf8(xlsxApi().errorText(rc));
        QFile in(built);
        if (!in.open(QIODevice::ReadOnly))
            return in.errorString();
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return out.errorString();
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
                const QString error = out.errorString();
                out.cancelWriting();
                return error.isEmpty() ? QStringLiteral("write failed") : error;
            }
        }
        if (!out.commit())
            return out.errorString();
        return QString();
    };
    QFutureWatcher<QString> saving;
    QEventLoop loop;
    QObject::connect(&saving, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
    saving.setFuture(QtConcurrent::run(finish));
    if (!saving.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_error = saving.result();
    return m_error.isEmpty();
}

// ---------------------------------------------------------------- reader

namespace {

// The last row of a worksheet.
constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;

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
        if (col > kMaxColumn)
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

// Column 28 -> "AB".
QString columnName(int column)
{
    QString name;
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar(u'A' + (column - 1) % 26));
    return name;
}

// "A2:C5" -> its corners; a single reference spans one cell.
bool parseRange(const QStringView ref, int *top, int *left, int *bottom, int *right)
{
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        if (!parseReference(ref, top, left))
            return false;
        *bottom = *top;
        *right = *left;
        return true;
    }
    if (!parseReference(ref.left(colon), top, left) || !parseReference(ref.mid(colon + 1), bottom, right))
        return false;
    if (*bottom < *top)
        std::swap(*top, *bottom);
    if (*right < *left)
        std::swap(*left, *right);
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

// Appends the text of the element just started to *text, as
// QXmlStreamReader::readElementText does; with `children`, the texts of its
// child elements too, else a child element is an error. The text grows by
// appending: readElementText inserts each token at the end, which copies
// the text again for every token of a long value.
void appendElementText(QXmlStreamReader &xml, QString *text, bool children = false)
{
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text->append(xml.text());
            break;
        case QXmlStreamReader::StartElement:
            if (!children) {
                xml.raiseError(QCoreApplication::translate("QXmlStream", "Expected character data."));
                return;
            }
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
}

QString elementText(QXmlStreamReader &xml)
{
    QString text;
    appendElementText(xml, &text);
    return text;
}

// Appends the text of a string item (<si> or <is>) to *text: its <t> runs,
// phonetic runs left out.
void appendStringItem(QXmlStreamReader &xml, QString *text)
{
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == QLatin1String("rPh")) {
                ++phonetic;
                ++depth;
            } else if (xml.name() == QLatin1String("t") && phonetic == 0) {
                appendElementText(xml, text, true);
            } else {
                ++depth;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            --depth;
            break;
        default:
            break;
        }
    }
}

QString readStringItem(QXmlStreamReader &xml)
{
    QString text;
    appendStringItem(xml, &text);
    return text;
}

// A zip entry read through a byte limit: past the limit the entry reads as
// failed, whatever size the package records for it (a zip bomb). It reads
// the entry the package's directory stands at (the package has one entry
// open at a time).
class LimitedEntry : public QIODevice
{
public:
    explicit LimitedEntry(qint64 limit)
        : m_limit(limit)
    {
    }
    ~LimitedEntry() override { finish(); }
    // Starts reading the package's current entry.
    bool start(unzFile zip)
    {
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            return false;
        m_zip = zip;
        return open(QIODevice::ReadOnly);
    }
    // Ends the entry: false when it was read to its end and its checksum
    // is not the one the package records.
    bool finish()
    {
        if (!m_zip)
            return true;
        const int rc = unzCloseCurrentFile(m_zip);
        m_zip = nullptr;
        return rc == UNZ_OK;
    }
    bool overLimit() const { return m_over; }
    bool failed() const { return m_failed; }
    qint64 consumed() const { return m_total; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_over || m_failed || !m_zip)
            return -1;
        const int n = unzReadCurrentFile(m_zip, data, unsigned(std::min<qint64>({maxSize, m_limit - m_total + 1, 1 << 20})));
        if (n < 0) {
            m_failed = true;
            return -1;
        }
        m_total += n;
        if (m_total > m_limit) {
            m_over = true;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    unzFile m_zip = nullptr;
    qint64 m_limit;
    qint64 m_total = 0;
    bool m_over = false;
    bool m_failed = false;
};

// What the parser is given of a part: the bytes of the file less what no
// reader of cells needs and what would come to it as one token of any size.
// Blanks and texts outside a value element (<t>, <v>, <f>), comments and
// the CDATA sections outside a value are left out as they stream; a value's
// text and an element's markup are bounded; a document type (the only way
// to declare entities that expand) is refused, and so are elements nested
// deeper than a part of a workbook nests them. The markup the parser sees
// is the file's, with runs of blanks between attributes made one.
class XmlPartFilter
{
public:
    using Failure = XlsxReader::Failure;

    // Appends what the parser is to see of the next bytes to *out; false
    // once the part went over a bound (failure() tells which).
    bool feed(const char *p, qsizetype n, QByteArray *out)
    {
        const char *const end = p + n;
        if (m_failure != Failure::None)
            return false;
        if (m_state == State::Start && p < end) {
            // UTF-16 and UTF-32 (a byte order mark or a zero byte first)
            // would hide the markup from a byte filter.
            const uchar first = uchar(*p);
            if (first == 0x00 || first == 0xFE || first == 0xFF)
                return fail(Failure::Encoding, QStringLiteral("not in UTF-8"));
            m_state = State::Text;
        }
        while (p < end) {
            switch (m_state) {
            case State::Start:
            case State::Text: {
                const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
                const char *stop = lt ? lt : end;
                if (m_keep) {
                    m_text += textBytes(p, stop);
                    if (m_text > XlsxReader::kMaxTextBytes)
                        return fail(Failure::TextTooLong, QStringLiteral("a text over the limit"));
                    keepText(p, stop, out);
                }
                p = stop;
                if (lt) {
                    ++p;
                    m_state = State::Open;
                }
                break;
            }
            case State::Open: {
                const char c = *p;
                if (c == '!') {
                    m_bang = "<!";
                    m_state = State::Bang;
                    ++p;
                } else if (c == '?') {
                    out->append("<?");
                    m_markup = 2;
                    m_tail = 0;
                    m_state = State::Pi;
                    ++p;
                } else {
                    out->append('<');
                    m_markup = 1;
                    m_name.clear();
                    m_nameDone = false;
                    m_endTag = c == '/';
                    m_quote = 0;
                    m_last = 0;
                    m_space = false;
                    m_state = State::Tag;
                    if (m_endTag) {
                        out->append('/');
                        ++p;
                    }
                }
                break;
            }
            case State::Bang: {
                m_bang.append(*p++);
                static const QByteArray comment("<!--"), cdata("<![CDATA["), doctype("<!DOCTYPE");
                if (m_bang == comment) {
                    m_tail = 0;
                    m_state = State::Comment;
                } else if (m_bang == cdata) {
                    if (m_keep)
                        out->append(m_bang);
                    m_inReference = false;
                    m_pieceInReference = false;
                    m_tail = 0;
                    m_state = State::CData;
                } else if (m_bang == doctype) {
                    return fail(Failure::DocumentType, QStringLiteral("a document type"));
                } else if (!comment.startsWith(m_bang) && !cdata.startsWith(m_bang) && !doctype.startsWith(m_bang)) {
                    return fail(Failure::DocumentType, QStringLiteral("a declaration"));
                }
                break;
            }
            case State::Comment:
            case State::CData:
            case State::Pi: {
                const char c = *p++;
                m_tail = ((m_tail << 8) | uchar(c)) & 0xFFFFFF;
                if (m_state == State::Pi) {
                    out->append(c);
                    if (++m_markup > XlsxReader::kMaxMarkupBytes)
                        return fail(Failure::MarkupTooLong, QStringLiteral("an instruction over the limit"));
                    if ((m_tail & 0xFFFF) == (('?' << 8) | '>'))
                        m_state = State::Text;
                } else if (m_state == State::Comment) {
                    if (m_tail == (('-' << 16) | ('-' << 8) | '>'))
                        m_state = State::Text;
                } else {
                    if (m_keep) {
                        // A long section goes in pieces too, never inside
                        // its end ("]]>").
                        if (m_piece >= kTextPiece && startsCharacter(c) && c != ']' && c != '>' && m_lastKept != '\r'
                            && m_lastKept != ']') {
                            out->append("]]><![CDATA[");
                            m_piece = 0;
                        }
                        out->append(c);
                        ++m_piece;
                        m_lastKept = c;
                        if (++m_text > XlsxReader::kMaxTextBytes)
                            return fail(Failure::TextTooLong, QStringLiteral("a text over the limit"));
                    }
                    if (m_tail == ((']' << 16) | (']' << 8) | '>'))
                        m_state = State::Text;
                }
                break;
            }
            case State::Tag: {
                const char c = *p++;
                const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
                if (m_quote) {
                    if (c == m_quote)
                        m_quote = 0;
                } else if (blank) {
                    m_nameDone = true;
                    if (m_space)
                        break; // one blank stands for the run
                } else if (c == '>') {
                    out->append(c);
                    if (!endTag())
                        return false;
                    break;
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_nameDone = true;
                } else if (c == '/') {
                    m_nameDone = true;
                } else if (!m_nameDone && m_name.size() < 64) {
                    m_name.append(c);
                }
                if (!m_quote && !blank)
                    m_last = c;
                m_space = blank && !m_quote;
                out->append(c);
                if (++m_markup > XlsxReader::kMaxMarkupBytes)
                    return fail(Failure::MarkupTooLong, QStringLiteral("an element over the limit"));
                break;
            }
            }
        }
        return true;
    }

    Failure failure() const { return m_failure; }
    QString why() const { return m_why; }

private:
    enum class State { Start, Text, Open, Bang, Tag, Pi, Comment, CData };

    // The bytes of text that a value's markup from p to stop stands for: a
    // reference (&#20013; &#x4E2D; &amp;) counts as the character it gives,
    // in UTF-8, not as its markup; a reference may run over two pieces.
    qint64 textBytes(const char *p, const char *stop)
    {
        qint64 n = 0;
        while (p < stop) {
            if (!m_inReference) {
                const char *amp = static_cast<const char *>(std::memchr(p, '&', size_t(stop - p)));
                n += (amp ? amp : stop) - p;
                if (!amp)
                    break;
                m_inReference = true;
                m_reference.clear();
                p = amp + 1;
                continue;
            }
            const char c = *p++;
            if (c == ';') {
                n += referenceBytes(m_reference);
                m_inReference = false;
            } else if (m_reference.size() < 16) {
                m_reference.append(c);
            } else {
                // No reference (the parser refuses it): its bytes count.
                n += m_reference.size() + 2;
                m_inReference = false;
            }
        }
        return n;
    }

    static qint64 referenceBytes(const QByteArray &reference)
    {
        bool ok = false;
        uint code = 0;
        if (reference.startsWith("#x") || reference.startsWith("#X"))
            code = reference.mid(2).toUInt(&ok, 16);
        else if (reference.startsWith('#'))
            code = reference.mid(1).toUInt(&ok, 10);
        else
            return 1; // one of the five named ones
        if (!ok)
            return reference.size() + 2;
        return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    }

    // A value goes to the parser in pieces of this many bytes (see keepText).
    static constexpr qsizetype kTextPiece = 64 * 1024;

    static bool startsCharacter(char c) { return (uchar(c) & 0xC0) != 0x80; }

    // Passes on a stretch of a value's text. A long value goes to the parser
    // in pieces: an empty CDATA section after every kTextPiece bytes ends the
    // parser's text token there (the value's reader joins the tokens into
    // the same text), so that no step of the parser takes a value of
    // megabytes at once. A piece ends where a character starts, outside a
    // character or entity reference, and not after a carriage return (the
    // parser makes a CR LF one line end).
    void keepText(const char *p, const char *stop, QByteArray *out)
    {
        while (p < stop) {
            const qsizetype room = kTextPiece - m_piece;
            if (room > 0) {
                const qsizetype n = qMin<qsizetype>(room, stop - p);
                for (const char *q = p + n; q-- > p;) {
                    if (*q == ';' || *q == '&') {
                        m_pieceInReference = *q == '&';
                        break;
                    }
                }
                out->append(p, n);
                m_piece += n;
                m_lastKept = p[n - 1];
                p += n;
                continue;
            }
            const char *q = p;
            for (; q < stop; ++q) {
                if (!m_pieceInReference && startsCharacter(*q) && m_lastKept != '\r')
                    break;
                if (*q == ';')
                    m_pieceInReference = false;
                else if (*q == '&')
                    m_pieceInReference = true;
                m_lastKept = *q;
            }
            out->append(p, q - p);
            m_piece += q - p;
            p = q;
            if (q < stop) {
                out->append("<![CDATA[]]>");
                m_piece = 0;
            }
        }
    }

    // A tag ended: the text after it is a value only after the start of a
    // value element. A start tag opens an element (an empty one, "<x/>",
    // opens none), an end tag closes one.
    bool endTag()
    {
        m_state = State::Text;
        m_text = 0;
        m_piece = 0;
        m_inReference = false;
        m_pieceInReference = false;
        m_lastKept = 0;
        const bool opens = !m_endTag && m_last != '/';
        if (m_endTag && m_depth > 0)
            --m_depth;
        else if (opens && ++m_depth > XlsxReader::kMaxDepth)
            return fail(Failure::TooDeep, QStringLiteral("elements nested over the limit"));
        const qsizetype colon = m_name.lastIndexOf(':');
        const QByteArray local = colon >= 0 ? m_name.mid(colon + 1) : m_name;
        m_keep = opens && (local == "t" || local == "v" || local == "f");
        return true;
    }

    bool fail(Failure failure, const QString &why)
    {
        m_failure = failure;
        m_why = why;
        return false;
    }

    State m_state = State::Start;
    bool m_keep = false;  // the text here is a value
    qint64 m_text = 0;    // bytes of the current value (its text, references decoded)
    bool m_inReference = false; // inside "&...;" of a value
    QByteArray m_reference;     // what of it came so far
    qint64 m_markup = 0;  // bytes of the current element or instruction
    QByteArray m_bang;    // "<!" and what follows, until it is known
    QByteArray m_name;    // the element's name (its start)
    bool m_nameDone = false;
    bool m_endTag = false;
    char m_quote = 0;
    char m_last = 0;      // the last byte outside quotes and blanks
    bool m_space = false; // the last byte was a blank outside quotes
    quint32 m_tail = 0;   // the last three bytes of a comment, section or instruction
    int m_depth = 0;      // elements open
    qsizetype m_piece = 0;      // bytes of the value since its last piece ended
    bool m_pieceInReference = false; // the value's last kept bytes are inside "&...;"
    char m_lastKept = 0;        // the value's last byte
    Failure m_failure = Failure::None;
    QString m_why;
};

// A part's bytes through the filter, as a device for the parser.
class FilteredEntry : public QIODevice
{
public:
    explicit FilteredEntry(QIODevice *source)
        : m_source(source)
    {
    }
    const XmlPartFilter &filter() const { return m_filter; }
    bool isSequential() const override { return true; }
    // Called for every piece of the part read, so that a caller on the GUI
    // thread can let its event loop run: a piece costs the same to filter
    // and to parse, whether it is left out or holds one long text.
    void setPulse(XlsxReader::Pulse pulse) { m_pulse = std::move(pulse); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        while (m_pos == m_out.size()) {
            m_out.clear();
            m_pos = 0;
            if (m_filter.failure() != XlsxReader::Failure::None)
                return -1;
            if (m_pulse)
                m_pulse();
            m_in.resize(kPiece);
            const qint64 n = m_source->read(m_in.data(), m_in.size());
            if (n <= 0)
                return n;
            if (!m_filter.feed(m_in.constData(), n, &m_out))
                return -1;
        }
        const qint64 n = qMin<qint64>(maxSize, m_out.size() - m_pos);
        std::memcpy(data, m_out.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static constexpr qint64 kPiece = 1 << 16;
    QIODevice *m_source;
    XmlPartFilter m_filter;
    XlsxReader::Pulse m_pulse;
    QByteArray m_in;
    QByteArray m_out;
    qsizetype m_pos = 0;
};

} // namespace

// One open entry of the package and the parser over it. The package has
// one entry open at a time: a stream ends before the next one opens.
struct XlsxReader::RowStream
{
    LimitedEntry entry;
    FilteredEntry filtered;
    QXmlStreamReader xml;
    qint64 size = 0;
    int rowNumber = 0;
    bool ended = false;

    explicit RowStream(qint64 limit = kMaxEntryBytes)
        : entry(limit)
        , filtered(&entry)
    {
    }
    ~RowStream()
    {
        filtered.close();
        entry.finish();
        entry.close();
    }
    // Opens an entry found in the package's directory; false when it
    // cannot be read.
    bool open(unzFile zip, const Entry &found)
    {
        unz64_file_pos at{found.directoryOffset, found.number};
        if (unzGoToFilePos64(zip, &at) != UNZ_OK || !entry.start(zip) || !filtered.open(QIODevice::ReadOnly))
            return false;
        size = found.size;
        xml.setDevice(&filtered);
        return true;
    }
    // Whether the entry was read whole and intact (its CRC checked).
    bool intact()
    {
        if (entry.failed() || entry.overLimit())
            return false;
        return entry.finish();
    }
};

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

// The merged ranges of a sheet stand after its cells: one pass over the
// raw entry finds them (no XML parse of the cells), before the rows are
// read, so that a range's value reaches every row it spans as the rows come.
bool XlsxReader::scanMergedRanges(const QString &entry)
{
    m_merges.clear();
    const auto known = m_mergesOf.constFind(entry);
    if (known != m_mergesOf.constEnd()) {
        m_merges = known.value();
        return true;
    }
    RowStream stream(kMaxSheetBytes);
    if (!openEntry(stream, entry))
        return failRows(QStringLiteral("sheet %1 cannot be read").arg(entry));
    // The start of the first <mergeCell or <prefix:mergeCell element; text
    // cannot hold a "<", so a match is markup.
    auto startOf = [](const QByteArray &window) -> qsizetype {
        qsizetype pos = 0;
        while ((pos = window.indexOf("mergeCell", pos)) >= 0) {
            qsizetype before = pos - 1;
            if (before >= 0 && window.at(before) == ':') {
                --before;
                while (before >= 0 && std::isalnum(static_cast<unsigned char>(window.at(before))))
                    --before;
            }
            if (before >= 0 && window.at(before) == '<')
                return before;
            pos += 9;
        }
        return -1;
    };
    QByteArray carry;
    QByteArray tail; // from the first merged range on
    while (true) {
        const QByteArray chunk = stream.entry.read(1 << 18);
        if (chunk.isEmpty())
            break;
        if (m_pulse)
            m_pulse();
        if (!tail.isEmpty()) {
            tail += chunk;
            if (tail.size() > kMaxEntryBytes)
                break;
            continue;
        }
        const QByteArray window = carry + chunk;
        const qsizetype at = startOf(window);
        if (at >= 0)
            tail = window.mid(at);
        else
            carry = window.right(64);
    }
    if (stream.entry.overLimit())
        return failRows(QStringLiteral("sheet is too large"), Failure::SheetTooLarge);
    if (stream.entry.failed())
        return failRows(QStringLiteral("sheet is damaged"));
    // <mergeCell ref="A2:A3"/> (with or without a namespace prefix).
    qsizetype pos = 0;
    while ((pos = tail.indexOf("mergeCell", pos)) >= 0) {
        pos += 9;
        if (pos >= tail.size() || tail.at(pos) == 's')
            continue;
        const qsizetype close = tail.indexOf('>', pos);
        if (close < 0)
            break;
        const QByteArray element = tail.mid(pos, close - pos);
        const qsizetype ref = element.indexOf("ref=");
        if (ref < 0 || ref + 5 >= element.size())
            continue;
        const char quote = element.at(ref + 4);
        const qsizetype end = element.indexOf(quote, ref + 5);
        if (end < 0)
            continue;
        Merge m;
        if (!parseRange(QString::fromLatin1(element.mid(ref + 5, end - ref - 5)), &m.top, &m.left, &m.bottom, &m.right))
            continue;
        if (m.top == m.bottom && m.left == m.right)
            continue;
        if (m_merges.size() >= kMaxMergedRanges)
            return failRows(QStringLiteral("too many merged ranges"), Failure::TooManyMergedRanges);
        m_merges.append(m);
        pulse();
    }
    std::sort(m_merges.begin(), m_merges.end(), [](const Merge &a, const Merge &b) { return a.top < b.top; });
    // Merged ranges never overlap (a spreadsheet program refuses such a
    // sheet): then the ranges that span one row lie side by side, and a
    // row costs no more than its columns. One sweep from the top finds an
    // overlap: the ranges that reach the current top row, by left column.
    const auto rangeName = [](const Merge &m) {
        return columnName(m.left) + QString::number(m.top) + QLatin1Char(':') + columnName(m.right)
               + QString::number(m.bottom);
    };
    std::map<int, const Merge *> byLeft;
    std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> ending; // bottom, left
    for (const Merge &m : std::as_const(m_merges)) {
        pulse();
        while (!ending.empty() && ending.top().first < m.top) {
            byLeft.erase(ending.top().second);
            ending.pop();
        }
        const Merge *other = nullptr;
        const auto next = byLeft.lower_bound(m.left);
        if (next != byLeft.end() && next->second->left <= m.right)
            other = next->second;
        else if (next != byLeft.begin() && std::prev(next)->second->right >= m.left)
            other = std::prev(next)->second;
        if (other) {
            m_failureRanges = QStringList{rangeName(*other), rangeName(m)};
            return failRows(QStringLiteral("merged ranges %1 and %2 overlap").arg(m_failureRanges.at(0), m_failureRanges.at(1)),
                            Failure::OverlappingMergedRanges);
        }
        byLeft.emplace(m.left, &m);
        ending.emplace(m.bottom, m.left);
    }
    m_mergesOf.insert(entry, m_merges);
    return true;
}

bool XlsxReader::failRows(const QString &why, Failure failure)
{
    m_failure = failure;
    m_failurePlace = m_rowsSheet;
    m_error = why;
    m_rowsFailed = true;
    m_rows.reset();
    qWarning().noquote() << "XlsxReader:" << m_path << m_rowsSheet << why;
    return false;
}

void XlsxReader::closeRows()
{
    m_rows.reset();
    m_rowsFailed = false;
    m_failure = Failure::None;
    m_failurePlace.clear();
    m_failureRanges.clear();
    m_declaredLastRow = 0;
    m_merges.clear();
    m_active.clear();
    m_nextMerge = 0;
    m_cellCount = 0;
}

bool XlsxReader::openRows(const QString &name)
{
    closeRows();
    m_currentSheet.clear();
    m_cells.clear();
    m_lastRow = 0;
    const int index = m_sheetNames.indexOf(name);
    if (!m_loaded || index < 0)
        return false;
    m_rowsSheet = name;
    const QString entry = m_sheetEntries.value(index);
    if (!m_entries.contains(entry))
        return failRows(QStringLiteral("missing part %1").arg(entry));
    if (!scanMergedRanges(entry))
        return false;
    m_rows.reset(new RowStream(kMaxSheetBytes));
    m_rows->filtered.setPulse(m_pulse);
    if (!openEntry(*m_rows, entry))
        return failRows(QStringLiteral("sheet %1 cannot be read").arg(entry));
    return true;
}

int XlsxReader::currentRow() const
{
    return m_rows ? m_rows->rowNumber : 0;
}

double XlsxReader::rowsProgress() const
{
    if (!m_rows || m_rows->size <= 0)
        return m_rows && m_rows->ended ? 1.0 : 0.0;
    return qBound(0.0, double(m_rows->entry.consumed()) / double(m_rows->size), 1.0);
}

// The next <row> of the sheet's XML with its cells; false at the end.
bool XlsxReader::readXmlRow(int *row, XlsxRow *cells)
{
    QXmlStreamReader &xml = m_rows->xml;
    cells->clear();
    bool inRow = false;
    int nextColumn = 1;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (inRow && xml.name() == QLatin1String("row")) {
                cells->settle();
                return true;
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = xml.name();
        if (element == QLatin1String("row")) {
            // A row without a number follows the previous one; none may
            // lie past the last row a sheet has.
            const int r = xml.attributes().value(QLatin1String("r")).toInt();
            if (r > kMaxRow || (r <= 0 && m_rows->rowNumber >= kMaxRow))
                return failRows(QStringLiteral("row number out of range"));
            if (r > 0 && r <= m_rows->rowNumber)
                return failRows(QStringLiteral("rows out of order"));
            m_rows->rowNumber = r > 0 ? r : m_rows->rowNumber + 1;
            *row = m_rows->rowNumber;
            inRow = true;
            nextColumn = 1;
            continue;
        }
        if (element == QLatin1String("dimension")) {
            int top = 0, left = 0, bottom = 0, right = 0;
            if (parseRange(xml.attributes().value(QLatin1String("ref")), &top, &left, &bottom, &right))
                m_declaredLastRow = bottom;
            continue;
        }
        if (element != QLatin1String("c"))
            continue;
        if (!inRow)
            return failRows(QStringLiteral("cell outside a row"));
        pulse(); // a row may hold every column
        const QXmlStreamAttributes attrs = xml.attributes();
        int cellRow = *row;
        int column = nextColumn;
        const QStringView ref = attrs.value(QLatin1String("r"));
        if (!ref.isEmpty() && !parseReference(ref, &cellRow, &column))
            return failRows(QStringLiteral("bad cell reference"));
        if (cellRow != *row)
            return failRows(QStringLiteral("cell outside its row"));
        nextColumn = column + 1;
        const QStringView type = attrs.value(QLatin1String("t"));
        const int style = attrs.hasAttribute(QLatin1String("s")) ? attrs.value(QLatin1String("s")).toInt() : -1;
        const bool typeShared = type == QLatin1String("s");
        const bool typeInline = type == QLatin1String("inlineStr");
        const bool typeText = type == QLatin1String("str") || type == QLatin1String("e");
        const bool typeBool = type == QLatin1String("b");
        const bool typeDate = type == QLatin1String("d");
        QString valueText;
        QString formula;
        bool hasValue = false;
        QString inlineText;
        bool hasInline = false;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType t = xml.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (xml.name() == QLatin1String("v")) {
                    valueText = elementText(xml);
                    hasValue = true;
                } else if (xml.name() == QLatin1String("f")) {
                    formula = elementText(xml);
                } else if (xml.name() == QLatin1String("is")) {
                    inlineText = readStringItem(xml);
                    hasInline = true;
                }
            } else if (t == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c")) {
                break;
            }
        }
        QVariant value;
        if (typeShared) {
            bool ok = false;
            const int index = valueText.toInt(&ok);
            if (hasValue && ok && index >= 0 && index < m_stringCount)
                value = sharedString(index);
        } else if (typeInline) {
            if (hasInline)
                value = inlineText;
        } else if (typeText) {
            if (hasValue)
                value = valueText;
        } else if (typeBool) {
            if (hasValue)
                value = valueText.trimmed() == QLatin1String("1");
        } else if (typeDate) {
            if (hasValue) {
                const QDateTime dt = QDateTime::fromString(valueText, Qt::ISODate);
                value = dt.isValid() ? QVariant(dt) : QVariant(valueText);
            }
        } else if (hasValue && !valueText.isEmpty()) {
            value = numberValue(valueText, style);
        }
        // A formula counts by the value the file holds for it; only a
        // formula without one is read as its text.
        if (value.isNull() && !formula.isEmpty() && !(hasValue && !valueText.isEmpty()))
            value = QStringLiteral("=") + formula;
        if (value.isNull())
            continue;
        if (++m_cellCount > kMaxCellsPerSheet)
            return failRows(QStringLiteral("too many cells"), Failure::TooManyCells);
        cells->set(column, value);
    }
    if (xml.hasError()) {
        const Failure filtered = m_rows->filtered.filter().failure();
        if (filtered != Failure::None)
            return failRows(QStringLiteral("sheet: %1").arg(m_rows->filtered.filter().why()), filtered);
        if (m_rows->entry.overLimit())
            return failRows(QStringLiteral("sheet is too large"), Failure::SheetTooLarge);
        return failRows(QStringLiteral("sheet: %1").arg(xml.errorString()));
    }
    if (inRow)
        return failRows(QStringLiteral("sheet ends inside a row"));
    if (!m_rows->intact())
        return failRows(QStringLiteral("sheet is damaged"));
    m_rows->ended = true;
    return false;
}

bool XlsxReader::nextRow(int *row, XlsxRow *cells)
{
    while (m_rows) {
        if (!readXmlRow(row, cells)) {
            m_rows.reset();
            return false;
        }
        // Ranges that start in this row take their value from their first
        // cell.
        while (m_nextMerge < m_merges.size() && m_merges.at(m_nextMerge).top <= *row) {
            Merge m = m_merges.at(m_nextMerge++);
            if (m.top < *row)
                continue; // its first cell lies in a row that holds nothing
            m.value = cells->value(m.left);
            if (!m.value.isNull())
                m_active.append(m);
        }
        // A range fills only rows that hold a value of their own: the rows
        // it spans beyond them show its value once, as one row. Filled
        // cells count against the sheet's cells like any other; ranges that
        // ended before this row are done.
        if (cells->isEmpty())
            continue;
        QList<XlsxRow::Cell> fills;
        for (qsizetype i = 0; i < m_active.size();) {
            if (m_active.at(i).bottom < *row) {
                m_active.swapItemsAt(i, m_active.size() - 1);
                m_active.removeLast();
                continue;
            }
            const Merge &m = m_active.at(i++);
            for (int c = m.left; c <= m.right; ++c) {
                if (!cells->value(c).isNull())
                    continue;
                if (++m_cellCount > kMaxCellsPerSheet)
                    return failRows(QStringLiteral("too many cells"), Failure::TooManyCells);
                fills.append({c, m.value});
            }
        }
        cells->addNew(std::move(fills));
        return true;
    }
    return false;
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
