#include "ai/ScreenCaptureManager.h"

#include "platform/Platform.h"

#include <QDebug>

namespace p = tivra::platform;

ScreenCaptureManager::ScreenCaptureManager(QObject *parent)
    : QObject(parent)
{
}

QImage ScreenCaptureManager::captureWindow(p::WindowId window)
{
    if (window == 0 || !p::current().windows().isWindow(window)) {
        qWarning().noquote() << "[ScreenCapture] invalid_window hwnd=" << QString::number(window, 16);
        return QImage();
    }
    const p::Capture::Result result = p::current().capture().captureWindow(window);
    if (result.image.isNull()) {
        qWarning().noquote() << "[ScreenCapture] capture_failed hwnd=" << QString::number(window, 16)
                             << "error=" << result.error;
        return QImage();
    }
    return result.image;
}
