#pragma once
// The wait after every send: dispatches every event while it waits, without burning CPU.

#include "protocol/codes.h"

#include <cstdint>

namespace rv {

// The wait that ends every command, whether or not it sent anything: the reply normally arrives in it.
using protocol::kReplyWaitMs;

// Waits until `ms` milliseconds have passed on the tick counter (modulo 2^32), dispatching events at
// least once. Handlers that run inside may wait again; the inner wait then runs to its end first.
void Delay(std::int32_t ms);

// The real wait, which Delay runs unless a benchmark swaps in another (a busy wait, to compare with).
void sleepingDelay(std::int32_t ms);
inline void (*delayImplementation)(std::int32_t ms) = sleepingDelay;

} // namespace rv
