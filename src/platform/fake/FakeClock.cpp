#include "platform/fake/FakeClock.h"

#include "platform/fake/FakePlatform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <vector>

namespace tivra::platform::testing {

namespace {
constexpr qint64 MonotonicBase = 1000000;
// More callbacks than this without time moving past the deadline means a
// timer re-arms itself for ever.
constexpr int StepLimit = 200000;

bool onGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void flushPostedEvents()
{
    if (!QCoreApplication::instance() || !onGuiThread())
        return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

struct FakeClock::State
{
    struct Item
    {
        qint64 due = 0;
        quint64 seq = 0;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> fn;
    };

    mutable QMutex lock;
    bool virtualTime = true;
    qint64 now = 0;
    QElapsedTimer real;
    quint32 tickBase = 10000000;
    qint64 epochMs = Q_INT64_C(1700000000000);
    std::optional<quint32> lastInput;
    std::optional<quint32> lastUserInput;
    quint64 nextSeq = 1;
    std::vector<Item> items;
    qint64 otherSleepMs = 0;
    qint64 guiBlockMs = 0;     // slept in the GUI thread's current step
    qint64 longestGuiBlockMs = 0;

    quint64 add(qint64 due, std::function<void()> fn, QObject *context)
    {
        QMutexLocker locker(&lock);
        Item item;
        item.due = due;
        item.seq = nextSeq++;
        item.context = context;
        item.hasContext = context != nullptr;
        item.fn = std::move(fn);
        items.push_back(std::move(item));
        return items.back().seq;
    }

    void remove(quint64 id)
    {
        QMutexLocker locker(&lock);
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->seq == id) {
                items.erase(it);
                return;
            }
        }
    }

    // Index of the item to run next: lowest due time, then lowest creation number.
    int nextIndex() const
    {
        int best = -1;
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            const Item &it = items[static_cast<size_t>(i)];
            if (best < 0 || it.due < items[static_cast<size_t>(best)].due
                || (it.due == items[static_cast<size_t>(best)].due && it.seq < items[static_cast<size_t>(best)].seq))
                best = i;
        }
        return best;
    }
};

namespace {

// A platform::Timer on the virtual clock.
class VirtualTimer : public TimerBackend
{
public:
    VirtualTimer(std::weak_ptr<FakeClock::State> state, QObject *owner)
        : m_state(std::move(state))
        , m_owner(owner)
    {
    }
    ~VirtualTimer() override { stop(); }

    void setCallback(std::function<void()> callback) override { m_callback = std::move(callback); }
    void start(int intervalMs) override
    {
        stop();
        m_interval = std::max(0, intervalMs);
        m_active = true;
        arm();
    }
    void stop() override
    {
        m_active = false;
        if (m_item) {
            if (auto state = m_state.lock())
                state->remove(m_item);
            m_item = 0;
        }
    }
    bool isActive() const override { return m_active; }
    void setSingleShot(bool singleShot) override { m_singleShot = singleShot; }
    bool isSingleShot() const override { return m_singleShot; }
    int interval() const override { return m_interval; }

private:
    void arm()
    {
        auto state = m_state.lock();
        if (!state)
            return;
        qint64 now;
        {
            QMutexLocker locker(&state->lock);
            now = state->now;
        }
        m_item = state->add(now + m_interval, [this] { fire(); }, m_owner);
    }
    void fire()
    {
        m_item = 0;
        if (!m_active)
            return;
        if (m_singleShot)
            m_active = false;
        else
            arm();  // the next period counts from this time-out, as QTimer does
        if (m_callback)
            m_callback();
    }

    std::weak_ptr<FakeClock::State> m_state;
    QObject *m_owner = nullptr;
    std::function<void()> m_callback;
    quint64 m_item = 0;
    int m_interval = 0;
    bool m_singleShot = false;
    bool m_active = false;
};

} // namespace

FakeClock::FakeClock(FakePlatform &owner)
    : m_owner(owner)
    , m_state(std::make_shared<State>())
{
    m_state->real.start();
}

FakeClock::~FakeClock() = default;

void FakeClock::setVirtualTime(bool on)
{
    QMutexLocker locker(&m_state->lock);
    if (m_state->virtualTime && !on)
        m_state->real.restart();
    m_state->virtualTime = on;
}

