// Files in and out: workbooks (xlsx and CSV), the import template, the backup
// file, another tool's library database, the database writer and the export
// entry. An independent reader and writer (python3-openpyxl) checks the
// workbook format from outside.

#include "support/CannotRun.h"
#include "support/DevServerProcess.h"
#include "support/EndWithTest.h"
#include "support/FileAside.h"
#include "support/FakeSync.h"
#include "support/FullDisk.h"
#include "support/SqlFixtures.h"
#include "support/TestChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/WidgetFit.h"

#include "importexport/DatabaseWriter.h"
#include "importexport/EbfImporter.h"
#include "importexport/FileDatabase.h"
#include "importexport/ImportAccount.h"
#include "importexport/ImportExportManager.h"
#include "importexport/ImportExportTexts.h"
#include "importexport/ImportRunRecord.h"
#include "importexport/ImportScript.h"
#include "importexport/LibraryExporter.h"
#include "importexport/OffGuiThread.h"
#include "importexport/TivraBackupHandler.h"
#include "importexport/UniqueLines.h"
#include "importexport/XLSXImporter.h"
#include "importexport/XlsxWorkbook.h"
#include "cloud/ApiManager.h"
#include "cloud/sync/SyncService.h"
#include "core/CustomMessageBox.h"
#include "library/categories/widgets/MultiCategorySelectDialog.h"
#include "core/DeviceIdManager.h"
#include "core/Global.h"
#include "core/Translations.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "storage/PictureBound.h"
#include "ui/settings/ImportExportPage.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QScopeGuard>

#include <utility>
#include <QScrollArea>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/resource.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#if defined(__GLIBC__)
#include <dlfcn.h>
#endif
#include <sys/stat.h>

using namespace tivra::test;

// Every comparison of two texts the program makes, counted whatever it
// compares them in (a hash, a map, a search of a list): the equality and
// order of two QStrings (inline, through QtPrivate::compareStrings) and a
// search of a QStringList (each line it looks at). The libraries' calls of
// these Qt functions reach the definitions of this program first, which
// count and hand the work to Qt's own.
namespace textcompare {
std::atomic<qint64> compared{0};
qint64 count()
{
    return compared.load(std::memory_order_relaxed);
}
#if defined(__GLIBC__)
template <typename Function>
Function qtOwn(const char *symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}
#endif
} // namespace textcompare

#if defined(__GLIBC__)
namespace QtPrivate {
int compareStrings(QStringView lhs, QStringView rhs, Qt::CaseSensitivity cs) noexcept
{
    using Function = int (*)(QStringView, QStringView, Qt::CaseSensitivity);
    static const Function own =
        textcompare::qtOwn<Function>("_ZN9QtPrivate14compareStringsE11QStringViewS0_N2Qt15CaseSensitivityE");
    textcompare::compared.fetch_add(1, std::memory_order_relaxed);
    return own(lhs, rhs, cs);
}

bool QStringList_contains(const QStringList *that, QStringView str, Qt::CaseSensitivity cs)
{
    using Function = bool (*)(const QStringList *, QStringView, Qt::CaseSensitivity);
    static const Function own = textcompare::qtOwn<Function>(
        "_ZN9QtPrivate20QStringList_containsEPK5QListI7QStringE11QStringViewN2Qt15CaseSensitivityE");
    textcompare::compared.fetch_add(that->size(), std::memory_order_relaxed);
    return own(that, str, cs);
}
} // namespace QtPrivate
#endif

namespace {

constexpr int kUser = 57;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// ---------------------------------------------------------------- openpyxl

// Debian's interpreter, which python3-openpyxl serves (a python3 earlier
// on PATH may be another installation).
QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                            : QStringLiteral("python3");
}

bool haveOpenpyxl()
{
    QProcess p;
    p.start(python(), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs a python program with arguments; its standard output, or a failure.
bool runPython(const QString &program, const QStringList &args, QByteArray *out)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("x.py"));
    if (!writeBytes(script, program.toUtf8()))
        return false;
    QProcess p;
    p.start(python(), QStringList{script} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning().noquote() << "python failed:" << p.readAllStandardError();
        return false;
    }
    *out = p.readAllStandardOutput();
    return true;
}

// Every cell openpyxl sees, as "sheet!A1=type:value" lines, plus the sheet
// order, the active sheet, column widths (rounded down) and the header cells'
// bold and fill.
const char *kDumpWorkbook = R"PY(
import sys, json, openpyxl, datetime
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "active": wb.active.title, "cells": [], "widths": {}, "header": {}}
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            v = c.value
            if isinstance(v, float) and v.is_integer():
                v = int(v)
            if isinstance(v, (datetime.date, datetime.datetime)):
                v = v.isoformat()
            out["cells"].append("%s!%s=%s:%s" % (ws.title, c.coordinate, c.data_type, v))
    out["widths"][ws.title] = {k: int(d.width) for k, d in ws.column_dimensions.items() if d.width}
    a1 = ws["A1"]
    out["header"][ws.title] = [bool(a1.font.b), a1.fill.fill_type or "", str(a1.fill.fgColor.rgb)]
print(json.dumps(out, ensure_ascii=False))
)PY";

// A workbook in another tool's layout: an explanation sheet first, the
// four-column script sheet with a rich-text cell, a formula, a date, a
// merged range and a number, a second script sheet (in the own layout, not
// read: the first script sheet wins) and a phrase sheet known only by its
// name.
const char *kWriteOtherTool = R"PY(
import sys, zipfile, shutil, openpyxl, datetime
path = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "说明"
ws["A1"] = "本文件由其他工具导出"
s = wb.create_sheet("售后话术")
s.append(["一级分类", "二级分类", "话术标题（选填）", "话术内容（必填）"])
s.append(["售后", "退换", "标题A", "RICH_PLACEHOLDER"])
s.append(["售后", None, "公式", '=CONCAT("a","b")'])
s["A4"] = "物流"; s["B4"] = "查询"; s["C4"] = "日期"; s["D4"] = datetime.date(2024, 3, 5)
s["B5"] = "催单"; s["D5"] = "亲，马上催"
s.merge_cells("A4:A5")
s["A6"] = "售后"; s["B6"] = "退换"; s["C6"] = 123; s["D6"] = "数字标题"
o = wb.create_sheet("话术数据")
o.append(["一级分组", "分类", "话术标题（选填）", "话术内容"])
o.append(["不读", "第二张", "", "不应读入"])
p = wb.create_sheet("常用短语")
p.append(["内容", "排序"])
p.append(["您好"])
p.append(["稍等", 5])
wb.save(path)
# Rich text: openpyxl of this release writes none, so the (inline) string
# is turned into two runs with a phonetic guide afterwards.
tmp = path + ".tmp"
with zipfile.ZipFile(path) as zin, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if b"<t>RICH_PLACEHOLDER</t>" in data:
            data = data.replace(b"<t>RICH_PLACEHOLDER</t>",
                "<r><rPr><b/></rPr><t>加粗</t></r><r><t xml:space=\"preserve\">普通</t></r><rPh sb=\"0\" eb=\"1\"><t>ふりがな</t></rPh>".encode())
        zout.writestr(item, data)
shutil.move(tmp, path)
)PY";

// A workbook as another program writes it: argv[2] is a JSON array of sheets,
// each {"name": ..., "rows": [[cell, ...], ...]}.
const char *kWriteSheets = R"PY(
import sys, json, openpyxl
wb = openpyxl.Workbook()
wb.remove(wb.active)
for sheet in json.loads(sys.argv[2]):
    ws = wb.create_sheet(sheet["name"])
    for row in sheet["rows"]:
        ws.append(row)
wb.save(sys.argv[1])
)PY";

// A workbook in the program's own layout as a spreadsheet program leaves
// it (argv[2] names the case): merged cells; formulas with the values the
// program computed (openpyxl writes formulas without values, so the values
// are put in afterwards); rows after long empty stretches.
const char *kWriteSpreadsheetCells = R"PY(
import sys, re, zipfile, shutil, openpyxl
path, case = sys.argv[1], sys.argv[2]
wb = openpyxl.Workbook()
s = wb.active
s.title = "话术数据"
s.append(["一级分组", "分类", "话术标题", "话术内容"])
p = wb.create_sheet("常用短语")
p.append(["短语内容", "排序号"])
values = {}
if case == "merged":
    s.append(["售前", "常见问题", "问候", "您好"])
    s.append([None, None, "告别", "再见"])
    s.append(["售后", "常见问题", "退货", "请寄回"])
    s.append([None, "退款", "退款", "三天到账"])
    s.append([None, "常见问题", "换货", "请拍照"])
    s.merge_cells("A2:A3")
    s.merge_cells("B2:B3")
    s.merge_cells("A4:A6")
elif case == "formulas":
    s.append(["售前", "常见问题", "问候", '="亲，"&"您好"', None, None, "=1+2"])
    s.append(["售前", "常见问题", "拼接", '=CONCAT("a","b")'])
    p.append(["=\"稍\"&\"等\"", "=4/2"])
    values = {("sheet1", "D2"): ("str", "亲，您好"), ("sheet1", "G2"): (None, "3"),
              ("sheet2", "A2"): ("str", "稍等"), ("sheet2", "B2"): (None, "2")}
else:
    s.append(["售前", "常见问题", "一", "第二行"])
    s["A30"] = "售前"; s["B30"] = "常见问题"; s["C30"] = "二"; s["D30"] = "第三十行"
    s["A5000"] = "售前"; s["B5000"] = "常见问题"; s["C5000"] = "三"; s["D5000"] = "第五千行"
    p.append(["短语一"])
    p["A40"] = "短语二"
wb.save(path)
if values:
    tmp = path + ".tmp"
    with zipfile.ZipFile(path) as zin, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename).decode("utf-8")
            for (sheet, ref), (kind, value) in values.items():
                if item.filename != "xl/worksheets/%s.xml" % sheet:
                    continue
                typed = ' t="%s"' % kind if kind else ""
                data, n = re.subn(r'<c r="%s"([^>]*)>(<f>.*?</f>)<v\s*/?>(</v>)?</c>' % ref,
                                  lambda m: '<c r="%s"%s%s>%s<v>%s</v></c>' % (ref, m.group(1), typed, m.group(2), value),
                                  data)
                assert n == 1, (sheet, ref, data)
            zout.writestr(item, data.encode("utf-8"))
    shutil.move(tmp, path)
)PY";

// A workbook of two scripts and a phrase as openpyxl writes it (its texts
// inline), with argv[4] bytes of filler streamed into one place of the
// script sheet (argv[2]): "rows" blanks between the rows, "extLst" the text
// of an extension list, "comment" a comment, "cdata" a CDATA section in an
// extension list, "value" the text of a cell (argv[3]: the filler byte).
const char *kWriteBulkyText = R"PY(
import sys, zipfile, shutil, openpyxl
path, where, fill, size = sys.argv[1], sys.argv[2], sys.argv[3].encode(), int(sys.argv[4])
wb = openpyxl.Workbook()
s = wb.active
s.title = "话术数据"
s.append(["一级分组", "分类", "话术标题", "话术内容"])
s.append(["售前", "常见问题", "问候", "您好"])
s.append(["售前", "常见问题", "告别", "FILLME"])
p = wb.create_sheet("常用短语")
p.append(["短语内容"])
p.append(["稍等"])
wb.save(path)
marks = {"rows": ("xl/worksheets/sheet1.xml", b"</row>", b"", b""),
         "extLst": ("xl/worksheets/sheet1.xml", b"</worksheet>", b"<extLst><ext uri=\"{x}\">", b"</ext></extLst>"),
         "comment": ("xl/worksheets/sheet1.xml", b"</sheetData>", b"<!--", b"-->"),
         "cdata": ("xl/worksheets/sheet1.xml", b"</worksheet>", b"<extLst><ext uri=\"{x}\"><![CDATA[", b"]]></ext></extLst>"),
         "value": ("xl/worksheets/sheet1.xml", b"FILLME", b"", b"")}
part, mark, before, after = marks[where]
tmp = path + ".tmp"
with zipfile.ZipFile(path) as zin, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename != part:
            zout.writestr(item, data)
            continue
        at = data.index(mark)
        if where == "rows":
            at += len(mark) if where != "comment" else 0
        head, tail = data[:at], data[at:]
        if where == "value":
            tail = tail[len(mark):]
        with zout.open(item.filename, "w") as f:
            f.write(head + before)
            chunk = fill * (1 << 20)
            left = size
            while left > 0:
                f.write(chunk[:min(left, len(chunk))])
                left -= len(chunk)
            f.write(after + tail)
        part = None
assert part is None, "no " + part
shutil.move(tmp, path)
)PY";

// A workbook whose sheets are named in argv[2] (comma-separated), in that
// order: "话术数据" holds a script, "常用短语" a phrase, any other sheet
// merged ranges that overlap (which openpyxl writes as it is told).
const char *kWriteSheetOrder = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.remove(wb.active)
for name in sys.argv[2].split(","):
    ws = wb.create_sheet(name)
    if name == "话术数据":
        ws.append(["一级分组", "分类", "话术标题", "话术内容"])
        ws.append(["售前", "常见问题", "问候", "您好"])
    elif name == "常用短语":
        ws.append(["短语内容"])
        ws.append(["稍等"])
    else:
        ws.append(["备注"])
        ws.merge_cells("A2:B3")
        ws.merge_cells("B3:C4")
wb.save(sys.argv[1])
)PY";

// The parts of a hand-made workbook around its one sheet, "话术数据"
// (xl/worksheets/sheet1.xml).
const QList<QPair<QString, QByteArray>> &oneSheetParts()
{
    static const QList<QPair<QString, QByteArray>> parts = {
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"话术数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"}};
    return parts;
}

bool writeZipEntry(QuaZip &zip, const QString &name, const QByteArray &bytes)
{
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
        return false;
    const bool written = f.write(bytes) == bytes.size();
    f.close();
    return written;
}

// A hand-made workbook of one sheet whose part is `sheet`, with a shared
// strings part when `strings` is given.
bool writeSheetWorkbook(const QString &file, const QByteArray &sheet, const QByteArray &strings = {})
{
    QFile::remove(file);
    QuaZip zip(file);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto &entry : oneSheetParts())
        if (!writeZipEntry(zip, entry.first, entry.second))
            return false;
    const bool written = writeZipEntry(zip, QStringLiteral("xl/worksheets/sheet1.xml"), sheet)
                         && (strings.isEmpty() || writeZipEntry(zip, QStringLiteral("xl/sharedStrings.xml"), strings));
    zip.close();
    return written && zip.getZipError() == 0;
}

// A hand-made workbook of one sheet: `lines` are its rows from row 1 on,
// cells split at commas (an empty cell is left out of the file); `tail`
// goes after the rows (merged ranges).
bool writeOneSheetWorkbook(const QString &file, const QStringList &lines, const QByteArray &tail = {})
{
    QByteArray sheet = "<worksheet><sheetData>";
    for (int r = 0; r < lines.size(); ++r) {
        sheet += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        const QStringList cells = lines.at(r).split(QLatin1Char(','));
        for (int c = 0; c < cells.size(); ++c) {
            if (cells.at(c).isEmpty())
                continue;
            sheet += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r + 1) + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                     + cells.at(c).toHtmlEscaped().toUtf8() + "</t></is></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData>" + tail + "</worksheet>";
    return writeSheetWorkbook(file, sheet);
}

QJsonObject dumpWorkbook(const QString &path)
{
    QByteArray out;
    if (!runPython(QString::fromUtf8(kDumpWorkbook), {path}, &out))
        return QJsonObject();
    return QJsonDocument::fromJson(out).object();
}

QStringList jsonStrings(const QJsonValue &v)
{
    QStringList list;
    for (const QJsonValue &x : v.toArray())
        list << x.toString();
    return list;
}

// ---------------------------------------------------------------- records

// Compact forms of parsed records for table comparisons.
QString categoryText(const QJsonObject &c)
{
    const QJsonValue team = c.value(QLatin1String("team_id"));
    return QStringLiteral("%1:%2|%3|%4|%5")
        .arg(c.value(QLatin1String("id")).toInt())
        .arg(c.value(QLatin1String("group_name")).toString(), c.value(QLatin1String("name")).toString(),
             team.isNull() ? QStringLiteral("null") : QString::number(team.toInt()),
             c.value(QLatin1String("product")).toString());
}

QString scriptText(const QJsonObject &s)
{
    return QStringLiteral("%1@%2|%3|%4|%5")
        .arg(s.value(QLatin1String("id")).toInt())
        .arg(s.value(QLatin1String("category_id")).toInt())
        .arg(s.value(QLatin1String("title")).toString(), s.value(QLatin1String("plain_content")).toString())
        .arg(s.value(QLatin1String("sort_order")).toInt());
}

QString phraseText(const QJsonObject &p)
{
    return QStringLiteral("%1|%2|%3")
        .arg(p.value(QLatin1String("content")).toString())
        .arg(p.value(QLatin1String("sort_order")).toInt())
        .arg(p.value(QLatin1String("cloud_id")).toInt());
}

template <typename F>
QStringList texts(const QJsonArray &array, F f)
{
    QStringList list;
    for (const QJsonValue &v : array)
        list << f(v.toObject());
    return list;
}

// The program's catalogue of one interface language, installed for as long
// as the object lives.
struct InterfaceLanguage
{
    explicit InterfaceLanguage(const QString &language)
        : translator(loadAppTranslator(qApp, language))
    {
    }
    ~InterfaceLanguage()
    {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    Q_DISABLE_COPY(InterfaceLanguage)
    QTranslator *translator;
};

struct Parsed
{
    XLSXImporter::ProgressInfo info;
    QJsonArray categories, scripts, phrases;
};

Parsed parseFile(const QString &path)
{
    Parsed p;
    XLSXImporter importer(DatabaseManager::instance());
    XLSXImporter::ImportRequest request;
    request.filePath = path;
    request.categoriesOut = &p.categories;
    request.scriptsOut = &p.scripts;
    request.phrasesOut = &p.phrases;
    p.info = importer.importFile(request);
    return p;
}

ImportAccount account(const QString &type, int teamId, const QString &teamName = QString())
{
    ImportAccount a;
    a.loggedIn = true;
    a.accountType = type;
    a.teamId = teamId;
    a.teamName = teamName;
    a.username = QStringLiteral("agent");
    return a;
}


// ---------------------------------------------------------------- import engine

// A CSV file of the program's layout: `categories` categories in one group,
// `scripts` scripts spread over them.
QByteArray importCsv(int categories, int scripts)
{
    QByteArray text = "\xEF\xBB\xBF" + XLSXImporter::scriptHeaders().join(QLatin1Char(',')).toUtf8() + "\n";
    for (int i = 0; i < scripts; ++i) {
        const QStringList row{QStringLiteral("导入组"), QStringLiteral("分类%1").arg(i % categories),
                              QStringLiteral("标题%1").arg(i), QStringLiteral("内容%1").arg(i), QStringLiteral("话术"),
                              QString(), QString::number(i + 1), QString(), QString(), QString(), QString(), QString(),
                              QString(), XLSXImporter::productId()};
        text += row.join(QLatin1Char(',')).toUtf8() + "\n";
    }
    return text;
}

// A workbook of two groups with a category and two scripts each, and two
// phrases.
const QByteArray kTwoGroups = "一级分组,分类,话术标题（选填）,话术内容\n售前,常见问题,t1,a\n售前,常见问题,t2,b\n"
                              "售后,退换,t3,c\n售后,退换,t4,d\n\n短语内容,排序号,云端ID\n您好\n稍等\n";

int rows(const char *table)
{
    return sql::scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
}

// A picture in the user's image store, under its stored name.
QString storedPicture(int seed)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(QColor(seed % 256, (seed * 7) % 256, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) + ".png";
    const QString dir = ImageFileManager::instance()->getImageDirectory();
    QDir().mkpath(dir);
    writeBytes(QDir(dir).filePath(name), bytes);
    return name;
}

// ---------------------------------------------------------------- library

void clearLibrary()
{
    for (const char *table : {"scripts", "categories", "category_groups", "frequent_phrases"})
        sql::exec("clear", QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
}

int addGroup(const QString &name, int sortOrder, int cloudId = 0)
{
    sql::exec("group", QStringLiteral("INSERT INTO category_groups (name, sort_order, cloud_id) VALUES (?, ?, ?)"),
              {name, sortOrder, cloudId > 0 ? QVariant(cloudId) : QVariant()});
    return sql::scalar(QStringLiteral("SELECT MAX(id) FROM category_groups")).toInt();
}

int addCategory(const QString &name, int groupId, int sortOrder, int cloudId = 0, QVariant teamId = QVariant())
{
    sql::exec("category",
              QStringLiteral("INSERT INTO categories (name, group_id, sort_order, color, cloud_id, team_id, created_at, "
                             "updated_at) VALUES (?, ?, ?, '#FFEEDD', ?, ?, '2026-01-02 03:04:05', "
                             "'2026-01-02 03:04:06')"),
              {name, groupId > 0 ? QVariant(groupId) : QVariant(), sortOrder, cloudId, teamId});
    return sql::scalar(QStringLiteral("SELECT MAX(id) FROM categories")).toInt();
}

int addScript(int categoryId, const QString &title, const QString &content, int sortOrder, int itemType = 0,
              const QString &keywords = QString(), const QString &images = QString(), int cloudId = 0)
{
    sql::exec("script",
              QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, "
                             "sort_order, item_type, hotkey, match_keywords, cloud_id, cloud_category_id, color, "
                             "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'Ctrl+1', ?, ?, 0, '#112233', "
                             "'2026-01-02 03:04:05', '2026-01-02 03:04:06')"),
              {categoryId, title, content, QStringLiteral("[{\"type\":1,\"value\":\"x\"}]"), images, sortOrder,
               itemType, keywords, cloudId});
    return sql::scalar(QStringLiteral("SELECT MAX(id) FROM scripts")).toInt();
}

void addPhrase(const QString &content, int sortOrder, int cloudId = 0)
{
    sql::exec("phrase", QStringLiteral("INSERT INTO frequent_phrases (content, sort_order, cloud_id) VALUES (?, ?, ?)"),
              {content, sortOrder, cloudId});
}


QByteArray pngBytes(QRgb colour, int size = 4)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString digestName(const QByteArray &bytes, const QString &suffix = QStringLiteral("png"))
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) + '.' + suffix;
}

// A file written by hand, as another (or a hostile) writer would: the SQL
// statements run on a fresh SQLite file.
bool makeDatabase(const QString &path, const QStringList &statements, const QList<QVariantList> &binds = {})
{
    QFile::remove(path);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        ok = db.open();
        for (int i = 0; ok && i < statements.size(); ++i) {
            QSqlQuery q(db);
            q.prepare(statements.at(i));
            for (const QVariant &v : binds.value(i))
                q.addBindValue(v);
            if (!q.exec()) {
                qWarning() << statements.at(i) << q.lastError().text();
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return ok;
}

struct BackupRead
{
    BackupOperationResult result;
    QJsonArray categories, scripts, phrases;
    QStringList images;
};

BackupRead importBackupFile(const QString &path, QList<int> *progress = nullptr)
{
    BackupRead r;
    TivraBackupHandler handler(DatabaseManager::instance());
    if (progress)
        handler.setProgressCallback([progress](int current, int, const QString &) { *progress << current; });
    TivraBackupHandler::ImportOptions options;
    options.filePath = path;
    options.categoriesOut = &r.categories;
    options.scriptsOut = &r.scripts;
    options.phrasesOut = &r.phrases;
    options.importedImagesOut = &r.images;
    r.result = handler.importBackup(options);
    return r;
}

QStringList imageFolderFiles()
{
    return QDir(ImageFileManager::instance()->getImageDirectory()).entryList(QDir::Files, QDir::Name);
}

void clearImageFolder()
{
    QDir dir(ImageFileManager::instance()->getImageDirectory());
    for (const QString &f : dir.entryList(QDir::Files))
        dir.remove(f);
}

// Everything the account's store holds, every row of every table with every
// column, and the pictures with their bytes' digests: what a refused import
// must leave as it was.
QStringList librarySnapshot()
{
    QStringList rows;
    const QStringList tables =
        sql::column("", QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    for (const QString &table : tables) {
        QSqlQuery q(DatabaseManager::instance()->database());
        if (!q.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table)))
            continue;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            rows << table + QLatin1Char(':') + cells.join(QLatin1Char('|'));
        }
    }
    QDir images(ImageFileManager::instance()->getImageDirectory());
    for (const QString &name : images.entryList(QDir::Files, QDir::Name))
        rows << QStringLiteral("image:%1:%2").arg(name, QString::fromLatin1(QCryptographicHash::hash(
                                                            readAll(images.filePath(name)), QCryptographicHash::Md5)
                                                            .toHex()));
    return rows;
}

// The library as text, in order: categories with their scripts.
QStringList libraryText()
{
    return sql::column(
        "null",
        QStringLiteral("SELECT c.name || '|' || c.sort_order || '|' || IFNULL(c.team_id, 'null') || ' / ' || s.title "
                       "|| '|' || IFNULL(s.plain_content, '') || '|' || s.json_data || '|' || IFNULL(s.image_files, '') || '|' || s.sort_order "
                       "|| '|' || s.item_type || '|' || s.hotkey || '|' || IFNULL(s.match_keywords, '') || '|' || "
                       "s.attachment_file || '|' || s.color FROM scripts s JOIN categories c ON c.id = s.category_id "
                       "ORDER BY c.sort_order, c.id, s.sort_order, s.id"));
}

const QString kBackupCategories = QStringLiteral(
    "CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT NOT NULL, color TEXT DEFAULT '', sort_order INTEGER "
    "DEFAULT 1, created_at TEXT, updated_at TEXT, cloud_id INTEGER NULL)");
const QString kBackupScripts = QStringLiteral(
    "CREATE TABLE scripts (id INTEGER PRIMARY KEY, category_id INTEGER NOT NULL, title TEXT NOT NULL, plain_content "
    "TEXT DEFAULT '', json_data TEXT DEFAULT '[]', image_files TEXT DEFAULT '', color TEXT DEFAULT '', sort_order "
    "INTEGER DEFAULT 1, item_type INTEGER DEFAULT 0, hotkey TEXT DEFAULT '', match_keywords TEXT DEFAULT '', "
    "created_at TEXT, updated_at TEXT, cloud_id INTEGER NULL, cloud_category_id INTEGER NULL, attachment_file TEXT "
    "DEFAULT '', team_id INTEGER NULL)");
const QString kBackupImages = QStringLiteral(
    "CREATE TABLE images (id INTEGER PRIMARY KEY AUTOINCREMENT, file_name TEXT NOT NULL UNIQUE, file_data BLOB NOT "
    "NULL, file_size INTEGER NOT NULL, mime_type TEXT)");

// Runs `action` on every message box once it is the active modal window
// (the page and the offer build and run their boxes themselves), as a user
// would answer it. Ends with the returned object.
std::unique_ptr<QTimer> whenBoxShown(std::function<void(CustomMessageBox *)> action)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    auto answered = std::make_shared<QPointer<CustomMessageBox>>();
    QObject::connect(timer.get(), &QTimer::timeout, [answered, action] {
        auto *box = qobject_cast<CustomMessageBox *>(QApplication::activeModalWidget());
        if (box && box != *answered && box->isVisible()) {
            *answered = box;
            action(box);
        }
    });
    timer->start();
    return timer;
}

QPushButton *boxButton(CustomMessageBox *box, int value)
{
    for (QPushButton *push : box->findChildren<QPushButton *>()) {
        if (push->property("buttonType").toInt() == value)
            return push;
    }
    return nullptr;
}

// A sync that is already running when the export starts: the export waits
// for its end instead of starting another.
class RunningSync : public FakeSyncService
{
public:
    bool isSyncInProgress() const override { return true; }
};

// The workbook writer is missing from sanitizer builds (see XlsxWriter.cpp).
#define REQUIRE_XLSX_WRITER()                                                                                          \
    do {                                                                                                               \
        if (!m_xlsxWriter)                                                                                             \
            QSKIP("this build has no xlsx writer (sanitizer build)");                                                   \
    } while (false)

} // namespace

class ImportExportTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    bool m_python = false;
    bool m_xlsxWriter = false;
    std::unique_ptr<DevServerProcess> m_server;
    std::unique_ptr<ApiManager> m_api;
    QString m_user; // the devserver account of the last startCloud

    // The devserver with a signed-in account, started by the first test that
    // needs it; a fresh account per call keeps the cloud libraries apart.
    bool startCloud()
    {
        static int account = 0;
        if (!m_server) {
            m_server = std::make_unique<DevServerProcess>();
            if (!m_server->start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}))
                return false;
        }
        const QString user = QStringLiteral("importer%1").arg(++account);
        m_user = user;
        const auto json = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
        if (m_server->request("POST", QStringLiteral("/__test/accounts"),
                              json({{"username", user}, {"password", "secret123"}, {"email", user + "@example.test"}}))
                .status != 200)
            return false;
        const QString token = m_server->request("POST", QStringLiteral("/__test/tokens"),
                                                json({{"username", user}, {"password", "secret123"}, {"device_id", "dev-import"}}))
                                  .json().value("data").toObject().value("token").toString();
        DeviceIdManager::instance()->storeDeviceId(QStringLiteral("dev-import"));
        m_api = std::make_unique<ApiManager>();
        m_api->setApiBaseUrl(m_server->baseUrl());
        m_api->setAuthToken(token);
        m_server->clearFaults();
        m_server->clearRequestLog();
        ImportAccount::setSourceForTesting([] {
            ImportAccount a;
            a.loggedIn = true;
            a.username = QStringLiteral("importer");
            return a;
        });
        return !token.isEmpty();
    }

    int logged(const QString &path) const
    {
        int count = 0;
        for (const QJsonValue &entry : m_server->requestLog())
            count += entry.toObject().value(QStringLiteral("path")).toString() == path;
        return count;
    }

    std::unique_ptr<ImportExportManager> engine()
    {
        auto manager = std::make_unique<ImportExportManager>(DatabaseManager::instance());
        manager->setShowBoxes(false);
        manager->setApiManager(m_api.get());
        return manager;
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The cloud's view of the account's library: category_groups,
    // categories, scripts and frequent_phrases.
    QJsonObject cloudLibrary() const
    {
        return m_server->request("GET", QStringLiteral("/__test/library?username=") + m_user)
            .json()
            .value(QStringLiteral("data"))
            .toObject();
    }

    // "groups/categories/scripts/phrases" in the cloud.
    QString cloudCounts() const
    {
        const QJsonObject cloud = cloudLibrary();
        return QStringLiteral("%1/%2/%3/%4")
            .arg(cloud.value(QStringLiteral("category_groups")).toArray().size())
            .arg(cloud.value(QStringLiteral("categories")).toArray().size())
            .arg(cloud.value(QStringLiteral("scripts")).toArray().size())
            .arg(cloud.value(QStringLiteral("frequent_phrases")).toArray().size());
    }

    static QString localCounts()
    {
        return QStringLiteral("%1/%2/%3/%4")
            .arg(rows("category_groups"))
            .arg(rows("categories"))
            .arg(rows("scripts"))
            .arg(rows("frequent_phrases"));
    }

    // The program's own cloud client (the page's imports use it) on the
    // devserver account of startCloud.
    void useProgramClient()
    {
        ApiManager::instance()->setApiBaseUrl(m_server->baseUrl());
        ApiManager::instance()->setAuthToken(m_api->authToken());
    }

    // Imports `file` as the user does, from the page's workbook button (the
    // confirmation answered with `confirm`), through the program's cloud
    // client: the page's message and how often it refreshed the library.
    QPair<QString, int> importFromPage(const QString &file, bool confirm = true)
    {
        ImportExportPage page;
        page.setShowResultBoxes(false);
        page.setReadOnlyCheck([] { return false; });
        page.setFileChooser([file](bool, const QString &, const QString &, const QString &) { return file; });
        page.setConfirmation([confirm](const QString &) { return confirm; });
        QSignalSpy refreshed(&page, &ImportExportPage::libraryImported);
        useProgramClient();
        page.importWorkbookButton()->click();
        ApiManager::instance()->setAuthToken(QString());
        return {page.lastMessage(), int(refreshed.count())};
    }

    static bool isChild() { return !tivra::test::childHome().isEmpty(); }

    // The rows of a test as a CSV file and as a workbook: a "file" column.
    static void csvAndWorkbook(const QString &stem)
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("csv") << stem + ".csv";
        QTest::newRow("workbook") << stem + ".xlsx";
    }

    // `lines` (cells split at commas) as the file its suffix names.
    static bool writeRows(const QString &file, const QStringList &lines)
    {
        return file.endsWith(QLatin1String(".csv")) ? writeBytes(file, lines.join('\n').toUtf8())
                                                     : writeOneSheetWorkbook(file, lines);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(DatabaseManager::instance()->initialize(kUser, QStringLiteral("agent")));
        ImageFileManager::instance()->setCurrentUser(kUser, QStringLiteral("agent"));
        m_python = haveOpenpyxl();
        m_xlsxWriter = XlsxWriter().isValid();
    }

    void init()
    {
        ImportAccount::setSourceForTesting({});
        clearLibrary();
        // An import of an earlier test that stopped half-way left its note.
        ImportRunRecord::waitForDisk();
        QFile::remove(ImportRunRecord::pathFor(DatabaseManager::instance()));
    }

    void cleanup() { ImportAccount::setSourceForTesting({}); }

    // ============================================================ import engine

    void importEarlyExits_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("signalled");
        QTest::newRow("missing file") << "missing.csv" << true << "文件不存在：" << false;
        QTest::newRow("unknown format") << "lib.txt" << true << "不支持的文件格式：txt" << false;
        QTest::newRow("signed out") << "lib.csv" << false << "导入需要先登录云端账号，当前文件仅完成解析，未写入本地" << true;
        QTest::newRow("unreadable backup") << "bad.tivra" << true << "" << true;
    }

    void importEarlyExits()
    {
        QFETCH(QString, file);
        QFETCH(bool, loggedIn);
        QFETCH(QString, message);
        QFETCH(bool, signalled);
        QVERIFY(writeBytes(path(QStringLiteral("lib.txt")), "x"));
        QVERIFY(writeBytes(path(QStringLiteral("lib.csv")), importCsv(2, 3)));
        QVERIFY(writeBytes(path(QStringLiteral("bad.tivra")), "not a database"));
        const int group = addGroup(QStringLiteral("own"), 1);
        addCategory(QStringLiteral("mine"), group, 1);
        ImportAccount::setSourceForTesting([loggedIn] {
            ImportAccount a;
            a.loggedIn = loggedIn;
            return a;
        });
        auto manager = engine();
        QSignalSpy done(manager.get(), &ImportExportManager::operationCompleted);
        const auto result = manager->importData({path(file), true}, nullptr);
        QVERIFY(!result.success);
        QVERIFY(!result.message.isEmpty());
        QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
        QCOMPARE(done.count(), signalled ? 1 : 0);
        // Nothing of the file reached the store.
        QCOMPARE(rows("categories"), 1);
        QCOMPARE(rows("scripts"), 0);
        QCOMPARE(rows("category_groups"), 1);
    }

    // A workbook goes in batches of 50 categories and 200 scripts, each
    // checked by the server first; a second run of the same file finds every
    // record and adds nothing, in the cloud or here.
    void importBatchesAndRepeat()
    {
        QVERIFY(startCloud());
        QVERIFY(writeBytes(path(QStringLiteral("big.csv")), importCsv(60, 450)));
        auto manager = engine();
        const auto first = manager->importData({path(QStringLiteral("big.csv")), true}, nullptr);
        QVERIFY2(first.success, qPrintable(first.message + first.errors.join('\n')));
        QCOMPARE(manager->sentBatchSizes(ApiManager::ImportCategories), (QList<int>{50, 10}));
        QCOMPARE(manager->sentBatchSizes(ApiManager::ImportScripts), (QList<int>{200, 200, 50}));
        // Every batch was sent as a dry run first, then for real.
        QCOMPARE(logged(QStringLiteral("/api/v1/import/categories")), 4);
        QCOMPARE(logged(QStringLiteral("/api/v1/import/scripts")), 6);
        QCOMPARE(first.categories, 60);
        QCOMPARE(first.scripts, 450);
        QCOMPARE(rows("categories"), 60);
        QCOMPARE(rows("scripts"), 450);
        QCOMPARE(rows("category_groups"), 1);
        QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM scripts WHERE cloud_id > 0")).toInt(), 450);

        const QSet<int> cloudIds = [] {
            QSet<int> ids;
            QSqlQuery q(DatabaseManager::instance()->database());
            q.exec(QStringLiteral("SELECT cloud_id FROM scripts"));
            while (q.next())
                ids.insert(q.value(0).toInt());
            return ids;
        }();
        clearLibrary(); // even without the local rows the cloud finds its own
        const auto second = engine()->importData({path(QStringLiteral("big.csv")), true}, nullptr);
        QVERIFY2(second.success, qPrintable(second.message));
        QCOMPARE(rows("scripts"), 450);
        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY(q.exec(QStringLiteral("SELECT cloud_id FROM scripts")));
        while (q.next())
            QVERIFY(cloudIds.contains(q.value(0).toInt()));
    }

    // A repeated batch (a resend after a lost reply) is answered from the
    // first reply; a batch above the limit is refused; a dry run stores nothing.
    void importRoutesOnDevserver()
    {
        QVERIFY(startCloud());
        const auto post = [this](const QString &route, const QJsonObject &body) {
            ApiManager::Outcome outcome;
            QEventLoop loop;
            const auto id = m_api->sendRequest(route.endsWith("categories") ? ApiManager::ImportCategories
                                                                             : ApiManager::ImportScripts,
                                               ApiManager::Post, body);
            m_api->whenFinished(id, &loop, [&](const ApiManager::Outcome &o) {
                outcome = o;
                loop.quit();
            });
            loop.exec();
            return outcome;
        };
        const QJsonArray one{QJsonObject{{"id", 1}, {"local_id", 1}, {"name", "售后"}, {"group_name", "组"}}};
        auto dry = post("categories", {{"categories", one}, {"dry_run", true}});
        QVERIFY(dry.succeeded());
        QVERIFY(dry.data()["details"].toObject()["imported_categories"].toArray().isEmpty());
        auto a = post("categories", {{"categories", one}, {"client_request_id", "r-1"}});
        auto b = post("categories", {{"categories", one}, {"client_request_id", "r-1"}});
        const int idA = a.data()["details"].toObject()["imported_categories"].toArray().at(0)["cloud_id"].toInt();
        QVERIFY(idA > 0);
        QCOMPARE(b.data()["details"].toObject()["imported_categories"].toArray().at(0)["cloud_id"].toInt(), idA);

        QJsonArray tooMany;
        for (int i = 1; i <= 51; ++i)
            tooMany.append(QJsonObject{{"id", i}, {"local_id", i}, {"name", QString::number(i)}});
        QCOMPARE(post("categories", {{"categories", tooMany}}).code(), 400);
        QJsonArray scripts;
        for (int i = 1; i <= 201; ++i)
            scripts.append(QJsonObject{{"id", i}, {"local_id", i}, {"title", QString::number(i)}, {"cloud_category_id", idA}});
        QCOMPARE(post("scripts", {{"scripts", scripts}}).code(), 400);
        // A category of another account is not this caller's to fill.
        auto foreign = post("scripts", {{"scripts", QJsonArray{QJsonObject{{"id", 1}, {"local_id", 1}, {"title", "x"},
                                                                           {"cloud_category_id", idA + 100000}}}}});
        QVERIFY(!foreign.data()["details"].toObject()["error_scripts"].toArray().isEmpty());
        // The sizes the library sync takes, no more: what an import stores
        // can be synced back.
        const auto sized = [&](const QString &title, int length) {
            const QJsonObject script{{"id", 1}, {"local_id", 1}, {"title", title},
                                     {"plain_content", QString(length, QChar(0x4E00))}, {"cloud_category_id", idA}};
            const QJsonArray refused = post("scripts", {{"scripts", QJsonArray{script}}, {"dry_run", true}})
                                           .data()["details"].toObject()["error_scripts"].toArray();
            return refused.isEmpty() ? QString() : refused.at(0)["error"].toString();
        };
        // The library sync's own route, for the same script.
        const auto synced = [&](const QString &title, int length) {
            const QJsonObject script{{"title", title}, {"plain_content", QString(length, QChar(0x4E00))},
                                     {"cloud_category_id", idA}, {"device_id", "dev-import"}};
            const QJsonObject reply = m_server->request("POST", QStringLiteral("/api/v1/syncs/scripts"),
                                                        QJsonDocument(script).toJson(),
                                                        {{"Authorization", "Bearer " + m_api->authToken().toUtf8()}})
                                          .json();
            return reply["code"].toInt() == 200 ? QString() : reply["msg"].toString();
        };
        QCOMPARE(sized(QString(200, 'a'), 20000), QString());
        QCOMPARE(sized("t", 20001), QStringLiteral("话术内容过长"));
        QCOMPARE(sized(QString(201, 'a'), 1), QStringLiteral("话术标题过长，请控制在200字符以内"));
        QCOMPARE(synced(QString(200, 'a'), 20000), QString());
        QCOMPARE(synced("t", 20001), sized("t", 20001));
        QCOMPARE(synced(QString(201, 'a'), 1), sized(QString(201, 'a'), 1));
        // Signed out: refused like every other write.
        m_api->setAuthToken(QString());
        QVERIFY(!post("categories", {{"categories", one}}).succeeded());
    }

    void importTimeout()
    {
        QVERIFY(startCloud());
        QVERIFY(writeBytes(path(QStringLiteral("slow.csv")), importCsv(2, 4)));
        QVERIFY(m_server->injectFault(QStringLiteral("/api/v1/import/categories"), QStringLiteral("delay"),
                                      {{"delay_ms", 3000}}));
        auto manager = engine();
        manager->setRequestTimeoutMs(200);
        const auto result = manager->importData({path(QStringLiteral("slow.csv")), true}, nullptr);
        QVERIFY(!result.success);
        QVERIFY2(result.message.contains(QStringLiteral("请求超时")), qPrintable(result.message));
        QCOMPARE(rows("categories"), 0);
        QCOMPARE(m_api->requestsInFlight(ApiManager::ImportCategories), 0);
        // Retries are back as they were once the import is over.
        QVERIFY(m_api->retryPolicyFor(ApiManager::ImportCategories).enabled);
    }

    // The library sync waits while an import runs, whatever way it ends,
    // and a sync asked for meanwhile runs afterwards.
    void importHoldsSync()
    {
        QVERIFY(startCloud());
        QVERIFY(writeBytes(path(QStringLiteral("h.csv")), importCsv(1, 2)));
        SyncService sync; // without its parts a sync that starts fails at once
        QSignalSpy started(&sync, &SyncService::fullSyncStarted);
        auto manager = engine();
        bool heldDuringImport = false;
        connect(manager.get(), &ImportExportManager::operationProgress, this, [&] {
            if (SyncService::syncsHeld()) {
                heldDuringImport = true;
                sync.performSync();
            }
        });
        QVERIFY(m_server->injectFault(QStringLiteral("/api/v1/import/scripts"), QStringLiteral("status"),
                                      {{"status", 500}}));
        const auto result = manager->importData({path(QStringLiteral("h.csv")), true}, nullptr);
        QVERIFY(!result.success);
        QVERIFY(heldDuringImport);
        QVERIFY(!SyncService::syncsHeld());
        QCOMPARE(started.count(), 0);
        QTRY_COMPARE(started.count(), 1);
        // The category the cloud accepted before the failure is kept here too.
        QCOMPARE(rows("categories"), 1);
        QCOMPARE(rows("scripts"), 0);
    }

    // Frequent phrases go one by one; a text the cloud already holds is saved
    // onto its record, and a local row of the same text takes the cloud id.
    void importPhrases()
    {
        QVERIFY(startCloud());
        sql::exec("phrase", QStringLiteral("INSERT INTO frequent_phrases (content, sort_order) VALUES ('亲稍等', 1)"));
        const QJsonArray phrases{QJsonObject{{"content", " 亲稍等 "}, {"sort_order", 1}},
                                 QJsonObject{{"content", "好的"}, {"sort_order", 2}}};
        auto manager = engine();
        manager->setPreflight(false);
        auto result = manager->importRecords({}, {}, phrases, true, nullptr);
        QVERIFY2(result.success, qPrintable(result.message));
        // The library had one of the two texts: it grew by one.
        QCOMPARE(result.frequentPhrases, 1);
        QCOMPARE(result.phrasesKnown, 1);
        QCOMPARE(rows("frequent_phrases"), 2);
        QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM frequent_phrases WHERE cloud_id > 0")).toInt(), 2);
        const int cloudId = sql::scalar(QStringLiteral("SELECT cloud_id FROM frequent_phrases WHERE content = '好的'")).toInt();

        clearLibrary(); // the cloud answers "already there" and the import saves onto that record
        result = engine()->importRecords({}, {}, phrases, true, nullptr);
        QVERIFY2(result.success, qPrintable(result.message));
        QCOMPARE(rows("frequent_phrases"), 2);
        QCOMPARE(sql::scalar(QStringLiteral("SELECT cloud_id FROM frequent_phrases WHERE content = '好的'")).toInt(), cloudId);
    }

    // A reply that names a script the batch did not send writes nothing: an
    // existing row of that cloud id keeps its content, and the import says
    // it is incomplete.
    void importUnknownReplyItem()
    {
        QVERIFY(startCloud());
        const int group = addGroup(QStringLiteral("g"), 1);
        const int category = addCategory(QStringLiteral("c"), group, 1, 5);
        sql::exec("script", QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, cloud_id) "
                                           "VALUES (?, 'mine', 'keep me', '[]', 777)"), {category});
        const QJsonObject reply{{"code", 200}, {"msg", "ok"},
                                {"data", QJsonObject{{"details", QJsonObject{
                                    {"error_scripts", QJsonArray()},
                                    {"imported_scripts", QJsonArray{QJsonObject{{"local_id", 999}, {"cloud_id", 777},
                                                                                {"cloud_category_id", 5}, {"title", "x"}}}}}}}}};
        QVERIFY(m_server->injectFault(QStringLiteral("/api/v1/import/scripts"), QStringLiteral("status"),
                                      {{"status", 200}, {"body", reply}}));
        auto manager = engine();
        manager->setPreflight(false);
        const auto result = manager->importRecords(
            {QJsonObject{{"id", 1}, {"name", "新"}, {"group_name", "组"}}},
            {QJsonObject{{"id", 1}, {"category_id", 1}, {"title", "t"}, {"plain_content", "p"}}}, {}, true, nullptr);
        QVERIFY(!result.success);
        QVERIFY(result.partial);
        QVERIFY(result.errors.contains(QStringLiteral("话术导入结果无法对应：x")));
        QCOMPARE(sql::scalar(QStringLiteral("SELECT plain_content FROM scripts WHERE cloud_id = 777")).toString(),
                 QStringLiteral("keep me"));
        QCOMPARE(result.categories, 1);
        QCOMPARE(result.scripts, 0);
    }

    void importCommitFailureRollsBack()
    {
        QVERIFY(startCloud());
        QVERIFY(writeBytes(path(QStringLiteral("c.csv")), importCsv(3, 6)));
        auto manager = engine();
        manager->setCommitCheckForTesting([] { return false; });
        QSignalSpy done(manager.get(), &ImportExportManager::operationCompleted);
        const auto result = manager->importData({path(QStringLiteral("c.csv")), true}, nullptr);
        QVERIFY(!result.success);
        QVERIFY(!result.partial);
        QVERIFY2(result.message.contains(QStringLiteral("本地数据库提交失败")), qPrintable(result.message));
        QCOMPARE(done.count(), 1);
        QCOMPARE(rows("categories"), 0);
        QCOMPARE(rows("scripts"), 0);
        QCOMPARE(rows("category_groups"), 0);
    }

    // A store write that fails part-way (a full disk): the piece is rolled
    // back, and the user is told what this device holds, the store's own
    // reason, and what the cloud holds beyond it.
    void storeFailureHalfWayTellsWhatTheDeviceHolds_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("failAt"); // the record whose insert fails
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<QString>("cloudOnly");
        QTest::newRow("third piece of scripts")
            << "scripts" << "标题450" << "1/3/400/0" << "1/3/600/0" << "200 个话术。";
        QTest::newRow("first piece of scripts")
            << "scripts" << "标题10" << "1/3/0/0" << "1/3/200/0" << "200 个话术。";
        QTest::newRow("categories")
            << "categories" << "分类1" << "0/0/0/0" << "1/3/0/0" << "3 个分类。";
    }

    void storeFailureHalfWayTellsWhatTheDeviceHolds()
    {
        QFETCH(QString, table);
        QFETCH(QString, failAt);
        QFETCH(QString, local);
        QFETCH(QString, cloud);
        QFETCH(QString, cloudOnly);
        QVERIFY(startCloud());
        QVERIFY(writeBytes(path(QStringLiteral("half.csv")), importCsv(3, 700)));
        // The store's own refusal, on the connection the import writes with.
        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY2(q.exec(QStringLiteral("CREATE TEMP TRIGGER injected_full BEFORE INSERT ON %1 WHEN NEW.%2 = '%3' "
                                       "BEGIN SELECT RAISE(ABORT, 'database or disk is full (injected)'); END")
                            .arg(table, table == QLatin1String("scripts") ? QStringLiteral("title") : QStringLiteral("name"),
                                 failAt)),
                 qPrintable(q.lastError().text()));
        const auto dropTrigger = qScopeGuard([] {
            QSqlQuery(DatabaseManager::instance()->database()).exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.injected_full"));
        });
        auto manager = engine();
        const auto result = manager->importData({path(QStringLiteral("half.csv")), true}, nullptr);
        QVERIFY(!result.success);
        // The fault fired: its reason is the one told.
        QVERIFY2(result.message.contains(QStringLiteral("数据库报告：database or disk is full (injected)")),
                 qPrintable(result.message));
        QCOMPARE(localCounts(), local);
        QCOMPARE(cloudCounts(), cloud);
        const int scripts = local.section(QLatin1Char('/'), 2, 2).toInt();
        QCOMPARE(result.scripts, scripts);
        QCOMPARE(result.categories, local.section(QLatin1Char('/'), 1, 1).toInt());
        if (scripts > 0)
            QVERIFY2(result.message.contains(QStringLiteral("已导入 3 个分类，%1 个话术").arg(scripts)),
                     qPrintable(result.message));
        QVERIFY2(result.message.contains(QStringLiteral("云端已收到、本机未能写入：") + cloudOnly), qPrintable(result.message));
    }

    // The write-back leaves the store's flushes to a pool thread while it
    // runs (the commit neither flushes nor checkpoints) and gives the store
    // its settings back however it ends.
    void importRestoresStoreSettings_data()
    {
        QTest::addColumn<bool>("commits");
        QTest::newRow("committed") << true;
        QTest::newRow("commit fails") << false;
    }

    void importRestoresStoreSettings()
    {
        QFETCH(bool, commits);
        const auto setting = [](const char *name) { return sql::scalar(QStringLiteral("PRAGMA %1").arg(name)).toInt(); };
        const int synchronous = setting("synchronous");
        const int autoCheckpoint = setting("wal_autocheckpoint");
        QVERIFY(synchronous > 1 && autoCheckpoint > 0);
        QVERIFY(startCloud());
        QVERIFY(writeBytes(path(QStringLiteral("c.csv")), importCsv(3, 6)));
        auto manager = engine();
        QList<int> atCommit;
        manager->setCommitCheckForTesting([&] {
            atCommit = {setting("synchronous"), setting("wal_autocheckpoint")};
            return commits;
        });
        const auto result = manager->importData({path(QStringLiteral("c.csv")), true}, nullptr);
        QCOMPARE(result.success, commits);
        QCOMPARE(atCommit, (QList<int>{1, 0}));
        QCOMPARE(setting("synchronous"), synchronous);
        QCOMPARE(setting("wal_autocheckpoint"), autoCheckpoint);
        QCOMPARE(rows("scripts"), commits ? 6 : 0);
    }

    // An import is told as done once its rows are on the disk. While a
    // reader holds an older state of the store, the checkpoint after the
    // write-back can neither copy nor flush the log: the log file itself is
    // flushed then, and when that fails the import is not told as done.
    void importIsOnTheDiskWhenDone_data()
    {
        QTest::addColumn<QString>("flushError");
        QTest::newRow("log flushed") << QString();
        QTest::newRow("log cannot be flushed") << QStringLiteral("Input/output error");
    }

    void importIsOnTheDiskWhenDone()
    {
        QFETCH(QString, flushError);
        QVERIFY(startCloud());
        QVERIFY(writeBytes(path(QStringLiteral("durable.csv")), importCsv(2, 4)));
        const QString store = DatabaseManager::instance()->database().databaseName();
        QStringList flushed;
        ImportExportManager::OperationResult result;
        {
            QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older-state"));
            reader.setDatabaseName(store);
            QVERIFY(reader.open());
            QSqlQuery pin(reader);
            QVERIFY(pin.exec(QStringLiteral("BEGIN")));
            QVERIFY(pin.exec(QStringLiteral("SELECT COUNT(*) FROM scripts")) && pin.next());
            auto manager = engine();
            manager->setLogFlushForTesting([&](const QString &file) {
                flushed << file;
                return flushError;
            });
            result = manager->importData({path(QStringLiteral("durable.csv")), true}, nullptr);
            pin.finish();
            QVERIFY(pin.exec(QStringLiteral("COMMIT")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older-state"));
        QCOMPARE(flushed, QStringList{store + QStringLiteral("-wal")});
        QCOMPARE(result.success, flushError.isEmpty());
        if (!flushError.isEmpty()) {
            QVERIFY(result.partial);
            QVERIFY2(result.message.contains(QStringLiteral("未能确认已写入本机磁盘（Input/output error）")),
                     qPrintable(result.message));
        }
        QCOMPARE(rows("scripts"), 4);
    }

    // Pictures go up 20 at a time; names that are paths are never read and
    // are reported, and their scripts arrive without pictures, as partial.
    void importImages()
    {
        QVERIFY(startCloud());
        QJsonArray categories{QJsonObject{{"id", 1}, {"name", "图"}, {"group_name", "组"}}};
        QJsonArray scripts;
        QStringList all;
        for (int i = 0; i < 45; ++i) {
            const QString name = storedPicture(i);
            all << name;
            scripts.append(QJsonObject{{"id", i + 1}, {"category_id", 1}, {"title", QStringLiteral("图%1").arg(i)},
                                       {"plain_content", "x"}, {"image_files", name}});
        }
        scripts.append(QJsonObject{{"id", 100}, {"category_id", 1}, {"title", "bad"}, {"plain_content", "x"},
                                   {"image_files", all.first() + "|../../etc/passwd"}});
        scripts.append(QJsonObject{{"id", 101}, {"category_id", 1}, {"title", "abs"}, {"plain_content", "x"},
                                   {"image_files", "/etc/passwd"}});
        // Two scripts of a backup that share a title but not their text both
        // stay: neither is written over the other.
        scripts.append(QJsonObject{{"id", 102}, {"category_id", 1}, {"title", "same"}, {"plain_content", "one"}});
        scripts.append(QJsonObject{{"id", 103}, {"category_id", 1}, {"title", "same"}, {"plain_content", "two"}});
        auto manager = engine();
        manager->setPreflight(false);
        const auto result = manager->importRecords(categories, scripts, {}, true, nullptr);
        QCOMPARE(manager->sentBatchSizes(ApiManager::UploadImagesBatch), (QList<int>{20, 20, 5}));
        QCOMPARE(logged(QStringLiteral("/api/v1/syncs/images/batch-upload")), 3);
        QVERIFY(!result.success);
        QVERIFY(result.partial);
        QCOMPARE(result.images, 45);
        QCOMPARE(result.scripts, 49);
        QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM scripts WHERE title = 'same'")).toInt(), 2);
        QVERIFY(result.errors.contains(QStringLiteral("图片名称不合法，已拒绝读取：../../etc/passwd")));
        QVERIFY(result.errors.contains(QStringLiteral("图片名称不合法，已拒绝读取：/etc/passwd")));
        QCOMPARE(sql::scalar(QStringLiteral("SELECT image_files FROM scripts WHERE title = 'bad'")).toString(), QString());
        QCOMPARE(sql::scalar(QStringLiteral("SELECT image_files FROM scripts WHERE title = '图3'")).toString(), all.at(3));
    }

    // A workbook naming a path as a picture stops before anything is sent.
    void importPreflightRefusesPaths()
    {
        auto manager = engine();
        manager->setImportedRecords({QJsonObject{{"id", 1}, {"name", "a"}}},
                                    {QJsonObject{{"id", 1}, {"category_id", 1}, {"title", "t"}, {"image_files", "../../etc/passwd"}}},
                                    {});
        QStringList errors;
        QVERIFY(!manager->runPreflightChecks(errors));
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().contains(QStringLiteral("../../etc/passwd")));

        // The import stops there, with the first problem named, before any request.
        ImportAccount::setSourceForTesting([] {
            ImportAccount a;
            a.loggedIn = true;
            return a;
        });
        QSignalSpy done(manager.get(), &ImportExportManager::operationCompleted);
        manager->setPreflight(true);
        const auto result = manager->importRecords({QJsonObject{{"id", 1}, {"name", "a"}}},
                                                   {QJsonObject{{"id", 1}, {"category_id", 1}, {"title", "t"},
                                                                {"image_files", "/etc/passwd"}}},
                                                   {}, true, nullptr);
        QVERIFY(!result.success);
        QVERIFY(result.message.startsWith(QStringLiteral("Excel/CSV 导入预校验失败，本次未执行任何云端写入\n首个问题：")));
        QVERIFY(result.message.contains(QStringLiteral("/etc/passwd")));
        QCOMPARE(done.count(), 1);
        QVERIFY(manager->sentBatchSizes(ApiManager::ImportCategories).isEmpty());
        QCOMPARE(rows("categories"), 0);
    }

    // New categories are told apart by their group: its cloud id, or the
    // name of a group that is new as well.
    void preflightCategoryKeys_data()
    {
        QTest::addColumn<QJsonArray>("categories");
        QTest::addColumn<bool>("passes");
        const auto category = [](int id, const QString &name, const QString &group, int groupCloudId) {
            return QJsonObject{{"id", id}, {"name", name}, {"group_name", group}, {"group_cloud_id", groupCloudId}};
        };
        QTest::newRow("one name under two new groups")
            << QJsonArray{category(1, "常见问题", "售前", 0), category(2, "常见问题", "售后", 0)} << true;
        QTest::newRow("one name twice under one new group")
            << QJsonArray{category(1, "常见问题", "售后", 0), category(2, " 常见问题 ", " 售后 ", 0)} << false;
        QTest::newRow("one name twice under one cloud group")
            << QJsonArray{category(1, "常见问题", "甲", 5), category(2, "常见问题", "乙", 5)} << false;
        QTest::newRow("one name under two cloud groups")
            << QJsonArray{category(1, "常见问题", "售后", 5), category(2, "常见问题", "售后", 6)} << true;
    }

    void preflightCategoryKeys()
    {
        QFETCH(QJsonArray, categories);
        QFETCH(bool, passes);
        auto manager = engine();
        manager->setImportedRecords(categories, {}, {});
        QStringList errors;
        QCOMPARE(manager->runPreflightChecks(errors), passes);
        if (!passes)
            QVERIFY2(errors.join('\n').contains(QStringLiteral("文件内存在重复的分类匹配键")), qPrintable(errors.join('\n')));
    }

    // The import keeps a file's scripts as records, not JSON objects; a
    // record gives back the JSON form it was made from key for key (that is
    // what the cloud receives), and its members read as the import reads the
    // JSON keys: a number for an id, a text for a text, whatever they hold.
    void scriptRecordsKeepTheJsonForm_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::newRow("a workbook row")
            << QJsonObject{{"id", 3}, {"category_id", 2}, {"product", "tivra"}, {"title", "退款"},
                           {"plain_content", "第一行\n第二行"}, {"json_data", "[]"}, {"image_files", ""},
                           {"item_type", 1}, {"hotkey", "F2"}, {"match_keywords", "退\n款"}, {"color", ""},
                           {"text_color", ""}, {"sort_order", 4}, {"created_at", "2026-01-02T03:04:05"},
                           {"updated_at", "2026-01-02T03:04:05"}, {"cloud_id", 0}, {"cloud_category_id", 0},
                           {"source_row", 9}, {"team_id", QJsonValue()}, {"overwrite", true}};
        QTest::newRow("a backup row") << QJsonObject{{"id", 1}, {"category_id", 1}, {"title", "t"},
                                                     {"image_files", "a.png|b.png"}, {"attachment_file", "f.pdf"},
                                                     {"team_id", 7}, {"cloud_id", 12}, {"color", "#ff0000"}};
        QTest::newRow("empty") << QJsonObject{};
        QTest::newRow("other types and keys")
            << QJsonObject{{"id", "7"},           {"item_type", 1.5},     {"title", 5},
                           {"sort_order", 1e12},  {"team_id", "x"},       {"overwrite", "yes"},
                           {"image_files", true}, {"extra", QJsonArray{1}}, {"category_id", QJsonValue()}};
    }

    void scriptRecordsKeepTheJsonForm()
    {
        QFETCH(QJsonObject, object);
        const ImportScript s = ImportScript::fromJson(object);
        QCOMPARE(s.toJson(), object);
        const auto number = [&](const char *key) { return object.value(QLatin1String(key)).toVariant().toInt(); };
        const auto text = [&](const char *key) { return object.value(QLatin1String(key)).toString(); };
        QCOMPARE(s.id, number("id"));
        QCOMPARE(s.categoryId, number("category_id"));
        QCOMPARE(s.itemType, number("item_type"));
        QCOMPARE(s.cloudId, number("cloud_id"));
        QCOMPARE(s.sourceRow, number("source_row"));
        QCOMPARE(s.title, text("title"));
        QCOMPARE(s.shared->imageFiles, text("image_files"));
    }

    // Duplicates are taken out of the records in place; with more records
    // than one block of the list holds, the kept ones move across blocks and
    // must stay whole and in file order, also when the blocks wait in the
    // list's file (small blocks: many of them).
    void dedupeAcrossRecordBlocks_data()
    {
        QTest::addColumn<int>("block");
        QTest::newRow("blocks in memory") << 0;
        QTest::newRow("blocks in the file") << 16;
    }

    void dedupeAcrossRecordBlocks()
    {
        QFETCH(int, block);
        ImportScripts::setBlockSizeForTesting(block);
        const auto reset = qScopeGuard([] { ImportScripts::setBlockSizeForTesting(0); });
        const int kept = 1200;
        const int total = int(ImportScripts::kBlock) * 2 + 1000;
        QJsonArray scripts;
        for (int i = 0; i < total; ++i) {
            // Every record past `kept` repeats an earlier one's cloud id.
            scripts.append(QJsonObject{{"id", i + 1}, {"category_id", 1}, {"title", QStringLiteral("t%1").arg(i)},
                                       {"plain_content", QStringLiteral("c%1").arg(i)},
                                       {"cloud_id", i < kept ? i + 1 : (i - kept) % kept + 1},
                                       {"source_row", i + 2}});
        }
        auto manager = engine();
        manager->setImportedRecords({QJsonObject{{"id", 1}, {"name", "a"}}}, scripts, {});
        QStringList notices;
        manager->dedupeImportedScripts(notices);
        QCOMPARE(notices.size(), total - kept);
        QVERIFY2(notices.first().contains(QStringLiteral("第2、%1行").arg(kept + 2)), qPrintable(notices.first()));
        const QJsonArray left = manager->importedScripts();
        QCOMPARE(left.size(), kept);
        for (int i = 0; i < kept; ++i)
            QCOMPARE(left.at(i).toObject(), scripts.at(i).toObject());
    }

    // A large import holds a piece of the file, not the whole of it: its
    // records wait in the list's file beside a few blocks in memory, the
    // cloud gets requests of at most 200 scripts, and the store takes what
    // the cloud accepted a request at a time, each in a transaction of its
    // own (the whole file in one transaction held every accepted record
    // until the end), flushed once at the end.
    void largeImportGoesInPieces_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("workbook") << "pieces.csv";
        QTest::newRow("backup") << "pieces.tivra";
    }

    void largeImportGoesInPieces()
    {
        QFETCH(QString, file);
        QVERIFY(startCloud());
        if (file.endsWith(QLatin1String(".tivra"))) {
            const int group = addGroup(QStringLiteral("导入组"), 1);
            QList<int> categories;
            for (int c = 0; c < 3; ++c)
                categories << addCategory(QStringLiteral("分类%1").arg(c), group, c + 1);
            for (int i = 0; i < 1000; ++i)
                addScript(categories.at(i % 3), QStringLiteral("标题%1").arg(i), QStringLiteral("内容%1").arg(i), i + 1);
            QFile::remove(path(file));
            QVERIFY(TivraBackupHandler(DatabaseManager::instance()).exportBackup({path(file), {}}).success);
            clearLibrary();
        } else {
            QVERIFY(writeBytes(path(file), importCsv(3, 1000)));
        }
        constexpr int kBlock = 16;
        ImportScripts::setBlockSizeForTesting(kBlock);
        const auto reset = qScopeGuard([] { ImportScripts::setBlockSizeForTesting(0); });
        auto manager = engine();
        QList<int> stored; // the scripts in the store at each commit
        manager->setCommitCheckForTesting([&] {
            stored << rows("scripts");
            return true;
        });
        QStringList flushed;
        manager->setLogFlushForTesting([&](const QString &file) {
            flushed << file;
            return QString();
        });
        ImportScripts::resetResidentPeakForTesting();
        const auto result = manager->importData({path(file), true}, nullptr);
        QVERIFY2(result.success, qPrintable(result.message));
        QCOMPARE(result.scripts, 1000);
        QCOMPARE(localCounts(), QStringLiteral("1/3/1000/0"));
        QCOMPARE(cloudCounts(), QStringLiteral("1/3/1000/0"));
        QCOMPARE(manager->sentBatchSizes(ApiManager::ImportScripts), (QList<int>{200, 200, 200, 200, 200}));
        QVERIFY2(stored.size() > 5, qPrintable(QString::number(stored.size())));
        int before = 0;
        for (int now : std::as_const(stored)) {
            QVERIFY2(now - before <= ImportExportManager::kScriptBatch, qPrintable(QString::number(now - before)));
            before = now;
        }
        QCOMPARE(stored.last(), 1000);
        QVERIFY(flushed.size() <= 1);
        // The block being filled, the blocks before the list begins to use
        // its file, and the blocks read back.
        const qsizetype bound = kBlock * (1 + ImportScripts::kMemoryBlocks + ImportScripts::kCachedBlocks);
        QVERIFY2(ImportScripts::residentPeakForTesting() <= bound,
                 qPrintable(QString::number(ImportScripts::residentPeakForTesting())));
    }

    // Records that cannot be read back from the list's file are no empty
    // records: the import stops there and says why.
    void unreadableRecordFileStopsTheImport()
    {
        QVERIFY(startCloud());
        QVERIFY(writeBytes(path(QStringLiteral("unread.csv")), importCsv(1, 300)));
        ImportScripts::setBlockSizeForTesting(4);
        ImportScripts::setReadsFailForTesting(true);
        const auto reset = qScopeGuard([] {
            ImportScripts::setBlockSizeForTesting(0);
            ImportScripts::setReadsFailForTesting(false);
        });
        auto manager = engine();
        QSignalSpy done(manager.get(), &ImportExportManager::operationCompleted);
        const auto result = manager->importData({path(QStringLiteral("unread.csv")), true}, nullptr);
        QVERIFY(!result.success);
        QVERIFY2(result.message.startsWith(QStringLiteral("导入中断：无法读回导入的临时文件")), qPrintable(result.message));
        QCOMPARE(done.count(), 1);
        QCOMPARE(logged(QStringLiteral("/api/v1/import/scripts")), 0);
        QCOMPARE(localCounts(), QStringLiteral("0/0/0/0"));
    }

    // A repeated title is dropped with a word; when the dropped row's text
    // was another, the notice says so (the user would lose that text).
    void duplicateWithOtherTextIsSaid_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("said");
        QTest::newRow("same text") << "您好" << false;
        QTest::newRow("other text") << "您好，请稍等" << true;
    }

    void duplicateWithOtherTextIsSaid()
    {
        QFETCH(QString, second);
        QFETCH(bool, said);
        QJsonArray scripts;
        scripts.append(QJsonObject{{"id", 1}, {"category_id", 1}, {"title", "问候"}, {"plain_content", "您好"}, {"source_row", 2}});
        scripts.append(QJsonObject{{"id", 2}, {"category_id", 1}, {"title", "问候"}, {"plain_content", second}, {"source_row", 5}});
        auto manager = engine();
        manager->setImportedRecords({QJsonObject{{"id", 1}, {"name", "a"}}}, scripts, {});
        QStringList notices;
        manager->dedupeImportedScripts(notices);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().contains(QStringLiteral("注意：这些行的话术内容不同，只导入了第2行的内容，其他行的内容未导入。")), said);
    }

    // In an English interface the result texts read as English: plural forms
    // follow the count, lists are separated the English way, and the
    // server's Chinese reason gives way to a translated one.
    void englishResultTexts()
    {
        const InterfaceLanguage english(QStringLiteral("en_US"));
        QVERIFY(english.translator);
        const int c = addCategory(QStringLiteral("C"), 0, 1);
        addScript(c, QStringLiteral("a"), QStringLiteral("x"), 1);
        addPhrase(QStringLiteral("p"), 1);
        ImportExportPage page;
        page.setShowResultBoxes(false);
        page.setReadOnlyCheck([] { return false; });
        const QString file = path(QStringLiteral("english.tivra"));
        QFile::remove(file);
        page.setFileChooser([&](bool, const QString &, const QString &, const QString &) { return file; });
        page.exportBackupButton()->click();
        QVERIFY2(page.lastMessage().startsWith(QStringLiteral("Exported 1 category, 1 script, 1 frequent phrase\n")),
                 qPrintable(page.lastMessage()));
        QCOMPARE(ImportExportTexts::counts(2, 0, 3), QStringLiteral("2 categories, 0 scripts, 3 frequent phrases"));

        QJsonArray scripts;
        for (int row : {2, 5, 9})
            scripts.append(QJsonObject{{"id", row}, {"category_id", 1}, {"title", "t"}, {"source_row", row}});
        auto manager = engine();
        manager->setImportedRecords({QJsonObject{{"id", 1}, {"name", "a"}}}, scripts, {});
        QStringList notices;
        manager->dedupeImportedScripts(notices);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(QStringLiteral("2, 5, 9")) && !notices.first().contains(QChar(0x3001)),
                 qPrintable(notices.first()));

        QCOMPARE(ImportExportTexts::serverReason(QStringLiteral("分类名称重复")), QStringLiteral("The server refused the request"));
        QCOMPARE(ImportExportTexts::serverReason(QStringLiteral("name already taken")), QStringLiteral("name already taken"));
    }

    // The import's result texts in English and Japanese: a workbook's rows
    // are rows and a CSV file's lines are lines, every line of the
    // duplicates notice has its value, and the start-up offer has no Chinese
    // punctuation in English nor Chinese quote marks in Japanese.
    void resultTextsReadInEachLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("workbookRow");
        QTest::addColumn<QString>("csvLine");
        QTest::addColumn<QString>("labelAndValue");
        QTest::addColumn<QString>("foreignMarks");
        QTest::newRow("English") << "en_US" << "Row 2 has no category and was not imported: t"
                                 << "Line 2 has no category and was not imported: t" << "^[^:]+: \\S"
                                 << QStringLiteral("“”，。：？（）「」");
        QTest::newRow("Japanese") << "ja_JP" << "2 行目は分類がないため、インポートされませんでした：t"
                                  << "2 行目は分類がないため、インポートされませんでした：t" << "^[^：]+：\\S"
                                  << QStringLiteral("“”");
    }

    void resultTextsReadInEachLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, workbookRow);
        QFETCH(QString, csvLine);
        QFETCH(QString, labelAndValue);
        QFETCH(QString, foreignMarks);
        const InterfaceLanguage shown(language);
        QVERIFY(shown.translator);
        const QStringList rows{QStringLiteral("一级分组,分类,话术标题（选填）,话术内容"), QStringLiteral("g,,t,x"),
                               QStringLiteral("g,c,ok,x")};
        QVERIFY(writeOneSheetWorkbook(path(QStringLiteral("rows.xlsx")), rows));
        QCOMPARE(parseFile(path(QStringLiteral("rows.xlsx"))).info.errors, QStringList{workbookRow});
        QVERIFY(writeBytes(path(QStringLiteral("lines.csv")), rows.join('\n').toUtf8()));
        QCOMPARE(parseFile(path(QStringLiteral("lines.csv"))).info.errors, QStringList{csvLine});
        // Fields beyond the layout and a text beyond the cloud's size, told
        // in the interface's language.
        QVERIFY(writeBytes(path(QStringLiteral("extra.csv")),
                           (rows.first() + "\ng,c,ok,x,,,,,,,,,,,extra\ng,c,long," + QString(20001, 'x')).toUtf8()));
        const QStringList extra = parseFile(path(QStringLiteral("extra.csv"))).info.errors;
        QCOMPARE(extra.size(), 2);
        for (const QString &line : extra)
            QVERIFY2(!line.contains(QStringLiteral("未导入")), qPrintable(line));
        // An export past what one import takes writes no file, and says so.
        addScript(addCategory(QStringLiteral("c"), 0, 1), QStringLiteral("t"), QStringLiteral("x"), 1);
        XLSXImporter::setHeldTextBoundForTesting(1);
        const auto unbound = qScopeGuard([] { XLSXImporter::setHeldTextBoundForTesting(0); });
        const QString refused =
            TivraBackupHandler(DatabaseManager::instance()).exportBackup({path(QStringLiteral("over.tivra")), {}}).message;
        QVERIFY2(!refused.isEmpty() && !refused.contains(QStringLiteral("未写入")), qPrintable(refused));
        for (const QChar mark : foreignMarks)
            QVERIFY2(!refused.contains(mark), qPrintable(refused));

        // Duplicates told apart by category, title and type, and by cloud id.
        QJsonArray scripts;
        for (int row : {2, 5})
            scripts.append(QJsonObject{{"id", row}, {"category_id", 1}, {"title", "t"}, {"source_row", row}});
        for (int row : {7, 9})
            scripts.append(QJsonObject{{"id", row}, {"category_id", 1}, {"title", QString::number(row)},
                                       {"cloud_id", 44}, {"source_row", row}});
        auto manager = engine();
        manager->setImportedRecords({QJsonObject{{"id", 1}, {"name", "a"}}}, scripts, {});
        QStringList notices;
        manager->dedupeImportedScripts(notices);
        QCOMPARE(notices.size(), 2);
        const QRegularExpression filled(labelAndValue);
        for (const QString &notice : std::as_const(notices)) {
            const QStringList lines = notice.split('\n');
            QVERIFY(lines.size() > 1);
            for (const QString &line : lines.mid(1))
                QVERIFY2(filled.match(line).hasMatch(), qPrintable(notice));
        }

        // The offer of an import the last run did not finish.
        const QString file = path(QStringLiteral("offered.csv"));
        QVERIFY(writeBytes(file, importCsv(1, 2)));
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        QVERIFY(writeBytes(note, QJsonDocument(QJsonObject{{"file", file}, {"started_at", "2026-12-01T09:30:00"},
                                                           {"categories_total", 1}, {"scripts_total", 2},
                                                           {"categories_done", 1}, {"scripts_done", 0}})
                                     .toJson()));
        const auto removeNote = qScopeGuard([note] { QFile::remove(note); });
        QString offered;
        QVERIFY(ImportExportPage::offerUnfinishedImport(nullptr, [&](const QString &text) {
                    offered = text;
                    return ImportExportPage::OfferAnswer::Later;
                }).found);
        QVERIFY(!offered.isEmpty());
        for (const QChar mark : foreignMarks)
            QVERIFY2(!offered.contains(mark), qPrintable(offered));
    }

    // The records of a file carry no json_data of their own: it is made from
    // the text when the records go to the cloud and the store, and arrives as
    // the text's own form, every line kept.
    void importedTextsKeepTheirForm()
    {
        QVERIFY(startCloud());
        const QStringList texts{QStringLiteral("第一行\n\n第三行, \"引号\""), QStringLiteral("一行")};
        QByteArray csv = "\xEF\xBB\xBF" + XLSXImporter::scriptHeaders().join(QLatin1Char(',')).toUtf8() + "\n";
        for (int i = 0; i < texts.size(); ++i)
            csv += QStringLiteral("组,分类,标题%1,%2\n").arg(i).arg(XLSXImporter::escapeCsvField(texts.at(i))).toUtf8();
        QVERIFY(writeBytes(path(QStringLiteral("texts.csv")), csv));
        const auto result = engine()->importData({path(QStringLiteral("texts.csv")), true}, nullptr);
        QVERIFY2(result.success, qPrintable(result.message + '\n' + result.errors.join('\n')));
        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY(q.exec(QStringLiteral("SELECT plain_content, json_data FROM scripts ORDER BY title")));
        for (const QString &text : texts) {
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), text);
            QCOMPARE(q.value(1).toString(), Global::textToContentJson(text));
        }
        QVERIFY(!q.next());
    }

    // The template invites one category name under two groups: a workbook
    // written by another program with 售前 / 常见问题 and 售后 / 常见问题
    // arrives whole, as two categories in two groups, here and in the cloud.
    void importSameCategoryUnderTwoNewGroups()
    {
        if (!m_python)
            TIVRA_CANNOT_RUN("python3-openpyxl is not installed: no workbook of another program can be written");
        QVERIFY(startCloud());
        const QString file = path(QStringLiteral("two-groups.xlsx"));
        QJsonArray rowsOfSheet{QJsonArray::fromStringList(XLSXImporter::scriptHeaders()),
                               QJsonArray{"售前", "常见问题", "发货时间", "今天下单今天发"},
                               QJsonArray{"售后", "常见问题", "退货", "七天无理由退货"},
                               QJsonArray{"售后", "常见问题", "换货", "联系客服换货"}};
        QByteArray out;
        QVERIFY(runPython(QString::fromUtf8(kWriteSheets),
                          {file, QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{
                                                                     {"name", "话术数据"}, {"rows", rowsOfSheet}}})
                                                       .toJson(QJsonDocument::Compact))},
                          &out));
        const auto result = engine()->importData({file, true}, nullptr);
        QVERIFY2(result.success, qPrintable(result.message + '\n' + result.errors.join('\n')));
        QCOMPARE(result.message, QStringLiteral("导入完成：2 个分类，3 个话术，0 条常用短语"));
        QCOMPARE(sql::column("", QStringLiteral("SELECT g.name || ' / ' || c.name || ' / ' || s.title FROM scripts s "
                                                "JOIN categories c ON c.id = s.category_id JOIN category_groups g ON "
                                                "g.id = c.group_id ORDER BY s.title")),
                 (QStringList{"售前 / 常见问题 / 发货时间", "售后 / 常见问题 / 换货", "售后 / 常见问题 / 退货"}));
        QCOMPARE(cloudCounts(), QStringLiteral("2/2/3/0"));
    }

    // From the page: a workbook of 1 kB whose one row of data (an untitled
    // script) is merged down over 2,000 rows the file does not hold imports
    // one script, here and in the cloud, and says so.
    void importMergedRangeOverRowsTheFileLeavesOut()
    {
        QVERIFY(startCloud());
        const QString file = path(QStringLiteral("merged-range.xlsx"));
        QVERIFY(writeOneSheetWorkbook(file, {XLSXImporter::scriptHeaders().mid(0, 4).join(','), "售前,常见问题,,您好"},
                                      "<mergeCells><mergeCell ref=\"A2:A2001\"/><mergeCell ref=\"B2:B2001\"/>"
                                      "<mergeCell ref=\"D2:D2001\"/></mergeCells>"));
        QVERIFY(QFileInfo(file).size() < 2048);
        const auto [message, refreshed] = importFromPage(file);
        QCOMPARE(message, QStringLiteral("导入完成：1 个分类，1 个话术，0 条常用短语"));
        QCOMPARE(localCounts(), QStringLiteral("1/1/1/0"));
        QCOMPARE(cloudCounts(), QStringLiteral("1/1/1/0"));
    }

    // The numbers the user reads are the library's: two untitled rows of the
    // same text are one script in the cloud, so one here and in the message,
    // which names the rows that became one.
    void importCountsWhatTheLibraryHolds()
    {
        QVERIFY(startCloud());
        const QString file = path(QStringLiteral("same-text.csv"));
        QVERIFY(writeBytes(file, "一级分组,分类,话术标题（选填）,话术内容\n售前,常见问题,,您好\n售前,常见问题,,您好\n"
                                 "售前,常见问题,,再见\n"));
        const auto [message, refreshed] = importFromPage(file);
        QVERIFY2(message.startsWith(QStringLiteral("导入完成：1 个分类，2 个话术，0 条常用短语")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("第2、3行的话术相同，已合并为一条：您好")), qPrintable(message));
        QCOMPARE(localCounts(), QStringLiteral("1/1/2/0"));
        QCOMPARE(cloudCounts(), QStringLiteral("1/1/2/0"));
    }

    // Rows the library held already (by their cloud id) are told apart from
    // those the import added: every number the user reads is what the
    // library grew by, or what of it was there.
    void importTellsWhatTheLibraryHeld()
    {
        QVERIFY(startCloud());
        const QByteArray head = "一级分组,分类,话术标题（选填）,话术内容\n";
        const QString first = path(QStringLiteral("held-first.csv"));
        QVERIFY(writeBytes(first, head + "售前,常见问题,t1,a\n售前,常见问题,t2,b\n\n短语内容,排序号,云端ID\n您好\n"));
        const QString firstMessage = importFromPage(first).first;
        QCOMPARE(firstMessage, QStringLiteral("导入完成：1 个分类，2 个话术，1 条常用短语"));
        const QString before = localCounts();
        const QString second = path(QStringLiteral("held-second.csv"));
        QVERIFY(writeBytes(second, head + "售前,常见问题,t1,a\n售前,常见问题,t2,b\n售前,常见问题,t3,c\n售后,退换,t4,d\n"
                                          "\n短语内容,排序号,云端ID\n您好\n稍等\n"));
        const auto [message, refreshed] = importFromPage(second);
        QCOMPARE(message, QStringLiteral("导入完成：1 个分类，2 个话术，1 条常用短语"
                                         "（另有 1 个分类，2 个话术，1 条常用短语已在库中，已合并）"));
        // The numbers against the library: before, after, and what it held.
        QCOMPARE(before, QStringLiteral("1/1/2/1"));
        QCOMPARE(localCounts(), QStringLiteral("2/2/4/2"));
        QCOMPARE(cloudCounts(), QStringLiteral("2/2/4/2"));
    }

    // A sheet may leave out each of a million rows: every one is named in
    // the result, each looked up once (the lines compared as many times as
    // there are lines, not as their square), and the message names the
    // first ones and counts the rest; so are the lines of the cloud's
    // refusals beside them.
    void manyLeftOutRowsAreNamedOnce_data()
    {
        QTest::addColumn<int>("refused"); // scripts the cloud's check refuses
        QTest::newRow("left out by the reader") << 0;
        QTest::newRow("and refused by the cloud") << 200;
    }

    void manyLeftOutRowsAreNamedOnce()
    {
        QFETCH(int, refused);
        QVERIFY(startCloud());
        constexpr int kLeftOut = 4000;
        QByteArray csv = "一级分组,分类,话术标题（选填）,话术内容\ng,c,t,ok\n";
        for (int i = 0; i < kLeftOut; ++i)
            csv += "g,,无分类" + QByteArray::number(i) + ",x\n";
        QVERIFY(writeBytes(path(QStringLiteral("left-out.csv")), csv));
        if (refused > 0) {
            // The check before the scripts are sent finds as many problems.
            QJsonArray problems;
            for (int i = 0; i < refused; ++i)
                problems.append(QJsonObject{{"title", QStringLiteral("拒绝%1").arg(i)}, {"error", "话术类型无效"}});
            const QJsonObject reply{{"code", 200}, {"msg", "ok"},
                                    {"data", QJsonObject{{"details", QJsonObject{{"error_scripts", problems}}}}}};
            QVERIFY(m_server->injectFault(QStringLiteral("/api/v1/import/scripts"), QStringLiteral("status"),
                                          {{"status", 200}, {"body", reply}}));
        }
#if !defined(__GLIBC__)
        QSKIP("the comparisons of texts are counted with glibc's dynamic linker only");
#endif
        // The count sees the program's comparisons: the library's check
        // of a header compares texts.
        qint64 compared = textcompare::count();
        QVERIFY(XLSXImporter::isTemplateHeader(XLSXImporter::scriptHeaders().mid(0, 4)));
        QVERIFY(textcompare::count() > compared);
        auto manager = engine();
        compared = textcompare::count();
        const auto result = manager->importData({path(QStringLiteral("left-out.csv")), true}, nullptr);
        const qint64 comparisons = textcompare::count() - compared;
        QVERIFY(result.partial);
        // The cloud's lines (and the reason it stopped), then the reader's.
        const int named = kLeftOut + refused;
        QCOMPARE(result.errors.size(), named + (refused > 0 ? 1 : 0));
        QCOMPARE(result.errors.last(), QStringLiteral("第%1行缺少分类，未导入：无分类%2").arg(kLeftOut + 2).arg(kLeftOut - 1));
        if (refused > 0)
            QVERIFY2(result.errors.first().endsWith(QStringLiteral("拒绝0 - 话术类型无效")), qPrintable(result.errors.first()));
        // Every text the whole import compares, reading, naming and
        // telling: about one for each line (5,194 for the reader's 4,000
        // here), where a search of the lines named so far for every line
        // compares millions.
        QVERIFY2(comparisons < 10 * named, qPrintable(QString::number(comparisons)));
        const QStringList lines = result.message.split('\n');
        QVERIFY2(lines.contains(QStringLiteral("以下内容未导入或未完整导入（%1 项）：").arg(named)), qPrintable(lines.first()));
        QVERIFY(lines.contains(QStringLiteral("第3行缺少分类，未导入：无分类0")));
        QVERIFY(lines.contains(QStringLiteral("第52行缺少分类，未导入：无分类49")));
        QVERIFY(!lines.contains(QStringLiteral("第53行缺少分类，未导入：无分类50")));
        QCOMPARE(lines.last(), QStringLiteral("……另有 %1 项未列出").arg(named - 50));
        QCOMPARE(localCounts(), refused > 0 ? QStringLiteral("1/1/0/0") : QStringLiteral("1/1/1/0"));
    }

    // A script longer than the cloud stores is left out at reading and
    // named (never accepted, then refused half-way); one of exactly the
    // limit arrives. Scripts go up in requests bounded by their text too.
    void scriptsBeyondTheCloudAreLeftOutAtReading_data() { csvAndWorkbook("long"); }

    void scriptsBeyondTheCloudAreLeftOutAtReading()
    {
        QFETCH(QString, file);
        QVERIFY(startCloud());
        const QString limit(XLSXImporter::kMaxScriptChars, QChar(0x4E00));
        QStringList lines{QStringLiteral("一级分组,分类,话术标题（选填）,话术内容"), "g,c,over," + limit + "x",
                          "g,c," + QString(201, QLatin1Char('t')) + ",x"};
        for (int i = 0; i < 60; ++i)
            lines << QStringLiteral("g,c,t%1,%2").arg(i).arg(limit);
        QVERIFY(writeRows(path(file), lines));
        auto manager = engine();
        const auto result = manager->importData({path(file), true}, nullptr);
        QVERIFY(result.partial);
        QVERIFY2(result.message.contains(
                     QStringLiteral("第2行的话术内容有 20001 个字符，超过云端单条话术上限 20000 个字符，未导入：over")),
                 qPrintable(result.message));
        QVERIFY2(result.message.contains(QStringLiteral("第3行的话术标题有 201 个字符，超过云端上限 200 个字符，未导入：")),
                 qPrintable(result.message));
        QCOMPARE(result.scripts, 60);
        QCOMPARE(localCounts(), QStringLiteral("1/1/60/0"));
        QCOMPARE(cloudCounts(), QStringLiteral("1/1/60/0"));
        // 60 scripts of 20,000 characters and a title of two or three: 49
        // fit in the million characters of a request.
        QCOMPARE(manager->sentBatchSizes(ApiManager::ImportScripts), (QList<int>{49, 11}));
    }

    // A backup's script larger than the cloud stores is left out before
    // anything is sent and named with its category; the others arrive.
    void oversizedBackupScriptsAreLeftOutBeforeTheCloud()
    {
        QVERIFY(startCloud());
        clearImageFolder();
        const QString file = path(QStringLiteral("oversized.tivra"));
        QVERIFY(makeDatabase(file,
                             {kBackupCategories, kBackupScripts,
                              "INSERT INTO categories (id, name, sort_order) VALUES (1, 'a', 1)",
                              "INSERT INTO scripts (id, category_id, title, plain_content) VALUES (1, 1, 'long', ?)",
                              "INSERT INTO scripts (id, category_id, title, plain_content) VALUES (2, 1, ?, 'x')",
                              "INSERT INTO scripts (id, category_id, title, plain_content) VALUES (3, 1, 'ok', ?)"},
                             {{}, {}, {}, {QString(XLSXImporter::kMaxScriptChars + 1, QChar(0x4E00))},
                              {QString(XLSXImporter::kMaxTitleChars + 1, QLatin1Char('t'))},
                              {QString(XLSXImporter::kMaxScriptChars, QChar(0x4E00))}}));
        {
            // The reader leaves them out on its own thread: the records it
            // hands on (to the GUI thread) hold only the script that fits.
            TivraBackupHandler reader(DatabaseManager::instance());
            QJsonArray categories, scripts, phrases;
            QStringList images;
            const BackupOperationResult read = reader.importBackup({file, &categories, nullptr, &scripts, &phrases, &images});
            QVERIFY2(read.success, qPrintable(read.message));
            QCOMPARE(scripts.size(), 1);
            QCOMPARE(scripts.at(0)[QLatin1String("title")].toString(), QStringLiteral("ok"));
            QCOMPARE(read.errors.size(), 2);
            QCOMPARE(read.errors.at(0), QStringLiteral("话术内容有 20001 个字符，超过云端单条话术上限 20000 个字符，未导入：a/long"));
        }
        const auto result = engine()->importData({file, true}, nullptr);
        QVERIFY(result.partial);
        QVERIFY2(result.message.startsWith(QStringLiteral("导入未全部完成：已导入 1 个分类，1 个话术，0 条常用短语")),
                 qPrintable(result.message));
        QVERIFY2(result.message.contains(
                     QStringLiteral("话术内容有 20001 个字符，超过云端单条话术上限 20000 个字符，未导入：a/long")),
                 qPrintable(result.message));
        QVERIFY2(result.message.contains(QStringLiteral("话术标题有 201 个字符，超过云端上限 200 个字符，未导入：a/")),
                 qPrintable(result.message));
        QCOMPARE(logged(QStringLiteral("/api/v1/import/scripts")), 1);
        QCOMPARE(localCounts(), QStringLiteral("1/1/1/0"));
        QCOMPARE(cloudCounts(), QStringLiteral("1/1/1/0"));
    }

    // What one import holds is bounded in all: a file past the bound is
    // refused whole, with the row (a backup: the script) where it went past,
    // and nothing of it reaches the cloud or the library.
    void fileBeyondWhatAnImportHoldsIsRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("place");
        // Each row's script holds 100 characters, its category 2 once: the
        // 30th (line 31) goes past 3,000.
        QTest::newRow("csv") << "held.csv" << "第31行";
        QTest::newRow("workbook") << "held.xlsx" << "第31行";
        // Each script holds 1,003 characters: the third goes past; in the
        // other backup the third category's name of 1,001 does.
        QTest::newRow("backup scripts") << "held.tivra" << "话术“c/t02”";
        QTest::newRow("backup categories") << "names.tivra" << QStringLiteral("分类“c2%1…”").arg(QString(18, 'y'));
    }

    void fileBeyondWhatAnImportHoldsIsRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, place);
        QVERIFY(startCloud());
        if (file == QLatin1String("names.tivra")) {
            QStringList statements{kBackupCategories, kBackupScripts};
            QList<QVariantList> binds{{}, {}};
            for (int i = 0; i < 4; ++i) {
                statements << "INSERT INTO categories (id, name, sort_order) VALUES (?, ?, ?)"
                           << "INSERT INTO scripts (id, category_id, title, plain_content) VALUES (?, ?, 't', 'x')";
                binds << QVariantList{i + 1, QStringLiteral("c%1").arg(i) + QString(999, 'y'), i + 1}
                      << QVariantList{i + 1, i + 1};
            }
            QVERIFY(makeDatabase(path(file), statements, binds));
        } else if (file.endsWith(QLatin1String(".tivra"))) {
            QStringList statements{kBackupCategories, kBackupScripts,
                                   "INSERT INTO categories (id, name, sort_order) VALUES (1, 'c', 1)"};
            QList<QVariantList> binds{{}, {}, {}};
            for (int i = 0; i < 40; ++i) {
                statements << "INSERT INTO scripts (id, category_id, title, plain_content, sort_order) "
                              "VALUES (?, 1, ?, ?, ?)";
                binds << QVariantList{i + 1, QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')),
                                      QString(1000, QLatin1Char('x')), i + 1};
            }
            QVERIFY(makeDatabase(path(file), statements, binds));
        } else {
            QStringList lines{QStringLiteral("一级分组,分类,话术标题（选填）,话术内容")};
            for (int i = 0; i < 40; ++i)
                lines << QStringLiteral("g,c,t%1,%2").arg(i, 2, 10, QLatin1Char('0')).arg(QString(97, QLatin1Char('x')));
            QVERIFY(writeRows(path(file), lines));
        }
        XLSXImporter::setHeldTextBoundForTesting(3000);
        const auto reset = qScopeGuard([] { XLSXImporter::setHeldTextBoundForTesting(0); });
        const auto result = engine()->importData({path(file), true}, nullptr);
        QVERIFY(!result.success);
        QVERIFY(!result.partial);
        QCOMPARE(result.message, QStringLiteral("文件中的话术文字超过一次导入的上限（共 3000 个字符，到%1已超过），"
                                                "未导入任何内容。请将文件拆分为几个较小的文件后分别导入。")
                                     .arg(place));
        QCOMPARE(logged(QStringLiteral("/api/v1/import/scripts")), 0);
        QCOMPARE(localCounts(), QStringLiteral("0/0/0/0"));
    }

    // Whatever the program exports it takes back whole: the exports and the
    // imports count a file's text by one measure (the scripts' text and the
    // categories' names; not a backup's rich form of the text, its dates or
    // picture lists), so a library at the bound of one import goes out in
    // every form and comes back whole. One character more and the export
    // writes no file, saying why.
    void exportAtTheBoundComesBackWhole_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("over"); // characters beyond the bound
        for (const char *file : {"bound.tivra", "bound.xlsx", "bound.csv"}) {
            QTest::newRow(file) << file << 0;
            QTest::newRow(QByteArray(file) + " + 1") << file << 1;
        }
    }

    void exportAtTheBoundComesBackWhole()
    {
        QFETCH(QString, file);
        QFETCH(int, over);
        if (file.endsWith(QLatin1String(".xlsx")))
            REQUIRE_XLSX_WRITER();
        QVERIFY(startCloud());
        clearImageFolder();
        const int c = addCategory(QStringLiteral("c"), addGroup(QStringLiteral("g"), 1), 1);
        // Texts with quotes, backslashes and line breaks: their rich form
        // in a backup is longer than they are.
        qint64 chars = 2; // the category's name and its group's
        for (int i = 0; i < 20; ++i) {
            const QString title = QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
            const QString text = QStringLiteral("“引号”\"x\\y\n第%1条，").arg(i).repeated(6);
            const QString keywords = QStringLiteral("词%1\n售后").arg(i);
            addScript(c, title, text, i + 1, 0, keywords);
            chars += title.size() + text.size() + QStringLiteral("Ctrl+1").size() + keywords.size();
        }
        const auto exportTo = [&](const QString &target) {
            LibraryExporter exporter(DatabaseManager::instance());
            exporter.setSyncServiceFinder([] { return nullptr; });
            exporter.setShowProgressBox(false);
            return exporter.exportData({file.endsWith(QLatin1String(".tivra")) ? LibraryExporter::BackupFile
                                                                               : LibraryExporter::Workbook,
                                        {}, target},
                                       nullptr);
        };
        const auto reset = qScopeGuard([] { XLSXImporter::setHeldTextBoundForTesting(0); });
        XLSXImporter::setHeldTextBoundForTesting(chars - over);
        QFile::remove(path(file));
        const LibraryExporter::Result exported = exportTo(path(file));
        if (over > 0) {
            QVERIFY(!exported.success);
            QVERIFY2(exported.message.contains(QStringLiteral("到话术“c/t19”已超过")), qPrintable(exported.message));
            QVERIFY(!QFile::exists(path(file)));
            return;
        }
        QVERIFY2(exported.success, qPrintable(exported.message));
        const QStringList before = libraryText();
        clearLibrary();
        const auto result = engine()->importData({path(file), true}, nullptr);
        QVERIFY2(result.success, qPrintable(result.message));
        QCOMPARE(result.scripts, 20);
        QCOMPARE(localCounts(), QStringLiteral("1/1/20/0"));
        QCOMPARE(cloudCounts(), QStringLiteral("1/1/20/0"));
        if (file.endsWith(QLatin1String(".tivra")))
            QCOMPARE(libraryText().size(), before.size());
    }

    // Pictures go up in requests bounded by their bytes as well as their
    // count; a picture larger than one request may carry is named with its
    // script and left out, and the pictures after it still go up.
    void pictureBatchesAreBoundByBytes()
    {
        QVERIFY(startCloud());
        clearImageFolder();
        const QString dir = ImageFileManager::instance()->getImageDirectory();
        QDir().mkpath(dir);
        // A picture's signature, then filler: `size` bytes in all.
        const auto picture = [&dir](int seed, int size) {
            QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
            bytes += QByteArray(size - bytes.size(), char('a' + seed));
            const QString name = digestName(bytes);
            writeBytes(QDir(dir).filePath(name), bytes);
            return name;
        };
        QJsonArray categories{QJsonObject{{"id", 1}, {"name", "图"}, {"group_name", "组"}}};
        QJsonArray scripts;
        const QList<int> sizes{1000, 1000, 5000, 1000, 1000, 1000};
        QStringList names;
        for (int i = 0; i < sizes.size(); ++i) {
            names << picture(i, sizes.at(i));
            scripts.append(QJsonObject{{"id", i + 1}, {"category_id", 1}, {"title", QStringLiteral("图%1").arg(i)},
                                       {"plain_content", "x"}, {"image_files", names.last()}});
        }
        auto manager = engine();
        manager->setPreflight(false);
        manager->setImageBatchBytes(2500);
        const auto result = manager->importRecords(categories, scripts, {}, true, nullptr);
        QCOMPARE(manager->sentBatchSizes(ApiManager::UploadImagesBatch), (QList<int>{2, 2, 1}));
        QVERIFY(result.partial);
        QCOMPARE(result.images, 5);
        QVERIFY2(result.errors.contains(QStringLiteral("图片过大（超过 2 KB），无法上传，已跳过：%1（话术：图/图2）").arg(names.at(2))),
                 qPrintable(result.errors.join('\n')));
        QCOMPARE(sql::scalar(QStringLiteral("SELECT image_files FROM scripts WHERE title = '图2'")).toString(), QString());
        QCOMPARE(sql::scalar(QStringLiteral("SELECT image_files FROM scripts WHERE title = '图5'")).toString(), names.at(5));
    }

    // What the reader could not take reaches the user: the import is partial,
    // counts what arrived and names what did not, with its row.
    void importReportsWhatTheReaderLeftOut_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("csv"); // empty: a backup file made in the test
        QTest::addColumn<QString>("arrived");
        QTest::addColumn<QStringList>("named");
        const QByteArray own = "一级分组,分类,话术标题（选填）,话术内容\n";
        QTest::newRow("the rest of the file after an unclosed quote")
            << "quote.csv" << QByteArray(own + "g,c,t,ok\ng,c,t2,\"open\ng,c,t3,lost\n")
            << "已导入 1 个分类，1 个话术，0 条常用短语"
            << QStringList{"第3行的引号没有闭合，第3行到文件末尾（第4行）的内容未导入"};
        QTest::newRow("phrase over 40 characters")
            << "phrases.csv" << QByteArray("短语内容,排序号,云端ID\n您好\n" + QString(41, QChar(0x4E00)).toUtf8() + "\n")
            << "已导入 0 个分类，0 个话术，1 条常用短语"
            << QStringList{"常用短语超过 40 字上限（第3行）：" + QString(41, QChar(0x4E00))};
        // Rows with a text but no category, or a category but no text, are
        // named with their row and title; a row of blank cells says nothing.
        const QByteArray incomplete = own + "g,c,t,ok\ng,,无分类,有内容\ng,c,无内容,\n , , , \ng,,,只有内容\n";
        const QStringList incompleteNamed{"以下内容未导入或未完整导入（3 项）：", "第3行缺少分类，未导入：无分类",
                                          "第4行缺少话术内容，未导入：无内容", "第6行缺少分类，未导入：只有内容"};
        QTest::newRow("csv rows without a category or a text")
            << "incomplete.csv" << incomplete << "已导入 1 个分类，1 个话术，0 条常用短语" << incompleteNamed;
        QTest::newRow("workbook rows without a category or a text")
            << "incomplete.xlsx" << incomplete << "已导入 1 个分类，1 个话术，0 条常用短语" << incompleteNamed;
        QTest::newRow("backup pictures and attachment refused")
            << "pictures.tivra" << QByteArray() << "已导入 1 个分类，2 个话术，0 条常用短语"
            << QStringList{"无法识别的图片，已跳过：" + digestName("not a picture") + "（话术：a/t）",
                           "已拒绝附件路径：/etc/passwd（话术：a/t）", "已拒绝不合法的图片名：../../x.png（话术：a/t）"};
    }

    void importReportsWhatTheReaderLeftOut()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, csv);
        QFETCH(QString, arrived);
        QFETCH(QStringList, named);
        QVERIFY(startCloud());
        clearImageFolder();
        if (csv.isEmpty()) {
            QVERIFY(makeDatabase(
                path(file),
                {kBackupCategories, kBackupScripts, kBackupImages,
                 "INSERT INTO categories (id, name, sort_order) VALUES (1, 'a', 1)",
                 "INSERT INTO scripts (id, category_id, title, plain_content, image_files, attachment_file) VALUES "
                 "(1, 1, 't', 'x', ?, '/etc/passwd')",
                 "INSERT INTO scripts (id, category_id, title, plain_content) VALUES (2, 1, 't2', 'y')",
                 "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)"},
                {{}, {}, {}, {}, {digestName("not a picture") + "|../../x.png"}, {},
                 {digestName("not a picture"), QByteArray("not a picture")}}));
        } else if (file.endsWith(QLatin1String(".xlsx"))) {
            QVERIFY(writeOneSheetWorkbook(path(file), QString::fromUtf8(csv).split('\n', Qt::SkipEmptyParts)));
        } else {
            QVERIFY(writeBytes(path(file), csv));
        }
        const auto [message, refreshed] = importFromPage(path(file));
        QVERIFY2(message.startsWith(QStringLiteral("导入未全部完成：") + arrived), qPrintable(message));
        for (const QString &line : named)
            QVERIFY2(message.contains(line), qPrintable(message));
        QCOMPARE(refreshed, 1);
        // What arrived is here and in the cloud.
        const QStringList counts = arrived.split(QRegularExpression(QStringLiteral("\\D+")), Qt::SkipEmptyParts);
        QCOMPARE(QStringLiteral("%1/%2/%3").arg(rows("categories")).arg(rows("scripts")).arg(rows("frequent_phrases")),
                 counts.join('/'));
        QCOMPARE(cloudCounts().section('/', 1), counts.join('/'));
    }

    // One picture bound from the device to the cloud: a restored picture
    // the cloud would refuse (over its 10 MiB) is told and kept nowhere,
    // and the device and the cloud show the same scripts with the same
    // pictures.
    void restoreKeepsNoPictureTheCloudRefuses()
    {
        QVERIFY(startCloud());
        clearImageFolder();
        const QByteArray small = pngBytes(qRgb(0, 120, 0));
        // Noise kept as it is: a picture of 12 MB that decodes.
        const int side = 2000;
        QImage noise(side, side, QImage::Format_RGB888);
        QRandomGenerator rng(9);
        for (int y = 0; y < side; ++y)
            rng.fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.bytesPerLine() / 4);
        QByteArray big;
        QBuffer buffer(&big);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && noise.save(&buffer, "PNG", 100));
        QVERIFY(big.size() > picturebound::kMaxPictureBytes && big.size() < 16 * 1024 * 1024);
        const QString file = path(QStringLiteral("cloudbound.tivra"));
        QVERIFY(makeDatabase(file,
                             {kBackupCategories, kBackupScripts, kBackupImages,
                              "INSERT INTO categories (id, name, sort_order) VALUES (1, 'a', 1)",
                              "INSERT INTO scripts (id, category_id, title, plain_content, image_files) VALUES (1, 1, "
                              "'t', 'x', ?)",
                              "INSERT INTO scripts (id, category_id, title, plain_content, image_files) VALUES (2, 1, "
                              "'t2', 'y', ?)",
                              "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)",
                              "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)"},
                             {{}, {}, {}, {}, {digestName(small) + '|' + digestName(big)}, {digestName(big)},
                              {digestName(small), small}, {digestName(big), big}}));
        const auto [message, refreshed] = importFromPage(file);
        QCOMPARE(refreshed, 1);
        // The device and the cloud show the same pictures in every script.
        QMap<QString, QString> device;
        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY(q.exec(QStringLiteral("SELECT title, image_files FROM scripts")));
        while (q.next())
            device.insert(q.value(0).toString(), q.value(1).toString());
        QMap<QString, QString> cloud;
        for (const QJsonValue &v : cloudLibrary().value(QStringLiteral("scripts")).toArray())
            cloud.insert(v.toObject().value(QStringLiteral("title")).toString(),
                         v.toObject().value(QStringLiteral("image_files")).toString());
        const QMap<QString, QString> expected{{QStringLiteral("t"), digestName(small)}, {QStringLiteral("t2"), QString()}};
        QCOMPARE(device, expected);
        QCOMPARE(cloud, expected);
        QCOMPARE(imageFolderFiles(), QStringList{digestName(small)});
        // Told, with the scripts that showed it.
        QVERIFY2(message.contains(QStringLiteral("图片过大，已跳过：") + digestName(big) + QStringLiteral("（话术：a/t、a/t2）")),
                 qPrintable(message));
    }

    // A template whose type and sort columns (and product) were dragged
    // down past the data: everything the user wrote arrived, and the import
    // says it is complete, with the library's counts.
    void templateCellsDraggedDownAreNoRows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("workbook") << "dragged.xlsx";
        QTest::newRow("csv") << "dragged.csv";
    }

    void templateCellsDraggedDownAreNoRows()
    {
        QFETCH(QString, file);
        QVERIFY(startCloud());
        QStringList lines{XLSXImporter::scriptHeaders().join(QLatin1Char(',')), "售后,退换货,退款,亲，请稍等,话术,,1,,,,,,,tivra",
                          "售后,物流,发货,已发出,话术,,2,,,,,,,tivra"};
        for (int row = 3; row <= 200; ++row)
            lines << (row % 2 ? QStringLiteral(",,,,话术,,%1") : QStringLiteral(",,,,话术,,%1,,,,,,,tivra")).arg(row);
        if (file.endsWith(QLatin1String(".xlsx")))
            QVERIFY(writeOneSheetWorkbook(path(file), lines));
        else
            QVERIFY(writeBytes(path(file), (lines.join('\n') + '\n').toUtf8()));
        const auto [message, refreshed] = importFromPage(path(file));
        QCOMPARE(message, QStringLiteral("导入完成：2 个分类，2 个话术，0 条常用短语"));
        QCOMPARE(refreshed, 1);
        QCOMPARE(localCounts(), QStringLiteral("1/2/2/0"));
        QCOMPARE(cloudCounts(), QStringLiteral("1/2/2/0"));
    }

    // The cloud fails after part of the file arrived: that part is kept here
    // (it is in the cloud), the main window is refreshed and the user is told
    // it is partial, with the counts and the reason.
    void importCloudFailureHalfWay_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("arrived");
        QTest::newRow("scripts refused") << "/api/v1/import/scripts" << "已导入 1 个分类，0 个话术，0 条常用短语";
        QTest::newRow("phrases refused") << "/api/v1/syncs/frequent-phrases" << "已导入 2 个分类，4 个话术，0 条常用短语";
    }

    void importCloudFailureHalfWay()
    {
        QFETCH(QString, failing);
        QFETCH(QString, arrived);
        QVERIFY(startCloud());
        const QString file = path(QStringLiteral("half.csv"));
        QVERIFY(writeBytes(file, kTwoGroups));
        QVERIFY(m_server->injectFault(failing, QStringLiteral("status"), {{"status", 500}}));
        const auto [message, refreshed] = importFromPage(file);
        QVERIFY2(message.startsWith(QStringLiteral("导入未全部完成：") + arrived + QStringLiteral("，其余内容未导入。\n原因：")),
                 qPrintable(message));
        QCOMPARE(refreshed, 1);
        const QString counts = arrived.split(QRegularExpression(QStringLiteral("\\D+")), Qt::SkipEmptyParts).join('/');
        QCOMPARE(localCounts().section('/', 1), counts);
        QCOMPARE(cloudCounts().section('/', 1), counts);
    }

    // Runs only as the child process of killedImportIsReportedAtNextStart:
    // imports the file the parent names into the parent's account, until a
    // request the devserver never answers holds it and the parent kills it.
    void importAsChildProcess()
    {
        if (!isChild())
            QSKIP("runs only as a child process");
        ApiManager::instance()->setApiBaseUrl(qEnvironmentVariable("TIVRA_IMPORT_SERVER"));
        ApiManager::instance()->setAuthToken(qEnvironmentVariable("TIVRA_IMPORT_TOKEN"));
        DeviceIdManager::instance()->storeDeviceId(QStringLiteral("dev-import"));
        ImportAccount::setSourceForTesting([] { return account(QStringLiteral("personal"), 0); });
        ImportExportManager manager(DatabaseManager::instance());
        manager.setShowBoxes(false);
        manager.setRequestTimeoutMs(600000);
        const auto result = manager.importData({qEnvironmentVariable("TIVRA_IMPORT_FILE"), true}, nullptr);
        QFAIL(qPrintable(QStringLiteral("the import ended before it was killed: ") + result.message));
    }

    // kill -9 in the middle of an import or a restore: part of the file is in
    // the cloud. The next start says that the import did not finish, which
    // file and how far, and its offer runs the same import again, which
    // completes it without a duplicate, here or in the cloud.
    void killedImportIsReportedAtNextStart_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QString>("stall"); // the request the cloud never answers
        QTest::addColumn<QString>("cutOff"); // cloud groups/categories/scripts/phrases then
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("action");   // of the stalled request: never answered, or stored and answered late
        QTest::addColumn<QString>("local");    // groups/categories/scripts/phrases here then
        QTest::addColumn<QString>("unanswered"); // what the note says may have arrived beyond the progress
        QTest::newRow("workbook, killed at the phrases")
            << false << "/api/v1/syncs/frequent-phrases" << "2/2/4/0" << "2/2 个分类，4/4 个话术，0/2 条常用短语"
            << "drop" << "2/2/4/0" << "另有 1 条常用短语已发往云端";
        QTest::newRow("backup, killed at the scripts")
            << true << "/api/v1/import/scripts" << "1/1/0/0" << "1/2 个分类，0/4 个话术，0/2 条常用短语"
            << "drop" << "1/1/0/0" << "另有 2 个话术已发往云端";
        // The cloud stored the piece; its answer was on its way.
        QTest::newRow("backup, killed before the cloud's answer came")
            << true << "/api/v1/import/scripts" << "1/1/2/0" << "1/2 个分类，0/4 个话术，0/2 条常用短语"
            << "delay" << "1/1/0/0" << "另有 2 个话术已发往云端";
    }

    void killedImportIsReportedAtNextStart()
    {
        QFETCH(bool, backup);
        QFETCH(QString, stall);
        QFETCH(QString, cutOff);
        QFETCH(QString, progress);
        QFETCH(QString, action);
        QFETCH(QString, local);
        QFETCH(QString, unanswered);
        QVERIFY(startCloud());
        QString file = path(QStringLiteral("killed.csv"));
        if (backup) {
            file = path(QStringLiteral("killed.tivra"));
            QFile::remove(file);
            const int a = addCategory(QStringLiteral("常见问题"), addGroup(QStringLiteral("售前"), 1), 1);
            const int b = addCategory(QStringLiteral("退换"), addGroup(QStringLiteral("售后"), 2), 2);
            addScript(a, QStringLiteral("t1"), QStringLiteral("a"), 1);
            addScript(a, QStringLiteral("t2"), QStringLiteral("b"), 2);
            addScript(b, QStringLiteral("t3"), QStringLiteral("c"), 1);
            addScript(b, QStringLiteral("t4"), QStringLiteral("d"), 2);
            addPhrase(QStringLiteral("您好"), 1);
            addPhrase(QStringLiteral("稍等"), 2);
            TivraBackupHandler handler(DatabaseManager::instance());
            QVERIFY(handler.exportBackup({file, {}}).success);
            clearLibrary();
        } else {
            QVERIFY(writeBytes(file, kTwoGroups));
        }
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        QVERIFY(!note.isEmpty());
        QJsonObject fault{{"count", -1}};
        if (action == QLatin1String("delay"))
            fault.insert(QStringLiteral("delay_ms"), 600000);
        QVERIFY(m_server->injectFault(stall, action, fault));

        QProcessEnvironment env = tivra::test::childEnvironment();
        env.insert(QStringLiteral("TIVRA_IMPORT_SERVER"), m_server->baseUrl());
        env.insert(QStringLiteral("TIVRA_IMPORT_TOKEN"), m_api->authToken());
        env.insert(QStringLiteral("TIVRA_IMPORT_FILE"), file);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tivra::test::endWithTest(child);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("importAsChildProcess")});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(logged(stall) > 0 || child.state() == QProcess::NotRunning, 60000);
        QVERIFY2(child.state() == QProcess::Running, child.readAllStandardOutput().constData());
        // The note on the disk has reached the cut-off point.
        QTRY_VERIFY_WITH_TIMEOUT(ImportRunRecord::pending(note)
                                     && ImportRunRecord::describe(*ImportRunRecord::pending(note)).contains(unanswered),
                                 30000);
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Part of the file is in the cloud, and here what the cloud's answers
        // brought.
        QCOMPARE(cloudCounts(), cutOff);
        QCOMPARE(localCounts(), local);
        QVERIFY(QFile::exists(note));

        // The next start.
        m_server->clearFaults();
        useProgramClient();
        QString told;
        const auto offer = ImportExportPage::offerUnfinishedImport(
            nullptr,
            [&](const QString &text) {
                told = text;
                return ImportExportPage::OfferAnswer::ImportAgain;
            },
            false);
        ApiManager::instance()->setAuthToken(QString());
        QVERIFY(offer.found);
        QVERIFY2(told.startsWith(QStringLiteral("上次导入没有完成：") + QDir::toNativeSeparators(file)), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("中断前云端已收到：") + progress), qPrintable(told));
        // What the cloud may hold beyond the answers is told as well.
        QVERIFY2(told.contains(unanswered), qPrintable(told));
        QVERIFY(told.contains(QStringLiteral("是否现在重新导入这个文件？已导入的内容不会重复。")));
        QVERIFY(offer.imported);
        QVERIFY2(offer.result.success, qPrintable(offer.result.message + '\n' + offer.result.errors.join('\n')));
        QCOMPARE(localCounts(), QStringLiteral("2/2/4/2"));
        QCOMPARE(cloudCounts(), QStringLiteral("2/2/4/2"));
        QVERIFY(!QFile::exists(note));
        QVERIFY(!ImportExportPage::offerUnfinishedImport(
                     nullptr, [](const QString &) { return ImportExportPage::OfferAnswer::ImportAgain; }, false)
                     .found);
    }

    // An import refused before anything of it could reach the cloud leaves
    // no note. The offer of a cut-off import, answered on its box as a user would: only "discard"
    // ends the note; Enter imports again; Escape or "later" keep it, and the
    // next start offers it again. A file that is gone is told and its note
    // goes. An import run again that cannot start (signed out) keeps the
    // note: the old one goes only when the new one replaces it.
    void unfinishedImportOffer_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("ending");
        const QString again = QStringLiteral("是否现在重新导入这个文件？已导入的内容不会重复。\n选择“以后再说”，下次启动时会再次询问。");
        QTest::newRow("escape") << true << "escape" << false << true << again;
        QTest::newRow("later") << true << "later" << false << true << again;
        QTest::newRow("closed") << true << "close" << false << true << again;
        QTest::newRow("discard") << true << "discard" << false << false << again;
        QTest::newRow("enter, signed out") << true << "enter" << true << true << again;
        QTest::newRow("file gone") << false << "ok" << false << false << "该文件已不存在，无法重新导入。";
    }

    void unfinishedImportOffer()
    {
        QFETCH(bool, fileThere);
        QFETCH(QString, answer);
        QFETCH(bool, imported);
        QFETCH(bool, kept);
        QFETCH(QString, ending);
        ImportAccount::setSourceForTesting([] { return ImportAccount(); });
        const int group = addGroup(QStringLiteral("own"), 1);
        addScript(addCategory(QStringLiteral("mine"), group, 1), QStringLiteral("t"), QStringLiteral("x"), 1);
        const QStringList before = librarySnapshot();
        const QString file = path(QStringLiteral("gone.csv"));
        QFile::remove(file);
        if (fileThere)
            QVERIFY(writeBytes(file, importCsv(1, 2)));
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        const QByteArray noteBytes = QJsonDocument(QJsonObject{{"file", file}, {"started_at", "2026-12-01T09:30:00"},
                                                               {"categories_total", 1}, {"scripts_total", 2},
                                                               {"categories_done", 1}, {"scripts_done", 0}})
                                         .toJson();
        QVERIFY(writeBytes(note, noteBytes));
        QString told;
        QStringList boxes; // title: the buttons' captions
        const auto answering = whenBoxShown([&](CustomMessageBox *box) {
            if (!boxes.isEmpty()) { // what the import run again told
                boxes << box->windowTitle();
                boxButton(box, QMessageBox::Ok)->click();
                return;
            }
            told = box->text();
            QStringList captions;
            for (int b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok, QMessageBox::Yes})
                if (QPushButton *push = boxButton(box, b))
                    captions << push->text();
            boxes << box->windowTitle() + QStringLiteral(": ") + captions.join(QLatin1Char('/'));
            QWidget *focus = QApplication::focusWidget();
            QWidget *keys = focus && focus->window() == box ? focus : static_cast<QWidget *>(box);
            if (answer == QLatin1String("escape"))
                QTest::keyClick(keys, Qt::Key_Escape);
            else if (answer == QLatin1String("enter"))
                QTest::keyClick(keys, Qt::Key_Return);
            else if (answer == QLatin1String("close"))
                box->close();
            else if (answer == QLatin1String("later"))
                boxButton(box, QMessageBox::Cancel)->click();
            else if (answer == QLatin1String("discard"))
                boxButton(box, QMessageBox::No)->click();
            else
                boxButton(box, QMessageBox::Ok)->click();
        });
        const auto offer = ImportExportPage::offerUnfinishedImport(nullptr);
        QVERIFY(offer.found);
        QCOMPARE(offer.imported, imported);
        QCOMPARE(boxes.value(0), fileThere ? QStringLiteral("导入未完成: 以后再说/放弃这次导入/重新导入")
                                           : QStringLiteral("导入未完成: 确定"));
        QCOMPARE(told, QStringLiteral("上次导入没有完成：%1\n开始于 2026-12-01 09:30。\n中断前云端已收到：1/1 个分类，0/2 个话术，0/0 条常用短语。\n\n")
                           .arg(QDir::toNativeSeparators(file))
                           + ending);
        if (imported) {
            QVERIFY2(offer.result.message.startsWith(QStringLiteral("导入需要先登录云端账号")), qPrintable(offer.result.message));
            QCOMPARE(boxes.value(1), QStringLiteral("导入失败"));
        }
        ImportRunRecord::waitForDisk();
        QCOMPARE(QFile::exists(note), kept);
        if (kept) {
            QCOMPARE(readAll(note), noteBytes);
            // Offered again at the next start, until a clear choice.
            QString again;
            const auto next = ImportExportPage::offerUnfinishedImport(nullptr, [&](const QString &text) {
                again = text;
                return ImportExportPage::OfferAnswer::Discard;
            });
            QVERIFY(next.found);
            QCOMPARE(again, told);
            QVERIFY(!QFile::exists(note));
        }
        QCOMPARE(librarySnapshot(), before);

        // The note of an import refused before anything reached the cloud goes.
        auto manager = engine();
        QVERIFY(writeBytes(path(QStringLiteral("bad.tivra")), "not a database"));
        ImportAccount::setSourceForTesting([] { return account(QStringLiteral("personal"), 0); });
        QVERIFY(!manager->importData({path(QStringLiteral("bad.tivra")), true}, nullptr).success);
        QVERIFY(!QFile::exists(note));
        ImportRunRecord::waitForDisk();
        QVERIFY(!QFile::exists(note));
    }

    // The note reaches the disk before it takes the old one's place, and its
    // removal reaches the disk too: a power cut leaves the note whole or the
    // one before, and never brings back a note of an import that ended.
    void runNoteReachesTheDiskInOrder()
    {
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        const QString folder = QFileInfo(note).absolutePath();
        QMutex mutex;
        QStringList steps;
        ImportRunRecord::setDiskObserverForTesting([&](const QString &step, const QString &where) {
            static const QRegularExpression written(QStringLiteral("\\.part\\d+$"));
            QMutexLocker lock(&mutex);
            steps << step + QLatin1Char(' ') + (where == folder ? QStringLiteral("<folder>") : QFileInfo(where).fileName().replace(written, QStringLiteral(".part")));
        });
        {
            ImportRunRecord run;
            run.begin(note, path(QStringLiteral("n.csv")), false);
            ImportRunRecord::waitForDisk();
            QVERIFY(ImportRunRecord::pending(note));
            QCOMPARE(ImportRunRecord::pending(note)->overwrite, false);
            run.state().scriptsDone = 7;
            run.save();
            ImportRunRecord::waitForDisk();
            QCOMPARE(ImportRunRecord::pending(note)->scriptsDone, 7);
            run.end();
            QVERIFY(!QFile::exists(note));
            ImportRunRecord::waitForDisk();
        }
        ImportRunRecord::setDiskObserverForTesting({});
        const QStringList write{"flush import-running.json.part", "rename import-running.json", "flush folder <folder>"};
        const QStringList removal{"remove import-running.json", "flush folder <folder>"};
        QCOMPARE(steps, write + write + removal);
        QVERIFY(!QFile::exists(note));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("import-running.json*")}, QDir::Files), QStringList());
    }

    // The offer of an unfinished import answered "import again", and the
    // import run again fails as well: the earlier import is still
    // unfinished, so its note stays and the next start offers it again, until
    // an import of the file completes.
    // Writes of the note that a run left beside it when it ended before the
    // disk had finished them (a slow disk; a cancel during the wait) go at
    // the next start; a write this run still has on its way is not touched
    // and lands.
    void leftNotePartsGoAtTheNextStart()
    {
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        QVERIFY(!note.isEmpty());
        const QStringList left{note + QStringLiteral(".part1"), note + QStringLiteral(".part2"),
                               note + QStringLiteral(".part14")};
        for (const QString &file : left)
            QVERIFY(writeBytes(file, R"({"file":"/tmp/x.csv","scripts_total":4,"scripts_done":2})"));
        QVERIFY(!ImportRunRecord::pending(note)); // the start: no note, and nothing beside it
        for (const QString &file : left)
            QVERIFY2(!QFile::exists(file), qPrintable(file));

        // A write held on its way to the disk.
        QSemaphore arrived;
        QSemaphore release;
        QString held;
        ImportRunRecord::setDiskObserverForTesting([&](const QString &step, const QString &file) {
            if (step == QLatin1String("flush") && held.isEmpty()) {
                held = file;
                arrived.release();
                release.tryAcquire(1, 30000);
            }
        });
        const auto reset = qScopeGuard([&] {
            release.release();
            ImportRunRecord::waitForDisk();
            ImportRunRecord::setDiskObserverForTesting({});
        });
        const QString file = path(QStringLiteral("held.csv"));
        ImportRunRecord run;
        run.begin(note, file, true);
        QVERIFY(arrived.tryAcquire(1, 30000));
        QVERIFY(writeBytes(left.at(1), "{}"));
        QVERIFY(!ImportRunRecord::pending(note));
        QVERIFY(!QFile::exists(left.at(1)));
        QVERIFY2(QFile::exists(held), qPrintable(held));
        release.release();
        ImportRunRecord::waitForDisk();
        QVERIFY(!QFile::exists(held));
        QVERIFY(ImportRunRecord::pending(note));
        QCOMPARE(ImportRunRecord::pending(note)->filePath, QFileInfo(file).absoluteFilePath());
        run.end();
        ImportRunRecord::waitForDisk();
        QVERIFY(!QFile::exists(note));
    }

    // Whatever was put in the note's place at the start (a device, a FIFO
    // without a writer, a folder, a file larger than any note, bytes that are
    // no note), the start finishes at once without reading it: no unfinished
    // import is offered, the log says why, and the thing is kept beside the
    // note's place, which is free again for the next note.
    void noteInTheWayOfTheStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("symlink to /dev/zero") << "dev-zero" << "不是普通文件（字符设备）";
        QTest::newRow("FIFO without a writer") << "fifo" << "不是普通文件（FIFO）";
        QTest::newRow("folder") << "folder" << "不是普通文件（文件夹）";
        QTest::newRow("larger than any note") << "large" << "超过上限";
        QTest::newRow("random bytes") << "random" << "";
    }

    void noteInTheWayOfTheStart()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        QVERIFY(!note.isEmpty());
        const QDir folder = QFileInfo(note).absoluteDir();
        const auto asides = [&] { return tivra::test::asidesOf(note); };
        tivra::test::removeWithAsides(note);  // nothing of an earlier row
        const auto cleanup = qScopeGuard([&] { tivra::test::removeWithAsides(note); });
        if (kind == QLatin1String("dev-zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), note));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(note).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(note));
        } else if (kind == QLatin1String("random")) {
            QVERIFY(writeBytes(note, QByteArray::fromHex("00ff13a7c4e29b5d00017f80fe")));
        } else {
            QByteArray large = R"({"file":"/tmp/x.csv","scripts_total":4,"scripts_done":2})";
            large += QByteArray(300 * 1024, ' ');
            QVERIFY(writeBytes(note, large));
        }
        struct stat before {};
        QCOMPARE(::lstat(QFile::encodeName(note).constData(), &before), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unreadable note of an earlier import.*")
                                                              + QRegularExpression::escape(reason)
                                                              + QStringLiteral(".*已移到")));
        QVERIFY(!ImportRunRecord::pending(note));
        struct stat after {};
        QVERIFY(::lstat(QFile::encodeName(note).constData(), &after) != 0);
        const QStringList aside = asides();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(::lstat(QFile::encodeName(folder.filePath(aside.first())).constData(), &after), 0);
        QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        QCOMPARE(after.st_ino, before.st_ino);
    }

    void failedReimportKeepsTheUnfinishedImport_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::newRow("cloud 500") << "/api/v1/import/categories" << "status" << 500;
        QTest::newRow("cloud 401") << "/api/v1/import/categories" << "status" << 401;
        QTest::newRow("not JSON") << "/api/v1/import/categories" << "nonjson" << 0;
        QTest::newRow("scripts refused after the categories") << "/api/v1/import/scripts" << "status" << 500;
    }

    void failedReimportKeepsTheUnfinishedImport()
    {
        QFETCH(QString, failing);
        QFETCH(QString, action);
        QFETCH(int, status);
        QVERIFY(startCloud());
        const QString file = path(QStringLiteral("unfinished.csv"));
        QVERIFY(writeBytes(file, kTwoGroups));
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        QVERIFY(writeBytes(note, QJsonDocument(QJsonObject{{"file", file}, {"overwrite", true},
                                                           {"started_at", "2026-12-01T09:30:00"},
                                                           {"categories_total", 2}, {"scripts_total", 4},
                                                           {"phrases_total", 2}, {"categories_done", 2},
                                                           {"scripts_done", 2}})
                                     .toJson()));
        QVERIFY(m_server->injectFault(failing, action, status ? QJsonObject{{"status", status}} : QJsonObject()));
        const auto again = [](const QString &) { return ImportExportPage::OfferAnswer::ImportAgain; };
        useProgramClient();
        const auto failed = ImportExportPage::offerUnfinishedImport(nullptr, again, false);
        QVERIFY(failed.found && failed.imported);
        QVERIFY2(!failed.result.success, qPrintable(failed.result.message));
        QVERIFY(logged(failing) > 0); // the fault fired
        ImportRunRecord::waitForDisk();
        const auto kept = ImportRunRecord::pending(note);
        QVERIFY2(kept, "the failed import run again forgot the unfinished one");
        QCOMPARE(kept->filePath, file);
        QCOMPARE(kept->startedAt, QDateTime(QDate(2026, 12, 1), QTime(9, 30)));
        QVERIFY(kept->categoriesDone >= 2 && kept->scriptsDone >= 2); // never less than it said

        // The next start offers it again; this time the import completes.
        m_server->clearFaults();
        useProgramClient();
        const auto completed = ImportExportPage::offerUnfinishedImport(nullptr, again, false);
        ApiManager::instance()->setAuthToken(QString());
        QVERIFY(completed.found && completed.imported);
        QVERIFY2(completed.result.success, qPrintable(completed.result.message));
        QCOMPARE(cloudCounts(), QStringLiteral("2/2/4/2"));
        QCOMPARE(localCounts(), QStringLiteral("2/2/4/2"));
        ImportRunRecord::waitForDisk();
        QVERIFY(!QFile::exists(note));
    }

    // An import of another file while an unfinished one waits keeps the
    // earlier note behind its own: a completed import leaves the earlier one
    // to be offered, one that stopped half-way is offered first, and each
    // "discard" gives up one of them.
    void anotherImportKeepsTheEarlierNote()
    {
        QVERIFY(startCloud());
        const QString earlier = path(QStringLiteral("earlier.csv"));
        QVERIFY(writeBytes(earlier, importCsv(1, 2)));
        const QString file = path(QStringLiteral("other.csv"));
        QVERIFY(writeBytes(file, kTwoGroups));
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        QVERIFY(writeBytes(note, QJsonDocument(QJsonObject{{"file", earlier}, {"categories_total", 1},
                                                           {"scripts_total", 2}, {"categories_done", 1}})
                                     .toJson()));
        QVERIFY(m_server->injectFault(QStringLiteral("/api/v1/import/scripts"), QStringLiteral("status"),
                                      {{"status", 500}}));
        const auto halfWay = engine()->importData({file, true}, nullptr);
        QVERIFY(halfWay.partial);
        const auto told = [&] {
            ImportRunRecord::waitForDisk();
            const auto state = ImportRunRecord::pending(note);
            return state ? QStringLiteral("%1 %2").arg(QFileInfo(state->filePath).fileName()).arg(state->categoriesDone)
                         : QString();
        };
        QCOMPARE(told(), QStringLiteral("other.csv 1"));
        ImportRunRecord::discard(note);
        QCOMPARE(told(), QStringLiteral("earlier.csv 1"));

        m_server->clearFaults();
        QVERIFY(engine()->importData({file, true}, nullptr).success);
        QCOMPARE(told(), QStringLiteral("earlier.csv 1"));
        ImportRunRecord::discard(note);
        ImportRunRecord::waitForDisk();
        QVERIFY(!QFile::exists(note));
    }

    // A slow disk: the note of the import is on the disk before the cloud
    // hears of the import. The first note's flush ends only once the import
    // waits for it (or has ended, had it not waited).
    void noteIsOnTheDiskBeforeTheImportActs()
    {
        QVERIFY(startCloud());
        const QString file = path(QStringLiteral("slow.csv"));
        QVERIFY(writeBytes(file, kTwoGroups));
        QSemaphore flushMayEnd;
        std::atomic<bool> slowed{false};
        std::atomic<int> heardBefore{-1};
        DevServerProcess *server = m_server.get();
        ImportRunRecord::setDiskObserverForTesting([&](const QString &step, const QString &) {
            if (step == QLatin1String("wait")) {
                flushMayEnd.release();
            } else if (step == QLatin1String("flush") && !slowed.exchange(true)) {
                flushMayEnd.tryAcquire(1, 120000);
                int heard = 0;
                for (const QJsonValue &entry : server->requestLog())
                    heard += entry.toObject().value(QStringLiteral("path")).toString().startsWith(QLatin1String("/api/"));
                heardBefore = heard;
            }
        });
        const auto result = engine()->importData({file, true}, nullptr);
        flushMayEnd.release(); // an import that never waited is over
        ImportRunRecord::waitForDisk();
        ImportRunRecord::setDiskObserverForTesting({});
        QVERIFY(slowed); // the slow flush was met
        QCOMPARE(heardBefore.load(), 0);
        QVERIFY2(result.success, qPrintable(result.message));
        QVERIFY(!QFile::exists(ImportRunRecord::pathFor(DatabaseManager::instance())));
    }

    // A slow disk: the import waits for its note as long as the disk needs
    // (the flush of the note's first write ends here only when the test lets
    // it), with the window free: the event loop turns meanwhile and the user
    // is told that the import waits for the disk. Once the flush returns the
    // import completes; a cancel during the wait imports nothing and leaves
    // no note behind, nor does a sign-out meanwhile. A disk that refuses the note (an error, not slowness)
    // still refuses the import with why.
    void slowDiskImportWaitsWithTheWindowFree_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("completes, from the page") << "page";
        QTest::newRow("cancelled during the wait") << "cancel";
        QTest::newRow("signed out during the wait") << "sign-out";
        QTest::newRow("the disk refuses the note") << "refused";
    }

    void slowDiskImportWaitsWithTheWindowFree()
    {
        QFETCH(QString, how);
        QVERIFY(startCloud());
        const QString file = path(QStringLiteral("slowdisk.csv"));
        QVERIFY(writeBytes(file, kTwoGroups));
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        QSemaphore flushMayEnd;
        std::atomic<bool> slowed{false};
        ImportRunRecord::setDiskObserverForTesting([&](const QString &step, const QString &) {
            if (step == QLatin1String("flush") && !slowed.exchange(true))
                flushMayEnd.tryAcquire(1, 30000);
        });
        const auto reset = qScopeGuard([&] {
            flushMayEnd.release();
            ImportRunRecord::waitForDisk();
            ImportRunRecord::setDiskObserverForTesting({});
            if (QFileInfo(note).isDir())
                QDir(note).removeRecursively();
        });
        if (how == QLatin1String("refused"))
            QVERIFY(QDir().mkpath(note)); // the write cannot take the note's place

        auto manager = engine();
        bool managerWaits = false;
        connect(manager.get(), &ImportExportManager::waitingForDisk, this, [&](bool waiting) { managerWaits = waiting; });
        ImportExportPage page;
        page.setShowResultBoxes(false);
        page.setReadOnlyCheck([] { return false; });
        page.setFileChooser([file](bool, const QString &, const QString &, const QString &) { return file; });
        page.setConfirmation([](const QString &) { return true; });
        // The event loop's ticks while the import says it waits for the
        // disk; after a few of them the test acts.
        int ticksWhileWaiting = 0;
        QString told;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&] {
            const QString status = how == QLatin1String("page") ? page.statusText()
                                                                : (managerWaits ? QStringLiteral("waits") : QString());
            if (status.isEmpty())
                return;
            told = status;
            if (++ticksWhileWaiting == 5) {
                if (how == QLatin1String("cancel"))
                    manager->cancelWaitForDisk();
                if (how == QLatin1String("sign-out"))
                    ImportAccount::setSourceForTesting([] { return ImportAccount(); });
                flushMayEnd.release();
            }
        });
        ticker.start();
        QString message;
        bool success = false;
        if (how == QLatin1String("page")) {
            useProgramClient();
            page.importWorkbookButton()->click();
            ApiManager::instance()->setAuthToken(QString());
            message = page.lastMessage();
            success = message.startsWith(QStringLiteral("导入完成"));
        } else {
            const auto result = manager->importData({file, true}, nullptr);
            message = result.message;
            success = result.success;
        }
        ticker.stop();
        ImportRunRecord::waitForDisk();
        QVERIFY(slowed); // the slow flush was met
        QVERIFY2(ticksWhileWaiting >= 5, qPrintable(QString::number(ticksWhileWaiting)));
        if (how == QLatin1String("page")) {
            QVERIFY2(told.contains(QStringLiteral("等待磁盘")), qPrintable(told));
            QCOMPARE(page.statusText(), QString());
        }
        QVERIFY(!managerWaits);
        QVERIFY2(success == (how == QLatin1String("page")), qPrintable(message));
        if (how == QLatin1String("cancel"))
            QCOMPARE(message, QStringLiteral("导入已取消：文件中的内容均未导入"));
        if (how == QLatin1String("sign-out"))
            QCOMPARE(message, QStringLiteral("导入已取消：等待磁盘期间账号已退出或切换，文件中的内容均未导入"));
        if (how == QLatin1String("refused")) {
            QVERIFY2(message.startsWith(QStringLiteral("无法记录正在进行的导入：")), qPrintable(message));
            QVERIFY2(!message.contains(QStringLiteral("原因：\n")), qPrintable(message)); // the reason is named
        }
        const QString arrived = success ? QStringLiteral("2/2/4/2") : QStringLiteral("0/0/0/0");
        QCOMPARE(cloudCounts(), arrived);
        QCOMPARE(localCounts(), arrived);
        if (how != QLatin1String("refused")) {
            QVERIFY(!QFile::exists(note));
            QCOMPARE(QDir(QFileInfo(note).absolutePath()).entryList({QStringLiteral("import-running.json*")}, QDir::Files),
                     QStringList());
        }
    }

    // A wait for work on another thread returns only once that work has
    // ended: also when the application quits during the wait (its quit ends
    // every local loop) or before it (every later loop returns at once).
    // The work is asked to stop then, and it still runs on its pool, never
    // on the waiting thread.
    void waitOutlastsTheApplicationsQuit_data()
    {
        QTest::addColumn<bool>("quitFirst");
        QTest::addColumn<bool>("withResult");
        QTest::newRow("quit during the wait") << false << false;
        QTest::newRow("quit during the wait, a result") << false << true;
        QTest::newRow("quit before the wait") << true << false;
    }

    void waitOutlastsTheApplicationsQuit()
    {
        QFETCH(bool, quitFirst);
        QFETCH(bool, withResult);
        QThreadPool pool;
        QSemaphore mayEnd;
        std::atomic<bool> ended{false};
        std::atomic<bool> onWaitingThread{false};
        bool stopAsked = false;
        bool endedAtReturn = false;
        int result = 0;
        QThread *waiting = QThread::currentThread();
        const auto work = [&] {
            onWaitingThread = QThread::currentThread() == waiting;
            mayEnd.tryAcquire(1, 30000); // until asked to stop (or the wait returned without it)
            ended = true;
            return 7;
        };
        const auto stop = [&] {
            stopAsked = true;
            mayEnd.release();
        };
        QTimer::singleShot(0, qApp, [&] {
            if (quitFirst)
                QCoreApplication::quit();
            else
                QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
            if (withResult)
                result = waitForWorker(work, {}, 500, &pool, stop);
            else
                waitForWorker([&] { work(); }, {}, 500, &pool, stop);
            endedAtReturn = ended;
            mayEnd.release(); // a wait that returned early lets the work end
        });
        QCoreApplication::exec();
        pool.waitForDone();
        QVERIFY2(endedAtReturn, "the wait returned before its work ended");
        QVERIFY(stopAsked);
        QVERIFY(!onWaitingThread);
        if (withResult)
            QCOMPARE(result, 7);
    }

    // The session ends while a backup import reads the file: the reading is
    // asked to stop and the import waits for it before it goes on (its jobs
    // use the import's own variables); nothing of the file is taken, no
    // picture and no note is left, and the import says why.
    void backupImportAtTheSessionsEnd_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("reading the scripts") << "scripts";
        QTest::newRow("restoring the pictures, one restored") << "pictures";
    }

    void backupImportAtTheSessionsEnd()
    {
        QFETCH(QString, step);
        clearImageFolder();
        const QByteArray red = pngBytes(qRgb(210, 10, 10));
        const QByteArray blue = pngBytes(qRgb(10, 10, 210));
        const QString file = path(QStringLiteral("quit.tivra"));
        QVERIFY(makeDatabase(file,
                             {kBackupCategories, kBackupScripts, kBackupImages,
                              "INSERT INTO categories (id, name, sort_order) VALUES (1, 'a', 1), (2, 'b', 2)",
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                              "INSERT INTO scripts (id, category_id, title, plain_content, image_files) "
                              "SELECT i, 1 + i % 2, 't' || i, 'text ' || i, ? FROM n",
                              "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)",
                              "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)"},
                             {{}, {}, {}, {}, {digestName(red) + '|' + digestName(blue)}, {digestName(red), red},
                              {digestName(blue), blue}}));
        addCategory(QStringLiteral("mine"), addGroup(QStringLiteral("own"), 1), 1);
        const QStringList before = librarySnapshot();
        ImportAccount::setSourceForTesting([] { return account(QStringLiteral("personal"), 0); });
        QSemaphore resume;
        std::atomic<bool> readerHeld{false};
        std::atomic<bool> quitAsked{false};
        bool stopAsked = false;
        bool wentOnWhileReading = false;
        TivraBackupHandler::setReaderObserverForTesting([&](const QString &seen) {
            if (seen == QLatin1String("stop")) { // on the import's thread, inside its wait
                stopAsked = true;
                resume.release();
                return;
            }
            if (seen != step)
                return;
            // On the reader thread: the session ends now.
            readerHeld = true;
            QMetaObject::invokeMethod(qApp, [&] {
                quitAsked = true;
                QCoreApplication::quit();
            }, Qt::QueuedConnection);
            resume.tryAcquire(1, 30000);
            readerHeld = false;
        });
        const auto reset = qScopeGuard([] { TivraBackupHandler::setReaderObserverForTesting({}); });
        auto manager = engine();
        connect(manager.get(), &ImportExportManager::operationProgress, this, [&] {
            if (quitAsked && readerHeld) {
                wentOnWhileReading = true; // the import went on while its reader still ran
                resume.release();
            }
        });
        ImportExportManager::OperationResult result;
        QTimer::singleShot(0, qApp, [&] {
            result = manager->importData({file, true}, nullptr);
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        QVERIFY(quitAsked);
        QVERIFY(!wentOnWhileReading);
        QVERIFY(stopAsked);
        QVERIFY(!result.success && !result.partial);
        QCOMPARE(result.message, QStringLiteral("导入已中断：程序正在退出，备份文件中的内容均未导入"));
        QCOMPARE(librarySnapshot(), before);
        ImportRunRecord::waitForDisk();
        QVERIFY(!QFile::exists(ImportRunRecord::pathFor(DatabaseManager::instance())));
    }

    // The wait for the import's note runs no event loop: a timer or a reply
    // that comes due meanwhile (and whatever it starts) runs after it,
    // never half-way through the step that waits. A disk that does not
    // finish the write holds the wait no longer than its limit; the note
    // before stays in place, a later wait does not hold the window again
    // while the disk is still busy, and the late write lands afterwards.
    void noteWaitIsBoundedAndRunsNothing()
    {
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        QSemaphore flushMayEnd;
        std::atomic<bool> holding{false};
        ImportRunRecord::setDiskObserverForTesting([&](const QString &step, const QString &) {
            if (step == QLatin1String("flush") && holding)
                flushMayEnd.tryAcquire(1, 30000);
        });
        const auto reset = qScopeGuard([&] {
            holding = false;
            flushMayEnd.release(4);
            ImportRunRecord::waitForDisk();
            ImportRunRecord::setDiskObserverForTesting({});
            ImportRunRecord::setWaitLimitForTesting(0);
        });
        ImportRunRecord run;
        run.begin(note, path(QStringLiteral("held.csv")), true);
        QVERIFY(run.waitUntilOnDisk());
        run.setTotals(1, 2, 0);
        QVERIFY(run.waitUntilOnDisk());

        ImportRunRecord::setWaitLimitForTesting(50);
        holding = true;
        run.setDone(1, 2, 0);
        bool ran = false;
        QTimer::singleShot(0, qApp, [&] {
            ran = true;
            flushMayEnd.release(); // had it run inside the wait, the disk would have gone on
        });
        QString why;
        QVERIFY(!run.waitUntilOnDisk(&why));
        QVERIFY(!ran);
        QCOMPARE(why, QStringLiteral("磁盘在 1 秒内未完成写入"));
        QCOMPARE(ImportRunRecord::pending(note)->scriptsDone, 0);
        run.save();
        QVERIFY(!run.waitUntilOnDisk(&why));
        QCOMPARE(why, QStringLiteral("磁盘仍未完成上一次写入"));

        QTRY_VERIFY(ran);
        holding = false;
        flushMayEnd.release();
        ImportRunRecord::waitForDisk();
        QVERIFY(run.waitUntilOnDisk());
        QCOMPARE(ImportRunRecord::pending(note)->scriptsDone, 2);
        run.end();
    }

    // Something that comes due while the import waits for its note (a
    // second import, a sign-out, the application's quit, a language switch)
    // acts only after that wait; it cannot act on the running import's state
    // half-way: a second import is refused while one runs, and whatever
    // happens to the running one leaves the library as the cloud holds it,
    // with the note kept when part of the file arrived.
    void actionsDueDuringTheNoteWait_data()
    {
        QTest::addColumn<QString>("action");
        // 2: the first of the cloud phase; 6: once the first group arrived
        // (each batch waits before its check and before it is sent).
        QTest::addColumn<int>("atWait");
        QTest::addColumn<bool>("completes");
        QTest::newRow("second import") << "import" << 2 << true;
        QTest::newRow("sign-out") << "sign-out" << 6 << false;
        QTest::newRow("quit") << "quit" << 6 << false;
        QTest::newRow("language switch") << "language" << 2 << true;
    }

    void actionsDueDuringTheNoteWait()
    {
        QFETCH(QString, action);
        QFETCH(int, atWait);
        QFETCH(bool, completes);
        QVERIFY(startCloud());
        const QString file = path(QStringLiteral("waited.csv"));
        QVERIFY(writeBytes(file, kTwoGroups));
        QVERIFY(writeBytes(path(QStringLiteral("second.csv")), importCsv(1, 2)));
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        // Every write of the note reaches the disk only once the import
        // waits for it: each step's wait is met.
        QSemaphore waited;
        std::atomic<bool> holding{true};
        int waits = 0;
        bool insideWait = false;
        bool ran = false;
        bool ranInsideWait = false;
        ImportExportManager::OperationResult second;
        std::unique_ptr<InterfaceLanguage> english;
        auto manager = engine();
        const auto act = [&] {
            ran = true;
            ranInsideWait = insideWait;
            if (action == QLatin1String("import"))
                second = engine()->importData({path(QStringLiteral("second.csv")), true}, nullptr);
            else if (action == QLatin1String("sign-out"))
                m_api->setAuthToken(QString());
            else if (action == QLatin1String("quit"))
                QCoreApplication::quit();
            else
                english = std::make_unique<InterfaceLanguage>(QStringLiteral("en_US"));
        };
        ImportRunRecord::setDiskObserverForTesting([&](const QString &step, const QString &) {
            if (step == QLatin1String("flush") && holding) {
                waited.tryAcquire(1, 30000);
            } else if (step == QLatin1String("wait")) {
                insideWait = true;
                waited.release();
                if (++waits == atWait)
                    QTimer::singleShot(0, qApp, act);
            } else if (step == QLatin1String("waited")) {
                insideWait = false;
            }
        });
        // A loaded machine's disk may be slow: only the order is tested here.
        ImportRunRecord::setWaitLimitForTesting(60000);
        const auto reset = qScopeGuard([&] {
            holding = false;
            waited.release(8);
            ImportRunRecord::waitForDisk();
            ImportRunRecord::setDiskObserverForTesting({});
            ImportRunRecord::setWaitLimitForTesting(0);
        });
        ImportExportManager::OperationResult result;
        QTimer::singleShot(0, qApp, [&] {
            result = manager->importData({file, true}, nullptr);
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        english.reset();
        QVERIFY(waits >= atWait);
        QVERIFY(ran);
        QVERIFY(!ranInsideWait);
        QCOMPARE(result.success, completes);
        if (action == QLatin1String("import")) {
            QVERIFY(!second.success);
            QCOMPARE(second.message, QStringLiteral("另一个导入正在进行，请等它结束后再导入"));
        }
        if (action == QLatin1String("quit"))
            QVERIFY2(result.message.contains(QStringLiteral("导入已中断：程序正在退出")), qPrintable(result.message));
        // What the cloud took is here, nothing else; an import cut off after
        // part of the file arrived is noted for the next start.
        QCOMPARE(localCounts(), cloudCounts());
        QCOMPARE(localCounts(), completes ? QStringLiteral("2/2/4/2") : QStringLiteral("1/1/2/0"));
        ImportRunRecord::waitForDisk();
        QCOMPARE(QFile::exists(note), !completes);
    }

    // An import that is refused, fails before anything arrived, or is not
    // confirmed leaves the library exactly as it was.
    void refusedImportsLeaveTheLibrary_data()
    {
        QTest::addColumn<QByteArray>("csv"); // empty: a backup file with a new picture
        QTest::addColumn<QString>("fault"); // a path the cloud fails
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("message");
        const QByteArray own = XLSXImporter::scriptHeaders().join(',').toUtf8() + "\n";
        const QByteArray good = own + "g,c,t,x\n";
        QTest::newRow("pre-check") << QByteArray(own + "g,c1,t,x,,,,,,77\ng,c2,t,y,,,,,,77\n") << "" << true << true
                                   << "Excel/CSV 导入预校验失败，本次未执行任何云端写入";
        QTest::newRow("unreadable file") << QByteArray("分类,话术,备注\nx,y,z\n") << "" << true << true << "格式不匹配";
        QTest::newRow("signed out") << good << "" << false << true << "导入需要先登录云端账号";
        QTest::newRow("cloud refuses the first batch") << good << "/api/v1/import/categories" << true << true
                                                       << "分类服务端预检失败";
        QTest::newRow("not confirmed") << good << "" << true << false << "";
        QTest::newRow("backup, cloud refuses the first batch") << QByteArray() << "/api/v1/import/categories" << true
                                                               << true << "分类同步失败";
    }

    void refusedImportsLeaveTheLibrary()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, fault);
        QFETCH(bool, signedIn);
        QFETCH(bool, confirmed);
        QFETCH(QString, message);
        QVERIFY(startCloud());
        if (!signedIn)
            ImportAccount::setSourceForTesting([] { return ImportAccount(); });
        const int group = addGroup(QStringLiteral("own"), 1, 900);
        const int category = addCategory(QStringLiteral("c"), group, 1, 31);
        addScript(category, QStringLiteral("t"), QStringLiteral("mine"), 1, 0, QStringLiteral("k"), storedPicture(3), 501);
        addPhrase(QStringLiteral("您好"), 1, 5);
        const QStringList before = librarySnapshot();
        if (!fault.isEmpty())
            QVERIFY(m_server->injectFault(fault, QStringLiteral("status"), {{"status", 500}}));
        QString file = path(QStringLiteral("refused.csv"));
        if (csv.isEmpty()) {
            file = path(QStringLiteral("refused.tivra"));
            const QByteArray picture = pngBytes(qRgb(9, 99, 199));
            QVERIFY(makeDatabase(file, {kBackupCategories, kBackupScripts, kBackupImages,
                                        "INSERT INTO categories (id, name, sort_order) VALUES (1, 'a', 1)",
                                        "INSERT INTO scripts (id, category_id, title, image_files) VALUES (1, 1, 't', ?)",
                                        "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)"},
                                 {{}, {}, {}, {}, {digestName(picture)}, {digestName(picture), picture}}));
        } else {
            QVERIFY(writeBytes(file, csv));
        }
        const auto [told, refreshed] = importFromPage(file, confirmed);
        QVERIFY2(message.isEmpty() ? told.isEmpty() : told.startsWith(message), qPrintable(told));
        QCOMPARE(refreshed, 0);
        QCOMPARE(librarySnapshot(), before);
        QVERIFY(!QFile::exists(ImportRunRecord::pathFor(DatabaseManager::instance())));
    }

    // ============================================================ import and export page

    void pageCategoryLabel_data()
    {
        QTest::addColumn<QList<int>>("chosen");
        QTest::addColumn<QString>("label");
        QTest::newRow("all") << QList<int>{1, 2, 3, 4, 5, 6, 7} << "全部数据";
        QTest::newRow("two") << QList<int>{1, 2} << "A_B";
        QTest::newRow("five") << QList<int>{1, 2, 3, 4, 5} << "A_B_C等5个分类";
        QTest::newRow("only removed characters") << QList<int>{1, 6} << "A";
        QTest::newRow("longer than 50") << QList<int>{1, 7} << "全部数据";
    }

    void pageCategoryLabel()
    {
        QFETCH(QList<int>, chosen);
        QFETCH(QString, label);
        QJsonArray categories;
        const QStringList names{"A", "B", "C", "D", "E", "???", QString(60, QLatin1Char('x'))};
        for (int i = 0; i < names.size(); ++i)
            categories.append(QJsonObject{{"id", i + 1}, {"name", names.at(i)}});
        QCOMPARE(ImportExportPage::categoryLabel(categories, chosen), label);
    }

    // The export's category picker names each category with its group, so
    // that same-named categories under two groups can be told apart.
    void exportPickerShowsGroups()
    {
        addCategory(QStringLiteral("常见问题"), addGroup(QStringLiteral("售前"), 1), 1);
        addCategory(QStringLiteral("常见问题"), addGroup(QStringLiteral("售后"), 2), 2);
        addCategory(QStringLiteral("其他"), 0, 3);
        ImportExportPage page;
        page.setReadOnlyCheck([] { return false; });
        page.setFileChooser([](bool, const QString &, const QString &, const QString &) { return QString(); });
        QStringList shown;
        QTimer picking;
        connect(&picking, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<MultiCategorySelectDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            picking.stop();
            for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
                if (box->property("categoryId").isValid() && !box->isHidden())
                    shown << box->text();
            dialog->reject();
        });
        picking.start(10);
        page.exportWorkbookButton()->click();
        QCOMPARE(shown, (QStringList{"售前 / 常见问题", "售后 / 常见问题", "其他"}));
    }

    // Long names in the export's category picker are shortened with an
    // ellipsis inside their column, which the dialog shows whole, and named
    // whole in the tooltip, in every interface language.
    void exportPickerElidesLongNames_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Chinese") << "zh_CN";
        QTest::newRow("English") << "en_US";
        QTest::newRow("Japanese") << "ja_JP";
    }

    void exportPickerElidesLongNames()
    {
        QFETCH(QString, language);
        const InterfaceLanguage shown(language);
        QVERIFY(shown.translator);
        QJsonArray categories;
        QStringList names;
        for (int i = 0; i < 30; ++i) {
            const QString name = i % 2 ? QStringLiteral("售后常见问题与退换货流程说明第%1部分").arg(i)
                                       : QStringLiteral("Frequently asked questions about returns, part %1").arg(i);
            const QString group = i % 3 ? QStringLiteral("售前咨询") : QString();
            categories.append(QJsonObject{{"id", i + 1}, {"name", name}, {"group_name", group}});
            names << (group.isEmpty() ? name : group + QStringLiteral(" / ") + name);
        }
        MultiCategorySelectDialog dialog;
        dialog.setCategories(categories);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget *viewport = dialog.scrollArea()->viewport();
        const QList<QCheckBox *> boxes = dialog.categoryBoxes();
        QCOMPARE(boxes.size(), names.size());
        for (int i = 0; i < boxes.size(); ++i) {
            QCheckBox *box = boxes.at(i);
            const QRect inViewport(box->mapTo(viewport, QPoint(0, 0)), box->size());
            QVERIFY2(inViewport.left() >= 0 && inViewport.right() < viewport->width(),
                     qPrintable(QStringLiteral("%1: %2 in a viewport %3 wide")
                                    .arg(box->text())
                                    .arg(inViewport.right())
                                    .arg(viewport->width())));
            QCOMPARE(box->toolTip(), names.at(i));
            QVERIFY2(box->text().contains(QChar(0x2026)), qPrintable(box->text()));
            QVERIFY2(box->fontMetrics().horizontalAdvance(box->text()) <= tivra::test::checkBoxTextRoom(box),
                     qPrintable(box->text()));
        }
    }

    void pageFileNames()
    {
        QCOMPARE(ImportExportPage::exportBaseName(QStringLiteral("a/b:c")), QStringLiteral("Tivra_abc"));
        QCOMPARE(ImportExportPage::exportBaseName(QString()), QStringLiteral("Tivra_"));
        QCOMPARE(ImportExportPage::withSuffix(QStringLiteral("backup.TIVRA"), true), QStringLiteral("backup.TIVRA"));
        QCOMPARE(ImportExportPage::withSuffix(QStringLiteral("b"), true), QStringLiteral("b.tivra"));
        QCOMPARE(ImportExportPage::withSuffix(QStringLiteral("data.txt"), false), QStringLiteral("data.txt.xlsx"));
        QCOMPARE(ImportExportPage::withSuffix(QStringLiteral("DATA.CSV"), false), QStringLiteral("DATA.CSV"));
    }

    // A team member in read-only mode can neither export nor import; the
    // template carries no library data and is still saved.
    void pageReadOnly()
    {
        ImportExportPage page;
        page.setShowResultBoxes(false);
        page.setReadOnlyCheck([] { return true; });
        int dialogs = 0;
        const QString templatePath = path(QStringLiteral("tpl.csv"));
        page.setFileChooser([&](bool, const QString &, const QString &, const QString &) {
            ++dialogs;
            return templatePath;
        });
        for (QPushButton *button : {page.exportBackupButton(), page.exportWorkbookButton()}) {
            button->click();
            QCOMPARE(page.lastMessage(), QStringLiteral("您当前处于团队只读模式，无法导出数据。"));
        }
        for (QPushButton *button : {page.importBackupButton(), page.importWorkbookButton()}) {
            button->click();
            QCOMPARE(page.lastMessage(), QStringLiteral("您当前处于团队只读模式，无法导入数据。"));
        }
        QCOMPARE(dialogs, 0);
        page.templateButton()->click();
        QCOMPARE(dialogs, 1);
        QCOMPARE(page.lastMessage(), QStringLiteral("模板已保存到：%1").arg(templatePath));
        QCOMPARE(readAll(templatePath), XLSXImporter::templateCsvBytes());
    }

    // From the page: a workbook import reaches the store and asks for a
    // refresh; the library then exports as a backup file; a cancelled
    // confirmation imports nothing.
    void pageImportThenExport()
    {
        QVERIFY(startCloud());
        QVERIFY(writeBytes(path(QStringLiteral("page.csv")), importCsv(2, 5)));
        ImportExportPage page;
        page.setShowResultBoxes(false);
        page.setReadOnlyCheck([] { return false; });
        QString next = path(QStringLiteral("page.csv"));
        page.setFileChooser([&](bool, const QString &, const QString &, const QString &) { return next; });
        bool confirm = false;
        page.setConfirmation([&](const QString &text) {
            return confirm && text.startsWith(QStringLiteral("文件：page.csv"));
        });
        QSignalSpy imported(&page, &ImportExportPage::libraryImported);
        // The page's imports use the program's cloud client.
        ApiManager::instance()->setApiBaseUrl(m_server->baseUrl());
        ApiManager::instance()->setAuthToken(m_api->authToken());

        page.importWorkbookButton()->click();
        QCOMPARE(imported.count(), 0);
        QCOMPARE(rows("scripts"), 0);

        confirm = true;
        page.importWorkbookButton()->click();
        QCOMPARE(imported.count(), 1);
        QVERIFY2(page.lastMessage().startsWith(QStringLiteral("导入完成：2 个分类，5 个话术")), qPrintable(page.lastMessage()));
        QCOMPARE(rows("scripts"), 5);

        ImportAccount::setSourceForTesting({}); // exports of a signed-out user skip the cloud sync
        next = path(QStringLiteral("out"));
        page.exportBackupButton()->click();
        QVERIFY(QFile::exists(path(QStringLiteral("out.tivra"))));
        QVERIFY(TivraBackupHandler::validateBackupFile(path(QStringLiteral("out.tivra"))));
        ApiManager::instance()->setAuthToken(QString());
    }

    // ============================================================ layout

    void csvQuoting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "abc" << "abc";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
        // A spreadsheet would evaluate these: an apostrophe keeps them text.
        QTest::newRow("formula") << "=1+2" << "'=1+2";
        QTest::newRow("plus") << "+86 123" << "'+86 123";
        QTest::newRow("minus") << "-1" << "'-1";
        QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("tab") << "\t=1" << "'\t=1";
        QTest::newRow("formula with quotes and comma")
            << "=HYPERLINK(\"http://x.test\",\"y\")" << "\"'=HYPERLINK(\"\"http://x.test\"\",\"\"y\"\")\"";
        QTest::newRow("own apostrophe before a formula") << "'=1" << "''=1";
        QTest::newRow("own apostrophe before text") << "'abc" << "'abc";
        QTest::newRow("formula sign inside") << "a=1" << "a=1";
    }

    void csvQuoting()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(XLSXImporter::escapeCsvField(text), written);
        // Whatever the quoting and guarding, the reader of our own files
        // gives the text back.
        const QStringList fields = XLSXImporter::parseCSVLine(written + QStringLiteral(",x"));
        QCOMPARE(fields.size(), 2);
        QCOMPARE(XLSXImporter::unescapeCsvFormula(fields.at(0)), text);
    }

    void teamNames_data()
    {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<int>("accountTeam");
        QTest::addColumn<QString>("accountName");
        QTest::addColumn<QString>("name");
        QTest::newRow("null") << QVariant() << 12 << "Sales" << "";
        QTest::newRow("zero") << QVariant(0) << 12 << "Sales" << "";
        QTest::newRow("negative") << QVariant(-5) << 12 << "Sales" << "";
        QTest::newRow("logged out") << QVariant(12) << -1 << "" << "团队#12";
        QTest::newRow("own team") << QVariant(12) << 12 << "  Sales  " << "Sales";
        QTest::newRow("own team, blank name") << QVariant(12) << 12 << "  " << "团队#12";
        QTest::newRow("another team") << QVariant(12) << 7 << "Sales" << "团队#12";
    }

    void teamNames()
    {
        QFETCH(QVariant, id);
        QFETCH(int, accountTeam);
        QFETCH(QString, accountName);
        QFETCH(QString, name);
        if (accountTeam >= 0)
            ImportAccount::setSourceForTesting(
                [=] { return account(QStringLiteral("team_owner"), accountTeam, accountName); });
        QCOMPARE(XLSXImporter::teamNameForId(id), name);
    }

    void contentCleanup_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("paragraphs") << "<p>one</p><p>two</p>" << "one\ntwo";
        QTest::newRow("br") << "x<br>y" << "x\ny";
        QTest::newRow("blank lines") << "a\n\n\nb" << "a\nb";
        QTest::newRow("space and tab") << "a \tb" << "a b";
        QTest::newRow("lone less-than") << "a < b" << "a < b";
        // Plain text keeps its angle brackets: only markup is taken apart.
        QTest::newRow("plain text with brackets") << "价格<100 且 >50" << "价格<100 且 >50";
        QTest::newRow("hex reference") << "&#x41;" << "A";
        QTest::newRow("upper-case X stays") << "<b>&#X41;</b>" << "&#X41;";
        QTest::newRow("decimal zero stays") << "<b>&#0;</b>" << "&#0;";
        QTest::newRow("beyond Unicode stays") << "<b>&#1114112;</b>" << "&#1114112;";
        QTest::newRow("emoji") << "&#128512;" << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("entities around b") << "&lt;b&gt;" << "<b>";
        QTest::newRow("amp then lt") << "&amp;lt;" << "&lt;";
        QTest::newRow("amp then quot") << "&amp;quot;" << "\"";
        QTest::newRow("amp then #65") << "&amp;#65;" << "A";
        QTest::newRow("segment marker") << "a#分段#b" << "a#分段#b";
        QTest::newRow("document with body")
            << "<!DOCTYPE html><html><head><title>t</title></head><body><p>正文</p></body></html>" << "正文";
        QTest::newRow("document without body") << "<html><head><style>x</style></head>文本</html>" << "文本";
        QTest::newRow("script and image") << "a<script>alert(1)</script><img src=x.png>b" << "ab";
    }

    void contentCleanup()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(XLSXImporter::htmlToPlainText(input), output);
    }

    // ============================================================ template

    void templateCsvIsByteExact()
    {
        const QString file = path(QStringLiteral("template.CSV"));
        QVERIFY(XLSXImporter::writeImportTemplate(file));
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "一级分组,分类,话术标题（选填）,话术内容,类型,快捷键,排序号,客户问法,一级分组云端ID,分类云端ID,话术云端ID,"
            "团队名称,团队ID,产品\n"
            "售后问题,退换货流程,退款申请,亲，收到商品如有任何问题，请在7天内联系我们，我们支持7天无理由退换货哦~,话术,,1,"
            "退换货 换货 退货,,,,,,tivra\n"
            "售后问题,物流查询,发货进度,亲，您的订单已发出，您可以在订单详情中查看物流信息哦~,话术,,2,发货 物流 "
            "什么时候到,,,,,,tivra\n"
            "\n"
            "短语内容,排序号,云端ID\n"
            "亲稍等，马上帮您看一下,1,\n"
            "好的，这边帮您备注,2,\n";
        QCOMPARE(readAll(file), expected);
        // The template reads back as two scripts and two phrases.
        const Parsed p = parseFile(file);
        QVERIFY2(p.info.success, qPrintable(p.info.message));
        QCOMPARE(texts(p.scripts, scriptText),
                 (QStringList{QStringLiteral("1@1|退款申请|亲，收到商品如有任何问题，请在7天内联系我们，我们支持7天无理由"
                                             "退换货哦~|1"),
                              QStringLiteral("2@2|发货进度|亲，您的订单已发出，您可以在订单详情中查看物流信息哦~|2")}));
        QCOMPARE(texts(p.phrases, phraseText),
                 (QStringList{QStringLiteral("亲稍等，马上帮您看一下|1|0"), QStringLiteral("好的，这边帮您备注|2|0")}));
    }

    void templateWorkbookOpensElsewhere()
    {
        REQUIRE_XLSX_WRITER();
        const QString file = path(QStringLiteral("template")); // no suffix: a workbook
        QVERIFY(XLSXImporter::writeImportTemplate(file));
        const Parsed p = parseFile(file + QStringLiteral(".xlsx")); // not there: invalid file
        QVERIFY(!p.info.success);
        QVERIFY(QFile::copy(file, file + QStringLiteral(".xlsx")));
        const Parsed back = parseFile(file + QStringLiteral(".xlsx"));
        QVERIFY2(back.info.success, qPrintable(back.info.message));
        QCOMPARE(back.scripts.size(), 2);
        QCOMPARE(back.phrases.size(), 2);
        if (!m_python)
            TIVRA_CANNOT_RUN("python3-openpyxl is not installed: the outside check of the template is skipped");
        const QJsonObject dump = dumpWorkbook(file + QStringLiteral(".xlsx"));
        QCOMPARE(jsonStrings(dump.value(QLatin1String("sheets"))),
                 (QStringList{QStringLiteral("话术数据"), QStringLiteral("常用短语")}));
        QCOMPARE(dump.value(QLatin1String("active")).toString(), QStringLiteral("话术数据"));
        QStringList expected;
        const QStringList headers = XLSXImporter::scriptHeaders();
        for (int c = 0; c < headers.size(); ++c)
            expected << QStringLiteral("话术数据!%1%2=s:%3").arg(QChar('A' + c)).arg(1).arg(headers.at(c));
        const QList<QStringList> rows = XLSXImporter::templateScriptRows();
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows.at(r).size(); ++c)
                if (!rows.at(r).at(c).isEmpty())
                    expected << QStringLiteral("话术数据!%1%2=s:%3").arg(QChar('A' + c)).arg(r + 2).arg(rows.at(r).at(c));
        expected << QStringLiteral("常用短语!A1=s:短语内容") << QStringLiteral("常用短语!B1=s:排序号")
                 << QStringLiteral("常用短语!C1=s:云端ID") << QStringLiteral("常用短语!A2=s:亲稍等，马上帮您看一下")
                 << QStringLiteral("常用短语!B2=n:1") << QStringLiteral("常用短语!A3=s:好的，这边帮您备注")
                 << QStringLiteral("常用短语!B3=n:2");
        QStringList cells = jsonStrings(dump.value(QLatin1String("cells")));
        cells.sort();
        expected.sort();
        QCOMPARE(cells, expected);
        const QJsonObject widths = dump.value(QLatin1String("widths")).toObject().value(QStringLiteral("话术数据")).toObject();
        QCOMPARE(widths.value(QLatin1String("A")).toInt(), 16);
        QCOMPARE(widths.value(QLatin1String("D")).toInt(), 50);
        QCOMPARE(widths.value(QLatin1String("N")).toInt(), 14);
        QCOMPARE(dump.value(QLatin1String("widths")).toObject().value(QStringLiteral("常用短语")).toObject()
                     .value(QLatin1String("A")).toInt(),
                 40);
        const QJsonArray header = dump.value(QLatin1String("header")).toObject().value(QStringLiteral("话术数据")).toArray();
        QCOMPARE(header.at(0).toBool(), true);
        QCOMPARE(header.at(1).toString(), QStringLiteral("solid"));
        QVERIFY2(header.at(2).toString().endsWith(QLatin1String("D9D9D9")), qPrintable(header.at(2).toString()));
    }

    // ============================================================ CSV import

    void csvImport_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QStringList>("scripts");
        QTest::addColumn<QStringList>("phrases");
        QTest::addColumn<QStringList>("errors");
        const QString own = QStringLiteral("一级分组,分类,话术标题（选填）,话术内容\n");
        QTest::newRow("one row") << own + "售后,物流,,亲稍等\n" << "已解析 1 个分类，1 个话术，0 条常用短语"
                                 << QStringList{"1:售后|物流|null|tivra"} << QStringList{"1@1||亲稍等|1"}
                                 << QStringList{} << QStringList{};
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + own + "售后,物流,,亲稍等\n"
                                         << "已解析 1 个分类，1 个话术，0 条常用短语"
                                         << QStringList{"1:售后|物流|null|tivra"} << QStringList{"1@1||亲稍等|1"}
                                         << QStringList{} << QStringList{};
        QTest::newRow("sort orders") << own + "g,c,,a,,,5\ng,c,,b\ng,c,,c\n"
                                     << "已解析 1 个分类，3 个话术，0 条常用短语" << QStringList{"1:g|c|null|tivra"}
                                     << QStringList{"1@1||a|5", "2@1||b|1", "3@1||c|2"} << QStringList{}
                                     << QStringList{};
        // Two new groups with a category of the same name stay apart.
        QTest::newRow("same category, two new groups")
            << own + "A,物流,,x\nB,物流,,y\n" << "已解析 2 个分类，2 个话术，0 条常用短语"
            << QStringList{"1:A|物流|null|tivra", "2:B|物流|null|tivra"} << QStringList{"1@1||x|1", "2@2||y|1"}
            << QStringList{} << QStringList{};
        QTest::newRow("other tool")
            << "一级分类,二级分类,话术标题（选填）,话术内容（必填）\n售后,退换,t,a\n售后,,,b\n,x,,c\n"
            << "已解析 2 个分类，2 个话术，0 条常用短语"
            << QStringList{"1:|售后-退换|null|tivra", "2:|售后|null|tivra"} << QStringList{"1@1|t|a|1", "2@2||b|1"}
            << QStringList{} << QStringList{"第4行缺少分类，未导入：c"};
        QTest::newRow("phrase section")
            << own + "g,c,,a\n\n短语内容,排序号,云端ID\n你好,,\n再见,7,99\n"
            << "已解析 1 个分类，1 个话术，2 条常用短语" << QStringList{"1:g|c|null|tivra"} << QStringList{"1@1||a|1"}
            << QStringList{"你好|1|0", "再见|7|99"} << QStringList{};
        QTest::newRow("group named like the phrase header")
            << own + "g,c,,a\n常用短语,c,,b\n你好\n" << "已解析 1 个分类，1 个话术，1 条常用短语"
            << QStringList{"1:g|c|null|tivra"} << QStringList{"1@1||a|1"} << QStringList{"你好|1|0"}
            << QStringList{};
        const QString forty = QString(40, QChar(0x4E00));
        const QString fortyOne = QString(41, QChar(0x4E00));
        QString astral;
        for (int i = 0; i < 40; ++i)
            astral += QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("phrase limits")
            << "短语内容,排序号,云端ID\n" + forty + "\n" + fortyOne + "\n" + astral + "\na\t\u200Bb\na \u200Bb\n0a,0\n"
            << "已解析 0 个分类，0 个话术，4 条常用短语" << QStringList{} << QStringList{}
            << QStringList{forty + "|1|0", astral + "|2|0", "a b|3|0", "0a|4|0"}
            << QStringList{"常用短语超过 40 字上限（第3行）：" + fortyOne};
        QTest::newRow("phrase sort orders") << "短语内容,排序号,云端ID\na,0\nb,0\nc,7\n"
                                            << "已解析 0 个分类，0 个话术，3 条常用短语" << QStringList{}
                                            << QStringList{} << QStringList{"a|1|0", "b|2|0", "c|7|0"}
                                            << QStringList{};
        QTest::newRow("quoted fields")
            << own + "g,c,t,\"价格,\"\"优惠\"\"\n第二行\"\ng,c,t2,x\n"
            << "已解析 1 个分类，2 个话术，0 条常用短语" << QStringList{"1:g|c|null|tivra"}
            << QStringList{"1@1|t|价格,\"优惠\"\n第二行|1", "2@1|t2|x|2"} << QStringList{} << QStringList{};
        // A record that cannot be taken whole is left out and named, and
        // the rows around it are read: one whose quote never closes (to the
        // end of the file), one larger than any script can be.
        QTest::newRow("unclosed quote leaves the rest out")
            << own + "g,c,t,ok\ng,c,t2,\"open\ng,c,t3,lost\n" << "已解析 1 个分类，1 个话术，0 条常用短语"
            << QStringList{"1:g|c|null|tivra"} << QStringList{"1@1|t|ok|1"} << QStringList{}
            << QStringList{"第3行的引号没有闭合，第3行到文件末尾（第4行）的内容未导入"};
        QTest::newRow("unclosed quote over the record bound")
            << own + "g,c,t,ok\ng,c,t2,\"open\n" + QString(QStringLiteral("第二行\n")).repeated(200000)
            << "已解析 1 个分类，1 个话术，0 条常用短语" << QStringList{"1:g|c|null|tivra"}
            << QStringList{"1@1|t|ok|1"} << QStringList{}
            << QStringList{"第3行的引号没有闭合，第3行到文件末尾（第200003行）的内容未导入"};
        QTest::newRow("record over the bound")
            << own + "g,c,t,ok\ng,c,big,\"" + QString(1100 * 1024, QLatin1Char('x')) + "\"\ng,c,t3,after\n"
            << "已解析 1 个分类，2 个话术，0 条常用短语" << QStringList{"1:g|c|null|tivra"}
            << QStringList{"1@1|t|ok|1", "2@1|t3|after|2"} << QStringList{}
            << QStringList{"第3行的内容超过 1 MB，不是一条话术，未导入"};
        QTest::newRow("quoted record over the bound on many lines")
            << own + "g,c,big,\"" + QString(QStringLiteral("%1\n").arg(QString(1000, QLatin1Char('x')))).repeated(1100)
                   + "\"\ng,c,t3,after\n"
            << "已解析 1 个分类，1 个话术，0 条常用短语" << QStringList{"1:g|c|null|tivra"}
            << QStringList{"1@1|t3|after|1"} << QStringList{}
            << QStringList{"第2行到第1102行的内容超过 1 MB，不是一条话术，未导入"};
        // A line ends at LF, CR or CRLF alike (outside quotes; inside, each
        // is a line break of the text): no row is taken into the one before.
        QTest::newRow("line ends of every system")
            << "一级分组,分类,话术标题（选填）,话术内容\r\ng,c,t1,a\ng,c,t2,b\rg,c,t3,\"x\ry\r\nz\"\r\ng,,t4,d\rg,c,t5,e"
            << "已解析 1 个分类，4 个话术，0 条常用短语" << QStringList{"1:g|c|null|tivra"}
            << QStringList{"1@1|t1|a|1", "2@1|t2|b|2", "3@1|t3|x\ny\nz|3", "4@1|t5|e|4"} << QStringList{}
            << QStringList{"第7行缺少分类，未导入：t4"};
        QTest::newRow("carriage returns only")
            << "一级分组,分类,话术标题（选填）,话术内容\rg,c,t1,a\rg,c,t2,b\r\r短语内容,排序号,云端ID\r您好\r稍等\r"
            << "已解析 1 个分类，2 个话术，2 条常用短语" << QStringList{"1:g|c|null|tivra"}
            << QStringList{"1@1|t1|a|1", "2@1|t2|b|2"} << QStringList{"您好|1|0", "稍等|2|0"} << QStringList{};
        // A CR at the end of one read of the file and its LF at the start of
        // the next are one line end: the rows after keep their numbers.
        QString filled = QStringLiteral("一级分组,分类,话术标题（选填）,话术内容\n");
        QStringList filledScripts;
        for (int i = 1; i <= 4; ++i) {
            const QString text(i < 4 ? 16000 : 65535 - filled.toUtf8().size() - 7, QLatin1Char('x'));
            filled += QStringLiteral("g,c,t%1,").arg(i) + text + (i < 4 ? "\n" : "\r\n");
            filledScripts << QStringLiteral("%1@1|t%1|%2|%1").arg(i).arg(text);
        }
        QTest::newRow("CRLF across two reads")
            << filled + "g,,t5,b\r\ng,,t6,c\r\n" << "已解析 1 个分类，4 个话术，0 条常用短语"
            << QStringList{"1:g|c|null|tivra"} << filledScripts << QStringList{}
            << QStringList{"第6行缺少分类，未导入：t5", "第7行缺少分类，未导入：t6"};
        // What stands in fields beyond those the layout reads is named; the
        // row is read from the fields it has, empty fields beyond say nothing.
        QTest::newRow("more fields than the layout reads")
            << "一级分类,二级分类,话术标题（选填）,话术内容（必填）\n售后,退换,t,a,多出的字\n售后,退换,t2,b,,\n"
            << "已解析 1 个分类，2 个话术，0 条常用短语" << QStringList{"1:|售后-退换|null|tivra"}
            << QStringList{"1@1|t|a|1", "2@1|t2|b|2"} << QStringList{}
            << QStringList{"第2行有 5 个字段，多于可读取的 4 列，多出的内容未导入：多出的字"};
        QTest::newRow("more fields than the phrase layout reads")
            << "短语内容,排序号,云端ID\n您好,1,,备注\n" << "已解析 0 个分类，0 个话术，1 条常用短语" << QStringList{}
            << QStringList{} << QStringList{"您好|1|0"}
            << QStringList{"第2行有 4 个字段，多于可读取的 3 列，多出的内容未导入：备注"};
        // The template's type, sort order and product, dragged down past
        // the data, make no row; a row with a text of the user's is named.
        const QString template14 = XLSXImporter::scriptHeaders().join(QLatin1Char(',')) + QLatin1Char('\n');
        QTest::newRow("template cells dragged down")
            << template14 + "g,c,t,x,话术,,1,,,,,,,tivra\n,,,,话术,,2,,,,,,,tivra\n,,,,书签,,3\n,,,,,,4\n,,t4,,话术,,5\n"
            << "已解析 1 个分类，1 个话术，0 条常用短语" << QStringList{"1:g|c|null|tivra"} << QStringList{"1@1|t|x|1"}
            << QStringList{} << QStringList{"第6行缺少分类和话术内容，未导入：t4"};
        QTest::newRow("two-field header") << "短语内容,排序号\n你好,1\n" << "读取 Excel/CSV 失败" << QStringList{}
                                          << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("unknown header") << "分类,话术,备注\nx,y,z\n"
                                        << "格式不匹配，支持MiolanAI·客服聊天助手导出模板格式或Halvoren导出格式"
                                        << QStringList{} << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("no words of the file test") << "a,b,c\n1,2,3\n"
                                                   << "无效的文件（Excel 或 UTF-8 CSV，且需含话术表或常用短语表）"
                                                   << QStringList{} << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("only a header") << own << "文件中没有有效的话术或常用短语数据" << QStringList{}
                                       << QStringList{} << QStringList{} << QStringList{};
    }

    void csvImport()
    {
        QFETCH(QString, content);
        QFETCH(QString, message);
        QFETCH(QStringList, categories);
        QFETCH(QStringList, scripts);
        QFETCH(QStringList, phrases);
        QFETCH(QStringList, errors);
        const QString file = path(QStringLiteral("in.csv"));
        QVERIFY(writeBytes(file, content.toUtf8()));
        const Parsed p = parseFile(file);
        QCOMPARE(p.info.message, message);
        QCOMPARE(texts(p.categories, categoryText), categories);
        QCOMPARE(texts(p.scripts, scriptText), scripts);
        QCOMPARE(texts(p.phrases, phraseText), phrases);
        QCOMPARE(p.info.errors, errors);
    }

    void invalidFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("无效的文件（Excel 或 UTF-8 CSV，且需含话术表或常用短语表）");
        const QString unreadable = QStringLiteral("无法读取：文件不是 xlsx 格式的 Excel 工作簿");
        QTest::newRow("txt suffix") << "notes.txt" << QByteArray("一级分组,分类,话术,话术内容\n") << invalid;
        QTest::newRow("missing") << "" << QByteArray() << invalid;
        QTest::newRow("text named xlsx") << "text.xlsx" << QByteArray("一级分组,分类\n") << unreadable;
        QTest::newRow("csv named xls") << "text.xls" << QByteArray("一级分组,分类,话术,话术内容\n") << unreadable;
        QTest::newRow("legacy workbook") << "old.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0')
                                         << unreadable;
    }

    void invalidFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QString file = path(QStringLiteral("missing.csv"));
        if (!name.isEmpty()) {
            file = path(name);
            QVERIFY(writeBytes(file, bytes));
        }
        const Parsed p = parseFile(file);
        QVERIFY(!p.info.success);
        QCOMPARE(p.info.message, message);
        // A folder is no file either.
        QCOMPARE(parseFile(m_dir.path()).info.message,
                 QStringLiteral("无效的文件（Excel 或 UTF-8 CSV，且需含话术表或常用短语表）"));
    }

    void teamCheck_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("team");
        QTest::addColumn<QString>("teamCell");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("categoryTeam");
        QTest::newRow("owner, other team") << "team_owner" << 7 << "8" << "导入失败：文件中包含其他团队的数据，无法导入"
                                           << "";
        QTest::newRow("owner, own team") << "team_owner" << 7 << "7" << "已解析 1 个分类，1 个话术，0 条常用短语"
                                         << "7";
        QTest::newRow("owner, no team") << "team_owner" << 7 << "" << "已解析 1 个分类，1 个话术，0 条常用短语"
                                        << "null";
        QTest::newRow("member") << "team_member" << 7 << "7" << "已解析 1 个分类，1 个话术，0 条常用短语" << "null";
        QTest::newRow("personal") << "personal" << 0 << "8" << "已解析 1 个分类，1 个话术，0 条常用短语" << "null";
    }

    void teamCheck()
    {
        QFETCH(QString, type);
        QFETCH(int, team);
        QFETCH(QString, teamCell);
        QFETCH(QString, message);
        QFETCH(QString, categoryTeam);
        ImportAccount::setSourceForTesting([=] { return account(type, team, QStringLiteral("销售")); });
        const QString file = path(QStringLiteral("team.csv"));
        QVERIFY(writeBytes(file, (XLSXImporter::scriptHeaders().join(',') + "\ng,c,t,x,,,,,,,,," + teamCell + ",\n")
                                     .toUtf8()));
        const Parsed p = parseFile(file);
        QCOMPARE(p.info.message, message);
        if (categoryTeam.isEmpty()) {
            QVERIFY(p.categories.isEmpty());
            return;
        }
        const QJsonValue c = p.categories.at(0).toObject().value(QLatin1String("team_id"));
        const QJsonValue s = p.scripts.at(0).toObject().value(QLatin1String("team_id"));
        QCOMPARE(c.isNull() ? QStringLiteral("null") : QString::number(c.toInt()), categoryTeam);
        QCOMPARE(s, c);
    }

    void groupResolution()
    {
        const int fallback = addGroup(QStringLiteral("默认分组"), 5);
        const int known = addGroup(QStringLiteral(" 售后 "), 1, 900);
        QCOMPARE(DatabaseWriter::groupIdForCloudId(DatabaseManager::instance(), 0), fallback);
        QCOMPARE(DatabaseWriter::groupIdForCloudId(DatabaseManager::instance(), -3), fallback);
        QCOMPARE(DatabaseWriter::groupIdForCloudId(DatabaseManager::instance(), 900), known);
        QCOMPARE(DatabaseWriter::groupIdForCloudId(DatabaseManager::instance(), 901), fallback);
        XLSXImporter importer(DatabaseManager::instance());
        QCOMPARE(importer.findGroupIdByName(QStringLiteral("售后")), known);
        QCOMPARE(importer.findGroupIdByName(QStringLiteral("新组")), fallback);
        // By cloud id and by name the rows land in one known group: one
        // category. A negative cloud id counts as none.
        const QString file = path(QStringLiteral("groups.csv"));
        QVERIFY(writeBytes(file, (XLSXImporter::scriptHeaders().join(',')
                                  + "\n,物流,,a,,,,,900\n售后,物流,,b\n,c2,,d,,,,,-3\n")
                                     .toUtf8()));
        const Parsed p = parseFile(file);
        QCOMPARE(texts(p.scripts, scriptText), (QStringList{"1@1||a|1", "2@1||b|2", "3@2||d|1"}));
        QCOMPARE(p.categories.at(1).toObject().value(QLatin1String("group_cloud_id")).toInt(), 0);
    }

    // ============================================================ workbooks

    void workbookRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << "library.xlsx";
        QTest::newRow("XLSX in capitals") << "library.XLSX";
        QTest::newRow("csv") << "library.csv";
        QTest::newRow("no suffix is CSV") << "library";
    }

    void workbookRoundTrip()
    {
        QFETCH(QString, name);
        if (name.endsWith(QLatin1String("xlsx"), Qt::CaseInsensitive))
            REQUIRE_XLSX_WRITER();
        ImportAccount::setSourceForTesting([] { return account(QStringLiteral("team_owner"), 7, QStringLiteral(" 销售部 ")); });
        const int group = addGroup(QStringLiteral("售后"), 1, 900);
        const int logistics = addCategory(QStringLiteral("物流"), group, 1, 31, 7);
        const int returns = addCategory(QStringLiteral("退换"), 0, 2);
        addScript(logistics, QStringLiteral("多行"), QStringLiteral("第一行\n第二行，\"引号\",逗号"), 1, 0,
                  QStringLiteral("快递，物流,发货"), QString(), 501);
        addScript(logistics, QStringLiteral("公式样"), QStringLiteral("=1+2"), 2);
        addScript(returns, QStringLiteral("书签"), QStringLiteral("分隔"), 1, 1);
        addScript(9999, QStringLiteral("孤儿"), QStringLiteral("无分类"), 1);
        addPhrase(QStringLiteral("你好"), 1, 5);
        addPhrase(QStringLiteral("再见"), 2);
        const QString file = path(name);
        XLSXImporter exporter(DatabaseManager::instance());
        QList<int> progress;
        exporter.setProgressCallback([&](int current, int, const QString &) { progress << current; });
        const XLSXImporter::ProgressInfo info = exporter.exportToXLSX({file, {}});
        QVERIFY2(info.success, qPrintable(info.message));
        QCOMPARE(info.message, QStringLiteral("数据已成功导出：%1").arg(file));
        QCOMPARE(progress, (QList<int>{0, 20, 60, 100}));
        QCOMPARE(info.categoryCount, 2);
        QCOMPARE(info.scriptCount, 4);
        QCOMPARE(info.frequentPhraseCount, 2);
        const bool xlsx = name.endsWith(QLatin1String("xlsx"), Qt::CaseInsensitive);
        QCOMPARE(readAll(file).left(2), xlsx ? QByteArray("PK") : QByteArray("\xEF\xBB"));

        // Read back under a name the reader takes.
        QString readable = file;
        if (!xlsx && !name.endsWith(QLatin1String(".csv"))) {
            readable = file + QStringLiteral(".csv");
            QFile::remove(readable);
            QVERIFY(QFile::copy(file, readable));
        }
        const Parsed p = parseFile(readable);
        QVERIFY2(p.info.success, qPrintable(p.info.message));
        QCOMPARE(texts(p.categories, categoryText),
                 (QStringList{"1:售后|物流|7|tivra", "2:|退换|null|tivra", "3:|未分类|null|tivra"}));
        QCOMPARE(texts(p.scripts, scriptText),
                 (QStringList{"1@1|多行|第一行\n第二行，\"引号\",逗号|1", "2@1|公式样|=1+2|2", "3@2|书签|分隔|1",
                              "4@3|孤儿|无分类|1"}));
        const QJsonObject first = p.scripts.at(0).toObject();
        QCOMPARE(first.value(QLatin1String("match_keywords")).toString(), QStringLiteral("快递\n物流\n发货"));
        QCOMPARE(first.value(QLatin1String("cloud_id")).toInt(), 501);
        QCOMPARE(first.value(QLatin1String("cloud_category_id")).toInt(), 31);
        QCOMPARE(first.value(QLatin1String("hotkey")).toString(), QStringLiteral("Ctrl+1"));
        QCOMPARE(p.scripts.at(2).toObject().value(QLatin1String("item_type")).toInt(), 1);
        QCOMPARE(p.categories.at(0).toObject().value(QLatin1String("group_cloud_id")).toInt(), 900);
        QCOMPARE(texts(p.phrases, phraseText), (QStringList{"你好|1|5", "再见|2|0"}));

        if (!xlsx)
            return;
        if (!m_python)
            TIVRA_CANNOT_RUN("python3-openpyxl is not installed: the outside check of the export is skipped");
        const QJsonObject dump = dumpWorkbook(file);
        QCOMPARE(jsonStrings(dump.value(QLatin1String("sheets"))),
                 (QStringList{QStringLiteral("话术数据"), QStringLiteral("常用短语")}));
        QCOMPARE(dump.value(QLatin1String("active")).toString(), QStringLiteral("话术数据"));
        const QStringList cells = jsonStrings(dump.value(QLatin1String("cells")));
        const QStringList row2 = cells.filter(QRegularExpression(QStringLiteral("^话术数据![A-Z]2=")));
        QCOMPARE(row2, (QStringList{"话术数据!A2=s:售后", "话术数据!B2=s:物流", "话术数据!C2=s:多行",
                                    "话术数据!D2=s:第一行\n第二行，\"引号\",逗号", "话术数据!E2=s:话术",
                                    "话术数据!F2=s:Ctrl+1", "话术数据!G2=n:1", "话术数据!H2=s:快递，物流,发货",
                                    "话术数据!I2=n:900", "话术数据!J2=n:31", "话术数据!K2=n:501",
                                    "话术数据!L2=s:销售部", "话术数据!M2=n:7", "话术数据!N2=s:tivra"}));
        QVERIFY(cells.contains(QStringLiteral("话术数据!D3=s:=1+2"))); // text, not a formula
        QVERIFY(cells.contains(QStringLiteral("话术数据!E4=s:书签")));
        QVERIFY(cells.contains(QStringLiteral("常用短语!C2=n:5")));
        QVERIFY(!cells.filter(QStringLiteral("常用短语!C3")).size());
    }

    void exportOfChosenCategories()
    {
        const int a = addCategory(QStringLiteral("A"), 0, 1);
        const int b = addCategory(QStringLiteral("B"), 0, 2);
        addScript(a, QStringLiteral("a"), QStringLiteral("x"), 1);
        addScript(b, QStringLiteral("b"), QStringLiteral("y"), 1);
        addPhrase(QStringLiteral("p"), 1);
        const QString file = path(QStringLiteral("chosen.csv"));
        XLSXImporter exporter(DatabaseManager::instance());
        const XLSXImporter::ProgressInfo info = exporter.exportToXLSX({file, {b}});
        QVERIFY(info.success);
        QCOMPARE(info.scriptCount, 1);
        QCOMPARE(info.frequentPhraseCount, 1); // phrases always go along
        const QStringList lines = QString::fromUtf8(readAll(file)).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(1), QStringLiteral(",B,b,y,话术,Ctrl+1,1,,,,,,,tivra"));
        QCOMPARE(lines.mid(2), (QStringList{QString(), QStringLiteral("短语内容,排序号,云端ID"), QStringLiteral("p,1,"),
                                            QString()}));
    }

    void failedWriteKeepsOldFile()
    {
        REQUIRE_XLSX_WRITER();
        const int c = addCategory(QStringLiteral("C"), 0, 1);
        addScript(c, QStringLiteral("long"), QString(20000, QLatin1Char('x')), 1);
        const QString file = path(QStringLiteral("keep.xlsx"));
        QVERIFY(writeBytes(file, "previous export"));
        XLSXImporter exporter(DatabaseManager::instance());
        // A full disk, as the process sees it: no file may grow beyond 2 KB.
        struct rlimit was;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &was), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = was;
        small.rlim_cur = 2048;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const XLSXImporter::ProgressInfo info = exporter.exportToXLSX({file, {}});
        setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!info.success);
        QCOMPARE(info.message, QStringLiteral("写入 Excel/CSV 文件失败"));
        QCOMPARE(readAll(file), QByteArray("previous export"));
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("keep.xlsx*")}, QDir::Files),
                 QStringList{QStringLiteral("keep.xlsx")});
    }


    void phraseSheetAndEmptyExports()
    {
        REQUIRE_XLSX_WRITER();
        // Phrases a, (empty), b: two rows; sort order and cloud id 0 leave
        // their cells empty.
        XlsxWriter w;
        QVERIFY(w.addSheet(QStringLiteral("话术数据")));
        QVERIFY(XLSXImporter::writeFrequentPhraseSheet(
            w, {QJsonObject{{"content", "a"}, {"sort_order", 0}, {"cloud_id", 0}}, QJsonObject{{"content", ""}},
                QJsonObject{{"content", "b"}, {"sort_order", 3}, {"cloud_id", 9}}}));
        QCOMPARE(w.sheetNames(), (QStringList{"话术数据", "常用短语"}));
        const QString file = path(QStringLiteral("phrases.xlsx"));
        QVERIFY(w.save(file));
        XlsxReader r(file);
        QVERIFY(r.isLoadPackage());
        QVERIFY(r.selectSheet(QStringLiteral("常用短语")));
        QCOMPARE(r.read(1, 1).toString(), QStringLiteral("短语内容"));
        QCOMPARE(r.read(2, 1).toString(), QStringLiteral("a"));
        QVERIFY(r.read(2, 2).isNull() && r.read(2, 3).isNull());
        QCOMPARE(r.read(3, 1).toString(), QStringLiteral("b"));
        QCOMPARE(r.read(3, 3).toInt(), 9);
        QCOMPARE(r.lastRow(), 3);

        // An empty library: the header row only, and in CSV the header,
        // the empty line and the phrase header. A phrase reader that fails
        // still gives a written file, with the failure in the errors.
        sql::exec("hide", QStringLiteral("ALTER TABLE frequent_phrases RENAME TO frequent_phrases_hidden"));
        XLSXImporter exporter(DatabaseManager::instance());
        const XLSXImporter::ProgressInfo info = exporter.exportToXLSX({path(QStringLiteral("empty.csv")), {}});
        sql::exec("show", QStringLiteral("ALTER TABLE frequent_phrases_hidden RENAME TO frequent_phrases"));
        QVERIFY(info.success);
        QCOMPARE(info.frequentPhraseCount, 0);
        QCOMPARE(info.errors.size(), 1);
        QVERIFY(info.errors.at(0).startsWith(QStringLiteral("收集常用短语数据失败：")));
        QCOMPARE(readAll(path(QStringLiteral("empty.csv"))),
                 QByteArray("\xEF\xBB\xBF") + (XLSXImporter::scriptHeaders().join(',') + "\n\n短语内容,排序号,云端ID\n").toUtf8());
        XLSXImporter xlsx(DatabaseManager::instance());
        QVERIFY(xlsx.exportToXLSX({path(QStringLiteral("empty.xlsx")), {}}).success);
        XlsxReader empty(path(QStringLiteral("empty.xlsx")));
        QVERIFY(empty.selectSheet(QStringLiteral("话术数据")));
        QCOMPARE(empty.lastRow(), 1);
    }

    void otherToolWorkbook()
    {
        if (!m_python)
            TIVRA_CANNOT_RUN("python3-openpyxl is not installed: no workbook of another tool can be written");
        const QString file = path(QStringLiteral("other.xlsx"));
        QByteArray out;
        QVERIFY(runPython(QString::fromUtf8(kWriteOtherTool), {file}, &out));
        const Parsed p = parseFile(file);
        QVERIFY2(p.info.success, qPrintable(p.info.message));
        QCOMPARE(texts(p.categories, categoryText),
                 (QStringList{"1:|售后-退换|null|tivra", "2:|售后|null|tivra", "3:|物流-查询|null|tivra",
                              "4:|物流-催单|null|tivra"}));
        // Rich text as its plain text, a formula the file holds no value for
        // as its text, the date as a date; the merged first level reaches
        // the range's second row; a number title reads as its digits.
        QCOMPARE(texts(p.scripts, scriptText),
                 (QStringList{"1@1|标题A|加粗普通|1", "2@2|公式|=CONCAT(\"a\",\"b\")|1", "3@3|日期|2024-03-05|1",
                              "4@4||亲，马上催|1", "5@1|123|数字标题|2"}));
        QCOMPARE(texts(p.phrases, phraseText), (QStringList{"您好|1|0", "稍等|5|0"}));
    }

    void xlsxSheetRules()
    {
        REQUIRE_XLSX_WRITER();
        XlsxWriter w;
        QVERIFY(w.addSheet(QStringLiteral("脚本")));
        const QStringList headers = XLSXImporter::scriptHeaders() << QStringLiteral("备注");
        for (int c = 0; c < headers.size(); ++c)
            w.writeString(1, c + 1, headers.at(c));
        auto script = [&](int row, const QString &content) {
            w.writeString(row, 2, QStringLiteral("分类"));
            w.writeString(row, 4, content);
        };
        script(2, QStringLiteral("a"));
        w.writeNumber(2, 11, 12345);          // script cloud id as a number
        w.writeString(2, 7, QStringLiteral("3")); // sort order as text
        w.writeString(3, 4, QStringLiteral("only content")); // counts as empty
        for (int r = 4; r <= 11; ++r) // with row 3: nine empty rows
            continue;
        script(12, QStringLiteral("b"));
        w.writeNumber(12, 11, 1.5);
        for (int r = 13; r <= 24; ++r) // category without content: skipped, not empty
            w.writeString(r, 2, QStringLiteral("分类"));
        script(25, QStringLiteral("c"));
        script(36, QStringLiteral("after ten empty rows"));
        QVERIFY(w.addSheet(QStringLiteral("常用短语")));
        w.writeString(1, 1, QStringLiteral("内容"));
        w.writeString(2, 1, QStringLiteral("短语"));
        const QString file = path(QStringLiteral("rules.xlsx"));
        QVERIFY(w.save(file));
        const Parsed p = parseFile(file);
        QVERIFY2(p.info.success, qPrintable(p.info.message));
        QCOMPARE(texts(p.scripts, scriptText),
                 (QStringList{"1@1||a|3", "2@1||b|1", "3@1||c|2", "4@1||after ten empty rows|3"}));
        QCOMPARE(p.scripts.at(0).toObject().value(QLatin1String("cloud_id")).toInt(), 12345);
        QCOMPARE(p.scripts.at(1).toObject().value(QLatin1String("cloud_id")).toInt(), 0);
        QCOMPARE(texts(p.phrases, phraseText), QStringList{"短语|1|0"});
    }

    // Workbooks a spreadsheet program writes: merged cells, formulas with
    // the values it computed, and rows far below long empty stretches.
    void spreadsheetCells_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QStringList>("scripts");
        QTest::addColumn<QStringList>("phrases");
        // A group merged over two rows is the group of both; a merge over
        // group and category too; the last row is its own group.
        QTest::newRow("merged cells") << "merged"
                                      << QStringList{"1:售前|常见问题|null|tivra", "2:售后|常见问题|null|tivra",
                                                     "3:售后|退款|null|tivra"}
                                      << QStringList{"1@1|问候|您好|1", "2@1|告别|再见|2", "3@2|退货|请寄回|1",
                                                     "4@3|退款|三天到账|1", "5@2|换货|请拍照|2"}
                                      << QStringList();
        // A formula counts by the value the file holds for it (text, number);
        // one without a value keeps its text.
        QTest::newRow("formula values") << "formulas" << QStringList{"1:售前|常见问题|null|tivra"}
                                        << QStringList{"1@1|问候|亲，您好|3", "2@1|拼接|=CONCAT(\"a\",\"b\")|1"}
                                        << QStringList{"稍等|2|0"};
        // Empty stretches of any length end nothing: the sheet is read to
        // its last row.
        QTest::newRow("rows after empty rows") << "gaps" << QStringList{"1:售前|常见问题|null|tivra"}
                                               << QStringList{"1@1|一|第二行|1", "2@1|二|第三十行|2",
                                                              "3@1|三|第五千行|3"}
                                               << QStringList{"短语一|1|0", "短语二|2|0"};
    }

    void spreadsheetCells()
    {
        if (!m_python)
            TIVRA_CANNOT_RUN("python3-openpyxl is not installed: no workbook of another tool can be written");
        QFETCH(QString, layout);
        QFETCH(QStringList, categories);
        QFETCH(QStringList, scripts);
        QFETCH(QStringList, phrases);
        const QString file = path(QStringLiteral("cells-%1.xlsx").arg(layout));
        QByteArray out;
        QVERIFY(runPython(QString::fromUtf8(kWriteSpreadsheetCells), {file, layout}, &out));
        const Parsed p = parseFile(file);
        QVERIFY2(p.info.success, qPrintable(p.info.message));
        auto groupCategory = [](const QJsonObject &c) {
            return QStringLiteral("%1:%2|%3|null|%4")
                .arg(c.value(QLatin1String("id")).toInt())
                .arg(c.value(QLatin1String("group_name")).toString(), c.value(QLatin1String("name")).toString(),
                     c.value(QLatin1String("product")).toString());
        };
        QCOMPARE(texts(p.categories, groupCategory), categories);
        QCOMPARE(texts(p.scripts, scriptText), scripts);
        QCOMPARE(texts(p.phrases, phraseText), phrases);
    }

    // What no reader of cells needs streams past the parser: blanks between
    // the rows, the text of an element that is skipped, a
    // comment; none is ever one token of any size (each is larger here than
    // the most one text may hold). A cell's text over that bound is refused
    // with the bound named, instead of being held whole.
    void bulkyTexts_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("message"); // empty: read in full
        const qint64 over = XlsxReader::kMaxTextBytes + 1;
        QTest::newRow("blanks between rows") << "rows" << " " << QString();
        QTest::newRow("line breaks between rows") << "rows" << "\n" << QString();
        QTest::newRow("text of an extension list") << "extLst" << "a" << QString();
        QTest::newRow("CDATA in an extension list") << "cdata" << "a" << QString();
        QTest::newRow("comment") << "comment" << "a" << QString();
        QTest::newRow("a cell's text")
            << "value" << "a"
            << QStringLiteral("无法导入：“话术数据”中有一段文字超过 %1 MB 上限").arg(over / (1024 * 1024));
    }

    void bulkyTexts()
    {
        if (!m_python)
            TIVRA_CANNOT_RUN("python3-openpyxl is not installed: no workbook of another tool can be written");
        QFETCH(QString, where);
        QFETCH(QString, fill);
        QFETCH(QString, message);
        const QString file = path(QStringLiteral("bulky.xlsx"));
        QByteArray out;
        QVERIFY(runPython(QString::fromUtf8(kWriteBulkyText),
                          {file, where, fill, QString::number(XlsxReader::kMaxTextBytes + 1)}, &out));
        QVERIFY(QFileInfo(file).size() < 1024 * 1024);
        const Parsed p = parseFile(file);
        if (!message.isEmpty()) {
            QVERIFY(!p.info.success);
            QCOMPARE(p.info.message, message);
            QVERIFY(p.scripts.isEmpty());
            return;
        }
        QVERIFY2(p.info.success, qPrintable(p.info.message));
        QCOMPARE(texts(p.scripts, scriptText), (QStringList{"1@1|问候|您好|1", "2@1|告别|FILLME|2"}));
        QCOMPARE(texts(p.phrases, phraseText), QStringList{"稍等|1|0"});
    }

    // A text given as character references is measured by the text it
    // stands for, not by its markup: 8 bytes of "&#20013;" are one character
    // of 3 bytes.
    void characterReferencesCountAsTheirText_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("message"); // empty: read
        const int perByte = 3; // "中" in UTF-8
        QTest::newRow("markup over the bound, text within")
            << int(XlsxReader::kMaxTextBytes / perByte) - 1 << QString();
        QTest::newRow("text over the bound")
            << int(XlsxReader::kMaxTextBytes / perByte) + 1
            << QStringLiteral("无法导入：“话术数据”中有一段文字超过 8 MB 上限");
    }

    void characterReferencesCountAsTheirText()
    {
        QFETCH(int, characters);
        QFETCH(QString, message);
        const auto cell = [](const QByteArray &text) { return "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>"; };
        QByteArray sheet = "<worksheet><sheetData><row r=\"1\">" + cell("一级分组") + cell("分类") + cell("话术标题（选填）")
                           + cell("话术内容") + "</row>";
        sheet += "<row r=\"2\">" + cell("g") + cell("c") + cell("long") + cell(QByteArray("&#20013;").repeated(characters))
                 + "</row><row r=\"3\">" + cell("g") + cell("c") + cell("t") + cell("&#x4E2D;&amp;&#65;") + "</row>";
        sheet += "</sheetData></worksheet>";
        const QString file = path(QStringLiteral("references.xlsx"));
        QVERIFY(writeSheetWorkbook(file, sheet));
        const Parsed p = parseFile(file);
        if (!message.isEmpty()) {
            QVERIFY(!p.info.success);
            QCOMPARE(p.info.message, message);
            return;
        }
        QVERIFY2(p.info.success, qPrintable(p.info.message));
        QCOMPARE(texts(p.scripts, scriptText), QStringList{"1@1|t|中&A|1"});
        QCOMPARE(p.info.errors, QStringList{QStringLiteral("第2行的话术内容有 %1 个字符，超过云端单条话术上限 20000 个字符，未导入：long")
                                                .arg(characters)});
    }

    // Files built to cost memory or time, or damaged: each is refused with
    // the reason the user is told, the limit it went over named.
    void hostileWorkbooks_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("size"); // bytes of filler after the head
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("message");
        const QString damaged = QStringLiteral("无法读取：工作簿的“话术数据”已损坏");
        const QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
        // An entry that inflates far beyond the limit (a zip bomb), and
        // damaged sheet parts: no XML, row numbers past a sheet's last row
        // (a numberless row after the largest number once overflowed).
        QTest::newRow("sheet of blanks only") << sheetPart << QByteArray() << qint64(XlsxReader::kMaxEntryBytes + 1024)
                                              << QByteArray() << damaged;
        QTest::newRow("huge shared strings")
            << "xl/sharedStrings.xml" << QByteArray("<sst>") << qint64(XlsxReader::kMaxEntryBytes + 1) << QByteArray()
            << QStringLiteral("无法导入：工作簿的“xl/sharedStrings.xml”解压后超过 64 MB 上限");
        QTest::newRow("not xml")
            << sheetPart << QByteArray("<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></row>")
            << qint64(0) << QByteArray() << damaged;
        QByteArray header = "<row r=\"1\">";
        for (const char *text : {"一级分组", "分类", "话术标题（选填）", "话术内容"})
            header += QByteArray("<c t=\"inlineStr\"><is><t>") + text + "</t></is></c>";
        header += "</row>";
        const QByteArray script = "<c t=\"inlineStr\"><is><t>g</t></is></c><c t=\"inlineStr\"><is><t>c</t></is></c>"
                                  "<c/><c t=\"inlineStr\"><is><t>x</t></is></c>";
        const auto sheet = [&](const QByteArray &rows, const QByteArray &after = {}) {
            return "<worksheet><sheetData>" + header + rows + "</sheetData>" + after + "</worksheet>";
        };
        QTest::newRow("row after the largest number")
            << sheetPart << sheet("<row r=\"2147483647\"/><row>" + script + "</row>") << qint64(0) << QByteArray()
            << damaged;
        QTest::newRow("row past the last row")
            << sheetPart << sheet("<row r=\"1048577\">" + script + "</row>") << qint64(0) << QByteArray() << damaged;
        QTest::newRow("numberless row past the last row")
            << sheetPart << sheet("<row r=\"1048576\"/><row>" + script + "</row>") << qint64(0) << QByteArray()
            << damaged;
        QTest::newRow("sheet over its limit")
            << sheetPart << QByteArray("<worksheet><sheetData>") << qint64(XlsxReader::kMaxSheetBytes + 1) << QByteArray()
            << QStringLiteral("无法导入：工作表“话术数据”解压后超过 2 GB 上限");
        QTest::newRow("not a zip package") << QString() << QByteArray() << qint64(0) << QByteArray()
                                           << QStringLiteral("无法读取：文件不是 xlsx 格式的 Excel 工作簿");
        QTest::newRow("too many parts") << "xl/media/%1.bin" << QByteArray() << qint64(0) << QByteArray()
                                        << QStringLiteral("无法导入：工作簿的部件超过 10000 个上限");
        // The sheet's own limits; the header is right, and the sheet's reason
        // is told, not a layout it may not have.
        QByteArray merges = "<mergeCells>";
        for (int r = 2; r <= XlsxReader::kMaxMergedRanges + 2; ++r)
            merges += "<mergeCell ref=\"A" + QByteArray::number(r) + ":B" + QByteArray::number(r) + "\"/>";
        merges += "</mergeCells>";
        QTest::newRow("too many merged ranges")
            << sheetPart << sheet("<row r=\"2\">" + script + "</row>", merges) << qint64(0) << QByteArray()
            << QStringLiteral("无法导入：工作表“话术数据”的合并单元格超过 100000 个上限");
        QTest::newRow("overlapping merged ranges")
            << sheetPart
            << sheet("<row r=\"2\">" + script + "</row>",
                     "<mergeCells><mergeCell ref=\"A2:B3\"/><mergeCell ref=\"D5:D6\"/><mergeCell ref=\"C3:B4\"/></mergeCells>")
            << qint64(0) << QByteArray() << QStringLiteral("无法导入：工作表“话术数据”的合并单元格 A2:B3 与 B3:C4 相互重叠");
        QByteArray heldRows;
        for (int r = 3; r <= 301; ++r)
            heldRows += "<row r=\"" + QByteArray::number(r) + "\"><c t=\"inlineStr\"><is><t>c</t></is></c></row>";
        QTest::newRow("merged range filling more cells than a sheet holds")
            << sheetPart
            << sheet("<row r=\"2\">" + script + "</row>" + heldRows, "<mergeCells><mergeCell ref=\"A2:XFD301\"/></mergeCells>")
            << qint64(0) << QByteArray() << QStringLiteral("无法导入：工作表“话术数据”的单元格超过 4000000 个上限");
        // Entities that expand a few bytes into gigabytes.
        QTest::newRow("entity expansion")
            << sheetPart
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>")
                   + sheet("<row r=\"2\"><c t=\"inlineStr\"><is><t>&d;&d;&d;&d;</t></is></c></row>")
            << qint64(0) << QByteArray()
            << QStringLiteral("无法导入：“话术数据”声明了自己的实体（DTD），展开后可能耗尽内存，工作簿不含这种内容");
        QTest::newRow("element over its bound")
            << sheetPart << "<worksheet><sheetData>" + header + "<row r=\"2\" x=\"" << qint64(XlsxReader::kMaxMarkupBytes)
            << QByteArray("\"/></sheetData></worksheet>") << QStringLiteral("无法导入：“话术数据”中有一个元素超过 1 MB 上限");
        QTest::newRow("sheet in UTF-16")
            << sheetPart << QByteArray("\xFF\xFE<\0w\0/\0>\0", 10) << qint64(0) << QByteArray()
            << QStringLiteral("无法导入：“话术数据”不是 UTF-8 编码");
    }

    void hostileWorkbooks()
    {
        QFETCH(QString, part);
        QFETCH(QByteArray, head);
        QFETCH(qint64, size);
        QFETCH(QByteArray, tail);
        QFETCH(QString, message);
        const QString file = path(QStringLiteral("hostile.xlsx"));
        QFile::remove(file);
        if (part.isEmpty()) {
            QVERIFY(writeBytes(file, "PK\x03\x04 not a package"));
        } else {
            QuaZip zip(file);
            QVERIFY(zip.open(QuaZip::mdCreate));
            for (const auto &entry : oneSheetParts())
                QVERIFY(writeZipEntry(zip, entry.first, entry.second));
            // A part name with a number: that many parts.
            for (int i = 0; part.contains(QLatin1String("%1")) && i < XlsxReader::kMaxEntries; ++i)
                QVERIFY(writeZipEntry(zip, part.arg(i), QByteArray()));
            QuaZipFile f(&zip);
            // The fastest compression: the filler runs to gigabytes.
            QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo(part), nullptr, 0, Z_DEFLATED, 1));
            f.write(head);
            const QByteArray chunk(1 << 20, ' ');
            for (qint64 written = 0; written < size; written += chunk.size())
                f.write(chunk.constData(), qMin<qint64>(chunk.size(), size - written));
            f.write(tail);
            f.close();
            zip.close();
        }
        QVERIFY(QFileInfo(file).size() < 16 * 1024 * 1024);
        const Parsed p = parseFile(file);
        QVERIFY(!p.info.success);
        QCOMPARE(p.info.message, message);
        QVERIFY(p.scripts.isEmpty());
    }

    // A sheet that cannot be read is told when it may be the one that holds
    // the scripts or the phrases (it comes before them); after the first
    // sheet of each kind, the sheets are not opened.
    void unreadableSheetBesideTheData_data()
    {
        QTest::addColumn<QString>("sheets");
        QTest::addColumn<QString>("message"); // empty: read
        const QString overlap = QStringLiteral("无法导入：工作表“备注”的合并单元格 A2:B3 与 B3:C4 相互重叠");
        QTest::newRow("before the scripts") << "备注,话术数据,常用短语" << overlap;
        QTest::newRow("between scripts and phrases") << "话术数据,备注,常用短语" << overlap;
        QTest::newRow("after both") << "话术数据,常用短语,备注" << QString();
    }

    void unreadableSheetBesideTheData()
    {
        if (!m_python)
            TIVRA_CANNOT_RUN("python3-openpyxl is not installed: no workbook of another tool can be written");
        QFETCH(QString, sheets);
        QFETCH(QString, message);
        const QString file = path(QStringLiteral("sheet-order.xlsx"));
        QByteArray out;
        QVERIFY(runPython(QString::fromUtf8(kWriteSheetOrder), {file, sheets}, &out));
        const Parsed p = parseFile(file);
        QCOMPARE(p.info.success, message.isEmpty());
        QCOMPARE(p.info.success ? QString() : p.info.message, message);
        QCOMPARE(texts(p.scripts, scriptText), message.isEmpty() ? QStringList{"1@1|问候|您好|1"} : QStringList());
    }

    // A row costs the cells it holds, not the columns it spans: rows that
    // hold one number in the last column (XFD) are one cell each, and each
    // is left out and named by that number; cells out of column order are
    // put in order once per row.
    void farColumnCostsItsCells()
    {
        constexpr int kRows = 2000;
        const QString file = path(QStringLiteral("far-column.xlsx"));
        auto cell = [](const char *text) { return QByteArray("<c t=\"inlineStr\"><is><t>") + text + "</t></is></c>"; };
        auto cellAt = [](const char *ref, const char *text) {
            return QByteArray("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
        };
        // The script row's cells out of column order, one column twice (its
        // last value counts).
        QByteArray sheet = "<worksheet><sheetData><row r=\"1\">" + cell("一级分组") + cell("分类") + cell("话术标题")
                           + cell("话术内容") + "</row><row r=\"2\">" + cellAt("D2", "您好") + cellAt("A2", "售前")
                           + cellAt("C2", "二") + cellAt("B2", "问候") + cellAt("C2", "一") + "</row>";
        for (int r = 3; r < 3 + kRows; ++r)
            sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) + "\"><v>"
                     + QByteArray::number(r) + "</v></c></row>";
        sheet += "</sheetData></worksheet>";
        QVERIFY(writeSheetWorkbook(file, sheet));

        XlsxReader reader(file);
        QVERIFY(reader.openRows(QStringLiteral("话术数据")));
        int row = 0;
        XlsxRow cells;
        QVERIFY(reader.nextRow(&row, &cells) && reader.nextRow(&row, &cells) && reader.nextRow(&row, &cells));
        QCOMPARE(row, 3);
        QCOMPARE(cells.cells().size(), 1);
        QCOMPARE(cells.cells().at(0).column, 16384);
        QCOMPARE(cells.value(16384).toInt(), 3);
        QVERIFY(cells.value(1).isNull() && cells.value(16383).isNull());

        const Parsed p = parseFile(file);
        QVERIFY2(p.info.success, qPrintable(p.info.message));
        QCOMPARE(texts(p.scripts, scriptText), QStringList{"1@1|一|您好|1"});
        QCOMPARE(p.info.errors.size(), kRows);
        QVERIFY2(p.info.errors.first().contains(QLatin1String("3")) && p.info.errors.first().endsWith(QLatin1String("3")),
                 qPrintable(p.info.errors.first()));
        QVERIFY2(p.info.errors.last().endsWith(QString::number(2 + kRows)), qPrintable(p.info.errors.last()));
    }

    // A sheet is streamed: one larger than any part read whole (a library
    // of 100,000 scripts) still reads, to its last row.
    void sheetLargerThanAPart()
    {
        const QString file = path(QStringLiteral("large-sheet.xlsx"));
        QFile::remove(file);
        QuaZip zip(file);
        QVERIFY(zip.open(QuaZip::mdCreate));
        for (const auto &entry : oneSheetParts())
            QVERIFY(writeZipEntry(zip, entry.first, entry.second));
        auto cell = [](const char *text) {
            return QByteArray("<c t=\"inlineStr\"><is><t>") + text + "</t></is></c>";
        };
        QuaZipFile sheet(&zip);
        QVERIFY(sheet.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("xl/worksheets/sheet1.xml"))));
        sheet.write("<worksheet><sheetData><row r=\"1\">" + cell("一级分组") + cell("分类") + cell("话术标题")
                    + cell("话术内容") + "</row><row r=\"2\">" + cell("售前") + cell("问候") + cell("一") + cell("首行")
                    + "</row>");
        const QByteArray blanks(1 << 20, ' ');
        for (qint64 written = 0; written <= XlsxReader::kMaxEntryBytes; written += blanks.size())
            sheet.write(blanks);
        sheet.write("<row r=\"100001\">" + cell("售前") + cell("问候") + cell("二") + cell("末行")
                    + "</row></sheetData></worksheet>");
        sheet.close();
        zip.close();
        const Parsed p = parseFile(file);
        QVERIFY2(p.info.success, qPrintable(p.info.message));
        QCOMPARE(texts(p.scripts, scriptText), (QStringList{"1@1|一|首行|1", "2@1|二|末行|2"}));
    }

    // A merged range gives its value to the rows of the file it spans, never
    // to rows the file leaves out: a range over 100,000 rows below one row of
    // data is one script. The cells it fills count against the sheet's
    // cells: a range that would fill more than a sheet may hold fails the read.
    void mergedRangesInventNoRows_data()
    {
        QTest::addColumn<int>("heldRows"); // rows below the data, each with a value of its own
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<QStringList>("scripts"); // empty: the read fails
        QTest::newRow("over rows the file leaves out") << 0 << QByteArray("A2:D100001") << QStringList{"1@1|t|x|1"};
        QTest::newRow("filling more cells than a sheet holds") << 300 << QByteArray("A2:XFD301") << QStringList();
    }

    void mergedRangesInventNoRows()
    {
        QFETCH(int, heldRows);
        QFETCH(QByteArray, range);
        QFETCH(QStringList, scripts);
        QStringList lines{XLSXImporter::scriptHeaders().mid(0, 4).join(','), QStringLiteral("g,c,t,x")};
        for (int i = 0; i < heldRows; ++i)
            lines << QStringLiteral(",c");
        const QString file = path(QStringLiteral("merged.xlsx"));
        QVERIFY(writeOneSheetWorkbook(file, lines, "<mergeCells><mergeCell ref=\"" + range + "\"/></mergeCells>"));
        const Parsed p = parseFile(file);
        QCOMPARE(p.info.success, !scripts.isEmpty());
        QCOMPARE(texts(p.scripts, scriptText), scripts);
    }

    // A file whose few items are large, or whose many items are cheap in
    // bytes, lets the GUI thread's event loop turn in proportion to the work:
    // the reader's pulse comes at least once for every megabyte of a part
    // and for every 1,024 strings, cells or merged ranges, however the file
    // divides its bytes (a pulse every 1,024 items alone gave none for 40
    // strings of a megabyte, nor while merged ranges were read and sorted).
    void readerPulsesByWorkDone_data()
    {
        QTest::addColumn<QByteArray>("strings"); // the shared strings part; empty: none
        QTest::addColumn<QByteArray>("rows");    // the sheet's rows after its header
        QTest::addColumn<QByteArray>("after");   // what follows the sheet's rows
        // At least this many pulses while the package loads (its strings),
        // while the sheet is opened (its merged ranges) and while its rows
        // are read.
        QTest::addColumn<int>("loading");
        QTest::addColumn<int>("opening");
        QTest::addColumn<int>("reading");
        const QByteArray megabyte(1024 * 1024 - 64, 'a');
        QByteArray strings = "<sst>";
        QByteArray rows;
        for (int i = 0; i < 40; ++i) {
            strings += "<si><t>" + megabyte + "</t></si>";
            rows += "<row r=\"" + QByteArray::number(i + 2) + "\"><c t=\"s\"><v>" + QByteArray::number(i) + "</v></c></row>";
        }
        strings += "</sst>";
        QTest::newRow("40 shared strings of a megabyte") << strings << rows << QByteArray() << 40 << 0 << 0;
        rows.clear();
        const QByteArray digits(10000, '7');
        for (int r = 2; r < 2002; ++r)
            rows += "<row r=\"" + QByteArray::number(r) + "\"><c><v>" + digits + "</v></c></row>";
        QTest::newRow("2,000 numbers of 10,000 digits") << QByteArray() << rows << QByteArray() << 0 << 0 << 19;
        QByteArray merges = "<mergeCells>";
        for (int r = 2; r < 100002; ++r)
            merges += "<mergeCell ref=\"A" + QByteArray::number(r) + ":B" + QByteArray::number(r) + "\"/>";
        merges += "</mergeCells>";
        QTest::newRow("100,000 merged ranges") << QByteArray() << QByteArray("<row r=\"2\"><c><v>1</v></c></row>")
                                               << merges << 0 << 2 * 97 << 0;
    }

    void readerPulsesByWorkDone()
    {
        QFETCH(QByteArray, strings);
        QFETCH(QByteArray, rows);
        QFETCH(QByteArray, after);
        QFETCH(int, loading);
        QFETCH(int, opening);
        QFETCH(int, reading);
        const QString file = path(QStringLiteral("pulses.xlsx"));
        QVERIFY(writeSheetWorkbook(file,
                                   "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>x</t></is></c></row>" + rows
                                       + "</sheetData>" + after + "</worksheet>",
                                   strings));
        int pulsed = 0;
        XlsxReader reader(file, [&pulsed] { ++pulsed; });
        QVERIFY(reader.isLoadPackage());
        const int loaded = std::exchange(pulsed, 0);
        QVERIFY(reader.openRows(QStringLiteral("话术数据")));
        const int opened = std::exchange(pulsed, 0);
        int row = 0;
        int read = 0;
        XlsxRow cells;
        while (reader.nextRow(&row, &cells))
            ++read;
        QVERIFY(!reader.rowsFailed());
        QVERIFY(read > 1);
        const QString counts = QStringLiteral("%1 pulses loading, %2 opening, %3 reading").arg(loaded).arg(opened).arg(pulsed);
        QVERIFY2(loaded >= loading && opened >= opening && pulsed >= reading, qPrintable(counts));
    }

    // A package's zip directory is read once, as it loads, however many
    // parts it holds and however often its parts are read (each part was
    // found by walking the directory from its start again); the walk lets
    // the event loop turn as it goes.
    void packageDirectoryIsReadOnce()
    {
        const QString file = path(QStringLiteral("parts.xlsx"));
        constexpr int kFiller = 2000;
        QFile::remove(file);
        {
            QuaZip zip(file);
            QVERIFY(zip.open(QuaZip::mdCreate));
            for (int i = 0; i < kFiller; ++i)
                QVERIFY(writeZipEntry(zip, QStringLiteral("customXml/item%1.xml").arg(i), "<x/>"));
            const QByteArray cell = "<c t=\"s\"><v>%1</v></c>";
            const auto row = [&](int r, QList<int> strings) {
                QByteArray xml = "<row r=\"" + QByteArray::number(r) + "\">";
                for (int s : strings)
                    xml += QByteArray(cell).replace("%1", QByteArray::number(s));
                return xml + "</row>";
            };
            const QList<QPair<QString, QByteArray>> parts = {
                {QStringLiteral("xl/workbook.xml"),
                 "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                 "<sheet name=\"话术数据\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"常用短语\" sheetId=\"2\" "
                 "r:id=\"rId2\"/></sheets></workbook>"},
                {QStringLiteral("xl/_rels/workbook.xml.rels"),
                 "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/><Relationship "
                 "Id=\"rId2\" Target=\"worksheets/sheet2.xml\"/></Relationships>"},
                {QStringLiteral("xl/styles.xml"), "<styleSheet><cellXfs><xf numFmtId=\"0\"/></cellXfs></styleSheet>"},
                {QStringLiteral("xl/sharedStrings.xml"),
                 "<sst><si><t>一级分组</t></si><si><t>分类</t></si><si><t>话术标题</t></si><si><t>话术内容</t></si>"
                 "<si><t>售前</t></si><si><t>问候</t></si><si><t>您好</t></si><si><t>常用短语</t></si>"
                 "<si><t>稍等</t></si></sst>"},
                {QStringLiteral("xl/worksheets/sheet1.xml"),
                 "<worksheet><sheetData>" + row(1, {0, 1, 2, 3}) + row(2, {4, 5, 6, 6}) + "</sheetData></worksheet>"},
                {QStringLiteral("xl/worksheets/sheet2.xml"),
                 "<worksheet><sheetData>" + row(1, {7}) + row(2, {8}) + "</sheetData></worksheet>"}};
            for (const auto &part : parts)
                QVERIFY(writeZipEntry(zip, part.first, part.second));
            zip.close();
            QCOMPARE(zip.getZipError(), 0);
        }
        const int before = XlsxReader::directoryReads();
        int pulsed = 0;
        {
            XlsxReader reader(file, [&pulsed] { ++pulsed; });
            QVERIFY(reader.isLoadPackage());
            QVERIFY2(pulsed >= kFiller / 64, qPrintable(QString::number(pulsed)));
            for (int pass = 0; pass < 2; ++pass) {
                for (const QString &sheet : reader.sheetNames()) {
                    QVERIFY(reader.openRows(sheet));
                    int row = 0;
                    XlsxRow cells;
                    while (reader.nextRow(&row, &cells)) {
                    }
                    QVERIFY(!reader.rowsFailed());
                }
            }
            QVERIFY(reader.selectSheet(QStringLiteral("话术数据")));
            QCOMPARE(reader.read(2, 3).toString(), QStringLiteral("您好"));
        }
        QCOMPARE(XlsxReader::directoryReads() - before, 1);
        // The whole import's reading, shared strings, styles and both
        // sheets: the directory once more.
        const Parsed p = parseFile(file);
        QVERIFY2(p.info.success, qPrintable(p.info.message));
        QCOMPARE(texts(p.scripts, scriptText), QStringList{"1@1|您好|您好|1"});
        QCOMPARE(texts(p.phrases, phraseText), QStringList{"稍等|1|0"});
        QCOMPARE(XlsxReader::directoryReads() - before, 2);
    }

    // The shared strings are counted as the part is parsed: a part past the
    // bound is refused there (what follows it, here damage, is never read),
    // not after the whole part of millions of tiny strings was parsed.
    void sharedStringsAreCountedAsTheyCome_data()
    {
        QTest::addColumn<int>("strings");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("message"); // empty: read
        QTest::newRow("at the bound") << XlsxReader::kMaxSharedStrings << QByteArray("</sst>") << QString();
        QTest::newRow("one past, then damage")
            << XlsxReader::kMaxSharedStrings + 1 << QByteArray("<si><t>x</tt></sst")
            << QStringLiteral("无法导入：工作簿的共享字符串超过 %1 个上限").arg(XlsxReader::kMaxSharedStrings);
    }

    void sharedStringsAreCountedAsTheyCome()
    {
        QFETCH(int, strings);
        QFETCH(QByteArray, after);
        QFETCH(QString, message);
        const QString file = path(QStringLiteral("strings.xlsx"));
        QByteArray part = "<sst>" + QByteArray("<si><t/></si>").repeated(strings - 1) + "<si><t>最后</t></si>" + after;
        const QByteArray sheet = "<worksheet><sheetData><row r=\"1\"><c t=\"s\"><v>" + QByteArray::number(strings - 1)
                                 + "</v></c></row></sheetData></worksheet>";
        QVERIFY(writeSheetWorkbook(file, sheet, part));
        part.clear();
        if (!message.isEmpty()) {
            QCOMPARE(parseFile(file).info.message, message);
            return;
        }
        XlsxReader reader(file);
        QVERIFY2(reader.isLoadPackage(), qPrintable(reader.errorString()));
        QVERIFY(reader.selectSheet(QStringLiteral("话术数据")));
        QCOMPARE(reader.read(1, 1).toString(), QStringLiteral("最后"));
    }

    // A number's text is converted only at a length a spreadsheet writes
    // one in; a longer value (thousands of digits, each costing
    // milliseconds to convert) is read as the text it is.
    void numberCellsByTheirLength_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QVariant>("read");
        QTest::newRow("17 digits") << QByteArray("0.10000000000000001") << QVariant(0.1);
        QTest::newRow("exponent") << QByteArray("1.2345678901234567E+300") << QVariant(1.2345678901234567E+300);
        QTest::newRow("64 characters") << QByteArray(64, '1') << QVariant(QByteArray(64, '1').toDouble());
        QTest::newRow("65 characters") << QByteArray(65, '1') << QVariant(QString(65, QLatin1Char('1')));
        QTest::newRow("10,000 digits") << QByteArray(10000, '9') << QVariant(QString(10000, QLatin1Char('9')));
    }

    void numberCellsByTheirLength()
    {
        QFETCH(QByteArray, value);
        QFETCH(QVariant, read);
        const QString file = path(QStringLiteral("numbers.xlsx"));
        QVERIFY(writeSheetWorkbook(file, "<worksheet><sheetData><row r=\"1\"><c><v>" + value
                                             + "</v></c></row></sheetData></worksheet>"));
        XlsxReader reader(file);
        QVERIFY(reader.selectSheet(QStringLiteral("话术数据")));
        QCOMPARE(reader.read(1, 1).typeId(), read.typeId());
        QCOMPARE(reader.read(1, 1), read);
    }

    // A long value reaches the parser in pieces (no step of the parser takes
    // megabytes at once); the pieces join into the text the file holds,
    // whatever falls where a piece ends: a character of several bytes, a
    // reference, a line end, the brackets of a CDATA section.
    void longValuesReadWhole_data()
    {
        QTest::addColumn<QByteArray>("markup"); // the <t> element's content
        QTest::addColumn<QString>("text");
        const auto times = [](const QString &unit, int n) { return unit.repeated(n); };
        QTest::newRow("characters of three bytes") << QString("一二三").repeated(100000).toUtf8() << times("一二三", 100000);
        QTest::newRow("references") << QByteArray("a&amp;b&#x4E00;&lt;").repeated(20000) << times("a&b一<", 20000);
        QTest::newRow("line ends") << "x" + QByteArray("\r\n").repeated(100000) << "x" + times("\n", 100000);
        QTest::newRow("CDATA") << "<![CDATA[" + QByteArray("x]]y").repeated(50000) + QByteArray("ab]").repeated(50000) + "]]>"
                               << times("x]]y", 50000) + times("ab]", 50000);
    }

    void longValuesReadWhole()
    {
        QFETCH(QByteArray, markup);
        QFETCH(QString, text);
        const QString file = path(QStringLiteral("long-value.xlsx"));
        QVERIFY(writeSheetWorkbook(file, "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>" + markup
                                             + "</t></is></c><c t=\"str\"><v>" + markup + "</v></c></row></sheetData></worksheet>"));
        XlsxReader reader(file);
        QVERIFY(reader.openRows(QStringLiteral("话术数据")));
        int row = 0;
        XlsxRow cells;
        QVERIFY(reader.nextRow(&row, &cells));
        QCOMPARE(cells.value(1).toString(), text);
        QCOMPARE(cells.value(2).toString(), text);
    }

    // The progress of a CSV file goes by the bytes read: a file of a few
    // records of a megabyte reports while it is read (each report lets the
    // event loop turn), as one of many short records does. A quiet start
    // of 256 steps once held the window for 16 MB.
    void csvOfLargeRecordsReportsAsItIsRead()
    {
        const QString file = path(QStringLiteral("large-records.csv"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(XLSXImporter::scriptHeaders().mid(0, 4).join(QLatin1Char(',')).toUtf8() + '\n');
            const QByteArray text(1024 * 1024 - 1024, 'a');
            for (int i = 0; i < 15; ++i)
                out.write("g,c,t" + QByteArray::number(i) + ",\"" + text + "\"\n");
        }
        XLSXImporter importer(DatabaseManager::instance());
        int reports = 0;
        importer.setProgressCallback([&reports](int, int, const QString &text) {
            if (text.startsWith(QStringLiteral("读取数据...（")))
                ++reports;
        });
        XLSXImporter::ImportRequest request;
        request.filePath = file;
        QJsonArray categories, phrases;
        ImportScripts scripts;
        request.categoriesOut = &categories;
        request.scriptRecordsOut = &scripts;
        request.phrasesOut = &phrases;
        importer.importFile(request);
        QVERIFY2(reports > 0, "no progress while 15 MB were read");
    }

    // Elements nested deeper than a workbook nests them are refused as the
    // part streams, the bound named: the parser would keep an entry for each
    // open element (a small file of nested elements reached gigabytes).
    void nestingDepthIsBounded_data()
    {
        QTest::addColumn<bool>("shared"); // in the shared strings, else in a cell's inline text
        QTest::addColumn<int>("levels");  // of <x> around the text
        QTest::addColumn<QString>("message"); // empty: read
        // The text of a cell lies six levels deep (worksheet, sheetData,
        // row, c, is, t), a shared string's three (sst, si, t).
        const int depth = XlsxReader::kMaxDepth;
        QTest::newRow("inline text at the bound") << false << depth - 6 << QString();
        QTest::newRow("inline text past the bound")
            << false << depth - 5 << QStringLiteral("无法导入：“话术数据”中的元素嵌套超过 %1 层上限").arg(depth);
        QTest::newRow("shared string at the bound") << true << depth - 3 << QString();
        QTest::newRow("shared string past the bound")
            << true << depth - 2
            << QStringLiteral("无法导入：“xl/sharedStrings.xml”中的元素嵌套超过 %1 层上限").arg(depth);
        QTest::newRow("11,000 levels")
            << false << 11000 << QStringLiteral("无法导入：“话术数据”中的元素嵌套超过 %1 层上限").arg(depth);
    }

    void nestingDepthIsBounded()
    {
        QFETCH(bool, shared);
        QFETCH(int, levels);
        QFETCH(QString, message);
        const QByteArray nested = QByteArray("<x>").repeated(levels) + "<t>深</t>" + QByteArray("</x>").repeated(levels);
        QByteArray header = "<row r=\"1\">";
        for (const char *text : {"一级分组", "分类", "话术标题（选填）", "话术内容"})
            header += QByteArray("<c t=\"inlineStr\"><is><t>") + text + "</t></is></c>";
        header += "</row>";
        const QByteArray text = shared ? QByteArray("<c t=\"s\"><v>0</v></c>") : "<c t=\"inlineStr\"><is>" + nested + "</is></c>";
        const QByteArray sheet = "<worksheet><sheetData>" + header + "<row r=\"2\"><c t=\"inlineStr\"><is><t>g</t></is></c>"
                                 "<c t=\"inlineStr\"><is><t>c</t></is></c><c/>" + text + "</row></sheetData></worksheet>";
        const QString file = path(QStringLiteral("nested.xlsx"));
        QVERIFY(writeSheetWorkbook(file, sheet, shared ? "<sst><si>" + nested + "</si></sst>" : QByteArray()));
        const Parsed p = parseFile(file);
        QCOMPARE(p.info.success ? QString() : p.info.message, message);
        QCOMPARE(texts(p.scripts, scriptText), message.isEmpty() ? QStringList{"1@1||深|1"} : QStringList());
        if (!message.isEmpty()) {
            // In the user's language, the bound named.
            InterfaceLanguage english(QStringLiteral("en_US"));
            const Parsed e = parseFile(file);
            QVERIFY2(e.info.message.contains(QStringLiteral("nested deeper than the limit of %1 levels").arg(XlsxReader::kMaxDepth)),
                     qPrintable(e.info.message));
        }
    }

    // ============================================================ backup

    void backupRoundTripIntoEmptyProfile()
    {
        ImageFileManager *store = ImageFileManager::instance();
        const QByteArray red = pngBytes(qRgb(255, 0, 0));
        const QByteArray blue = pngBytes(qRgb(0, 0, 255));
        const QString redName = store->saveImageFromData(red, QStringLiteral("png"));
        const QString blueName = store->saveImageFromData(blue, QStringLiteral("png"));
        QVERIFY(!redName.isEmpty() && !blueName.isEmpty());
        const int group = addGroup(QStringLiteral("售后"), 1, 900);
        const int a = addCategory(QStringLiteral("物流"), group, 1, 31);
        const int b = addCategory(QStringLiteral("团队"), 0, 2, 0, 7);
        const int s1 = addScript(a, QStringLiteral("图片一"), QStringLiteral("看图"), 2, 0, QStringLiteral("快递\n物流\n发货"),
                                 redName + '|' + blueName, 501);
        addScript(a, QStringLiteral("同图"), QStringLiteral("同一张"), 1, 0, QString(), redName);
        addScript(b, QStringLiteral("书签"), QStringLiteral(""), 1, 1);
        sql::exec("json", QStringLiteral("UPDATE scripts SET json_data = ?, attachment_file = 'price.pdf' WHERE id = ?"),
                  {QStringLiteral("[{\"type\":1,\"value\":\"看图\"},{\"type\":2,\"value\":\"%1\"}]").arg(redName), s1});
        addPhrase(QStringLiteral("你好"), 1, 5);
        addPhrase(QStringLiteral("再见"), 2);
        const QStringList before = libraryText();

        const QString file = path(QStringLiteral("library.tivra"));
        QList<int> progress;
        QString connection;
        {
            TivraBackupHandler handler(DatabaseManager::instance());
            connection = handler.connectionName();
            QVERIFY(connection.startsWith(QLatin1String("tivra_backup_connection_")));
            QCOMPARE(connection.size(), int(strlen("tivra_backup_connection_")) + 36);
            QVERIFY(TivraBackupHandler(nullptr).connectionName() != connection);
            handler.setProgressCallback([&](int current, int, const QString &) { progress << current; });
            const BackupOperationResult r = handler.exportBackup({file, {}});
            QVERIFY2(r.success, qPrintable(r.message));
            QCOMPARE(r.message, QStringLiteral("数据已成功导出：%1（包含2条常用短语，2个图片文件）").arg(file));
            QCOMPARE(r.categoryCount, 2);
            QCOMPARE(r.scriptCount, 3);
            QCOMPARE(r.imageCount, 2);
        }
        QCOMPARE(progress, (QList<int>{0, 10, 30, 70, 85, 88, 90, 100}));
        QTRY_VERIFY(!QSqlDatabase::contains(connection)); // released after the handler is gone
        QVERIFY(TivraBackupHandler::validateBackupFile(file));
        // The file as any SQLite reader sees it.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid")));
            QStringList tables;
            while (q.next())
                tables << q.value(0).toString();
            QCOMPARE(tables, (QStringList{"categories", "scripts", "images", "frequent_phrases"}));
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
            QCOMPARE(q.value(0).toInt(), 0);
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM scripts WHERE product <> 'tivra'")) && q.next());
            QCOMPARE(q.value(0).toInt(), 0);
            QVERIFY(q.exec(QStringLiteral("SELECT match_keywords FROM scripts WHERE title = '图片一'")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("快递\n物流\n发货"));
            QVERIFY(q.exec(QStringLiteral("SELECT group_name, group_cloud_id, IFNULL(team_id, 'null') FROM categories ORDER BY id")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString() + q.value(1).toString() + q.value(2).toString(), QStringLiteral("售后900null"));
            q.prepare(QStringLiteral("SELECT mime_type, file_size FROM images WHERE file_name = ?"));
            q.addBindValue(redName);
            QVERIFY(q.exec() && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("image/png"));
            QCOMPARE(q.value(1).toLongLong(), qint64(red.size()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        const QByteArray fileBytes = readAll(file);

        // An empty profile: another account, empty library, empty images.
        QVERIFY(DatabaseManager::instance()->reopenForUser(kUser + 1, QStringLiteral("fresh")));
        store->setCurrentUser(kUser + 1, QStringLiteral("fresh"));
        QVERIFY(imageFolderFiles().isEmpty());
        QList<int> importProgress;
        ImportAccount::setSourceForTesting([] { return account(QStringLiteral("team_owner"), 7); });
        const BackupRead back = importBackupFile(file, &importProgress);
        QVERIFY2(back.result.success, qPrintable(back.result.message));
        QCOMPARE(back.result.message, QStringLiteral("已解析 2 个分类，3 个话术，2 条常用短语，2 张图片"));
        QCOMPARE(importProgress, (QList<int>{0, 20, 70, 100}));
        QCOMPARE(back.result.errors, QStringList());
        QStringList images = back.images;
        images.sort();
        QStringList expectedImages{redName, blueName};
        expectedImages.sort();
        QCOMPARE(images, expectedImages);
        QCOMPARE(imageFolderFiles(), expectedImages);
        QCOMPARE(readAll(store->resolveImagePath(redName)), red);
        QCOMPARE(readAll(file), fileBytes); // the backup itself is unchanged

        // Written into the empty profile, the library is the one exported.
        DatabaseWriter writer(DatabaseManager::instance());
        QMap<int, int> map;
        QVERIFY2(writer.writeLibrary(back.categories, back.scripts, true, map), qPrintable(writer.lastError()));
        for (const QJsonValue &v : back.phrases)
            addPhrase(v.toObject().value(QLatin1String("content")).toString(),
                      v.toObject().value(QLatin1String("sort_order")).toInt(),
                      v.toObject().value(QLatin1String("cloud_id")).toInt());
        QCOMPARE(libraryText(), before);
        QCOMPARE(sql::column("", QStringLiteral("SELECT content || cloud_id FROM frequent_phrases ORDER BY sort_order")),
                 (QStringList{"你好5", "再见0"}));
        QCOMPARE(back.categories.at(0).toObject().value(QLatin1String("group_name")).toString(), QStringLiteral("售后"));

        QVERIFY(DatabaseManager::instance()->reopenForUser(kUser, QStringLiteral("agent")));
        store->setCurrentUser(kUser, QStringLiteral("agent"));
    }

    void backupExportReplacesAndFailsCleanly()
    {
        const int c = addCategory(QStringLiteral("C"), 0, 1);
        addScript(c, QStringLiteral("t"), QStringLiteral("x"), 1, 0, QString(), QStringLiteral("0123456789abcdef0123456789abcdef.png"));
        const QString file = path(QStringLiteral("twice.tivra"));
        TivraBackupHandler first(DatabaseManager::instance());
        QVERIFY(first.exportBackup({file, {}}).success);
        // A second export to the same path replaces the first; the missing
        // picture is named, not counted.
        addScript(c, QStringLiteral("t2"), QStringLiteral("y"), 2);
        TivraBackupHandler second(DatabaseManager::instance());
        const BackupOperationResult r = second.exportBackup({file, {c}});
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(r.message, QStringLiteral("数据已成功导出：%1（包含0个图片文件）").arg(file));
        QCOMPARE(r.imageCount, 0);
        QCOMPARE(r.errors, QStringList{QStringLiteral("图片文件不存在，未能备份：0123456789abcdef0123456789abcdef.png")});
        QCOMPARE(importBackupFile(file).scripts.size(), 2);
        // A folder that does not exist: failure, and nothing left behind.
        TivraBackupHandler third(DatabaseManager::instance());
        const BackupOperationResult bad = third.exportBackup({path(QStringLiteral("no/such/dir/x.tivra")), {}});
        QVERIFY(!bad.success);
        QVERIFY(bad.message.startsWith(QStringLiteral("无法创建备份文件：")));
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral(".twice*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // An export ended from outside (the program killed) leaves its temporary
    // files beside the backup; the next export into that folder, and the
    // next start for the folders of earlier exports, remove them: only files
    // of the export's own name form, and never those a running export holds.
    void staleExportFilesAreRemoved()
    {
        addCategory(QStringLiteral("C"), 0, 1);
        const QString folder = path(QStringLiteral("stale"));
        QVERIFY(QDir().mkpath(folder));
        const auto at = [&](const QString &name) { return folder + QLatin1Char('/') + name; };
        const auto leaveAt = [](const QString &file, bool old) {
            QVERIFY(writeBytes(file, "x"));
            if (old) {
                QFile written(file);
                QVERIFY(written.open(QIODevice::ReadWrite));
                QVERIFY(written.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                            QFileDevice::FileModificationTime));
            }
        };
        const auto leave = [&](const QString &name, bool old) { leaveAt(at(name), old); };
        // The lock of an export whose process is gone: a real lock file,
        // naming a process that has ended.
        const auto leaveDeadLock = [&](const QString &name) {
            QProcess ended;
            ended.start(QStringLiteral("true"), {});
            QVERIFY(ended.waitForFinished(10000));
            const qint64 deadPid = ended.processId() > 0 ? ended.processId() : 999999;
            QByteArray text;
            {
                QLockFile lock(at(name));
                QVERIFY(lock.tryLock(0));
                text = readAll(at(name));
            }
            text = QByteArray::number(deadPid) + text.mid(text.indexOf('\n'));
            QVERIFY(writeBytes(at(name), text));
        };
        const QString killed = QStringLiteral(".Tivra_a_全部数据.tivra.0123456789ab.part");
        leave(killed, false);
        leave(killed + QStringLiteral("-journal"), false);
        leaveDeadLock(killed + QStringLiteral(".lock"));
        // Left by a version that held no lock, long untouched.
        const QString unlockedOld = QStringLiteral(".older.TIVRA.abcdef012345.part");
        leave(unlockedOld, true);
        leave(unlockedOld + QStringLiteral("-journal"), true);
        // No lock and just written: it may be an export running now.
        const QString unlockedRecent = QStringLiteral(".recent.tivra.111111111111.part");
        leave(unlockedRecent, false);
        // A running export holds its lock.
        const QString running = QStringLiteral(".live.tivra.222222222222.part");
        leave(running, true);
        leave(running + QStringLiteral("-journal"), true);
        QLockFile runningLock(at(running + QStringLiteral(".lock")));
        QVERIFY(runningLock.tryLock(0));
        // Look-alikes that are not an export's temporary files.
        const QStringList strangers = {QStringLiteral(".notes.txt.0123456789ab.part"),
                                       QStringLiteral(".x.tivra.0123456789AB.part"),
                                       QStringLiteral("x.tivra.0123456789ab.part"),
                                       QStringLiteral(".x.tivra.0123456789a.part"),
                                       QStringLiteral(".x.tivra.0123456789ab.part.bak")};
        for (const QString &name : strangers)
            leave(name, true);

        TivraBackupHandler handler(DatabaseManager::instance());
        const BackupOperationResult r = handler.exportBackup({at(QStringLiteral("new.tivra")), {}});
        QVERIFY2(r.success, qPrintable(r.message));
        QStringList expected = strangers;
        expected << running << running + QStringLiteral("-journal") << running + QStringLiteral(".lock")
                 << unlockedRecent << QStringLiteral("new.tivra");
        expected.sort();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);

        // The next start tidies the folders of earlier exports.
        runningLock.unlock();
        QVERIFY(!QFile::exists(at(running + QStringLiteral(".lock"))));
        const QString other = path(QStringLiteral("stale-start"));
        QVERIFY(QDir().mkpath(other));
        TivraBackupHandler earlier(DatabaseManager::instance());
        QVERIFY(earlier.exportBackup({other + QStringLiteral("/b.tivra"), {}}).success);
        const QString killedLater = other + QStringLiteral("/.b.tivra.fedcba987654.part");
        leaveAt(killedLater, true);
        leaveAt(killedLater + QStringLiteral("-journal"), true);
        // Both folders: the files left in the second, and in the first those
        // of the export that held its lock before (no longer held, long
        // untouched).
        QCOMPARE(TivraBackupHandler::removeStaleExportFilesOfEarlierExports(), 2 + 2);
        QCOMPARE(QDir(other).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("b.tivra")});
        QVERIFY(QFile::exists(at(unlockedRecent)));
    }

    void hostileBackups_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("无效的 Tivra 备份文件");
        QTest::newRow("capitalised tables") << QStringList{"CREATE TABLE Categories (id INTEGER)",
                                                           "CREATE TABLE Scripts (id INTEGER)"}
                                            << invalid;
        QTest::newRow("no scripts table") << QStringList{kBackupCategories} << invalid;
        QTest::newRow("required column missing")
            << QStringList{kBackupCategories, QStringLiteral("CREATE TABLE scripts (id INTEGER, category_id INTEGER, "
                                                             "title TEXT)")}
            << "读取话术数据失败：";
        QTest::newRow("other team")
            << QStringList{kBackupCategories, kBackupScripts, kBackupImages,
                           "INSERT INTO categories (id, name, sort_order) VALUES (1, 'a', 1)",
                           "INSERT INTO scripts (id, category_id, title, image_files, team_id) VALUES (1, 1, 't', "
                           "'" + digestName(pngBytes(qRgb(1, 2, 3))) + "', 8)",
                           "INSERT INTO images (file_name, file_data, file_size) VALUES ('"
                               + digestName(pngBytes(qRgb(1, 2, 3))) + "', x'" + pngBytes(qRgb(1, 2, 3)).toHex() + "', 1)"}
            << "导入失败：文件中包含其他团队的数据，无法导入";
    }

    void hostileBackups()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, message);
        clearImageFolder();
        ImportAccount::setSourceForTesting([] { return account(QStringLiteral("team_owner"), 7); });
        const QString file = path(QStringLiteral("hostile.tivra"));
        QVERIFY(makeDatabase(file, statements));
        const QByteArray bytes = readAll(file);
        QJsonArray untouched{QJsonObject{{"keep", 1}}};
        BackupRead r;
        r.scripts = untouched;
        TivraBackupHandler handler(DatabaseManager::instance());
        TivraBackupHandler::ImportOptions options;
        options.filePath = file;
        options.scriptsOut = &r.scripts;
        r.result = handler.importBackup(options);
        QVERIFY(!r.result.success);
        QVERIFY2(r.result.message.startsWith(message), qPrintable(r.result.message));
        QCOMPARE(r.scripts, untouched);
        QCOMPARE(imageFolderFiles(), QStringList());
        QCOMPARE(readAll(file), bytes);
    }

    // Reading a backup runs nothing of the file's own making: a table the
    // import reads that is a view (here one that never ends) or has computed
    // columns refuses the file, naming the table; the import's note goes
    // with a refused import, and stays when it was an unfinished import run
    // again. Whatever a statement of the file is, it stops at the bound.
    void backupTablesMustBePlainTables_data()
    {
        QTest::addColumn<QString>("images");
        QTest::addColumn<QString>("scripts"); // empty: the plain table
        QTest::addColumn<QString>("reason");
        QTest::newRow("endless view") << "CREATE VIEW images AS WITH RECURSIVE r(file_name, file_data) AS (SELECT "
                                         "'a', x'00' UNION ALL SELECT file_name, file_data FROM r) SELECT * FROM r"
                                      << QString() << "“images”是视图，不是数据表";
        QTest::newRow("view in other case") << "CREATE VIEW IMAGES AS SELECT 'a' AS file_name, x'00' AS file_data"
                                            << QString() << "“images”是视图，不是数据表";
        QTest::newRow("computed column") << "CREATE TABLE images (file_name TEXT, file_data BLOB GENERATED ALWAYS AS "
                                            "(zeroblob(1000000000)) VIRTUAL)"
                                         << QString() << "数据表“images”含有计算列";
        // A table the import needs, given as a view: named as such, not
        // taken for a file without it.
        QTest::newRow("scripts as a view")
            << kBackupImages
            << "CREATE VIEW scripts AS SELECT 1 AS id, 1 AS category_id, 't' AS title, '' AS image_files"
            << "“scripts”是视图，不是数据表";
    }

    void backupTablesMustBePlainTables()
    {
        QFETCH(QString, images);
        QFETCH(QString, scripts);
        QFETCH(QString, reason);
        clearImageFolder();
        ImportAccount::setSourceForTesting([] { return account(QStringLiteral("personal"), 0); });
        const QString file = path(QStringLiteral("endless.tivra"));
        const QString picture = digestName(pngBytes(qRgb(1, 2, 3)));
        QStringList statements{kBackupCategories, scripts.isEmpty() ? kBackupScripts : scripts,
                               images, "INSERT INTO categories (id, name, sort_order) VALUES (1, 'a', 1)"};
        if (scripts.isEmpty())
            statements << "INSERT INTO scripts (id, category_id, title, image_files) VALUES (1, 1, 't', '" + picture + "')";
        QVERIFY(makeDatabase(file, statements));
        const QString note = ImportRunRecord::pathFor(DatabaseManager::instance());
        for (const bool unfinished : {false, true}) {
            QFile::remove(note);
            const QByteArray noteBytes = QJsonDocument(QJsonObject{{"file", file}, {"categories_total", 1}}).toJson();
            if (unfinished)
                QVERIFY(writeBytes(note, noteBytes));
            const auto result = engine()->importData({file, true}, nullptr);
            QVERIFY(!result.success);
            QVERIFY2(result.message.startsWith(QStringLiteral("无效的 Tivra 备份文件：") + reason), qPrintable(result.message));
            ImportRunRecord::waitForDisk();
            QCOMPARE(QFile::exists(note), unfinished);
            if (unfinished)
                QCOMPARE(readAll(note), noteBytes);
        }
        QFile::remove(note);
        QCOMPARE(imageFolderFiles(), QStringList());
        QCOMPARE(localCounts(), QStringLiteral("0/0/0/0"));

        // The bound itself: a statement of a file that would never end stops.
        QVERIFY(filedb::openReadOnly(QStringLiteral("bounded"), file));
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bounded"), false);
            QSqlQuery q(db);
            QVERIFY(!q.exec(QStringLiteral(
                "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT count(*) FROM r")));
            QCOMPARE(filedb::errorText(db, q.lastError()),
                     QStringLiteral("读取文件的运算量超出上限，已停止（文件中的查询可能永远不会结束）"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bounded"));
    }

    // Picture files that a restore cut off left beside their names are
    // removed at the next restore's placement and at the next start; other
    // files of the folder stay.
    void leftoverPicturePartsAreRemoved_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("next placement") << false;
        QTest::newRow("next start") << true;
    }

    void leftoverPicturePartsAreRemoved()
    {
        QFETCH(bool, atStart);
        clearImageFolder();
        ImageFileManager *store = ImageFileManager::instance();
        const QString kept = digestName(pngBytes(qRgb(7, 7, 7)));
        QVERIFY(store->saveImageWithOriginalName(pngBytes(qRgb(7, 7, 7)), kept));
        const QDir folder(store->getImageDirectory());
        const QStringList leftovers{digestName(pngBytes(qRgb(1, 1, 1))) + QStringLiteral(".0.part"),
                                    digestName(pngBytes(qRgb(2, 2, 2)), QStringLiteral("jpg")) + QStringLiteral(".17.part")};
        for (const QString &name : leftovers)
            QVERIFY(writeBytes(folder.filePath(name), "cut off"));
        QVERIFY(writeBytes(folder.filePath(QStringLiteral("notes.part")), "not a picture's"));
        if (atStart) {
            store->setCurrentUser(0);
            store->setCurrentUser(kUser, QStringLiteral("agent"));
        } else {
            const QByteArray bytes = pngBytes(qRgb(3, 3, 3));
            store->beginSaveBatch();
            QVERIFY(store->saveImageWithOriginalName(bytes, digestName(bytes)));
            QCOMPARE(store->endSaveBatch(), QStringList());
        }
        QStringList expected{kept, QStringLiteral("notes.part")};
        if (!atStart)
            expected << digestName(pngBytes(qRgb(3, 3, 3)));
        expected.sort();
        QCOMPARE(imageFolderFiles(), expected);
        QFile::remove(folder.filePath(QStringLiteral("notes.part")));
    }

    void damagedBackupFiles()
    {
        clearImageFolder();
        const int c = addCategory(QStringLiteral("C"), 0, 1);
        for (int i = 0; i < 300; ++i)
            addScript(c, QStringLiteral("标题%1").arg(i), QString(200, QChar(0x4E00 + i)), i);
        const QString full = path(QStringLiteral("full.tivra"));
        TivraBackupHandler handler(DatabaseManager::instance());
        QVERIFY(handler.exportBackup({full, {}}).success);
        const QByteArray bytes = readAll(full);
        const QStringList refused = {QStringLiteral("无效的 Tivra 备份文件"), QStringLiteral("备份文件已损坏"),
                                     QStringLiteral("读取")};
        for (qsizetype cut : {qsizetype(0), qsizetype(100), bytes.size() / 2, bytes.size() - 4096}) {
            const QString file = path(QStringLiteral("cut.tivra"));
            QVERIFY(writeBytes(file, bytes.left(cut)));
            const BackupRead r = importBackupFile(file);
            QVERIFY2(!r.result.success, qPrintable(QString::number(cut)));
            bool known = false;
            for (const QString &m : refused)
                known |= r.result.message.startsWith(m);
            QVERIFY2(known, qPrintable(r.result.message));
            QCOMPARE(readAll(file), bytes.left(cut));
        }
        QVERIFY(writeBytes(path(QStringLiteral("text.tivra")), "categories scripts"));
        QCOMPARE(importBackupFile(path(QStringLiteral("text.tivra"))).result.message, QStringLiteral("无效的 Tivra 备份文件"));
        QCOMPARE(importBackupFile(path(QStringLiteral("absent.tivra"))).result.message, QStringLiteral("无效的 Tivra 备份文件"));
        QVERIFY(!QFile::exists(path(QStringLiteral("absent.tivra")))); // not created by the check
        QCOMPARE(imageFolderFiles(), QStringList());
    }

    void hostileBackupPictures()
    {
        clearImageFolder();
        const QByteArray good = pngBytes(qRgb(10, 20, 30));
        const QByteArray other = pngBytes(qRgb(40, 50, 60));
        const QString goodName = digestName(good);
        const QString wrongName = QStringLiteral("00000000000000000000000000000000.png"); // bytes of `other`
        const QString garbageName = digestName("not a picture");
        const QString hugeName = QStringLiteral("11111111111111111111111111111111.png");
        const QString outside = m_dir.filePath(QStringLiteral("escaped.png"));
        const QString traversal = QStringLiteral("../../escaped2.png");
        const QString images = goodName + '|' + wrongName + '|' + garbageName + '|' + hugeName + '|' + outside + '|'
                               + traversal + "|22222222222222222222222222222222.png| " + goodName + " ||";
        const QString json = QStringLiteral("[{\"type\":2,\"value\":\"%1\"},{\"type\":2,\"value\":\"%2\"},"
                                            "{\"type\":2,\"value\":\"%3\"},{\"type\":1,\"value\":\"t\"}]")
                                 .arg(wrongName, outside, garbageName);
        QVERIFY(makeDatabase(
            path(QStringLiteral("pictures.tivra")),
            {kBackupCategories, kBackupScripts, kBackupImages,
             "INSERT INTO categories (id, name, sort_order) VALUES (1, 'a', 1)",
             "INSERT INTO scripts (id, category_id, title, image_files, json_data, attachment_file) VALUES (1, 1, 't', "
             "?, ?, '/etc/passwd')",
             "INSERT INTO scripts (id, category_id, title, attachment_file) VALUES (2, 1, 't2', 'price.pdf')",
             "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)",
             "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)",
             "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)",
             "INSERT INTO images (file_name, file_data, file_size) VALUES (?, zeroblob(21 * 1024 * 1024), 0)",
             "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)",
             "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)"},
            {{}, {}, {}, {}, {images, json}, {}, {goodName, good}, {wrongName, other},
             {garbageName, QByteArray("not a picture")}, {hugeName}, {outside, good}, {traversal, good}}));
        const BackupRead r = importBackupFile(path(QStringLiteral("pictures.tivra")));
        QVERIFY2(r.result.success, qPrintable(r.result.message));
        const QString otherName = digestName(other);
        QCOMPARE(r.result.imageCount, 2);
        QStringList restored = r.images;
        restored.sort();
        QStringList expected{goodName, otherName};
        expected.sort();
        QCOMPARE(restored, expected);
        QCOMPARE(imageFolderFiles(), expected);
        QVERIFY(!QFile::exists(outside));
        QVERIFY(!QFile::exists(QDir(ImageFileManager::instance()->getImageDirectory()).filePath(traversal)));
        const QJsonObject s = r.scripts.at(0).toObject();
        QCOMPARE(s.value(QLatin1String("image_files")).toString(),
                 goodName + '|' + otherName + "|22222222222222222222222222222222.png|" + goodName);
        const QString rewritten = s.value(QLatin1String("json_data")).toString();
        QVERIFY2(rewritten.contains(otherName) && !rewritten.contains(wrongName) && !rewritten.contains(outside)
                     && !rewritten.contains(garbageName),
                 qPrintable(rewritten));
        QCOMPARE(s.value(QLatin1String("attachment_file")).toString(), QString());
        QCOMPARE(r.scripts.at(1).toObject().value(QLatin1String("attachment_file")).toString(), QStringLiteral("price.pdf"));
        const QString errors = r.result.errors.join('\n');
        // A refused picture is told with the script that shows it
        // (category/title): its name alone says nothing to the user.
        for (const QString &needle : {QStringLiteral("已拒绝不合法的图片名：") + outside + QStringLiteral("（话术：a/t）"),
                                      QStringLiteral("已拒绝不合法的图片名：") + traversal + QStringLiteral("（话术：a/t）"),
                                      QStringLiteral("无法识别的图片，已跳过：") + garbageName + QStringLiteral("（话术：a/t）"),
                                      QStringLiteral("图片过大，已跳过：") + hugeName + QStringLiteral("（话术：a/t）"),
                                      QStringLiteral("已拒绝附件路径：/etc/passwd")})
            QVERIFY2(errors.contains(needle), qPrintable(errors));
    }

    // Restored pictures reach the disk one by one, each before it takes its
    // name, and then the folder's entries; nothing else is flushed.
    void restoredPicturesAreFlushed()
    {
        clearImageFolder();
        const QByteArray red = pngBytes(qRgb(200, 0, 0));
        const QByteArray blue = pngBytes(qRgb(0, 0, 200));
        QVERIFY(makeDatabase(path(QStringLiteral("flushed.tivra")),
                             {kBackupCategories, kBackupScripts, kBackupImages,
                              "INSERT INTO categories (id, name, sort_order) VALUES (1, 'a', 1)",
                              "INSERT INTO scripts (id, category_id, title, image_files) VALUES (1, 1, 't', ?)",
                              "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)",
                              "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)"},
                             {{}, {}, {}, {}, {digestName(red) + '|' + digestName(blue)}, {digestName(red), red},
                              {digestName(blue), blue}}));
        QStringList flushed;
        ImageFileManager::setFlushObserverForTesting([&flushed](const QString &file) { flushed << file; });
        const BackupRead r = importBackupFile(path(QStringLiteral("flushed.tivra")));
        ImageFileManager::setFlushObserverForTesting({});
        QVERIFY2(r.result.success, qPrintable(r.result.message));
        QCOMPARE(r.result.imageCount, 2);
        const QDir folder(ImageFileManager::instance()->getImageDirectory());
        QStringList expected{folder.absoluteFilePath(digestName(red)), folder.absoluteFilePath(digestName(blue))};
        QCOMPARE(flushed.size(), 3);
        QStringList files = flushed.mid(0, 2);
        for (QString &file : files)
            file.remove(QRegularExpression(QStringLiteral("\\.\\d+\\.part$")));
        files.sort();
        expected.sort();
        QCOMPARE(files, expected);
        QCOMPARE(flushed.last(), folder.absolutePath());
    }

    // A restore writes every picture off the GUI thread, restores every one
    // it can and tells the one it could not write (a full disk), which no
    // script then names.
    void restoreWritesPicturesOffTheWindow()
    {
        clearImageFolder();
        const QByteArray red = pngBytes(qRgb(200, 0, 0));
        const QByteArray blue = pngBytes(qRgb(0, 0, 200));
        QImage noise(320, 320, QImage::Format_RGB32);
        QRandomGenerator rng(3);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, rng.generate() | 0xff000000u);
        QByteArray big;
        QBuffer buffer(&big);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && noise.save(&buffer, "PNG"));
        constexpr rlim_t kRoom = 64 * 1024;
        QVERIFY(big.size() > qsizetype(kRoom));
        QVERIFY(makeDatabase(path(QStringLiteral("offwindow.tivra")),
                             {kBackupCategories, kBackupScripts, kBackupImages,
                              "INSERT INTO categories (id, name, sort_order) VALUES (1, 'a', 1)",
                              "INSERT INTO scripts (id, category_id, title, image_files) VALUES (1, 1, 't', ?)",
                              "INSERT INTO scripts (id, category_id, title, image_files) VALUES (2, 1, 't2', ?)",
                              "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)",
                              "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)",
                              "INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, 0)"},
                             {{}, {}, {}, {}, {digestName(red) + '|' + digestName(big)}, {digestName(blue)},
                              {digestName(red), red}, {digestName(big), big}, {digestName(blue), blue}}));
        QMutex mutex;
        QStringList written;
        bool onGuiThread = false;
        ImageFileManager::setWriteObserverForTesting([&](const QString &target) {
            QMutexLocker lock(&mutex);
            written << QFileInfo(target).fileName();
            onGuiThread = onGuiThread || QThread::currentThread() == qApp->thread();
        });
        BackupRead r;
        {
            tivra::test::FullDisk full{kRoom};
            QVERIFY(full.isActive());
            r = importBackupFile(path(QStringLiteral("offwindow.tivra")));
        }
        ImageFileManager::setWriteObserverForTesting({});
        QVERIFY2(r.result.success, qPrintable(r.result.message));
        written.sort();
        QStringList all{digestName(red), digestName(big), digestName(blue)};
        all.sort();
        QCOMPARE(written, all);   // the big one was tried too
        QVERIFY(!onGuiThread);
        QStringList expected{digestName(red), digestName(blue)};
        expected.sort();
        QCOMPARE(r.result.imageCount, 2);
        QStringList images = r.images;
        images.sort();
        QCOMPARE(images, expected);
        QCOMPARE(imageFolderFiles(), expected);
        const QString errors = r.result.errors.join('\n');
        QVERIFY2(errors.contains(QStringLiteral("无法保存图片，已跳过：") + digestName(big) + QStringLiteral("（话术：a/t）")),
                 qPrintable(errors));
        QCOMPARE(r.scripts.at(0).toObject().value(QLatin1String("image_files")).toString(), digestName(red));
        QCOMPARE(r.scripts.at(1).toObject().value(QLatin1String("image_files")).toString(), digestName(blue));
    }

    void oldBackupDefaults()
    {
        ImportAccount::setSourceForTesting([] { return account(QStringLiteral("team_member"), 7); });
        QVERIFY(makeDatabase(path(QStringLiteral("old.tivra")),
                             {kBackupCategories,
                              QStringLiteral("CREATE TABLE scripts (id INTEGER PRIMARY KEY, category_id INTEGER, title "
                                             "TEXT, plain_content TEXT, json_data TEXT, image_files TEXT, color TEXT, "
                                             "sort_order INTEGER, item_type INTEGER, hotkey TEXT, match_keywords TEXT, "
                                             "created_at TEXT, updated_at TEXT, cloud_id INTEGER, cloud_category_id "
                                             "INTEGER, team_id INTEGER)"),
                              "INSERT INTO categories (id, name, sort_order, cloud_id) VALUES (3, 'a', 1, NULL)",
                              "INSERT INTO scripts (id, category_id, title, team_id) VALUES (1, 3, 't', 7)"}));
        const BackupRead r = importBackupFile(path(QStringLiteral("old.tivra")));
        QVERIFY2(r.result.success, qPrintable(r.result.message));
        QCOMPARE(r.result.message, QStringLiteral("已解析 1 个分类，1 个话术"));
        const QJsonObject c = r.categories.at(0).toObject();
        QCOMPARE(c.value(QLatin1String("product")).toString(), QStringLiteral("tivra"));
        QCOMPARE(c.value(QLatin1String("group_name")).toString(), QString());
        QCOMPARE(c.value(QLatin1String("group_cloud_id")).toInt(), 0);
        QCOMPARE(c.value(QLatin1String("cloud_id")).toInt(), 0);
        QVERIFY(c.value(QLatin1String("team_id")).isNull());
        const QJsonObject s = r.scripts.at(0).toObject();
        QCOMPARE(s.value(QLatin1String("text_color")).toString(), QString());
        QCOMPARE(s.value(QLatin1String("attachment_file")).toString(), QString());
        QVERIFY(s.value(QLatin1String("team_id")).isNull()); // a member's import carries no team
    }


    // A restore hands the scripts on in the file's order (category, sort
    // order, id) whatever the table's own order, and keeps every row where
    // the table has no usable row ids.
    void backupScriptOrder_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("row ids") << kBackupScripts;
        QTest::newRow("without row ids") << QString(kBackupScripts + QStringLiteral(" WITHOUT ROWID"));
        QTest::newRow("a column named rowid")
            << QString(kBackupScripts).replace(QStringLiteral("team_id INTEGER NULL"),
                                               QStringLiteral("team_id INTEGER NULL, rowid INTEGER DEFAULT 7"));
    }

    void backupScriptOrder()
    {
        QFETCH(QString, table);
        QVERIFY(makeDatabase(path(QStringLiteral("order.tivra")),
                             {kBackupCategories, table,
                              "INSERT INTO categories (id, name, sort_order) VALUES (1, 'a', 1), (2, 'b', 2)",
                              "INSERT INTO scripts (id, category_id, title, sort_order) VALUES (5, 2, 'd', 1), "
                              "(2, 1, 'b', 2), (9, 1, 'a', 1), (3, 2, 'c', 1), (4, 1, 'e', 3)"}));
        const BackupRead r = importBackupFile(path(QStringLiteral("order.tivra")));
        QVERIFY2(r.result.success, qPrintable(r.result.message));
        QStringList titles;
        for (const QJsonValue &v : r.scripts)
            titles << v.toObject().value(QLatin1String("title")).toString();
        QCOMPARE(titles, (QStringList{"a", "b", "e", "c", "d"}));
    }

    // ============================================================ foreign library

    void foreignFileValidation_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<bool>("valid");
        const QString cls = QStringLiteral("CREATE TABLE word_class (id INTEGER, sign TEXT, label TEXT, position INTEGER, "
                                           "username TEXT, ParentSign TEXT, IsGroup INTEGER)");
        const QString list = QStringLiteral(
            "CREATE TABLE word_list (id INTEGER, parentSign TEXT, sign TEXT, label TEXT, jsonValue TEXT, texts TEXT, "
            "images TEXT, position INTEGER, username TEXT, keycode TEXT, txtSp TEXT, txtQp TEXT, bgColor TEXT, type "
            "INTEGER)");
        QTest::newRow("complete, no pictures") << QStringList{cls, list} << true;
        QTest::newRow("no word_list") << QStringList{cls} << false;
        QTest::newRow("column in other case") << QStringList{"CREATE TABLE word_class (ID INTEGER, Label TEXT)", list}
                                              << false;
        QTest::newRow("required only") << QStringList{"CREATE TABLE word_class (id INTEGER, label TEXT)",
                                                      "CREATE TABLE word_list (id INTEGER, parentSign TEXT, label TEXT)"}
                                       << true;
    }

    void foreignFileValidation()
    {
        QFETCH(QStringList, statements);
        QFETCH(bool, valid);
        const QString file = path(QStringLiteral("valid.ebf"));
        QVERIFY(makeDatabase(file, statements));
        QCOMPARE(EbfImporter::validateEbfFile(file), valid);
        QVERIFY(writeBytes(path(QStringLiteral("text.ebf")), "word_class word_list"));
        QVERIFY(!EbfImporter::validateEbfFile(path(QStringLiteral("text.ebf"))));
        QVERIFY(!EbfImporter::validateEbfFile(path(QStringLiteral("none.ebf"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("none.ebf"))));
    }

    void foreignLibraryImport()
    {
        clearImageFolder();
        const int group = addGroup(QStringLiteral("默认分组"), 1);
        addCategory(QStringLiteral("existing"), group, 12);
        const QByteArray png = pngBytes(qRgb(200, 100, 50), 8);
        const QString json = QStringLiteral("[{\"type\":1,\"value\":\"您好\"},{\"type\":2,\"value\":\"../../pic1.png\"},"
                                            "{\"type\":1,\"value\":\"pic1 在文字里\"},{\"type\":2,\"value\":\"bad\"}]");
        const QString file = path(QStringLiteral("library.ebf"));
        QVERIFY(makeDatabase(
            file,
            {"CREATE TABLE word_class (id INTEGER, sign TEXT, label TEXT, position INTEGER, username TEXT, ParentSign "
             "TEXT, IsGroup INTEGER)",
             "CREATE TABLE word_list (id INTEGER, parentSign TEXT, sign TEXT, label TEXT, jsonValue TEXT, texts TEXT, "
             "images TEXT, position INTEGER, username TEXT, keycode TEXT, txtSp TEXT, txtQp TEXT, bgColor TEXT, type "
             "INTEGER)",
             "CREATE TABLE word_image (id INTEGER, filename TEXT, base64 TEXT)",
             "INSERT INTO word_class (id, sign, label, position) VALUES (1, 'A', '售后', 3), (2, 'B', '物流', 0)",
             "INSERT INTO word_list (id, parentSign, label, jsonValue, texts, keycode, bgColor, position) VALUES "
             "(1, 'A', '图文', ?, '', 'F1', '0', 1), (2, 'Z', '无主', '', '纯文本', '', '#ff0000', 2), "
             "(3, 'B', '空', '', '', '', '', 1)",
             "INSERT INTO word_image (id, filename, base64) VALUES (1, '../../pic1.png', ?), (2, 'bad', ?)"},
            {{}, {}, {}, {}, {json}, {QString::fromLatin1(png.toBase64()), QString::fromLatin1(QByteArray("junk").toBase64())}}));
        const QByteArray bytes = readAll(file);
        EbfImporter importer(DatabaseManager::instance());
        QList<int> progress;
        importer.setProgressCallback([&](int current, int, const QString &) { progress << current; });
        QJsonArray cloudCategories;
        QJsonArray cloudScripts;
        QStringList imageFiles;
        EbfImportOptions options{file, false, &cloudCategories, &cloudScripts, &imageFiles};
        const EbfImportResult r = importer.importEbfFile(options);
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(r.message, QStringLiteral("成功导入 2 个分类、3 个话术"));
        QCOMPARE(progress, (QList<int>{0, 5, 15, 10, 15, 18, 25, 35, 50}));
        QCOMPARE(importer.refusedImages(), 1);
        QCOMPARE(r.errors, QStringList{QStringLiteral("无法识别的图片，已跳过：bad")});
        QCOMPARE(readAll(file), bytes);
        // Merged after the existing categories; scripts of an unknown
        // category go to the first one.
        QCOMPARE(sql::column("", QStringLiteral("SELECT name || ':' || sort_order FROM categories ORDER BY id")),
                 (QStringList{"existing:12", "物流:13", "售后:15"}));
        QCOMPARE(imageFiles.size(), 1);
        QCOMPARE(imageFolderFiles(), imageFiles);
        const QString stored = imageFiles.at(0);
        // A reference is only a key: the picture lands in the images folder
        // under the name of its bytes, never at the path it names.
        QVERIFY(ImageFileManager::isStoredImageName(stored));
        QVERIFY(!QFile::exists(QDir(ImageFileManager::instance()->getImageDirectory()).filePath(QStringLiteral("../../pic1.png"))));
        QCOMPARE(sql::column("", QStringLiteral("SELECT title || '|' || plain_content || '|' || image_files || '|' || "
                                                "color || '|' || hotkey || '|' || sort_order FROM scripts ORDER BY id")),
                 (QStringList{"图文|您好pic1 在文字里|" + stored + "||F1|1", "空|无内容||||1", "无主|纯文本||#ff0000||2"}));
        const QString storedJson = sql::scalar(QStringLiteral("SELECT json_data FROM scripts WHERE title = '图文'")).toString();
        QCOMPARE(storedJson, QStringLiteral("[{\"type\":1,\"value\":\"您好\"},{\"type\":2,\"value\":\"%1\"},{\"type\":1,"
                                            "\"value\":\"pic1 在文字里\"}]")
                                 .arg(stored));
        QCOMPARE(cloudCategories.size(), 2);
        QCOMPARE(cloudScripts.size(), 3);

        // Replacing: a write that fails leaves the library as it was.
        const QStringList before = libraryText();
        sql::exec("trigger", QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON scripts BEGIN SELECT "
                                            "RAISE(ABORT, 'refused'); END"));
        EbfImporter again(DatabaseManager::instance());
        const EbfImportResult failed = again.importEbfFile({file, true, nullptr, nullptr, nullptr});
        sql::exec("trigger", QStringLiteral("DROP TRIGGER refuse"));
        QVERIFY(!failed.success);
        QVERIFY2(failed.message.startsWith(QStringLiteral("写入数据失败: ")), qPrintable(failed.message));
        QCOMPARE(libraryText(), before);
        QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toInt(), 3);
        const EbfImportResult replaced = again.importEbfFile({file, true, nullptr, nullptr, nullptr});
        QVERIFY(replaced.success);
        QCOMPARE(sql::column("", QStringLiteral("SELECT name FROM categories ORDER BY id")), (QStringList{"物流", "售后"}));
        QCOMPARE(importer.importEbfFile({path(QStringLiteral("none.ebf")), true, nullptr, nullptr, nullptr}).message,
                 QStringLiteral("EBF文件验证失败"));
        QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM scripts")).toInt(), 3);
    }


    // ============================================================ export entry

    void exportEntry_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("signals_"); // what the running sync reports
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        const QString cancelled = QStringLiteral("云端同步失败，已取消导出，请稍后重试");
        const QString done = QStringLiteral("导出了 1 个分类，2 个话术，1 条常用短语");
        QTest::newRow("logged out, backup") << false << "" << 0 << true << done;
        QTest::newRow("logged out, workbook") << false << "" << 1 << true << done;
        QTest::newRow("sync completes") << true << "completed" << 0 << true << done;
        QTest::newRow("failure then completion") << true << "failed,completed" << 1 << false
                                                 << cancelled + QStringLiteral("\n原因：网络异常");
        QTest::newRow("sync never ends") << true << "" << 0 << false
                                         << cancelled + QStringLiteral("\n原因：云端同步没有在限定时间内结束");
        QTest::newRow("unknown format") << false << "" << 2 << false << "";
    }

    void exportEntry()
    {
        QFETCH(bool, loggedIn);
        QFETCH(QString, signals_);
        QFETCH(int, format);
        QFETCH(bool, success);
        QFETCH(QString, message);
        if (format == 1)
            REQUIRE_XLSX_WRITER();
        if (loggedIn)
            ImportAccount::setSourceForTesting([] { return account(QStringLiteral("personal"), 0); });
        const int c = addCategory(QStringLiteral("C"), 0, 1);
        addScript(c, QStringLiteral("a"), QStringLiteral("x"), 1);
        addScript(c, QStringLiteral("b"), QStringLiteral("y"), 2);
        addPhrase(QStringLiteral("p"), 1);
        RunningSync sync;
        LibraryExporter exporter(DatabaseManager::instance());
        exporter.setSyncServiceFinder([&] { return static_cast<SyncService *>(&sync); });
        exporter.setSyncTimeoutMs(signals_.isEmpty() ? 1 : 60000);
        QTimer::singleShot(0, &sync, [&] {
            for (const QString &s : signals_.split(',', Qt::SkipEmptyParts)) {
                if (s == QLatin1String("failed"))
                    emit sync.fullSyncFailed(QStringLiteral("网络异常"));
                else
                    emit sync.fullSyncCompleted();
            }
        });
        QSignalSpy completed(&exporter, &LibraryExporter::operationCompleted);
        const QString file = path(QStringLiteral("entry-%1.%2").arg(QTest::currentDataTag()).arg(format == 1 ? "xlsx" : "tivra"));
        const LibraryExporter::Result r = exporter.exportData({format, {}, file}, nullptr);
        QCOMPARE(r.success, success);
        QCOMPARE(r.message, message);
        QCOMPARE(completed.size(), 1);
        QCOMPARE(QFile::exists(file), success);
        if (success) {
            QCOMPARE(r.categories, 1);
            QCOMPARE(r.scripts, 2);
        }
        QCOMPARE(QApplication::topLevelWidgets().size() <= 1, true); // the progress box is gone (or going)
    }

    // Text a spreadsheet would evaluate leaves a CSV export as text (a
    // spreadsheet's CSV reader sees the apostrophe first), and our own
    // import gives every text back as it was.
    void csvExportIsFormulaSafe()
    {
        if (!m_python)
            TIVRA_CANNOT_RUN("python3-openpyxl is not installed: the outside reading of the CSV file is skipped");
        const QStringList risky{"=HYPERLINK(\"http://evil.test\",\"点我\")", "+86 10 1234", "-折扣", "@SUM(A1:A9)",
                                "'=已带引号"};
        const int group = addGroup(QStringLiteral("=组"), 1);
        const int c = addCategory(QStringLiteral("@分类"), group, 1);
        for (int i = 0; i < risky.size(); ++i)
            addScript(c, i == 0 ? QStringLiteral("-标题") : QStringLiteral("t%1").arg(i), risky.at(i), i + 1, 0,
                      i == 1 ? QStringLiteral("=关键词") : QString());
        addPhrase(QStringLiteral("=短语"), 1);
        const QString file = path(QStringLiteral("safe.csv"));
        XLSXImporter exporter(DatabaseManager::instance());
        QVERIFY(exporter.exportToXLSX({file, {}}).success);

        QByteArray out;
        QVERIFY(runPython(QStringLiteral("import csv, json, sys\n"
                                         "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))\n"
                                         "print(json.dumps([c for r in rows for c in r], ensure_ascii=False))\n"),
                          {file}, &out));
        const QStringList cells = jsonStrings(QJsonDocument::fromJson(out).array());
        QVERIFY(cells.contains(QStringLiteral("'=HYPERLINK(\"http://evil.test\",\"点我\")")));
        for (const QString &cell : cells)
            QVERIFY2(!QStringLiteral("=+-@").contains(cell.left(1)) || cell.isEmpty(), qPrintable(cell));

        const Parsed p = parseFile(file);
        QVERIFY2(p.info.success, qPrintable(p.info.message));
        QStringList contents;
        for (const QJsonValue &v : p.scripts)
            contents << v.toObject().value(QLatin1String("plain_content")).toString();
        QCOMPARE(contents, risky);
        QCOMPARE(p.scripts.at(0).toObject().value(QLatin1String("title")).toString(), QStringLiteral("-标题"));
        QCOMPARE(p.scripts.at(1).toObject().value(QLatin1String("match_keywords")).toString(), QStringLiteral("=关键词"));
        QCOMPARE(p.categories.at(0).toObject().value(QLatin1String("name")).toString(), QStringLiteral("@分类"));
        QCOMPARE(p.categories.at(0).toObject().value(QLatin1String("group_name")).toString(), QStringLiteral("=组"));
        QCOMPARE(texts(p.phrases, phraseText), QStringList{"=短语|1|0"});
    }

    // A text longer than an xlsx cell holds (counted in UTF-16 units, as the
    // format counts) leaves out its script or phrase, named in the report;
    // the rest of the library is exported. From the page, as the user meets it.
    void overlongCellsAreLeftOutAndNamed()
    {
        REQUIRE_XLSX_WRITER();
        const int c = addCategory(QStringLiteral("长文"), 0, 1);
        addScript(c, QStringLiteral("短"), QStringLiteral("普通"), 1);
        addScript(c, QStringLiteral("刚好"), QString(XLSXImporter::kMaxCellChars, QLatin1Char('y')), 2);
        addScript(c, QStringLiteral("太长"), QString(XLSXImporter::kMaxCellChars + 1, QLatin1Char('x')), 3);
        QString emoji;
        for (int i = 0; i < 16384; ++i)
            emoji += QStringLiteral("😀");   // 16,384 characters, 32,768 UTF-16 units
        addScript(c, QStringLiteral("表情"), emoji, 4);
        addPhrase(QStringLiteral("好的"), 1);
        addPhrase(QString(40000, QLatin1Char('p')), 2);

        ImportExportPage page;
        page.setShowResultBoxes(false);
        page.setReadOnlyCheck([] { return false; });
        page.setCategoryChooser([c](const QJsonArray &, QList<int> *chosen) {
            *chosen = {c};
            return true;
        });
        const QString file = path(QStringLiteral("long.xlsx"));
        page.setFileChooser([&](bool, const QString &, const QString &, const QString &) { return file; });
        page.exportWorkbookButton()->click();

        QCOMPARE(page.lastTitle(), QStringLiteral("导出完成，部分内容未导出"));
        const QString report = page.lastMessage();
        QVERIFY2(report.startsWith(QStringLiteral("导出了 1 个分类，2 个话术，1 条常用短语\n文件已保存到：%1")
                                       .arg(QDir::toNativeSeparators(file))),
                 qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("以下 3 项未导出：")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("话术“太长”（分类“长文”）的“话术内容”有 32768 个字符")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("话术“表情”（分类“长文”）的“话术内容”有 32768 个字符")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("常用短语“%1…”有 40000 个字符").arg(QString(20, QLatin1Char('p')))),
                 qPrintable(report));

        if (!m_python)
            TIVRA_CANNOT_RUN("python3-openpyxl is not installed: the outside check of the export is skipped");
        const QStringList cells = jsonStrings(dumpWorkbook(file).value(QLatin1String("cells")));
        QVERIFY(cells.contains(QStringLiteral("话术数据!C2=s:短")));
        QVERIFY(cells.contains(QStringLiteral("话术数据!C3=s:刚好")));
        QVERIFY(cells.contains(QStringLiteral("话术数据!D3=s:") + QString(XLSXImporter::kMaxCellChars, QLatin1Char('y'))));
        QCOMPARE(cells.filter(QRegularExpression(QStringLiteral("^话术数据!C4="))).size(), 0);
        QVERIFY(cells.contains(QStringLiteral("常用短语!A2=s:好的")));
        QCOMPARE(cells.filter(QRegularExpression(QStringLiteral("^常用短语!A3="))).size(), 0);
    }

    // After an export the page says where the file went and, when something
    // could not go into it, what; a plain success says so too.
    void exportReportsWhereAndWhatWasLeftOut()
    {
        const int c = addCategory(QStringLiteral("图"), 0, 1);
        const QString missing = QStringLiteral("0123456789abcdef0123456789abcdef.png");
        addScript(c, QStringLiteral("带图"), QStringLiteral("看图"), 1, 0, QString(), missing + QLatin1Char('|'));
        ImportExportPage page;
        page.setShowResultBoxes(false);
        page.setReadOnlyCheck([] { return false; });
        QString next = path(QStringLiteral("report"));
        page.setFileChooser([&](bool, const QString &, const QString &, const QString &) { return next; });

        page.exportBackupButton()->click();
        const QString backup = path(QStringLiteral("report.tivra"));
        QVERIFY(TivraBackupHandler::validateBackupFile(backup));
        QCOMPARE(page.lastTitle(), QStringLiteral("导出完成，部分内容未导出"));
        QCOMPARE(page.lastMessage(), QStringLiteral("导出了 1 个分类，1 个话术，0 条常用短语\n文件已保存到：%1\n\n"
                                                    "以下 1 项未导出：\n图片文件不存在，未能备份：%2")
                                         .arg(QDir::toNativeSeparators(backup), missing));

        next = path(QStringLiteral("report.csv"));
        page.setCategoryChooser([c](const QJsonArray &, QList<int> *chosen) {
            *chosen = {c};
            return true;
        });
        page.exportWorkbookButton()->click();
        QCOMPARE(page.lastTitle(), QStringLiteral("导出完成"));
        QCOMPARE(page.lastMessage(), QStringLiteral("导出了 1 个分类，1 个话术，0 条常用短语\n文件已保存到：%1")
                                         .arg(QDir::toNativeSeparators(next)));
    }

    // A failed export (here the sync before it failed) is told in a box over
    // the settings window that stays until the user closes it, with the
    // reason; no file is written.
    void failedExportIsToldInABox_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::newRow("backup file") << true;
        QTest::newRow("workbook") << false;
    }

    void failedExportIsToldInABox()
    {
        QFETCH(bool, backup);
        ImportAccount::setSourceForTesting([] { return account(QStringLiteral("personal"), 0); });
        const int c = addCategory(QStringLiteral("C"), 0, 1);
        addScript(c, QStringLiteral("a"), QStringLiteral("x"), 1);
        RunningSync sync;
        QWidget settings;
        auto *page = new ImportExportPage(&settings);
        settings.show();
        page->setReadOnlyCheck([] { return false; });
        page->setSyncServiceFinder([&] { return static_cast<SyncService *>(&sync); });
        page->setCategoryChooser([c](const QJsonArray &, QList<int> *chosen) {
            *chosen = {c};
            return true;
        });
        const QString file = path(backup ? QStringLiteral("failed.tivra") : QStringLiteral("failed.csv"));
        QFile::remove(file);
        page->setFileChooser([&](bool, const QString &, const QString &, const QString &) { return file; });
        QTimer::singleShot(0, &sync, [&] { emit sync.fullSyncFailed(QStringLiteral("网络异常")); });
        QStringList told;
        const auto answering = whenBoxShown([&](CustomMessageBox *box) {
            if (box->windowTitle() == QStringLiteral("导出中..."))
                return; // the export's progress
            told << box->windowTitle() << box->text();
            QCOMPARE(box->parentWidget(), &settings);
            QCOMPARE(box->type(), int(CustomMessageBox::Warning));
            boxButton(box, QMessageBox::Ok)->click();
        });
        (backup ? page->exportBackupButton() : page->exportWorkbookButton())->click();
        QCOMPARE(told, (QStringList{QStringLiteral("导出失败"), QStringLiteral("云端同步失败，已取消导出，请稍后重试\n原因：网络异常")}));
        QCOMPARE(page->lastTitle(), QStringLiteral("导出失败"));
        QVERIFY(!QFile::exists(file));
    }

    // An export or a template into a folder that cannot take the file says
    // which file, why, and to choose another folder, in a box that stays
    // until it is closed; nothing is written.
    void unwritableFolderIsToldInABox_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("folder"); // "<file>": under a plain file
        QTest::addColumn<QString>("reason");
        for (const char *what : {"backup", "workbook", "template"}) {
            QTest::addRow("%s, refusing folder", what) << what << "/sys" << "";
            QTest::addRow("%s, folder gone", what) << what << "<gone>" << "文件夹不存在";
            QTest::addRow("%s, a file for a folder", what) << what << "<file>" << "不是文件夹";
        }
    }

    void unwritableFolderIsToldInABox()
    {
        QFETCH(QString, what);
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        ImportAccount::setSourceForTesting([] { return ImportAccount(); });
        const int c = addCategory(QStringLiteral("C"), 0, 1);
        addScript(c, QStringLiteral("a"), QStringLiteral("x"), 1);
        if (folder == QLatin1String("<gone>"))
            folder = path(QStringLiteral("gone-folder"));
        if (folder == QLatin1String("<file>")) {
            folder = path(QStringLiteral("plain-file"));
            QVERIFY(writeBytes(folder, "a file"));
        }
        const QString suffix = what == QLatin1String("backup") ? QStringLiteral("tivra") : QStringLiteral("csv");
        const QString file = folder + QStringLiteral("/out.") + suffix;
        QWidget settings;
        auto *page = new ImportExportPage(&settings);
        settings.show();
        page->setReadOnlyCheck([] { return false; });
        page->setCategoryChooser([c](const QJsonArray &, QList<int> *chosen) {
            *chosen = {c};
            return true;
        });
        page->setFileChooser([&](bool, const QString &, const QString &, const QString &) { return file; });
        QStringList told;
        const auto answering = whenBoxShown([&](CustomMessageBox *box) {
            if (box->windowTitle() == QStringLiteral("导出中..."))
                return;
            told << box->windowTitle() << box->text();
            QCOMPARE(box->type(), int(CustomMessageBox::Warning));
            boxButton(box, QMessageBox::Ok)->click();
        });
        QPushButton *button = what == QLatin1String("backup")     ? page->exportBackupButton()
                              : what == QLatin1String("workbook") ? page->exportWorkbookButton()
                                                                  : page->templateButton();
        button->click();
        QCOMPARE(told.size(), 2);
        QCOMPARE(told.at(0), what == QLatin1String("template") ? QStringLiteral("模板保存失败") : QStringLiteral("导出失败"));
        const QString text = told.at(1);
        QVERIFY2(text.startsWith(QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(file) + QStringLiteral("\n原因：")),
                 qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("\n请选择其他文件夹后重试。")), qPrintable(text));
        const QString why = text.section(QLatin1Char('\n'), 1, 1).mid(3);
        QVERIFY2(!why.isEmpty() && why.contains(reason), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("database")), qPrintable(text)); // no driver's words
        QVERIFY(!QFile::exists(file));
        QFile::remove(path(QStringLiteral("plain-file")));
    }

    void exportQuestions()
    {
        addCategory(QStringLiteral("B"), 0, 2);
        addCategory(QStringLiteral("A"), 0, 1);
        addCategory(QStringLiteral("A2"), 0, 1);
        addPhrase(QStringLiteral("p1"), 1);
        addPhrase(QStringLiteral("p2"), 2);
        LibraryExporter exporter(DatabaseManager::instance());
        QStringList names;
        for (const QJsonValue &v : exporter.getCategories())
            names << v.toObject().value(QLatin1String("name")).toString();
        QCOMPARE(names, (QStringList{"A", "A2", "B"}));
        QCOMPARE(exporter.countFrequentPhrases(), 2);
        QCOMPARE(LibraryExporter(nullptr).countFrequentPhrases(), 0);
        QVERIFY(LibraryExporter::generateImportTemplate(path(QStringLiteral("t.csv"))));
        QCOMPARE(readAll(path(QStringLiteral("t.csv"))), XLSXImporter::templateCsvBytes());
    }


    void damagedForeignFiles()
    {
        // A whole library file, cut short: refused before anything is
        // written, also when the import was to replace the library.
        QStringList rows;
        for (int i = 0; i < 400; ++i)
            rows << QStringLiteral("(%1, 'A', '标题%1', '', '%2', '', '', %1, '', '', '', '', '', 0)").arg(i).arg(QString(300, QChar(0x4E00 + i)));
        const QString full = path(QStringLiteral("full.ebf"));
        QVERIFY(makeDatabase(full, {"CREATE TABLE word_class (id INTEGER, sign TEXT, label TEXT, position INTEGER, "
                                    "username TEXT, ParentSign TEXT, IsGroup INTEGER)",
                                    "CREATE TABLE word_list (id INTEGER, parentSign TEXT, sign TEXT, label TEXT, jsonValue "
                                    "TEXT, texts TEXT, images TEXT, position INTEGER, username TEXT, keycode TEXT, txtSp "
                                    "TEXT, txtQp TEXT, bgColor TEXT, type INTEGER)",
                                    "INSERT INTO word_class (id, sign, label, position) VALUES (1, 'A', '售后', 1)",
                                    "INSERT INTO word_list VALUES " + rows.join(',')}));
        QVERIFY(EbfImporter::validateEbfFile(full));
        const int c = addCategory(QStringLiteral("keep"), 0, 1);
        addScript(c, QStringLiteral("mine"), QStringLiteral("x"), 1);
        const QByteArray bytes = readAll(full);
        for (qsizetype cut : {qsizetype(100), bytes.size() / 2, bytes.size() - 1024}) {
            const QString file = path(QStringLiteral("cut.ebf"));
            QVERIFY(writeBytes(file, bytes.left(cut)));
            EbfImporter importer(DatabaseManager::instance());
            const EbfImportResult r = importer.importEbfFile({file, true, nullptr, nullptr, nullptr});
            QVERIFY2(!r.success, qPrintable(QString::number(cut)));
            QCOMPARE(r.message, QStringLiteral("EBF文件验证失败"));
        }
        QCOMPARE(sql::column("", QStringLiteral("SELECT title FROM scripts")), QStringList{"mine"});
    }

    // ============================================================ writer

    void defaultGroup_data()
    {
        QTest::addColumn<QStringList>("groups"); // "name:sort_order"
        QTest::addColumn<int>("chosen");         // index into groups, -1 none
        QTest::newRow("named default") << QStringList{"甲:1", "默认分组:9", "默认分类:9"} << 1;
        QTest::newRow("first by order") << QStringList{"甲:3", "乙:2"} << 1;
        QTest::newRow("not the AI group") << QStringList{"AI分组（临时）:1", "乙:2"} << 1;
        QTest::newRow("only the AI group") << QStringList{"AI分组（临时）:1"} << 0;
        QTest::newRow("no groups") << QStringList{} << -1;
    }

    void defaultGroup()
    {
        QFETCH(QStringList, groups);
        QFETCH(int, chosen);
        QList<int> ids;
        for (const QString &g : groups)
            ids << addGroup(g.section(QLatin1Char(':'), 0, 0), g.section(QLatin1Char(':'), 1).toInt());
        const int expected = chosen < 0 ? 0 : ids.at(chosen);
        QCOMPARE(DatabaseWriter::defaultGroupId(DatabaseManager::instance()), expected);
        DatabaseWriter writer(DatabaseManager::instance());
        QMap<int, int> map;
        QVERIFY(writer.writeCategories(QJsonArray{QJsonObject{{"id", 1}, {"name", "n"}, {"group_id", 4242}}}, false, map));
        const QVariant group = sql::scalar(QStringLiteral("SELECT group_id FROM categories WHERE id = ?"), {map.value(1)});
        QCOMPARE(group.isNull() ? 0 : group.toInt(), expected);
    }

    void writerBatches()
    {
        const int group = addGroup(QStringLiteral("默认分组"), 1, 77);
        addCategory(QStringLiteral("old"), group, 12);
        DatabaseWriter writer(DatabaseManager::instance());
        QMap<int, int> map;
        QJsonArray created;
        const QJsonArray categories{QJsonObject{{"id", 1}, {"name", "a"}, {"sort_order", 1}, {"team_id", 7}},
                                    QJsonObject{{"id", 2}, {"name", "b"}, {"sort_order", 2}},
                                    QJsonObject{{"id", 2}, {"name", "c"}, {"sort_order", 3}}};
        QVERIFY(writer.writeCategories(categories, false, map, &created));
        QCOMPARE(sql::column("null", QStringLiteral("SELECT sort_order FROM categories ORDER BY id")),
                 (QStringList{"12", "13", "14", "15"}));
        QCOMPARE(map.size(), 2);
        QCOMPARE(created.at(0).toObject().value(QLatin1String("team_id")).toInt(), 7);
        QCOMPARE(created.at(0).toObject().value(QLatin1String("group_cloud_id")).toInt(), 77);
        QVERIFY(!created.at(1).toObject().contains(QLatin1String("team_id")));
        const QJsonArray scripts{
            QJsonObject{{"category_id", 2}, {"title", "t"}, {"match_keywords", "售后， 退货,,\r\n物流 "}, {"sort_order", 4}},
            QJsonObject{{"category_id", 9}, {"title", "skipped"}},
            QJsonObject{{"category_id", 1}, {"title", "u"}, {"match_keywords", " ,，\n"}}};
        QJsonArray createdScripts;
        QVERIFY(writer.writeScripts(scripts, false, map, &createdScripts));
        QCOMPARE(createdScripts.size(), 2);
        QCOMPARE(sql::column("null", QStringLiteral("SELECT match_keywords FROM scripts ORDER BY id")),
                 (QStringList{"售后\n退货\n物流", "null"}));
        QCOMPARE(sql::scalar(QStringLiteral("SELECT category_id FROM scripts WHERE title = 't'")).toInt(), map.value(2));
        QVERIFY(sql::scalar(QStringLiteral("SELECT updated_at FROM scripts WHERE title = 't'")).toString().contains('T'));

        // A missing title fails the whole batch; the id map, the summary
        // array and the rows stay as they were; the error is that batch's.
        const QMap<int, int> before = map;
        QJsonArray untouched{QJsonObject{{"x", 1}}};
        QVERIFY(!writer.writeScripts({QJsonObject{{"category_id", 1}, {"title", "ok"}}, QJsonObject{{"category_id", 1}}},
                                     false, map, &untouched));
        QVERIFY2(writer.lastError().startsWith(QStringLiteral("写入话术数据失败：插入话术失败：")),
                 qPrintable(writer.lastError()));
        QCOMPARE(untouched.size(), 1);
        QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM scripts")).toInt(), 2);
        QVERIFY(!writer.writeCategories({QJsonObject{{"id", 5}, {"name", "x"}}, QJsonObject{{"id", 6}}}, false, map));
        QCOMPARE(map, before);
        QVERIFY(writer.writeCategories({}, false, map));
        QCOMPARE(writer.lastError(), QString()); // a success starts clean

        // Clear and write in one transaction: a failure leaves the library.
        QVERIFY(!writer.writeLibrary({QJsonObject{{"id", 1}, {"name", "new"}}},
                                   {QJsonObject{{"category_id", 1}}}, true, map));
        QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toInt(), 4);
        QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM scripts")).toInt(), 2);
        QMap<int, int> fresh;
        QVERIFY(writer.writeLibrary({QJsonObject{{"id", 1}, {"name", "new"}, {"sort_order", 1}}},
                                    {QJsonObject{{"category_id", 1}, {"title", "s"}}}, true, fresh));
        QCOMPARE(sql::column("null", QStringLiteral("SELECT name || ':' || sort_order FROM categories")),
                 QStringList{"new:1"});

        // Inside a transaction the caller holds, nothing is written.
        QVERIFY(DatabaseManager::instance()->database().transaction());
        QVERIFY(!writer.clearAllData());
        QVERIFY(DatabaseManager::instance()->database().rollback());
        QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM scripts")).toInt(), 1);
        DatabaseWriter none(nullptr);
        QVERIFY(!none.clearAllData());
        QCOMPARE(none.lastError(), QStringLiteral("数据库管理器为空"));
    }
};

TIVRA_TEST_MAIN(ImportExportTest)

#include "tst_importexport.moc"
