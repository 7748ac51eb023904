// A sync that brings 100,000 changes (another device edited, deleted and
// imported scripts: 40,000 edited, 10,000 deleted, 50,000 new on a synced
// library of 50,000), as the program runs it: the incremental sync against
// the devserver over loopback, on a real X server with a window shown (the
// DISPLAY given, else a private Xvfb).
//
// Printed per round: the sync's wall time, the longest hold of the GUI
// thread's event loop during it (the longest gap of a 2 ms timer, less the
// interval; also less the thread's waits for a processor), how many holds
// were over 100 ms, and the peak resident memory of the process during the
// sync (and its rise over the start of the sync). Nothing is asserted.
//
//   bench_sync_holds [--rounds N] [--base N] [--updates N --deletes N --creates N]

#include "BenchHoldMeter.h"
#include "platform/X11TestServer.h"
#include "support/TestEnvironment.h"
#include "sync/SyncMeasure.h"
#include "sync/SyncTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace synctest;
using namespace benchsync;
using tivra::bench::HoldMeter;

namespace {

// Counts the gaps of the meter's timer over 100 ms.
class LongHoldCounter : public QObject
{
public:
    LongHoldCounter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(tivra::bench::kTickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            if (now - m_last > 100 + tivra::bench::kTickMs)
                ++m_count;
            m_last = now;
        });
    }
    void start()
    {
        m_count = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    int stop()
    {
        m_timer.stop();
        return m_count;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    int m_count = 0;
};

struct Round {
    bool ok = false;
    int changes = 0;
    qint64 wallMs = 0;
    double holdMs = 0;
    double ownHoldMs = 0;
    int longHolds = 0;
    double peakMb = 0;
    double riseMb = 0;
    int rows = 0;
    int expectedRows = 0;
};

int argValue(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]).toInt();
    }
    return fallback;
}

Round syncRound(CloudAccount &cloud, CloudDownloader &downloader, int updates, int deletes, int creates)
{
    Round r;
    const int before = count(QStringLiteral("scripts"));
    const QJsonObject churned = cloud.post(QStringLiteral("/__test/library/churn"),
                                           QJsonObject{{"username", cloud.username},
                                                       {"updates", updates},
                                                       {"deletes", deletes},
                                                       {"creates", creates}})
                                    .value("data")
                                    .toObject();
    r.changes = churned.value("updated").toInt() + churned.value("deleted").toInt() + churned.value("created").toInt();
    r.expectedRows = before - churned.value("deleted").toInt() + churned.value("created").toInt();

    HoldMeter meter;
    meter.measureOwnHolds(true);
    LongHoldCounter longHolds;
    QTest::qWait(50);
    const double rssBefore = rssMb();
    resetPeak();
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
    meter.start();
    longHolds.start();
    QTest::qWait(20);
    meter.take();
    meter.takeOwn();
    QElapsedTimer wall;
    wall.start();
    const JobResult job = runJob(downloader, [&] { return downloader.startIncrementalSync(); }, 600000);
    r.wallMs = wall.elapsed() - 50;   // runJob waits 50 ms after the end
    r.holdMs = meter.take();
    r.ownHoldMs = meter.takeOwn();
    r.longHolds = longHolds.stop();
    meter.stop();
    qInstallMessageHandler(previous);
    r.peakMb = peakMb();
    r.riseMb = r.peakMb - rssBefore;
    r.ok = job.completed == 1;
    r.rows = count(QStringLiteral("scripts"));
    if (!r.ok)
        std::fprintf(stderr, "sync failed: %s\n", qPrintable(job.error));
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = std::max(1, argValue(argc, argv, "--rounds", 3));
    const int base = argValue(argc, argv, "--base", 50000);
    const int updates = argValue(argc, argv, "--updates", 40000);
    const int deletes = argValue(argc, argv, "--deletes", 10000);
    const int creates = argValue(argc, argv, "--creates", 50000);

    std::unique_ptr<tivra::test::X11TestServer> server;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        server = std::make_unique<tivra::test::X11TestServer>();
        if (!server->start()) {
            std::printf("skipped: no X server (Xvfb)\n");
            return 0;
        }
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    tivra::test::prepareIsolatedEnvironment("bench_sync_holds");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(480, 320);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::printf("skipped: the window was not shown\n");
        return 0;
    }
    std::printf("platform: %s, display %s\n", qPrintable(QGuiApplication::platformName()),
                qgetenv("DISPLAY").constData());

    CloudAccount cloud;
    FakeImageDownloadService images;
    CloudDownloader downloader;
    if (!seedAndDownload(cloud, downloader, images, base))
        return 1;
    std::printf("library: %d scripts, synced\n", count(QStringLiteral("scripts")));

    QList<double> holds;
    QList<double> peaks;
    bool allOk = true;
    for (int i = 0; i < rounds; ++i) {
        const Round r = syncRound(cloud, downloader, updates, deletes, creates);
        std::printf("round %d: %d changes: wall %lld ms, longest GUI-thread hold %.1f ms (%.1f ms less waits for a "
                    "processor), holds over 100 ms: %d, peak memory %.1f MB (+%.1f MB over the sync's start), "
                    "%d scripts (%d expected)\n",
                    i + 1, r.changes, static_cast<long long>(r.wallMs), r.holdMs, r.ownHoldMs, r.longHolds, r.peakMb,
                    r.riseMb, r.rows, r.expectedRows);
        std::fflush(stdout);
        allOk = allOk && r.ok && r.rows == r.expectedRows;
        holds << r.holdMs;
        peaks << r.peakMb;
    }
    std::sort(holds.begin(), holds.end());
    std::sort(peaks.begin(), peaks.end());
    std::printf("over %d rounds: longest GUI-thread hold median %.1f ms, max %.1f ms; peak memory max %.1f MB\n",
                rounds, holds.at(holds.size() / 2), holds.last(), peaks.last());
    DatabaseManager::shutDown(5000);
    return allOk ? 0 : 1;
}
