#pragma once

// The WeChat step of auto-reply. WeChat's window gives no readable text, so
// a visit works on a screenshot:
//  - gates first (turn, user activity, cool-down, the throttle while taskbar
//    flashes are active, the minimised window), each reported as a status;
//  - a scan takes the session lock, brings WeChat to the front, captures it
//    and asks the vision service for unread conversations (one background
//    task; a newer scan drops an older scan's result);
//  - the first eligible conversation (not a system one, with a badge, its
//    point in the conversation list once scaled to the capture) is clicked, the reply is chosen and sent through the WeChat handler;
//  - afterwards the same row is clicked again (the top row when that fails)
//    and WeChat either gives its turn away or scans again.
// Every end after the lock was taken releases it. Steps of a stopped run do
// nothing.

#include "ai/VisionExtractClient.h"
#include "platform/Types.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class AutoReplyManager;
class WeChatAutoReplyHandler;

class WeChatReplyStep : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;
    using Candidate = VisionExtractClient::UnreadSessionCandidate;
    using CancelToken = std::atomic<qint64>;

    static constexpr int kForegroundDelayMs = 300;
    static constexpr int kActivatedDelayMs = 500;
    static constexpr int kReplyDelayMs = 1000;
    static constexpr int kRestoreDelayMs = 500;
    static constexpr int kRescanDelayMs = 600;
    static constexpr int kScanThrottleMs = 30000;

    struct Hooks
    {
        std::function<QImage(WindowId)> capture;  // ScreenCaptureManager by default
        // VisionExtractClient::detectUnreadSessions by default (worker thread).
        std::function<QList<Candidate>(const QImage &, const CancelToken *, qint64)> detect;
    };

    // Installs itself as the manager's WeChat step and completion step.
    explicit WeChatReplyStep(AutoReplyManager &manager, Hooks hooks = Hooks());
    ~WeChatReplyStep() override;

    void processWeChat();

    // The conversations worth answering, in the service's order.
    static QList<Candidate> eligibleCandidates(const QList<Candidate> &candidates);
    static const QStringList &systemConversations();

private:
    WeChatAutoReplyHandler *handler() const;
    void status(const QString &text);
    void release();
    void scheduleDetection(WindowId window, qint64 generation, int delayMs);
    void detect(WindowId window, qint64 generation);
    void onDetected(QFutureWatcher<QList<Candidate>> *watcher, WindowId window, const QSize &imageSize,
                    qint64 generation);
    void reply(WindowId window, quint64 run);
    void onSendCompleted(bool success);
    void restoreRow();

    AutoReplyManager &m_manager;
    Hooks m_hooks;
    std::shared_ptr<CancelToken> m_generation = std::make_shared<CancelToken>(0);
    QList<QPointer<QFutureWatcher<QList<Candidate>>>> m_watchers;
    qint64 m_lastScanMs = -1;
    bool m_rememberedRowValid = false;
    QPoint m_rememberedRowPoint;
};
