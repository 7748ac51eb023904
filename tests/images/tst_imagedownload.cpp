#include "ImageTestSupport.h"
#include "cloud/sync/ImageDownloadService.h"
#include "support/FullDisk.h"
#include "support/TestEnvironment.h"

#include <QTimer>
#include <QUrlQuery>

using namespace tivra::test::images;

namespace {

// The end signals, waited for 15 s by default.
struct EndSpy : ImageEndSpy {
    using ImageEndSpy::ImageEndSpy;
    bool wait(int timeoutMs = 15000) { return waitForEnd(timeoutMs); }
};

int countWithPath(const QJsonArray &log, const QString &path)
{
    int count = 0;
    for (const QJsonValue &entry : log)
        count += entry.toObject().value(QStringLiteral("path")).toString() == path ? 1 : 0;
    return count;
}

} // namespace

// Image downloads in the concurrent, sequential and blocking modes against
// the stand-in.
class TestImageDownload : public QObject {
    Q_OBJECT

private:
    ImageCloud m_cloud;

    QString staticPath(const QString &name) const
    {
        return QStringLiteral("/uploads/images/user_%1/%2").arg(m_cloud.userId).arg(name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
        m_cloud.connectClient();
    }

    void init()
    {
        m_cloud.connectClient();
        m_cloud.server.clearFaults();
        m_cloud.server.clearRequestLog();
    }

    // ---- rules ----

    void uploadPathRules_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative path gains its slash")
            << QStringLiteral("uploads/images/user_1/a.png") << QStringLiteral("/uploads/images/user_1/a.png");
        QTest::newRow("full URL keeps only its decoded path")
            << QStringLiteral("https://cdn.example.com/uploads/images/%E5%9B%BE/a.png?sig=1")
            << QStringLiteral("/uploads/images/图/a.png");
        QTest::newRow("upper-case folder accepted") << QStringLiteral("/UPLOADS/x.png") << QStringLiteral("/UPLOADS/x.png");
        QTest::newRow("two dots") << QStringLiteral("/uploads/images/../../etc/passwd") << QString();
        QTest::newRow("encoded two dots") << QStringLiteral("http://h/uploads/%2E%2E/secret") << QString();
        QTest::newRow("outside uploads") << QStringLiteral("/static/a.png") << QString();
        QTest::newRow("blank") << QStringLiteral("   ") << QString();
    }

