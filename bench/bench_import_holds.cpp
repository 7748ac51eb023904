// Files built to hold the window or the memory while they are imported: for
// each, the import as the user runs it (the import entry, against the
// devserver, into an empty profile), with the memory it needed above the
// process before it (peak resident size less the resident size at its
// start) and the longest pause of the GUI thread's event loop (a 10 ms
// timer on the real event loop; every pause over 100 ms is listed with the
// functions the thread was found in).
//
//   bench_import_holds [name...]   only the files whose names contain one of
//                                  the arguments (default: all)
//
// TIVRA_BENCH_SKIP_CLOUD=1 measures the reading alone (the workbook and CSV
// readers, the event loop let run as the import's progress does), without
// the devserver. Nothing is asserted.
//
// The files: the texts that add up (100 rows of 7.9 MB; 5,000 rows sharing
// one string of 32,000 characters), the ones whose reading once held the
// window (shared strings up to the part limit in items of a megabyte; 2,000
// numbers of 10,000 digits; deep nesting in inline and shared strings;
// 100,000 merged ranges; a CSV of 40 records of 0.99 MB) and a small
// workbook of elements nested ten million deep; then the ordinary files
// that held it (the program's own workbook export of 25,020 scripts, the
// export itself, and 20,000 rows written by a spreadsheet library with
// shared strings) and hostile ones (9,999 parts, a few of them read or
// every one a sheet; 6 M tiny shared strings; a shared string of 2 M
// "&#x4E2D;" or 5 M "&amp;", or as many shared strings of one reference
// each; a backup of one script of 35 M characters), and backups of
// pictures (twelve of 19.9 MB; twenty-four of 9.9 MB).
// Each line gives the processor time of the whole process besides the
// wall time.

#include "importexport/ImportExportManager.h"
#include "importexport/ImportRunRecord.h"
#include "importexport/LibraryExporter.h"
#include "importexport/TivraBackupHandler.h"
#include "importexport/XLSXImporter.h"
#include "importexport/XlsxWorkbook.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "support/TestEnvironment.h"

#include "BenchFileImport.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

using namespace benchfiles;

namespace {

QByteArray inlineCell(const QByteArray &text)
{
    return "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

QByteArray headerRow()
{
    QByteArray row = "<row r=\"1\">";
    for (const QString &text : XLSXImporter::scriptHeaders().mid(0, 4))
        row += inlineCell(text.toUtf8());
    return row + "</row>";
}

// A script row (no number: it follows the one before) whose text cell is
// `text`, a whole <c> element.
QByteArray scriptRow(int n, const QByteArray &text)
{
    return "<row>" + inlineCell("售前") + inlineCell("问候") + inlineCell("标题" + QByteArray::number(n)) + text
           + "</row>";
}

// A workbook of one script sheet, "话术数据", with its sheet part and, when
// given, a shared strings part.
bool writeWorkbook(const QString &file, const QByteArray &sheet, const QByteArray &strings = {})
{
    return writeHostileWorkbook(file, sheet, QByteArray(), 0, QByteArray(), strings);
}

QByteArray cjkText(QRandomGenerator &rng, int length)
{
    QString s;
    s.reserve(length);
    for (int i = 0; i < length; ++i)
        s += QChar(0x4E00 + int(rng.bounded(20000)));
    return s.toUtf8();
}

struct Case
{
    QString name;
    std::function<bool(const QString &file)> write;
    QString suffix = QStringLiteral("xlsx");
    // When given, the step measured instead of the import: it fills in the
    // figures and says what came of it.
    std::function<QString(const QString &file, Figures *figures)> run = {};
    // How long each flush of the import's note takes (0: the disk's own time).
    int noteFlushMs = 0;
};

// A profile that holds a library of 25,020 scripts (filled once).
void switchToLibrary(DatabaseManager *db)
{
    static bool filled = false;
    switchProfile(db, 9190, QStringLiteral("library"));
    if (!filled)
        fillLibrary(db, 25020, 0);
    filled = true;
}

// What a spreadsheet library writes: every text a shared string, a styles
// part, the cells in any order.
bool writeSpreadsheetLibraryWorkbook(const QString &file, int rows)
{
    XlsxWriter book(XlsxWriter::AnyOrder);
    if (!book.addSheet(XLSXImporter::scriptSheetName()))
        return false;
    const QStringList headers = XLSXImporter::scriptHeaders();
    for (int c = 0; c < headers.size(); ++c)
        book.writeString(1, c + 1, headers.at(c), true);
    QRandomGenerator rng(13);
    for (int r = 2; r < rows + 2; ++r) {
        book.writeString(r, 1, r % 2 ? QStringLiteral("售前") : QStringLiteral("售后"));
        book.writeString(r, 2, QStringLiteral("分类%1").arg(r % 40));
        book.writeString(r, 3, QStringLiteral("标题%1").arg(r));
        book.writeString(r, 4, cjk(rng, 80 + int(rng.bounded(170))));
        book.writeString(r, 5, QStringLiteral("话术"));
        book.writeNumber(r, 7, r);
    }
    return book.save(file);
}

// A workbook of `parts` parts: `sheets` sheets (the first the script sheet
// of ten scripts, the others empty), after them filler parts; the parts the
// reader needs stand last in the zip directory.
bool writeManyParts(const QString &file, int parts, int sheets)
{
    QByteArray workbook = "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                          "<sheets>";
    QByteArray rels = "<Relationships>";
    QList<PackagePart> list;
    for (int i = 0; i < parts - 2 - sheets; ++i)
        list.append({QStringLiteral("customXml/item%1.xml").arg(i), "<x/>"});
    for (int s = 1; s <= sheets; ++s) {
        const QByteArray n = QByteArray::number(s);
        workbook += "<sheet name=\"" + (s == 1 ? QByteArray("话术数据") : "表" + n) + "\" sheetId=\"" + n
                    + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        QByteArray sheet = "<worksheet><sheetData>";
        if (s == 1) {
            sheet += headerRow();
            for (int r = 0; r < 10; ++r)
                sheet += scriptRow(r, inlineCell("您好"));
        }
        list.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(s), sheet + "</sheetData></worksheet>"});
    }
    list.append({QStringLiteral("xl/workbook.xml"), workbook + "</sheets></workbook>"});
    list.append({QStringLiteral("xl/_rels/workbook.xml.rels"), rels + "</Relationships>"});
    return writePackage(file, list);
}

