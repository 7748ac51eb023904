#pragma once

// The platform layer: everything the program asks of the operating system
// beyond what Qt offers, behind thirteen small interfaces reached through one
// process-wide accessor, tivra::platform::current().
//
// Backends: "win32" (the real calls, built on Windows), "x11" (the Linux
// desktop), "headless" (Linux without a display: process and system services
// only) and "fake" (a scripted desktop for tests, target tivra_platform_fake).
//
// Conventions shared by every operation:
//  - Values are Win32-shaped: window handles as integers, constants from
//    Win32Constants.h, error numbers from Errors.h. Other backends translate.
//  - A null or vanished window is not an error: queries answer false, empty or 0.
//  - Nothing throws across the layer and the layer logs nothing above debug
//    level: it returns the error and the failing stage, the caller words it.
//  - Operations a backend cannot perform answer "not supported"
//    (err::NotSupported, false, empty, 0, nullopt) rather than pretending.
//  - Thread marks: TS = any thread, concurrently; GUI = GUI thread only;
//    loop = the thread running the hook loop.

#include "platform/Types.h"
#include "platform/helpers/KeptClipboard.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMimeData;
class QObject;

namespace tivra::platform {

// ---------------------------------------------------------------- System ----
// Process, single instance, identity, secrets' key custody and process exit.
class System
{
public:
    virtual ~System() = default;

    virtual ProcessId currentProcessId() = 0;  // TS; fixed for the life of the process
    virtual ThreadId currentThreadId() = 0;    // TS

    enum class ImageQuery { FullImageName, ModuleFileName, ModuleBaseName };
    // Path (or base name) of a process's executable; error 5 when it cannot be
    // opened, 87 when it is gone, 122 when it does not fit maxChars - 1. TS.
    virtual TextResult processImage(ProcessId pid, ImageQuery query, int maxChars) = 0;
    virtual bool isProcessAlive(ProcessId pid) = 0;  // TS

    struct ProcessEntry
    {
        ProcessId pid = 0;
        QString exeName;
    };
    virtual QList<ProcessEntry> processList() = 0;  // GUI

    // A named, process-lifetime mutex (Windows: CreateMutexW with initial
    // ownership). The name is released when its last handle closes, at the
    // latest when the process ends, even through quickExit. handle is 0 on
    // failure (error set). alreadyExisted: another process holds the name; the
    // handle is still valid and must be closed. owner: the process holding the
    // name, where the system can tell (0 otherwise).
    struct MutexResult
    {
        quintptr handle = 0;
        bool alreadyExisted = false;
        quint32 error = 0;
        ProcessId owner = 0;
    };
    virtual MutexResult createNamedMutex(const QString &name) = 0;  // GUI
    virtual void closeHandle(quintptr handle) = 0;                  // GUI

    // The activation handshake between two starts of the program.
    // registeredMessage: one stable number per name (RegisterWindowMessageW). TS.
    virtual quint32 registeredMessage(const QString &name) = 0;
    // Sends the message to a window and waits up to timeoutMs for its answer;
    // 0 = no answer (time-out, hung, refused).  GUI.
    virtual qintptr sendActivation(WindowId target, quint32 message, int timeoutMs) = 0;
    // The same handshake addressed to a process rather than a window, for
    // systems where a second start cannot see the first one's windows (a Linux
    // session without a display). 0 = no answer or not supported.  GUI.
    virtual qintptr sendProcessActivation(ProcessId target, quint32 message, int timeoutMs) = 0;
    // Makes this process answer activation requests with handler(), run on the
    // GUI thread. Windows: nothing to do (the main window's native event
    // handler answers the registered message). An empty handler stops serving.
    virtual Status serveActivation(std::function<qintptr()> handler) = 0;  // GUI

    // Serial number of the disk that holds the system volume, or the stage that
    // failed with its error number. path names the disk where known.  TS.
    enum class DiskStage { None, OpenVolume, Extents, OpenDisk, DescriptorSize, Descriptor, NoSerialField, EmptySerial };
    struct DiskSerial
    {
        QString serial;
        DiskStage failedAt = DiskStage::None;
        quint32 error = 0;
        QString path;
    };
    virtual DiskSerial systemDiskSerial() = 0;

    // The machine's identity GUID as the system stores it (raw text; parsing is
    // the caller's). opened false with status when the store cannot be opened;
    // type is the registry value type (1 REG_SZ, 2 REG_EXPAND_SZ).  TS.
    struct MachineGuid
    {
        QString text;
        bool opened = false;
        quint32 status = 0;
        quint32 type = 0;
    };
    virtual MachineGuid machineGuid() = 0;

    // The per-user key that protects locally stored secrets, held outside the
    // settings file (Windows: a random key kept DPAPI-protected for the current
    // user; Linux: a random key in a file only the user can read). Created on
    // first use when create is true. Empty key with error on failure.  GUI.
    struct SecretKey
    {
        QByteArray key;  // 32 bytes
        quint32 error = 0;
        bool created = false;
    };
    virtual SecretKey localSecretKey(bool create) = 0;

