// Synthetic input, global hotkeys, the low-level hook loop, WinEvents and the
// shell hook window.

#include "platform/win32/core/Win32Sdk.h"
#include "platform/win32/core/UserInputLedger.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <bitset>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace tivra::platform::win32core {

using detail::handle;
using detail::hwnd;
using detail::lastErrorOr;

// ---- synthetic input

namespace {
// A record with a tag of its own replays input for someone else (the hook
// loop replays keys of the user's that it held back): it keeps its tag and
// stays the user's. Only the program's mark makes input the program's.
std::uintptr_t markOf(std::uintptr_t extraInfo)
{
    return extraInfo ? extraInfo : OwnInputMark;
}

bool isOwnMark(std::uintptr_t extraInfo)
{
    return extraInfo == OwnInputMark;
}

std::uint32_t noteInjecting(const std::vector<InputEvent> &batch);
void noteInjected(std::uint32_t events);
} // namespace

SendResult sendInput(const std::vector<InputEvent> &batch)
{
    SendResult result;
    if (batch.empty())
        return result;
    std::vector<INPUT> records(batch.size());
    std::memset(records.data(), 0, records.size() * sizeof(INPUT));
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const InputEvent &in = batch[i];
        INPUT &out = records[i];
        if (in.type == InputEvent::Keyboard) {
            out.type = INPUT_KEYBOARD;
            out.ki.wVk = in.key.vk;
            out.ki.wScan = in.key.scan;
            out.ki.dwFlags = in.key.flags;
            out.ki.time = in.key.time;
            out.ki.dwExtraInfo = static_cast<ULONG_PTR>(markOf(in.key.extraInfo));
        } else {
            out.type = INPUT_MOUSE;
            out.mi.dx = in.mouse.dx;
            out.mi.dy = in.mouse.dy;
            out.mi.mouseData = in.mouse.mouseData;
            out.mi.dwFlags = in.mouse.flags;
            out.mi.time = in.mouse.time;
            out.mi.dwExtraInfo = static_cast<ULONG_PTR>(markOf(in.mouse.extraInfo));
        }
    }
    const std::uint32_t own = noteInjecting(batch);
    SetLastError(0);
    result.inserted = SendInput(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT));
    if (result.inserted < records.size())
        result.error = GetLastError();
    noteInjected(own);
    return result;
}

SendResult sendInputInto(const std::vector<Handle> &roots, const std::vector<InputEvent> &batch)
{
    HWND receiver = nullptr;
    GUITHREADINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    if (GetGUIThreadInfo(0, &info) && info.hwndFocus)
        receiver = info.hwndFocus;
    else
        receiver = GetForegroundWindow();
    const HWND root = receiver ? GetAncestor(receiver, GA_ROOT) : nullptr;
    bool reaches = false;
    for (const Handle candidate : roots)
        reaches = reaches || (root && hwnd(candidate) == root);
    if (!reaches) {
        SendResult refused;
        refused.error = ERROR_INVALID_WINDOW_HANDLE;
        return refused;
    }
    return sendInput(batch);
}

std::int16_t asyncKeyState(std::uint32_t vk)
{
    return GetAsyncKeyState(static_cast<int>(vk));
}

std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t mapType)
{
    return MapVirtualKeyW(code, mapType);
}

bool cursorPos(Point &point)
{
    POINT p;
    if (!GetCursorPos(&p))
        return false;
    point = {p.x, p.y};
    return true;
}

bool setCursorPos(Point point)
{
    return SetCursorPos(point.x, point.y) != FALSE;
}

int showCursor(bool show)
{
    return ShowCursor(show ? TRUE : FALSE);
}

bool postMessage(Handle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    return window && PostMessageW(hwnd(window), message, wParam, lParam);
}

// ---- the user's input

