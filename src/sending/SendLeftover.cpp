// What a send typed into a chat client's input and did not send: the
// records of its pastes and of what its Enter sent, kept for its window and
// conversation, the turns and holds, and the messages that tell the owner
// why a send was withheld. The read of the input before a send's first key
// and the read back before its Enter have files of their own.

#include "sending/SendLeftoverInternal.h"

#include "platform/Platform.h"
#include "sending/LateCopyGuard.h"
#include "sending/PasteTaken.h"
#include "sending/WindowManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>

#include <algorithm>
#include <utility>

namespace p = tivra::platform;
using namespace send_leftover_detail;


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

namespace {

// The windows (their roots) whose send under way goes on the user's word
// into an input that could not be read.
QSet<WindowId> &onWord()
{
    static QSet<WindowId> roots;
    return roots;
}

} // namespace

bool SendLeftover::onUsersWord(WindowId target)
{
    return target && onWord().contains(rootOf(target));
}

void SendLeftover::begin(WindowId target)
{
    if (m_root)
        onWord().remove(m_root);
    m_target = target;
    m_root = target ? rootOf(target) : 0;
    m_began = p::current().clock().tickCount();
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
    // client shows, named only where the client is known to put that chat's
    // name in the window's title.
    m_conversation = m_turn ? *turn : (m_root ? WindowManager::chatNamedInTitle(m_root) : QString());
    m_titled = !m_turn && !m_conversation.isEmpty();
    m_chat = LeftoverBook::Chat{m_conversation, m_titled, m_turn};
    if (m_root) {
        // Whatever an earlier send's reads still watch is that send's.
        LateCopyGuard::sendEnded(m_root);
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
        if (m_confirmed)
            onWord().insert(m_root);
        else
            onWord().remove(m_root);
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

void SendLeftover::entered()
{
    // What went out is a message of that conversation from now on, and so
    // is what the input held beside it (the user's text the send pasted at).
    if (m_root && !m_text.isEmpty())
        book().addSent(m_root, m_conversation, m_text);
    if (m_root && m_checked)
        book().inputSent(m_root);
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
    if (m_root && m_confirmed)
        onWord().remove(m_root);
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
        // Its paste went in after the send began: whatever the user did
        // since then (the press that stopped it too) may have switched the
        // chat or changed the text.
        b.addRecord(m_root, m_conversation, m_titled, m_text, m_objects, !probeLeft || m_probeSeen, m_began);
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