    struct ProcessSetup
    {
        bool utf8Console = false;
        bool killOnCloseJob = false;
        QString appUserModelId;
        bool disableGhosting = false;
    };
    virtual void prepareProcess(const ProcessSetup &setup) = 0;        // GUI; failures silent
    // A new file at path for the process's own scratch data, as a C stream
    // open for reading and writing, that the system removes once it is closed
    // or the process ends, however it ends (Windows: delete-on-close).
    // nullptr where the system does not offer that: the caller removes the
    // file itself (on Linux its name can go while it is open).  TS.
    virtual std::FILE *openScratchFile(const QString &path)
    {
        Q_UNUSED(path);
        return nullptr;
    }
    virtual void onSessionEnd(std::function<void()> handler) = 0;     // GUI
    // Ends the process at once with code, without static destructors, after
    // flushing the C streams. Callers stop the logger and close files first.
    [[noreturn]] virtual void quickExit(int code) = 0;
};

// --------------------------------------------------------------- Windows ----
// Read-only queries over the desktop's windows. All TS.
class Windows
{
public:
    virtual ~Windows() = default;

    virtual QList<WindowId> topLevelWindows() = 0;             // top of the Z order first, hidden included
    virtual QList<WindowId> descendants(WindowId parent) = 0;  // EnumChildWindows order
    enum class Relation { Owner, Next, FirstChild, Root, Parent, LastActivePopup };
    virtual WindowId related(WindowId window, Relation relation) = 0;  // related(0, FirstChild) = GetTopWindow(NULL)
    virtual bool isWindow(WindowId window) = 0;
    virtual bool isVisible(WindowId window) = 0;
    virtual bool isIconic(WindowId window) = 0;
    virtual bool isZoomed(WindowId window) = 0;
    virtual bool isEnabled(WindowId window) = 0;
    virtual bool isChild(WindowId parent, WindowId window) = 0;
    virtual QString className(WindowId window, int maxChars = 256) = 0;  // at most maxChars - 1 characters
    virtual QString windowText(WindowId window, int maxChars) = 0;       // same buffer rule
    virtual int windowTextLength(WindowId window) = 0;
    struct ThreadProcess
    {
        ThreadId tid = 0;
        ProcessId pid = 0;
    };
    virtual ThreadProcess threadProcess(WindowId window) = 0;
    virtual quint32 windowLong(WindowId window, int index) = 0;  // GWL_STYLE / GWL_EXSTYLE
    virtual std::optional<WinRect> windowRect(WindowId window) = 0;
    virtual std::optional<WinRect> clientRect(WindowId window) = 0;
    virtual std::optional<WinRect> frameBounds(WindowId window) = 0;  // DWM extended frame bounds
    virtual std::optional<bool> isCloaked(WindowId window) = 0;
    virtual std::optional<WinRect> normalRect(WindowId window) = 0;   // restored rectangle
    virtual int windowDpi(WindowId window) = 0;                        // 0 = unknown
    virtual std::optional<QPoint> clientToScreen(WindowId window, QPoint point) = 0;
    virtual std::optional<QPoint> screenToClient(WindowId window, QPoint point) = 0;
    virtual WindowId windowFromPoint(QPoint screen) = 0;
    virtual WindowId childFromPoint(WindowId parent, QPoint client, quint32 cwpFlags) = 0;
    virtual WindowId foregroundWindow() = 0;
    struct GuiThreadInfo
    {
        quint32 flags = 0;
        WindowId active = 0;
        WindowId focus = 0;
        WindowId caret = 0;
        WinRect caretRect;
    };
    virtual std::optional<GuiThreadInfo> guiThreadInfo(ThreadId thread) = 0;
    virtual WindowId focusWindow() = 0;  // GetFocus of the calling thread
    // TS. The window system's stamp of the last input the user gave window,
    // as its program keeps it (X11: _NET_WM_USER_TIME, on the window its
    // _NET_WM_USER_TIME_WINDOW names where it names one), in the base of
    // Input::PressStamp::eventTime; 0 for a window that came up not on an
    // input of the user's; nullopt where the window keeps none or the
    // backend knows of no such stamp.
    virtual std::optional<quint32> userTime(WindowId window)
    {
        Q_UNUSED(window);
        return std::nullopt;
    }
    // Whether keys typed now reach the foreground window: the keyboard focus
    // lies in its window tree and no other program holds the whole keyboard
    // (a screen locker, another program's open menu). May probe the keyboard,
    // so callers ask right before they type, never in a poll. Where typed
    // keys always go to the foreground window's focus (Windows), Reaches.
    enum class KeyboardRoute { Reaches, FocusElsewhere, HeldElsewhere };
    virtual KeyboardRoute keyboardRoute() { return KeyboardRoute::Reaches; }
    virtual WindowId desktopWindow() = 0;
    virtual WindowId shellWindow() = 0;
    struct ScreenMetrics
    {
        WinRect primary;
        WinRect virtualScreen;
        // Each monitor's work area (its rectangle without task bars and
        // panels), primary first; empty when the backend cannot tell.
        QVector<WinRect> workAreas;
    };
    virtual ScreenMetrics screenMetrics() = 0;
    // One consistent read of what the window detectors look at.
    struct Snapshot
    {
        bool valid = false;
        QString cls;
        QString title;
        ThreadProcess tp;
        quint32 style = 0;
        quint32 exStyle = 0;
        std::optional<WinRect> rect;
        bool visible = false;
        bool iconic = false;
        WindowId owner = 0;
    };
    virtual Snapshot snapshot(WindowId window) = 0;
};

// --------------------------------------------------------- WindowControl ----
class WindowControl
{
public:
    virtual ~WindowControl() = default;

