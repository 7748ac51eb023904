#pragma once

// Reply selection of auto-reply: what is sent once a platform step has a
// conversation in view and holds the platform's session lock.
//
//  - Random mode sends one script of the platform's category, drawn from its
//    ordinary scripts (bookmark rows are never sent).
//  - Matching mode runs one background match at a time for the whole
//    manager (AutoReplyMatcher); its result step sends the scripts found.
//  - Several scripts go out as a queue: the next one 450 ms (platform clock)
//    after the previous one was reported sent; a failure drops the rest.
//  - Nothing is sent when the user touched keyboard or mouse during the last
//    2 seconds or while the match ran, when the chat window is gone, or after
//    auto-reply was stopped (also during a match or a queue pause).
//  - The Agiso assistant's conversation is read through its handler unless
//    its step opened it from the vision service's reading of the list.
//  - Every attempt that sends nothing ends in finishWithoutReply, which
//    clears the sending state, puts the client's view back (while the user
//    leaves it alone) and releases the session lock.

#include "autoreply/AutoReplyMatcher.h"
#include "autoreply/AutoReplyReplyPath.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

class AutoReplySelector : public QObject, public AutoReplyReplyPath
{
    Q_OBJECT

public:
    static constexpr int kQueuePauseMs = 450;
    static constexpr int kUserActiveSeconds = 2;  // idle this long or less: the user is at work

    explicit AutoReplySelector(AutoReplyManager &manager, AutoReplyMatcher::Hooks hooks = AutoReplyMatcher::Hooks());
    // Waits for a running match (its cloud requests are cancelled first).
    ~AutoReplySelector() override;

    void selectAndSendAsync(const QString &key, WindowId window, SendFunction send, const QStringList &messages,
                            const QString &context) override;
    bool continueScriptQueue(const QString &key, bool success) override;
    void clear() override;
    bool hasPendingTask() const override { return !m_matchWatcher.isNull() || !m_rowCaptureWatcher.isNull(); }
    bool isQueueActive() const { return m_queueActive; }

private:
    void handleMatchResult(const QString &key, WindowId window, const SendFunction &send, quint64 run,
                           qint64 startedMs);
    void startScriptQueue(const QString &key, const QList<Script> &scripts, const SendFunction &send);
    void sendNextQueuedScript();
    void dropQueue();
    void finish(const QString &key, WindowId window);
    // The Agiso conversation read by the assistant's handler, unless the
    // step opened it from the vision service's reading (then the match
    // reads a screenshot); true with customer messages to match.
    bool readAgisoChat(const QString &key, WindowId window, QStringList *messages, QString *context);
    // After a match without result: WeChat's highlighted row is clicked so
    // the list shows the conversation that was read; then runs afterwards
    // unless the turn was given up on the way.
    void clickHighlightedWeChatRow(const QString &key, WindowId window, std::function<void()> then);
    AutoReplyMatcher::Hooks threadSafeHooks(AutoReplyMatcher::Hooks hooks);

    AutoReplyManager &m_manager;
    AutoReplyMatcher::Hooks m_hooks;
    QPointer<QFutureWatcher<QList<Script>>> m_matchWatcher;
    QPointer<QFutureWatcher<QImage>> m_rowCaptureWatcher;  // WeChat's green-row capture
    std::shared_ptr<std::atomic<int>> m_noCustomerMessage = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<AutoReplyMatcher::CancelToken> m_cancel = std::make_shared<AutoReplyMatcher::CancelToken>(0);

    QList<Script> m_queue;
    bool m_queueActive = false;
    QString m_queueKey;
    SendFunction m_queueSend;
    quint64 m_queueGeneration = 0;
};
