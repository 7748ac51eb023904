#pragma once

#include "platform/Types.h"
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
// desktop of one platform install:
//  - records: what a send pasted into an input and did not send, at most one
//    per input: per window and conversation, or per window where the
//    conversation is not known. Kept in the data folder, so that a restart
//    finds those whose window still exists (same process and class);
//  - holds: a window whose sends are held back (its input holds something
//    the program may not send over, or cannot be read), with the reason;
//  - confirmations: the user's choice to send once into a window whose input
//    cannot be read;
//  - the running auto-reply turns and the reason of the last withheld send;
//  - what the program's sends sent with their Enter into each window's
//    conversations (the last kSentKept texts): the messages a copy of the
//    conversation's message log shows.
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
        QString text;          // the text it pasted
        int objects = 0;       // pictures and files it pasted
        quint32 tick = 0;      // when it was recorded (or found at a program start)
    };

    // A window's hold on its sends, and the window it was found in.
    struct Hold
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        QString message;
        bool unreadable = false;  // the input could not be read
        quint32 tick = 0;         // when the hold began
    };

    // The book of the desktop installed now (a new install starts a new one).
    static LeftoverBook &current();
    // target's root window (target itself when it has none).
    static WindowId rootOf(WindowId target);

    // ---- records
    // root's records while they last: those whose window is gone (or is
    // another window now) go, and so do those of no known conversation after
    // the user's own send in that window (it took the input's text along).
    QList<Record> records(WindowId root);
    bool hasRecord(WindowId root) { return !records(root).isEmpty(); }
    // Records whose window is gone go, in every window.
    void dropGoneRecords();
    // Records what a send into conversation of root left in its input; it
    // replaces the input's earlier record (one per window and conversation,
    // one per window where the conversation is not known).
    void addRecord(WindowId root, const QString &conversation, const QString &text, int objects);
    // Removes the records of root for which drop says so; saves when one went.
    void removeRecords(WindowId root, const std::function<bool(const Record &)> &drop);

    // ---- holds
    // root's hold while it lasts: a hold of a window that is gone goes (with
    // its confirmation), and so does an unreadable hold after the user's own
    // send there (a plain Enter with the window in front); the next send
    // reads the input and goes only when it finds it empty.
    const Hold *liveHold(WindowId root);
    void hold(WindowId root, const QString &message, bool unreadable);
    void releaseHold(WindowId root) { m_holds.remove(root); }

    // ---- the reason of the last withheld send, and a paste left behind
    QString withheld(WindowId root) const { return m_withheld.value(root); }
    void setWithheld(WindowId root, const QString &message) { m_withheld.insert(root, message); }
    void clearWithheld(WindowId root) { m_withheld.remove(root); }
    bool leftInput(WindowId root) const { return m_left.contains(root); }
    void setLeftInput(WindowId root, bool left);

    // ---- the user's confirmations
    void confirm(WindowId root, bool forTurn);
    void dropConfirmation(WindowId root) { m_confirmed.remove(root); }
    // Takes root's confirmation when it covers a send of that kind.
    bool takeConfirmation(WindowId root, bool turn);

    // ---- whether a window's input copies, as its reads showed: a copy came
    // (yes), or none came of what the program had just pasted there (no).
    std::optional<bool> copies(WindowId root) const;
    void setCopies(WindowId root, bool copies);

    // ---- what the program sent with its Enter into root's window
    static constexpr int kSentKept = 32;
    void addSent(WindowId root, const QString &conversation, const QString &text);
    // The texts sent into conversation (those of no known conversation too;
    // every one where conversation is empty), while the window lasts.
    QStringList sentTexts(WindowId root, const QString &conversation);

    // ---- the running auto-reply turns: the conversation of each
    void beginTurn(WindowId root, const QString &conversation) { m_turns.insert(root, conversation); }
    void endTurn(WindowId root) { m_turns.remove(root); }
    std::optional<QString> turn(WindowId root) const;

    // The records as a program start finds them in the data folder (the
    // first use of the records in a run reads them too; the program's start
    // calls this, so that the read is not part of its first send).
    void reload();
    // Waits until the records handed to the file are written (the
    // program's exit).
    static void flushRecords();

private:
    struct Confirmation
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        bool forTurn = false;
    };
    // Whether root is still the window of that process and class.
    static bool stillThere(WindowId root, tivra::platform::ProcessId pid, const QString &windowClass);
    // The user sent their own message in root's window since tick: a plain
    // Enter (no Shift, Ctrl or Alt) with that window in front.
    static bool userSentSince(WindowId root, quint32 tick);
    // The records file: read at a program start, written when records change.
    void loadRows();
    void saveRows() const;
    QList<LeftoverRow> rows() const;

    quint64 m_install = 0;
    bool m_loaded = false;
    mutable QList<LeftoverRow> m_saved;  // the records as the file has them
    QHash<WindowId, QList<Record>> m_records;
    QHash<WindowId, QString> m_withheld;  // the last send into the window was withheld
    QHash<WindowId, Hold> m_holds;        // until a send into the window gets through
    QHash<WindowId, Confirmation> m_confirmed;
    QHash<WindowId, QString> m_turns;
    struct Copies
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        bool copies = false;
    };
    QHash<WindowId, Copies> m_copies;
    struct Sent
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        QList<QPair<QString, QString>> texts;  // conversation, text; the latest last
    };
    QHash<WindowId, Sent> m_sent;
    QSet<WindowId> m_left;  // the last send into the window left its paste there
};