    virtual bool allowSetForegroundWindow(ProcessId pidOrAny) = 0;                  // TS; ASFW_ANY
    virtual bool attachThreadInput(ThreadId from, ThreadId to, bool attach) = 0;    // TS
    // TS. A request: it never waits for a window manager, which may carry it
    // out after the call returns (X11); who needs the window in front looks
    // again on the clock's timers (WindowManager::bringWindowToForegroundThen).
    virtual bool setForegroundWindow(WindowId window) = 0;
    virtual bool bringWindowToTop(WindowId window) = 0;                             // TS
    virtual WindowId setActiveWindow(WindowId window) = 0;                          // GUI
    virtual WindowId setFocus(WindowId window) = 0;                                 // GUI
    virtual bool showWindow(WindowId window, int swCommand) = 0;                    // GUI; "was visible"
    virtual bool showWindowAsync(WindowId window, int swCommand) = 0;               // GUI
    // insertAfter: a window, or HWND_TOP/BOTTOM/TOPMOST/NOTOPMOST cast to WindowId.  GUI.
    virtual bool setWindowPos(WindowId window, WindowId insertAfter, const WinRect &rect, quint32 swpFlags) = 0;
    virtual quint32 setWindowLong(WindowId ownWindow, int index, quint32 value) = 0;  // GUI; previous value
    virtual bool setDwmAttribute(WindowId ownWindow, int attribute, int value) = 0;   // GUI
    struct NativeMessage
    {
        WindowId hwnd = 0;
        quint32 message = 0;
        quintptr wParam = 0;
        qintptr lParam = 0;
    };
    // Decodes a Qt native event ("windows_generic_MSG"); nullopt for anything else.  GUI.
    virtual std::optional<NativeMessage> decodeMessage(const QByteArray &eventType, void *message) = 0;
    virtual qintptr defWindowProc(const NativeMessage &message) = 0;  // GUI
};

// ----------------------------------------------------------------- Input ----
struct KeyRecord
{
    quint16 vk = 0;
    quint16 scan = 0;
    quint32 flags = 0;
    quint32 time = 0;
    quintptr extraInfo = 0;
};
struct MouseRecord
{
    qint32 dx = 0;
    qint32 dy = 0;
    quint32 mouseData = 0;
    quint32 flags = 0;
    quint32 time = 0;
    quintptr extraInfo = 0;
};
struct InputRecord
{
    enum Type : quint8 { Mouse = 0, Keyboard = 1 };
    Type type = Keyboard;
    KeyRecord key;
    MouseRecord mouse;
};

class Input
{
public:
    virtual ~Input() = default;

