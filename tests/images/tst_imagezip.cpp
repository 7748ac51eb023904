#include "ImageTestSupport.h"
#include "cloud/sync/ImageDownloadService.h"
#include "support/FullDisk.h"
#include "support/TestEnvironment.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QDirIterator>
#include <QUuid>

using namespace tivra::test::images;

namespace {

struct Entry {
    QString name;
    QByteArray data;
};

QByteArray makeZip(const QList<Entry> &entries)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    for (const Entry &entry : entries) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.name), nullptr, 0, Z_DEFLATED, 6);
        file.write(entry.data);
        file.close();
    }
    zip.close();
    return bytes;
}

// The end signals, waited for 20 s by default.
struct EndSpy : ImageEndSpy {
    using ImageEndSpy::ImageEndSpy;
    bool wait(int timeoutMs = 20000) { return waitForEnd(timeoutMs); }
};

// Every file under a folder whose name contains a text.
QStringList filesNamed(const QString &folder, const QString &part)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().contains(part))
            found << path;
    }
    return found;
}

} // namespace

// ZIP batch downloads: archives from the stand-in, hostile archives, batch
// sequences and time limits.
class TestImageZip : public QObject {
    Q_OBJECT

private:
    ImageCloud m_cloud;

    void queueArchive(const QByteArray &archive, const QString &contentType = QStringLiteral("application/zip"))
    {
        const auto reply = m_cloud.server.request(
            "POST", QStringLiteral("/__test/images/batch-archive"),
            toJson({{QStringLiteral("archive_b64"), QString::fromLatin1(archive.toBase64())},
                    {QStringLiteral("content_type"), contentType}}));
        QCOMPARE(reply.status, 200);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
    }

    void init()
    {
        m_cloud.connectClient();
        m_cloud.server.clearFaults();
        m_cloud.server.clearRequestLog();
        m_cloud.server.request("DELETE", QStringLiteral("/__test/images/batch-archive"));
    }

    void singleRequestStoresTheArchive()
    {
        const QStringList stored = m_cloud.putCloudImages(100, 3);
        const QString missing = digestName(pngBytes(199));
        ImageDownloadService service;
        EndSpy spy(&service);
        QVERIFY(service.downloadImagesBatch(stored + QStringList{missing}));
        QVERIFY(spy.wait());
        QCOMPARE(spy.completed.count(), 1);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ImageCloud::localBytes(stored.at(i)), pngBytes(100 + i));
        // The missing name is signalled after the pictures.
        QCOMPARE(spy.single.count(), 4);
        QCOMPARE(spy.single.last().at(0).toString(), missing);
        QCOMPARE(spy.single.last().at(1).toBool(), false);
        QCOMPARE(service.downloadState().downloadedFiles, stored);
        // Per-file progress names the file for small downloads.
        QCOMPARE(spy.progress.first().at(2).toString(), stored.first());

