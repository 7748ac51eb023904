#pragma once

// Arithmetic that every backend must compute the same way: Win32 MulDiv and
// the absolute mouse coordinates of SendInput (0..65535 across a screen).

#include <QtGlobal>

namespace tivra::platform::helpers {

// a * b / c in 64 bits, rounded half away from zero, as Win32 MulDiv: -1 when
// c is 0 or the result does not fit in 32 bits.
int mulDiv(int a, int b, int c);

// The absolute coordinate (0..65535) of pixel x on an axis that starts at
// origin and is extent pixels long: (x - origin) * 65535 / extent in 64 bits,
// truncated, clamped to 0..65535. 0 when extent < 1.
int absoluteFromPixel(int x, int origin, int extent);

// The pixel an absolute coordinate lands on: origin + ceil(a * extent / 65535),
// a clamped to 0..65535 first. This is the inverse of absoluteFromPixel: any
// pixel of an axis up to 65,535 long comes back as itself. origin when
// extent < 1.
int pixelFromAbsolute(int absolute, int origin, int extent);

} // namespace tivra::platform::helpers
