#include "gateway/gateway.h"

#include "gateway/state.h"
#include "link/socket_control.h"
#include "monitor/csv.h"
#include "protocol/codes.h"
#include "response/decoder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <cmath>
#include <sys/resource.h>

namespace rv::gateway {

namespace {
constexpr int kSweepMs = 1000;
// The longest the listener holds new connections while a worker makes room for them.
constexpr int kRoomWaitMs = 50;
// The whole stop, SIGTERM to the exit, the broker's wait included (the unit's comment says so).
constexpr int kStopMs = 2000;
// Of it, kept for what follows the broker's wait: the disconnect, the last lines, the exit.
constexpr int kAfterBrokerMs = 250;
// A broker that still takes messages at the end of the stop's wait is given up to this in all (at a
// large site the rest of the stop alone can take most of kStopMs), well within the unit's
// TimeoutStopSec.
constexpr int kStopTakingMs = 6000;
// Without a summary, the period of the log rule.
constexpr int kRulePeriodMs = 60000;
// Shared codes found within this are saved together: one write for many under churn.
constexpr int kSaveSharedMs = 1000;
// The causes of lines that repeat per connection, per peer or per reading.
const QString kConnections = QStringLiteral("connections");
const QString kRefused = QStringLiteral("refused at the reserve");
const QString kNotTaken = QStringLiteral("cannot take a connection");
const QString kNoKeepAlive = QStringLiteral("no keepalive");
const QString kAcceptPaused = QStringLiteral("taking connections paused");
const QString kSharedNotKept = QStringLiteral("shared codes not kept");
} // namespace

Gateway::Gateway(const Options& options, Log log, QObject* parent)
    : QObject(parent), options_(options), log_(std::move(log)), logRule_(log_) {
    connect(&sweepTimer_, &QTimer::timeout, this, &Gateway::sweep);
    connect(&ruleTimer_, &QTimer::timeout, this, [this] { logRule_.flush(); });
    connect(&summaryTimer_, &QTimer::timeout, this, [this] {
        logRule_.flush();
        log_(summary());
        publishHealth();
    });
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveSharedMs);
    connect(&saveTimer_, &QTimer::timeout, this, &Gateway::saveShared);
    confirmTimer_.setInterval(std::clamp(options_.pollMs, 50, 1000));
    connect(&confirmTimer_, &QTimer::timeout, this, &Gateway::confirmShares);
}

Gateway::~Gateway() {
    stop();
    for (const auto& t : threads_) {
        t->quit();
        t->wait();
    }
}

std::vector<std::unique_lock<std::mutex>> Gateway::lockAll() const {
    std::vector<std::unique_lock<std::mutex>> held;
    held.reserve(workers_.size());
    for (const auto& w : workers_)
        held.emplace_back(w->lock());
    return held;
}

SensorLink* Gateway::linkOf(protocol::ConnectionId id) const {
    const auto it = links_.find(id);
    return it == links_.end() ? nullptr : workers_[it->second]->link(id);
}

void Gateway::runIn(LinkWorker& worker, const std::function<void()>& f) {
    if (worker.thread() == QThread::currentThread())
        f();
    else
        QMetaObject::invokeMethod(&worker, f, Qt::BlockingQueuedConnection);
}

bool Gateway::startWorkers() {
    LinkWorker::Calls calls;
    calls.log = log_;
    calls.repeating = [this](const QString& cause, const QString& line) { logRule_.line(cause, line); };
    calls.answered = [this](protocol::ConnectionId id) { unanswered_.erase(id); };
    calls.roomMade = [this] {
        if (listener_)
            listener_->ResumeAccepting();
    };
    calls.learnt = [this](protocol::ConnectionId id) { learnt(id); };
    calls.availability = [this](const QString& identity, bool online) { availability(identity, online); };
    calls.ended = [this](protocol::ConnectionId id) { ended(id); };
    calls.probed = [this](protocol::ConnectionId id, bool answered) { probed(id, answered); };
    calls.readings = [this](std::vector<LinkWorker::Reading> r) { handOver(std::move(r)); };
    calls.firstPollDelayMs = [this](qint64 pollMs) { return firstPollDelayMs(pollMs); };
    const bool publish = !options_.record.isEmpty() || options_.mqtt.has_value();
    const int n = options_.threadCount();
    for (int i = 0; i < n; ++i) {
        auto worker = std::make_unique<LinkWorker>(options_, calls, publish, this);
        if (n > 1) {
            auto thread = std::make_unique<QThread>();
            thread->setObjectName(QStringLiteral("links %1").arg(i + 1));
            worker->moveToThread(thread.get());
            thread->start();
            threads_.push_back(std::move(thread));
        }
        bool ok = false;
        runIn(*worker, [&] { ok = worker->begin(); });
        workers_.push_back(std::move(worker));
        load_.push_back(0);
        if (!ok)
            return false;
    }
    return true;
}

