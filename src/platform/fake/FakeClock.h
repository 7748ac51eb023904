#pragma once

// The fake's clock. With virtual time (the default) every reading comes from
// one virtual "now" that only moves when the test says so:
//  - advance(ms) runs the timers that fall due within ms, in order of due time
//    and then of creation, setting now to each due time; a timer whose context
//    object died is skipped; after each callback the posted events of the GUI
//    thread are delivered, deferred deletes included, as an event loop would
//    between two timers.
//  - runUntilIdle(limitMs) keeps advancing to the next due timer until none is
//    left (true) or the limit is reached (false, now = start + limit), so a
//    timeline that never settles fails instead of hanging.
//  - sleepMs on the GUI thread or the hook loop moves now without running
//    timers: timers due during a blocking sleep fire afterwards.
// With setVirtualTime(false) the clock is real (QTimer, QElapsedTimer) and
// advance/runUntilIdle only process events.
//
// Readings: monotonicMs = 1,000,000 + now; tickCount = tick base + now,
// wrapping; wallMs = epoch + now. Journal times are "now" itself (0 when the
// fake was made).

#include "platform/Unsupported.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <memory>

namespace tivra::platform::testing {

class FakePlatform;

class FakeClock : public Clock
{
public:
    explicit FakeClock(FakePlatform &owner);
    ~FakeClock() override;

    // ---- script
    void setVirtualTime(bool on);
    bool isVirtualTime() const;
    qint64 now() const;  // virtual ms since the fake was made (real elapsed ms without virtual time)
    void setTickBase(quint32 base);
    void setEpochMs(qint64 epochMs);
    // The devices input comes from: the program's injections from a device
    // of their own, the emulated user's from another one.
    enum class InputDevice { User, Injection };
    // The tick of the last input (every fake input sets it to now). Set
    // directly, its device is not told, and it counts as the user's.
    void setLastInputTick(quint32 tick);
    void noteInput(InputDevice device);
    // The tick of the last input of a device other than the injections'.
    std::optional<quint32> lastUserInputTick();

    // Returns false when the step limit (a timer re-arming itself at the same
    // time forever) stopped it.
    bool advance(qint64 ms);
    bool runUntilIdle(qint64 limitMs);
    // Advances until done() holds (true) or the limit passes (false).
    bool runUntil(const std::function<bool()> &done, qint64 limitMs);
    int pendingTimers() const;
    qint64 nextDue() const;  // -1 when nothing is scheduled
    // Sum of the sleeps of threads other than the GUI thread and the hook loop.
    qint64 otherThreadSleepMs() const;
    // The most the GUI thread (or the hook loop) slept within one step of
    // its event loop: one timer callback, one delivery of posted events, or
    // what ran outside both since the last of them. Measured since the fake
    // was made or the last reset.
    qint64 longestGuiBlockMs() const;
    void resetLongestGuiBlock();

    // A callback at now + delayMs; with a context it is dropped when the
    // context dies and runs on the context's thread. Returns an id for cancel().
    quint64 post(qint64 delayMs, std::function<void()> fn, QObject *context = nullptr);
    quint64 postAt(qint64 atMs, std::function<void()> fn, QObject *context = nullptr);
    void cancel(quint64 id);

    // ---- Clock
    qint64 monotonicMs() override;
    qint64 monotonicUs() override;
    quint32 tickCount() override;
    qint64 wallMs() override;
    void sleepMs(int ms) override;
    std::optional<quint32> lastInputTick() override;
    // The fake's tests stamp the input events they hand the program with ticks.
    std::optional<quint32> tickOfEventTime(quint64 timestamp) override { return quint32(timestamp); }
    void singleShot(int ms, QObject *context, std::function<void()> fn) override;
    std::unique_ptr<TimerBackend> createTimer(QObject *owner) override;

    struct State;

private:
    bool step(qint64 deadline, bool *ran);
    void beginGuiStep();
    void flushPosted();

    FakePlatform &m_owner;
    std::shared_ptr<State> m_state;
    RealClock m_real;
};

} // namespace tivra::platform::testing
