/*
 * Reads the descriptor limits, raises the soft one if there is room, and reports the result.
 */
#include "link/open_files.h"

#include <sys/resource.h>

namespace rv {

std::uint64_t raiseOpenFileLimit() {
    rlimit now{};
    if (getrlimit(RLIMIT_NOFILE, &now) != 0)
        return 0;
    if (now.rlim_cur < now.rlim_max) {
        rlimit wanted = now;
        wanted.rlim_cur = now.rlim_max;
        // Updated only on success, so a refused raise reports the old limit.
        if (setrlimit(RLIMIT_NOFILE, &wanted) == 0)
            now = wanted;
    }
    return static_cast<std::uint64_t>(now.rlim_cur);
}

} // namespace rv
