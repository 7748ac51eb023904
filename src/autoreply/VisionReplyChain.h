#pragma once

// The reply chain of the clients whose unread conversations are found on a
// screenshot: WeChat, DingTalk, WeCom, QQ, the 1688 workbench and the Agiso
// assistant, one object per client. The clients differ only in the values
// and steps of their row of one table (in the .cpp). A visit:
//  - passes the gates (turn, user activity, the client's cool-down, WeChat's
//    throttle while taskbar flashes are active) and finds the client's main
//    window, restoring a minimised one;
//  - takes the session lock, brings the window to the front (QQ's first
//    visit clicks its first row so that QQ shows its list), captures it and
//    asks the vision service for unread conversations on the thread pool;
//  - keeps the candidates with a title, not a system conversation, not in
//    the client's exclusion list (WeChat: with a badge) and with a click
//    point that lies in the conversation list (pixel points are scaled from
//    the image that was sent to the captured window); clicks the first (QQ:
//    one at random);
//  - after a wait, checks the bound window, in matching mode reads the
//    opened conversation and gives up the turn unless its title is the
//    candidate's (QQ reads once more after a re-click when the read was
//    empty, and hands the customer's messages over); then hands the window
//    over to reply selection;
//  - after a reply puts the client's list back (WeChat: the row clicked,
//    DingTalk and WeCom: the first conversation, QQ: the conversation
//    clicked last) and gives its turn away or looks again.
// The Agiso assistant first asks its handler for the sessions waiting for an
// answer; when that reading works, a scanned session is clicked, checked to
// be the one that opened and remembered once answered.
//
// Every wait is a timer or a vision read on the thread pool; after each one,
// and before every activation, click or keystroke, the turn is asked again
// (AutoReplyManager::continueTurn) and given up when the user is back or the
// window is gone. Every end after the lock was taken releases it; steps of a
// stopped run do nothing, and a stop cancels the vision request in flight.

#include "ai/VisionExtractClient.h"
#include "autoreply/ClientReplyStep.h"
#include "autoreply/ClickGuard.h"
#include "platform/Types.h"

#include <QImage>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <optional>

class AgisoAutoReplyHandler;
class AutoReplyManager;
class VisionListHandler;
struct AgisoPendingSession;

class VisionReplyChain : public ClientReplyStep
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;
    using Candidate = VisionExtractClient::UnreadSessionCandidate;
    using ChatRead = VisionExtractClient::ChatContextResult;

    static constexpr int kReplyDelayMs = 1000;
    static constexpr int kFollowUpDelayMs = 500;
    static constexpr int kRecheckDelayMs = 600;
    static constexpr int kScanThrottleMs = 30000;   // WeChat while its taskbar flashes
    static constexpr int kFirstCheckDelayMs = 150;  // QQ
    static constexpr int kFirstRowSettleMs = 450;   // QQ
    static constexpr int kReadRetryDelayMs = 500;   // QQ

    struct Hooks
    {
        // Worker thread; ScreenCaptureManager by default.
        std::function<QImage(WindowId)> capture;
        // Worker thread; VisionExtractClient::detectUnreadSessions by default.
        std::function<QList<Candidate>(const QImage &, const QString &key, const QStringList &exclusions,
                                       const CancelToken *, qint64)>
            detect;
        // Worker thread; VisionExtractClient::extractChatContext by default.
        std::function<ChatRead(const QImage &, const QString &key, const CancelToken *, qint64)> readChat;
    };

    // key: one of the table's clients (isChainPlatform). Installs itself as
    // the manager's step and completion step of key.
    VisionReplyChain(AutoReplyManager &manager, const QString &key, Hooks hooks = Hooks());
    ~VisionReplyChain() override;

    static bool isChainPlatform(const QString &key);
    void visit() override;
    // QQ's look at its first row is under way.
    bool isFirstCheckRunning() const { return m_firstCheckRunning; }

    // ---- pure pieces
    // The candidates worth clicking, in the service's order: a title, not a
    // system conversation, no exclusion prefix of key (WeChat: a badge).
    static QList<Candidate> eligibleCandidates(const QString &key, const QList<Candidate> &candidates);
    // The size of the image the service saw for a capture of captured.
    static QSize sentImageSize(const QSize &captured);
    // Where a candidate is clicked in capture coordinates: its normalised
    // point (both parts in (0, 1]) on the capture, else its pixel point on the
    // sent image scaled to the capture; nullopt when neither is usable.
    static std::optional<QPoint> clickPoint(const Candidate &candidate, const QSize &captured);
    // The candidates whose click point lies in listArea (capture coordinates).
    static QList<Candidate> candidatesInList(const QList<Candidate> &candidates, const QSize &captured,
                                             const QRect &listArea);
    // The opened conversation's title read from the chat is the candidate's.
    static bool titlesMatch(const QString &candidateTitle, const QString &chatTitle);
    // The customer's messages of a chat read: the peer texts after the
    // agent's last message (all of them without one), else the service's
    // customer messages.
    static QStringList customerMessages(const ChatRead &read);

    // One client's values and steps (the table is in the .cpp).
    struct Row;

