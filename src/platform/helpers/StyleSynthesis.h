#pragma once

// Win32 window styles synthesised from what an X11 window declares about
// itself. The window detectors reason in WS_* / WS_EX_* bits; on X11 the same
// facts live in the map state, WM_STATE, the EWMH type and state lists, the
// Motif hints, WM_NORMAL_HINTS and WM_HINTS. This is a pure function of those
// facts, so it is tested without a display.

#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace tivra::platform::styles {

// The first _NET_WM_WINDOW_TYPE the window lists that we know, or None.
enum class WindowType {
    None,
    Normal,
    Dialog,
    Utility,
    Toolbar,
    Menu,
    DropdownMenu,
    PopupMenu,
    Tooltip,
    Notification,
    Splash,
    Combo,
    Dnd,
    Dock,
    Desktop,
};

// _MOTIF_WM_HINTS bits (flags, functions, decorations).
namespace motif {
constexpr std::uint32_t HintsFunctions = 1u << 0, HintsDecorations = 1u << 1;
constexpr std::uint32_t FuncAll = 1u << 0, FuncResize = 1u << 1, FuncMove = 1u << 2, FuncMinimize = 1u << 3,
                        FuncMaximize = 1u << 4, FuncClose = 1u << 5;
constexpr std::uint32_t DecorAll = 1u << 0, DecorBorder = 1u << 1, DecorResizeH = 1u << 2, DecorTitle = 1u << 3,
                        DecorMenu = 1u << 4, DecorMinimize = 1u << 5, DecorMaximize = 1u << 6;
} // namespace motif

struct WindowFacts
{
    bool topLevel = true;           // false: a child window inside a client
    bool viewable = false;          // map state Viewable
    bool overrideRedirect = false;
    bool iconicState = false;       // WM_STATE IconicState
    WindowType type = WindowType::None;
    bool transientFor = false;      // WM_TRANSIENT_FOR set (no type: a dialog, per EWMH)
    // _NET_WM_STATE
    bool stateHidden = false;
    bool stateMaximizedVert = false;
    bool stateMaximizedHorz = false;
    bool stateAbove = false;
    bool stateSkipTaskbar = false;
    // _MOTIF_WM_HINTS, when present
    bool hasMotif = false;
    std::uint32_t motifFlags = 0;
    std::uint32_t motifFunctions = 0;
    std::uint32_t motifDecorations = 0;
    // WM_NORMAL_HINTS: a window whose minimum and maximum sizes are equal is not resizable
    bool hasMinSize = false;
    bool hasMaxSize = false;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    // WM_HINTS input field, when the InputHint flag is set
    std::optional<bool> acceptsInput;
};

struct Styles
{
    quint32 style = 0;
    quint32 exStyle = 0;
};

Styles synthesize(const WindowFacts &facts);

// Whether a Motif function (FuncResize, FuncMinimize, ...) is allowed, honouring FuncAll's
// "everything except the listed ones" meaning. Without function hints everything is.
bool motifAllows(const WindowFacts &facts, std::uint32_t function);

} // namespace tivra::platform::styles
