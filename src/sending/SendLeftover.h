#pragma once

#include "platform/Types.h"
#include "sending/InputReader.h"
#include "sending/LeftoverBook.h"

#include <QString>

#include <functional>
#include <optional>

class ClipboardManager;
class QObject;

// What a send typed into a chat client's input and did not send, and the
// decision, on a read of the input (InputReader), of what the next send into
// it may do. The records, holds and confirmations are kept in LeftoverBook
// (its ConversationLedger), each for one conversation.
//
// A send that stops after a paste and before its Enter (the user came back,
// its check said no, the target left the front) leaves that paste in the
// input. The text it pasted is remembered for the target's root window (and
// its process) and the conversation the send went to: the chat an
// auto-reply turn opened, as its handler names it (the row it clicked, the
// buyer its popup named), or for a manual send the window's title where
// the client is known to put the chat's name there
// (WindowManager::chatNamedInTitle; a client's main window keeps one title
// over all its chats); where neither names it, the conversation is not
// known, and the same conversation is the same window with nothing since
// the send began that may have switched its chat (a click of the user's
// there, a caret key, a key with Control or Alt, a turn's click; the keys
// that type and delete text switch nothing). A file or picture is
// remembered as such. One record per named conversation's input; where the
// conversation is not known, one per paste with something between that may
// have switched the chat. A record ends when its text is known gone: a read
// surely of its conversation that finds the input without it, whole or
// edited (an
// input found empty included), the user's own plain Enter in the
// conversation it was pressed in (the one the window's title names then,
// or one nothing switched from since the record, whatever the title did),
// a send of its conversation that carried it (a confirmed one), or its
// window gone. A read or send of one conversation never ends, matches or
// removes another's record; one whose conversation cannot be told stays,
// and the next send into that window reads first.
//
// A hold and the user's answer to it (confirmUnreadable) are the held
// send's conversation's: an answer given for A goes to A's next send or
// turn only, and a send into B is held only by a hold that is not
// another conversation's.
//
// Before the first key of a send (verify), the input is read when it must
// be: always for an auto-reply turn, and for a manual send into a window
// with a record or a hold, or with records lost (the records file could not
// be read whole: every window once). What it read decides, never a count of
// keys:
//  - no copy came: not an empty input (an empty input copies nothing, and
//    neither does a busy client nor one that does not copy). Where the
//    client is known not to copy (or to copy late: LeftoverBook::noteCopy),
//    the send is withheld as for an unreadable input. Otherwise (an input
//    that should hold a record too: the user may have emptied it) nothing
//    is pasted yet: a probe of the
//    program's own (the digit 1) is typed where the read left the caret
//    (at the end, nothing selected), the input is read again and the probe
//    taken back (BackSpace) before anything else. A copy of exactly the
//    probe: the input was empty, the send goes on. The probe after text:
//    that text is what the input holds, decided as below. A copy without
//    the probe: the read before it copied late; still no copy: the input
//    does not copy; both are withheld as unreadable, and learned for the
//    client (LeftoverBook::noteCopy). The probe is typed only with the
//    chat in front (the sender's check), the keys reaching it and no press
//    of the user's since the read; keys that did not go leave nothing of
//    it. A send that stops before the probe's BackSpace went (the user came
//    back) leaves the probe as its unsent paste, the program's own only
//    where the probe's read saw it in the input (else the next send asks).
//    After a removal, a read that finds no copy goes on as into an
//    empty input and reads the input back after its paste, before its
//    Enter: the Enter goes only when the input holds exactly what it
//    pasted;
//  - plainly the conversation's messages, not the input's (the focus on
//    its message log): a copy that shows two or more of the messages the
//    program's sends sent into that conversation with their Enter, each on
//    lines of its own. A draft that quotes one earlier reply is no log. It
//    matches no record and ends none; the input is unreadable (below);
//  - empty: the send goes on;
//  - exactly a recorded leftover not of another conversation that is
//    surely the program's own (a record of this run, and no input of the
//    user's that can change text may have reached the window since its
//    paste: in whichever chat's input the window shows, the user cannot
//    have brought the same text there; for a turn into a chat it cannot
//    name, no text input of the user's reached the window in this run at
//    all): Ctrl+A and BackSpace remove it, the
//    input is read again, and the send goes on when it is empty then; a
//    read then that finds the same again keeps the record, and the input is
//    unreadable;
//  - exactly a leftover's text otherwise (a record of an earlier run, the
//    user's input there since), or, with
//    the records lost, any text for a manual send: the send is withheld and
//    asks (unsure); the user's confirmation (confirmUnreadable) lets the
//    next send remove exactly that text first; a later read that finds it
//    gone goes on as ever;
//  - a leftover with anything else, or as the user edited it (words of
//    theirs inside it, characters of it deleted: EditedLeftover): the send
//    is withheld, nothing typed; the record stays (a later read finds it
//    again);
//  - the user's own text, no leftover: an auto-reply turn is withheld the
//    same way; a manual send goes on and pastes at the user's caret;
//  - something the read cannot compare (keys the system did not take, a
//    form that is neither text nor pictures and files): the input is
//    unreadable. The send is withheld, and so is every later send into that
//    window, without a read, until the user confirms a send there
//    (confirmUnreadable: that send pastes without the read before and reads
//    back what arrived), the user sends their own message there (a plain
//    Enter with that window in front: the next send of either kind reads
//    the input and goes on only when it finds it empty), or the window is
//    gone.
// A read that stops because the sender's check said no (the user came back,
// the target left the front) or the keys could not reach the window (the
// keyboard held elsewhere) is an interruption of that send, nothing more:
// the send ends, and no reason is left for the window.
// Pictures and files are compared by their number: the <img> elements of a
// copied HTML, the copied file URLs.
// A withheld send leaves a reason for its window (withheldMessage) that
// stays until the next send into that window gets through.
//
// GUI thread only.
class SendLeftover
{
public:
    using WindowId = tivra::platform::WindowId;