int Gateway::start() {
    log_(
        QStringLiteral("rv4836-gateway %1 starting: polling every %2 ms, closing connections silent for %3 s "
                       "and those that leave the address read unanswered for %4 s, state in %5%6%7")
            .arg(QStringLiteral(RV4836_VERSION))
            .arg(options_.pollMs)
            .arg(options_.idleSeconds())
            .arg(options_.unansweredIdleSeconds())
            .arg(escaped(options_.stateDir))
            .arg(options_.inventory.isEmpty() ? QString()
                                              : QStringLiteral(", inventory ") + escaped(options_.inventory))
            .arg(options_.record.isEmpty() ? QString()
                                           : QStringLiteral(", record ") + escaped(options_.record)));
    const SharedCodes shared = loadSharedCodes(options_.stateDir);
    for (const QString& w : shared.warnings)
        log_(QStringLiteral("warning: ") + escaped(w));
    rlimit files{};
    const std::uint64_t openFiles = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 0;
    maxIdentities_ = options_.identityBound(openFiles);
    // As many shared codes as identities: each is on two sensors at least.
    identities_ = IdentityBook(shared.codes, maxIdentities_);
    if (const std::size_t kept = identities_.shared().size(); kept > 0)
        log_(QStringLiteral("%1 shared device codes from %2: they name no sensor%3")
                 .arg(kept)
                 .arg(escaped(sharedCodesPath(options_.stateDir)))
                 .arg(kept < shared.codes.size() ? QStringLiteral(" (the newest of %1, at most %2 kept)")
                                                       .arg(shared.codes.size())
                                                       .arg(kept)
                                                 : QString()));

    if (!options_.inventory.isEmpty()) {
        if (const QString e = inventory_.load(options_.inventory); !e.isEmpty()) {
            log_(escaped(e));
            return 2;
        }
        log_(QStringLiteral("inventory %1: %2 sensors")
                 .arg(escaped(options_.inventory))
                 .arg(inventory_.size()));
    }
    if (!options_.record.isEmpty()) {
        const qint64 maxBytes = qint64(options_.recordMaxMib) * 1024 * 1024;
        if (const QString e = record_.open(options_.record, maxBytes, options_.recordKeep); !e.isEmpty()) {
            log_(escaped(e));
            return 1;
        }
    }

    if (options_.mqtt) {
        mqtt_ = std::make_unique<mqtt::Bridge>(
            *options_.mqtt, options_.pollMs, log_,
            [this](const QString& cause, const QString& line) { logRule_.line(cause, line); });
        if (const QString e = mqtt_->start(); !e.isEmpty()) {
            log_(escaped(e));
            mqtt_.reset();
            return 1;
        }
    }

    if (!startWorkers()) {
        log_(QStringLiteral("cannot make the event loops for the sensors: %1").arg(qt_error_string(errno)));
        return 1;
    }
    listener_ = std::make_unique<SocketControl>();
    connect(listener_.get(), &SocketControl::ConnectionRequest, this, &Gateway::incoming);
    connect(listener_.get(), &SocketControl::Refused, this, [this](const QString& peer) {
        ++refused_;
        logRule_.line(
            kRefused,
            QStringLiteral("warning: refused %1: only the reserve of descriptors is left (%2 refused so far)")
                .arg(peer.isEmpty() ? QStringLiteral("a connection") : peer)
                .arg(refused_));
        makeRoom();
    });
    connect(listener_.get(), &SocketControl::AcceptError, this, [this](const QString& why) {
        logRule_.line(kAcceptPaused, QStringLiteral("warning: taking connections paused: ") + why);
    });
    if (!listener_->Bind(options_.listenPort, options_.listenAddress) || !listener_->Listen()) {
        log_(QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(options_.listenAddress)
                 .arg(options_.listenPort)
                 .arg(listener_->LastError()));
        listener_.reset();
        return 1;
    }
    // Commands come from the operator, not the sensors: without the channel the gateway still serves.
    control_ = std::make_unique<ControlServer>([this](const QString& request) { return control(request); });
    const QString controlPath = options_.control.isEmpty() ? defaultControlPath() : options_.control;
    if (const QString e = control_->listen(controlPath); !e.isEmpty()) {
        // Outside the service its runtime folder is mostly missing: only a path given is a warning.
        log_(QStringLiteral("%1no control channel: %2; rv4836-gateway unshare cannot reach this gateway%3")
                 .arg(options_.control.isEmpty() ? QString() : QStringLiteral("warning: "), escaped(e),
                      options_.control.isEmpty() ? QStringLiteral(" (give it one with --control PATH)")
                                                 : QString()));
        control_.reset();
    } else {
        log_(QStringLiteral("control channel on %1").arg(escaped(controlPath)));
    }
    log_(QStringLiteral("listening on %1:%2").arg(options_.listenAddress).arg(port()));
    started_ = true;
    sweepTimer_.start(kSweepMs);
    if (options_.summaryS > 0)
        summaryTimer_.start(options_.summaryS * 1000);
    else
        ruleTimer_.start(kRulePeriodMs);
    return 0;
}

quint16 Gateway::port() const {
    return listener_ ? listener_->LocalPort() : 0;
}

