#include "platform/x11/X11Connection.h"

#include <cstdlib>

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
    if (m_conn)
        xcb_disconnect(m_conn);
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

} // namespace tivra::platform::x11
