// Races the thread sanitizer's settings must see (the ThreadSanitizer build
// only). Each is run alone, by name, in a process of its own: check-races.sh
// runs every one under the settings of scripts/sanitize.sh and fails when a
// race goes unreported, so that a flag, a suppression or a hand-over told by
// tests/support/tsan/ThreadSanitizerQt.cpp that hides a race of our own code shows.
//
// The two sides of a race are ordered in time by a relaxed atomic flag,
// which the sanitizer does not count as a hand-over: the first access is
// made before the second one starts, and nothing orders them for the tool.
// Every racing access is in a function of its own whose name the report must
// carry.
//
// Our code is not only the executable's: races whose both accesses are made
// by the product's own libraries (libtivra_lib.so, libtivra_platform.so,
// through functions of theirs that write what another thread reads), reports
// of other kinds made by a library of the program's own name
// (own-library.cpp), two threads of ours appending to one text (both
// accesses inside Qt's string, called by us), and a race of a destructor
// that Qt runs for a queued signal's argument (a frame of Qt's lies under
// it) must all count. Three correct hand-overs must give no report at all:
// a sender on a worker's stack that emits a text queued and ends once the
// slot ran (the last reference to the text is Qt's, which frees it unseen),
// the same with a value of the program's own type, and an event filter of
// ours that reads a call a worker queued, as Qt delivers it.

#include "core/Script.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#define RACE_ACCESS __attribute__((noinline, noipa))

// own-library.cpp, in libtivra_tsan_selftest.so.
namespace tsan_selftest {
void lockFirstThenSecond();
void lockSecondThenFirst();
void unlockUnlockedMutex();
void allocateInSignalHandler();
} // namespace tsan_selftest

// A value of the program's own type handed over by a queued signal: its
// copy in Qt's event is destroyed by Qt (QMetaType::destroy) on the
// receiving thread, after the slot.
struct Ticket
{
    int *target = nullptr;  // written at the copy's end, when set
    QString note;
    ~Ticket();
};
Q_DECLARE_METATYPE(Ticket)

class TicketSender : public QObject
{
    Q_OBJECT
signals:
    void handOver(const Ticket &ticket);
    void text(const QString &text);
};

// What the racing reads read: visible outside this file, so that they are
// not optimised away.
int raceSink;

