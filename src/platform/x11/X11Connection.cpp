#include "platform/x11/X11Connection.h"

#include <cstdlib>

#include <sys/socket.h>

namespace tivra::platform::x11 {

X11Connection::X11Connection(const QByteArray &displayName)
    : m_displayName(displayName.isEmpty() ? QByteArray(std::getenv("DISPLAY")) : displayName)
{
    xcb_connection_t *c = xcb_connect(m_displayName.isEmpty() ? nullptr : m_displayName.constData(), &m_screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    m_conn = c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < m_screenNumber; ++i)
        xcb_screen_next(&it);
    m_screen = it.rem ? it.data : nullptr;
}

X11Connection::~X11Connection()
{
    if (m_timeConn)
        xcb_disconnect(m_timeConn);
    if (m_conn)
        xcb_disconnect(m_conn);
}

void X11Connection::cut()
{
    if (m_conn)
        ::shutdown(xcb_get_file_descriptor(m_conn), SHUT_RDWR);
}

xcb_atom_t X11Connection::atom(const char *name)
{
    if (!m_conn)
        return XCB_ATOM_NONE;
    const QByteArray key(name);
    {
        QMutexLocker lock(&m_atomLock);
        auto it = m_atoms.constFind(key);
        if (it != m_atoms.constEnd())
            return it.value();
    }
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(key.size()), key.constData()), nullptr);
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    if (value != XCB_ATOM_NONE) {
        QMutexLocker lock(&m_atomLock);
        m_atoms.insert(key, value);
    }
    return value;
}

namespace {
thread_local xcb_timestamp_t t_heldTime = XCB_CURRENT_TIME;
}

X11Connection::HeldTime::HeldTime(xcb_timestamp_t time)
    : m_outer(t_heldTime)
{
    t_heldTime = time;
}

X11Connection::HeldTime::~HeldTime()
{
    t_heldTime = m_outer;
}

xcb_timestamp_t X11Connection::serverTime()
{
    if (!m_conn)
        return XCB_CURRENT_TIME;
    if (t_heldTime != XCB_CURRENT_TIME)
        return t_heldTime;
    QMutexLocker lock(&m_timeLock);
    if (!m_timeConn) {
        xcb_connection_t *c = xcb_connect(m_displayName.isEmpty() ? nullptr : m_displayName.constData(), nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c)
                xcb_disconnect(c);
            return XCB_CURRENT_TIME;
        }
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};  // override-redirect, events
        xcb_create_window(c, 0, window, root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        m_timeConn = c;
        m_timeWindow = window;
    }
    // A zero-length append changes nothing but still reports the change, with the time.
    xcb_change_property(m_timeConn, XCB_PROP_MODE_APPEND, m_timeWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(m_timeConn);
    while (xcb_generic_event_t *e = xcb_wait_for_event(m_timeConn)) {
        const bool property = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        const xcb_timestamp_t time = property ? reinterpret_cast<xcb_property_notify_event_t *>(e)->time : 0;
        std::free(e);
        if (property)
            return time;
    }
    return XCB_CURRENT_TIME;  // the connection broke
}

} // namespace tivra::platform::x11
