#include "sending/ConversationLedger.h"

#include "platform/Platform.h"
#include "sending/WindowManager.h"

#include <QDebug>

namespace p = tivra::platform;
using WindowId = ConversationLedger::WindowId;
using Relation = ConversationLedger::Relation;

namespace {

bool later(quint32 a, quint32 b)
{
    return qint32(a - b) > 0;
}

WindowId rootOf(WindowId window)
{
    const WindowId root = WindowManager::getRootWindow(window);
    return root ? root : window;
}

QString hexHandle(WindowId window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

// How often the press watch looks while records last: a click on another
// chat and an Enter there come further apart than that.
constexpr int kWatchMs = 100;
constexpr int kPressesKept = 64;

} // namespace

ConversationLedger::ConversationLedger()
{
    startTextWatch();
}

void ConversationLedger::startTextWatch()
{
    // Text input before the ledger began (before this run): counted for the
    // window the reports show in front then; where they show none (the
    // desktop's input before the program's watch), for none. No text of
    // that time is a record of this run, and a draft the user left before
    // the run is the same text as one of this run's pastes only by chance.
    m_lastTextInput = p::current().input().lastUserTextInputTick();
    m_lastTextLook = p::current().clock().tickCount();
    m_typedIn.clear();
    m_typedAnywhere = false;
    if (m_lastTextInput) {
        if (const std::optional<WindowId> front = frontAt(*m_lastTextInput); front && *front)
            m_typedIn.insert(rootOf(*front));
    }
    m_textLeft.clear();
    m_lastRun.reset();
    m_firstRun.reset();
    m_runsLost = false;
    m_textBefore = m_lastTextInput;
    m_typedBefore = m_typedIn;
}

std::optional<WindowId> ConversationLedger::frontAt(quint32 tick)
{
    std::optional<WindowId> front;
    for (const p::WinEvents::ForegroundReport &report : p::current().events().foregroundReports(0)) {
        if (later(report.tick, tick))
            break;
        front = report.window;
    }
    return front;
}

void ConversationLedger::clear()
{
    m_records.clear();
    m_holds.clear();
    m_confirmations.clear();
    m_userEnters.clear();
    m_turns.clear();
    m_presses.clear();
    p::Input &input = p::current().input();
    m_lastEnterSeen = input.lastUserEnter().has_value() ? std::optional<quint32>(input.lastUserEnter()->tick)
                                                        : std::nullopt;
    m_lastPress = input.lastUserSwitchTick();
    m_lastText = input.lastUserTextInputTick();
    startTextWatch();
    m_watchRun = 0;  // a watch on the desktop before stops at its next look
}

Relation ConversationLedger::byName(const QString &conversation, bool titled, const QString &otherConversation,
                                    bool otherTitled)
{
    if (conversation.isEmpty() || otherConversation.isEmpty())
        return Relation::Unknown;
    if (conversation == otherConversation)
        return Relation::Same;
    if (titled != otherTitled) {
        // A chat title a turn read against a window's title: the same chat
        // where the title shows it, else not known.
        const QString &title = titled ? conversation : otherConversation;
        const QString &name = titled ? otherConversation : conversation;
        return title.contains(name) ? Relation::Same : Relation::Unknown;
    }
    // Two chats a turn opened by their names are two; a window's title that
    // changed (an unread count in it) may still show the same chat.
    return titled ? Relation::Unknown : Relation::Other;
}

bool ConversationLedger::stillThere(WindowId root, p::ProcessId pid, const QString &windowClass)
{
    p::Windows &windows = p::current().windows();
    return windows.isWindow(root) && windows.threadProcess(root).pid == pid && windows.className(root) == windowClass;
}

bool ConversationLedger::inputReached(WindowId root, quint32 tick, std::optional<quint32> press)
{
    if (!press || !later(*press, tick))
        return false;
    const std::optional<WindowId> atTick = frontAt(tick);
    if (!atTick || (*atTick && rootOf(*atTick) == root))
        return true;
    for (const p::WinEvents::ForegroundReport &report : p::current().events().foregroundReports(0)) {
        if (!later(report.tick, tick))
            continue;
        if (later(report.tick, *press))
            break;
        if (report.window && rootOf(report.window) == root)
            return true;
    }
    return false;
}

bool ConversationLedger::userPressReached(WindowId root, quint32 tick)
{
    return inputReached(root, tick, p::current().input().lastUserPressTick());
}

bool ConversationLedger::userSwitchReached(WindowId root, quint32 tick)
{
    return inputReached(root, tick, p::current().input().lastUserSwitchTick());
}

bool ConversationLedger::switchedSince(WindowId root, quint32 tick, const QString &name, bool titled)
{
    if (userSwitchReached(root, tick))
        return true;
    for (const Turn &turn : m_turns.value(root)) {
        if (later(turn.tick, tick) && (name.isEmpty() || byName(name, titled, turn.conversation, false) != Relation::Same))
            return true;
    }
    return false;
}

Relation ConversationLedger::relation(WindowId root, const Record &r, const Chat &chat)
{
    if (!r.conversation.isEmpty() && !chat.name.isEmpty())
        return byName(r.conversation, r.titled, chat.name, chat.titled);
    // One of them has no name. A turn's own click opened the chat it types
    // into: which one that is, nothing tells. A manual send types into the
    // chat the window shows: the record's where nothing switched it since.
    if (chat.turn)
        return Relation::Unknown;
    return switchedSince(root, r.tick, r.conversation, r.titled) ? Relation::Unknown : Relation::Same;
}

// ------------------------------------------------------------- the user's input

bool ConversationLedger::reachedAt(WindowId root, quint32 tick, WindowId front)
{
    if (!front)
        front = frontAt(tick).value_or(0);
    return !front || rootOf(front) == root;
}

void ConversationLedger::noteTextInput()
{
    const std::optional<quint32> text = p::current().input().lastUserTextInputTick();
    const quint32 now = p::current().clock().tickCount();
    if (text && text != m_lastTextInput) {
        // Only the last one since the look is told: every window that was in
        // front at the look, or came there before it, may have had some.
        const std::optional<WindowId> atLook = frontAt(m_lastTextLook);
        if (!atLook)
            m_typedAnywhere = true;
        else if (*atLook)
            m_typedIn.insert(rootOf(*atLook));
        for (const p::WinEvents::ForegroundReport &report : p::current().events().foregroundReports(0)) {
            if (later(report.tick, *text))
                break;
            if (later(report.tick, m_lastTextLook) && report.window)
                m_typedIn.insert(rootOf(report.window));
        }
    }
    m_lastTextInput = text;
    m_lastTextLook = now;
}

bool ConversationLedger::userMayHaveTyped(WindowId root)
{
    noteTextInput();
    return m_typedAnywhere || m_typedIn.contains(root);
}

void ConversationLedger::noteRuns()
{
    using Press = p::Input::PressWindow;
    const QList<Press> runs = p::current().input().userPressWindows();
    if (runs.isEmpty())
        return;
    const auto same = [](const Press &a, const RunSeen &b) {
        return a.tick == b.tick && a.window == b.window && quint64(a.process) == b.process && int(a.kind) == b.kind;
    };
    qsizetype from = 0;
    if (m_lastRun) {
        from = -1;
        for (qsizetype i = runs.size() - 1; i >= 0 && from < 0; --i) {
            if (same(runs.at(i), *m_lastRun))
                from = i + 1;
        }
        if (from < 0) {
            // More runs came since the last look than the backend keeps.
            m_runsLost = true;
            from = 0;
        }
    } else {
        m_firstRun = runs.first().tick;
        // A full list may have lost runs before its first one.
        m_runsLost = runs.size() >= p::Input::kUserPressesKept;
    }
    for (qsizetype i = from; i < runs.size(); ++i) {
        const Press &run = runs.at(i);
        if (!run.window)
            continue;
        TextLeft &left = m_textLeft[rootOf(run.window)];
        switch (run.kind) {
        case Press::Key:
            left.shown = true;
            break;
        case Press::Enter:
            left.shown = false;  // sent what the chat's input held
            break;
        case Press::TextButton:
            left.elsewhere = left.elsewhere || left.shown;
            left.shown = true;
            break;
        case Press::MoveKey:
        case Press::SwitchKey:
        case Press::Button:
            // The chat may have changed: what was typed stays in the one
            // it was typed in.
            left.elsewhere = left.elsewhere || left.shown;
            left.shown = false;
            break;
        }
    }
    const Press &last = runs.last();
    m_lastRun = RunSeen{last.tick, last.window, quint64(last.process), int(last.kind)};
}

bool ConversationLedger::userTextMayRemain(WindowId root)
{
    noteRuns();
    if (!m_lastRun)
        return userMayHaveTyped(root);
    if (m_runsLost)
        return true;
    // Text input before the first run kept is known only by its window.
    const bool before = m_textBefore && m_typedBefore.contains(root) && m_firstRun && later(*m_firstRun, *m_textBefore);
    const TextLeft left = m_textLeft.value(root);
    return before || left.shown || left.elsewhere;
}

void ConversationLedger::notePresses()
{
    noteTextInput();
    noteRuns();
    p::Input &input = p::current().input();
    const std::optional<quint32> press = input.lastUserSwitchTick();
    const std::optional<quint32> text = input.lastUserTextInputTick();
    const bool newSwitch = press && press != m_lastPress;
    const bool newText = text && text != m_lastText;
    if (newSwitch) {
        m_presses.append(*press);
        while (m_presses.size() > kPressesKept)
            m_presses.removeFirst();
    }
    m_lastPress = press;
    m_lastText = text;
    if (!newSwitch && !newText)
        return;
    // The user's last text input was their plain Enter: what they typed
    // before it in the chat it went to went out with it.
    const std::optional<p::Input::UserKeyPress> enter = input.lastUserEnter();
    const bool plainEnter = newText && enter && enter->tick == *text && enter->modifiers == 0;
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        const WindowId root = it.key();
        const bool switched = newSwitch && reachedAt(root, *press);
        const bool typed = newText && reachedAt(root, *text, plainEnter ? enter->front : 0);
        for (Record &r : *it) {
            if (switched && later(*press, r.tick)) {
                // What the user typed before stays in the chat it was typed
                // in; text typed now, before or after the switch, may be in
                // any chat's input.
                r.typedMayGo = false;
                if (typed && later(*text, r.tick))
                    r.typed = true;
            } else if (typed && later(*text, r.tick)) {
                if (!plainEnter) {
                    r.typedMayGo = r.typed ? r.typedMayGo : true;
                    r.typed = true;
                } else if (r.typedMayGo || !r.typed) {
                    r.typed = false;
                    r.typedMayGo = false;
                }
            }
        }
    }
}

