// The merchant-workbench senders (Qianniu, 1688, Pinduoduo, the Agiso
// assistant, Jingdong) on the fake desktop's virtual clock: the key timeline
// of each script shape against the senders' step waits, the longer Enter
// after media, what each client's queue keeps and leaves out, delivery under
// an owner chain (Kwaishop's too), and the faults that end a send with one
// failure and no further input.

#include "WorkbenchDesk.h"
#include "support/TestEnvironment.h"

#include "autoreply/AutoReplyManager.h"
#include "platform/Errors.h"
#include "sending/LeftoverBook.h"
#include "sending/SendLeftover.h"
#include "sending/senders/ChromiumSender.h"
#include "sending/senders/DefaultSender.h"
#include "sending/senders/DingTalkSender.h"
#include "sending/senders/FeigeSender.h"
#include "sending/senders/KwaishopMiolanSender.h"
#include "sending/senders/MerchantSenders.h"
#include "sending/senders/QQSender.h"
#include "sending/senders/TelegramSender.h"
#include "sending/senders/WeChatSender.h"
#include "sending/senders/WeComeSender.h"
#include "sending/senders/WhatsAppDesktopSender.h"
#include "sending/senders/WhatsAppSender.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

using namespace senders_test;

namespace {

// What one send of script leaves in a fresh client's input: the messages
// the customer gets from it.
template<class Sender>
QStringList oneReply(desk::Client client, const Script &script)
{
    SenderDesk<Sender> d(client);
    AutoSendScope scope(true);
    if (!d.sender.sendScript(script, d.client.window) || !d.run() || !d.succeeded())
        return {QStringLiteral("the reference send failed")};
    return d.messages();
}

// The keys a chat input got after a virtual time.
QStringList keysAfter(const FakeChatInput &chat, qint64 ms)
{
    QStringList out;
    for (const ChatEvent &e : chat.events()) {
        if (e.ms > ms && e.event == QLatin1String("key"))
            out << e.detail;
    }
    return out;
}

// The messages that went into one conversation of a chat input.
QStringList messagesOf(const FakeChatInput &chat, const QString &conversation)
{
    QStringList out;
    for (const ChatMessage &m : chat.messages()) {
        if (m.conversation == conversation)
            out << m.describe();
    }
    return out;
}

// Only the read of the input: select all, copy, the select-all taken back,
// the caret back at the end (Ctrl+End, Right, End).
bool onlyRead(const QStringList &keys)
{
    for (const QString &key : keys) {
        if (key != QLatin1String("Ctrl+A") && key != QLatin1String("Ctrl+C") && key != QLatin1String("Ctrl+Shift+Home")
            && key != QLatin1String("Ctrl+End") && key != QLatin1String("Right") && key != QLatin1String("End")
            && key != QLatin1String("Left") && key != QLatin1String("Ctrl+Home")  // the caret back
            && key != QLatin1String("Ctrl+Shift+End"))
            return false;
    }
    return !keys.isEmpty();
}

// A send stops between its paste and its Enter (another program takes the
// keyboard after its paste number stopAfter): its paste stays in the input.
// Then the same reply again. With no user input in between, the customer
// gets it once; with the user's typing in between, the second send reads
// the input, types nothing and the user's draft stays as it was.
template<class Sender>
void runLeftoverRow(desk::Client client, const Script &script)
{
    QFETCH(int, stopAfter);
    QFETCH(QString, edit);
    const bool userTypes = !edit.isEmpty();
    const QStringList once = oneReply<Sender>(client, script);
    SenderDesk<Sender> d(client);
    AutoSendScope scope(true);
    QVERIFY(d.sender.sendScript(script, d.client.window));
    QVERIFY(d.fake.runUntil([&d, stopAfter] { return d.pastes() == stopAfter; }, 10000));
    d.fake.holdKeyboardElsewhere(true);
    QVERIFY(d.run());
    QVERIFY(d.failedOnce());
    QVERIFY(d.messages().isEmpty());
    const QStringList left = d.draft();
    QVERIFY(!left.isEmpty());
    d.fake.holdKeyboardElsewhere(false);
    // The user edits the leftover meanwhile: a letter after it, a letter
    // in the middle of its text, or a character of it deleted there.
    auto press = [&](quint32 vk) {
        d.fake.typeKey(vk, true);
        d.fake.typeKey(vk, false);
    };
    if (edit == QLatin1String("inside") || edit == QLatin1String("deleted")) {
        // A click into the middle of the text (the leftover's first part).
        QCOMPARE(d.client.chat->draft().first().type, QStringLiteral("text"));
        const int size = int(d.client.chat->draftText().size());
        QVERIFY(size >= 4);
        d.client.chat->setCaret(size / 2);
    }
    if (edit.startsWith(QLatin1String("after")) || edit == QLatin1String("inside"))
        press('B');
    if (edit == QLatin1String("after, back before the picture")) {
        // A rich-text edit that copies U+FFFC for the picture beside its
        // <img>: the caret back over the letter and the picture is two
        // steps from the end.
        d.client.chat->setCopiesObjectMarks(true);
        press(0x25);  // Left
        press(0x25);  // Left
    }
    else if (edit == QLatin1String("deleted"))
        press(0x08);  // BackSpace
    d.fake.advance(2000);
    const QStringList draft = d.draft();
    const int caret = d.client.chat->caret();

    d.completions.clear();
    d.completedAt = -1;
    const qint64 again = d.fake.now();
    QVERIFY(d.sender.sendScript(script, d.client.window));
    QVERIFY(d.run());
    if (!userTypes) {
        QVERIFY(d.succeeded());
        QCOMPARE(d.messages(), once);
        QVERIFY(d.draft().isEmpty());
        QVERIFY(!SendLeftover::hasLeftover(d.client.window));
        return;
    }
    QVERIFY(d.failedOnce());
    QCOMPARE(d.draft(), draft);  // the user's words and the earlier paste, untouched
    QVERIFY(draft != left);
    QCOMPARE(d.client.chat->caret(), caret);
    QVERIFY(d.messages().isEmpty());
    QCOMPARE(d.pastes(), stopAfter);
    QVERIFY2(onlyRead(keysAfter(*d.client.chat, again)), qPrintable(keysAfter(*d.client.chat, again).join(QLatin1Char(' '))));
    QVERIFY(SendLeftover::withheldMessage(d.client.window)
                .contains(WindowManager::getWindowTitle(d.client.window).left(8)));
    // Not forgotten: every later send into that input finds it again.
    QVERIFY(SendLeftover::hasLeftover(d.client.window));
}

// A chat input that cannot be read: its copy comes in a form of its own
// ("own form"), or the system refuses the read's keys ("keys refused") -
// the window is held until the user confirms; and the reads that are only
// interrupted - the keyboard held elsewhere, the user clicking into another
// program during the read of an input that cannot be read - end that send
// and hold nothing. In auto-reply turns:
//  - the held window takes no key at all, neither a turn's nor a manual
//    send's, and each says why;
//  - the user's confirmation lets the next turn go without the read, once:
//    the turn after reads again.
// A reply of plain text.
Script reply(const QString &text)
{
    Script s;
    s.plainContent = text;
    return s;
}

// One send of text into w: an auto-reply turn into conversation, or a
// manual send where conversation is null; stopAfterPaste: another program
// takes the keyboard right after its paste. True when it sent.
template<class Sender>
bool sendOnce(SenderDesk<Sender> &d, WindowId w, const QString &text, const std::optional<QString> &conversation,
              bool stopAfterPaste = false)
{
    d.completions.clear();
    if (conversation)
        SendLeftover::beginTurn(w, *conversation);
    const int pastes = d.pastes(w);
    bool ran = d.sender.sendScript(reply(text), w);
    if (ran && stopAfterPaste) {
        ran = d.fake.runUntil([&] { return d.pastes(w) > pastes; }, 10000);
        d.fake.holdKeyboardElsewhere(true);
    }
    ran = ran && d.run();
    d.fake.holdKeyboardElsewhere(false);
    if (conversation)
        SendLeftover::endTurn(w);
    return ran && d.succeeded();
}

template<class Sender>
void runUnreadableRow(desk::Client client)
{
    QFETCH(QString, how);
    QFETCH(bool, held);
    SenderDesk<Sender> d(client);
    AutoSendScope scope(true);
    FakeChatInput &chat = *d.client.chat;
    const WindowId w = d.client.window;
    // One send (an auto-reply turn unless manual); true when it sent.
    auto send = [&](const QString &text, bool manual = false) {
        d.completions.clear();
        if (!manual)
            SendLeftover::beginTurn(w, QString());
        const bool ran = d.sender.sendScript(reply(text), w) && d.run();
        if (!manual)
            SendLeftover::endTurn(w);
        return ran && d.succeeded();
    };
    if (how == QLatin1String("own form") || how == QLatin1String("user clicks away during the read"))
        chat.setCopiesOwnForm(true);
    if (how == QLatin1String("user clicks away during the read"))
        chat.setCopyDelay(50);  // the user is faster than the copy
    else if (how == QLatin1String("keys refused"))
        d.fake.setFault(Fault::SendInputPartial, err::AccessDenied, 0, FaultWhen::once());
    else if (how == QLatin1String("keyboard held elsewhere"))
        d.fake.holdKeyboardElsewhere(true);
    if (how == QLatin1String("user clicks away during the read")) {
        d.completions.clear();
        SendLeftover::beginTurn(w, QString());
        QVERIFY(d.sender.sendScript(reply(QStringLiteral("第一条")), w));
        QVERIFY(d.fake.runUntil([&] { return keysAfter(chat, 0).contains(QStringLiteral("Ctrl+C")); }, 10000));
        d.fake.userClick({50, 50});  // into the other program
        QVERIFY(d.run());
        SendLeftover::endTurn(w);
        QVERIFY(d.failedOnce());
        QCOMPARE(d.fake.windows().foregroundWindow(), d.other);
    } else {
        QVERIFY(!send(QStringLiteral("第一条")));
    }
    if (how == QLatin1String("keys refused"))
        QCOMPARE(d.fake.faultHits(Fault::SendInputPartial), 1);
    d.fake.holdKeyboardElsewhere(false);
    QVERIFY(d.messages().isEmpty());
    QCOMPARE(d.pastes(), 0);
    QCOMPARE(SendLeftover::unreadable(w), held);
    if (!held) {
        QVERIFY(SendLeftover::holdMessage(w).isEmpty());
        QVERIFY(SendLeftover::withheldMessage(w).isEmpty());
        chat.setCopiesOwnForm(false);
        d.fake.setForeground(w);
        QVERIFY(send(QStringLiteral("第二条")));
        QCOMPARE(d.messages(), QStringList{QStringLiteral("text:第二条")});
        return;
    }
    const QString name = SendLeftover::windowName(w);
    QCOMPARE(SendLeftover::holdMessage(w),
             QCoreApplication::translate("SendLeftover", "无法读取「%1」的输入框，在你确认或在此自己发出消息之前，自动回复不会在此输入").arg(name));
    // Held: neither the next turn nor a manual send types a key there.
    qint64 from = d.fake.now();
    QVERIFY(!send(QStringLiteral("第二条")));
    QVERIFY(!send(QStringLiteral("手动"), true));
    QCOMPARE(keysAfter(chat, from), QStringList());
    QCOMPARE(SendLeftover::withheldMessage(w),
             QCoreApplication::translate("SendLeftover", "未发送：无法读取「%1」的输入框，在你确认或在此自己发出消息之前不会在此输入").arg(name));
    QVERIFY(SendLeftover::unreadable(w));
    // Confirmed for the turns: the next turn goes without the read before
    // its paste, and reads back what arrived before its Enter.
    SendLeftover::confirmUnreadable(w, true);
    from = d.fake.now();
    QVERIFY(send(QStringLiteral("第三条")));
    QCOMPARE(d.messages(), QStringList{QStringLiteral("text:第三条")});
    const QStringList confirmedKeys = keysAfter(chat, from);
    const qsizetype pasted = confirmedKeys.indexOf(QStringLiteral("Ctrl+V"));
    QVERIFY2(pasted >= 0 && !confirmedKeys.mid(0, pasted).contains(QStringLiteral("Ctrl+C"))
                 && confirmedKeys.mid(pasted).contains(QStringLiteral("Ctrl+C")),
             qPrintable(confirmedKeys.join(QLatin1Char(' '))));
    // Once: the turn after reads again.
    from = d.fake.now();
    send(QStringLiteral("第四条"));
    QVERIFY(keysAfter(chat, from).contains(QStringLiteral("Ctrl+C")));
}

void typeText(FakePlatform &fake, const QString &text);

// An auto-reply turn of "您好" into an input that copies in the given way
// ("copies", "copies nothing": it swallows Ctrl+C, "copies late": 400 ms
// after the Ctrl+C, later than the read waits), holding draft, in a client
// the program knows nothing of yet. No copy is not an empty input: a probe
// typed at the caret and read again tells an empty input (the reply goes,
// no question) from one that does not copy or copies late, where the turn
// holds before any paste and the user's draft stays as it was.
template<class Sender>
void runCopyRow(desk::Client client)
{
    QFETCH(QString, copies);
    QFETCH(QString, draft);
    QFETCH(bool, sent);
    QFETCH(bool, unreadable);
    SenderDesk<Sender> d(client);
    AutoSendScope scope(true);
    FakeChatInput &chat = *d.client.chat;
    const WindowId w = d.client.window;
    if (copies == QLatin1String("copies nothing"))
        chat.setCopiesNothing(true);
    else if (copies == QLatin1String("copies late"))
        chat.setCopyDelay(400);
    typeText(d.fake, draft);
    d.fake.advance(2000);
    SendLeftover::beginTurn(w, QString());
    QVERIFY(d.sender.sendScript(reply(QStringLiteral("您好")), w));
    QVERIFY(d.run());
    SendLeftover::endTurn(w);
    QCOMPARE(d.succeeded(), sent);
    QCOMPARE(d.messages(), sent ? QStringList{QStringLiteral("text:您好")} : QStringList());
    QCOMPARE(SendLeftover::unreadable(w), unreadable);
    if (sent) {
        // A client seen for the first time: its empty input copies nothing,
        // and the probe tells it empty - no question, and nothing of the
        // probe's left.
        QVERIFY(SendLeftover::holdMessage(w).isEmpty());
        QCOMPARE(chat.draftText(), QString());
        return;
    }
    // Nothing pasted behind what may be the user's draft: the input is as
    // the user left it, and no unsent reply is said to be there.
    QCOMPARE(d.pastes(), 0);
    QCOMPARE(chat.draftText(), draft);
    QVERIFY(!SendLeftover::hasLeftover(w));
    QVERIFY(!SendLeftover::holdMessage(w).isEmpty());
    if (unreadable)
        QCOMPARE(AutoReplyManager::unreadableReason(w), AutoReplyManager::tr("无法读取输入框，确认后才会回复"));
    // Held: the next turn types nothing there.
    const qint64 from = d.fake.now();
    d.completions.clear();
    SendLeftover::beginTurn(w, QString());
    QVERIFY(d.sender.sendScript(reply(QStringLiteral("第二条")), w));
    QVERIFY(d.run());
    SendLeftover::endTurn(w);
    QVERIFY(d.failedOnce());
    QVERIFY(d.messages().isEmpty());
    QCOMPARE(d.pastes(), 0);
    if (unreadable)
        QCOMPARE(keysAfter(chat, from), QStringList());
    QCOMPARE(chat.draftText(), draft);
}

// The user empties the input in front by hand: Ctrl+A, BackSpace.
void userEmptiesTheInput(FakePlatform &fake)
{
    fake.holdKey(0x11, true);
    fake.typeKey('A', true);
    fake.typeKey('A', false);
    fake.holdKey(0x11, false);
    fake.typeKey(0x08, true);
    fake.typeKey(0x08, false);
}

// The user types letters and spaces into the input in front; a line break
// with Shift+Enter.
void typeText(FakePlatform &fake, const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            fake.holdKey(0x10, true);
            fake.typeKey(0x0D, true);
            fake.typeKey(0x0D, false);
            fake.holdKey(0x10, false);
            continue;
        }
        const quint32 vk = c == QLatin1Char(' ') ? 0x20 : quint32(c.toUpper().unicode());
        fake.typeKey(vk, true);
        fake.typeKey(vk, false);
    }
}

