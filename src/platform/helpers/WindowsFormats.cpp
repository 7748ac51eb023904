#include "platform/helpers/WindowsFormats.h"

#include "platform/helpers/ClipboardBytes.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <cstring>
#include <vector>

namespace tivra::platform {

namespace {

constexpr std::uint32_t kUnicodeText = 13, kHdrop = 15, kDib = 8;

QByteArray bytesOf(const std::vector<std::uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

std::u16string unitsOf(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()));
}

} // namespace

QList<WindowsBlock> windowsBlocksOf(const QMimeData &data, const QStringList &leftOut)
{
    QList<WindowsBlock> blocks;
    auto standard = [&](std::uint32_t format, const QByteArray &bytes, bool picture) {
        blocks.append({format, QString(), bytes, picture});
    };
    auto named = [&](const QString &name, const QByteArray &bytes, bool picture) {
        if (!leftOut.contains(name))
            blocks.append({0, name, bytes, picture});
    };
    bool png = false;
    const QString nativePrefix = QStringLiteral("application/x-qt-windows-mime;value=\"");
    for (const QString &format : data.formats()) {
        if (format == QLatin1String("text/plain")) {
            standard(kUnicodeText, bytesOf(clipbytes::unicodeText(unitsOf(data.text()))), false);
        } else if (format == QLatin1String("text/uri-list")) {
            std::vector<std::u16string> paths;
            QString address;
            for (const QUrl &url : data.urls()) {
                if (url.isLocalFile())
                    paths.push_back(unitsOf(QDir::toNativeSeparators(url.toLocalFile())));
                else if (address.isEmpty())
                    address = url.toString();
            }
            if (!paths.empty())
                standard(kHdrop, bytesOf(clipbytes::dropFiles(paths)), true);
            if (!address.isEmpty())
                named(QStringLiteral("UniformResourceLocatorW"), bytesOf(clipbytes::unicodeText(unitsOf(address))),
                      false);
        } else if (format == QLatin1String("application/x-qt-image")) {
            const QImage original = qvariant_cast<QImage>(data.imageData());
            const QImage image = original.convertToFormat(QImage::Format_ARGB32);
            if (image.isNull())
                continue;
            std::vector<std::uint32_t> pixels(std::size_t(image.width()) * std::size_t(image.height()));
            for (int y = 0; y < image.height(); ++y)
                std::memcpy(pixels.data() + std::size_t(y) * std::size_t(image.width()), image.constScanLine(y),
                            std::size_t(image.width()) * 4);
            standard(kDib, bytesOf(clipbytes::dib(image.width(), image.height(), pixels)), true);
            // The DIB carries an opaque picture whole; a PNG, encoded here on
            // the writer's thread, is added only for the transparency it keeps.
            QByteArray encoded;
            QBuffer buffer(&encoded);
            if (!png && original.hasAlphaChannel() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG")) {
                named(QStringLiteral("PNG"), encoded, true);
                png = true;
            }
        } else if (format == QLatin1String("text/html")) {
            QByteArray html = data.data(format);
            if (!html.startsWith("Version:")) {
                const std::string envelope = clipbytes::cfHtmlEnvelope(html.toStdString());
                html = QByteArray(envelope.data(), qsizetype(envelope.size()));
            }
            named(QStringLiteral("HTML Format"), html, false);
        } else if (format.startsWith(nativePrefix) && format.endsWith(QLatin1Char('"'))) {
            const QString name = format.mid(nativePrefix.size(), format.size() - nativePrefix.size() - 1);
            const bool picture = name.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0;
            if (picture && png)
                continue;
            png = png || picture;
            named(name, data.data(format), picture);
        } else if (!format.isEmpty()) {
            named(format, data.data(format), format.startsWith(QLatin1String("image/")));
        }
    }
    return blocks;
}

} // namespace tivra::platform
