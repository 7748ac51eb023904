#pragma once

#include "platform/Types.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// What belongs to one conversation of a chat window: what a send pasted
// there and did not send (a record), the hold on sends into it, and the
// user's answer to that hold. Each names the conversation as the send that
// made it did (a Chat): the chat an auto-reply turn opened, as its handler
// names it; the window's title for a manual send where that title names the
// chat shown; nothing where neither is known. A record, a hold or an answer
// of one conversation is never taken for another's.
//
// Where a conversation has no name, "the same conversation" is the same
// window with nothing since that may have switched its chat: no press of the
// user's that may change what the window shows (a click, a caret key, a key
// with Control or Alt: Input::lastUserSwitchTick; the keys that type and
// delete text switch nothing) that may have reached it since its paste went
// in, and, for what a send left, no auto-reply turn that opened a chat there
// with its own click. Such a conversation keeps a record for each paste.
// The user's plain Enter in a window ends the records of the conversation it
// was pressed in: one the window's title names at that Enter, or one that
// nothing switched from between the paste and the Enter (the presses seen
// while records last, and the last one before a record, tell it).
//
// GUI thread only.
class ConversationLedger
{
public:
    using WindowId = tivra::platform::WindowId;

    // The conversation a send types into, as it names it.
    struct Chat
    {
        QString name;         // empty: not known
        bool titled = false;  // name is the window's title (a manual send's)
        bool turn = false;    // an auto-reply turn's send
    };

