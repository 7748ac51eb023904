#include "importexport/XlsxWorkbook.h"

#include <QDebug>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <xlsxwriter.h>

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
