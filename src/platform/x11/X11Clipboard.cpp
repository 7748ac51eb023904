// The clipboard's own content on X11: what the program writes there (a
// file as a copied file, HTML as X clients read it), its PNG, who owns
// CLIPBOARD, the refusal of a file list's text and the stamp that keeps a
// write from being lost to a client's copy just before it. The read watch,
// the fetch of another client's clipboard and the hand-over at quit have
// files of their own.

#include "platform/x11/X11ClipboardInternal.h"

#include "platform/Errors.h"
#include "platform/x11/X11Windows.h"

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QClipboard>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace tivra::platform::x11 {

using namespace detail;

namespace {

constexpr qint64 kMaxPngBytes = 83886080;

} // namespace

namespace detail {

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

} // namespace detail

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

} // namespace tivra::platform::x11
