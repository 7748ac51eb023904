// A send's hold on its target, from beginSend to endSend: where the
// target is in front, whether the user moved away from it or pressed
// anything since they asked for the send (the window manager's foreground
// reports and the input's own stamps), the check set for the send, and how
// the latest send into each window ended.

#include "sending/WindowManagerInternal.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <memory>

namespace p = tivra::platform;
using WindowId = WindowManager::WindowId;
using namespace window_manager_detail;

namespace {

using SendId = WindowManager::SendId;

bool later(quint32 a, quint32 b)
{
    return qint32(a - b) > 0;
}

// The moment the user asked for the sends beginning now (AskedScope). GUI.
std::optional<quint32> g_askedAt;
std::optional<quint32> g_askedEventTime;  // the asking input's own stamp, where known
int g_askedOwnPresses = 1;                 // the user's presses stamped so that it was made of

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The state of one send in progress.
struct SendHold
{
    WindowId target = 0;
    WindowId root = 0;
    p::ProcessId pid = 0;       // the target's process (not this one): its windows count as the target's
    quint32 beganAt = 0;
    quint32 askedAt = 0;        // when the user asked for the send (no later than beganAt)
    std::optional<quint32> askedEventTime;  // the asking input's own stamp (AskedScope)
    int askedOwnPresses = 1;                // the user's presses stamped so that it was made of
    quint64 reportsRead = 0;    // the window manager's foreground reports taken in so far
    bool seen = false;          // the target was in front at some moment of the send
    bool inFront = false;       // as far as the reports and the looks tell
    quint32 frontFrom = 0;      // no later than the moment the target last came to the front
    quint32 lastAwayLook = 0;   // the last look that found another window in front
    bool otherReported = false; // another program's window was reported in front since the ask
    bool userLeft = false;      // one came after the user's input: the user went there
    bool interrupted = false;
    bool managerSilent = false; // held because the window manager did not answer (managerKnowsUsersMoves)
    bool userTyped = false;     // interrupted by the user's own key or click since the ask
    bool checkSaidNo = false;   // interrupted by the check set for it (setSendCheck)
    WindowId dialog = 0;        // a dialog of the target that a step brings to the front
    WindowId checkRoot = 0;     // the window whose check this send took
    std::shared_ptr<const std::function<bool()>> check;
};

struct SendRegistry
{
    QMutex lock;
    QHash<SendId, SendHold> holds;
    // Checks set for the next send into a window, by the window's root.
    QHash<WindowId, std::shared_ptr<const std::function<bool()>>> checks;
    // The latest sends that ended interrupted.
    QList<SendId> endedInterrupted;
    // How the latest send into each window ended (by the window's root):
    // true when it was interrupted.
    QHash<WindowId, bool> lastEndByRoot;
    // The windows (roots) whose latest send was held because the window
    // manager did not answer.
    QSet<WindowId> managerSilentByRoot;
    // The windows (roots) whose latest send the user's own input after its
    // first key interrupted.
    QSet<WindowId> typedIntoByRoot;
    SendId last = 0;
    // The send whose look before a key came last (holdsForeground): the key
    // batches going out now are its own.
    SendId keysFor = 0;
};

SendRegistry &registry()
{
    static SendRegistry r;
    return r;
}

WindowId rootOrSelf(WindowId window)
{
    const WindowId root = WindowManager::getRootWindow(window);
    return root ? root : window;
}

bool inTargetTree(const SendHold &hold, WindowId window)
{
    p::Windows &windows = p::current().windows();
    return window == hold.root || window == hold.target || windows.related(window, p::Windows::Relation::Root) == hold.root
        || windows.isChild(hold.root, window);
}

// A window the target (or the dialog a step brought up) owns, over a few
// levels of owners (a dialog of a dialog).
bool ownedByTarget(const SendHold &hold, WindowId window)
{
    p::Windows &windows = p::current().windows();
    WindowId owner = window;
    for (int level = 0; level < 8; ++level) {
        owner = windows.related(owner, p::Windows::Relation::Owner);
        if (!owner)
            return false;
        if (inTargetTree(hold, owner) || (hold.dialog && owner == hold.dialog))
            return true;
    }
    return false;
}

// The target's tree, the dialog a step brought up, a window the target owns,
// or another window of the target's process while the user has not acted
// since the target was last in front (a reminder the client raised by
// itself). Once the user acted, another window of the same program (another
// browser window, another chat window of the client) is the user's.
bool isTargets(const SendHold &hold, WindowId window)
{
    if (!window)
        return false;
    if (inTargetTree(hold, window) || (hold.dialog && window == hold.dialog) || ownedByTarget(hold, window))
        return true;
    return hold.pid && p::current().windows().threadProcess(window).pid == hold.pid
        && !WindowManager::userActedSince(hold.seen ? hold.frontFrom : hold.askedAt);
}

void arrive(SendHold &hold)
{
    if (!hold.inFront)
        hold.frontFrom = later(hold.lastAwayLook, hold.askedAt) ? hold.lastAwayLook : hold.askedAt;
    hold.inFront = true;
    hold.seen = true;
}

// Where the ask or the user's press has no stamp of the window system's
// own, the two compare by their ticks, and the press that asked, as the
// event the program handled and as the input layer saw it, may map up to a
// few milliseconds apart: a press of the user's counts from this long after
// the ask then.
constexpr quint32 kAskOwnPressMs = 5;

// The user's presses after this one are theirs since the ask: by the
// stamps, a press stamped later than the asking input (never the asking
// press itself, its release, or the first click of the double-click that
// asked).
p::Input::PressStamp askedPress(const SendHold &hold)
{
    return {hold.askedAt + kAskOwnPressMs, hold.askedEventTime, hold.askedOwnPresses};
}

// Whether the user pressed a key or a button since they asked for the send
// (their own: the program's injections aside).
bool userPressedSince(const SendHold &hold)
{
    p::Input &input = p::current().input();
    return p::Input::pressedAfter(input.lastUserPress(), askedPress(hold));
}

// Takes in what the window manager reported since the last look.
void readReports(SendHold &hold)
{
    const QList<p::WinEvents::ForegroundReport> reports = p::current().events().foregroundReports(hold.reportsRead);
    for (const p::WinEvents::ForegroundReport &report : reports) {
        hold.reportsRead = report.seq;
        // A change that happened before the user asked (read late, while the
        // program was busy) is none of the send's.
        if (!later(report.tick, hold.askedAt))
            continue;
        if (!report.window)
            continue;  // a manager moving the focus
        if (inTargetTree(hold, report.window)) {
            arrive(hold);
        } else if (!isTargets(hold, report.window)) {
            hold.inFront = false;
            if (!WindowManager::isThisProcessWindow(report.window)) {
                hold.otherReported = true;
                // The program never asks for another program's window: after
                // the user's input (a press of theirs since the ask among it,
                // however close to the asking one) it is where the user went,
                // whatever the program's own request brings up after it.
                if (WindowManager::userActedSince(hold.seen ? hold.frontFrom : hold.askedAt)
                    || (!hold.seen && userPressedSince(hold)))
                    hold.userLeft = true;
            }
        }
    }
}

// Whether the user moved away from the send's target (see WindowManager.h),
// under the registry's lock.
bool userMovedAway(SendHold &hold, bool inFront, WindowId *foreground)
{
    readReports(hold);
    if (hold.userLeft)
        return true;
    if (inFront) {
        arrive(hold);
        return false;
    }
    p::Platform &platform = p::current();
    const WindowId fg = platform.windows().foregroundWindow();
    *foreground = fg;
    if (!fg) {
        // No window in front: a manager moving the focus. Where to, the
        // reports tell: away from the target since it was last in front,
        // with the user's input since, it is the user's move, to be let be.
        if (hold.seen)
            return !hold.inFront && WindowManager::userActedSince(hold.frontFrom);
        return hold.otherReported && WindowManager::userActedSince(hold.askedAt);
    }
    if (isTargets(hold, fg))
        return false;
    hold.lastAwayLook = platform.clock().tickCount();
    hold.inFront = false;
    if (hold.seen)
        return WindowManager::userActedSince(hold.frontFrom);
    // The start's activation may still settle. Another program's window that
    // came to the front meanwhile with the user's input since (a press of
    // theirs since the ask among it, however close to the asking one): the
    // user went there (or the target came and went before anyone looked).
    if (WindowManager::isThisProcessWindow(fg))
        return false;
    return (hold.otherReported && WindowManager::userActedSince(hold.askedAt)) || userPressedSince(hold);
}

// The rule of a send's hold, under the registry's lock: the user moved away,
// or the user's own key or click came since they asked for the send (into
// the target, what the user types would go out with the reply: before the
// send's first key it would stand in front of the paste, after it behind).
bool userKeepsAway(SendHold &hold, bool inFront, WindowId *foreground)
{
    if (userMovedAway(hold, inFront, foreground))
        return true;
    if (userPressedSince(hold)) {
        hold.userTyped = true;
        return true;
    }
    return false;
}

} // namespace

