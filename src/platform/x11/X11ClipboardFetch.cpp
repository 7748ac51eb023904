// Another client's clipboard, fetched on a connection of its own: kept
// whole around the program's own use of the clipboard, so that it can be
// put back after, or read as a copy (its text, HTML and URL list). Each
// fetch runs on a thread of its own and blocks only that thread.

#include "platform/x11/X11ClipboardInternal.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace tivra::platform::x11 {

using namespace detail;

namespace {

// Once every format was asked for, its owner may take this long for its
// answers, all together: it makes the encoding of a large picture only now.
// A form not answered by then is left out, the others kept.
std::atomic<int> g_keptAnswerMs{15000};

// The forms that keeps asking ahead still wait for, each keep's own list
// (any thread): what a quit leaves behind.
class WaitedForms
{
public:
    explicit WaitedForms(const QStringList &forms)
    {
        const std::lock_guard<std::mutex> lock(s_lock);
        m_it = s_lists.insert(s_lists.end(), forms);
    }
    ~WaitedForms()
    {
        const std::lock_guard<std::mutex> lock(s_lock);
        s_lists.erase(m_it);
    }
    WaitedForms(const WaitedForms &) = delete;
    WaitedForms &operator=(const WaitedForms &) = delete;
    void came(const QString &form)
    {
        const std::lock_guard<std::mutex> lock(s_lock);
        m_it->removeOne(form);
    }
    static QStringList all()
    {
        const std::lock_guard<std::mutex> lock(s_lock);
        QStringList out;
        for (const QStringList &forms : s_lists)
            out << forms;
        return out;
    }

private:
    static inline std::mutex s_lock;
    static inline std::list<QStringList> s_lists;
    std::list<QStringList>::iterator m_it;
};

// A requestor of CLIPBOARD's content on a connection of its own: only its
// own windows' events arrive there. Each format asked goes to a window of
// its own: an owner keeps one transfer in parts (INCR) per requestor window
// (Qt does), so that two large answers asked at once never mix.
class SelectionReader
{
public:
    SelectionReader(int stepMs, qint64 maxBytes) : m_stepMs(stepMs), m_maxBytes(maxBytes) {}
    ~SelectionReader()
    {
        if (m_conn) {
            for (xcb_window_t window : m_windows)
                xcb_destroy_window(m_conn, window);
            xcb_disconnect(m_conn);
        }
    }
    SelectionReader(const SelectionReader &) = delete;
    SelectionReader &operator=(const SelectionReader &) = delete;

    bool open(const QByteArray &displayName)
    {
        int screenNumber = 0;
        m_conn = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
        if (xcb_connection_has_error(m_conn))
            return fail(QStringLiteral("cannot connect to the X server"));
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem)
            return fail(QStringLiteral("no screen"));
        m_root = it.data->root;
        m_clipboard = atom("CLIPBOARD");
        m_property = atom("TIVRA_KEPT_CLIPBOARD");
        m_incr = atom("INCR");
        return m_clipboard && m_property && m_incr;
    }

    // A new requestor window, for one format.
    xcb_window_t requestor()
    {
        const xcb_window_t window = xcb_generate_id(m_conn);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        m_windows.push_back(window);
        return window;
    }

