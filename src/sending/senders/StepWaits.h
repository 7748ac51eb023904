#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>

class PasteTaken;
class QObject;
class WindowManager;

// The waits between the steps of one send of a stepping sender
// (ChatSenderFrame, SteppedSender): a step runs later, once the target has
// taken the last paste (PasteTaken) and the activation of its window has
// settled (WindowManager::settleFront), and never once the send it belongs
// to has ended or another has begun. A paste the target did not take ends
// the send as failed.
//
// The waits after a paste are the least time each step gives the target
// after the one before it, counted from the paste: the time a step spent
// waiting for the target to take the paste, beyond its own wait, is part of
// the waits that follow, which are that much shorter, up to the time a read
// is heard to have ended after the target's last request (kCountedPasteWaitMs).
// So the steps are never closer to the paste than their waits add up to, a
// target that read late still has every wait after its read but that, and
// the time after its read is not waited for twice.
//
// It reads the sender's own state of the send, which the sender keeps:
// whether a send runs, its generation (bumped when a send ends or begins),
// its paste wait and its window manager's hold. GUI thread.
class StepWaits
{
public:
    struct Send
    {
        QObject *owner = nullptr;            // bounds every wait
        const char *const *who = nullptr;    // the name in the log (null: the owner's class)
        const bool *running = nullptr;
        const quint64 *generation = nullptr;
        PasteTaken *pasteTaken = nullptr;
        WindowManager *const *windows = nullptr;
        const quint64 *hold = nullptr;       // the window manager's hold of the send
        std::function<void()> fail;          // ends the send as failed
    };

    // The clipboard backends hear a read as ended once its reader has asked
    // nothing more for this long: that much of a wait for the paste came
    // after the target's read, as the waits after a paste would.
    static constexpr qint64 kCountedPasteWaitMs = 150;
    // Of waitedMs waited for a paste to be taken, what counts toward the
    // waits after it.
    static qint64 countedPasteWait(qint64 waitedMs) { return std::clamp<qint64>(waitedMs, 0, kCountedPasteWaitMs); }

    explicit StepWaits(Send send)
        : m_send(std::move(send))
    {
    }

    // fn after ms (less what was waited for the paste, above), once
    // settled (below), unless its send ended meanwhile.
    void later(int ms, std::function<void()> fn);
    // A wait of ms after the last paste, less what was waited for it since
    // (above), which it uses up.
    int beyondPasteWait(int ms);
    // A paste went: what was waited for the one before counts no more.
    void pasted() { m_waitedForPaste = 0; }
    // fn once the last paste was taken and the front settled.
    void settled(std::function<void()> fn);
    // go once the last paste was taken; a paste not taken fails the send.
    void whenPasteTaken(std::function<void()> go);
    // A successful end that must wait for the last paste to be taken first:
    // then runs once it was (true); false when nothing is waited for.
    bool deferEnd(bool success, std::function<void()> then);

private:
    bool current(quint64 generation) const { return *m_send.running && generation == *m_send.generation; }

    Send m_send;
    qint64 m_waitedForPaste = 0;  // ms, not yet counted in a wait
};
