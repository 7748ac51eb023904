// Compile-time proof that the portable constant and error tables match the
// Windows SDK. The values are captured before windows.h is included, since
// the SDK defines most of these names as macros. The Windows 11 DWM values
// (DWMWA_WINDOW_CORNER_PREFERENCE 33, DWMWA_CAPTION_COLOR 35, DWMWCP_ROUND 2)
// are missing from the cross compiler's older SDK headers and are not listed.

#include "platform/Errors.h"
#include "platform/Win32Constants.h"

#define TIVRA_W32_CONSTANTS(X)                                                                                     \
    X(VK_BACK) X(VK_TAB) X(VK_RETURN) X(VK_SHIFT) X(VK_CONTROL) X(VK_MENU) X(VK_PAUSE) X(VK_CAPITAL) X(VK_ESCAPE) \
    X(VK_SPACE) X(VK_PRIOR) X(VK_NEXT) X(VK_END) X(VK_HOME) X(VK_LEFT) X(VK_UP) X(VK_RIGHT) X(VK_DOWN)           \
    X(VK_SNAPSHOT) X(VK_INSERT) X(VK_DELETE) X(VK_LWIN) X(VK_RWIN) X(VK_F1) X(VK_F12) X(VK_NUMLOCK) X(VK_SCROLL)  \
    X(VK_LSHIFT) X(VK_RSHIFT) X(VK_LCONTROL) X(VK_RCONTROL) X(VK_LMENU) X(VK_RMENU)                               \
    X(MOD_ALT) X(MOD_CONTROL) X(MOD_SHIFT) X(MOD_WIN) X(MOD_NOREPEAT)                                             \
    X(SW_HIDE) X(SW_SHOWNORMAL) X(SW_SHOWMINIMIZED) X(SW_SHOWMAXIMIZED) X(SW_SHOWNOACTIVATE) X(SW_SHOW)           \
    X(SW_MINIMIZE) X(SW_RESTORE)                                                                                   \
    X(SWP_NOSIZE) X(SWP_NOMOVE) X(SWP_NOZORDER) X(SWP_NOACTIVATE) X(SWP_FRAMECHANGED) X(SWP_SHOWWINDOW)           \
    X(SWP_HIDEWINDOW) X(SWP_NOOWNERZORDER) X(SWP_NOSENDCHANGING)                                                  \
    X(WS_POPUP) X(WS_CHILD) X(WS_MINIMIZE) X(WS_VISIBLE) X(WS_DISABLED) X(WS_CLIPSIBLINGS) X(WS_CLIPCHILDREN)    \
    X(WS_MAXIMIZE) X(WS_CAPTION) X(WS_BORDER) X(WS_DLGFRAME) X(WS_THICKFRAME) X(WS_MINIMIZEBOX) X(WS_MAXIMIZEBOX) \
    X(WS_EX_TOPMOST) X(WS_EX_TOOLWINDOW) X(WS_EX_NOACTIVATE) X(GWL_STYLE) X(GWL_EXSTYLE)                          \
    X(GA_PARENT) X(GA_ROOT) X(GA_ROOTOWNER) X(GW_HWNDNEXT) X(GW_OWNER) X(GW_CHILD)                                \
    X(EVENT_SYSTEM_FOREGROUND) X(EVENT_SYSTEM_MINIMIZESTART) X(EVENT_SYSTEM_MINIMIZEEND) X(EVENT_OBJECT_DESTROY)  \
    X(EVENT_OBJECT_SHOW) X(EVENT_OBJECT_HIDE) X(EVENT_OBJECT_LOCATIONCHANGE) X(EVENT_OBJECT_CLOAKED)              \
    X(EVENT_OBJECT_UNCLOAKED) X(WINEVENT_OUTOFCONTEXT) X(WINEVENT_SKIPOWNPROCESS) X(OBJID_WINDOW) X(OBJID_CLIENT) \
    X(CHILDID_SELF) X(INPUT_MOUSE) X(INPUT_KEYBOARD) X(KEYEVENTF_EXTENDEDKEY) X(KEYEVENTF_KEYUP)                  \
    X(KEYEVENTF_UNICODE) X(KEYEVENTF_SCANCODE) X(MOUSEEVENTF_MOVE) X(MOUSEEVENTF_LEFTDOWN) X(MOUSEEVENTF_LEFTUP)  \
    X(MOUSEEVENTF_RIGHTDOWN) X(MOUSEEVENTF_RIGHTUP) X(MOUSEEVENTF_MIDDLEDOWN) X(MOUSEEVENTF_MIDDLEUP)              \
    X(MOUSEEVENTF_WHEEL) X(MOUSEEVENTF_VIRTUALDESK) X(MOUSEEVENTF_ABSOLUTE) X(MAPVK_VK_TO_VSC)                    \
    X(WM_CLOSE) X(WM_QUERYENDSESSION) X(WM_ENDSESSION) X(WM_MOUSEACTIVATE) X(WM_NCHITTEST) X(WM_NCLBUTTONDOWN)    \
    X(WM_KEYDOWN) X(WM_KEYUP) X(WM_SYSKEYDOWN) X(WM_SYSKEYUP) X(WM_TIMER) X(WM_MOUSEMOVE) X(WM_LBUTTONDOWN)      \
    X(WM_LBUTTONUP) X(WM_RBUTTONDOWN) X(WM_RBUTTONUP) X(WM_MBUTTONDOWN) X(WM_ENTERSIZEMOVE) X(WM_EXITSIZEMOVE)   \
    X(WM_MBUTTONUP) X(WM_MOUSEWHEEL) X(WM_XBUTTONDOWN) X(WM_MOUSEHWHEEL)                                          \
    X(WM_HOTKEY) X(WM_USER) X(WM_APP) X(MK_LBUTTON) X(MA_ACTIVATE) X(MA_NOACTIVATE) X(HTCLIENT) X(HTCAPTION)      \
    X(HTLEFT) X(CWP_ALL) X(CWP_SKIPINVISIBLE) X(CWP_SKIPDISABLED) X(GUI_INMENUMODE) X(GUI_SYSTEMMENUMODE)         \
    X(GUI_POPUPMENUMODE) X(DWMWA_TRANSITIONS_FORCEDISABLED) X(DWMWA_EXTENDED_FRAME_BOUNDS) X(DWMWA_CLOAKED)        \
    X(HSHELL_FLASH) X(DROPEFFECT_NONE)                                                                              \
    X(DROPEFFECT_COPY) X(DROPEFFECT_MOVE) X(DROPEFFECT_LINK) X(CF_HDROP) X(SM_CXSCREEN) X(SM_CYSCREEN)            \
    X(SM_XVIRTUALSCREEN) X(SM_YVIRTUALSCREEN) X(SM_CXVIRTUALSCREEN) X(SM_CYVIRTUALSCREEN) X(ASFW_ANY)              \
    X(SMTO_BLOCK) X(SMTO_ABORTIFHUNG)

