#pragma once

// A scripted platform for tests: a desktop of windows with class, title,
// process, styles, owner, geometry and visibility; a process table; named
// mutexes held by "other processes"; the activation peer; identity sources and
// the secret key; synthetic input with key state and a chat input per window;
// hotkeys, the hook loop, window events, the native clipboard, captures and
// file drags; a virtual clock (FakeClock.h); fault switches (FakeFaults.h);
// every action with an effect appended to a journal (FakeJournal.h).
// Deterministic and thread-safe (one lock; callbacks run outside it). No
// display needed.
//
//   tivra::platform::testing::FakePlatform fake;
//   tivra::platform::ScopedPlatform use(fake);
//   WindowId w = fake.window().cls("WeChatMainWndForPC").title("微信").process("C:/wx/Weixin.exe", 77).add();
//   FakeChatInput &chat = fake.chatInput(w);
//   ... run the code under test ...
//   fake.runUntilIdle(60000);
//   QCOMPARE(chat.messageTexts(), QStringList{"text:hi + image:8x8"});
//
// The program's own Qt windows: a handle the script does not know that belongs
// to a live QWindow is answered (on the GUI thread) as a window of the own
// process and GUI thread, class "Qt6QWindowIcon", with Qt's title, geometry
// and visibility. Fake handles start at 0x100000, clear of the offscreen
// platform's window ids.

#include "platform/Unsupported.h"
#include "platform/fake/FakeChatInput.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeFaults.h"
#include "platform/fake/FakeJournal.h"

#include <QHash>
#include <QThread>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <limits>
#include <functional>
#include <map>
#include <mutex>

namespace tivra::platform::testing {

class FakePlatform;

// Thrown by FakeSystem::quickExit so a test can observe the exit.
struct FakeQuickExit
{
    int code = 0;
};

struct FakeWindow
{
    WindowId id = 0;
    QString cls;
    QString title;
    ProcessId pid = 0;
    ThreadId tid = 0;
    quint32 style = 0;
    quint32 exStyle = 0;
    bool visible = true;
    bool iconic = false;
    bool enabled = true;
    WindowId owner = 0;
    WindowId parent = 0;
    WinRect rect{0, 0, 800, 600};
    bool zoomed = false;
    bool cloaked = false;
    int dpi = 96;
    std::optional<WinRect> client;  // client area in screen coordinates; default: the whole rect
    std::optional<WinRect> normal;  // restored rectangle; default: rect
    std::optional<WinRect> frame;   // DWM frame bounds; default: rect inset by 7 px left/right/bottom
    WindowId lastActivePopup = 0;

    WinRect clientArea() const { return client ? *client : rect; }
};

class FakeSystem : public System
{
public:
    explicit FakeSystem(FakePlatform &owner);

    // ---- script
    void setCurrentProcessId(ProcessId pid);
    void setProcessImage(ProcessId pid, const QString &path);  // also makes the process alive
    void setProcessUnreadable(ProcessId pid, quint32 error);
    void removeProcess(ProcessId pid);
    // Another process holds the name (createNamedMutex answers "already existed");
    // with attempts >= 0 it lets go after that many createNamedMutex calls.
    void holdMutexElsewhere(const QString &name, ProcessId owner = 0, int attempts = -1);
    void releaseMutexElsewhere(const QString &name);
    // createNamedMutex fails with error count times (count < 0: always),
    // starting after `after` calls that go through.
    void failMutexCreation(quint32 error, int count = -1, int after = 0);
    bool isMutexHeldByUs(const QString &name) const;
    // Answers to activation requests: peer(target window or 0, target pid or 0).
    void setActivationPeer(std::function<qintptr(WindowId, ProcessId)> peer);
    qintptr deliverActivation();  // runs the handler given to serveActivation; 0 without one
    void setDiskSerial(const DiskSerial &disk);
    void setMachineGuid(const MachineGuid &guid);
    void setSecretKey(const QByteArray &key, quint32 error = 0);
    // Runs the handler given to onSessionEnd (the user logs off); false without one.
    bool endSession();