void Gateway::incoming(qintptr request) {
    if (stopped_)
        return;
    if (!SocketControl::TakeRequest(request)) {
        logRule_.line(kNotTaken, QStringLiteral("warning: cannot take a connection from %1")
                                     .arg(SocketControl::RequestPeerAddress(request)));
        return;
    }
    const int fd = static_cast<int>(request);
    if (!setKeepAlive(fd))
        logRule_.line(kNoKeepAlive, QStringLiteral("warning: no TCP keepalive on the connection from %1")
                                        .arg(SocketControl::RequestPeerAddress(request)));
    const protocol::ConnectionId id = nextId_++;
    const std::size_t w = loopFor(load_);
    ++load_[w];
    links_[id] = w;
    unanswered_.emplace_hint(unanswered_.end(), id, steadyMs());
    logRule_.line(kConnections,
                  QStringLiteral("connection from %1").arg(SocketControl::RequestPeerAddress(request)));
    LinkWorker* worker = workers_[w].get();
    QMetaObject::invokeMethod(
        worker, [worker, id, fd] { worker->take(id, fd); }, Qt::QueuedConnection);
}

void Gateway::makeRoom() {
    // The refused connection was reset already (it dials again); the room goes to the next one in the
    // system's backlog: the listener holds the rest there until the room is made (roomMade), so that
    // peers dialling again at once do not take every turn from sensors that dial now and then.
    const auto oldest = unanswered_.begin();
    if (stopped_ || oldest == unanswered_.end())
        return; // every connection has answered: the refusals stand
    // One still within its first reply wait may yet answer: it is taken only once that is over.
    const qint64 age = steadyMs() - oldest->second;
    if (age < protocol::kReplyWaitMs) {
        listener_->HoldAccepting(int(protocol::kReplyWaitMs - age));
        return;
    }
    const protocol::ConnectionId id = oldest->first;
    unanswered_.erase(oldest);
    const auto it = links_.find(id);
    if (it == links_.end())
        return;
    listener_->HoldAccepting(kRoomWaitMs);
    LinkWorker* worker = workers_[it->second].get();
    QMetaObject::invokeMethod(
        worker, [worker, id] { worker->makeRoom(id); }, Qt::QueuedConnection);
}

std::size_t loopFor(const std::vector<std::size_t>& load, std::size_t fill) {
    std::size_t total = 0;
    for (const std::size_t n : load)
        total += n;
    const std::size_t inUse = std::min(load.size(), 1 + total / std::max<std::size_t>(fill, 1));
    return std::size_t(std::min_element(load.begin(), load.begin() + std::ptrdiff_t(inUse)) - load.begin());
}

qint64 Gateway::firstPollDelayMs(qint64 pollMs) {
    // The golden ratio's fractions fill the period evenly however many sensors come at once.
    const double phase = std::fmod(double(spread_++) * 0.6180339887498949, 1.0);
    return static_cast<qint64>(phase * double(pollMs));
}

Sensor& Gateway::adopt(const QString& identity, Health& from) {
    const auto it = sensors_.find(identity);
    if (it == sensors_.end()) {
        Sensor& s = sensors_[identity];
        s.identity = identity;
        s.health = from;
        s.seen = true;
        return s;
    }
    if (it->second.offline != 0) {
        offline_.erase(it->second.offline);
        it->second.offline = 0;
    }
    it->second.seen = true;
    it->second.health.add(from);
    it->second.health.online = it->second.health.online || from.online;
    return it->second;
}

QString Gateway::nameOf(const QString& identity) const {
    const InventoryEntry* e = inventory_.find(identity);
    return e ? e->name : QString();
}

int Gateway::pollMsOf(const QString& identity) const {
    const InventoryEntry* e = inventory_.find(identity);
    return e && e->pollMs ? *e->pollMs : options_.pollMs;
}

void Gateway::learnt(protocol::ConnectionId id) {
    takeReadings();
    const auto held = lockAll();
    // It may have ended since.
    if (SensorLink* link = linkOf(id))
        learnt(*link);
}

void Gateway::learnt(SensorLink& link) {
    const Claimed c = identities_.claim(link.id(), link.ip(), link.address(), link.code(), true);
    if (!c.heldBy) {
        name(link, c);
        return;
    }
    // Another connection holds the code's identity: the sensor's old link, or another sensor. The
    // holder is asked once more; this one waits unnamed meanwhile.
    std::vector<protocol::ConnectionId>& waiting = contests_[*c.heldBy];
    waiting.push_back(link.id());
    const auto served = links_.find(*c.heldBy);
    if (waiting.size() > 1)
        return;
    if (served == links_.end()) {
        // Gone already: its end is on its way, and the identity free after it.
        QMetaObject::invokeMethod(
            this, [this, holder = *c.heldBy] { probed(holder, false); }, Qt::QueuedConnection);
        return;
    }
    LinkWorker* worker = workers_[served->second].get();
    QMetaObject::invokeMethod(
        worker, [worker, holder = *c.heldBy] { worker->probe(holder); }, Qt::QueuedConnection);
}

