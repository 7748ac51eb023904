// The Windows backend's core against real Win32 windows, run under Wine on a
// private X server (scripts/run-wine-tests.sh). The program plays both sides:
// it owns a "chat window" (an edit control that submits on Enter and breaks
// the line on Shift+Enter) and drives it through the core's clipboard, input,
// hotkey, hook, event and capture calls.

#include "Checks.h"

#include "platform/win32/core/Win32Core.h"
#include "platform/win32/core/UserInputLedger.h"

#include <richedit.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace core = tivra::platform::win32core;

void sorvathPlatform(); // sorvath_platform_checks.cpp
using namespace wineharness;

namespace {

core::Handle H(HWND w)
{
    return reinterpret_cast<core::Handle>(w);
}

HWND W(core::Handle h)
{
    return reinterpret_cast<HWND>(h);
}

std::wstring textOf(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int n = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return text;
}

template <typename T>
bool contains(const std::vector<T> &list, const T &value)
{
    for (const T &v : list)
        if (v == value)
            return true;
    return false;
}

std::string hex(std::uint64_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "0x%llx", static_cast<unsigned long long>(value));
    return buffer;
}

// ------------------------------------------------------------ the chat box
// An edit control that behaves like a chat input: Enter submits the draft as
// one message and empties the box, Shift+Enter (ES_WANTRETURN) adds a line
// break. It also records the virtual keys that reached it.
struct ChatBox
{
    HWND host = nullptr;
    HWND edit = nullptr;
    WNDPROC editProc = nullptr;
    std::vector<std::wstring> messages;
    std::vector<UINT> keysDown;
    std::vector<POINT> clicks;  // client coordinates of WM_LBUTTONDOWN
    bool swallowReturnChar = false;
};
ChatBox g_chat;

LRESULT CALLBACK chatEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN) {
        g_chat.keysDown.push_back(static_cast<UINT>(wParam));
        if (wParam == VK_RETURN && GetKeyState(VK_SHIFT) >= 0) {
            g_chat.messages.push_back(textOf(window));
            SetWindowTextW(window, L"");
            g_chat.swallowReturnChar = true;
            return 0;
        }
    }
    if (message == WM_LBUTTONDOWN)
        g_chat.clicks.push_back({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    if (message == WM_CHAR && wParam == L'\r' && g_chat.swallowReturnChar) {
        g_chat.swallowReturnChar = false;
        return 0;
    }
    return CallWindowProcW(g_chat.editProc, window, message, wParam, lParam);
}

std::vector<UINT> g_hostMessages;  // WM_APP range and WM_HOTKEY ids seen by the probe windows
std::vector<int> g_hotkeys;
int g_rendered = 0;  // formats the probe windows rendered on request

// Delayed rendering: a probe window that offered a format without its data
// puts this text there when it is asked for.
void renderRequested(UINT format)
{
    const std::vector<std::uint8_t> bytes = core::unicodeTextBytes(L"稍后给出的内容");
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!memory)
        return;
    if (void *target = GlobalLock(memory)) {
        std::memcpy(target, bytes.data(), bytes.size());
        GlobalUnlock(memory);
    }
    if (SetClipboardData(format, memory))
        ++g_rendered;
    else
        GlobalFree(memory);
}