    // ---- System
    ProcessId currentProcessId() override;
    ThreadId currentThreadId() override;
    TextResult processImage(ProcessId pid, ImageQuery query, int maxChars) override;
    bool isProcessAlive(ProcessId pid) override;
    QList<ProcessEntry> processList() override;
    MutexResult createNamedMutex(const QString &name) override;
    void closeHandle(quintptr handle) override;
    quint32 registeredMessage(const QString &name) override;
    qintptr sendActivation(WindowId target, quint32 message, int timeoutMs) override;
    qintptr sendProcessActivation(ProcessId target, quint32 message, int timeoutMs) override;
    Status serveActivation(std::function<qintptr()> handler) override;
    DiskSerial systemDiskSerial() override;
    MachineGuid machineGuid() override;
    SecretKey localSecretKey(bool create) override;
    void prepareProcess(const ProcessSetup &setup) override;
    void onSessionEnd(std::function<void()> handler) override;
    [[noreturn]] void quickExit(int code) override;

private:
    friend class FakePlatform;
    FakePlatform &m_owner;
    ProcessId m_pid = 4242;
    QMap<ProcessId, QString> m_processes;
    QHash<ProcessId, quint32> m_unreadable;
    QHash<QString, ProcessId> m_heldElsewhere;
    QHash<QString, int> m_heldAttempts;
    QHash<quintptr, QString> m_handles;  // handle -> name
    QHash<QString, int> m_ownedNames;    // name -> handles of ours that own it
    quintptr m_nextHandle = 0x10;
    quint32 m_mutexError = 0;
    int m_mutexFailures = 0;
    int m_mutexFailuresAfter = 0;
    QHash<QString, quint32> m_messages;
    std::function<qintptr(WindowId, ProcessId)> m_peer;
    std::function<qintptr()> m_activationHandler;
    DiskSerial m_disk;
    MachineGuid m_guid;
    QByteArray m_secretKey;
    quint32 m_secretKeyError = 0;
    std::function<void()> m_sessionEnd;
};

class FakeWindows : public UnsupportedWindows
{
public:
    explicit FakeWindows(FakePlatform &owner)
        : m_owner(owner)
    {
    }

    QList<WindowId> topLevelWindows() override;
    QList<WindowId> descendants(WindowId parent) override;
    WindowId related(WindowId window, Relation relation) override;
    bool isWindow(WindowId window) override;
    bool isVisible(WindowId window) override;
    bool isIconic(WindowId window) override;
    bool isZoomed(WindowId window) override;
    bool isEnabled(WindowId window) override;
    bool isChild(WindowId parent, WindowId window) override;
    QString className(WindowId window, int maxChars) override;
    QString windowText(WindowId window, int maxChars) override;
    int windowTextLength(WindowId window) override;
    ThreadProcess threadProcess(WindowId window) override;
    quint32 windowLong(WindowId window, int index) override;
    std::optional<WinRect> windowRect(WindowId window) override;
    std::optional<WinRect> clientRect(WindowId window) override;
    std::optional<WinRect> frameBounds(WindowId window) override;
    std::optional<bool> isCloaked(WindowId window) override;
    std::optional<WinRect> normalRect(WindowId window) override;
    int windowDpi(WindowId window) override;
    std::optional<QPoint> clientToScreen(WindowId window, QPoint point) override;
    std::optional<QPoint> screenToClient(WindowId window, QPoint point) override;
    WindowId windowFromPoint(QPoint screen) override;
    WindowId childFromPoint(WindowId parent, QPoint client, quint32 cwpFlags) override;
    WindowId foregroundWindow() override;
    std::optional<GuiThreadInfo> guiThreadInfo(ThreadId thread) override;
    WindowId focusWindow() override;
    KeyboardRoute keyboardRoute() override;
    WindowId desktopWindow() override;
    WindowId shellWindow() override;
    ScreenMetrics screenMetrics() override;
    Snapshot snapshot(WindowId window) override;

private:
    FakePlatform &m_owner;
};

class FakeWindowControl : public UnsupportedWindowControl
{
public:
    explicit FakeWindowControl(FakePlatform &owner)
        : m_owner(owner)
    {
    }

    bool allowSetForegroundWindow(ProcessId pidOrAny) override;
    bool attachThreadInput(ThreadId from, ThreadId to, bool attach) override;
    bool setForegroundWindow(WindowId window) override;
    bool bringWindowToTop(WindowId window) override;
    WindowId setActiveWindow(WindowId window) override;
    WindowId setFocus(WindowId window) override;
    bool showWindow(WindowId window, int swCommand) override;
    bool showWindowAsync(WindowId window, int swCommand) override;
    bool setWindowPos(WindowId window, WindowId insertAfter, const WinRect &rect, quint32 swpFlags) override;
    quint32 setWindowLong(WindowId ownWindow, int index, quint32 value) override;
    bool setDwmAttribute(WindowId ownWindow, int attribute, int value) override;
    qintptr defWindowProc(const NativeMessage &message) override;

private:
    bool show(WindowId window, int swCommand, const QString &op);
    FakePlatform &m_owner;
};

class FakeInput : public Input
{
public:
    explicit FakeInput(FakePlatform &owner)
        : m_owner(owner)
    {
    }

