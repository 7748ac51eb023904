// AutoReplyManager: stopping, the non-blocking clean-up and the destructor.

#include "autoreply/AutoReplyManager.h"
#include "platform/Platform.h"
#include "platform/Timer.h"

#include <QDebug>

namespace p = tivra::platform;

namespace {
constexpr int kCleanupPollMs = 50;
constexpr int kCleanupLimitMs = 3000;
} // namespace

void AutoReplyManager::stopMonitoring()
{
    if (!m_monitoring)
        return;
    m_monitoring = false;
    m_checkTimer->stop();
    m_sendWatchdog->stop();
    m_lockAgeTimer->stop();
    // The sender typing now stops at once; its completion is dropped. A
    // workbench search in flight gives up.
    abortRunningSend();
    if (m_bindCancelled)
        m_bindCancelled->store(true);
    m_sending = false;
    m_sessionLock.clear();
    m_yieldPlatform.clear();
    m_weChatFlashAt = -1;
    m_weChatFlashPending = false;
    m_weChatImmediate = false;
    m_skippedWeChatVisits = 0;
    emit detectionStatus(QStringLiteral("all"), QString());
    emit statusChanged(false);
}

void AutoReplyManager::beginAsyncCleanup()
{
    if (m_asyncCleanupDone) {
        emit cleanupFinished();
        return;
    }
    qInfo().noquote() << "AutoReplyManager::beginAsyncCleanup 开始";
    stopMonitoring();
    const bool replyBusy = m_replyPath && m_replyPath->hasPendingTask();
    if (!replyBusy && !m_popupBindWatcher) {
        qInfo().noquote() << "AutoReplyManager::beginAsyncCleanup 无待处理任务，直接完成";
        m_asyncCleanupDone = true;
        emit cleanupFinished();
        return;
    }
    m_cleanupStartedMs = p::current().clock().monotonicMs();
    if (m_cleanupPoll && m_cleanupPoll->isActive())
        return;
    if (!m_cleanupPoll) {
        m_cleanupPoll = new p::Timer(this);
        m_cleanupPoll->setInterval(kCleanupPollMs);
        connect(m_cleanupPoll, &p::Timer::timeout, this, &AutoReplyManager::onCleanupPoll);
    }
    m_cleanupPoll->start();
}

void AutoReplyManager::onCleanupPoll()
{
    const bool replyBusy = m_replyPath && m_replyPath->hasPendingTask();
    if (!replyBusy && !m_popupBindWatcher) {
        m_cleanupPoll->stop();
        finishCleanup();
        return;
    }
    if (p::current().clock().monotonicMs() - m_cleanupStartedMs <= kCleanupLimitMs)
        return;
    m_cleanupPoll->stop();
    qWarning().noquote() << "AutoReplyManager::beginAsyncCleanup 超时，剩余: activeWatcher =" << replyBusy
                         << "popupBindWatcher =" << bool(m_popupBindWatcher);
    if (m_popupBindWatcher)
        m_popupBindWatcher->disconnect(this);
    if (m_replyPath)
        m_replyPath->clear();
    finishCleanup();
}

void AutoReplyManager::finishCleanup()
{
    m_asyncCleanupDone = true;
    qInfo().noquote() << "AutoReplyManager::beginAsyncCleanup 完成, elapsed ="
                      << p::current().clock().monotonicMs() - m_cleanupStartedMs << "ms";
    emit cleanupFinished();
}

AutoReplyManager::~AutoReplyManager()
{
    const qint64 started = p::current().clock().monotonicMs();
    qInfo().noquote() << "AutoReplyManager::~AutoReplyManager 开始, asyncCleanupDone ="
                      << (m_asyncCleanupDone ? "true" : "false");
    stopMonitoring();
    if (m_popupBindWatcher) {
        m_popupBindWatcher->disconnect(this);
        m_popupBindWatcher->waitForFinished();
        delete m_popupBindWatcher.data();
    }
    // The selector waits for a match still running; it must end while the
    // manager is whole.
    m_replyPath.reset();
    saveSettings();
    qInfo().noquote() << "AutoReplyManager::~AutoReplyManager 完成，总耗时 ="
                      << p::current().clock().monotonicMs() - started << "ms";
}