void Gateway::probed(protocol::ConnectionId holder, bool answered) {
    takeReadings();
    const auto held = lockAll();
    auto waiting = contests_.extract(holder);
    if (waiting.empty())
        return;
    for (const protocol::ConnectionId id : waiting.mapped()) {
        SensorLink* link = linkOf(id);
        // It may have ended meanwhile.
        if (!link || link->stage() != SensorLink::Stage::Naming)
            continue;
        const std::optional<QString> holds = identities_.identityOf(holder);
        if (!answered && link->code() && holds && *holds == IdentityBook::codeIdentity(*link->code())) {
            supersede(holder, *link);
            continue;
        }
        // It answered (two sensors answer with the code at once), or the holder is gone: as the claim
        // finds it now.
        name(*link, identities_.claim(link->id(), link->ip(), link->address(), link->code()));
    }
}

void Gateway::supersede(protocol::ConnectionId holder, SensorLink& link) {
    SensorLink* old = linkOf(holder);
    const QString oldPeer = old ? old->peer() : QStringLiteral("a connection gone");
    const QString identity = identities_.supersede(holder, link.id(), link.ip(), link.address());
    if (old) {
        // Nothing of the identity is the old link's any more: its end tells nothing of it.
        old->setIdentity(QString(), &old->ownHealth(), old->pollMs());
        LinkWorker* worker = workers_[links_.at(holder)].get();
        QMetaObject::invokeMethod(
            worker, [worker, holder] { worker->closeSuperseded(holder); }, Qt::QueuedConnection);
    }
    Claimed c;
    c.identity = identity;
    name(link, c, oldPeer);
}

void Gateway::name(SensorLink& link, Claimed c, const QString& superseded) {
    // A code back with another device address: logged; back at an address it had within a day of its
    // first switch, two sensors that are never online at once share it.
    if (link.code() && c.identity == IdentityBook::codeIdentity(*link.code())) {
        const auto it = sensors_.find(c.identity);
        if (it != sensors_.end() && it->second.connections > 0 && it->second.address >= 0 &&
            it->second.address != link.address()) {
            Sensor& before = it->second;
            const qint64 now = steadyMs();
            if (before.switchedMs != 0 && now - before.switchedMs > kAddressSwitchMs) {
                before.switchedMs = 0;
                before.earlierAddresses.clear();
            }
            const bool back = before.switchedMs != 0 &&
                              std::find(before.earlierAddresses.begin(), before.earlierAddresses.end(),
                                        link.address()) != before.earlierAddresses.end();
            if (back) {
                const std::uint32_t code = *link.code();
                const QString was = QString::number(before.address);
                identities_.release(link.id());
                identities_.shareCode(code);
                giveUp(c.identity);
                c = identities_.claim(link.id(), link.ip(), link.address(), link.code());
                logRule_.line(QStringLiteral("code shared"),
                              QStringLiteral("warning: device code %1 came back from %2 with device address "
                                             "%3 again, after address %4, within 24 h: two sensors that are "
                                             "never online at once have it; it is shared and names neither; "
                                             "they are named by IP and address")
                                  .arg(code)
                                  .arg(link.peer())
                                  .arg(link.address())
                                  .arg(was));
                saveSharedSoon();
            } else {
                if (before.switchedMs == 0)
                    before.switchedMs = now;
                // A few at most: a sensor's address is set by hand.
                if (before.earlierAddresses.size() < 16 &&
                    std::find(before.earlierAddresses.begin(), before.earlierAddresses.end(),
                              before.address) == before.earlierAddresses.end())
                    before.earlierAddresses.push_back(before.address);
                logRule_.line(QStringLiteral("address switches"),
                              QStringLiteral("warning: device code %1 came back from %2 with another device "
                                             "address, %3 (it had %4)")
                                  .arg(*link.code())
                                  .arg(link.peer())
                                  .arg(link.address())
                                  .arg(before.address));
            }
        }
    }
    if (c.renamed)
        if (SensorLink* other = linkOf(c.renamed->connection))
            moveIdentity(*other, c.renamed->from, c.renamed->to);
    if (c.newlyShared) {
        const QString first = c.renamed ? c.renamed->to : QStringLiteral("another sensor");
        // Peers can claim codes at will: a repeating cause.
        logRule_.line(
            QStringLiteral("code shared"),
            QStringLiteral("warning: device code %1 is on two sensors, %2 and %3 (%4, address %5): it "
                           "is shared and names neither; they are named by IP and address")
                .arg(*c.newlyShared)
                .arg(first, c.identity, link.peer())
                .arg(link.address()));
        // Kept once both have gone on answering with it; saved by the timer then.
        pendingShares_[*c.newlyShared] =
            PendingShare{c.renamed ? c.renamed->connection : 0, link.id(),
                         c.renamed ? c.renamed->to : QString(), c.identity, steadyMs()};
        if (!confirmTimer_.isActive())
            confirmTimer_.start();
    }
    Sensor& s = adopt(c.identity, link.ownHealth());
    link.ownHealth() = Health{};
    if (s.connections > 0)
        ++s.health.reconnects;
    ++s.connections;
    s.peer = link.peer();
    s.address = link.address();
    s.code = link.code();
    const QString name = nameOf(c.identity);
    const QString named =
        QStringLiteral("sensor %1, address %2, device code %3: identity %4%5%6%7")
            .arg(link.peer())
            .arg(link.address())
            .arg(link.code() ? QString::number(*link.code()) : QStringLiteral("not read"))
            .arg(c.identity)
            .arg(name.isEmpty() ? QString() : QStringLiteral(", name \"%1\"").arg(escaped(name)))
            .arg(s.connections > 1 ? QStringLiteral(", reconnect %1").arg(s.health.reconnects) : QString())
            .arg(superseded.isEmpty()
                     ? QString()
                     : QStringLiteral("; its old connection from %1, which answered nothing within %2 s, "
                                      "closed as superseded")
                           .arg(superseded)
                           .arg(protocol::kLateLimitMs / 1000));
    // The first naming goes out as it is. A reconnect's line repeats with a peer that comes and goes:
    // counted per sensor, so that another sensor's reconnect still shows at once; its online line
    // says it is back.
    if (s.connections > 1)
        logRule_.line(QStringLiteral("reconnects of ") + c.identity, named);
    else
        log_(named);
    if (mqtt_)
        mqtt_->named(infoOf(c.identity));
    link.setIdentity(c.identity, &s.health, pollMsOf(c.identity));
    // The renamed identity's connection may have ended before this: then it is offline already.
    if (c.renamed && !identities_.live(c.renamed->from))
        wentOffline(c.renamed->from);
    keepBound();
}

