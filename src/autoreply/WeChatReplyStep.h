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
#include "autoreply/ClientReplyStep.h"
#include "platform/Types.h"

#include <QFutureWatcher>
#include <QImage>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <memory>

class AutoReplyManager;
class WeChatAutoReplyHandler;

class WeChatReplyStep : public ClientReplyStep
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;
    using Candidate = VisionExtractClient::UnreadSessionCandidate;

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

    void visit() override;

    // The conversations worth answering, in the service's order.
    static QList<Candidate> eligibleCandidates(const QList<Candidate> &candidates);
    static const QStringList &systemConversations();

private:
    WeChatAutoReplyHandler *handler() const;
    void scheduleDetection(WindowId window, qint64 generation, int delayMs);
    void detect(WindowId window, qint64 generation);
    void onDetected(const QList<Candidate> &found, WindowId window, const QSize &imageSize);
    void reply(WindowId window, quint64 run);
    void onSendCompleted(bool success) override;
    void restoreRow();

    Hooks m_hooks;
    qint64 m_lastScanMs = -1;
    bool m_rememberedRowValid = false;
    QPoint m_rememberedRowPoint;
};
