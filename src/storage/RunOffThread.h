#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace tivra {

// Runs work on a pool thread and gives its result. Meanwhile the calling
// thread's events other than user input are delivered, so the window is
// painted and its timers run; a quit that ends the loop still waits for the
// work. Called off the GUI thread, the work runs in place.
// Hand it nothing by reference that may go before it ends.
template <typename Work>
auto runOffThread(Work work) -> decltype(work())
{
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return work();
    QFuture<decltype(work())> future = QtConcurrent::run(std::move(work));
    QFutureWatcher<decltype(work())> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    future.waitForFinished();
    return future.result();
}

} // namespace tivra
