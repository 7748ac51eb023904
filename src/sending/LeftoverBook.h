#pragma once

#include "platform/Types.h"
#include "sending/ClientCopying.h"
#include "sending/LeftoverFile.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The book of what sends left in chat inputs, by root window, for the
// desktop of one platform install. Its parts, each named for what it
// answers:
//  - m_leftovers: what a send pasted into an input and did not send, at most
//    one per input: per window and conversation, or per window where the
//    conversation is not known. Kept in the data folder, so that a restart
//    finds those whose window still exists (as records of an earlier run);
//  - m_holds: a window whose sends are held back (its input holds something
//    the program may not send over, cannot be read, or holds text the
//    program cannot tell for its own), with the reason;
//  - m_lastWithheld / m_pasteLeftBehind / m_sentUnchecked: what the last
//    send into a window left to say (its reason for being withheld, its
//    paste left in the input, its Enter pressed on the user's word over an
//    input whose read back copied nothing);
//  - m_confirmations: the user's word for the next send into a window;
//  - m_copying: what a client program's inputs do with a copy, as clear
//    evidence showed it (ClientCopying: per executable and window class, kept
//    across program starts);
//  - m_sentMessages: what the program's sends sent with their Enter into
//    each window's conversations (the last kSentKept texts): the messages a
//    copy of the conversation's message log shows;
//  - m_turnConversations: the running auto-reply turns, the conversation of each;
//  - m_userEnters: the user's plain Enters seen per window (each one, not
//    only the last), which end the records of that window's input;
//  - m_recordsLost / m_readSinceLoss: the records file could not be read
//    whole, so every window is read before its first send.
// A record, a hold, a confirmation and the sent texts end with their window.
//
// GUI thread only.
class LeftoverBook
{
public:
    using WindowId = tivra::platform::WindowId;

    struct Record
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        QString conversation;  // empty: not known
        bool titled = false;   // the conversation is the window's title (a manual send's)
        QString text;          // the text it pasted
        int objects = 0;       // pictures and files it pasted
        quint32 tick = 0;      // when it was recorded (or found at a program start)
        bool thisRun = true;   // recorded by this run, not found in the file
        bool seen = true;      // the program knows the text for its own (not: a probe no read saw there)
    };

    // How a record's conversation stands to a send's.
    enum class Relation {
        Same,     // the same conversation
        Other,    // another conversation of that window (two chats a turn named)
        Unknown,  // one of them not known, or named in ways that cannot be compared
    };
    static Relation relation(const Record &record, const QString &conversation, bool titled);

    // What a window's hold waits for.
    enum class HoldKind {
        Held,        // the input holds the user's text or a changed leftover: until a send gets through
        Unreadable,  // the input could not be read: until the user confirms or sends there
        Unsure,      // the input holds exactly a leftover the program cannot tell for its own:
                     // until the user says to remove it, or a read finds it gone
    };
    // A window's hold on its sends, and the window it was found in.
    struct Hold
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        QString message;
        HoldKind kind = HoldKind::Held;
        quint32 tick = 0;  // when the hold began
        QString found;     // Unsure: the text the input held
        bool asks() const { return kind != HoldKind::Held; }
    };

    // What a client program's inputs do with a copy, and the evidence of one read.
    using Copies = ClientCopying::Copies;
    using CopyEvidence = ClientCopying::Evidence;

    // The book of the desktop installed now (a new install starts a new one).
    static LeftoverBook &current();
    // target's root window (target itself when it has none).
    static WindowId rootOf(WindowId target);

    // ---- records
    // root's records while they last: those whose window is gone (or is
    // another window now) go, and so do those the user's own plain Enter in
    // that window sent (one of no known conversation, or of the
    // conversation its title shows then).
    QList<Record> records(WindowId root);
    bool hasRecord(WindowId root) { return !records(root).isEmpty(); }
    // Records whose window is gone go, in every window.
    void dropGoneRecords();
    // Records what a send into conversation of root left in its input; it
    // replaces the input's earlier record (one per window and conversation,
    // one per window where the conversation is not known).
    void addRecord(WindowId root, const QString &conversation, bool titled, const QString &text, int objects,
                   bool seen = true);
    void addRecord(WindowId root, const Record &record);
    // Removes the records of root for which drop says so; saves when one went.
    void removeRecords(WindowId root, const std::function<bool(const Record &)> &drop);
    // Whether the program may take r's text in root's input for its own:
    // r is of this run and seen for the program's (Record::seen), and no
    // input of the user's that can change text (Input::lastUserTextInputTick:
    // not a plain click, not a caret key) may have reached root since it was
    // made.
    bool surelyOwn(WindowId root, const Record &r) const;

    // ---- holds
    // root's hold while it lasts: a hold of a window that is gone goes (with
    // its confirmation), and so does an unreadable hold after the user's own
    // send there (a plain Enter with the window in front); the next send
    // reads the input and goes only when it finds it empty.
    const Hold *liveHold(WindowId root);
    void hold(WindowId root, const QString &message, HoldKind kind, const QString &found = QString());
    void releaseHold(WindowId root) { m_holds.remove(root); }

    // ---- what the last send into a window left to say
    QString lastWithheld(WindowId root) const { return m_lastWithheld.value(root); }
    void setLastWithheld(WindowId root, const QString &message) { m_lastWithheld.insert(root, message); }
    void clearLastWithheld(WindowId root) { m_lastWithheld.remove(root); }
    bool pasteLeftBehind(WindowId root) const { return m_pasteLeftBehind.contains(root); }
    void setPasteLeftBehind(WindowId root, bool left);
    bool sentUnchecked(WindowId root) const { return m_sentUnchecked.contains(root); }
    void setSentUnchecked(WindowId root, bool unchecked);

    // ---- the user's confirmations: what the next send into root may do
    struct Confirmation
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        bool forTurn = false;
        std::optional<QString> remove;  // an Unsure hold's: the text to remove first
    };
    // Confirms the next send of that kind into root, per root's hold.
    void confirm(WindowId root, bool forTurn);
    void dropConfirmation(WindowId root) { m_confirmations.remove(root); }
    // Takes root's confirmation when it covers a send of that kind.
    std::optional<Confirmation> takeConfirmation(WindowId root, bool turn);

    // ---- what root's client program's inputs do with a copy (ClientCopying)
    Copies clientCopies(WindowId root) const;
    // A send into root begins: the late copies of its reads count once.
    void beginSend(WindowId root);
    // One read's evidence (ClientCopying's rules: one late copy decides the
    // send it came in).
    void noteCopy(WindowId root, CopyEvidence evidence);

    // ---- what the program sent with its Enter into root's window
    static constexpr int kSentKept = 32;
    void addSent(WindowId root, const QString &conversation, const QString &text);
    // The texts sent into conversation (those of no known conversation too;
    // every one where conversation is empty), while the window lasts.
    QStringList sentTexts(WindowId root, const QString &conversation);

    // ---- the running auto-reply turns: the conversation of each
    void beginTurn(WindowId root, const QString &conversation) { m_turnConversations.insert(root, conversation); }
    void endTurn(WindowId root) { m_turnConversations.remove(root); }
    std::optional<QString> turnConversation(WindowId root) const;

    // ---- a records file that could not be read whole: root must be read
    // before its first send of this run.
    bool mustReadFirst(WindowId root) const { return m_recordsLost && !m_readSinceLoss.contains(root); }
    void readSinceLoss(WindowId root) { m_readSinceLoss.insert(root); }

    // The records as a program start finds them in the data folder (the
    // first use of the records in a run reads them too; the program's start
    // calls this, so that the read is not part of its first send).
    void reload();
    // Waits until the records handed to the file are written (the
    // program's exit).
    static void flushRecords();