LRESULT CALLBACK probeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_HOTKEY: {
        MSG msg;
        std::memset(&msg, 0, sizeof(msg));
        msg.hwnd = window;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        int id = 0;
        if (core::hotkeyId(&msg, id))
            g_hotkeys.push_back(id);
        return 0;
    }
    case WM_RENDERFORMAT:
        renderRequested(static_cast<UINT>(wParam));
        return 0;
    case WM_SIZE:
        if (window == g_chat.host && g_chat.edit)
            MoveWindow(g_chat.edit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    default:
        if (message >= WM_APP && message < WM_APP + 0x100)
            g_hostMessages.push_back(message);
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window painted in one known colour, for capture.
const COLORREF PaintColour = RGB(0x20, 0x80, 0xE0);

LRESULT CALLBACK paintedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HBRUSH brush = CreateSolidBrush(PaintColour);
        FillRect(dc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(window, &ps);
        return 0;
    }
    if (message == WM_PRINTCLIENT) {
        RECT client;
        GetClientRect(window, &client);
        HBRUSH brush = CreateSolidBrush(PaintColour);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        DeleteObject(brush);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerClasses()
{
    WNDCLASSEXW wc;
    std::memset(&wc, 0, sizeof(wc));
    wc.cbSize = sizeof(wc);
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpfnWndProc = probeProc;
    wc.lpszClassName = L"TivraWineProbe";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassExW(&wc);
    wc.lpfnWndProc = paintedProc;
    wc.lpszClassName = L"TivraWinePainted";
    wc.hbrBackground = CreateSolidBrush(PaintColour);
    RegisterClassExW(&wc);
}

// Shown without activation: the window manager then leaves the focus where it
// is, and the sections activate what they need explicitly.
HWND createProbe(const wchar_t *title, int x, int y, int w, int h)
{
    HWND window = CreateWindowExW(0, L"TivraWineProbe", title, WS_OVERLAPPEDWINDOW, x, y, w, h, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window)
        ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

core::InputEvent key(std::uint16_t vk, bool up, std::uintptr_t tag = 0)
{
    core::InputEvent e;
    e.type = core::InputEvent::Keyboard;
    e.key.vk = vk;
    e.key.scan = static_cast<std::uint16_t>(core::mapVirtualKey(vk, MAPVK_VK_TO_VSC));
    e.key.flags = up ? KEYEVENTF_KEYUP : 0;
    e.key.extraInfo = tag;
    return e;
}

// A chord as the senders batch it: modifiers down, key down and up, modifiers up.
std::vector<core::InputEvent> chord(std::uint16_t modifier, std::uint16_t vk)
{
    std::vector<core::InputEvent> batch;
    if (modifier)
        batch.push_back(key(modifier, false));
    batch.push_back(key(vk, false));
    batch.push_back(key(vk, true));
    if (modifier)
        batch.push_back(key(modifier, true));
    return batch;
}

bool sendAll(const std::vector<core::InputEvent> &batch, const char *name)
{
    const core::SendResult r = core::sendInput(batch);
    return check(name, r.inserted == batch.size(),
                 "inserted " + std::to_string(r.inserted) + " of " + std::to_string(batch.size()) + ", error "
                     + std::to_string(r.error));
}

// Under a window manager activation is a request that the manager answers
// later, and an answer to an earlier request (or its focus for a window just
// mapped) can cross it: the request is repeated while the foreground is
// another window, as the senders' own activation attempts do. On Windows the
// call takes effect at once.
bool activate(HWND root)
{
    int polls = 0;
    core::setForegroundWindow(H(root));
    return waitUntil([&] {
        if (GetForegroundWindow() == root)
            return true;
        if (++polls % 25 == 0)
            core::setForegroundWindow(H(root));
        return false;
    });
}

// The activation's WM_ACTIVATE puts the focus on the top-level window, so
// the focus is set once the window is in the foreground (and again if a late
// activation took it back).
bool focusChat(HWND target)
{
    HWND root = GetAncestor(target, GA_ROOT);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!activate(root))
            continue;
        core::setFocus(H(target));
        if (waitUntil([&] { return GetFocus() == target && GetForegroundWindow() == root; }, 3000))
            return true;
    }
    return false;
}

std::string focusState()
{
    wchar_t title[64] = L"";
    GetWindowTextW(GetForegroundWindow(), title, 64);
    return "foreground " + hex(reinterpret_cast<std::uintptr_t>(GetForegroundWindow())) + " " + shown(title) + ", focus "
        + hex(reinterpret_cast<std::uintptr_t>(GetFocus()));
}

std::vector<std::uint8_t> clipboardBytes(UINT format)
{
    std::vector<std::uint8_t> bytes;
    if (!OpenClipboard(nullptr))
        return bytes;
    if (HANDLE data = GetClipboardData(format)) {
        const SIZE_T size = GlobalSize(data);
        if (const void *p = GlobalLock(data)) {
            bytes.assign(static_cast<const std::uint8_t *>(p), static_cast<const std::uint8_t *>(p) + size);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return bytes;
}

// Global blocks may be rounded up: the written bytes must lead, zeros may follow.
bool startsWithThenZeros(const std::vector<std::uint8_t> &block, const std::vector<std::uint8_t> &expected)
{
    if (block.size() < expected.size() || !std::equal(expected.begin(), expected.end(), block.begin()))
        return false;
    for (std::size_t i = expected.size(); i < block.size(); ++i)
        if (block[i] != 0)
            return false;
    return true;
}

std::size_t headerNumber(const std::string &envelope, const std::string &field)
{
    const std::size_t at = envelope.find(field + ":");
    if (at == std::string::npos)
        return std::string::npos;
    return static_cast<std::size_t>(std::stoull(envelope.substr(at + field.size() + 1, 10)));
}

// ------------------------------------------------------------ the sections

void windowQueries()
{
    HWND host = g_chat.host;
    HWND edit = g_chat.edit;
    const std::vector<core::Handle> tops = core::topLevelWindows();
    check("enumeration: EnumWindows lists the probe", contains(tops, H(host)));
    check("enumeration: the edit is not top-level", !contains(tops, H(edit)));
    check("enumeration: EnumChildWindows lists the edit", contains(core::descendants(H(host)), H(edit)));
    check("class name", core::className(H(host), 256) == L"TivraWineProbe", shown(core::className(H(host), 256)));
    check("class name of the edit control", _wcsicmp(core::className(H(edit), 256).c_str(), L"Edit") == 0,
          shown(core::className(H(edit), 256)));
    check("class name cut to maxChars - 1", core::className(H(host), 5) == L"Tivr", shown(core::className(H(host), 5)));
    check("title with Chinese text", core::windowText(H(host), 256) == L"探针 probe 窗口",
          shown(core::windowText(H(host), 256)));
    check("title length", core::windowTextLength(H(host)) == 11, std::to_string(core::windowTextLength(H(host))));
    check("title cut to maxChars - 1", core::windowText(H(host), 3) == L"探针", shown(core::windowText(H(host), 3)));
    const core::ThreadProcess tp = core::threadProcess(H(host));
    check("thread and process of the window", tp.pid == GetCurrentProcessId() && tp.tid == GetCurrentThreadId(),
          "pid " + std::to_string(tp.pid) + " tid " + std::to_string(tp.tid));
    check("own process and thread ids",
          core::currentProcessId() == GetCurrentProcessId() && core::currentThreadId() == GetCurrentThreadId());
    check("parent and root of the edit",
          core::getParent(H(edit)) == H(host) && core::getAncestor(H(edit), GA_ROOT) == H(host)
              && core::isChild(H(host), H(edit)) && core::getWindow(H(host), GW_CHILD) == H(edit));
    check("styles: the edit is a child, the probe has a caption",
          (core::windowLong(H(edit), GWL_STYLE) & WS_CHILD) && (core::windowLong(H(host), GWL_STYLE) & WS_CAPTION) == WS_CAPTION);
    check("visible, enabled, not iconic", core::isWindowVisible(H(host)) && core::isWindowEnabled(H(host))
                                              && !core::isIconic(H(host)) && !core::isZoomed(H(host)));

    core::Rect window, client, normal;
    const bool haveRects = core::windowRect(H(host), window) && core::clientRect(H(host), client);
    check("window and client rectangles", haveRects && window.right - window.left == 520 && window.bottom - window.top == 320
                                              && client.left == 0 && client.top == 0 && client.right > 0
                                              && client.right <= 520,
          std::to_string(window.left) + "," + std::to_string(window.top) + "," + std::to_string(window.right) + ","
              + std::to_string(window.bottom));
    check("restored rectangle of the placement",
          core::normalRect(H(host), normal) && normal.right - normal.left == 520 && normal.bottom - normal.top == 320);
    core::Point origin{0, 0};
    check("client to screen and back", core::clientToScreen(H(host), origin) && origin.x >= window.left
                                           && origin.y >= window.top && core::screenToClient(H(host), origin)
                                           && origin.x == 0 && origin.y == 0);
    core::Point inside{client.right / 2, client.bottom / 2};
    core::Point screen = inside;
    core::clientToScreen(H(host), screen);
    check("window from point finds the edit", core::windowFromPoint(screen) == H(edit),
          hex(core::windowFromPoint(screen)));
    check("child from point finds the edit", core::childFromPoint(H(host), inside, CWP_SKIPINVISIBLE) == H(edit));
    check("child from point outside the parent", core::childFromPoint(H(host), {-50, -50}, CWP_ALL) == 0);
    check("dpi of the window", core::windowDpi(H(host)) == 96, std::to_string(core::windowDpi(H(host))));
    const core::ScreenMetrics metrics = core::screenMetrics();
    check("screen metrics: primary of the X screen",
          metrics.primary.right == 1280 && metrics.primary.bottom == 1024 && metrics.virtualScreen.right
                                                                                   - metrics.virtualScreen.left
                                                                               >= 1280,
          std::to_string(metrics.primary.right) + "x" + std::to_string(metrics.primary.bottom));

    // Wine has no compositor: its dwmapi answers neither the frame bounds nor
    // the cloaked state with success, where Windows 10 answers both. The core
    // reports "no answer", which the callers treat as on a Windows without
    // composition (frame bounds = window rectangle, not cloaked).
    core::Rect frame;
    bool cloaked = true;
    const bool haveFrame = core::frameBounds(H(host), frame);
    const bool haveCloak = core::isCloaked(H(host), cloaked);
    check("DWM frame bounds: an answer lies on the window, or none",
          !haveFrame || (frame.left >= window.left && frame.right <= window.right));
    check("DWM cloaked: not cloaked, or no answer", !haveCloak || !cloaked);
    note(std::string("DWM under Wine: frame bounds ") + (haveFrame ? "answered" : "not answered") + ", cloaked "
         + (haveCloak ? "answered" : "not answered"));

    // An owned popup: its owner is the probe, and GetParent answers the owner
    // for a top-level popup, as the detectors expect.
    HWND popup = CreateWindowExW(WS_EX_TOOLWINDOW, L"TivraWineProbe", L"popup", WS_POPUP, 0, 0, 50, 50, host, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    check("owned popup: owner, parent and root",
          core::getWindow(H(popup), GW_OWNER) == H(host) && core::getParent(H(popup)) == H(host)
              && core::getAncestor(H(popup), GA_ROOT) == H(popup) && !core::isChild(H(host), H(popup))
              && (core::windowLong(H(popup), GWL_EXSTYLE) & WS_EX_TOOLWINDOW));
    DestroyWindow(popup);

    // Null and vanished windows are not errors.
    HWND gone = createProbe(L"gone", 0, 0, 100, 100);
    DestroyWindow(gone);
    core::Rect none;
    check("null and destroyed windows answer empty",
          !core::isWindow(0) && !core::isWindow(H(gone)) && core::className(H(gone), 256).empty()
              && core::windowText(0, 256).empty() && !core::windowRect(H(gone), none) && core::threadProcess(0).pid == 0
              && core::descendants(0).empty() && core::getParent(0) == 0);
}

void processAndInstance()
{
    const core::TextResult image = core::processImage(GetCurrentProcessId(), core::ImageQuery::FullImageName, 1040);
    const std::wstring exe = L"win32core_test.exe";
    check("own image path", image.error == 0 && image.text.size() > exe.size()
                                && _wcsicmp(image.text.c_str() + image.text.size() - exe.size(), exe.c_str()) == 0,
          shown(image.text) + " error " + std::to_string(image.error));
    const core::TextResult base = core::processImage(GetCurrentProcessId(), core::ImageQuery::ModuleBaseName, 260);
    check("own module base name", _wcsicmp(base.text.c_str(), exe.c_str()) == 0, shown(base.text));
    const core::TextResult tooShort = core::processImage(GetCurrentProcessId(), core::ImageQuery::FullImageName, 4);
    check("a buffer too short fails with an error", tooShort.text.empty() && tooShort.error != 0,
          std::to_string(tooShort.error));
    bool listed = false;
    for (const core::ProcessEntry &e : core::processList())
        listed = listed || (e.pid == GetCurrentProcessId() && _wcsicmp(e.exeName.c_str(), exe.c_str()) == 0);
    check("process list holds this program", listed);
    check("this process is alive", core::isProcessAlive(GetCurrentProcessId()));

    const std::wstring name = L"Local\\Tivra_Wine_Test_" + std::to_wstring(GetCurrentProcessId());
    const core::MutexResult first = core::createNamedMutex(name);
    const core::MutexResult second = core::createNamedMutex(name);
    check("named mutex: created, then already existing with 183",
          first.handle && !first.alreadyExisted && second.handle && second.alreadyExisted && second.error == 183);
    core::closeHandle(second.handle);
    core::closeHandle(first.handle);
    const core::MutexResult third = core::createNamedMutex(name);
    check("named mutex: free again once every handle is closed", third.handle && !third.alreadyExisted);
    core::closeHandle(third.handle);

    const std::vector<std::uint8_t> secret{1, 2, 3, 250, 0, 7};
    std::vector<std::uint8_t> blob, back;
    std::uint32_t error = 0;
    check("DPAPI round trip for the user", core::protectForUser(secret, blob, error) && blob != secret
                                               && core::unprotectForUser(blob, back, error) && back == secret,
          std::to_string(error));
    // Windows covers the whole blob with its integrity check; Wine covers the
    // encrypted data and the signature at the end but not every header field
    // (the description, the provider GUID), so the byte flipped here lies in
    // the tail, where both refuse the blob.
    blob[blob.size() - 30] ^= 0x5A;
    check("a damaged DPAPI blob is refused with an error", !core::unprotectForUser(blob, back, error) && error != 0);
}

// A scratch file opened delete-on-close: it is there while open, readable
// through its stream, no other opener shares it, and it is gone once closed.
void deleteOnClose()
{
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"tivra-scratch-" + std::to_wstring(GetCurrentProcessId());
    std::uint32_t error = 0;
    std::FILE *file = core::openDeleteOnClose(path, error);
    check("delete-on-close file opens", file != nullptr, std::to_string(error));
    if (!file)
        return;
    const char bytes[] = "records";
    char back[sizeof bytes] = {};
    const bool wrote = std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes && std::fflush(file) == 0
                       && std::fseek(file, 0, SEEK_SET) == 0 && std::fread(back, 1, sizeof back, file) == sizeof back;
    check("delete-on-close file reads back what was written", wrote && std::memcmp(bytes, back, sizeof bytes) == 0);
    check("delete-on-close file is there while open", GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES);
    HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    check("delete-on-close file is not shared", other == INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    std::fclose(file);
    check("delete-on-close file is gone once closed", GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES);
}

void foregroundAndFocus()
{
    HWND host = g_chat.host;
    HWND edit = g_chat.edit;
    HWND other = createProbe(L"other", 700, 100, 300, 200);
    check("set foreground to another window", activate(other) && core::foregroundWindow() == H(other),
          hex(core::foregroundWindow()));
    core::allowSetForegroundWindow(ASFW_ANY);
    core::bringWindowToTop(H(host));
    check("foreground back to the probe", activate(host) && core::foregroundWindow() == H(host), focusState());
    core::setFocus(H(edit));
    check("focus in the edit", waitUntil([&] { return core::focusWindow() == H(edit); }), focusState());
    core::GuiThreadInfo info;
    check("GUI thread info of the foreground thread", core::guiThreadInfo(0, info) && info.active == H(host)
                                                          && info.focus == H(edit),
          "active " + hex(info.active) + " focus " + hex(info.focus));
    const std::vector<core::Handle> tops = core::topLevelWindows();
    std::size_t hostAt = tops.size(), otherAt = tops.size();
    for (std::size_t i = 0; i < tops.size(); ++i) {
        if (tops[i] == H(host))
            hostAt = i;
        if (tops[i] == H(other))
            otherAt = i;
    }
    check("EnumWindows lists the top of the Z order first", hostAt < otherAt);

    // A helper thread with a queue, attached and detached.
    std::atomic<DWORD> helperThread{0};
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread helper([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        helperThread = GetCurrentThreadId();
        SetEvent(ready);
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        }
    });
    WaitForSingleObject(ready, INFINITE);
    check("attach and detach thread input", core::attachThreadInput(GetCurrentThreadId(), helperThread, true)
                                                && core::attachThreadInput(GetCurrentThreadId(), helperThread, false));
    check("attach to oneself is refused", !core::attachThreadInput(GetCurrentThreadId(), GetCurrentThreadId(), true));
    PostThreadMessageW(helperThread, WM_QUIT, 0, 0);
    helper.join();
    CloseHandle(ready);

    // Placement and styles of an own window.
    check("set window position", core::setWindowPos(H(other), 0, {50, 60, 50 + 333, 60 + 222},
                                                      SWP_NOACTIVATE | SWP_NOZORDER));
    core::Rect moved;
    check("window rectangle follows", core::windowRect(H(other), moved) && moved.left == 50 && moved.top == 60
                                          && moved.right == 383 && moved.bottom == 282,
          std::to_string(moved.left) + "," + std::to_string(moved.top) + "," + std::to_string(moved.right) + ","
              + std::to_string(moved.bottom));
    // Minimising goes through the window manager and completes later, so a
    // window of its own serves (a restore right after could cross it).
    HWND mini = createProbe(L"mini", 400, 500, 333, 222);
    core::showWindow(H(mini), SW_MINIMIZE);
    core::Rect restored;
    check("minimised: iconic, the placement keeps the restored rectangle",
          waitUntil([&] { return core::isIconic(H(mini)); }) && core::normalRect(H(mini), restored)
              && restored.right - restored.left == 333 && restored.bottom - restored.top == 222,
          std::to_string(restored.right - restored.left) + "x" + std::to_string(restored.bottom - restored.top));
    DestroyWindow(mini);
    const std::uint32_t exStyle = core::windowLong(H(other), GWL_EXSTYLE);
    const std::uint32_t previous = core::setWindowLong(H(other), GWL_EXSTYLE, exStyle | WS_EX_TOOLWINDOW);
    check("set window long answers the previous value and sticks",
          previous == exStyle && (core::windowLong(H(other), GWL_EXSTYLE) & WS_EX_TOOLWINDOW));
    check("show window answers 'was visible'",
          core::showWindow(H(other), SW_HIDE) && !core::isWindowVisible(H(other)) && !core::showWindow(H(other), SW_HIDE));
    // Windows answers "started" (non-zero) from ShowWindowAsync; Wine runs a
    // window of the calling thread at once and answers "was visible" as
    // ShowWindow does, here 0. Only the effect is checked.
    core::showWindowAsync(H(other), SW_SHOWNOACTIVATE);
    check("show window async", waitUntil([&] { return core::isWindowVisible(H(other)); }));
    // Wine has no compositor: it accepts the attribute and ignores it.
    check("DWM attribute accepted", core::setDwmAttribute(H(other), 3 /* TRANSITIONS_FORCEDISABLED */, 1));
    check("DWM attribute on no window refused", !core::setDwmAttribute(0, 3, 1));
    check("posted message arrives", core::postMessage(H(other), WM_APP + 7, 1, 2)
                                        && waitUntil([] { return contains(g_hostMessages, UINT(WM_APP + 7)); }));
    check("posting to a null window fails", !core::postMessage(0, WM_APP + 8, 0, 0));
    DestroyWindow(other);

    MSG msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.hwnd = host;
    msg.message = WM_APP + 3;
    msg.wParam = 0x1234;
    msg.lParam = -5;
    const core::Message decoded = core::decodeMessage(&msg);
    check("decode a native message", decoded.hwnd == H(host) && decoded.message == WM_APP + 3 && decoded.wParam == 0x1234
                                         && decoded.lParam == -5);
}

void cursorAndKeys()
{
    check("set and read the cursor position", core::setCursorPos({321, 234}) && [] {
        core::Point p;
        return core::cursorPos(p) && p.x == 321 && p.y == 234;
    }());
    const int hidden = core::showCursor(false);
    const int shown = core::showCursor(true);
    check("show cursor counts down and up", shown == hidden + 1, std::to_string(hidden) + " " + std::to_string(shown));
    struct
    {
        std::uint32_t vk, scan;
    } const table[] = {{VK_RETURN, 0x1C}, {'V', 0x2F}, {VK_CONTROL, 0x1D}, {VK_LSHIFT, 0x2A}, {VK_RSHIFT, 0x36},
                       {VK_LMENU, 0x38}, {VK_SHIFT, 0x2A}, {VK_ESCAPE, 0x01}};
    std::string wrong;
    for (const auto &row : table) {
        const std::uint32_t scan = core::mapVirtualKey(row.vk, MAPVK_VK_TO_VSC);
        if (scan != row.scan)
            wrong += " vk " + hex(row.vk) + " -> " + hex(scan);
    }
    check("MapVirtualKey gives the set-1 scan codes", wrong.empty(), wrong);
}

void clipboardText()
{
    HWND host = g_chat.host;
    const std::wstring text = L"你好 hello";
    const std::string fragment = "<b>你好</b> hello";
    const std::string envelope = core::cfHtmlEnvelope(fragment);

    // The envelope's offsets are byte offsets into the UTF-8 text.
    const std::size_t startHtml = headerNumber(envelope, "StartHTML");
    const std::size_t endHtml = headerNumber(envelope, "EndHTML");
    const std::size_t startFragment = headerNumber(envelope, "StartFragment");
    const std::size_t endFragment = headerNumber(envelope, "EndFragment");
    check("CF_HTML header: version first, ten-digit offsets", envelope.rfind("Version:0.9\r\nStartHTML:", 0) == 0
                                                                  && startHtml == 105);
    check("CF_HTML offsets: html, fragment and end",
          envelope.compare(startHtml, 6, "<html>") == 0 && endHtml == envelope.size()
              && envelope.substr(startFragment, endFragment - startFragment) == fragment
              && envelope.compare(startFragment - 20, 20, "<!--StartFragment-->") == 0
              && envelope.compare(endFragment, 18, "<!--EndFragment-->") == 0,
          envelope);

    core::ClipBlock unicode;
    unicode.format = CF_UNICODETEXT;
    unicode.bytes = core::unicodeTextBytes(text);
    core::ClipBlock html;
    html.formatName = L"HTML Format";
    html.bytes.assign(envelope.begin(), envelope.end());
    const core::ClipWrite written = core::writeClipboard(H(host), {unicode, html});
    check("write CF_UNICODETEXT and HTML Format", written.ok(),
          "stage " + std::to_string(static_cast<int>(written.failedAt)) + " error " + std::to_string(written.error));
    const std::vector<std::uint8_t> readText = clipboardBytes(CF_UNICODETEXT);
    std::wstring asText;
    if (readText.size() >= 2)
        asText.assign(reinterpret_cast<const wchar_t *>(readText.data()), readText.size() / 2);
    asText.resize(std::wcslen(asText.c_str()));
    check("CF_UNICODETEXT reads back", asText == text, shown(asText));
    check("HTML Format reads back byte for byte",
          startsWithThenZeros(clipboardBytes(RegisterClipboardFormatW(L"HTML Format")), html.bytes));
    check("the clipboard owner is the probe", GetClipboardOwner() == host);
    // The program's own write stays out of the clipboard history and the
    // cloud clipboard, and clipboard monitors pass it by.
    const struct
    {
        const wchar_t *format;
        const char *check;
    } notAllowed[] = {{L"CanIncludeInClipboardHistory", "own write: CanIncludeInClipboardHistory is a DWORD 0"},
                      {L"CanUploadToCloudClipboard", "own write: CanUploadToCloudClipboard is a DWORD 0"}};
    for (const auto &format : notAllowed) {
        const std::vector<std::uint8_t> value = clipboardBytes(RegisterClipboardFormatW(format.format));
        check(format.check, value.size() >= 4 && value[0] == 0 && value[1] == 0 && value[2] == 0 && value[3] == 0,
              std::to_string(value.size()) + " bytes");
    }
    check("own write: ExcludeClipboardContentFromMonitorProcessing is there",
          IsClipboardFormatAvailable(RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")) != FALSE);
}

void pasteAndKeys()
{
    HWND edit = g_chat.edit;
    SetWindowTextW(edit, L"");
    g_chat.messages.clear();
    check("the chat box has the focus", focusChat(edit), focusState());
    const std::wstring text = L"你好 hello";

    sendAll(chord(VK_CONTROL, 'V'), "Ctrl+V batch inserted whole");
    check("Ctrl+V pastes the clipboard text", waitUntil([&] { return textOf(edit) == text; }), shown(textOf(edit)));
    sendAll(chord(VK_SHIFT, VK_RETURN), "Shift+Enter batch inserted whole");
    check("Shift+Enter breaks the line", waitUntil([&] { return textOf(edit) == text + L"\r\n"; }), shown(textOf(edit)));
    sendAll(chord(VK_CONTROL, 'V'), "second Ctrl+V batch inserted whole");
    check("second paste after the break", waitUntil([&] { return textOf(edit) == text + L"\r\n" + text; }),
          shown(textOf(edit)));
    sendAll(chord(0, VK_RETURN), "Enter batch inserted whole");
    check("Enter submits the draft as one message",
          waitUntil([&] { return g_chat.messages.size() == 1; }) && g_chat.messages[0] == text + L"\r\n" + text
              && textOf(edit).empty(),
          g_chat.messages.empty() ? std::string("no message") : shown(g_chat.messages[0]));
    check("no modifier is left down after the batches",
          !(core::asyncKeyState(VK_CONTROL) & 0x8000) && !(core::asyncKeyState(VK_SHIFT) & 0x8000));
    std::uint32_t lastInput = 0;
    const std::uint32_t now = core::tickCount();
    check("synthetic input counts as the last input",
          core::lastInputTick(lastInput) && now - lastInput < 60000u,
          "last " + std::to_string(lastInput) + " now " + std::to_string(now));
    check("an empty batch inserts nothing", core::sendInput({}).inserted == 0);
}

void mouseClicks()
{
    HWND edit = g_chat.edit;
    check("the chat box is in front for the click", focusChat(edit), focusState());
    RECT client;
    GetClientRect(edit, &client);
    const POINT inside{client.right / 3, client.bottom / 2};
    core::Point target{inside.x, inside.y};
    core::clientToScreen(H(edit), target);
    // The senders' absolute mapping over the primary screen: 64-bit, truncated.
    const core::ScreenMetrics metrics = core::screenMetrics();
    const long long width = metrics.primary.right - metrics.primary.left;
    const long long height = metrics.primary.bottom - metrics.primary.top;
    core::InputEvent move, down, up;
    move.type = down.type = up.type = core::InputEvent::Mouse;
    move.mouse.dx = static_cast<std::int32_t>((target.x - metrics.primary.left) * 65535LL / width);
    move.mouse.dy = static_cast<std::int32_t>((target.y - metrics.primary.top) * 65535LL / height);
    move.mouse.flags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    down.mouse.flags = MOUSEEVENTF_LEFTDOWN;
    up.mouse.flags = MOUSEEVENTF_LEFTUP;
    g_chat.clicks.clear();
    sendAll({move, down, up}, "three-record click inserted whole");
    const bool clicked = waitUntil([] { return !g_chat.clicks.empty(); });
    const POINT at = clicked ? g_chat.clicks[0] : POINT{-1, -1};
    check("the click lands on the meant pixel, within one", clicked && std::abs(at.x - inside.x) <= 1
                                                              && std::abs(at.y - inside.y) <= 1,
          std::to_string(at.x) + "," + std::to_string(at.y) + " for " + std::to_string(inside.x) + ","
              + std::to_string(inside.y));
    core::Point cursor;
    check("the cursor stays at the click", core::cursorPos(cursor) && std::abs(cursor.x - target.x) <= 1
                                               && std::abs(cursor.y - target.y) <= 1);
    check("left button up again", !(core::asyncKeyState(VK_LBUTTON) & 0x8000));

    g_chat.clicks.clear();
    check("posted button messages", core::postMessage(H(edit), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(17, 9))
                                        && core::postMessage(H(edit), WM_LBUTTONUP, 0, MAKELPARAM(17, 9)));
    check("a posted click arrives at its client point", waitUntil([] { return !g_chat.clicks.empty(); })
                                                            && g_chat.clicks[0].x == 17 && g_chat.clicks[0].y == 9);
}

void richEditPaste()
{
    if (!LoadLibraryW(L"riched20.dll")) {
        check("RichEdit loads", false, "riched20.dll: error " + std::to_string(GetLastError()));
        return;
    }
    HWND frame = createProbe(L"rich", 150, 450, 420, 200);
    HWND rich = CreateWindowExW(0, RICHEDIT_CLASSW, L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 400, 160, frame,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!check("RichEdit window", rich != nullptr))
        return;
    check("the RichEdit has the focus", focusChat(rich), focusState());
    sendAll(chord(VK_CONTROL, 'V'), "Ctrl+V batch into the RichEdit");
    check("Ctrl+V pastes into the RichEdit", waitUntil([&] { return textOf(rich) == L"你好 hello"; }), shown(textOf(rich)));
    DestroyWindow(frame);
    check("focus back in the chat box after the RichEdit", focusChat(g_chat.edit), focusState());
}

void hotkeys()
{
    HWND host = g_chat.host;
    const UINT mods = MOD_CONTROL | MOD_ALT | MOD_NOREPEAT;
    check("register a hotkey", core::registerHotKey(H(host), 0xBEEF, mods, 'K') == 0);
    const std::uint32_t again = core::registerHotKey(H(host), 0xBEE0, mods, 'K');
    check("the same chord again answers 1409", again == 1409, std::to_string(again));
    // The trial registration of another thread without a window: the chord is
    // held elsewhere.
    std::uint32_t elsewhere = 0;
    std::thread([&] { elsewhere = core::registerHotKey(0, 0x2FFE, mods, 'K'); }).join();
    check("a chord held by another thread answers 1409", elsewhere == 1409, std::to_string(elsewhere));

    g_hotkeys.clear();
    check("focus in the chat box for the hotkey", focusChat(g_chat.edit), focusState());
    std::vector<core::InputEvent> press{key(VK_CONTROL, false), key(VK_MENU, false), key('K', false), key('K', true),
                                        key(VK_MENU, true), key(VK_CONTROL, true)};
    sendAll(press, "hotkey chord batch inserted whole");
    check("the chord arrives as WM_HOTKEY with its id",
          waitUntil([] { return !g_hotkeys.empty(); }) && g_hotkeys.size() == 1 && g_hotkeys[0] == 0xBEEF,
          g_hotkeys.empty() ? std::string("none") : std::to_string(g_hotkeys[0]));
    check("unregister", core::unregisterHotKey(H(host), 0xBEEF) && !core::unregisterHotKey(H(host), 0xBEEF));
    std::uint32_t afterRelease = 1;
    std::thread([&] {
        afterRelease = core::registerHotKey(0, 0x2FFE, mods, 'K');
        core::unregisterHotKey(0, 0x2FFE);
    }).join();
    check("a released chord can be taken by another thread", afterRelease == 0, std::to_string(afterRelease));
}

// The hook loop's client: records what it sees; swallows F7.
struct HookSink : core::HookLoopSink
{
    HANDLE startedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<std::uint32_t> keyboardStatus{0xFFFFFFFF}, mouseStatus{0xFFFFFFFF};
    std::atomic<int> wakes{0}, timers{0};
    std::mutex mutex;
    std::vector<core::KeyHookEvent> keys;
    std::vector<core::MouseHookEvent> mice;
    std::vector<core::Handle> foregrounds;

    void started() override
    {
        keyboardStatus = core::setKeyboardHook(true);
        mouseStatus = core::setMouseHook(true);
        SetEvent(startedEvent);
    }
    bool keyboard(const core::KeyHookEvent &event) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        keys.push_back(event);
        return event.vk == VK_F7;
    }
    void mouse(const core::MouseHookEvent &event) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        mice.push_back(event);
    }
    void foreground(core::Handle window) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        foregrounds.push_back(window);
    }
    void wake() override
    {
        ++wakes;
        core::setLoopTimer(10);
    }
    void timer() override
    {
        if (++timers == 2)
            core::setLoopTimer(0);
    }
    template <typename F>
    bool seen(F predicate)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &k : keys)
            if (predicate(k))
                return true;
        return false;
    }
};

void hookLoop()
{
    check("hooks are installed on the loop thread only", core::setKeyboardHook(true) == ERROR_INVALID_THREAD_ID);
    // A quit that comes before the loop has started is not lost.
    {
        HookSink early;
        core::quitHookLoop();
        std::thread([&] { core::runHookLoop(early); }).join();
        check("a quit before the start ends the loop at once", WaitForSingleObject(early.startedEvent, 0) == WAIT_TIMEOUT);
        CloseHandle(early.startedEvent);
    }
    HookSink sink;
    std::thread loop([&] { core::runHookLoop(sink); });
    WaitForSingleObject(sink.startedEvent, INFINITE);
    check("keyboard and mouse LL hooks installed", sink.keyboardStatus == 0 && sink.mouseStatus == 0,
          std::to_string(sink.keyboardStatus) + " " + std::to_string(sink.mouseStatus));

    check("focus in the chat box for the hook", focusChat(g_chat.edit), focusState());
    g_chat.keysDown.clear();
    const std::uintptr_t tag = 0x54495652;
    std::vector<core::InputEvent> batch{key(VK_F7, false, tag), key(VK_F7, true, tag), key(VK_F9, false, tag),
                                        key(VK_F9, true, tag)};
    sendAll(batch, "tagged key batch inserted whole");
    check("the hook sees its own keys as injected, with the tag",
          waitUntil([&] {
              return sink.seen([&](const core::KeyHookEvent &k) {
                  return k.vk == VK_F9 && k.message == WM_KEYUP && (k.flags & LLKHF_INJECTED) && k.extraInfo == tag;
              });
          }));
    check("key down and up of the swallowed key seen by the hook",
          sink.seen([](const core::KeyHookEvent &k) { return k.vk == VK_F7 && k.message == WM_KEYDOWN; })
              && sink.seen([](const core::KeyHookEvent &k) { return k.vk == VK_F7 && k.message == WM_KEYUP; }));
    check("the scan code travels with the key",
          sink.seen([](const core::KeyHookEvent &k) { return k.vk == VK_F9 && k.scan == 0x43; }));
    check("a passed key reaches the window",
          waitUntil([] { return contains(g_chat.keysDown, UINT(VK_F9)); }));
    check("a swallowed key never reaches the window", !contains(g_chat.keysDown, UINT(VK_F7)));

    core::InputEvent move;
    move.type = core::InputEvent::Mouse;
    move.mouse.dx = 32768;
    move.mouse.dy = 32768;
    move.mouse.flags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    sendAll({move}, "mouse move inserted");
    check("the mouse hook sees the injected move", waitUntil([&] {
              std::lock_guard<std::mutex> lock(sink.mutex);
              for (const auto &m : sink.mice)
                  if (m.message == WM_MOUSEMOVE && (m.flags & LLMHF_INJECTED))
                      return true;
              return false;
          }));

    // Wine's SetForegroundWindow raises no EVENT_SYSTEM_FOREGROUND (Windows
    // does): the event is raised by hand, which still runs the loop's own
    // out-of-context hook and its delivery to the client.
    HWND other = createProbe(L"foreground", 700, 400, 200, 150);
    core::setForegroundWindow(H(other));
    NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, other, OBJID_WINDOW, CHILDID_SELF);
    const bool sawForeground = waitUntil([&] {
        std::lock_guard<std::mutex> lock(sink.mutex);
        return contains(sink.foregrounds, H(other));
    });
    check("the loop hears the foreground change", sawForeground);
    DestroyWindow(other);

    check("wake reaches the loop", core::wakeHookLoop() && waitUntil([&] { return sink.wakes == 1; }));
    check("the loop timer ticks", waitUntil([&] { return sink.timers >= 2; }));
    core::quitHookLoop();
    loop.join();
    check("wake after the loop ended finds no loop", !core::wakeHookLoop());

    // Hooks are gone with the loop: keys flow without a hook.
    const std::size_t before = sink.keys.size();
    check("focus in the chat box after the loop", focusChat(g_chat.edit), focusState());
    g_chat.keysDown.clear();
    sendAll(chord(0, VK_F7), "key after the loop inserted");
    check("after the loop the key is no longer swallowed", waitUntil([] { return contains(g_chat.keysDown, UINT(VK_F7)); })
                                                               && sink.keys.size() == before);
    CloseHandle(sink.startedEvent);
}