void ConversationLedger::watchPresses()
{
    if (m_watchRun || m_records.isEmpty())
        return;
    m_watchRun = ++m_watchRuns;
    watchStep(m_watchRun);
}

void ConversationLedger::watchStep(quint64 run)
{
    if (run != m_watchRun)
        return;
    notePresses();
    if (m_records.isEmpty()) {
        m_watchRun = 0;
        return;
    }
    p::current().clock().singleShot(kWatchMs, &m_watch, [this, run] { watchStep(run); });
}

void ConversationLedger::noteUserEnters()
{
    // A plain Enter: with Shift, Ctrl or Alt it breaks the line or does
    // something else in most clients. Each one is noted for the window it
    // went to, however many came since.
    notePresses();
    for (const p::Input::UserKeyPress &enter : p::current().input().userEntersSince(m_lastEnterSeen)) {
        m_lastEnterSeen = enter.tick;
        if (enter.modifiers != 0)
            continue;
        const WindowId front = enter.front ? enter.front : frontAt(enter.tick).value_or(0);
        if (!front)
            continue;
        const WindowId root = rootOf(front);
        QList<UserEnter> &enters = m_userEnters[root];
        enters.append({enter.tick, WindowManager::chatNamedInTitle(root)});
        while (enters.size() > kKept)
            enters.removeFirst();
    }
}

