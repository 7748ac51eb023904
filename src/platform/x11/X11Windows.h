#pragma once

// Window queries over X11 (xcb), answered in Win32 terms.
//
// Top-level windows are client windows, never window-manager frames: each
// child of the root, top of the stacking order first, stands for itself when
// it has WM_STATE, is override-redirect, or no window manager runs; otherwise
// its descendant with WM_STATE (the frame's client) stands for it, and a root
// child without one (a withdrawn client) stands for itself. Unmapped clients
// stay in the list; InputOnly windows are skipped.
//
// Process: the X-Resource client id of the window's creator when it is a
// local client, else _NET_WM_PID (a client-written claim, so only a fallback).
// Thread: X11 has no window threads, so a window's thread id is its pid.
// Styles are synthesised from the window's hints (helpers/StyleSynthesis).
// Every query is thread-safe (xcb is; no state is shared beyond the atom
// cache) and answers false / empty / 0 for a null or vanished window.

#include "platform/Unsupported.h"
#include "platform/helpers/StyleSynthesis.h"
#include "platform/x11/X11Connection.h"

#include <QVector>

#include <optional>

namespace tivra::platform::x11 {

// Everything about one window that the queries read, fetched in one pipelined
// round of requests. Which parts are read is chosen by a mask.
struct WindowFacts
{
    enum Part : quint32 {
        Attributes = 1u << 0,  // always read
        Geometry = 1u << 1,    // size, position in the parent, root origin
        Tree = 1u << 2,        // parent
        Class = 1u << 3,
        Title = 1u << 4,
        Pid = 1u << 5,
        WmState = 1u << 6,
        NetState = 1u << 7,
        Type = 1u << 8,
        Hints = 1u << 9,       // Motif hints, WM_NORMAL_HINTS, WM_HINTS
        Transient = 1u << 10,
        Extents = 1u << 11,    // _NET_FRAME_EXTENTS
        Desktop = 1u << 12,    // _NET_WM_DESKTOP
        All = 0xFFFFFFFFu,
    };

    bool valid = false;
    xcb_window_t window = 0;
    // attributes
    quint8 mapState = 0;  // XCB_MAP_STATE_*
    bool overrideRedirect = false;
    bool inputOnly = false;
    // geometry
    int x = 0, y = 0, width = 0, height = 0, border = 0;
    int rootX = 0, rootY = 0;  // origin of the inside in root coordinates
    bool hasGeometry = false;
    // tree
    xcb_window_t parent = 0;
    // properties
    QByteArray wmClass;  // res_class
    QString title;
    quint32 pid = 0;
    std::optional<quint32> wmState;
    QVector<xcb_atom_t> netState;
    styles::WindowType type = styles::WindowType::None;
    bool hasType = false;
    xcb_window_t transientFor = 0;
    bool hasTransient = false;
    int extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
    std::optional<quint32> desktop;
    bool urgencyHint = false;  // WM_HINTS UrgencyHint (read with Hints)
    quint32 winGravity = XCB_GRAVITY_NORTH_WEST;  // WM_NORMAL_HINTS win_gravity (read with Hints)
    styles::WindowFacts hints;  // hint fields filled; derived fields set by X11Windows::styleFacts

    bool viewable() const { return mapState == XCB_MAP_STATE_VIEWABLE; }
};

class X11Windows : public UnsupportedWindows
{
public:
    explicit X11Windows(X11Connection &connection);

    QList<WindowId> topLevelWindows() override;
    QList<WindowId> descendants(WindowId parent) override;
    WindowId related(WindowId window, Relation relation) override;
    bool isWindow(WindowId window) override;
    bool isVisible(WindowId window) override;
    bool isIconic(WindowId window) override;
    bool isZoomed(WindowId window) override;
    bool isEnabled(WindowId window) override;
    bool isChild(WindowId parent, WindowId window) override;
    QString className(WindowId window, int maxChars = 256) override;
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
    std::optional<quint32> userTime(WindowId window) override;
    KeyboardRoute keyboardRoute() override;
    WindowId desktopWindow() override;
    WindowId shellWindow() override;
    ScreenMetrics screenMetrics() override;
    Snapshot snapshot(WindowId window) override;

    // ---- shared with the other x11 services ----
    WindowFacts readFacts(xcb_window_t window, quint32 parts);
    styles::Styles stylesOf(const WindowFacts &facts);
    // True when an EWMH window manager runs (_NET_SUPPORTING_WM_CHECK is live).
    bool hasWindowManager();
    // The child of the root that holds window (the frame under a window
    // manager, the window itself when it is a root child); 0 when vanished.
    xcb_window_t rootChildOf(xcb_window_t window);
    // The client that stands for a root child in the top-level list.
    xcb_window_t clientOf(xcb_window_t rootChild);
    // The top-level client window holds (window itself for a top-level).
    xcb_window_t topLevelOf(xcb_window_t window);
    // Children of a window, top of the stacking order first.
    QVector<xcb_window_t> children(xcb_window_t window);
    // windowRect of facts read with Geometry | Extents.
    static WinRect frameRectOf(const WindowFacts &facts);
    X11Connection &connection() { return m_x; }
    // The process of facts read with Pid: the server's word on a local
    // client, the window's own _NET_WM_PID claim only where the server has none.
    quint32 processOf(const WindowFacts &facts);

private:
    bool isTopLevel(const WindowFacts &facts);
    xcb_window_t activeWindowProperty();
    WindowId focusTopLevel(xcb_window_t *rawFocus);
    quint32 resClientPid(xcb_window_t window);

    X11Connection &m_x;
};

} // namespace tivra::platform::x11