namespace window_manager_detail {

// Whether the send may go on (true for no send), with its check first on
// the GUI thread. Marks the send interrupted otherwise; an ended send may
// not go on.
bool sendMayGoOn(SendId send, bool inFront)
{
    if (!send)
        return true;
    SendRegistry &r = registry();
    std::shared_ptr<const std::function<bool()>> check;
    {
        QMutexLocker locker(&r.lock);
        const auto it = r.holds.constFind(send);
        if (it == r.holds.constEnd() || it->interrupted)
            return false;
        check = it->check;
    }
    if (check && *check && onGuiThread()) {
        const bool go = (*check)();  // may end the send, and its hold with it
        QMutexLocker locker(&r.lock);
        const auto it = r.holds.find(send);
        if (it == r.holds.end())
            return false;
        if (!go) {
            it->interrupted = true;
            it->checkSaidNo = true;
            qInfo().noquote() << "[WindowManager] 发送条件已不满足，发送中断 target=" + hexHandle(it->target);
            return false;
        }
    }
    QMutexLocker locker(&r.lock);
    const auto it = r.holds.find(send);
    if (it == r.holds.end() || it->interrupted)
        return false;
    WindowId fg = 0;
    if (!userKeepsAway(*it, inFront, &fg))
        return true;
    it->interrupted = true;
    if (it->userTyped)
        qWarning().noquote() << "[WindowManager] 用户要求发送后又有按键或点击，发送中断，不再按键 target="
                + hexHandle(it->target);
    else
        qWarning().noquote() << "[WindowManager] 用户已离开发送目标，发送中断，不再激活目标 target=" + hexHandle(it->target)
                             << "foreground=" + hexHandle(fg);
    return false;
}

// Runs activate for the send unless the user pressed a key or a button
// since they asked for it (a press then keeps the send from raising
// anything: its next look interrupts it). The look and activate's requests
// are one step for the desktop, so that a click of the user's that the look
// did not see comes after the request, and the window manager carries it
// out last. Whether activate ran; it always runs for no send.
bool activateForSend(SendId send, const std::function<void()> &activate)
{
    std::optional<p::Input::PressStamp> asked;
    if (send) {
        SendRegistry &r = registry();
        QMutexLocker locker(&r.lock);
        if (const auto it = r.holds.constFind(send); it != r.holds.constEnd())
            asked = askedPress(*it);
    }
    if (!asked) {
        activate();
        return true;
    }
    return p::current().input().unlessUserPressedSince(*asked, activate);
}

} // namespace window_manager_detail

