#include "platform/x11/X11Clipboard.h"

#include "platform/Errors.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace tivra::platform::x11 {

namespace {

constexpr qint64 kMaxPngBytes = 83886080;

QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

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
