#include "sending/SendLeftover.h"

#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/LateCopyGuard.h"
#include "sending/LeftoverBook.h"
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

// Whether a record is one a read of the conversation's input may find:
// that conversation's, and those whose conversation is not known.
bool candidate(const Record &r, const QString &conversation)
{
    return r.conversation.isEmpty() || conversation.isEmpty() || r.conversation == conversation;
}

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
    m_checked = false;
    m_withheld = false;
    m_skipRead = false;
    m_noCopy = false;
    m_readBack = false;
    m_lateCopy = false;
    m_removed.reset();
    LeftoverBook &b = book();
    b.clearWithheld(m_root);
    b.setLeftInput(m_root, false);
    const std::optional<QString> turn = m_root ? b.turn(m_root) : std::nullopt;
    m_turn = turn.has_value();
    m_conversation = turn.value_or(QString());
    if (m_root) {
        b.liveHold(m_root);  // a hold the user's own Enter ended is a confirmation now
        // A send the user confirmed into this window goes without a read, once.
        m_skipRead = b.takeConfirmation(m_root, m_turn);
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
    return !m_turn && !book().hasRecord(m_root) && !unreadable(m_root);
}

void SendLeftover::withhold(const char *why, std::function<void(bool)> &done, bool cannotRead)
{
    m_withheld = true;
    m_checked = true;
    const QString name = windowName(m_root);
    QString message;
    if (cannotRead)
        message = m_turn
            ? QCoreApplication::translate("SendLeftover", "无法读取「%1」的输入框，在你确认或在此自己发出消息之前，自动回复不会在此输入").arg(name)
            : QCoreApplication::translate("SendLeftover", "未发送：无法读取「%1」的输入框，在你确认或在此自己发出消息之前不会在此输入").arg(name);
    else
        message = m_turn
            ? QCoreApplication::translate("SendLeftover", "「%1」输入框里有未发出的内容，自动回复暂停在此").arg(name)
            : QCoreApplication::translate("SendLeftover", "发送失败：「%1」输入框留有上次未发出的回复").arg(name);
    LeftoverBook &b = book();
    b.setWithheld(m_root, message);
    b.hold(m_root, message, cannotRead);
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
    if (m_root && unreadable(m_root)) {
        // Its input could not be read before: no key goes there until the
        // user confirms.
        withhold("输入框无法读取，等待用户确认，本次不发送", done, true);
        return;
    }
    if (m_checked || !m_root || clearBeforeInput()) {
        // A manual send into a window with nothing recorded pastes at the
        // user's caret, as the user chose; it reads nothing.
        m_checked = true;
        done(true);
        return;
    }
    readInput(clipboard, context, mayType, [=](const Content &content) {
        decide(clipboard, context, mayType, done, content, false);
    });
}

