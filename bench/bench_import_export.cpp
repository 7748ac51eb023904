// Export and import of a 10,000-script library: the workbook (xlsx and CSV)
// and the backup file with 1,000 pictures. Each step prints its time; the
// workbook round trip also checks that every script came back with the same
// group, category, title and text (CJK text with line breaks, commas and
// quotes), and says so. Last, the parsed backup goes through the whole
// import against the devserver (cloud batches, picture upload, local
// write-back), with the longest pause of the event loop meanwhile. Nothing
// is asserted.

#include "cloud/ApiManager.h"
#include "core/DeviceIdManager.h"
#include "importexport/ImportAccount.h"
#include "importexport/ImportExportManager.h"
#include "importexport/TivraBackupHandler.h"
#include "importexport/XLSXImporter.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QTimer>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kScripts = 10000;
constexpr int kImages = 1000;

QString cjk(QRandomGenerator &rng, int length)
{
    QString s;
    for (int i = 0; i < length; ++i) {
        const int r = int(rng.bounded(40));
        s += r == 0 ? QStringLiteral("\n") : r == 1 ? QStringLiteral("，") : r == 2 ? QStringLiteral(",\"")
                                                                                     : QString(QChar(0x4E00 + int(rng.bounded(20000))));
    }
    return s.trimmed();
}

void fill(DatabaseManager *db)
{
    QSqlQuery q(db->database());
    db->database().transaction();
    q.exec(QStringLiteral("INSERT INTO category_groups (name, sort_order, cloud_id) VALUES ('售后', 1, 11), ('售前', 2, 12)"));
    for (int c = 0; c < 20; ++c) {
        q.prepare(QStringLiteral("INSERT INTO categories (name, group_id, sort_order) VALUES (?, ?, ?)"));
        q.addBindValue(QStringLiteral("分类%1").arg(c));
        q.addBindValue(1 + c % 2);
        q.addBindValue(c + 1);
        q.exec();
    }
    ImageFileManager *store = ImageFileManager::instance();
    QStringList images;
    for (int i = 0; i < kImages; ++i) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(QRandomGenerator(i).generate()));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        images << store->saveImageFromData(bytes, QStringLiteral("png"));
    }
    QRandomGenerator rng(3);
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, "
                             "sort_order, match_keywords) VALUES (?, ?, ?, '[]', ?, ?, ?)"));
    for (int i = 0; i < kScripts; ++i) {
        q.addBindValue(1 + i % 20);
        q.addBindValue(cjk(rng, 6).remove(QLatin1Char('\n')));
        q.addBindValue(cjk(rng, 80));
        q.addBindValue(i % 10 == 0 ? images.at((i / 10) % kImages) : QString());
        q.addBindValue(i / 20 + 1);
        q.addBindValue(QStringLiteral("关键词%1\n词%2").arg(i % 50).arg(i % 7));
        q.exec();
    }
    for (int i = 0; i < 200; ++i) {
        q.prepare(QStringLiteral("INSERT INTO frequent_phrases (content, sort_order) VALUES (?, ?)"));
        q.addBindValue(QStringLiteral("常用短语%1").arg(i));
        q.addBindValue(i + 1);
        q.exec();
    }
    db->database().commit();
}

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

QStringList parsedRows(const QJsonArray &categories, const QJsonArray &scripts)
{
    QHash<int, QJsonObject> byId;
    for (const QJsonValue &v : categories)
        byId.insert(v.toObject().value(QLatin1String("id")).toInt(), v.toObject());
    QStringList rows;
    for (const QJsonValue &v : scripts) {
        const QJsonObject s = v.toObject();
        const QJsonObject c = byId.value(s.value(QLatin1String("category_id")).toInt());
        rows << c.value(QLatin1String("group_name")).toString() + '|' + c.value(QLatin1String("name")).toString() + '|'
                    + s.value(QLatin1String("title")).toString() + '|'
                    + s.value(QLatin1String("plain_content")).toString();
    }
    return rows;
}