    struct SendResult
    {
        quint32 inserted = 0;
        quint32 error = 0;
    };
    // TS; one batch, in order. The one way the program injects input: the
    // backend knows its own injections by the device they come from.
    SendResult sendInput(const QVector<InputRecord> &batch);
    // TS. The same for keys meant for one window: the batch goes in only
    // when the window that receives the keyboard's input, at the moment the
    // batch is delivered, lies in the tree of one of roots (the root, a child
    // of it, or a window whose root it is). No other client (a window manager handling
    // the user's click, the user's own input) can move that receiver between
    // the look and the delivery (X11: under a server grab, bounded by the
    // batch; Windows: the look right before SendInput, as close as the system
    // allows). Otherwise nothing is sent: inserted 0, error
    // err::InvalidWindowHandle.
    SendResult sendInputInto(const QVector<WindowId> &roots, const QVector<InputRecord> &batch);
    virtual qint16 asyncKeyState(quint32 vk) = 0;                          // TS; high bit = down now
    virtual quint32 mapVirtualKey(quint32 code, quint32 mapType) = 0;      // TS
    virtual std::optional<QPoint> cursorPos() = 0;                         // TS
    // TS. Some desktops (X11) count a moved pointer as input: the backend
    // knows the move for its own as it knows sendInput's.
    bool setCursorPos(QPoint point);
    virtual int showCursor(bool show) = 0;                                 // GUI; new display count
    virtual bool postMessage(WindowId window, quint32 msg, quintptr wParam, qintptr lParam) = 0;  // GUI
    virtual quint32 virtualKeyForKeyEvent(quint32 nativeVirtualKey, quint32 nativeScanCode, int qtKey) = 0;  // GUI
    // TS. The tick (in the clock's tickCount base) of the user's last input:
    // input that did not come from this program's own injections, told by
    // its source, never by when it came (X11: the XInput source device,
    // where the program's injections come from the core XTEST devices and
    // count as its own only within the injection itself; Windows: the
    // injected flag and this program's own mark). Input whose source cannot
    // be told is the user's. nullopt when the backend knows of no input.
    virtual std::optional<quint32> lastUserInputTick() = 0;
    // TS. The tick of the user's last press of a key or a mouse button (the
    // wheel too), told from the program's own as lastUserInputTick tells
    // input: what types, clicks or moves a caret; moves of the pointer and
    // releases do not count. Where the backend cannot tell presses apart,
    // every input of the user's counts (lastUserInputTick).
    virtual std::optional<quint32> lastUserPressTick() { return lastUserInputTick(); }
    // TS. The tick of the user's last input that can change an input's
    // text, told from the program's own as lastUserInputTick tells input: a
    // press of a key other than the modifiers and the caret keys (arrows,
    // Home, End, Page Up and Down), a press of a button other than the first
    // and the wheel (X11's middle button pastes the primary selection, the
    // right one opens a menu that may paste), and the first button's release
    // after the pointer moved while it was held (a drag may drop). A plain
    // click of the first button, the wheel and the caret keys change no text.
    // Where the backend cannot tell them apart, every press counts
    // (lastUserPressTick).
    virtual std::optional<quint32> lastUserTextInputTick() { return lastUserPressTick(); }
    // TS. The tick of the user's last press that may change what a window
    // shows rather than what its input holds (open another chat, move the
    // focus out of the input), told from the program's own as
    // lastUserInputTick tells input: a press of a mouse button (the wheel
    // aside), of a caret key, Tab, Escape or a function key, and of any key
    // with Control or Alt held but Control's editing keys (A, C, V, X, Y, Z,
    // BackSpace, Delete). The keys that type or delete text (letters,
    // digits, space, BackSpace, Delete, Enter), Shift with them, and the
    // modifiers alone do not. Where the backend cannot tell
    // them apart, every press counts (lastUserPressTick).
    virtual std::optional<quint32> lastUserSwitchTick() { return lastUserPressTick(); }
    // A press of the user's, or the input that presses are counted after:
    // its tick, and where known the window system's own stamp of it, in the
    // base of a QInputEvent's timestamp (32 bits; X11: the server's time,
    // Windows: the messages' and the hooks' time, the fake: its tick).
    struct PressStamp
    {
        quint32 tick = 0;
        std::optional<quint32> eventTime;
        // How many presses of the user's of this press's key or button the
        // window system stamped with eventTime, where the backend counts
        // them (X11: one millisecond of the server's clock may stamp two
        // clicks, and the presses of the millisecond before count too: the
        // watch's stamp of a press may be a millisecond before the stamp the
        // program's windows got for it); 1 where it does not.
        int alike = 1;
    };
    // TS. The user's last press as lastUserPressTick tells it, with its
    // stamp where the backend saw that press itself.
    virtual std::optional<PressStamp> lastUserPress();
    // A press of the user's and the top-level window it went to: for a
    // button the window under the pointer at the press, for a key the
    // window in front then (0: none of the desktop's top-level windows, as
    // the desktop itself, or not known), and that window's process then (a
    // window that has gone may leave its handle to another program's).
    // kind: a key, a key of the window manager's switching keys (Alt or
    // Super, pressed alone or held with it: Alt+Tab), or a button (the
    // wheel too). Where the backend tells them apart, a key that may change
    // what a window shows rather than what its input holds
    // (lastUserSwitchTick's keys: caret keys, Tab, Escape, function keys,
    // shortcuts) is a MoveKey, a plain Enter (no Shift, Ctrl or Alt) an
    // Enter, each Enter a run of its own, and a button that can put text in
    // (the middle and the right one) a TextButton; elsewhere they are Keys
    // and Buttons. Any Key may have typed text.
    struct PressWindow
    {
        enum Kind : quint8 { Key, SwitchKey, Button, MoveKey, Enter, TextButton };
        quint32 tick = 0;
        WindowId window = 0;
        ProcessId process = 0;
        Kind kind = Key;
    };
    // TS. The user's last presses of a key or a button as lastUserPress
    // tells them (the program's own aside), each with the window it went
    // to, oldest first; a run of presses into one window is kept as its
    // first one (since when the window had them), the last kUserPressesKept
    // runs at most. Empty where the
    // backend cannot tell which window a press went to, or has seen no
    // press of the user's since it began.
    static constexpr int kUserPressesKept = 1024;
    virtual QList<PressWindow> userPressWindows() { return {}; }
    // Takes press into runs as userPressWindows keeps them: a press into
    // the window and process of the last run, of its kind, is that run's.
    static void keepPress(QList<PressWindow> &runs, const PressWindow &press)
    {
        if (runs.isEmpty() || runs.last().window != press.window || runs.last().process != press.process
            || runs.last().kind != press.kind || press.kind == PressWindow::Enter)
            runs.append(press);
        while (runs.size() > kUserPressesKept)
            runs.removeFirst();
    }
    // Whether press came after since: by their stamps where both carry one
    // (one stamped later is another input than since's, however soon it
    // came; one stamped alike is since's own unless more presses of the
    // user's of its key or button were stamped so than since's own, as
    // since.alike counts them), else by their ticks.
    static bool pressedAfter(const std::optional<PressStamp> &press, const PressStamp &since);
    // TS. The user's last press of Enter (the main or the keypad key), told
    // from the program's own as lastUserInputTick tells input: its tick, and
    // the window in front at that press where the backend saw it (0: not
    // known; the foreground reports of WinEvents tell it), and the user's
    // modifiers held with it (a plain Enter sends; Shift+Enter, Ctrl+Enter
    // break the line in most clients). nullopt when the backend knows of
    // none, or cannot tell whose a key is.
    enum KeyModifier : quint32 { ShiftHeld = 1, ControlHeld = 2, AltHeld = 4 };
    struct UserKeyPress
    {
        quint32 tick = 0;
        WindowId front = 0;
        quint32 modifiers = 0;  // KeyModifier bits
    };
    virtual std::optional<UserKeyPress> lastUserEnter() { return std::nullopt; }
    // TS. The user's Enters after tick (all known ones without it), oldest
    // first, each as lastUserEnter tells it: the last kUserEntersKept at
    // most. Where the backend keeps no such history, the last Enter alone.
    static constexpr int kUserEntersKept = 32;
    virtual QList<UserKeyPress> userEntersSince(std::optional<quint32> tick)
    {
        const std::optional<UserKeyPress> enter = lastUserEnter();
        if (!enter || (tick && qint32(enter->tick - *tick) <= 0))
            return {};
        return {*enter};
    }
    // GUI. Runs act unless the user pressed a key or a button after since
    // (as lastUserPress and pressedAfter tell); whether act ran. The look and what act
    // asks of the desktop are one step for it: no press of anyone's comes
    // between them, so a press the look did not see reaches the desktop
    // after act's requests (X11: under a server grab, which act must not
    // wait out: it makes requests of the backend's own connection only).
    virtual bool unlessUserPressedSince(const PressStamp &since, const std::function<void()> &act);

protected:
    virtual SendResult injectBatch(const QVector<InputRecord> &batch) = 0;  // the backend's SendInput
    // The backend's sendInputInto.
    virtual SendResult injectBatchInto(const QVector<WindowId> &roots, const QVector<InputRecord> &batch) = 0;
    virtual bool placeCursor(QPoint point) = 0;                             // the backend's SetCursorPos
};

// The user's input as the program knows it: the input layer's answer
// (Input::lastUserInputTick), and moments at which the program saw the user
// act where the desktop did not count it as input (the pointer taken off
// the point of a click while the cursor settled). Any thread.
namespace ownInput {
// The later of the two; nullopt when neither is known.
std::optional<quint32> userInputTick();
// The program saw the user act just now.
void noteUserInput();
// Forgets what was noted (a platform is installed or removed).
void reset();
} // namespace ownInput

// --------------------------------------------------------------- Hotkeys ----
class Hotkeys
{
public:
    virtual ~Hotkeys() = default;

