#pragma once

// Value types shared by every interface of the platform layer. They are shaped
// after the Win32 values the callers reason about: window handles as integers,
// RECT-shaped rectangles with exclusive right and bottom edges, Win32 error
// numbers. Backends for other systems translate into these.

#include <QtGlobal>
#include <QString>

namespace tivra::platform {

using WindowId = quintptr;  // HWND on Windows, X window id on X11, a counter in the fake; 0 = none
using ProcessId = quint32;
using ThreadId = quint32;   // X11 has no window threads: there it is the window's process id

// A window-system rectangle: right and bottom are exclusive, as in a Win32 RECT.
// Not QRect, whose right() is one less.
struct WinRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const WinRect &o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const WinRect &o) const { return !(*this == o); }
};

// Outcome of an operation that either works or fails with a Win32 error number.
struct Status
{
    bool ok = false;
    quint32 error = 0;

    static Status success() { return {true, 0}; }
    static Status failure(quint32 code) { return {false, code}; }
};

struct TextResult
{
    QString text;
    quint32 error = 0;
    bool ok() const { return error == 0; }
};

} // namespace tivra::platform