// A backup file of the program's tables and one category named `category`
// (id 1), filled by fill on the file's connection.
bool writeBackup(const QString &file, const QString &category, const std::function<bool(QSqlQuery &)> &fill)
{
    QFile::remove(file);
    const QString connection = QStringLiteral("bench_backup");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            ok = true;
            for (const QString &sql : TivraBackupHandler::tableStatements())
                ok = ok && q.exec(sql);
            ok = ok && q.prepare(QStringLiteral("INSERT INTO categories (id, name, sort_order) VALUES (1, ?, 1)"));
            q.addBindValue(category);
            ok = ok && q.exec() && fill(q);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// A backup of one category holding one script of `length` characters.
bool writeBackupOfOneScript(const QString &file, qsizetype length)
{
    return writeBackup(file, QStringLiteral("长话术"), [length](QSqlQuery &q) {
        bool ok = q.prepare(QStringLiteral("INSERT INTO scripts (id, category_id, title, plain_content) "
                                           "VALUES (1, 1, '很长', ?)"));
        q.addBindValue(QString(length, QLatin1Char('a')));
        return ok && q.exec();
    });
}

// A backup of one category whose scripts show `count` pictures of about
// `bytes` each (noise kept as it is, so every file is that large), each
// picture in a script of its own.
bool writeBackupOfPictures(const QString &file, int count, qint64 bytes)
{
    return writeBackup(file, QStringLiteral("图片"), [count, bytes](QSqlQuery &q) {
        const int side = int(std::sqrt(double(bytes) / 3));
        QRandomGenerator rng(17);
        bool ok = true;
        for (int i = 1; ok && i <= count; ++i) {
            QImage noise(side, side, QImage::Format_RGB888);
            for (int y = 0; y < side; ++y)
                rng.fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.bytesPerLine() / 4);
            QByteArray png;
            QBuffer buffer(&png);
            ok = buffer.open(QIODevice::WriteOnly) && noise.save(&buffer, "PNG", 100);
            const QString name =
                QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex()) + ".png";
            ok = ok && q.prepare(QStringLiteral("INSERT INTO images (file_name, file_data, file_size) VALUES (?, ?, ?)"));
            q.addBindValue(name);
            q.addBindValue(png);
            q.addBindValue(png.size());
            ok = ok && q.exec();
            ok = ok && q.prepare(QStringLiteral("INSERT INTO scripts (id, category_id, title, plain_content, "
                                                "image_files) VALUES (?, 1, ?, '图', ?)"));
            q.addBindValue(i);
            q.addBindValue(QStringLiteral("图片 %1").arg(i));
            q.addBindValue(name);
            ok = ok && q.exec();
        }
        return ok;
    });
}

