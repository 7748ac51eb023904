#pragma once

// The Win32 calls behind the win32 backend, in plain C++17 on the Windows SDK:
// no Qt and no windows.h in this header, so the Qt adapter (Win32Platform.cpp)
// never sees the SDK's macros, and the core compiles with a cross compiler on
// any build machine. Handles travel as integers, text as std::wstring.
//
// Conventions: a null or vanished window is not an error (queries answer
// false, empty or 0); failures return the Win32 error number from
// GetLastError (or the HRESULT where the call returns one) and, for the
// multi-step operations, the stage that failed.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tivra::platform::win32core {

using Handle = std::uintptr_t;  // HANDLE or HWND

// ---- process, instance, identity
std::uint32_t currentProcessId();
std::uint32_t currentThreadId();

enum class ImageQuery { FullImageName, ModuleFileName, ModuleBaseName };
struct TextResult
{
    std::wstring text;
    std::uint32_t error = 0;
};
TextResult processImage(std::uint32_t pid, ImageQuery query, int maxChars);
bool isProcessAlive(std::uint32_t pid);

struct ProcessEntry
{
    std::uint32_t pid = 0;
    std::wstring exeName;
};
std::vector<ProcessEntry> processList();

struct MutexResult
{
    Handle handle = 0;
    bool alreadyExisted = false;
    std::uint32_t error = 0;
};
MutexResult createNamedMutex(const std::wstring &name);  // initial owner, no security attributes
void closeHandle(Handle handle);
// A new file at path (an existing one is replaced), as a C stream open for
// reading and writing, that the system deletes when its handle closes,
// however the process ends (FILE_FLAG_DELETE_ON_CLOSE; no other opener
// shares it). nullptr with the error number on failure.
std::FILE *openDeleteOnClose(const std::wstring &path, std::uint32_t &error);

std::uint32_t registerWindowMessage(const std::wstring &name);
// SendMessageTimeoutW with SMTO_BLOCK | SMTO_ABORTIFHUNG and parameters 0, 0;
// the answer, or 0 when the call failed or timed out.
std::intptr_t sendMessageTimeout(Handle window, std::uint32_t message, std::uint32_t timeoutMs);

// Stages in the order of System::DiskStage: 0 none, 1 open volume, 2 extents,
// 3 open disk, 4 descriptor size, 5 descriptor, 6 no serial field, 7 empty serial.
struct DiskSerial
{
    std::string serialLatin1;
    int failedStage = 0;
    std::uint32_t error = 0;
    std::wstring path;
};
DiskSerial systemDiskSerial();  // the physical disk that holds volume C:

struct MachineGuid
{
    std::wstring text;
    bool opened = false;
    std::uint32_t status = 0;
    std::uint32_t type = 0;
};
MachineGuid machineGuid();

// DPAPI for the current user (CryptProtectData / CryptUnprotectData, no UI).
bool protectForUser(const std::vector<std::uint8_t> &plain, std::vector<std::uint8_t> &blob, std::uint32_t &error);
bool unprotectForUser(const std::vector<std::uint8_t> &blob, std::vector<std::uint8_t> &plain, std::uint32_t &error);

void prepareProcess(bool utf8Console, bool killOnCloseJob, const std::wstring &appUserModelId, bool disableGhosting);
[[noreturn]] void exitProcess(unsigned code);

// GetTickCount, and the tick of the last input of the session (synthetic
// input counts); false when GetLastInputInfo fails.
std::uint32_t tickCount();
bool lastInputTick(std::uint32_t &tick);

