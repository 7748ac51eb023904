#pragma once

// Small parts of desktop input for the X11 tests: a key as the platform
// layer injects it (tapped with modifiers held, through the program's own
// input, for keys of the test's sent while no send runs), a wait for the
// window manager to be done with the last click, and one for a window in
// front that does not run the caller's event loop.

#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <QDeadlineTimer>
#include <QVector>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <poll.h>

#include <xcb/xcb.h>

namespace tivra::test {

inline platform::InputRecord keyRecord(quint32 vk, bool up)
{
    namespace p = tivra::platform;
    p::InputRecord r;
    r.type = p::InputRecord::Keyboard;
    r.key.vk = static_cast<quint16>(vk);
    r.key.scan = static_cast<quint16>(p::current().input().mapVirtualKey(vk, p::w32::MAPVK_VK_TO_VSC));
    r.key.flags = up ? p::w32::KEYEVENTF_KEYUP : 0;
    return r;
}

// The modifiers down, the key down and up, the modifiers up in reverse.
inline void tapKey(const QVector<quint32> &modifiers, quint32 vk)
{
    QVector<platform::InputRecord> batch;
    for (quint32 m : modifiers)
        batch.append(keyRecord(m, false));
    batch.append(keyRecord(vk, false));
    batch.append(keyRecord(vk, true));
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        batch.append(keyRecord(*it, true));
    platform::current().input().sendInput(batch);
}

// Waits until no client holds the pointer, nor freezes it, on $DISPLAY: a
// window manager that takes clicks with a synchronous grab has handled the
// last one (a click that comes while it still holds the pointer can be
// lost). Callable from any thread (a connection of its own).
inline bool pointerFree(int timeoutMs)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool free = false;
    if (c && !xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const QDeadlineTimer deadline(timeoutMs);
        while (!free && !deadline.hasExpired()) {
            xcb_grab_pointer_reply_t *r = xcb_grab_pointer_reply(
                c,
                xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                 XCB_CURRENT_TIME),
                nullptr);
            free = r && r->status == XCB_GRAB_STATUS_SUCCESS;
            std::free(r);
            if (free)
                xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the ungrab is done
    }
    if (c)
        xcb_disconnect(c);
    return free;
}

// Waits until inFront() holds, looking again at each change of the window
// manager's active window on $DISPLAY (read on a connection of its own), so
// that the caller's event loop does not run meanwhile: false when it did not
// hold within timeoutMs. Callable from any thread.
inline bool untilInFront(const std::function<bool()> &inFront, int timeoutMs)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return inFront();
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t active = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selected before the first look: a change after it wakes the wait.
    std::free(xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask)));
    const QDeadlineTimer deadline(timeoutMs);
    bool held = inFront();
    while (!held && !deadline.hasExpired()) {
        pollfd fd{xcb_get_file_descriptor(c), short(POLLIN), 0};
        if (poll(&fd, 1, int(qMax<qint64>(1, deadline.remainingTime()))) < 0)
            break;
        bool changed = false;
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(e);
            changed = changed || ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->atom == active);
            std::free(e);
        }
        if (xcb_connection_has_error(c))
            break;
        if (changed)
            held = inFront();
    }
    xcb_disconnect(c);
    return held || inFront();
}

} // namespace tivra::test
