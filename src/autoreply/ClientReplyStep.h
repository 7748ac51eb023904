#pragma once

// What every client's reply step shares: it installs itself as the manager's
// step and completion step of one client, reports status and releases the
// session lock under that client's key, and keeps the vision requests it has
// on the thread pool so that a stop can cancel them and the destructor can
// wait for them.

#include "autoreply/AutoReplyManager.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <functional>
#include <memory>

class AutoReplyHandler;

class ClientReplyStep : public QObject
{
    Q_OBJECT

public:
    using CancelToken = std::atomic<qint64>;
    using WindowId = tivra::platform::WindowId;

    // A request of this step is on the thread pool.
    bool hasPendingRequest() const;

protected:
    ClientReplyStep(AutoReplyManager &manager, const QString &key);

    // Derived destructors call this first: bumps the generation and waits for
    // every request still running, with its results dropped.
    void finishPending();

    virtual void visit() = 0;
    virtual void onSendCompleted(bool success) = 0;

    template <class Handler>
    Handler *handlerAs() const
    {
        return qobject_cast<Handler *>(m_manager.handler(m_key));
    }
    void status(const QString &text);
    // A visit found nothing new (AutoReplyManager::emitNothingNewStatus).
    void nothingNewStatus(const QString &text);
    virtual void release();

    // The one way a step waits for the vision service. work runs on the
    // thread pool under generation (a newer request or a stop cancels it; it
    // may say what went wrong in *error); done gets the result on the GUI
    // thread, but only while generation is still the step's, this run of
    // monitoring is current and the turn may still act on window
    // (AutoReplyManager::continueTurn: the user still away, the window still
    // there). A read that failed goes to visionFailed first.
    template <class R>
    using VisionWork = std::function<R(const CancelToken *, qint64 generation, QString *error)>;
    template <class R>
    void awaitVision(const char *tag, WindowId window, qint64 generation, VisionWork<R> work,
                     std::function<void(const R &)> done);
    // A vision read came back with an error (a time-out, a refusal). The
    // result (empty) still goes to done unless this answers false, in which
    // case the step must have ended the turn.
    virtual bool visionFailed(const QString &error);

    void track(QFutureWatcherBase *watcher) { m_pending << watcher; }
    void untrack(QFutureWatcherBase *watcher) { m_pending.removeOne(watcher); }

    AutoReplyManager &m_manager;
    const QString m_key;
    std::shared_ptr<CancelToken> m_generation = std::make_shared<CancelToken>(0);

private:
    QList<QPointer<QFutureWatcherBase>> m_pending;
};

template <class R>
void ClientReplyStep::awaitVision(const char *tag, WindowId window, qint64 generation, VisionWork<R> work,
                                  std::function<void(const R &)> done)
{
    struct Answer
    {
        R value;
        QString error;
    };
    auto *watcher = new QFutureWatcher<Answer>(this);
    track(watcher);
    const quint64 run = m_manager.currentRun();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, tag, window, generation, run, done] {
        untrack(watcher);
        const Answer answer = safeFutureResult(watcher, tag);
        watcher->deleteLater();
        if (m_generation->load() != generation || !m_manager.isCurrentRun(run))
            return;  // a newer request or a stop owns the turn now
        if (!answer.error.isEmpty() && !visionFailed(answer.error))
            return;
        if (!m_manager.continueTurn(m_key, window))
            return;
        done(answer.value);
    });
    const std::shared_ptr<CancelToken> token = m_generation;
    watcher->setFuture(QtConcurrent::run([token, generation, work]() -> Answer {
        Answer answer;
        if (token->load() == generation)
            answer.value = work(token.get(), generation, &answer.error);
        return answer;
    }));
}