bool FakeClock::isVirtualTime() const
{
    QMutexLocker locker(&m_state->lock);
    return m_state->virtualTime;
}

qint64 FakeClock::now() const
{
    QMutexLocker locker(&m_state->lock);
    if (!m_state->virtualTime)
        return m_state->now + m_state->real.elapsed();
    return m_state->now;
}

void FakeClock::setTickBase(quint32 base)
{
    QMutexLocker locker(&m_state->lock);
    m_state->tickBase = base;
}

void FakeClock::setEpochMs(qint64 epochMs)
{
    QMutexLocker locker(&m_state->lock);
    m_state->epochMs = epochMs;
}

void FakeClock::setLastInputTick(quint32 tick)
{
    QMutexLocker locker(&m_state->lock);
    m_state->lastInput = tick;
    m_state->lastUserInput = tick;
}

void FakeClock::noteInput(InputDevice device)
{
    const quint32 tick = tickCount();
    QMutexLocker locker(&m_state->lock);
    m_state->lastInput = tick;
    if (device != InputDevice::Injection)
        m_state->lastUserInput = tick;
}

void FakeClock::beginGuiStep()
{
    if (!onGuiThread())
        return;
    QMutexLocker locker(&m_state->lock);
    m_state->guiBlockMs = 0;
}

void FakeClock::flushPosted()
{
    beginGuiStep();
    flushPostedEvents();
    beginGuiStep();
}

qint64 FakeClock::longestGuiBlockMs() const
{
    QMutexLocker locker(&m_state->lock);
    return m_state->longestGuiBlockMs;
}

void FakeClock::resetLongestGuiBlock()
{
    QMutexLocker locker(&m_state->lock);
    m_state->guiBlockMs = 0;
    m_state->longestGuiBlockMs = 0;
}

bool FakeClock::step(qint64 deadline, bool *ran)
{
    *ran = false;
    State::Item item;
    {
        QMutexLocker locker(&m_state->lock);
        const int i = m_state->nextIndex();
        if (i < 0 || m_state->items[static_cast<size_t>(i)].due > deadline)
            return false;
        item = std::move(m_state->items[static_cast<size_t>(i)]);
        m_state->items.erase(m_state->items.begin() + i);
        m_state->now = std::max(m_state->now, item.due);
    }
    *ran = true;
    if (item.hasContext && !item.context)
        return true;  // its context died: dropped, as a QTimer bound to it would be
    if (item.context && item.context->thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(item.context, std::move(item.fn), Qt::QueuedConnection);
    } else if (item.fn) {
        beginGuiStep();
        item.fn();
    }
    flushPosted();
    return true;
}

bool FakeClock::advance(qint64 ms)
{
    if (!isVirtualTime()) {
        QDeadlineTimer until(ms);
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            flushPostedEvents();
        } while (!until.hasExpired());
        return true;
    }
    qint64 deadline;
    {
        QMutexLocker locker(&m_state->lock);
        deadline = m_state->now + std::max<qint64>(0, ms);
    }
    bool ran = false;
    int steps = 0;
    flushPosted();
    while (step(deadline, &ran)) {
        if (++steps > StepLimit) {
            qWarning("FakeClock: a timer keeps re-arming itself at t=%lld", static_cast<long long>(now()));
            return false;
        }
    }
    QMutexLocker locker(&m_state->lock);
    m_state->now = std::max(m_state->now, deadline);
    return true;
}

bool FakeClock::runUntilIdle(qint64 limitMs)
{
    return runUntil(std::function<bool()>(), limitMs);
}

bool FakeClock::runUntil(const std::function<bool()> &done, qint64 limitMs)
{
    if (!isVirtualTime()) {
        QDeadlineTimer until(limitMs);
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            flushPostedEvents();
            if (done && done())
                return true;
        } while (!until.hasExpired());
        return !done;
    }
    qint64 deadline;
    {
        QMutexLocker locker(&m_state->lock);
        deadline = m_state->now + std::max<qint64>(0, limitMs);
    }
    flushPosted();
    int steps = 0;
    for (;;) {
        if (done && done())
            return true;
        bool ran = false;
        if (!step(deadline, &ran)) {
            QMutexLocker locker(&m_state->lock);
            if (m_state->items.empty() && !done)
                return true;
            m_state->now = std::max(m_state->now, deadline);
            locker.unlock();
            return done ? done() : false;
        }
        if (++steps > StepLimit) {
            qWarning("FakeClock: a timer keeps re-arming itself at t=%lld", static_cast<long long>(now()));
            return false;
        }
    }
}

