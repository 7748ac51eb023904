#include "platform/x11/X11Clipboard.h"

#include "platform/Errors.h"
#include "platform/x11/X11Windows.h"

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QClipboard>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QtGui/qguiapplication_platform.h>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace tivra::platform::x11 {

namespace {

constexpr qint64 kMaxPngBytes = 83886080;
// An owner that leaves one answer (or one part of a large one) waiting this
// long is taken for gone; a clipboard larger than this is not kept.
constexpr int kKeepStepMs = 3000;
constexpr qint64 kMaxKeptBytes = 256LL * 1024 * 1024;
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

template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> reply(T *r)
{
    return Reply<T>(r, &std::free);
}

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

// Answers a selection request: with property, or refused (None).
void notifySelection(xcb_connection_t *c, const xcb_selection_request_event_t &request, xcb_atom_t property)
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
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
}

QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Who owns CLIPBOARD now, as the server tells (QClipboard's own answer may
// not have seen another client take it yet): the application's own
// connection where the owner window's id lies in that connection's range.
enum class Owner { None, Qt, Other };
Owner owner(X11Connection &x)
{
    if (!x.isValid())
        return Owner::Other;  // asked the long way, on a connection of its own
    auto r = reply(xcb_get_selection_owner_reply(x.conn(), xcb_get_selection_owner(x.conn(), x.atom("CLIPBOARD")),
                                                 nullptr));
    if (!r)
        return Owner::Other;
    if (r->owner == XCB_WINDOW_NONE)
        return Owner::None;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *qt = x11 ? x11->connection() : nullptr;
    if (!qt)
        return Owner::Other;
    const xcb_setup_t *setup = xcb_get_setup(qt);
    return (r->owner & ~setup->resource_id_mask) == (setup->resource_id_base & ~setup->resource_id_mask) ? Owner::Qt
                                                                                                         : Owner::Other;
}

} // namespace

// ------------------------------------------------------ reads of the content

// Sees the selection requests that reach Qt's connection (this program's
// selection owner) before Qt answers them. A request for CLIPBOARD's data,
// anything but its TARGETS or TIMESTAMP, is a client taking the content. One
// paste is a burst of such requests, one per format the client looks at,
// each sent when the answer to the one before has arrived (a client may ask
// for the same format twice); the content must stay until the last. Each
// client process has a burst of its own, counted as one read once no further
// request of that process has come for kBurstQuietMs: another client asking
// all the while (a clipboard manager that looks every few milliseconds)
// neither holds back nor prolongs it. The count comes always on a later turn
// of the event loop than Qt's answer to the burst's last request, so a
// watcher that replaces the content cannot change what any request of the
// burst got. Each read names the process that made the requestor window (the
// server's word, X-Resource), whether it asked for a format the content
// offers, and whether for a picture's or a file's.
//
// When another client takes CLIPBOARD from this program, the bursts under
// way are counted at once (no request comes here any more), and a new owner
// whose process read the content took it over with a copy (a clipboard
// manager keeping it): its read is counted once more as keepsCopy. While
// that copy stands, the other clients' requests for it are seen through
// RECORD (their ConvertSelection requests, recorded on a connection of the
// watch's own) and counted the same way, per process, as reads of the kept
// copy (ofKeptCopy).
class X11Clipboard::ReadWatch : public QAbstractNativeEventFilter
{
public:
    static constexpr int kBurstQuietMs = 150;

    ReadWatch(X11Clipboard &owner, X11Connection &x)
        : m_owner(owner)
        , m_x(x)
        , m_clipboard(x.atom("CLIPBOARD"))
        , m_targets(x.atom("TARGETS"))
        , m_timestamp(x.atom("TIMESTAMP"))
    {
        m_clock.start();
        m_quiet.setSingleShot(true);
        QObject::connect(&m_quiet, &QTimer::timeout, [this] { countQuietBursts(); });
        if (QClipboard *cb = clipboard()) {
            // A content of the program's own: nobody has read it yet.
            QObject::connect(cb, &QClipboard::changed, &m_quiet, [this, cb](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard && cb->ownsClipboard()) {
                    m_readers.clear();
                    m_keeper = 0;
                }
            });
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
        recordRequests();
    }
    ~ReadWatch() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        m_recorded.reset();
        if (m_record)
            xcb_disconnect(m_record);
        if (m_recordControl)
            xcb_disconnect(m_recordControl);
    }

    ProcessId keeper() const { return m_keeper; }
    bool seesKeptCopyReads() const { return m_recorded != nullptr; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            if (static_cast<const xcb_selection_clear_event_t *>(message)->selection == m_clipboard) {
                // What the content lost offered, as a keeper's copy offers it
                // (Qt lets it go only after the filters).
                QClipboard *cb = clipboard();
                m_lost = offerOf(cb && cb->ownsClipboard() ? cb->mimeData(QClipboard::Clipboard) : nullptr);
                QMetaObject::invokeMethod(&m_quiet, [this] { takenFrom(); }, Qt::QueuedConnection);
            }
            return false;
        }
        if (type != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
        if (request->selection != m_clipboard || request->target == m_targets || request->target == m_timestamp)
            return false;
        noteRequest(request->requestor, request->target);
        return false;
    }

private:
    struct Asked
    {
        bool offered = false;
        bool picture = false;
    };
    struct Burst
    {
        Clipboard::ContentRead read;
        qint64 lastAt = 0;  // m_clock's time of its latest request
    };

    ProcessId processOf(xcb_window_t requestor)
    {
        auto pid = m_requestors.constFind(requestor);
        if (pid == m_requestors.constEnd())
            pid = m_requestors.insert(requestor, X11Windows(m_x).threadProcess(WindowId(requestor)).pid);
        return *pid;
    }

    void noteBurst(ProcessId pid, Asked asked, bool ofKeptCopy)
    {
        auto burst = m_bursts.find(pid);
        if (burst == m_bursts.end())
            burst = m_bursts.insert(pid, {{pid, false, false, false, ofKeptCopy}, 0});
        burst->read.took = burst->read.took || asked.offered;
        burst->read.tookPicture = burst->read.tookPicture || (asked.offered && asked.picture);
        burst->lastAt = m_clock.elapsed();
        if (!m_quiet.isActive())
            m_quiet.start(kBurstQuietMs);
    }

    void noteRequest(xcb_window_t requestor, xcb_atom_t target)
    {
        const ProcessId pid = processOf(requestor);
        const Asked asked = askedFor(target);
        noteBurst(pid, asked, false);
        Clipboard::ContentRead &reader = m_readers[pid];
        reader.reader = pid;
        reader.took = reader.took || asked.offered;
        reader.tookPicture = reader.tookPicture || (asked.offered && asked.picture);
    }

    QByteArray nameOf(xcb_atom_t target)
    {
        auto known = m_names.constFind(target);
        if (known == m_names.constEnd()) {
            QByteArray name;
            if (auto r = reply(xcb_get_atom_name_reply(m_x.conn(), xcb_get_atom_name(m_x.conn(), target), nullptr)))
                name = QByteArray(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
            known = m_names.insert(target, name);
        }
        return *known;
    }

    // Another client's request for CLIPBOARD's content while a keeper holds
    // the copy of the program's last content: a read of that copy, judged
    // by what the program's content offered.
    void noteKeptCopyRequest(quint32 client, xcb_window_t requestor, xcb_atom_t target)
    {
        if (!m_keeper || target == m_targets || target == m_timestamp)
            return;
        // The client's process, looked up at its first request and known
        // until the client ends: a client may end as soon as the keeper
        // answered its last request, before the lookup of a later one.
        ProcessId pid = m_clientProcesses.value(client);
        if (!pid) {
            pid = X11Windows(m_x).threadProcess(WindowId(requestor)).pid;
            if (pid)
                m_clientProcesses.insert(client, pid);
        }
        if (!pid || pid == m_keeper || pid == ProcessId(::getpid()))
            return;
        noteBurst(pid, askedOf(nameOf(target), m_lost), true);
    }

    // The ConvertSelection requests of every client, recorded on a
    // connection of the watch's own and read as the event loop hears it.
    void recordRequests()
    {
        const QByteArray display = m_x.displayName();
        m_recordControl = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        m_record = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        if (xcb_connection_has_error(m_recordControl) || xcb_connection_has_error(m_record))
            return;
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(m_recordControl, &xcb_record_id);
        if (!ext || !ext->present)
            return;
        auto version = reply(xcb_record_query_version_reply(m_recordControl,
                                                            xcb_record_query_version(m_recordControl, 1, 13), nullptr));
        if (!version)
            return;
        const xcb_record_context_t context = xcb_generate_id(m_recordControl);
        xcb_record_range_t range;
        std::memset(&range, 0, sizeof range);
        range.core_requests.first = range.core_requests.last = XCB_CONVERT_SELECTION;
        range.client_died = 1;
        const xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
        if (xcb_generic_error_t *e = xcb_request_check(
                m_recordControl, xcb_record_create_context_checked(m_recordControl, context, 0, 1, 1, &clients, &range))) {
            std::free(e);
            return;
        }
        m_recordSequence = xcb_record_enable_context(m_record, context).sequence;
        xcb_flush(m_record);
        m_recorded = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_record), QSocketNotifier::Read);
        QObject::connect(m_recorded.get(), &QSocketNotifier::activated, [this] { readRecorded(); });
    }

    void readRecorded()
    {
        constexpr uint8_t kFromClient = 1;
        constexpr uint8_t kClientDied = 3;
        for (;;) {
            void *data = nullptr;
            xcb_generic_error_t *error = nullptr;
            if (!xcb_poll_for_reply(m_record, m_recordSequence, &data, &error) || (!data && !error))
                break;
            std::free(error);
            if (!data)
                continue;
            auto got = reply(static_cast<xcb_record_enable_context_reply_t *>(data));
            if (got->category == kClientDied)
                m_clientProcesses.remove(got->xid_base);
            if (got->category != kFromClient || got->client_swapped)
                continue;
            const uint8_t *bytes = xcb_record_enable_context_data(got.get());
            const int length = xcb_record_enable_context_data_length(got.get());
            for (int off = 0; off + 4 <= length;) {
                uint16_t units = 0;
                std::memcpy(&units, bytes + off + 2, 2);
                const int size = std::max(4, int(units) * 4);
                if (bytes[off] == XCB_CONVERT_SELECTION && off + 24 <= length) {
                    xcb_convert_selection_request_t request;
                    std::memcpy(&request, bytes + off, sizeof request);
                    if (request.selection == m_clipboard)
                        noteKeptCopyRequest(got->xid_base, request.requestor, request.target);
                }
                off += size;
            }
        }
        if (xcb_connection_has_error(m_record))
            m_recorded.reset();
    }

    // What a content offers, as the requests for it are judged.
    struct Offer
    {
        bool any = false;
        bool text = false;
        bool html = false;
        bool urls = false;
        bool image = false;
        QStringList formats;
    };
    static Offer offerOf(const QMimeData *data)
    {
        if (!data)
            return {};
        return {true, data->hasText(), data->hasHtml(), data->hasUrls(), data->hasImage(), data->formats()};
    }

    // What a request for target asks of the content Qt holds now.
    Asked askedFor(xcb_atom_t target)
    {
        QClipboard *cb = clipboard();
        return askedOf(nameOf(target), offerOf(cb ? cb->mimeData(QClipboard::Clipboard) : nullptr));
    }

    static Asked askedOf(const QByteArray &name, const Offer &offer)
    {
        if (!offer.any)
            return {};
        const bool listed = !name.isEmpty() && offer.formats.contains(QString::fromLatin1(name));
        if (name == "MULTIPLE")  // a list of its own: what it holds is not looked into
            return {true, true};
        if (name == "UTF8_STRING" || name == "STRING" || name == "TEXT" || name == "COMPOUND_TEXT"
            || name.startsWith("text/plain"))
            return {offer.text, false};
        if (name == "text/html")
            return {offer.html, false};
        if (name == "text/uri-list" || name == "x-special/gnome-copied-files")
            return {offer.urls || listed, true};
        if (name.startsWith("image/") || name == "application/x-qt-image" || name == "PIXMAP" || name == "BITMAP")
            return {offer.image || listed, true};
        return {listed, false};
    }

    // Counts the bursts whose process has been quiet long enough (all of
    // them with all), and waits for the next of the others.
    void countQuietBursts(bool all = false)
    {
        const qint64 now = m_clock.elapsed();
        QList<Clipboard::ContentRead> ended;
        qint64 next = -1;
        for (auto it = m_bursts.begin(); it != m_bursts.end();) {
            const qint64 left = it->lastAt + kBurstQuietMs - now;
            if (all || left <= 0) {
                ended << it->read;
                it = m_bursts.erase(it);
                continue;
            }
            next = next < 0 ? left : std::min(next, left);
            ++it;
        }
        // A window id may be another client's by the process's next burst.
        for (auto it = m_requestors.begin(); it != m_requestors.end();) {
            if (m_bursts.contains(*it))
                ++it;
            else
                it = m_requestors.erase(it);
        }
        if (next >= 0)
            m_quiet.start(int(std::max<qint64>(1, next)));
        else
            m_quiet.stop();
        for (const Clipboard::ContentRead &read : ended)
            m_owner.noteContentRead(read);
    }

    // Another client (or nobody) owns CLIPBOARD now.
    void takenFrom()
    {
        const QHash<ProcessId, Clipboard::ContentRead> readers = m_readers;
        countQuietBursts(true);
        if (owner(m_x) != Owner::Other)
            return;
        xcb_connection_t *c = m_x.conn();
        auto r = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_clipboard), nullptr));
        const ProcessId pid =
            r && r->owner != XCB_WINDOW_NONE ? X11Windows(m_x).threadProcess(WindowId(r->owner)).pid : 0;
        const auto read = readers.constFind(pid);
        if (!pid || pid == ProcessId(::getpid()) || read == readers.constEnd() || !read->took)
            return;
        m_keeper = pid;
        Clipboard::ContentRead kept = *read;
        kept.keepsCopy = true;
        m_owner.noteContentRead(kept);
    }

    X11Clipboard &m_owner;
    X11Connection &m_x;
    QTimer m_quiet;  // runs until the next burst's process has been quiet long enough
    QElapsedTimer m_clock;
    const xcb_atom_t m_clipboard;
    const xcb_atom_t m_targets;
    const xcb_atom_t m_timestamp;
    QHash<xcb_window_t, ProcessId> m_requestors;  // the requestor windows of the bursts under way
    QHash<ProcessId, Burst> m_bursts;  // what each process's burst under way took
    QHash<ProcessId, Clipboard::ContentRead> m_readers;  // who read the program's present content, and what
    ProcessId m_keeper = 0;  // took the program's last content over with a copy
    Offer m_lost;  // what the content last taken from the program offered
    QHash<quint32, ProcessId> m_clientProcesses;  // the recorded clients (their resource bases) and their processes
    QHash<xcb_atom_t, QByteArray> m_names;
    xcb_connection_t *m_recordControl = nullptr;
    xcb_connection_t *m_record = nullptr;  // the recorded requests come here
    unsigned int m_recordSequence = 0;
    std::unique_ptr<QSocketNotifier> m_recorded;
};

