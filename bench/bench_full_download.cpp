// Full download of 1k, 10k and 50k scripts from the devserver over loopback,
// into an empty local library: wall time, scripts per second, peak memory of
// this process and the longest stall of its event loop (the GUI thread in
// the program). The devserver runs as its own process.
//
//   bench_full_download [N ...]     (default: 1000 10000 50000)

#include "support/TestEnvironment.h"
#include "sync/SyncMeasure.h"
#include "sync/SyncTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace synctest;
using namespace benchsync;

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_full_download");
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {1000, 10000, 50000};

    CloudAccount cloud;
    if (!cloud.start()) {
        std::fprintf(stderr, "cannot start the devserver\n");
        return 1;
    }
    std::printf("%8s %10s %12s %10s %10s %12s %10s\n", "scripts", "wall ms", "scripts/s", "seed ms", "peak MB",
                "peak+ MB", "stall ms");
    for (int n : sizes) {
        if (!cloud.newAccount() || !openEmptyLibrary(cloud.userId)) {
            std::fprintf(stderr, "cannot prepare the account\n");
            return 1;
        }
        // 10 groups x 10 categories, the scripts spread evenly.
        QElapsedTimer seedTimer;
        seedTimer.start();
        cloud.seed(10, 10, std::max(1, n / 100));
        const qint64 seedMs = seedTimer.elapsed();

        CloudDownloader downloader;
        downloader.setApiManager(cloud.api.get());
        downloader.setDatabaseManager(DatabaseManager::instance());
        FakeImageDownloadService images;
        downloader.setImageDownloadService(&images);

        StallProbe probe;
        const double before = rssMb();
        resetPeak();
        const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
        QElapsedTimer wall;
        wall.start();
        probe.start();
        const JobResult r = runJob(downloader, [&] { return downloader.startFullDownload(); }, 600000);
        probe.stop();
        const qint64 ms = wall.elapsed() - 50;   // runJob waits 50 ms after the end
        qInstallMessageHandler(previous);
        const int written = count(QStringLiteral("scripts"));
        if (r.completed != 1 || written != std::max(1, n / 100) * 100) {
            std::fprintf(stderr, "download of %d scripts failed: %s (%d rows)\n", n, qPrintable(r.error), written);
            return 1;
        }
        std::printf("%8d %10lld %12.0f %10lld %10.1f %12.1f %10.1f\n", written, ms, written * 1000.0 / std::max<qint64>(1, ms),
                    seedMs, peakMb(), peakMb() - before, probe.longestStallMs());
        std::fflush(stdout);
    }
    return 0;
}
