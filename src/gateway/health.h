#pragma once
// The health of one sensor, kept under its identity across reconnects.

#include "monitor/stats.h"

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <map>
#include <optional>

namespace rv::gateway {

struct Health {
    std::uint64_t polls = 0;   // requests sent: address reads, code reads and data queries
    std::uint64_t replies = 0; // intact replies that answered them (exceptions included)
    std::uint64_t noReply = 0; // requests with no reply within the wait
    std::uint64_t late = 0;    // replies after the wait
    std::uint64_t crcFailures = 0;
    std::uint64_t unframed = 0; // bytes that made no frame, or a frame cut off
    std::uint64_t addressMismatches = 0;
    std::uint64_t faults = 0;   // data registers holding the fault value
    std::uint64_t readings = 0; // replies and uploads that gave a temperature or a humidity
    std::uint64_t uploads = 0;  // readings the sensor sent on its own
    // Uploads past the connection's bound of readings, counted only: never readings.
    std::uint64_t droppedUploads = 0;
    // Byte-for-byte copies of the reply just answered, within one reply wait (a retransmitting
    // bridge): counted only, never readings.
    std::uint64_t duplicates = 0;
    std::uint64_t reconnects = 0;
    std::map<QString, std::uint64_t> exceptions; // by name
    monitor::LatencyHistogram latency;           // of the replies that answered a request
    std::optional<std::int32_t> temperature;     // the last reading, hundredths
    std::optional<std::int32_t> humidity;
    qint64 lastReadingMs = 0; // wall clock, 0 never
    qint64 lastSeenMs = 0;    // wall clock of the last byte received, 0 never
    bool online = false;

    std::uint64_t exceptionCount() const;
    // Adds the counters of `other` (its latencies aside) and takes its last values when newer.
    void add(const Health& other);
};

// One line: "polls 12, replies 11, no reply 1, ..., exceptions 1 (ILLEGAL FUNCTION 1), p50 2 ms, ...".
QString healthText(const Health& h);

} // namespace rv::gateway
