#pragma once

// The arithmetic of placing the dock beside a chat window: scaling between
// logical and physical pixels, the side panel's width limits, the side
// host's rectangle at the target's edge and the search bar's band below the
// target, trimmed around windows that cover it. Pure functions over
// window-system rectangles (right and bottom exclusive).

#include "platform/Types.h"

#include <QString>
#include <QVector>

namespace dockgeom {

using tivra::platform::WinRect;

// Rounds half away from zero.
int roundHalfAway(double value);
// A logical length at a device pixel ratio: 1 for lengths below 1, else the
// rounded product, at least 1 (ratios of 0 or less count as 1).
int logicalToPhysical(int logical, double ratio);
// Physical pixels at a dpi back to logical ones: 0 below 1 pixel, a dpi of 0
// counts as 96, at least 1.
int physicalToLogical(int pixels, int dpi);
// The widest side panel for a screen of that available width (logical
// pixels): 85 % of it, at most 1600, and 100 on narrow screens; 1600 when no
// screen is known (availableWidth < 0).
int maxSidePanelWidth(int availableWidth);
// The width limits of the side panel: at most the maximum, at least 100.
int clampSidePanelWidth(int logical, int maximum);

enum class Side { Left = 0, Right = 1, Bottom = 2, Off = 3 };

// The side host beside the target's visual rectangle T: its visible edge s
// physical pixels from the target's, the target's top and height. The insets
// are the host's invisible borders (window rectangle minus visual rectangle).
WinRect hostRect(const WinRect &target, Side side, int leftInset, int rightInset, int hostWidth, int scale);

// Where the side host goes when screens are known (work areas in physical
// pixels): on the screen that holds the target's centre (else the one it
// overlaps most), beside the target on the wanted side when its visible part
// fits on that work area, else on the other side, else inside the work area
// at the wanted side's edge, over the target. Its top and bottom stay within
// the work area. Without screens it is hostRect on the wanted side.
struct SidePlacement
{
    WinRect rect;
    Side side = Side::Right;  // the side it stands on
    bool overlaps = false;    // inside the work area over the target
};
SidePlacement placeSideHost(const WinRect &target, Side side, int leftInset, int rightInset, int hostWidth,
                            int scale, const QVector<WinRect> &workAreas);

struct Segment
{
    int start = 0;
    int end = 0;
    int length() const { return end - start; }
    bool operator==(const Segment &o) const { return start == o.start && end == o.end; }
};

// The pieces of [left, right) that no blocked segment covers, left to right.
QVector<Segment> freeSegments(int left, int right, QVector<Segment> blocked);
// The piece the search bar takes: the one holding the band's centre wins
// (bound included), else the longest, the leftmost on a tie; the whole band
// when nothing is blocked or nothing is free.
Segment trimmedBand(int left, int right, const QVector<Segment> &blocked);

// "left,top widthxheight"
QString formatRect(const WinRect &rect);

} // namespace dockgeom