    virtual Status registerHotKey(WindowId owner, int id, quint32 modifiers, quint32 vk) = 0;  // GUI
    virtual bool unregisterHotKey(WindowId owner, int id) = 0;                                 // GUI
    virtual std::optional<int> hotkeyId(const QByteArray &eventType, void *message) = 0;        // GUI
    // GUI. The window system's own stamp of the hotkey press a message is
    // (one hotkeyId names), in the 32 bits every backend stamps with; nullopt
    // where it carries none.
    virtual std::optional<quint32> hotkeyTime(const QByteArray &eventType, void *message)
    {
        (void)eventType;
        (void)message;
        return std::nullopt;
    }
};

// ------------------------------------------------------------ InputHooks ----
struct KeyHookEvent
{
    quint32 message = 0;
    quint32 vk = 0;
    quint32 scan = 0;
    quint32 flags = 0;
    quint32 time = 0;
    quintptr extraInfo = 0;
};
struct MouseHookEvent
{
    quint32 message = 0;
    QPoint pt;
    quint32 time = 0;
    quintptr extraInfo = 0;
};

// Receives the hook loop's events; every call arrives on the loop thread.
class HookLoopClient
{
public:
    virtual ~HookLoopClient() = default;
    virtual void started() = 0;
    virtual bool keyboard(const KeyHookEvent &event) = 0;  // true = swallow
    virtual void mouse(const MouseHookEvent &event) = 0;
    virtual void foreground(WindowId window) = 0;
    virtual void wake() = 0;
    virtual void timer() = 0;
};

class InputHooks
{
public:
    virtual ~InputHooks() = default;