    xcb_atom_t atom(const char *name)
    {
        auto r = reply(xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name),
                                             nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_window_t owner()
    {
        auto r = reply(xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_clipboard), nullptr));
        return r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
    }

    QStringList names(const QList<xcb_atom_t> &atoms)
    {
        QList<xcb_get_atom_name_cookie_t> cookies;
        for (xcb_atom_t a : atoms)
            cookies << xcb_get_atom_name(m_conn, a);
        QStringList out;
        for (const xcb_get_atom_name_cookie_t &cookie : cookies) {
            auto r = reply(xcb_get_atom_name_reply(m_conn, cookie, nullptr));
            out << (r ? QString::fromUtf8(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()))
                      : QString());
        }
        return out;
    }

    enum class Got { Data, Refused, Failed };
    // The owner's answer for target, asked to a requestor window of its own,
    // at most budget bytes; large answers come in parts (INCR).
    Got convert(xcb_atom_t target, qint64 budget, QByteArray *out, xcb_atom_t *type = nullptr)
    {
        const xcb_window_t window = requestor();
        ask(target, window);
        xcb_flush(m_conn);
        return collect(target, window, budget, m_stepMs, out, type);
    }

    // Asks the owner for target into window's property (several may be
    // asked at once, each to a window of its own); collect takes the answer.
    void ask(xcb_atom_t target, xcb_window_t window)
    {
        xcb_convert_selection(m_conn, window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
    }

    // Waits until the server has handled every request so far: the owner
    // has been sent each one asked.
    void sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

    // The answer asked to window, waited for up to answerMs (0: only what
    // has come); its parts each up to the step.
    Got collect(xcb_atom_t target, xcb_window_t window, qint64 budget, qint64 answerMs, QByteArray *out,
                xcb_atom_t *type = nullptr)
    {
        out->clear();
        auto notify = waitFor(
            [&](xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                    return false;
                auto *n = reinterpret_cast<xcb_selection_notify_event_t *>(e);
                return n->requestor == window && n->selection == m_clipboard && n->target == target;
            },
            answerMs);
        if (!notify)
            return Got::Failed;
        if (reinterpret_cast<xcb_selection_notify_event_t *>(notify.get())->property == XCB_ATOM_NONE)
            return Got::Refused;
        // The property's changes before the answer (the owner writing it)
        // are no parts of it.
        m_kept.erase(std::remove_if(m_kept.begin(), m_kept.end(),
                                    [window](const Reply<xcb_generic_event_t> &e) {
                                        return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                                            && reinterpret_cast<const xcb_property_notify_event_t *>(e.get())->window
                                            == window;
                                    }),
                     m_kept.end());
        xcb_atom_t got = XCB_ATOM_NONE;
        if (!take(window, budget, out, &got))
            return Got::Failed;
        if (type)
            *type = got;
        if (got != m_incr)
            return Got::Data;
        // In parts: each one is a new value of the property, taken by
        // deleting it; an empty part ends it.
        out->clear();
        for (;;) {
            auto part = waitFor(
                [&](xcb_generic_event_t *e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                        return false;
                    auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
                    return p->window == window && p->atom == m_property && p->state == XCB_PROPERTY_NEW_VALUE;
                },
                m_stepMs);
            if (!part)
                return Got::Failed;
            QByteArray bytes;
            if (!take(window, budget - out->size(), &bytes, &got))
                return Got::Failed;
            if (bytes.isEmpty())
                return Got::Data;
            out->append(bytes);
        }
    }

    // Of the answers asked to windows (each for the target at the same
    // place), the first to come within answerMs: its place, -1 when none
    // came. Its answer stays for collect.
    qsizetype firstAnswer(const QList<xcb_window_t> &windows, const QList<xcb_atom_t> &targets, qint64 answerMs)
    {
        qsizetype at = -1;
        auto notify = waitFor(
            [&](xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                    return false;
                auto *n = reinterpret_cast<xcb_selection_notify_event_t *>(e);
                for (qsizetype i = 0; i < windows.size() && n->selection == m_clipboard; ++i) {
                    if (n->requestor == windows.at(i) && n->target == targets.at(i)) {
                        at = i;
                        return true;
                    }
                }
                return false;
            },
            answerMs);
        if (notify)
            m_kept.insert(m_kept.begin(), std::move(notify));
        return at;
    }

    bool broken() const { return xcb_connection_has_error(m_conn) != 0; }

    const QString &error() const { return m_error; }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    // The property's value, deleted as it is read.
    bool take(xcb_window_t window, qint64 budget, QByteArray *out, xcb_atom_t *type)
    {
        const uint32_t units = uint32_t(std::max<qint64>(0, budget) / 4 + 1);
        auto r = reply(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 1, window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, units), nullptr));
        if (!r)
            return fail(QStringLiteral("the owner's answer could not be read"));
        if (r->bytes_after > 0 || xcb_get_property_value_length(r.get()) > budget) {
            xcb_delete_property(m_conn, window, m_property);
            return fail(QStringLiteral("more than %1 bytes").arg(m_maxBytes));
        }
        *type = r->type;
        *out = QByteArray(static_cast<const char *>(xcb_get_property_value(r.get())),
                          xcb_get_property_value_length(r.get()));
        return true;
    }

    // Whether an event that matches no wait now is kept for a later one: the
    // answers to formats asked at once come in any order, and each always
    // stays; a deletion of a property (this reader's own taking) is never
    // waited for.
    static bool worthKeeping(const xcb_generic_event_t *e)
    {
        return (e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY
            || reinterpret_cast<const xcb_property_notify_event_t *>(e)->state != XCB_PROPERTY_DELETE;
    }

    // The first event that matches within waitMs; those that do not are
    // kept for a later wait.
    Reply<xcb_generic_event_t> waitFor(const std::function<bool(xcb_generic_event_t *)> &match, qint64 waitMs)
    {
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (match(it->get())) {
                Reply<xcb_generic_event_t> e = std::move(*it);
                m_kept.erase(it);
                return e;
            }
        }
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(m_conn)) {
                if (match(e))
                    return reply(e);
                const bool answer = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
                if (worthKeeping(e) && (answer || m_kept.size() < 256))
                    m_kept.push_back(reply(e));
                else
                    std::free(e);
            }
            if (xcb_connection_has_error(m_conn)) {
                fail(QStringLiteral("the connection to the X server broke"));
                return reply<xcb_generic_event_t>(nullptr);
            }
            const qint64 left = waitMs - waited.elapsed();
            if (left <= 0) {
                fail(QStringLiteral("the clipboard's owner did not answer in time"));
                return reply<xcb_generic_event_t>(nullptr);
            }
            if (clipboardThreadsStopping()) {
                fail(QStringLiteral("the application quits"));
                return reply<xcb_generic_event_t>(nullptr);
            }
            pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            ::poll(&fd, 1, int(std::min<qint64>(left, 50)));
        }
    }

    int m_stepMs;
    qint64 m_maxBytes;
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    std::vector<xcb_window_t> m_windows;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    QString m_error;
    std::vector<Reply<xcb_generic_event_t>> m_kept;
};

} // namespace

