/*
 * Keeps a queue of sent requests per connection and pairs each received frame with the oldest one.
 * sent() adds at the back; sent(), received() and sweep() drop expired requests from the front and
 * return them as unanswered. This works only while times passed in never go back, since expiry
 * stops at the first request that is still in time.
 */
#include "monitor/matcher.h"

namespace rv::monitor {

// At least 1, or the loop in sent() that makes room would take the front of an empty queue.
PendingMatcher::PendingMatcher(std::size_t perConnection, qint64 lateLimitMs)
    : perConnection_(perConnection < 1 ? 1 : perConnection), lateLimitMs_(lateLimitMs) {}

template <class Pred>
void PendingMatcher::expireFront(Queue& q, std::vector<PendingRequest>& out, Pred expired) {
    while (!q.empty() && expired(q.front())) {
        if (!q.front().tentative)
            out.push_back(q.front());
        q.pop_front();
    }
}

std::vector<PendingRequest> PendingMatcher::sent(ConnectionId c, std::uint64_t id,
                                                 const protocol::Request& command, qint64 nowMs,
                                                 std::int32_t waitMs) {
    std::vector<PendingRequest> out;
    Queue& q = queues_[c];
    // Requests are queued in send order and all wait alike, so the ones whose wait is over are at the
    // front; a tentative answer is final once another request goes out.
    expireFront(q, out,
                [&](const PendingRequest& r) { return r.tentative || nowMs - r.sentAtMs >= r.waitMs; });
    // With a limit of 64 and 64 pending, one goes and the new request becomes the 64th.
    while (q.size() >= perConnection_) {
        if (!q.front().tentative)
            out.push_back(q.front());
        q.pop_front();
    }
    q.push_back(PendingRequest{c, id, command, nowMs, waitMs, false});
    return out;
}

MatchResult PendingMatcher::received(ConnectionId c, qint64 nowMs, bool intact) {
    MatchResult result;
    const auto it = queues_.find(c);
    if (it == queues_.end())
        return result;
    Queue& q = it->second;
    // With a limit of 3000, a request sent at 1000 can be answered at 3999, no longer at 4000.
    expireFront(q, result.unanswered,
                [&](const PendingRequest& r) { return nowMs - r.sentAtMs >= lateLimitMs_; });
    if (q.empty()) {
        queues_.erase(it);
        return result;
    }
    PendingRequest& front = q.front();
    // Copied before the pop below, which ends the life of `front`.
    result.answer = Answer{front.id, front.command, nowMs - front.sentAtMs, front.waitMs};
    if (!intact && q.size() == 1) {
        front.tentative = true; // an intact frame may still follow for it
    } else {
        q.pop_front();
        if (q.empty())
            queues_.erase(it);
    }
    return result;
}

std::vector<PendingRequest> PendingMatcher::sweep(qint64 nowMs) {
    std::vector<PendingRequest> out;
    for (auto it = queues_.begin(); it != queues_.end();) {
        expireFront(it->second, out,
                    [&](const PendingRequest& r) { return nowMs - r.sentAtMs >= lateLimitMs_; });
        it = it->second.empty() ? queues_.erase(it) : std::next(it);
    }
    return out;
}

std::vector<PendingRequest> PendingMatcher::close(ConnectionId c) {
    std::vector<PendingRequest> out;
    const auto it = queues_.find(c);
    if (it == queues_.end())
        return out;
    // A tentative request has had its answer, so it is not reported as cut short.
    for (const PendingRequest& r : it->second)
        if (!r.tentative)
            out.push_back(r);
    queues_.erase(it);
    return out;
}

std::size_t PendingMatcher::pending(ConnectionId c) const {
    const auto it = queues_.find(c);
    return it == queues_.end() ? 0 : it->second.size();
}

} // namespace rv::monitor