    virtual void runHookLoop(HookLoopClient &client) = 0;  // blocks the calling thread until quit()
    virtual void wake() = 0;                               // TS
    virtual void quit() = 0;                               // TS
    virtual Status setKeyboardHook(bool installed) = 0;    // loop
    virtual Status setMouseHook(bool installed) = 0;       // loop
    virtual void setLoopTimer(int intervalMs) = 0;         // loop; 0 stops
    virtual bool canSwallow() = 0;                         // TS
};

// ------------------------------------------------------------- WinEvents ----
using WinEventCallback = std::function<void(quint32 event, WindowId hwnd, qint32 idObject, qint32 idChild)>;

class WinEvents
{
public:
    WinEvents();
    virtual ~WinEvents();

    // The window manager's own reports of the window that took the
    // foreground, each with a sequence number (the first report is 1) and
    // when it happened as far as the window system tells: no later than tick
    // (at the latest, when the backend learned of it), and no earlier than
    // from where that is known. A report read late, whose event carries no
    // time, may have happened long before it was read. A report of 0 is "no
    // window in front", as while a manager moves the focus. The latest
    // kKeptForegroundReports are kept.
    struct ForegroundReport
    {
        quint64 seq = 0;
        quint32 tick = 0;
        WindowId window = 0;
        std::optional<quint32> from;
    };
    static constexpr int kKeptForegroundReports = 64;
    // GUI. Keeps the reports from now on; false where the backend gets none
    // (who needs them then goes by what the foreground is when it looks).
    virtual bool watchForeground() { return false; }
    // TS. The reports after seq, oldest first. On the thread that watches,
    // what the manager has sent meanwhile is read first.
    virtual QList<ForegroundReport> foregroundReports(quint64 after);
    // GUI. From now on, window's arrivals in front, and those of every
    // top-level window there is now, are reported from events that name
    // them (X11: FocusIn selected on them), so that an arrival read late,
    // after the front moved on, is still told. Where every report names its
    // window already, nothing to do.
    virtual void watchArrivalsOf(WindowId window) { Q_UNUSED(window); }
    // GUI, while reports are kept. Waits, at most timeoutMs, until the
    // window manager has handled everything the server gave it before now
    // (the user's clicks and keys included), so that the reports read next
    // tell where it put the front. False when the manager did not answer in
    // time or cannot be asked: what it will do with the user's input is not
    // known then. Where the system moves the front itself as the input
    // comes, there is nothing to wait for.
    virtual bool awaitManager(int timeoutMs)
    {
        Q_UNUSED(timeoutMs);
        return true;
    }
    // TS. The sequence number of the latest report, 0 before the first.
    quint64 lastForegroundReport() const;
    // TS. For the backends: the manager reports window in front, the change
    // made no earlier than from (nullopt: not known) and no later than tick.
    // Each call is a report: the same window again after a change read late
    // (two changes, one look) tells that something else was in front between.
    void recordForeground(WindowId window, quint32 tick, std::optional<quint32> from = std::nullopt);

    // 0 = failed. Callbacks arrive on the installing (GUI) thread; none after unhook returns.
    virtual quintptr setWinEventHook(quint32 eventMin, quint32 eventMax, ProcessId pid, ThreadId tid,
                                     quint32 flags, WinEventCallback callback) = 0;
    virtual bool unhookWinEvent(quintptr hook) = 0;
    struct ShellStart
    {
        bool ok = false;
        WindowId messageWindow = 0;
        quint32 error = 0;
    };
    virtual ShellStart startShellHook(const QString &windowClass, std::function<void(int code, WindowId window)> callback) = 0;
    virtual void stopShellHook() = 0;

private:
    struct ForegroundLog;
    std::unique_ptr<ForegroundLog> m_foregroundLog;
};

// ------------------------------------------------------------- Clipboard ----
class Clipboard  // GUI thread
{
public:
    virtual ~Clipboard() = default;

    enum class DropStage { None, Open, Alloc, Lock, SetData };
    struct DropWrite
    {
        DropStage failedAt = DropStage::None;
        quint32 error = 0;
        bool ok() const { return failedAt == DropStage::None; }
    };
    virtual DropWrite writeFileDrop(WindowId owner, const QString &pathAsHeld) = 0;
    virtual bool hasFileDrop() = 0;
    virtual Status probeOpen() = 0;
    struct RawPng
    {
        QByteArray bytes;
        bool opened = false;
        quint32 openError = 0;
    };
    virtual RawPng readRegisteredPng(WindowId owner, bool enumerateByName) = 0;
    virtual void setHtmlFormat(QMimeData &data, const QByteArray &cfHtml, const QString &bareHtml) = 0;