    SendResult injectBatch(const QVector<InputRecord> &batch) override;
    // The receiver is looked at as the batch is delivered: after its
    // "SendInput" entry, whose observers may change the desktop first.
    SendResult injectBatchInto(const QVector<WindowId> &roots, const QVector<InputRecord> &batch) override;
    qint16 asyncKeyState(quint32 vk) override;
    quint32 mapVirtualKey(quint32 code, quint32 mapType) override;
    std::optional<QPoint> cursorPos() override;
    bool placeCursor(QPoint point) override;
    int showCursor(bool show) override;
    bool postMessage(WindowId window, quint32 msg, quintptr wParam, qintptr lParam) override;
    quint32 virtualKeyForKeyEvent(quint32 nativeVirtualKey, quint32 nativeScanCode, int qtKey) override;
    // The emulated user's devices are others than the injections' (FakeClock::InputDevice).
    std::optional<quint32> lastUserInputTick() override;
    // The tick of the user's last Enter that reached the desktop; the
    // window in front then is left to the foreground reports.
    std::optional<UserKeyPress> lastUserEnter() override;
    QList<UserKeyPress> userEntersSince(std::optional<quint32> tick) override;
    // The user's last key press, click or wheel turn (holdKey, typeKey, userClick, userWheel).
    std::optional<quint32> lastUserPressTick() override;
    std::optional<PressStamp> lastUserPress() override;  // stamped in ticks, as the fake's input events are
    // A click or a wheel turn went to the root of the window under the
    // cursor, a key to the window in front, as each came.
    QList<PressWindow> userPressWindows() override;
    // The user's last key press that is not a modifier's or a caret key's
    // (holdKey, typeKey); the fake's clicks and wheel turns change no text.
    std::optional<quint32> lastUserTextInputTick() override;
    // The user's last click, or press of a caret key, Tab, Escape, a
    // function key or a key with Control or Alt held (holdKey, typeKey,
    // userClick).
    std::optional<quint32> lastUserSwitchTick() override;

private:
    SendResult deliverBatch(const QVector<InputRecord> &batch, const QVector<WindowId> *roots);

    FakePlatform &m_owner;
};

// The message behind the fake's hotkey events (event type "tivra-fake-hotkey").
struct FakeHotkeyMessage
{
    int id = 0;
    quint32 modifiers = 0;
    quint32 vk = 0;
    WindowId owner = 0;  // the window the registration belongs to
    quint32 time = 0;    // a press's stamp: the clock's tick it came at
};

class FakeHotkeys : public Hotkeys
{
public:
    explicit FakeHotkeys(FakePlatform &owner)
        : m_owner(owner)
    {
    }

    Status registerHotKey(WindowId owner, int id, quint32 modifiers, quint32 vk) override;
    bool unregisterHotKey(WindowId owner, int id) override;
    std::optional<int> hotkeyId(const QByteArray &eventType, void *message) override;
    std::optional<quint32> hotkeyTime(const QByteArray &eventType, void *message) override;

private:
    FakePlatform &m_owner;
};

class FakeInputHooks : public InputHooks
{
public:
    explicit FakeInputHooks(FakePlatform &owner)
        : m_owner(owner)
    {
    }

    void runHookLoop(HookLoopClient &client) override;
    void wake() override;
    void quit() override;
    Status setKeyboardHook(bool installed) override;
    Status setMouseHook(bool installed) override;
    void setLoopTimer(int intervalMs) override;
    bool canSwallow() override { return true; }

private:
    FakePlatform &m_owner;
};

class FakeWinEvents : public WinEvents
{
public:
    explicit FakeWinEvents(FakePlatform &owner)
        : m_owner(owner)
    {
    }

    quintptr setWinEventHook(quint32 eventMin, quint32 eventMax, ProcessId pid, ThreadId tid, quint32 flags,
                             WinEventCallback callback) override;
    bool unhookWinEvent(quintptr hook) override;
    ShellStart startShellHook(const QString &windowClass, std::function<void(int code, WindowId window)> callback) override;
    void stopShellHook() override;
    // Every change of the desktop's foreground is reported (setForeground,
    // activations, clicks, a window that leaves).
    bool watchForeground() override { return true; }
    // The desktop moves the front as the input comes: answered at once,
    // unless the manager is silent (Fault::ManagerSilent). Journalled.
    bool awaitManager(int timeoutMs) override;

private:
    FakePlatform &m_owner;
};

class FakeClipboard : public Clipboard
{
public:
    explicit FakeClipboard(FakePlatform &owner)
        : m_owner(owner)
    {
    }

