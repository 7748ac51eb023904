#include "dock/DockGeometry.h"

#include <algorithm>
#include <cmath>

namespace dockgeom {

int roundHalfAway(double value)
{
    return int(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

int logicalToPhysical(int logical, double ratio)
{
    if (logical < 1)
        return 1;
    if (ratio <= 0)
        ratio = 1;
    return std::max(1, roundHalfAway(logical * ratio));
}

int physicalToLogical(int pixels, int dpi)
{
    if (pixels < 1)
        return 0;
    if (dpi == 0)
        dpi = 96;
    return std::max(1, roundHalfAway(pixels * 96.0 / dpi));
}

int maxSidePanelWidth(int availableWidth)
{
    if (availableWidth < 0)
        return 1600;
    if (qint64(availableWidth) * 85 <= 10099)
        return 100;
    return int(std::min<qint64>(qint64(availableWidth) * 85 / 100, 1600));
}

int clampSidePanelWidth(int logical, int maximum)
{
    return std::max(100, std::min(logical, maximum));
}

WinRect hostRect(const WinRect &target, Side side, int leftInset, int rightInset, int hostWidth, int scale)
{
    const int left = side == Side::Right ? target.right - leftInset + scale
                                         : target.left + rightInset - hostWidth - scale;
    return WinRect{left, target.top, left + hostWidth, target.bottom};
}

namespace {

int overlapArea(const WinRect &a, const WinRect &b)
{
    const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

} // namespace

SidePlacement placeSideHost(const WinRect &target, Side side, int leftInset, int rightInset, int hostWidth,
                            int scale, const QVector<WinRect> &workAreas)
{
    SidePlacement placed{hostRect(target, side, leftInset, rightInset, hostWidth, scale), side, false};
    if (workAreas.isEmpty())
        return placed;
    const int cx = target.left + target.width() / 2;
    const int cy = target.top + target.height() / 2;
    const WinRect *area = nullptr;
    for (const WinRect &a : workAreas) {
        if (cx >= a.left && cx < a.right && cy >= a.top && cy < a.bottom) {
            area = &a;
            break;
        }
    }
    if (!area) {
        int best = -1;
        for (const WinRect &a : workAreas) {
            if (const int o = overlapArea(a, target); o > best) {
                best = o;
                area = &a;
            }
        }
    }
    // The visible part of a host rectangle lies within the work area.
    const auto fits = [&](const WinRect &r) {
        return r.left + leftInset >= area->left && r.right - rightInset <= area->right;
    };
    const Side other = side == Side::Left ? Side::Right : Side::Left;
    if (!fits(placed.rect)) {
        const WinRect flipped = hostRect(target, other, leftInset, rightInset, hostWidth, scale);
        if (fits(flipped)) {
            placed = {flipped, other, false};
        } else {
            const int left = side == Side::Right ? area->right + rightInset - hostWidth : area->left - leftInset;
            placed = {WinRect{left, target.top, left + hostWidth, target.bottom}, side, true};
        }
    }
    const int top = std::max(placed.rect.top, area->top);
    const int bottom = std::min(placed.rect.bottom, area->bottom);
    if (bottom > top) {
        placed.rect.top = top;
        placed.rect.bottom = bottom;
    }
    return placed;
}

QVector<Segment> freeSegments(int left, int right, QVector<Segment> blocked)
{
    std::sort(blocked.begin(), blocked.end(), [](const Segment &a, const Segment &b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    QVector<Segment> free;
    int cursor = left;
    bool swept = true;
    for (const Segment &b : std::as_const(blocked)) {
        if (cursor < b.start)
            free.append({cursor, b.start});
        cursor = std::max(cursor, b.end);
        if (cursor >= right) {
            swept = false;
            break;
        }
    }
    if (swept && cursor < right)
        free.append({cursor, right});
    return free;
}

Segment trimmedBand(int left, int right, const QVector<Segment> &blocked)
{
    if (blocked.isEmpty())
        return {left, right};
    const QVector<Segment> free = freeSegments(left, right, blocked);
    if (free.isEmpty())
        return {left, right};
    const int centre = (left + right) / 2;
    Segment best = free.first();
    qint64 bestScore = -1;
    for (const Segment &s : free) {
        const qint64 score = s.length() + ((s.start <= centre && centre <= s.end) ? 1000000 : 0);
        if (score > bestScore) {
            bestScore = score;
            best = s;
        }
    }
    return best;
}

QString formatRect(const WinRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.left).arg(r.top).arg(r.width()).arg(r.height());
}

} // namespace dockgeom