QList<Case> cases(DatabaseManager *db)
{
    const QByteArray sheetHead = "<worksheet><sheetData>" + headerRow();
    const QByteArray sheetEnd = "</sheetData></worksheet>";
    QList<Case> list;
    list.append({QStringLiteral("100 rows of 7.9 MB text"), [=](const QString &file) {
                     const QByteArray text(7900 * 1000, 'a');
                     return writeHostileWorkbook(file, sheetHead, scriptRow(1, inlineCell(text)), 100, sheetEnd);
                 }});
    list.append({QStringLiteral("5,000 rows sharing a 32,000-char string"), [=](const QString &file) {
                     QRandomGenerator rng(5);
                     QByteArray rows;
                     for (int i = 0; i < 5000; ++i)
                         rows += scriptRow(i, "<c t=\"s\"><v>0</v></c>");
                     return writeWorkbook(file, sheetHead + rows + sheetEnd,
                                          "<sst><si><t>" + cjkText(rng, 32000) + "</t></si></sst>");
                 }});
    list.append({QStringLiteral("shared strings to the 64 MB limit"), [=](const QString &file) {
                     // 63 items of a megabyte (the part may hold 64 MB).
                     QByteArray strings = "<sst>";
                     QByteArray rows;
                     for (int i = 0; i < 63; ++i) {
                         strings += "<si><t>" + QByteArray(1024 * 1024 - 32, char('a' + i % 26)) + "</t></si>";
                         rows += scriptRow(i, "<c t=\"s\"><v>" + QByteArray::number(i) + "</v></c>");
                     }
                     return writeWorkbook(file, sheetHead + rows + sheetEnd, strings + "</sst>");
                 }});
    list.append({QStringLiteral("2,000 rows of 10,000-digit numbers"), [=](const QString &file) {
                     QRandomGenerator rng(7);
                     QByteArray rows;
                     for (int i = 0; i < 2000; ++i) {
                         QByteArray digits(10000, '0');
                         for (char &d : digits)
                             d = char('0' + rng.bounded(10));
                         digits[0] = '9';
                         rows += scriptRow(i, "<c><v>" + digits + "</v></c>");
                     }
                     return writeWorkbook(file, sheetHead + rows + sheetEnd);
                 }});
    const QByteArray deep = QByteArray("<r>").repeated(200000) + "<t>深</t>" + QByteArray("</r>").repeated(200000);
    list.append({QStringLiteral("deep nesting in an inline string"), [=](const QString &file) {
                     return writeWorkbook(file, sheetHead + scriptRow(1, "<c t=\"inlineStr\"><is>" + deep + "</is></c>")
                                                    + sheetEnd);
                 }});
    list.append({QStringLiteral("deep nesting in a shared string"), [=](const QString &file) {
                     return writeWorkbook(file, sheetHead + scriptRow(1, "<c t=\"s\"><v>0</v></c>") + sheetEnd,
                                          "<sst><si>" + deep + "</si></sst>");
                 }});
    list.append({QStringLiteral("100,000 packed merged ranges"), [=](const QString &file) {
                     QByteArray rows;
                     QByteArray merges = "<mergeCells count=\"100000\">";
                     for (int r = 2; r < 100002; ++r) {
                         if (r < 1002)
                             rows += scriptRow(r, inlineCell("您好"));
                         merges += "<mergeCell ref=\"E" + QByteArray::number(r) + ":F" + QByteArray::number(r) + "\"/>";
                     }
                     return writeWorkbook(file, sheetHead + rows + "</sheetData>" + merges + "</mergeCells></worksheet>");
                 }});
    list.append({QStringLiteral("CSV of 40 records of 0.99 MB"),
                 [=](const QString &file) {
                     QFile out(file);
                     if (!out.open(QIODevice::WriteOnly))
                         return false;
                     QRandomGenerator rng(11);
                     out.write(XLSXImporter::scriptHeaders().mid(0, 4).join(QLatin1Char(',')).toUtf8() + '\n');
                     for (int i = 0; i < 40; ++i) {
                         QByteArray text = cjkText(rng, 990 * 1000 / 3);
                         out.write("售前,问候,标题" + QByteArray::number(i) + ",\"" + text + "\"\n");
                     }
                     return true;
                 },
                 QStringLiteral("csv")});
    list.append({QStringLiteral("33 KB of nested elements"), [=](const QString &file) {
                     return writeHostileWorkbook(file, sheetHead + "<row r=\"2\">", "<x>", 10700000, QByteArray());
                 }});

    // Ordinary files.
    list.append({QStringLiteral("export of 25,020 scripts"),
                 [=](const QString &) {
                     switchToLibrary(db);
                     return true;
                 },
                 QStringLiteral("xlsx"), [=](const QString &file, Figures *figures) {
                     LibraryExporter exporter(db);
                     exporter.setSyncServiceFinder([] { return nullptr; });
                     QObject::connect(&exporter, &LibraryExporter::operationProgress,
                                      [](int, int, const QString &text) { g_currentText = text; });
                     LibraryExporter::Result r;
                     *figures = measure([&] { r = exporter.exportData({LibraryExporter::Workbook, {}, file}, nullptr); });
                     return QStringLiteral("%1, %2 scripts, %3 KiB")
                         .arg(r.success ? QStringLiteral("ok") : QStringLiteral("FAILED: ") + r.message)
                         .arg(r.scripts)
                         .arg(QFileInfo(file).size() / 1024);
                 }});
    list.append({QStringLiteral("own export of 25,020 scripts"), [=](const QString &file) {
                     switchToLibrary(db);
                     XLSXImporter writer(db);
                     return writer.exportToXLSX({file, {}}).success;
                 }});
    list.append({QStringLiteral("20,000 rows of a spreadsheet library"),
                 [=](const QString &file) { return writeSpreadsheetLibraryWorkbook(file, 20000); }});

    // Hostile files.
    list.append({QStringLiteral("9,999 parts, the needed ones last"),
                 [=](const QString &file) { return writeManyParts(file, 9999, 1); }});
    list.append({QStringLiteral("9,999 parts, 9,997 of them sheets"),
                 [=](const QString &file) { return writeManyParts(file, 9999, 9997); }});
    const QByteArray oneSharedRow = sheetHead + scriptRow(1, "<c t=\"s\"><v>0</v></c>") + sheetEnd;
    list.append({QStringLiteral("6 M tiny shared strings"), [=](const QString &file) {
                     QList<PackagePart> parts = oneSheetWorkbookParts();
                     parts.append({QStringLiteral("xl/sharedStrings.xml"), "<sst>", "<si><t/></si>", 6000000, "</sst>"});
                     parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), oneSharedRow});
                     return writePackage(file, parts);
                 }});
    for (const QByteArray &reference : {QByteArray("&#x4E2D;"), QByteArray("&amp;")}) {
        const qint64 times = reference.size() > 5 ? 2000000 : 5000000;
        list.append({QStringLiteral("a shared string of %1 M %2").arg(times / 1000000).arg(QString::fromLatin1(reference)),
                     [=](const QString &file) {
                         QList<PackagePart> parts = oneSheetWorkbookParts();
                         parts.append({QStringLiteral("xl/sharedStrings.xml"), "<sst><si><t>", reference, times,
                                       "</t></si></sst>"});
                         parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), oneSharedRow});
                         return writePackage(file, parts);
                     }});
    }
    for (const QByteArray &reference : {QByteArray("&#x4E2D;"), QByteArray("&amp;")}) {
        const qint64 times = reference.size() > 5 ? 2000000 : 5000000;
        list.append({QStringLiteral("%1 M shared strings of one %2").arg(times / 1000000).arg(QString::fromLatin1(reference)),
                     [=](const QString &file) {
                         QList<PackagePart> parts = oneSheetWorkbookParts();
                         parts.append({QStringLiteral("xl/sharedStrings.xml"), "<sst>",
                                       "<si><t>" + reference + "</t></si>", times, "</sst>"});
                         parts.append({QStringLiteral("xl/worksheets/sheet1.xml"), oneSharedRow});
                         return writePackage(file, parts);
                     }});
    }
    list.append({QStringLiteral("backup of one script of 35 M chars"),
                 [=](const QString &file) { return writeBackupOfOneScript(file, 35 * 1000 * 1000); },
                 QStringLiteral("tivra")});
    // Pictures: twelve larger than any picture the program keeps (told and
    // left out), and as many bytes in pictures just within the bound, every
    // one written into the images folder.
    list.append({QStringLiteral("backup of 12 pictures of 19.9 MB"),
                 [=](const QString &file) { return writeBackupOfPictures(file, 12, 19900 * 1000); },
                 QStringLiteral("tivra")});
    list.append({QStringLiteral("backup of 24 pictures of 9.9 MB"),
                 [=](const QString &file) { return writeBackupOfPictures(file, 24, 9900 * 1000); },
                 QStringLiteral("tivra")});

    // An ordinary file on a disk whose every flush of the import's note
    // takes 5 s (a network folder, a busy USB disk).
    list.append({QStringLiteral("2,000 scripts, note flush 5 s"),
                 [=](const QString &file) {
                     QFile out(file);
                     if (!out.open(QIODevice::WriteOnly))
                         return false;
                     out.write(XLSXImporter::scriptHeaders().mid(0, 4).join(QLatin1Char(',')).toUtf8() + '\n');
                     for (int i = 0; i < 2000; ++i)
                         out.write("售前,分类" + QByteArray::number(i / 100) + ",标题" + QByteArray::number(i) + ",您好，这是第"
                                   + QByteArray::number(i) + "条话术。\n");
                     return true;
                 },
                 QStringLiteral("csv"), {}, 5000});
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_import_holds");
    QApplication app(argc, argv);
    StackSampler::instance().start();
    struct StopSampler
    {
        ~StopSampler() { StackSampler::instance().stop(); }
    } stopSampler;
    const QStringList only = app.arguments().mid(1);
    const bool cloud = !qEnvironmentVariableIsSet("TIVRA_BENCH_SKIP_CLOUD");
    DatabaseManager *db = DatabaseManager::instance();
    if (!db->initialize(9101, QStringLiteral("bench"))) {
        std::fprintf(stderr, "no database\n");
        return 1;
    }
    ImageFileManager::instance()->setCurrentUser(9101, QStringLiteral("bench"));
    {
        // The program has drawn its windows before any import.
        QLabel warm(QStringLiteral("导入中... Import"));
        warm.show();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<tivra::test::DevServerProcess> server;
    if (cloud) {
        server = std::make_unique<tivra::test::DevServerProcess>();
        if (!signInToDevServer(*server)) {
            std::fprintf(stderr, "no devserver\n");
            return 1;
        }
    }
    std::printf("%s\n", cloud ? "the import entry against the devserver, each file into an empty profile"
                              : "the readers alone (TIVRA_BENCH_SKIP_CLOUD)");

    QTemporaryDir dir;
    int profile = 9102;
    for (const Case &c : cases(db)) {
        bool wanted = only.isEmpty();
        for (const QString &word : only)
            wanted = wanted || c.name.contains(word, Qt::CaseInsensitive);
        if (!wanted)
            continue;
        const QString file = dir.filePath(QStringLiteral("holds.") + c.suffix);
        if (!c.write(file)) {
            std::printf("%-42s not written\n", qPrintable(c.name));
            continue;
        }
        const QString size = QStringLiteral("%1 KiB file").arg(QFileInfo(file).size() / 1024);
        if (c.run) {
            Figures f;
            const QString said = c.run(file, &f);
            line(c.name, f, said);
        } else if (!cloud) {
            const MeasuredRead read = readForImport(db, file);
            line(c.name, read.figures,
                 QStringLiteral("%1: %2, %3 scripts, %4 rows named")
                     .arg(size, read.info.success ? QStringLiteral("read") : QStringLiteral("refused: ") + read.info.message)
                     .arg(read.scripts.size())
                     .arg(read.info.errors.size()));
        } else {
            switchProfile(db, profile, QStringLiteral("empty%1").arg(profile));
            ++profile;
            // A slow disk: the flush of every write of the note takes this long.
            const int flushMs = c.noteFlushMs;
            ImportRunRecord::setDiskObserverForTesting([flushMs](const QString &step, const QString &) {
                if (flushMs > 0 && step == QLatin1String("flush"))
                    QThread::msleep(flushMs);
            });
            auto manager = std::make_unique<ImportExportManager>(db);
            manager->setShowBoxes(false);
            QObject::connect(manager.get(), &ImportExportManager::operationProgress,
                             [](int, int, const QString &text) { g_currentText = text; });
            ImportExportManager::OperationResult r;
            // The manager ends inside the measured step, as the import
            // page's does when its import returns.
            const Figures f = measure([&] {
                r = manager->importData({file, true}, nullptr);
                manager.reset();
            });
            line(c.name, f,
                 QStringLiteral("%1: %2, %3 scripts, %4 rows named")
                     .arg(size, (r.success ? QStringLiteral("ok: ") : QStringLiteral("not imported: "))
                                    + r.message.simplified().left(160))
                     .arg(r.scripts)
                     .arg(r.errors.size()));
            ImportRunRecord::waitForDisk();
            ImportRunRecord::setDiskObserverForTesting({});
        }
        QFile::remove(file);
    }
    return 0;
}