    DropWrite writeFileDrop(WindowId owner, const QString &pathAsHeld) override;
    bool hasFileDrop() override;
    Status probeOpen() override;
    RawPng readRegisteredPng(WindowId owner, bool enumerateByName) override;
    void setHtmlFormat(QMimeData &data, const QByteArray &cfHtml, const QString &bareHtml) override;
    // The root of the window whose copy the clipboard holds (a chat input's,
    // FakePlatform::copyFrom); 0 after any other write.
    WindowId ownerWindow() override;
    // As the default, on the virtual clock; journalled ("KeepClipboard").
    void keepContent(QObject *context, std::function<void(KeptClipboard)> done) override;
    // A chat input's paste snapshot reads the clipboard (FakeChatInput);
    // a test reads it as another client does (a clipboard manager that
    // reads every new content) with contentRead.
    bool seesContentReads() override { return true; }
    void contentRead(const ContentRead &read) { noteContentRead(read); }
    // A test's go-betweens: the process that took the clipboard over with a
    // copy (0: none), and the processes that read on another's behalf.
    ProcessId contentKeeper() override { return m_keeper; }
    // readsSeen: the reads of the keeper's copy are heard (ofKeptCopy).
    void setContentKeeper(ProcessId keeper, bool readsSeen = true)
    {
        m_keeper = keeper;
        m_keptReadsSeen = readsSeen;
    }
    bool seesKeptCopyReads() override { return m_keeper && m_keptReadsSeen; }
    bool readsOnBehalfOf(ProcessId reader, ProcessId target) override
    {
        return m_onBehalf.contains({reader, target});
    }
    void setReadsOnBehalfOf(ProcessId reader, ProcessId target) { m_onBehalf.append({reader, target}); }
    // A chat input's reads through a go-between: of the keeper's copy (heard
    // as such where those are seen, else as the keeper's taking it over), or
    // as the one reading on the chat's behalf; never as the chat's own.
    ContentRead throughGoBetween(ContentRead read)
    {
        if (m_keeper && read.reader != m_keeper) {
            if (m_keptReadsSeen) {
                read.ofKeptCopy = true;
            } else {
                read.reader = m_keeper;
                read.keepsCopy = true;
            }
            return read;
        }
        for (const auto &pair : std::as_const(m_onBehalf)) {
            if (pair.second == read.reader) {
                read.reader = pair.first;
                return read;
            }
        }
        return read;
    }

private:
    FakePlatform &m_owner;
    ProcessId m_keeper = 0;
    bool m_keptReadsSeen = true;
    QList<QPair<ProcessId, ProcessId>> m_onBehalf;
};

class FakeCapture : public Capture
{
public:
    explicit FakeCapture(FakePlatform &owner)
        : m_owner(owner)
    {
    }
    Result captureWindow(WindowId window) override;

private:
    FakePlatform &m_owner;
};

class FakeFileDrag : public FileDrag
{
public:
    explicit FakeFileDrag(FakePlatform &owner)
        : m_owner(owner)
    {
    }
    bool isAvailable() override { return true; }
    std::unique_ptr<Data> createData(const QString &nativePath, DataKind *kind) override;
    quint32 doDragDrop(Data &data, const Control &control, quint32 allowedEffects) override;

private:
    FakePlatform &m_owner;
};

// Word segmentation: scripted words per (text, tag), tags that fail, and by
// default the runs of letters and digits of the text.
class FakeText : public Text
{
public:
    explicit FakeText(FakePlatform &owner)
        : m_owner(owner)
    {
    }
    Apartment ensureComApartment() override;
    std::optional<QStringList> segmentWords(const QString &text, const QString &languageTag) override;

private:
    FakePlatform &m_owner;
};

// The log-on task tool: a task table; "/Query ... /XML" answers a definition
// whose <Command> holds the command as created.
class FakeLogonTask : public LogonTask
{
public:
    explicit FakeLogonTask(FakePlatform &owner)
        : m_owner(owner)
    {
    }
    QString toolPath() override;
    Run query(const QString &name, bool definition) override;
    Run createOnLogon(const QString &name, const QString &command, const QString &delay, const QString &runLevel) override;
    Run remove(const QString &name) override;

private:
    Run finish(const QString &args, Run run);
    FakePlatform &m_owner;
};

class FakePlatform : public Platform
{
public:
    FakePlatform();
    ~FakePlatform() override;