void Gateway::moveIdentity(SensorLink& link, const QString& from, const QString& to) {
    const auto old = sensors_.find(from);
    if (old == sensors_.end())
        return;
    Health moved = old->second.health;
    const Sensor before = old->second;
    sensors_.erase(old);
    Sensor& s = adopt(to, moved);
    s.peer = before.peer;
    s.address = before.address;
    s.code = before.code;
    s.connections = std::max(s.connections, before.connections);
    link.setIdentity(to, &s.health, pollMsOf(to));
    if (mqtt_) {
        mqtt_->forget(from);
        mqtt_->named(infoOf(to));
        mqtt_->availability(to, s.health.online);
    }
}

void Gateway::giveUp(const QString& identity) {
    const auto it = sensors_.find(identity);
    if (it == sensors_.end())
        return;
    if (it->second.offline != 0)
        offline_.erase(it->second.offline);
    sensors_.erase(it);
    if (mqtt_)
        mqtt_->forget(identity);
}

void Gateway::saveSharedSoon() {
    sharedDue_ = true;
    if (!saveTimer_.isActive())
        saveTimer_.start();
}

void Gateway::confirmShares() {
    const auto held = lockAll();
    for (auto it = pendingShares_.begin(); it != pendingShares_.end();) {
        const auto& [code, p] = *it;
        const SensorLink* first = linkOf(p.first);
        const SensorLink* second = linkOf(p.second);
        // Three periods of the slower of the two (each may have its own from the inventory).
        const qint64 needMs = qint64(kConfirmSharedPeriods) *
                              std::max({first ? first->pollMs() : 0, second ? second->pollMs() : 0,
                                        first && second ? 0 : options_.pollMs});
        if (!first || !second) {
            // Not two sensors answering together after all (an impostor, or a link that was dying):
            // the one left takes the code's identity back, the one gone is given up.
            identities_.unshare(code);
            for (const auto& [id, name] :
                 {std::pair(p.first, p.firstName), std::pair(p.second, p.secondName)}) {
                SensorLink* link = linkOf(id);
                if (!link) {
                    if (!name.isEmpty() && !identities_.live(name))
                        giveUp(name);
                    continue;
                }
                const std::optional<QString> was = identities_.identityOf(id);
                const Claimed back = identities_.claim(id, link->ip(), link->address(), link->code());
                if (was && back.identity != *was)
                    moveIdentity(*link, *was, back.identity);
            }
            logRule_.line(QStringLiteral("shared code dropped"),
                          QStringLiteral("device code %1 is not kept as shared: one of its two connections "
                                         "ended before both had answered for %2 ms; the one left is named by "
                                         "it again")
                              .arg(code)
                              .arg(needMs));
            it = pendingShares_.erase(it);
            continue;
        }
        if (first->lastAnsweredMs() >= p.sinceMs + needMs && second->lastAnsweredMs() >= p.sinceMs + needMs) {
            logRule_.line(QStringLiteral("shared code kept"),
                          QStringLiteral("device code %1 is kept as shared: %2 and %3 both answered with it "
                                         "for %4 ms")
                              .arg(code)
                              .arg(first->peer(), second->peer())
                              .arg(needMs));
            saveSharedSoon();
            it = pendingShares_.erase(it);
            continue;
        }
        ++it;
    }
    if (pendingShares_.empty())
        confirmTimer_.stop();
}