        const QJsonObject request = m_cloud.requests(QStringLiteral("/api/v1/syncs/images/batch-download")).at(0).toObject();
        const QJsonObject body = QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
        QCOMPARE(body.value(QStringLiteral("file_names")).toArray().size(), 4);
        QVERIFY(!body.value(QStringLiteral("device_id")).toString().isEmpty());
        const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("accept-encoding")).toString(), QStringLiteral("identity"));
    }

    void hostileArchiveStoresNothingOutsideTheFolder()
    {
        const QByteArray goodBytes = pngBytes(300);
        const QString good = digestName(goodBytes);
        const QString wrongDigest = digestName(pngBytes(301));
        const QString oversized = digestName(pngBytes(302));
        const QString notImage = digestName(pngBytes(303));
        const QByteArray unrequestedBytes = pngBytes(304);
        const QString unrequested = digestName(unrequestedBytes);
        // An absolute entry of a name no other program uses: whether it was
        // written is then a question about this run alone.
        const QString absolute = QDir::tempPath() + QStringLiteral("/evil-absolute-%1.png")
                                                        .arg(QUuid::createUuid().toString(QUuid::Id128));
        const QByteArray report = toJson({{"failed_files", QJsonArray{QStringLiteral("../../x.png"), notImage}},
                                          {"missing_files", QJsonArray{QStringLiteral("/etc/passwd")}}});
        queueArchive(makeZip({
            {QStringLiteral("../evil-parent.png"), pngBytes(305)},
            {absolute, pngBytes(306)},
            {QStringLiteral("sub/") + good, goodBytes},
            {QStringLiteral("..\\evil-backslash.png"), pngBytes(307)},
            {unrequested, unrequestedBytes},
            {wrongDigest, pngBytes(308)},
            {oversized, QByteArray(21 * 1024 * 1024, '\0')},
            {notImage, QByteArray("#!/bin/sh\nrm -rf ~\n")},
            {good, goodBytes},
            {QStringLiteral("download_report.json"), report},
        }));

        ImageDownloadService service;
        EndSpy spy(&service);
        QVERIFY(service.downloadImagesBatch({good, wrongDigest, oversized, notImage}));
        QVERIFY(spy.wait());
        QCOMPARE(spy.completed.count(), 1);

        QCOMPARE(ImageCloud::localImages(), QStringList{good});
        QCOMPARE(ImageCloud::localBytes(good), goodBytes);
        QVERIFY2(filesNamed(tivra::test::isolatedHome(), QStringLiteral("evil")).isEmpty(),
                 qPrintable(filesNamed(tivra::test::isolatedHome(), QStringLiteral("evil")).join(QLatin1Char(' '))));
        QVERIFY2(!QFile::exists(absolute), qPrintable(absolute));

        const QStringList refused = service.refusedArchiveEntries();
        const QString all = refused.join(QLatin1Char('\n'));
        QCOMPARE(refused.size(), 8);
        for (const QString &entry : {QStringLiteral("../evil-parent.png"), absolute,
                                     QStringLiteral("sub/") + good, QStringLiteral("..\\evil-backslash.png"), unrequested,
                                     wrongDigest, oversized, notImage})
            QVERIFY2(all.contains(entry + QStringLiteral(": ")), qPrintable(entry));
        QCOMPARE(service.downloadState().downloadedFiles, QStringList{good});
        QStringList failed = service.downloadState().failedFiles;
        failed.sort();
        QStringList expectedFailed{wrongDigest, oversized, notImage};
        expectedFailed.sort();
        QCOMPARE(failed, expectedFailed);
    }

    void entryThatLiesAboutItsSizeIsRefused()
    {
        // 25 MiB of deflated zeros declared as 100 bytes under a requested
        // picture name: reading stops at the declared size and the entry is
        // refused instead of being inflated into memory or stored.
        const QString name = digestName(pngBytes(350));
        const QByteArray zlib = qCompress(QByteArray(25 * 1024 * 1024, '\0'), 9);
        const QByteArray deflated = zlib.mid(4 + 2, zlib.size() - 4 - 2 - 4);
        QByteArray archive;
        {
            QBuffer buffer(&archive);
            QuaZip zip(&buffer);
            QVERIFY(zip.open(QuaZip::mdCreate));
            QuaZipNewInfo info(name);
            info.uncompressedSize = 100;
            QuaZipFile file(&zip);
            QVERIFY(file.open(QIODevice::WriteOnly, info, nullptr, 0x12345678, Z_DEFLATED, 9, true));
            file.write(deflated);
            file.close();
            zip.close();
        }
        ImageDownloadService service;
        ImageDownloadService::ArchiveContents contents;
        QVERIFY(service.readArchive(archive, {name}, &contents));
        QVERIFY(contents.images.isEmpty());
        QCOMPARE(contents.rejectedImages, QStringList{name});
        QCOMPARE(contents.refused.size(), 1);
    }

    void archiveFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("not an archive") << QStringLiteral("garbage") << QStringLiteral("ZIP文件解压失败");
        QTest::newRow("too many entries") << QStringLiteral("entries") << QStringLiteral("ZIP文件解压失败");
        QTest::newRow("not a ZIP content type") << QStringLiteral("html") << QStringLiteral("HTTP 200: <html>");
        QTest::newRow("empty archive body") << QStringLiteral("empty")
                                            << QStringLiteral("服务端返回空ZIP文件，请求的图片在云端不存在");
        QTest::newRow("nothing downloadable (400)")
            << QStringLiteral("400") << QStringLiteral("服务端图片数据为空，可能图片文件在云端不存在");
        QTest::newRow("no valid name") << QStringLiteral("invalid") << QStringLiteral("没有有效的文件名");
    }

    void archiveFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const QString stored = m_cloud.putCloudImages(400, 1).first();
        const QString missing = digestName(pngBytes(401));
        QStringList names{stored, missing};
        if (kind == QLatin1String("garbage")) {
            queueArchive(QByteArray("PK\x03\x04 definitely not a zip archive", 33));
        } else if (kind == QLatin1String("entries")) {
            QList<Entry> many;
            for (int i = 0; i < ImageDownloadService::kMaxArchiveEntries + 1; ++i)
                many.append({QStringLiteral("f%1.txt").arg(i), QByteArray("x")});
            queueArchive(makeZip(many));
        } else if (kind == QLatin1String("html")) {
            queueArchive("<html>error</html>", QStringLiteral("text/html"));
        } else if (kind == QLatin1String("empty")) {
            queueArchive(QByteArray());
        } else if (kind == QLatin1String("400")) {
            names = QStringList{missing, QStringLiteral("bad-name")};
        } else {
            names = QStringList{QStringLiteral("../x.png"), QStringLiteral("y.gif")};
        }
        ImageDownloadService service;
        EndSpy spy(&service);
        QCOMPARE(service.downloadImagesBatch(names), kind != QLatin1String("invalid"));
        QVERIFY(spy.wait());
        QCOMPARE(spy.failed.count(), 1);
        QVERIFY2(spy.failed.at(0).at(0).toString().startsWith(error), qPrintable(spy.failed.at(0).at(0).toString()));
        QCOMPARE(spy.completed.count(), 0);
        QVERIFY(!service.isDownloading());
        QVERIFY(ImageCloud::localImages().isEmpty());
        QCOMPARE(service.failedImageCount(), int(names.size()));
        if (kind == QLatin1String("400")) {
            QCOMPARE(spy.single.count(), 1);
            QCOMPARE(spy.single.at(0).at(0).toString(), missing);
        }
        if (kind == QLatin1String("invalid"))
            QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/images/batch-download")).size(), 0);
    }

    // The archive's pictures are written off the GUI thread; each is told in
    // archive order, the one the disk refuses as failed.
    void archivePicturesAreWrittenOffTheGuiThread()
    {
        const QByteArray small1 = pngBytes(800), big = pngBytes(801, 300000), small2 = pngBytes(802);
        const QStringList names{digestName(small1), digestName(big), digestName(small2)};
        queueArchive(makeZip({{names.at(0), small1}, {names.at(1), big}, {names.at(2), small2}}));
        ImageDownloadService service;
        EndSpy spy(&service);
        tivra::test::PictureWriteWatch watch;
        {
            // Room for the small pictures only.
            tivra::test::FullDisk full{100000};
            QVERIFY(full.isActive());
            QVERIFY(service.downloadImagesBatch(names));
            QVERIFY(spy.wait());
        }
        QStringList all = names;
        all.sort();
        QCOMPARE(watch.sortedNames(), all);   // the big one was tried too
        QVERIFY(!watch.anyOnGuiThread());
        QCOMPARE(spy.completed.count(), 1);
        QCOMPARE(ImageCloud::localBytes(names.at(0)), small1);
        QCOMPARE(ImageCloud::localBytes(names.at(2)), small2);
        QVERIFY(!QFile::exists(QDir(ImageCloud::imagesFolder()).filePath(names.at(1))));
        QCOMPARE(service.downloadState().downloadedFiles, (QStringList{names.at(0), names.at(2)}));
        QCOMPARE(service.downloadState().failedFiles, QStringList{names.at(1)});
        QCOMPARE(service.failedImageCount(), 1);
        QCOMPARE(spy.single.count(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(spy.single.at(i).at(0).toString(), names.at(i));
            QCOMPARE(spy.single.at(i).at(1).toBool(), i != 1);
        }
    }

    void longListsRunAsBatchSequence()
    {
        const QStringList names = m_cloud.putCloudImages(500, 31);
        ImageDownloadService service;
        EndSpy spy(&service);
        QVERIFY(service.downloadImagesBatch(names));
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.completed.count(), 1);
        QCOMPARE(spy.failed.count(), 0);
        const QJsonArray requests = m_cloud.requests(QStringLiteral("/api/v1/syncs/images/batch-download"));
        QCOMPARE(requests.size(), 2);
        QStringList batchTexts;
        for (const QList<QVariant> &signal : std::as_const(spy.progress)) {
            if (signal.at(0).toInt() == 100 && signal.at(1).toInt() == 100)
                batchTexts << signal.at(2).toString();
        }
        QCOMPARE(batchTexts, (QStringList{QStringLiteral("正在下载图片包|批次 1/2"), QStringLiteral("正在下载图片包|批次 2/2")}));
        QCOMPARE(ImageCloud::localImages().size(), 31);
        // Per-file progress names no file above ten names.
        for (const QList<QVariant> &signal : std::as_const(spy.progress)) {
            if (signal.at(1).toInt() == 31)
                QVERIFY(signal.at(2).toString().isEmpty());
        }
    }

    void failedBatchesAreReportedNotHidden()
    {
        const QStringList names = m_cloud.putCloudImages(600, 31);
        // The first batch's archive is unreadable; the second arrives.
        queueArchive(QByteArray::fromHex("504b0304") + " broken");
        ImageDownloadService service;
        EndSpy spy(&service);
        QVERIFY(service.downloadImagesInBatches(names));
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.completed.count(), 1);
        QCOMPARE(service.downloadState().downloadedFiles, QStringList{names.last()});
        QCOMPARE(service.downloadState().failedFiles, names.mid(0, 30));
        QCOMPARE(service.failedImageCount(), 30);

        // Every batch fails: the sequence fails.
        ImageCloud::clearLocalImages();
        queueArchive(QByteArray::fromHex("504b0304") + " broken");
        queueArchive(QByteArray::fromHex("504b0304") + " broken");
        EndSpy second(&service);
        QVERIFY(service.downloadImagesInBatches(names));
        QVERIFY(second.wait(30000));
        QCOMPARE(second.failed.count(), 1);
        QCOMPARE(second.completed.count(), 0);
        QCOMPARE(service.failedImageCount(), 31);
    }

    void silentServerFailsTheDownloadOnce()
    {
        const QStringList names = m_cloud.putCloudImages(700, 31);
        m_cloud.server.injectFault(QStringLiteral("/api/v1/syncs/images/batch-download"), QStringLiteral("drop"),
                                   {{QStringLiteral("count"), -1}});
        ImageDownloadService service;
        service.setTimeScale(0.01);   // 0.9 s without data
        EndSpy spy(&service);
        QVERIFY(service.downloadImagesInBatches(names));
        QVERIFY(spy.wait());
        // The run is over and its request given up: nothing is left that
        // could end it a second time, and no further batch was asked for.
        QVERIFY(!service.isDownloading());
        QCoreApplication::processEvents();
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/images/batch-download")).size(), 1);
        QCOMPARE(spy.failed.count(), 1);
        QCOMPARE(spy.completed.count(), 0);
        const QString error = spy.failed.at(0).at(0).toString();
        // The service's idle limit or the client's transfer limit, whichever
        // ends the request first; either way the sequence stops there.
        QVERIFY2(error == QStringLiteral("下载超时") || error.startsWith(QStringLiteral("批量下载完成")),
                 qPrintable(error));
        QVERIFY(!service.isDownloading());
    }
};

TIVRA_TEST_MAIN_CORE(TestImageZip)
#include "tst_imagezip.moc"
