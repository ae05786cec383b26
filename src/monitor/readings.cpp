/*
 * Appends readings to a queue with room for at least one, dropping and counting the oldest past
 * the bound.
 */
#include "monitor/readings.h"

namespace rv::monitor {

ReadingLog::ReadingLog(std::size_t maxReadings) : max_(maxReadings < 1 ? 1 : maxReadings) {}

void ReadingLog::append(Reading r) {
    readings_.push_back(std::move(r));
    while (readings_.size() > max_) {
        readings_.pop_front();
        ++dropped_;
    }
}

} // namespace rv::monitor
