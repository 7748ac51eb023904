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
            m_lastNs = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // The longest hold since the last take, in ms; starts a new window.
    double take() { return std::max(0.0, m_longestNs.exchange(0) / 1e6 - kTickMs); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    std::atomic<qint64> m_longestNs{0};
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
