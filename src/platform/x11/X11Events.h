#pragma once

// Window events on X11, in the shape of Win32 WinEvents and shell flashes.
//
// A second X connection, serviced on the installing (GUI) thread by a socket
// notifier, watches the root and the windows the hooks are about:
//  - EVENT_SYSTEM_FOREGROUND from the root's _NET_ACTIVE_WINDOW under an EWMH
//    window manager, and from a 100 ms focus poll (which also covers a
//    session without a window manager);
//  - for the top-levels of a process (thread id = pid on X11; 0/0 = every
//    process): DestroyNotify -> EVENT_OBJECT_DESTROY, mapping -> SHOW / HIDE,
//    WM_STATE Iconic and back -> MINIMIZESTART / MINIMIZEEND, ConfigureNotify
//    of the client or its frame -> LOCATIONCHANGE, leaving and entering the
//    current desktop -> CLOAKED / UNCLOAKED. idObject and idChild are 0.
// From watchForeground on, every PropertyNotify of the root's
// _NET_ACTIVE_WINDOW is kept as a foreground report (the manager's own report;
// without a manager there is none). Such a notification carries no value:
// read late, after the front moved on, it reads as the window in front by
// then, which came no earlier than the notification's server time. A window
// whose arrivals matter (watchArrivalsOf), and every top-level window from
// watchForeground on (those that come up later too), has FocusIn selected:
// each one is a report of that window, in the order the server sent it,
// however late it is read. A FocusIn carries no time: it is dated between
// the server times of the events read around it (the server sends them in
// order), and no later than when it was read.
// WINEVENT_SKIPOWNPROCESS drops windows of this process; a callback never runs
// after unhookWinEvent has returned. The shell hook reports HSHELL_FLASH on the
// rising edge of a client's urgency (WM_HINTS UrgencyHint or
// _NET_WM_STATE_DEMANDS_ATTENTION).

#include "platform/Unsupported.h"
#include "platform/x11/X11Connection.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <deque>
#include <map>
#include <memory>

class QSocketNotifier;
class QTimer;
class QObject;

namespace tivra::platform::x11 {

class X11Windows;
class X11WinEvents : public UnsupportedWinEvents
{
public:
    X11WinEvents(X11Connection &connection, X11Windows &windows);
    ~X11WinEvents() override;

    quintptr setWinEventHook(quint32 eventMin, quint32 eventMax, ProcessId pid, ThreadId tid, quint32 flags,
                             WinEventCallback callback) override;
    bool unhookWinEvent(quintptr hook) override;
    ShellStart startShellHook(const QString &windowClass, std::function<void(int code, WindowId window)> callback) override;
    void stopShellHook() override;
    bool watchForeground() override;
    void watchArrivalsOf(WindowId window) override;
    QList<ForegroundReport> foregroundReports(quint64 after) override;
    // Asks the manager for a window's frame extents (a request it answers
    // on the window's property, in turn after the events it had before)
    // and reads the reports until the answer.
    bool awaitManager(int timeoutMs) override;

private:
    struct Hook
    {
        quint32 eventMin = 0, eventMax = 0;
        ProcessId pid = 0;
        ThreadId tid = 0;
        quint32 flags = 0;
        WinEventCallback callback;
    };
    struct Tracked
    {
        xcb_window_t frame = 0;
        quint32 pid = 0;
        bool viewable = false;
        bool iconic = false;
        bool cloaked = false;
        bool urgent = false;
    };

    bool ensureConnection();
    void updateWatching();
    void scheduleRescan();
    void rescan();
    void drain();
    // Reads what the server has sent: the foreground reports are kept at
    // once, every event waits for the next drain, which handles it in order.
    void pumpForeground();
    bool isActiveWindowNotify(const xcb_generic_event_t *event) const;
    // Keeps the foreground report an event makes (an active-window
    // notification, a watched window's FocusIn), which happened no earlier
    // than from and no later than noLaterThan.
    void noteForeground(const xcb_generic_event_t *event, quint32 noLaterThan, std::optional<quint32> from);
    std::optional<quint32> tickOfServerTime(xcb_timestamp_t time) const;
    void syncEvents();
    // Every event read came through pumpForeground, which kept its report.
    void handle(const void *event);
    void onStateMaybeChanged(xcb_window_t client);
    void onDesktopMaybeChanged(xcb_window_t client);
    void onUrgencyMaybeChanged(xcb_window_t client);
    void checkForeground();
    void deliver(quint32 event, xcb_window_t window, quint32 pid);
    void select(xcb_window_t window, quint32 mask);
    Tracked readState(xcb_window_t client);
    xcb_window_t clientFor(xcb_window_t window) const;
    bool wantsForeground() const;
    bool wantsObjects() const;

    X11Connection &m_x;
    X11Windows &m_windows;
    xcb_connection_t *m_ev = nullptr;
    QObject *m_context = nullptr;  // lives on the installing thread; owns the notifier and timers
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_poll = nullptr;
    bool m_rescanPending = false;

    QMutex m_lock;  // guards m_hooks and m_shell (unhook may race with a delivery)
    std::map<quintptr, Hook> m_hooks;
    quintptr m_nextHook = 1;
    std::function<void(int, WindowId)> m_shell;

    WindowId m_lastForeground = 0;
    bool m_keepForeground = false;
    std::deque<xcb_generic_event_t *> m_pending;  // read by pumpForeground, not handled yet (reports kept)
    RealClock m_ticks;
    // The server's time of the latest event read that carries one, in ticks.
    std::optional<quint32> m_lastEventTick;
    QHash<xcb_window_t, Tracked> m_tracked;  // by client window
    QHash<xcb_window_t, xcb_window_t> m_frames;  // frame -> client
    quint32 m_ownPid = 0;
    QSet<xcb_window_t> m_arrivalsWatched;  // FocusIn selected (watchArrivalsOf)
    // A window the window manager, where one runs, does not manage (its own).
    bool isManagersOwn(xcb_window_t window, bool manager);
    xcb_window_t m_managerProbe = 0;  // unmapped, made for the request awaitManager waits on; 0 between
    bool m_managerAnswered = false;   // the manager answered that request
    bool isManagerAnswer(const xcb_generic_event_t *event) const;
    bool managerSupports(xcb_atom_t request);
    // Selects FocusIn on window and on every top-level window there is now.
    void watchTopLevelArrivals(xcb_window_t window);
    // Selects FocusIn on the top-level windows that came up since (on each
    // rescan while the reports are kept: a window mapped, a manager's new
    // client list).
    void watchNewArrivals();
};

} // namespace tivra::platform::x11
