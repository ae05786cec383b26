#pragma once
// The gateway: listens for sensors as the window's server does (the descriptor reserve, refusal at the
// reserve, bounded intake), polls each through its SensorLink, names each by its identity, keeps its
// health under that identity across reconnects, logs and records.

#include "gateway/control.h"
#include "gateway/health.h"
#include "gateway/link_worker.h"
#include "gateway/log_rule.h"
#include "gateway/mqtt/bridge.h"
#include "gateway/options.h"
#include "gateway/record.h"
#include "gateway/sensor_link.h"
#include "monitor/identity.h"
#include "protocol/matcher.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace rv {
class SocketControl;
}

namespace rv::gateway {

// The identity rule and the inventory are the core's, shared with the monitor.
using monitor::Claimed;
using monitor::IdentityBook;
using monitor::Inventory;
using monitor::InventoryEntry;

// Connections an event loop serves before the next loop is taken into use: a small site stays on one
// loop, which costs less than several half-idle ones waking for each other.
constexpr std::size_t kLoopFill = 2000;

// Readings handed over by the event loops and not yet taken by the gateway's thread, at most: five
// seconds of 20,000 sensors polled every second, a few MB (a reading shares its strings with its link).
// Past it the oldest are dropped, counted, so that a gateway's thread that falls behind costs readings,
// not its memory.
constexpr std::size_t kHandOverMax = 100000;

// The readings the workers hand over to the gateway's thread, in the order given; any thread. At most
// `max` wait: past it the oldest are dropped, counted.
class HandOver {
public:
    explicit HandOver(std::size_t max = kHandOverMax) : max_(max) {}
    // Adds `readings` after those waiting. True when the gateway's thread is to be told: the first
    // since it last took them.
    bool put(std::vector<LinkWorker::Reading> readings);
    // Every reading waiting; the next put() tells again.
    std::vector<LinkWorker::Reading> take();
    std::uint64_t dropped() const;

private:
    mutable std::mutex lock_;
    std::vector<LinkWorker::Reading> readings_;
    bool told_ = false;
    std::uint64_t dropped_ = 0;
    std::size_t max_;
};

// The event loop for a new connection, given the connections each serves: the least loaded of the
// loops in use, a further loop once every one in use serves `fill`.
std::size_t loopFor(const std::vector<std::size_t>& load, std::size_t fill = kLoopFill);

// A sensor as the gateway knows it, under its identity, connected or not.
struct Sensor {
    QString identity;
    QString peer; // the last connection's "ip:port"
    int address = -1;
    std::optional<std::uint32_t> code;
    int connections = 0;
    Health health;
    bool seen = false;         // connected since the health was last published
    std::uint64_t offline = 0; // its place among the identities offline, 0: connected
    qint64 offlineSinceMs = 0; // steady clock, while offline
    // A code that came back with another device address: when it first did (steady clock, 0 never, or
    // longer ago than kAddressSwitchMs) and the addresses it had since.
    qint64 switchedMs = 0;
    std::vector<int> earlierAddresses;
};

// A code found on a second connection that answers with it while the first does too is kept as shared
// (in shared-codes) only once both have answered requests for this many poll periods since.
constexpr int kConfirmSharedPeriods = 3;
// A code that goes back to a device address it had within this long of its first switch of address is
// on two sensors that are never online at once.
constexpr qint64 kAddressSwitchMs = 24 * 3600 * 1000;

// The connections are spread over the worker event loops (--threads); identities, the record, MQTT and
// the log stay in the gateway's thread.
class Gateway : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString&)>;
    Gateway(const Options& options, Log log, QObject* parent = nullptr);
    ~Gateway() override;

    // Loads the shared codes and the inventory, opens the record and listens. Returns 0, or the exit
    // code after logging why not: 2 for a bad inventory, 1 when it cannot listen.
    int start();
    // Stops accepting, closes every connection, flushes the record; logs each sensor's health.
    void stop();
    // SIGHUP: reopens the record and rereads the inventory (a bad inventory keeps the last one).
    void reload();

    quint16 port() const;
    // What is known of every sensor, now (the workers' counters move on meanwhile).
    std::map<QString, Sensor> sensors() const;
    // How many sensors have an identity; on the gateway's own thread, which alone adds them, so that no
    // worker is held and nothing is copied.
    std::size_t sensorCount() const { return sensors_.size(); }
    std::size_t connections() const { return links_.size(); }
    // The MQTT bridge (with --mqtt), or null.
    const mqtt::Bridge* bridge() const { return mqtt_.get(); }
    // Identities forgotten, offline the longest, to keep within the bound (--max-identities).
    std::uint64_t forgotten() const { return forgotten_; }
    QString summary() const;
    // A request of the control channel (one line, without its end); the reply line.
    QString control(const QString& request);
    // forget IDENTITY (through the control channel): the reply line.
    QString forgetRequest(const QString& identity);
    // Forgets the identities offline longer than --forget-after-days.
    void forgetGone();

