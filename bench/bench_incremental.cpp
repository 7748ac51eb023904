// Incremental sync of 10k mixed changes (4k edited, 3k deleted, 3k new
// scripts) on a synced 10k-script library, against the devserver over
// loopback: wall time of the whole sync (change set, apply, confirmation),
// time from the first applied change to the commit, peak memory and the
// longest stall of the event loop. A sync without changes is measured too.
//
//   bench_incremental [base scripts] [updates deletes creates]

#include "support/TestEnvironment.h"
#include "sync/SyncMeasure.h"
#include "sync/SyncTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace synctest;
using namespace benchsync;

namespace {

struct Figures {
    qint64 wallMs = 0;
    qint64 applyMs = -1;
    double peak = 0;
    double peakDelta = 0;
    double stall = 0;
    bool ok = false;
};

Figures measureIncremental(CloudDownloader &downloader)
{
    Figures f;
    StallProbe probe;
    QElapsedTimer wall;
    qint64 applyStart = -1;
    qint64 applyEnd = -1;
    QObject::connect(&downloader, &CloudDownloader::downloadProgress, &downloader, [&](const QString &) {
        if (applyStart < 0)
            applyStart = wall.elapsed();
    });
    QObject::connect(&downloader, &CloudDownloader::scriptsReady, &downloader, [&] { applyEnd = wall.elapsed(); });
    const double before = rssMb();
    resetPeak();
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
    wall.start();
    probe.start();
    const JobResult r = runJob(downloader, [&] { return downloader.startIncrementalSync(); }, 600000);
    probe.stop();
    f.wallMs = wall.elapsed() - 50;
    qInstallMessageHandler(previous);
    QObject::disconnect(&downloader, nullptr, &downloader, nullptr);
    f.ok = r.completed == 1;
    if (applyStart >= 0 && applyEnd >= applyStart)
        f.applyMs = applyEnd - applyStart;
    f.peak = peakMb();
    f.peakDelta = f.peak - before;
    f.stall = probe.longestStallMs();
    if (!f.ok)
        std::fprintf(stderr, "incremental sync failed: %s\n", qPrintable(r.error));
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_incremental");
    QCoreApplication app(argc, argv);
    const int base = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int updates = argc > 4 ? QByteArray(argv[2]).toInt() : 4000;
    const int deletes = argc > 4 ? QByteArray(argv[3]).toInt() : 3000;
    const int creates = argc > 4 ? QByteArray(argv[4]).toInt() : 3000;

    CloudAccount cloud;
    FakeImageDownloadService images;
    CloudDownloader downloader;
    if (!seedAndDownload(cloud, downloader, images, base))
        return 1;
    std::printf("library: %d scripts, synced\n", count(QStringLiteral("scripts")));

    const Figures idle = measureIncremental(downloader);
    std::printf("no changes:   wall %lld ms, peak %.1f MB (+%.1f), longest stall %.1f ms\n", idle.wallMs, idle.peak,
                idle.peakDelta, idle.stall);

    const QJsonObject churned = cloud.post(QStringLiteral("/__test/library/churn"),
                                           QJsonObject{{"username", cloud.username},
                                                       {"updates", updates},
                                                       {"deletes", deletes},
                                                       {"creates", creates}})
                                    .value("data")
                                    .toObject();
    const int changes = churned.value("updated").toInt() + churned.value("deleted").toInt() + churned.value("created").toInt();
    const Figures busy = measureIncremental(downloader);
    const int expected = base - deletes + creates;
    const int rows = count(QStringLiteral("scripts"));
    std::printf("%d changes (%d edited, %d deleted, %d new): wall %lld ms, apply+commit %lld ms, %.0f changes/s, "
                "peak %.1f MB (+%.1f), longest stall %.1f ms\n",
                changes, churned.value("updated").toInt(), churned.value("deleted").toInt(),
                churned.value("created").toInt(), busy.wallMs, busy.applyMs,
                changes * 1000.0 / std::max<qint64>(1, busy.wallMs), busy.peak, busy.peakDelta, busy.stall);
    if (!busy.ok || rows != expected) {
        std::fprintf(stderr, "unexpected result: %d rows, %d expected\n", rows, expected);
        return 1;
    }
    return 0;
}