namespace {

std::atomic<bool> firstDone{false};

// Marks the first access as made, and waits for that mark, without a
// hand-over the sanitizer sees.
void markFirstDone()
{
    firstDone.store(true, std::memory_order_relaxed);
}

void waitForFirst()
{
    while (!firstDone.load(std::memory_order_relaxed))
        std::this_thread::yield();
}

// The same for the steps of a correct hand-over, to force the order of
// its sides in time without ordering them for the tool.
std::atomic<int> stage{0};

void reachStage(int n)
{
    stage.store(n, std::memory_order_relaxed);
}

void waitForStage(int n)
{
    while (stage.load(std::memory_order_relaxed) < n)
        std::this_thread::yield();
}

struct Object
{
    int value = 1;
};

int shared;

// ------------------------------------------------------------------ heap delete

RACE_ACCESS void readHeapObject(const Object *object)
{
    raceSink = object->value;
}

RACE_ACCESS void deleteHeapObject(Object *object)
{
    delete object;
}

void heapDelete()
{
    auto *object = new Object;
    std::thread reader([object] {
        readHeapObject(object);
        markFirstDone();
    });
    waitForFirst();
    deleteHeapObject(object);
    reader.join();
}

// ------------------------------------------------------------------ memcpy

char buffer[256];
char copy[256];
// Called through a pointer: the C library's memcpy, not an inlined copy.
void *(*volatile outOfLineCopy)(void *, const void *, size_t) = std::memcpy;

RACE_ACCESS void writeBuffer()
{
    for (char &c : buffer)
        c = 'x';
}

RACE_ACCESS void copyBuffer()
{
    outOfLineCopy(copy, buffer, sizeof buffer);
}

void memcpyRace()
{
    std::thread writer([] {
        writeBuffer();
        markFirstDone();
    });
    waitForFirst();
    copyBuffer();
    writer.join();
}

// ------------------------------------------------------------------ condition variable

RACE_ACCESS void notifyCondition(std::condition_variable *condition)
{
    condition->notify_one();
}

RACE_ACCESS void destroyCondition(std::condition_variable *condition)
{
    delete condition;
}

void conditionDestroy()
{
    auto *condition = new std::condition_variable;
    std::thread notifier([condition] {
        notifyCondition(condition);
        markFirstDone();
    });
    waitForFirst();
    destroyCondition(condition);
    notifier.join();
}

// ------------------------------------------------------------------ call_once

std::once_flag once;

RACE_ACCESS void writeInsideCallOnce()
{
    shared = 1;
}

RACE_ACCESS void writeOutsideCallOnce()
{
    shared = 2;
}

void callOnceWrite()
{
    std::thread first([] {
        std::call_once(once, writeInsideCallOnce);
        markFirstDone();
    });
    waitForFirst();
    writeOutsideCallOnce();
    first.join();
}

// ------------------------------------------------------------------ QString

QString text = QString(64, QLatin1Char('a'));

RACE_ACCESS void appendText()
{
    text.append(QString(4096, QLatin1Char('b')));
}

// (The tool's stack of an access made inside Qt ends at the last function
// of ours that called another one of ours: this one.)
RACE_ACCESS void appendToString()
{
    appendText();
}

RACE_ACCESS void readString()
{
    raceSink = text.at(2048).unicode();
}

void stringAppend()
{
    std::thread appender([] {
        appendToString();
        markFirstDone();
    });
    waitForFirst();
    readString();
    appender.join();
}

// Two threads append to one text: both accesses are made inside Qt (its
// copy into the text's block, its reallocation of it), each called by a
// function of ours.
RACE_ACCESS void appendOnWorker()
{
    appendText();
}

RACE_ACCESS void appendOnMain()
{
    appendText();
}

void stringAppendTwice()
{
    std::thread appender([] {
        appendOnWorker();
        markFirstDone();
    });
    waitForFirst();
    appendOnMain();
    appender.join();
}

// ------------------------------------------------------------------ pool task

void poolTaskDelete()
{
    auto *object = new Object;
    QThreadPool::globalInstance()->start([object] {
        readHeapObject(object);
        markFirstDone();
    });
    waitForFirst();
    deleteHeapObject(object);
    QThreadPool::globalInstance()->waitForDone();
}

// ------------------------------------------------------------------ QThread::create

// A copy of the program's own helper for a fetch on a thread of its own
// (QThread::create; Qt runs the function inside std::call_once).
template <class T>
void runOnThread(QObject *context, std::function<T()> fetch, std::function<void(T)> done, const QString &name)
{
    struct Handover
    {
        std::mutex lock;
        T result;
    };
    auto handover = std::make_shared<Handover>();
    QThread *thread = QThread::create([handover, fetch = std::move(fetch)] {
        T result = fetch();
        const std::lock_guard<std::mutex> lock(handover->lock);
        handover->result = std::move(result);
    });
    thread->setObjectName(name);
    QObject::connect(thread, &QThread::finished, context, [handover, done = std::move(done)] {
        T result;
        {
            const std::lock_guard<std::mutex> lock(handover->lock);
            result = std::move(handover->result);
        }
        done(std::move(result));
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

RACE_ACCESS void writeOnCreatedThread()
{
    shared = 3;
}

RACE_ACCESS void writeOnMainThread()
{
    shared = 4;
}

void createdThread(QCoreApplication &app)
{
    QObject context;
    bool finished = false;
    runOnThread<int>(
        &context,
        [] {
            writeOnCreatedThread();
            markFirstDone();
            return 1;
        },
        [&](int) { finished = true; }, QStringLiteral("race"));
    waitForFirst();
    writeOnMainThread();
    while (!finished)
        app.processEvents(QEventLoop::WaitForMoreEvents);
}

// ------------------------------------------------------------------ between post and delivery

class Receiver : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User) {
            readBeforeDelivery();
            return true;
        }
        return QObject::event(event);
    }
    RACE_ACCESS static void readBeforeDelivery() { raceSink = shared; }
};

RACE_ACCESS void writeBeforePost()
{
    shared = 5;
}

// A worker writes, then posts to the main thread; the main thread's own code
// (here a sent event, as a timer tick or a paint would be) reads before the
// post is delivered. The post's delivery orders what follows it, not that.
void postThenGuiRead(QCoreApplication &app)
{
    Receiver receiver;
    bool delivered = false;
    std::thread worker([&] {
        writeBeforePost();
        QMetaObject::invokeMethod(&receiver, [&] { delivered = true; }, Qt::QueuedConnection);
        markFirstDone();
    });
    waitForFirst();
    QEvent sent(QEvent::User);
    QCoreApplication::sendEvent(&receiver, &sent);
    while (!delivered)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
}

// ------------------------------------------------------------------ the product's libraries

// Script::hasImages() (libtivra_lib.so) fills its cache on first use: a
// const call that writes, made on two threads.
void libraryCacheWrite()
{
    Script script;
    script.imageFiles = QStringLiteral("a.png|");
    std::thread first([&script] {
        const bool filled = script.hasImages();
        (void)filled;
        markFirstDone();
    });
    waitForFirst();
    raceSink = script.hasImages();
    first.join();
}

// Timer::setInterval() and Timer::interval() (libtivra_platform.so).
void platformMemberWrite()
{
    tivra::platform::Timer timer;
    std::thread setter([&timer] {
        timer.setInterval(7);
        markFirstDone();
    });
    waitForFirst();
    raceSink = timer.interval();
    setter.join();
}

// ------------------------------------------------------------------ other kinds of report

void lockOrderInversion()
{
    tsan_selftest::lockFirstThenSecond();
    tsan_selftest::lockSecondThenFirst();
}

// ------------------------------------------------------------------ a queued argument's destructor

RACE_ACCESS void writeInTicketDestructor(int *target)
{
    *target = 6;
}

RACE_ACCESS void writeAfterEmit(int *target)
{
    *target = 7;
}

} // namespace