bool WindowManager::holdsForeground(SendId send)
{
    const WindowId target = sendTarget(send);
    p::Platform &platform = p::current();
    if (!target || !platform.windows().isWindow(target))
        return false;
    const bool inFront = isWindowForeground(target);
    if (!sendMayGoOn(send, inFront))
        return false;
    if (!inFront) {
        const WindowId fg = platform.windows().foregroundWindow();
        qInfo().noquote() << "WindowManager::holdsForeground - 目标窗口不在前台，用户未离开，重新激活目标窗口 foreground="
                + hexHandle(fg) << getWindowClassName(fg) << getWindowTitle(fg);
        activateForSend(send, [&] { platform.control().setForegroundWindow(target); });
        if (!isWindowForeground(target) || !sendMayGoOn(send, true))
            return false;
    }
    // A key of the send follows: it goes only where this send types.
    SendRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    if (!r.holds.contains(send))
        return false;
    r.keysFor = send;
    return true;
}

QVector<WindowId> WindowManager::keyReceivers()
{
    SendRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    const auto it = r.holds.constFind(r.keysFor);
    if (it == r.holds.constEnd())
        return {};
    QVector<WindowId> roots{it->root};
    if (it->dialog && p::current().windows().isWindow(it->dialog))
        roots << rootOrSelf(it->dialog);
    return roots;
}

