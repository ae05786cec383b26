/*
 * Runs one operation over a list of sensors with one command in flight at a time. start() checks
 * the plan and builds the rows; the caller then takes a step from next(), runs its handler,
 * reports what happened through sent(), feed(), observe() and message(), and calls finishStep()
 * before asking for another step. active_ marks the row whose step is out, and while it is set no
 * further step is given and the batch cannot end. The rows work out their own results; this code
 * routes events to them and emits rowChanged() and finished().
 */
#include "batch/batch.h"

#include "commands/numbers.h"
#include "commands/parameters.h"
#include "monitor/texts.h"
#include "protocol/codes.h"
#include "protocol/request.h"

#include <limits>

namespace rv::batch {

Batch::Batch(const monitor::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

// A refusal returns before any member is touched, so the rows and figures of the last batch stay
// in place.
QString Batch::start(const Plan& plan, const std::vector<Sensor>& sensors, const Conditions& now, Wording w) {
    if (running())
        return worded(monitor::texts::kBatchRunning, w);
    if (now.cyclicQueryRunning)
        return worded(monitor::texts::kBatchCyclicRunning, w);
    if (now.keyWriteRunning)
        return worded(monitor::texts::kBatchKeyWriteRunning, w);
    if (!now.hexMode)
        return worded(monitor::texts::kBatchTextMode, w);
    // The same sensor twice would be commissioned twice; the first place counts.
    std::vector<Sensor> unique;
    for (const Sensor& s : sensors) {
        bool seen = false;
        for (const Sensor& u : unique)
            seen = seen || (u.peer == s.peer && u.connection == s.connection);
        if (!seen)
            unique.push_back(s);
    }
    if (unique.empty())
        return worded(monitor::texts::kBatchNoSensors, w);
    const auto count = static_cast<std::int64_t>(unique.size());

    std::int64_t firstAddress = 0;
    std::uint32_t writeValue = 0;
    switch (plan.operation) {
    case Operation::WriteParameter: {
        if (plan.slot >= kVisibleSlots && plan.slot < kCodeSlots)
            return worded(monitor::texts::kBatchCodeSlot, w);
        if (plan.slot < 0 || plan.slot >= kVisibleSlots)
            return worded(monitor::texts::kBatchNoSlot, w);
        // The write's own checks on the value, as its handler would make them.
        const commands::Outcome o =
            commands::buildParameterWrite(plan.slot, QString::number(protocol::kMinAddress), plan.value);
        if (!o.accepted())
            return worded(o.refusal, w);
        // Taken from the built frame, so the later verification compares with the number the frame
        // carries and not with the typed text.
        writeValue = protocol::describe(*o.frame).value;
        break;
    }
    case Operation::AssignAddresses: {
        const auto start =
            numbers::isNumber(plan.startAddress) ? numbers::floorOf(plan.startAddress) : std::nullopt;
        if (!start || *start < protocol::kMinAddress)
            return worded(monitor::texts::kBatchStartFormat, w);
        // The start is compared alone first, so the sum is formed only for a start within range
        // and cannot overflow. The message names the last address, start + count - 1, so 10 with 3
        // sensors gives 12; where that sum could overflow it repeats the start.
        if (*start > protocol::kMaxAddress || *start + (count - 1) > protocol::kMaxAddress)
            return worded(monitor::texts::kBatchAddressRange, w)
                .arg(*start)
                .arg(count)
                .arg(*start > std::numeric_limits<std::int64_t>::max() - count ? *start : *start + count - 1);
        firstAddress = *start;
        break;
    }
    case Operation::Read:
    case Operation::QueryOnce:
        break;
    }

    script_ = scriptOf(plan, writeValue);
    rows_.clear();
    nextRow_ = 0;
    active_.reset();
    commands_ = 0;
    startedMs_ = endedMs_ = clock_.now().steadyMs;
    for (std::size_t i = 0; i < unique.size(); ++i) {
        Row row;
        row.peer = unique[i].peer;
        row.connection = unique[i].connection;
        row.setResult(Why::whole(monitor::texts::kBatchWaiting));
        if (plan.operation == Operation::AssignAddresses)
            row.target = static_cast<int>(firstAddress + static_cast<std::int64_t>(i));
        rows_.push_back(row);
    }
    // Set before the closed sensors are marked, because finishIfDone() does nothing while idle.
    phase_ = Phase::Running;
    for (std::size_t i = 0; i < unique.size(); ++i)
        if (!unique[i].open)
            changed(static_cast<int>(i), rows_[i].closed(clock_.now().wallMs));
    // When all sensors are closed already, finished() is emitted from here, before start()
    // returns.
    finishIfDone();
    return {};
}

std::optional<Step> Batch::next() {
    if (phase_ == Phase::Idle || active_)
        return std::nullopt;
    if (phase_ == Phase::Cancelling) {
        cancel();
        return std::nullopt;
    }
    // nextRow_ stays on a row while it is pending, so a sensor gets its remaining steps and
    // retries before the next sensor begins.
    while (nextRow_ < rows_.size() && !pending(rows_[nextRow_].status))
        ++nextRow_;
    if (nextRow_ >= rows_.size()) {
        finishIfDone();
        return std::nullopt;
    }
    Row& r = rows_[nextRow_];
    Step s = stepOf(script_, r.at, numberOrEmpty(r.addressBefore), r.target);
    s.row = static_cast<int>(nextRow_);
    s.peer = r.peer;
    // Set before rowChanged() goes out, so a slot that calls next() gets nothing.
    active_ = nextRow_;
    // Counts commands handed out, so a retry adds one more.
    ++commands_;
    changed(s.row, r.begin(std::move(s)));
    return r.step;
}

// The pointer leads into rows_, so it must not be kept across start(), which clears them.
const Step* Batch::current() const {
    return active_ ? &rows_[*active_].step : nullptr;
}

Row* Batch::atWork() {
    return active_ ? &rows_[*active_] : nullptr;
}

bool Batch::matches(const Row& r, const QString& peer, monitor::ConnectionId connection) const {
    // When both sides have an id, the ids alone decide, so a peer that comes back under a new id
    // does not match its old row.
    if (r.connection != 0 && connection != 0)
        return r.connection == connection;
    return r.peer == peer;
}

int Batch::rowOf(const QString& peer, monitor::ConnectionId connection) const {
    // An event without an id can match several rows of one peer; the row at work is preferred
    // then.
    if (active_ && matches(rows_[*active_], peer, connection))
        return static_cast<int>(*active_);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (matches(rows_[i], peer, connection))
            return static_cast<int>(i);
    return -1;
}

void Batch::sent(const QString& peer, const QByteArray& frame, bool delivered,
                 monitor::ConnectionId connection) {
    if (Row* r = atWork(); r && matches(*r, peer, connection))
        r->sent(frame, delivered);
}

void Batch::feed(const Feedback& f) {
    if (phase_ == Phase::Idle)
        return;
    const int row = rowOf(f.peer, f.connection);
    if (row < 0)
        return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    if (f.kind == Feedback::Kind::Disconnected) {
        // closed() returns false for a row at work, which only notes the loss; finishStep()
        // settles it later.
        if (r.closed(clock_.now().wallMs)) {
            emit rowChanged(row);
            finishIfDone();
        }
    } else if (active_ == static_cast<std::size_t>(row)) {
        r.replied(f);
    }
}

void Batch::observe(const monitor::LogEntry& e) {
    switch (e.direction) {
    case monitor::Direction::Sent:
        if (const auto* v = std::get_if<monitor::SentVerdict>(&e.verdict))
            sent(e.peer, e.bytes, v->delivered, e.connection);
        break;
    case monitor::Direction::Received:
        if (const auto* v = std::get_if<monitor::ReceivedVerdict>(&e.verdict))
            if (const auto f = feedbackOf(e.peer, e.bytes, *v, e.connection))
                feed(*f);
        break;
    case monitor::Direction::Event:
        if (const auto* v = std::get_if<monitor::EventVerdict>(&e.verdict);
            v && (v->kind == monitor::EventKind::Closed || v->kind == monitor::EventKind::Error))
            feed(Feedback{Feedback::Kind::Disconnected, e.peer, e.connection, {}, 0});
        break;
    }
}

void Batch::message(const QString& text) {
    if (Row* r = atWork())
        r->message(text);
}

void Batch::finishStep() {
    if (!active_)
        return;
    const std::size_t row = *active_;
    // Cleared first, since cancel() and finishIfDone() hold back while a step is active.
    active_.reset();
    changed(static_cast<int>(row), rows_[row].settle(script_, clock_.now().wallMs));
    if (phase_ == Phase::Cancelling)
        cancel();
    else
        finishIfDone();
}

void Batch::cancel() {
    if (phase_ == Phase::Idle)
        return;
    phase_ = Phase::Cancelling;
    if (active_)
        return; // after the command in flight
    // A row that already has a result returns false from cancel() and keeps it.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        changed(static_cast<int>(i), rows_[i].cancel(clock_.now().wallMs));
    finishIfDone();
}

void Batch::changed(int row, bool shown) {
    if (shown)
        emit rowChanged(row);
}

void Batch::finishIfDone() {
    if (phase_ == Phase::Idle || active_)
        return;
    for (const Row& r : rows_)
        if (pending(r.status))
            return;
    // The phase changes before the signal, so a slot of finished() finds running() false.
    phase_ = Phase::Idle;
    endedMs_ = clock_.now().steadyMs;
    emit finished();
}

Progress Batch::progress(Wording w) const {
    Progress p;
    p.total = static_cast<int>(rows_.size());
    for (const Row& r : rows_)
        if (!pending(r.status))
            ++p.done;
    if (const Step* s = current()) {
        p.peer = s->peer;
        p.step = labelOf(*s, w);
    }
    // Elapsed time follows the steady clock while the batch runs and then stands still: started at
    // 1,000 and ended at 61,000 it stays 60,000.
    p.elapsedMs = (running() ? clock_.now().steadyMs : endedMs_) - startedMs_;
    p.commands = commands_;
    return p;
}

} // namespace rv::batch
