#pragma once

// What every client's reply step shares: it installs itself as the manager's
// step and completion step of one client, reports status and releases the
// session lock under that client's key, and keeps the vision requests it has
// on the thread pool so that a stop can cancel them and the destructor can
// wait for them.

#include "autoreply/AutoReplyManager.h"

#include <QFutureWatcherBase>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class AutoReplyHandler;

class ClientReplyStep : public QObject
{
    Q_OBJECT

public:
    using CancelToken = std::atomic<qint64>;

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
    virtual void release();

    void track(QFutureWatcherBase *watcher) { m_pending << watcher; }
    void untrack(QFutureWatcherBase *watcher) { m_pending.removeOne(watcher); }

    AutoReplyManager &m_manager;
    const QString m_key;
    std::shared_ptr<CancelToken> m_generation = std::make_shared<CancelToken>(0);

private:
    QList<QPointer<QFutureWatcherBase>> m_pending;
};
