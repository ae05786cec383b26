#pragma once
// The wait after every send: dispatches every event while it waits, without burning CPU.

#include <cstdint>

namespace rv {

// Waits until `ms` milliseconds have passed on the tick counter (modulo 2^32), dispatching events at
// least once. Handlers that run inside may wait again; the inner wait then runs to its end first.
void Delay(std::int32_t ms);

} // namespace rv
