#pragma once
// One event loop's share of the sensors' connections: its links, their loop (sockets and deadlines)
// and their matcher, in a thread of its own, or in the gateway's with one worker. What concerns the
// whole gateway (identities, the record, MQTT, the log) reaches the gateway's thread as queued calls.
// The health that the links keep under their identities is guarded by the worker's lock: the worker
// holds it while it serves its connections, the gateway takes it to read or move that health.

#include "gateway/link_loop.h"
#include "gateway/sensor_link.h"
#include "protocol/matcher.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace rv::gateway {

struct Options;

class LinkWorker : public QObject, private LinkHost {
    Q_OBJECT
public:
    // A reading for the record and the broker, as the gateway's thread takes it.
    struct Reading {
        QString identity, peer;
        int address = -1;
        std::optional<std::int32_t> temperature, humidity;
        qint64 wallMs = 0;
        bool temperatureFault = false, humidityFault = false; // the sensor gave its fault value
    };
    // What the worker tells the gateway's thread; each is called there, queued, but for `readings`,
    // called in the worker's thread to hand them over.
    struct Calls {
        std::function<void(const QString&)> log;
        std::function<void(protocol::ConnectionId)> answered;   // the address read, for the first time
        std::function<void(protocol::ConnectionId)> learnt;     // look it up under lock()
        std::function<void()> roomMade;                         // after makeRoom, closed or not
        std::function<void(const QString&, bool)> availability; // identity, online
        std::function<void(protocol::ConnectionId)> ended;      // the link is gone
        // After probe(): whether the link answered within the late limit (false: it is gone).
        std::function<void(protocol::ConnectionId, bool)> probed;
        std::function<void(std::vector<Reading>)> readings; // only with `publish`; worker's thread
        std::function<qint64(qint64)> firstPollDelayMs;     // any thread
        // Cause and line, under the gateway's log rule.
        std::function<void(const QString&, const QString&)> repeating;
    };

    // `publish`: readings go to the gateway's thread (a record or a broker takes them).
    LinkWorker(const Options& options, Calls calls, bool publish, QObject* gateway);
    ~LinkWorker() override;

    // In the worker's thread: makes the loop and its timers there; false when the loop cannot be made.
    bool begin();
    // In the worker's thread: serves the connection `fd` as `id`.
    void take(protocol::ConnectionId id, int fd);
    // In the worker's thread: closes the connection `id` if it has still not answered the address
    // read (a connection was refused at the reserve of descriptors: this makes room for the next);
    // then tells roomMade.
    void makeRoom(protocol::ConnectionId id);
    // In the worker's thread: asks the link `id` once more, then tells probed() whether it answered
    // within the late limit.
    void probe(protocol::ConnectionId id);
    // In the worker's thread: closes the link `id`, whose identity went to the sensor's new connection
    // (the gateway logs it).
    void closeSuperseded(protocol::ConnectionId id);
    // In the worker's thread: closes every connection (each one's end is told as for a disconnect),
    // and takes no more.
    void finish();

    std::mutex& lock() { return lock_; }
    // Under lock(): the link serving `id` on this worker, or null.
    SensorLink* link(protocol::ConnectionId id) const;
    const std::map<protocol::ConnectionId, SensorLink*>& links() const { return links_; }

private:
    // LinkHost, in the worker's thread under lock()
    protocol::Matcher& matcher() override { return matcher_; }
    const Options& options() const override { return options_; }
    void log(const QString& line) override;
    void repeating(const QString& cause, const QString& line) override;
    qint64 firstPollDelayMs(qint64 pollMs) override { return calls_.firstPollDelayMs(pollMs); }
    void answeredAddressRead(SensorLink& link) override;
    void learnt(SensorLink& link) override;
    void reading(SensorLink& link, const protocol::Measurement& m) override;
    void availability(SensorLink& link) override;
    void ended(SensorLink& link, const QString& why) override;
    void probeAnswered(SensorLink& link) override;

    void sweep();
    void remove(SensorLink& link);
    // Runs `f` in the gateway's thread, after what was queued before it.
    void toGateway(std::function<void()> f);
    // The readings gathered go to the gateway together (Calls::readings): kHandOverMs after the first
    // of them, or before anything else the worker tells the gateway, so that they keep their order.
    void flushReadings();

    const Options& options_;
    Calls calls_;
    bool publish_;
    QObject* gateway_;
    std::mutex lock_;
    protocol::Matcher matcher_;
    std::unique_ptr<LinkLoop> loop_; // made in the worker's thread; outlives the links
    std::unique_ptr<QTimer> sweepTimer_;
    std::unique_ptr<QTimer> handOverTimer_;
    std::map<protocol::ConnectionId, SensorLink*> links_;
    std::vector<Reading> readings_; // not yet handed over, under lock_
    bool finished_ = false;
};

} // namespace rv::gateway
