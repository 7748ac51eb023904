#pragma once

#include "platform/Types.h"
#include "sending/ClientCopying.h"
#include "sending/ConversationLedger.h"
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
//  - m_ledger: per window and conversation, what a send pasted into an
//    input and did not send (one record per named conversation's input,
//    one per paste where the chat has no name), the holds on
//    the sends into it, and the user's answers to them (ConversationLedger).
//    The records are kept in the data folder, so that a restart finds
//    those whose window still exists (as records of an earlier run);
//  - m_lastWithheld / m_pasteLeftBehind / m_sentUnchecked: what the last
//    send into a window left to say (its reason for being withheld, its
//    paste left in the input, its Enter pressed on the user's word over an
//    input whose read back copied nothing);
//  - m_copying: what a client program's inputs do with a copy, as clear
//    evidence showed it (ClientCopying: per executable and window class, kept
//    across program starts);
//  - m_sentMessages: what the program's sends sent with their Enter into
//    each window's conversations (the last kSentKept texts): the messages a
//    copy of the conversation's message log shows;
//  - m_turnConversations: the running auto-reply turns, the conversation of each;
//  - m_recordsLost / m_readSinceLoss: the records file could not be read
//    whole, so every window is read before its first send.
// A record, a hold, a confirmation and the sent texts end with their window.
//
// GUI thread only.
class LeftoverBook
{
public:
    using WindowId = tivra::platform::WindowId;

    using Chat = ConversationLedger::Chat;
    using Record = ConversationLedger::Record;
    using Relation = ConversationLedger::Relation;
    using HoldKind = ConversationLedger::HoldKind;
    using Hold = ConversationLedger::Hold;
    using Confirmation = ConversationLedger::Confirmation;

    // What a client program's inputs do with a copy, and the evidence of one read.
    using Copies = ClientCopying::Copies;
    using CopyEvidence = ClientCopying::Evidence;

    // The book of the desktop installed now (a new install starts a new one).
    static LeftoverBook &current();
    // target's root window (target itself when it has none).
    static WindowId rootOf(WindowId target);

    // ---- records (ConversationLedger)
    QList<Record> records(WindowId root) { return m_ledger.records(root); }
    bool hasRecord(WindowId root) { return !records(root).isEmpty(); }
    // Records whose window is gone go, in every window.
    void dropGoneRecords() { m_ledger.dropGoneRecords(); }
    // Records what a send into conversation of root left in its input, its
    // paste gone in after since; it replaces the input's earlier record
    // (ConversationLedger::addRecord).
    void addRecord(WindowId root, const QString &conversation, bool titled, const QString &text, int objects,
                   bool seen, quint32 since);
    void addRecord(WindowId root, const Record &record) { m_ledger.addRecord(root, record); }
    // Removes the records of root for which drop says so; saves when one went.
    void removeRecords(WindowId root, const std::function<bool(const Record &)> &drop)
    {
        m_ledger.removeRecords(root, drop);
    }
    // A send's own Enter sent what root's input held (ConversationLedger::inputSent).
    void inputSent(WindowId root) { m_ledger.inputSent(root); }
    // How record stands to a send into chat of root now.
    Relation relation(WindowId root, const Record &record, const Chat &chat) { return m_ledger.relation(root, record, chat); }
    // Whether the program may take r's text in its window's input for its
    // own: r is of this run and seen for the program's (Record::seen), and
    // no input of the user's that can change text (Input::
    // lastUserTextInputTick: not a plain click, not a caret key) may have
    // reached the window since its paste and still be in an input there
    // (Record::typed).
    bool surelyOwn(const Record &r) const;
    // Whether text the user typed into root may still stand in an input
    // there (ConversationLedger::userTextMayRemain).
    bool userTextMayRemain(WindowId root) { return m_ledger.userTextMayRemain(root); }

    // ---- holds (ConversationLedger): root's latest hold while it lasts
    // (its status), and the hold on a send into chat of root.
    const Hold *liveHold(WindowId root);
    const Hold *holdFor(WindowId root, const Chat &chat);
    void hold(WindowId root, const Chat &chat, const QString &message, HoldKind kind, const QString &found = QString())
    {
        m_ledger.hold(root, chat, message, kind, found);
    }
    void releaseHold(WindowId root, const Chat &chat) { m_ledger.releaseHold(root, chat); }

    // ---- what the last send into a window left to say
    QString lastWithheld(WindowId root) const { return m_lastWithheld.value(root); }
    void setLastWithheld(WindowId root, const QString &message) { m_lastWithheld.insert(root, message); }
    void clearLastWithheld(WindowId root) { m_lastWithheld.remove(root); }
    bool pasteLeftBehind(WindowId root) const { return m_pasteLeftBehind.contains(root); }
    void setPasteLeftBehind(WindowId root, bool left);
    bool sentUnchecked(WindowId root) const { return m_sentUnchecked.contains(root); }
    void setSentUnchecked(WindowId root, bool unchecked);

    // ---- the user's confirmations (ConversationLedger): the user's word on
    // root's latest hold, for the next send of that kind into its
    // conversation only.
    void confirm(WindowId root, bool forTurn);
    void dropConfirmation(WindowId root) { m_ledger.dropConfirmation(root); }
    std::optional<Confirmation> takeConfirmation(WindowId root, const Chat &chat)
    {
        return m_ledger.takeConfirmation(root, chat);
    }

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
    void beginTurn(WindowId root, const QString &conversation)
    {
        m_turnConversations.insert(root, conversation);
        m_ledger.noteTurn(root, conversation);
    }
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
    void clearAll();
    // The records file: read at a program start, written when records change.
    void loadRows();
    void saveRows() const;
    QList<LeftoverRow> rows() const;

    quint64 m_install = 0;
    bool m_loaded = false;
    mutable QList<LeftoverRow> m_saved;  // the records as the file has them
    ConversationLedger m_ledger;
    QHash<WindowId, QString> m_lastWithheld;  // the last send into the window was withheld
    QSet<WindowId> m_pasteLeftBehind;         // the last send into the window left its paste there
    QSet<WindowId> m_sentUnchecked;           // the last send there went out without its arrival read
    ClientCopying m_copying;  // by clientOf
    struct Sent
    {
        tivra::platform::ProcessId pid = 0;
        QString windowClass;
        QList<QPair<QString, QString>> texts;  // conversation, text; the latest last
    };
    QHash<WindowId, Sent> m_sentMessages;
    QHash<WindowId, QString> m_turnConversations;
    bool m_recordsLost = false;
    QSet<WindowId> m_readSinceLoss;
};
