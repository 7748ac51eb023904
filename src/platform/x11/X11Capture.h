#pragma once

// Window capture on X11: the root window's image over the window's rectangle
// (what is on screen there, covering windows included). X11 has no
// counterpart of rendering a covered window on request, so every capture is
// reported as the screen-copy path (printWindowFailed). The image is ARGB32,
// opaque, exactly the size of windowRect; parts off the screen stay black.

#include "platform/Unsupported.h"
#include "platform/x11/X11Connection.h"

namespace tivra::platform::x11 {

class X11Windows;
class X11Capture : public UnsupportedCapture
{
public:
    X11Capture(X11Connection &connection, X11Windows &windows) : m_x(connection), m_windows(windows) {}

    Result captureWindow(WindowId window) override;

private:
    X11Connection &m_x;
    X11Windows &m_windows;
};

} // namespace tivra::platform::x11
