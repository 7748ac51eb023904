#pragma once

// Activation, showing and placing windows on X11.
//
// With an EWMH window manager requests go through it (_NET_ACTIVE_WINDOW with
// source indication 2, _NET_RESTACK_WINDOW, _NET_MOVERESIZE_WINDOW,
// _NET_WM_STATE, WM_CHANGE_STATE); they are asynchronous, and the callers'
// retry-and-verify loops allow for that. Without one the backend sets the
// input focus and stacks windows itself on the query connection, so a
// foreground read right after sees the result. There are no foreground locks
// or thread queues on X11: allowSetForegroundWindow and attachThreadInput
// succeed without doing anything.

#include "platform/Unsupported.h"
#include "platform/x11/X11Connection.h"

#include <QTimer>
#include <QVector>

#include <memory>

namespace tivra::platform::x11 {

class X11Windows;
class X11WindowControl : public UnsupportedWindowControl
{
public:
    X11WindowControl(X11Connection &connection, X11Windows &windows) : m_x(connection), m_windows(windows) {}

    bool allowSetForegroundWindow(ProcessId) override { return true; }
    bool attachThreadInput(ThreadId, ThreadId, bool) override { return true; }
    bool setForegroundWindow(WindowId window) override;
    bool bringWindowToTop(WindowId window) override;
    WindowId setActiveWindow(WindowId window) override;
    WindowId setFocus(WindowId window) override;
    bool showWindow(WindowId window, int swCommand) override;
    bool showWindowAsync(WindowId window, int swCommand) override { return showWindow(window, swCommand); }
    bool setWindowPos(WindowId window, WindowId insertAfter, const WinRect &rect, quint32 swpFlags) override;
    quint32 setWindowLong(WindowId ownWindow, int index, quint32 value) override;
    // No compositor attributes on X11.
    bool setDwmAttribute(WindowId, int, int) override { return false; }
    // X11 delivers no Win32 messages (hotkeys come through Hotkeys, session
    // end through System), except the start and end of a user's move or
    // resize of an own top-level window, which the window manager carries
    // out: WM_ENTERSIZEMOVE when the window is configured while a mouse
    // button is held with the pointer on its frame, WM_EXITSIZEMOVE once the
    // buttons are up again (a message the backend sends the window itself).
    std::optional<NativeMessage> decodeMessage(const QByteArray &eventType, void *message) override;
    qintptr defWindowProc(const NativeMessage &) override { return 0; }

private:
    void sendToRoot(xcb_window_t window, const char *messageType, const QVector<quint32> &data);
    // Adds or removes a _NET_WM_STATE atom: through the window manager for a
    // managed window, on the property itself otherwise.
    void setNetState(xcb_window_t window, const char *state, bool on, bool managed);
    void stack(xcb_window_t window, xcb_window_t sibling, quint8 mode, bool wm);
    void withdraw(xcb_window_t window);
    bool isOwnWindow(xcb_window_t window);
    void sync();

    void pollMoveSizeEnd();

    X11Connection &m_x;
    X11Windows &m_windows;
    // GUI thread only: own windows in a user move or resize, and the poll
    // that watches for the buttons' release.
    QVector<xcb_window_t> m_moveSize;
    std::unique_ptr<QTimer> m_moveSizePoll;
};

} // namespace tivra::platform::x11
