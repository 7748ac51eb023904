#include "platform/helpers/Geometry.h"

#include <cstdint>
#include <limits>

namespace tivra::platform::helpers {

int mulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const std::int64_t num = static_cast<std::int64_t>(a) * b;
    const bool negative = (num < 0) != (c < 0);
    const std::uint64_t n = num < 0 ? static_cast<std::uint64_t>(-num) : static_cast<std::uint64_t>(num);
    const std::uint64_t d = c < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(c)) : static_cast<std::uint64_t>(c);
    const std::uint64_t q = (n + d / 2) / d;  // half away from zero on the magnitude
    if (q > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return -1;
    return negative ? -static_cast<int>(q) : static_cast<int>(q);
}

int absoluteFromPixel(int x, int origin, int extent)
{
    if (extent < 1)
        return 0;
    const std::int64_t a = (static_cast<std::int64_t>(x) - origin) * 65535 / extent;
    return static_cast<int>(a < 0 ? 0 : (a > 65535 ? 65535 : a));
}

int pixelFromAbsolute(int absolute, int origin, int extent)
{
    if (extent < 1)
        return origin;
    const std::int64_t a = absolute < 0 ? 0 : (absolute > 65535 ? 65535 : absolute);
    std::int64_t offset = (a * extent + 65534) / 65535;  // ceil
    if (offset > extent - 1)
        offset = extent - 1;  // 65535 is the last pixel, not one past it
    return static_cast<int>(origin + offset);
}

} // namespace tivra::platform::helpers
