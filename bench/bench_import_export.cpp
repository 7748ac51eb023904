// Files at library size: export, import, backup and restore of a generated
// library (default 100,000 scripts and 2,000 pictures; the sizes are the two
// arguments: bench_import_export [scripts] [pictures]).
//
// For each step it prints the time, the memory the step needed above the
// process before it (the peak resident size of the step less the resident
// size at its start), the longest pause of the event loop (a 10 ms timer:
// how long the window could not repaint) and, for the imports, the longest
// time the progress text stood still.
//
// - export: workbook (xlsx and CSV) and backup file, through the export entry
//   with its progress box (offscreen);
// - reading: the workbook and CSV readers on the exported files, beside a
//   Python spreadsheet library (openpyxl, read-only mode) reading every cell
//   of the same workbook, when python3-openpyxl is installed: the streaming
//   reader over every cell (the same work), then the readers to the records
//   the import takes (ImportScript); the round trip is checked cell for
//   cell (group, category, title, text); and a careless CSV of 50 MB whose
//   quote opened in one row never closes (the memory a record may cost);
// - import: the exported workbook into an empty profile against the
//   devserver, with the cloud phase split into the time spent waiting for
//   the devserver and the client's own share, and the local write-back
//   beside a raw SQLite insert of the same rows (prepared once, one
//   transaction, rolled back);
// - restore: the backup file into another empty profile, the same way.
//
// TIVRA_BENCH_SKIP_CLOUD=1 leaves out the two steps against the devserver;
// TIVRA_BENCH_SCREENSHOTS=DIR shows the import's progress box and saves the
// screen every 3 s (run it on a display: Xvfb).
// Every pause of the event loop over 100 ms is listed with the progress text
// that stood when it began, the functions the GUI thread was found in, and
// how the pause divides into the thread's own work, its wait for a processor
// (the machine's load, not the program) and the rest (the disk, or another
// thread); the longest pause is also given less the wait for a processor.
// Nothing is asserted.

#include "cloud/ApiManager.h"
#include "core/DeviceIdManager.h"
#include "importexport/ImportAccount.h"
#include "importexport/ImportExportManager.h"
#include "importexport/LibraryExporter.h"
#include "importexport/XLSXImporter.h"
#include "importexport/XlsxWorkbook.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include "BenchFileImport.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <functional>
#include <mutex>
#include <thread>

using namespace benchfiles;

namespace {

// "group|category|title|text" of every script in export order.
QStringList libraryRows(DatabaseManager *db)
{
    QStringList rows;
    QSqlQuery q(db->database());
    q.exec(QStringLiteral("SELECT g.name, c.name, s.title, s.plain_content FROM scripts s JOIN categories c ON c.id = "
                          "s.category_id LEFT JOIN category_groups g ON g.id = c.group_id ORDER BY s.category_id, "
                          "s.sort_order, s.id"));
    while (q.next())
        rows << q.value(0).toString() + '|' + q.value(1).toString() + '|' + q.value(2).toString() + '|'
                    + XLSXImporter::htmlToPlainText(q.value(3).toString());
    return rows;
}

QStringList parsedRows(const QJsonArray &categories, const ImportScripts &scripts)
{
    QHash<int, QJsonObject> byId;
    for (const QJsonValue &v : categories)
        byId.insert(v.toObject().value(QLatin1String("id")).toInt(), v.toObject());
    QStringList rows;
    for (const ImportScript &s : scripts) {
        const QJsonObject c = byId.value(s.categoryId);
        rows << c.value(QLatin1String("group_name")).toString() + '|' + c.value(QLatin1String("name")).toString() + '|'
                    + s.title + '|' + s.plainContent;
    }
    return rows;
}

// openpyxl in read-only mode reading every cell of the workbook: seconds
// and MiB above the interpreter before the load, or an empty text.
const char *kOpenpyxlRead = R"PY(
import sys, time, resource, openpyxl
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
cells = 0
for ws in wb.worksheets:
    for row in ws.iter_rows(values_only=True):
        for v in row:
            if v is not None:
                cells += 1
wb.close()
elapsed = time.perf_counter() - t
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print("%d %d %d" % (int(elapsed * 1000), (after - before) // 1024, cells))
)PY";

QString openpyxlRead(const QString &workbook, qint64 *ms)
{
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                            : QStringLiteral("python3");
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QString::fromUtf8(kOpenpyxlRead), workbook});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return QString();
    const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (parts.size() != 3)
        return QString();
    *ms = parts.at(0).toLongLong();
    return QStringLiteral("%1 ms, +%2 MiB, %3 cells").arg(parts.at(0), parts.at(1), parts.at(2));
}