    class WindowBuilder
    {
    public:
        WindowBuilder &cls(const QString &c) { m_w.cls = c; return *this; }
        WindowBuilder &title(const QString &t) { m_w.title = t; return *this; }
        // The window's process; with a path the process joins the process table.
        WindowBuilder &process(const QString &imagePath, ProcessId pid);
        WindowBuilder &pid(ProcessId p) { m_w.pid = p; return *this; }
        WindowBuilder &thread(ThreadId t) { m_w.tid = t; return *this; }
        WindowBuilder &style(quint32 s) { m_w.style = s; return *this; }
        WindowBuilder &exStyle(quint32 s) { m_w.exStyle = s; return *this; }
        WindowBuilder &visible(bool v) { m_w.visible = v; return *this; }
        WindowBuilder &iconic(bool i) { m_w.iconic = i; return *this; }
        WindowBuilder &zoomed(bool z) { m_w.zoomed = z; return *this; }
        WindowBuilder &enabled(bool e) { m_w.enabled = e; return *this; }
        WindowBuilder &cloaked(bool c) { m_w.cloaked = c; return *this; }
        WindowBuilder &dpi(int d) { m_w.dpi = d; return *this; }
        WindowBuilder &owner(WindowId o) { m_w.owner = o; return *this; }
        WindowBuilder &parent(WindowId p) { m_w.parent = p; return *this; }
        WindowBuilder &rect(const WinRect &r) { m_w.rect = r; return *this; }
        WindowBuilder &client(const WinRect &screenRect) { m_w.client = screenRect; return *this; }
        WindowBuilder &normal(const WinRect &r) { m_w.normal = r; return *this; }
        WindowBuilder &frame(const WinRect &r) { m_w.frame = r; return *this; }
        WindowId add();  // on top of the Z order (children: last of their parent)

    private:
        friend class FakePlatform;
        explicit WindowBuilder(FakePlatform &fake)
            : m_fake(fake)
        {
        }
        FakePlatform &m_fake;
        FakeWindow m_w;
    };

    // ---- desktop script
    // A window with the usual style of an application's main window
    // (WS_CAPTION | WS_VISIBLE | WS_THICKFRAME ...); adjust before add().
    WindowBuilder window();
    // These raise the matching window events (queued, delivered when the
    // clock runs): DESTROY (for the window and its descendants),
    // LOCATIONCHANGE, MINIMIZESTART/END, SHOW/HIDE, CLOAKED/UNCLOAKED, and
    // SYSTEM_FOREGROUND for setForeground.
    void destroyWindow(WindowId window);
    void moveWindow(WindowId window, const WinRect &rect);
    void minimizeWindow(WindowId window, bool minimized);
    void setWindowVisible(WindowId window, bool visible);
    void setCloaked(WindowId window, bool cloaked);
    void setWindowTitle(WindowId window, const QString &title);
    // The user (or another program) brings the window's tree to the front.
    void setForeground(WindowId window);
    std::optional<FakeWindow> windowState(WindowId window) const;
    QList<WindowId> zOrder() const;
    // Runs fn at virtual time ms (for "destroyed at t", "re-foregrounded at t" ...).
    void at(qint64 ms, std::function<void()> fn);

    void setScreenMetrics(const Windows::ScreenMetrics &metrics);
    void setShellWindow(WindowId window);
    // GetGUIThreadInfo answers for a thread (default: active/focus = the
    // foreground window when the thread owns it).
    void setGuiThreadInfo(ThreadId thread, const Windows::GuiThreadInfo &info);
    void setFocusWindow(ThreadId thread, WindowId window);
    void setDefWindowProc(std::function<qintptr(const WindowControl::NativeMessage &)> answer);

    // ---- activation
    enum class ActivationPolicy {
        Always,           // every SetForegroundWindow of a live window works
        Never,            // none does
        ForegroundRules,  // only when the calling thread owns the foreground, is attached to
                          // the foreground's thread, or AllowSetForegroundWindow allowed it
    };
    void setActivationPolicy(ActivationPolicy policy);
    // A window manager restores a minimised window in its own time: from
    // now on ShowWindow(SW_RESTORE) of a minimised window takes effect ms
    // later on the clock (0, the default: at once, as Windows does).
    void setRestoreDelay(int ms);
    bool isAttached(ThreadId from, ThreadId to) const;

