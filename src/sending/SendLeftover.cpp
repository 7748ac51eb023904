#include "sending/SendLeftover.h"

#include "core/Global.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "sending/ClipboardManager.h"
#include "sending/LeftoverFile.h"
#include "sending/SyntheticInputGate.h"
#include "sending/WindowManager.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QMimeData>

#include <algorithm>
#include <memory>

namespace p = tivra::platform;
using WindowId = SendLeftover::WindowId;

namespace {

// The copy of the input is looked for this often, this many times.
constexpr int kReadPollMs = 60;
constexpr int kReadPolls = 4;

// What a send left unsent in one conversation's input of one window.
struct Record
{
    p::ProcessId pid = 0;
    QString windowClass;
    QString conversation;  // empty: not known
    QString text;          // the text it pasted
    int objects = 0;       // pictures and files it pasted
};

// A window's hold on its sends, and the window it was found in.
struct Hold
{
    p::ProcessId pid = 0;
    QString windowClass;
    QString message;
    bool unreadable = false;  // the input could not be read
    quint32 tick = 0;         // when the hold began
};

// A send the user confirmed into a window whose input cannot be read: the
// next auto-reply turn (forTurn) or manual send, or the next send of either
// kind (anyKind: the user sent their own message there).
struct Confirmation
{
    p::ProcessId pid = 0;
    QString windowClass;
    bool forTurn = false;
    bool anyKind = false;
};

// The records, the reasons of withheld sends and the running auto-reply
// turns, by root window, for the desktop of one platform install.
struct Book
{
    quint64 install = 0;
    bool loaded = false;
    QList<LeftoverRow> saved;  // the records as the file has them
    QHash<WindowId, QList<Record>> leftovers;
    QHash<WindowId, QString> withheld;  // the last send into the window was withheld
    QHash<WindowId, Hold> holds;        // until a send into the window gets through
    QHash<WindowId, Confirmation> confirmed;
    QHash<WindowId, QString> turns;
    QSet<WindowId> left;  // the last send into the window left its paste there
};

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

// The records as the file rows, by window.
QList<LeftoverRow> rowsOf(const Book &b)
{
    QList<WindowId> windows = b.leftovers.keys();
    std::sort(windows.begin(), windows.end());
    QList<LeftoverRow> rows;
    for (const WindowId window : windows) {
        for (const Record &r : b.leftovers.value(window))
            rows.append({window, r.pid, r.windowClass, r.conversation, r.text, r.objects});
    }
    return rows;
}

bool sameRows(const QList<LeftoverRow> &a, const QList<LeftoverRow> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const LeftoverRow &x, const LeftoverRow &y) {
        return x.window == y.window && x.pid == y.pid && x.windowClass == y.windowClass
            && x.conversation == y.conversation && x.text == y.text && x.objects == y.objects;
    });
}

// Written only when the records changed.
void save(Book &b)
{
    QList<LeftoverRow> rows = rowsOf(b);
    if (sameRows(rows, b.saved))
        return;
    b.saved = rows;
    recordsFile().save(std::move(rows));
}

// Whether root is still the window of that process and class.
bool stillThere(WindowId root, p::ProcessId pid, const QString &windowClass)
{
    p::Windows &windows = p::current().windows();
    return windows.isWindow(root) && windows.threadProcess(root).pid == pid && windows.className(root) == windowClass;
}

bool stillThere(WindowId root, const Record &r)
{
    return stillThere(root, r.pid, r.windowClass);
}

void load(Book &b)
{
    b.leftovers.clear();
    b.saved = recordsFile().load();
    for (const LeftoverRow &row : std::as_const(b.saved)) {
        const Record r{row.pid, row.windowClass, row.conversation, row.text, row.objects};
        if (stillThere(row.window, r))
            b.leftovers[row.window].append(r);
    }
}

Book &theBook()
{
    static Book b;
    return b;
}

Book &book()
{
    Book &b = theBook();
    const quint64 install = p::installCount();
    // The first use in a run finds what an earlier run left.
    if (!b.loaded) {
        load(b);
        b.loaded = true;
        b.install = install;
    }
    if (b.install != install) {
        // A desktop installed later (tests) starts empty.
        b.leftovers.clear();
        b.withheld.clear();
        b.holds.clear();
        b.confirmed.clear();
        b.turns.clear();
        b.left.clear();
        save(b);
        b.install = install;
    }
    return b;
}

