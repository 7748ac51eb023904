// ThreadSanitizer sees only code compiled with it. Qt's own locks and
// atomics are compiled without it, so the two hand-overs of every
// QtConcurrent task look like races to it: the task reads what the starting
// thread wrote before it started the task, and the thread waiting for the
// result reads what the task wrote. In a ThreadSanitizer build
// (TIVRA_SANITIZE=thread) these QFutureInterfaceBase entry points, which both
// sides of such a hand-over call from our (instrumented) code, tell it what Qt
// guarantees and then do Qt's work:
//  - reportStarted() (the starting thread, just before the pool gets the task)
//    releases, isCanceled() (the task's first look before it runs) acquires;
//  - reportFinished() (the task, after its last write) releases, a wait for a
//    result or for the end (also through a QFutureWatcher) and an
//    isFinished() that answers true acquire;
//  - the last owner of a future's results (derefT() answering false, which
//    then frees them) acquires what every earlier owner released when it let
//    go: the thread that read a result is done with it before another frees it.
// Each pair meets on the future's shared state (its mutex), so a future's
// copies meet too. A function started on a QThreadPool without a future
// (QThreadPool::start and tryStart of a std::function) runs in a runnable of
// this file: the start releases on it, its run() acquires it first.
// QNetworkAccessManager does its HTTP work on a thread of Qt's own, started
// from Qt Network ("QNetworkAccessManager thread"), which runs only Qt's code
// and hands objects to and from the requesting thread through Qt's locks.
// Its frames are Qt's internal functions, which carry no names to suppress
// by; the thread's memory accesses are ignored from its start (its
// synchronisation still counts). Our code never runs on it: every reply's
// signals reach our objects on their own threads. Nothing else changes: no
// report of our own code is silenced, and the build without the sanitizer has
// none of this.

#if defined(__SANITIZE_THREAD__)

#include <QFutureInterfaceBase>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

// The sanitizer's runtime has it; its interface header does not declare it.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

namespace {

// Qt's own definition of a symbol this file takes the place of.
void *qtDefinition(const char *symbol)
{
    void *found = dlvsym(RTLD_NEXT, symbol, "Qt_6");
    if (!found)
        found = dlsym(RTLD_NEXT, symbol);
    if (!found) {
        std::fprintf(stderr, "ThreadSanitizerQt: %s not found in Qt\n", symbol);
        std::abort();
    }
    return found;
}

template <class Function>
Function qt(const char *symbol)
{
    return reinterpret_cast<Function>(qtDefinition(symbol));
}

void *handOver(const QFutureInterfaceBase *future)
{
    return &future->mutex();
}

} // namespace

void QFutureInterfaceBase::reportStarted()
{
    static const auto next = qt<void (*)(QFutureInterfaceBase *)>("_ZN20QFutureInterfaceBase13reportStartedEv");
    __tsan_release(handOver(this));
    next(this);
}

bool QFutureInterfaceBase::isCanceled() const
{
    static const auto next = qt<bool (*)(const QFutureInterfaceBase *)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    const bool canceled = next(this);
    __tsan_acquire(handOver(this));
    return canceled;
}

void QFutureInterfaceBase::reportFinished()
{
    static const auto next = qt<void (*)(QFutureInterfaceBase *)>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    __tsan_release(handOver(this));
    next(this);
}

bool QFutureInterfaceBase::isFinished() const
{
    static const auto next = qt<bool (*)(const QFutureInterfaceBase *)>("_ZNK20QFutureInterfaceBase10isFinishedEv");
    const bool finished = next(this);
    if (finished)
        __tsan_acquire(handOver(this));
    return finished;
}

void QFutureInterfaceBase::waitForFinished()
{
    static const auto next = qt<void (*)(QFutureInterfaceBase *)>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    next(this);
    __tsan_acquire(handOver(this));
}

void QFutureInterfaceBase::waitForResult(int resultIndex)
{
    static const auto next = qt<void (*)(QFutureInterfaceBase *, int)>("_ZN20QFutureInterfaceBase13waitForResultEi");
    next(this, resultIndex);
    __tsan_acquire(handOver(this));
}

bool QFutureInterfaceBase::derefT() const noexcept
{
    static const auto next = qt<bool (*)(const QFutureInterfaceBase *)>("_ZNK20QFutureInterfaceBase6derefTEv");
    __tsan_release(handOver(this));
    const bool othersLeft = next(this);
    if (!othersLeft)
        __tsan_acquire(handOver(this));
    return othersLeft;
}

void QFutureWatcherBase::waitForFinished()
{
    static const auto next = qt<void (*)(QFutureWatcherBase *)>("_ZN18QFutureWatcherBase15waitForFinishedEv");
    next(this);
    __tsan_acquire(handOver(&futureInterface()));
}

namespace {

// A function handed to the pool without a future runs in a runnable of our
// own: the start releases on the runnable, whose run() acquires it before it
// reads anything (the pool reaches run() through Qt's code only).
class HandedOver : public QRunnable
{
public:
    explicit HandedOver(std::function<void()> function)
        : m_function(std::move(function))
    {
        __tsan_release(this);
    }
    void run() override
    {
        __tsan_acquire(this);
        m_function();
    }

private:
    std::function<void()> m_function;
};

} // namespace

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    if (!functionToRun)
        return;
    static const auto next = qt<void (*)(QThreadPool *, QRunnable *, int)>("_ZN11QThreadPool5startEP9QRunnablei");
    next(this, new HandedOver(std::move(functionToRun)), priority);
}

bool QThreadPool::tryStart(std::function<void()> functionToRun)
{
    if (!functionToRun)
        return false;
    static const auto next = qt<bool (*)(QThreadPool *, QRunnable *)>("_ZN11QThreadPool8tryStartEP9QRunnable");
    auto *runnable = new HandedOver(std::move(functionToRun));
    if (next(this, runnable))
        return true;
    delete runnable;
    return false;
}

namespace {

// The accesses of the thread that first uses it are ignored until the
// thread's own objects are destroyed at its exit (after Qt finished the
// thread): a thread may not end with ignores still on.
struct IgnoredUntilExit
{
    IgnoredUntilExit() { __tsan_ignore_thread_begin(); }
    ~IgnoredUntilExit() { __tsan_ignore_thread_end(); }
};

} // namespace

// Qt Network starts its thread through here (Qt Core's own starts do not).
// started() is emitted on the new thread before it runs anything else.
void QThread::start(Priority priority)
{
    static const auto next = qt<void (*)(QThread *, Priority)>("_ZN7QThread5startENS_8PriorityE");
    if (objectName() == QLatin1String("QNetworkAccessManager thread")) {
        QObject::connect(this, &QThread::started, [] {
            static thread_local IgnoredUntilExit ignored;
            (void)ignored;
        });
    }
    next(this, priority);
}

#endif