void X11Clipboard::readCopy(QObject *context, std::function<void(CopiedContent)> done)
{
    switch (owner(m_x)) {
    case Owner::Qt:
        Clipboard::readCopy(context, std::move(done));  // the program's own data, at hand
        return;
    case Owner::None:
        current().clock().singleShot(0, context, [done = std::move(done)] { done(CopiedContent::empty()); });
        return;
    case Owner::Other:
        break;
    }
    readOnThread(context, [display = m_x.displayName()] { return fetchCopy(display, kKeepStepMs, kMaxKeptBytes); },
                 std::move(done));
}

void X11Clipboard::keepContentAhead(QObject *context, std::function<void()> asked,
                                    std::function<void(KeptClipboard)> kept, std::function<void(KeptClipboard)> answered)
{
    if (owner(m_x) != Owner::Other) {
        Clipboard::keepContentAhead(context, std::move(asked), std::move(kept), std::move(answered));
        return;
    }
    keepAheadOnThread(
        context,
        [display = m_x.displayName()](const std::function<void()> &onAsked,
                                      const std::function<void(const KeptClipboard &)> &onAnswered) {
            return fetchClipboard(display, kKeepStepMs, kMaxKeptBytes, onAsked, g_keptAnswerMs.load(), onAnswered);
        },
        std::move(asked), std::move(kept), std::move(answered));
}