    struct Record
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        QString conversation;  // empty: not known
        bool titled = false;   // the conversation is the window's title (a manual send's)
        QString text;          // the text it pasted
        int objects = 0;       // pictures and files it pasted
        quint32 tick = 0;      // when its paste went in (or when found at a program start)
        bool thisRun = true;   // recorded by this run, not found in the file
        bool seen = true;      // the program knows the text for its own (not: a probe no read saw there)
        // The user's text input (Input::lastUserTextInputTick) may have
        // reached the window since the paste and may still be in an input
        // there: not since then, or all of it went out with the user's own
        // plain Enter after it, typed where that Enter was pressed (nothing
        // that may switch the chat between them).
        bool typed = false;
        bool typedMayGo = false;  // typed, with nothing since that may have switched the chat
    };

    // How what was left in a conversation stands to a send's.
    enum class Relation {
        Same,     // the same conversation
        Other,    // another conversation of that window (two chats a turn named)
        Unknown,  // it cannot be told
    };
    // By their names alone (Unknown where either has none).
    static Relation byName(const QString &conversation, bool titled, const QString &otherConversation, bool otherTitled);

    enum class HoldKind {
        Held,        // the input holds the user's text or a changed leftover: until a send gets through
        Unreadable,  // the input could not be read: until the user confirms or sends there
        Unsure,      // the input holds exactly a leftover the program cannot tell for its own:
                     // until the user says to remove it, or a read finds it gone
    };
    struct Hold
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        Chat chat;  // the conversation of the send it held
        QString message;
        HoldKind kind = HoldKind::Held;
        quint32 tick = 0;  // when the hold began
        QString found;     // Unsure: the text the input held
        bool asks() const { return kind != HoldKind::Held; }
    };

    // The user's word for the next send into one conversation.
    struct Confirmation
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        Chat chat;  // the held send's conversation
        quint32 tick = 0;
        bool forTurn = false;
        std::optional<QString> remove;  // an Unsure hold's: the text to remove first
        // A turn's chat that has no name: where the held turn's own click
        // opened it (the point it clicked); none where that is not known.
        std::optional<QPoint> opened;
    };

    ConversationLedger();

    // Called whenever records were added or removed (the book saves them).
    void setRecordsChanged(std::function<void()> changed) { m_recordsChanged = std::move(changed); }
    // Forgets everything (a new desktop); presses and Enters before now are old.
    void clear();

    // The window in front at tick, by the window manager's reports (0: none,
    // a manager moving the focus); nullopt when they do not tell.
    static std::optional<WindowId> frontAt(quint32 tick);
    // Whether the user's input at press (a tick), after tick, may have
    // reached root: root was in front at tick, or came there before press
    // (keys go to the window in front, and a click into a window brings it
    // there). No input after tick: none reached it.
    static bool inputReached(WindowId root, quint32 tick, std::optional<quint32> press);

    // ---- records
    // root's records while they last: those whose window is gone go, and so
    // do those the user's own plain Enter in that window sent.
    QList<Record> records(WindowId root);
    void dropGoneRecords();
    // One record per input: it replaces the earlier one of its conversation
    // (of no name: where nothing switched the window's chat since that one;
    // else each paste keeps its own, in its chat's input).
    void addRecord(WindowId root, const Record &record);
    void removeRecords(WindowId root, const std::function<bool(const Record &)> &drop);
    const QHash<WindowId, QList<Record>> &allRecords() const { return m_records; }
    void setAllRecords(QHash<WindowId, QList<Record>> records) { m_records = std::move(records); watchPresses(); }
    // How r stands to a send into chat of root now.
    Relation relation(WindowId root, const Record &r, const Chat &chat);

    // ---- holds
    // root's hold while it lasts (the one its status shows: the latest that
    // waits for the user's word, else the latest): a hold of
    // a window that is gone goes (ended set), with its answers; so does an
    // unreadable hold after the user's own send there (a plain Enter with
    // the window in front): the next send reads the input first.
    const Hold *liveHold(WindowId root, bool *ended = nullptr);
    // The hold on a send into chat of root: the latest not of another conversation.
    const Hold *holdFor(WindowId root, const Chat &chat);
    void hold(WindowId root, const Chat &chat, const QString &message, HoldKind kind, const QString &found);
    // A send into chat got through: the holds not of another conversation end.
    void releaseHold(WindowId root, const Chat &chat);

    // ---- the user's answers
    // The user's word on root's hold (liveHold): it ends, and the next send of
    // that kind into its conversation (only) takes the answer.
    void confirm(WindowId root, bool forTurn);
    // The answer confirmed last in root, that no send took.
    void dropConfirmation(WindowId root);
    std::optional<Confirmation> takeConfirmation(WindowId root, const Chat &chat);

    // A send's own Enter sent what the input of the chat root shows held,
    // the user's text there with it: what the user typed since nothing
    // switched the chat went out (Record::typed).
    void inputSent(WindowId root);

    // ---- what may switch a window's chat
    // An auto-reply turn opened conversation (empty: not known) in root,
    // with its own click at the point the cursor shows now (the turn goes
    // only while the user is away: nobody else moved it since).
    void noteTurn(WindowId root, const QString &conversation);
    // The user sent their own message in root's window since tick: a plain
    // Enter (no Shift, Ctrl or Alt) with that window in front.
    bool userSentSince(WindowId root, quint32 tick);

    // ---- the user's text input, window by window
    // Whether an input of the user's that can change text
    // (Input::lastUserTextInputTick) may have reached root since the ledger
    // began: where not, no input of that window holds anything the user
    // brought there in this run.
    bool userMayHaveTyped(WindowId root);
    // Whether text the user typed into root, in this run or before it, may
    // still stand in an input there: typed, and not sent since with a plain
    // Enter in the chat it was typed in (nothing between them that may have
    // switched the chat: a click, a caret key, Tab, a shortcut, a turn's own
    // click). Told by the order of the user's presses
    // (Input::userPressWindows); where the backend does not tell their
    // kinds apart, as userMayHaveTyped.
    bool userTextMayRemain(WindowId root);