private:
    // From the workers, in this thread.
    qint64 firstPollDelayMs(qint64 pollMs);
    void learnt(protocol::ConnectionId id);
    void learnt(SensorLink& link); // under every worker's lock
    // The holder of a claimed identity was asked once more: `answered` within the late limit or not.
    void probed(protocol::ConnectionId holder, bool answered);
    // Under every worker's lock: the identity `holder` holds goes to `link`, the sensor's new
    // connection; the holder is closed as superseded.
    void supersede(protocol::ConnectionId holder, SensorLink& link);
    // Under every worker's lock: `link` is named as the claim says.
    void name(SensorLink& link, Claimed c, const QString& superseded = {});
    // Under every worker's lock: `link`'s identity `from` becomes `to`, its record and health with it;
    // `from`'s retained topics go.
    void moveIdentity(SensorLink& link, const QString& from, const QString& to);
    // The identity is no longer used: its record and its retained topics go.
    void giveUp(const QString& identity);
    // The codes found shared and not yet kept: kept once both answered long enough, no longer shared
    // once one of the two is gone before.
    // The shared codes saved by the save timer, at most once a second.
    void saveSharedSoon();
    void confirmShares();
    // In a worker's thread: the readings it gathered, to the gateway's thread. They gather here too
    // while that thread is busy, and it takes all there are at once: one wake-up and one hand-over to
    // the broker for many readings instead of one each. At most kHandOverMax wait, the oldest dropped.
    void handOver(std::vector<LinkWorker::Reading> readings);
    // The readings handed over so far; before any other word of a worker, so that they keep its order.
    void takeReadings();
    void readings(std::vector<LinkWorker::Reading> readings);
    void availability(const QString& identity, bool online);
    void ended(protocol::ConnectionId id);
    // A connection was refused at the reserve: the one that has waited longest without answering the
    // address read (past its first reply wait) is closed by its worker, so that the next one gets in.
    void makeRoom();

    // Every worker's lock, in their order.
    std::vector<std::unique_lock<std::mutex>> lockAll() const;
    // Under lockAll(): the link serving `id`, or null.
    SensorLink* linkOf(protocol::ConnectionId id) const;
    // Runs `f` in the worker's thread and waits for it.
    void runIn(LinkWorker& worker, const std::function<void()>& f);
    bool startWorkers();
    void incoming(qintptr request);
    void sweep();
    // The sensor's record under `identity`, taking over what `from` gathered.
    Sensor& adopt(const QString& identity, Health& from);
    // The identity has no connection any more: it queues to be forgotten, after those offline longer.
    void wentOffline(const QString& identity);
    // Past the bound on identities, forgets those offline the longest (never one connected).
    void keepBound();
    // The shared codes to the state directory, when some were found since the last save.
    void saveShared();
    QString nameOf(const QString& identity) const;
    // The identity's poll period: its own from the inventory, else --poll-ms.
    int pollMsOf(const QString& identity) const;
    void recordLines(const RecordFile::Lines& lines);
    // The sensor as the MQTT messages name it.
    mqtt::SensorInfo infoOf(const QString& identity) const;
    // The same for a link whose peer and address are known already.
    mqtt::SensorInfo infoOf(const QString& identity, const QString& peer, int address) const;
    // The summary's figures to the broker: each sensor's health and the gateway's.
    void publishHealth();

    Options options_;
    Log log_;
    // Every line that repeats per peer, per message or per connection goes through it.
    LogRule logRule_;
    std::unique_ptr<SocketControl> listener_;
    IdentityBook identities_;
    Inventory inventory_;
    RecordFile record_;
    std::unique_ptr<mqtt::Bridge> mqtt_; // with --mqtt
    std::unique_ptr<ControlServer> control_;
    std::vector<std::unique_ptr<QThread>> threads_; // none with one worker: it runs in this thread
    std::vector<std::unique_ptr<LinkWorker>> workers_;
    std::vector<std::size_t> load_;                       // connections per worker
    std::map<protocol::ConnectionId, std::size_t> links_; // to the worker serving it
    // The connections that have not answered the address read yet, with their connect time (steady
    // clock); ids grow with each connection, so the first is the one that has waited longest.
    std::map<protocol::ConnectionId, qint64> unanswered_;
    // The Health in each is guarded by the lock of the worker whose link points to it; the rest is this
    // thread's.
    std::map<QString, Sensor> sensors_;
    HandOver handedOver_;
    std::uint64_t droppedHandOver_ = 0;        // handedOver_.dropped() as this thread last took it
    std::map<std::uint64_t, QString> offline_; // the identities without a connection, the longest first
    std::uint64_t offlineCount_ = 0;
    std::size_t maxIdentities_ = std::numeric_limits<std::size_t>::max(); // set by start()
    std::uint64_t forgotten_ = 0;
    bool boundTold_ = false; // more sensors connected than the bound was said
    bool sharedDue_ = false; // shared codes found since the last save
    // Connections waiting for their code's identity while its holder is asked once more, by holder.
    std::map<protocol::ConnectionId, std::vector<protocol::ConnectionId>> contests_;
    struct PendingShare {
        protocol::ConnectionId first = 0, second = 0;
        QString firstName, secondName; // their identities then
        qint64 sinceMs = 0;            // steady clock
    };
    std::map<std::uint32_t, PendingShare> pendingShares_;
    QTimer confirmTimer_;
    protocol::ConnectionId nextId_ = 1;
    std::atomic<std::uint64_t> spread_ = 0;
    QTimer sweepTimer_, summaryTimer_;
    QTimer ruleTimer_; // flushes the log rule when there is no summary
    QTimer saveTimer_; // the shared codes saved at most once a second
    std::uint64_t refused_ = 0;
    bool started_ = false; // listening: start() went through
    bool stopped_ = false;
};

} // namespace rv::gateway