void WindowManager::settleFront(SendId send, QObject *context, std::function<void()> go)
{
    if (!context)
        return;
    const WindowId target = sendTarget(send);
    bool targetsInFront = false;  // a window of the target's process (a dialog of it) stays in front
    {
        SendRegistry &r = registry();
        QMutexLocker locker(&r.lock);
        if (const auto it = r.holds.constFind(send); it != r.holds.constEnd())
            targetsInFront = isTargets(*it, p::current().windows().foregroundWindow())
                || (it->dialog && isWindowForeground(it->dialog));
    }
    if (!target || !p::current().windows().isWindow(target) || !sendMayGoOn(send, false)) {
        go();
        return;
    }
    if (targetsInFront) {
        whenKeyboardFollows(context, std::move(go), 0);
        return;
    }
    QPointer<QObject> guard(context);
    bringWindowToForegroundThen(
        target, context,
        [guard, go = std::move(go)](bool inFront) mutable {
            if (!inFront)
                go();
            else if (guard)
                whenKeyboardFollows(guard, std::move(go), 0);
        },
        send);
}

void WindowManager::whenKeyboardFollows(QObject *context, std::function<void()> go, int waitedMs)
{
    // The manager says which window is active before the client has taken
    // the focus (a client that takes it itself does so when it gets to the
    // manager's message, later on a busy desktop): the keys would go
    // nowhere yet. The send's step looks again itself, whatever the outcome.
    if (waitedMs >= kKeyboardFollowMs
        || p::current().windows().keyboardRoute() != p::Windows::KeyboardRoute::FocusElsewhere) {
        if (waitedMs >= kKeyboardFollowMs)
            qWarning().noquote() << "[WindowManager] 键盘焦点没有跟随前台窗口，不再等待 focus="
                    + QString::number(p::current().windows().focusWindow(), 16)
                    + " foreground=" + QString::number(p::current().windows().foregroundWindow(), 16);
        go();
        return;
    }
    p::current().clock().singleShot(kKeyboardPollMs, context, [context, go = std::move(go), waitedMs]() mutable {
        whenKeyboardFollows(context, std::move(go), waitedMs + kKeyboardPollMs);
    });
}

WindowManager::SendId WindowManager::beginSend(WindowId target)
{
    if (!target)
        return 0;
    p::Platform &platform = p::current();
    SendHold hold;
    hold.target = target;
    hold.root = rootOrSelf(target);
    hold.pid = platform.windows().threadProcess(hold.root).pid;
    if (hold.pid == platform.system().currentProcessId())
        hold.pid = 0;
    hold.beganAt = platform.clock().tickCount();
    const bool askedBefore = g_askedAt && !later(*g_askedAt, hold.beganAt);
    hold.askedAt = askedBefore ? *g_askedAt : hold.beganAt;
    if (askedBefore) {
        hold.askedEventTime = g_askedEventTime;
        hold.askedOwnPresses = g_askedOwnPresses;
    }
    hold.lastAwayLook = hold.askedAt;
    // The target's arrival is known from an event that names it, even when
    // it is read after the user has moved the front on.
    platform.events().watchArrivalsOf(hold.root);
    hold.reportsRead = platform.events().lastForegroundReport();
    if (hold.askedAt != hold.beganAt) {
        // What the window manager reported since the user asked is the
        // send's as well (reports read late count as read).
        const QList<p::WinEvents::ForegroundReport> reports = platform.events().foregroundReports(0);
        hold.reportsRead = reports.isEmpty() ? platform.events().lastForegroundReport() : reports.first().seq - 1;
        for (const p::WinEvents::ForegroundReport &report : reports) {
            if (later(report.tick, hold.askedAt))
                break;
            hold.reportsRead = report.seq;
        }
    }
    if (isForegroundInWindowTree(hold.root))
        arrive(hold);
    SendRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    if (const auto check = r.checks.constFind(hold.root); check != r.checks.constEnd()) {
        hold.check = *check;
        hold.checkRoot = hold.root;
        r.checks.erase(check);
    }
    const SendId send = ++r.last;
    r.holds.insert(send, hold);
    return send;
}