// A file list the program offers (a picture or a file sent as a copied
// file) is no text: Qt answers a request for the clipboard's text with the
// list's URLs when no text of its own is there, and an input that takes only
// text would get the file's local URL pasted. Such requests are refused
// here, before Qt answers them (after the read watch saw them: a reader
// that asked only for the text did not take the picture). Text written with
// the list is served as ever.
class X11Clipboard::FileListText : public QAbstractNativeEventFilter
{
public:
    explicit FileListText(X11Connection &x)
        : m_x(x)
        , m_clipboard(x.atom("CLIPBOARD"))
        , m_text({x.atom("UTF8_STRING"), XCB_ATOM_STRING, x.atom("TEXT"), x.atom("COMPOUND_TEXT"),
                  x.atom("text/plain"), x.atom("text/plain;charset=utf-8")})
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~FileListText() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
        if (request->selection != m_clipboard || !m_text.contains(request->target))
            return false;
        QClipboard *cb = clipboard();
        const QMimeData *data = cb ? cb->mimeData(QClipboard::Clipboard) : nullptr;
        if (!data || !data->hasUrls() || data->formats().contains(QStringLiteral("text/plain")))
            return false;
        notifySelection(m_x.conn(), *request, XCB_ATOM_NONE);
        xcb_flush(m_x.conn());
        return true;  // Qt does not answer it
    }

