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
//  - a posted event: each thread's events wait in one queue under one lock,
//    which the poster takes to queue it and the receiving thread to take it.
//    Qt's event-notify callback, called before each delivery, meets the
//    posts; a timer tick, a paint or a sent event meets none. A post of our
//    code is met by the delivery of its own event only: postEvent releases
//    on the event, a queued invokeMethod of a function on a slot of this
//    file that wraps the function, and on the event Qt makes for that call
//    inside it (every block Qt allocates within the call releases on its
//    own address as it is made: an event filter of ours reads the event
//    before the call runs). A post Qt makes inside its own library
//    (a queued signal, deleteLater, a future's call-out to its watcher) is
//    not seen; Qt wakes the receiving thread's GLib context after each
//    (g_main_context_wakeup, which Qt Core calls through GLib's exported
//    symbol), which releases on that context, and the delivery of a posted
//    event (one on the heap: what Qt sends is built on the sender's stack)
//    acquires it. (So the delivery of a posted event also meets the posts
//    Qt made before it to that thread; and a thread that takes an event in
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
//    QWaitCondition::wait();
//  - a connection's slot object (the function or functor our code connects):
//    each call releases on it after the slot returned, and its destruction,
//    on whichever thread Qt drops its last reference, acquires;
//  - a block of implicitly shared data that Qt frees after its own
//    (unseen) deref of the count in the block's first word: the free
//    acquires what our code's derefs released there.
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
#include <QAbstractEventDispatcher>
#include <QWaitCondition>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>
#include <xcb/xcb.h>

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

template <class Function>
Function xcb(const char *symbol)
{
    return reinterpret_cast<Function>(nextDefinition(symbol, "libxcb"));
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
// (The caller's class is read unseen: Qt may emit on an object of its own,
// a pool thread among them, whose memory is not ours to count.)
__attribute__((no_sanitize_thread)) bool isThread(const QObject *caller)
{
    return caller->metaObject()->inherits(&QThread::staticMetaObject);
}

void releaseAtThreadEnd(QObject *caller, int signalIndex, void **)
{
    static const int finished = finishedSignalIndex();
    if (signalIndex == finished && isThread(caller))
        __tsan_release(caller);
}

// Qt keeps one set of these callbacks: another registration (QtTest's
// signal dumper, which also registers none, an empty set, after every test
// function) would take ours away. Ours stays registered and calls on into
// the set the other registered.
QSignalSpyCallbackSet *othersSpy = nullptr;

QSignalSpyCallbackSet *others()
{
    return __atomic_load_n(&othersSpy, __ATOMIC_ACQUIRE);
}

void signalBegins(QObject *caller, int signalIndex, void **argv)
{
    releaseAtThreadEnd(caller, signalIndex, argv);
    if (QSignalSpyCallbackSet *set = others(); set && set->signal_begin_callback)
        set->signal_begin_callback(caller, signalIndex, argv);
}

void slotBegins(QObject *caller, int index, void **argv)
{
    if (QSignalSpyCallbackSet *set = others(); set && set->slot_begin_callback)
        set->slot_begin_callback(caller, index, argv);
}

void signalEnds(QObject *caller, int index)
{
    if (QSignalSpyCallbackSet *set = others(); set && set->signal_end_callback)
        set->signal_end_callback(caller, index);
}

void slotEnds(QObject *caller, int index)
{
    if (QSignalSpyCallbackSet *set = others(); set && set->slot_end_callback)
        set->slot_end_callback(caller, index);
}

QSignalSpyCallbackSet threadEndSpy{signalBegins, slotBegins, signalEnds, slotEnds};
const bool threadEndToldQt = (qt_register_signal_spy_callbacks(nullptr), true);

} // namespace

// QNetworkAccessManager does its HTTP work on a thread of Qt's own, started
// from Qt Network ("QNetworkAccessManager thread"), which runs Qt's code
// only and hands objects to and from the requesting thread through Qt's own
// locks and atomics. Its frames are Qt's internal functions, which carry no
// names to suppress by; the thread's memory accesses are ignored from its
// start (its synchronisation still counts). Our code's only part there is
// the destruction of a slot object whose connection Qt cleans up on that
// thread (their captures are pointers).
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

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

void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callback_set)
{
    static const auto next =
        qt<void (*)(QSignalSpyCallbackSet *)>("_Z32qt_register_signal_spy_callbacksP21QSignalSpyCallbackSet");
    __atomic_store_n(&othersSpy, callback_set == &threadEndSpy ? nullptr : callback_set, __ATOMIC_RELEASE);
    next(&threadEndSpy);
}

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

// Set while this thread posts through one of the entry points below, which
// tell their own post exactly: the wake-up that Qt makes for it releases on
// what the entry point names (the wrapped slot: Qt builds the event, and
// the arguments its call reads, only inside), not on the context.
thread_local int toldPosts = 0;
thread_local void *toldAtWakeUp = nullptr;

