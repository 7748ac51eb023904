// The hand-over at quit: what this program holds on the clipboard goes to
// the clipboard manager where one runs (CLIPBOARD_MANAGER, SAVE_TARGETS),
// served from a selection owner of its own on a connection of its own.

#include "platform/x11/X11ClipboardInternal.h"

#include <QBuffer>
#include <QClipboard>
#include <QDebug>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <cstdlib>
#include <poll.h>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace tivra::platform::x11 {

using namespace detail;

namespace {

// One target this program offers, with its bytes.
struct HeldTarget
{
    QByteArray name;
    QByteArray bytes;
};

// What this program holds on the clipboard, as targets: its text in the
// usual forms, every other format as held, a picture held as an image as
// its PNG.
std::vector<HeldTarget> heldTargets(const QMimeData &data)
{
    std::vector<HeldTarget> out;
    const QStringList formats = data.formats();
    if (formats.contains(QStringLiteral("text/plain"))) {
        const QString text = data.text();
        for (const char *form : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"})
            out.push_back({form, text.toUtf8()});
        out.push_back({"STRING", text.toLatin1()});
    }
    bool picture = false;
    for (const QString &format : formats) {
        if (format == QLatin1String("text/plain") || format == QLatin1String("application/x-qt-image"))
            continue;
        picture = picture || format.startsWith(QLatin1String("image/"));
        out.push_back({format.toUtf8(), data.data(format)});
    }
    if (!picture && data.hasImage()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (qvariant_cast<QImage>(data.imageData()).save(&buffer, "PNG"))
            out.push_back({"image/png", png});
    }
    return out;
}

// Hands targets to the clipboard manager (the owner of CLIPBOARD_MANAGER):
// a selection owner of its own, on a connection of its own, takes CLIPBOARD
// with them and asks the manager to save them (SAVE_TARGETS), answering the
// manager's requests (one at a time, MULTIPLE, large ones in parts) until
// the manager says it saved them, or it has been silent for idleMs (30 s at
// the most in all). False, with why, when there is no manager or it did not
// save them. Any thread.
bool handToManager(const QByteArray &displayName, const std::vector<HeldTarget> &targets, int idleMs, QString *why)
{
    constexpr qsizetype kPart = 256 * 1024;
    // However busy the manager keeps it, the quit waits no longer.
    constexpr qint64 kHandOverMs = 30000;
    xcb_connection_t *c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
    const auto done = [c, why](bool ok, const QString &reason) {
        xcb_disconnect(c);
        if (why)
            *why = reason;
        return ok;
    };
    if (xcb_connection_has_error(c))
        return done(false, QStringLiteral("cannot connect to the X server"));
    const auto atom = [c](const QByteArray &name) {
        auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t clipboardAtom = atom("CLIPBOARD"), managerAtom = atom("CLIPBOARD_MANAGER"),
                     save = atom("SAVE_TARGETS"), targetsAtom = atom("TARGETS"), multiple = atom("MULTIPLE"),
                     timestamp = atom("TIMESTAMP"), incr = atom("INCR"), saved = atom("TIVRA_SAVED_CLIPBOARD");
    auto managerOwner = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, managerAtom), nullptr));
    if (!managerOwner || managerOwner->owner == XCB_WINDOW_NONE)
        return done(false, QStringLiteral("no clipboard manager runs"));
    std::vector<xcb_atom_t> atoms;
    for (const HeldTarget &t : targets)
        atoms.push_back(atom(t.name));

    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // A time of the server's for the ownership: the change of a property
    // of the window's own, as the selection protocol asks.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, saved, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    QElapsedTimer quiet;
    quiet.start();
    while (time == XCB_CURRENT_TIME && quiet.elapsed() < idleMs && !xcb_connection_has_error(c)) {
        if (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(e);
            if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->window == window && p->atom == saved)
                time = p->time;
            std::free(e);
            continue;
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, 50);
    }
    xcb_set_selection_owner(c, window, clipboardAtom, time);
    auto owner = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboardAtom), nullptr));
    if (!owner || owner->owner != window)
        return done(false, QStringLiteral("the clipboard could not be taken for the hand-over"));
    xcb_delete_property(c, window, saved);
    xcb_convert_selection(c, window, managerAtom, save, saved, time);
    xcb_flush(c);

    struct Transfer
    {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        const QByteArray *bytes;
        qsizetype offset;
    };
    std::vector<Transfer> transfers;
    // Writes target's bytes into the requestor's property; false when it is
    // not offered.
    const auto write = [&](xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
        if (target == targetsAtom) {
            std::vector<xcb_atom_t> list = atoms;
            list.insert(list.end(), {targetsAtom, timestamp, multiple});
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(list.size()), list.data());
            return true;
        }
        if (target == timestamp) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &time);
            return true;
        }
        const auto at = std::find(atoms.begin(), atoms.end(), target);
        if (at == atoms.end())
            return false;
        const QByteArray &bytes = targets.at(size_t(at - atoms.begin())).bytes;
        if (bytes.size() <= kPart) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, target, 8, uint32_t(bytes.size()),
                                bytes.constData());
            return true;
        }
        // In parts: the size first, then a part at each deletion of the property.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &events);
        const uint32_t size = uint32_t(bytes.size());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
        transfers.push_back({requestor, property, target, &bytes, 0});
        return true;
    };
    const auto notify = [c](const xcb_selection_request_event_t &request, xcb_atom_t property) {
        notifySelection(c, request, property);
    };
    const auto serve = [&](const xcb_selection_request_event_t &request) {
        const xcb_atom_t property = request.property ? request.property : request.target;
        if (request.selection != clipboardAtom) {
            notify(request, XCB_ATOM_NONE);
        } else if (request.target == multiple) {
            // Pairs of a target and a property; one not given is written back as None.
            auto list = reply(xcb_get_property_reply(
                c, xcb_get_property(c, 0, request.requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
                nullptr));
            if (!list || list->format != 32) {
                notify(request, XCB_ATOM_NONE);
                return;
            }
            const auto *pairs = static_cast<const xcb_atom_t *>(xcb_get_property_value(list.get()));
            std::vector<xcb_atom_t> answered(pairs, pairs + xcb_get_property_value_length(list.get()) / 4);
            for (size_t i = 0; i + 1 < answered.size(); i += 2) {
                if (!write(request.requestor, answered[i], answered[i + 1]))
                    answered[i + 1] = XCB_ATOM_NONE;
            }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, list->type, 32,
                                uint32_t(answered.size()), answered.data());
            notify(request, property);
        } else {
            notify(request, write(request.requestor, request.target, property) ? property : xcb_atom_t(XCB_ATOM_NONE));
        }
    };

    quiet.restart();
    QElapsedTimer whole;
    whole.start();
    for (;;) {
        while (xcb_generic_event_t *raw = xcb_poll_for_event(c)) {
            Reply<xcb_generic_event_t> e = reply(raw);
            switch (e->response_type & 0x7f) {
            case XCB_SELECTION_REQUEST:
                quiet.restart();
                serve(*reinterpret_cast<const xcb_selection_request_event_t *>(e.get()));
                break;
            case XCB_SELECTION_NOTIFY: {
                const auto *n = reinterpret_cast<const xcb_selection_notify_event_t *>(e.get());
                if (n->requestor == window && n->selection == managerAtom)
                    return n->property != XCB_ATOM_NONE
                        ? done(true, QString())
                        : done(false, QStringLiteral("the clipboard manager did not save the clipboard"));
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(e.get());
                if (p->state != XCB_PROPERTY_DELETE)
                    break;
                for (auto t = transfers.begin(); t != transfers.end(); ++t) {
                    if (t->requestor != p->window || t->property != p->atom)
                        continue;
                    quiet.restart();
                    const qsizetype size = std::min(kPart, t->bytes->size() - t->offset);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, t->requestor, t->property, t->type, 8,
                                        uint32_t(size), t->bytes->constData() + t->offset);
                    t->offset += size;
                    if (size == 0)  // the empty part ends it
                        transfers.erase(t);
                    break;
                }
                break;
            }
            default:
                break;
            }
        }
        xcb_flush(c);
        if (xcb_connection_has_error(c))
            return done(false, QStringLiteral("the connection to the X server broke"));
        const qint64 left = idleMs - quiet.elapsed();
        if (left <= 0)
            return done(false, QStringLiteral("the clipboard manager did not answer within %1 ms").arg(idleMs));
        if (whole.elapsed() > kHandOverMs)
            return done(false, QStringLiteral("the clipboard manager did not save it within %1 ms").arg(kHandOverMs));
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, int(std::min<qint64>(left, 50)));
    }
}

} // namespace

void X11Clipboard::handOverAtQuit()
{
    if (const QStringList waited = formsWaitedFor(); !waited.isEmpty())
        qWarning().noquote() << "X11Clipboard - 退出时剪贴板原来内容的这些格式仍未取回，无法保留:"
                             << waited.join(QStringLiteral(", "));
    if (owner(m_x) != Owner::Qt)
        return;
    QClipboard *cb = clipboard();
    const QMimeData *data = cb ? cb->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data)
        return;
    const std::vector<HeldTarget> targets = heldTargets(*data);
    if (targets.empty())
        return;
    // Waited for here, the event loop over: nothing else of the program runs
    // meanwhile.
    const QByteArray display = m_x.displayName();
    QString why;
    bool handed = false;
    std::thread hand([&] { handed = handToManager(display, targets, kKeepStepMs, &why); });
    hand.join();
    if (handed)
        qInfo().noquote() << "X11Clipboard - 退出前已把剪贴板内容交给剪贴板管理器";
    else
        qWarning().noquote() << "X11Clipboard - 退出时剪贴板内容未能交给剪贴板管理器，它随程序一起消失:" << why;
}

} // namespace tivra::platform::x11
