#include "support/SavingClipboardManager.h"

#include "platform/x11/X11Clipboard.h"

#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace tivra::test {

namespace {
xcb_atom_t atomOf(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}
} // namespace

SavingClipboardManager::SavingClipboardManager(const QByteArray &display)
    : m_display(display)
{
    m_conn = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(m_conn))
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    m_window = xcb_generate_id(m_conn);
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    m_manager = atomOf(m_conn, "CLIPBOARD_MANAGER");
    m_saveTargets = atomOf(m_conn, "SAVE_TARGETS");
    xcb_set_selection_owner(m_conn, m_window, m_manager, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *r =
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_manager), nullptr);
    m_ok = r && r->owner == m_window;
    std::free(r);
    m_thread = std::thread([this] { run(); });
}

SavingClipboardManager::~SavingClipboardManager()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_holder.reset();
    if (m_conn)
        xcb_disconnect(m_conn);
}

void SavingClipboardManager::run()
{
    while (!m_stop) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                save(*reinterpret_cast<xcb_selection_request_event_t *>(event));
            std::free(event);
        }
        xcb_flush(m_conn);
        if (xcb_connection_has_error(m_conn))
            return;
        pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
}

void SavingClipboardManager::save(const xcb_selection_request_event_t &request)
{
    bool saved = false;
    if (request.selection == m_manager && request.target == m_saveTargets) {
        // Fetched from the program that asked (the clipboard's owner now).
        const platform::KeptClipboard kept = platform::x11::fetchClipboard(m_display, 3000, 256 << 20);
        if (kept.state == platform::KeptClipboard::State::Kept) {
            QList<ForeignClipboard::Target> targets;
            for (const auto &[format, bytes] : kept.formats) {
                if (format == QLatin1String("text/plain")) {
                    targets.append({"UTF8_STRING", bytes, {}});
                    targets.append({"text/plain;charset=utf-8", bytes, {}});
                } else {
                    targets.append({format.toUtf8(), bytes, {}});
                }
            }
            targets.append({"TARGETS", {}, {}});
            m_holder = std::make_unique<ForeignClipboard>(m_display);
            saved = m_holder->take(targets);
            m_saves += saved;
        }
    }
    xcb_selection_notify_event_t n;
    std::memset(&n, 0, sizeof(n));
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = request.time;
    n.requestor = request.requestor;
    n.selection = request.selection;
    n.target = request.target;
    n.property = saved ? request.property : xcb_atom_t(XCB_ATOM_NONE);
    char event[32];
    std::memset(event, 0, sizeof(event));
    std::memcpy(event, &n, sizeof(n));
    xcb_send_event(m_conn, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
    xcb_flush(m_conn);
}

} // namespace tivra::test
