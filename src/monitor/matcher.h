#pragma once
// The pending requests of every connection, first in first out: a received frame answers the oldest
// request still unanswered on its connection.
//
// When a request counts as "no reply within the wait":
// - a later request to the same connection finds its wait over (the operator has moved on, as the
//   designed decoder does: a reply after that belongs to the later command);
// - or it is older than the late limit when a frame arrives or the clock is swept, so an upload that
//   comes seconds later is not taken for its reply;
// - or the connection's queue is full and it is the oldest.
// Until then a reply after the wait still answers it, and is late.
//
// A frame that is not intact (bad CRC, incomplete) answers the oldest request too, but when that is
// the only one pending it answers only tentatively: an intact frame that follows before any other
// request answers the same request again. So junk in front of a reply costs only the junk.

#include "monitor/verdict.h"

#include <QtGlobal>
#include <cstddef>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace rv::monitor {

// Requests one connection may have pending; past it the oldest counts as unanswered.
inline constexpr std::size_t kMaxPendingPerConnection = 64;
// How long after its send a request may still be answered (late).
inline constexpr qint64 kLateLimitMs = 3000;

struct PendingRequest {
    ConnectionId connection = 0;
    std::uint64_t id = 0;
    protocol::Request command;
    qint64 sentAtMs = 0; // steady clock
    std::int32_t waitMs = kReplyWaitMs;
    bool tentative = false; // answered so far only by a frame that was not intact

    friend bool operator==(const PendingRequest&, const PendingRequest&) = default;
};

struct MatchResult {
    std::optional<Answer> answer;
    std::vector<PendingRequest> unanswered; // expired on the way: no reply within the wait
};

class PendingMatcher {
public:
    explicit PendingMatcher(std::size_t perConnection = kMaxPendingPerConnection,
                            qint64 lateLimitMs = kLateLimitMs);

    // A request sent now. Returns the requests of that connection it finds unanswered.
    std::vector<PendingRequest> sent(ConnectionId c, std::uint64_t id, const protocol::Request& command,
                                     qint64 nowMs, std::int32_t waitMs = kReplyWaitMs);
    // A frame received now on `c`; `intact` when its CRC held and it is complete.
    MatchResult received(ConnectionId c, qint64 nowMs, bool intact);
    // Every request past the late limit, on all connections, removed and returned.
    std::vector<PendingRequest> sweep(qint64 nowMs);
    // The connection is gone: its pending requests are dropped and returned (their wait was cut short,
    // so they are not counted here as unanswered).
    std::vector<PendingRequest> close(ConnectionId c);
    void clear() { queues_.clear(); }

    std::size_t pending(ConnectionId c) const;
    std::size_t connections() const { return queues_.size(); }

private:
    using Queue = std::deque<PendingRequest>;
    // Drops from the front of `q` the requests for which `expired` holds; tentative ones were answered
    // and are dropped silently.
    template <class Pred> static void expireFront(Queue& q, std::vector<PendingRequest>& out, Pred expired);

    std::size_t perConnection_;
    qint64 lateLimitMs_;
    std::unordered_map<ConnectionId, Queue> queues_;
};

} // namespace rv::monitor
