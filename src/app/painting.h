#pragma once

namespace rv {

// Qt's raster engine hands every fill taller than about 96 rows to the global thread pool, in as
// many pieces as the system reports processors, and waits for them. For a window of this size the
// hand-off costs more than the fill: with one helper thread the cyclic query paints at about three
// quarters of the CPU. Call once, after the application object exists; nothing else of the tool
// uses the pool.
void limitPaintHelpers();

} // namespace rv
