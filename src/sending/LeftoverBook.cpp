#include "sending/LeftoverBook.h"

#include "core/Global.h"
#include "platform/Platform.h"
#include "sending/LeftoverFile.h"
#include "sending/WindowManager.h"

#include <QDebug>

#include <algorithm>

namespace p = tivra::platform;
using WindowId = LeftoverBook::WindowId;

namespace {

QString storePath()
{
    return Global::getAppDataPath() + QStringLiteral("/send_leftovers.json");
}

QString copyingPath()
{
    return Global::getAppDataPath() + QStringLiteral("/client_copies.json");
}

// The file of the records; read at the program's start, written off the GUI
// thread.
LeftoverFile &recordsFile()
{
    static LeftoverFile file(storePath());
    return file;
}

} // namespace

LeftoverBook::LeftoverBook()
    : m_copying(copyingPath())
{
    m_ledger.setRecordsChanged([this] { saveRows(); });
}

LeftoverBook &LeftoverBook::current()
{
    static LeftoverBook b;
    const quint64 install = p::installCount();
    // The first use in a run finds what an earlier run left.
    if (!b.m_loaded) {
        b.loadRows();
        b.m_copying.load();
        b.m_loaded = true;
        b.m_install = install;
    }
    if (b.m_install != install) {
        // A desktop installed later (tests) starts empty.
        b.clearAll();
        b.saveRows();
        b.m_copying.clear();
        b.m_install = install;
    }
    return b;
}

void LeftoverBook::clearAll()
{
    m_ledger.clear();
    m_lastWithheld.clear();
    m_pasteLeftBehind.clear();
    m_sentUnchecked.clear();
    m_sentMessages.clear();
    m_turnConversations.clear();
    m_recordsLost = false;
    m_readSinceLoss.clear();
}

WindowId LeftoverBook::rootOf(WindowId target)
{
    const WindowId root = WindowManager::getRootWindow(target);
    return root ? root : target;
}

bool LeftoverBook::stillThere(WindowId root, p::ProcessId pid, const QString &windowClass)
{
    p::Windows &windows = p::current().windows();
    return windows.isWindow(root) && windows.threadProcess(root).pid == pid && windows.className(root) == windowClass;
}

QString LeftoverBook::clientOf(WindowId root)
{
    return WindowManager::getProcessName(root) + QLatin1Char('|') + p::current().windows().className(root);
}

bool LeftoverBook::surelyOwn(WindowId root, const Record &r) const
{
    if (!r.thisRun || !r.seen)
        return false;
    // The user's input since that can change text: keys that type or edit,
    // a paste, a middle click, a drop. A plain click (back into the input,
    // the natural way back) and the caret keys change none: the text is
    // still exactly the program's wherever the caret is.
    return !ConversationLedger::inputReached(root, r.tick, p::current().input().lastUserTextInputTick());
}

bool LeftoverBook::surelyOwnInAnyChat(WindowId root, const Record &r)
{
    return surelyOwn(root, r) && !m_ledger.userMayHaveTyped(root);
}

// ------------------------------------------------------------- records

void LeftoverBook::addRecord(WindowId root, const QString &conversation, bool titled, const QString &text, int objects,
                             bool seen)
{
    p::Windows &windows = p::current().windows();
    Record record;
    record.pid = windows.threadProcess(root).pid;
    record.windowClass = windows.className(root);
    record.conversation = conversation;
    record.titled = titled;
    record.text = text;
    record.objects = objects;
    record.seen = seen;
    record.tick = p::current().clock().tickCount();
    addRecord(root, record);
}

// --------------------------------------------------------------- holds

const LeftoverBook::Hold *LeftoverBook::liveHold(WindowId root)
{
    bool ended = false;
    const Hold *h = m_ledger.liveHold(root, &ended);
    if (ended)
        m_lastWithheld.remove(root);
    return h;
}

const LeftoverBook::Hold *LeftoverBook::holdFor(WindowId root, const Chat &chat)
{
    liveHold(root);
    return m_ledger.holdFor(root, chat);
}

void LeftoverBook::setPasteLeftBehind(WindowId root, bool left)
{
    if (left)
        m_pasteLeftBehind.insert(root);
    else
        m_pasteLeftBehind.remove(root);
}

void LeftoverBook::setSentUnchecked(WindowId root, bool unchecked)
{
    if (unchecked)
        m_sentUnchecked.insert(root);
    else
        m_sentUnchecked.remove(root);
}