// The user's input is told from the program's by the mark its injections
// carry, not by when it came: the program's own keys leave the user's last
// input where it was, another program's injected keys (no mark, as a
// remote desktop's) move it, at once.
void userInput()
{
    // A loaded machine (the other test programs beside this one) can hold
    // Wine's hook calls past the system's 300 ms; the hooks are then taken
    // for gone and the program's own keys for the user's, as they should be
    // on a real system that removed them. The watch reads the timeout once,
    // at its start.
    DWORD timeout = 1500;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LowLevelHooksTimeout", REG_DWORD, &timeout,
                    sizeof(timeout));
    check("the user's input watch starts", core::startUserInputWatch());
    std::uint32_t before = 0;
    check("the user's last input is known", core::lastUserInputTick(before));
    Sleep(30);
    check("focus in the chat box for the user's input", focusChat(g_chat.edit), focusState());
    sendAll(chord(0, VK_F8), "the program's own key batch inserted");
    pumpMessages();
    std::uint32_t after = 0;
    check("the program's own keys are not the user's", core::lastUserInputTick(after) && after == before,
          std::to_string(before) + " -> " + std::to_string(after));
    INPUT other[2];
    std::memset(other, 0, sizeof(other));
    other[0].type = INPUT_KEYBOARD;
    other[0].ki.wVk = VK_F8;
    other[1] = other[0];
    other[1].ki.dwFlags = KEYEVENTF_KEYUP;
    check("another program's keys inserted", SendInput(2, other, sizeof(INPUT)) == 2);
    check("another program's unmarked keys are the user's", waitUntil([&] {
              std::uint32_t tick = 0;
              return core::lastUserInputTick(tick) && tick != before;
          }));
}