bool ConversationLedger::userSentSince(WindowId root, quint32 tick)
{
    noteUserEnters();
    for (const UserEnter &e : m_userEnters.value(root)) {
        if (later(e.tick, tick))
            return true;
    }
    return false;
}

void ConversationLedger::inputSent(WindowId root)
{
    noteUserEnters();
    const auto it = m_records.find(root);
    if (it == m_records.end())
        return;
    for (Record &r : *it) {
        if (r.typed && r.typedMayGo) {
            r.typed = false;
            r.typedMayGo = false;
        }
    }
}

void ConversationLedger::noteTurn(WindowId root, const QString &conversation)
{
    // The turn's click may open another chat: what the user typed in the
    // one shown stays there.
    noteRuns();
    if (m_textLeft.contains(root)) {
        TextLeft &left = m_textLeft[root];
        left.elsewhere = left.elsewhere || left.shown;
        left.shown = false;
    }
    QList<Turn> &turns = m_turns[root];
    turns.append({p::current().clock().tickCount(), conversation, p::current().input().cursorPos()});
    while (turns.size() > kKept)
        turns.removeFirst();
}

bool ConversationLedger::enteredIn(WindowId root, const Record &r, quint32 tick, const QString &title)
{
    // The title at that Enter names the record's chat.
    if (r.titled && r.conversation == title)
        return true;
    // Nothing switched the window's chat between the record and the Enter
    // (the Enter itself aside): whatever the title did, it was pressed there.
    for (const quint32 press : std::as_const(m_presses)) {
        if (later(press, r.tick) && later(tick, press))
            return false;
    }
    for (const Turn &turn : m_turns.value(root)) {
        if (later(turn.tick, r.tick) && later(tick, turn.tick)
            && (r.conversation.isEmpty() || byName(r.conversation, r.titled, turn.conversation, false) != Relation::Same))
            return false;
    }
    return true;
}