int FakeClock::pendingTimers() const
{
    QMutexLocker locker(&m_state->lock);
    return static_cast<int>(m_state->items.size());
}

qint64 FakeClock::nextDue() const
{
    QMutexLocker locker(&m_state->lock);
    const int i = m_state->nextIndex();
    return i < 0 ? -1 : m_state->items[static_cast<size_t>(i)].due;
}

qint64 FakeClock::otherThreadSleepMs() const
{
    QMutexLocker locker(&m_state->lock);
    return m_state->otherSleepMs;
}

quint64 FakeClock::post(qint64 delayMs, std::function<void()> fn, QObject *context)
{
    return postAt(now() + std::max<qint64>(0, delayMs), std::move(fn), context);
}

quint64 FakeClock::postAt(qint64 atMs, std::function<void()> fn, QObject *context)
{
    if (!isVirtualTime()) {
        const int delay = static_cast<int>(std::max<qint64>(0, atMs - now()));
        QObject *target = context ? context : QCoreApplication::instance();
        if (target)
            QTimer::singleShot(delay, target, std::move(fn));
        return 0;
    }
    return m_state->add(atMs, std::move(fn), context);
}

void FakeClock::cancel(quint64 id)
{
    if (id)
        m_state->remove(id);
}

qint64 FakeClock::monotonicMs()
{
    return MonotonicBase + now();
}

qint64 FakeClock::monotonicUs()
{
    return monotonicMs() * 1000;
}

quint32 FakeClock::tickCount()
{
    const qint64 t = now();
    QMutexLocker locker(&m_state->lock);
    return m_state->tickBase + static_cast<quint32>(t);
}

qint64 FakeClock::wallMs()
{
    const qint64 t = now();
    QMutexLocker locker(&m_state->lock);
    return m_state->epochMs + t;
}

void FakeClock::sleepMs(int ms)
{
    const QString kind = m_owner.threadKind();
    m_owner.log(QStringLiteral("Sleep"), QString::number(ms));
    if (!isVirtualTime()) {
        QThread::msleep(static_cast<unsigned long>(std::max(0, ms)));
        return;
    }
    QMutexLocker locker(&m_state->lock);
    if (kind == QLatin1String("gui") || kind == QLatin1String("hook")) {
        m_state->now += std::max(0, ms);
        m_state->guiBlockMs += std::max(0, ms);
        m_state->longestGuiBlockMs = std::max(m_state->longestGuiBlockMs, m_state->guiBlockMs);
    } else {
        m_state->otherSleepMs += std::max(0, ms);
        locker.unlock();
        QThread::yieldCurrentThread();
    }
}

std::optional<quint32> FakeClock::lastInputTick()
{
    if (m_owner.faultHit(Fault::LastInputTickFails))
        return std::nullopt;
    QMutexLocker locker(&m_state->lock);
    if (m_state->lastInput)
        return m_state->lastInput;
    return m_state->tickBase;
}

std::optional<quint32> FakeClock::lastUserInputTick()
{
    if (m_owner.faultHit(Fault::LastInputTickFails))
        return std::nullopt;
    QMutexLocker locker(&m_state->lock);
    if (m_state->lastUserInput)
        return m_state->lastUserInput;
    return m_state->tickBase;
}

void FakeClock::singleShot(int ms, QObject *context, std::function<void()> fn)
{
    if (!isVirtualTime()) {
        m_real.singleShot(ms, context, std::move(fn));
        return;
    }
    post(ms, std::move(fn), context);
}

std::unique_ptr<TimerBackend> FakeClock::createTimer(QObject *owner)
{
    if (!isVirtualTime())
        return m_real.createTimer(owner);
    return std::make_unique<VirtualTimer>(m_state, owner);
}

} // namespace tivra::platform::testing
