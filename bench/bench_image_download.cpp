// Image downloads against the stand-in: the concurrent mode with and without
// latency, the sequential mode, a ZIP batch of large pictures, the local
// pre-flight over a big library whose pictures are all present, and the
// longest hold of the GUI thread while ZIP batches of large pictures and
// single large pictures are stored (run it on X11 to measure the window's
// own backend). Prints times, request counts, holds and peak memory;
// asserts nothing.

#include "BenchHoldMeter.h"
#include "images/ImageTestSupport.h"
#include "support/TestEnvironment.h"

#include "cloud/sync/ImageDownloadService.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QElapsedTimer>

#include <functional>
#include <QFile>

#include <cstdio>

using namespace tivra::test::images;

namespace {

long peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Writes pictures straight into the account's cloud folder.
QStringList seedCloud(const ImageCloud &cloud, int firstSeed, int count, int size)
{
    QStringList names;
    QDir().mkpath(QFileInfo(cloud.cloudFilePath(QStringLiteral("x.png"))).path());
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = pngBytes(firstSeed + i, size);
        const QString name = digestName(bytes);
        QFile file(cloud.cloudFilePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        names << name;
    }
    return names;
}

struct RunResult {
    qint64 ms = 0;
    bool completed = false;
    int stored = 0;
};

template <typename Start>
RunResult timeRun(ImageDownloadService &service, Start start, int timeoutMs = 600000)
{
    QSignalSpy completed(&service, &ImageDownloadService::imageDownloadCompleted);
    QSignalSpy failed(&service, &ImageDownloadService::imageDownloadFailed);
    QElapsedTimer timer;
    timer.start();
    start();
    waitForAny({&completed, &failed}, timeoutMs);
    RunResult result;
    result.ms = timer.elapsed();
    result.completed = !completed.isEmpty();
    result.stored = int(service.downloadState().downloadedFiles.size());
    return result;
}

void printRequests(const ImageCloud &cloud)
{
    std::printf("    requests: resolve %lld, static %lld, meta %lld, zip %lld\n",
                static_cast<long long>(cloud.requests(QStringLiteral("/api/v1/syncs/images/resolve-paths")).size()),
                static_cast<long long>(cloud.requests(QStringLiteral("/uploads/")).size()),
                static_cast<long long>(cloud.requests(QStringLiteral("/api/v1/syncs/images/download")).size()),
                static_cast<long long>(cloud.requests(QStringLiteral("/api/v1/syncs/images/batch-download")).size()));
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_image_download");
    QApplication app(argc, argv);
    const QStringList only = app.arguments().mid(1);
    auto wanted = [&only](const char *name) {
        if (only.isEmpty())
            return true;
        for (const QString &part : only) {
            if (QString::fromLatin1(name).contains(part))
                return true;
        }
        return false;
    };

    ImageCloud cloud;
    if (!cloud.start()) {
        std::fprintf(stderr, "the stand-in server did not start\n");
        return 1;
    }
    cloud.connectClient();

    if (wanted("concurrent")) {
        // 1. Concurrent mode, 450 pictures of 20 KiB, 20 ms latency per file.
        {
            const QStringList names = seedCloud(cloud, 1, 450, 20 * 1024);
            cloud.server.injectFault(QStringLiteral("/uploads/*"), QStringLiteral("delay"),
                                     {{QStringLiteral("delay_ms"), 20}, {QStringLiteral("count"), -1}});
            cloud.server.clearRequestLog();
            ImageDownloadService service;
            const RunResult run = timeRun(service, [&] { service.downloadImages(names); });
            std::printf("concurrent, 450 x 20 KiB, 20 ms latency: %6lld ms  (%s, %d stored, %.0f files/s)\n",
                        static_cast<long long>(run.ms), run.completed ? "completed" : "FAILED", run.stored,
                        run.ms > 0 ? run.stored * 1000.0 / run.ms : 0.0);
            printRequests(cloud);
            cloud.server.clearFaults();
        }

        // 2. Concurrent mode, 2000 pictures of 8 KiB, no added latency.
        {
            ImageCloud::clearLocalImages();
            const QStringList names = seedCloud(cloud, 10000, 2000, 8 * 1024);
            cloud.server.clearRequestLog();
            ImageDownloadService service;
            const RunResult run = timeRun(service, [&] { service.downloadImages(names); });
            std::printf("concurrent, 2000 x 8 KiB:                 %6lld ms  (%s, %d stored, %.0f files/s)\n",
                        static_cast<long long>(run.ms), run.completed ? "completed" : "FAILED", run.stored,
                        run.ms > 0 ? run.stored * 1000.0 / run.ms : 0.0);
            printRequests(cloud);

            // 3. Pre-flight over a library whose pictures are all present:
            // 20,000 scripts naming two pictures each.
            QList<QJsonObject> scripts;
            for (int i = 0; i < 20000; ++i)
                scripts.append(QJsonObject{
                    {QStringLiteral("image_files"), names.at(i % names.size()) + QLatin1Char('|') + names.at((i * 7) % names.size())}});
            cloud.server.clearRequestLog();
            QElapsedTimer timer;
            timer.start();
            service.collectScriptImageFiles(scripts);
            std::printf("pre-flight, 20000 scripts, 40000 names, all present: %lld ms (%lld requests)\n",
                        static_cast<long long>(timer.elapsed()),
                        static_cast<long long>(cloud.server.requestLog().size()));
        }

        // 4. Sequential mode, 100 pictures of 8 KiB, for comparison.
        {
            ImageCloud::clearLocalImages();
            const QStringList names = seedCloud(cloud, 20000, 100, 8 * 1024);
            cloud.server.clearRequestLog();
            ImageDownloadService service;
            const RunResult run = timeRun(service, [&] { service.downloadImagesSequentially(names); });
            std::printf("sequential, 100 x 8 KiB:                  %6lld ms  (%s, %d stored)\n",
                        static_cast<long long>(run.ms), run.completed ? "completed" : "FAILED", run.stored);
            printRequests(cloud);
        }
    }

    // 5. One ZIP batch of 30 pictures of 500 KiB.
    if (wanted("zip")) {
        ImageCloud::clearLocalImages();
        const QStringList names = seedCloud(cloud, 30000, 30, 500 * 1024);
        cloud.server.clearRequestLog();
        const long before = peakRssKiB();
        ImageDownloadService service;
        const RunResult run = timeRun(service, [&] { service.downloadImagesBatch(names); });
        std::printf("zip batch, 30 x 500 KiB:                  %6lld ms  (%s, %d stored, peak RSS %ld -> %ld KiB)\n",
                    static_cast<long long>(run.ms), run.completed ? "completed" : "FAILED", run.stored, before,
                    peakRssKiB());
        printRequests(cloud);
    }

    // 6. The GUI thread's longest hold while large pictures are stored: ZIP
    // batches of 24 pictures of 8 MiB, the concurrent and the blocking
    // download of 8 pictures of 8 MiB; three runs each.
    if (wanted("holds")) {
        QLabel window(QStringLiteral("下载图片 Download"));
        window.show();
        QCoreApplication::processEvents();
        std::printf("holds on the %s backend:\n", qPrintable(QGuiApplication::platformName()));
        const QStringList zipNames = seedCloud(cloud, 40000, 24, 8 * 1024 * 1024);
        const QStringList singleNames = seedCloud(cloud, 41000, 8, 8 * 1024 * 1024);
        tivra::bench::HoldMeter meter;
        meter.measureOwnHolds(true);
        meter.start();
        auto report = [&meter](const char *what, int run, const RunResult &result) {
            std::printf("  %-36s run %d: %6lld ms (%s, %d stored), longest hold %7.1f ms (own %7.1f ms)\n", what,
                        run, static_cast<long long>(result.ms), result.completed ? "completed" : "FAILED",
                        result.stored, meter.take(), meter.takeOwn());
        };
        // Each way three times, from an empty images folder and a fresh
        // service, the holds before the run not counted.
        auto thrice = [&](const char *what, const std::function<RunResult(ImageDownloadService &)> &way) {
            for (int run = 1; run <= 3; ++run) {
                ImageCloud::clearLocalImages();
                ImageDownloadService service;
                QCoreApplication::processEvents();
                meter.take();
                meter.takeOwn();
                report(what, run, way(service));
            }
        };
        thrice("zip batch, 24 x 8 MiB", [&](ImageDownloadService &service) {
            return timeRun(service, [&] { service.downloadImagesBatch(zipNames); });
        });
        thrice("concurrent, 8 x 8 MiB", [&](ImageDownloadService &service) {
            return timeRun(service, [&] { service.downloadImages(singleNames); });
        });
        thrice("blocking single, 8 x 8 MiB", [&](ImageDownloadService &service) {
            QElapsedTimer timer;
            timer.start();
            RunResult result;
            for (const QString &name : singleNames)
                result.stored += service.downloadSingleImage(name) ? 1 : 0;
            result.ms = timer.elapsed();
            result.completed = result.stored == int(singleNames.size());
            return result;
        });
        meter.stop();
    }
    return 0;
}