// One row of manualSendsIntoTwoChatsOfOneWindow with client's own sender
// and its own main window's title.
template<class Sender>
void runTwoChatsRow(desk::Client client)
{
    QFETCH(QString, inB);
    QFETCH(bool, clickStops);
    SenderDesk<Sender> d(client);
    AutoSendScope scope(true);
    FakeChatInput &chat = *d.client.chat;
    const WindowId w = d.client.window;
    QVERIFY(WindowManager::chatNamedInTitle(w).isEmpty());
    auto sentTo = [&](const QString &conversation) { return messagesOf(chat, conversation); };
    const WinRect frame = *d.fake.windows().windowRect(w);
    auto rowOf = [&](const QString &conversation) {  // where the chat's row is in the list
        return QPoint(frame.left + 100, frame.top + (conversation == QLatin1String("A") ? 200 : 300));
    };
    auto open = [&](const QString &conversation) {  // a click on the chat's row
        d.fake.userClick(rowOf(conversation));
        chat.setConversation(conversation);
        d.fake.advance(500);
    };
    // A manual send stopped after its paste: by another program taking the
    // keyboard, or by the user's click on the other chat's row.
    auto leave = [&](const QString &text, const QString &other) {
        d.completions.clear();
        const int pastes = d.pastes(w);
        if (!d.sender.sendScript(reply(text), w) || !d.fake.runUntil([&] { return d.pastes(w) > pastes; }, 10000))
            return false;
        if (clickStops)
            open(other);
        else
            d.fake.holdKeyboardElsewhere(true);
        const bool ran = d.run();
        d.fake.holdKeyboardElsewhere(false);
        return ran && !d.succeeded();
    };
    const QString left = QStringLiteral("下单后48小时内发货");
    open(QStringLiteral("A"));
    d.fake.advance(2000);
    QVERIFY(leave(left, QStringLiteral("B")));
    QCOMPARE(chat.draft(QStringLiteral("A")).size(), 1);
    QCOMPARE(chat.draft(QStringLiteral("A")).first().text, left);

    if (!clickStops)
        open(QStringLiteral("B"));
    const QString leftInB = QStringLiteral("您好，欢迎光临本店");
    if (inB == QLatin1String("enter")) {
        typeText(d.fake, QStringLiteral("hi"));
        d.fake.typeKey(0x0D, true);
        d.fake.typeKey(0x0D, false);
        QCOMPARE(sentTo(QStringLiteral("B")), QStringList{QStringLiteral("text:hi")});
    } else if (inB == QLatin1String("send over draft")) {
        typeText(d.fake, QStringLiteral("hi"));
        d.fake.advance(2000);
        QVERIFY(sendOnce(d, w, QStringLiteral("您好"), std::nullopt));
        QCOMPARE(sentTo(QStringLiteral("B")), QStringList{QStringLiteral("text:hi您好")});
    } else if (inB == QLatin1String("confirmed")) {
        chat.setCopiesOwnForm(true);
        QVERIFY(!sendOnce(d, w, QStringLiteral("您好"), std::nullopt));
        QVERIFY(SendLeftover::unreadable(w));
        SendLeftover::confirmUnreadable(w, false);
        QVERIFY(sendOnce(d, w, QStringLiteral("您好"), std::nullopt));
        QCOMPARE(sentTo(QStringLiteral("B")), QStringList{QStringLiteral("text:您好")});
        QVERIFY(!SendLeftover::uncheckedMessage(w).isEmpty());  // the user is told its arrival is not known
        chat.setCopiesOwnForm(false);
    } else {  // a manual send into B stopped after its paste too
        d.fake.advance(2000);
        QVERIFY(leave(leftInB, QStringLiteral("A")));
        QCOMPARE(chat.draft(QStringLiteral("B")).first().text, leftInB);
        QVERIFY(sentTo(QStringLiteral("B")).isEmpty());
    }
    QVERIFY(SendLeftover::hasLeftover(w));

    // Back in A (B's own leftover stopped there with the click on A's row):
    // the program's own untouched text goes without a question, and the
    // reply goes alone.
    if (inB != QLatin1String("leftover") || !clickStops)
        open(QStringLiteral("A"));
    d.fake.advance(2000);
    QVERIFY2(sendOnce(d, w, QStringLiteral("第二条"), std::nullopt), qPrintable(SendLeftover::withheldMessage(w)));
    QCOMPARE(sentTo(QStringLiteral("A")), QStringList{QStringLiteral("text:第二条")});
    QVERIFY(chat.draft(QStringLiteral("A")).isEmpty());
    QVERIFY(!SendLeftover::asks(w));
    if (inB == QLatin1String("leftover")) {
        // B's leftover is still known for the program's own there.
        open(QStringLiteral("B"));
        d.fake.advance(2000);
        QVERIFY2(sendOnce(d, w, QStringLiteral("第三条"), std::nullopt), qPrintable(SendLeftover::withheldMessage(w)));
        QCOMPARE(sentTo(QStringLiteral("B")), QStringList{QStringLiteral("text:第三条")});
        QVERIFY(chat.draft(QStringLiteral("B")).isEmpty());
    }
    QVERIFY(!SendLeftover::hasLeftover(w));
}

// One row of lateCopyLeavesTheClipboard with a sender of client.
template<class Sender>
void runLateCopyRow(desk::Client client)
{
    QFETCH(QString, when);
    QFETCH(int, copyDelay);
    SenderDesk<Sender> d(client);
    AutoSendScope scope(true);
    FakeChatInput &chat = *d.client.chat;
    const WindowId w = d.client.window;
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto startTurn = [&](const QString &text) {
        d.completions.clear();
        SendLeftover::beginTurn(w, QString());
        return d.sender.sendScript(reply(text), w);
    };
    const bool busy = when == QLatin1String("before the client reads the paste");
    const bool withheldRead = when != QLatin1String("before the paste") && !busy;
    if (busy)
        chat.setPasteReadDelay(100);  // it reads the paste after the late copy came
    if (withheldRead) {
        // A turn stopped after its paste: its leftover stays in the input.
        QVERIFY(startTurn(QStringLiteral("第一条")));
        QVERIFY(d.fake.runUntil([&] { return d.pastes() == 1; }, 10000));
        d.fake.holdKeyboardElsewhere(true);
        QVERIFY(d.run());
        d.fake.holdKeyboardElsewhere(false);
        SendLeftover::endTurn(w);
        QCOMPARE(chat.draftText(), QStringLiteral("第一条"));
    } else {
        typeText(d.fake, QStringLiteral("my draft"));
    }
    const QString draft = chat.draftText();
    d.fake.advance(2000);
    d.fake.copyFrom(d.other, QStringLiteral("the user's clipboard"));
    chat.setCopyDelay(copyDelay);
    const int pastes = d.pastes();
    const qint64 from = d.fake.now();
    // The late copy: the chat's copy event after the turn's read ended.
    auto lateCopied = [&] {
        for (const ChatEvent &e : chat.events()) {
            if (e.ms > from && e.event == QLatin1String("copy"))
                return true;
        }
        return false;
    };
    QVERIFY(startTurn(QStringLiteral("您好")));
    // A late read holds the turn before anything of its own is written for
    // its paste: the user's clipboard is what it comes back to.
    QString expected = QStringLiteral("the user's clipboard");
    if (when == QLatin1String("user copies before")) {
        QVERIFY(d.fake.runUntil([&] { return !d.completions.isEmpty(); }, 10000));
        QVERIFY(!lateCopied());
        expected = QStringLiteral("copied meanwhile");
        d.fake.copyFrom(d.other, expected);
    } else if (when == QLatin1String("user types before")) {
        // The copy may be the user's now: it is not taken back.
        QVERIFY(d.fake.runUntil([&] { return !d.completions.isEmpty(); }, 10000));
        QVERIFY(!lateCopied());
        d.fake.typeKey('B', true);
        d.fake.typeKey('B', false);
        expected = draft + QStringLiteral("1");  // the probe's read copied late too
    } else if (when == QLatin1String("user copies after")) {
        QVERIFY(d.fake.runUntil(lateCopied, 10000));
        d.fake.advance(100);
        expected = QStringLiteral("copied after it");
        d.fake.copyFrom(d.other, expected);
    }
    QVERIFY(d.run());
    SendLeftover::endTurn(w);
    QVERIFY2(lateCopied(), qPrintable(chat.eventLines().join(QLatin1Char('\n'))));
    QVERIFY(d.failedOnce());
    QCOMPARE(clipboard->text(), expected);
    // No paste went in, a busy client's neither: the input is as the user
    // left it, the probe taken back.
    QVERIFY2(d.pastes() == pastes, qPrintable(chat.eventLines().join(QLatin1Char('\n'))));
    const QString typed = when == QLatin1String("user types before") ? QStringLiteral("b") : QString();
    QCOMPARE(chat.draftText(), draft + typed);
    QVERIFY(d.messages().isEmpty());
    if (withheldRead) {
        QVERIFY(SendLeftover::unreadable(w));
    } else {
        // Held over the user's draft, which the two reads of it found alike;
        // the copies that came late are no evidence of copying on time.
        QVERIFY(!SendLeftover::holdMessage(w).isEmpty());
        QVERIFY(LeftoverBook::current().clientCopies(w) != LeftoverBook::Copies::OnTime);
    }
}