// ------------------------------------------------------------------- records

void ConversationLedger::changed()
{
    if (m_recordsChanged)
        m_recordsChanged();
}

QList<ConversationLedger::Record> ConversationLedger::records(WindowId root)
{
    noteUserEnters();
    if (!m_records.contains(root))
        return {};
    const QList<UserEnter> enters = m_userEnters.value(root);
    removeRecords(root, [&](const Record &r) {
        if (!stillThere(root, r.pid, r.windowClass))
            return true;
        for (const UserEnter &e : enters) {
            if (later(e.tick, r.tick) && enteredIn(root, r, e.tick, e.title)) {
                qInfo().noquote() << "SendLeftover - 用户已在该会话自己发出消息，未发出内容的记录结束 root=" + hexHandle(root);
                return true;
            }
        }
        return false;
    });
    return m_records.value(root);
}

void ConversationLedger::dropGoneRecords()
{
    noteUserEnters();
    const QList<WindowId> roots = m_records.keys();
    for (const WindowId root : roots)
        removeRecords(root, [root](const Record &r) { return !stillThere(root, r.pid, r.windowClass); });
}

void ConversationLedger::addRecord(WindowId root, const Record &added)
{
    noteUserEnters();
    Record record = added;
    if (record.thisRun) {
        // The user's input between its paste and now.
        p::Input &input = p::current().input();
        const std::optional<quint32> text = input.lastUserTextInputTick();
        const std::optional<p::Input::UserKeyPress> enter = input.lastUserEnter();
        const bool plainEnter = text && enter && enter->tick == *text && enter->modifiers == 0;
        const bool switched = inputReached(root, record.tick, input.lastUserSwitchTick());
        record.typed = inputReached(root, record.tick, text) && (switched || !plainEnter);
        record.typedMayGo = record.typed && !switched;
    }
    QList<Record> &records = m_records[root];
    // One record per input: this paste went into an input read empty (or
    // holding that record, removed since), or one the user chose to paste into.
    // Where the conversation has no name, the earlier record is of this
    // input only where nothing switched the window's chat since it: else
    // both stand, each in its chat's input.
    records.removeIf([&](const Record &r) {
        return r.conversation == record.conversation && r.titled == record.titled
            && (!r.conversation.isEmpty() || !switchedSince(root, r.tick, r.conversation, r.titled));
    });
    records.append(record);
    changed();
    watchPresses();
}

