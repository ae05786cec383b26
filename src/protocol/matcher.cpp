/*
 * Keeps the requests still awaiting a reply in one queue per connection and settles them as
 * frames, time or a close come in. sent() appends, so a queue runs oldest first as long as nowMs
 * does not go back. An entry marked tentative has had its answer already, so it leaves its queue
 * without being reported as unanswered. A queue is removed from the map with its last entry.
 */
#include "protocol/matcher.h"

#include <algorithm>

namespace rv::protocol {

namespace {

// Two requests a reply could not tell apart.
bool sameShape(const Request& a, const Request& b) {
    return a.kind == b.kind && a.function == b.function && a.start == b.start && a.count == b.count &&
           a.slot == b.slot;
}

Answer answerOf(const PendingRequest& p, qint64 nowMs) {
    return Answer{p.id, p.request, nowMs - p.sentAtMs, p.waitMs};
}

} // namespace

bool fits(const Request& q, const Reply& r) {
    return q.kind == Kind::Unknown || shapeFits(q, r);
}

// At least one entry is allowed: with a limit of 0 the loop in sent() that makes room would go on
// with an empty queue and call front() on it.
Matcher::Matcher(std::size_t perConnection, qint64 lateLimitMs)
    : perConnection_(perConnection < 1 ? 1 : perConnection), lateLimitMs_(lateLimitMs) {}

std::vector<PendingRequest> Matcher::sent(ConnectionId c, std::uint64_t id, const Request& request,
                                          qint64 nowMs, std::int32_t waitMs) {
    std::vector<PendingRequest> out;
    Queue& q = queues_[c];
    // A tentative answer is final once another request goes out; a request of the same shape whose
    // wait is over is given up.
    for (auto it = q.begin(); it != q.end();) {
        // Reaching the wait counts as over, the same bound as Answer::late(): sent at 1000 with a
        // wait of 300, a request is over at 1300, not at 1299.
        const bool over = nowMs - it->sentAtMs >= it->waitMs;
        if (it->tentative || (over && sameShape(it->request, request))) {
            if (!it->tentative)
                out.push_back(*it);
            it = q.erase(it);
        } else {
            ++it;
        }
    }
    while (q.size() >= perConnection_) {
        if (!q.front().tentative)
            out.push_back(q.front());
        q.pop_front();
    }
    q.push_back(PendingRequest{c, id, request, nowMs, waitMs, false});
    return out;
}

MatchResult Matcher::received(ConnectionId c, qint64 nowMs, const Reply* reply) {
    MatchResult result;
    const auto it = queues_.find(c);
    if (it == queues_.end())
        return result;
    Queue& q = it->second;
    // Looking only at the front is enough while entries stand in send order.
    while (!q.empty() && nowMs - q.front().sentAtMs >= lateLimitMs_) {
        if (!q.front().tentative)
            result.unanswered.push_back(q.front());
        q.pop_front();
    }
    if (!reply) {
        if (!q.empty()) {
            // A tentative entry is always alone in its queue: it is marked only at size 1, and
            // sent() removes it before adding another.
            PendingRequest& front = q.front();
            result.answer = answerOf(front, nowMs);
            if (q.size() == 1)
                front.tentative = true; // an intact frame may still follow for it
            else
                q.pop_front();
        }
    } else {
        const auto answered = std::find_if(q.begin(), q.end(), [&](const PendingRequest& p) {
            return fits(p.request, *reply) && addressFits(p.request, *reply);
        });
        if (answered != q.end()) {
            // The answer is copied out before the erase destroys the entry; older requests that
            // did not fit stay pending.
            result.answer = answerOf(*answered, nowMs);
            q.erase(answered);
        } else {
            const auto near = std::find_if(q.begin(), q.end(),
                                           [&](const PendingRequest& p) { return fits(p.request, *reply); });
            if (near != q.end()) {
                result.addressMismatch = answerOf(*near, nowMs);
            } else {
                // The exception bit is masked off, so an exception 0x83 counts as function 03 and
                // is no function mismatch against a 03 request.
                const auto other = std::find_if(q.begin(), q.end(), [&](const PendingRequest& p) {
                    return addressFits(p.request, *reply) &&
                           (reply->function & ~kExceptionBit) != p.request.function;
                });
                if (other != q.end())
                    result.functionMismatch = answerOf(*other, nowMs);
            }
        }
    }
    if (q.empty())
        queues_.erase(it);
    return result;
}

std::vector<PendingRequest> Matcher::sweep(qint64 nowMs) {
    std::vector<PendingRequest> out;
    for (auto it = queues_.begin(); it != queues_.end();) {
        Queue& q = it->second;
        for (auto r = q.begin(); r != q.end();) {
            if (nowMs - r->sentAtMs >= lateLimitMs_) {
                if (!r->tentative)
                    out.push_back(*r);
                r = q.erase(r);
            } else {
                ++r;
            }
        }
        it = q.empty() ? queues_.erase(it) : std::next(it);
    }
    return out;
}

std::vector<PendingRequest> Matcher::close(ConnectionId c) {
    std::vector<PendingRequest> out;
    const auto it = queues_.find(c);
    if (it == queues_.end())
        return out;
    for (const PendingRequest& r : it->second)
        if (!r.tentative)
            out.push_back(r);
    queues_.erase(it);
    return out;
}

std::size_t Matcher::pending(ConnectionId c) const {
    const auto it = queues_.find(c);
    return it == queues_.end() ? 0 : it->second.size();
}

} // namespace rv::protocol