// The focus on the conversation's message log instead of its input, for as
// long as it lives: the keys reach the log (a draft of its own on the fake
// client, apart from the input's: a paste there goes nowhere the customer
// sees) and each Ctrl+C copies what the log shows, on the loop's next turn.
class LogFocus
{
public:
    // notFirst: the first Ctrl+C copies nothing.
    LogFocus(FakePlatform &fake, FakeChatInput &chat, const QString &shown, bool notFirst = false)
        : m_fake(fake)
        , m_chat(chat)
        , m_input(chat.conversation())
    {
        chat.setConversation(QStringLiteral("(message log)"));
        chat.setCopiesNothing(true);
        auto copies = std::make_shared<int>(0);
        fake.onOperation(QStringLiteral("SendInput"), [shown, notFirst, copies](const JournalEntry &e) {
            bool copy = false;
            for (const QString &key : e.args.split(QLatin1Char(' ')))
                copy = copy || key == QLatin1String("+C") || key.startsWith(QLatin1String("+C["));
            if (!copy || (notFirst && ++*copies == 1))
                return;
            QMetaObject::invokeMethod(
                qApp,
                [shown] {
                    auto *data = new QMimeData;
                    data->setText(shown);
                    QGuiApplication::clipboard()->setMimeData(data);
                },
                Qt::QueuedConnection);
        });
    }
    ~LogFocus()
    {
        m_fake.onOperation(QString(), {});
        m_chat.setCopiesNothing(false);
        m_chat.setConversation(m_input);
    }

private:
    FakePlatform &m_fake;
    FakeChatInput &m_chat;
    QString m_input;
};

} // namespace