namespace {
constexpr UINT kReinstallMessage = WM_APP + 0x52;  // to the watch thread: install the hooks again
constexpr UINT kForgetMessage = WM_APP + 0x53;     // to the watch thread: drop them, as the system does
constexpr UINT kCheckPeriodMs = 250;

std::atomic<bool> g_userWatch{false};
std::atomic<DWORD> g_watchThread{0};
std::once_flag g_userWatchOnce;
std::mutex g_ledgerLock;
std::condition_variable g_hookCalled;
UserInputLedger *g_ledger = nullptr;  // under g_ledgerLock; kept for the process once the watch started
std::mutex g_userEnterLock;
bool g_userEntered = false;
std::uint32_t g_userEnterTick = 0;
// The user's last press of a key or a mouse button (the wheel too), under g_userEnterLock.
bool g_userPressed = false;
std::uint32_t g_userPressTick = 0;

// The runs of the user's presses into one window, oldest first, under g_userEnterLock.
std::vector<UserPress> g_userPressWindows;

void noteUserPress(std::uint32_t time, HWND window, PressKind kind)
{
    const HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    DWORD process = 0;
    if (root || window)
        GetWindowThreadProcessId(root ? root : window, &process);
    std::lock_guard<std::mutex> locker(g_userEnterLock);
    g_userPressed = true;
    g_userPressTick = time;
    const Handle went = handle(root ? root : window);
    if (g_userPressWindows.empty() || g_userPressWindows.back().window != went
        || g_userPressWindows.back().process != process || g_userPressWindows.back().kind != kind)
        g_userPressWindows.push_back({time, went, process, kind});
    if (g_userPressWindows.size() > std::size_t(kUserPressRunsKept))
        g_userPressWindows.erase(g_userPressWindows.begin());
}
HWND g_userEnterFront = nullptr;
std::uint32_t g_userEnterModifiers = 0;

bool isOwnInput(bool injected, ULONG_PTR extraInfo)
{
    return injected && isOwnMark(static_cast<std::uintptr_t>(extraInfo));
}

// How long the system waits for a low-level hook before it passes the event
// on (and, after a few such waits, removes the hook), with a margin.
std::uint32_t hookTimeoutMs()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD timeout = 300;  // the system's default when the value is not set
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LowLevelHooksTimeout", RRF_RT_REG_DWORD,
                     nullptr, &value, &size)
            == ERROR_SUCCESS
        && value > 0)
        timeout = value;
    if (timeout > 5000)
        timeout = 5000;
    return static_cast<std::uint32_t>(timeout) + 100;
}

// Every call of a hook procedure of the program's (the watch's and the hook
// loop's, which may hold a key back before the watch sees it).
void noteHookCall(bool injected, ULONG_PTR extraInfo, DWORD time)
{
    {
        std::lock_guard<std::mutex> locker(g_ledgerLock);
        if (g_ledger)
            g_ledger->hookCalled(GetTickCount(), time, isOwnInput(injected, extraInfo));
    }
    g_hookCalled.notify_all();
}

// The program's own events of a batch it is about to inject (a replay of
// the user's keys is theirs), told to the ledger: how many.
std::uint32_t noteInjecting(const std::vector<InputEvent> &batch)
{
    std::uint32_t events = 0;
    for (const InputEvent &in : batch) {
        const std::uintptr_t extraInfo = in.type == InputEvent::Keyboard ? in.key.extraInfo : in.mouse.extraInfo;
        if (!isOwnMark(markOf(extraInfo)))
            continue;  // a replay: the user's
        if (in.type == InputEvent::Keyboard) {
            ++events;
            continue;
        }
        // A mouse record reports each of its actions to the hook.
        std::uint32_t actions = 0;
        for (std::uint32_t bit = 0x0001; bit <= 0x1000; bit <<= 1) {
            if (bit != MOUSEEVENTF_ABSOLUTE && (in.mouse.flags & bit))
                ++actions;
        }
        events += actions ? actions : 1;
    }
    std::lock_guard<std::mutex> locker(g_ledgerLock);
    if (g_ledger && events)
        g_ledger->injecting(GetTickCount(), events);
    return events;
}