WindowId rootOf(WindowId target)
{
    const WindowId root = WindowManager::getRootWindow(target);
    return root ? root : target;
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

// Whether the user pressed Enter in root's window (their own message went
// out there) after tick.
bool userEnteredSince(WindowId root, quint32 tick)
{
    const std::optional<p::Input::UserKeyPress> enter = p::current().input().lastUserEnter();
    if (!enter || !later(enter->tick, tick))
        return false;
    const WindowId front = enter->front ? enter->front : frontAt(enter->tick);
    return front && rootOf(front) == root;
}

// root's hold while it lasts; a hold (and a confirmation) of a window that
// is gone goes. The user's own Enter in a window whose input cannot be read
// ends its hold as a confirmation would, for the next send of either kind.
const Hold *liveHold(Book &b, WindowId root)
{
    const auto it = b.holds.constFind(root);
    if (it == b.holds.constEnd())
        return nullptr;
    if (!stillThere(root, it->pid, it->windowClass)) {
        b.holds.remove(root);
        b.withheld.remove(root);
        b.confirmed.remove(root);
        return nullptr;
    }
    if (it->unreadable && userEnteredSince(root, it->tick)) {
        qInfo().noquote() << "SendLeftover - 用户已在该窗口自己按下回车，输入框无法读取的暂停结束 root=0x"
                + QString::number(root, 16);
        b.confirmed.insert(root, Confirmation{it->pid, it->windowClass, false, true});
        b.holds.remove(root);
        b.withheld.remove(root);
        return nullptr;
    }
    return &*it;
}

// The reads' keys were not typed for a reason of the moment (the keyboard
// elsewhere, a synthetic drag), not because the system refused them.
bool keysKeptBack()
{
    return SyntheticInputGate::isBusy()
        || p::current().windows().keyboardRoute() != p::Windows::KeyboardRoute::Reaches;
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

// The records of root's window that a read of the conversation's input may
// find: that conversation's, and those whose conversation is not known.
QList<int> candidates(const QList<Record> &records, const QString &conversation)
{
    QList<int> out;
    for (int i = 0; i < records.size(); ++i) {
        const QString &c = records.at(i).conversation;
        if (c.isEmpty() || conversation.isEmpty() || c == conversation)
            out << i;
    }
    return out;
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
        book().turns.insert(rootOf(window), conversation);
}

void SendLeftover::endTurn(WindowId window)
{
    if (window)
        book().turns.remove(rootOf(window));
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
    Book &b = book();
    b.withheld.remove(m_root);
    b.left.remove(m_root);
    m_turn = m_root && b.turns.contains(m_root);
    m_conversation = b.turns.value(m_root);
    if (m_root)
        liveHold(b, m_root);  // a hold the user's own Enter ended is a confirmation now
    // A send the user confirmed into this window goes without a read, once.
    if (const auto it = b.confirmed.constFind(m_root); m_root && it != b.confirmed.constEnd()) {
        if (!stillThere(m_root, it->pid, it->windowClass)) {
            b.confirmed.remove(m_root);
        } else if (it->anyKind || it->forTurn == m_turn) {
            m_skipRead = true;
            b.confirmed.remove(m_root);
        }
    }
    // Records whose window is gone (or is another window now) go.
    if (m_root && b.leftovers.contains(m_root)) {
        QList<Record> &records = b.leftovers[m_root];
        const qsizetype before = records.size();
        records.removeIf([this](const Record &r) { return !stillThere(m_root, r); });
        if (records.isEmpty())
            b.leftovers.remove(m_root);
        if (records.size() != before || !b.leftovers.contains(m_root))
            save(b);
    }
}

bool SendLeftover::clearBeforeInput() const
{
    if (m_withheld)
        return false;
    if (m_checked || !m_root || m_skipRead)
        return true;
    // Not read yet: only a send that needs no read may type.
    Book &b = book();
    return !m_turn && !b.leftovers.contains(m_root) && !unreadable(m_root);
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
    Book &b = book();
    b.withheld.insert(m_root, message);
    p::Windows &windows = p::current().windows();
    Hold hold;
    hold.pid = windows.threadProcess(m_root).pid;
    hold.windowClass = windows.className(m_root);
    hold.message = message;
    hold.unreadable = cannotRead;  // until the user confirms or sends there, or the window is gone
    hold.tick = p::current().clock().tickCount();
    b.holds.insert(m_root, hold);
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

void SendLeftover::readInput(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                             std::function<void(const Content &)> done)
{
    namespace w32 = p::w32;
    if (!clipboard) {
        done(Content{QString(), 0, true, false});
        return;
    }
    if (!mayType()) {
        done(Content{QString(), 0, false, true});
        return;
    }
    // What the clipboard held before (our last paste, as often as not) must
    // not read as the input's content: it is emptied first, as an own write.
    struct OwnRead
    {
        OwnRead() { ClipboardManager::beginInternalWrite(); }
        ~OwnRead() { ClipboardManager::endInternalWrite(); }
    };
    auto scope = std::make_shared<OwnRead>();
    // What the clipboard holds (a step's content written for its paste, or
    // the user's own copy) comes back after the read; the read waits until
    // it is kept, and does not begin when it cannot be.
    clipboard->saveUserClipboard(context, [=](ClipboardManager::SavedClipboard saved) {
        if (!saved->ok()) {
            done(Content{QString(), 0, true, false});
            return;
        }
        if (!mayType()) {
            done(Content{QString(), 0, false, true});
            return;
        }
        clipboard->clear();
        const bool typed = clipboard->simulateKeys("SendLeftover::readInput - Ctrl+A Ctrl+C",
                                                   {{w32::VK_CONTROL, true},
                                                    {'A', true},
                                                    {'A', false},
                                                    {'C', true},
                                                    {'C', false},
                                                    {w32::VK_CONTROL, false}});
        if (!typed) {
            clipboard->restoreUserClipboard(saved);
            const bool keptBack = keysKeptBack();
            done(Content{QString(), 0, !keptBack, keptBack});
            return;
        }
        // Each wait holds the chain; the chain holds itself only weakly.
        auto poll = std::make_shared<std::function<void(int)>>();
        std::weak_ptr<std::function<void(int)>> self = poll;
        *poll = [=](int left) {
            (void)scope;  // the read is an own write until its chain ends
            const QMimeData *data = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
            const bool something = data && !data->formats().isEmpty();
            if (!something && left > 0) {
                if (auto next = self.lock())
                    p::current().clock().singleShot(kReadPollMs, context, [next, left] { (*next)(left - 1); });
                return;
            }
            // The text, and the pictures and files: an <img> of the HTML each, a
            // URL each, or one for a bare image.
            Content content;
            if (something) {
                // Only a text of its own: copied file URLs also read as text.
                bool plain = false;
                for (const QString &format : data->formats())
                    plain = plain || format.startsWith(QLatin1String("text/plain"));
                content.text = plain ? data->text() : QString();
                content.objects = int(data->urls().size());
                if (data->hasHtml())
                    content.objects += int(data->html().count(QLatin1String("<img"), Qt::CaseInsensitive));
                if (content.objects == 0 && data->hasImage())
                    content.objects = 1;
                if (content.text.isEmpty() && content.objects == 0 && !plain)
                    content.unknown = true;  // a form the read cannot compare
            }
            // The caret goes back to the end, the selection with it.
            const bool mayGoOn = mayType();
            const bool back = mayGoOn
                && clipboard->simulateKeys("SendLeftover::readInput - Ctrl+End",
                                           {{w32::VK_CONTROL, true}, {w32::VK_END, true}, {w32::VK_END, false},
                                            {w32::VK_CONTROL, false}});
            clipboard->restoreUserClipboard(saved);
            if (!mayGoOn || (!back && keysKeptBack()))
                content.interrupted = true;
            else if (!back)
                content.unknown = true;
            done(content);
        };
        p::current().clock().singleShot(kReadPollMs, context, [poll] { (*poll)(kReadPolls); });
    });
}

void SendLeftover::decide(ClipboardManager *clipboard, QObject *context, std::function<bool()> mayType,
                          std::function<void(bool)> done, const Content &content, bool afterRemoval)
{
    Book &b = book();
    QList<Record> &records = b.leftovers[m_root];
    const QList<int> mine = candidates(records, m_conversation);
    auto forgetConversation = [&] {
        // The input of this conversation holds none of it any more.
        if (m_conversation.isEmpty())
            return;
        records.removeIf([this](const Record &r) { return r.conversation == m_conversation; });
    };
    auto settle = [&] {
        if (records.isEmpty())
            b.leftovers.remove(m_root);
        save(b);
    };
    if (content.interrupted) {
        // Stopped as any other step of the send: nothing is held.
        settle();
        qWarning().noquote() << "SendLeftover - 读取输入框时发送被中断 target=" + hexHandle(m_target);
        done(false);
        return;
    }
    if (content.unknown) {
        settle();
        withhold("输入框内容无法读取，本次不发送，等待用户确认", done, true);
        return;
    }
    if (content.text.isEmpty() && content.objects == 0) {
        forgetConversation();
        settle();
        m_checked = true;
        b.holds.remove(m_root);
        done(true);
        return;
    }
    if (afterRemoval) {
        settle();
        withhold("删除上次未发出的内容后输入框仍不为空，本次不发送", done);
        return;
    }
    const QString held = normalized(content.text);
    for (int i : mine) {
        const Record &r = records.at(i);
        if (r.objects == content.objects && normalized(r.text) == held) {
            // Exactly what the program left: it goes, and the input is read again.
            qInfo().noquote() << "SendLeftover - 删除上次未发出的内容，字符数:" << r.text.size()
                              << "target=" + hexHandle(m_target);
            records.removeAt(i);
            settle();
            namespace w32 = p::w32;
            if (!mayType()
                || !clipboard->simulateKeys("SendLeftover::decide - Ctrl+A BackSpace",
                                            {{w32::VK_CONTROL, true},
                                             {'A', true},
                                             {'A', false},
                                             {w32::VK_CONTROL, false},
                                             {w32::VK_BACK, true},
                                             {w32::VK_BACK, false}})) {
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
    for (int i : mine) {
        const Record &r = records.at(i);
        // The leftover with more, a part of it (a paste that only partly
        // arrived), or its pictures and files with more.
        ours = ours || (!r.text.isEmpty() && held.contains(normalized(r.text)))
            || (!held.isEmpty() && normalized(r.text).contains(held))
            || (r.text.isEmpty() && r.objects > 0 && content.objects >= r.objects);
    }
    settle();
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
    b.holds.remove(m_root);
    done(true);
}

void SendLeftover::pastedText(const QString &text)
{
    m_text += text;
}

void SendLeftover::pastedObjects(int count)
{
    m_objects += std::max(0, count);
}

void SendLeftover::entered()
{
    m_text.clear();
    m_objects = 0;
}

void SendLeftover::end(bool whole)
{
    Book &b = book();
    if (whole && m_root && !m_withheld)
        b.holds.remove(m_root);
    if (!whole && (!m_text.isEmpty() || m_objects > 0) && m_root && p::current().windows().isWindow(m_root)) {
        p::Windows &windows = p::current().windows();
        Record record;
        record.pid = windows.threadProcess(m_root).pid;
        record.windowClass = windows.className(m_root);
        record.conversation = m_conversation;
        record.text = m_text;
        record.objects = m_objects;
        QList<Record> &records = b.leftovers[m_root];
        // One record per conversation: this paste went into an input read
        // empty (or holding that record, removed since).
        records.removeIf([this](const Record &r) { return !m_conversation.isEmpty() && r.conversation == m_conversation; });
        records.append(record);
        save(b);
        b.left.insert(m_root);
        qWarning().noquote() << "SendLeftover - 发送未完成，输入框留有未发出的内容，字符数:" << m_text.size()
                             << "对象数:" << m_objects << "target=" + hexHandle(m_target);
    }
    m_text.clear();
    m_objects = 0;
}

QString SendLeftover::withheldMessage(WindowId target)
{
    return target ? book().withheld.value(rootOf(target)) : QString();
}

QString SendLeftover::holdMessage(WindowId target)
{
    const Hold *hold = target ? liveHold(book(), rootOf(target)) : nullptr;
    return hold ? hold->message : QString();
}

bool SendLeftover::unreadable(WindowId target)
{
    const Hold *hold = target ? liveHold(book(), rootOf(target)) : nullptr;
    return hold && hold->unreadable;
}

void SendLeftover::confirmUnreadable(WindowId target, bool forTurn)
{
    const WindowId root = target ? rootOf(target) : 0;
    if (!root || !p::current().windows().isWindow(root))
        return;
    Book &b = book();
    b.holds.remove(root);
    b.withheld.remove(root);
    p::Windows &windows = p::current().windows();
    b.confirmed.insert(root, Confirmation{windows.threadProcess(root).pid, windows.className(root), forTurn});
    qInfo().noquote() << "SendLeftover - 用户确认不读取输入框发送一次" << (forTurn ? "(自动回复)" : "(手动发送)")
                      << "target=" + hexHandle(target);
}

void SendLeftover::dropConfirmation(WindowId target)
{
    if (target)
        book().confirmed.remove(rootOf(target));
}

bool SendLeftover::leftInput(WindowId target)
{
    return target && book().left.contains(rootOf(target));
}

bool SendLeftover::hasLeftover(WindowId target)
{
    return target && book().leftovers.contains(rootOf(target));
}

void SendLeftover::reload()
{
    // As a program start: nothing of the book before, nothing written first.
    Book &b = theBook();
    b = Book();
    load(b);
    b.loaded = true;
    b.install = p::installCount();
}

void SendLeftover::flushRecords()
{
    recordsFile().flush();
}
