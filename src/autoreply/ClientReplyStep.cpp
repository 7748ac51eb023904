#include "autoreply/ClientReplyStep.h"

#include <QDebug>

ClientReplyStep::ClientReplyStep(AutoReplyManager &manager, const QString &key)
    : QObject(&manager)
    , m_manager(manager)
    , m_key(key)
{
    // The manager calls the steps only after construction has finished.
    manager.setPlatformStep(key, [this] { visit(); });
    manager.setCompletionStep(key, [this](bool success) { onSendCompleted(success); });
    // A stop, or a turn abandoned by the manager (which stops and starts
    // again), drops the result of every request still running.
    connect(&manager, &AutoReplyManager::statusChanged, this, [this](bool running) {
        if (!running)
            m_generation->fetch_add(1);
    });
}

bool ClientReplyStep::hasPendingRequest() const
{
    for (const auto &watcher : m_pending) {
        if (watcher)
            return true;
    }
    return false;
}

void ClientReplyStep::finishPending()
{
    m_generation->fetch_add(1);
    const QList<QPointer<QFutureWatcherBase>> pending = m_pending;
    for (const auto &watcher : pending) {
        if (watcher) {
            watcher->disconnect(this);
            watcher->waitForFinished();
        }
    }
}

void ClientReplyStep::status(const QString &text)
{
    m_manager.emitDetectionStatus(m_key, text);
}

void ClientReplyStep::nothingNewStatus(const QString &text)
{
    m_manager.emitNothingNewStatus(m_key, text);
}

void ClientReplyStep::release()
{
    m_manager.releaseSessionLock(m_key);
}

bool ClientReplyStep::visionFailed(const QString &error)
{
    // A refused session ends auto-reply (and leads to the sign-in): nothing
    // more is captured or clicked.
    if (m_manager.endOnSessionError(m_key, error))
        return false;
    qInfo().noquote() << "[AutoReplyManager] 视觉识别未成功 platform:" << m_key << "errorLength:" << error.size();
    return true;
}
