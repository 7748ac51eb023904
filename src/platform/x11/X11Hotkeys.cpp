#include "platform/x11/X11Hotkeys.h"

#include "platform/Errors.h"
#include "platform/Win32Constants.h"

#include <QGuiApplication>

#include <cstdlib>

namespace tivra::platform::x11 {

namespace {

using namespace tivra::platform::w32;

constexpr uint8_t kBadAccess = 10;
constexpr quint16 kChordMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Qt's own connection: grabs made there deliver their events to Qt's native
// event filters. Null when the application does not run on xcb.
xcb_connection_t *qtConnection()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

quint16 maskForModifiers(quint32 modifiers)
{
    quint16 mask = 0;
    if (modifiers & MOD_ALT)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & MOD_CONTROL)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & MOD_SHIFT)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & MOD_WIN)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

X11Hotkeys::X11Hotkeys(X11Connection &connection)
    : m_x(connection)
    , m_keymap(connection.conn())
{
}

QVector<quint16> X11Hotkeys::variants(quint16 mask) const
{
    QVector<quint16> out{mask, static_cast<quint16>(mask | XCB_MOD_MASK_LOCK)};
    if (const quint16 numLock = m_keymap.numLockMask()) {
        out.append(static_cast<quint16>(mask | numLock));
        out.append(static_cast<quint16>(mask | numLock | XCB_MOD_MASK_LOCK));
    }
    return out;
}

Status X11Hotkeys::registerHotKey(WindowId owner, int id, quint32 modifiers, quint32 vk)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !m_x.isValid())
        return Status::failure(err::NotSupported);
    const QVector<xcb_keycode_t> codes = m_keymap.keycodesForVk(vk);
    if (codes.isEmpty())
        return Status::failure(err::InvalidParameter);
    Grab grab;
    grab.owner = owner;
    grab.id = id;
    grab.modifiers = modifiers;
    grab.keycode = codes.first();
    grab.mask = maskForModifiers(modifiers);

    // A chord this process already holds: the server would allow a second
    // grab by the same client, Windows refuses it.
    for (const Grab &g : m_grabs) {
        if (g.keycode == grab.keycode && g.mask == grab.mask)
            return Status::failure(err::HotkeyAlreadyRegistered);
    }

    const xcb_window_t root = m_x.root();
    const QVector<quint16> masks = variants(grab.mask);
    QVector<xcb_void_cookie_t> cookies;
    for (quint16 m : masks) {
        cookies.append(xcb_grab_key_checked(c, 0, root, m, grab.keycode, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC));
    }
    QVector<quint16> held;
    quint32 error = 0;
    for (int i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t *e = xcb_request_check(c, cookies.at(i))) {
            if (error == 0)
                error = e->error_code == kBadAccess ? err::HotkeyAlreadyRegistered : err::InvalidParameter;
            std::free(e);
        } else {
            held.append(masks.at(i));
        }
    }
    if (error != 0) {
        // Another client holds the chord (in at least one lock state): give
        // back the variants we did get, so nothing half-registered stays.
        for (quint16 m : held)
            xcb_ungrab_key(c, grab.keycode, root, m);
        xcb_flush(c);
        return Status::failure(error);
    }
    m_grabs.append(grab);
    return Status::success();
}

bool X11Hotkeys::unregisterHotKey(WindowId owner, int id)
{
    for (int i = 0; i < m_grabs.size(); ++i) {
        const Grab g = m_grabs.at(i);
        if (g.owner != owner || g.id != id)
            continue;
        m_grabs.remove(i);
        if (xcb_connection_t *c = qtConnection()) {
            for (quint16 m : variants(g.mask))
                xcb_ungrab_key(c, g.keycode, m_x.root(), m);
            xcb_flush(c);
        }
        return true;
    }
    return false;
}

std::optional<int> X11Hotkeys::hotkeyId(const QByteArray &eventType, void *message)
{
    if (!message || eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return std::nullopt;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7F;
    if (type == XCB_KEY_RELEASE) {
        const auto *key = static_cast<const xcb_key_release_event_t *>(message);
        for (Grab &g : m_grabs) {
            if (g.keycode == key->detail)
                g.down = false;
        }
        return std::nullopt;
    }
    if (type != XCB_KEY_PRESS)
        return std::nullopt;
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    if (key->event != m_x.root())
        return std::nullopt;  // an ordinary key press in one of our windows
    for (Grab &g : m_grabs) {
        if (g.keycode != key->detail || (key->state & kChordMask) != g.mask)
            continue;
        // Auto-repeat arrives as further presses without releases (Qt asks
        // for detectable auto-repeat): with MOD_NOREPEAT only the first counts.
        const bool repeat = g.down;
        g.down = true;
        if (repeat && (g.modifiers & MOD_NOREPEAT))
            return std::nullopt;
        return g.id;
    }
    return std::nullopt;
}

std::optional<quint32> X11Hotkeys::hotkeyTime(const QByteArray &eventType, void *message)
{
    if (!message || eventType != "xcb_generic_event_t")
        return std::nullopt;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS)
        return std::nullopt;
    return static_cast<const xcb_key_press_event_t *>(message)->time;
}

} // namespace tivra::platform::x11