private:
    X11Connection &m_x;
    const xcb_atom_t m_clipboard;
    const QList<xcb_atom_t> m_text;
};

// Brings Qt's idea of the server time past the present. Qt stamps each
// selection write (QClipboard::setMimeData, clear) with the latest time of
// an event its loop has handled, and the server ignores a write stamped
// before the selection's last change: a write right after another client
// took the clipboard - the chat input's copy, which the program saw on a
// connection of its own before Qt's loop came to that client's news - is
// lost, and the clipboard keeps the copy. So before such a write a property
// of a window of the program's own is changed through Qt's connection, where
// Qt hears of that window's changes: Qt sets its time from the change's
// event (after the native event filters saw it), and what waited runs on a
// later turn of the loop. The changes are heard in the order they were made.
class X11Clipboard::WriteStamp : public QAbstractNativeEventFilter
{
public:
    // What waits runs without its stamp after this long (a loop that does
    // not hear its connection's events).
    static constexpr int kGiveUpMs = 1000;

    explicit WriteStamp(X11Connection &x)
    {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        m_qt = x11 ? x11->connection() : nullptr;
        if (!m_qt || !x.isValid() || xcb_connection_has_error(m_qt))
            return;
        // The window is the shared connection's, made before Qt asks for its
        // events; its changes go through Qt's connection, after that request.
        const xcb_window_t window = xcb_generate_id(x.conn());
        const uint32_t values[] = {1};  // override-redirect
        xcb_create_window(x.conn(), 0, window, x.root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
        std::free(xcb_get_input_focus_reply(x.conn(), xcb_get_input_focus(x.conn()), nullptr));
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_qt, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_qt);
        m_window = window;
        m_conn = x.conn();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~WriteStamp() override
    {
        if (!m_window)
            return;
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        xcb_destroy_window(m_conn, m_window);
        xcb_flush(m_conn);
    }

    bool ok() const { return m_window != 0; }

    void stamp(QObject *context, std::function<void()> then)
    {
        auto waiting = std::make_shared<Waiting>(Waiting{QPointer<QObject>(context), std::move(then)});
        m_waiting.push_back(waiting);
        // A zero-length append changes nothing and is still heard, with its time.
        xcb_change_property(m_qt, XCB_PROP_MODE_APPEND, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(m_qt);
        current().clock().singleShot(kGiveUpMs, context, [waiting] {
            if (waiting->then)
                qWarning().noquote() << "X11Clipboard - 未能同步 Qt 的服务器时间，剪贴板照常写入";
            run(*waiting);
        });
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !message || m_waiting.empty())
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY
            || reinterpret_cast<const xcb_property_notify_event_t *>(event)->window != m_window)
            return false;
        // Qt takes the time of this event once the filters let it through.
        const std::shared_ptr<Waiting> waiting = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        if (waiting->context)
            QMetaObject::invokeMethod(waiting->context.data(), [waiting] { run(*waiting); }, Qt::QueuedConnection);
        return false;
    }

private:
    struct Waiting
    {
        QPointer<QObject> context;
        std::function<void()> then;  // empty once it ran
    };