void X11Clipboard::keepContent(QObject *context, std::function<void(KeptClipboard)> done)
{
    // The program's own data is at hand: shared, not encoded.
    if (owner(m_x) == Owner::Qt) {
        Clipboard::keepContent(context, std::move(done));
        return;
    }
    keepOnThread(context, [display = m_x.displayName()] { return fetchClipboard(display, kKeepStepMs, kMaxKeptBytes); },
                 std::move(done));
}

namespace {

// CLIPBOARD's formats as its owner lists them, and the bytes of those choose
// picks from them, each asked for once.
struct Fetched
{
    enum class Got { NoOwner, NoList, Failed, Done };
    Got got = Got::Failed;
    QStringList offered;
    QList<QPair<QString, QByteArray>> formats;  // as choose names them
    QStringList skipped;  // with leaveOut: the forms that failed, each with why
    QString error;
};

// With asked, every format chosen is asked for at once, asked is called once
// the server has sent the owner each request, and the answers are taken as
// they come until answerMs after that (the owner may make an encoding only
// now), answered called with what came so far after each while others are
// still waited for; otherwise each is asked in turn and waited for up to
// stepMs. With leaveOut a form that fails (not answered in time, too large,
// broken off) is left out and the others taken; without it the first failure
// fails all. The formats taken are in choose's order.
Fetched fetchFormats(const QByteArray &displayName, int stepMs, qint64 maxBytes,
                     QList<KeptFormat> (*choose)(const QStringList &offered), bool leaveOut,
                     const std::function<void()> &asked = {}, int answerMs = 0,
                     const std::function<void(const KeptClipboard &)> &answered = {})
{
    Fetched out;
    SelectionReader reader(stepMs, maxBytes);
    if (!reader.open(displayName)) {
        out.error = reader.error();
        return out;
    }
    if (reader.owner() == XCB_WINDOW_NONE) {
        out.got = Fetched::Got::NoOwner;
        return out;
    }
    QByteArray bytes;
    xcb_atom_t type = XCB_ATOM_NONE;
    switch (reader.convert(reader.atom("TARGETS"), maxBytes, &bytes, &type)) {
    case SelectionReader::Got::Failed:
        out.error = reader.error();
        return out;
    case SelectionReader::Got::Refused:
        out.got = Fetched::Got::NoList;
        return out;
    case SelectionReader::Got::Data:
        break;
    }
    QList<xcb_atom_t> atoms;
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4)
        atoms << *reinterpret_cast<const xcb_atom_t *>(bytes.constData() + i);
    out.offered = reader.names(atoms);
    const QList<KeptFormat> chosen = choose(out.offered);
    QList<xcb_atom_t> targets;
    QList<xcb_window_t> windows;
    QStringList names;
    for (const KeptFormat &format : chosen) {
        targets << reader.atom(format.offered.toUtf8().constData());
        names << format.offered;
    }
    std::optional<WaitedForms> waited;
    QElapsedTimer sinceAsked;
    if (asked) {
        for (xcb_atom_t target : std::as_const(targets)) {
            windows << reader.requestor();
            reader.ask(target, windows.last());
        }
        reader.sync();
        waited.emplace(names);
        sinceAsked.start();
        asked();
    }
    // The place in chosen of each form still to take, and of each taken.
    QList<qsizetype> pending;
    for (qsizetype i = 0; i < chosen.size(); ++i)
        pending << i;
    QList<std::pair<qsizetype, QPair<QString, QByteArray>>> taken;  // each with its place in chosen
    auto inOrder = [&taken] {
        auto sorted = taken;
        std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<QPair<QString, QByteArray>> formats;
        for (const auto &one : std::as_const(sorted))
            formats << one.second;
        return formats;
    };
    qint64 total = 0;
    while (!pending.isEmpty()) {
        qsizetype next = 0;
        if (asked) {
            QList<xcb_window_t> waitedWindows;
            QList<xcb_atom_t> waitedTargets;
            for (qsizetype i : std::as_const(pending)) {
                waitedWindows << windows.at(i);
                waitedTargets << targets.at(i);
            }
            next = reader.firstAnswer(waitedWindows, waitedTargets,
                                      std::max<qint64>(0, answerMs - sinceAsked.elapsed()));
            if (next < 0) {
                if (!leaveOut || reader.broken() || clipboardThreadsStopping()) {
                    out.error = names.at(pending.first()) + QStringLiteral(": ") + reader.error();
                    return out;
                }
                for (qsizetype i : std::as_const(pending))
                    out.skipped << names.at(i) + QStringLiteral(": ") + reader.error()
                            + QStringLiteral(" (%1 ms)").arg(answerMs);
                break;
            }
        }
        const qsizetype i = pending.takeAt(next);
        const KeptFormat &format = chosen.at(i);
        const SelectionReader::Got got = asked
            ? reader.collect(targets.at(i), windows.at(i), maxBytes - total, 0, &bytes)
            : reader.convert(targets.at(i), maxBytes - total, &bytes);
        switch (got) {
        case SelectionReader::Got::Failed:
            if (!leaveOut || reader.broken() || clipboardThreadsStopping()) {
                out.error = format.offered + QStringLiteral(": ") + reader.error();
                return out;
            }
            out.skipped << format.offered + QStringLiteral(": ") + reader.error()
                    + (asked ? QStringLiteral(" (%1 ms)").arg(answerMs) : QStringLiteral(" (%1 ms)").arg(stepMs));
            break;
        case SelectionReader::Got::Refused:
            break;  // offered but not given: nothing of it to take
        case SelectionReader::Got::Data:
            total += bytes.size();
            taken.append({i, {format.as, keptTextBytes(format.offered, bytes)}});
            break;
        }
        if (waited)
            waited->came(format.offered);
        if (answered && got == SelectionReader::Got::Data && !pending.isEmpty()) {
            KeptClipboard soFar;
            soFar.state = KeptClipboard::State::Kept;
            soFar.formats = inOrder();
            for (qsizetype p : std::as_const(pending))
                soFar.waiting << names.at(p);
            answered(soFar);
        }
    }
    out.formats = inOrder();
    if (out.formats.isEmpty() && !out.skipped.isEmpty()) {
        out.error = out.skipped.join(QStringLiteral("; "));
        return out;
    }
    out.got = Fetched::Got::Done;
    return out;
}

} // namespace

