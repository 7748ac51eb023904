// A clipboard manager for the tests, a plain X client of its own process, in
// one of the two ways desktops run one:
//   --poll MS  looks at CLIPBOARD every MS milliseconds, as history managers
//              do: its TARGETS, then its UTF8_STRING, each answer awaited;
//   --keep     reads each new content another client puts on CLIPBOARD (its
//              TARGETS, then its text forms) and takes CLIPBOARD over with
//              that copy, which it then serves to every reader, as managers
//              that keep the clipboard after its owner ends do.
// It prints "ready" once it listens, "read" after each whole read of another
// client's content and "owner" each time it took CLIPBOARD over, one per
// line on stdout; end of stdin (or a signal) ends it.

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

xcb_connection_t *c = nullptr;
xcb_window_t window = 0;

xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// One conversion into the manager's window, answered or refused; the
// events that come meanwhile are handed to other.
template<typename Other>
bool convert(xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property, std::string *out, Other &&other)
{
    xcb_delete_property(c, window, property);
    xcb_convert_selection(c, window, selection, target, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    for (int waits = 0; waits < 100; ++waits) {
        xcb_generic_event_t *e = xcb_poll_for_event(c);
        if (!e) {
            if (xcb_connection_has_error(c))
                std::exit(0);
            pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&ready, 1, 50);
            continue;
        }
        if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
            other(e);
            std::free(e);
            continue;
        }
        const auto *n = reinterpret_cast<xcb_selection_notify_event_t *>(e);
        const bool got = n->property != XCB_ATOM_NONE;
        std::free(e);
        if (!got)
            return false;
        xcb_get_property_reply_t *r =
            xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
        if (!r)
            return false;
        out->assign(static_cast<const char *>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
        std::free(r);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    int pollMs = 0;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--poll") && i + 1 < argc)
            pollMs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
    }
    if (pollMs <= 0 && !keep) {
        std::fprintf(stderr, "usage: %s --poll MS | --keep\n", argv[0]);
        return 2;
    }
    c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t property = atom("_CLIPMANAGER_COPY");
    const std::vector<xcb_atom_t> textForms = {utf8, atom("text/plain;charset=utf-8"), atom("STRING"),
                                               atom("text/html")};
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    const xcb_query_extension_reply_t *fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!fixes || !fixes->present)
        return 1;
    xcb_xfixes_select_selection_input(c, window, clipboard, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    xcb_flush(c);

    std::map<xcb_atom_t, std::string> copy;  // what it serves while it owns CLIPBOARD
    bool owner = false;
    bool fresh = false;  // another client put a new content up
    xcb_timestamp_t freshAt = XCB_CURRENT_TIME;

    // Serves the copy to a reader; notes a new owner.
    auto handle = [&](xcb_generic_event_t *e) {
        const int type = e->response_type & 0x7f;
        if (type == fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY) {
            const auto *n = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(e);
            if (n->owner != window) {
                owner = false;
                fresh = n->owner != XCB_WINDOW_NONE;
                freshAt = n->timestamp;
            }
        } else if (type == XCB_SELECTION_CLEAR) {
            owner = false;
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto *q = reinterpret_cast<xcb_selection_request_event_t *>(e);
            xcb_selection_notify_event_t answer;
            std::memset(&answer, 0, sizeof(answer));
            answer.response_type = XCB_SELECTION_NOTIFY;
            answer.time = q->time;
            answer.requestor = q->requestor;
            answer.selection = q->selection;
            answer.target = q->target;
            answer.property = XCB_ATOM_NONE;
            const xcb_atom_t into = q->property ? q->property : q->target;
            if (owner && q->target == targets) {
                std::vector<xcb_atom_t> list = {targets};
                for (const auto &form : copy)
                    list.push_back(form.first);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, q->requestor, into, XCB_ATOM_ATOM, 32,
                                    uint32_t(list.size()), list.data());
                answer.property = into;
            } else if (owner && copy.count(q->target)) {
                const std::string &bytes = copy.at(q->target);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, q->requestor, into, q->target, 8, uint32_t(bytes.size()),
                                    bytes.data());
                answer.property = into;
            }
            xcb_send_event(c, 0, q->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&answer));
            xcb_flush(c);
        }
    };
    auto ignore = [](xcb_generic_event_t *) {};

    say("ready");
    for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
        ::poll(fds, 2, pollMs > 0 ? pollMs : 1000);
        if (fds[1].revents) {
            char buffer[256];
            if (::read(0, buffer, sizeof(buffer)) <= 0)
                return 0;
        }
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            handle(e);
            std::free(e);
        }
        if (xcb_connection_has_error(c))
            return 0;
        if (pollMs > 0) {
            // A look: the list, then the text.
            std::string bytes;
            if (convert(clipboard, targets, property, &bytes, ignore) && convert(clipboard, utf8, property, &bytes, ignore))
                say("read");
            continue;
        }
        if (!fresh)
            continue;
        fresh = false;
        std::string list;
        if (!convert(clipboard, targets, property, &list, handle))
            continue;
        std::map<xcb_atom_t, std::string> taken;
        for (size_t i = 0; i + 4 <= list.size(); i += 4) {
            xcb_atom_t offered;
            std::memcpy(&offered, list.data() + i, 4);
            for (xcb_atom_t form : textForms) {
                std::string bytes;
                if (offered == form && convert(clipboard, form, property, &bytes, handle))
                    taken[form] = bytes;
            }
        }
        if (taken.empty() || fresh)
            continue;  // nothing to keep, or newer content came meanwhile
        say("read");
        copy = taken;
        xcb_set_selection_owner(c, window, clipboard, freshAt);
        xcb_get_selection_owner_reply_t *r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
        owner = r && r->owner == window;
        std::free(r);
        if (owner)
            say("owner");
    }
}