    static void run(Waiting &waiting)
    {
        if (!waiting.context || !waiting.then)
            return;
        const std::function<void()> then = std::exchange(waiting.then, nullptr);
        then();
    }

    xcb_connection_t *m_qt = nullptr;
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_window = 0;
    std::vector<std::shared_ptr<Waiting>> m_waiting;  // in the order of their changes
};

// ------------------------------------------------- the hand-over at quit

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
    if (const QStringList waited = WaitedForms::all(); !waited.isEmpty())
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

X11Clipboard::X11Clipboard(X11Connection &connection)
    : m_x(connection)
{
    // Only where Qt itself is the selection owner on this display, and from
    // the thread of its event loop.
    if (clipboard() && QThread::currentThread() == QCoreApplication::instance()->thread()
        && QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Installed first, so that it comes after the read watch.
        m_fileListText = std::make_unique<FileListText>(m_x);
        m_readWatch = std::make_unique<ReadWatch>(*this, m_x);
        m_writeStamp = std::make_unique<WriteStamp>(m_x);
        if (!m_writeStamp->ok())
            m_writeStamp.reset();
        // What the program holds on the clipboard (the user's content put
        // back after a read, most often) would end with it.
        m_quit = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                  [this] { handOverAtQuit(); });
    }
}

X11Clipboard::~X11Clipboard()
{
    QObject::disconnect(m_quit);
}