class TestWorkbenchSenders : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    Material m;
    QString pngAttachment;

    Script shape(const QString &name) const
    {
        if (name == QLatin1String("png attachment")) {
            Script s = m.script(QStringLiteral("attachment"));
            s.attachmentFile = pngAttachment;
            return s;
        }
        // A media segment first, then text only.
        if (name == QLatin1String("picture then text")) {
            Script s;
            s.plainContent = QStringLiteral("看图#分段#好的");
            s.appendTextBlock(QStringLiteral("看图"));
            s.appendImageBlock(m.small1);
            s.appendTextBlock(QStringLiteral("#分段#好的"));
            return s;
        }
        return m.script(name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m.prepare(52, QStringLiteral("workbench")));
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        pngAttachment = storeAttachment(QStringLiteral("截图.PNG"), png);
        QVERIFY(!pngAttachment.isEmpty());
    }

    // Qianniu: 50 ms to the first step; Ctrl+V 50 ms into a text step, the
    // next step 100 ms after it; a picture pasted 80 ms into its step and
    // 500 ms of rest; Enter 150 ms into its step (1550 after a segment with
    // media); the file pasted 120 ms into its step and 400 ms of rest; the
    // delay table between steps.
    void qianniu_data()
    {
        addKeyColumns();
        QTest::newRow("text, auto-send") << "text" << true << QStringList{"100 Ctrl+V", "450 Enter"}
                                         << QStringList{"text:您好"} << QStringList{} << 450;
        QTest::newRow("text") << "text" << false << QStringList{"100 Ctrl+V"} << QStringList{} << QStringList{"text:您好"}
                              << 200;
        QTest::newRow("text and pictures, auto-send")
            << "text+images" << true << QStringList{"100 Ctrl+V", "480 Ctrl+V", "1180 Shift+Enter", "1560 Ctrl+V", "2710 Enter"}
            << QStringList{"text:您好\\n + image:8x8 + text:\\n + image:10x6"} << QStringList{} << 2710;
        QTest::newRow("segments") << "segments" << false
                                  << QStringList{"150 Ctrl+V", "500 Enter", "850 Ctrl+V", "1230 Ctrl+V", "2380 Enter", "2730 Ctrl+V"}
                                  << QStringList{"text:甲", "text:乙\\n + image:8x8"} << QStringList{"text:丙"} << 3130;
        QTest::newRow("segments, auto-send: the Enter after the picture segment waits 1500 ms")
            << "segments" << true
            << QStringList{"150 Ctrl+V", "500 Enter", "850 Ctrl+V", "1230 Ctrl+V", "2380 Enter", "2730 Ctrl+V", "4480 Enter"}
            << QStringList{"text:甲", "text:乙\\n + image:8x8", "text:丙"} << QStringList{} << 4780;
        QTest::newRow("attachment, auto-send") << "attachment" << true
                                               << QStringList{"100 Ctrl+V", "450 Enter", "870 Ctrl+V", "1920 Enter"}
                                               << QStringList{"text:请查收", "file:报价单.pdf"} << QStringList{} << 1920;
        QTest::newRow("attachment") << "attachment" << false << QStringList{"100 Ctrl+V", "520 Ctrl+V"} << QStringList{}
                                    << QStringList{"text:请查收", "file:报价单.pdf"} << 920;
    }
    void qianniu() { runKeyRow<QianniuSender>(desk::Client::Qianniu, [this](const QString &s) { return shape(s); }); }

    // 1688 takes its steps from the content items in display order: a text
    // run before a picture gets a line break, a text after a picture none,
    // adjacent pictures a Shift+Enter between them, a missing picture no step.
    void alibaba1688Queue_data()
    {
        QTest::addColumn<QStringList>("items");  // "t:<text>" or "i:<picture>" ("missing" names no file)
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("two texts and a picture") << QStringList{"t:甲", "t:乙", "i:1"} << QStringList{"T:甲乙\n", "I"};
        QTest::newRow("picture then text") << QStringList{"i:1", "t:好"} << QStringList{"I", "T:好"};
        QTest::newRow("a missing picture between two") << QStringList{"i:1", "i:missing", "i:2"}
                                                       << QStringList{"I", "T:\n", "I"};
    }
    void alibaba1688Queue()
    {
        QFETCH(QStringList, items);
        QFETCH(QStringList, steps);
        AutoSendScope scope(false);
        ClipboardManager clipboard;
        WindowManager windows;
        Alibaba1688Sender sender(&clipboard, &windows);
        QJsonArray array;
        for (const QString &item : items) {
            const bool text = item.startsWith(QLatin1String("t:"));
            QString value = item.mid(2);
            if (!text)
                value = value == QLatin1String("1") ? m.small1
                    : value == QLatin1String("2")   ? m.small2
                                                    : QStringLiteral("0123456789abcdef0123456789abcdef.png");
            array.append(QJsonObject{{"type", text ? 1 : 2}, {"value", value}});
        }
        Script s;
        s.jsonData = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
        s.imageFiles = m.small1;  // not used when content items exist
        QStringList seen;
        for (const ChatSendItem &step : sender.createSendQueue(s))
            seen << (step.type == SendItemText ? QStringLiteral("T:") + step.text : QStringLiteral("I"));
        QCOMPARE(seen, steps);
    }

    // Pinduoduo: 100 ms to the first step; pictures as files pasted 100 ms
    // into their step; an attachment only when it is a picture (any letter
    // case of the ending), as a CF_HDROP block; Enter 150 ms into its step.
    void pinduoduo_data()
    {
        addKeyColumns();
        QTest::newRow("text, auto-send") << "text" << true << QStringList{"150 Ctrl+V", "450 Enter"}
                                         << QStringList{"text:您好"} << QStringList{} << 450;
        QTest::newRow("text and pictures, auto-send")
            << "text+images" << true << QStringList{"150 Ctrl+V", "430 Ctrl+V", "1030 Shift+Enter", "1310 Ctrl+V", "2460 Enter"}
            << QStringList{"text:您好\\n + image:8x8 + text:\\n + image:10x6"}
            << QStringList{} << 2460;
        QTest::newRow("a document attachment is left out") << "attachment" << true << QStringList{"150 Ctrl+V", "450 Enter"}
                                                           << QStringList{"text:请查收"} << QStringList{} << 450;
        QTest::newRow("a picture attachment, auto-send")
            << "png attachment" << true << QStringList{"150 Ctrl+V", "450 Enter", "650 Ctrl+V", "1800 Enter"}
            << QStringList{"text:请查收", "image:4x4"} << QStringList{} << 1800;
        QTest::newRow("picture segment first: its next Enter waits 3000 ms")
            << "picture then text" << true
            << QStringList{"150 Ctrl+V", "430 Ctrl+V", "1580 Enter", "1930 Ctrl+V", "5130 Enter"}
            << QStringList{"text:看图\\n + image:8x8", "text:好的"} << QStringList{} << 5430;
    }
    void pinduoduo()
    {
        runKeyRow<PinduoduoSender>(desk::Client::Pinduoduo, [this](const QString &s) { return shape(s); });
    }

    // Agiso: as Pinduoduo without attachments (300 ms from a picture to
    // Enter); under auto-send an Enter alone for a script with nothing else.
    void agiso_data()
    {
        addKeyColumns();
        QTest::newRow("text and pictures, auto-send")
            << "text+images" << true << QStringList{"150 Ctrl+V", "430 Ctrl+V", "1030 Shift+Enter", "1310 Ctrl+V", "2260 Enter"}
            << QStringList{"text:您好\\n + image:8x8 + text:\\n + image:10x6"}
            << QStringList{} << 2260;
        QTest::newRow("attachment is never sent") << "attachment" << false << QStringList{"150 Ctrl+V"} << QStringList{}
                                                  << QStringList{"text:请查收"} << 250;
        QTest::newRow("nothing to send, auto-send: Enter alone") << "empty" << true << QStringList{"250 Enter"}
                                                                 << QStringList{} << QStringList{} << 250;
    }
    void agiso() { runKeyRow<AgisoPddSender>(desk::Client::Pinduoduo, [this](const QString &s) { return shape(s); }); }

    // The one-send override goes back to off when a send ends and when one is refused.
    void agisoClearsForceAutoSend()
    {
        SenderDesk<AgisoPddSender> d(desk::Client::Pinduoduo);
        AutoSendScope scope(false);
        d.sender.forceAutoSend = true;
        QVERIFY(d.sender.sendScript(shape(QStringLiteral("text")), d.client.window));
        QVERIFY(d.run());
        QVERIFY(d.succeeded());
        QCOMPARE(d.messages(), QStringList{"text:您好"});
        QVERIFY(!d.sender.forceAutoSend);
        d.sender.forceAutoSend = true;
        QVERIFY(!d.sender.sendScript(shape(QStringLiteral("text")), 0));
        QVERIFY(!d.sender.forceAutoSend);
    }

    // Jingdong: 150 ms to the first step; a text pasted 50 ms into its step,
    // the next one 50 ms later; pictures and files as files; an Enter right
    // after a picture or file waits 3000 ms.
    void jingdong_data()
    {
        addKeyColumns();
        QTest::newRow("text, auto-send") << "text" << true << QStringList{"200 Ctrl+V", "450 Enter"}
                                         << QStringList{"text:您好"} << QStringList{} << 450;
        QTest::newRow("text and pictures, auto-send")
            << "text+images" << true << QStringList{"200 Ctrl+V", "410 Ctrl+V", "560 Shift+Enter", "770 Ctrl+V", "4170 Enter"}
            << QStringList{"text:您好\\n + image:8x8 + text:\\n + image:10x6"}
            << QStringList{} << 4170;
        QTest::newRow("attachment only") << "attachment only" << false << QStringList{"270 Ctrl+V"} << QStringList{}
                                         << QStringList{"file:报价单.pdf"} << 670;
        QTest::newRow("attachment only, auto-send") << "attachment only" << true << QStringList{"270 Ctrl+V", "4020 Enter"}
                                                    << QStringList{"file:报价单.pdf"} << QStringList{} << 4020;
    }
    void jingdong() { runKeyRow<JingdongSender>(desk::Client::Qianniu, [this](const QString &s) { return shape(s); }); }

    // A script with nothing to send is refused: false and no signal.
    void jingdongRefusesAnEmptyScript()
    {
        SenderDesk<JingdongSender> d(desk::Client::Qianniu);
        AutoSendScope scope(true);
        QVERIFY(!d.sender.sendScript(shape(QStringLiteral("empty")), d.client.window));
        Script blank;
        blank.plainContent = QStringLiteral("#分段#  #分段#");
        QVERIFY(!d.sender.sendScript(blank, d.client.window));
        d.fake.advance(3000);
        QVERIFY(d.completions.isEmpty());
        QCOMPARE(keys(d), QStringList{});
    }

    // Owned as auto-reply owns them (a sender under a handler under the
    // manager), each sender delivers the whole script as one message.
    void deliversUnderAnOwnerChain_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::newRow("Qianniu") << "qianniu";
        QTest::newRow("Pinduoduo") << "pinduoduo";
        QTest::newRow("Agiso") << "agiso";
        QTest::newRow("Jingdong") << "jingdong";
        QTest::newRow("1688") << "1688";
        QTest::newRow("Kwaishop") << "kwaishop";
    }
    void deliversUnderAnOwnerChain()
    {
        QFETCH(QString, sender);
        FakePlatform fake;
        ScopedPlatform use(fake);
        const bool kwaishop = sender == QLatin1String("kwaishop");
        const desk::ChatClient client = desk::addClient(fake, kwaishop ? desk::Client::Feige : desk::Client::Qianniu);
        fake.setForeground(client.window);
        ClipboardManager clipboard;
        WindowManager windows;
        QObject manager;
        QObject handler(&manager);
        ChatSenderFrame *s = nullptr;
        if (sender == QLatin1String("qianniu"))
            s = new QianniuSender(&clipboard, &windows, &handler);
        else if (sender == QLatin1String("pinduoduo"))
            s = new PinduoduoSender(&clipboard, &windows, &handler);
        else if (sender == QLatin1String("agiso"))
            s = new AgisoPddSender(&clipboard, &windows, &handler);
        else if (sender == QLatin1String("jingdong"))
            s = new JingdongSender(&clipboard, &windows, &handler);
        else if (sender == QLatin1String("1688"))
            s = new Alibaba1688Sender(&clipboard, &windows, &handler);
        else
            s = new KwaishopMiolanSender(&clipboard, &windows, &handler);
        QSignalSpy done(s, &ChatSenderFrame::sendCompleted);
        AutoSendScope scope(true);
        QVERIFY(s->sendScript(m.script(kwaishop ? QStringLiteral("text") : QStringLiteral("text+images")),
                              client.window));
        QVERIFY(fake.runUntil([&done] { return !done.isEmpty(); }, 20000));
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(client.chat->messages().size(), 1);
    }

    void faults_data()
    {
        addWorkbenchFaultColumns();
        QTest::newRow("Qianniu: busy clipboard") << "text" << "busy clipboard" << 0 << 0;
        QTest::newRow("Qianniu: window gone before Enter") << "text" << "window gone" << 250 << 1;
        QTest::newRow("Qianniu: taken away before the picture") << "text+images" << "taken away" << 300 << 1;
        QTest::newRow("Qianniu: busy clipboard for the attachment") << "attachment only" << "busy clipboard" << 0 << 0;
        QTest::newRow("Pinduoduo: window gone before a picture") << "text+images" << "window gone" << 300 << 1;
        QTest::newRow("Pinduoduo: drag gate held before Enter") << "text" << "gate held" << 250 << 1;
        QTest::newRow("Agiso: taken away before Enter") << "text" << "taken away" << 250 << 1;
        QTest::newRow("Jingdong: busy clipboard for the attachment") << "attachment only" << "busy clipboard" << 0 << 0;
        QTest::newRow("Jingdong: window gone during the long Enter wait")
            << "text+images" << "window gone" << 2000 << 3;
        QTest::newRow("1688: gate held before the text") << "text" << "gate held" << 60 << 0;
        // A reply with pictures; the user clicks away after the text went in.
        QTest::newRow("Pinduoduo: user clicks another program") << "text+images" << "user away" << 300 << 1;
        QTest::newRow("Qianniu: user clicks another program") << "text+images" << "user away" << 300 << 1;
        QTest::newRow("Jingdong: user clicks the program's own window") << "text+images" << "user in own window" << 300 << 1;
    }
    void faults()
    {
        QFETCH(QString, shape);
        Q_UNUSED(shape)
        const QString sender = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(':'), 0, 0);
        auto script = [this](const QString &s) { return this->shape(s); };
        if (sender == QLatin1String("Qianniu"))
            runWorkbenchFault<QianniuSender>(desk::Client::Qianniu, script);
        else if (sender == QLatin1String("Pinduoduo"))
            runWorkbenchFault<PinduoduoSender>(desk::Client::Pinduoduo, script);
        else if (sender == QLatin1String("Agiso"))
            runWorkbenchFault<AgisoPddSender>(desk::Client::Pinduoduo, script);
        else if (sender == QLatin1String("Jingdong"))
            runWorkbenchFault<JingdongSender>(desk::Client::Qianniu, script);
        else
            runWorkbenchFault<Alibaba1688Sender>(desk::Client::Qianniu, script);
    }

    // An interrupted send's paste is never sent by the next send into that
    // input: removed first when nobody typed since, else the next reply is
    // withheld - also where the user wrote inside it or deleted a character
    // of it (the merchant, chat-client and browser-page senders alike).
    void leftoverOfAnInterruptedSend_data()
    {
        QTest::addColumn<int>("stopAfter");
        QTest::addColumn<QString>("edit");  // the user's edit of the leftover: words after it, inside it, deleted
        QTest::newRow("Pinduoduo: text") << 1 << QString();
        QTest::newRow("Pinduoduo: text and a picture") << 2 << QString();
        QTest::newRow("Pinduoduo: the user typed in between") << 1 << QStringLiteral("after");
        QTest::newRow("Pinduoduo: the user wrote inside it") << 1 << QStringLiteral("inside");
        QTest::newRow("Pinduoduo: the user deleted inside it") << 1 << QStringLiteral("deleted");
        QTest::newRow("WeChat: text and a picture") << 2 << QString();
        QTest::newRow("WeChat: the user wrote inside it") << 1 << QStringLiteral("inside");
        QTest::newRow("WeChat: the user typed in between, the caret back before the picture")
            << 2 << QStringLiteral("after, back before the picture");
        QTest::newRow("Chromium: text") << 1 << QString();
        QTest::newRow("Chromium: the user typed in between") << 1 << QStringLiteral("after");
        QTest::newRow("Chromium: the user deleted inside it") << 1 << QStringLiteral("deleted");
    }
    void leftoverOfAnInterruptedSend()
    {
        const QString sender = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(':'), 0, 0);
        QFETCH(QString, edit);
        // An edit inside the text: a reply long enough to hold one.
        const Script script = edit == QLatin1String("inside") || edit == QLatin1String("deleted")
            ? reply(QStringLiteral("下单后48小时内发货，节假日顺延"))
            : shape(QStringLiteral("text+images"));
        if (sender == QLatin1String("Pinduoduo"))
            runLeftoverRow<PinduoduoSender>(desk::Client::Pinduoduo, script);
        else if (sender == QLatin1String("WeChat"))
            runLeftoverRow<WeChatSender>(desk::Client::WeChat, script);
        else
            runLeftoverRow<ChromiumSender>(desk::Client::Chrome, script);
    }

    // WeChat keeps one draft per conversation, and auto-reply switches
    // conversations with its own clicks. A reply left unsent in chat A
    // (the keyboard taken after its paste, the user never touching it):
    //  - the turn for chat B, where the user's own draft waits, deletes
    //    nothing and types nothing: it holds, and keeps holding;
    //  - A's next turn removes exactly A's leftover, also with the caret
    //    moved into it, and sends its reply alone;
    //  - a turn withheld because the user added to the leftover keeps the
    //    record: once the user takes the addition back, the next turn
    //    removes the leftover and the customer gets one copy;
    //  - once the user empties B's input, B's turn goes through;
    //  - a restart of the program keeps a leftover whose window still exists.
    void leftoverBelongsToItsConversation()
    {
        SenderDesk<WeChatSender> d(desk::Client::WeChat);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        // One auto-reply turn into a conversation; true when it sent.
        auto turn = [&](const QString &conversation, const QString &text, bool stopAfterPaste = false) {
            chat.setConversation(conversation);
            return sendOnce(d, w, text, conversation, stopAfterPaste);
        };
        auto sentTo = [&](const QString &conversation) { return messagesOf(chat, conversation); };

        chat.setConversation(QStringLiteral("B"));
        typeText(d.fake, QStringLiteral("please hold on"));
        d.fake.advance(2000);
        QVERIFY(!turn(QStringLiteral("A"), QStringLiteral("下单后48小时内发货"), true));
        QCOMPARE(chat.draftText(), QStringLiteral("下单后48小时内发货"));

        QVERIFY(!turn(QStringLiteral("B"), QStringLiteral("您好")));
        QCOMPARE(chat.draftText(), QStringLiteral("please hold on"));
        QVERIFY(sentTo(QStringLiteral("B")).isEmpty());
        const QString heldInB = SendLeftover::holdMessage(w);
        QVERIFY(!heldInB.isEmpty());
        QVERIFY(!turn(QStringLiteral("B"), QStringLiteral("您好")));
        QCOMPARE(chat.draftText(), QStringLiteral("please hold on"));

        chat.setConversation(QStringLiteral("A"));
        chat.setCaret(3);  // a click into the text moved the caret
        QVERIFY(turn(QStringLiteral("A"), QStringLiteral("第二条")));
        QCOMPARE(sentTo(QStringLiteral("A")), QStringList{QStringLiteral("text:第二条")});
        // B's hold is B's: A's reply going through ends none of it.
        QCOMPARE(SendLeftover::holdMessage(w), heldInB);

        QVERIFY(!turn(QStringLiteral("A"), QStringLiteral("第三条"), true));
        d.fake.setForeground(w);
        typeText(d.fake, QStringLiteral("x"));
        QVERIFY(!turn(QStringLiteral("A"), QStringLiteral("第四条")));
        QCOMPARE(chat.draftText(), QStringLiteral("第三条x"));
        d.fake.typeKey(0x08, true);  // the user takes the x back
        d.fake.typeKey(0x08, false);
        // The user's keys reached that input since: its text may be theirs
        // now. The turn asks, and removes it on the user's word only.
        QVERIFY(!turn(QStringLiteral("A"), QStringLiteral("第五条")));
        QCOMPARE(chat.draftText(), QStringLiteral("第三条"));
        QVERIFY(SendLeftover::unsure(w));
        QCOMPARE(AutoReplyManager::unreadableReason(w), AutoReplyManager::tr("输入框里的内容和未发出的回复相同，确认后删除再回复"));
        SendLeftover::confirmUnreadable(w, true);
        QVERIFY(turn(QStringLiteral("A"), QStringLiteral("第五条")));
        QCOMPARE(sentTo(QStringLiteral("A")), (QStringList{QStringLiteral("text:第二条"), QStringLiteral("text:第五条")}));

        chat.setConversation(QStringLiteral("B"));
        chat.setCaret(100);
        for (int i = 0; i < 14; ++i) {
            d.fake.typeKey(0x08, true);
            d.fake.typeKey(0x08, false);
        }
        QVERIFY(chat.draft().isEmpty());
        QVERIFY(turn(QStringLiteral("B"), QStringLiteral("您好")));
        QCOMPARE(sentTo(QStringLiteral("B")), QStringList{QStringLiteral("text:您好")});

        QVERIFY(!turn(QStringLiteral("B"), QStringLiteral("重启前"), true));
        SendLeftover::reload();  // as a program start finds the data folder
        QVERIFY(SendLeftover::hasLeftover(w));
        // A record of an earlier run: its text may be the user's now. Asked,
        // and removed on the user's word.
        QVERIFY(!turn(QStringLiteral("B"), QStringLiteral("重启后")));
        QCOMPARE(chat.draftText(), QStringLiteral("重启前"));
        QVERIFY(SendLeftover::unsure(w));
        SendLeftover::confirmUnreadable(w, true);
        QVERIFY(turn(QStringLiteral("B"), QStringLiteral("重启后")));
        QCOMPARE(sentTo(QStringLiteral("B")), (QStringList{QStringLiteral("text:您好"), QStringLiteral("text:重启后")}));
    }

    // Manual sends name no conversation: their record belongs to the
    // window's input and lives as long as its text is there. A send of
    // "ok thanks a lot" stops after its paste, twice (one record, not two);
    // then the user sends it with their own Enter, deletes it, or writes over
    // it. The user's next words in that input - "ok", a part of the old
    // reply, or exactly the old reply again - are theirs: the next manual
    // send pastes behind them, deletes nothing and withholds nothing.
    void recordLivesAsLongAsItsText_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("draft");
        QTest::newRow("sent with the user's Enter, then a part of it") << QStringLiteral("enter") << QStringLiteral("ok");
        QTest::newRow("sent with the user's Enter, then all of it again")
            << QStringLiteral("enter") << QStringLiteral("ok thanks a lot");
        QTest::newRow("sent with the user's Enter, an Enter in another window, then all of it again")
            << QStringLiteral("enter, elsewhere") << QStringLiteral("ok thanks a lot");
        QTest::newRow("deleted by the user, then a part of it") << QStringLiteral("delete") << QStringLiteral("ok");
        QTest::newRow("written over by the user") << QStringLiteral("write over") << QStringLiteral("ok");
    }
    void recordLivesAsLongAsItsText()
    {
        QFETCH(QString, user);
        QFETCH(QString, draft);
        SenderDesk<PinduoduoSender> d(desk::Client::Pinduoduo);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        const QString old = QStringLiteral("ok thanks a lot");
        for (int i = 0; i < 2; ++i) {  // stopped after its paste, twice
            d.completions.clear();
            const int pastes = d.pastes();
            QVERIFY(d.sender.sendScript(reply(old), w));
            QVERIFY(d.fake.runUntil([&] { return d.pastes() > pastes; }, 10000));
            d.fake.holdKeyboardElsewhere(true);
            QVERIFY(d.run());
            d.fake.holdKeyboardElsewhere(false);
            QVERIFY(d.failedOnce());
            QCOMPARE(chat.draftText(), old);
        }
        QCOMPARE(LeftoverBook::current().records(w).size(), 1);
        d.fake.setForeground(w);
        if (user.startsWith(QLatin1String("enter"))) {
            d.fake.typeKey(0x0D, true);
            d.fake.typeKey(0x0D, false);
            QCOMPARE(d.messages(), QStringList{QStringLiteral("text:") + old});
            if (user == QLatin1String("enter, elsewhere")) {
                // Before the program looks again: only the Enter in the
                // other window is the user's last.
                d.fake.advance(100);
                d.fake.setForeground(d.other);
                d.fake.advance(100);
                d.fake.typeKey(0x0D, true);
                d.fake.typeKey(0x0D, false);
                d.fake.advance(100);
                d.fake.setForeground(w);
                d.fake.advance(100);
            }
        } else {
            d.fake.holdKey(0x11, true);  // Ctrl+A selects the whole draft
            d.fake.typeKey('A', true);
            d.fake.typeKey('A', false);
            d.fake.holdKey(0x11, false);
            if (user == QLatin1String("delete")) {
                d.fake.typeKey(0x08, true);
                d.fake.typeKey(0x08, false);
            }
        }
        typeText(d.fake, draft);  // written over the selection
        QCOMPARE(chat.draftText(), draft);
        d.fake.advance(2000);
        d.completions.clear();
        QVERIFY(d.sender.sendScript(reply(QStringLiteral("xyz")), w));
        QVERIFY(d.run());
        QVERIFY2(d.succeeded(), qPrintable(SendLeftover::withheldMessage(w)));
        QCOMPARE(d.messages().last(), QStringLiteral("text:") + draft + QStringLiteral("xyz"));
        QVERIFY(!SendLeftover::hasLeftover(w));
    }

    // A list client's main window keeps one title whatever chat it shows
    // ("微信", "QQ", "钉钉", "Telegram", "接待中心", ...): a manual send
    // cannot name its chat by that title. A manual send into chat A stops
    // after its paste (another program takes the keyboard, or the user's
    // click on chat B's row stops it); in B the user sends their own
    // message with Enter, or a manual send goes into B over the user's
    // draft, or a manual send into B whose input cannot be read goes on the
    // user's word, or a manual send into B stops after its paste too. None
    // of it ends A's record: the user opens A again, and the next manual
    // send there finds A's leftover, untouched by any key of the user's
    // that types, removes it without a question and sends its reply alone;
    // B's leftover is B's own the same way.
    void manualSendsIntoTwoChatsOfOneWindow_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<QString>("inB");
        QTest::addColumn<bool>("clickStops");
        const QList<desk::Client> clients{desk::Client::WeChat,    desk::Client::Weixin,          desk::Client::QQ,
                                          desk::Client::WeCom,     desk::Client::DingTalk,        desk::Client::Telegram,
                                          desk::Client::WhatsAppDesktop, desk::Client::Qianniu,
                                          desk::Client::Pinduoduo, desk::Client::Feige,           desk::Client::Chrome,
                                          desk::Client::WhatsAppWeb};
        for (const desk::Client client : clients) {
            const QByteArray name = desk::clientName(client).toUtf8();
            QTest::addRow("%s: the user's own Enter in B", name.constData()) << int(client) << QStringLiteral("enter") << false;
            QTest::addRow("%s: the click on B stops it, the user's Enter in B", name.constData())
                << int(client) << QStringLiteral("enter") << true;
            QTest::addRow("%s: the click on B stops it, a send into B over the user's draft", name.constData())
                << int(client) << QStringLiteral("send over draft") << true;
            QTest::addRow("%s: a confirmed send into B, its input not readable", name.constData())
                    << int(client) << QStringLiteral("confirmed") << false;
            QTest::addRow("%s: the click on B stops it, a send into B left there too", name.constData())
                << int(client) << QStringLiteral("leftover") << true;
        }
    }
    void manualSendsIntoTwoChatsOfOneWindow()
    {
        QFETCH(int, client);
        switch (desk::Client(client)) {
        case desk::Client::WeChat:
        case desk::Client::Weixin:
            runTwoChatsRow<WeChatSender>(desk::Client(client));
            break;
        case desk::Client::QQ:
            runTwoChatsRow<QQSender>(desk::Client::QQ);
            break;
        case desk::Client::WeCom:
            runTwoChatsRow<WeComeSender>(desk::Client::WeCom);
            break;
        case desk::Client::DingTalk:
            runTwoChatsRow<DingTalkSender>(desk::Client::DingTalk);
            break;
        case desk::Client::Telegram:
            runTwoChatsRow<TelegramSender>(desk::Client::Telegram);
            break;
        case desk::Client::WhatsAppDesktop:
            runTwoChatsRow<WhatsAppDesktopSender>(desk::Client::WhatsAppDesktop);
            break;
        case desk::Client::Qianniu:
            runTwoChatsRow<QianniuSender>(desk::Client::Qianniu);
            break;
        case desk::Client::Pinduoduo:
            runTwoChatsRow<PinduoduoSender>(desk::Client::Pinduoduo);
            break;
        case desk::Client::Feige:
            runTwoChatsRow<FeigeSender>(desk::Client::Feige);
            break;
        case desk::Client::WhatsAppWeb:
            runTwoChatsRow<WhatsAppSender>(desk::Client::WhatsAppWeb);
            break;
        default:
            runTwoChatsRow<ChromiumSender>(desk::Client(client));
            break;
        }
    }

    // A web chat's title changes with every message and unread count. A
    // manual send stops after its paste; a customer message changes the
    // title; the user sends the reply with their own Enter, and the page's
    // title changes again. That Enter ended the record: the next manual
    // send asks nothing, reads nothing before its paste and sends its reply
    // alone.
    void usersEnterEndsTheRecordWhateverTheTitleDid()
    {
        SenderDesk<ChromiumSender> d(desk::Client::Chrome);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        d.fake.setWindowTitle(w, QStringLiteral("客户小李 - 在线客服"));
        QVERIFY(!sendOnce(d, w, QStringLiteral("您好"), std::nullopt, true));
        QCOMPARE(chat.draftText(), QStringLiteral("您好"));
        d.fake.setWindowTitle(w, QStringLiteral("(1) 客户小李 - 在线客服"));
        d.fake.advance(2000);
        d.fake.setForeground(w);
        d.fake.typeKey(0x0D, true);
        d.fake.typeKey(0x0D, false);
        QCOMPARE(d.messages(), QStringList{QStringLiteral("text:您好")});
        d.fake.setWindowTitle(w, QStringLiteral("客户小李: 您好 - 在线客服"));
        d.fake.advance(2000);
        const qint64 again = d.fake.now();
        QVERIFY2(sendOnce(d, w, QStringLiteral("第二条"), std::nullopt), qPrintable(SendLeftover::withheldMessage(w)));
        QCOMPARE(d.messages(), (QStringList{QStringLiteral("text:您好"), QStringLiteral("text:第二条")}));
        const QStringList keys = keysAfter(chat, again);
        QVERIFY(!keys.mid(0, keys.indexOf(QStringLiteral("Ctrl+V"))).contains(QStringLiteral("Ctrl+C")));  // no read before the paste
        QVERIFY(SendLeftover::holdMessage(w).isEmpty());
        QVERIFY(!SendLeftover::hasLeftover(w));
    }

    // Text is removed from an input only where the program is sure it is
    // its own. A send of "ok thanks" stops before its Enter; then the input
    // holds that text again, but the program cannot tell it for its own:
    // the user deleted it and typed it anew, or the program started again
    // since. The next send deletes nothing and types nothing
    // but the read: it asks, saying what it found; on the user's word the
    // send after it removes that text and sends its reply alone. Where the
    // user empties the input instead, the next send goes without a question.
    void leftoverRemovedOnlyWhereSurelyOwn_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("turn");
        QTest::addColumn<bool>("userEmpties");
        for (const bool turn : {false, true}) {
            const char *kind = turn ? "turn" : "manual";
            QTest::addRow("%s: deleted by the user and typed anew", kind) << QStringLiteral("delete") << turn << false;
            QTest::addRow("%s: a restart since", kind) << QStringLiteral("restart") << turn << false;
            QTest::addRow("%s: a restart since, then the user empties the input", kind)
                << QStringLiteral("restart") << turn << true;
        }
    }
    void leftoverRemovedOnlyWhereSurelyOwn()
    {
        QFETCH(QString, how);
        QFETCH(bool, turn);
        QFETCH(bool, userEmpties);
        SenderDesk<PinduoduoSender> d(desk::Client::Pinduoduo);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        auto send = [&](const QString &text, bool stopAfterPaste = false) {
            return sendOnce(d, w, text, turn ? std::optional<QString>(QStringLiteral("buyer")) : std::nullopt, stopAfterPaste);
        };
        const QString old = QStringLiteral("ok thanks");
        QVERIFY(!send(old, true));
        QCOMPARE(chat.draftText(), old);
        d.fake.advance(1000);
        QStringList sent;
        if (how == QLatin1String("delete")) {
            d.fake.setForeground(w);
            userEmptiesTheInput(d.fake);
            QVERIFY(chat.draft().isEmpty());
            typeText(d.fake, old);
        } else {
            SendLeftover::reload();  // as a program start finds the data folder
        }
        QCOMPARE(chat.draftText(), old);
        d.fake.advance(2000);
        const qint64 from = d.fake.now();
        QVERIFY(!send(QStringLiteral("xyz")));
        QCOMPARE(chat.draftText(), old);  // not a letter deleted
        QCOMPARE(d.messages(), sent);
        QVERIFY2(onlyRead(keysAfter(chat, from)), qPrintable(keysAfter(chat, from).join(QLatin1Char(' '))));
        const QString name = SendLeftover::windowName(w);
        QCOMPARE(SendLeftover::holdMessage(w),
                 turn ? QCoreApplication::translate("SendLeftover", "「%1」输入框里的内容和未发出的回复相同，确认后删除再回复").arg(name)
                      : QCoreApplication::translate("SendLeftover", "未发送：「%1」输入框里的内容可能是你写的，也可能是未发出的回复").arg(name));
        if (userEmpties) {
            d.fake.setForeground(w);
            userEmptiesTheInput(d.fake);
            QVERIFY(chat.draft().isEmpty());
        } else {
            // The user's word: that text goes, the reply goes alone.
            SendLeftover::confirmUnreadable(w, turn);
        }
        d.fake.advance(1000);
        QVERIFY(send(QStringLiteral("xyz")));
        QCOMPARE(d.messages(), sent << QStringLiteral("text:xyz"));
        QVERIFY(chat.draft().isEmpty());
        QVERIFY(SendLeftover::holdMessage(w).isEmpty());
    }

    // A manual send's leftover in a window that names no chat ("微信"),
    // deleted by the user by hand with the keys that edit (BackSpace after
    // BackSpace, or Ctrl+A and BackSpace): no key of those may switch the
    // chat. Then a manual send finds the input empty, or the user sends a
    // message of their own with Enter: either ends the record, and a restart
    // finds none. Later the user's own words, the old text among them, are
    // theirs: a manual send pastes behind them, neither held nor asked about.
    void leftoverDeletedByHandEndsItsRecord_data()
    {
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<bool>("enter");
        for (const bool selectAll : {false, true}) {
            const char *how = selectAll ? "Ctrl+A and BackSpace" : "BackSpaces";
            QTest::addRow("%s, a send into the empty input", how) << selectAll << false;
            QTest::addRow("%s, the user's own Enter", how) << selectAll << true;
        }
    }
    void leftoverDeletedByHandEndsItsRecord()
    {
        QFETCH(bool, selectAll);
        QFETCH(bool, enter);
        SenderDesk<WeChatSender> d(desk::Client::WeChat);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        QVERIFY(WindowManager::chatNamedInTitle(w).isEmpty());
        const QString old = QStringLiteral("ok thanks");
        QVERIFY(!sendOnce(d, w, old, std::nullopt, true));
        QCOMPARE(chat.draftText(), old);
        QVERIFY(SendLeftover::hasLeftover(w));
        d.fake.advance(1000);
        d.fake.setForeground(w);
        if (selectAll) {
            userEmptiesTheInput(d.fake);
        } else {
            for (qsizetype i = 0; i < old.size(); ++i) {
                d.fake.typeKey(0x08, true);
                d.fake.typeKey(0x08, false);
            }
        }
        QVERIFY(chat.draft().isEmpty());
        d.fake.advance(1000);
        QStringList sent;
        if (enter) {
            typeText(d.fake, QStringLiteral("hi"));
            d.fake.typeKey(0x0D, true);
            d.fake.typeKey(0x0D, false);
            sent << QStringLiteral("text:hi");
        } else {
            QVERIFY2(sendOnce(d, w, QStringLiteral("您好"), std::nullopt), qPrintable(SendLeftover::withheldMessage(w)));
            sent << QStringLiteral("text:您好");
        }
        QCOMPARE(d.messages(), sent);
        QVERIFY(!SendLeftover::hasLeftover(w));
        SendLeftover::reload();  // as a program start finds the data folder
        QVERIFY(!SendLeftover::hasLeftover(w));

        d.fake.advance(1000);
        typeText(d.fake, old);
        d.fake.advance(2000);
        QVERIFY2(sendOnce(d, w, QStringLiteral("xyz"), std::nullopt), qPrintable(SendLeftover::withheldMessage(w)));
        QCOMPARE(d.messages(), sent << QStringLiteral("text:ok thanksxyz"));
        QVERIFY(SendLeftover::holdMessage(w).isEmpty());
    }

    // What a client's input does with a copy is learned per client program
    // and kept: a turn into another chat window of a client seen to copy on
    // time, whose reply stopped after its paste and whose input the user
    // then emptied by hand, finds it empty and goes without a question.
    // One late copy decides that turn only: once the user let one turn
    // through, the next reads and goes as before.
    void whatAClientsInputDoesIsLearned()
    {
        SenderDesk<PinduoduoSender> d(desk::Client::Pinduoduo);
        AutoSendScope scope(true);
        auto turn = [&](WindowId w, const QString &text, bool stopAfterPaste = false) {
            return sendOnce(d, w, text, QStringLiteral("buyer"), stopAfterPaste);
        };
        QVERIFY(turn(d.client.window, QStringLiteral("第一条")));  // copied its paste back on time

        // Another chat window of the same client.
        const desk::ChatClient second = desk::addClient(d.fake, desk::Client::Pinduoduo, {200, 150, 1300, 900}, d.client.pid);
        d.fake.setForeground(second.window);
        QVERIFY(!turn(second.window, QStringLiteral("第二条"), true));
        QCOMPARE(second.chat->draftText(), QStringLiteral("第二条"));
        d.fake.setForeground(second.window);
        userEmptiesTheInput(d.fake);
        QVERIFY(second.chat->draft().isEmpty());
        d.fake.advance(2000);
        QVERIFY2(turn(second.window, QStringLiteral("第三条")), qPrintable(SendLeftover::withheldMessage(second.window)));
        QCOMPARE(second.chat->messageTexts(), QStringList{QStringLiteral("text:第三条")});
        QVERIFY(SendLeftover::holdMessage(second.window).isEmpty());

        // One late copy: that turn holds.
        second.chat->setCopyDelay(400);
        QVERIFY(!turn(second.window, QStringLiteral("第四条")));
        QVERIFY(SendLeftover::unreadable(second.window));
        second.chat->setCopyDelay(0);
        d.fake.advance(2000);
        SendLeftover::confirmUnreadable(second.window, true);
        QVERIFY(turn(second.window, QStringLiteral("第五条")));
        // The input copies on time again: read, and answered without a question.
        const qint64 from = d.fake.now();
        QVERIFY2(turn(second.window, QStringLiteral("第六条")), qPrintable(SendLeftover::withheldMessage(second.window)));
        QVERIFY(keysAfter(*second.chat, from).contains(QStringLiteral("Ctrl+C")));
        QCOMPARE(second.chat->messageTexts().last(), QStringLiteral("text:第六条"));
    }

    // An input the user emptied by hand is known as empty, in a client the
    // program has seen no copy of in this run: a send stopped after its
    // paste (a manual send into a window with nothing recorded reads
    // nothing first; a turn's record is of an earlier run after a restart),
    // the user empties the input (Ctrl+A and BackSpace, or BackSpace alone),
    // and the next send's read copies nothing. The probe tells the input
    // empty: the reply goes alone, without a question, and the record ends.
    void inputEmptiedByHandTakesTheNextSend_data()
    {
        QTest::addColumn<bool>("turn");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("selectAll");
        QTest::newRow("manual, Ctrl+A and BackSpace") << false << false << true;
        QTest::newRow("manual, BackSpace alone") << false << false << false;
        QTest::newRow("manual, after a restart") << false << true << true;
        QTest::newRow("turn, after a restart") << true << true << true;
    }
    void inputEmptiedByHandTakesTheNextSend()
    {
        QFETCH(bool, turn);
        QFETCH(bool, restart);
        QFETCH(bool, selectAll);
        SenderDesk<PinduoduoSender> d(desk::Client::Pinduoduo);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        const std::optional<QString> conversation = turn ? std::optional<QString>(QStringLiteral("buyer")) : std::nullopt;
        const QString old = QStringLiteral("ok thanks");
        QVERIFY(!sendOnce(d, w, old, conversation, true));
        QCOMPARE(chat.draftText(), old);
        if (restart)
            SendLeftover::reload();  // as a program start finds the data folder
        QVERIFY(SendLeftover::hasLeftover(w));
        d.fake.setForeground(w);
        if (selectAll) {
            userEmptiesTheInput(d.fake);
        } else {
            for (int i = 0; i < old.size(); ++i) {
                d.fake.typeKey(0x08, true);
                d.fake.typeKey(0x08, false);
            }
        }
        QVERIFY(chat.draft().isEmpty());
        d.fake.advance(2000);
        QVERIFY2(sendOnce(d, w, QStringLiteral("xyz"), conversation), qPrintable(SendLeftover::withheldMessage(w)));
        QCOMPARE(d.messages(), QStringList{QStringLiteral("text:xyz")});
        QVERIFY(chat.draft().isEmpty());
        QVERIFY(SendLeftover::holdMessage(w).isEmpty());
        QVERIFY(!SendLeftover::hasLeftover(w));
    }

    // What a client's input does with a copy is kept across program starts:
    // a client seen to copy nothing (not even the probe) is known so after a
    // restart, and its next turn over the user's draft types nothing but the
    // read - no probe into the draft - and holds as unreadable.
    void whatAClientsInputDoesIsKeptAcrossStarts()
    {
        SenderDesk<PinduoduoSender> d(desk::Client::Pinduoduo);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        chat.setCopiesNothing(true);
        QVERIFY(!sendOnce(d, w, QStringLiteral("您好"), QString()));
        QVERIFY(keysAfter(chat, 0).contains(QStringLiteral("1")));  // learned by the probe
        QVERIFY(SendLeftover::unreadable(w));
        QCOMPARE(LeftoverBook::current().clientCopies(w), LeftoverBook::Copies::Never);
        SendLeftover::reload();  // as a program start finds the data folder
        d.fake.setForeground(w);
        typeText(d.fake, QStringLiteral("my draft"));
        d.fake.advance(2000);
        const qint64 from = d.fake.now();
        QVERIFY(!sendOnce(d, w, QStringLiteral("第二条"), QString()));
        QVERIFY2(onlyRead(keysAfter(chat, from)), qPrintable(keysAfter(chat, from).join(QLatin1Char(' '))));
        QCOMPARE(chat.draftText(), QStringLiteral("my draft"));
        QVERIFY(SendLeftover::unreadable(w));
        QVERIFY(d.messages().isEmpty());
    }

    // One late copy decides the send it came in, and only that one: a
    // client seen for the first time copies late once (however many of that
    // turn's reads it answers late); the turn holds. Once the user sent
    // their own message there, the next turn into the empty input reads,
    // probes and replies without a question. Two turns in a row with a late
    // copy make the client one that copies late: the turn after holds
    // without a probe.
    void oneLateCopyDecidesOneSend()
    {
        SenderDesk<WeChatSender> d(desk::Client::WeChat);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        auto userSends = [&] {
            d.fake.setForeground(w);
            typeText(d.fake, QStringLiteral("ok"));
            d.fake.typeKey(0x0D, true);
            d.fake.typeKey(0x0D, false);
            d.fake.advance(3000);
        };
        chat.setCopyDelay(400);
        QVERIFY(!sendOnce(d, w, QStringLiteral("第一条"), QString()));
        QVERIFY(SendLeftover::unreadable(w));
        d.fake.advance(3000);  // every late copy of that turn came
        QVERIFY(LeftoverBook::current().clientCopies(w) != LeftoverBook::Copies::Late);
        chat.setCopyDelay(0);
        userSends();
        QVERIFY(!SendLeftover::unreadable(w));
        QVERIFY2(sendOnce(d, w, QStringLiteral("第二条"), QString()), qPrintable(SendLeftover::withheldMessage(w)));
        QCOMPARE(chat.messageTexts().last(), QStringLiteral("text:第二条"));

        // Late in two turns in a row.
        for (int i = 0; i < 2; ++i) {
            chat.setCopyDelay(400);
            QVERIFY(!sendOnce(d, w, QStringLiteral("第三条"), QString()));
            d.fake.advance(3000);
            chat.setCopyDelay(0);
            userSends();
        }
        QCOMPARE(LeftoverBook::current().clientCopies(w), LeftoverBook::Copies::Late);
        const qint64 from = d.fake.now();
        QVERIFY(!sendOnce(d, w, QStringLiteral("第四条"), QString()));
        QVERIFY(!keysAfter(chat, from).contains(QStringLiteral("1")));
        QVERIFY(SendLeftover::unreadable(w));
    }

    // A send interrupted after its paste by the user's click into another
    // program; the user comes back with a click into the chat input (the
    // natural way back), maybe moves the caret with the caret keys, and
    // sends again. Neither changes a letter: the text is exactly the
    // program's own, removed by the next send (a manual send or a turn),
    // which sends its reply once and asks nothing. A key that types - even
    // one taken back - makes it possibly the user's: the send asks, and
    // nothing is deleted. The manual sends go into a conversation window
    // titled by its chat; the turns into the main window, titled "微信"
    // whatever chat it shows.
    void clickBackIntoTheInputKeepsTheLeftoverOwn_data()
    {
        QTest::addColumn<bool>("turn");
        QTest::addColumn<QString>("back");
        QTest::addColumn<bool>("own");
        for (const bool turn : {false, true}) {
            const char *kind = turn ? "turn" : "manual";
            QTest::addRow("%s: a click into the input", kind) << turn << QStringLiteral("click") << true;
            QTest::addRow("%s: a click and caret keys", kind) << turn << QStringLiteral("caret") << true;
            QTest::addRow("%s: a key typed and taken back", kind) << turn << QStringLiteral("typed") << false;
        }
    }
    void clickBackIntoTheInputKeepsTheLeftoverOwn()
    {
        QFETCH(bool, turn);
        QFETCH(QString, back);
        QFETCH(bool, own);
        SenderDesk<WeChatSender> d(turn ? desk::Client::WeChat : desk::Client::WeChatChat);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        const std::optional<QString> conversation = turn ? std::optional<QString>(QStringLiteral("张三")) : std::nullopt;
        const QString old = QStringLiteral("下单后48小时内发货");
        if (turn)
            SendLeftover::beginTurn(w, *conversation);
        else
            QCOMPARE(WindowManager::chatNamedInTitle(w), WindowManager::getWindowTitle(w));
        QVERIFY(d.sender.sendScript(reply(old), w));
        QVERIFY(d.fake.runUntil([&] { return d.pastes() == 1; }, 10000));
        d.fake.userClick({50, 50});  // into the other program
        QVERIFY(d.run());
        if (turn)
            SendLeftover::endTurn(w);
        QVERIFY(d.failedOnce());
        QCOMPARE(chat.draftText(), old);
        d.fake.advance(1000);
        d.fake.userClick({1000, 700});  // back into the chat input
        QCOMPARE(d.fake.windows().foregroundWindow(), w);
        chat.setCaret(3);  // where the click put the caret
        if (back == QLatin1String("caret")) {
            for (const quint32 vk : {0x25u, 0x27u, 0x27u, 0x23u}) {  // Left, Right, Right, End
                d.fake.typeKey(vk, true);
                d.fake.typeKey(vk, false);
            }
        } else if (back == QLatin1String("typed")) {
            typeText(d.fake, QStringLiteral("x"));
            d.fake.typeKey(0x08, true);
            d.fake.typeKey(0x08, false);
        }
        QCOMPARE(chat.draftText(), old);
        d.fake.advance(2000);
        const bool sent = sendOnce(d, w, QStringLiteral("第二条"), conversation);
        QCOMPARE(sent, own);
        if (own) {
            QCOMPARE(d.messages(), QStringList{QStringLiteral("text:第二条")});
            QVERIFY(chat.draft().isEmpty());
            QVERIFY(SendLeftover::holdMessage(w).isEmpty());
            QVERIFY(!SendLeftover::hasLeftover(w));
            return;
        }
        QVERIFY(d.messages().isEmpty());
        QCOMPARE(chat.draftText(), old);
        QVERIFY(SendLeftover::unsure(w));
    }

    // The read selects the whole input to copy it. However it ends - the
    // user clicking into another program during it, the system refusing
    // its keys after the selection - the user's draft is left unselected
    // with the caret at its end: the user's next key adds to it.
    void readLeavesNoSelection_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the user clicks away during the read") << QStringLiteral("user");
        QTest::newRow("keys refused after the selection") << QStringLiteral("refused");
    }
    void readLeavesNoSelection()
    {
        QFETCH(QString, how);
        SenderDesk<WeChatSender> d(desk::Client::WeChat);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        typeText(d.fake, QStringLiteral("note"));
        d.fake.advance(2000);
        if (how == QLatin1String("refused"))
            d.fake.setFault(Fault::SendInputPartial, err::AccessDenied, 3, FaultWhen::once());  // Ctrl, A down, A up
        SendLeftover::beginTurn(w, QString());
        QVERIFY(d.sender.sendScript(reply(QStringLiteral("您好")), w));
        if (how == QLatin1String("user")) {
            QVERIFY(d.fake.runUntil([&] { return keysAfter(chat, 0).contains(QStringLiteral("Ctrl+C")); }, 10000));
            d.fake.userClick({50, 50});  // into the other program
        }
        QVERIFY(d.run());
        SendLeftover::endTurn(w);
        QVERIFY(d.failedOnce());
        if (how == QLatin1String("refused"))
            QCOMPARE(d.fake.faultHits(Fault::SendInputPartial), 1);
        d.fake.setForeground(w);
        typeText(d.fake, QStringLiteral("x"));
        QVERIFY2(chat.draftText() == QStringLiteral("notex"), qPrintable(chat.eventLines().join(QLatin1Char('\n'))));
        QVERIFY(d.messages().isEmpty());
    }

    // The read takes the input's copy when the clipboard announces it: what
    // it found is acted on at once (the leftover's removal in the same
    // virtual millisecond as its copy), and an input that announces no copy
    // (empty) costs the read's bounded wait: at most 150 ms from its keys to
    // the paste.
    void readTakesTheCopyWhenItIsAnnounced()
    {
        SenderDesk<WeChatSender> d(desk::Client::WeChat);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        SendLeftover::beginTurn(w, QStringLiteral("张三"));
        QVERIFY(d.sender.sendScript(reply(QStringLiteral("第一条")), w));
        QVERIFY(d.fake.runUntil([&] { return d.pastes() == 1; }, 10000));
        d.fake.holdKeyboardElsewhere(true);
        QVERIFY(d.run());
        d.fake.holdKeyboardElsewhere(false);
        d.fake.advance(2000);
        const qint64 from = d.fake.now();
        d.completions.clear();
        QVERIFY(d.sender.sendScript(reply(QStringLiteral("第二条")), w));
        QVERIFY(d.run());
        SendLeftover::endTurn(w);
        QVERIFY(d.succeeded());
        QCOMPARE(d.messages(), QStringList{QStringLiteral("text:第二条")});
        qint64 copied = -1, removal = -1, lastRead = -1, paste = -1;
        for (const ChatEvent &e : chat.events()) {
            if (e.ms <= from)
                continue;
            if (e.event == QLatin1String("copy") && removal < 0)
                copied = e.ms;  // the read's last copy before the removal
            if (e.event == QLatin1String("key") && e.detail == QLatin1String("Backspace") && removal < 0)
                removal = e.ms;
            if (e.event == QLatin1String("key") && e.detail == QLatin1String("Ctrl+C") && paste < 0)
                lastRead = e.ms;
            if (e.event == QLatin1String("paste") && paste < 0)
                paste = e.ms;
        }
        QVERIFY2(copied >= 0 && removal >= 0 && paste >= 0, qPrintable(chat.eventLines().join(QLatin1Char('\n'))));
        QCOMPARE(removal, copied);
        QVERIFY2(paste - lastRead <= 150, qPrintable(chat.eventLines().join(QLatin1Char('\n'))));
    }

    void inputKnownBeforeItsEnter_data()
    {
        QTest::addColumn<QString>("copies");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("unreadable");
        for (const char *sender : {"WeChat", "Pinduoduo", "Default"}) {
            QTest::addRow("%s: copies, empty", sender) << QStringLiteral("copies") << QString() << true << false;
            QTest::addRow("%s: copies nothing, the user's draft", sender)
                << QStringLiteral("copies nothing") << QStringLiteral("my draft") << false << true;
            QTest::addRow("%s: copies nothing, empty", sender)
                << QStringLiteral("copies nothing") << QString() << false << true;
            QTest::addRow("%s: copies late, the user's draft", sender)
                << QStringLiteral("copies late") << QStringLiteral("my draft") << false << true;
        }
    }
    void inputKnownBeforeItsEnter()
    {
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (tag.startsWith(QLatin1String("WeChat")))
            runCopyRow<WeChatSender>(desk::Client::WeChat);
        else if (tag.startsWith(QLatin1String("Pinduoduo")))
            runCopyRow<PinduoduoSender>(desk::Client::Pinduoduo);
        else
            runCopyRow<DefaultSender>(desk::Client::Telegram);
    }

    // The user comes back right after the probe's batch, while its copy is
    // awaited (a client seen for the first time, its input empty): the
    // probe went out again within that batch, so nothing of it stays; the
    // send types nothing more, pastes nothing and leaves no record, and the
    // next turn (the user gone again) replies once without a question.
    void probeStaysWhenTheUserComesBack()
    {
        SenderDesk<WeChatSender> d(desk::Client::WeChat);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        chat.setCopyDelay(50);  // the user is faster than the probe's copy
        d.completions.clear();
        SendLeftover::beginTurn(w, QStringLiteral("张三"));
        QVERIFY(d.sender.sendScript(reply(QStringLiteral("您好")), w));
        QVERIFY(d.fake.runUntil([&] { return keysAfter(chat, 0).contains(QStringLiteral("1")); }, 10000));
        const qint64 back = d.fake.now();
        d.fake.userClick({50, 50});  // into the other program
        QVERIFY(d.run());
        SendLeftover::endTurn(w);
        QVERIFY(d.failedOnce());
        QVERIFY2(keysAfter(chat, back).isEmpty(), qPrintable(keysAfter(chat, back).join(QLatin1Char(' '))));
        QVERIFY(!keysAfter(chat, 0).contains(QStringLiteral("Ctrl+V")));
        QCOMPARE(chat.draftText(), QString());
        QVERIFY(d.messages().isEmpty());
        QVERIFY(!SendLeftover::leftInput(w));
        QVERIFY(!SendLeftover::hasLeftover(w));
        chat.setCopyDelay(0);
        d.fake.setForeground(w);
        d.fake.advance(2000);
        QVERIFY(sendOnce(d, w, QStringLiteral("第二条"), QStringLiteral("张三")));
        QCOMPARE(d.messages(), QStringList{QStringLiteral("text:第二条")});
        QVERIFY(!SendLeftover::unsure(w));
    }

    // The probe's keys did not go where the send types (the focus left the
    // chat as they went, or the system refused them): nothing of it is in
    // the input, and nothing is recorded as an unsent paste there.
    void probeThatDidNotGoLeavesNoRecord()
    {
        SenderDesk<WeChatSender> d(desk::Client::WeChat);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        d.completions.clear();
        SendLeftover::beginTurn(w, QString());
        QVERIFY(d.sender.sendScript(reply(QStringLiteral("您好")), w));
        QVERIFY(d.fake.runUntil([&] { return keysAfter(chat, 0).contains(QStringLiteral("Ctrl+C")); }, 10000));
        d.fake.setFault(Fault::SendInputPartial, err::InvalidWindowHandle, 0, FaultWhen::once());  // the probe's batch
        QVERIFY(d.run());
        SendLeftover::endTurn(w);
        QCOMPARE(d.fake.faultHits(Fault::SendInputPartial), 1);
        QVERIFY(d.failedOnce());
        QVERIFY(!keysAfter(chat, 0).contains(QStringLiteral("1")));
        QCOMPARE(chat.draftText(), QString());
        QVERIFY(d.messages().isEmpty());
        QVERIFY(!SendLeftover::leftInput(w));
        QVERIFY(!SendLeftover::hasLeftover(w));
    }

    // The clipboard is the target's at the moment of a paste (a copy of its
    // input, the user's draft, come late after the send wrote its picture):
    // Ctrl+V would paste the draft back into the input. Nothing is pasted,
    // the send holds as into an input that cannot be read, and no record is
    // left for what did not go in.
    void noPasteOfTheTargetsCopy()
    {
        SenderDesk<PinduoduoSender> d(desk::Client::Pinduoduo);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        QClipboard *clipboard = QGuiApplication::clipboard();
        d.completions.clear();
        // A manual send into a window with nothing recorded: no read, so no
        // late copy is watched for - the check at the paste alone stands.
        QVERIFY(d.sender.sendScript(shape(QStringLiteral("text+images")), w));
        QVERIFY(d.fake.runUntil([&] { return d.pastes() == 1; }, 10000));
        const QString pasted = chat.draftText();
        QVERIFY(d.fake.runUntil([&] { return clipboard->mimeData()->hasUrls() || clipboard->mimeData()->hasImage(); },
                                10000));
        d.fake.copyFrom(w, QStringLiteral("my draft"));
        QVERIFY(d.run());
        QVERIFY(d.failedOnce());
        QVERIFY2(d.pastes() == 1, qPrintable(chat.eventLines().join(QLatin1Char('\n'))));
        QCOMPARE(chat.draftText(), pasted);
        QVERIFY(d.messages().isEmpty());
        QVERIFY(SendLeftover::unreadable(w));
        const QList<LeftoverBook::Record> records = LeftoverBook::current().records(w);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().objects, 0);  // the picture did not go in
    }

    // A chat input whose copy comes later than the read waits (a client
    // under load): the copy still lands afterwards, owned by the chat's
    // window, and takes the place of what the clipboard holds then. After a
    // withheld read (the window holds a stopped turn's leftover), the
    // user's clipboard is whole afterwards - also a copy the user made in
    // another program before the late copy came; a copy made there after it
    // stands; after the user typed into the chat it may be the user's own,
    // and stays. A late copy before the turn's paste withholds the turn:
    // nothing is pasted, the clipboard keeps the user's content (the turn
    // wrote nothing for its paste yet); the read takes the late copies for
    // the user's draft only where two whole reads found it alike. A busy client that would read a
    // paste late gets none: the same late copy holds its turn before it.
    // The late copy came in every row.
    void lateCopyLeavesTheClipboard_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("copyDelay");
        QTest::newRow("after a withheld read") << QStringLiteral("withheld") << 400;
        QTest::newRow("after a withheld read, the user copies elsewhere before it")
            << QStringLiteral("user copies before") << 400;
        QTest::newRow("after a withheld read, the user copies elsewhere after it")
            << QStringLiteral("user copies after") << 400;
        QTest::newRow("after a withheld read, the user types in the chat before it")
            << QStringLiteral("user types before") << 400;
        QTest::newRow("before the turn's paste") << QStringLiteral("before the paste") << 150;
        QTest::newRow("between the paste's key and the client's read of it")
            << QStringLiteral("before the client reads the paste") << 150;
    }
    void lateCopyLeavesTheClipboard()
    {
        // The read's end and the paste: a step apart on the workbench, in
        // one turn of the loop on WeChat.
        if (QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("before the turn's paste"))
            runLateCopyRow<PinduoduoSender>(desk::Client::Pinduoduo);
        else
            runLateCopyRow<WeChatSender>(desk::Client::WeChat);
    }

    // The keys of a turn's read reach the conversation's message log (the
    // focus on it, not on the input): Ctrl+A Ctrl+C copies the messages.
    // Two replies went out before ("hello welcome", "ships in two days"),
    // then one stopped after its paste (its leftover stays in the input).
    // A copy that shows two or more of the replies sent there, each on
    // lines of its own, is the log: it matches no record and ends none,
    // nothing is removed or pasted, and the window holds as an input that
    // cannot be read - until the user's own plain Enter there (from the
    // input: it sends the leftover), after which the next turn reads the
    // input empty and its reply goes alone. A log whose copy is only the
    // leftover cannot be told from the input by what it shows: the removal
    // goes, and the read after it finds the same again, so the record
    // stays and the window holds the same way. A read that copies nothing
    // and a probe's read after it that copies the log hold the same way,
    // nothing pasted. A draft that quotes one
    // earlier reply stays the user's text.
    void copyOfTheMessageLogIsNotTheInput_data()
    {
        QTest::addColumn<QString>("leftover");  // the stopped turn's reply, or none
        QTest::addColumn<QString>("copy");      // what Ctrl+C copies with the focus on the log ({log}: its messages)
        QTest::addColumn<bool>("readBack");     // the first Ctrl+C copies nothing, the next (the probe's read) the log
        QTest::addColumn<QString>("draft");     // the user's own, with the focus in the input
        const QString anything = QStringLiteral("anything else");
        QTest::newRow("a page's log and its box with the leftover")
            << anything << QStringLiteral("{log}\n") + anything << false << QString();
        QTest::newRow("the log shows the leftover as a message of its own")
            << QStringLiteral("ships in two days") << QStringLiteral("{log}") << false << QString();
        QTest::newRow("the log without the leftover") << anything << QStringLiteral("{log}") << false << QString();
        QTest::newRow("the log copies exactly the leftover: its removal changes nothing")
            << QStringLiteral("ships in two days") << QStringLiteral("ships in two days") << false << QString();
        QTest::newRow("the probe's read copies the log")
            << QString() << QStringLiteral("{log}") << true << QString();
        QTest::newRow("a draft quoting one earlier reply is the user's")
            << QString() << QString() << false << QStringLiteral("ships in two days\nor sooner");
    }
    void copyOfTheMessageLogIsNotTheInput()
    {
        QFETCH(QString, leftover);
        QFETCH(QString, copy);
        QFETCH(bool, readBack);
        QFETCH(QString, draft);
        SenderDesk<WeChatSender> d(desk::Client::WeChat);
        AutoSendScope scope(true);
        FakeChatInput &chat = *d.client.chat;
        const WindowId w = d.client.window;
        auto turn = [&](const QString &text, bool stopAfterPaste = false) {
            return sendOnce(d, w, text, QStringLiteral("customer"), stopAfterPaste);
        };
        const QString repeated = QStringLiteral("ships in two days");
        QVERIFY(turn(QStringLiteral("hello welcome")));
        QVERIFY(turn(repeated));
        const QStringList sent = d.messages();
        if (!leftover.isEmpty()) {
            QVERIFY(!turn(leftover, true));
            QCOMPARE(chat.draftText(), leftover);
        }
        typeText(d.fake, draft);
        d.fake.advance(2000);
        const QString input = chat.draftText();
        const QString shown = QStringLiteral("customer 10:00\nis it in stock\nme 10:01\nhello welcome\n"
                                             "customer 10:02\nwhen will it ship\nme 10:02\n")
            + repeated;
        const int pastes = d.pastes();
        qint64 from = d.fake.now();
        {
            std::optional<LogFocus> log;
            if (!copy.isEmpty())
                log.emplace(d.fake, chat, QString(copy).replace(QLatin1String("{log}"), shown), readBack);
            QVERIFY(!turn(repeated));  // the same reply again
            QVERIFY(d.failedOnce());
            QVERIFY2(keysAfter(chat, from).contains(QStringLiteral("Ctrl+C")), qPrintable(chat.eventLines().join('\n')));
            QCOMPARE(d.pastes(), pastes);  // nothing pasted: not into the log either
            QCOMPARE(d.messages(), sent);
            if (copy.isEmpty()) {
                // The user's text: held as such, whole.
                QVERIFY(!SendLeftover::unreadable(w));
                QVERIFY(!SendLeftover::holdMessage(w).isEmpty());
                QCOMPARE(chat.draftText(), input);
                return;
            }
            QVERIFY2(SendLeftover::unreadable(w), qPrintable(SendLeftover::holdMessage(w)));
            QCOMPARE(SendLeftover::holdMessage(w),
                     QCoreApplication::translate("SendLeftover", "无法读取「%1」的输入框，在你确认或在此自己发出消息之前，自动回复不会在此输入")
                         .arg(SendLeftover::windowName(w)));
            QCOMPARE(AutoReplyManager::unreadableReason(w),
                     leftover.isEmpty() ? AutoReplyManager::tr("无法读取输入框，确认后才会回复")
                                        : AutoReplyManager::tr("无法读取输入框，里面可能有未发出的回复，确认后会一起发出"));
            // The leftover's record, untouched; none where there was none.
            const QList<LeftoverBook::Record> records = LeftoverBook::current().records(w);
            QCOMPARE(records.size(), leftover.isEmpty() ? 0 : 1);
            if (!leftover.isEmpty())
                QCOMPARE(records.first().text, leftover);
            if (copy != leftover && !readBack)  // nothing but the read's keys
                QVERIFY2(onlyRead(keysAfter(chat, from)), qPrintable(keysAfter(chat, from).join(' ')));
            // Held while the focus stays on the log: the next turn types nothing.
            from = d.fake.now();
            QVERIFY(!turn(QStringLiteral("fourth")));
            QCOMPARE(keysAfter(chat, from), QStringList());
        }
        QCOMPARE(chat.draftText(), leftover);
        // Back in the input, the user sends what it holds with their own Enter.
        d.fake.setForeground(w);
        d.fake.typeKey(0x0D, true);
        d.fake.typeKey(0x0D, false);
        d.fake.advance(1000);
        QVERIFY(!SendLeftover::unreadable(w));
        QVERIFY(turn(QStringLiteral("fifth")));
        QStringList after = sent;
        if (!leftover.isEmpty())
            after << QStringLiteral("text:") + leftover;
        after << QStringLiteral("text:fifth");
        QCOMPARE(d.messages(), after);
        QVERIFY(!SendLeftover::hasLeftover(w));
    }

    void unreadableInput_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("held");
        for (const char *sender : {"Pinduoduo", "WeChat"}) {
            QTest::addRow("%s: own form", sender) << QStringLiteral("own form") << true;
            QTest::addRow("%s: keys refused", sender) << QStringLiteral("keys refused") << true;
            QTest::addRow("%s: keyboard held elsewhere", sender) << QStringLiteral("keyboard held elsewhere") << false;
            QTest::addRow("%s: user clicks away during the read", sender)
                << QStringLiteral("user clicks away during the read") << false;
        }
    }
    void unreadableInput()
    {
        if (QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("Pinduoduo")))
            runUnreadableRow<PinduoduoSender>(desk::Client::Pinduoduo);
        else
            runUnreadableRow<WeChatSender>(desk::Client::WeChat);
    }

    // A turn's read that ends without a paste (the user's draft holds the
    // turn) leaves the clipboard as the user left it: an empty one empty
    // (not holding the draft the read copied), the user's copy whole. A
    // clipboard whose content cannot be kept (its owner does not answer)
    // holds the turn before any key, the clipboard untouched.
    void readLeavesTheClipboard_data()
    {
        QTest::addColumn<bool>("copied");  // the user copied something before
        QTest::addColumn<bool>("kept");
        QTest::newRow("empty") << false << true;
        QTest::newRow("the user's copy") << true << true;
        QTest::newRow("the user's copy cannot be kept") << true << false;
    }
    void readLeavesTheClipboard()
    {
        QFETCH(bool, copied);
        QFETCH(bool, kept);
        SenderDesk<PinduoduoSender> d(desk::Client::Pinduoduo);
        AutoSendScope scope(true);
        const WindowId w = d.client.window;
        d.fake.typeKey('B', true);  // the user's draft
        d.fake.typeKey('B', false);
        d.fake.advance(2000);
        QCOMPARE(d.draft(), QStringList{QStringLiteral("text:b")});
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        if (copied) {
            auto *data = new QMimeData;
            data->setText(QStringLiteral("用户复制的文字"));
            QImage picture(40, 30, QImage::Format_RGB32);
            picture.fill(qRgb(200, 10, 10));
            data->setImageData(picture);
            data->setData(QStringLiteral("application/x-shop-order"), "order 42");
            clipboard->setMimeData(data);
        }
        auto described = [clipboard] {
            const QMimeData *data = clipboard->mimeData();
            QStringList formats = data ? data->formats() : QStringList();
            formats.sort();
            return formats.join(QLatin1Char(' ')) + QLatin1Char('|') + (data ? data->text() : QString())
                + QLatin1Char('|') + (data && data->hasImage() ? QStringLiteral("image") : QString())
                + QLatin1Char('|') + QString::fromLatin1(data ? data->data(QStringLiteral("application/x-shop-order")) : "");
        };
        const QString before = described();
        if (!kept)
            d.fake.setFault(Fault::ClipboardNotKept, 0, 0, FaultWhen::once());
        const qint64 from = d.fake.now();
        SendLeftover::beginTurn(w, QString());
        QVERIFY(d.sender.sendScript(reply(QStringLiteral("您好")), w));
        QVERIFY(d.run());
        SendLeftover::endTurn(w);
        QVERIFY(d.failedOnce());
        QVERIFY(d.messages().isEmpty());
        QCOMPARE(d.draft(), QStringList{QStringLiteral("text:b")});
        QCOMPARE(described(), before);
        if (kept) {
            QVERIFY(onlyRead(keysAfter(*d.client.chat, from)));
        } else {
            QCOMPARE(d.fake.faultHits(Fault::ClipboardNotKept), 1);
            QCOMPARE(keysAfter(*d.client.chat, from), QStringList());
            QVERIFY(SendLeftover::unreadable(w));
        }
    }

    // The user sends their own message in a window whose input cannot be
    // read - a plain Enter there, with the window in front: the hold ends,
    // and the next send reads the input again and goes only when it finds
    // it empty (the Enter may have gone to a search box or another
    // conversation). Shift+Enter and Ctrl+Enter (a line break), the user's
    // Enter in another window, or the program's own Enter there end nothing.
    void unreadableHoldEndsWithTheUsersEnter_data()
    {
        QTest::addColumn<QString>("enter");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<bool>("readableAfter");
        QTest::newRow("the user's Enter there, the input then read empty")
            << QStringLiteral("user there") << true << true;
        QTest::newRow("the user's Enter there, the input still unreadable")
            << QStringLiteral("user there") << true << false;
        QTest::newRow("the user's Shift+Enter there") << QStringLiteral("shift") << false << true;
        QTest::newRow("the user's Ctrl+Enter there") << QStringLiteral("ctrl") << false << true;
        QTest::newRow("the user's Enter in another window") << QStringLiteral("user elsewhere") << false << true;
        QTest::newRow("the program's own Enter there") << QStringLiteral("program there") << false << true;
    }
    void unreadableHoldEndsWithTheUsersEnter()
    {
        QFETCH(QString, enter);
        QFETCH(bool, ends);
        QFETCH(bool, readableAfter);
        SenderDesk<WeChatSender> d(desk::Client::WeChat);
        AutoSendScope scope(true);
        const WindowId w = d.client.window;
        FakeChatInput &chat = *d.client.chat;
        chat.setCopiesOwnForm(true);
        auto send = [&](const QString &text) {
            d.completions.clear();
            SendLeftover::beginTurn(w, QString());
            const bool ran = d.sender.sendScript(reply(text), w) && d.run();
            SendLeftover::endTurn(w);
            return ran && d.succeeded();
        };
        QVERIFY(!send(QStringLiteral("您好")));
        QVERIFY(SendLeftover::unreadable(w));
        d.fake.advance(1000);
        d.fake.setForeground(enter == QLatin1String("user elsewhere") ? d.other : w);
        const quint32 modifier = enter == QLatin1String("shift") ? 0x10 : enter == QLatin1String("ctrl") ? 0x11 : 0;
        if (enter == QLatin1String("program there")) {
            QVERIFY(d.clipboard.simulateEnter());
        } else {
            if (modifier)
                d.fake.holdKey(modifier, true);
            d.fake.typeKey(0x0D, true);
            d.fake.typeKey(0x0D, false);
            if (modifier)
                d.fake.holdKey(modifier, false);
        }
        d.fake.advance(1000);
        QCOMPARE(SendLeftover::unreadable(w), !ends);
        QCOMPARE(SendLeftover::holdMessage(w).isEmpty(), ends);
        chat.setCopiesOwnForm(!readableAfter);
        // Held or not, the next turn.
        const qint64 from = d.fake.now();
        QCOMPARE(send(QStringLiteral("第二条")), ends && readableAfter);
        if (!ends) {
            QCOMPARE(keysAfter(chat, from), QStringList());
            return;
        }
        // It read the input first, and went only on an input found empty.
        QVERIFY(keysAfter(chat, from).contains(QStringLiteral("Ctrl+C")));
        QCOMPARE(d.messages().contains(QStringLiteral("text:第二条")), readableAfter);
        QCOMPARE(SendLeftover::unreadable(w), !readableAfter);
    }

    // The window whose input could not be read closes: its hold ends with it.
    void unreadableHoldEndsWithItsWindow()
    {
        SenderDesk<WeChatSender> d(desk::Client::WeChat);
        AutoSendScope scope(true);
        const WindowId w = d.client.window;
        d.client.chat->setCopiesOwnForm(true);
        Script s;
        s.plainContent = QStringLiteral("您好");
        SendLeftover::beginTurn(w, QString());
        QVERIFY(d.sender.sendScript(s, w));
        QVERIFY(d.run());
        SendLeftover::endTurn(w);
        QVERIFY(d.failedOnce());
        QVERIFY(SendLeftover::unreadable(w));
        QVERIFY(!SendLeftover::holdMessage(w).isEmpty());
        d.fake.destroyWindow(w);
        QVERIFY(!SendLeftover::unreadable(w));
        QVERIFY(SendLeftover::holdMessage(w).isEmpty());
    }
};

TIVRA_TEST_MAIN(TestWorkbenchSenders)
#include "tst_workbenchsenders.moc"
