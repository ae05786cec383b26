#pragma once

class QScrollBar;
class QWidget;

namespace rv {

// Qt's raster engine hands every fill taller than about 96 rows to the global thread pool, in as
// many pieces as the system reports processors, and waits for them. For a window of this size the
// hand-off costs more than the fill: with one helper thread the cyclic query paints at about three
// quarters of the CPU. Call once, after the application object exists; nothing else of the tool
// uses the pool.
void limitPaintHelpers();

// Makes `box` opaque to the repaint: it paints a copy of what lies under it (its ancestors and the
// siblings below it, as they paint that rectangle) before its own painting. A change of the box then
// repaints the box alone, not the frames and the window under it, and the pixels stay the same. The
// copy is taken again when what is under the box paints or the box moves or changes size. A line edit
// also keeps its panel (frame and base) drawn over the copy, as the application's style draws it, for
// as long as the panel's state and colours stay the same: the style draws it anew on every paint.
void paintOverBackdrop(QWidget* box);
// Undoes paintOverBackdrop: the box is painted over its parents again.
void removeBackdrop(QWidget* box);

// Paints `window` kPaintDelayMs after its first change instead of at once, as Qt paints the windows
// it draws itself (an update request waits up to 5 ms for more): what a step changes and what the
// reply that comes within that time changes paint together, once. Every change still shows; a
// repaint asked for at once waits the same.
inline constexpr int kPaintDelayMs = 5;
void paceUpdates(QWidget* window);
// Nothing more is due soon (the reply a step waited for has been handled): the held-back paint of
// `window` comes at the end of this pass of the event loop instead of when the delay ends, which
// would wake the thread once more only to paint. At most once per delay, so that a flood of replies
// still paints at the paced rate.
void paintAtEndOfPass(QWidget* window);

// A vertical scroll bar that repaints when its range or value changes, and when its steps change while
// it has a range to scroll; not for new steps over an empty range, which show nothing (a text box
// sets its page step, the lines it shows, at every change of its text).
QScrollBar* quietScrollBar();

} // namespace rv
