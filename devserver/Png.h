#pragma once

#include <QByteArray>

namespace devserver {

// A grey-scale bitmap that can be written as PNG without Qt GUI.
class GreyImage {
public:
    GreyImage(int width, int height, quint8 background = 255);
    int width() const { return m_width; }
    int height() const { return m_height; }
    void set(int x, int y, quint8 value);        // outside the image: ignored
    void fillRect(int x, int y, int w, int h, quint8 value);
    void line(int x0, int y0, int x1, int y1, quint8 value);
    QByteArray toPng() const;                      // 8-bit grey-scale PNG

private:
    int m_width;
    int m_height;
    QByteArray m_pixels;
};

} // namespace devserver