// The same rows inserted the plainest way: one statement prepared once,
// one transaction, rolled back afterwards.
qint64 rawInsertMs(DatabaseManager *db, const QJsonArray &scripts)
{
    QSqlDatabase d = db->database();
    QSqlQuery category(d);
    category.exec(QStringLiteral("SELECT id FROM categories LIMIT 1"));
    const int categoryId = category.next() ? category.value(0).toInt() : 1;
    QElapsedTimer t;
    t.start();
    d.transaction();
    QSqlQuery q(d);
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, color, "
                             "text_color, sort_order, item_type, hotkey, match_keywords, attachment_file, created_at, "
                             "updated_at, cloud_id, cloud_category_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, ?, ?)"));
    int cloudId = 900000000;
    for (const QJsonValue &v : scripts) {
        const QJsonObject s = v.toObject();
        int i = 0;
        q.bindValue(i++, categoryId);
        for (const char *key : {"title", "plain_content", "json_data", "image_files", "color", "text_color"})
            q.bindValue(i++, s.value(QLatin1String(key)).toString());
        q.bindValue(i++, s.value(QLatin1String("sort_order")).toInt());
        q.bindValue(i++, s.value(QLatin1String("item_type")).toInt());
        for (const char *key : {"hotkey", "match_keywords", "attachment_file", "created_at", "updated_at"})
            q.bindValue(i++, s.value(QLatin1String(key)).toString());
        q.bindValue(i++, ++cloudId);
        q.bindValue(i++, 1);
        q.bindValue(i++, QVariant(QMetaType::fromType<int>()));
        q.exec();
    }
    const qint64 ms = t.elapsed();
    d.rollback();
    return ms;
}


} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_import_export");
    QApplication app(argc, argv);
    StackSampler::instance().start();
    struct StopSampler
    {
        ~StopSampler() { StackSampler::instance().stop(); }
    } stopSampler;
    const QStringList args = app.arguments();
    const int scripts = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 100000;
    const int pictures = args.size() > 2 ? qMax(0, args.at(2).toInt()) : 2000;
    const bool cloud = !qEnvironmentVariableIsSet("TIVRA_BENCH_SKIP_CLOUD");
    DatabaseManager *db = DatabaseManager::instance();
    if (!db->initialize(9001, QStringLiteral("bench"))) {
        std::fprintf(stderr, "no database\n");
        return 1;
    }
    ImageFileManager::instance()->setCurrentUser(9001, QStringLiteral("bench"));
    std::printf("%d scripts, %d pictures\n", scripts, pictures);
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    fillLibrary(db, scripts, pictures);
    std::printf("fill: %lld ms\n", static_cast<long long>(t.elapsed()));
    const QStringList expected = libraryRows(db);

    // The program has drawn its windows before any export; here the first
    // progress box would load the fonts inside the first measured step.
    {
        QLabel warm(QStringLiteral("导出中... Export"));
        warm.show();
        QCoreApplication::processEvents();
    }

    // ---- export
    const QString xlsx = dir.filePath(QStringLiteral("library.xlsx"));
    const QString csv = dir.filePath(QStringLiteral("library.csv"));
    const QString backup = dir.filePath(QStringLiteral("library.tivra"));
    for (const QString &file : {xlsx, csv, backup}) {
        LibraryExporter exporter(db);
        exporter.setSyncServiceFinder([] { return nullptr; });
        QObject::connect(&exporter, &LibraryExporter::operationProgress,
                         [](int, int, const QString &text) { g_currentText = text; });
        LibraryExporter::Result r;
        const Figures f = measure([&] {
            r = exporter.exportData({file == backup ? LibraryExporter::BackupFile : LibraryExporter::Workbook, {}, file},
                                    nullptr);
        });
        line(QStringLiteral("export %1").arg(QFileInfo(file).suffix()), f,
             QStringLiteral("%1, %2 scripts, %3 pictures, %4 KiB")
                 .arg(r.success ? QStringLiteral("ok") : QStringLiteral("FAILED: ") + r.message)
                 .arg(r.scripts)
                 .arg(r.images)
                 .arg(QFileInfo(file).size() / 1024));
    }

    // ---- reading
    qint64 pythonMs = 0;
    const QString python = openpyxlRead(xlsx, &pythonMs);
    std::printf("%-30s %s\n", "openpyxl read-only (xlsx)",
                python.isEmpty() ? "not measured (python3-openpyxl missing)" : qPrintable(python));
    {
        // The same work as the Python reader: every cell of every sheet.
        qint64 cells = 0;
        const Figures f = measure([&] {
            XlsxReader reader(xlsx);
            for (const QString &sheet : reader.sheetNames()) {
                if (!reader.openRows(sheet))
                    continue;
                int row = 0;
                XlsxRow values;
                while (reader.nextRow(&row, &values))
                    cells += values.cells().size();
            }
        });
        QString extra = QStringLiteral("%1 cells").arg(cells);
        if (pythonMs > 0)
            extra += QStringLiteral(", %1 of openpyxl's time").arg(double(f.ms) / double(pythonMs), 0, 'f', 2);
        line(QStringLiteral("read xlsx cells"), f, extra);
    }
    for (const QString &file : {xlsx, csv}) {
        const MeasuredRead read = readForImport(db, file);
        const Figures &f = read.figures;
        QString extra = QStringLiteral("%1, %2 scripts, every cell kept: %3")
                            .arg(read.info.success ? QStringLiteral("ok") : QStringLiteral("FAILED"))
                            .arg(read.scripts.size())
                            .arg(parsedRows(read.categories, read.scripts) == expected ? "yes" : "NO");
        if (file == xlsx && pythonMs > 0)
            extra += QStringLiteral(", %1 of openpyxl's time").arg(double(f.ms) / double(pythonMs), 0, 'f', 2);
        line(QStringLiteral("read %1").arg(QFileInfo(file).suffix()), f, extra);
    }
    {
        // A careless file: 50 MB of CSV in which a quote opened in row 1,002
        // never closes. The rows before it are read, the rest is left out
        // and named; the figure is what reading it costs.
        const QString careless = dir.filePath(QStringLiteral("unclosed.csv"));
        {
            QFile out(careless);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(XLSXImporter::scriptHeaders().join(QLatin1Char(',')).toUtf8() + '\n');
                for (int i = 0; i < 1000; ++i)
                    out.write(QStringLiteral("组,分类,标题%1,内容%1\n").arg(i).toUtf8());
                out.write("组,分类,未闭合,\"开始\n");
                const QByteArray line = QString(QStringLiteral("后面的每一行都在引号里，")).repeated(8).toUtf8() + '\n';
                for (qint64 written = 0; written < 50 * 1024 * 1024; written += line.size())
                    out.write(line);
            }
        }
        const MeasuredRead read = readForImport(db, careless);
        qsizetype longest = 0;
        for (const ImportScript &row : read.scripts)
            longest = qMax(longest, row.plainContent.size());
        line(QStringLiteral("read csv, unclosed quote"), read.figures,
             QStringLiteral("%1 KiB, %2 scripts, longest text %3 characters, told: %4")
                 .arg(QFileInfo(careless).size() / 1024)
                 .arg(read.scripts.size())
                 .arg(longest)
                 .arg(read.info.errors.join(QStringLiteral("; "))));
        QFile::remove(careless);
    }

    // ---- hostile workbooks: a few MB that unpack to a gigabyte of blanks
    // or of skipped text, and rows that hold one number in the last column
    // (XFD): time and memory of the read, and what the user is told.
    {
        auto cell = [](const char *text) { return QByteArray("<c t=\"inlineStr\"><is><t>") + text + "</t></is></c>"; };
        const QByteArray header = "<worksheet><sheetData><row r=\"1\">" + cell("一级分组") + cell("分类")
                                  + cell("话术标题") + cell("话术内容") + "</row>";
        const QByteArray script = "<row r=\"2\">" + cell("售前") + cell("问候") + cell("一") + cell("您好") + "</row>";
        const QByteArray last = "<row r=\"3\">" + cell("售前") + cell("问候") + cell("二") + cell("再见") + "</row>";
        const qint64 gigabyte = qint64(1) << 30;
        struct Case
        {
            QString name;
            QByteArray head, fill;
            qint64 times;
            QByteArray tail;
        };
        const QList<Case> cases = {
            {QStringLiteral("1 GB of blanks between rows"), header + script, " ", gigabyte, last + "</sheetData></worksheet>"},
            {QStringLiteral("1 GB text of an extLst"), header + script + last + "</sheetData><extLst><ext uri=\"x\">", "a",
             gigabyte, "</ext></extLst></worksheet>"},
        };
        const auto run = [&](const QString &name, const QString &file) {
            const MeasuredRead read = readForImport(db, file);
            const XLSXImporter::ProgressInfo &in = read.info;
            line(name, read.figures,
                 QStringLiteral("%1 KiB file: %2, %3 scripts, %4 rows named")
                     .arg(QFileInfo(file).size() / 1024)
                     .arg(in.success ? QStringLiteral("ok") : QStringLiteral("refused: ") + in.message)
                     .arg(read.scripts.size())
                     .arg(in.errors.size()));
        };
        const QString file = dir.filePath(QStringLiteral("hostile.xlsx"));
        for (const Case &c : cases) {
            if (!writeHostileWorkbook(file, c.head, c.fill, c.times, c.tail)) {
                std::printf("%-30s not written\n", qPrintable(c.name));
                continue;
            }
            run(c.name, file);
        }
        // 200,000 rows of one number in column XFD.
        constexpr int kFarRows = 200000;
        QByteArray rows;
        for (int r = 3; r < 3 + kFarRows; ++r)
            rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) + "\"><v>1</v></c></row>";
        if (writeHostileWorkbook(file, header + script, rows, 1, "</sheetData></worksheet>"))
            run(QStringLiteral("200,000 rows, one cell in XFD"), file);
        // 200 rows of every column, the cells from XFD back to A.
        rows.clear();
        QList<QByteArray> columns;
        for (int c = 1; c <= 16384; ++c) {
            QByteArray name;
            for (int n = c; n > 0; n = (n - 1) / 26)
                name.prepend(char('A' + (n - 1) % 26));
            columns << name;
        }
        for (int r = 3; r < 203; ++r) {
            const QByteArray number = QByteArray::number(r);
            rows += "<row r=\"" + number + "\">";
            for (int c = 16384; c >= 1; --c)
                rows += "<c r=\"" + columns.at(c - 1) + number + "\"><v>1</v></c>";
            rows += "</row>";
        }
        if (writeHostileWorkbook(file, header + script, rows, 1, "</sheetData></worksheet>"))
            run(QStringLiteral("200 full rows, columns reversed"), file);
        QFile::remove(file);
    }
    if (!cloud)
        return 0;

    // ---- import and restore against the devserver
    tivra::test::DevServerProcess server;
    if (!signInToDevServer(server)) {
        std::fprintf(stderr, "no devserver\n");
        return 1;
    }

    int profile = 9002;
    for (const QString &file : {xlsx, backup}) {
        switchProfile(db, profile, QStringLiteral("empty%1").arg(profile));
        ++profile;
        // The manager ends inside the measured step, as the import page's
        // does when its import returns: what it frees counts too.
        auto manager = std::make_unique<ImportExportManager>(db);
        // TIVRA_BENCH_SCREENSHOTS=DIR (on a real display, e.g. Xvfb): the
        // progress box is shown and the screen saved every 3 s into DIR.
        const QString shots = qEnvironmentVariable("TIVRA_BENCH_SCREENSHOTS");
        manager->setShowBoxes(!shots.isEmpty());
        QTimer grabber;
        int shot = 0;
        QObject::connect(&grabber, &QTimer::timeout, [&] {
            if (QScreen *screen = QGuiApplication::primaryScreen())
                screen->grabWindow(0).save(QStringLiteral("%1/%2_%3.png")
                                               .arg(shots, QFileInfo(file).suffix())
                                               .arg(++shot, 3, 10, QLatin1Char('0')));
        });
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            grabber.start(3000);
        }
        TextWatch texts;
        QObject::connect(manager.get(), &ImportExportManager::operationProgress,
                         [&](int, int, const QString &text) {
                             texts.seen(text);
                             g_currentText = text;
                         });
        ImportExportManager::OperationResult r;
        texts.start();
        ImportExportManager::PhaseTimes phase;
        qint64 returnedAt = 0;
        qint64 goneAt = 0;
        const Figures f = measure([&] {
            r = manager->importData({file, true}, nullptr);
            returnedAt = texts.clock.elapsed();
            phase = manager->lastPhaseTimes();
            manager.reset();
            goneAt = texts.clock.elapsed();
        });
        texts.finish();

        line(file == backup ? QStringLiteral("restore (devserver)") : QStringLiteral("import xlsx (devserver)"), f,
             QStringLiteral("%1, %2 scripts, %3 pictures")
                 .arg(r.success ? QStringLiteral("ok") : QStringLiteral("FAILED: ") + r.message.left(160))
                 .arg(r.scripts)
                 .arg(r.images));
        std::printf("    cloud phase %lld ms: waiting for the devserver %lld ms, client's own share %lld ms\n",
                    static_cast<long long>(phase.cloudMs), static_cast<long long>(phase.waitMs),
                    static_cast<long long>(phase.cloudMs - phase.waitMs));
        std::printf("    progress text: %d changes, longest unchanged %lld ms (\"%s\"); the import returned %lld ms "
                    "after the last one, its manager was gone %lld ms later\n",
                    texts.changes, static_cast<long long>(texts.longest), qPrintable(texts.longestBefore),
                    static_cast<long long>(returnedAt - texts.lastChange),
                    static_cast<long long>(goneAt - returnedAt));
        QJsonArray categories, scriptRows, phrases;
        if (file == xlsx) {
            XLSXImporter importer(db);
            XLSXImporter::ImportRequest request;
            request.filePath = file;
            request.categoriesOut = &categories;
            request.scriptsOut = &scriptRows;
            request.phrasesOut = &phrases;
            importer.importFile(request);
            const qint64 raw = rawInsertMs(db, scriptRows);
            std::printf("    local write-back %lld ms; raw SQLite insert of the same rows %lld ms (%.2fx)\n",
                        static_cast<long long>(phase.writeBackMs), static_cast<long long>(raw),
                        raw > 0 ? double(phase.writeBackMs) / double(raw) : 0.0);
        } else {
            std::printf("    local write-back %lld ms\n", static_cast<long long>(phase.writeBackMs));
        }
        std::fflush(stdout);
    }
    return 0;
}