void ConversationLedger::removeRecords(WindowId root, const std::function<bool(const Record &)> &drop)
{
    const auto it = m_records.find(root);
    if (it == m_records.end())
        return;
    const qsizetype removed = it->removeIf(drop);
    if (it->isEmpty())
        m_records.erase(it);
    if (removed)
        changed();
}

// --------------------------------------------------------------------- holds

const ConversationLedger::Hold *ConversationLedger::liveHold(WindowId root, bool *ended)
{
    const auto it = m_holds.find(root);
    if (it == m_holds.end())
        return nullptr;
    QList<Hold> &holds = *it;
    if (holds.isEmpty() || !stillThere(root, holds.last().pid, holds.last().windowClass)) {
        m_holds.erase(it);
        m_confirmations.remove(root);
        if (ended)
            *ended = true;
        return nullptr;
    }
    const qsizetype released = holds.removeIf([&](const Hold &h) {
        // Whether it went out there, and not in a search box or another
        // conversation, the next read tells: the send after it reads again
        // and goes only on an input found empty.
        return h.kind == HoldKind::Unreadable && userSentSince(root, h.tick);
    });
    if (released) {
        qInfo().noquote() << "SendLeftover - 用户已在该窗口自己按下回车，输入框无法读取的暂停结束，下次发送先读取 root="
                + hexHandle(root);
        if (ended)
            *ended = true;
    }
    if (holds.isEmpty()) {
        m_holds.erase(m_holds.find(root));
        return nullptr;
    }
    // One that waits for the user's word comes first: its question is the one to answer.
    for (qsizetype i = holds.size() - 1; i >= 0; --i) {
        if (holds.at(i).asks())
            return &holds.at(i);
    }
    return &holds.last();
}

const ConversationLedger::Hold *ConversationLedger::holdFor(WindowId root, const Chat &chat)
{
    if (!liveHold(root))
        return nullptr;
    const QList<Hold> &holds = m_holds[root];
    for (qsizetype i = holds.size() - 1; i >= 0; --i) {
        const Hold &h = holds.at(i);
        if (byName(h.chat.name, h.chat.titled, chat.name, chat.titled) != Relation::Other)
            return &h;
    }
    return nullptr;
}

void ConversationLedger::hold(WindowId root, const Chat &chat, const QString &message, HoldKind kind,
                              const QString &found)
{
    p::Windows &windows = p::current().windows();
    Hold h;
    h.pid = windows.threadProcess(root).pid;
    h.windowClass = windows.className(root);
    h.chat = chat;
    h.message = message;
    h.kind = kind;
    h.found = found;
    h.tick = p::current().clock().tickCount();
    QList<Hold> &holds = m_holds[root];
    // One hold per conversation, and one of another window before it goes.
    holds.removeIf([&](const Hold &o) {
        return (o.chat.name == chat.name && o.chat.titled == chat.titled) || o.pid != h.pid
            || o.windowClass != h.windowClass;
    });
    holds.append(h);
}

