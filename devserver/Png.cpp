#include "Png.h"

#include <QtEndian>

#include <array>
#include <cstdlib>

namespace devserver {

namespace {

quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data)
        crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return bigEndian32(quint32(data.size())) + typed + bigEndian32(crc32(typed));
}

} // namespace

GreyImage::GreyImage(int width, int height, quint8 background)
    : m_width(width)
    , m_height(height)
    , m_pixels(width * height, char(background))
{
}

void GreyImage::set(int x, int y, quint8 value)
{
    if (x >= 0 && y >= 0 && x < m_width && y < m_height)
        m_pixels[y * m_width + x] = char(value);
}

void GreyImage::fillRect(int x, int y, int w, int h, quint8 value)
{
    for (int yy = y; yy < y + h; ++yy) {
        for (int xx = x; xx < x + w; ++xx)
            set(xx, yy, value);
    }
}

void GreyImage::line(int x0, int y0, int x1, int y1, quint8 value)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (true) {
        set(x0, y0, value);
        if (x0 == x1 && y0 == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

QByteArray GreyImage::toPng() const
{
    QByteArray ihdr = bigEndian32(quint32(m_width)) + bigEndian32(quint32(m_height));
    ihdr.append(char(8));  // bit depth
    ihdr.append(char(0));  // grey-scale
    ihdr.append(char(0));  // deflate
    ihdr.append(char(0));  // adaptive filtering
    ihdr.append(char(0));  // no interlace
    QByteArray raw;
    raw.reserve((m_width + 1) * m_height);
    for (int y = 0; y < m_height; ++y) {
        raw.append(char(0));  // filter "none"
        raw.append(m_pixels.constData() + y * m_width, m_width);
    }
    // qCompress writes a zlib stream behind a four-byte length: PNG wants the stream.
    const QByteArray zlib = qCompress(raw, 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zlib) + chunk("IEND", QByteArray());
}

} // namespace devserver