// The system's last input time (GetLastInputInfo), when it answers.
bool systemLastInput(DWORD &time)
{
    LASTINPUTINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    if (!GetLastInputInfo(&info))
        return false;
    time = info.dwTime;
    return true;
}

// The injection of the program's own events has returned: the system's last
// input as it stands now is its stamp of them.
void noteInjected(std::uint32_t events)
{
    if (!events)
        return;
    DWORD stamp = 0;
    std::lock_guard<std::mutex> locker(g_ledgerLock);
    if (g_ledger && systemLastInput(stamp))
        g_ledger->injected(stamp);
}

// The ledger's verdict on the system's last input now, under the lock.
UserInputLedger::Verdict settleNow()
{
    DWORD lastInput = 0;
    if (!g_ledger || !systemLastInput(lastInput))
        return UserInputLedger::Verdict::Known;
    return g_ledger->settle(lastInput, GetTickCount());
}

LRESULT CALLBACK userKeyboardProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const auto *k = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
        const bool injected = (k->flags & LLKHF_INJECTED) != 0;
        noteHookCall(injected, k->dwExtraInfo, k->time);
        if (!isOwnInput(injected, k->dwExtraInfo) && k->vkCode < 256) {
            // A key held down repeats its press: only its first one is new.
            static std::bitset<256> down;  // the hook thread's own
            const bool press = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN;
            if (press && !down.test(k->vkCode)) {
                // The desktop's switching keys: Alt (the hook says whether
                // it is held) and the Windows keys, alone or held.
                const bool switching = (k->flags & LLKHF_ALTDOWN) != 0 || k->vkCode == VK_LMENU
                    || k->vkCode == VK_RMENU || k->vkCode == VK_MENU || k->vkCode == VK_LWIN
                    || k->vkCode == VK_RWIN || down.test(VK_LWIN) || down.test(VK_RWIN);
                noteUserPress(k->time, GetForegroundWindow(), switching ? PressKind::SwitchKey : PressKind::Key);
            }
            down.set(k->vkCode, press);
        }
        // Enter (the keypad's too: the same virtual key) pressed by the user.
        if ((wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN) && k->vkCode == VK_RETURN
            && !isOwnInput(injected, k->dwExtraInfo)) {
            const HWND front = GetForegroundWindow();
            // The modifiers as they stand before this key.
            const auto held = [](int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; };
            const std::uint32_t modifiers = (held(VK_SHIFT) ? 1u : 0u) | (held(VK_CONTROL) ? 2u : 0u)
                | (held(VK_MENU) ? 4u : 0u);
            std::lock_guard<std::mutex> locker(g_userEnterLock);
            g_userEnterModifiers = modifiers;
            g_userEntered = true;
            g_userEnterTick = k->time;
            g_userEnterFront = front;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK userMouseProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const auto *m = reinterpret_cast<const MSLLHOOKSTRUCT *>(lParam);
        const bool injected = (m->flags & LLMHF_INJECTED) != 0;
        noteHookCall(injected, m->dwExtraInfo, m->time);
        const bool press = wParam == WM_LBUTTONDOWN || wParam == WM_RBUTTONDOWN || wParam == WM_MBUTTONDOWN
            || wParam == WM_XBUTTONDOWN || wParam == WM_MOUSEWHEEL || wParam == WM_MOUSEHWHEEL;
        if (press && !isOwnInput(injected, m->dwExtraInfo))
            noteUserPress(m->time, ChildWindowFromPointEx(GetDesktopWindow(), m->pt,
                                                          CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT),
                          wParam == WM_RBUTTONDOWN || wParam == WM_MBUTTONDOWN ? PressKind::TextButton
                                                                               : PressKind::Button);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct WatchHooks
{
    HHOOK keyboard = nullptr;
    HHOOK mouse = nullptr;

    void remove()
    {
        if (keyboard)
            UnhookWindowsHookEx(keyboard);
        if (mouse)
            UnhookWindowsHookEx(mouse);
        keyboard = mouse = nullptr;
    }

    bool install()
    {
        remove();
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&userKeyboardProc), &module);
        keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, userKeyboardProc, module, 0);
        mouse = SetWindowsHookExW(WH_MOUSE_LL, userMouseProc, module, 0);
        return keyboard && mouse;
    }
};

