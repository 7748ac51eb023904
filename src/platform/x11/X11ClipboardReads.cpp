// Other clients' reads of what this program put on the clipboard: the
// read watch over the selection requests that reach Qt's connection and,
// through RECORD, over the requests for a clipboard manager's copy of it;
// who keeps that copy; and the Wine desktop process that reads on behalf of
// its server's programs.

#include "platform/x11/X11ClipboardInternal.h"

#include "platform/x11/X11Windows.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <xcb/record.h>
#include <xcb/xcbext.h>

namespace tivra::platform::x11 {

using namespace detail;

X11Clipboard::ReadWatch::ReadWatch(X11Clipboard &owner, X11Connection &x)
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

X11Clipboard::ReadWatch::~ReadWatch()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    m_recorded.reset();
    if (m_record)
        xcb_disconnect(m_record);
    if (m_recordControl)
        xcb_disconnect(m_recordControl);
}

bool X11Clipboard::ReadWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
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

ProcessId X11Clipboard::ReadWatch::processOf(xcb_window_t requestor)
{
    auto pid = m_requestors.constFind(requestor);
    if (pid == m_requestors.constEnd())
        pid = m_requestors.insert(requestor, X11Windows(m_x).threadProcess(WindowId(requestor)).pid);
    return *pid;
}

void X11Clipboard::ReadWatch::noteBurst(ProcessId pid, Asked asked, bool ofKeptCopy)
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

void X11Clipboard::ReadWatch::noteRequest(xcb_window_t requestor, xcb_atom_t target)
{
    const ProcessId pid = processOf(requestor);
    const Asked asked = askedFor(target);
    noteBurst(pid, asked, false);
    Clipboard::ContentRead &reader = m_readers[pid];
    reader.reader = pid;
    reader.took = reader.took || asked.offered;
    reader.tookPicture = reader.tookPicture || (asked.offered && asked.picture);
}

QByteArray X11Clipboard::ReadWatch::nameOf(xcb_atom_t target)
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

void X11Clipboard::ReadWatch::noteKeptCopyRequest(quint32 client, xcb_window_t requestor, xcb_atom_t target)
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

void X11Clipboard::ReadWatch::recordRequests()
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

void X11Clipboard::ReadWatch::readRecorded()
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

X11Clipboard::ReadWatch::Offer X11Clipboard::ReadWatch::offerOf(const QMimeData *data)
{
    if (!data)
        return {};
    return {true, data->hasText(), data->hasHtml(), data->hasUrls(), data->hasImage(), data->formats()};
}

X11Clipboard::ReadWatch::Asked X11Clipboard::ReadWatch::askedFor(xcb_atom_t target)
{
    QClipboard *cb = clipboard();
    return askedOf(nameOf(target), offerOf(cb ? cb->mimeData(QClipboard::Clipboard) : nullptr));
}

X11Clipboard::ReadWatch::Asked X11Clipboard::ReadWatch::askedOf(const QByteArray &name, const Offer &offer)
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

void X11Clipboard::ReadWatch::countQuietBursts(bool all)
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

void X11Clipboard::ReadWatch::takenFrom()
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

} // namespace tivra::platform::x11
