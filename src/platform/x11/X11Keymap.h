#pragma once

// The server's keyboard mapping as the x11 input services need it: keysym ->
// keycodes, keycode -> keysym, and the modifier masks of Num Lock and Caps
// Lock. Read once from a connection; reload() after a MappingNotify. TS.

#include <xcb/xcb.h>

#include <QMutex>
#include <QVector>

namespace tivra::platform::x11 {

class X11Keymap
{
public:
    explicit X11Keymap(xcb_connection_t *connection);

    // Reads the mapping again; false when the server did not answer.
    bool reload();
    bool isValid() const;

    // Keycodes that carry the keysym, those with it in the first column first.
    QVector<xcb_keycode_t> keycodes(quint32 keysym) const;
    xcb_keycode_t keycode(quint32 keysym) const;  // 0 = none
    // The keysym in a column of a keycode (column 0 = unshifted); 0 = none.
    quint32 keysym(xcb_keycode_t keycode, int column = 0) const;

    // The modifier bit that Num Lock sets (0 when no modifier holds it).
    quint16 numLockMask() const;
    // A keycode that maps no keysym, for typing characters the map lacks; 0 = none.
    xcb_keycode_t spareKeycode() const;

    // The keycodes of a Win32 virtual key (every keysym the key tables name
    // for it, preferred first).
    QVector<xcb_keycode_t> keycodesForVk(quint32 vk) const;
    // The sided virtual key of a keycode (column 0, else column 1); 0 = unknown.
    quint32 vkForKeycode(xcb_keycode_t keycode) const;

private:
    xcb_connection_t *m_conn;
    mutable QMutex m_lock;
    int m_minKeycode = 0;
    int m_perKeycode = 0;
    QVector<quint32> m_syms;
    quint16 m_numLockMask = 0;
};

} // namespace tivra::platform::x11
