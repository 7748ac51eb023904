#pragma once

// Window capture on X11: the root window's image over the window's rectangle
// (what is on screen there, covering windows included). X11 has no
// counterpart of rendering a covered window on request, so every capture is
// reported as the screen-copy path (printWindowFailed). The image is ARGB32,
// opaque, exactly the size of windowRect; parts off the screen stay black.
// The image itself comes over a connection of its own: megabytes of pixels
// on the shared connection would hold every other thread's request queued
// behind them (the GUI thread's foreground poll included) until they arrived.

#include "platform/Unsupported.h"
#include "platform/x11/X11Connection.h"

#include <QMutex>

#include <condition_variable>
#include <mutex>

namespace tivra::platform::x11 {

class X11Windows;
class X11Capture : public UnsupportedCapture
{
public:
    X11Capture(X11Connection &connection, X11Windows &windows) : m_x(connection), m_windows(windows) {}
    ~X11Capture() override;

    Result captureWindow(WindowId window) override;

    // How long close() waits for the captures under way before it cuts
    // their connections.
    static constexpr int kCloseWaitMs = 2000;

    // Refuses every capture from now on (error InvalidHandle, nothing sent
    // to the server), waits for the captures under way on other threads to
    // end, then closes the image connection. The platform calls it before
    // any of the services a capture uses go; the destructor calls it too.
    // A capture the server holds (another client's server grab answers no
    // request) is waited for at most waitMs: then the image connection and
    // the shared one are cut (X11Connection::cut), the capture's requests
    // fail at once, and close() returns as soon as it has ended (error
    // GenFailure or InvalidWindowHandle): no capture outlives the services.
    void close(int waitMs = kCloseWaitMs);
    bool isClosed() const;  // close() has begun
    // Captures under way on any thread.
    int capturesUnderWay() const;

private:
    // The image connection, opened on first use; the shared one when it
    // cannot be opened; none once close() has begun. Held under m_imageLock.
    xcb_connection_t *imageConnection();
    // Closes the image connection (under m_imageLock).
    void disconnectImage();
    Result capture(WindowId window);

    X11Connection &m_x;
    X11Windows &m_windows;
    QMutex m_imageLock;  // one image read at a time
    xcb_connection_t *m_image = nullptr;
    // Who is inside captureWindow, and whether close() has begun. The
    // standard library's wait (not QWaitCondition) so that ThreadSanitizer,
    // which does not see inside Qt, sees the lock handed over.
    mutable std::mutex m_gateLock;
    std::condition_variable m_idle;
    int m_running = 0;
    bool m_closed = false;
    // The image connection's socket while it is open, for close() to cut
    // without the image lock (a capture held by the server holds it).
    int m_imageSocket = -1;
};

} // namespace tivra::platform::x11
