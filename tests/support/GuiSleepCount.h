#pragma once

// The platform in use with the sleeps of its clock counted while this object
// lives: how many of them ran on the GUI thread and how long they asked to
// wait. Every wait of the program on a window manager or a client (a retried
// activation, a pause between two keys) is a sleep of the platform clock or
// a timer, so "no sleep on the GUI thread" shows the event loop was never
// held waiting for one. Unlike a meter of the loop's wall-clock gaps, the
// count does not change with the machine's load.

#include "platform/Platform.h"
#include "support/PlatformWithClock.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace tivra::test {

class GuiSleepCount : public PlatformWithClock
{
public:
    GuiSleepCount()
        : PlatformWithClock(m_clock)
        , m_clock(*this, inner().clock())
        , m_use(*this)
    {
    }

    int sleeps() const { return m_sleeps.load(); }
    qint64 sleptMs() const { return m_sleptMs.load(); }

private:
    class CountingClock : public platform::Clock
    {
    public:
        CountingClock(GuiSleepCount &owner, platform::Clock &base)
            : m_owner(owner)
            , m_base(base)
        {
        }
        qint64 monotonicMs() override { return m_base.monotonicMs(); }
        qint64 monotonicUs() override { return m_base.monotonicUs(); }
        quint32 tickCount() override { return m_base.tickCount(); }
        qint64 wallMs() override { return m_base.wallMs(); }
        void sleepMs(int ms) override
        {
            const QCoreApplication *app = QCoreApplication::instance();
            if (app && QThread::currentThread() == app->thread()) {
                ++m_owner.m_sleeps;
                m_owner.m_sleptMs += qMax(0, ms);
            }
            m_base.sleepMs(ms);
        }
        std::optional<quint32> lastInputTick() override { return m_base.lastInputTick(); }
        void singleShot(int ms, QObject *context, std::function<void()> fn) override
        {
            m_base.singleShot(ms, context, std::move(fn));
        }
        std::unique_ptr<platform::TimerBackend> createTimer(QObject *owner) override
        {
            return m_base.createTimer(owner);
        }

    private:
        GuiSleepCount &m_owner;
        platform::Clock &m_base;
    };

    std::atomic<int> m_sleeps{0};
    std::atomic<qint64> m_sleptMs{0};
    CountingClock m_clock;
    platform::ScopedPlatform m_use;
};

} // namespace tivra::test
