#pragma once
// Per-sensor statistics, constant size per sensor, and the table of them: one row per connection
// since the start, bounded.

#include "monitor/verdict.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace rv::monitor {

// Latencies in a fixed set of buckets: 1 ms wide below 16 ms, then 8 buckets per power of two up to
// 4096 ms (an eighth of the value wide, so about 6 % off at worst); longer ones share the last bucket.
class LatencyHistogram {
public:
    static constexpr int kLinear = 16;
    static constexpr int kPerOctave = 8;
    static constexpr int kTopOctave = 11; // 2048 .. 4095 ms
    static constexpr int kBuckets = kLinear + (kTopOctave - 3) * kPerOctave;

    void add(qint64 ms);
    // Adds the samples of `other` (a row joined into this one).
    void merge(const LatencyHistogram& other);
    std::uint64_t count() const { return count_; }
    // The value at `perMille` (500 the median, 950 the 95th percentile), by nearest rank, as the
    // middle of its bucket; nothing before the first sample.
    std::optional<qint64> quantile(int perMille) const;
    std::optional<qint64> median() const { return quantile(500); }
    std::optional<qint64> p95() const { return quantile(950); }

    static int bucketOf(qint64 ms);
    static qint64 lowerBound(int bucket);
    static qint64 width(int bucket);

private:
    std::array<std::uint32_t, kBuckets> counts_{};
    std::uint64_t count_ = 0;
};

enum class SensorState : std::uint8_t { Connected, Closed, Error };
QString stateText(SensorState s);

// Hundredths of a degree or of a percent, as the value boxes show them.
struct SensorStats {
    ConnectionId id = 0;
    QString peer;
    SensorState state = SensorState::Connected;
    qint64 connectedSinceMs = 0;       // wall clock
    qint64 closedAtMs = 0;             // wall clock, 0 while open
    qint64 lastHeardMs = 0;            // wall clock of the last chunk or frame received, 0 never
    int deviceAddress = -1;            // learned from replies, -1 not yet
    std::optional<std::uint32_t> code; // the device code, learned from a reply to its read
    QString identity;                  // by the identity rule once address or code is learned; empty before
    QString name;                      // the inventory's name of the identity
    std::uint64_t reconnects = 0;      // connections before this one that joined the row
    std::optional<std::int32_t> temperature;
    std::optional<std::int32_t> humidity;
    bool lastFault = false;

    std::uint64_t requests = 0;
    std::uint64_t replies = 0; // intact frames that answered a request (exceptions included)
    std::uint64_t crcErrors = 0;
    std::uint64_t exceptions = 0;
    std::uint64_t noReply = 0; // requests that got no reply within the wait
    std::uint64_t late = 0;
    std::uint64_t unsolicited = 0;
    std::uint64_t incomplete = 0;
    std::uint64_t addressMismatches = 0;
    std::uint64_t textChunks = 0;
    LatencyHistogram latency; // of the intact replies
};

// Rows by connection id, which grows with every connection, so the map is in connection order. A row
// is keyed by its latest connection: when a new connection learns the identity of a closed row, that
// row joins the new one's (its history goes on there). Past the bound the oldest closed row goes
// first; when none is closed, the oldest row.
inline constexpr std::size_t kMaxSensorRows = 65536;

class SensorTable {
public:
    explicit SensorTable(std::size_t maxRows = kMaxSensorRows);

    // Adds the row of a new connection; returns the id of a row it pushed out, if any.
    std::optional<ConnectionId> add(ConnectionId id, const QString& peer, qint64 wallMs);
    void setState(ConnectionId id, SensorState s, qint64 wallMs);
    // Names row `id` by `identity`. Another row of that identity (closed: the identity rule never
    // gives one to two live connections) joins it: its counters and readings go on in `id`, its
    // reconnects and this one are counted, and it is removed; returns its id.
    std::optional<ConnectionId> identify(ConnectionId id, const QString& identity, const QString& name);
    // Renames every row whose identity `nameOf` names differently (a new inventory).
    template <class NameOf> void rename(NameOf nameOf) {
        for (auto& [id, row] : rows_)
            if (!row.identity.isEmpty())
                row.name = nameOf(row.identity);
    }

    SensorStats* find(ConnectionId id);
    const SensorStats* find(ConnectionId id) const;
    std::size_t size() const { return rows_.size(); }
    std::uint64_t removed() const { return removed_; }
    const std::map<ConnectionId, SensorStats>& rows() const { return rows_; }
    // The ids in connection order.
    std::vector<ConnectionId> ids() const;

private:
    std::size_t maxRows_;
    std::map<ConnectionId, SensorStats> rows_;
    std::set<ConnectionId> closed_; // ids of closed rows, oldest first
    std::map<QString, ConnectionId> byIdentity_;
    void forget(const SensorStats& row);
    std::uint64_t removed_ = 0;
};

} // namespace rv::monitor