void SendLeftover::decide(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                          std::function<void(bool)> done, const Content &content, bool afterRemoval)
{
    LeftoverBook &b = book();
    const std::optional<Removed> removed = std::exchange(m_removed, std::nullopt);
    if (content.interrupted) {
        // Stopped as any other step of the send: nothing is held.
        qWarning().noquote() << "SendLeftover - 读取输入框时发送被中断 target=" + hexHandle(m_target);
        done(false);
        return;
    }
    if (content.unknown) {
        withhold("输入框内容无法读取，本次不发送，等待用户确认", done, true);
        return;
    }
    if (isMessageLog(m_root, m_conversation, content)) {
        // Not the input's: it matches no record, ends none, and says nothing
        // of whether the input copies. What the input holds is not known.
        if (removed)
            b.addRecord(m_root, removed->conversation, removed->text, removed->objects);
        withhold("读取到的是会话的聊天记录而不是输入框的内容（焦点不在输入框），无法读取输入框，本次不发送，等待用户确认", done,
                 true);
        return;
    }
    if (removed && content.copied && content.objects == removed->objects
        && normalized(content.text) == normalized(removed->text)) {
        // Ctrl+A and BackSpace changed nothing: the keys did not reach an
        // input that holds it (the focus on the conversation's messages),
        // or the input kept it. It is still where it was, as far as the
        // program can tell.
        b.addRecord(m_root, removed->conversation, removed->text, removed->objects);
        withhold("删除上次未发出的内容后再读取，内容没有变化，按键未到达输入框，无法读取输入框，本次不发送，等待用户确认", done,
                 true);
        return;
    }
    if (content.copied) {
        b.setCopies(m_root, true);
    } else if (const std::optional<bool> copies = b.copies(m_root); copies == false) {
        // Its input copied nothing of what was pasted there before, or only
        // later than a read waits.
        withhold("输入框不复制内容或复制来得太晚，无法读取，本次不发送，等待用户确认", done, true);
        return;
    } else if (!copies && (b.hasRecord(m_root) || b.liveHold(m_root))) {
        // It should hold something, and nothing came: it cannot be read.
        withhold("输入框应有内容却没有复制出任何内容，无法读取，本次不发送，等待用户确认", done, true);
        return;
    } else {
        // Empty as an input that copies reads, or not known yet: what this
        // send pastes is read back before its Enter.
        m_noCopy = true;
    }
    // A record of this input that the read did not find there is over: the
    // user sent it, took it back or wrote over it.
    b.removeRecords(m_root, [&](const Record &r) {
        return (r.conversation.isEmpty() || r.conversation == m_conversation) && !holds(content, r);
    });
    if (content.text.isEmpty() && content.objects == 0) {
        m_checked = true;
        b.releaseHold(m_root);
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
        if (candidate(r, m_conversation) && r.objects == content.objects && normalized(r.text) == held) {
            // Exactly what the program left: it goes, and the input is read again.
            qInfo().noquote() << "SendLeftover - 删除上次未发出的内容，字符数:" << r.text.size()
                              << "target=" + hexHandle(m_target);
            m_removed = Removed{r.conversation, r.text, r.objects};
            bool first = true;
            b.removeRecords(m_root, [&](const Record &o) {
                const bool same = first && o.conversation == r.conversation && o.text == r.text && o.objects == r.objects;
                first = first && !same;
                return same;
            });
            if (!mayType() || !InputReader::removeAll(clipboard)) {
                m_removed.reset();
                withhold("删除上次未发出的内容未能送达，输入框内容已不确定，本次不发送", done);
                return;
            }
            readInput(clipboard, context, mayType, [=](const Content &rest) {
                decide(clipboard, context, mayType, done, rest, true);
            });
            return;
        }
    }
    bool ours = false;
    for (const Record &r : records) {
        if (!candidate(r, m_conversation))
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
    // The user's own text and nothing of ours: a manual send pastes at the
    // user's caret, as the user chose.
    m_checked = true;
    b.releaseHold(m_root);
    done(true);
}

void SendLeftover::readInput(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                             std::function<void(const Content &)> then)
{
    const WindowId root = m_root;
    LateCopyGuard::pause(root);
    InputReader::read(clipboard, context, mayType, [=](const Content &content) {
        LateCopyGuard::resume(root);
        if (!content.copied)
            LateCopyGuard::readWithoutCopy(root, clipboard, context, [this] { lateCopy(); });
        then(content);
    });
}

void SendLeftover::lateCopy()
{
    m_lateCopy = true;
    if (m_withheld || !m_text.isEmpty() || m_objects > 0)
        return;  // what it pasted is read back before its Enter
    std::function<void(bool)> none = [](bool) {};
    withhold("读取输入框的复制来得太晚，输入框内容无法确认，本次不发送，等待用户确认", none, true);
}

void SendLeftover::pastedText(const QString &text)
{
    m_text += text;
    m_readBack = false;
}

void SendLeftover::pastedObjects(int count)
{
    m_objects += std::max(0, count);
    m_readBack = false;
}

bool SendLeftover::needsReadBack() const
{
    return m_noCopy && !m_readBack && (!m_text.isEmpty() || m_objects > 0);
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
            withhold("粘贴后输入框内容无法读取，不按回车，等待用户确认", answer, true);
            return;
        }
        if (!content.copied) {
            // What the send just pasted did not copy out: the input does not
            // copy, or the keys reached something else.
            book().setCopies(m_root, false);
            withhold("粘贴后读不到输入框内容，不按回车，等待用户确认", answer, true);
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
            withhold("粘贴后读取到的是会话的聊天记录而不是输入框的内容，不按回车，等待用户确认", answer, true);
            return;
        }
        if (!body(m_text).isEmpty() && !body(content.text).contains(body(m_text))) {
            // Not even the paste: the copy of the read before it, come late.
            // Its reads cannot be trusted to be on time.
            book().setCopies(m_root, false);
            withhold("粘贴后读到的是之前迟到的复制，输入框内容无法确认，不按回车，等待用户确认", answer, true);
            return;
        }
        if (!m_lateCopy)  // a copy of this send's came late: its reads are not on time
            book().setCopies(m_root, true);
        if (!exactly) {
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
    m_text.clear();
    m_objects = 0;
}

void SendLeftover::end(bool whole)
{
    LeftoverBook &b = book();
    if (m_root)
        LateCopyGuard::sendEnded(m_root);
    if (whole && m_root && !m_withheld)
        b.releaseHold(m_root);
    if (!whole && (!m_text.isEmpty() || m_objects > 0) && m_root && p::current().windows().isWindow(m_root)) {
        b.addRecord(m_root, m_conversation, m_text, m_objects);
        b.setLeftInput(m_root, true);
        qWarning().noquote() << "SendLeftover - 发送未完成，输入框留有未发出的内容，字符数:" << m_text.size()
                             << "对象数:" << m_objects << "target=" + hexHandle(m_target);
    }
    m_text.clear();
    m_objects = 0;
}

QString SendLeftover::withheldMessage(WindowId target)
{
    return target ? book().withheld(rootOf(target)) : QString();
}

QString SendLeftover::holdMessage(WindowId target)
{
    const LeftoverBook::Hold *hold = target ? book().liveHold(rootOf(target)) : nullptr;
    return hold ? hold->message : QString();
}

bool SendLeftover::unreadable(WindowId target)
{
    const LeftoverBook::Hold *hold = target ? book().liveHold(rootOf(target)) : nullptr;
    return hold && hold->unreadable;
}

void SendLeftover::confirmUnreadable(WindowId target, bool forTurn)
{
    const WindowId root = target ? rootOf(target) : 0;
    if (!root || !p::current().windows().isWindow(root))
        return;
    book().confirm(root, forTurn);
    qInfo().noquote() << "SendLeftover - 用户确认不读取输入框发送一次" << (forTurn ? "(自动回复)" : "(手动发送)")
                      << "target=" + hexHandle(target);
}

void SendLeftover::dropConfirmation(WindowId target)
{
    if (target)
        book().dropConfirmation(rootOf(target));
}

bool SendLeftover::leftInput(WindowId target)
{
    return target && book().leftInput(rootOf(target));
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