// The ledger that tells what the hooks missed: input an injection of the
// program's may be waits for the hooks, up to their timeout; input no
// injection can be is the user's at once; input the hooks should have seen
// by then means they are gone (said once).
void userInputLedger()
{
    using Verdict = core::UserInputLedger::Verdict;
    struct Case
    {
        const char *name;
        bool injected;        // the program injected one event at 1000
        bool hookSawIt;       // a hook reported it (the program's own) at 1002
        std::uint32_t at;     // when the ledger is asked
        Verdict verdict;
        std::uint32_t user;   // the user's last input then
    };
    const Case cases[] = {
        {"the program's own event, reported", true, true, 1003, Verdict::Known, 500},
        {"the program's own event, not yet reported", true, false, 1003, Verdict::Pending, 500},
        {"the program's own event, never reported", true, false, 1400, Verdict::HooksLost, 1001},
        {"the user's event the hooks did not report yet", false, false, 1003, Verdict::Known, 1001},
        {"the user's event the hooks never reported", false, false, 1400, Verdict::HooksLost, 1001},
    };
    for (const Case &c : cases) {
        core::UserInputLedger ledger(300);
        ledger.begin(500, 900);
        if (c.injected)
            ledger.injecting(1000, 1);
        if (c.hookSawIt)
            ledger.hookCalled(1002, 1001, true);
        const Verdict verdict = ledger.settle(1001, c.at);
        check(c.name, verdict == c.verdict && ledger.userTick() == c.user,
              "verdict " + std::to_string(int(verdict)) + ", user " + std::to_string(ledger.userTick()));
        // Said once: the same last input asked about again is known.
        if (verdict == Verdict::HooksLost)
            check("hooks lost is said once", ledger.settle(1001, c.at + 10) == Verdict::Known);
    }

    // The system may stamp the program's injection later than its events'
    // times and the hooks' clock (Wine does, on its server's clock): that
    // stamp, read right after the injection, is the program's own once the
    // hooks reported the events; input stamped after it is the user's.
    core::UserInputLedger ledger(300);
    ledger.begin(500, 900);
    ledger.injecting(1000, 2);
    ledger.injected(1003);
    check("the system's stamp of an injection the hooks did not report yet waits",
          ledger.settle(1003, 1004) == Verdict::Pending);
    ledger.hookCalled(1001, 1000, true);
    ledger.hookCalled(1001, 1000, true);
    Verdict verdict = ledger.settle(1003, 1005);
    check("the system's later stamp of the program's own injection is not the user's",
          verdict == Verdict::Known && ledger.userTick() == 500,
          "verdict " + std::to_string(int(verdict)) + ", user " + std::to_string(ledger.userTick()));
    verdict = ledger.settle(1006, 1007);
    check("input stamped after the program's injection is the user's",
          verdict == Verdict::Known && ledger.userTick() == 1006,
          "verdict " + std::to_string(int(verdict)) + ", user " + std::to_string(ledger.userTick()));
}