void line(const char *what, qint64 ms, const QString &extra = QString())
{
    std::printf("%-34s %7lld ms  %s\n", what, static_cast<long long>(ms), qPrintable(extra));
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_import_export");
    QApplication app(argc, argv);
    DatabaseManager *db = DatabaseManager::instance();
    if (!db->initialize(9001, QStringLiteral("bench"))) {
        std::fprintf(stderr, "no database\n");
        return 1;
    }
    ImageFileManager::instance()->setCurrentUser(9001, QStringLiteral("bench"));
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    fill(db);
    line("fill 10k scripts, 1k pictures", t.elapsed());
    const QStringList expected = libraryRows(db);

    for (const char *suffix : {"xlsx", "csv"}) {
        const QString file = dir.filePath(QStringLiteral("library.%1").arg(QLatin1String(suffix)));
        XLSXImporter exporter(db);
        t.restart();
        const XLSXImporter::ProgressInfo out = exporter.exportToXLSX({file, {}});
        line(qPrintable(QStringLiteral("workbook export (%1)").arg(QLatin1String(suffix))), t.elapsed(),
             QStringLiteral("%1, %2 KiB").arg(out.success ? "ok" : "FAILED").arg(QFileInfo(file).size() / 1024));
        QJsonArray categories, scripts, phrases;
        XLSXImporter importer(db);
        XLSXImporter::ImportRequest request;
        request.filePath = file;
        request.categoriesOut = &categories;
        request.scriptsOut = &scripts;
        request.phrasesOut = &phrases;
        t.restart();
        const XLSXImporter::ProgressInfo in = importer.importFile(request);
        const QStringList back = parsedRows(categories, scripts);
        line(qPrintable(QStringLiteral("workbook import (%1)").arg(QLatin1String(suffix))), t.elapsed(),
             QStringLiteral("%1, %2 scripts, %3 phrases, every cell kept: %4")
                 .arg(in.success ? "ok" : "FAILED")
                 .arg(scripts.size())
                 .arg(phrases.size())
                 .arg(back == expected ? "yes" : "NO"));
    }

    const QString backup = dir.filePath(QStringLiteral("library.tivra"));
    TivraBackupHandler exporter(db);
    t.restart();
    const BackupOperationResult out = exporter.exportBackup({backup, {}});
    line("backup export", t.elapsed(),
         QStringLiteral("%1, %2 pictures, %3 KiB").arg(out.success ? "ok" : "FAILED").arg(out.imageCount).arg(QFileInfo(backup).size() / 1024));
    db->reopenForUser(9002, QStringLiteral("empty"));
    ImageFileManager::instance()->setCurrentUser(9002, QStringLiteral("empty"));
    QJsonArray categories, scripts, phrases;
    QStringList images;
    TivraBackupHandler importer(db);
    t.restart();
    const BackupOperationResult in = importer.importBackup({backup, &categories, &scripts, &phrases, &images});
    line("backup import (empty profile)", t.elapsed(),
         QStringLiteral("%1, %2 scripts, %3 pictures restored").arg(in.success ? "ok" : "FAILED").arg(scripts.size()).arg(images.size()));

    tivra::test::DevServerProcess server;
    if (!server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")})) {
        std::fprintf(stderr, "no devserver\n");
        return 1;
    }
    const auto json = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    server.request("POST", QStringLiteral("/__test/accounts"),
                   json({{"username", "bench"}, {"password", "secret123"}, {"email", "bench@example.test"}}));
    const QString token = server.request("POST", QStringLiteral("/__test/tokens"),
                                         json({{"username", "bench"}, {"password", "secret123"}, {"device_id", "bench"}}))
                              .json().value("data").toObject().value("token").toString();
    DeviceIdManager::instance()->storeDeviceId(QStringLiteral("bench"));
    ApiManager::instance()->setApiBaseUrl(server.baseUrl());
    ApiManager::instance()->setAuthToken(token);
    ImportAccount::setSourceForTesting([] {
        ImportAccount a;
        a.loggedIn = true;
        return a;
    });
    // The longest gap between two ticks of a 10 ms timer: how long the
    // window could not repaint.
    QElapsedTimer tick;
    qint64 longest = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = qMax(longest, tick.restart());
    });
    ImportExportManager manager(db);
    QString lastStep;
    QElapsedTimer stepTimer;
    stepTimer.start();
    QObject::connect(&manager, &ImportExportManager::operationProgress, [&](int, int, const QString &text) {
        const QString step = text.section(QStringLiteral("（"), 0, 0);
        if (step != lastStep) {
            if (getenv("BENCH_STEPS"))
                std::printf("  step %-30s after %lld ms\n", qPrintable(step), static_cast<long long>(stepTimer.elapsed()));
            lastStep = step;
        }
    });
    manager.setShowBoxes(false);
    manager.setPreflight(false);
    t.restart();
    tick.start();
    probe.start(10);
    const ImportExportManager::OperationResult imported = manager.importRecords(categories, scripts, phrases, true, nullptr);
    probe.stop();
    line("cloud import (devserver)", t.elapsed(),
         QStringLiteral("%1, %2 categories, %3 scripts, %4 pictures, %5 phrases, longest GUI pause %6 ms")
             .arg(imported.success ? "ok" : qPrintable(QStringLiteral("FAILED: ") + imported.message.left(120)))
             .arg(imported.categories)
             .arg(imported.scripts)
             .arg(imported.images)
             .arg(imported.frequentPhrases)
             .arg(longest));
    return 0;
}