QString Gateway::control(const QString& request) {
    const QStringList words = request.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() == 2 && words[0] == QLatin1String("forget"))
        return forgetRequest(words[1]);
    if (words.size() != 2 || words[0] != QLatin1String("unshare"))
        return QStringLiteral("bad unknown request \"%1\": expected unshare CODE or forget IDENTITY")
            .arg(escaped(request));
    bool ok = false;
    const qlonglong code = words[1].toLongLong(&ok);
    if (!ok || code < 0 || code > 0xFFFFFF || !words[1].at(0).isDigit())
        return QStringLiteral("bad expected a device code from 0 to 16777215, got \"%1\"")
            .arg(escaped(words[1]));
    const auto c = std::uint32_t(code);
    if (!identities_.unshare(c))
        return QStringLiteral("unknown device code %1 is not shared").arg(c);
    pendingShares_.erase(c);
    saveSharedSoon();
    log_(QStringLiteral("device code %1 unshared through the control channel: it names its sensor from its "
                        "next connection")
             .arg(c));
    return QStringLiteral(
               "ok device code %1 is no longer shared: it names its sensor from its next connection")
        .arg(c);
}

void Gateway::wentOffline(const QString& identity) {
    const auto it = sensors_.find(identity);
    if (it == sensors_.end() || it->second.offline != 0)
        return;
    it->second.offline = ++offlineCount_;
    it->second.offlineSinceMs = steadyMs();
    offline_.emplace(offlineCount_, identity);
}

void Gateway::keepBound() {
    // At the stop every sensor goes offline: none is forgotten for that.
    while (!stopped_ && sensors_.size() > maxIdentities_ && !offline_.empty()) {
        const QString identity = offline_.begin()->second;
        offline_.erase(offline_.begin());
        const auto it = sensors_.find(identity);
        if (it == sensors_.end())
            continue;
        if (identities_.live(identity)) {
            it->second.offline = 0;
            continue;
        }
        // No link points at its health: only a connected one does.
        const QString peer = it->second.peer;
        const int address = it->second.address;
        sensors_.erase(it);
        ++forgotten_;
        if (mqtt_)
            mqtt_->forget(identity);
        logRule_.line(
            QStringLiteral("identity forgotten"),
            QStringLiteral("identity %1 (%2, address %3) forgotten: offline the longest of more than "
                           "%4 identities (%5 forgotten so far)")
                .arg(identity, peer)
                .arg(address)
                .arg(maxIdentities_)
                .arg(forgotten_));
    }
    // Every identity kept is connected and still over the bound: each sensor that goes offline from now
    // on is forgotten at once. A site that large needs a larger bound; say so once.
    if (!stopped_ && sensors_.size() > maxIdentities_ && !std::exchange(boundTold_, true))
        log_(QStringLiteral("warning: %1 sensors are connected, more than max-identities (%2): a sensor "
                            "that goes offline is forgotten at once; set max-identities to at least the "
                            "number of sensors")
                 .arg(sensors_.size())
                 .arg(maxIdentities_));
}

void Gateway::saveShared() {
    if (!std::exchange(sharedDue_, false))
        return;
    // Those not yet kept stay out until both of their sensors answered long enough.
    std::vector<std::uint32_t> kept;
    for (const std::uint32_t code : identities_.sharedInOrder())
        if (!pendingShares_.count(code))
            kept.push_back(code);
    if (const QString e = saveSharedCodes(options_.stateDir, kept); !e.isEmpty())
        logRule_.line(kSharedNotKept, QStringLiteral("warning: cannot keep the shared codes: ") + escaped(e));
}

bool HandOver::put(std::vector<LinkWorker::Reading> readings) {
    const std::lock_guard hold(lock_);
    if (readings_.empty())
        readings_ = std::move(readings);
    else
        readings_.insert(readings_.end(), std::make_move_iterator(readings.begin()),
                         std::make_move_iterator(readings.end()));
    if (readings_.size() > max_) {
        const std::size_t excess = readings_.size() - max_;
        readings_.erase(readings_.begin(), readings_.begin() + std::ptrdiff_t(excess));
        dropped_ += excess;
    }
    return !std::exchange(told_, true);
}

std::vector<LinkWorker::Reading> HandOver::take() {
    const std::lock_guard hold(lock_);
    told_ = false;
    return std::exchange(readings_, {});
}

std::uint64_t HandOver::dropped() const {
    const std::lock_guard hold(lock_);
    return dropped_;
}

void Gateway::handOver(std::vector<LinkWorker::Reading> readings) {
    if (handedOver_.put(std::move(readings)))
        QMetaObject::invokeMethod(
            this, [this] { takeReadings(); }, Qt::QueuedConnection);
}

void Gateway::takeReadings() {
    std::vector<LinkWorker::Reading> taken = handedOver_.take();
    if (const std::uint64_t dropped = handedOver_.dropped(); dropped > droppedHandOver_) {
        logRule_.line(QStringLiteral("hand-over full"),
                      QStringLiteral("warning: the gateway's thread is behind the sensors' readings: the "
                                     "oldest are dropped (%1 so far)")
                          .arg(dropped));
        droppedHandOver_ = dropped;
    }
    if (!taken.empty())
        readings(std::move(taken));
}

