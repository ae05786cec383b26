#pragma once
// The traffic monitor's observation: fed by the window with what frmMain sends, receives and sees
// of its connections; keeps the traffic log, the sensor table, the readings and the recording. It
// never reads a socket and never sends. Readings come from the replies themselves, by register: a
// data query's answer, or an upload a sensor sends on its own, whatever the window's boxes show.
//
// Connections are named by the slot index of tcpclient, as the window's events give it; each accept
// into a slot starts a new connection (a new row), so a reused slot never mixes two sensors. Once a
// connection's device address or code is learned from what it answers (the monitor never asks), it
// takes its identity by the gateway's rule, and a closed row of that identity joins its row: a
// sensor that reconnects keeps one row, its reconnects counted.

#include "monitor/clock.h"
#include "monitor/identity.h"
#include "monitor/readings.h"
#include "monitor/recorder.h"
#include "monitor/stats.h"
#include "monitor/traffic_log.h"
#include "protocol/matcher.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <unordered_map>

namespace rv::monitor {

struct Limits {
    std::size_t logEntries = kMaxLogEntries;
    std::size_t logBytes = kMaxLogBytes;
    std::size_t sensorRows = kMaxSensorRows;
    std::size_t readings = kMaxReadings;
    std::size_t pendingPerConnection = protocol::kMaxPendingPerConnection;
    qint64 lateLimitMs = protocol::kLateLimitMs;
};

class Monitor : public QObject {
    Q_OBJECT
public:
    explicit Monitor(const Clock& clock = systemClock(), const Limits& limits = {},
                     QObject* parent = nullptr);

    // ---- Connections and the server ----
    void connected(int slot, const QString& peer);
    void closed(int slot);
    void connectionError(int slot, const QString& text);
    void serverStarted(const QString& address);
    // Every connection still open is closed with it.
    void serverStopped();
    void listenFailed(const QString& text);
    void acceptFailed(const QString& peer, const QString& text);
    // A connection refused at once because only the reserve of descriptors was left.
    void refused(const QString& peer);

    // ---- Traffic ----
    // A frame handed to a connection, the request it carries; `delivered` false when the send failed
    // (then no reply is expected). Returns the request id (the entry's serial).
    std::uint64_t sent(int slot, const QByteArray& frame, const protocol::Request& request,
                       bool delivered = true);
    // The same for a frame given alone: its request read from it (`cmdKind` as the window set it).
    std::uint64_t sent(int slot, const QByteArray& frame, int cmdKind, bool delivered = true);
    // A frame the receive path framed, bytes it gave up on (`how.incomplete`), or a text-mode chunk.
    // An intact data reply gives a reading.
    ReceivedVerdict received(int slot, const QByteArray& bytes, const Reception& how = {});
    // Requests past the late limit count as unanswered; a timer of the window calls this about once
    // a second.
    void sweep();

    // ---- What the window shows ----
    const TrafficLog& log() const { return log_; }
    const SensorTable& sensors() const { return sensors_; }
    const ReadingLog& readings() const { return readings_; }
    // The connection in `slot` now (or last), 0 when none.
    ConnectionId connectionOf(int slot) const;

    // ---- Recording (--record) ----
    // Returns the message to show when the path cannot be written.
    QString startRecording(const QString& path) { return recorder_.open(path); }
    const Recorder& recorder() const { return recorder_; }

    // ---- Names (--inventory): rows are named by their identity's entry ----
    void setInventory(Inventory inventory);
    const Inventory& inventory() const { return inventory_; }

signals:
    // The log grew by the entry `serial` (older entries may have been dropped with it).
    void entryAdded(quint64 serial);
    void sensorAdded(quint64 id);
    void sensorChanged(quint64 id);
    void sensorRemoved(quint64 id);
    void readingAdded(quint64 id);
    // A message for the operator: the recording stopped.
    void recordingFailed(const QString& message);

private:
    std::uint64_t append(qint64 wallMs, ConnectionId id, const QString& peer, Direction direction,
                         const QByteArray& bytes, Verdict verdict);
    std::uint64_t event(ConnectionId id, const QString& peer, EventKind kind, const QString& text = {},
                        std::uint64_t request = 0, protocol::Kind command = protocol::Kind::Unknown);
    void unanswered(const std::vector<protocol::PendingRequest>& requests);
    // What an answer tells of its sensor: its device address, its code. True when either changed.
    bool learn(SensorStats& row, const ReceivedVerdict& v, const protocol::Reply* reply);
    void identify(ConnectionId id);
    void rename(ConnectionId id, const QString& identity);
    QString nameOf(const QString& identity) const;

    const Clock& clock_;
    TrafficLog log_;
    SensorTable sensors_;
    ReadingLog readings_;
    protocol::Matcher matcher_;
    Recorder recorder_;
    IdentityBook identities_;
    Inventory inventory_;
    struct Slot {
        ConnectionId id = 0;
        QString peer;
        bool open = false;
    };
    const Slot* slotInfo(int slot) const;
    void reading(const Slot* s, const protocol::Reply& reply, const ReceivedVerdict& v);
    void close(Slot& s);

    std::unordered_map<int, Slot> slots_;
    ConnectionId lastId_ = 0;
};

} // namespace rv::monitor
