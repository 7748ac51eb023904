#include "platform/x11/X11Clipboard.h"

#include "platform/Errors.h"

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <xcb/xcb.h>

namespace tivra::platform::x11 {

namespace {

constexpr qint64 kMaxPngBytes = 83886080;

QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

// ------------------------------------------------------ reads of the content

// Sees the selection requests that reach Qt's connection (this program's
// selection owner) before Qt answers them. A request for CLIPBOARD's data,
// anything but its TARGETS or TIMESTAMP, is another client taking the
// content. One paste is a burst of such requests, one per format the client
// looks at, each sent when the answer to the one before has arrived (a client
// may ask for the same format twice); the content must stay until the last.
// The burst is counted as one read once no further request has come for
// kBurstQuietMs: always on a later turn of the event loop than Qt's answer
// to its last request, so a watcher that replaces the content cannot change
// what any request of the burst got.
class X11Clipboard::ReadWatch : public QAbstractNativeEventFilter
{
public:
    static constexpr int kBurstQuietMs = 150;

    ReadWatch(X11Clipboard &owner, X11Connection &x)
        : m_owner(owner)
        , m_clipboard(x.atom("CLIPBOARD"))
        , m_targets(x.atom("TARGETS"))
        , m_timestamp(x.atom("TIMESTAMP"))
    {
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(kBurstQuietMs);
        QObject::connect(&m_quiet, &QTimer::timeout, [this] { m_owner.noteContentRead(); });
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ReadWatch() override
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
        if (request->selection != m_clipboard || request->target == m_targets || request->target == m_timestamp)
            return false;
        m_quiet.start();  // the burst goes on
        return false;
    }

private:
    X11Clipboard &m_owner;
    QTimer m_quiet;  // runs from a burst's latest request
    const xcb_atom_t m_clipboard;
    const xcb_atom_t m_targets;
    const xcb_atom_t m_timestamp;
};

X11Clipboard::X11Clipboard(X11Connection &connection)
    : m_x(connection)
{
    // Only where Qt itself is the selection owner on this display, and from
    // the thread of its event loop.
    if (clipboard() && QThread::currentThread() == QCoreApplication::instance()->thread()
        && QGuiApplication::platformName() == QLatin1String("xcb"))
        m_readWatch = std::make_unique<ReadWatch>(*this, m_x);
}

X11Clipboard::~X11Clipboard() = default;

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
    data->setText(path);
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
