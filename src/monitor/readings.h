#pragma once
// Readings: temperature and humidity from every data reply a sensor sent, kept in a bounded log for
// the trend and the export.

#include "monitor/verdict.h"
#include "protocol/reply.h"

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace rv::monitor {

// What one data reply gave: hundredths (2345 is 23.45); a value that was the fault value is left
// empty and sets `fault`.
using ReadingValues = protocol::Measurement;

struct Reading {
    qint64 wallMs = 0;
    ConnectionId connection = 0;
    QString peer;
    int deviceAddress = -1; // byte 0 of the reply
    ReadingValues values;
};

inline constexpr std::size_t kMaxReadings = 100'000;

class ReadingLog {
public:
    explicit ReadingLog(std::size_t maxReadings = kMaxReadings);
    void append(Reading r);
    std::size_t size() const { return readings_.size(); }
    const Reading& at(std::size_t i) const { return readings_[i]; }
    std::uint64_t dropped() const { return dropped_; }

private:
    std::size_t max_;
    std::deque<Reading> readings_;
    std::uint64_t dropped_ = 0;
};

} // namespace rv::monitor
