#include "platform/x11/X11Capture.h"

#include "platform/Errors.h"
#include "platform/x11/X11Windows.h"

#include <QDebug>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/socket.h>

namespace tivra::platform::x11 {

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};

// Bits per pixel of the server's ZPixmap format for a depth (0 = none).
int bitsPerPixel(xcb_connection_t *c, quint8 depth)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
}

} // namespace

X11Capture::~X11Capture()
{
    close();
}

void X11Capture::close(int waitMs)
{
    {
        std::unique_lock<std::mutex> gate(m_gateLock);
        m_closed = true;
        const auto idle = [this] { return m_running == 0; };
        if (!m_idle.wait_for(gate, std::chrono::milliseconds(qMax(0, waitMs)), idle)) {
            qWarning().noquote() << "X11Capture::close -" << m_running
                                 << "capture(s) still wait for the X server (held by another client's server grab); "
                                    "their connections are cut";
            // Cut under the gate: the image connection's socket is not
            // closed (nor its number given to another file) meanwhile.
            if (m_imageSocket >= 0)
                ::shutdown(m_imageSocket, SHUT_RDWR);
            m_x.cut();
            // Every request of a capture now fails at once: the wait is short.
            m_idle.wait(gate, idle);
        }
    }
    QMutexLocker lock(&m_imageLock);
    if (m_image)
        disconnectImage();
}

void X11Capture::disconnectImage()
{
    {
        std::lock_guard<std::mutex> gate(m_gateLock);
        m_imageSocket = -1;
    }
    xcb_disconnect(m_image);
    m_image = nullptr;
}

bool X11Capture::isClosed() const
{
    std::lock_guard<std::mutex> gate(m_gateLock);
    return m_closed;
}

int X11Capture::capturesUnderWay() const
{
    std::lock_guard<std::mutex> gate(m_gateLock);
    return m_running;
}

Capture::Result X11Capture::captureWindow(WindowId window)
{
    {
        std::lock_guard<std::mutex> gate(m_gateLock);
        if (m_closed) {
            Result refused;
            refused.printWindowFailed = true;
            refused.error = err::InvalidHandle;
            return refused;
        }
        ++m_running;
    }
    Result result = capture(window);
    std::lock_guard<std::mutex> gate(m_gateLock);
    if (--m_running == 0)
        m_idle.notify_all();
    return result;
}

xcb_connection_t *X11Capture::imageConnection()
{
    if (m_image)
        return m_image;
    {
        // No new connection once closing: close() could not cut it.
        std::lock_guard<std::mutex> gate(m_gateLock);
        if (m_closed)
            return nullptr;
    }
    const QByteArray &display = m_x.displayName();
    int screen = 0;
    xcb_connection_t *c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    if (!c || xcb_connection_has_error(c) || screen != m_x.screenNumber()) {
        if (c)
            xcb_disconnect(c);
        return m_x.conn();
    }
    m_image = c;
    std::lock_guard<std::mutex> gate(m_gateLock);
    m_imageSocket = xcb_get_file_descriptor(c);
    return m_image;
}

Capture::Result X11Capture::capture(WindowId window)
{
    Result result;
    result.printWindowFailed = true;
    xcb_connection_t *c = m_x.conn();
    const WindowFacts f = m_windows.readFacts(xcb_window_t(window), WindowFacts::Geometry | WindowFacts::Extents);
    if (!c || !f.valid || !f.hasGeometry) {
        result.error = err::InvalidWindowHandle;
        return result;
    }
    if (!f.viewable()) {
        result.error = err::InvalidParameter;  // nothing of it is on screen
        return result;
    }
    const WinRect rect = X11Windows::frameRectOf(f);
    if (rect.width() < 1 || rect.height() < 1) {
        result.error = err::InvalidParameter;
        return result;
    }
    const xcb_screen_t *screen = m_x.screen();
    // The part of the rectangle that lies on the root.
    const int left = qMax(rect.left, 0), top = qMax(rect.top, 0);
    const int right = qMin(rect.right, int(screen->width_in_pixels));
    const int bottom = qMin(rect.bottom, int(screen->height_in_pixels));

    QImage image(rect.width(), rect.height(), QImage::Format_ARGB32);
    image.fill(0xFF000000u);
    if (right > left && bottom > top) {
        QMutexLocker lock(&m_imageLock);
        c = imageConnection();
        if (!c) {
            result.error = err::GenFailure;
            return result;
        }
        std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> reply(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_x.root(), qint16(left), qint16(top), quint16(right - left),
                          quint16(bottom - top), ~0u),
            nullptr));
        if (!reply) {
            if (c == m_image && xcb_connection_has_error(m_image))
                disconnectImage();  // opened again by the next capture
            result.error = err::GenFailure;
            return result;
        }
        const int bpp = bitsPerPixel(c, reply->depth);
        const int width = right - left, height = bottom - top;
        const int length = xcb_get_image_data_length(reply.get());
        const xcb_setup_t *setup = xcb_get_setup(c);
        if (bpp != 32 || reply->depth < 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
            || length < width * height * 4) {
            result.error = err::NotSupported;  // only the common 24/32-bit little-endian layout
            return result;
        }
        // Rows are padded to the scanline pad, which for 32 bpp is the pixel itself.
        const auto *data = reinterpret_cast<const quint32 *>(xcb_get_image_data(reply.get()));
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y + top - rect.top)) + (left - rect.left);
            const quint32 *src = data + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x)
                line[x] = src[x] | 0xFF000000u;
        }
    }
    result.image = image;
    return result;
}

} // namespace tivra::platform::x11