private:
    LeftoverBook();
    // Whether root is still the window of that process and class.
    static bool stillThere(WindowId root, tivra::platform::ProcessId pid, const QString &windowClass);
    // The client program of root: its executable and window class.
    static QString clientOf(WindowId root);
    // The user's plain Enters with a window in front since the last look,
    // noted for that window's root.
    void noteUserEnters();
    // The user sent their own message in root's window since tick: a plain
    // Enter (no Shift, Ctrl or Alt) with that window in front.
    bool userSentSince(WindowId root, quint32 tick);
    void clearAll();
    // The records file: read at a program start, written when records change.
    void loadRows();
    void saveRows() const;
    QList<LeftoverRow> rows() const;

    quint64 m_install = 0;
    bool m_loaded = false;
    mutable QList<LeftoverRow> m_saved;  // the records as the file has them
    QHash<WindowId, QList<Record>> m_leftovers;
    QHash<WindowId, Hold> m_holds;            // until a send into the window gets through
    QHash<WindowId, QString> m_lastWithheld;  // the last send into the window was withheld
    QSet<WindowId> m_pasteLeftBehind;         // the last send into the window left its paste there
    QSet<WindowId> m_sentUnchecked;           // the last send there went out without its arrival read
    QHash<WindowId, Confirmation> m_confirmations;
    ClientCopying m_copying;  // by clientOf
    struct Sent
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        QList<QPair<QString, QString>> texts;  // conversation, text; the latest last
    };
    QHash<WindowId, Sent> m_sentMessages;
    QHash<WindowId, QString> m_turnConversations;
    struct UserEnter
    {
        quint32 tick = 0;
        QString title;  // the window's title then
    };
    QHash<WindowId, QList<UserEnter>> m_userEnters;
    std::optional<quint32> m_lastEnterSeen;
    bool m_recordsLost = false;
    QSet<WindowId> m_readSinceLoss;
};
