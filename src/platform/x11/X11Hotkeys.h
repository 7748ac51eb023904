#pragma once

// Global hotkeys on X11: passive key grabs on the root window through Qt's own
// xcb connection, so the grabbed KeyPress events reach the application's
// native event filters as "xcb_generic_event_t" and hotkeyId() turns them into
// registration ids. GUI thread.

#include "platform/Unsupported.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Keymap.h"

#include <QVector>

namespace tivra::platform::x11 {

class X11Hotkeys : public UnsupportedHotkeys
{
public:
    explicit X11Hotkeys(X11Connection &connection);

    Status registerHotKey(WindowId owner, int id, quint32 modifiers, quint32 vk) override;
    bool unregisterHotKey(WindowId owner, int id) override;
    std::optional<int> hotkeyId(const QByteArray &eventType, void *message) override;
    std::optional<quint32> hotkeyTime(const QByteArray &eventType, void *message) override;

private:
    struct Grab
    {
        WindowId owner = 0;
        int id = 0;
        quint32 modifiers = 0;
        xcb_keycode_t keycode = 0;
        quint16 mask = 0;  // X modifier state without Lock and Num Lock
        bool down = false;
    };
    // The variants of a mask that a grab must cover: with and without Caps
    // Lock and Num Lock, since X matches the modifier state exactly.
    QVector<quint16> variants(quint16 mask) const;

    X11Connection &m_x;
    X11Keymap m_keymap;
    QVector<Grab> m_grabs;
};

} // namespace tivra::platform::x11