// The system removes the watch's hooks (they timed out): the user's input
// still counts, from the system's own last-input time, and the watch
// installs its hooks again, after which the program's own keys are its own
// again. A key the program replays for the user (a tag of its own) is the
// user's.
void userInputWithoutItsHooks()
{
    core::forgetUserInputHooks();
    std::uint32_t before = 0;
    check("the user's last input is known without the hooks", core::lastUserInputTick(before));
    Sleep(30);
    INPUT other[2];
    std::memset(other, 0, sizeof(other));
    other[0].type = INPUT_KEYBOARD;
    other[0].ki.wVk = VK_F9;
    other[1] = other[0];
    other[1].ki.dwFlags = KEYEVENTF_KEYUP;
    check("another program's keys inserted without the hooks", SendInput(2, other, sizeof(INPUT)) == 2);
    check("another program's keys are the user's without the hooks", waitUntil([&] {
              std::uint32_t tick = 0;
              return core::lastUserInputTick(tick) && tick != before;
          }));
    // Once the watch has noticed and installed its hooks again, the
    // program's own keys leave the user's last input where it was.
    check("the hooks are back: the program's own keys are its own", waitUntil([&] {
              std::uint32_t start = 0, after = 0;
              Sleep(30);
              if (!core::lastUserInputTick(start) || core::sendInput(chord(0, VK_F8)).inserted != 2)
                  return false;
              pumpMessages();
              return core::lastUserInputTick(after) && after == start;
          }, 8000));
    std::uint32_t start = 0;
    core::lastUserInputTick(start);
    Sleep(30);
    std::vector<core::InputEvent> replay = chord(0, VK_F8);
    for (core::InputEvent &e : replay)
        e.key.extraInfo = 0x54565248;
    sendAll(replay, "a replayed key inserted");
    check("a key replayed for the user is the user's", waitUntil([&] {
              std::uint32_t tick = 0;
              return core::lastUserInputTick(tick) && tick != start;
          }));
}

void winEvents()
{
    using Event = std::pair<DWORD, core::Handle>;
    std::vector<Event> events;
    const core::Handle hook = core::setWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_HIDE, GetCurrentProcessId(), 0,
                                                    WINEVENT_OUTOFCONTEXT,
                                                    [&](std::uint32_t event, core::Handle window, std::int32_t idObject,
                                                        std::int32_t) {
                                                        if (idObject == OBJID_WINDOW)
                                                            events.push_back({event, window});
                                                    });
    check("WinEvent hook installed", hook != 0);
    HWND shown = CreateWindowExW(0, L"TivraWineProbe", L"shown", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    check("create event delivered out of context",
          waitUntil([&] { return contains(events, Event(EVENT_OBJECT_CREATE, H(shown))); }));
    // Wine raises EVENT_OBJECT_CREATE and EVENT_OBJECT_FOCUS but not SHOW, HIDE
    // or EVENT_SYSTEM_FOREGROUND, which Windows raises for ShowWindow and
    // activation. Those are raised by hand: the hook's range and the delivery
    // are the core's part either way.
    ShowWindow(shown, SW_SHOWNOACTIVATE);
    NotifyWinEvent(EVENT_OBJECT_SHOW, shown, OBJID_WINDOW, CHILDID_SELF);
    check("show event delivered", waitUntil([&] { return contains(events, Event(EVENT_OBJECT_SHOW, H(shown))); }));
    NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, shown, OBJID_WINDOW, CHILDID_SELF);
    NotifyWinEvent(EVENT_OBJECT_HIDE, shown, OBJID_WINDOW, CHILDID_SELF);
    check("hide event delivered", waitUntil([&] { return contains(events, Event(EVENT_OBJECT_HIDE, H(shown))); }));
    check("events outside the range are not delivered", !contains(events, Event(EVENT_OBJECT_LOCATIONCHANGE, H(shown))));
    check("unhook", core::unhookWinEvent(hook) && !core::unhookWinEvent(0));
    events.clear();
    NotifyWinEvent(EVENT_OBJECT_SHOW, shown, OBJID_WINDOW, CHILDID_SELF);
    // A marker posted after the event is handled after it would have been.
    PostMessageW(g_chat.host, WM_APP + 9, 0, 0);
    waitUntil([] { return contains(g_hostMessages, UINT(WM_APP + 9)); });
    check("no event after unhook", events.empty());

    // The timed hook hands on the event's own time, in GetTickCount's base.
    std::vector<std::pair<core::Handle, std::uint32_t>> fronts;
    const core::Handle timed = core::setTimedWinEventHook(
        EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, 0, 0, WINEVENT_OUTOFCONTEXT,
        [&](std::uint32_t, core::Handle window, std::int32_t, std::int32_t, std::uint32_t eventTime) {
            fronts.push_back({window, eventTime});
        });
    check("timed WinEvent hook installed", timed != 0);
    const DWORD before = GetTickCount();
    NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, shown, OBJID_WINDOW, CHILDID_SELF);
    check("foreground event delivered with its time", waitUntil([&] {
              for (const auto &[window, time] : fronts)
                  if (window == H(shown))
                      return static_cast<std::int32_t>(time - before) >= 0
                          && static_cast<std::int32_t>(GetTickCount() - time) >= 0;
              return false;
          }));
    check("timed unhook", core::unhookWinEvent(timed));
    DestroyWindow(shown);
}

