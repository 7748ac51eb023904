#pragma once

// Small helpers of the sender tests: pictures in the user's images folder,
// the auto-send override for the length of a scope, and the offsets in a
// CF_HTML header.

#include "core/AppSettings.h"
#include "storage/ImageFileManager.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QSize>

namespace tivra::test {

// A PNG of the given size and colour stored in the current user's images
// folder; its stored name (empty when it could not be stored).
inline QString storeImage(QSize size, QRgb color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return ImageFileManager::instance()->saveImageFromData(png, QStringLiteral("png"));
}

// Sends end with Enter (on) or without it (off) while the scope lasts.
struct AutoSendScope
{
    explicit AutoSendScope(bool on)
    {
        AppSettings::instance().autoSendOverrideValue = on;
        AppSettings::instance().autoSendOverrideActive = true;
    }
    ~AutoSendScope() { AppSettings::instance().autoSendOverrideActive = false; }
    AutoSendScope(const AutoSendScope &) = delete;
    AutoSendScope &operator=(const AutoSendScope &) = delete;
};

// The byte offset a CF_HTML header gives for `key` ("StartHTML", "EndHTML",
// "StartFragment", "EndFragment"): ten digits and a line end within the
// header's first 105 bytes; -1 when the header has no such line.
inline qint64 cfHtmlOffset(const QByteArray &cfHtml, const char *key)
{
    const QRegularExpression re(QStringLiteral("%1:(\\d{10})\\r\\n").arg(QLatin1String(key)));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(cfHtml.left(105)));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace tivra::test
