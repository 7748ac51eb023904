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

// The window in front at tick, by the window manager's reports; 0 when they
// do not tell.
WindowId frontAt(quint32 tick)
{
    WindowId front = 0;
    bool known = false;
    for (const p::WinEvents::ForegroundReport &report : p::current().events().foregroundReports(0)) {
        if (later(report.tick, tick))
            break;
        front = report.window;
        known = true;
    }
    return known ? front : 0;
}

} // namespace

LeftoverBook &LeftoverBook::current()
{
    static LeftoverBook b;
    const quint64 install = p::installCount();
    // The first use in a run finds what an earlier run left.
    if (!b.m_loaded) {
        b.loadRows();
        b.m_loaded = true;
        b.m_install = install;
    }
    if (b.m_install != install) {
        // A desktop installed later (tests) starts empty.
        b.m_records.clear();
        b.m_withheld.clear();
        b.m_holds.clear();
        b.m_confirmed.clear();
        b.m_turns.clear();
        b.m_left.clear();
        b.m_copies.clear();
        b.m_sent.clear();
        b.saveRows();
        b.m_install = install;
    }
    return b;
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

bool LeftoverBook::userSentSince(WindowId root, quint32 tick)
{
    // A plain Enter: with Shift, Ctrl or Alt it breaks the line or does
    // something else in most clients.
    const std::optional<p::Input::UserKeyPress> enter = p::current().input().lastUserEnter();
    if (!enter || !later(enter->tick, tick) || enter->modifiers != 0)
        return false;
    const WindowId front = enter->front ? enter->front : frontAt(enter->tick);
    return front && rootOf(front) == root;
}

// ------------------------------------------------------------- records

QList<LeftoverBook::Record> LeftoverBook::records(WindowId root)
{
    removeRecords(root, [root](const Record &r) {
        if (!stillThere(root, r.pid, r.windowClass))
            return true;
        if (r.conversation.isEmpty() && userSentSince(root, r.tick)) {
            qInfo().noquote() << "SendLeftover - 用户已在该窗口自己发出消息，未发出内容的记录结束 root=0x"
                    + QString::number(root, 16);
            return true;
        }
        return false;
    });
    return m_records.value(root);
}

void LeftoverBook::dropGoneRecords()
{
    const QList<WindowId> roots = m_records.keys();
    for (const WindowId root : roots)
        removeRecords(root, [root](const Record &r) { return !stillThere(root, r.pid, r.windowClass); });
}

void LeftoverBook::addRecord(WindowId root, const QString &conversation, const QString &text, int objects)
{
    p::Windows &windows = p::current().windows();
    Record record;
    record.pid = windows.threadProcess(root).pid;
    record.windowClass = windows.className(root);
    record.conversation = conversation;
    record.text = text;
    record.objects = objects;
    record.tick = p::current().clock().tickCount();
    QList<Record> &records = m_records[root];
    // One record per input: this paste went into an input read empty (or
    // holding that record, removed since), or one the user chose to paste into.
    records.removeIf([&](const Record &r) { return r.conversation == conversation; });
    records.append(record);
    saveRows();
}

void LeftoverBook::removeRecords(WindowId root, const std::function<bool(const Record &)> &drop)
{
    const auto it = m_records.find(root);
    if (it == m_records.end())
        return;
    const qsizetype removed = it->removeIf(drop);
    if (it->isEmpty())
        m_records.erase(it);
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
        m_withheld.remove(root);
        m_confirmed.remove(root);
        return nullptr;
    }
    if (it->unreadable && userSentSince(root, it->tick)) {
        // Whether it went out there, and not in a search box or another
        // conversation, the next read tells: the send after it reads again
        // and goes only on an input found empty.
        qInfo().noquote() << "SendLeftover - 用户已在该窗口自己按下回车，输入框无法读取的暂停结束，下次发送先读取 root=0x"
                + QString::number(root, 16);
        m_holds.remove(root);
        m_withheld.remove(root);
        return nullptr;
    }
    return &*it;
}

