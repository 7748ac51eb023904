#pragma once

// Fault switches of the fake desktop. Each is armed "for the next n times"
// (FaultWhen::times(n)), "from virtual time t on" (FaultWhen::from(t)), both,
// or for good (FaultWhen::always()), with an error number and, where the
// fault needs one, a value:
//
//   fake.setFault(Fault::SendInputPartial, err::AccessDenied, /*inserted*/ 1, FaultWhen::times(1));
//   fake.setFault(Fault::ActivationRefused, 0, 0, FaultWhen::times(2));

#include <QtGlobal>

#include <limits>

namespace tivra::platform::testing {

enum class Fault {
    SendInputPartial,         // SendInput inserts only `value` records and fails with `error`
    ActivationRefused,        // SetForegroundWindow refused (before the activation policy)
    AttachRefused,            // AttachThreadInput answers false
    ClipboardBusy,            // the native clipboard cannot be opened (probe, CF_HDROP write, PNG read)
    ClipboardAllocFails,      // GlobalAlloc of the CF_HDROP block fails
    ClipboardLockFails,       // GlobalLock of the CF_HDROP block fails
    ClipboardSetDataFails,    // SetClipboardData(CF_HDROP) fails
    FileDropReadBackFalse,    // IsClipboardFormatAvailable(CF_HDROP) answers false
    ClipboardTakenAfterWrite, // another program writes the clipboard right after ours
    ClipboardNotKept,         // what another program holds on the clipboard cannot be kept (its owner does not answer)
    HotkeyRefused,            // RegisterHotKey fails with `error` (default 1409)
    KeyboardHookFails,        // the low-level keyboard hook cannot be installed
    MouseHookFails,           // the low-level mouse hook cannot be installed
    WinEventHookFails,        // SetWinEventHook answers 0
    ShellHookFails,           // the shell hook window cannot be made
    CaptureFails,             // the capture answers a null image with `error`
    CaptureNeedsBitBlt,       // PrintWindow fails and the BitBlt path serves
    GuiThreadInfoUnreadable,  // GetGUIThreadInfo fails
    LastInputTickFails,       // GetLastInputInfo fails
    ScreenMetricsZero,        // the screen reports 0 x 0
    CursorPosFails,           // GetCursorPos fails
    PostMessageFails,         // PostMessage answers false
    DropRefused,              // the window under a file drop refuses it
    DragDataFails,            // no drag data object can be made
    LogonTaskNotStarting,     // the log-on task tool does not start
    LogonTaskFails,           // the log-on task tool exits with `value` (default 1)
    ManagerSilent,            // the window manager does not answer WinEvents::awaitManager
};

struct FaultWhen
{
    int times = -1;  // < 0: no count
    qint64 fromMs = std::numeric_limits<qint64>::min();

    static FaultWhen always() { return {}; }
    static FaultWhen once() { return {1, std::numeric_limits<qint64>::min()}; }
    static FaultWhen next(int n) { return {n, std::numeric_limits<qint64>::min()}; }
    static FaultWhen from(qint64 ms, int n = -1) { return {n, ms}; }
};

struct FaultState
{
    bool armed = false;
    quint32 error = 0;
    int value = 0;
    FaultWhen when;
    int hits = 0;  // how often it struck
};

} // namespace tivra::platform::testing
