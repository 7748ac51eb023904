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
// Qt Core's other hand-overs are told the same way, each as Qt orders it:
//  - a posted event (a queued signal, an invokeMethod, a deleteLater): each
//    thread's events wait in one queue under one lock, which the poster takes
//    to queue it and the receiving thread to take it. Every event a thread
//    delivers (Qt's event-notify callback, called before each delivery)
//    acquires first what was released to that thread: by a post from our
//    code (postEvent, invokeMethod) once Qt has queued it, on the receiver's
//    QThread; by Qt's own posts (a queued signal) through the wake-up of the
//    receiving thread's GLib context that follows each post
//    (g_main_context_wakeup, which Qt Core calls through GLib's exported
//    symbol), on that context. (A receiving thread that takes the event in
//    the moment between Qt's queueing and that release is not ordered after
//    it: such a report is of this model, not of the code;)
//  - a QThread's end: the thread releases on its QThread as it emits
//    finished() (on that thread, after run() returned; Qt's signal hook is
//    called before any slot), and a wait() or isFinished() that answers true
//    acquires it;
//  - a QSemaphore: release() releases on it, an acquire() and a tryAcquire()
//    that answers true acquire it;
//  - a QMutex that another thread held: its fast paths are atomics inline in
//    our (instrumented) code and meet on the mutex's address, its slow paths
//    (lockInternal and unlockInternal, in Qt) are told here on the same
//    address, and so is the unlock and relock of the caller's mutex inside a
//    QWaitCondition::wait().
// Nothing else changes: no report of our own code is silenced, and the build
// without the sanitizer has none of this.

#if defined(__SANITIZE_THREAD__)

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureInterfaceBase>
#include <QFutureWatcher>
#include <QMetaMethod>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// The library's own definition of a symbol this file takes the place of
// (Qt's, of Qt's version, or GLib's).
void *nextDefinition(const char *symbol, const char *library)
{
    void *found = dlvsym(RTLD_NEXT, symbol, "Qt_6");
    if (!found)
        found = dlsym(RTLD_NEXT, symbol);
    if (!found) {
        std::fprintf(stderr, "ThreadSanitizerQt: %s not found in %s\n", symbol, library);
        std::abort();
    }
    return found;
}

template <class Function>
Function qt(const char *symbol)
{
    return reinterpret_cast<Function>(nextDefinition(symbol, "Qt"));
}

template <class Function>
Function glib(const char *symbol)
{
    return reinterpret_cast<Function>(nextDefinition(symbol, "GLib"));
}

void *handOver(const QFutureInterfaceBase *future)
{
    return &future->mutex();
}

