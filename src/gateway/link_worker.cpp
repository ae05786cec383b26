#include "gateway/link_worker.h"

#include "gateway/options.h"

#include <QDateTime>
#include <unistd.h>

namespace rv::gateway {

namespace {
constexpr int kSweepMs = 1000;
// Readings reach the gateway's thread at most this often from each worker, together: one wake of
// it for many, at thousands a second.
constexpr int kHandOverMs = 5;
} // namespace

LinkWorker::LinkWorker(const Options& options, Calls calls, bool publish, QObject* gateway)
    : options_(options), calls_(std::move(calls)), publish_(publish), gateway_(gateway) {}

LinkWorker::~LinkWorker() {
    // The links use the matcher and the loop as they go: before the members.
    qDeleteAll(findChildren<SensorLink*>(Qt::FindDirectChildrenOnly));
}

bool LinkWorker::begin() {
    loop_ = std::make_unique<LinkLoop>();
    if (!loop_->isValid())
        return false;
    handOverTimer_ = std::make_unique<QTimer>();
    handOverTimer_->setSingleShot(true);
    handOverTimer_->setInterval(kHandOverMs);
    connect(handOverTimer_.get(), &QTimer::timeout, this, [this] {
        const std::lock_guard hold(lock_);
        flushReadings();
    });
    loop_->setGuard(&lock_, [this] {
        if (!readings_.empty() && !handOverTimer_->isActive())
            handOverTimer_->start();
    });
    sweepTimer_ = std::make_unique<QTimer>();
    connect(sweepTimer_.get(), &QTimer::timeout, this, &LinkWorker::sweep);
    sweepTimer_->start(kSweepMs);
    return true;
}

void LinkWorker::take(protocol::ConnectionId id, int fd) {
    const std::lock_guard hold(lock_);
    if (finished_ || !loop_) {
        ::close(fd);
        toGateway([this, id] { calls_.ended(id); });
        return;
    }
    auto* link = new SensorLink(*this, id, fd, *loop_, this);
    links_[id] = link;
    link->start();
}

SensorLink* LinkWorker::link(protocol::ConnectionId id) const {
    const auto it = links_.find(id);
    return it == links_.end() ? nullptr : it->second;
}

void LinkWorker::toGateway(std::function<void()> f) {
    flushReadings();
    QMetaObject::invokeMethod(gateway_, std::move(f), Qt::QueuedConnection);
}

void LinkWorker::log(const QString& line) {
    toGateway([this, line] { calls_.log(line); });
}

void LinkWorker::repeating(const QString& cause, const QString& line) {
    toGateway([this, cause, line] { calls_.repeating(cause, line); });
}

void LinkWorker::answeredAddressRead(SensorLink& link) {
    const protocol::ConnectionId id = link.id();
    toGateway([this, id] { calls_.answered(id); });
}

void LinkWorker::learnt(SensorLink& link) {
    const protocol::ConnectionId id = link.id();
    toGateway([this, id] { calls_.learnt(id); });
}

void LinkWorker::reading(SensorLink& link, const protocol::Measurement& m) {
    // A link whose identity went to its sensor's new connection, on its way out: nothing is its.
    if (link.identity().isEmpty())
        return;
    Health& h = link.health();
    if (m.fault)
        ++h.faults;
    if (m.empty())
        return;
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    if (m.temperature || m.humidity) {
        ++h.readings;
        h.temperature = m.temperature;
        h.humidity = m.humidity;
        h.lastReadingMs = wall;
    }
    // Faults too: the state payload says them, so that a failed probe does not keep its last value.
    if (publish_)
        readings_.push_back({link.identity(), link.peer(), link.address(), m.temperature, m.humidity, wall,
                             m.temperatureFault, m.humidityFault});
}

void LinkWorker::flushReadings() {
    if (readings_.empty())
        return;
    calls_.readings(std::exchange(readings_, {}));
}

void LinkWorker::availability(SensorLink& link) {
    if (link.identity().isEmpty())
        return;
    const QString identity = link.identity();
    const bool online = link.health().online;
    toGateway([this, identity, online] { calls_.availability(identity, online); });
}

void LinkWorker::ended(SensorLink& link, const QString& why) {
    if (!link.identity().isEmpty() && link.health().online)
        log(QStringLiteral("sensor %1 (%2) offline: %3").arg(link.identity(), link.peer(), why));
    else
        repeating(QStringLiteral("connection ends"),
                  QStringLiteral("connection from %1 ended: %2").arg(link.peer(), why));
    remove(link);
}

void LinkWorker::remove(SensorLink& link) {
    if (!link.identity().isEmpty() && link.health().online) {
        link.health().online = false;
        availability(link);
    }
    const protocol::ConnectionId id = link.id();
    links_.erase(id);
    link.deleteLater();
    toGateway([this, id] { calls_.ended(id); });
}

void LinkWorker::sweep() {
    const std::lock_guard hold(lock_);
    const qint64 now = steadyMs();
    const qint64 unansweredMs = qint64(options_.unansweredIdleSeconds()) * 1000;
    std::vector<SensorLink*> idle, unanswered;
    for (const auto& [id, link] : links_) {
        link->sweep();
        // A sensor polled at its own period is silent for as long as that period allows.
        if (now - link->lastHeardMs() >= qint64(options_.idleSecondsFor(link->pollMs())) * 1000)
            idle.push_back(link);
        else if (link->unanswered() && now - link->connectedMs() >= unansweredMs)
            unanswered.push_back(link);
    }
    for (SensorLink* link : idle) {
        link->close();
        ended(*link,
              QStringLiteral("nothing received for %1 s").arg(options_.idleSecondsFor(link->pollMs())));
    }
    // Counted from the connect, not from the last byte: a peer that sends bytes but never an answer is
    // no sensor either.
    for (SensorLink* link : unanswered) {
        link->close();
        repeating(QStringLiteral("unanswered connection closed"),
                  QStringLiteral("connection from %1 closed: the address read unanswered for %2 s")
                      .arg(link->peer())
                      .arg(options_.unansweredIdleSeconds()));
        remove(*link);
    }
    matcher_.sweep(now);
    flushReadings();
}

void LinkWorker::makeRoom(protocol::ConnectionId id) {
    const std::lock_guard hold(lock_);
    SensorLink* link = this->link(id);
    // It may have answered or ended since the gateway chose it.
    if (!link || !link->unanswered()) {
        toGateway([this] { calls_.roomMade(); });
        return;
    }
    const qint64 waitedMs = steadyMs() - link->connectedMs();
    link->close();
    repeating(QStringLiteral("connection closed to make room"),
              QStringLiteral("connection from %1 closed to make room at the reserve of descriptors: the "
                             "oldest that never answered the address read (connected %2 s ago)")
                  .arg(link->peer())
                  .arg(double(waitedMs) / 1000, 0, 'f', 1));
    remove(*link);
    toGateway([this] { calls_.roomMade(); });
}

void LinkWorker::probe(protocol::ConnectionId id) {
    {
        const std::lock_guard hold(lock_);
        SensorLink* l = link(id);
        if (!l || finished_) {
            toGateway([this, id] { calls_.probed(id, false); });
            return;
        }
        l->probe();
    }
    // A reply at the very end of the late limit is read first.
    QTimer::singleShot(protocol::kLateLimitMs + 50, this, [this, id] {
        const std::lock_guard hold(lock_);
        const SensorLink* l = link(id);
        // Answered: told already.
        if (!l || l->probing())
            toGateway([this, id] { calls_.probed(id, false); });
    });
}

void LinkWorker::probeAnswered(SensorLink& link) {
    const protocol::ConnectionId id = link.id();
    toGateway([this, id] { calls_.probed(id, true); });
}

void LinkWorker::closeSuperseded(protocol::ConnectionId id) {
    const std::lock_guard hold(lock_);
    SensorLink* l = link(id);
    if (!l)
        return;
    l->close();
    remove(*l);
}

void LinkWorker::finish() {
    const std::lock_guard hold(lock_);
    finished_ = true;
    if (sweepTimer_)
        sweepTimer_->stop();
    const auto links = links_;
    for (const auto& [id, link] : links) {
        link->close();
        remove(*link);
    }
    flushReadings();
    // Here, not later: the loop's notifier and timers go in their own thread.
    qDeleteAll(findChildren<SensorLink*>(Qt::FindDirectChildrenOnly));
    sweepTimer_.reset();
    handOverTimer_.reset();
    loop_.reset();
}

} // namespace rv::gateway