void X11Clipboard::whenWritesCurrent(QObject *context, std::function<void()> then)
{
    if (!m_writeStamp) {
        Clipboard::whenWritesCurrent(context, std::move(then));
        return;
    }
    m_writeStamp->stamp(context, std::move(then));
}

bool X11Clipboard::seesKeptCopyReads()
{
    return m_readWatch && m_readWatch->seesKeptCopyReads();
}

ProcessId X11Clipboard::contentKeeper()
{
    if (!m_readWatch || !m_readWatch->keeper() || owner(m_x) != Owner::Other)
        return 0;
    xcb_connection_t *c = m_x.conn();
    auto r = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_x.atom("CLIPBOARD")), nullptr));
    const ProcessId pid =
        r && r->owner != XCB_WINDOW_NONE ? X11Windows(m_x).threadProcess(WindowId(r->owner)).pid : 0;
    return pid == m_readWatch->keeper() ? pid : 0;
}

namespace {

QByteArray procFile(ProcessId pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
}

// A process that Wine's loader runs: its program is Wine's (wine64,
// wine-preloader, ...), the Windows program's path its first argument.
bool isWineProcess(ProcessId pid)
{
    const QString exe = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
    return exe.startsWith(QLatin1String("wine"));
}

// The prefix a Wine process runs in, which names its Wine server (one per
// prefix and user): $WINEPREFIX, else $HOME/.wine, as Wine takes it.
QString winePrefix(ProcessId pid)
{
    QByteArray prefix, home;
    for (const QByteArray &entry : procFile(pid, "environ").split('\0')) {
        if (entry.startsWith("WINEPREFIX="))
            prefix = entry.mid(11);
        else if (entry.startsWith("HOME="))
            home = entry.mid(5);
    }
    QString path = QString::fromLocal8Bit(prefix);
    if (path.isEmpty() && !home.isEmpty())
        path = QString::fromLocal8Bit(home) + QStringLiteral("/.wine");
    if (path.isEmpty())
        return QString();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

bool X11Clipboard::readsOnBehalfOf(ProcessId reader, ProcessId target)
{
    if (!reader || !target || reader == target || !isWineProcess(reader) || !isWineProcess(target))
        return false;
    const QByteArray program = procFile(reader, "cmdline").split('\0').value(0).toLower();
    if (!program.endsWith("\\explorer.exe") && !program.endsWith("/explorer.exe") && program != "explorer.exe")
        return false;
    const QString prefix = winePrefix(reader);
    return !prefix.isEmpty() && prefix == winePrefix(target);
}

WindowId X11Clipboard::ownerWindow()
{
    xcb_connection_t *c = m_x.conn();
    if (!c || !m_x.isValid())
        return 0;
    auto r = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_x.atom("CLIPBOARD")), nullptr));
    if (!r || r->owner == XCB_WINDOW_NONE)
        return 0;
    X11Windows windows(m_x);
    const xcb_window_t top = windows.topLevelOf(r->owner);
    return WindowId(top ? top : r->owner);
}