void Gateway::readings(std::vector<LinkWorker::Reading> readings) {
    auto value = [](const std::optional<std::int32_t>& v) {
        return v ? response::formatReading(*v) : QString();
    };
    for (const LinkWorker::Reading& r : readings) {
        // The link's own peer and address, as its sensor's entry has them: no look-up among all.
        if (mqtt_)
            mqtt_->reading(infoOf(r.identity, r.peer, r.address), {r.temperature, r.temperatureFault},
                           {r.humidity, r.humidityFault}, r.wallMs);
        // A row has a value; the record shows a fault as an empty field.
        if (record_.isOpen() && (r.temperature || r.humidity))
            recordLines(record_.append(
                {monitor::isoLocalTime(r.wallMs), r.identity, monitor::spreadsheetText(nameOf(r.identity)),
                 r.peer, QString::number(r.address), value(r.temperature), value(r.humidity)}));
    }
}

void Gateway::recordLines(const RecordFile::Lines& lines) {
    for (const RecordFile::Line& l : lines)
        logRule_.line(l.cause, escaped(l.text));
}

void Gateway::ended(protocol::ConnectionId id) {
    takeReadings();
    const std::optional<QString> identity = identities_.identityOf(id);
    identities_.release(id);
    unanswered_.erase(id);
    if (const auto it = links_.find(id); it != links_.end()) {
        --load_[it->second];
        links_.erase(it);
    }
    if (identity && !identities_.live(*identity)) {
        wentOffline(*identity);
        keepBound();
    }
}

void Gateway::availability(const QString& identity, bool online) {
    takeReadings();
    if (mqtt_)
        mqtt_->availability(identity, online);
}

std::map<QString, Sensor> Gateway::sensors() const {
    const auto held = lockAll();
    return sensors_;
}

mqtt::SensorInfo Gateway::infoOf(const QString& identity) const {
    const auto it = sensors_.find(identity);
    return it == sensors_.end() ? infoOf(identity, QString(), -1)
                                : infoOf(identity, it->second.peer, it->second.address);
}

mqtt::SensorInfo Gateway::infoOf(const QString& identity, const QString& peer, int address) const {
    mqtt::SensorInfo info{identity, {}, {}, peer, address};
    if (const InventoryEntry* e = inventory_.find(identity)) {
        info.name = e->name;
        info.location = e->location;
        info.pollMs = e->pollMs.value_or(0);
    }
    return info;
}

void Gateway::publishHealth() {
    if (!mqtt_)
        return;
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    mqtt::GatewayFigures f;
    // Only the sensors connected now or since the last time: the health of one long gone is unchanged.
    std::vector<std::pair<QString, Health>> due;
    {
        const auto held = lockAll();
        for (auto& [identity, s] : sensors_) {
            ++(s.health.online ? f.sensorsOnline : f.sensorsOffline);
            const bool live = identities_.live(identity);
            if (live || s.seen)
                due.emplace_back(identity, s.health);
            s.seen = live;
        }
    }
    for (const auto& [identity, h] : due)
        mqtt_->health(identity, h, wall);
    f.connections = links_.size();
    f.droppedHandedOver = droppedHandOver_;
    f.identitiesForgotten = forgotten_;
    mqtt_->gatewayHealth(f, wall);
}

void Gateway::sweep() {
    recordLines(record_.flush());
    forgetGone();
}

void Gateway::forgetGone() {
    if (!options_.forgetAfterMs || stopped_)
        return;
    const qint64 now = steadyMs();
    // In the order they went offline: the first one not due ends the look.
    while (!offline_.empty()) {
        const QString identity = offline_.begin()->second;
        const auto it = sensors_.find(identity);
        if (it != sensors_.end() && now - it->second.offlineSinceMs < *options_.forgetAfterMs)
            break;
        if (it == sensors_.end() || identities_.live(identity)) {
            if (it != sensors_.end())
                it->second.offline = 0;
            offline_.erase(offline_.begin());
            continue;
        }
        giveUp(identity);
        ++forgotten_;
        logRule_.line(QStringLiteral("identity forgotten"),
                      QStringLiteral("identity %1 forgotten: not seen for %2 days (forget-after-days); its "
                                     "retained topics cleared (%3 forgotten so far)")
                          .arg(identity)
                          .arg(double(*options_.forgetAfterMs) / kDayMs)
                          .arg(forgotten_));
    }
}

QString Gateway::forgetRequest(const QString& given) {
    const QString identity = monitor::inventoryKey(given).value_or(given);
    const auto it = sensors_.find(identity);
    if (it == sensors_.end())
        return QStringLiteral("unknown identity %1 is not known to this gateway").arg(escaped(given));
    if (identities_.live(identity))
        return QStringLiteral("bad identity %1 is connected now: only a sensor that is not can be forgotten")
            .arg(escaped(identity));
    giveUp(identity);
    ++forgotten_;
    log_(QStringLiteral("identity %1 forgotten through the control channel: its retained topics cleared")
             .arg(escaped(identity)));
    return QStringLiteral("ok identity %1 forgotten: its retained topics cleared").arg(escaped(identity));
}

