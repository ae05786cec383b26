#pragma once
// What the bridge publishes, as plain values: the topics, the JSON of a reading, of a sensor's health
// and of the gateway's, and the Home Assistant discovery configs. Pure functions: no client, no clock.

#include "gateway/health.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace rv::gateway::mqtt {

// Every character outside [a-zA-Z0-9_-] becomes '_': "10.0.3.17/5" is "10_0_3_17_5", fit for a topic
// level and for Home Assistant's ids.
QString topicSafe(const QString& id);
// Lower case, and every run of other characters one '_', none at either end: Home Assistant's form of
// an entity id's object part. "rv4836_10_0_3_17_5" stays as it is.
QString entityIdSafe(const QString& id);

// The discovery objects of a sensor, in the order they are published.
inline constexpr const char* kObjects[] = {"temperature", "humidity", "latency", "missed"};

class Topics {
public:
    Topics(QString prefix, const QString& clientId, QString haPrefix);
    QString gatewayStatus() const;
    QString gatewayHealth() const;
    QString state(const QString& identity) const;
    QString availability(const QString& identity) const;
    QString health(const QString& identity) const;
    // "<ha-prefix>/sensor/<prefix>_<id>/<object>/config"
    QString discovery(const QString& identity, const QString& object) const;
    QString haStatus() const { return haPrefix_ + QStringLiteral("/status"); }
    // "<prefix>_<id>": the sensor's node and device id in Home Assistant.
    QString node(const QString& identity) const;

private:
    QString prefix_, client_, haPrefix_;
};

// A sensor as its messages name it.
struct SensorInfo {
    QString identity;
    QString name;     // from the inventory, empty: none
    QString location; // from the inventory
    QString peer;     // "ip:port"
    int address = -1;
    int pollMs = 0; // its own poll period from the inventory; 0: --poll-ms
};

// A value of a reading as the state payload gives it: in hundredths; null, where the sensor gave its
// fault value (Home Assistant shows unknown); or left out, not asked for.
struct Value {
    std::optional<std::int32_t> hundredths;
    bool fault = false;

    Value() = default;
    Value(std::int32_t v) : hundredths(v) {}
    Value(std::optional<std::int32_t> v, bool isFault = false) : hundredths(v), fault(!v && isFault) {}
    bool given() const { return hundredths || fault; }
};

// {"address":1,"humidity":45.6,"identity":"...","name":"...","peer":"...","temperature":23.45,
// "time":"...+08:00"}, the keys in order; a fault is null, a value not asked for is left out.
QByteArray stateJson(const SensorInfo& s, Value temperature, Value humidity, qint64 wallMs);
// The state payload's text that stays while a sensor keeps its link and name, made once for many
// readings: the address, and the identity, name and peer (the keys between the readings').
struct StateParts {
    QByteArray head;
    QByteArray middle;
};
StateParts stateParts(const SensorInfo& s);
QByteArray stateJson(const StateParts& parts, Value temperature, Value humidity, qint64 wallMs);
QByteArray healthJson(const Health& h, qint64 wallMs);

struct GatewayFigures {
    std::uint64_t sensorsOnline = 0, sensorsOffline = 0, connections = 0;
    std::uint64_t published = 0;       // messages the broker has taken
    std::uint64_t queued = 0;          // waiting in our queue
    std::uint64_t droppedReadings = 0; // state messages dropped from the full queue
    std::uint64_t droppedOther = 0;    // other messages dropped from it
    // Readings dropped between the sensors' event loops and the gateway's thread, the oldest first.
    std::uint64_t droppedHandedOver = 0;
    std::uint64_t brokerConnects = 0;
    std::uint64_t readingsUnchanged = 0;   // not published under --publish-change
    std::uint64_t identitiesForgotten = 0; // offline the longest, past the bound on identities
};
QByteArray gatewayHealthJson(const GatewayFigures& f, qint64 wallMs);

// Whether a reading is to be published under --publish-change (`change` in hundredths): a value given,
// left out or a fault where the last published had another, a move of at least the change (at least a
// hundredth), or `maxMs` since the last published.
bool stateDue(Value lastT, Value lastH, qint64 lastMs, Value t, Value h, qint64 nowMs,
              std::pair<int, int> change, qint64 maxMs);

// Home Assistant's expiry of a reading, in whole seconds: past the time the offline rule takes (the
// longest a sensor that stays online goes without a reading), with a margin of a poll period and at
// least 1 s, rounded up. A missed reply or two never lets an entity expire; availability covers the
// rest.
int expireAfterS(int pollMs);

struct Config {
    QString topic;
    QByteArray payload;
};
// The retained discovery configs of one sensor, one for each of kObjects. `holdS`: the longest a steady
// sensor's state may go unpublished (--publish-max-s), added to expire_after.
std::vector<Config> discoveryConfigs(const Topics& t, const SensorInfo& s, int pollMs, int holdS = 0);

} // namespace rv::gateway::mqtt