Clipboard::DropWrite X11Clipboard::writeFileDrop(WindowId, const QString &pathAsHeld)
{
    QClipboard *cb = clipboard();
    if (!cb)
        return {DropStage::Open, err::NotSupported};
    if (pathAsHeld.trimmed().isEmpty() || pathAsHeld.contains(QChar(0)))
        return {DropStage::SetData, err::InvalidParameter};
    const QString path = QFileInfo(pathAsHeld).absoluteFilePath();
    const QUrl url = QUrl::fromLocalFile(path);
    auto *data = new QMimeData;
    data->setUrls({url});
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    cb->setMimeData(data, QClipboard::Clipboard);
    return {};
}

bool X11Clipboard::hasFileDrop()
{
    QClipboard *cb = clipboard();
    const QMimeData *data = cb ? cb->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            return true;
    }
    return false;
}

Status X11Clipboard::probeOpen()
{
    return clipboard() ? Status::success() : Status::failure(err::NotSupported);
}

Clipboard::RawPng X11Clipboard::readRegisteredPng(WindowId, bool enumerateByName)
{
    RawPng out;
    QClipboard *cb = clipboard();
    if (!cb) {
        out.openError = err::NotSupported;
        return out;
    }
    out.opened = true;
    const QMimeData *data = cb->mimeData(QClipboard::Clipboard);
    if (!data)
        return out;
    QString format;
    const QStringList formats = data->formats();
    if (formats.contains(QStringLiteral("image/png"))) {
        format = QStringLiteral("image/png");
    } else if (enumerateByName) {
        // The second pass looks for any format named PNG, ignoring case.
        for (const QString &f : formats) {
            if (f.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0
                || f.endsWith(QLatin1String("/png"), Qt::CaseInsensitive)) {
                format = f;
                break;
            }
        }
    }
    QByteArray bytes;
    if (!format.isEmpty())
        bytes = data->data(format);
    if (bytes.isEmpty() && data->hasImage() && cb->ownsClipboard()) {
        // An image this process put there is held as a QImage; other clients
        // receive it PNG-encoded, so answer the same bytes.
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG"))
            bytes.clear();
    }
    if (bytes.size() >= 1 && bytes.size() <= kMaxPngBytes)
        out.bytes = bytes;
    return out;
}

void X11Clipboard::setHtmlFormat(QMimeData &data, const QByteArray &, const QString &bareHtml)
{
    data.setData(QStringLiteral("text/html"), bareHtml.toUtf8());
}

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
