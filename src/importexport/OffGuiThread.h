#pragma once

#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

// Long work of the files' GUI-thread operations that need not run there.

namespace offgui {

// Runs a local event loop until `future` has finished (none when it has
// already): false when the loop ended while the work still ran. Only the
// application's quit does that: it ends every local loop of the GUI thread
// and makes every later one return at once, until the application's own
// loop has returned.
template <typename Result>
bool runLoopUntilDone(const QFuture<Result> &future, const std::function<void()> &tick, int tickMs)
{
    if (future.isFinished())
        return true;
    QFutureWatcher<Result> running;
    QEventLoop loop;
    QObject::connect(&running, &QFutureWatcher<Result>::finished, &loop, &QEventLoop::quit);
    QTimer ticker;
    if (tick) {
        QObject::connect(&ticker, &QTimer::timeout, &loop, tick);
        ticker.start(tickMs);
    }
    running.setFuture(future);
    if (!future.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return future.isFinished();
}

} // namespace offgui

// Runs one piece of long, self-contained work (a disk flush, a sort in the
// file's own connection) on a pool thread (of `pool`, the global one when
// none is given) and waits for it in a local event loop: the window repaints
// and timers run meanwhile, user input waits. The work must touch nothing
// that the waiting thread may touch. `tick`, when given, is called every
// tickMs while the work runs (a wait for the disk has no steps to report;
// the tick tells that it goes on).
//
// The wait returns only once the work has ended, on every path: the work
// may use what its caller holds. When the application quits while the work
// runs (the loop can run no longer), `stop`, when given, asks the work to
// end soon, and the wait then holds this thread until it has. The work
// always runs on the pool, never on the waiting thread (a thread's
// connection serves only that thread).
template <typename Work>
auto waitForWorker(Work work, const std::function<void()> &tick = {}, int tickMs = 500, QThreadPool *pool = nullptr,
                   const std::function<void()> &stop = {}) -> std::invoke_result_t<Work>
{
    using Result = std::invoke_result_t<Work>;
    // Released when the work has returned, whatever way.
    auto ended = std::make_shared<QSemaphore>();
    auto task = [work = std::move(work), ended]() mutable -> Result {
        struct Release
        {
            QSemaphore &ended;
            ~Release() { ended.release(); }
        } release{*ended};
        return work();
    };
    QFuture<Result> future = pool ? QtConcurrent::run(pool, std::move(task)) : QtConcurrent::run(std::move(task));
    if (!offgui::runLoopUntilDone(future, tick, tickMs)) {
        if (stop)
            stop();
        // Not future.waitForFinished(): that runs work the pool has not
        // started yet on this thread.
        ended->acquire();
    }
    // The work has returned: the pool hands it to no other thread now, and
    // its result is there at once.
    if constexpr (!std::is_void_v<Result>)
        return future.result();
    else
        future.waitForFinished();
}

// Waits at most `ms` for the work of a pool without running any event loop
// (nothing else can start meanwhile): whether `future` has finished.
template <typename Result>
bool waitForPoolWithin(QThreadPool &pool, const QFuture<Result> &future, int ms)
{
    if (future.isFinished())
        return true;
    pool.waitForDone(ms);
    return future.isFinished();
}

// Empties large implicitly shared containers (records of a whole library)
// and frees what they held on a pool thread: freeing 100,000 JSON objects
// would hold the GUI thread for a noticeable time. Data that other
// containers still share stays alive there.
template <typename... Containers>
void releaseOnWorker(Containers &...containers)
{
    auto held = std::make_shared<std::tuple<Containers...>>(std::move(containers)...);
    ((containers = Containers()), ...);
    // The task holds the only reference: were this thread to keep one, a
    // task that ran at once would leave the freeing to it.
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

// Brings an existing file's data to the disk (a call that waits for the
// disk: for a pool thread); empty, or why it could not. A file that is not
// there is not created.
inline QString flushToDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return file.errorString();
#if defined(Q_OS_WIN)
    if (::_commit(file.handle()) != 0)
#else
    if (::fsync(file.handle()) != 0)
#endif
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}
