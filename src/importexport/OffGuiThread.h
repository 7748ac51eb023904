#pragma once

#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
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

// Waits for work running elsewhere (a future of a pool thread) in a local
// event loop: the window repaints and timers run meanwhile, user input
// waits. `tick`, when given, is called every tickMs while the work runs.
template <typename Result>
Result waitForFuture(QFuture<Result> future, const std::function<void()> &tick = {}, int tickMs = 500)
{
    QFutureWatcher<Result> running;
    QEventLoop loop;
    QObject::connect(&running, &QFutureWatcher<Result>::finished, &loop, &QEventLoop::quit);
    QTimer ticker;
    if (tick) {
        QObject::connect(&ticker, &QTimer::timeout, &loop, tick);
        ticker.start(tickMs);
    }
    running.setFuture(future);
    if (!running.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if constexpr (!std::is_void_v<Result>)
        return running.result();
}

// Runs one piece of long, self-contained work (a disk flush, a sort in the
// file's own connection) on a pool thread (of `pool`, the global one when
// none is given) and waits for it in a local event loop (waitForFuture).
// The work must touch nothing that the waiting thread may touch.
// `tick`, when given, is called every tickMs while the work runs (a wait for
// the disk has no steps to report; the tick tells that it goes on).
template <typename Work>
auto waitForWorker(Work work, const std::function<void()> &tick = {}, int tickMs = 500, QThreadPool *pool = nullptr)
    -> std::invoke_result_t<Work>
{
    using Result = std::invoke_result_t<Work>;
    return waitForFuture<Result>(pool ? QtConcurrent::run(pool, std::move(work)) : QtConcurrent::run(std::move(work)),
                                 tick, tickMs);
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