// A wait or a look that answers true has seen the other side's release.
bool acquiredIf(bool seen, const void *on)
{
    if (seen)
        __tsan_acquire(const_cast<void *>(on));
    return seen;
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
    return acquiredIf(next(this), handOver(this));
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

// Qt's hook for watching every signal as it is emitted, before any slot runs
// (the declaration Qt Core exports; its header is private).
struct QSignalSpyCallbackSet
{
    using BeginCallback = void (*)(QObject *caller, int signalOrMethodIndex, void **argv);
    using EndCallback = void (*)(QObject *caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callback_set);

namespace {

// finished()'s index among QThread's signals (its own and QObject's), as
// the hook is given it.
int finishedSignalIndex()
{
    const QMetaObject &meta = QThread::staticMetaObject;
    const QMetaMethod finished = QMetaMethod::fromSignal(&QThread::finished);
    int index = 0;
    for (int i = 0; i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        if (method == finished)
            return index;
        ++index;
    }
    return -1;
}

// A QThread emits finished() on its own thread after run() returned, before
// any slot of it runs (a deleteLater among them) and before its waiters are
// woken: that is where its end is released on it.
void releaseAtThreadEnd(QObject *caller, int signalIndex, void **)
{
    static const int finished = finishedSignalIndex();
    if (signalIndex == finished && caller->metaObject()->inherits(&QThread::staticMetaObject))
        __tsan_release(caller);
}

QSignalSpyCallbackSet threadEndSpy{releaseAtThreadEnd, nullptr, nullptr, nullptr};
const bool threadEndToldQt = (qt_register_signal_spy_callbacks(&threadEndSpy), true);

} // namespace

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto next = qt<bool (*)(QThread *, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    return acquiredIf(next(this, deadline), this);
}

bool QThread::isFinished() const
{
    static const auto next = qt<bool (*)(const QThread *)>("_ZNK7QThread10isFinishedEv");
    return acquiredIf(next(this), this);
}

// ------------------------------------------------------------------ semaphores

void QSemaphore::release(int n)
{
    static const auto next = qt<void (*)(QSemaphore *, int)>("_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    next(this, n);
}

void QSemaphore::acquire(int n)
{
    static const auto next = qt<void (*)(QSemaphore *, int)>("_ZN10QSemaphore7acquireEi");
    next(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    static const auto next = qt<bool (*)(QSemaphore *, int)>("_ZN10QSemaphore10tryAcquireEi");
    return acquiredIf(next(this, n), this);
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    static const auto next = qt<bool (*)(QSemaphore *, int, int)>("_ZN10QSemaphore10tryAcquireEii");
    return acquiredIf(next(this, n, timeout), this);
}

// ------------------------------------------------------------------ mutexes

// QMutex::lock() and unlock() try an atomic on the mutex's only member
// first, inline in the caller (instrumented when the caller is ours); only
// a mutex another thread holds goes through these.
void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto next = qt<void (*)(QBasicMutex *)>("_ZN11QBasicMutex12lockInternalEv");
    next(this);
    __tsan_acquire(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto next = qt<bool (*)(QBasicMutex *, int)>("_ZN11QBasicMutex12lockInternalEi");
    return acquiredIf(next(this, timeout), this);
}

void QBasicMutex::unlockInternal() noexcept
{
    static const auto next = qt<void (*)(QBasicMutex *)>("_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(this);
    next(this);
}

bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    static const auto next =
        qt<bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer)>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    __tsan_release(lockedMutex);
    const bool woken = next(this, lockedMutex, deadline);
    __tsan_acquire(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    static const auto next =
        qt<bool (*)(QWaitCondition *, QMutex *, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(lockedMutex);
    const bool woken = next(this, lockedMutex, time);
    __tsan_acquire(lockedMutex);
    return woken;
}

// ------------------------------------------------------------------ posted events

namespace {

using GMainContext = struct _GMainContext;

// The context whose queue the current thread's event loop serves: a
// thread's own (pushed as its default by Qt's dispatcher), GLib's global one
// on the application's thread; none on a thread without an event loop.
GMainContext *currentEventContext()
{
    static const auto threadDefault = glib<GMainContext *(*)()>("g_main_context_get_thread_default");
    static const auto globalDefault = glib<GMainContext *(*)()>("g_main_context_default");
    if (GMainContext *own = threadDefault())
        return own;
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread())
        return globalDefault();
    return nullptr;
}

bool acquireQueuedEvents(void **)
{
    __tsan_acquire(QThread::currentThread());
    if (GMainContext *context = currentEventContext())
        __tsan_acquire(context);
    return false;  // the event is delivered as usual
}

const bool eventNotifyToldQt = QInternal::registerCallback(QInternal::EventNotifyCallback, acquireQueuedEvents);

// A post from our code (or from another Qt library) releases on the
// receiver's thread once Qt has queued it: also when that thread's event
// loop has not started yet, and so has no context to wake. The thread is
// taken before the post (the receiver may be gone once it was delivered).
template <class Post>
auto releasedToReceiversThread(const QObject *receiver, Post post) -> decltype(post())
{
    struct ReleaseAfter
    {
        QThread *thread;
        ~ReleaseAfter()
        {
            if (thread)
                __tsan_release(thread);
        }
    } release{receiver ? receiver->thread() : nullptr};
    return post();
}

} // namespace

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    static const auto next = qt<void (*)(QObject *, QEvent *, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    releasedToReceiversThread(receiver, [&] { next(receiver, event, priority); });
}

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    static const auto next = qt<bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    return releasedToReceiversThread(object, [&] { return next(object, slot, type, ret); });
}

bool QMetaObject::invokeMethod(QObject *object, const char *member, Qt::ConnectionType type,
                               QGenericReturnArgument ret, QGenericArgument val0, QGenericArgument val1,
                               QGenericArgument val2, QGenericArgument val3, QGenericArgument val4,
                               QGenericArgument val5, QGenericArgument val6, QGenericArgument val7,
                               QGenericArgument val8, QGenericArgument val9)
{
    using Arg = QGenericArgument;
    static const auto next =
        qt<bool (*)(QObject *, const char *, Qt::ConnectionType, QGenericReturnArgument, Arg, Arg, Arg, Arg, Arg, Arg,
                    Arg, Arg, Arg, Arg)>("_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericRetur"
                                         "nArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
    return releasedToReceiversThread(object, [&] {
        return next(object, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
    });
}

extern "C" void g_main_context_wakeup(GMainContext *context)
{
    static const auto next = glib<void (*)(GMainContext *)>("g_main_context_wakeup");
    if (context)
        __tsan_release(context);
    next(context);
}

#endif
