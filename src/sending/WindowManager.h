#pragma once

#include "platform/Types.h"

#include "sending/WindowManager.h"
#include "sending/WindowInfo.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

namespace tivra::platform {
class Timer;
}

// The send engine's view of the desktop.
//
// Foreground tracking: a 500 ms poll keeps the ten most recent foreground
// windows, so that a script can still go to the chat window the agent left
// when clicking into this program. Activation brings a target to the front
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

    // The most recent visible, non-minimised window of another process that
    // is not the foreground window; may be null or stale: callers check it.
    WindowId getLastTargetWindow();
    WindowInfo getLastTargetWindowInfo();
    // The recent foreground windows, newest first (as the poll recorded them).
    QList<WindowId> recentWindows() const { return m_recentWindows; }
    // Stops the 500 ms foreground poll.
    void stopTracking();

    // Any thread.
    bool isOwnProcessWindow(WindowId window) const;
    // The same test without a manager (any thread).
    static bool isThisProcessWindow(WindowId window);
    // Any thread: the foreground lies in the window's root tree.
    bool isWindowForeground(WindowId window) const;
    // Whether the window's tree holds the foreground before a paste or an
    // Enter. When one of this program's own windows has taken it (a window
    // manager can handle the agent's click that started the send after the
    // target's activation) the target is activated once more; another
    // program's window in front is never displaced: the agent went there.
    // During a send (beginSend) its check is asked first, and a target the
    // user has moved away from answers no.
    bool holdsForeground(WindowId window);
    // go runs once the target's activation has settled: at once when the
    // target is in front, or when another program's window is in front
    // after the send saw its target there; otherwise (the send's start, or
    // one of this program's windows took the front) after the activation's
    // attempts on timers (a window manager answers later). Nothing runs
    // after context has gone.
    void settleFront(WindowId target, QObject *context, std::function<void()> go);

    // ---- A send's hold on its target (GUI thread) ----
    //
    // A send brings its target to the front once at its start (and again
    // when one of this program's own windows took the front). Once the
    // target has been seen in front, a target that leaves it because the
    // user acted (another program's window in front, or the user's own
    // input since) is never raised again: the send is interrupted, and every
    // later check and raise of that send answers no. The state of one send
    // lives from beginSend to endSend, keyed by the target's root window.
    static void beginSend(WindowId target);
    static void endSend(WindowId target);
    // After the start's activation request: a target already in front
    // counts as brought there (a window manager may answer later; the next
    // check sees it then).
    static void sendActivated(WindowId target);
    // While set, every raise and every check before input of a send into
    // target asks check first; a no interrupts the send (the owner of the
    // check reports why). Cleared by an empty check or by endSend.
    static void setSendCheck(WindowId target, std::function<bool()> check);
    // The send into target was interrupted (check said no, or the user
    // moved away); stays true after its end, until the next send to it.
    static bool sendInterrupted(WindowId target);
    // A raise of target in the middle of a send (a step found it behind
    // another window): requested unless the send's check says no or the
    // user has moved away from it; false then, and nothing is raised.
    static bool raiseForSend(WindowId target);
    // The same test without the raise, for a step that raises or types in
    // its own way (the input queues attached, a dialog of the target: with
    // dialog given, the dialog in front counts as the target in front).
    static bool mayRaiseForSend(WindowId target, WindowId dialog = 0);
    // The user's own input (the program's injections aside) came after the
    // platform tick given, by the same reading the send rule uses.
    static bool userActedSince(quint32 tick);

    // Blocking activation with verification (up to three attempts and three
    // short sleeps on the platform clock). True when the foreground ends
    // inside the target's root tree.
    bool bringWindowToForeground(WindowId window);
    // The same attempts and waits on the platform clock's timers: the first
    // attempt runs at once, and done runs with the outcome (at once when the
    // foreground is already there) unless context has gone by then. Nothing
    // happens without a context.
    void bringWindowToForegroundThen(WindowId window, QObject *context, std::function<void(bool inFront)> done);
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
    void checkActiveWindow();
    void onDebugUnderCursorTick();

private:
    void rememberRecentWindow(WindowId window);
    static bool isShellWindowClass(const QString &className);

    WindowId m_lastTarget = 0;
    WindowId m_lastForeground = 0;
    QList<WindowId> m_recentWindows;  // newest first
    tivra::platform::Timer *m_pollTimer = nullptr;
    ProcessId m_ownProcessId = 0;
    tivra::platform::Timer *m_debugTimer = nullptr;
    WindowId m_lastWindowUnderCursor = 0;

    // The Jingdong test's last answer (any thread, under the mutex).
    mutable QMutex m_jingdongMutex;
    mutable WindowId m_jingdongRoot = 0;
    mutable bool m_jingdongAnswer = false;
    mutable qint64 m_jingdongAtMs = 0;
};
