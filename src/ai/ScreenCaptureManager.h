#pragma once

// Whole-window captures through the platform layer. Keeps no state, so a
// worker thread may create one for a single read.

#include "platform/Types.h"

#include <QImage>
#include <QObject>

class ScreenCaptureManager : public QObject
{
    Q_OBJECT

public:
    explicit ScreenCaptureManager(QObject *parent = nullptr);

    // An image of the whole window; null when the window is invalid or the
    // capture failed (logged under "[ScreenCapture]"). Any thread.
    QImage captureWindow(tivra::platform::WindowId window);
};