void shellHook()
{
    std::vector<std::pair<int, core::Handle>> calls;
    const core::ShellStart start = core::startShellHook(L"TivraWineShellHookWnd", [&](int code, core::Handle window) {
        calls.push_back({code, window});
    });
    if (start.ok) {
        check("shell hook window is message-only", core::getAncestor(start.messageWindow, GA_PARENT) != 0
                                                       && !contains(core::topLevelWindows(), start.messageWindow));
        const UINT shellMessage = RegisterWindowMessageW(L"SHELLHOOK");
        SendMessageW(W(start.messageWindow), shellMessage, 0x8006, static_cast<LPARAM>(H(g_chat.host)));
        check("a SHELLHOOK message calls back with code and window",
              calls.size() == 1 && calls[0].first == 0x8006 && calls[0].second == H(g_chat.host));
        core::stopShellHook();
        check("stop destroys the window", !core::isWindow(start.messageWindow));
    } else {
        // Wine implements RegisterShellHookWindow as a stub that fails: the
        // core reports the failure and leaves no window behind. On Windows the
        // registration succeeds.
        note("RegisterShellHookWindow failed under Wine, error " + std::to_string(start.error));
        check("a failed shell hook start leaves no window", start.messageWindow == 0 && start.error != 0);
    }
    const core::ShellStart again = core::startShellHook(L"TivraWineShellHookWnd", [](int, core::Handle) {});
    check("a second start tolerates the registered class", again.error != ERROR_CLASS_ALREADY_EXISTS);
    core::stopShellHook();
}

void fileDrop()
{
    HWND host = g_chat.host;
    const std::wstring path = L"C:\\报价\\客户 名单 2024.txt";
    const std::vector<std::uint8_t> bytes = core::dropFilesBytes({path});
    std::uint32_t pFiles = 0, fWide = 0;
    std::memcpy(&pFiles, bytes.data(), 4);
    std::memcpy(&fWide, bytes.data() + 16, 4);
    check("DROPFILES: 24 + 2n bytes, names at 20, wide",
          bytes.size() == 24 + 2 * path.size() && pFiles == 20 && fWide == 1
              && std::memcmp(bytes.data() + 20, path.data(), path.size() * 2) == 0
              && bytes[bytes.size() - 1] == 0 && bytes[bytes.size() - 4] == 0);

    const core::ClipWrite written = core::writeFileDrop(H(host), path);
    check("write the file drop", written.ok(), "stage " + std::to_string(static_cast<int>(written.failedAt)));
    check("CF_HDROP available", core::hasFileDrop());
    check("the CF_HDROP block is the DROPFILES bytes", startsWithThenZeros(clipboardBytes(CF_HDROP), bytes));
    std::wstring read;
    UINT count = 0;
    if (OpenClipboard(nullptr)) {
        if (HDROP drop = static_cast<HDROP>(GetClipboardData(CF_HDROP))) {
            count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            wchar_t name[MAX_PATH];
            if (DragQueryFileW(drop, 0, name, MAX_PATH))
                read = name;
        }
        CloseClipboard();
    }
    check("DragQueryFileW reads the Chinese name back", count == 1 && read == path, shown(read));

    core::ClipBlock two;
    two.format = CF_HDROP;
    two.bytes = core::dropFilesBytes({L"C:\\a.txt", L"D:\\文件\\b.png"});
    core::writeClipboard(H(host), {two});
    std::wstring second;
    if (OpenClipboard(nullptr)) {
        if (HDROP drop = static_cast<HDROP>(GetClipboardData(CF_HDROP))) {
            count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            wchar_t name[MAX_PATH];
            if (DragQueryFileW(drop, 1, name, MAX_PATH))
                second = name;
        }
        CloseClipboard();
    }
    check("two names in one drop", count == 2 && second == L"D:\\文件\\b.png", shown(second));
}

// What another program put on the clipboard, kept from a thread of its
// own: the text once, the HTML, one picture (PNG, not the DIB beside it); no
// format the system made from them, no marker of the history.
void keepingTheClipboard()
{
    HWND host = g_chat.host;
    core::ClipBlock text;
    text.format = CF_UNICODETEXT;
    text.bytes = core::unicodeTextBytes(L"另一个程序 text");
    core::ClipBlock html;
    html.formatName = L"HTML Format";
    const std::string envelope = core::cfHtmlEnvelope("<b>x</b>");
    html.bytes.assign(envelope.begin(), envelope.end());
    core::ClipBlock png;
    png.formatName = L"PNG";
    png.bytes = {0x89, 'P', 'N', 'G', 1, 2, 3, 4};
    core::ClipBlock dib;
    dib.format = CF_DIB;
    dib.bytes = core::dibBytes(1, 1, {0xFF102030u});
    check("keeping: the other program's content is written", core::writeClipboard(H(host), {text, html, png, dib}).ok());
    core::ClipRead read;
    std::thread([&read] { read = core::readClipboard(1 << 20); }).join();
    std::string kept;
    bool same = read.opened && !read.tooLarge;
    for (const core::ClipBlock &block : read.blocks) {
        kept += (block.formatName.empty() ? std::to_string(block.format) : wineharness::utf8(block.formatName)) + ";";
        for (const core::ClipBlock *written : {&text, &html, &png}) {
            if (written->format == block.format || (!written->formatName.empty() && written->formatName == block.formatName))
                same = same && startsWithThenZeros(block.bytes, written->bytes);
        }
    }
    check("keeping: the text, the HTML and the PNG, from another thread",
          kept.find("13;") != std::string::npos && kept.find("HTML Format;") != std::string::npos
              && kept.find("PNG;") != std::string::npos && read.blocks.size() == 3,
          kept);
    check("keeping: each block byte for byte", same);
    std::thread([&read] { read = core::readClipboard(8); }).join();
    check("keeping: more than the bound is refused whole", read.opened && read.tooLarge && read.blocks.empty());
}

void imagesOnTheClipboard()
{
    HWND host = g_chat.host;
    const std::vector<std::uint32_t> pixels{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF123456u};
    core::ClipBlock dib;
    dib.format = CF_DIB;
    dib.bytes = core::dibBytes(2, 2, pixels);
    check("CF_DIB bytes: header and rows", dib.bytes.size() == 40 + 16);
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    core::ClipBlock pngBlock;
    pngBlock.formatName = L"PNG";
    pngBlock.bytes = png;
    const core::ClipWrite written = core::writeClipboard(H(host), {dib, pngBlock});
    check("write CF_DIB and PNG", written.ok(), "stage " + std::to_string(static_cast<int>(written.failedAt)));

    const core::RawPng direct = core::readRegisteredPng(H(host), false);
    check("read the registered PNG format", direct.opened && startsWithThenZeros(direct.bytes, png),
          std::to_string(direct.bytes.size()) + " bytes");
    const core::RawPng byName = core::readRegisteredPng(0, true);
    check("find PNG by enumerating the format names", byName.opened && startsWithThenZeros(byName.bytes, png));

    const std::vector<std::uint8_t> readDib = clipboardBytes(CF_DIB);
    check("CF_DIB reads back", startsWithThenZeros(readDib, dib.bytes));
    COLORREF topLeft = CLR_INVALID, bottomRight = CLR_INVALID;
    if (OpenClipboard(nullptr)) {
        if (HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP))) {
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, bitmap);
            topLeft = GetPixel(dc, 0, 0);
            bottomRight = GetPixel(dc, 1, 1);
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        CloseClipboard();
    }
    check("the system's CF_BITMAP from our DIB keeps the rows top-down",
          topLeft == RGB(0xFF, 0, 0) && bottomRight == RGB(0x12, 0x34, 0x56), hex(topLeft) + " " + hex(bottomRight));

    core::ClipBlock onlyText;
    onlyText.format = CF_UNICODETEXT;
    onlyText.bytes = core::unicodeTextBytes(L"x");
    core::writeClipboard(H(host), {onlyText});
    const core::RawPng absent = core::readRegisteredPng(H(host), true);
    check("no PNG on the clipboard: opened, no bytes", absent.opened && absent.bytes.empty());
    check("the drop format is gone with the new write", !core::hasFileDrop());
}

void busyClipboard()
{
    HWND host = g_chat.host;
    check("probe an idle clipboard", core::probeClipboard() == 0);
    // Another thread holds the clipboard open: every stage that needs it fails
    // at Open, with the system's error.
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        HWND own = createProbe(L"holder", 0, 0, 100, 100);
        OpenClipboard(own);
        SetEvent(opened);
        WaitForSingleObject(release, INFINITE);
        CloseClipboard();
        DestroyWindow(own);
    });
    WaitForSingleObject(opened, INFINITE);
    const std::uint32_t probe = core::probeClipboard();
    check("probe a held clipboard: busy with an error", probe != 0, std::to_string(probe));
    const core::ClipWrite drop = core::writeFileDrop(H(host), L"C:\\x.txt");
    check("file drop on a held clipboard fails at Open", drop.failedAt == core::ClipStage::Open && drop.error != 0,
          "stage " + std::to_string(static_cast<int>(drop.failedAt)) + " error " + std::to_string(drop.error));
    const core::RawPng png = core::readRegisteredPng(H(host), false);
    check("PNG read on a held clipboard: not opened, with the error", !png.opened && png.openError != 0);
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);
    check("probe after release", core::probeClipboard() == 0);
}

std::vector<std::uint8_t> mediumBytes(STGMEDIUM &medium)
{
    std::vector<std::uint8_t> bytes;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        const SIZE_T size = GlobalSize(medium.hGlobal);
        if (const void *p = GlobalLock(medium.hGlobal)) {
            bytes.assign(static_cast<const std::uint8_t *>(p), static_cast<const std::uint8_t *>(p) + size);
            GlobalUnlock(medium.hGlobal);
        }
    }
    ReleaseStgMedium(&medium);
    return bytes;
}

// A script's text, and a picture's block: a PNG signature and three bytes
// from first on.
core::ClipBlock textBlock(const std::wstring &text)
{
    core::ClipBlock block;
    block.format = CF_UNICODETEXT;
    block.bytes = core::unicodeTextBytes(text);
    return block;
}
core::ClipBlock pngBlock(std::uint8_t first)
{
    core::ClipBlock block;
    block.formatName = L"PNG";
    block.bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, first, std::uint8_t(first + 1), std::uint8_t(first + 2)};
    return block;
}