// ---- windows (queries; any thread)
struct Rect
{
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct Point
{
    int x = 0, y = 0;
};

std::vector<Handle> topLevelWindows();           // EnumWindows order: top of the Z order first
std::vector<Handle> descendants(Handle parent);  // EnumChildWindows order: every descendant
bool isWindow(Handle window);
bool isWindowVisible(Handle window);
bool isIconic(Handle window);
bool isZoomed(Handle window);
bool isWindowEnabled(Handle window);
bool isChild(Handle parent, Handle window);
Handle getWindow(Handle window, std::uint32_t command);     // GW_*
Handle getAncestor(Handle window, std::uint32_t flags);     // GA_*
Handle getParent(Handle window);
Handle getLastActivePopup(Handle window);
Handle getTopWindow();
std::wstring className(Handle window, int maxChars);   // at most maxChars - 1 characters
std::wstring windowText(Handle window, int maxChars);  // same buffer rule
int windowTextLength(Handle window);
struct ThreadProcess
{
    std::uint32_t tid = 0;
    std::uint32_t pid = 0;
};
ThreadProcess threadProcess(Handle window);
std::uint32_t windowLong(Handle window, int index);  // GWL_STYLE / GWL_EXSTYLE
bool windowRect(Handle window, Rect &rect);
bool clientRect(Handle window, Rect &rect);
// DWM: the visual frame (DWMWA_EXTENDED_FRAME_BOUNDS) and the cloaked state
// (DWMWA_CLOAKED). false when DWM does not answer (no composition, no dwmapi).
bool frameBounds(Handle window, Rect &rect);
bool isCloaked(Handle window, bool &cloaked);
bool normalRect(Handle window, Rect &rect);  // GetWindowPlacement's rcNormalPosition
int windowDpi(Handle window);                // GetDpiForWindow where the system has it; 0 otherwise
bool clientToScreen(Handle window, Point &point);
bool screenToClient(Handle window, Point &point);
Handle windowFromPoint(Point screen);
Handle childFromPoint(Handle parent, Point client, std::uint32_t cwpFlags);  // ChildWindowFromPointEx
Handle foregroundWindow();
struct GuiThreadInfo
{
    std::uint32_t flags = 0;
    Handle active = 0, focus = 0, capture = 0, menuOwner = 0, moveSize = 0, caret = 0;
    Rect caretRect;
};
bool guiThreadInfo(std::uint32_t thread, GuiThreadInfo &info);  // thread 0 = the foreground thread
Handle focusWindow();  // GetFocus of the calling thread (or the thread it is attached to)
Handle desktopWindow();
Handle shellWindow();
struct ScreenMetrics
{
    Rect primary;
    Rect virtualScreen;
    std::vector<Rect> workAreas;  // one per monitor, primary first
};
ScreenMetrics screenMetrics();

// ---- window control
bool allowSetForegroundWindow(std::uint32_t pid);  // ASFW_ANY = 0xFFFFFFFF
bool attachThreadInput(std::uint32_t from, std::uint32_t to, bool attach);
bool setForegroundWindow(Handle window);
bool bringWindowToTop(Handle window);
Handle setActiveWindow(Handle window);  // the previously active window
Handle setFocus(Handle window);         // the previous focus window
bool showWindow(Handle window, int command);  // "was visible", as ShowWindow answers
bool showWindowAsync(Handle window, int command);
// insertAfter: a window, or HWND_TOP 0 / HWND_BOTTOM 1 / HWND_TOPMOST -1 /
// HWND_NOTOPMOST -2 as integers. The rectangle gives x, y, width, height.
bool setWindowPos(Handle window, Handle insertAfter, const Rect &rect, std::uint32_t swpFlags);
std::uint32_t setWindowLong(Handle window, int index, std::uint32_t value);  // the previous value
bool setDwmAttribute(Handle window, int attribute, int value);  // DwmSetWindowAttribute with a 4-byte value

// A window message as Qt hands it over in nativeEvent ("windows_generic_MSG").
struct Message
{
    Handle hwnd = 0;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};
Message decodeMessage(const void *msg);  // msg is a const MSG *
std::intptr_t defWindowProc(const Message &message);

// ---- synthetic input
// Records shaped like KEYBDINPUT / MOUSEINPUT, copied field for field.
struct KeyInput
{
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;
    std::uintptr_t extraInfo = 0;
};
struct MouseInput
{
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t mouseData = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;
    std::uintptr_t extraInfo = 0;
};
struct InputEvent
{
    enum Type : std::uint8_t { Mouse = 0, Keyboard = 1 };
    Type type = Keyboard;
    KeyInput key;
    MouseInput mouse;
};
struct SendResult
{
    std::uint32_t inserted = 0;
    std::uint32_t error = 0;  // GetLastError when fewer than all were inserted
};
// One SendInput call, in order. Every record carries this program's mark
// (OwnInputMark) where it has no tag of its own. A record given a tag of its
// own replays input of the user's (the hook loop replays keys it held back):
// it keeps its tag and stays the user's.
SendResult sendInput(const std::vector<InputEvent> &batch);
// The same, only when the window that takes the keyboard's input (the focus
// of the foreground thread, else the foreground window) has one of roots as
// its root (GA_ROOT); otherwise nothing is sent and the error is
// ERROR_INVALID_WINDOW_HANDLE. Windows offers no way to hold the foreground
// still from a look to SendInput: the look comes right before the call.
SendResult sendInputInto(const std::vector<Handle> &roots, const std::vector<InputEvent> &batch);
constexpr std::uintptr_t OwnInputMark = 0x54495652;  // "TIVR"
// The user's input, told from this program's by its source: low-level hooks
// on a thread of their own take every key and mouse event that is not an
// injected one carrying the program's mark (or one of its tags) as the
// user's, and keep its time. Input of another program that injects (a remote
// desktop) is the user's as well. startUserInputWatch starts the thread once
// (the desktop's last input before it counts as the user's, its source not
// known); false when the hooks could not be installed.
bool startUserInputWatch();
// A hook the system removed (it did not answer within LowLevelHooksTimeout)
// is noticed against the system's own last-input time (UserInputLedger):
// the input the hooks missed is the user's, and the hooks are installed
// again, at the next look (every quarter of a second) or question.
// The tick of the user's last input; false when the watch does not run.
// Input that an injection of the program's may be is waited for until the
// hooks report it (at most twice the hooks' timeout).
bool lastUserInputTick(std::uint32_t &tick);
// Removes the watch's hooks as the system does when they time out, telling
// nobody (for the checks of the watch).
void forgetUserInputHooks();
// The user's last press of Enter since the watch began (told as above): its
// tick and the foreground window at that press; false when there was none
// or the watch does not run.
// modifiers: Shift 1, Control 2, Alt 4 held with it.
bool lastUserEnter(std::uint32_t &tick, Handle &front, std::uint32_t &modifiers);
// The user's last press of a key or a mouse button (the wheel too) since the
// watch began, told as above; false when there was none or the watch does
// not run.
bool lastUserPress(std::uint32_t &tick);
// Those presses with the top-level window each went to, as the hooks saw
// them: a button's the window under the pointer (the desktop's child at the
// point, never asked anything: a hook must not wait on a hung window), a
// key's the foreground window; a run of presses into one window is kept as
// its first one (of one kind), the last kUserPressRunsKept runs, oldest
// first. Empty when the watch does not run.
enum class PressKind : std::uint8_t
{
    Key,
    SwitchKey,  // Alt or a Windows key, pressed alone or held with this one (Alt+Tab)
    Button,     // the wheel too
    TextButton, // the right or the middle button: its menu may put text in
};
struct UserPress
{
    std::uint32_t tick = 0;
    Handle window = 0;
    std::uint32_t process = 0;  // the window's then
    PressKind kind = PressKind::Key;
};
constexpr int kUserPressRunsKept = 1024;
std::vector<UserPress> userPressWindows();
std::int16_t asyncKeyState(std::uint32_t vk);                // high bit = down now
std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t mapType);
bool cursorPos(Point &point);
bool setCursorPos(Point point);
int showCursor(bool show);  // the new display counter
bool postMessage(Handle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// ---- global hotkeys
// 0 when registered, else GetLastError: 1409 when the combination is held,
// by this program or another one.
std::uint32_t registerHotKey(Handle owner, int id, std::uint32_t modifiers, std::uint32_t vk);
bool unregisterHotKey(Handle owner, int id);
bool hotkeyId(const void *msg, int &id);  // WM_HOTKEY → its id
bool hotkeyTime(const void *msg, std::uint32_t &time);  // WM_HOTKEY → the message's time

// ---- low-level hooks on a thread of their own
// Events of the hook loop, as the LL hook structures carry them: flags holds
// LLKHF_INJECTED (0x10) for synthetic keys and extraInfo their tag.
struct KeyHookEvent
{
    std::uint32_t message = 0;  // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP
    std::uint32_t vk = 0, scan = 0, flags = 0, time = 0;
    std::uintptr_t extraInfo = 0;
};
struct MouseHookEvent
{
    std::uint32_t message = 0;
    Point pt;
    std::uint32_t flags = 0, time = 0;
    std::uintptr_t extraInfo = 0;
};
// Every call arrives on the thread that runs runHookLoop.
class HookLoopSink
{
public:
    virtual ~HookLoopSink() = default;
    virtual void started() = 0;                            // queue exists, foreground hook installed
    virtual bool keyboard(const KeyHookEvent &event) = 0;  // true = swallow the key
    virtual void mouse(const MouseHookEvent &event) = 0;   // always passed on
    virtual void foreground(Handle window) = 0;
    virtual void wake() = 0;                               // the wake message (WM_APP + 0x51)
    virtual void timer() = 0;                              // the loop timer
};
constexpr std::uint32_t HookWakeMessage = 0x8051;  // WM_APP + 0x51
// Creates the thread's message queue, raises its priority, listens to
// EVENT_SYSTEM_FOREGROUND and runs the message loop until quitHookLoop().
// Hooks and the timer still installed are removed when it returns. One loop
// per process.
void runHookLoop(HookLoopSink &sink);
bool wakeHookLoop();  // any thread; false when no loop runs
void quitHookLoop();  // any thread; a loop started afterwards ends at once
std::uint32_t setKeyboardHook(bool installed);  // loop thread; 0 or the error
std::uint32_t setMouseHook(bool installed);     // loop thread; 0 or the error
void setLoopTimer(int intervalMs);              // loop thread; 0 stops it

// ---- WinEvents and the shell hook
using WinEventCallback = std::function<void(std::uint32_t event, Handle window, std::int32_t idObject, std::int32_t idChild)>;
// SetWinEventHook(min, max, NULL, …, pid, tid, flags) with one trampoline
// that finds the callback by hook handle; 0 = failed. Delivered on the
// installing thread's message loop (out of context); an event that arrives
// after unhookWinEvent finds no callback and is dropped.
Handle setWinEventHook(std::uint32_t eventMin, std::uint32_t eventMax, std::uint32_t pid, std::uint32_t tid,
                       std::uint32_t flags, WinEventCallback callback);
// The same with the event's own time (dwmsEventTime, GetTickCount's base).
using TimedWinEventCallback = std::function<void(std::uint32_t event, Handle window, std::int32_t idObject,
                                                 std::int32_t idChild, std::uint32_t eventTime)>;
Handle setTimedWinEventHook(std::uint32_t eventMin, std::uint32_t eventMax, std::uint32_t pid, std::uint32_t tid,
                            std::uint32_t flags, TimedWinEventCallback callback);
bool unhookWinEvent(Handle hook);

struct ShellStart
{
    bool ok = false;
    Handle messageWindow = 0;
    std::uint32_t error = 0;
};
// A message-only window of windowClass registered with RegisterShellHookWindow;
// its procedure calls back with (wParam, lParam) of each "SHELLHOOK" message.
ShellStart startShellHook(const std::wstring &windowClass, std::function<void(int code, Handle window)> callback);
void stopShellHook();

// ---- clipboard
enum class ClipStage { None, Open, Empty, Alloc, Lock, SetData, Format };
struct ClipWrite
{
    ClipStage failedAt = ClipStage::None;
    std::uint32_t error = 0;
    std::uint32_t format = 0;  // the format being written when a stage failed
    bool ok() const { return failedAt == ClipStage::None; }
};
// One block of clipboard data: a standard format id, or a registered format
// name (then id is ignored).
struct ClipBlock
{
    std::uint32_t format = 0;
    std::wstring formatName;
    std::vector<std::uint8_t> bytes;
};
// OpenClipboard(owner), EmptyClipboard, then per block GlobalAlloc
// (GMEM_MOVEABLE | GMEM_ZEROINIT), GlobalLock, copy, GlobalUnlock,
// SetClipboardData (GlobalFree when it fails), and CloseClipboard on every path.
// Every write is the program's own: ownWriteBlocks() go with the blocks.
ClipWrite writeClipboard(Handle owner, const std::vector<ClipBlock> &blocks);
// The formats that keep a write out of the clipboard history and the cloud
// clipboard ("CanIncludeInClipboardHistory" and "CanUploadToCloudClipboard",
// a DWORD 0 each) and tell clipboard monitors to pass it by
// ("ExcludeClipboardContentFromMonitorProcessing").
std::vector<ClipBlock> ownWriteBlocks();
// Another program's content, for keeping: the blocks of the formats that
// clipbytes::formatsToKeep picks from what is offered, copied; a format that
// is no memory block is left out. Opens the clipboard with no owner window,
// so any thread may ask (an owner that renders late holds that thread only).
// opened false with the error when it could not be opened; tooLarge when the
// blocks come to more than maxBytes (and then none is given).
struct ClipRead
{
    bool opened = false;
    std::uint32_t error = 0;
    bool tooLarge = false;
    std::vector<ClipBlock> blocks;  // formatName set for a registered format
};
ClipRead readClipboard(std::size_t maxBytes);
// The file drop of one path as the caller holds it: DROPFILES with wide names
// under CF_HDROP, 24 + 2n bytes.
ClipWrite writeFileDrop(Handle owner, const std::wstring &path);
bool hasFileDrop();                          // IsClipboardFormatAvailable(CF_HDROP)
Handle clipboardOwner();                     // GetClipboardOwner: 0 when none
std::uint32_t probeClipboard();              // OpenClipboard(NULL) + CloseClipboard: 0 or the error
std::uint32_t registerClipboardFormat(const std::wstring &name);
struct RawPng
{
    std::vector<std::uint8_t> bytes;  // the "PNG" block of 1 .. 83,886,080 bytes, else empty
    bool opened = false;
    std::uint32_t openError = 0;
};
// OpenClipboard(owner); the registered "PNG" format, or with enumerateByName
// the first format whose registered name is "PNG" ignoring case.
RawPng readRegisteredPng(Handle owner, bool enumerateByName);
constexpr std::size_t MaxPngBytes = 83886080;
// Reads of delayed-rendered content: rendered(reader) runs on the calling
// thread after a window of that thread has processed WM_RENDERFORMAT, that
// is after another program asked for a format this program offers without
// its data (Qt's OLE clipboard offers every format so) and got it. The
// program's own reads do not count: the core's on any thread, a reader on
// the calling thread (it holds the clipboard open: the application's
// clipboard reads), one from a window of this process. reader is the
// process of the window the reader opened the clipboard with, 0 when it
// opened it without one. A format is rendered once: later plain readers of
// it get the system's copy, unheard. One watch per thread; false when the
// hook could not be set.
bool watchRenderRequests(std::function<void(std::uint32_t reader)> rendered);
void unwatchRenderRequests();

// The program's own content through a data object of its own, as OLE
// readers take it: OleSetClipboard of an IDataObject that offers each block
// (and the ownWriteBlocks()) as TYMED_HGLOBAL and renders it from the bytes
// it holds. read(format, reader) runs on the calling thread after each
// GetData or GetDataHere of a block's format was answered (before the
// answer went back), whether an OLE reader asked (OleGetClipboard) or a
// plain one (GetClipboardData, which OLE renders through GetData, once per
// format). Neither the own-write formats, QueryGetData, EnumFormatEtc, a
// format the content lacks, a flush nor the program's own reads count (as
// for the render watch; also a direct call of the program's own code while
// nobody holds the clipboard, as an OLE read in this process makes).
// reader is the reading process where the system names it: the process of
// the window that holds the clipboard open while the reader asks (a plain
// reader that opened it with a window of its own); 0 when it cannot be told
// (a reader that opened the clipboard without a window, an OLE reader whose
// OLE opens it so, as Wine's does: a data object is not told who called).
// While the object is on the clipboard the render watch above does not
// count its renders (GetData does). The previous
// object is released when the next is placed or another program takes the
// clipboard. The calling thread must have OLE initialised and pump its
// messages: readers are answered there. failedAt Format (a name could not
// be registered) or SetData (OleSetClipboard's HRESULT in error).
ClipWrite placeOwnData(const std::vector<ClipBlock> &blocks,
                       std::function<void(std::uint32_t format, std::uint32_t reader)> read);
// The last placed object is still what the clipboard holds.
bool ownDataOnClipboard();
// Before OLE is shut down on that thread: OleFlushClipboard when the object
// is still on the clipboard (the data stays after the program has gone, and
// the flush's renders are not reads), then the program's reference is let
// go. 0 or the flush's HRESULT.
std::uint32_t releaseOwnData();

// Byte builders (no system calls).
std::vector<std::uint8_t> unicodeTextBytes(const std::wstring &text);  // UTF-16 + NUL, CF_UNICODETEXT
// DROPFILES {pFiles 20, pt 0,0, fNC 0, fWide 1} + each name in UTF-16 with its
// NUL + a closing NUL.
std::vector<std::uint8_t> dropFilesBytes(const std::vector<std::wstring> &paths);
// The "HTML Format" envelope around an HTML fragment (UTF-8): the header with
// ten-digit byte offsets of StartHTML, EndHTML, StartFragment and EndFragment,
// and the fragment between <!--StartFragment--> and <!--EndFragment--> in a
// <html><body> document. No terminating NUL is counted in EndHTML.
std::string cfHtmlEnvelope(const std::string &fragmentUtf8);
// A CF_DIB block of a 32-bit image: BITMAPINFOHEADER (40 bytes, BI_RGB,
// positive height: bottom-up rows, as most readers expect) and the pixels.
// pixels are top-down 0xAARRGGBB values, width * height of them.
std::vector<std::uint8_t> dibBytes(int width, int height, const std::vector<std::uint32_t> &pixels);

// ---- capture
struct CaptureResult
{
    int width = 0, height = 0;          // of GetWindowRect, title bar included
    std::vector<std::uint32_t> pixels;  // top-down rows of 0xFFRRGGBB (alpha forced opaque)
    bool printWindowFailed = false;     // PrintWindow failed and BitBlt from the window DC served
    std::uint32_t error = 0;
    bool ok() const { return !pixels.empty(); }
};
// PrintWindow(PW_RENDERFULLCONTENT) into a compatible bitmap, BitBlt(SRCCOPY)
// when it fails, then GetDIBits into a 32-bit top-down DIB.
CaptureResult captureWindow(Handle window);

} // namespace tivra::platform::win32core
