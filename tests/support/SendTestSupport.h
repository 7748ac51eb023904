#pragma once

// Small helpers of the sender tests: pictures in the user's images folder and
// the auto-send override for the length of a scope.

#include "core/AppSettings.h"
#include "storage/ImageFileManager.h"

#include <QBuffer>
#include <QImage>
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

} // namespace tivra::test
