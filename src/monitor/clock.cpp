/*
 * Reads the wall clock and the steady clock one after the other into one Instant, through a single
 * shared, stateless reader.
 */
#include "monitor/clock.h"

#include <QDateTime>
#include <chrono>

namespace rv::monitor {

Instant SystemClock::now() const {
    using namespace std::chrono;
    return {QDateTime::currentMSecsSinceEpoch(),
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()};
}

const Clock& systemClock() {
    static const SystemClock clock;
    return clock;
}

} // namespace rv::monitor