    // ---- faults
    void setFault(Fault fault, quint32 error = 0, int value = 0, FaultWhen when = FaultWhen::always());
    void clearFault(Fault fault);
    void clearFaults();
    int faultHits(Fault fault) const;
    // Consumes one strike of an armed fault that applies now.
    bool faultHit(Fault fault, quint32 *error = nullptr, int *value = nullptr);

    // ---- input
    // A key the user holds (or lets go of): seen by GetAsyncKeyState and by the
    // chat inputs (a held Ctrl turns the program's Enter into Ctrl+Enter).
    void holdKey(quint32 vk, bool down);
    bool isKeyDown(quint32 vk) const;
    enum class HookVerdict { NotHooked, Passed, Swallowed };
    // The user types a key: it passes the installed keyboard hook (waiting for
    // its verdict; call from any thread but the loop's), then reaches the
    // foreground chat input unless swallowed.
    HookVerdict typeKey(quint32 vk, bool down, quintptr extraInfo = 0);
    // Another program holds the whole keyboard (a screen locker, an open
    // menu): keyboardRoute() answers HeldElsewhere until it lets go.
    void holdKeyboardElsewhere(bool held);
    // The keyboard's focus is not yet in the foreground window's tree (the
    // manager named a window active before the focus got there):
    // keyboardRoute() answers FocusElsewhere until it follows.
    void setKeyboardFocusBehind(bool behind);
    // The user clicks at a screen point (mouse hook, activation, chat input).
    void userClick(QPoint screen);
    // A copy made in window (another program's, as the user copies there):
    // text goes on the clipboard, owned by the window's root. GUI thread.
    void copyFrom(WindowId window, const QString &text);
    // The user moves the mouse to a screen point (input of the desktop, no click).
    void userMove(QPoint screen);
    // The user turns the wheel by delta (120 a notch) at a screen point (mouse hook).
    void userWheel(QPoint screen, int delta);
    void setCursor(QPoint screen);
    int cursorShowCount() const;

    // ---- chat inputs
    // The chat input of the window's root (made on first use).
    FakeChatInput &chatInput(WindowId window);
    FakeChatInput *findChatInput(WindowId window);

    // ---- hotkeys and hooks
    // Another program holds the combination: RegisterHotKey fails with error.
    void holdHotkeyElsewhere(quint32 modifiers, quint32 vk, quint32 error = 1409);
    // That program lets the combination go.
    void releaseHotkeyElsewhere(quint32 modifiers, quint32 vk);
    // The user presses a registered combination: the hotkey's native event
    // goes through the application's native event filters. False when none
    // is registered for it.
    bool pressHotkey(quint32 modifiers, quint32 vk);
    QList<FakeHotkeyMessage> registeredHotkeys() const;
    bool isHookLoopRunning() const;
    bool isKeyboardHookInstalled() const;
    bool isMouseHookInstalled() const;

    // ---- window events
    // Queues an event to every matching hook (delivered when the clock runs).
    void raiseWinEvent(quint32 event, WindowId window, qint32 idObject = 0, qint32 idChild = 0);
    int winEventHookCount() const;
    // A window flashes: the shell hook's callback runs now with HSHELL_FLASH.
    void flash(WindowId window);

    // ---- clipboard, capture, drag
    // What the registered "PNG" format holds (default: the clipboard image as PNG).
    void setRegisteredPng(const QByteArray &bytes);
    void setCaptureImage(WindowId window, const QImage &image);
    void setDragDataKind(FileDrag::DataKind kind);

    // ---- text and log-on task
    void setComApartment(const Text::Apartment &apartment);
    void setSegmentation(const QString &text, const QString &languageTag, const QStringList &words);
    void setSegmenterFailing(const QString &languageTag, bool failing = true);
    void setLogonToolPath(const QString &path);  // empty: the tool is missing
    // A task as it stands (for example with a stale command); empty command removes it.
    void setLogonTask(const QString &name, const QString &command);
    QString logonTaskCommand(const QString &name) const;

    // ---- clock
    FakeClock &fakeClock() { return m_clock; }
    void setVirtualTime(bool on) { m_clock.setVirtualTime(on); }
    qint64 now() const { return m_clock.now(); }
    bool advance(qint64 ms) { return m_clock.advance(ms); }
    bool runUntilIdle(qint64 limitMs) { return m_clock.runUntilIdle(limitMs); }
    bool runUntil(const std::function<bool()> &done, qint64 limitMs) { return m_clock.runUntil(done, limitMs); }