// OleGetClipboard and IDataObject::GetData of one format as a memory block,
// as an OLE reader takes a paste: the HRESULT, and the bytes when it got them.
HRESULT oleRead(UINT format, std::vector<std::uint8_t> &bytes)
{
    IDataObject *data = nullptr;
    HRESULT got = OleGetClipboard(&data);
    if (FAILED(got) || !data)
        return FAILED(got) ? got : E_POINTER;
    FORMATETC etc{CLIPFORMAT(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    got = data->GetData(&etc, &medium);
    if (SUCCEEDED(got))
        bytes = mediumBytes(medium);
    data->Release();
    return got;
}

// The reader program: this test started again as another process that
// reads the clipboard as a chat program or a clipboard monitor does, by
// "ole" (OleGetClipboard and IDataObject::GetData), "window" (OpenClipboard
// with a window of its own and GetClipboardData) or "plain" (the same with
// no window), the format "text" or "png"; or as a chat input pastes, into
// an "edit" control or a "richedit" (whose paste takes the text through OLE
// under Wine). Exit code 0 when it got the data.
int readerProgram(const std::string &how, const std::string &what)
{
    const UINT format = what == "png" ? RegisterClipboardFormatW(L"PNG") : UINT(CF_UNICODETEXT);
    SIZE_T got = 0;
    if (how == "edit" || how == "richedit") {
        const HRESULT ole = OleInitialize(nullptr);
        if (how == "richedit" && !LoadLibraryW(L"riched20.dll"))
            return 2;
        HWND input = CreateWindowExW(0, how == "edit" ? L"EDIT" : RICHEDIT_CLASSW, L"", WS_POPUP | ES_MULTILINE, 0, 0,
                                     200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!input)
            return 2;
        SendMessageW(input, WM_PASTE, 0, 0);
        got = SIZE_T(GetWindowTextLengthW(input));
        DestroyWindow(input);
        if (SUCCEEDED(ole))
            OleUninitialize();
    } else if (how == "ole") {
        if (FAILED(OleInitialize(nullptr)))
            return 2;
        std::vector<std::uint8_t> bytes;
        oleRead(format, bytes);
        got = bytes.size();
        OleUninitialize();
    } else {
        HWND own = how == "window" ? CreateWindowExW(0, L"STATIC", L"reader", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                                     GetModuleHandleW(nullptr), nullptr)
                                   : nullptr;
        if (!OpenClipboard(own))
            return 2;
        if (HANDLE data = GetClipboardData(format))
            got = GlobalSize(data);
        CloseClipboard();
        if (own)
            DestroyWindow(own);
    }
    return got ? 0 : 3;
}

struct ReaderRun
{
    DWORD pid = 0;
    bool ended = false;
    DWORD exitCode = 1;
};
// Runs the reader program (arguments: how and what) while this thread
// answers the clipboard's calls.
ReaderRun runReader(const std::wstring &arguments)
{
    ReaderRun run;
    wchar_t self[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, self, MAX_PATH))
        return run;
    std::wstring command = L"\"" + std::wstring(self) + L"\" --read " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return run;
    run.pid = process.dwProcessId;
    run.ended = waitUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
    if (!run.ended)
        TerminateProcess(process.hProcess, 9);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

// A format offered without its data, as Qt's clipboard offers everything the
// program writes: another thread's read makes the owner render it, and the
// watch hears of it once the data went out; the owner's own read through the
// core renders as well but is nobody else's.
void renderRequests()
{
    HWND host = g_chat.host;
    int heard = 0;
    std::vector<std::uint32_t> readers;
    check("the render watch is set", core::watchRenderRequests([&](std::uint32_t reader) {
              ++heard;
              readers.push_back(reader);
          }));
    const UINT png = RegisterClipboardFormatW(L"PNG");
    if (OpenClipboard(host)) {
        EmptyClipboard();
        SetClipboardData(CF_UNICODETEXT, nullptr);
        SetClipboardData(png, nullptr);
        CloseClipboard();
    }
    check("text and PNG offered without data", IsClipboardFormatAvailable(CF_UNICODETEXT) && IsClipboardFormatAvailable(png));
    pumpMessages();
    const int before = g_rendered;
    const int heardBefore = heard;
    const core::RawPng own = core::readRegisteredPng(H(host), false);
    check("the owner's own read is rendered", own.opened && !own.bytes.empty() && g_rendered == before + 1);
    pumpMessages();
    check("the owner's own read is not heard", heard == heardBefore, std::to_string(heard - heardBefore));

    std::atomic<bool> read{false};
    std::vector<std::uint8_t> bytes;
    std::thread reader([&] {
        bytes = clipboardBytes(CF_UNICODETEXT);
        read = true;
    });
    check("another thread's read is answered", waitUntil([&] { return read.load(); }));
    reader.join();
    check("with the rendered text", startsWithThenZeros(bytes, core::unicodeTextBytes(L"稍后给出的内容")));
    check("and heard once", heard == heardBefore + 1, std::to_string(heard - heardBefore));
    check("a reader on another thread is not named", readers.size() == 1 && readers[0] == 0);

    // Another program's read names it by the window it opened the
    // clipboard with.
    if (OpenClipboard(host)) {
        EmptyClipboard();
        SetClipboardData(png, nullptr);
        CloseClipboard();
    }
    const ReaderRun named = runReader(L"window png");
    pumpMessages();
    check("another program's read through its window is answered", named.ended && named.exitCode == 0,
          std::to_string(named.exitCode));
    check("and heard once, named by its process",
          heard == heardBefore + 2 && readers.size() == 2 && readers[1] == named.pid && named.pid != 0,
          std::to_string(heard - heardBefore) + " heard, reader " + std::to_string(readers.back()) + " of "
              + std::to_string(named.pid));
    core::unwatchRenderRequests();
}

// Runs body on a thread of its own with OLE initialised, as another
// program's reader, while this thread answers its calls.
bool onOleThread(const std::function<void()> &body)
{
    std::atomic<bool> done{false};
    std::thread reader([&] {
        const HRESULT initialised = OleInitialize(nullptr);
        body();
        if (SUCCEEDED(initialised))
            OleUninitialize();
        done = true;
    });
    const bool answered = waitUntil([&] { return done.load(); });
    reader.join();
    return answered;
}

// The program's own data object on the clipboard: a reader that takes the
// content through OLE is heard, and so is a plain GetClipboardData reader
// (once: the render watch leaves it to the object); a reader that only looks
// at what is offered, or takes just the formats that mark the write, is not.
// At the end the flush leaves the content behind without a read; content
// another program replaced is not flushed back.
void ownDataObject()
{
    const HRESULT ole = OleInitialize(nullptr);
    check("OLE on the probe's thread", SUCCEEDED(ole), hex(std::uint32_t(ole)));
    int rendered = 0;
    check("the render watch is set", core::watchRenderRequests([&](std::uint32_t) { ++rendered; }));
    std::vector<std::uint32_t> heard;
    const UINT png = RegisterClipboardFormatW(L"PNG");
    const UINT marker = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
    const core::ClipBlock text = textBlock(L"您好，请看截图");
    const core::ClipBlock picture = pngBlock(1);
    const core::ClipWrite placed = core::placeOwnData({text, picture}, [&](std::uint32_t f, std::uint32_t) { heard.push_back(f); });
    check("the own data object is placed", placed.ok() && core::ownDataOnClipboard(), hex(placed.error));
    check("it offers the text, the PNG and the own-write marks",
          IsClipboardFormatAvailable(CF_UNICODETEXT) && IsClipboardFormatAvailable(png)
              && IsClipboardFormatAvailable(marker));
    pumpMessages();
    check("placing it is no read", heard.empty() && rendered == 0);

    // A reader that enumerates, asks, and takes only the monitor mark.
    std::vector<UINT> enumerated;
    HRESULT asked = E_FAIL;
    std::vector<std::uint8_t> mark;
    check("the looker is answered", onOleThread([&] {
              IDataObject *data = nullptr;
              if (FAILED(OleGetClipboard(&data)) || !data)
                  return;
              IEnumFORMATETC *formats = nullptr;
              if (SUCCEEDED(data->EnumFormatEtc(DATADIR_GET, &formats)) && formats) {
                  FORMATETC f;
                  while (formats->Next(1, &f, nullptr) == S_OK)
                      enumerated.push_back(f.cfFormat);
                  formats->Release();
              }
              FORMATETC query{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
              asked = data->QueryGetData(&query);
              FORMATETC markFormat{CLIPFORMAT(marker), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
              STGMEDIUM medium{};
              if (SUCCEEDED(data->GetData(&markFormat, &medium)))
                  mark = mediumBytes(medium);
              data->Release();
              if (OpenClipboard(nullptr)) {
                  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
                      (void)f;
                  CloseClipboard();
              }
          }));
    check("the looker sees the text and the PNG offered through OLE",
          contains(enumerated, UINT(CF_UNICODETEXT)) && contains(enumerated, png) && asked == S_OK,
          std::to_string(enumerated.size()) + " formats, query " + hex(std::uint32_t(asked)));
    check("the looker got the monitor mark", mark.size() >= 4);
    pumpMessages();
    check("looking at the formats and the marks is no read", heard.empty() && rendered == 0,
          std::to_string(heard.size()) + " heard, " + std::to_string(rendered) + " rendered");

    // A reader through OleGetClipboard and IDataObject::GetData.
    std::vector<std::uint8_t> oleText;
    HRESULT got = E_FAIL;
    check("the OLE reader is answered", onOleThread([&] { got = oleRead(CF_UNICODETEXT, oleText); }));
    check("the OLE reader got the text", SUCCEEDED(got) && startsWithThenZeros(oleText, text.bytes), hex(std::uint32_t(got)));
    pumpMessages();
    check("the OLE reader is heard once, as the text",
          heard.size() == 1 && heard[0] == CF_UNICODETEXT && rendered == 0,
          std::to_string(heard.size()) + " heard, " + std::to_string(rendered) + " rendered");

    // A plain reader of the PNG: OLE renders it through the object.
    std::vector<std::uint8_t> plainPng;
    std::atomic<bool> plainDone{false};
    std::thread plain([&] {
        plainPng = clipboardBytes(png);
        plainDone = true;
    });
    check("the plain reader is answered", waitUntil([&] { return plainDone.load(); }));
    plain.join();
    check("the plain reader got the PNG", startsWithThenZeros(plainPng, picture.bytes));
    pumpMessages();
    check("the plain reader is heard once, as the PNG", heard.size() == 2 && heard[1] == png && rendered == 0,
          std::to_string(heard.size()) + " heard, " + std::to_string(rendered) + " rendered");

    // GetDataHere into the reader's own block counts the same.
    std::vector<std::uint8_t> hereText;
    HRESULT gotHere = E_FAIL;
    check("the OLE reader into its own block is answered", onOleThread([&] {
              IDataObject *data = nullptr;
              if (FAILED(OleGetClipboard(&data)) || !data)
                  return;
              FORMATETC format{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
              STGMEDIUM medium{};
              medium.tymed = TYMED_HGLOBAL;
              medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 256);
              gotHere = data->GetDataHere(&format, &medium);
              hereText = mediumBytes(medium);
              data->Release();
          }));
    check("GetDataHere fills the reader's block with the text", SUCCEEDED(gotHere) && startsWithThenZeros(hereText, text.bytes),
          hex(std::uint32_t(gotHere)));
    pumpMessages();
    check("and is heard once, as the text", heard.size() == 3 && heard[2] == CF_UNICODETEXT && rendered == 0,
          std::to_string(heard.size()) + " heard, " + std::to_string(rendered) + " rendered");

    // At the end: flushed, with nothing heard, and the text stays.
    const std::size_t heardBefore = heard.size();
    const std::uint32_t flushed = core::releaseOwnData();
    pumpMessages();
    check("the flush succeeds and is no read", flushed == 0 && heard.size() == heardBefore && rendered == 0,
          hex(flushed) + ", " + std::to_string(heard.size() - heardBefore) + " heard");
    check("the content stays after the flush", !core::ownDataOnClipboard()
                                                   && startsWithThenZeros(clipboardBytes(CF_UNICODETEXT), text.bytes));

    // The owner's own read through the core renders on this thread: nobody
    // else's. Then replaced by another program's write: not the program's
    // any more, and not flushed back over it.
    int heardLater = 0;
    check("placed again", core::placeOwnData({text, picture}, [&](std::uint32_t, std::uint32_t) { ++heardLater; }).ok());
    const core::RawPng own = core::readRegisteredPng(H(g_chat.host), false);
    pumpMessages();
    check("the owner's own read gets the PNG and is not heard",
          startsWithThenZeros(own.bytes, picture.bytes) && heardLater == 0 && rendered == 0,
          std::to_string(heardLater) + " heard, " + std::to_string(rendered) + " rendered");
    core::ClipBlock other;
    other.format = CF_UNICODETEXT;
    other.bytes = core::unicodeTextBytes(L"别人的内容");
    check("another write replaces it", core::writeClipboard(H(g_chat.host), {other}).ok() && !core::ownDataOnClipboard());
    check("the release leaves the other content", core::releaseOwnData() == 0
                                                      && startsWithThenZeros(clipboardBytes(CF_UNICODETEXT), other.bytes)
                                                      && heardLater == 0);
    core::unwatchRenderRequests();
    if (SUCCEEDED(ole))
        OleUninitialize();
}

// Who read the program's own data object: a chat program in another process
// that takes the paste through OLE, or plainly with a window of its own
// (named by its process) or without one (not named). The program's own
// reads, on the thread that placed it (as the application's clipboard reads
// back what it wrote) and through the core on another thread, are nobody's.
void ownDataReaders()
{
    const HRESULT ole = OleInitialize(nullptr);
    const UINT png = RegisterClipboardFormatW(L"PNG");
    const core::ClipBlock text = textBlock(L"请看截图");
    const core::ClipBlock picture = pngBlock(4);
    struct Heard
    {
        std::uint32_t format, reader;
    };
    std::vector<Heard> heard;
    // A format a plain reader got is the system's copy from then on: each
    // case places the content anew.
    auto place = [&] {
        heard.clear();
        return core::placeOwnData({text, picture},
                                  [&](std::uint32_t format, std::uint32_t reader) { heard.push_back({format, reader}); })
            .ok();
    };
    auto said = [&] {
        std::string out = std::to_string(heard.size()) + " heard:";
        for (const Heard &h : heard)
            out += " " + std::to_string(h.format) + " by " + std::to_string(h.reader);
        return out;
    };

    check("placed for the program's own reads", place());
    std::vector<std::uint8_t> ownText;
    oleRead(CF_UNICODETEXT, ownText);
    const std::vector<std::uint8_t> ownPng = clipboardBytes(png);
    pumpMessages();
    check("the program's own reads on this thread get the content", startsWithThenZeros(ownText, text.bytes)
                                                                     && startsWithThenZeros(ownPng, picture.bytes));
    check("and are not heard", heard.empty(), said());
    check("placed for a read through the core", place());
    std::atomic<bool> kept{false};
    core::ClipRead read;
    std::thread keeper([&] {
        read = core::readClipboard(1 << 20);
        kept = true;
    });
    check("the core's read on another thread is answered", waitUntil([&] { return kept.load(); }));
    keeper.join();
    pumpMessages();
    check("and is not heard", read.opened && !read.blocks.empty() && heard.empty(), said());

    // Another program's reads, each heard once as the format it took, never
    // as this program; named where it opened the clipboard with a window.
    enum class Named { Yes, No, WhereTheSystemCan };
    const struct
    {
        const wchar_t *arguments;
        const char *reader;
        UINT format;
        Named named;
    } readers[] = {{L"ole text", "an OLE reader", CF_UNICODETEXT, Named::WhereTheSystemCan},
                   {L"window png", "a plain reader with a window", png, Named::Yes},
                   {L"plain text", "a plain reader without a window", CF_UNICODETEXT, Named::No},
                   {L"edit text", "an edit control's paste", CF_UNICODETEXT, Named::Yes},
                   {L"richedit text", "a RichEdit's paste", CF_UNICODETEXT, Named::WhereTheSystemCan}};
    for (const auto &r : readers) {
        const std::string who = r.reader;
        check((who + ": placed").c_str(), place());
        const ReaderRun run = runReader(r.arguments);
        pumpMessages();
        check((who + " in another program gets the data").c_str(), run.ended && run.exitCode == 0 && run.pid != 0,
              std::to_string(run.exitCode));
        const bool once = heard.size() == 1 && heard[0].format == r.format && heard[0].reader != GetCurrentProcessId();
        const std::uint32_t by = once ? heard[0].reader : 0;
        check((who + " is heard once, as its format, named as said").c_str(),
              once
                  && (r.named == Named::Yes  ? by == run.pid
                      : r.named == Named::No ? by == 0
                                             : by == 0 || by == run.pid),
              said() + " (reader " + std::to_string(run.pid) + ")");
        if (once && r.named == Named::WhereTheSystemCan && by == 0)
            note(who + " is not named (Wine's OLE opens the clipboard without a window)");
    }

    core::releaseOwnData();
    if (SUCCEEDED(ole))
        OleUninitialize();
}

void capture()
{
    HWND painted = CreateWindowExW(0, L"TivraWinePainted", L"painted", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 300,
                                   260, 180, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(painted);
    pumpMessages();
    core::Rect window;
    core::windowRect(H(painted), window);
    const core::CaptureResult shot = core::captureWindow(H(painted));
    check("capture succeeds with the window's size", shot.ok() && shot.width == window.right - window.left
                                                         && shot.height == window.bottom - window.top,
          std::to_string(shot.width) + "x" + std::to_string(shot.height) + " error " + std::to_string(shot.error));
    if (shot.ok()) {
        RECT client;
        GetClientRect(painted, &client);
        POINT centre{client.right / 2, client.bottom / 2};
        ClientToScreen(painted, &centre);
        const int x = centre.x - window.left, y = centre.y - window.top;
        const std::uint32_t pixel = shot.pixels[static_cast<std::size_t>(y) * shot.width + x];
        const std::uint32_t expected = 0xFF000000u | (GetRValue(PaintColour) << 16) | (GetGValue(PaintColour) << 8)
            | GetBValue(PaintColour);
        check("the captured client centre has the painted colour, opaque", pixel == expected, hex(pixel));
        POINT corner{client.right - 1, client.bottom - 1};
        ClientToScreen(painted, &corner);
        const std::uint32_t last = shot.pixels[static_cast<std::size_t>(corner.y - window.top) * shot.width
                                               + (corner.x - window.left)];
        check("rows are top-down: the client's last pixel too", last == expected, hex(last));
    }
    check("PrintWindow served", !shot.printWindowFailed);
    DestroyWindow(painted);
    const core::CaptureResult gone = core::captureWindow(H(painted));
    check("capture of a destroyed window fails with an error", !gone.ok() && gone.error != 0,
          std::to_string(gone.error));
    check("capture of no window fails", !core::captureWindow(0).ok());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--read")
        return readerProgram(argv[2], argv[3]);
    registerClasses();
    g_chat.host = createProbe(L"探针 probe 窗口", 100, 100, 520, 320);
    RECT client;
    GetClientRect(g_chat.host, &client);
    g_chat.edit = CreateWindowExW(0, L"EDIT", L"",
                                  WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 0, 0,
                                  client.right, client.bottom, g_chat.host, nullptr, GetModuleHandleW(nullptr), nullptr);
    g_chat.editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(g_chat.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(chatEditProc)));
    if (!check("probe window and edit control created", g_chat.host && g_chat.edit))
        return finish();
    pumpMessages();

    windowQueries();
    processAndInstance();
    deleteOnClose();
    foregroundAndFocus();
    cursorAndKeys();
    clipboardText();
    pasteAndKeys();
    mouseClicks();
    richEditPaste();
    hotkeys();
    hookLoop();
    userInput();
    userInputLedger();
    userInputWithoutItsHooks();
    winEvents();
    shellHook();
    fileDrop();
    imagesOnTheClipboard();
    keepingTheClipboard();
    busyClipboard();
    renderRequests();
    ownDataObject();
    ownDataReaders();
    capture();
    sorvathPlatform();

    DestroyWindow(g_chat.host);
    return finish();
}