struct WatchStart
{
    HANDLE ready = nullptr;
    bool ok = false;
};

DWORD WINAPI userInputWatch(LPVOID param)
{
    auto *start = static_cast<WatchStart *>(param);
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // creates the thread's queue
    WatchHooks hooks;
    start->ok = hooks.install();
    const bool ok = start->ok;
    if (ok)
        g_watchThread.store(GetCurrentThreadId());
    SetEvent(start->ready);  // start is gone from here on
    if (ok) {
        // A look at what the system saw now and then: hooks the system
        // removed are noticed without anyone asking.
        const UINT_PTR timer = SetTimer(nullptr, 0, kCheckPeriodMs, nullptr);
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (!msg.hwnd && msg.message == kForgetMessage) {
                hooks.remove();
                continue;
            }
            bool reinstall = !msg.hwnd && msg.message == kReinstallMessage;
            if (!msg.hwnd && msg.message == WM_TIMER && msg.wParam == timer) {
                std::lock_guard<std::mutex> locker(g_ledgerLock);
                reinstall = settleNow() == UserInputLedger::Verdict::HooksLost;
            }
            if (reinstall) {
                hooks.install();
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        KillTimer(nullptr, timer);
    }
    hooks.remove();
    return 0;
}
} // namespace

bool startUserInputWatch()
{
    std::call_once(g_userWatchOnce, [] {
        {
            std::lock_guard<std::mutex> locker(g_ledgerLock);
            g_ledger = new UserInputLedger(hookTimeoutMs());
            const DWORD now = GetTickCount();
            DWORD lastInput = now;
            systemLastInput(lastInput);
            g_ledger->begin(lastInput, now);
        }
        WatchStart start;
        start.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!start.ready)
            return;
        HANDLE thread = CreateThread(nullptr, 0, userInputWatch, &start, 0, nullptr);
        if (thread) {
            WaitForSingleObject(start.ready, INFINITE);
            CloseHandle(thread);
            g_userWatch.store(start.ok);
        }
        CloseHandle(start.ready);
    });
    return g_userWatch.load();
}

bool lastUserInputTick(std::uint32_t &tick)
{
    if (!g_userWatch.load())
        return false;
    std::unique_lock<std::mutex> locker(g_ledgerLock);
    // Input an injection of the program's may be is known once the hooks
    // report it, or once they should have (then it is the user's, and the
    // hooks are installed again); the wait is bounded by the hooks' timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * g_ledger->timeoutMs());
    UserInputLedger::Verdict verdict = settleNow();
    while (verdict == UserInputLedger::Verdict::Pending && std::chrono::steady_clock::now() < deadline) {
        g_hookCalled.wait_for(locker, std::chrono::milliseconds(10));
        verdict = settleNow();
    }
    if (verdict == UserInputLedger::Verdict::HooksLost)
        PostThreadMessageW(g_watchThread.load(), kReinstallMessage, 0, 0);
    tick = g_ledger->userTick();
    return true;
}

void forgetUserInputHooks()
{
    if (const DWORD thread = g_watchThread.load())
        PostThreadMessageW(thread, kForgetMessage, 0, 0);
}

bool lastUserPress(std::uint32_t &tick)
{
    if (!g_userWatch.load())
        return false;
    std::uint32_t settled = 0;
    lastUserInputTick(settled);  // the hooks have reported what the system saw so far
    std::lock_guard<std::mutex> locker(g_userEnterLock);
    if (!g_userPressed)
        return false;
    tick = g_userPressTick;
    return true;
}

