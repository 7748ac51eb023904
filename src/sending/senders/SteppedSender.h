#pragma once

#include "core/Script.h"
#include "platform/Types.h"
#include "sending/PasteTaken.h"
#include "sending/senders/StepWaits.h"
#include "sending/SendItem.h"
#include "sending/SendLeftover.h"
#include "sending/senders/ScriptSender.h"

#include <QList>
#include <QObject>

#include <functional>

class ClipboardManager;
class WindowManager;
namespace tivra::platform {
class Timer;
}

// The stepping that the window-kind senders (ChromiumSender, DefaultSender)
// share: a script becomes a queue of SendItems (one queue per "#分段#"
// segment), and the queue is worked through one item at a time on
// single-shot timers of the platform clock. A derived sender says how the
// queue is made and how one item is typed.
//
// One send at a time; every started send ends in exactly one sendCompleted.
// A send's pending steps do nothing once it has ended or another has started.
class SteppedSender : public QObject, public ScriptSender
{
    Q_OBJECT

public:
    using WindowId = ScriptSender::WindowId;

    ~SteppedSender() override;

    // Sends each segment of a script holding separators in turn, each ended
    // by Enter per the send convention. False when the target could not be
    // brought to the front (nothing started, no signal follows).
    bool sendSegmentedScript(const Script &script, WindowId target);
    virtual QList<SendItem> createSendQueue(const Script &script) const = 0;

    // A started send has not completed yet.
    bool isRunning() const override { return m_running; }
    void setForceAutoSend(bool on) override { forceAutoSend = on; }
    void abandon() override;
    void onCompleted(QObject *context, std::function<void(bool success)> done) override;
    quint64 currentSend() const override { return m_send; }

    bool forceAutoSend = false;

signals:
    void sendCompleted(bool success);
    void sendProgress(const QString &message);

public slots:
    void onSendNextItem();

protected:
    // segmentStartMs: the wait between activating the target and the first
    // segment.
    SteppedSender(ClipboardManager *clipboard, WindowManager *windows, int segmentStartMs, QObject *parent);

    // Ends whatever send was running (its pending steps die) and starts the
    // state of a new one to target.
    void resetForSend(WindowId target);
    // Types the item at m_currentIndex, or ends the queue (the next segment,
    // or the completion) when every item is done.
    virtual void sendNextItem() = 0;
    // The queue of the next segment, or the completion after the last one.
    void sendNextSegment();
    // Moves on from a finished queue: the next segment after a pause, or the
    // completion of an unsegmented send.
    void endOfQueue();
    // Runs fn after ms unless the send it belongs to has ended meanwhile;
    // fn waits for the target to have taken the last paste (whenPasteTaken)
    // and for its activation to settle (WindowManager::settleFront) first.
    void later(int ms, std::function<void()> fn);
    void settled(std::function<void()> fn);
    // A step's wait after the last paste, less what was waited for it (StepWaits).
    int beyondPasteWait(int ms) { return m_waits.beyondPasteWait(ms); }
    // A success waits for the last paste to be taken as well.
    void finish(bool success);
    // Ctrl+V for the step at m_currentIndex / Enter, after the caller's
    // foreground check. Before the send's first key what an earlier send
    // left in the input is dealt with (SendLeftover): a withheld send ends
    // there, and nothing is typed.
    bool pasteKeys();
    bool enterKeys();
    // A key step that found another window of the target's program in front
    // (one the client brought up by itself: the user did not move, or the
    // send would be interrupted), or no window at all while the manager
    // moved the front, brings the target back and runs step again once it is
    // in front, a few times in a send at most; so it does where the target
    // is back in front by now (the manager answered the step's own request
    // after its look). A step whose keys the keyboard refused while the
    // target is in front (the manager named it active before the keyboard's
    // focus got there, or a window of the client's took the focus first)
    // runs again once the focus has followed
    // (WindowManager::whenKeyboardFollows), once a send, within the same
    // count. False where none applies: the step fails as it found.
    bool retryWithTargetInFront(std::function<void()> step);

    ClipboardManager *m_clipboard = nullptr;
    WindowManager *m_windows = nullptr;
    WindowId m_target = 0;
    quint64 m_send = 0;  // the window manager's hold of the send
    QList<SendItem> m_items;
    int m_currentIndex = 0;
    tivra::platform::Timer *m_stepTimer = nullptr;
    QList<Script> m_segments;
    int m_segmentIndex = 0;
    bool m_isSending = false;
    qint64 m_lastImagePixels = 0;
    qint64 m_lastImageBytes = 0;
    // Bumped when a send starts or ends: callbacks of an ended send do nothing.
    quint64 m_generation = 0;
    bool m_running = false;
    int m_frontRetries = 0;
    bool m_waitedForKeyboard = false;  // once a send: a focus that did not follow then will not
    // The step's last look (WindowManager::holdsForeground) found the target
    // not in front; the next retryWithTargetInFront takes it.
    bool m_frontMissed = false;
    // A paste that replaces the clipboard over an earlier one of the same
    // Enter has the input read back before that Enter
    // (SendLeftover::pastingOver): for every target of this sender, and
    // besides for any whose reads of one paste may be spread out
    // (PasteTaken::readsMaySpread).
    bool m_readBackOverPastes = false;

private:
    bool mayType();
    // Runs go once the target took what the last paste offered (at once
    // when it has, or nothing was pasted); a paste not taken within the
    // bound fails the send. Nothing replaces the clipboard, presses Enter or
    // reports success before.
    void whenPasteTaken(std::function<void()> go);
    // The target is there and holds the foreground for this send.
    bool targetHoldsFront() const;
    // Runs go once the target's input was read and dealt with
    // (SendLeftover::verify; at once after the first time), and before an
    // Enter step once the paste was read back whole where that is needed
    // (SendLeftover::readBack); a withheld send ends there.
    void whenInputVerified(std::function<void()> go);

    int m_segmentStartMs;
    SendLeftover m_leftover;
    PasteTaken m_pasteTaken;
    StepWaits m_waits{{this, nullptr, &m_running, &m_generation, &m_pasteTaken, &m_windows, &m_send,
                       [this] { finish(false); }}};
};