WindowManager::AskedScope::AskedScope(quint32 tick, std::optional<quint32> eventTime, int ownPresses)
    : m_outer(g_askedAt)
    , m_outerEventTime(g_askedEventTime)
    , m_outerOwnPresses(g_askedOwnPresses)
{
    g_askedAt = tick;
    g_askedEventTime = eventTime;
    g_askedOwnPresses = ownPresses;
}

WindowManager::AskedScope::~AskedScope()
{
    g_askedAt = m_outer;
    g_askedEventTime = m_outerEventTime;
    g_askedOwnPresses = m_outerOwnPresses;
}

namespace {

// How long the start of a send waits for the window manager to handle the
// user's input before it asks for the target (GUI thread).
constexpr int kManagerAnswerMs = 250;

// Whether the window manager has handled what the user did since they asked
// for send, so that its reports tell whether the user went elsewhere. A
// manager handles the user's click in its own time: a request sent before it
// did would be carried out after it, over the window the user chose. Where
// it does not answer, where the user went is not known, and the send is
// interrupted without a raise.
bool managerKnowsUsersMoves(SendId send, WindowId target)
{
    quint32 askedAt = 0;
    {
        SendRegistry &r = registry();
        QMutexLocker locker(&r.lock);
        const auto it = r.holds.constFind(send);
        if (it == r.holds.constEnd() || it->interrupted)
            return true;  // the send's own look answers
        askedAt = it->askedAt;
    }
    if (WindowManager::isForegroundInWindowTree(rootOrSelf(target)) || !WindowManager::userActedSince(askedAt))
        return true;
    if (p::current().events().awaitManager(kManagerAnswerMs))
        return true;
    SendRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    if (const auto it = r.holds.find(send); it != r.holds.end()) {
        it->interrupted = true;
        it->managerSilent = true;
    }
    qWarning().noquote() << "[WindowManager] 窗口管理器未及时处理用户的输入，不知用户是否已离开，不激活目标 target="
            + hexHandle(target);
    return false;
}

} // namespace

bool WindowManager::activateAtStart(SendId send, const std::function<bool()> &activate)
{
    const WindowId target = sendTarget(send);
    if (target && p::current().windows().isWindow(target)
        && (!managerKnowsUsersMoves(send, target) || !mayRaiseForSend(send)))
        return true;
    // A press of the user's the look did not see: nothing raised, and the
    // send's next look interrupts it.
    bool activated = false;
    return !activateForSend(send, [&] { activated = activate(); }) || activated;
}

void WindowManager::sendActivated(SendId send)
{
    const WindowId target = sendTarget(send);
    if (target && p::current().windows().isWindow(target))
        sendMayGoOn(send, isForegroundInWindowTree(rootOrSelf(target)));
}

void WindowManager::endSend(SendId send)
{
    SendRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    const auto it = r.holds.constFind(send);
    if (it == r.holds.constEnd())
        return;
    if (it->interrupted) {
        r.endedInterrupted.append(send);
        while (r.endedInterrupted.size() > 32)
            r.endedInterrupted.removeFirst();
    }
    if (r.lastEndByRoot.size() >= 64 && !r.lastEndByRoot.contains(it->root)) {
        r.lastEndByRoot.clear();
        r.managerSilentByRoot.clear();
        r.typedIntoByRoot.clear();
    }
    r.lastEndByRoot.insert(it->root, it->interrupted);
    if (it->managerSilent)
        r.managerSilentByRoot.insert(it->root);
    else
        r.managerSilentByRoot.remove(it->root);
    if (it->interrupted && it->userTyped)
        r.typedIntoByRoot.insert(it->root);
    else
        r.typedIntoByRoot.remove(it->root);
    if (r.keysFor == send)
        r.keysFor = 0;
    r.holds.erase(it);
}

void WindowManager::setSendCheck(WindowId window, std::function<bool()> check)
{
    if (!window)
        return;
    const WindowId root = rootOrSelf(window);
    SendRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    if (check) {
        r.checks.insert(root, std::make_shared<const std::function<bool()>>(std::move(check)));
        return;
    }
    r.checks.remove(root);
    for (SendHold &hold : r.holds) {
        if (hold.checkRoot == root) {
            hold.check.reset();
            hold.checkRoot = 0;
        }
    }
}

