#pragma once

#include "platform/Types.h"

#include "sending/WindowManager.h"
#include "sending/WindowInfo.h"

#include <QHash>
#include <QList>
#include <QVector>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tivra::platform {
class Timer;
}

// The send engine's view of the desktop.
//
// Foreground tracking: the window system's own notices of each change of the
// foreground (WinEvents' foreground reports) keep the ten most recent
// foreground windows, so that a script goes to the chat window the agent
// left when clicking into this program, however briefly they were in it.
// Only where the backend gets no notices is the foreground looked at every
// 500 ms instead. Activation brings a target to the front
// (restore, show, attach thread input, retry) and checks that the foreground
// really landed in the target's window tree.
//
// Window identification: readers of class, title and process name, and one
// detector per supported chat client. The detectors only read window
// properties and may run on any thread; the Jingdong test's short answer
// cache is the only shared state and has its own lock. The static detectors
// need no manager at all: a background thread that may outlive the manager
// (the dock's re-attach probe) uses only those.
//
// Target resolution and the merchant workbench searches build on both.
//
// Handles are re-tested by every operation: a null or vanished window is
// never an error, it yields false, an empty text, null or an invalid record.
class WindowManager : public QObject
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;
    using ProcessId = tivra::platform::ProcessId;

    static constexpr int kPollIntervalMs = 500;
    static constexpr int kMaxRecentWindows = 10;

    explicit WindowManager(QObject *parent = nullptr);
    ~WindowManager() override;

    // ---- Foreground tracking and activation (GUI thread unless marked) ----

    // The visible, non-minimised window of another process, not the
    // foreground window, that the user last gave a click or a key among the
    // recent foreground windows (Input::userPressWindows), or last brought
    // to the front with a press that switches windows (Alt+Tab, a click on
    // the task bar or a panel); where no press
    // tells, the most recent one not known to have been in front without a
    // press of the user's. May be null or stale: callers check it.
    WindowId getLastTargetWindow();
    WindowInfo getLastTargetWindowInfo();
    // The recent foreground windows, newest first, the notices read so far
    // taken in.
    QList<WindowId> recentWindows();
    // Stops following the foreground.
    void stopTracking();

    // Any thread.
    bool isOwnProcessWindow(WindowId window) const;
    // The same test without a manager (any thread).
    static bool isThisProcessWindow(WindowId window);
    // Any thread: the foreground lies in the window's root tree.
    bool isWindowForeground(WindowId window) const;

    // ---- A send's hold on its target (any thread unless marked) ----
    //
    // Every send keeps a hold from beginSend to endSend; two sends into one
    // window have two holds. The send brings its target to the front at its
    // start, and may bring it back whenever it is not in front: a window of
    // the target's own process, no window at all (a window manager moving
    // the focus), one of this program's windows or another program's window
    // that came to the front without the user are no move of the user. The
    // user acted when their own input (the program's injections aside) came
    // after the moment the target was last in front; the target counts as
    // in front from the window manager's own reports of the foreground as
    // well as from every look of a step. From then on the send is
    // interrupted: no check, raise or activation attempt of it answers yes
    // any more. Before the target was ever in front, the user acted when
    // another program's window came to the front since the user asked for
    // the send (the send's start, or the input that asked, see AskedScope)
    // and the user's input came since. Another program's window that the
    // window manager reports in front after the user's input (since the ask,
    // or since the target was last in front) is the user's move, even when
    // the program's own request brings the target up right after it: the
    // send is interrupted, and never raises the target over that window. A
    // press of a key or a button of the user's own since they asked (the
    // program's injections aside; moves of the pointer do not count)
    // interrupts the send as well, wherever it went: into the target, what
    // the user types would go out with the reply.
    using SendId = quint64;
    // GUI. A new hold on target (0 for no target). A check set for the
    // target's window (setSendCheck) is taken by this send.
    static SendId beginSend(WindowId target);
    // GUI. While it lives, the sends that begin were asked for by the user
    // at tick (the input that asked, which the program may handle later
    // than it came): their hold counts the user's input and the window
    // manager's reports from then on. A tick after a send's start counts
    // from the start. eventTime, where known, is the asking input's own
    // stamp (its QInputEvent's timestamp): a press of the user's stamped
    // later is another press than the one that asked, however soon it came.
    class AskedScope
    {
    public:
        // ownPresses: the user's presses stamped with eventTime that the
        // asking input was made of (a double-click's two in one millisecond).
        explicit AskedScope(quint32 tick, std::optional<quint32> eventTime = std::nullopt, int ownPresses = 1);
        ~AskedScope();
        AskedScope(const AskedScope &) = delete;
        AskedScope &operator=(const AskedScope &) = delete;

    private:
        std::optional<quint32> m_outer;
        std::optional<quint32> m_outerEventTime;
        int m_outerOwnPresses = 1;
    };
    // GUI. Ends the hold; whether it was interrupted is still answered.
    static void endSend(SendId send);
    // GUI. The activation at the start of a send: activate runs unless the
    // user has left since they asked (then the send is interrupted, nothing
    // is raised, and its first step finds it so). With the user's input
    // since the ask and the target not in front, the window manager is
    // waited for first (briefly), so that a click it has not handled yet is
    // known before the request; no answer interrupts the send the same way.
    // False only when activate ran and failed.
    static bool activateAtStart(SendId send, const std::function<bool()> &activate);
    // GUI. After the start's activation request: records what the
    // foreground is now (a window manager may answer later).
    static void sendActivated(SendId send);
    // GUI. A check for the next send into window's tree: while that send
    // runs, every raise and every check before input of it asks check first
    // (on the GUI thread); a no interrupts the send (the owner of the check
    // reports why). An empty check clears it, from that send as well.
    static void setSendCheck(WindowId window, std::function<bool()> check);
    // The send was interrupted (a check said no, or the user acted).
    static bool sendInterrupted(SendId send);
    // The latest send that ended into window's tree was interrupted (for
    // a caller that started it through a sender and holds no id).
    static bool lastSendIntoInterrupted(WindowId window);
    // The latest send that ended into window's tree was held at its start
    // because the window manager did not answer (activateAtStart): where the
    // user went is not known, and nothing was raised.
    static bool lastSendIntoHeldForManager(WindowId window);
    // The latest send that ended into window's tree was interrupted by the
    // user's own key or click since they asked for it.
    static bool lastSendIntoTypedOver(WindowId window);
    // Why a look of the send found that it may not go on, for the log: the
    // user's key or click since the ask, a check's no, the user's move away,
    // the target gone, or the target not in front.
    static QString whyStopped(SendId send);
    // The window the send types into (0 once it has ended).
    static WindowId sendTarget(SendId send);
    // Whether the send may go on: the target in front, or not moved away
    // from by the user (see above). Marks the send interrupted otherwise.
    // dialog: a dialog of the target that the step brings to the front; in
    // front it counts as the target, and settleFront leaves it there.
    static bool mayRaiseForSend(SendId send, WindowId dialog = 0);
    // GUI. mayRaiseForSend, then a raise of the target when it is not in front.
    static bool raiseForSend(SendId send);
    // GUI. Whether the send's target holds the foreground right before a
    // paste, an Enter or any other key of the send: in front, or brought
    // back (once) when the send may go on. Each yes makes the key batches
    // that follow this send's (keyReceivers).
    bool holdsForeground(SendId send);
    // GUI. Where the key batches going out now may land: the tree of the
    // target of the send whose look (holdsForeground) came last, while that
    // send runs, and of the dialog a step of it brought up; empty when none.
    // ClipboardManager hands them to Input::sendInputInto.
    static QVector<WindowId> keyReceivers();
    // GUI. Those keys found another window taking the keyboard as they went
    // out, and were not sent: the send is judged again, so that the user's
    // move interrupts it (mayRaiseForSend).
    static void keysMissedReceivers();
    // GUI. go runs once the send's target is in front again and the
    // keyboard's focus has followed (whenKeyboardFollows), or once the
    // activation's attempts on timers have ended, or at once when the send
    // may not go on (its next check then says so). A window of the target's
    // process in front (a dialog of it, the dialog a step brought, see
    // mayRaiseForSend) stays there: go runs at once, and the step decides.
    // Nothing runs after context has gone.
    void settleFront(SendId send, QObject *context, std::function<void()> go);
    // GUI. go runs once the keyboard's focus has followed the window in
    // front into its tree, or after kKeyboardFollowMs of looking every
    // kKeyboardPollMs on the clock's timers (nothing after context has gone).
    static void whenKeyboardFollows(QObject *context, std::function<void()> go, int waitedMs);
    static constexpr int kKeyboardFollowMs = 1500;
    static constexpr int kKeyboardPollMs = 25;

    // Whether the user's own input (the program's injections aside) came
    // after tick; lastUserInput gets the tick of the user's last input when
    // one is known. Any thread.
    static bool userActedSince(quint32 tick, quint32 *lastUserInput = nullptr);

    // Blocking activation with verification (up to three attempts and three
    // short sleeps on the platform clock). True when the foreground ends
    // inside the target's root tree.
    bool bringWindowToForeground(WindowId window);
    // The same attempts and waits on the platform clock's timers: the first
    // attempt runs at once, and done runs with the outcome (at once when the
    // foreground is already there) unless context has gone by then. Nothing
    // happens without a context. For a send, no attempt is made once the
    // send may not go on (done gets false).
    void bringWindowToForegroundThen(WindowId window, QObject *context, std::function<void(bool inFront)> done,
                                     SendId send = 0);
    // The same attempts driven by single-shot timers; the activation object
    // lives as a child of parent (nothing happens without one) and ends
    // itself. Nobody is told the outcome; a failure is logged with context.
    void bringWindowToForegroundAsync(WindowId window, QObject *parent, const char *context);

    // Samples the window under the cursor every 500 ms for the given time.
    void startUnderCursorDebug(int seconds);
    WindowId lastWindowUnderCursor() const { return m_lastWindowUnderCursor; }

    // Foreground == root, a child of root, or a window whose root is root.
    static bool isForegroundInWindowTree(WindowId root);
    // One activation attempt on w; sets *waitHintMs to how long the window
    // needs after a restore (200) or a show (120), else 0.
    static void tryActivateWindow(WindowId window, int *waitHintMs);

    // ---- Window readers (any thread) ----

    static WindowId getRootWindow(WindowId window);
    static QString getWindowClassName(WindowId window);
    static QString getWindowTitle(WindowId window);
    static QString getProcessName(WindowId window);
    static WindowInfo getWindowInfo(WindowId window);

    // ---- Client detectors (any thread) ----

    static bool isQQWindow(WindowId window);
    static bool isWeComWindow(WindowId window);
    static bool isWeComMainWindow(WindowId window);
    static bool isWhatsAppWebWindow(const QString &className, const QString &title);
    static bool isWhatsAppDesktopWindow(WindowId window);
    static bool isTelegramWindow(WindowId window);
    static bool isChromiumBrowserWindow(WindowId window);
    // A window Chromium's engine draws: a browser built on it, an Electron or
    // a CEF app, on Windows and on Linux alike.
    static bool isChromiumEngineWindow(WindowId window);
    // The executable (its file name) of a browser built on Chromium.
    static bool isChromiumBrowserProcess(const QString &processName);
    static bool isDingTalkWindow(WindowId window);
    static bool isWeChatWindow(WindowId window);
    static bool isWeChatStoreWindow(WindowId window);
    static bool isAgisoPddWindow(WindowId window);
    static bool isPinduoduoWindow(WindowId window);
    // Cached: the last root's answer is reused for 500 ms.
    bool isJingdongWindow(WindowId window) const;
    // The same test without the cache.
    static bool isJingdongWorkbenchWindow(WindowId window);
    static bool isQianniuWindow(WindowId window);
    static bool isAlibaba1688Window(WindowId window);
    static bool isAlibaba1688ProcessWindow(WindowId window);
    static bool isQianniuProcessWindow(WindowId window);
    static bool isDoudianProcessWindow(WindowId window);
    static bool isPlainTextEditorWindow(const QString &className, const QString &title);
    // The chat window's title names, for the windows known to carry the open
    // chat's name as their title: the detached conversation windows of
    // WeChat ("ChatWnd", and the Qt client's windows other than the one
    // titled "微信" or "WeChat"), of WeCom ("WwStandaloneConversationWnd")
    // and of DingTalk ("DingChatWnd"), and QQ's chat windows (every window
    // of QQ but its main one, titled "QQ"). Empty for every other window: a
    // client's main window keeps one title over all its chats (WeChat's,
    // WeCom's, DingTalk's, Telegram's, WhatsApp's, every merchant
    // workbench's), and a browser page's or another program's title is no
    // chat's name the program can tell.
    static QString chatNamedInTitle(WindowId window);

    // The dock handlers' own tests, with this manager.
    bool isQQChatWindow(WindowId window) const;
    bool isFeigeWindow(WindowId window) const;
    bool isKwaishopWorkbenchWindow(WindowId window) const;
    bool isXiaohongshuWindow(WindowId window) const;
    bool isDongdongWindow(WindowId window) const;

    // Combined tests.
    bool isSupportedChatWindow(WindowId window) const;
    bool isOwnOrSupportedChatWindow(WindowId window) const;
    // 1 plain text editor, 2 word processor, 3 web page, 0 anything else.
    static int classifyWindowKind(WindowId window);

    // Helpers of the detectors.
    static bool isWeChatProcessName(const QString &processName);
    static bool isQtWindowClass(const QString &className);
    static bool hasChildWindowWithText(WindowId window, const QString &text);
    static bool hasDescendantWindowWithText(WindowId window, const QString &text);

    // ---- Send target resolution (GUI thread) ----

    // The docked window, another top-level window of the docked client that
    // the agent is using, or (without a usable docked window) the fallback.
    WindowId resolveSendTarget(WindowId docked, WindowId fallback, WindowId hint);
    bool isDockableChatWindow(WindowId window) const;
    WindowId siblingClientWindow(WindowId docked, WindowId candidate) const;

    // ---- Merchant workbench searches (any thread) ----

    WindowId findQianniuWindow(ProcessId processId) const;
    WindowId findAlibaba1688Window(ProcessId processId) const;
    WindowId findPinduoduoWindow(ProcessId processId) const;
    WindowId findXiaohongshuWindow() const;
    WindowId findDoudianWindow() const;
    WindowId findWeChatStoreWindow() const;