    // Keeps what another program holds on the clipboard (see KeptClipboard)
    // without holding the calling thread for the owner's answers: done runs
    // later on context's thread, and not at all once context is gone. The
    // default copies the formats to keep through the application's
    // clipboard, on the calling thread.
    virtual void keepContent(QObject *context, std::function<void(KeptClipboard)> done);
    // The same for a keep around the program's own use of the clipboard:
    // asked runs once the clipboard may change hands, kept runs with what
    // was kept, both on context's thread. Where the owner is asked for every
    // format first and answers what it was asked before it lost the
    // clipboard (X11), asked comes as soon as the requests are with it and
    // kept once its answers came, which may be long after: a program that
    // makes a picture's encoding on request is not waited for. Elsewhere
    // kept comes first and asked right after it. A keep that failed before
    // asking gives kept its failure and never asks; one that failed after
    // asking gives kept its failure too. Where the answers come one by one
    // (X11), answered runs after asked with what came so far each time a
    // form came while others are still waited for (KeptClipboard::waiting),
    // before kept; elsewhere never.
    virtual void keepContentAhead(QObject *context, std::function<void()> asked,
                                  std::function<void(KeptClipboard)> kept,
                                  std::function<void(KeptClipboard)> answered);
    // What the clipboard holds, as a read of a chat input compares its copy
    // (see CopiedContent), the same way: done runs later on context's thread,
    // the calling thread never held for another program's answers. The
    // default looks through the application's clipboard on the calling thread.
    virtual void readCopy(QObject *context, std::function<void(CopiedContent)> done);
    // The program's own writes: the formats that keep them out of the
    // clipboard history and the cloud clipboard, where the system has them.
    virtual void markOwnWrite(QMimeData &) {}
    // Puts the program's own content on the clipboard, taking data. The
    // default hands it to the application's clipboard. Windows writes a data
    // object of its own instead, whose reads it hears (Qt's answers OLE
    // readers unheard); the application's clipboard then reads it back as
    // any other program's content.
    virtual void placeContent(QMimeData *data);
    // The top-level window of the clipboard's owner, the client whose
    // content it holds now (X11: the CLIPBOARD selection owner's; Windows:
    // GetClipboardOwner's root; the fake: the chat input's window that
    // copied). 0 when nobody owns it or the backend cannot tell. An owner
    // may keep its clipboard in a hidden window of its own: compare
    // processes too.
    virtual WindowId ownerWindow() { return 0; }
    // Runs then once a write of the application's clipboard made there takes
    // the place of every change of the clipboard so far, on context's thread
    // (not once context is gone). X11: Qt stamps its selection writes with
    // the latest server time its event loop has seen, and the server refuses
    // a write stamped before the owner's own (a chat's copy an instant ago,
    // seen by the program only on its own connection): then comes once Qt
    // has seen a change made after this call. Elsewhere at once.
    virtual void whenWritesCurrent(QObject *context, std::function<void()> then);
    // Another program taking what this program holds on the clipboard: a
    // paste's content is read when the target handles the keys, which may be
    // long after they were sent, and must stay on the clipboard until then.
    // A backend that sees such reads (X11: a burst of requests for the
    // content's data answered by this program's selection owner; Windows: a
    // burst of GetData calls on the program's own data object, or a format
    // rendered on request; the fake: a chat input's paste) says so
    // here and counts each one after it was answered; one that cannot see
    // them never counts.
    virtual bool seesContentReads() { return false; }
    // One read: who read, where the backend can tell, and what of the
    // content it took.
    struct ContentRead
    {
        // The reading client's process; 0 where the backend cannot tell who
        // read (Windows: a reader that opened the clipboard without a window
        // of its own, or through OLE under Wine).
        ProcessId reader = 0;
        // It asked for at least one format the content offers (a reader that
        // asked only for formats the content lacks took nothing).
        bool took = true;
        // It asked for a picture's or a file's format the content offers.
        bool tookPicture = false;
        // The reader then took the clipboard over with a copy of what it
        // read (a clipboard manager that keeps the clipboard after its
        // owner): later reads of the content are that copy's, unseen here.
        bool keepsCopy = false;
        // It read the copy such a keeper holds of this program's content,
        // not this program's own.
        bool ofKeptCopy = false;
    };
    // The process that took the clipboard over with a copy of the content
    // this program put there last (ContentRead::keepsCopy), while it holds
    // it; 0 otherwise, or where the backend cannot tell.
    virtual ProcessId contentKeeper() { return 0; }
    // Whether the reads of such a keeper's copy are seen (ofKeptCopy).
    virtual bool seesKeptCopyReads() { return false; }
    // Whether reader reads the clipboard on target's behalf: a go-between
    // that serves target's own clipboard reads from a process of its own
    // (X11: Wine's desktop process of the Wine server target runs on).
    virtual bool readsOnBehalfOf(ProcessId reader, ProcessId target)
    {
        (void)reader;
        (void)target;
        return false;
    }
    quint64 contentReads() const { return m_contentReads; }
    // read runs after each counted read until unwatchContentReads(id).
    int watchContentReads(std::function<void(const ContentRead &)> read);
    void unwatchContentReads(int id);

protected:
    // For the backends: one read of the content was answered.
    void noteContentRead(const ContentRead &read);

private:
    quint64 m_contentReads = 0;
    int m_lastWatch = 0;
    std::vector<std::pair<int, std::function<void(const ContentRead &)>>> m_readWatches;
};

// --------------------------------------------------------------- Capture ----
class Capture  // TS
{
public:
    virtual ~Capture() = default;