    // A new send into target: nothing pasted yet, the input not read yet.
    void begin(WindowId target);
    // Reads the input when this send must (see above) and deals with what it
    // holds; done(true) lets the send type, done(false) ends it withheld.
    // mayType is asked before every key of the read (the sender's
    // foreground check); context bounds the waits. At once when no read is
    // needed or the input was read already.
    void verify(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                std::function<void(bool mayGoOn)> done);
    // Before every key of the send: true once verify let it go on, or when
    // no read is needed; false when the send must type nothing.
    bool clearBeforeInput() const;
    // Just before the paste keys: false, and the send withheld as into an
    // input that cannot be read, when the clipboard is no longer what the
    // send wrote but the target's own (a copy of its input come late):
    // Ctrl+V would paste that copy back into the input.
    bool mayPaste();
    // After a paste into the input: its text, or a picture or file.
    void pastedText(const QString &text);
    void pastedObjects(int count);
    // Just before pastedText/pastedObjects of a paste that replaced the
    // clipboard over an earlier paste of this send not entered yet. A
    // target's reads of one paste may be spread out (a browser's page runs
    // its paste handler between them): the one heard first may not be its
    // last, and the rest then got the new content. What arrived is read
    // back before the Enter (or at the end of a send without one).
    void pastingOver();
    // A paste replaced the clipboard over an earlier one since the last
    // Enter (see pastingOver).
    bool pastedOver() const { return m_pastedOver; }
    // After an Enter into the input: what was pasted went out.
    void entered();
    // Whether the next Enter must wait for a read-back (readBack): this
    // send read its input and no copy came, so what the input holds beside
    // the paste is not known, or a paste was pasted over (pastingOver); a
    // paste was made since the last read-back.
    bool needsReadBack() const;
    // Reads the input again after the paste: done(true) when it holds
    // exactly what this send pasted (the Enter may go); otherwise the send
    // is withheld (no copy: the input cannot be read; anything else: the
    // input holds more than the paste) and done(false). A send pasted over
    // whose text is missing beside its pictures is not withheld: the text
    // did not arrive (PasteTaken::Outcome::TextMissing for the target) and
    // done(false).
    void readBack(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                  std::function<void(bool mayGoOn)> done);
    // The send ended; unless it ended whole, what it pasted and did not send
    // is remembered for its window and conversation.
    void end(bool whole);
    // This send was withheld because of what its input holds.
    bool withheld() const { return m_withheld; }

    // An auto-reply turn sends into window's client, into conversation (empty
    // when the turn cannot tell): sends into that window read the input
    // always and hold on the user's text. Until endTurn.
    static void beginTurn(WindowId window, const QString &conversation);
    static void endTurn(WindowId window);