std::vector<UserPress> userPressWindows()
{
    if (!g_userWatch.load())
        return {};
    std::uint32_t settled = 0;
    lastUserInputTick(settled);  // the hooks have reported what the system saw so far
    std::lock_guard<std::mutex> locker(g_userEnterLock);
    return g_userPressWindows;
}

bool lastUserEnter(std::uint32_t &tick, Handle &front, std::uint32_t &modifiers)
{
    if (!g_userWatch.load())
        return false;
    std::lock_guard<std::mutex> locker(g_userEnterLock);
    if (!g_userEntered)
        return false;
    tick = g_userEnterTick;
    front = handle(g_userEnterFront);
    modifiers = g_userEnterModifiers;
    return true;
}

// ---- global hotkeys

std::uint32_t registerHotKey(Handle owner, int id, std::uint32_t modifiers, std::uint32_t vk)
{
    if (RegisterHotKey(hwnd(owner), id, modifiers, vk))
        return 0;
    return lastErrorOr(ERROR_GEN_FAILURE);
}

bool unregisterHotKey(Handle owner, int id)
{
    return UnregisterHotKey(hwnd(owner), id) != FALSE;
}

bool hotkeyId(const void *msg, int &id)
{
    const MSG *native = static_cast<const MSG *>(msg);
    if (!native || native->message != WM_HOTKEY)
        return false;
    id = static_cast<int>(native->wParam);
    return true;
}

bool hotkeyTime(const void *msg, std::uint32_t &time)
{
    const MSG *native = static_cast<const MSG *>(msg);
    if (!native || native->message != WM_HOTKEY)
        return false;
    time = static_cast<std::uint32_t>(native->time);
    return true;
}

// ---- the low-level hook loop

namespace {
// One loop per process. The thread id is published once the loop's queue
// exists, so wake and quit from other threads always reach a queue; the hook
// handles, the timer and the sink are touched on the loop thread only.
std::atomic<DWORD> g_loopThread{0};
std::atomic<bool> g_quitRequested{false};
HookLoopSink *g_sink = nullptr;
HHOOK g_keyboardHook = nullptr;
HHOOK g_mouseHook = nullptr;
UINT_PTR g_loopTimer = 0;

bool onLoopThread()
{
    const DWORD loop = g_loopThread.load();
    return loop != 0 && loop == GetCurrentThreadId();
}

LRESULT CALLBACK keyboardProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && g_sink) {
        const auto *k = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
        // Before the verdict: a key held back here never reaches the watch.
        noteHookCall((k->flags & LLKHF_INJECTED) != 0, k->dwExtraInfo, k->time);
        KeyHookEvent event;
        event.message = static_cast<std::uint32_t>(wParam);
        event.vk = k->vkCode;
        event.scan = k->scanCode;
        event.flags = k->flags;
        event.time = k->time;
        event.extraInfo = static_cast<std::uintptr_t>(k->dwExtraInfo);
        if (g_sink->keyboard(event))
            return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK mouseProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && g_sink) {
        const auto *m = reinterpret_cast<const MSLLHOOKSTRUCT *>(lParam);
        noteHookCall((m->flags & LLMHF_INJECTED) != 0, m->dwExtraInfo, m->time);
        MouseHookEvent event;
        event.message = static_cast<std::uint32_t>(wParam);
        event.pt = {m->pt.x, m->pt.y};
        event.flags = m->flags;
        event.time = m->time;
        event.extraInfo = static_cast<std::uintptr_t>(m->dwExtraInfo);
        g_sink->mouse(event);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK foregroundProc(HWINEVENTHOOK, DWORD event, HWND window, LONG, LONG, DWORD, DWORD)
{
    if (event == EVENT_SYSTEM_FOREGROUND && g_sink)
        g_sink->foreground(handle(window));
}

// The module that holds the hook procedures (the program, or a DLL it was
// linked into).
HMODULE hookModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&keyboardProc), &module);
    return module;
}

