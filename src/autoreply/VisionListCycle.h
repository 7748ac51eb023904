#pragma once

// The reply cycle of the list clients DingTalk, WeCom, the 1688 workbench
// and the Agiso assistant, one object per platform (their differences are
// rows of one table). A visit:
//  - passes the gates (turn, user activity, DingTalk's and WeCom's cool-down)
//    and finds the client's main window;
//  - takes the session lock, brings the window to the front, captures it and
//    asks the vision service for unread conversations on the thread pool;
//  - keeps the candidates with a title, not a system conversation, not in
//    the platform's exclusion list, and with a click point that lies in the
//    conversation list (pixel points are scaled from the image that was sent
//    to the captured window); clicks the first;
//  - after a wait, in matching mode reads the opened conversation and gives
//    up the turn unless its title is the candidate's; then hands the window
//    over to reply selection;
//  - after a reply DingTalk and WeCom switch back to the first conversation
//    (WeCom then looks again unless it owes the turn to another platform).
// The Agiso assistant first asks its handler for the sessions waiting for an
// answer; when that reading works, a scanned session is clicked, checked to
// be the one that opened and remembered once answered. It captures nothing
// without a reply category.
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
#include <optional>

class AgisoAutoReplyHandler;
class AutoReplyManager;
class VisionListHandler;
struct AgisoPendingSession;

class VisionListCycle : public ClientReplyStep
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;
    using Candidate = VisionExtractClient::UnreadSessionCandidate;
    using ChatRead = VisionExtractClient::ChatContextResult;

    static constexpr int kActivatedCaptureDelayMs = 500;  // 1688 only
    static constexpr int kReplyDelayMs = 1000;
    static constexpr int kFollowUpDelayMs = 500;
    static constexpr int kRecheckDelayMs = 600;

    struct Hooks
    {
        std::function<QImage(WindowId)> capture;  // ScreenCaptureManager by default
        // Worker thread; VisionExtractClient::detectUnreadSessions by default.
        std::function<QList<Candidate>(const QImage &, const QString &key, const CancelToken *, qint64)> detect;
        // Worker thread; VisionExtractClient::extractChatContext by default.
        std::function<ChatRead(const QImage &, const QString &key, const CancelToken *, qint64)> readChat;
    };

    // key: "dingtalk", "wecom", "alibaba1688" or "agiso_pdd". Installs itself as the
    // manager's step and completion step of key.
    VisionListCycle(AutoReplyManager &manager, const QString &key, Hooks hooks = Hooks());
    ~VisionListCycle() override;

    static bool isListPlatform(const QString &key);
    void visit() override;

    // ---- pure pieces
    // The candidates worth clicking, in the service's order: a title, not a
    // system conversation, no exclusion prefix of key.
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

    // One platform's values (the table is in the .cpp).
    struct Row;

private:
    VisionListHandler *handler() const;
    void release() override;
    void capture(WindowId window, quint64 run);
    void onDetected(const QList<Candidate> &found, WindowId window, const QSize &size);
    void reply(WindowId window, quint64 run, const QString &title);
    void checkOpenedChat(WindowId window, quint64 run, const QString &title);
    void handOver(WindowId window, quint64 run);
    void onSendCompleted(bool success) override;
    void followUp(quint64 run, bool yield);
    bool hasReplyCategory() const;
    void directPath(AgisoAutoReplyHandler *h, WindowId window, const QList<AgisoPendingSession> &sessions);
    void verifySession(WindowId window, const AgisoPendingSession &session, quint64 run);

    const Row &m_row;
    Hooks m_hooks;
    // The Agiso session being answered through the direct path, and the
    // state of its conversation; marked handled after a successful reply.
    QString m_pendingSessionKey;
    QString m_pendingContextKey;
};
