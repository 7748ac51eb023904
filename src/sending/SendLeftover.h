#pragma once

#include "platform/Types.h"

#include <QString>

class ClipboardManager;

// What a send typed into a chat client's input and did not send. A send that
// stops after a paste and before its Enter (the user came back, its check
// said no, the target left the front) leaves that paste in the input; the
// next send into the same input must not send it along with its own reply.
//
// Each sender keeps one SendLeftover for its send in progress and tells it
// of its pastes and Enters. When the send ends without having sent all it
// pasted, the rest is remembered for the target's root window (and its
// process), with the platform tick of its last paste: one record per input,
// whichever sender left it. Before the first key of the next send into that
// window (clearBeforeInput):
//  - no user input since that paste: the input holds exactly what the
//    program left, with the cursor behind it; the send removes it (one
//    BackSpace per pasted character or picture) and goes on;
//  - user input since: nobody knows what the input holds now (the user may
//    have typed or edited there); the send is withheld, nothing pasted and
//    nothing pressed, and its owner tells the user which window holds the
//    earlier unsent reply (withheldMessage). The record is forgotten then:
//    the user has been told, and a draft the user typed is never deleted or
//    sent by the program.
// A send that ended whole leaves no record: what it pasted without an Enter
// (auto-send off) is there for the user on purpose.
//
// GUI thread only.
class SendLeftover
{
public:
    using WindowId = tivra::platform::WindowId;

    // A new send into target: nothing pasted yet, the earlier leftover not
    // looked at yet.
    void begin(WindowId target);
    // Before every key of the send (the first one does the work): deals with
    // an earlier send's leftover in the target's input. False when the send
    // must type nothing more: withheld (also when the BackSpaces were not all
    // taken: what the input holds is unknown then).
    bool clearBeforeInput(ClipboardManager *clipboard);
    // After a paste that put units (characters, pictures, files) into the input.
    void pasted(int units);
    // After an Enter into the input: what was pasted went out.
    void entered();
    // The send ended; unless it ended whole, what it pasted and did not send
    // is remembered for its window.
    void end(bool whole);
    // This send was withheld because of an earlier leftover.
    bool withheld() const { return m_withheld; }

    // The user-facing reason after a send into target was withheld (the
    // window holding the earlier unsent reply); empty when the last send into
    // target was not. Kept until the next send into that window.
    static QString withheldMessage(WindowId target);
    // Whether an unsent paste is remembered for target's window.
    static bool hasLeftover(WindowId target);
    // The units the paste of one queue step puts into an input: the text's
    // characters, one per picture (pictures of a step that carries several),
    // one for a file; none for an Enter.
    static int stepUnits(int type, const QString &text, int pictures = 1);
    // The units a pasted text puts into an input: its characters as the user
    // sees them (a line break, also CR LF, is one).
    static int textUnits(const QString &text);

private:
    WindowId m_target = 0;
    WindowId m_root = 0;
    int m_units = 0;         // pasted since the last Enter
    quint32 m_pastedAt = 0;  // tick of the last paste
    bool m_checked = false;  // the earlier leftover was dealt with
    bool m_withheld = false;
};
