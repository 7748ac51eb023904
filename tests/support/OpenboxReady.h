#pragma once

// openbox takes a window mapped right after it announced itself (or right
// after it framed the windows already up) as never mapped: the map request is
// not honoured and the window stays an unmapped child of the root for good.
// A test that starts openbox waits here until a sentinel window of its own is
// framed; a sentinel caught in that gap is mapped again.

#include <QByteArray>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace tivra::test {

inline bool openboxFramesNewWindows(const QByteArray &display)
{
    xcb_connection_t *c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t sentinel = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, sentinel, root, 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const auto framed = [&] {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, sentinel), nullptr);
        const bool result = tree && tree->parent != root;
        std::free(tree);
        return result;
    };
    bool ok = false;
    for (int attempt = 0; attempt < 40 && !ok; ++attempt) {
        xcb_unmap_window(c, sentinel);
        xcb_map_window(c, sentinel);
        xcb_flush(c);
        ok = QTest::qWaitFor(framed, 500);
    }
    xcb_destroy_window(c, sentinel);
    xcb_flush(c);
    xcb_disconnect(c);
    return ok;
}

} // namespace tivra::test