Ticket::~Ticket()
{
    if (target) {
        writeInTicketDestructor(target);
        markFirstDone();
    }
}

namespace {

// A worker emits a ticket queued to the main thread, then writes what the
// ticket's copy writes when Qt destroys it there, after the slot: nothing
// orders the worker's write after that destruction.
void queuedArgumentDestructor(QCoreApplication &app)
{
    auto *target = new int(0);
    QObject receiver;
    bool delivered = false;
    std::thread worker([&] {
        TicketSender sender;
        QObject::connect(&sender, &TicketSender::handOver, &receiver, [&](const Ticket &) { delivered = true; },
                         Qt::QueuedConnection);
        Ticket ticket;
        ticket.target = target;
        emit sender.handOver(ticket);
        ticket.target = nullptr;  // (the worker's own copy writes nothing)
        waitForFirst();
        writeAfterEmit(target);
    });
    while (!delivered)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    delete target;
}

// ------------------------------------------------------------------ correct hand-overs (no report)

RACE_ACCESS void readInSlot(const QString &text)
{
    raceSink = text.at(text.size() - 1).unicode();
}

// A sender on a worker's stack emits queued and ends after the slot ran.
// The steps are forced in the order that the tool cannot see by itself:
// the slot runs and reads what was sent (1); the worker lets go of its own
// copy of it (2), so that Qt's copy in the event is the last one, destroyed
// (a text's block freed) by Qt after the slot; the event goes (3); then
// the sender ends on the worker, and with it the connection's slot object,
// whose last reference the event held.
template <class Emit>
void senderEndsAfterSlot(QCoreApplication &app, Emit emitAndWait)
{
    QObject receiver;
    bool delivered = false;
    const auto slot = [&delivered](const QString &text) {
        readInSlot(text);
        reachStage(1);
        waitForStage(2);
        delivered = true;
    };
    std::thread worker([&] {
        TicketSender sender;
        QObject::connect(&sender, &TicketSender::text, &receiver, slot, Qt::QueuedConnection);
        QObject::connect(&sender, &TicketSender::handOver, &receiver,
                         [slot](const Ticket &ticket) { slot(ticket.note); }, Qt::QueuedConnection);
        emitAndWait(sender);  // (returns once the slot ran, its copy gone)
        reachStage(2);
        waitForStage(3);
    });
    while (!delivered)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    reachStage(3);
    worker.join();
}

// An event filter of ours on the application reads every event, the call
// that a worker queued to the main thread among them, before the call runs:
// the event Qt made on the worker is handed over by Qt's queue.
class EventTypeReader : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        raceSink = event->type();
        return QObject::eventFilter(watched, event);
    }
};

void filterReadsQueuedCall(QCoreApplication &app)
{
    EventTypeReader reader;
    app.installEventFilter(&reader);
    // (a few calls: the main thread meets some of them by chance, through
    // other hand-overs of the loop)
    const int calls = 20;
    int delivered = 0;
    std::thread worker([&] {
        for (int i = 0; i < calls; ++i)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++delivered; }, Qt::QueuedConnection);
    });
    while (delivered < calls)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    app.removeEventFilter(&reader);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::map<std::string, std::function<void()>> races = {
        {"heap-delete", heapDelete},
        {"memcpy", memcpyRace},
        {"condition-destroy", conditionDestroy},
        {"call-once-write", callOnceWrite},
        {"string-append", stringAppend},
        {"string-append-twice", stringAppendTwice},
        {"pool-task-delete", poolTaskDelete},
        {"created-thread", [&] { createdThread(app); }},
        {"post-then-gui-read", [&] { postThenGuiRead(app); }},
        {"library-cache-write", libraryCacheWrite},
        {"platform-member-write", platformMemberWrite},
        {"lock-order-inversion", lockOrderInversion},
        {"unlock-unlocked", tsan_selftest::unlockUnlockedMutex},
        {"signal-unsafe-call", tsan_selftest::allocateInSignalHandler},
        {"queued-argument-destructor", [&] { queuedArgumentDestructor(app); }},
        // Correct hand-overs: no report.
        {"clean-filter-reads-queued-call", [&] { filterReadsQueuedCall(app); }},
        {"clean-sender-ends-after-slot",
         [&] {
             senderEndsAfterSlot(app, [](TicketSender &sender) {
                 const QString text = QString(64, QLatin1Char('t'));
                 emit sender.text(text);
                 waitForStage(1);
             });
         }},
        {"clean-own-type-sender-ends-after-slot",
         [&] {
             senderEndsAfterSlot(app, [](TicketSender &sender) {
                 Ticket ticket;
                 ticket.note = QString(64, QLatin1Char('n'));
                 emit sender.handOver(ticket);
                 waitForStage(1);
             });
         }},
    };
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto &race : races)
            std::printf("%s\n", race.first.c_str());
        return 0;
    }
    const auto found = argc == 2 ? races.find(argv[1]) : races.end();
    if (found == races.end()) {
        std::fprintf(stderr, "usage: %s --list | RACE\n", argv[0]);
        return 2;
    }
    found->second();
    return 0;
}

#include "races.moc"
