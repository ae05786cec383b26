#pragma once
// The monitor's clock: wall time for what the operator reads, steady time for latencies, behind one
// seam so that tests set both.

#include <QtGlobal>

namespace rv::monitor {

// One reading of the clock, in milliseconds.
struct Instant {
    qint64 wallMs = 0;   // since the Unix epoch (UTC); shown as local time
    qint64 steadyMs = 0; // monotonic; only differences mean anything
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

// The system's clocks.
class SystemClock final : public Clock {
public:
    Instant now() const override;
};
const Clock& systemClock();

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Instant start = {1'700'000'000'000, 0}) : now_(start) {}
    Instant now() const override { return now_; }
    void advance(qint64 ms) {
        now_.wallMs += ms;
        now_.steadyMs += ms;
    }
    void set(Instant t) { now_ = t; }

private:
    Instant now_;
};

} // namespace rv::monitor
