// A large legitimate import and its own backup: a workbook of 100,000
// scripts of 250 characters (the argument sets the count), as a spreadsheet
// library writes one (the names as shared strings, the titles and texts
// inline; 10 groups of 10 categories), imported
// through the import entry into an empty profile against the devserver;
// then the program's own workbook of that library exported (without and, as
// a signed-in user's export does, after the sync that runs before it) and
// imported into a fresh account, and the program's backup of that account restored into a
// fresh account and another empty profile.
//
//   bench_import_large [scripts]
//
// For each step: the time, the process's peak resident size during the step
// (VmHWM, reset at its start) and the part of it above the resident size at
// its start, the longest pause of the event loop, and what arrived: the
// counts told, the rows of the local store and the scripts of the cloud.
// Nothing is asserted.

#include "cloud/CloudService.h"
#include "cloud/sync/SyncService.h"
#include "importexport/ImportExportManager.h"
#include "importexport/LibraryExporter.h"
#include "importexport/XLSXImporter.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "support/TestEnvironment.h"

#include "BenchFileImport.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace benchfiles;

namespace {

QByteArray xmlText(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Group g, category c, script k: "大类g", "大类g-c", "标题 g-c-k" and a
// text of 250 characters.
QString scriptText(int g, int c, int k)
{
    QString text = QStringLiteral("亲，您好！关于您咨询的第%1-%2-%3号问题：").arg(g).arg(c).arg(k);
    const QString body = QStringLiteral("我们已经为您查询，商品会在付款后四十八小时内发出，请您耐心等待，如有其他问题随时联系客服。");
    while (text.size() < 250)
        text += body;
    text.truncate(250);
    return text;
}

bool writeWorkbook(const QString &file, int scripts, qint64 *characters)
{
    QByteArray strings;
    int count = 0;
    const auto shared = [&](const QString &text) {
        strings += "<si><t>" + xmlText(text) + "</t></si>";
        return count++;
    };
    QByteArray sheet = "<worksheet><sheetData><row r=\"1\">";
    const QStringList headers = XLSXImporter::scriptHeaders().mid(0, 4);
    for (int c = 0; c < headers.size(); ++c)
        sheet += "<c r=\"" + QByteArray(1, char('A' + c)) + "1\" t=\"s\"><v>" + QByteArray::number(shared(headers.at(c)))
                 + "</v></c>";
    sheet += "</row>";
    QHash<QString, int> known;
    const auto once = [&](const QString &text) {
        auto it = known.find(text);
        if (it == known.end())
            it = known.insert(text, shared(text));
        return it.value();
    };
    *characters = 0;
    const int perCategory = qMax(1, scripts / 100);
    for (int i = 0; i < scripts; ++i) {
        const int g = i / (10 * perCategory) % 10 + 1;
        const int c = i / perCategory % 10 + 1;
        const int k = i % perCategory + 1;
        const QString group = QStringLiteral("大类%1").arg(g);
        const QString category = QStringLiteral("大类%1-%2").arg(g).arg(c);
        const QString title = QStringLiteral("标题 %1-%2-%3").arg(g).arg(c).arg(k);
        const QString text = scriptText(g, c, k);
        *characters += title.size() + text.size();
        const QByteArray r = QByteArray::number(i + 2);
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + QByteArray::number(once(group))
                 + "</v></c><c r=\"B" + r + "\" t=\"s\"><v>" + QByteArray::number(once(category)) + "</v></c><c r=\"C"
                 + r + "\" t=\"inlineStr\"><is><t>" + xmlText(title) + "</t></is></c><c r=\"D" + r
                 + "\" t=\"inlineStr\"><is><t>" + xmlText(text) + "</t></is></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    const QByteArray table = "<sst count=\"" + QByteArray::number(count) + "\" uniqueCount=\""
                             + QByteArray::number(count) + "\">" + strings + "</sst>";
    return writeHostileWorkbook(file, sheet, QByteArray(), 0, QByteArray(), table);
}

// A fresh devserver account for the program's cloud client.
bool signInAs(tivra::test::DevServerProcess &server, const QString &user)
{
    const auto json = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    server.request("POST", QStringLiteral("/__test/accounts"),
                   json({{"username", user}, {"password", "secret123"}, {"email", user + "@example.test"}}));
    const QString token = server.request("POST", QStringLiteral("/__test/tokens"),
                                         json({{"username", user}, {"password", "secret123"}, {"device_id", "bench"}}))
                              .json().value("data").toObject().value("token").toString();
    ApiManager::instance()->setAuthToken(token);
    return !token.isEmpty();
}

int cloudScripts(tivra::test::DevServerProcess &server, const QString &user)
{
    return int(server.request("GET", QStringLiteral("/__test/library?username=") + user, QByteArray(), {}, 600000)
                   .json()
                   .value(QStringLiteral("data"))
                   .toObject()
                   .value(QStringLiteral("scripts"))
                   .toArray()
                   .size());
}

int localScripts(DatabaseManager *db)
{
    QSqlQuery q(db->database());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM scripts")) && q.next() ? q.value(0).toInt() : -1;
}

void importLine(const QString &what, const Figures &f, qint64 peakKiB, const ImportExportManager::OperationResult &r,
                int local, int cloud)
{
    line(what, f,
         QStringLiteral("peak RSS %1 MiB; %2; told %3 scripts, store %4, cloud %5")
             .arg(peakKiB / 1024)
             .arg(r.success ? QStringLiteral("ok") : QStringLiteral("FAILED: ") + r.message.left(200))
             .arg(r.scripts + r.scriptsKnown)
             .arg(local)
             .arg(cloud));
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_import_large");
    QApplication app(argc, argv);
    StackSampler::instance().start();
    struct StopSampler
    {
        ~StopSampler() { StackSampler::instance().stop(); }
    } stopSampler;
    const QStringList args = app.arguments();
    const int scripts = args.size() > 1 ? qMax(100, args.at(1).toInt()) : 100000;
    DatabaseManager *db = DatabaseManager::instance();
    if (!db->initialize(9101, QStringLiteral("bench"))) {
        std::fprintf(stderr, "no database\n");
        return 1;
    }
    ImageFileManager::instance()->setCurrentUser(9101, QStringLiteral("bench"));
    QTemporaryDir dir;
    const QString workbook = dir.filePath(QStringLiteral("large.xlsx"));
    qint64 characters = 0;
    if (!writeWorkbook(workbook, scripts, &characters)) {
        std::fprintf(stderr, "workbook not written\n");
        return 1;
    }
    std::printf("workbook: %d scripts, %lld characters of titles and texts, %lld KiB\n", scripts,
                static_cast<long long>(characters), static_cast<long long>(QFileInfo(workbook).size() / 1024));
    {
        QLabel warm(QStringLiteral("导入中... Import"));
        warm.show();
        QCoreApplication::processEvents();
    }
    tivra::test::DevServerProcess server;
    if (!signInToDevServer(server)) {
        std::fprintf(stderr, "no devserver\n");
        return 1;
    }
    const auto run = [&](const QString &file, const QString &what, const QString &user) {
        ImportExportManager::OperationResult r;
        auto manager = std::make_unique<ImportExportManager>(db);
        manager->setShowBoxes(false);
        QObject::connect(manager.get(), &ImportExportManager::operationProgress,
                         [](int, int, const QString &text) { g_currentText = text; });
        const Figures f = measure([&] {
            r = manager->importData({file, true}, nullptr);
            manager.reset();
        });
        const qint64 peak = statusKiB("VmHWM");
        importLine(what, f, peak, r, localScripts(db), cloudScripts(server, user));
    };

    switchProfile(db, 9102, QStringLiteral("import"));
    signInAs(server, QStringLiteral("large1"));
    run(workbook, QStringLiteral("import xlsx (devserver)"), QStringLiteral("large1"));

    // The program's own workbook of that library, and its import into a
    // fresh account: the export's peak, and whether it comes back whole.
    const QString exported = dir.filePath(QStringLiteral("exported.xlsx"));
    {
        LibraryExporter exporter(db);
        exporter.setSyncServiceFinder([] { return nullptr; });
        exporter.setShowProgressBox(false);
        LibraryExporter::Result r;
        const Figures f = measure([&] { r = exporter.exportData({LibraryExporter::Workbook, {}, exported}, nullptr); });
        line(QStringLiteral("export xlsx"), f,
             QStringLiteral("peak RSS %1 MiB; %2, %3 scripts, %4 KiB")
                 .arg(statusKiB("VmHWM") / 1024)
                 .arg(r.success ? QStringLiteral("ok") : QStringLiteral("FAILED: ") + r.message)
                 .arg(r.scripts)
                 .arg(QFileInfo(exported).size() / 1024));
    }
    // The same export as the user starts it when signed in: the sync that
    // runs before it first, then the workbook.
    {
        SyncService sync;
        sync.setDatabaseManager(db);
        sync.setCloudService(CloudService::instance());
        LibraryExporter exporter(db);
        exporter.setSyncServiceFinder([&] { return &sync; });
        exporter.setShowProgressBox(false);
        LibraryExporter::Result r;
        const Figures f = measure([&] { r = exporter.exportData({LibraryExporter::Workbook, {}, exported}, nullptr); });
        line(QStringLiteral("export xlsx after sync"), f,
             QStringLiteral("peak RSS %1 MiB; %2, %3 scripts, %4 KiB")
                 .arg(statusKiB("VmHWM") / 1024)
                 .arg(r.success ? QStringLiteral("ok") : QStringLiteral("FAILED: ") + r.message)
                 .arg(r.scripts)
                 .arg(QFileInfo(exported).size() / 1024));
    }
    switchProfile(db, 9104, QStringLiteral("reimport"));
    signInAs(server, QStringLiteral("large3"));
    run(exported, QStringLiteral("import exported xlsx"), QStringLiteral("large3"));
    switchProfile(db, 9102, QStringLiteral("import"));
    signInAs(server, QStringLiteral("large1"));

    // The program's own backup of that account, restored into a fresh one.
    const QString backup = dir.filePath(QStringLiteral("large.tivra"));
    {
        LibraryExporter exporter(db);
        exporter.setSyncServiceFinder([] { return nullptr; });
        exporter.setShowProgressBox(false);
        LibraryExporter::Result r;
        const Figures f = measure([&] { r = exporter.exportData({LibraryExporter::BackupFile, {}, backup}, nullptr); });
        line(QStringLiteral("export backup"), f,
             QStringLiteral("%1, %2 scripts, %3 KiB")
                 .arg(r.success ? QStringLiteral("ok") : QStringLiteral("FAILED: ") + r.message)
                 .arg(r.scripts)
                 .arg(QFileInfo(backup).size() / 1024));
    }
    switchProfile(db, 9103, QStringLiteral("restore"));
    signInAs(server, QStringLiteral("large2"));
    run(backup, QStringLiteral("restore backup (devserver)"), QStringLiteral("large2"));
    return 0;
}