// -------------------------------------------------------- confirmations

void LeftoverBook::confirm(WindowId root, bool forTurn)
{
    m_ledger.confirm(root, forTurn);
    m_lastWithheld.remove(root);
}

// ------------------------------------------------------- client copies

LeftoverBook::Copies LeftoverBook::clientCopies(WindowId root) const
{
    return m_copying.copies(clientOf(root));
}

void LeftoverBook::beginSend(WindowId root)
{
    m_copying.sendBegins(clientOf(root));
}

void LeftoverBook::noteCopy(WindowId root, CopyEvidence evidence)
{
    m_copying.note(clientOf(root), evidence);
}

void LeftoverBook::addSent(WindowId root, const QString &conversation, const QString &text)
{
    if (!root || text.trimmed().isEmpty())
        return;
    p::Windows &windows = p::current().windows();
    const p::ProcessId pid = windows.threadProcess(root).pid;
    const QString windowClass = windows.className(root);
    Sent &sent = m_sentMessages[root];
    if (sent.pid != pid || sent.windowClass != windowClass)
        sent = Sent{pid, windowClass, {}};
    const QPair<QString, QString> entry(conversation, text);
    sent.texts.removeAll(entry);
    sent.texts.append(entry);
    while (sent.texts.size() > kSentKept)
        sent.texts.removeFirst();
}

QStringList LeftoverBook::sentTexts(WindowId root, const QString &conversation)
{
    const auto it = m_sentMessages.constFind(root);
    if (it == m_sentMessages.constEnd())
        return {};
    if (!stillThere(root, it->pid, it->windowClass)) {
        m_sentMessages.remove(root);
        return {};
    }
    QStringList texts;
    for (const QPair<QString, QString> &entry : it->texts) {
        if ((entry.first.isEmpty() || conversation.isEmpty() || entry.first == conversation)
            && !texts.contains(entry.second))
            texts.append(entry.second);
    }
    return texts;
}

std::optional<QString> LeftoverBook::turnConversation(WindowId root) const
{
    const auto it = m_turnConversations.constFind(root);
    if (it == m_turnConversations.constEnd())
        return std::nullopt;
    return *it;
}

// ---------------------------------------------------------- the file

void LeftoverBook::reload()
{
    // As a program start: nothing of the book before, nothing written first.
    clearAll();
    loadRows();
    m_copying.load();
    m_loaded = true;
    m_install = p::installCount();
}

void LeftoverBook::flushRecords()
{
    recordsFile().flush();
}

QList<LeftoverRow> LeftoverBook::rows() const
{
    const QHash<WindowId, QList<Record>> &records = m_ledger.allRecords();
    QList<WindowId> windows = records.keys();
    std::sort(windows.begin(), windows.end());
    QList<LeftoverRow> rows;
    for (const WindowId window : windows) {
        for (const Record &r : records.value(window))
            rows.append({window, r.pid, r.windowClass, r.conversation, r.text, r.objects, r.titled});
    }
    return rows;
}

void LeftoverBook::saveRows() const
{
    // Written only when the records changed, off the GUI thread.
    QList<LeftoverRow> now = rows();
    const bool same = std::equal(now.cbegin(), now.cend(), m_saved.cbegin(), m_saved.cend(),
                                 [](const LeftoverRow &x, const LeftoverRow &y) {
                                     return x.window == y.window && x.pid == y.pid && x.windowClass == y.windowClass
                                         && x.conversation == y.conversation && x.text == y.text
                                         && x.objects == y.objects && x.titled == y.titled;
                                 });
    if (same)
        return;
    m_saved = now;
    recordsFile().save(std::move(now));
}

void LeftoverBook::loadRows()
{
    QHash<WindowId, QList<Record>> found;
    m_saved = recordsFile().load();
    // Records it could not read may name any window: each is read before
    // its first send.
    m_recordsLost = recordsFile().lostRows();
    m_readSinceLoss.clear();
    const quint32 tick = p::current().clock().tickCount();
    for (const LeftoverRow &row : std::as_const(m_saved)) {
        Record r;
        r.pid = row.pid;
        r.windowClass = row.windowClass;
        r.conversation = row.conversation;
        r.titled = row.titled;
        r.text = row.text;
        r.objects = row.objects;
        r.tick = tick;
        r.thisRun = false;
        if (stillThere(row.window, r.pid, r.windowClass))
            found[row.window].append(r);
    }
    m_ledger.setAllRecords(std::move(found));
}