    struct Result
    {
        QImage image;  // ARGB32, the size of windowRect; null on failure
        bool printWindowFailed = false;
        quint32 error = 0;
    };
    virtual Result captureWindow(WindowId window) = 0;
};

// -------------------------------------------------------------- FileDrag ----
class FileDrag  // GUI thread
{
public:
    virtual ~FileDrag() = default;

    enum class DataKind { Shell, Fallback, Failed };
    class Data
    {
    public:
        virtual ~Data() = default;
    };
    struct Control
    {
        std::atomic<bool> dropRequested{false};
        std::atomic<bool> cancelRequested{false};
    };
    virtual bool isAvailable() = 0;
    virtual std::unique_ptr<Data> createData(const QString &nativePath, DataKind *kind) = 0;
    virtual quint32 doDragDrop(Data &data, const Control &control, quint32 allowedEffects) = 0;  // the effect
};

// ------------------------------------------------------------------ Text ----
class Text  // TS
{
public:
    virtual ~Text() = default;

    struct Apartment
    {
        bool ok = false;
        QString errorMessage;
        bool unknownError = false;
    };
    virtual Apartment ensureComApartment() = 0;
    // The words of text for one language tag; nullopt when that tag failed.
    virtual std::optional<QStringList> segmentWords(const QString &text, const QString &languageTag) = 0;
};

// ------------------------------------------------------------- LogonTask ----
class LogonTask  // any thread, serialised by the caller
{
public:
    virtual ~LogonTask() = default;

    struct Run
    {
        bool started = false;
        int exitCode = -1;
        QString stdOut;
        QString stdErr;
    };
    virtual QString toolPath() = 0;  // empty = not found
    virtual Run query(const QString &name, bool definition) = 0;
    virtual Run createOnLogon(const QString &name, const QString &command, const QString &delay,
                              const QString &runLevel) = 0;
    virtual Run remove(const QString &name) = 0;
};

// ----------------------------------------------------------------- Clock ----
// The engine behind platform::Timer (Timer.h): real QTimer, or the fake's virtual clock.
class TimerBackend
{
public:
    virtual ~TimerBackend() = default;
    virtual void setCallback(std::function<void()> callback) = 0;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;
    virtual bool isSingleShot() const = 0;
    virtual int interval() const = 0;
};

class Clock  // TS unless marked
{
public:
    virtual ~Clock() = default;

    virtual qint64 monotonicMs() = 0;
    virtual qint64 monotonicUs() = 0;
    virtual quint32 tickCount() = 0;  // GetTickCount base, wraps
    virtual qint64 wallMs() = 0;      // ms since the epoch
    virtual void sleepMs(int ms) = 0;
    virtual std::optional<quint32> lastInputTick() = 0;  // TS; in the tickCount base
    // TS. The tick of an input event as the window system stamped it (the
    // timestamp of a QInputEvent); nullopt where the backend cannot tell.
    virtual std::optional<quint32> tickOfEventTime(quint64 timestamp)
    {
        Q_UNUSED(timestamp);
        return std::nullopt;
    }
    // Runs fn after ms on the context's thread; dropped when context dies.  GUI, loop.
    virtual void singleShot(int ms, QObject *context, std::function<void()> fn) = 0;
    virtual std::unique_ptr<TimerBackend> createTimer(QObject *owner) = 0;  // GUI, loop
};

// -------------------------------------------------------------- Platform ----
class Platform
{
public:
    virtual ~Platform() = default;

    virtual const char *name() const = 0;  // "win32", "x11", "headless", "fake"

    virtual System &system() = 0;
    virtual Windows &windows() = 0;
    virtual WindowControl &control() = 0;
    virtual Input &input() = 0;
    virtual Hotkeys &hotkeys() = 0;
    virtual InputHooks &hooks() = 0;
    virtual WinEvents &events() = 0;
    virtual Clipboard &clipboard() = 0;
    virtual Capture &capture() = 0;
    virtual FileDrag &drag() = 0;
    virtual Text &text() = 0;
    virtual LogonTask &logon() = 0;
    virtual Clock &clock() = 0;
};

// The platform in use; never null. The first call builds the default backend:
// win32 on Windows; on Linux x11 when the application runs on the "xcb"
// platform, else headless. Do not keep references beyond one call chain:
// tests swap the platform.
Platform &current();
// Counts the installs and removals of a platform: state that a caller keeps
// across calls and that names windows or ticks belongs to the desktop of the
// count it was taken under.
quint64 installCount();

// Installs a platform for a scope (tests install the fake) and restores the
// previous one afterwards.
class ScopedPlatform
{
public:
    explicit ScopedPlatform(Platform &platform);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform &) = delete;
    ScopedPlatform &operator=(const ScopedPlatform &) = delete;

private:
    Platform *m_previous;
};

} // namespace tivra::platform