void ConversationLedger::releaseHold(WindowId root, const Chat &chat)
{
    const auto it = m_holds.find(root);
    if (it == m_holds.end())
        return;
    it->removeIf([&](const Hold &h) {
        return byName(h.chat.name, h.chat.titled, chat.name, chat.titled) != Relation::Other;
    });
    if (it->isEmpty())
        m_holds.erase(it);
}

// ----------------------------------------------------------- the user's answers

void ConversationLedger::confirm(WindowId root, bool forTurn)
{
    p::Windows &windows = p::current().windows();
    Confirmation c;
    c.pid = windows.threadProcess(root).pid;
    c.windowClass = windows.className(root);
    c.tick = p::current().clock().tickCount();
    c.forTurn = forTurn;
    c.chat.turn = forTurn;
    quint32 asked = c.tick;
    if (const Hold *h = liveHold(root)) {
        asked = h->tick;
        // The answer is the held send's conversation's.
        c.chat = h->chat;
        if (h->kind == HoldKind::Unsure)
            c.remove = h->found;
        QList<Hold> &holds = m_holds[root];
        const qsizetype at = h - std::as_const(holds).constData();
        holds.removeAt(at);
        if (holds.isEmpty())
            m_holds.remove(root);
    }
    if (c.chat.turn && c.chat.name.isEmpty()) {
        // The chat asked about is the one the held turn's own click opened.
        for (const Turn &turn : m_turns.value(root)) {
            if (!later(turn.tick, asked))
                c.opened = turn.clicked;
        }
    }
    QList<Confirmation> &answers = m_confirmations[root];
    answers.removeIf([&](const Confirmation &o) {
        return o.forTurn == forTurn && o.chat.name == c.chat.name && o.chat.titled == c.chat.titled
               && o.opened == c.opened;
    });
    answers.append(c);
}

void ConversationLedger::dropConfirmation(WindowId root)
{
    const auto it = m_confirmations.find(root);
    if (it == m_confirmations.end())
        return;
    if (!it->isEmpty())
        it->removeLast();
    if (it->isEmpty())
        m_confirmations.erase(it);
}

Relation ConversationLedger::answerRelation(WindowId root, const Confirmation &c, const Chat &chat) const
{
    if (!c.chat.name.isEmpty() && !chat.name.isEmpty())
        return byName(c.chat.name, c.chat.titled, chat.name, chat.titled);
    // Not named: the window with no press of the user's there since the
    // answer, and the chat shown then. A turn's own click since may have
    // opened another chat: its chat is the asked one only where that click
    // went where the held turn's did (the same reminder's place; a turn with
    // no known click point takes no such answer). Elsewhere the answer
    // waits for the asked chat's turn; the send goes as it would without it.
    if (userPressReached(root, c.tick))
        return Relation::Unknown;
    const QList<Turn> turns = m_turns.value(root);
    const Turn *since = nullptr;
    for (const Turn &turn : turns) {
        if (later(turn.tick, c.tick))
            since = &turn;
    }
    if (!since)
        return Relation::Same;
    return chat.turn && c.opened && since->clicked == c.opened ? Relation::Same : Relation::Unknown;
}

std::optional<ConversationLedger::Confirmation> ConversationLedger::takeConfirmation(WindowId root, const Chat &chat)
{
    const auto it = m_confirmations.find(root);
    if (it == m_confirmations.end())
        return std::nullopt;
    it->removeIf([&](const Confirmation &c) { return !stillThere(root, c.pid, c.windowClass); });
    std::optional<Confirmation> taken;
    for (qsizetype i = it->size() - 1; i >= 0; --i) {
        const Confirmation &c = it->at(i);
        if (c.forTurn == chat.turn && answerRelation(root, c, chat) == Relation::Same) {
            taken = c;
            it->removeAt(i);
            break;
        }
    }
    if (it->isEmpty())
        m_confirmations.erase(it);
    return taken;
}
