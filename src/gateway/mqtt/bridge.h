#pragma once
// The MQTT bridge: one client of libmosquitto driven by the gateway's event loop (its socket under
// QSocketNotifiers, keepalive by a timer), so serving sensors never waits on the broker. Everything
// goes through one Outbox; messages are handed to the client only while connected and at most
// kMaxInFlight at a time, so that the Outbox is the only bound. The connection is retried by itself,
// 1 s doubling to 60 s; each change of its state is logged once, in words.

#include "gateway/mqtt/outbox.h"
#include "gateway/mqtt/payloads.h"
#include "gateway/options.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <deque>
#include <functional>

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

namespace rv::gateway::mqtt {

inline constexpr int kMaxInFlight = 256;
// Readings wait up to this long to be handed over together: at thousands a second, one segment and one
// wake of the broker for a hundred of them instead of for a few.
inline constexpr int kLingerMs = 5;
inline constexpr int kKeepAliveS = 30;
inline constexpr int kFirstRetryMs = 1000;
inline constexpr int kLastRetryMs = 60000;
// A connection that gets no CONNACK within this is given up and tried again.
inline constexpr int kAnswerMs = 10000;
// Connections the broker closes within this of their making, more than twice in a row: most likely
// another client connects with the same client id (the broker closes the older session), and the two
// take the connection from each other.
inline constexpr int kTakenOverMs = 5000;
inline constexpr int kTakenOverTimes = 3;

class Bridge : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString&)>;
    // A line that repeats per message, with its cause: the gateway's log rule (without one, `log`).
    using LogRepeating = std::function<void(const QString& cause, const QString& line)>;
    Bridge(const MqttOptions& options, int pollMs, Log log, LogRepeating logRepeating = {},
           QObject* parent = nullptr);
    ~Bridge() override;

    // Sets the client up (will, credentials, TLS) and starts connecting. Returns the error, empty when
    // the client could be set up (the broker may still be away: that is retried).
    QString start();

    // A sensor has its identity (or a new name): its discovery configs. From here on its messages go
    // out, until it is given up.
    void named(const SensorInfo& s);
    // An identity given up (its code found shared, or forgotten): its retained topics cleared, what is
    // queued for it dropped, and whatever comes for it later (a call queued before it was given up)
    // dropped too, until it is named again.
    void forget(const QString& identity);
    void availability(const QString& identity, bool online);
    // A reading's state; under --publish-change only when it is due (stateDue).
    void reading(const SensorInfo& s, Value temperature, Value humidity, qint64 wallMs);
    // Readings not published under --publish-change, so far.
    std::uint64_t unchanged() const { return unchanged_; }
    void health(const QString& identity, const Health& h, qint64 wallMs);
    // The gateway's health: `f` with the bridge's own figures filled in.
    void gatewayHealth(GatewayFigures f, qint64 wallMs);
    // Publishes the gateway offline and waits, running the event loop, up to `waitMs` for what is
    // queued to reach the broker, and past that up to `takingMs` in all while the broker still takes
    // messages; then disconnects. Returns how many messages were left undelivered.
    std::size_t finish(int waitMs, int takingMs);

    bool connected() const { return state_ == State::Connected; }
    const Outbox& outbox() const { return outbox_; }
    std::uint64_t published() const { return published_; }
    // Messages the client refused for good, dropped.
    std::uint64_t refused() const { return refused_; }

private:
    enum class State : std::uint8_t { Idle, Connecting, Connected, Stopped };

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    void connectNow();
    void watch();
    void unwatch();
    void afterCall(int rc);
    void drive(int (*call)(mosquitto*, int));
    void lost(const QString& why);
    void established();
    void pump();
    void pumpSoon();
    void say(const QString& line); // logs the state once, as it changes
    // After a push: a message dropped from the full queue is told under the log rule.
    void pushed(bool kept);
    // A message the client refused for good (its topic, its size): dropped, counted, told under the rule.
    void refused(const Message& m, int rc);
    QString reason(int rc, int savedErrno) const;

    MqttOptions options_;
    int pollMs_;
    Log log_;
    LogRepeating logRepeating_;
    Topics topics_;
    // Each sensor's state topic as sent, and its payload's fixed parts as of `made`: made once, not
    // for every reading.
    struct StateOut {
        QString topic;
        QByteArray topicUtf8;
        SensorInfo made;
        StateParts parts;
    };
    QHash<QString, StateOut> stateTopics_;
    // Under --publish-change: each sensor's last state published, and when (steady clock). None: the
    // next reading goes out (a sensor named or back online).
    struct LastState {
        Value temperature, humidity;
        qint64 atMs = 0;
    };
    QHash<QString, LastState> lastStates_;
    QElapsedTimer steady_;
    // The identities named and not given up since: only their messages are taken.
    QSet<QString> named_;
    Outbox outbox_;
    mosquitto* client_ = nullptr;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
    QTimer misc_, retry_, answer_, linger_;
    State state_ = State::Idle;
    bool everConnected_ = false;
    bool pumpDue_ = false;
    bool acked_ = false; // a message was told published in the client's last read or write
    int retryMs_ = kFirstRetryMs;
    QString refusal_; // the broker's refusal, told when the connection closes
    QString tlsError_;
    QString said_;
    std::deque<std::pair<int, int>> inFlight_; // message id and QoS, in the order handed over
    int doneInPublish_ = -1;                   // the message id told published while mosquitto_publish ran
    std::uint64_t published_ = 0;
    std::uint64_t unchanged_ = 0;
    std::uint64_t refused_ = 0;
    std::uint64_t connects_ = 0;
    QElapsedTimer connectedFor_;
    int shortLived_ = 0; // connections in a row closed within kTakenOverMs
    bool takenOverTold_ = false;
};

} // namespace rv::gateway::mqtt
