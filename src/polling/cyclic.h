#pragma once
// The cyclic query's limits.

namespace rv::polling {

// Cycle steps that may run nested inside each other's reply wait. With a period below the wait every
// step nests inside the one before and none returns while ticks keep coming, so without a bound the
// stack grows with every tick until the program crashes; a tick that finds this many steps running is
// dropped.
inline constexpr int kMaxNestedSteps = 64;

// Cycle steps running now, outermost included (0 when none).
int runningSteps();

} // namespace rv::polling
