#include "sending/SendLeftover.h"

#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/LateCopyGuard.h"
#include "sending/LeftoverBook.h"
#include "sending/PasteTaken.h"
#include "sending/WindowManager.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <utility>

namespace p = tivra::platform;
using WindowId = SendLeftover::WindowId;
using Record = LeftoverBook::Record;

namespace {

LeftoverBook &book()
{
    return LeftoverBook::current();
}

WindowId rootOf(WindowId target)
{
    return LeftoverBook::rootOf(target);
}

QString hexHandle(WindowId window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

// Line breaks as one form: an input may copy out CR LF for what was pasted as LF.
QString normalized(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text;
}

using Relation = LeftoverBook::Relation;
using HoldKind = LeftoverBook::HoldKind;

// Whether a read found r's whole paste in the input.
bool holds(const InputReader::Content &content, const Record &r)
{
    return (r.text.isEmpty() || normalized(content.text).contains(normalized(r.text))) && content.objects >= r.objects;
}

// A text's lines, trimmed, the empty ones left out.
QStringList linesOf(const QString &text)
{
    QStringList lines;
    for (const QString &line : normalized(text).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

// How many messages of texts a copy shows, each on lines of its own (as a
// message log shows them: nothing else on those lines), none counted twice.
int messagesShown(const QString &copy, const QStringList &texts)
{
    QList<QStringList> messages;
    for (const QString &text : texts) {
        const QStringList lines = linesOf(text);
        if (lines.join(QString()).size() >= 2)  // "好" is on many a line of anyone's
            messages.append(lines);
    }
    const QStringList lines = linesOf(copy);
    int shown = 0;
    for (qsizetype i = 0; i < lines.size();) {
        qsizetype longest = 0;
        for (const QStringList &message : std::as_const(messages)) {
            if (message.size() > longest && i + message.size() <= lines.size()
                && std::equal(message.cbegin(), message.cend(), lines.cbegin() + i))
                longest = message.size();
        }
        shown += longest > 0 ? 1 : 0;
        i += std::max<qsizetype>(longest, 1);
    }
    return shown;
}

// A copy that shows this many messages the program sent into the
// conversation with their Enter is its message log, not its input: a log
// shows every message; a draft that quotes an earlier reply shows one.
constexpr int kLogMessages = 2;

// Whether a read's copy is plainly the conversation's messages: the keys
// reached its message log (the focus on it), not the input.
bool isMessageLog(WindowId root, const QString &conversation, const InputReader::Content &content)
{
    return content.copied && !content.text.isEmpty()
        && messagesShown(content.text, book().sentTexts(root, conversation)) >= kLogMessages;
}

// The chat a manual send goes into, as the window's title names it: empty
// where the title is the client's own name, the same whatever chat the
// window shows (a list client's main window).
QString chatTitle(WindowId root)
{
    const QString title = WindowManager::getWindowTitle(root).simplified();
    for (const char *client : {"微信", "WeChat", "企业微信", "WeCom"}) {
        if (title.compare(QString::fromUtf8(client), Qt::CaseInsensitive) == 0)
            return QString();
    }
    return title;
}

} // namespace

QString SendLeftover::windowName(WindowId target)
{
    constexpr int kMaxChars = 16;
    const WindowId root = target ? rootOf(target) : 0;
    QString name = WindowManager::getWindowTitle(root).simplified();
    if (name.isEmpty())
        name = WindowManager::getProcessName(root);
    if (name.size() > kMaxChars)
        name = name.left(kMaxChars - 1) + QChar(0x2026);
    return name;
}

void SendLeftover::beginTurn(WindowId window, const QString &conversation)
{
    if (window)
        book().beginTurn(rootOf(window), conversation);
}

void SendLeftover::endTurn(WindowId window)
{
    if (window)
        book().endTurn(rootOf(window));
}

void SendLeftover::begin(WindowId target)
{
    m_target = target;
    m_root = target ? rootOf(target) : 0;
    m_text.clear();
    m_objects = 0;
    m_lastText.clear();
    m_lastObjects = 0;
    m_checked = false;
    m_withheld = false;
    m_skipRead = false;
    m_noCopy = false;
    m_readBack = false;
    m_pastedOver = false;
    m_lateCopy = false;
    m_confirmed = false;
    m_confirmedRemoval.reset();
    m_readForLoss = false;
    m_carried = false;
    m_unchecked = false;
    m_found.clear();
    m_removed.reset();
    m_removing = false;
    m_probed = false;
    m_probeIn = false;
    m_probeSeen = false;
    LeftoverBook &b = book();
    b.clearLastWithheld(m_root);
    b.setPasteLeftBehind(m_root, false);
    b.setSentUnchecked(m_root, false);
    const std::optional<QString> turn = m_root ? b.turnConversation(m_root) : std::nullopt;
    m_turn = turn.has_value();
    // A turn names the chat it opened; a manual send goes into the chat the
    // client shows, named where it shows it: the window's title, where that
    // follows the chat.
    m_conversation = m_turn ? *turn : (m_root ? chatTitle(m_root) : QString());
    m_titled = !m_turn && !m_conversation.isEmpty();
    m_chat = LeftoverBook::Chat{m_conversation, m_titled, m_turn};
    if (m_root) {
        b.beginSend(m_root);
        b.liveHold(m_root);  // a hold the user's own Enter ended is a confirmation now
        // The user's word for this send's conversation, once: into an
        // unreadable input without the read before (the paste is read
        // back), or to remove what an unsure hold found.
        if (const std::optional<LeftoverBook::Confirmation> c = b.takeConfirmation(m_root, m_chat)) {
            m_confirmedRemoval = c->remove;
            m_skipRead = !c->remove.has_value();
            m_confirmed = m_skipRead;
        }
        b.dropGoneRecords();
    }
}

bool SendLeftover::clearBeforeInput() const
{
    if (m_withheld)
        return false;
    if (m_checked || !m_root || m_skipRead)
        return true;
    // Not read yet: only a send that needs no read may type.
    LeftoverBook &b = book();
    return !m_turn && !b.hasRecord(m_root) && !b.holdFor(m_root, m_chat) && !b.mustReadFirst(m_root)
        && !m_confirmedRemoval;
}

void SendLeftover::withhold(const char *why, std::function<void(bool)> &done, HoldKind kind)
{
    m_withheld = true;
    m_checked = true;
    const QString name = windowName(m_root);
    QString message;
    if (kind == HoldKind::Unreadable)
        message = m_turn
            ? QCoreApplication::translate("SendLeftover", "无法读取「%1」的输入框，在你确认或在此自己发出消息之前，自动回复不会在此输入").arg(name)
            : QCoreApplication::translate("SendLeftover", "未发送：无法读取「%1」的输入框，在你确认或在此自己发出消息之前不会在此输入").arg(name);
    else if (kind == HoldKind::Unsure)
        message = m_turn
            ? QCoreApplication::translate("SendLeftover", "「%1」输入框里的内容和未发出的回复相同，确认后删除再回复").arg(name)
            : QCoreApplication::translate("SendLeftover", "未发送：「%1」输入框里的内容可能是你写的，也可能是未发出的回复").arg(name);
    else
        message = m_turn
            ? QCoreApplication::translate("SendLeftover", "「%1」输入框里有未发出的内容，自动回复暂停在此").arg(name)
            : QCoreApplication::translate("SendLeftover", "发送失败：「%1」输入框留有上次未发出的回复").arg(name);
    LeftoverBook &b = book();
    b.setLastWithheld(m_root, message);
    b.hold(m_root, m_chat, message, kind, m_found);
    qWarning().noquote() << "SendLeftover -" << why << "target=" + hexHandle(m_target);
    done(false);
}

void SendLeftover::verify(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                          std::function<void(bool)> done)
{
    if (m_withheld) {
        done(false);
        return;
    }
    if (m_skipRead) {
        qInfo().noquote() << "SendLeftover - 用户已确认，不读取输入框 target=" + hexHandle(m_target);
        m_checked = true;
        done(true);
        return;
    }
    if (const LeftoverBook::Hold *h = m_root ? book().holdFor(m_root, m_chat) : nullptr;
        h && h->kind == HoldKind::Unreadable) {
        // Its input could not be read before: no key goes there until the
        // user confirms.
        withhold("输入框无法读取，等待用户确认，本次不发送", done, HoldKind::Unreadable);
        return;
    }
    if (m_checked || !m_root || clearBeforeInput()) {
        // A manual send into a window with nothing recorded pastes at the
        // user's caret, as the user chose; it reads nothing.
        m_checked = true;
        done(true);
        return;
    }
    m_readForLoss = book().mustReadFirst(m_root);
    readInput(clipboard, context, mayType, [=](const Content &content) {
        decide(clipboard, context, mayType, done, content, false);
    }, true);
}

void SendLeftover::decide(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                          std::function<void(bool)> done, const Content &content, bool afterRemoval)
{
    LeftoverBook &b = book();
    const std::optional<Record> removed = std::exchange(m_removed, std::nullopt);
    if (content.interrupted) {
        // Stopped as any other step of the send: nothing is held.
        if (removed)
            b.addRecord(m_root, *removed);
        qWarning().noquote() << "SendLeftover - 读取输入框时发送被中断 target=" + hexHandle(m_target);
        done(false);
        return;
    }
    if (content.unknown) {
        if (removed)
            b.addRecord(m_root, *removed);
        withhold("输入框内容无法读取，本次不发送，等待用户确认", done, HoldKind::Unreadable);
        return;
    }
    if (isMessageLog(m_root, m_conversation, content)) {
        // Not the input's: it matches no record, ends none, and says nothing
        // of whether the input copies. What the input holds is not known.
        if (removed)
            b.addRecord(m_root, *removed);
        withhold("读取到的是会话的聊天记录而不是输入框的内容（焦点不在输入框），无法读取输入框，本次不发送，等待用户确认", done,
                 HoldKind::Unreadable);
        return;
    }
    const bool wasRemoval = std::exchange(m_removing, false);
    if (wasRemoval && content.copied && removed && content.objects == removed->objects
        && normalized(content.text) == normalized(removed->text)) {
        // Ctrl+A and BackSpace changed nothing: the keys did not reach an
        // input that holds it (the focus on the conversation's messages),
        // or the input kept it. It is still where it was, as far as the
        // program can tell.
        b.addRecord(m_root, *removed);
        withhold("删除上次未发出的内容后再读取，内容没有变化，按键未到达输入框，无法读取输入框，本次不发送，等待用户确认", done,
                 HoldKind::Unreadable);
        return;
    }
    if (content.copied) {
        // (A copy that may be an earlier Ctrl+C's, come late, is no evidence
        // of copying on time.)
        if (!m_lateCopy && !content.copyMayCome)
            b.noteCopy(m_root, LeftoverBook::CopyEvidence::OnTime);
    } else if (const LeftoverBook::Copies copies = b.clientCopies(m_root);
               copies == LeftoverBook::Copies::Never || copies == LeftoverBook::Copies::Late) {
        // This client's inputs copy nothing of what was pasted there, or
        // only later than a read waits.
        if (removed)
            b.addRecord(m_root, *removed);
        withhold("输入框不复制内容或复制来得太晚，无法读取，本次不发送，等待用户确认", done, HoldKind::Unreadable);
        return;
    } else if (!wasRemoval && !m_probed) {
        // An empty input copies nothing, and neither does a busy client or
        // one that does not copy: which it is, a probe of the program's own
        // at the caret tells, before anything is pasted behind what may be
        // the user's draft - also where the input should hold a leftover
        // (the user may have emptied it by hand).
        probe(clipboard, context, mayType, done, content);
        return;
    } else {
        // Read again after a removal: what this send pastes is read back
        // before its Enter.
        m_noCopy = true;
    }
    if (m_readForLoss)
        b.readSinceLoss(m_root);
    // A record of this conversation that the read did not find there is
    // over: the user sent it, took it back or wrote over it. One of another
    // conversation is not this input's; one whose conversation cannot be
    // told stays (it may be in another chat's input).
    b.removeRecords(m_root, [&](const Record &r) {
        return b.relation(m_root, r, m_chat) == Relation::Same && !holds(content, r);
    });
    if (content.text.isEmpty() && content.objects == 0) {
        m_checked = true;
        b.releaseHold(m_root, m_chat);
        done(true);
        return;
    }
    if (afterRemoval) {
        withhold("删除上次未发出的内容后输入框仍不为空，本次不发送", done);
        return;
    }
    const QString held = normalized(content.text);
    const QList<Record> records = b.records(m_root);
    for (const Record &r : records) {
        const Relation rel = b.relation(m_root, r, m_chat);
        if (rel == Relation::Other || r.objects != content.objects || normalized(r.text) != held)
            continue;
        const bool confirmed = m_confirmedRemoval && normalized(*m_confirmedRemoval) == held;
        // Of a conversation it cannot tell, the text is still the program's
        // where the user cannot have brought the same into any input of the
        // window: no text input of the user's reached it in this run.
        const bool own = rel == Relation::Same ? b.surelyOwn(m_root, r) : b.surelyOwnInAnyChat(m_root, r);
        if (!confirmed && !own) {
            // Exactly a leftover's text, but it may be the user's: a record
            // of an earlier run, of a conversation it cannot tell with the
            // user's text input in that window, or the user's input may have
            // reached the window since.
            m_found = content.text;
            withhold("输入框里的内容与未发出的内容相同，但无法确定是本程序留下的，等待用户确认，本次不发送", done,
                     HoldKind::Unsure);
            return;
        }
        // Exactly what the program left: it goes, and the input is read again.
        qInfo().noquote() << "SendLeftover - 删除上次未发出的内容，字符数:" << r.text.size()
                          << (confirmed ? "(用户已确认)" : "") << "target=" + hexHandle(m_target);
        removeAndReadAgain(clipboard, context, mayType, done, r);
        return;
    }
    if (m_confirmedRemoval && normalized(*m_confirmedRemoval) == held) {
        // The user said this text goes.
        qInfo().noquote() << "SendLeftover - 用户已确认删除输入框里的内容 target=" + hexHandle(m_target);
        removeAndReadAgain(clipboard, context, mayType, done, std::nullopt);
        return;
    }
    bool ours = false;
    for (const Record &r : records) {
        if (b.relation(m_root, r, m_chat) == Relation::Other)
            continue;
        // The leftover with more: its text or its pictures and files.
        ours = ours || holds(content, r);
    }
    if (ours) {
        withhold("输入框留有上次未发出的内容，且已被改动或添加了别的内容，本次不发送", done);
        return;
    }
    if (m_turn) {
        withhold("输入框里有用户自己的内容，自动回复不发送", done);
        return;
    }
    if (m_readForLoss) {
        // The records are lost: this may be a leftover of the program's.
        m_found = content.text;
        withhold("未发出内容的记录已丢失，输入框里有内容，可能是上次未发出的回复，等待用户确认，本次不发送", done,
                 HoldKind::Unsure);
        return;
    }
    // The user's own text and nothing of ours: a manual send pastes at the
    // user's caret, as the user chose.
    m_checked = true;
    b.releaseHold(m_root, m_chat);
    done(true);
}

void SendLeftover::removeAndReadAgain(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                                      std::function<void(bool)> done, const std::optional<Record> &record)
{
    LeftoverBook &b = book();
    if (record) {
        m_removed = *record;
        bool first = true;
        const Record r = *record;
        b.removeRecords(m_root, [&](const Record &o) {
            const bool same = first && o.conversation == r.conversation && o.titled == r.titled && o.text == r.text
                && o.objects == r.objects;
            first = first && !same;
            return same;
        });
    }
    m_removing = true;
    if (!mayType() || !InputReader::removeAll(clipboard)) {
        m_removed.reset();
        m_removing = false;
        withhold("删除上次未发出的内容未能送达，输入框内容已不确定，本次不发送", done);
        return;
    }
    readInput(clipboard, context, mayType, [=](const Content &rest) {
        decide(clipboard, context, mayType, done, rest, true);
    });
}

void SendLeftover::readInput(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                             std::function<void(const Content &)> then, bool keepCaret)
{
    const WindowId root = m_root;
    LateCopyGuard::pause(root);
    auto read = [=](const Content &content) {
        LateCopyGuard::resume(root);
        if (!content.copied || content.copyMayCome)
            LateCopyGuard::readWithoutCopy(root, clipboard, context, [this] { lateCopy(); });
        then(content);
    };
    if (!keepCaret) {
        InputReader::read(clipboard, context, mayType, read);
        return;
    }
    const QString conversation = m_conversation;
    InputReader::readKeepingCaret(clipboard, context, mayType, [root, conversation](const Content &content) {
        return !isMessageLog(root, conversation, content);
    }, read);
}


void SendLeftover::probe(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                         std::function<void(bool)> done, const Content &looked)
{
    m_probed = true;
    // Only into the chat's input with the chat in front (mayType), the keys
    // reaching it, and nothing of the user's since the read looked at it.
    // Whether an input method holds an open composition there cannot be
    // told from outside the chat's process: a composition is the user's
    // keys', and the send stops at any key of the user's since they asked.
    if (!mayType() || InputReader::keysKeptBack()
        || p::Input::pressedAfter(p::current().input().lastUserPress(), looked.lookedAt)) {
        qWarning().noquote() << "SendLeftover - 探测输入框前发送被中断 target=" + hexHandle(m_target);
        done(false);
        return;
    }
    // From here on the probe may be in the input until its BackSpace went:
    // a send that ends before that remembers it as a leftover, one it can
    // tell for its own only where a read saw it in the input.
    m_probeIn = true;
    m_probeSeen = false;
    if (!clipboard->simulateKeys("SendLeftover::probe - 1", {{quint32(InputReader::kProbe.unicode()), true}, {quint32(InputReader::kProbe.unicode()), false}})) {
        // Not typed where the send types (the keys refused, or the focus
        // gone from the chat as they went): nothing of it is the program's.
        m_probeIn = false;
        withhold("探测输入框的按键未能送达，输入框内容无法确认，本次不发送，等待用户确认", done, HoldKind::Unreadable);
        return;
    }
    readInput(clipboard, context, mayType, [=](const Content &content) mutable {
        m_probeSeen = content.copied && !content.text.isEmpty() && InputReader::isProbe(content.text.back());
        // The probe goes first, whatever the read found.
        if (!content.interrupted && mayType() && clipboard->simulateBackspaces(1))
            m_probeIn = false;
        if (content.interrupted || (!m_probeIn && !mayType())) {
            qWarning().noquote() << "SendLeftover - 探测输入框时发送被中断 target=" + hexHandle(m_target);
            done(false);
            return;
        }
        if (m_probeIn) {
            withhold("探测输入框后删除探测字符未能送达，本次不发送，等待用户确认", done, HoldKind::Unreadable);
            return;
        }
        if (m_withheld) {
            // The first read's copy came late meanwhile (lateCopy).
            done(false);
            return;
        }
        if (content.unknown) {
            withhold("探测输入框时内容无法读取，本次不发送，等待用户确认", done, HoldKind::Unreadable);
            return;
        }
        if (!content.copied) {
            // Not even the probe copied out: the input does not copy, or
            // only later than a read waits.
            book().noteCopy(m_root, LeftoverBook::CopyEvidence::Nothing);
            withhold("输入框连探测字符都没有复制出来，无法读取，本次不发送，等待用户确认", done, HoldKind::Unreadable);
            return;
        }
        if (isMessageLog(m_root, m_conversation, content)) {
            // The keys reached the conversation's messages: held as such.
            decide(clipboard, context, mayType, done, content, false);
            return;
        }
        if (content.text.isEmpty() || !InputReader::isProbe(content.text.back())) {
            // A copy without the probe is not this read's: the read before
            // it copied, later than it waited. What it shows may be the
            // input of a moment ago, not of now.
            book().noteCopy(m_root, LeftoverBook::CopyEvidence::Late);
            withhold("探测输入框时读到的不是探测后的内容（之前读取的复制迟到），输入框内容无法确认，本次不发送，等待用户确认", done,
                     HoldKind::Unreadable);
            return;
        }
        // The probe copied at the end of what the input holds: the rest is
        // the input's content (nothing: it was empty).
        Content found = content;
        found.text.chop(1);
        decide(clipboard, context, mayType, done, found, false);
    });
}

void SendLeftover::lateCopy()
{
    m_lateCopy = true;
    if (m_withheld || !m_text.isEmpty() || m_objects > 0)
        return;  // what it pasted is read back before its Enter
    std::function<void(bool)> none = [](bool) {};
    withhold("读取输入框的复制来得太晚，输入框内容无法确认，本次不发送，等待用户确认", none, HoldKind::Unreadable);
}

bool SendLeftover::mayPaste()
{
    if (m_withheld)
        return false;
    if (!m_root)
        return true;
    p::Windows &windows = p::current().windows();
    const WindowId owner = p::current().clipboard().ownerWindow();
    if (!owner)
        return true;
    const quint32 pid = windows.threadProcess(owner).pid;
    if (rootOf(owner) != m_root && owner != m_root && (!pid || pid != windows.threadProcess(m_root).pid))
        return true;
    std::function<void(bool)> none = [](bool) {};
    withhold("粘贴前剪贴板已被目标窗口的内容取代（迟到的复制），不粘贴，输入框内容无法确认，等待用户确认", none,
             HoldKind::Unreadable);
    return false;
}

void SendLeftover::pastedText(const QString &text)
{
    m_text += text;
    m_lastText = text;
    m_lastObjects = 0;
    m_readBack = false;
}

void SendLeftover::pastedObjects(int count)
{
    m_objects += std::max(0, count);
    m_lastText.clear();
    m_lastObjects = std::max(0, count);
    m_readBack = false;
}

void SendLeftover::pastingOver()
{
    m_pastedOver = m_pastedOver || !m_text.isEmpty() || m_objects > 0;
}

bool SendLeftover::needsReadBack() const
{
    // A confirmed send into an input it did not read checks what arrived too.
    return (m_noCopy || m_confirmed || m_pastedOver) && !m_readBack && (!m_text.isEmpty() || m_objects > 0);
}

void SendLeftover::readBack(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                            std::function<void(bool)> done)
{
    if (m_withheld) {
        done(false);
        return;
    }
    if (!needsReadBack()) {
        done(true);
        return;
    }
    readInput(clipboard, context, mayType, [this, done](const Content &content) {
        std::function<void(bool)> answer = done;
        if (content.interrupted) {
            qWarning().noquote() << "SendLeftover - 回读输入框时发送被中断 target=" + hexHandle(m_target);
            done(false);
            return;
        }
        if (content.unknown) {
            if (m_confirmed) {
                // The user's word covers an input that cannot be read; that
                // the reply arrived is not known, and the user is told so.
                m_readBack = true;
                m_carried = true;
                m_unchecked = true;
                done(true);
                return;
            }
            withhold("粘贴后输入框内容无法读取，不按回车，等待用户确认", answer, HoldKind::Unreadable);
            return;
        }
        if (!content.copied) {
            if (m_confirmed) {
                // The user chose to send without a read: its Enter goes, and
                // what the input held goes with it. Whether the keys reached
                // an input at all (the focus may be on the page beside it) is
                // not known: the user is told so.
                m_readBack = true;
                m_carried = true;
                m_unchecked = true;
                done(true);
                return;
            }
            // What the send just pasted did not copy out: the input does not
            // copy, or the keys reached something else. This send waits; the
            // client is known not to copy only where no copy of it ever came.
            book().noteCopy(m_root, LeftoverBook::CopyEvidence::Nothing);
            withhold("粘贴后读不到输入框内容，不按回车，等待用户确认", answer, HoldKind::Unreadable);
            return;
        }
        // Line breaks at the end as the input copies them out.
        auto body = [](const QString &text) {
            QString t = normalized(text);
            while (t.endsWith(QLatin1Char('\n')))
                t.chop(1);
            return t;
        };
        const bool exactly = content.objects == m_objects && body(content.text) == body(m_text);
        if (!exactly && isMessageLog(m_root, m_conversation, content)) {
            // Not the input's copy: the paste went wherever the keys go.
            withhold("粘贴后读取到的是会话的聊天记录而不是输入框的内容，不按回车，等待用户确认", answer, HoldKind::Unreadable);
            return;
        }
        if (m_pastedOver && content.objects > 0 && !body(m_text).isEmpty()
            && !body(content.text).contains(body(m_text))) {
            // The pictures came, the text did not: the target read the text's
            // paste only after the clipboard held what came next. Nothing of
            // the user's is in question, and the input did copy: no hold, but
            // no Enter, and the user is told the text did not arrive.
            PasteTaken::noteShortfall(m_target, PasteTaken::Outcome::TextMissing, true);
            qWarning().noquote() << "SendLeftover - 粘贴后回读输入框：图片已到，文字没有进入输入框（目标窗口读取文字时剪贴板已换成下一项），不按回车，发送未完成 target="
                    + hexHandle(m_target);
            done(false);
            return;
        }
        if (!body(m_text).isEmpty() && !body(content.text).contains(body(m_text))) {
            // Not the paste as pasted: the copy of the read before it, come
            // late, or a paste the client changed. That decides this send.
            book().noteCopy(m_root, m_lateCopy ? LeftoverBook::CopyEvidence::Late : LeftoverBook::CopyEvidence::OnTime);
            withhold("粘贴后读到的内容不是本次粘贴的内容（迟到的复制或被客户端改动），输入框内容无法确认，不按回车，等待用户确认",
                     answer, HoldKind::Unreadable);
            return;
        }
        if (!m_lateCopy)  // a copy of this send's came late: its reads are not on time
            book().noteCopy(m_root, LeftoverBook::CopyEvidence::OnTime);
        if (!exactly && !m_noCopy && !m_confirmed) {
            // Read back only for a paste over another: the text arrived, and
            // what became of the pictures is the paste wait's word (an input
            // may hold a dropped file as its path).
            m_readBack = true;
            done(true);
            return;
        }
        if (!exactly && m_confirmed) {
            // The user chose to send into what the input holds: it goes along.
            m_carried = true;
        } else if (!exactly) {
            withhold("粘贴后输入框里不只有本次粘贴的内容，不按回车", answer);
            return;
        }
        m_readBack = true;
        done(true);
    });
}

void SendLeftover::entered()
{
    // What went out is a message of that conversation from now on.
    if (m_root && !m_text.isEmpty())
        book().addSent(m_root, m_conversation, m_text);
    if (m_root && m_unchecked)
        book().setSentUnchecked(m_root, true);
    if (m_root && (m_carried || m_confirmed)) {
        // The send carried what the input held: the records of its
        // conversation are over (one that read back exactly its paste found
        // them gone). One it cannot relate stays: it may be another chat's.
        LeftoverBook &b = book();
        b.removeRecords(m_root, [&](const Record &r) { return b.relation(m_root, r, m_chat) == Relation::Same; });
    }
    m_text.clear();
    m_objects = 0;
    m_pastedOver = false;
}

void SendLeftover::end(bool whole)
{
    LeftoverBook &b = book();
    if (m_root)
        LateCopyGuard::sendEnded(m_root);
    if (whole && m_root && !m_withheld)
        b.releaseHold(m_root, m_chat);
    if (!whole && m_target && PasteTaken::reachedNoInput(m_target)) {
        // The last paste's keys reached no input (a read-back's probe showed
        // it): the input holds at most what came before it.
        if (m_text.endsWith(m_lastText))
            m_text.chop(m_lastText.size());
        m_objects = std::max(0, m_objects - m_lastObjects);
    }
    m_lastText.clear();
    m_lastObjects = 0;
    const bool probeLeft = std::exchange(m_probeIn, false);
    if (probeLeft) {
        // The probe's BackSpace did not go: the probe may be in the input.
        whole = false;
        m_text += InputReader::kProbe;
    }
    if (!whole && (!m_text.isEmpty() || m_objects > 0) && m_root && p::current().windows().isWindow(m_root)) {
        // A probe no read saw in the input may have gone elsewhere (a box of
        // the chat's beside its input, an input method): what the input
        // holds is not known for the program's own.
        b.addRecord(m_root, m_conversation, m_titled, m_text, m_objects, !probeLeft || m_probeSeen);
        b.setPasteLeftBehind(m_root, true);
        qWarning().noquote() << "SendLeftover - 发送未完成，输入框留有未发出的内容，字符数:" << m_text.size()
                             << "对象数:" << m_objects << "target=" + hexHandle(m_target);
    }
    m_text.clear();
    m_objects = 0;
}

QString SendLeftover::withheldMessage(WindowId target)
{
    return target ? book().lastWithheld(rootOf(target)) : QString();
}

QString SendLeftover::uncheckedMessage(WindowId target)
{
    if (!target || !book().sentUnchecked(rootOf(target)))
        return QString();
    return QCoreApplication::translate("SendLeftover", "已按回车，但读不到「%1」的输入框，无法确认回复已发出")
        .arg(windowName(target));
}

QString SendLeftover::holdMessage(WindowId target)
{
    const LeftoverBook::Hold *hold = target ? book().liveHold(rootOf(target)) : nullptr;
    return hold ? hold->message : QString();
}

bool SendLeftover::unreadable(WindowId target)
{
    const LeftoverBook::Hold *hold = target ? book().liveHold(rootOf(target)) : nullptr;
    return hold && hold->kind == HoldKind::Unreadable;
}

bool SendLeftover::unsure(WindowId target)
{
    const LeftoverBook::Hold *hold = target ? book().liveHold(rootOf(target)) : nullptr;
    return hold && hold->kind == HoldKind::Unsure;
}

QString SendLeftover::foundText(WindowId target)
{
    const LeftoverBook::Hold *hold = target ? book().liveHold(rootOf(target)) : nullptr;
    return hold && hold->kind == HoldKind::Unsure ? hold->found : QString();
}

bool SendLeftover::asks(WindowId target)
{
    const LeftoverBook::Hold *hold = target ? book().liveHold(rootOf(target)) : nullptr;
    return hold && hold->asks();
}

void SendLeftover::confirmUnreadable(WindowId target, bool forTurn)
{
    const WindowId root = target ? rootOf(target) : 0;
    if (!root || !p::current().windows().isWindow(root))
        return;
    book().confirm(root, forTurn);
    qInfo().noquote() << "SendLeftover - 用户确认下一次发送" << (forTurn ? "(自动回复)" : "(手动发送)")
                      << "target=" + hexHandle(target);
}

void SendLeftover::dropConfirmation(WindowId target)
{
    if (target)
        book().dropConfirmation(rootOf(target));
}

bool SendLeftover::leftInput(WindowId target)
{
    return target && book().pasteLeftBehind(rootOf(target));
}

bool SendLeftover::hasLeftover(WindowId target)
{
    return target && book().hasRecord(rootOf(target));
}

void SendLeftover::reload()
{
    book().reload();
}

void SendLeftover::flushRecords()
{
    LeftoverBook::flushRecords();
}