struct TellingPost
{
    explicit TellingPost(void *atWakeUp = nullptr)
        : m_outer(toldAtWakeUp)
    {
        ++toldPosts;
        toldAtWakeUp = atWakeUp;
    }
    ~TellingPost()
    {
        --toldPosts;
        toldAtWakeUp = m_outer;
    }
    void *m_outer;
};

} // namespace

// The sanitizer's allocator: does this address lie in a block it handed out?
extern "C" int __sanitizer_get_ownership(const volatile void *p);

namespace {

// A posted event is always one on the heap (Qt deletes it once delivered);
// the events Qt sends (a timer tick, a paint, input, a sendEvent of ours)
// are built on the sending thread's stack.
bool mayBePosted(const QEvent *event)
{
    return __sanitizer_get_ownership(event) != 0;
}

bool acquireAtDelivery(void **data)
{
    const auto *event = static_cast<const QEvent *>(data[1]);
    // A post of our code: released on the event itself (no other delivery
    // meets it; the tool forgets it with the event's memory).
    __tsan_acquire(const_cast<QEvent *>(event));
    // A post Qt makes inside its own library, after which it wakes the
    // receiving thread's context (below): met by the delivery of a posted
    // event only, never by a timer tick, a paint or a sent event.
    if (mayBePosted(event)) {
        if (GMainContext *context = currentEventContext())
            __tsan_acquire(context);
    }
    return false;  // the event is delivered as usual
}

const bool eventNotifyToldQt = QInternal::registerCallback(QInternal::EventNotifyCallback, acquireAtDelivery);

// A call that invokeMethod queues runs in Qt's event for it, which our code
// cannot see: the slot is wrapped in one of ours, released on by the post
// and acquired by the call (or by the drop of an event never delivered). A
// blocking call releases back to its caller, who acquires once Qt woke it.
// The same wrapper holds the slot of every connection our code makes
// (QObject::connect of a function or a functor, below): Qt frees a slot
// object when its last reference goes, a reference count inside Qt and
// unseen (the sender's end, a disconnect, the queued event that called it),
// on whichever thread lets go last. Each call releases on the wrapper after
// the slot returned and its destruction acquires: the slot's memory (a
// functor's captures) is freed after every call of it, as Qt orders it.
// Calls are not ordered among themselves (two threads emitting into one
// direct connection still race).
class ToldSlot : public QtPrivate::QSlotObjectBase
{
public:
    enum Kind { Posted, Connected };
    // (The kind is told by the function Qt calls, which Qt reads unseen.)
    ToldSlot(QtPrivate::QSlotObjectBase *inner, Kind kind)
        : QSlotObjectBase(kind == Posted ? &posted : &connected)
        , m_inner(inner)
    {
        __tsan_release(this);
    }

private:
    // A connection's call may come on another thread than the one that
    // connected, after Qt's own hand-over of the connection (its lock,
    // unseen): the wrapped slot, set once before Qt had the wrapper, is read
    // unseen too. What the slot itself reads is checked as ever.
    __attribute__((no_sanitize_thread)) QtPrivate::QSlotObjectBase *inner() const { return m_inner; }

    static void destroy(ToldSlot *told)
    {
        __tsan_acquire(told);
        told->m_inner->destroyIfLastRef();
        delete told;
    }

    static void posted(int which, QSlotObjectBase *self, QObject *receiver, void **args, bool *ret)
    {
        auto *told = static_cast<ToldSlot *>(self);
        switch (which) {
        case Destroy:
            destroy(told);
            break;
        case Call:
            __tsan_acquire(told);
            told->m_inner->call(receiver, args);
            __tsan_release(told);
            break;
        case Compare:
            if (ret)
                *ret = false;
            break;
        }
    }