    void uploadPathRules()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QCOMPARE(ImageDownloadService::normalizeUploadRelativePath(given), expected);
    }

    void namesMetaRepliesAndUrls()
    {
        const QString digest = QStringLiteral("0123456789abcdef0123456789ABCDEF");
        QVERIFY(ImageDownloadService::isValidImageFileName(digest.toUpper() + QStringLiteral(".PNG")));
        QVERIFY(ImageDownloadService::isValidImageFileName(digest + QStringLiteral(".webp")));
        QVERIFY(!ImageDownloadService::isValidImageFileName(digest.mid(1) + QStringLiteral(".png")));
        QVERIFY(!ImageDownloadService::isValidImageFileName(digest + QStringLiteral("0.png")));
        QVERIFY(!ImageDownloadService::isValidImageFileName(digest + QStringLiteral(".jpeg")));
        QVERIFY(!ImageDownloadService::isValidImageFileName(digest + QStringLiteral(".gif")));

        const QString name = digest + QStringLiteral(".png");
        auto meta = [&name](int code, const QJsonValue &url) {
            return ImageDownloadService::parseImageMetaRelativeUrl(
                name, toJson({{"code", code}, {"msg", "m"}, {"data", QJsonObject{{"url", url}}}}));
        };
        QCOMPARE(meta(200, QStringLiteral("https://other.example/uploads/a.png")), QStringLiteral("/uploads/a.png"));
        QCOMPARE(meta(1, QStringLiteral("/uploads/a.png")), QString());
        QCOMPARE(meta(200, QStringLiteral("/elsewhere/a.png")), QString());
        QCOMPARE(meta(200, QJsonValue()), QString());
        QCOMPARE(ImageDownloadService::parseImageMetaRelativeUrl(name, "<html>"), QString());

        ServerConfig::instance()->setCustomUrl(m_cloud.server.baseUrl() + QStringLiteral("/"));
        ImageDownloadService service;
        QCOMPARE(service.buildStaticDownloadUrl(QStringLiteral("uploads/a.png")),
                 m_cloud.server.baseUrl() + QStringLiteral("/uploads/a.png"));
        const QUrl metaUrl(service.buildImageDownloadUrl(name));
        QCOMPARE(metaUrl.path(), QStringLiteral("/api/v1/syncs/images/download"));
        QCOMPARE(QUrlQuery(metaUrl).queryItemValue(QStringLiteral("file_name")), name);
    }

    void scriptImageNamesAreGathered_data()
    {
        QTest::addColumn<QJsonValue>("imageFiles");
        QTest::addColumn<QStringList>("expected");
        const QString a = digestName(pngBytes(900));
        const QString b = digestName(pngBytes(901));
        QTest::newRow("text with a repeat and blanks")
            << QJsonValue(a + QStringLiteral("|  ") + a + QStringLiteral(" |") + b) << QStringList{a, b};
        QTest::newRow("array with a number") << QJsonValue(QJsonArray{a, 5, b}) << QStringList{a, b};
        QTest::newRow("object with files") << QJsonValue(QJsonObject{{"files", QJsonArray{b}}}) << QStringList{b};
        QTest::newRow("object without files") << QJsonValue(QJsonObject{{"other", QJsonArray{b}}}) << QStringList();
        QTest::newRow("invalid names only") << QJsonValue(QStringLiteral("../x.png|a.gif")) << QStringList();
    }

    void scriptImageNamesAreGathered()
    {
        QFETCH(QJsonValue, imageFiles);
        QFETCH(QStringList, expected);
        ImageDownloadService service;
        EndSpy spy(&service);
        QVERIFY(service.collectScriptImageFiles({QJsonObject{{"image_files", imageFiles}}, QJsonObject{}}));
        if (expected.isEmpty()) {
            // Nothing to fetch: the end signal comes before the call returns.
            QCOMPARE(spy.completed.count(), 1);
            QVERIFY(!service.isDownloading());
            return;
        }
        QVERIFY(service.isDownloading());
        QCOMPARE(service.downloadState().requestedFiles, expected);
        QVERIFY(spy.wait());
        QCOMPARE(spy.ends(), 1);
    }

    // ---- concurrent mode ----

    void concurrentRunStoresTheFiles()
    {
        const QStringList names = m_cloud.putCloudImages(100, 12);
        ImageDownloadService service;
        EndSpy spy(&service);
        QVERIFY(service.downloadImages(names));
        QVERIFY(spy.wait());
        QCOMPARE(spy.completed.count(), 1);
        QCOMPARE(spy.failed.count(), 0);
        QVERIFY(!service.isDownloading());
        QCOMPARE(service.failedImageCount(), 0);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(ImageCloud::localBytes(names.at(i)), pngBytes(100 + i));
        QCOMPARE(spy.progress.first().at(0).toInt(), 0);
        QCOMPARE(spy.progress.first().at(1).toInt(), 12);
        QCOMPARE(spy.progress.last().at(0).toInt(), 12);

        const QJsonArray log = m_cloud.server.requestLog();
        QCOMPARE(countWithPath(log, QStringLiteral("/api/v1/syncs/images/resolve-paths")), 1);
        QCOMPARE(m_cloud.requests(QStringLiteral("/uploads/")).size(), 12);
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/images/download")).size(), 0);
        // Static files are fetched without the session token.
        const QJsonObject headers = m_cloud.requests(QStringLiteral("/uploads/")).at(0).toObject().value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            QVERIFY(it.key().compare(QStringLiteral("authorization"), Qt::CaseInsensitive) != 0);

        // A second run finds every file present and asks the cloud nothing.
        m_cloud.server.clearRequestLog();
        spy.completed.clear();
        QVERIFY(service.collectScriptImageFiles({QJsonObject{{"image_files", names.join(QLatin1Char('|'))}}}));
        QCOMPARE(spy.completed.count(), 1);
        QCOMPARE(m_cloud.server.requestLog().size(), 0);
    }

    void atMostFiveRequestsInFlight()
    {
        const QStringList names = m_cloud.putCloudImages(200, 12);
        m_cloud.server.injectFault(QStringLiteral("/uploads/*"), QStringLiteral("drop"), {{QStringLiteral("count"), -1}});
        ImageDownloadService service;
        QVERIFY(service.downloadImages(names));
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud.requests(QStringLiteral("/uploads/")).size(),
                                  ImageDownloadService::kMaxConcurrentDownloads, 10000);
        // None of them is ever answered, so no sixth may follow: the client
        // holds exactly five requests open and the other seven names wait.
        QCOMPARE(service.activeDownloadCount(), ImageDownloadService::kMaxConcurrentDownloads);
        QCOMPARE(service.pendingDownloadCount(), 12 - ImageDownloadService::kMaxConcurrentDownloads);
        QCOMPARE(m_cloud.requests(QStringLiteral("/uploads/")).size(), ImageDownloadService::kMaxConcurrentDownloads);
        service.resetDownloadState();
        QVERIFY(!service.isDownloading());
    }

    void namesMissingInTheCloudAreNotRequested()
    {
        QStringList names;
        for (int i = 0; i < 450; ++i)
            names << digestName(pngBytes(10000 + i));
        ImageDownloadService service;
        EndSpy spy(&service);
        QVERIFY(service.downloadImages(names));
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.failed.count(), 1);
        QCOMPARE(spy.failed.at(0).at(0).toString(), QStringLiteral("并发下载完成，但有 450 个图片下载失败"));
        QCOMPARE(service.failedImageCount(), 450);
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/images/resolve-paths")).size(), 3);
        QCOMPARE(m_cloud.requests(QStringLiteral("/uploads/")).size(), 0);
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/images/download")).size(), 0);
    }

    void cachedPathFailureFallsBackToMeta()
    {
        const QString name = m_cloud.putCloudImages(300, 1).first();
        m_cloud.server.injectFault(staticPath(name), QStringLiteral("status"), {{QStringLiteral("status"), 404}});
        ImageDownloadService service;
        EndSpy spy(&service);
        QVERIFY(service.downloadImages({name}));
        QVERIFY(spy.wait());
        QCOMPARE(spy.completed.count(), 1);
        QCOMPARE(ImageCloud::localBytes(name), pngBytes(300));
        QStringList order;
        for (const QJsonValue &entry : m_cloud.server.requestLog())
            order << entry.toObject().value(QStringLiteral("path")).toString() + QLatin1Char(' ')
                         + QString::number(entry.toObject().value(QStringLiteral("status")).toInt());
        QCOMPARE(order, (QStringList{QStringLiteral("/api/v1/syncs/images/resolve-paths 200"), staticPath(name) + " 404",
                                     QStringLiteral("/api/v1/syncs/images/download 200"), staticPath(name) + " 200"}));
    }

    void badBytesAreNeverStored_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("digest differs from the name") << QStringLiteral("digest");
        QTest::newRow("HTML page with status 200") << QStringLiteral("html");
        QTest::newRow("larger than the limit") << QStringLiteral("size");
    }

    void badBytesAreNeverStored()
    {
        QFETCH(QString, kind);
        ImageDownloadService service;
        QString name;
        if (kind == QLatin1String("digest")) {
            name = digestName(pngBytes(400));
            QVERIFY(m_cloud.putCloudFile(name, pngBytes(401)));
        } else if (kind == QLatin1String("html")) {
            name = m_cloud.putCloudImages(402, 1).first();
            m_cloud.server.injectFault(staticPath(name), QStringLiteral("status"),
                                       {{QStringLiteral("status"), 200},
                                        {QStringLiteral("body"), QStringLiteral("<html><body>oops</body></html>")},
                                        {QStringLiteral("content_type"), QStringLiteral("text/html")},
                                        {QStringLiteral("count"), -1}});
        } else {
            name = m_cloud.putCloudImages(403, 1).first();
            service.setMaxImageBytes(64);
        }
        EndSpy spy(&service);
        QVERIFY(service.downloadImages({name}));
        QVERIFY(spy.wait());
        QCOMPARE(spy.failed.count(), 1);
        QCOMPARE(spy.single.count(), 1);
        QCOMPARE(spy.single.at(0).at(1).toBool(), false);
        QVERIFY(!QFile::exists(QDir(ImageCloud::imagesFolder()).filePath(name)));
        QCOMPARE(service.downloadState().failedFiles, QStringList{name});
    }

    void runsMergeAndNamesAreFetchedOnce()
    {
        const QStringList names = m_cloud.putCloudImages(500, 4);
        m_cloud.server.injectFault(QStringLiteral("/uploads/*"), QStringLiteral("delay"),
                                   {{QStringLiteral("delay_ms"), 300}, {QStringLiteral("count"), -1}});
        ImageDownloadService service;
        EndSpy spy(&service);
        QVERIFY(service.downloadImages({names.at(0), names.at(1), names.at(2), names.at(2)}));
        QVERIFY(service.downloadImages({names.at(2), names.at(3)}));
        // Nothing missing while a run is under way: no early end signal.
        QVERIFY(service.collectScriptImageFiles({}));
        QCOMPARE(spy.ends(), 0);
        QVERIFY(service.isDownloading());

        QVERIFY(spy.wait());
        // Every image of both calls has arrived; no second end follows.
        QTRY_COMPARE(spy.single.count(), 4);
        QCoreApplication::processEvents();
        QCOMPARE(spy.completed.count(), 1);
        QCOMPARE(spy.failed.count(), 0);
        QCOMPARE(service.downloadState().requestedFiles, names);
        QCOMPARE(spy.single.count(), 4);
        for (const QString &name : names) {
            QCOMPARE(countWithPath(m_cloud.server.requestLog(), staticPath(name)), 1);
            QVERIFY(QFile::exists(QDir(ImageCloud::imagesFolder()).filePath(name)));
        }
    }

    void otherKindsWaitForTheRunningDownload()
    {
        const QStringList names = m_cloud.putCloudImages(600, 3);
        m_cloud.server.injectFault(QStringLiteral("/uploads/*"), QStringLiteral("delay"),
                                   {{QStringLiteral("delay_ms"), 300}, {QStringLiteral("count"), -1}});
        ImageDownloadService service;
        EndSpy spy(&service);
        QList<QStringList> endOrder;
        connect(&service, &ImageDownloadService::imageDownloadCompleted, &service,
                [&] { endOrder << service.downloadState().requestedFiles; });
        QVERIFY(service.downloadImages({names.at(0), names.at(1)}));
        QVERIFY(service.downloadImagesBatch({names.at(2)}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.completed.count(), 2, 15000);
        QCOMPARE(endOrder, (QList<QStringList>{{names.at(0), names.at(1)}, {names.at(2)}}));
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/images/batch-download")).size(), 1);
        QCOMPARE(ImageCloud::localBytes(names.at(2)), pngBytes(602));
        QCOMPARE(spy.failed.count(), 0);
    }

    void resolveTimeoutFallsBackToTheGuessedPath()
    {
        const QString name = m_cloud.putCloudImages(700, 1).first();
        m_cloud.server.injectFault(QStringLiteral("/api/v1/syncs/images/resolve-paths"), QStringLiteral("delay"),
                                   {{QStringLiteral("delay_ms"), 4000}});
        ImageDownloadService service;
        service.setTimeScale(0.01);   // 1.2 s watchdog
        EndSpy spy(&service);
        QVERIFY(service.downloadImages({name}));
        QVERIFY(spy.wait());
        QCOMPARE(spy.completed.count(), 1);
        QCOMPARE(ImageCloud::localBytes(name), pngBytes(700));
    }

    void accountChangeEmptiesTheCaches()
    {
        const QString missing = digestName(pngBytes(800));
        ImageDownloadService service;
        EndSpy spy(&service);
        QVERIFY(service.downloadImages({missing}));
        QVERIFY(spy.wait());
        // Known missing for this account: no second look-up.
        QVERIFY(service.downloadImages({missing}));
        QVERIFY(QTest::qWaitFor([&spy] { return spy.ends() == 2; }, 15000));
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/images/resolve-paths")).size(), 1);

        qint64 otherId = 0;
        QString otherToken;
        QVERIFY(m_cloud.addUser(QStringLiteral("second%1").arg(QDateTime::currentMSecsSinceEpoch()), &otherId,
                                &otherToken));
        QVERIFY(m_cloud.putCloudFile(missing, pngBytes(800), otherId));
        ApiManager::instance()->setAuthToken(otherToken);
        ImageFileManager::instance()->setCurrentUser(int(otherId), QStringLiteral("second"));
        spy.completed.clear();
        QVERIFY(service.downloadImages({missing}));
        QTRY_COMPARE_WITH_TIMEOUT(spy.completed.count(), 1, 15000);
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/images/resolve-paths")).size(), 2);
        QCOMPARE(ImageCloud::localBytes(missing), pngBytes(800));
    }

    void destructionEndsTheRunAsCancelled()
    {
        const QStringList names = m_cloud.putCloudImages(850, 2);
        m_cloud.server.injectFault(QStringLiteral("/uploads/*"), QStringLiteral("drop"), {{QStringLiteral("count"), -1}});
        auto *service = new ImageDownloadService;
        QStringList failures;
        connect(service, &ImageDownloadService::imageDownloadFailed, this,
                [&failures](const QString &error) { failures << error; });
        QVERIFY(service->downloadImages(names));
        // Both downloads are under way (the cloud holds them unanswered).
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud.requests(QStringLiteral("/uploads/")).size(), 2, 10000);
        QVERIFY(failures.isEmpty());
        delete service;
        QCOMPARE(failures, QStringList{QStringLiteral("下载已取消")});
    }

    // ---- sequential mode ----

    void sequentialModeFetchesOneAtATime()
    {
        const QString present = digestName(pngBytes(1000));
        QVERIFY(ImageCloud::writeLocal(present, pngBytes(1000)));
        const QString inCloud = m_cloud.putCloudImages(1001, 1).first();
        const QString missing = digestName(pngBytes(1002));
        ImageDownloadService service;
        EndSpy spy(&service);
        QVERIFY(service.downloadImagesSequentially({present, inCloud, missing}));
        QVERIFY(spy.wait());
        QCOMPARE(spy.completed.count(), 1);
        QCOMPARE(service.failedImageCount(), 1);
        QCOMPARE(spy.progress.count(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(spy.progress.at(i).at(0).toInt(), i + 1);
            QCOMPARE(spy.progress.at(i).at(1).toInt(), 3);
        }
        QCOMPARE(spy.progress.at(0).at(2).toString(), present);
        QCOMPARE(ImageCloud::localBytes(inCloud), pngBytes(1001));
        QCOMPARE(service.downloadState().downloadedFiles, (QStringList{present, inCloud}));
        QCOMPARE(service.downloadState().failedFiles, QStringList{missing});
        QCOMPARE(countWithPath(m_cloud.server.requestLog(), staticPath(present)), 0);
    }

    void sequentialTimeoutMovesOn()
    {
        const QStringList names = m_cloud.putCloudImages(1100, 2);
        m_cloud.server.injectFault(staticPath(names.at(0)), QStringLiteral("drop"), {{QStringLiteral("count"), -1}});
        ImageDownloadService service;
        service.setTimeScale(0.01);   // 1.2 s per request
        EndSpy spy(&service);
        QVERIFY(service.downloadImagesSequentially(names));
        QVERIFY(spy.wait(20000));
        QCOMPARE(spy.completed.count(), 1);
        QCOMPARE(service.downloadState().failedFiles, QStringList{names.at(0)});
        QCOMPARE(service.downloadState().downloadedFiles, QStringList{names.at(1)});
    }

    // Each mode writes its pictures off the GUI thread, stores every one that
    // can be written and tells the one the disk refuses.
    void picturesAreWrittenOffTheGuiThread_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("concurrent") << QStringLiteral("concurrent");
        QTest::newRow("sequential") << QStringLiteral("sequential");
        QTest::newRow("blocking") << QStringLiteral("blocking");
    }

    void picturesAreWrittenOffTheGuiThread()
    {
        QFETCH(QString, mode);
        const int seed = 1400 + 10 * QTest::currentDataTag()[0];
        const QString first = m_cloud.putCloudImage(pngBytes(seed));
        const QString big = m_cloud.putCloudImage(pngBytes(seed + 1, 300000));
        const QString last = m_cloud.putCloudImage(pngBytes(seed + 2));
        const QStringList names{first, big, last};
        ImageDownloadService service;
        EndSpy spy(&service);
        tivra::test::PictureWriteWatch watch;
        QList<bool> stored;
        {
            // Room for the small pictures only.
            tivra::test::FullDisk full{100000};
            QVERIFY(full.isActive());
            if (mode == QLatin1String("blocking")) {
                for (const QString &name : names)
                    stored << service.downloadSingleImage(name);
            } else {
                QVERIFY(mode == QLatin1String("concurrent") ? service.downloadImages(names)
                                                            : service.downloadImagesSequentially(names));
                QVERIFY(spy.wait());
            }
        }
        QStringList all = names;
        all.sort();
        QCOMPARE(watch.sortedNames(), all);   // the big one was tried too
        QVERIFY(!watch.anyOnGuiThread());
        QCOMPARE(ImageCloud::localBytes(first), pngBytes(seed));
        QCOMPARE(ImageCloud::localBytes(last), pngBytes(seed + 2));
        QVERIFY(!QFile::exists(QDir(ImageCloud::imagesFolder()).filePath(big)));
        if (mode == QLatin1String("blocking")) {
            QCOMPARE(stored, (QList<bool>{true, false, true}));
            return;
        }
        QCOMPARE(spy.completed.count(), 1);
        QCOMPARE(spy.failed.count(), 0);
        QCOMPARE(service.failedImageCount(), 1);
        QCOMPARE(service.downloadState().failedFiles, QStringList{big});
        QStringList downloaded = service.downloadState().downloadedFiles;
        downloaded.sort();
        QStringList expected{first, last};
        expected.sort();
        QCOMPARE(downloaded, expected);
        QCOMPARE(spy.single.count(), 3);
        for (const QList<QVariant> &signal : std::as_const(spy.single))
            QCOMPARE(signal.at(1).toBool(), signal.at(0).toString() != big);
        QCOMPARE(spy.progress.last().at(0).toInt(), 3);
        if (mode == QLatin1String("sequential")) {
            QStringList told;
            for (const QList<QVariant> &signal : std::as_const(spy.single))
                told << signal.at(0).toString();
            QCOMPARE(told, names);   // in the order asked
        }
    }

    // ---- blocking single download ----

    void blockingDownloadOfOneFile()
    {
        ImageDownloadService service;
        EndSpy spy(&service);
        const QString name = m_cloud.putCloudImages(1200, 1).first();
        QVERIFY(service.downloadSingleImage(name));
        QCOMPARE(ImageCloud::localBytes(name), pngBytes(1200));
        QVERIFY(service.downloadSingleImage(name));   // present: no request
        QCOMPARE(m_cloud.requests(QStringLiteral("/uploads/")).size(), 1);

        // Reported missing by resolve-paths: no picture request at all.
        m_cloud.server.clearRequestLog();
        QVERIFY(!service.downloadSingleImage(digestName(pngBytes(1201))));
        QCOMPARE(m_cloud.requests(QStringLiteral("/uploads/")).size(), 0);
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/images/download")).size(), 0);

        // Wrong bytes under the name: refused, nothing stored.
        const QString wrong = digestName(pngBytes(1202));
        QVERIFY(m_cloud.putCloudFile(wrong, pngBytes(1203)));
        QVERIFY(!service.downloadSingleImage(wrong));
        QVERIFY(!QFile::exists(QDir(ImageCloud::imagesFolder()).filePath(wrong)));
        QVERIFY(!service.downloadSingleImage(QStringLiteral("../../x.png")));
        QCOMPARE(spy.single.count(), 0);
        QCOMPARE(spy.ends(), 0);
    }

    void blockingDownloadRefusesReentry()
    {
        const QStringList names = m_cloud.putCloudImages(1300, 2);
        m_cloud.server.injectFault(staticPath(names.at(0)), QStringLiteral("delay"), {{QStringLiteral("delay_ms"), 600}});
        ImageDownloadService service;
        bool inner = true;
        QTimer::singleShot(200, &service, [&] { inner = service.downloadSingleImage(names.at(1)); });
        QVERIFY(service.downloadSingleImage(names.at(0)));
        QVERIFY(!inner);
        QVERIFY(!QFile::exists(QDir(ImageCloud::imagesFolder()).filePath(names.at(1))));
        QVERIFY(service.downloadSingleImage(names.at(1)));
    }
};

TIVRA_TEST_MAIN_CORE(TestImageDownload)
#include "tst_imagedownload.moc"
