/*
 * Runs one Framing per slot that holds bytes and a single-shot timer shared by them all. A hold
 * that has run out leaves by one of two ways: in the result of feed() when a chunk of its slot
 * comes first, else through the signal given from timeout(). Both remove the slot's entry once it
 * holds nothing.
 */
#include "protocol/receiver.h"

#include <algorithm>
#include <utility>

namespace rv::protocol {

Receiver::Receiver(Ticks now, QObject* parent) : QObject(parent), now_(now), timer_(new QTimer(this)) {
    timer_->setObjectName(QStringLiteral("holdTimer"));
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { timeout(); });
}

std::vector<Framed> Receiver::feed(int slot, const QByteArray& chunk, std::uint32_t now,
                                   std::span<const std::uint8_t> lastSent) {
    const auto it = holding_.find(slot);
    Framing fresh;
    Framing& framing = it != holding_.end() ? it->second : fresh;
    std::vector<Framed> items = framing.feed(chunk, now, lastSent);
    if (const auto ms = framing.msUntilExpiry(now)) {
        // The map gets a copy of the fresh framing only now that it holds something; a framing
        // already in the map was updated in place.
        if (it == holding_.end())
            holding_.emplace(slot, framing);
        arm(now, *ms);
    } else if (it != holding_.end()) {
        holding_.erase(it);
        stopWhenIdle();
    }
    return items;
}

void Receiver::arm(std::uint32_t now, std::uint32_t ms) {
    // The sum may wrap, so the two ends are compared by their signed difference: 0x00000010
    // against a due_ of 0xFFFFFFF0 gives 32, which is later, and the timer stays.
    const std::uint32_t due = now + ms;
    // Only an earlier end moves the timer; one that fires early finds nothing due and re-arms.
    if (timer_->isActive() && static_cast<std::int32_t>(due - due_) >= 0)
        return;
    due_ = due;
    timer_->start(static_cast<int>(ms));
}

void Receiver::stopWhenIdle() {
    if (holding_.empty())
        timer_->stop();
}

std::optional<std::uint32_t> Receiver::due() const {
    if (!timer_->isActive())
        return std::nullopt;
    return due_;
}

void Receiver::timeout() {
    const std::uint32_t now = now_();
    std::vector<std::pair<int, Framed>> gone;
    std::optional<std::uint32_t> next;
    for (auto it = holding_.begin(); it != holding_.end();) {
        if (auto item = it->second.expire(now)) {
            gone.emplace_back(it->first, std::move(*item));
            it = holding_.erase(it);
            continue;
        }
        const std::uint32_t ms = it->second.msUntilExpiry(now).value_or(0);
        next = next ? std::min(*next, ms) : ms;
        ++it;
    }
    // The timer and the map are settled before the first signal, so a handler that calls back into
    // feed() or end() finds them consistent.
    if (next) {
        due_ = now + *next;
        timer_->start(static_cast<int>(*next));
    }
    std::sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [slot, item] : gone)
        emit given(slot, item);
}

void Receiver::end(int slot, HoldEnd why) {
    const auto it = holding_.find(slot);
    if (it == holding_.end())
        return;
    std::optional<Framed> item = it->second.giveUp(why);
    holding_.erase(it);
    stopWhenIdle();
    if (item)
        emit given(slot, *item);
}

void Receiver::endAll(HoldEnd why) {
    // The slots are collected first because end() erases from the map, which would break a loop
    // running over it.
    std::vector<int> held;
    held.reserve(holding_.size());
    for (const auto& [slot, framing] : holding_)
        held.push_back(slot);
    std::sort(held.begin(), held.end());
    for (int slot : held)
        end(slot, why);
}

} // namespace rv::protocol