bool WindowManager::sendInterrupted(SendId send)
{
    SendRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    if (const auto it = r.holds.constFind(send); it != r.holds.constEnd())
        return it->interrupted;
    return send && r.endedInterrupted.contains(send);
}

bool WindowManager::lastSendIntoInterrupted(WindowId window)
{
    if (!window)
        return false;
    const WindowId root = rootOrSelf(window);
    SendRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    return r.lastEndByRoot.value(root, false);
}

namespace {

// Whether window's root is in one of the registry's sets of roots.
bool rootListed(WindowId window, QSet<WindowId> SendRegistry::*roots)
{
    if (!window)
        return false;
    const WindowId root = rootOrSelf(window);
    SendRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    return (r.*roots).contains(root);
}

} // namespace

bool WindowManager::lastSendIntoHeldForManager(WindowId window)
{
    return rootListed(window, &SendRegistry::managerSilentByRoot);
}

void WindowManager::keysMissedReceivers()
{
    SendId send = 0;
    {
        SendRegistry &r = registry();
        QMutexLocker locker(&r.lock);
        send = r.keysFor;
    }
    if (send)
        mayRaiseForSend(send);
}

bool WindowManager::lastSendIntoTypedOver(WindowId window)
{
    return rootListed(window, &SendRegistry::typedIntoByRoot);
}

QString WindowManager::whyStopped(SendId send)
{
    {
        SendRegistry &r = registry();
        QMutexLocker locker(&r.lock);
        const auto it = r.holds.constFind(send);
        if (it == r.holds.constEnd())
            return QStringLiteral("发送已结束，已停止输入");
        if (it->interrupted) {
            if (it->userTyped)
                return QStringLiteral("用户要求发送后又有按键或点击，已停止输入");
            if (it->checkSaidNo)
                return QStringLiteral("发送条件已不满足，已停止输入");
            if (it->managerSilent)
                return QStringLiteral("窗口管理器未应答，不知用户去向，已停止输入");
            return QStringLiteral("用户已离开目标窗口，已停止输入");
        }
    }
    const WindowId target = sendTarget(send);
    if (!target || !p::current().windows().isWindow(target))
        return QStringLiteral("目标窗口已关闭，已停止输入");
    return QStringLiteral("目标窗口不在前台，已停止输入");
}

WindowId WindowManager::sendTarget(SendId send)
{
    SendRegistry &r = registry();
    QMutexLocker locker(&r.lock);
    const auto it = r.holds.constFind(send);
    return it == r.holds.constEnd() ? 0 : it->target;
}

bool WindowManager::userActedSince(quint32 tick, quint32 *lastUserInput)
{
    // Whose an input is, the input layer tells by where it came from: the
    // program's own injections never count, the user's always do, however
    // close to an injection they came.
    const std::optional<quint32> user = p::ownInput::userInputTick();
    if (!user)
        return false;
    if (lastUserInput)
        *lastUserInput = *user;
    return later(*user, tick);
}

bool WindowManager::mayRaiseForSend(SendId send, WindowId dialog)
{
    const WindowId target = sendTarget(send);
    p::Windows &windows = p::current().windows();
    if (!target || !windows.isWindow(target))
        return false;
    const bool dialogAlive = dialog && windows.isWindow(dialog);
    if (dialogAlive) {
        SendRegistry &r = registry();
        QMutexLocker locker(&r.lock);
        if (const auto it = r.holds.find(send); it != r.holds.end())
            it->dialog = dialog;
    }
    const bool inFront = isForegroundInWindowTree(rootOrSelf(target))
        || (dialogAlive && isForegroundInWindowTree(rootOrSelf(dialog)));
    return sendMayGoOn(send, inFront);
}

bool WindowManager::raiseForSend(SendId send)
{
    if (!mayRaiseForSend(send))
        return false;
    const WindowId target = sendTarget(send);
    if (!isForegroundInWindowTree(rootOrSelf(target)))
        activateForSend(send, [target] { p::current().control().setForegroundWindow(target); });
    return true;
}
