// How long the event loop of a thread stands still: the longest gap between
// two ticks of a short timer. Shared by the benchmarks that measure holds of
// the GUI thread.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace tivra::bench {

inline constexpr int kTickMs = 2;

// The longest gap between two ticks of a timer on the thread it lives on,
// since the last take().
class HoldMeter : public QObject
{
public:
    HoldMeter()
        : m_timer(this)  // moves with the meter to another thread
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            qint64 longest = m_longestNs.load();
            while (now - m_lastNs > longest && !m_longestNs.compare_exchange_weak(longest, now - m_lastNs)) {
            }
            if (m_own) {
                const qint64 queued = queuedNs();
                const qint64 own = now - m_lastNs - (queued - m_lastQueuedNs);
                qint64 longestOwn = m_longestOwnNs.load();
                while (own > longestOwn && !m_longestOwnNs.compare_exchange_weak(longestOwn, own)) {
                }
                m_lastQueuedNs = queued;
            }
            m_lastNs = now;
        });
    }
    // With own, the holds are also measured less the thread's waits for a
    // processor (Linux): what the thread itself did, without the machine's
    // load. Before start().
    void measureOwnHolds(bool own) { m_own = own; }
    void start()
    {
        m_clock.start();
        m_lastNs = 0;
        m_lastQueuedNs = m_own ? queuedNs() : 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // The longest hold since the last take, in ms; starts a new window.
    double take() { return std::max(0.0, m_longestNs.exchange(0) / 1e6 - kTickMs); }
    // The longest hold less the waits for a processor within it, since the
    // last takeOwn (measureOwnHolds).
    double takeOwn() { return std::max(0.0, m_longestOwnNs.exchange(0) / 1e6 - kTickMs); }

private:
    // The calling thread's time waiting for a processor so far.
    static qint64 queuedNs()
    {
        char text[128];
        const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY);
        if (fd < 0)
            return 0;
        const ssize_t n = ::read(fd, text, sizeof(text) - 1);
        ::close(fd);
        if (n <= 0)
            return 0;
        text[n] = 0;
        unsigned long long cpu = 0, queued = 0;
        return std::sscanf(text, "%llu %llu", &cpu, &queued) == 2 ? qint64(queued) : 0;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    bool m_own = false;
    qint64 m_lastQueuedNs = 0;
    std::atomic<qint64> m_longestNs{0};
    std::atomic<qint64> m_longestOwnNs{0};
};

// The same meter on a thread of its own that does nothing else.
class IdleMeter
{
public:
    IdleMeter()
    {
        m_meter.moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::started, &m_meter, [this] { m_meter.start(); });
        m_thread.start();
    }
    ~IdleMeter()
    {
        QMetaObject::invokeMethod(&m_meter, [this] { m_meter.stop(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    double take() { return m_meter.take(); }

private:
    QThread m_thread;
    HoldMeter m_meter;
};

} // namespace tivra::bench
