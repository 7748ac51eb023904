#pragma once

// The x11 backend's shared query connection: one xcb connection to the display
// the program runs on, used by every thread-safe query, XTest injection,
// get_image and focus request (xcb is thread-safe; errors come back per
// request, so a window that vanishes between two requests is no crash).
// Atoms are interned once and cached.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QHash>
#include <QMutex>

namespace tivra::platform::x11 {

class X11Connection
{
public:
    // Connects to $DISPLAY (or the given display name).
    explicit X11Connection(const QByteArray &displayName = {});
    ~X11Connection();
    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;

    bool isValid() const { return m_conn != nullptr; }
    xcb_connection_t *conn() const { return m_conn; }
    xcb_screen_t *screen() const { return m_screen; }
    xcb_window_t root() const { return m_screen ? m_screen->root : xcb_window_t(XCB_WINDOW_NONE); }
    int screenNumber() const { return m_screenNumber; }
    const QByteArray &displayName() const { return m_displayName; }

    // The atom of a name, interned on first use (XCB_ATOM_NONE on failure). TS.
    xcb_atom_t atom(const char *name);

    // The server's current time, for requests that carry a timestamp (window
    // managers judge activation requests by it). Read from the PropertyNotify
    // of a change on a private invisible window; 0 when it cannot be had. TS.
    xcb_timestamp_t serverTime();
    // While one lives, serverTime() on its thread answers the time it was
    // made with, without asking the server: for requests made under a
    // server grab, where the time's own connection would wait for ever.
    class HeldTime
    {
    public:
        explicit HeldTime(xcb_timestamp_t time);
        ~HeldTime();
        HeldTime(const HeldTime &) = delete;
        HeldTime &operator=(const HeldTime &) = delete;

    private:
        xcb_timestamp_t m_outer;
    };

    // Shuts the shared connection's socket: a request waiting for the server
    // returns at once without its reply, and every later one fails the same
    // way. The connection itself stays until the destructor. For the end of
    // the program, when a thread is held by the server (another client's
    // server grab) and must let go of the services it uses. TS.
    void cut();

private:
    xcb_connection_t *m_conn = nullptr;
    xcb_screen_t *m_screen = nullptr;
    int m_screenNumber = 0;
    QByteArray m_displayName;
    QMutex m_atomLock;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QMutex m_timeLock;
    xcb_connection_t *m_timeConn = nullptr;  // its own connection: only that window's events arrive there
    xcb_window_t m_timeWindow = 0;
};

} // namespace tivra::platform::x11