void LeftoverBook::hold(WindowId root, const QString &message, bool unreadable)
{
    p::Windows &windows = p::current().windows();
    Hold h;
    h.pid = windows.threadProcess(root).pid;
    h.windowClass = windows.className(root);
    h.message = message;
    h.unreadable = unreadable;  // until the user confirms or sends there, or the window is gone
    h.tick = p::current().clock().tickCount();
    m_holds.insert(root, h);
}

void LeftoverBook::setLeftInput(WindowId root, bool left)
{
    if (left)
        m_left.insert(root);
    else
        m_left.remove(root);
}

// -------------------------------------------------------- confirmations

void LeftoverBook::confirm(WindowId root, bool forTurn)
{
    p::Windows &windows = p::current().windows();
    m_holds.remove(root);
    m_withheld.remove(root);
    m_confirmed.insert(root, Confirmation{windows.threadProcess(root).pid, windows.className(root), forTurn});
}

bool LeftoverBook::takeConfirmation(WindowId root, bool turn)
{
    const auto it = m_confirmed.constFind(root);
    if (it == m_confirmed.constEnd())
        return false;
    if (!stillThere(root, it->pid, it->windowClass)) {
        m_confirmed.remove(root);
        return false;
    }
    if (it->forTurn != turn)
        return false;
    m_confirmed.remove(root);
    return true;
}

std::optional<bool> LeftoverBook::copies(WindowId root) const
{
    const auto it = m_copies.constFind(root);
    if (it == m_copies.constEnd() || !stillThere(root, it->pid, it->windowClass))
        return std::nullopt;
    return it->copies;
}

void LeftoverBook::setCopies(WindowId root, bool copies)
{
    p::Windows &windows = p::current().windows();
    m_copies.insert(root, Copies{windows.threadProcess(root).pid, windows.className(root), copies});
}

void LeftoverBook::addSent(WindowId root, const QString &conversation, const QString &text)
{
    if (!root || text.trimmed().isEmpty())
        return;
    p::Windows &windows = p::current().windows();
    const p::ProcessId pid = windows.threadProcess(root).pid;
    const QString windowClass = windows.className(root);
    Sent &sent = m_sent[root];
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
    const auto it = m_sent.constFind(root);
    if (it == m_sent.constEnd())
        return {};
    if (!stillThere(root, it->pid, it->windowClass)) {
        m_sent.remove(root);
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

std::optional<QString> LeftoverBook::turn(WindowId root) const
{
    const auto it = m_turns.constFind(root);
    if (it == m_turns.constEnd())
        return std::nullopt;
    return *it;
}

// ---------------------------------------------------------- the file

void LeftoverBook::reload()
{
    // As a program start: nothing of the book before, nothing written first.
    m_records.clear();
    m_withheld.clear();
    m_holds.clear();
    m_confirmed.clear();
    m_turns.clear();
    m_left.clear();
    m_copies.clear();
    m_sent.clear();
    loadRows();
    m_loaded = true;
    m_install = p::installCount();
}

void LeftoverBook::flushRecords()
{
    recordsFile().flush();
}

QList<LeftoverRow> LeftoverBook::rows() const
{
    QList<WindowId> windows = m_records.keys();
    std::sort(windows.begin(), windows.end());
    QList<LeftoverRow> rows;
    for (const WindowId window : windows) {
        for (const Record &r : m_records.value(window))
            rows.append({window, r.pid, r.windowClass, r.conversation, r.text, r.objects});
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
                                         && x.objects == y.objects;
                                 });
    if (same)
        return;
    m_saved = now;
    recordsFile().save(std::move(now));
}

void LeftoverBook::loadRows()
{
    m_records.clear();
    m_saved = recordsFile().load();
    const quint32 tick = p::current().clock().tickCount();
    for (const LeftoverRow &row : std::as_const(m_saved)) {
        Record r;
        r.pid = row.pid;
        r.windowClass = row.windowClass;
        r.conversation = row.conversation;
        r.text = row.text;
        r.objects = row.objects;
        r.tick = tick;
        if (stillThere(row.window, r.pid, r.windowClass))
            m_records[row.window].append(r);
    }
}
