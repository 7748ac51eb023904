#pragma once

// A clock that only moves when the test says so: platform::Timer
// instances and clock single shots created while it is installed fire from
// advance(), in time order.

#include "platform/Platform.h"
#include "support/PlatformWithClock.h"

#include <QDateTime>
#include <QList>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <memory>

namespace tivra::test {

class VirtualClock : public platform::Clock {
public:
    qint64 monotonicMs() override { return m_now; }
    qint64 monotonicUs() override { return m_now * 1000; }
    quint32 tickCount() override { return quint32(m_now); }
    qint64 wallMs() override { return QDateTime::currentMSecsSinceEpoch(); }
    void sleepMs(int ms) override { advance(ms); }
    std::optional<quint32> lastInputTick() override { return std::nullopt; }

    void singleShot(int ms, QObject *context, std::function<void()> fn) override
    {
        if (!context || !fn)
            return;
        auto entry = std::make_shared<Entry>();
        entry->due = m_now + qMax(0, ms);
        entry->context = context;
        entry->callback = std::move(fn);
        entry->oneShot = true;
        entry->active = true;
        m_shots.append(entry);
    }

    std::unique_ptr<platform::TimerBackend> createTimer(QObject *owner) override
    {
        return std::make_unique<Backend>(this, owner);
    }

    // Moves the clock forward by ms, firing everything that falls due, in order.
    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto &e : std::as_const(m_shots)) {
                if (e->active && e->due <= target && (!next || e->due < next->due))
                    next = e;
            }
            for (Backend *b : std::as_const(m_timers)) {
                if (b->m_entry->active && b->m_entry->due <= target && (!next || b->m_entry->due < next->due))
                    next = b->m_entry;
            }
            if (!next)
                break;
            m_now = qMax(m_now, next->due);
            if (next->oneShot) {
                next->active = false;
                m_shots.removeAll(next);
                if (next->context)
                    next->callback();
            } else {
                if (next->singleShot)
                    next->active = false;
                else
                    next->due = m_now + qMax(1, next->interval);
                if (next->callback)
                    next->callback();
            }
        }
        m_now = target;
    }

    qint64 now() const { return m_now; }

private:
    struct Entry {
        qint64 due = 0;
        int interval = 0;
        bool active = false;
        bool singleShot = false;
        bool oneShot = false;
        QPointer<QObject> context;
        std::function<void()> callback;
    };

    class Backend : public platform::TimerBackend {
    public:
        Backend(VirtualClock *clock, QObject *)
            : m_clock(clock)
            , m_entry(std::make_shared<Entry>())
        {
            m_clock->m_timers.append(this);
        }
        ~Backend() override { m_clock->m_timers.removeAll(this); }
        void setCallback(std::function<void()> callback) override { m_entry->callback = std::move(callback); }
        void start(int intervalMs) override
        {
            m_entry->interval = intervalMs;
            m_entry->due = m_clock->m_now + qMax(0, intervalMs);
            m_entry->active = true;
        }
        void stop() override { m_entry->active = false; }
        bool isActive() const override { return m_entry->active; }
        void setSingleShot(bool singleShot) override { m_entry->singleShot = singleShot; }
        bool isSingleShot() const override { return m_entry->singleShot; }
        int interval() const override { return m_entry->interval; }

        VirtualClock *m_clock;
        std::shared_ptr<Entry> m_entry;
    };

    qint64 m_now = 0;
    QList<std::shared_ptr<Entry>> m_shots;
    QList<Backend *> m_timers;
};

// The platform current at construction, with a virtual clock in place of
// its own. Install it with platform::ScopedPlatform.
class VirtualClockPlatform : public PlatformWithClock {
public:
    VirtualClockPlatform()
        : PlatformWithClock(m_virtualClock)
    {
    }

    VirtualClock &virtualClock() { return m_virtualClock; }

private:
    VirtualClock m_virtualClock;
};

} // namespace tivra::test
