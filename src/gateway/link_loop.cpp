/*
 * Serves many sockets from one epoll descriptor and many deadlines from one timer, calling the
 * registered client when either is ready. Slots are reused, so each epoll event carries a
 * generation and each heap entry a token, and those that no longer match are dropped. events() and
 * timeout() each run under a Pass, which holds the guard while clients are told. Clients may
 * schedule or remove themselves during these calls, so state is checked again after them.
 */
#include "gateway/link_loop.h"

#include "gateway/sensor_link.h"

#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <sys/epoll.h>
#include <unistd.h>

namespace rv::gateway {

namespace {
// Events taken from the epoll descriptor in one read; the rest come on the next pass.
constexpr int kEventsPerPass = 512;

// Slot 3 in generation 2 gives 0x200000003; events() splits it again.
std::uint64_t dataOf(std::uint32_t slot, std::uint32_t generation) {
    return (std::uint64_t(generation) << 32) | slot;
}
// Holds the loop's guard, if any, and runs its after-pass (if any) under it at the end.
struct Pass {
    std::mutex* guard;
    const std::function<void()>* after;
    Pass(std::mutex* g, const std::function<void()>* a) : guard(g), after(a) {
        if (guard)
            guard->lock();
    }
    ~Pass() {
        if (after && *after)
            (*after)();
        if (guard)
            guard->unlock();
    }
};
} // namespace

LinkLoop::LinkLoop(QObject* parent) : QObject(parent), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &LinkLoop::timeout);
    if (epoll_ >= 0) {
        notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &LinkLoop::events);
    }
}

LinkLoop::~LinkLoop() {
    // The notifier watches epoll_, so it goes before the descriptor is closed.
    delete notifier_;
    if (epoll_ >= 0)
        ::close(epoll_);
}

LinkLoop::Slot LinkLoop::add(int fd, Client* client) {
    Slot s;
    if (!free_.empty()) {
        s = free_.back();
        free_.pop_back();
    } else {
        s = Slot(slots_.size());
        slots_.emplace_back();
    }
    // Taken only now, because growing slots_ may move its elements. A reused slot keeps the
    // generation and token that remove() left.
    Registered& r = slots_[s];
    r.client = client;
    r.fd = fd;
    r.writing = false;
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    e.data.u64 = dataOf(s, r.generation);
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
    return s;
}

// A second call finds no client and returns, which keeps the slot from entering free_ twice. The
// descriptor itself is not closed here.
void LinkLoop::remove(Slot slot) {
    Registered& r = slots_[slot];
    if (!r.client)
        return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, r.fd, nullptr);
    r = Registered{nullptr, -1, r.generation + 1, r.token + 1, false};
    free_.push_back(slot);
}

void LinkLoop::watchWrite(Slot slot, bool on) {
    Registered& r = slots_[slot];
    if (!r.client || r.writing == on)
        return;
    r.writing = on;
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP | (on ? EPOLLOUT : 0u);
    // EPOLL_CTL_MOD replaces the whole registration, so the data is given again with the mask.
    e.data.u64 = dataOf(slot, r.generation);
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, r.fd, &e);
}

void LinkLoop::schedule(Slot slot, qint64 atMs) {
    Registered& r = slots_[slot];
    // Scheduling at 500 and then at 300 leaves two entries with tokens 1 and 2; only the one with
    // token 2 will reach the client.
    heap_.push_back({atMs, slot, ++r.token});
    std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
    if (armedAt_ < 0 || atMs < armedAt_)
        arm();
}

void LinkLoop::cancel(Slot slot) {
    ++slots_[slot].token; // its entry stays in the heap, stale, until its time
}

void LinkLoop::arm() {
    if (QThread::currentThread() != thread()) {
        // Scheduled under the guard from the gateway's thread (a link given its identity): the timer
        // is this loop's thread's.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // This runs later from the event loop, so it takes the guard itself. No client is
                // told, hence no after-pass.
                const Pass pass(guard_, nullptr);
                arm();
            },
            Qt::QueuedConnection);
        return;
    }
    if (heap_.empty()) {
        timer_.stop();
        armedAt_ = -1;
        return;
    }
    armedAt_ = heap_.front().at;
    // A deadline 200 ms past is clamped to 0 and fires at once. One beyond INT_MAX fires early;
    // timeout() then finds nothing due and arms again.
    timer_.start(int(std::clamp<qint64>(armedAt_ - steadyMs(), 0, INT_MAX)));
}

// Only the pointer is kept, so the mutex must outlive the passes.
void LinkLoop::setGuard(std::mutex* guard, std::function<void()> afterPass) {
    guard_ = guard;
    afterPass_ = std::move(afterPass);
}

void LinkLoop::timeout() {
    const Pass pass(guard_, &afterPass_);
    const qint64 now = steadyMs();
    while (!heap_.empty() && heap_.front().at <= now) {
        // Copied and popped before the client is told, since due() may push onto heap_.
        const Entry e = heap_.front();
        std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
        heap_.pop_back();
        const Registered& r = slots_[e.slot];
        if (r.client && r.token == e.token)
            r.client->due(); // may schedule again, or remove itself
    }
    arm();
}

void LinkLoop::events() {
    const Pass pass(guard_, &afterPass_);
    std::array<epoll_event, kEventsPerPass> ready;
    // The zero timeout keeps this from blocking; on failure n is -1 and the loop is skipped.
    const int n = ::epoll_wait(epoll_, ready.data(), int(ready.size()), 0);
    for (int i = 0; i < n; ++i) {
        const Slot s = Slot(ready[i].data.u64 & 0xffffffffu);
        const auto generation = std::uint32_t(ready[i].data.u64 >> 32);
        // A client told before may have removed this one, or its slot went to another since.
        if (s >= slots_.size() || slots_[s].generation != generation || !slots_[s].client)
            continue;
        // An earlier client in this batch may have switched write watching off since the event was
        // fetched.
        if ((ready[i].events & EPOLLOUT) && slots_[s].writing)
            slots_[s].client->writable();
        // writable() may have removed the client, so the slot is checked again. Hang-ups and
        // errors go to readable() too.
        if (slots_[s].generation == generation && slots_[s].client &&
            (ready[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
            slots_[s].client->readable();
    }
}

} // namespace rv::gateway
