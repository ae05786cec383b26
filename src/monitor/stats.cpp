/*
 * Keeps per-connection counters in rows and estimates latency quantiles from bucket counts instead
 * of stored samples. A row enters by add, changes state by setState and is named by identify,
 * which folds an earlier row of the same identity into the newer one. rows_, closed_ and
 * byIdentity_ describe the same rows, so a removal has to update them together; otherwise add
 * could pick a victim that is gone.
 */
#include "monitor/stats.h"

#include "monitor/texts.h"

#include <bit>

namespace rv::monitor {

// Below 16 a value is its own bucket. Above, the top bit gives the octave and the next three bits
// the step in it: 100 has octave 6 and 100 >> 3 = 12, step 4, so bucket 16 + 2 * 8 + 4 = 36, which
// lowerBound and width turn back into 96 and 8.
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

void LatencyHistogram::merge(const LatencyHistogram& other) {
    for (int b = 0; b < kBuckets; ++b)
        counts_[b] += other.counts_[b];
    count_ += other.count_;
}

// Walks the buckets until the running count reaches the rank. With 10 samples, 950 gives (9500 +
// 999) / 1000 = 10, the bucket of the largest. Samples from 4096 up read as 3968, the middle of
// the last bucket.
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

// Gives the catalogue text as stored, without shown(). There is no default case, so a compiler can
// warn of a new state without a text.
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
    // An id that already has a row is reset in place and pushes nothing out.
    if (rows_.size() >= maxRows_ && !rows_.contains(id)) {
        const ConnectionId victim = closed_.empty() ? rows_.begin()->first : *closed_.begin();
        forget(rows_[victim]);
        rows_.erase(victim);
        closed_.erase(victim);
        ++removed_;
        out = victim;
    }
    SensorStats& row = rows_[id];
    forget(row);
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
    // Error does not enter closed_, so such a row is not preferred when add makes room.
    if (s == SensorState::Closed) {
        row->closedAtMs = wallMs;
        closed_.insert(id);
    }
}

// Another row may have taken over the identity, so the entry goes only if it still points to this
// row.
void SensorTable::forget(const SensorStats& row) {
    const auto it = byIdentity_.find(row.identity);
    if (it != byIdentity_.end() && it->second == row.id)
        byIdentity_.erase(it);
}

// Counters add up in the newer row, while peer, state and connect time stay its own. Reconnects
// chain: 0 in a sensor's first row gives 1 in the second and 2 in the third.
std::optional<ConnectionId> SensorTable::identify(ConnectionId id, const QString& identity,
                                                  const QString& name) {
    SensorStats* row = find(id);
    if (!row || row->identity == identity)
        return std::nullopt;
    forget(*row);
    row->identity = identity;
    row->name = name;
    const auto it = byIdentity_.find(identity);
    if (it == byIdentity_.end() || it->second == id) {
        byIdentity_[identity] = id;
        return std::nullopt;
    }
    const ConnectionId from = it->second;
    it->second = id;
    const auto old = rows_.find(from);
    if (old == rows_.end())
        return std::nullopt;
    const SensorStats& o = old->second;
    SensorStats& n = *row;
    n.requests += o.requests;
    n.replies += o.replies;
    n.crcErrors += o.crcErrors;
    n.exceptions += o.exceptions;
    n.noReply += o.noReply;
    n.late += o.late;
    n.unsolicited += o.unsolicited;
    n.incomplete += o.incomplete;
    n.addressMismatches += o.addressMismatches;
    n.textChunks += o.textChunks;
    n.latency.merge(o.latency);
    n.reconnects += o.reconnects + 1;
    if (!n.lastHeardMs)
        n.lastHeardMs = o.lastHeardMs;
    if (n.deviceAddress < 0)
        n.deviceAddress = o.deviceAddress;
    if (!n.code)
        n.code = o.code;
    // Both values and the fault flag move as one set, and only when the newer row has neither
    // value.
    if (!n.temperature && !n.humidity) {
        n.temperature = o.temperature;
        n.humidity = o.humidity;
        n.lastFault = o.lastFault;
    }
    rows_.erase(old);
    closed_.erase(from);
    return from;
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