    // The user-facing reason after a send into target was withheld (the
    // window holding the earlier unsent reply or the user's text); empty
    // when the last send into target was not. Kept until the next send into
    // that window.
    static QString withheldMessage(WindowId target);
    // What the user is told after the last send into target pressed its
    // Enter on the user's word over an input whose read back copied nothing
    // (whether the reply arrived is not known); empty otherwise. Kept until
    // the next send into that window.
    static QString uncheckedMessage(WindowId target);
    // Whether the send under way into target's window goes on the user's
    // word into an input that could not be read (confirmUnreadable).
    static bool onUsersWord(WindowId target);
    // The same reason, kept until a send into that window gets through: the
    // window's input holds the sends back as long as it says so.
    static QString holdMessage(WindowId target);
    // The window as the user knows it in these messages.
    static QString windowName(WindowId target);
    // Whether the last send into target stopped with its paste left in the
    // input (the user is told at once).
    static bool leftInput(WindowId target);
    // Whether an unsent paste is remembered for target's window.
    static bool hasLeftover(WindowId target);
    // Whether target's window holds its sends because its input cannot be
    // read (false once the window is gone, or the user pressed Enter there).
    static bool unreadable(WindowId target);
    // Whether target's window holds its sends because its input holds text
    // the program cannot tell for its own (a leftover's text from an earlier
    // run, of a conversation it cannot tell, or after the user's input
    // there): the user's confirmation removes it before the next send.
    static bool unsure(WindowId target);
    // What an unsure hold of target's window found in its input (empty: none).
    static QString foundText(WindowId target);
    // Whether target's hold waits for the user's word (unreadable or unsure).
    static bool asks(WindowId target);
    // The user's word on target's window's latest hold (the one its status
    // shows): that hold ends, and the next send into its conversation, once
    // (the next auto-reply turn where forTurn, else the next manual send),
    // goes without the read before its paste where
    // the input could not be read (it reads back what arrived and carries
    // what the input held), or removes what an unsure hold found first.
    // dropConfirmation takes a confirmation back that no send used.
    static void confirmUnreadable(WindowId target, bool forTurn);
    static void dropConfirmation(WindowId target);
    // The records as a program start finds them in the data folder.
    static void reload();
    // Waits until the records handed to the file are written (the program's
    // exit).
    static void flushRecords();

private:
    using Content = InputReader::Content;
    void decide(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                std::function<void(bool)> done, const Content &content, bool afterRemoval);
    using HoldKind = LeftoverBook::HoldKind;
    void withhold(const char *why, std::function<void(bool)> &done, HoldKind kind = HoldKind::Held);
    // Removes what the input holds (Ctrl+A, BackSpace) and reads it again.
    void removeAndReadAgain(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                            std::function<void(bool)> done, const std::optional<LeftoverBook::Record> &record);
    // InputReader::read of this send's input (keepCaret: the read that puts
    // the caret back where the user left it); after a read that got no copy,
    // a copy that comes later is caught (LateCopyGuard) and told here.
    void readInput(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                   std::function<void(const Content &)> then, bool keepCaret = false);
    // After a read that got no copy: the probe digit typed at the caret,
    // the input read again, the digit taken back (BackSpace). A copy of
    // exactly the digit is an empty input; the digit after text is that
    // text; still no copy is an input that does not copy (held as
    // unreadable).
    void probe(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
               std::function<void(bool)> done, const Content &looked);
    // What a probe's read showed holds the send (told), or lets decide go on
    // with the input's content.
    bool probeHolds(const Content &content, std::function<void(bool)> done);
    // The copy of a read of this send came late: a send that pasted nothing
    // yet is withheld as into an input that cannot be read.
    void lateCopy();

    WindowId m_target = 0;
    WindowId m_root = 0;
    quint32 m_began = 0;      // the tick the send began: nothing it left went in before
    QString m_conversation;
    bool m_titled = false;    // m_conversation is the window's title (a manual send)
    LeftoverBook::Chat m_chat;  // the conversation as this send names it
    bool m_turn = false;      // an auto-reply turn's send
    bool m_confirmed = false; // the user confirmed this send into an input it could not read
    std::optional<QString> m_confirmedRemoval;  // the user said to remove this text first
    bool m_readForLoss = false;  // read because the records file was lost
    bool m_carried = false;   // what the input held before goes out with this send
    bool m_unchecked = false; // its Enter goes on the user's word over a read back that copied nothing
    QString m_found;          // what an unsure hold found in the input
    QString m_text;           // pasted since the last Enter
    int m_objects = 0;        // pictures and files pasted since the last Enter
    QString m_lastText;       // the last paste's, of those
    int m_lastObjects = 0;
    bool m_checked = false;   // the input was read (or needed no read)
    bool m_withheld = false;
    bool m_skipRead = false;  // the user confirmed this send without a read
    bool m_noCopy = false;    // the read found no copy: the paste is read back before its Enter
    bool m_readBack = false;  // the input was read back since the last paste
    bool m_pastedOver = false;  // a paste replaced the clipboard over an earlier one since the last Enter
    bool m_lateCopy = false;  // a read's copy came after the read
    // The record a removal took out, until the read after it.
    std::optional<LeftoverBook::Record> m_removed;
    bool m_removing = false;  // a removal ran: the read after it decides
    bool m_probed = false;    // this send probed its input
    bool m_probeIn = false;   // the probe may be in the input (typed, no BackSpace yet)
    bool m_probeSeen = false; // the probe's read found it at the end of the input's copy
};
