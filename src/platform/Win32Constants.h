#pragma once

// Values of the Win32 constants that the program's window, input and event
// code uses. Code outside the platform layer never includes windows.h; it uses
// these. The win32 backend static_asserts each one against windows.h, so
// this header stays free of Qt.

#include <cstdint>

namespace tivra::platform::w32 {

// Virtual keys
constexpr std::uint32_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                  VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                  VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                  VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
                  VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_F1 = 0x70, VK_F12 = 0x7B, VK_NUMLOCK = 0x90,
                  VK_SCROLL = 0x91, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2,
                  VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5;

// RegisterHotKey modifiers
constexpr std::uint32_t MOD_ALT = 0x0001, MOD_CONTROL = 0x0002, MOD_SHIFT = 0x0004, MOD_WIN = 0x0008,
                  MOD_NOREPEAT = 0x4000;

// ShowWindow commands
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
              SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_RESTORE = 9;

// SetWindowPos flags and insert-after handles (as WindowId casts of -1, -2)
constexpr std::uint32_t SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOACTIVATE = 0x0010,
                  SWP_FRAMECHANGED = 0x0020, SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080,
                  SWP_NOOWNERZORDER = 0x0200, SWP_NOSENDCHANGING = 0x0400;
constexpr std::intptr_t HWND_TOP = 0, HWND_BOTTOM = 1, HWND_TOPMOST = -1, HWND_NOTOPMOST = -2;

// Window styles
constexpr std::uint32_t WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u, WS_MINIMIZE = 0x20000000u,
                  WS_VISIBLE = 0x10000000u, WS_DISABLED = 0x08000000u, WS_CLIPSIBLINGS = 0x04000000u,
                  WS_CLIPCHILDREN = 0x02000000u, WS_MAXIMIZE = 0x01000000u, WS_CAPTION = 0x00C00000u,
                  WS_BORDER = 0x00800000u, WS_DLGFRAME = 0x00400000u, WS_THICKFRAME = 0x00040000u,
                  WS_MINIMIZEBOX = 0x00020000u, WS_MAXIMIZEBOX = 0x00010000u;
constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008u, WS_EX_TOOLWINDOW = 0x00000080u,
                  WS_EX_NOACTIVATE = 0x08000000u;
constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20;

// GetAncestor / GetWindow
constexpr std::uint32_t GA_PARENT = 1, GA_ROOT = 2, GA_ROOTOWNER = 3;
constexpr std::uint32_t GW_HWNDNEXT = 2, GW_OWNER = 4, GW_CHILD = 5;

// WinEvents
constexpr std::uint32_t EVENT_SYSTEM_FOREGROUND = 0x0003, EVENT_SYSTEM_MINIMIZESTART = 0x0016,
                  EVENT_SYSTEM_MINIMIZEEND = 0x0017, EVENT_OBJECT_DESTROY = 0x8001, EVENT_OBJECT_SHOW = 0x8002,
                  EVENT_OBJECT_HIDE = 0x8003, EVENT_OBJECT_LOCATIONCHANGE = 0x800B,
                  EVENT_OBJECT_CLOAKED = 0x8017, EVENT_OBJECT_UNCLOAKED = 0x8018;
constexpr std::uint32_t WINEVENT_OUTOFCONTEXT = 0x0000, WINEVENT_SKIPOWNPROCESS = 0x0002;
constexpr std::int32_t OBJID_WINDOW = 0, OBJID_CLIENT = -4, CHILDID_SELF = 0;

// SendInput
constexpr std::uint32_t INPUT_MOUSE = 0, INPUT_KEYBOARD = 1;
constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001, KEYEVENTF_KEYUP = 0x0002, KEYEVENTF_UNICODE = 0x0004,
                  KEYEVENTF_SCANCODE = 0x0008;
constexpr std::uint32_t MOUSEEVENTF_MOVE = 0x0001, MOUSEEVENTF_LEFTDOWN = 0x0002, MOUSEEVENTF_LEFTUP = 0x0004,
                  MOUSEEVENTF_RIGHTDOWN = 0x0008, MOUSEEVENTF_RIGHTUP = 0x0010, MOUSEEVENTF_MIDDLEDOWN = 0x0020,
                  MOUSEEVENTF_MIDDLEUP = 0x0040, MOUSEEVENTF_WHEEL = 0x0800,
                  MOUSEEVENTF_VIRTUALDESK = 0x4000, MOUSEEVENTF_ABSOLUTE = 0x8000;
constexpr std::uint32_t MAPVK_VK_TO_VSC = 0;

// Window messages
constexpr std::uint32_t WM_CLOSE = 0x0010, WM_QUERYENDSESSION = 0x0011, WM_ENDSESSION = 0x0016,
                  WM_MOUSEACTIVATE = 0x0021, WM_NCHITTEST = 0x0084, WM_NCLBUTTONDOWN = 0x00A1,
                  WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105,
                  WM_TIMER = 0x0113, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                  WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_MBUTTONDOWN = 0x0207,
                  WM_MBUTTONUP = 0x0208, WM_MOUSEWHEEL = 0x020A, WM_XBUTTONDOWN = 0x020B,
                  WM_MOUSEHWHEEL = 0x020E,
                  WM_ENTERSIZEMOVE = 0x0231, WM_EXITSIZEMOVE = 0x0232, WM_HOTKEY = 0x0312,
                  WM_USER = 0x0400, WM_APP = 0x8000;
constexpr std::uint32_t MK_LBUTTON = 0x0001;
constexpr int MA_ACTIVATE = 1, MA_NOACTIVATE = 3;
constexpr int HTCLIENT = 1, HTCAPTION = 2, HTLEFT = 10;

// ChildWindowFromPointEx
constexpr std::uint32_t CWP_ALL = 0x0000, CWP_SKIPINVISIBLE = 0x0001, CWP_SKIPDISABLED = 0x0002;

// GetGUIThreadInfo flags
constexpr std::uint32_t GUI_INMENUMODE = 0x0004, GUI_SYSTEMMENUMODE = 0x0008, GUI_POPUPMENUMODE = 0x0010;

// DWM attributes
constexpr int DWMWA_TRANSITIONS_FORCEDISABLED = 3, DWMWA_EXTENDED_FRAME_BOUNDS = 9, DWMWA_CLOAKED = 14,
              DWMWA_WINDOW_CORNER_PREFERENCE = 33, DWMWA_CAPTION_COLOR = 35;
constexpr int DWMWCP_ROUND = 2;

// Shell hook, drag and drop, clipboard
constexpr int HSHELL_FLASH = 0x8006;
constexpr std::uint32_t DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4;
constexpr std::uint32_t CF_HDROP = 15;

// System metrics
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_XVIRTUALSCREEN = 76, SM_YVIRTUALSCREEN = 77,
              SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79;

constexpr std::uint32_t ASFW_ANY = 0xFFFFFFFFu;

// SendMessageTimeout flags
constexpr std::uint32_t SMTO_BLOCK = 0x0001, SMTO_ABORTIFHUNG = 0x0002;

} // namespace tivra::platform::w32
