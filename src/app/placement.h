#pragma once
// Where the monitor window opens, as a pure function of rectangles (all in global coordinates, all
// frame geometries: title bar and borders included).
//
//   1. Beside the main window: right of it, else left of it, else below it, each sized into the free
//      space between the main window and the screen's edge, from `minimum` up to `preferred`.
//   2. Else over the main window, never over a `keepClear` rectangle (it may touch one): where it covers the
//   least of the main window, then as large as possible (up to
//      `preferred`), then as far right, then as high as possible.
//   3. Else, when no clear place has room for `minimum`, smaller than it in the clear place that
//      comes closest (down to half the `minimum` each way, or `smallest`): still never over a kept
//      rectangle.
//   4. Else at `minimum` size where it covers the least of the `keepClear` rectangles, then the least
//      of the main window.
// The result always lies inside `available` (and is at most its size).

#include <QList>
#include <QRect>
#include <QSize>

namespace rv {

struct MonitorPlacement {
    // Beside the main window; over it at least `minimum` in size; over it, smaller; over a kept one.
    enum class Side { Right, Left, Below, Over, Squeezed, Covering };
    QRect frame;
    Side side = Side::Right;
};

// The smallest monitor (its frame) at which its tables still read.
inline constexpr QSize kMonitorMinimum{560, 360};
// Room left between the monitor and the main window beside it.
inline constexpr int kMonitorGap = 8;

// `smallest` is the least the monitor window can be (its layout's minimum): it is never placed smaller,
// and a larger one raises `minimum`.
MonitorPlacement placeMonitor(const QRect& mainFrame, const QRect& available, QSize preferred,
                              const QList<QRect>& keepClear, QSize smallest = {},
                              QSize minimum = kMonitorMinimum);

} // namespace rv
