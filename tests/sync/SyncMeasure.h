#pragma once

// Measuring helpers of the synchronisation benchmarks (bench/): an event-loop
// probe for the longest stall of the GUI thread, the process's peak memory,
// and quiet logging while a run is measured.

#include "sync/SyncTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace benchsync {

// Ticks every few milliseconds on the thread that runs the job; the longest
// gap between two ticks, less the interval, is how long that thread could not
// answer (the user would see the window freeze that long).
class StallProbe : public QObject {
public:
    explicit StallProbe(int intervalMs = 5)
        : m_interval(intervalMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            m_lastNs = now;
        });
    }
    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestStallMs() const { return std::max(0.0, m_longestNs / 1e6 - m_interval); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    int m_interval;
};

inline qint64 statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts a new peak-memory measurement (Linux: clears VmHWM).
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

inline double peakMb()
{
    return statusKb("VmHWM") / 1024.0;
}

inline double rssMb()
{
    return statusKb("VmRSS") / 1024.0;
}

// Drops the program's log lines while figures are taken.
inline void quietMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

// A benchmark's starting library: a new devserver account seeded with base
// scripts (10 categories of 10 groups), opened empty here and downloaded
// whole by downloader (images through images), quietly. False, and said,
// when that fails.
inline bool seedAndDownload(synctest::CloudAccount &cloud, CloudDownloader &downloader,
                            synctest::FakeImageDownloadService &images, int base)
{
    if (!cloud.start() || !synctest::openEmptyLibrary(cloud.userId)) {
        std::fprintf(stderr, "cannot start the devserver\n");
        return false;
    }
    cloud.seed(10, 10, std::max(1, base / 100));
    downloader.setApiManager(cloud.api.get());
    downloader.setDatabaseManager(DatabaseManager::instance());
    downloader.setImageDownloadService(&images);
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
    const synctest::JobResult full =
        synctest::runJob(downloader, [&] { return downloader.startFullDownload(); }, 600000);
    qInstallMessageHandler(previous);
    if (full.completed != 1) {
        std::fprintf(stderr, "initial full download failed: %s\n", qPrintable(full.error));
        return false;
    }
    return true;
}

} // namespace benchsync
