#include "monitor/stats.h"

#include "monitor/texts.h"

#include <bit>

namespace rv::monitor {

int LatencyHistogram::bucketOf(qint64 ms) {
    if (ms < kLinear)
        return ms < 0 ? 0 : static_cast<int>(ms);
    const auto v = static_cast<std::uint64_t>(ms);
    const int octave = std::bit_width(v) - 1; // 4 for 16..31
    if (octave > kTopOctave)
        return kBuckets - 1;
    const int sub = static_cast<int>((v >> (octave - 3)) & (kPerOctave - 1));
    return kLinear + (octave - 4) * kPerOctave + sub;
}

qint64 LatencyHistogram::lowerBound(int bucket) {
    if (bucket < kLinear)
        return bucket;
    const int octave = (bucket - kLinear) / kPerOctave + 4;
    const int sub = (bucket - kLinear) % kPerOctave;
    return (qint64(1) << octave) + qint64(sub) * (qint64(1) << (octave - 3));
}

qint64 LatencyHistogram::width(int bucket) {
    if (bucket < kLinear)
        return 1;
    return qint64(1) << ((bucket - kLinear) / kPerOctave + 1);
}

void LatencyHistogram::add(qint64 ms) {
    ++counts_[bucketOf(ms)];
    ++count_;
}

std::optional<qint64> LatencyHistogram::quantile(int perMille) const {
    if (count_ == 0)
        return std::nullopt;
    perMille = perMille < 0 ? 0 : perMille > 1000 ? 1000 : perMille;
    // Nearest rank: the smallest sample with at least perMille/1000 of all at or below it.
    std::uint64_t rank = (count_ * std::uint64_t(perMille) + 999) / 1000;
    if (rank < 1)
        rank = 1;
    std::uint64_t seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += counts_[b];
        if (seen >= rank)
            return lowerBound(b) + width(b) / 2;
    }
    return lowerBound(kBuckets - 1);
}

QString stateText(SensorState s) {
    switch (s) {
    case SensorState::Connected:
        return texts::kStateConnected;
    case SensorState::Closed:
        return texts::kStateClosed;
    case SensorState::Error:
        return texts::kStateError;
    }
    return {};
}

SensorTable::SensorTable(std::size_t maxRows) : maxRows_(maxRows < 1 ? 1 : maxRows) {}

std::optional<ConnectionId> SensorTable::add(ConnectionId id, const QString& peer, qint64 wallMs) {
    std::optional<ConnectionId> out;
    if (rows_.size() >= maxRows_ && !rows_.contains(id)) {
        const ConnectionId victim = closed_.empty() ? rows_.begin()->first : *closed_.begin();
        rows_.erase(victim);
        closed_.erase(victim);
        ++removed_;
        out = victim;
    }
    SensorStats& row = rows_[id];
    row = SensorStats{};
    row.id = id;
    row.peer = peer;
    row.connectedSinceMs = wallMs;
    closed_.erase(id);
    return out;
}

void SensorTable::setState(ConnectionId id, SensorState s, qint64 wallMs) {
    SensorStats* row = find(id);
    if (!row)
        return;
    row->state = s;
    if (s == SensorState::Closed) {
        row->closedAtMs = wallMs;
        closed_.insert(id);
    }
}

SensorStats* SensorTable::find(ConnectionId id) {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : &it->second;
}

const SensorStats* SensorTable::find(ConnectionId id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : &it->second;
}

std::vector<ConnectionId> SensorTable::ids() const {
    std::vector<ConnectionId> out;
    out.reserve(rows_.size());
    for (const auto& [id, row] : rows_)
        out.push_back(id);
    return out;
}

} // namespace rv::monitor