private:
    static bool stillThere(WindowId root, tivra::platform::ProcessId pid, const QString &windowClass);
    // A press of the user's after tick that may have reached root (their
    // last press by Input::lastUserPressTick).
    static bool userPressReached(WindowId root, quint32 tick);
    // A press of the user's after tick that may have changed what root
    // shows (Input::lastUserSwitchTick) and may have reached it.
    static bool userSwitchReached(WindowId root, quint32 tick);
    // Whether the chat root shows may have changed since tick: the user's
    // press there that may switch it, or a turn's click into another conversation than name's
    // (any, where name is empty).
    bool switchedSince(WindowId root, quint32 tick, const QString &name, bool titled);
    // Whether the record's conversation is the one the user's Enter at tick
    // was pressed in.
    bool enteredIn(WindowId root, const Record &r, quint32 tick, const QString &title);
    Relation answerRelation(WindowId root, const Confirmation &c, const Chat &chat) const;
    void noteUserEnters();
    // The user's presses that may switch a chat, as the watch sees them
    // while records last (and the last one before a record), and the
    // records' typed state (Record::typed) by the user's text input and
    // Enters. The watch looks at the last of each: where a switch and text
    // input come between two looks, the text may be in any chat's input.
    void notePresses();
    // Whether the user's input at tick went to root (the window in front
    // then, front where the backend told it).
    static bool reachedAt(WindowId root, quint32 tick, WindowId front = 0);
    // The text input watch begins: what came before counts as before this run.
    void startTextWatch();
    // The windows the user's text input since the last look may have
    // reached: those in front at that look or come to the front before it.
    void noteTextInput();
    void watchPresses();
    // Takes the user's presses since the last look into m_textLeft.
    void noteRuns();
    void watchStep(quint64 run);
    void changed();

    struct UserEnter
    {
        quint32 tick = 0;
        QString title;  // the window's title then
    };
    struct Turn
    {
        quint32 tick = 0;
        QString conversation;
        std::optional<QPoint> clicked;  // where its click opened the chat
    };
    static constexpr int kKept = 32;

    QHash<WindowId, QList<Record>> m_records;
    QHash<WindowId, QList<Hold>> m_holds;  // the latest last
    QHash<WindowId, QList<Confirmation>> m_confirmations;
    QHash<WindowId, QList<UserEnter>> m_userEnters;
    std::optional<quint32> m_lastEnterSeen;
    QHash<WindowId, QList<Turn>> m_turns;
    QList<quint32> m_presses;  // the ticks of the user's presses seen that may switch a chat, the latest last
    std::optional<quint32> m_lastPress;
    std::optional<quint32> m_lastText;  // the user's last text input the watch saw
    std::optional<quint32> m_lastTextInput;  // the user's last text input seen
    quint32 m_lastTextLook = 0;              // when the text input was looked at last
    QSet<WindowId> m_typedIn;                // roots the user's text input may have reached
    bool m_typedAnywhere = false;            // one whose window cannot be told
    // The user's text in a window's inputs by the order of their presses:
    // typed into the chat it shows and not sent yet, and typed into a chat
    // it showed before and not known to be sent.
    struct TextLeft
    {
        bool shown = false;
        bool elsewhere = false;
    };
    QHash<WindowId, TextLeft> m_textLeft;
    struct RunSeen
    {
        quint32 tick = 0;
        WindowId window = 0;
        quint64 process = 0;
        int kind = 0;
    };
    std::optional<RunSeen> m_lastRun;   // the last press run looked at
    std::optional<quint32> m_firstRun;  // the tick of the first press run the backend kept
    bool m_runsLost = false;            // runs came and went unseen: the text may be anywhere
    std::optional<quint32> m_textBefore;  // the user's last text input before the ledger began
    QSet<WindowId> m_typedBefore;         // the roots it may have reached
    QObject m_watch;           // the context of the press watch's timer
    quint64 m_watchRun = 0;    // the press watch running (0: none)
    quint64 m_watchRuns = 0;
    std::function<void()> m_recordsChanged;
};