    static void connected(int which, QSlotObjectBase *self, QObject *receiver, void **args, bool *ret)
    {
        auto *told = static_cast<ToldSlot *>(self);
        switch (which) {
        case Destroy:
            destroy(told);
            break;
        case Call:
            told->inner()->call(receiver, args);
            __tsan_release(told);
            break;
        case Compare:
            // (a disconnect, a unique connection: as the slot it wraps)
            if (ret)
                *ret = told->inner()->compare(args);
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_inner;
};

bool queues(const QObject *receiver, Qt::ConnectionType type)
{
    if (type == Qt::QueuedConnection || type == Qt::BlockingQueuedConnection)
        return true;
    return type == Qt::AutoConnection && receiver && receiver->thread() != QThread::currentThread();
}

} // namespace

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    static const auto next = qt<void (*)(QObject *, QEvent *, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    if (event)
        __tsan_release(event);
    const TellingPost told;
    next(receiver, event, priority);
}

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    static const auto next = qt<bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    if (!slot || !queues(object, type))
        return next(object, slot, type, ret);
    auto *told = new ToldSlot(slot, ToldSlot::Posted);
    // (held across the call: a blocking call's slot has ended when Qt returns)
    told->ref();
    bool invoked;
    {
        const TellingPost telling(told);
        invoked = next(object, told, type, ret);
    }
    if (type == Qt::BlockingQueuedConnection)
        __tsan_acquire(told);
    // (the last owner, on whichever thread, acquires before it frees)
    __tsan_release(told);
    told->destroyIfLastRef();
    return invoked;
}

QMetaObject::Connection QObject::connectImpl(const QObject *sender, void **signal, const QObject *receiver,
                                             void **slotPtr, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                             const int *types, const QMetaObject *senderMetaObject)
{
    static const auto next = qt<QMetaObject::Connection (*)(const QObject *, void **, const QObject *, void **,
                                                            QtPrivate::QSlotObjectBase *, Qt::ConnectionType,
                                                            const int *, const QMetaObject *)>(
        "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    if (!slot)
        return next(sender, signal, receiver, slotPtr, slot, type, types, senderMetaObject);
    return next(sender, signal, receiver, slotPtr, new ToldSlot(slot, ToldSlot::Connected), type, types,
                senderMetaObject);
}

// Every post Qt makes wakes the receiving thread's context (Qt Core calls
// GLib's exported symbol), after the event is queued: a post of Qt's own
// releases there, on that context.
extern "C" void g_main_context_wakeup(GMainContext *context)
{
    static const auto next = glib<void (*)(GMainContext *)>("g_main_context_wakeup");
    if (toldPosts == 0) {
        if (context)
            __tsan_release(context);
    } else if (toldAtWakeUp) {
        __tsan_release(toldAtWakeUp);
    }
    next(context);
}

// ------------------------------------------------------------------ shared data

// Qt's implicitly shared data (strings, byte arrays, lists, variants, images,
// JSON values; a queued signal's arguments among them) keeps its reference
// count in the first word of its block. Our code's references come and go
// by atomics the tool sees (inline in our code); Qt's own (its copy of a
// queued argument, a string Qt holds) by atomics inside Qt, unseen. When
// Qt's reference is the last one, Qt frees the block after its deref, which
// read what every earlier deref released: the free acquires, on the block's
// first word, what those of our code released there. (Only the free: every
// other access to the block is checked as before, and a thread that used
// the block after its own release is still reported.)
namespace {

// Inside a queued invokeMethod of ours Qt makes the event that carries the
// call, on the posting thread, and hands it over by its queue: each block
// allocated there (the event; its arguments and the queue's growth, where
// only their free acquires) releases on its own address, and the
// event's delivery acquires there (acquireAtDelivery), before the filters
// (our application's among them) read it.
void allocated(const volatile void *block, size_t)
{
    if (block && toldAtWakeUp)
        __tsan_release(const_cast<void *>(block));
}

void acquireBeforeFree(const volatile void *block)
{
    if (block)
        __tsan_acquire(const_cast<void *>(block));
}

} // namespace

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, size_t),
                                                        void (*freeHook)(const volatile void *));

namespace {

const bool freesToldQt = __sanitizer_install_malloc_and_free_hooks(allocated, acquireBeforeFree) != 0;

} // namespace

// ------------------------------------------------------------------ X events

// Qt's X event reader thread takes each event from libxcb, which allocates
// it, and hands it to the application's thread through Qt's own queue
// (atomics inside Qt, unseen); there Qt gives it to the native event
// filters (ours among them) and frees it. Each event libxcb hands out
// releases on its memory, and the filters' turn acquires it: an event is
// met by its own filtering only.
namespace {

xcb_generic_event_t *handedOut(xcb_generic_event_t *event)
{
    if (event)
        __tsan_release(event);
    return event;
}

} // namespace

extern "C" xcb_generic_event_t *xcb_wait_for_event(xcb_connection_t *connection)
{
    static const auto next = xcb<xcb_generic_event_t *(*)(xcb_connection_t *)>("xcb_wait_for_event");
    return handedOut(next(connection));
}

extern "C" xcb_generic_event_t *xcb_poll_for_event(xcb_connection_t *connection)
{
    static const auto next = xcb<xcb_generic_event_t *(*)(xcb_connection_t *)>("xcb_poll_for_event");
    return handedOut(next(connection));
}

extern "C" xcb_generic_event_t *xcb_poll_for_queued_event(xcb_connection_t *connection)
{
    static const auto next = xcb<xcb_generic_event_t *(*)(xcb_connection_t *)>("xcb_poll_for_queued_event");
    return handedOut(next(connection));
}

bool QAbstractEventDispatcher::filterNativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    static const auto next = qt<bool (*)(QAbstractEventDispatcher *, const QByteArray &, void *, qintptr *)>(
        "_ZN24QAbstractEventDispatcher17filterNativeEventERK10QByteArrayPvPx");
    if (message)
        __tsan_acquire(message);
    return next(this, eventType, message, result);
}

#endif