QString Gateway::summary() const {
    const auto held = lockAll();
    std::size_t online = 0, offline = 0;
    Health total;
    for (const auto& [identity, s] : sensors_) {
        (s.health.online ? online : offline)++;
        total.add(s.health);
    }
    std::size_t unnamed = 0;
    for (const auto& w : workers_)
        for (const auto& [id, link] : w->links())
            if (link->identity().isEmpty()) {
                ++unnamed;
                total.add(link->ownHealth());
            }
    QString tail = record_.isOpen() ? QStringLiteral(", recorded %1").arg(record_.rows()) : QString();
    if (total.droppedUploads)
        tail += QStringLiteral(", dropped uploads %1").arg(total.droppedUploads);
    if (total.duplicates)
        tail += QStringLiteral(", duplicates %1").arg(total.duplicates);
    if (droppedHandOver_)
        tail += QStringLiteral(", readings dropped at the hand-over %1").arg(droppedHandOver_);
    return QStringLiteral("summary: %1 sensors online, %2 offline, %3 connections not yet named; polls %4, "
                          "replies %5, no reply %6, CRC failures %7, exceptions %8, faults %9, readings %10, "
                          "refused %11, identities forgotten %12%13")
        .arg(online)
        .arg(offline)
        .arg(unnamed)
        .arg(total.polls)
        .arg(total.replies)
        .arg(total.noReply)
        .arg(total.crcFailures)
        .arg(total.exceptionCount())
        .arg(total.faults)
        .arg(total.readings)
        .arg(refused_)
        .arg(forgotten_)
        .arg(tail);
}

void Gateway::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    QElapsedTimer stopping;
    stopping.start();
    sweepTimer_.stop();
    summaryTimer_.stop();
    ruleTimer_.stop();
    saveTimer_.stop();
    confirmTimer_.stop();
    control_.reset();
    if (listener_)
        listener_->Close();
    for (const auto& w : workers_) {
        LinkWorker* worker = w.get();
        runIn(*worker, [worker] { worker->finish(); });
    }
    // What the workers told of their ends: every sensor offline, every identity released.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    for (const auto& t : threads_) {
        t->quit();
        t->wait();
    }
    takeReadings();
    // What was found since the last save: nothing is lost at the stop.
    saveShared();
    logRule_.flush();
    // After a failed start nothing ran: no health, no summary and no stop to tell of.
    if (!started_) {
        recordLines(record_.close());
        return;
    }
    for (const auto& [identity, s] : sensors_)
        log_(QStringLiteral("sensor %1 (%2, address %3): %4")
                 .arg(identity, s.peer)
                 .arg(s.address)
                 .arg(healthText(s.health)));
    // The summary's count of rows recorded is what the file holds.
    recordLines(record_.flush());
    log_(summary());
    // The record is whole before the broker is waited for: a stop cut short there loses no row.
    recordLines(record_.close());
    if (mqtt_) {
        // Every sensor is offline by now; the gateway's last health, then its own offline.
        publishHealth();
        // The broker gets what is left of the stop, however long the rest took.
        const int spent = int(stopping.elapsed());
        mqtt_->finish(std::max(0, kStopMs - kAfterBrokerMs - spent),
                      std::max(0, kStopTakingMs - kAfterBrokerMs - spent));
    }
    logRule_.flush(); // what the broker's last minutes held back
    log_(QStringLiteral("stopped"));
}

void Gateway::reload() {
    if (record_.isOpen() || !options_.record.isEmpty()) {
        RecordFile::Lines said;
        const QString e = record_.reopen(&said);
        recordLines(said);
        log_(e.isEmpty() ? QStringLiteral("record %1 reopened").arg(escaped(options_.record))
                         : QStringLiteral("warning: ") + escaped(e));
    }
    if (!options_.inventory.isEmpty()) {
        const QString e = inventory_.load(options_.inventory);
        log_(e.isEmpty() ? QStringLiteral("inventory %1 reread: %2 sensors")
                               .arg(escaped(options_.inventory))
                               .arg(inventory_.size())
                         : QStringLiteral("warning: %1; the last inventory stays").arg(escaped(e)));
        if (e.isEmpty()) {
            // Each connected sensor at its period as the inventory has it now.
            const auto held = lockAll();
            for (const auto& w : workers_)
                for (const auto& [id, link] : w->links())
                    if (!link->identity().isEmpty())
                        link->setPollMs(pollMsOf(link->identity()));
        }
        // Names and periods changed by the inventory reach the discovery configs (unchanged ones are
        // not sent).
        if (mqtt_ && e.isEmpty())
            for (const auto& [identity, s] : sensors_)
                mqtt_->named(infoOf(identity));
    }
}

} // namespace rv::gateway
