#pragma once
// The one matcher: which pending request a received frame answers, per connection. The monitor and
// the batch take its answers; nothing else decides it.
//
// - A reply answers only a request it can answer: its function (or that function's exception) and
//   length fit, and it comes from the device asked. Among those it answers the oldest still inside
//   the late limit; after its request's wait it is late to that request.
// - A reply of the right function and length from another device answers nothing; it is named with
//   the request it would fit (an address mismatch), which stays pending for its own reply.
// - A request counts as "no reply within the wait" when a later request of the same shape finds its
//   wait over (the operator has moved on, and a reply could not tell the two apart), when it is older
//   than the late limit as a frame arrives or the clock is swept, or when the connection's queue is
//   full and it is the oldest. A request of another shape stays pending past the next send, so a
//   slow read's reply is late to the read, not taken by the query sent after it.
// - A frame that is not intact answers the oldest request, tentatively when that is the only one
//   pending: an intact frame that follows before any other request answers the same request again.
//   So junk in front of a reply costs only the junk.

#include "protocol/codes.h"
#include "protocol/reply.h"
#include "protocol/request.h"

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace rv::protocol {

// Names one connection for the whole run: a slot that is reused gets a new id. 0 is "no connection".
using ConnectionId = std::uint64_t;

// Requests one connection may have pending; past it the oldest counts as unanswered.
inline constexpr std::size_t kMaxPendingPerConnection = 64;
// How long after its send a request may still be answered (late).
inline constexpr qint64 kLateLimitMs = 3000;

struct PendingRequest {
    ConnectionId connection = 0;
    std::uint64_t id = 0;
    Request request;
    qint64 sentAtMs = 0; // steady clock
    std::int32_t waitMs = kReplyWaitMs;
    bool tentative = false; // answered so far only by a frame that was not intact

    friend bool operator==(const PendingRequest&, const PendingRequest&) = default;
};

// The request a received frame answers.
struct Answer {
    std::uint64_t request = 0; // the request's id
    Request command;
    qint64 latencyMs = 0;
    std::int32_t waitMs = kReplyWaitMs;

    bool late() const { return latencyMs >= waitMs; }
    friend bool operator==(const Answer&, const Answer&) = default;
};

struct MatchResult {
    std::optional<Answer> answer;
    // A reply that fits a pending request but for its device address: that request (not answered).
    std::optional<Answer> addressMismatch;
    // A reply from the device asked, with another function than the oldest pending request's.
    std::optional<Answer> functionMismatch;
    std::vector<PendingRequest> unanswered; // expired on the way: no reply within the wait
};

class Matcher {
public:
    explicit Matcher(std::size_t perConnection = kMaxPendingPerConnection, qint64 lateLimitMs = kLateLimitMs);

    // A request sent now. Returns the requests of that connection it finds unanswered.
    std::vector<PendingRequest> sent(ConnectionId c, std::uint64_t id, const Request& request, qint64 nowMs,
                                     std::int32_t waitMs = kReplyWaitMs);
    // A frame received now on `c`: `reply` for an intact frame, null for one that is not.
    MatchResult received(ConnectionId c, qint64 nowMs, const Reply* reply);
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
    std::size_t perConnection_;
    qint64 lateLimitMs_;
    std::unordered_map<ConnectionId, Queue> queues_;
};

// Whether `r` can answer `q` in function and length (an exception included). A request of a shape no
// builder makes may be answered by any frame.
bool fits(const Request& q, const Reply& r);

} // namespace rv::protocol
