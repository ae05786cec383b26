/*
 * Derives a 32-bit millisecond counter from the steady clock plus a settable offset; both wrap
 * modulo 2^32, so the test value holds exactly.
 */
#include "link/tick.h"

#include <chrono>

namespace rv {

namespace {
std::uint32_t offset = 0;

std::uint32_t rawTicks() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

std::uint32_t GetTickCount() {
    return rawTicks() + offset;
}

void setTickCountForTest(std::uint32_t value) {
    offset = value - rawTicks();
}

} // namespace rv
