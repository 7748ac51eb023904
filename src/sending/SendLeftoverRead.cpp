// The read of a chat client's input before a send's first key: what the
// copy shows decides whether the send goes on, removes its own leftover
// first, types a probe of its own into an input that copied nothing, or is
// withheld; and a copy that came late withholds it too.

#include "sending/SendLeftoverInternal.h"

#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/LateCopyGuard.h"
#include "sending/PasteTaken.h"

#include <QDebug>

#include <algorithm>
#include <utility>

namespace p = tivra::platform;
using namespace send_leftover_detail;

namespace {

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

} // namespace

namespace send_leftover_detail {

bool isMessageLog(WindowId root, const QString &conversation, const InputReader::Content &content)
{
    return content.copied && !content.text.isEmpty()
        && messagesShown(content.text, book().sentTexts(root, conversation)) >= kLogMessages;
}

} // namespace send_leftover_detail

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
    if (content.probe != Content::Probe::None && probeHolds(content, done))
        return;  // a probe's read (it never follows a removal)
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
    // A record of this conversation that the read did not find there, whole
    // or edited, is over: the user sent it, took it back or wrote over it. One of another
    // conversation is not this input's; one whose conversation cannot be
    // told stays (it may be in another chat's input).
    b.removeRecords(m_root, [&](const Record &r) {
        return b.relation(m_root, r, m_chat) == Relation::Same && !keeps(content, r);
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
    QList<Record> records = b.records(m_root);
    // Of the records with exactly that text, one surely the program's own
    // decides first: the text is its own if any paste of it is.
    std::stable_partition(records.begin(), records.end(), [&](const Record &r) { return b.surelyOwn(r); });
    for (const Record &r : std::as_const(records)) {
        const Relation rel = b.relation(m_root, r, m_chat);
        if (rel == Relation::Other || r.objects != content.objects || normalized(r.text) != held)
            continue;
        const bool confirmed = m_confirmedRemoval && normalized(*m_confirmedRemoval) == held;
        // A turn's own click opened a chat it cannot name: there the text is
        // the program's only where no text the user typed into the window
        // may still stand in any chat's input there (all of it went out
        // with the user's Enter in the chat it was typed in).
        const bool own = b.surelyOwn(r) && (rel == Relation::Same || !m_turn || !b.userTextMayRemain(m_root));
        if (!confirmed && !own) {
            // Exactly a leftover's text, but it may be the user's: a record
            // of an earlier run, or the user's input that can change text
            // may have reached the window since its paste. Untouched so, it
            // is the program's own in whichever chat's input the window
            // shows now: the user cannot have brought the same text there.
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
        // The leftover with more (its text or its pictures and files), or
        // as the user edited it.
        ours = ours || keeps(content, r);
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
    // The read's own probe goes where this send's probe would: not into a
    // client known to copy nothing, or only late.
    auto mayProbe = [root] {
        const LeftoverBook::Copies copies = book().clientCopies(root);
        return copies != LeftoverBook::Copies::Never && copies != LeftoverBook::Copies::Late;
    };
    InputReader::readKeepingCaret(clipboard, context, mayType, [root, conversation](const Content &content) {
        return !isMessageLog(root, conversation, content);
    }, read, mayProbe);
}

bool SendLeftover::probeHolds(const Content &content, std::function<void(bool)> done)
{
    if (m_probeIn) {
        withhold("探测输入框后删除探测字符未能送达，本次不发送，等待用户确认", done, HoldKind::Unreadable);
        return true;
    }
    if (m_withheld) {
        // The first read's copy came late meanwhile (lateCopy).
        done(false);
        return true;
    }
    if (content.unknown) {
        withhold("探测输入框时内容无法读取，本次不发送，等待用户确认", done, HoldKind::Unreadable);
        return true;
    }
    if (!content.copied) {
        // Not even the probe copied out: the input does not copy, or
        // only later than a read waits.
        book().noteCopy(m_root, LeftoverBook::CopyEvidence::Nothing);
        withhold("输入框连探测字符都没有复制出来，无法读取，本次不发送，等待用户确认", done, HoldKind::Unreadable);
        return true;
    }
    if (content.probe == Content::Probe::Missing && !isMessageLog(m_root, m_conversation, content)) {
        // A copy without the probe is not this read's: the read before
        // it copied, later than it waited. What it shows may be the
        // input of a moment ago, not of now. (The keys that reached the
        // conversation's messages are held as such.)
        book().noteCopy(m_root, LeftoverBook::CopyEvidence::Late);
        withhold("探测输入框时读到的不是探测后的内容（之前读取的复制迟到），输入框内容无法确认，本次不发送，等待用户确认", done,
                 HoldKind::Unreadable);
        return true;
    }
    return false;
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
        // The probe copied at the end of what the input holds: the rest is
        // the input's content (nothing: it was empty).
        Content found = content;
        found.probe = !content.copied ? Content::Probe::NoCopy
            : m_probeSeen             ? Content::Probe::Copied
                                      : Content::Probe::Missing;
        if (m_probeSeen)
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