#define TIVRA_CAPTURE(name) constexpr long long captured_##name = static_cast<long long>(tivra::platform::w32::name);
TIVRA_W32_CONSTANTS(TIVRA_CAPTURE)

namespace captured_err = tivra::platform::err;

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>
#include <dwmapi.h>
#include <oleidl.h>
#include <shellapi.h>

#define TIVRA_CHECK(name) static_assert(captured_##name == static_cast<long long>(name), #name);
TIVRA_W32_CONSTANTS(TIVRA_CHECK)

static_assert(captured_err::FileNotFound == ERROR_FILE_NOT_FOUND, "FileNotFound");
static_assert(captured_err::AccessDenied == ERROR_ACCESS_DENIED, "AccessDenied");
static_assert(captured_err::InvalidHandle == ERROR_INVALID_HANDLE, "InvalidHandle");
static_assert(captured_err::GenFailure == ERROR_GEN_FAILURE, "GenFailure");
static_assert(captured_err::NotSupported == ERROR_NOT_SUPPORTED, "NotSupported");
static_assert(captured_err::InvalidParameter == ERROR_INVALID_PARAMETER, "InvalidParameter");
static_assert(captured_err::CallNotImplemented == ERROR_CALL_NOT_IMPLEMENTED, "CallNotImplemented");
static_assert(captured_err::InsufficientBuffer == ERROR_INSUFFICIENT_BUFFER, "InsufficientBuffer");
static_assert(captured_err::AlreadyExists == ERROR_ALREADY_EXISTS, "AlreadyExists");
static_assert(captured_err::InvalidWindowHandle == ERROR_INVALID_WINDOW_HANDLE, "InvalidWindowHandle");
static_assert(captured_err::HotkeyAlreadyRegistered == ERROR_HOTKEY_ALREADY_REGISTERED, "HotkeyAlreadyRegistered");
static_assert(captured_err::ClassAlreadyExists == ERROR_CLASS_ALREADY_EXISTS, "ClassAlreadyExists");
static_assert(captured_err::ClipboardNotOpen == ERROR_CLIPBOARD_NOT_OPEN, "ClipboardNotOpen");
static_assert(captured_err::Timeout == ERROR_TIMEOUT, "Timeout");
static_assert(captured_err::RpcChangedMode == static_cast<std::uint32_t>(RPC_E_CHANGED_MODE), "RpcChangedMode");