QStringList detail::formsWaitedFor()
{
    return WaitedForms::all();
}

void setKeptAnswerMs(int ms)
{
    g_keptAnswerMs = ms;
}

KeptClipboard fetchClipboard(const QByteArray &displayName, int stepMs, qint64 maxBytes,
                             const std::function<void()> &asked, int answerMs,
                             const std::function<void(const KeptClipboard &)> &answered)
{
    Fetched fetched = fetchFormats(displayName, stepMs, maxBytes, &formatsToKeep, true, asked, answerMs, answered);
    KeptClipboard kept;
    switch (fetched.got) {
    case Fetched::Got::Failed:
        return KeptClipboard::failed(fetched.error);
    case Fetched::Got::NoList:
        return KeptClipboard::failed(QStringLiteral("the owner lists no formats"));
    case Fetched::Got::NoOwner:
        kept.state = KeptClipboard::State::Empty;
        return kept;
    case Fetched::Got::Done:
        break;
    }
    kept.formats = std::move(fetched.formats);
    kept.skipped = std::move(fetched.skipped);
    kept.state = kept.formats.isEmpty() ? KeptClipboard::State::Empty : KeptClipboard::State::Kept;
    return kept;
}

CopiedContent fetchCopy(const QByteArray &displayName, int stepMs, qint64 maxBytes)
{
    const Fetched fetched = fetchFormats(displayName, stepMs, maxBytes, &formatsToRead, false);
    switch (fetched.got) {
    case Fetched::Got::Failed:
        return CopiedContent::failed(fetched.error);
    case Fetched::Got::NoOwner:
    case Fetched::Got::NoList:
        return CopiedContent::empty();
    case Fetched::Got::Done:
        break;
    }
    return copiedContent(fetched.offered, fetched.formats);
}

} // namespace tivra::platform::x11
