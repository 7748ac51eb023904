#pragma once

// The reply cycle of QQ. A visit:
//  - passes the gates (turn, user activity, the scan cool-down) and finds
//    QQ's main window; takes the session lock;
//  - the first visit after QQ was switched on clicks the first conversation
//    row, so QQ shows its list, before it looks for unread conversations;
//  - captures the window and asks the vision service for unread
//    conversations (QQ's own system conversations excluded), picks one of
//    those whose click point lies in the conversation list at random and
//    clicks it;
//  - in matching mode reads the opened conversation (one retry after a
//    re-click), gives up the turn unless its title is the candidate's, and
//    hands the customer's messages after the agent's last one over to reply
//    selection; in random mode hands over at once;
//  - after a reply puts QQ back to the conversation clicked last and either
//    gives its turn away or looks again.
// Every end after the lock was taken releases it; steps of a stopped run do
// nothing, and a stop cancels the vision request in flight.

#include "ai/VisionExtractClient.h"
#include "autoreply/ClientReplyStep.h"
#include "platform/Types.h"

#include <QFutureWatcher>
#include <QImage>
#include <QStringList>

#include <functional>
#include <memory>

class AutoReplyManager;
class QQAutoReplyHandler;

class QQReplyCycle : public ClientReplyStep
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;
    using Candidate = VisionExtractClient::UnreadSessionCandidate;
    using ChatRead = VisionExtractClient::ChatContextResult;

    static constexpr int kFirstCheckDelayMs = 150;
    static constexpr int kActivatedDelayMs = 500;
    static constexpr int kFirstRowSettleMs = 450;
    static constexpr int kReplyDelayMs = 1000;
    static constexpr int kReadRetryDelayMs = 500;
    static constexpr int kFollowUpDelayMs = 500;
    static constexpr int kRecheckDelayMs = 600;

    struct Hooks
    {
        std::function<QImage(WindowId)> capture;
        std::function<QList<Candidate>(const QImage &, const QStringList &exclusions, const CancelToken *, qint64)>
            detect;
        std::function<ChatRead(const QImage &, const CancelToken *, qint64)> readChat;
    };

    // Installs itself as the manager's QQ step and completion step.
    explicit QQReplyCycle(AutoReplyManager &manager, Hooks hooks = Hooks());
    ~QQReplyCycle() override;

    void visit() override;
    bool isFirstCheckRunning() const { return m_firstCheckRunning; }

    // The customer's messages of a chat read: the peer texts after the
    // agent's last message (all of them without one), else the service's
    // customer messages.
    static QStringList customerMessages(const ChatRead &read);

private:
    QQAutoReplyHandler *handler() const;
    void endSending(QQAutoReplyHandler *h, WindowId window);
    void firstCheck(WindowId window, quint64 run);
    void unreadScan(WindowId window, quint64 run);
    void onDetected(const QList<Candidate> &found, WindowId window, const QSize &size);
    void reply(WindowId window, quint64 run, const QString &title, QPoint point);
    void readChat(WindowId window, quint64 run, const QString &title, QPoint point, int attempt);
    void onRead(const ChatRead &read, WindowId window, quint64 run, const QString &title, QPoint point, int attempt);
    void handOver(WindowId window, quint64 run, const QStringList &messages, const QString &context);
    void onSendCompleted(bool success) override;

    Hooks m_hooks;
    bool m_firstCheckRunning = false;
};
