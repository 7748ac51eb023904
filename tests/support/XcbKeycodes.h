#pragma once

// The keycode an X server gives a keysym (its first column), for tests that
// type through XTest themselves; 0 when the keyboard map has none.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace tivra::test {

inline xcb_keycode_t keycodeOf(xcb_connection_t *c, xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    auto *r = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    xcb_keycode_t code = 0;
    if (r) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(r);
        for (int k = 0; k < count && !code; ++k)
            if (syms[k * r->keysyms_per_keycode] == keysym)
                code = xcb_keycode_t(setup->min_keycode + k);
        std::free(r);
    }
    return code;
}

} // namespace tivra::test