    // ---- journal
    // Every action with an effect, in order, as "op(args)", e.g. "ShowWindow(0x100001, 9)".
    QStringList journal() const;
    QList<JournalEntry> journalEntries() const;
    QList<JournalEntry> journalSlice(const JournalFilter &filter) const;
    QList<JournalEntry> journalSlice(const QStringList &ops, qint64 fromMs = std::numeric_limits<qint64>::min()) const;
    void clearJournal();
    void record(const QString &entry);
    void log(const QString &op, const QString &args = QString(), const QString &result = QString());
    // Runs fn right after each journal entry of op, on the thread that made
    // it: how the desktop changes under the program's feet (a window comes
    // over the point while a click waits). Empty fn: none.
    void onOperation(const QString &op, std::function<void(const JournalEntry &)> fn);
    // "gui", "hook" (the thread running the hook loop), or the QThread's object name ("worker" without one).
    QString threadKind() const;

    FakeSystem &fakeSystem() { return m_system; }

    const char *name() const override { return "fake"; }
    System &system() override { return m_system; }
    Windows &windows() override { return m_windows; }
    WindowControl &control() override { return m_control; }
    Input &input() override { return m_input; }
    Hotkeys &hotkeys() override { return m_hotkeyService; }
    InputHooks &hooks() override { return m_hooks; }
    WinEvents &events() override { return m_events; }
    Clipboard &clipboard() override { return m_clipboard; }
    Capture &capture() override { return m_capture; }
    FileDrag &drag() override { return m_drag; }
    Text &text() override { return m_text; }
    LogonTask &logon() override { return m_logon; }
    Clock &clock() override { return m_clock; }

private:
    friend class FakeSystem;
    friend class FakeWindows;
    friend class FakeWindowControl;
    friend class FakeInput;
    friend class FakeHotkeys;
    friend class FakeInputHooks;
    friend class FakeWinEvents;
    friend class FakeClipboard;
    friend class FakeCapture;
    friend class FakeFileDrag;
    friend class FakeChatInput;
    friend class FakeText;
    friend class FakeLogonTask;
    struct HookLoop;

    // All below: called with m_lock held unless noted.
    std::optional<FakeWindow> lookup(WindowId window) const;
    bool exists(WindowId window) const { return lookup(window).has_value(); }
    WindowId rootOf(WindowId window) const;
    QList<WindowId> topLevels() const;
    QList<WindowId> childrenOf(WindowId parent) const;
    WindowId hitTest(QPoint screen) const;
    FakeWindow *scripted(WindowId window);
    void applyForeground(WindowId window);
    void queueWinEvent(quint32 event, WindowId window, qint32 idObject = 0, qint32 idChild = 0);
    ThreadId callerThread();
    // Key and mouse delivery (lock not held on entry).
    void deliverKey(const KeyRecord &key, bool injected);
    void deliverMouse(const MouseRecord &mouse);
    void clickAt(QPoint screen, const QString &button, bool posted, WindowId postedTo, QPoint postedClient);
    void pasteInto(WindowId root, qint64 ms);
    void copyOut(WindowId root, qint64 ms, const QList<ChatPart> &parts, bool ownForm);
    // Hands data to the clipboard as root's copy (lock not held).
    void putCopy(WindowId root, QMimeData *data);
    HookVerdict passKeyboardHook(const KeyHookEvent &event, std::function<void(bool)> after);
    void passMouseHook(const MouseHookEvent &event);
    quint32 tickCountNow();
    void watchClipboard();
    void loopForeground(WindowId window);  // tells a running hook loop about a new foreground
    WindowId nextForegroundAfter(WindowId leaving) const;

