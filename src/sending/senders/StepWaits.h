#pragma once

#include <QtGlobal>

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

    explicit StepWaits(Send send)
        : m_send(std::move(send))
    {
    }

    // fn after ms, once settled (below), unless its send ended meanwhile.
    void later(int ms, std::function<void()> fn);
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
};
