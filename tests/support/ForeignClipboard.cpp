#include "support/ForeignClipboard.h"

#include <QMutexLocker>

#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace tivra::test {

namespace {
constexpr qsizetype kPartBytes = 256 * 1024;
}

ForeignClipboard::ForeignClipboard(const QByteArray &display)
{
    int screenNumber = 0;
    m_conn = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(m_conn))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    m_window = xcb_generate_id(m_conn);
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    m_clipboard = atom("CLIPBOARD");
    xcb_flush(m_conn);
    m_thread = std::thread([this] { run(); });
}

ForeignClipboard::~ForeignClipboard()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_conn)
        xcb_disconnect(m_conn);
}

xcb_atom_t ForeignClipboard::atom(const QByteArray &name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

QString ForeignClipboard::nameOf(xcb_atom_t a)
{
    xcb_get_atom_name_reply_t *r = xcb_get_atom_name_reply(m_conn, xcb_get_atom_name(m_conn, a), nullptr);
    const QString name = r ? QString::fromUtf8(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r)) : QString();
    std::free(r);
    return name;
}

bool ForeignClipboard::take(const QList<Target> &targets)
{
    if (!m_window)
        return false;
    {
        QMutexLocker lock(&m_lock);
        m_targets = targets;
        m_atoms.clear();
        for (const Target &t : targets)
            m_atoms << atom(t.name);
        m_transfers.clear();
    }
    m_owning = true;
    xcb_set_selection_owner(m_conn, m_window, m_clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *r =
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_clipboard), nullptr);
    const bool owner = r && r->owner == m_window;
    std::free(r);
    return owner;
}

QStringList ForeignClipboard::requested() const
{
    QMutexLocker lock(&m_lock);
    return m_requested;
}

void ForeignClipboard::clearLog()
{
    QMutexLocker lock(&m_lock);
    m_requested.clear();
    m_served = 0;
}

quint32 ForeignClipboard::clipboardOwner(const QByteArray &display)
{
    xcb_connection_t *c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    quint32 owner = 0;
    if (!xcb_connection_has_error(c)) {
        xcb_intern_atom_reply_t *a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
        if (a) {
            xcb_get_selection_owner_reply_t *r =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a->atom), nullptr);
            owner = r ? r->owner : 0;
            std::free(r);
        }
        std::free(a);
    }
    xcb_disconnect(c);
    return owner;
}

void ForeignClipboard::run()
{
    while (!m_stop) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
            handle(event);
            std::free(event);
        }
        xcb_flush(m_conn);
        if (xcb_connection_has_error(m_conn))
            return;
        pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
}

void ForeignClipboard::handle(xcb_generic_event_t *event)
{
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST:
        answer(*reinterpret_cast<xcb_selection_request_event_t *>(event));
        break;
    case XCB_SELECTION_CLEAR: {
        // Another client took the clipboard: the content goes, as it does in
        // the toolkits.
        m_owning = false;
        QMutexLocker lock(&m_lock);
        m_targets.clear();
        m_atoms.clear();
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *p = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (p->state != XCB_PROPERTY_DELETE)
            break;
        QMutexLocker lock(&m_lock);
        for (qsizetype i = 0; i < m_transfers.size(); ++i) {
            Transfer &t = m_transfers[i];
            if (t.requestor == p->window && t.property == p->atom) {
                sendPart(t);
                if (t.offset < 0)
                    m_transfers.removeAt(i);
                break;
            }
        }
        break;
    }
    default:
        break;
    }
}

void ForeignClipboard::sendPart(Transfer &t)
{
    const qsizetype size = std::min(kPartBytes, t.bytes.size() - t.offset);
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8, uint32_t(size),
                        t.bytes.constData() + t.offset);
    m_served += size;
    // The empty part ends the transfer.
    t.offset = size == 0 ? -1 : t.offset + size;
}

void ForeignClipboard::notify(const xcb_selection_request_event_t &request, xcb_atom_t property)
{
    xcb_selection_notify_event_t n;
    std::memset(&n, 0, sizeof(n));
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = request.time;
    n.requestor = request.requestor;
    n.selection = request.selection;
    n.target = request.target;
    n.property = property;
    char event[32];
    std::memset(event, 0, sizeof(event));
    std::memcpy(event, &n, sizeof(n));
    xcb_send_event(m_conn, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
    xcb_flush(m_conn);
}

void ForeignClipboard::answer(const xcb_selection_request_event_t &request)
{
    const QString target = nameOf(request.target);
    const xcb_atom_t property = request.property ? request.property : request.target;
    QMutexLocker lock(&m_lock);
    m_requested << target;
    const qsizetype at = m_atoms.indexOf(request.target);
    if (!m_owning || at < 0 || target == QLatin1String("MULTIPLE")) {
        lock.unlock();
        notify(request, XCB_ATOM_NONE);
        return;
    }
    if (m_silent.contains(target.toLatin1()))
        return;  // never answered
    if (target == QLatin1String("TARGETS")) {
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            uint32_t(m_atoms.size()), m_atoms.constData());
    } else if (target == QLatin1String("TIMESTAMP")) {
        const uint32_t time = 1;
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                            &time);
    } else {
        if (m_released) {
            lock.unlock();
            m_holding = true;
            for (int waited = 0; waited < 10000 && !m_released(); waited += 5)
                ::poll(nullptr, 0, 5);
            m_holding = false;
            lock.relock();
            if (!m_owning) {
                lock.unlock();
                notify(request, XCB_ATOM_NONE);
                return;
            }
        }
        const Target &t = m_targets.at(at);
        const xcb_atom_t type = t.type.isEmpty() ? request.target : atom(t.type);
        if (t.bytes.size() > kPartBytes) {
            // In parts: the size first, then a part at each deletion of the property.
            const uint32_t size = uint32_t(t.bytes.size());
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(m_conn, request.requestor, XCB_CW_EVENT_MASK, &mask);
            xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request.requestor, property, atom("INCR"), 32, 1,
                                &size);
            m_transfers.append(Transfer{request.requestor, property, type, t.bytes, 0});
        } else {
            xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                uint32_t(t.bytes.size()), t.bytes.constData());
            m_served += t.bytes.size();
        }
    }
    lock.unlock();
    notify(request, property);
}

} // namespace tivra::test