    // The standard library's recursive mutex, not QRecursiveMutex: its lock
    // and unlock are compiled into Qt, out of ThreadSanitizer's sight, so
    // the GUI thread's and the pool's uses of the desktop looked unguarded.
    mutable std::recursive_mutex m_lock;
    QMap<WindowId, FakeWindow> m_table;
    QList<WindowId> m_zOrder;  // top-level windows, top first
    WindowId m_nextWindow = 0x100000;
    WindowId m_foreground = 0;
    QList<JournalEntry> m_journal;
    QString m_observedOp;
    std::function<void(const JournalEntry &)> m_observer;
    Windows::ScreenMetrics m_screen{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {}};
    WindowId m_shellWindow = 0;
    QHash<ThreadId, Windows::GuiThreadInfo> m_guiInfo;
    QHash<ThreadId, WindowId> m_focus;
    QHash<ThreadId, WindowId> m_active;
    std::function<qintptr(const WindowControl::NativeMessage &)> m_defWindowProc;
    QHash<WindowId, QHash<int, quint32>> m_ownLongs;  // styles set on own Qt windows
    ActivationPolicy m_policy = ActivationPolicy::Always;
    int m_restoreDelayMs = 0;
    QSet<QPair<ThreadId, ThreadId>> m_attached;
    ProcessId m_allowedPid = 0;
    QMap<Fault, FaultState> m_faults;
    QSet<quint32> m_injectedDown;  // sided keys the program pressed and did not release
    QSet<quint32> m_physicalDown;  // sided keys the user holds
    std::optional<quint32> m_lastUserEnter;  // the tick of the user's last Enter
    std::optional<quint32> m_lastUserPress;  // the tick of the user's last key press, click or wheel turn
    std::optional<quint32> m_lastUserText;   // the tick of the user's last key press that can change text
    std::optional<quint32> m_lastUserSwitch; // the tick of the user's last press that may change what a window shows
    int m_userPressesAlike = 0;              // the user's presses of its key or button in that tick
    quint32 m_lastUserPressWhat = 0;         // that key or button (a virtual key)
    QList<Input::PressWindow> m_userPressWindows;  // Input::userPressWindows, oldest first
    // A press of the user's of what (a virtual key) now, under the lock.
    void noteUserPress(quint32 what);
    // A key press of the user's (holdKey, typeKey), under the lock.
    void noteUserKey(quint32 vk);
    // Whether the user's press of vk now may change what a window shows
    // (Input::lastUserSwitchTick), under the lock.
    bool userKeyMaySwitch(quint32 vk) const;
    static constexpr quint32 kLeftButton = 0x01;    // VK_LBUTTON
    static constexpr quint32 kWheelTurn = 0x10000;  // no key's code
    quint32 m_lastUserEnterModifiers = 0;    // the user's modifiers held with it
    QList<QPair<quint32, quint32>> m_userEnters;  // every Enter of the user's: tick, modifiers (the last few)
    QPoint m_cursor{960, 540};
    bool m_keyboardHeldElsewhere = false;
    bool m_keyboardFocusBehind = false;
    int m_cursorCount = 0;
    std::map<WindowId, std::unique_ptr<FakeChatInput>> m_chats;
    struct HotkeyReg
    {
        WindowId owner = 0;
        int id = 0;
        quint32 modifiers = 0;
        quint32 vk = 0;
    };
    QList<HotkeyReg> m_hotkeys;
    QHash<QPair<quint32, quint32>, quint32> m_hotkeysElsewhere;
    struct WinEventHook
    {
        quint32 eventMin = 0, eventMax = 0;
        ProcessId pid = 0;
        ThreadId tid = 0;
        quint32 flags = 0;
        WinEventCallback callback;
    };
    QMap<quintptr, WinEventHook> m_winEventHooks;
    quintptr m_nextHook = 0x5000;
    std::function<void(int, WindowId)> m_shellCallback;
    std::optional<QByteArray> m_registeredPng;
    QHash<WindowId, QImage> m_captures;
    FileDrag::DataKind m_dragKind = FileDrag::DataKind::Shell;
    Text::Apartment m_apartment{true, {}, false};
    QHash<QPair<QString, QString>, QStringList> m_segmentation;
    QSet<QString> m_failingTags;
    QString m_logonTool = QStringLiteral("C:/Windows/System32/schtasks.exe");
    QMap<QString, QString> m_logonTasks;  // name -> command
    std::shared_ptr<HookLoop> m_loop;  // made by the hook thread under m_lock
    std::shared_ptr<HookLoop> hookLoop() const;
    std::atomic<QThread *> m_loopThread{nullptr};
    quint64 m_loopTimerItem = 0;
    std::unique_ptr<QObject> m_clipboardWatcher;
    bool m_overwritingClipboard = false;
    WindowId m_copyingAs = 0;       // the window whose copy is being put on the clipboard
    WindowId m_clipboardOwner = 0;  // the window whose copy the clipboard holds (0: none, or the program's)

    FakeSystem m_system;
    FakeWindows m_windows;
    FakeWindowControl m_control;
    FakeInput m_input;
    FakeHotkeys m_hotkeyService;
    FakeInputHooks m_hooks;
    FakeWinEvents m_events;
    FakeClipboard m_clipboard;
    FakeCapture m_capture;
    FakeFileDrag m_drag;
    FakeText m_text;
    FakeLogonTask m_logon;
    FakeClock m_clock;
};

} // namespace tivra::platform::testing
