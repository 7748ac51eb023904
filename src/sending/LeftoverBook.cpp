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

bool later(quint32 a, quint32 b)
{
    return qint32(a - b) > 0;
}

// The window in front at tick, by the window manager's reports (0: none, a
// manager moving the focus); nullopt when they do not tell.
std::optional<WindowId> frontAt(quint32 tick)
{
    std::optional<WindowId> front;
    for (const p::WinEvents::ForegroundReport &report : p::current().events().foregroundReports(0)) {
        if (later(report.tick, tick))
            break;
        front = report.window;
    }
    return front;
}

} // namespace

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

LeftoverBook::LeftoverBook()
    : m_copying(copyingPath())
{
}

void LeftoverBook::clearAll()
{
    m_leftovers.clear();
    m_holds.clear();
    m_lastWithheld.clear();
    m_pasteLeftBehind.clear();
    m_sentUnchecked.clear();
    m_confirmations.clear();
    m_sentMessages.clear();
    m_turnConversations.clear();
    m_userEnters.clear();
    m_lastEnterSeen = p::current().input().lastUserEnter().has_value()
        ? std::optional<quint32>(p::current().input().lastUserEnter()->tick)
        : std::nullopt;
    m_recordsLost = false;
    m_readSinceLoss.clear();
}

WindowId LeftoverBook::rootOf(WindowId target)
{
    const WindowId root = WindowManager::getRootWindow(target);
    return root ? root : target;
}

