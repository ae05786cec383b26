#pragma once
// The gateway: listens for sensors as the window's server does (the descriptor reserve, refusal at the
// reserve, bounded intake), polls each through its SensorLink, names each by its identity, keeps its
// health under that identity across reconnects, logs and records.

#include "gateway/health.h"
#include "gateway/identity.h"
#include "gateway/inventory.h"
#include "gateway/link_loop.h"
#include "gateway/mqtt/bridge.h"
#include "gateway/options.h"
#include "gateway/record.h"
#include "gateway/sensor_link.h"
#include "protocol/matcher.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

namespace rv {
class SocketControl;
}

namespace rv::gateway {

// A sensor as the gateway knows it, under its identity, connected or not.
struct Sensor {
    QString identity;
    QString peer; // the last connection's "ip:port"
    int address = -1;
    std::optional<std::uint32_t> code;
    int connections = 0;
    Health health;
};

class Gateway : public QObject, private LinkHost {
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
    const std::map<QString, Sensor>& sensors() const { return sensors_; }
    std::size_t connections() const { return links_.size(); }
    QString summary() const;

private:
    // LinkHost
    protocol::Matcher& matcher() override { return matcher_; }
    const Options& options() const override { return options_; }
    void log(const QString& line) override { log_(line); }
    qint64 firstPollDelayMs() override;
    void learnt(SensorLink& link) override;
    void reading(SensorLink& link, const protocol::Measurement& m) override;
    void availability(SensorLink& link) override;
    void ended(SensorLink& link, const QString& why) override;

    void incoming(qintptr request);
    void sweep();
    void remove(SensorLink& link);
    // The sensor's record under `identity`, taking over what `from` gathered.
    Sensor& adopt(const QString& identity, Health& from);
    QString nameOf(const QString& identity) const;
    void recordError(const QString& error);
    // The sensor as the MQTT messages name it.
    mqtt::SensorInfo infoOf(const QString& identity) const;
    // The summary's figures to the broker: each sensor's health and the gateway's.
    void publishHealth();

    Options options_;
    Log log_;
    std::unique_ptr<SocketControl> listener_;
    protocol::Matcher matcher_;
    LinkLoop loop_; // outlives the links
    IdentityBook identities_;
    Inventory inventory_;
    RecordFile record_;
    std::unique_ptr<mqtt::Bridge> mqtt_; // with --mqtt
    std::map<protocol::ConnectionId, SensorLink*> links_;
    std::map<QString, Sensor> sensors_;
    protocol::ConnectionId nextId_ = 1;
    std::uint64_t spread_ = 0;
    QTimer sweepTimer_, summaryTimer_;
    qint64 lastRefusalLogS_ = -1;
    std::uint64_t refused_ = 0;
    bool stopped_ = false;
};

} // namespace rv::gateway
