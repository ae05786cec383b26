#pragma once
// The process's limit on open descriptors: every connected sensor holds one.

#include <cstdint>

namespace rv {

// Raises the soft limit on open descriptors to the hard limit, so that a site's sensors can all be
// connected at once. Returns the soft limit in effect afterwards (0 when it cannot be read).
std::uint64_t raiseOpenFileLimit();

} // namespace rv