LeftoverBook::Relation LeftoverBook::relation(const Record &record, const QString &conversation, bool titled)
{
    if (record.conversation.isEmpty() || conversation.isEmpty())
        return Relation::Unknown;
    if (record.conversation == conversation)
        return Relation::Same;
    if (record.titled != titled) {
        // A chat title a turn read against a window's title: the same chat
        // where the title shows it, else not known.
        const QString &title = record.titled ? record.conversation : conversation;
        const QString &name = record.titled ? conversation : record.conversation;
        return title.contains(name) ? Relation::Same : Relation::Unknown;
    }
    // Two chats a turn opened by their names are two; a window's title that
    // changed (an unread count in it) may still show the same chat.
    return titled ? Relation::Unknown : Relation::Other;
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

void LeftoverBook::noteUserEnters()
{
    // A plain Enter: with Shift, Ctrl or Alt it breaks the line or does
    // something else in most clients. Each one is noted for the window it
    // went to, however many came since.
    for (const p::Input::UserKeyPress &enter : p::current().input().userEntersSince(m_lastEnterSeen)) {
        m_lastEnterSeen = enter.tick;
        if (enter.modifiers != 0)
            continue;
        const WindowId front = enter.front ? enter.front : frontAt(enter.tick).value_or(0);
        if (!front)
            continue;
        const WindowId root = rootOf(front);
        QList<UserEnter> &enters = m_userEnters[root];
        enters.append({enter.tick, WindowManager::getWindowTitle(root).simplified()});
        while (enters.size() > kSentKept)
            enters.removeFirst();
    }
}

bool LeftoverBook::userSentSince(WindowId root, quint32 tick)
{
    noteUserEnters();
    for (const UserEnter &e : m_userEnters.value(root)) {
        if (later(e.tick, tick))
            return true;
    }
    return false;
}

bool LeftoverBook::surelyOwn(WindowId root, const Record &r) const
{
    if (!r.thisRun || !r.seen)
        return false;
    // The user's input since that can change text: keys that type or edit,
    // a paste, a middle click, a drop. A plain click (back into the input,
    // the natural way back) and the caret keys change none: the text is
    // still exactly the program's wherever the caret is.
    const std::optional<quint32> press = p::current().input().lastUserTextInputTick();
    if (!press || !later(*press, r.tick))
        return true;
    // It may have reached root unless root was in front neither when the
    // record was made nor at any time from then to the last of it (keys go
    // to the window in front, and a click into a window brings it there; the
    // click that took the user away from root went to the window it brought
    // up). No window in front while a manager moves the focus takes no key.
    const std::optional<WindowId> atRecord = frontAt(r.tick);
    if (!atRecord || (*atRecord && rootOf(*atRecord) == root))
        return false;
    for (const p::WinEvents::ForegroundReport &report : p::current().events().foregroundReports(0)) {
        if (!later(report.tick, r.tick))
            continue;
        if (later(report.tick, *press))
            break;
        if (report.window && rootOf(report.window) == root)
            return false;
    }
    return true;
}

// ------------------------------------------------------------- records

QList<LeftoverBook::Record> LeftoverBook::records(WindowId root)
{
    if (!m_leftovers.contains(root))
        return {};
    removeRecords(root, [this, root](const Record &r) {
        if (!stillThere(root, r.pid, r.windowClass))
            return true;
        // The user's own Enter there sent what the input showed then: a
        // record of no known conversation, or of the one its title showed.
        for (const UserEnter &e : m_userEnters.value(root)) {
            if (!later(e.tick, r.tick))
                continue;
            if (r.conversation.isEmpty() || (r.titled && r.conversation == e.title)) {
                qInfo().noquote() << "SendLeftover - 用户已在该窗口自己发出消息，未发出内容的记录结束 root=0x"
                        + QString::number(root, 16);
                return true;
            }
        }
        return false;
    });
    return m_leftovers.value(root);
}

void LeftoverBook::dropGoneRecords()
{
    noteUserEnters();
    const QList<WindowId> roots = m_leftovers.keys();
    for (const WindowId root : roots)
        removeRecords(root, [root](const Record &r) { return !stillThere(root, r.pid, r.windowClass); });
}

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

void LeftoverBook::addRecord(WindowId root, const Record &record)
{
    noteUserEnters();
    QList<Record> &records = m_leftovers[root];
    // One record per input: this paste went into an input read empty (or
    // holding that record, removed since), or one the user chose to paste into.
    records.removeIf([&](const Record &r) {
        return r.conversation == record.conversation && r.titled == record.titled;
    });
    records.append(record);
    saveRows();
}

void LeftoverBook::removeRecords(WindowId root, const std::function<bool(const Record &)> &drop)
{
    const auto it = m_leftovers.find(root);
    if (it == m_leftovers.end())
        return;
    const qsizetype removed = it->removeIf(drop);
    if (it->isEmpty())
        m_leftovers.erase(it);
    if (removed)
        saveRows();
}

// --------------------------------------------------------------- holds

const LeftoverBook::Hold *LeftoverBook::liveHold(WindowId root)
{
    const auto it = m_holds.constFind(root);
    if (it == m_holds.constEnd())
        return nullptr;
    if (!stillThere(root, it->pid, it->windowClass)) {
        m_holds.remove(root);
        m_lastWithheld.remove(root);
        m_confirmations.remove(root);
        return nullptr;
    }
    if (it->kind == HoldKind::Unreadable && userSentSince(root, it->tick)) {
        // Whether it went out there, and not in a search box or another
        // conversation, the next read tells: the send after it reads again
        // and goes only on an input found empty.
        qInfo().noquote() << "SendLeftover - 用户已在该窗口自己按下回车，输入框无法读取的暂停结束，下次发送先读取 root=0x"
                + QString::number(root, 16);
        m_holds.remove(root);
        m_lastWithheld.remove(root);
        return nullptr;
    }
    return &*it;
}

void LeftoverBook::hold(WindowId root, const QString &message, HoldKind kind, const QString &found)
{
    p::Windows &windows = p::current().windows();
    Hold h;
    h.pid = windows.threadProcess(root).pid;
    h.windowClass = windows.className(root);
    h.message = message;
    h.kind = kind;
    h.found = found;
    h.tick = p::current().clock().tickCount();
    m_holds.insert(root, h);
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
    p::Windows &windows = p::current().windows();
    const auto it = m_holds.constFind(root);
    std::optional<QString> remove;
    if (it != m_holds.constEnd() && it->kind == HoldKind::Unsure)
        remove = it->found;
    m_holds.remove(root);
    m_lastWithheld.remove(root);
    m_confirmations.insert(root, Confirmation{windows.threadProcess(root).pid, windows.className(root), forTurn, remove});
}

std::optional<LeftoverBook::Confirmation> LeftoverBook::takeConfirmation(WindowId root, bool turn)
{
    const auto it = m_confirmations.constFind(root);
    if (it == m_confirmations.constEnd())
        return std::nullopt;
    if (!stillThere(root, it->pid, it->windowClass)) {
        m_confirmations.remove(root);
        return std::nullopt;
    }
    if (it->forTurn != turn)
        return std::nullopt;
    const Confirmation taken = *it;
    m_confirmations.remove(root);
    return taken;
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
    QList<WindowId> windows = m_leftovers.keys();
    std::sort(windows.begin(), windows.end());
    QList<LeftoverRow> rows;
    for (const WindowId window : windows) {
        for (const Record &r : m_leftovers.value(window))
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
    m_leftovers.clear();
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
            m_leftovers[row.window].append(r);
    }
}
