#pragma once
// The 32-bit millisecond tick counter; it wraps to 0 after 2^32 ms.

#include <cstdint>

namespace rv {

std::uint32_t GetTickCount();

// Test seam: the counter reads `value` now and runs on from there.
void setTickCountForTest(std::uint32_t value);

} // namespace rv
