#include "platform/x11/X11Control.h"

#include "platform/Win32Constants.h"
#include "platform/x11/X11Windows.h"

#include <QPoint>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tivra::platform::x11 {

using namespace tivra::platform::w32;

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

constexpr quint32 kSourcePager = 2;  // EWMH source indication: a pager or tool acting for the user
constexpr quint32 kStateRemove = 0, kStateAdd = 1;
constexpr quint32 kIconicState = 3;

// The point of a framed window that a configure request (and
// _NET_MOVERESIZE_WINDOW) places, as an offset from the frame's outer
// corner, for the window's gravity: a corner, edge centre or the centre of
// the frame, or for static gravity the client itself.
QPoint gravityReference(quint32 gravity, const int extents[4])
{
    if (gravity == XCB_GRAVITY_STATIC)
        return {extents[0], extents[2]};
    const int column = int((gravity - 1) % 3), row = int((gravity - 1) / 3);  // north-west = 0, 0
    return {column * (extents[0] + extents[1]) / 2, row * (extents[2] + extents[3]) / 2};
}
} // namespace

void X11WindowControl::sync()
{
    // A round trip: every request sent before it has been processed.
    xcb_connection_t *c = m_x.conn();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void X11WindowControl::sendToRoot(xcb_window_t window, const char *messageType, const QVector<quint32> &data)
{
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = m_x.atom(messageType);
    for (int i = 0; i < data.size() && i < 5; ++i)
        ev.data.data32[i] = data[i];
    xcb_send_event(m_x.conn(), 0, m_x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
}

void X11WindowControl::setNetState(xcb_window_t window, const char *state, bool on, bool managed)
{
    const xcb_atom_t atom = m_x.atom(state);
    if (managed) {
        sendToRoot(window, "_NET_WM_STATE", {on ? kStateAdd : kStateRemove, atom, 0, kSourcePager, 0});
        return;
    }
    // Unmanaged (no window manager, or not mapped yet): the property is read at the next map.
    WindowFacts f = m_windows.readFacts(window, WindowFacts::NetState);
    if (!f.valid)
        return;
    QVector<xcb_atom_t> atoms = f.netState;
    atoms.removeAll(atom);
    if (on)
        atoms.append(atom);
    xcb_change_property(m_x.conn(), XCB_PROP_MODE_REPLACE, window, m_x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        quint32(atoms.size()), atoms.constData());
}

void X11WindowControl::stack(xcb_window_t window, xcb_window_t sibling, quint8 mode, bool wm)
{
    if (wm) {
        sendToRoot(window, "_NET_RESTACK_WINDOW", {kSourcePager, sibling, mode, 0, 0});
        return;
    }
    // Siblings in the stacking order are root children (frames under a manager).
    const xcb_window_t top = m_windows.rootChildOf(window);
    if (!top)
        return;
    const xcb_window_t siblingTop = sibling ? m_windows.rootChildOf(sibling) : 0;
    if (sibling && (!siblingTop || siblingTop == top))
        return;
    if (siblingTop) {
        const quint32 values[] = {siblingTop, mode};
        xcb_configure_window(m_x.conn(), top, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else {
        const quint32 values[] = {mode};
        xcb_configure_window(m_x.conn(), top, XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
}

void X11WindowControl::withdraw(xcb_window_t window)
{
    xcb_unmap_window(m_x.conn(), window);
    // ICCCM: a synthetic UnmapNotify to the root tells a manager the client withdrew.
    xcb_unmap_notify_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_UNMAP_NOTIFY;
    ev.event = m_x.root();
    ev.window = window;
    ev.from_configure = 0;
    xcb_send_event(m_x.conn(), 0, m_x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
}

bool X11WindowControl::isOwnWindow(xcb_window_t window)
{
    return m_windows.threadProcess(window).pid == quint32(::getpid());
}

bool X11WindowControl::setForegroundWindow(WindowId window)
{
    if (!m_x.conn() || !m_windows.isWindow(window))
        return false;
    xcb_window_t top = m_windows.topLevelOf(xcb_window_t(window));
    if (!top)
        return false;
    if (m_windows.hasWindowManager()) {
        const quint32 current = quint32(m_windows.foregroundWindow());
        // A real timestamp: managers refuse or defer activation requests without one.
        sendToRoot(top, "_NET_ACTIVE_WINDOW", {kSourcePager, m_x.serverTime(), current, 0, 0});
        xcb_flush(m_x.conn());
        // The manager answers the request later, on its own schedule (it has
        // to take the focus from the window in front, raise and focus the
        // target), and a busy manager may take half a second or more. The
        // calling thread (mostly the GUI thread) does not wait for it: the
        // request is made, and whoever needs the window in front looks again
        // on the clock's timers (WindowManager::bringWindowToForegroundThen).
        return true;
    }
    const WindowFacts f = m_windows.readFacts(top, WindowFacts::Attributes);
    if (!f.viewable())
        return false;  // the server refuses focus on an unmapped window
    stack(top, 0, XCB_STACK_MODE_ABOVE, false);
    xcb_set_input_focus(m_x.conn(), XCB_INPUT_FOCUS_PARENT, top, XCB_CURRENT_TIME);
    sync();
    return true;
}

bool X11WindowControl::bringWindowToTop(WindowId window)
{
    if (!m_x.conn() || !m_windows.isWindow(window))
        return false;
    const xcb_window_t top = m_windows.topLevelOf(xcb_window_t(window));
    if (!top)
        return false;
    stack(top, 0, XCB_STACK_MODE_ABOVE, m_windows.hasWindowManager());
    sync();
    return true;
}

WindowId X11WindowControl::setActiveWindow(WindowId window)
{
    // Another process's window cannot be made active this way (Windows: access denied).
    if (!m_windows.isWindow(window) || !isOwnWindow(xcb_window_t(window)))
        return 0;
    const WindowId previous = m_windows.foregroundWindow();
    return setForegroundWindow(window) ? (previous ? previous : window) : 0;
}

WindowId X11WindowControl::setFocus(WindowId window)
{
    if (!m_windows.isWindow(window) || !isOwnWindow(xcb_window_t(window)))
        return 0;
    xcb_connection_t *c = m_x.conn();
    Reply<xcb_get_input_focus_reply_t> before(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const WindowFacts f = m_windows.readFacts(xcb_window_t(window), WindowFacts::Attributes);
    if (!f.viewable())
        return 0;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window), XCB_CURRENT_TIME);
    sync();
    const xcb_window_t previous = before ? before->focus : 0;
    return previous > 1 ? previous : window;
}

bool X11WindowControl::showWindow(WindowId window, int swCommand)
{
    const WindowFacts f = m_windows.readFacts(xcb_window_t(window), WindowFacts::WmState);
    if (!m_x.conn() || !f.valid)
        return false;
    const bool wasVisible = f.viewable();
    const xcb_window_t w = xcb_window_t(window);
    const bool wm = m_windows.hasWindowManager();
    const bool managed = wm && (f.viewable() || (f.wmState && *f.wmState == kIconicState));
    switch (swCommand) {
    case SW_HIDE:
        withdraw(w);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        // ICCCM iconify request; without a window manager nothing can iconify.
        if (wm)
            sendToRoot(w, "WM_CHANGE_STATE", {kIconicState, 0, 0, 0, 0});
        break;
    case SW_SHOWMAXIMIZED:
        setNetState(w, "_NET_WM_STATE_MAXIMIZED_VERT", true, managed);
        setNetState(w, "_NET_WM_STATE_MAXIMIZED_HORZ", true, managed);
        xcb_map_window(m_x.conn(), w);
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        setNetState(w, "_NET_WM_STATE_MAXIMIZED_VERT", false, managed);
        setNetState(w, "_NET_WM_STATE_MAXIMIZED_HORZ", false, managed);
        if (!managed)
            setNetState(w, "_NET_WM_STATE_HIDDEN", false, false);
        // Mapping an iconic window de-iconifies it (ICCCM); a manager may want the activation too.
        xcb_map_window(m_x.conn(), w);
        if (wm && f.wmState && *f.wmState == kIconicState)
            sendToRoot(w, "_NET_ACTIVE_WINDOW", {kSourcePager, m_x.serverTime(), 0, 0, 0});
        break;
    case SW_SHOW:
    case SW_SHOWNOACTIVATE:
    default:
        xcb_map_window(m_x.conn(), w);
        break;
    }
    sync();
    return wasVisible;
}

bool X11WindowControl::setWindowPos(WindowId window, WindowId insertAfter, const WinRect &rect, quint32 swpFlags)
{
    const xcb_window_t w = xcb_window_t(window);
    const WindowFacts f = m_windows.readFacts(w, WindowFacts::Geometry | WindowFacts::Extents | WindowFacts::WmState
                                                     | WindowFacts::Tree | WindowFacts::Hints);
    if (!m_x.conn() || !f.valid || !f.hasGeometry)
        return false;
    const bool wm = m_windows.hasWindowManager();
    const bool managed = wm && (f.viewable() || f.wmState.has_value());
    const bool topLevel = f.parent == m_x.root() || f.wmState.has_value();

    const bool move = !(swpFlags & SWP_NOMOVE);
    const bool size = !(swpFlags & SWP_NOSIZE);
    if (move || size) {
        // rect is the frame-inclusive rectangle; the client is what we size.
        const int clientW = qMax(1, rect.width() - f.extents[0] - f.extents[1]);
        const int clientH = qMax(1, rect.height() - f.extents[2] - f.extents[3]);
        if (managed && topLevel) {
            // _NET_MOVERESIZE_WINDOW in the window's own gravity (Qt gives a
            // placed window static gravity): a window manager may keep the
            // place it is told in terms of the window's gravity and apply that
            // again on the next resize, which moved a window placed with
            // another gravity by the frame's offset (openbox).
            const QPoint reference = gravityReference(f.winGravity, f.extents);
            quint32 flags = f.winGravity | (kSourcePager << 12);
            if (move)
                flags |= (1u << 8) | (1u << 9);
            if (size)
                flags |= (1u << 10) | (1u << 11);
            sendToRoot(w, "_NET_MOVERESIZE_WINDOW",
                       {flags, quint32(rect.left + reference.x()), quint32(rect.top + reference.y()),
                        quint32(clientW), quint32(clientH)});
        } else {
            quint16 mask = 0;
            QVector<quint32> values;
            if (move) {
                // Unmanaged: the window is its own frame. As on Windows, a top-level
                // moves in screen coordinates, a child in its parent's.
                const int x = rect.left + f.extents[0], y = rect.top + f.extents[2];
                mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
                values << quint32(qint32(x)) << quint32(qint32(y));
            }
            if (size) {
                mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
                values << quint32(clientW) << quint32(clientH);
            }
            xcb_configure_window(m_x.conn(), w, mask, values.constData());
        }
    }

    if (!(swpFlags & SWP_NOZORDER)) {
        const auto after = static_cast<std::intptr_t>(insertAfter);
        if (after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
            setNetState(w, "_NET_WM_STATE_ABOVE", after == HWND_TOPMOST, managed);
            if (after == HWND_TOPMOST)
                stack(w, 0, XCB_STACK_MODE_ABOVE, managed);
        } else if (after == HWND_TOP) {
            stack(w, 0, XCB_STACK_MODE_ABOVE, managed);
        } else if (after == HWND_BOTTOM) {
            stack(w, 0, XCB_STACK_MODE_BELOW, managed);
        } else if (m_windows.isWindow(insertAfter)) {
            // Windows: insertAfter is the window ours goes right below.
            stack(w, xcb_window_t(insertAfter), XCB_STACK_MODE_BELOW, managed);
        }
    }
    if (swpFlags & SWP_SHOWWINDOW)
        xcb_map_window(m_x.conn(), w);
    else if (swpFlags & SWP_HIDEWINDOW)
        withdraw(w);
    sync();
    return true;
}

quint32 X11WindowControl::setWindowLong(WindowId ownWindow, int index, quint32 value)
{
    const xcb_window_t w = xcb_window_t(ownWindow);
    if ((index != GWL_STYLE && index != GWL_EXSTYLE) || !m_windows.isWindow(ownWindow) || !isOwnWindow(w))
        return 0;
    const WindowFacts f = m_windows.readFacts(w, WindowFacts::All);
    const styles::Styles before = m_windows.stylesOf(f);
    const quint32 previous = index == GWL_STYLE ? before.style : before.exStyle;
    const quint32 changed = previous ^ value;
    const bool managed = m_windows.hasWindowManager() && (f.viewable() || f.wmState.has_value());
    xcb_connection_t *c = m_x.conn();

    if (index == GWL_EXSTYLE) {
        if (changed & WS_EX_NOACTIVATE) {
            // WM_HINTS: flags, input, ...; keep the other fields as they are.
            QVector<quint32> hints(9, 0);
            Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
                c, xcb_get_property(c, 0, w, XCB_ATOM_WM_HINTS, XCB_ATOM_ANY, 0, 9), nullptr));
            if (r && r->format == 32) {
                const int n = qMin(9, xcb_get_property_value_length(r.get()) / 4);
                std::memcpy(hints.data(), xcb_get_property_value(r.get()), size_t(n) * 4);
            }
            hints[0] |= 1u;  // InputHint
            hints[1] = (value & WS_EX_NOACTIVATE) ? 0 : 1;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                                hints.constData());
        }
        if (changed & WS_EX_TOOLWINDOW) {
            const bool tool = value & WS_EX_TOOLWINDOW;
            const xcb_atom_t type = m_x.atom(tool ? "_NET_WM_WINDOW_TYPE_UTILITY" : "_NET_WM_WINDOW_TYPE_NORMAL");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, m_x.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                                &type);
            setNetState(w, "_NET_WM_STATE_SKIP_TASKBAR", tool, managed);
        }
        if (changed & WS_EX_TOPMOST)
            setNetState(w, "_NET_WM_STATE_ABOVE", value & WS_EX_TOPMOST, managed);
    } else if (changed & WS_MAXIMIZEBOX) {
        // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
        QVector<quint32> motif(5, 0);
        if (f.hints.hasMotif) {
            motif[0] = f.hints.motifFlags;
            motif[1] = f.hints.motifFunctions;
            motif[2] = f.hints.motifDecorations;
        }
        if (!(motif[0] & styles::motif::HintsFunctions)) {
            motif[0] |= styles::motif::HintsFunctions;
            motif[1] = styles::motif::FuncAll;  // everything, minus what is listed next to it
        }
        const bool allMinus = motif[1] & styles::motif::FuncAll;
        const bool wantMaximize = value & WS_MAXIMIZEBOX;
        if (allMinus == wantMaximize)
            motif[1] &= ~styles::motif::FuncMaximize;
        else
            motif[1] |= styles::motif::FuncMaximize;
        const xcb_atom_t atom = m_x.atom("_MOTIF_WM_HINTS");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom, atom, 32, 5, motif.constData());
    }
    sync();
    return previous;
}

// ------------------------------------------------------ user move and resize

namespace {

constexpr const char *kMoveSizeEnd = "_TIVRA_MOVESIZE_END";
constexpr quint16 kButtonsMask = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;
constexpr int kMoveSizePollMs = 30;
// How far outside a window's frame the pointer may be when its move or
// resize starts (the window manager's grips lie on the frame's edge).
constexpr int kGripSlack = 8;

} // namespace

std::optional<WindowControl::NativeMessage> X11WindowControl::decodeMessage(const QByteArray &eventType,
                                                                          void *message)
{
    if (eventType != "xcb_generic_event_t" || !message || !m_x.conn())
        return std::nullopt;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE) {
        const auto *cm = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (cm->type != m_x.atom(kMoveSizeEnd) || !m_moveSize.removeOne(cm->window))
            return std::nullopt;
        return NativeMessage{WindowId(cm->window), w32::WM_EXITSIZEMOVE, 0, 0};
    }
    if (type != XCB_CONFIGURE_NOTIFY)
        return std::nullopt;
    const auto *cn = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
    const xcb_window_t window = cn->window;
    if (cn->event != window || m_moveSize.contains(window))
        return std::nullopt;
    // Cheapest test first: most configure notifications come without a held button.
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
        xcb_query_pointer_reply(m_x.conn(), xcb_query_pointer(m_x.conn(), m_x.root()), nullptr), &std::free);
    if (!pointer || !(pointer->mask & kButtonsMask) || m_windows.topLevelOf(window) != window
        || !isOwnWindow(window))
        return std::nullopt;
    const std::optional<WinRect> frame = m_windows.windowRect(window);
    if (!frame || pointer->root_x < frame->left - kGripSlack || pointer->root_x >= frame->right + kGripSlack
        || pointer->root_y < frame->top - kGripSlack || pointer->root_y >= frame->bottom + kGripSlack)
        return std::nullopt;
    m_moveSize.append(window);
    if (!m_moveSizePoll) {
        m_moveSizePoll = std::make_unique<QTimer>();
        m_moveSizePoll->setInterval(kMoveSizePollMs);
        QObject::connect(m_moveSizePoll.get(), &QTimer::timeout, [this] { pollMoveSizeEnd(); });
    }
    m_moveSizePoll->start();
    return NativeMessage{WindowId(window), w32::WM_ENTERSIZEMOVE, 0, 0};
}

void X11WindowControl::pollMoveSizeEnd()
{
    xcb_connection_t *c = m_x.conn();
    if (!c)
        return;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, m_x.root()), nullptr), &std::free);
    if (pointer && (pointer->mask & kButtonsMask))
        return;
    m_moveSizePoll->stop();
    // The end reaches each window through its own event queue, behind the
    // configure notifications of the move or resize.
    for (xcb_window_t window : std::as_const(m_moveSize)) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = m_x.atom(kMoveSizeEnd);
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    }
    xcb_flush(c);
}

} // namespace tivra::platform::x11