signals:
    void activeWindowChanged(quintptr newWindow, const QString &className, const QString &title);

public slots:
    // Takes in the foreground changes noticed since the last call (every
    // kPollIntervalMs, and before each answer about the recent windows).
    void checkActiveWindow();
    void onDebugUnderCursorTick();

private:
    // tick: when fg came to the front, where known (not for the window in
    // front when tracking began).
    void noteForeground(WindowId fg, std::optional<quint32> tick = std::nullopt);
    void rememberRecentWindow(WindowId window);
    static bool isShellWindowClass(const QString &className);

    WindowId m_lastTarget = 0;
    WindowId m_lastForeground = 0;
    QList<WindowId> m_recentWindows;  // newest first
    QHash<WindowId, quint32> m_frontSince;  // the tick each of them last came to the front, where known
    // Each change of the front with its tick, where known, oldest first.
    static constexpr int kFrontsKept = 64;
    QList<QPair<quint32, WindowId>> m_fronts;
    tivra::platform::Timer *m_pollTimer = nullptr;
    bool m_followsNotices = false;  // the backend reports each change of the foreground
    quint64 m_noticesRead = 0;      // the last of those reports taken in
    bool m_tracking = true;
    ProcessId m_ownProcessId = 0;
    tivra::platform::Timer *m_debugTimer = nullptr;
    WindowId m_lastWindowUnderCursor = 0;

    // The Jingdong test's last answer (any thread, under the mutex).
    mutable QMutex m_jingdongMutex;
    mutable WindowId m_jingdongRoot = 0;
    mutable bool m_jingdongAnswer = false;
    mutable qint64 m_jingdongAtMs = 0;
};