private:
    using Done = autoreply::ClickDone;

    static const QList<Row> &rows();
    static const Row &rowOf(const QString &key);

    VisionListHandler *handler() const;
    void release() override;
    // Asked before every action on window while the turn is this chain's.
    autoreply::Proceed proceed(quint64 run, WindowId window);
    bool ownsTurn(quint64 run) const;
    // next after ms (at once for 0), when the run is current and the turn
    // may go on then.
    void wait(int ms, quint64 run, WindowId window, std::function<void()> next);
    // The capture of a window (the hook's, else the platform's); called on
    // the thread pool.
    std::function<QImage(WindowId)> grabber() const;
    bool hasReplyCategory() const;

    void onLocated(WindowId window, bool restored, quint64 run);
    void bringForward(WindowId window, bool restored, quint64 run);
    void capture(WindowId window, quint64 run);
    void onDetected(const QList<Candidate> &found, WindowId window, const QSize &size);
    void nothingNew(VisionListHandler *h, WindowId window, quint64 run);
    void onClicked(bool clicked, WindowId window, quint64 run, const QString &title, QPoint point);
    void reply(WindowId window, quint64 run, const QString &title, QPoint point);
    void readOrHandOver(WindowId window, quint64 run, const QString &title, QPoint point);
    void readChat(WindowId window, quint64 run, const QString &title, QPoint point, int attempt);
    void onRead(const ChatRead &read, WindowId window, quint64 run, const QString &title, QPoint point, int attempt);
    void endWithoutReply(WindowId window, quint64 run);
    void handOver(WindowId window, quint64 run, const QStringList &messages, const QString &context);
    void onSendCompleted(bool success) override;
    void followUp(quint64 run, bool yield);
    void onMainWindow(VisionListHandler *h, quint64 run, std::function<void()> then,
                      std::function<void(VisionListHandler *, WindowId)> act);

    // ---- the steps a row may name
    bool weChatGate(VisionListHandler *h);
    bool qqFirstLook(VisionListHandler *h, WindowId window, quint64 run);
    void qqBeforeCapture(VisionListHandler *h, WindowId window);
    void weChatHighlightedRow(VisionListHandler *h, WindowId window, quint64 run, std::function<void()> then);
    void restoreRememberedRow(VisionListHandler *h, WindowId window, quint64 run, std::function<void()> then);
    void restoreFirstRow(VisionListHandler *h, WindowId window, quint64 run, std::function<void()> then);
    void restoreListBase(VisionListHandler *h, WindowId window, quint64 run, std::function<void()> then);
    bool agisoDirectScan(VisionListHandler *h, WindowId window);
    void directPath(AgisoAutoReplyHandler *h, WindowId window, const AgisoPendingSession &session);
    void verifySession(WindowId window, const AgisoPendingSession &session, quint64 run);

    const Row &m_row;
    Hooks m_hooks;
    // WeChat: the last scan (monotonic ms) and the row clicked, clicked
    // again after the reply.
    qint64 m_lastScanMs = -1;
    bool m_rememberedRowValid = false;
    QPoint m_rememberedRowPoint;
    // QQ: its first look is under way.
    bool m_firstCheckRunning = false;
    // The Agiso session being answered through the direct path, and the
    // state of its conversation; marked handled after a successful reply.
    QString m_pendingSessionKey;
    QString m_pendingContextKey;
};