std::uint32_t setHook(HHOOK &hook, int kind, HOOKPROC proc, bool installed)
{
    if (!onLoopThread())
        return ERROR_INVALID_THREAD_ID;
    if (!installed) {
        if (hook && !UnhookWindowsHookEx(hook))
            return lastErrorOr(ERROR_GEN_FAILURE);
        hook = nullptr;
        return 0;
    }
    if (hook)
        return 0;
    hook = SetWindowsHookExW(kind, proc, hookModule(), 0);
    return hook ? 0 : lastErrorOr(ERROR_GEN_FAILURE);
}
} // namespace

void runHookLoop(HookLoopSink &sink)
{
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // creates the thread's queue
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    DWORD idle = 0;
    if (!g_loopThread.compare_exchange_strong(idle, GetCurrentThreadId()))
        return;  // another loop runs
    g_sink = &sink;
    const HWINEVENTHOOK foregroundHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                                         foregroundProc, 0, 0, WINEVENT_OUTOFCONTEXT);
    if (!g_quitRequested.load()) {
        sink.started();
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (!msg.hwnd && msg.message == HookWakeMessage) {
                sink.wake();
                continue;
            }
            if (!msg.hwnd && msg.message == WM_TIMER && g_loopTimer && msg.wParam == g_loopTimer) {
                sink.timer();
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (g_loopTimer) {
        KillTimer(nullptr, g_loopTimer);
        g_loopTimer = 0;
    }
    if (foregroundHook)
        UnhookWinEvent(foregroundHook);
    setHook(g_keyboardHook, WH_KEYBOARD_LL, keyboardProc, false);
    setHook(g_mouseHook, WH_MOUSE_LL, mouseProc, false);
    g_sink = nullptr;
    g_quitRequested.store(false);
    g_loopThread.store(0);
}

bool wakeHookLoop()
{
    const DWORD loop = g_loopThread.load();
    return loop && PostThreadMessageW(loop, HookWakeMessage, 0, 0);
}

void quitHookLoop()
{
    // The flag first: a loop that publishes its thread after this read sees it.
    g_quitRequested.store(true);
    if (const DWORD loop = g_loopThread.load())
        PostThreadMessageW(loop, WM_QUIT, 0, 0);
}

std::uint32_t setKeyboardHook(bool installed)
{
    return setHook(g_keyboardHook, WH_KEYBOARD_LL, keyboardProc, installed);
}

std::uint32_t setMouseHook(bool installed)
{
    return setHook(g_mouseHook, WH_MOUSE_LL, mouseProc, installed);
}

void setLoopTimer(int intervalMs)
{
    if (!onLoopThread())
        return;
    if (intervalMs <= 0) {
        if (g_loopTimer)
            KillTimer(nullptr, g_loopTimer);
        g_loopTimer = 0;
        return;
    }
    // With no window, passing the running timer's id replaces it.
    g_loopTimer = SetTimer(nullptr, g_loopTimer, static_cast<UINT>(intervalMs), nullptr);
}

// ---- WinEvents

namespace {
std::mutex g_winEventMutex;
std::map<HWINEVENTHOOK, std::shared_ptr<TimedWinEventCallback>> g_winEventCallbacks;

void CALLBACK winEventTrampoline(HWINEVENTHOOK hook, DWORD event, HWND window, LONG idObject, LONG idChild, DWORD,
                                 DWORD eventTime)
{
    std::shared_ptr<TimedWinEventCallback> callback;
    {
        std::lock_guard<std::mutex> lock(g_winEventMutex);
        const auto it = g_winEventCallbacks.find(hook);
        if (it == g_winEventCallbacks.end())
            return;  // unhooked: an event still queued is dropped
        callback = it->second;
    }
    (*callback)(event, handle(window), idObject, idChild, eventTime);
}
} // namespace

Handle setTimedWinEventHook(std::uint32_t eventMin, std::uint32_t eventMax, std::uint32_t pid, std::uint32_t tid,
                            std::uint32_t flags, TimedWinEventCallback callback)
{
    if (!callback)
        return 0;
    // Out-of-context events are delivered by the installing thread's message
    // loop, never inside this call, so the entry is in place before the first.
    const HWINEVENTHOOK hook = SetWinEventHook(eventMin, eventMax, nullptr, winEventTrampoline, pid, tid, flags);
    if (!hook)
        return 0;
    std::lock_guard<std::mutex> lock(g_winEventMutex);
    g_winEventCallbacks[hook] = std::make_shared<TimedWinEventCallback>(std::move(callback));
    return reinterpret_cast<Handle>(hook);
}

Handle setWinEventHook(std::uint32_t eventMin, std::uint32_t eventMax, std::uint32_t pid, std::uint32_t tid,
                       std::uint32_t flags, WinEventCallback callback)
{
    if (!callback)
        return 0;
    return setTimedWinEventHook(eventMin, eventMax, pid, tid, flags,
                                [callback = std::move(callback)](std::uint32_t event, Handle window, std::int32_t idObject,
                                                                 std::int32_t idChild, std::uint32_t) {
                                    callback(event, window, idObject, idChild);
                                });
}

bool unhookWinEvent(Handle hook)
{
    if (!hook)
        return false;
    const auto native = reinterpret_cast<HWINEVENTHOOK>(hook);
    {
        std::lock_guard<std::mutex> lock(g_winEventMutex);
        g_winEventCallbacks.erase(native);
    }
    return UnhookWinEvent(native) != FALSE;
}

// ---- the shell hook window

namespace {
struct ShellHookState
{
    HWND window = nullptr;
    UINT shellMessage = 0;
    std::function<void(int, Handle)> callback;
};
ShellHookState *g_shellHook = nullptr;  // GUI thread only

LRESULT CALLBACK shellHookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *state = reinterpret_cast<ShellHookState *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state && state->shellMessage && message == state->shellMessage) {
        if (state->callback)
            state->callback(static_cast<int>(wParam), static_cast<Handle>(lParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
} // namespace

ShellStart startShellHook(const std::wstring &windowClass, std::function<void(int code, Handle window)> callback)
{
    ShellStart result;
    stopShellHook();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc;
    std::memset(&wc, 0, sizeof(wc));
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = shellHookProc;
    wc.hInstance = instance;
    wc.lpszClassName = windowClass.c_str();
    if (!RegisterClassExW(&wc)) {
        const DWORD error = GetLastError();
        if (error != ERROR_CLASS_ALREADY_EXISTS) {  // registered by an earlier start: fine
            result.error = error ? error : ERROR_GEN_FAILURE;
            return result;
        }
    }
    auto state = std::make_unique<ShellHookState>();
    state->callback = std::move(callback);
    state->window = CreateWindowExW(0, windowClass.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                                    nullptr);
    if (!state->window) {
        result.error = lastErrorOr(ERROR_GEN_FAILURE);
        return result;
    }
    SetWindowLongPtrW(state->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.get()));
    state->shellMessage = RegisterWindowMessageW(L"SHELLHOOK");
    SetLastError(0);
    if (!state->shellMessage || !RegisterShellHookWindow(state->window)) {
        result.error = lastErrorOr(ERROR_GEN_FAILURE);
        SetWindowLongPtrW(state->window, GWLP_USERDATA, 0);
        DestroyWindow(state->window);
        return result;
    }
    result.ok = true;
    result.messageWindow = handle(state->window);
    g_shellHook = state.release();
    return result;
}

void stopShellHook()
{
    if (!g_shellHook)
        return;
    DeregisterShellHookWindow(g_shellHook->window);
    SetWindowLongPtrW(g_shellHook->window, GWLP_USERDATA, 0);
    DestroyWindow(g_shellHook->window);
    delete g_shellHook;
    g_shellHook = nullptr;
}

} // namespace tivra::platform::win32core
