#pragma once
// Batch commissioning: one operation over many sensors. One sensor at a time, one command at a time:
// each row runs its steps through its own state machine (batch/row.h); the batch hands out the next
// step, routes what the monitor saw on a sensor's own connection to that sensor's row, and ends when
// every row has a result. The result of a step is taken from those verdicts, never from the boxes.
// The first step of a row that fails ends the row, which keeps what it read so far, and the batch
// goes on with the next sensor.

#include "batch/report.h"
#include "batch/row.h"
#include "batch/steps.h"
#include "monitor/clock.h"
#include "monitor/traffic_log.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace rv::batch {

// One sensor of the batch, in the order of the table.
struct Sensor {
    QString peer;                       // its entry in the sensor list (peer address)
    monitor::ConnectionId connection{}; // the monitor's id of its connection; 0: matched by peer alone
    bool open = true;                   // a closed sensor is marked disconnected without a step
};

// What stops a batch from starting: the window's state when "开始" is pressed.
struct Conditions {
    bool cyclicQueryRunning = false; // Timer2 ticking
    bool keyWriteRunning = false;    // Timer1 enabled
    bool hexMode = true;             // the hex check box ticked: replies are framed and decoded
};

struct Progress {
    int done = 0; // rows with a result
    int total = 0;
    QString peer; // the sensor at work; empty when none is
    QString step; // its step's label
    qint64 elapsedMs = 0;
    int commands = 0; // handlers run so far
};

class Batch : public QObject {
    Q_OBJECT
public:
    explicit Batch(const monitor::Clock& clock = monitor::systemClock(), QObject* parent = nullptr);

    // Checks the plan and the window's state and plans the rows. Returns the message that refuses
    // the batch, worded as `w` (nothing is planned then), or empty when it runs.
    QString start(const Plan& plan, const std::vector<Sensor>& sensors, const Conditions& now,
                  Wording w = Wording::Source);

    bool running() const { return phase_ != Phase::Idle; }
    // The next step, now in flight; nothing when the batch is over (or a step is still in flight).
    std::optional<Step> next();
    // The step in flight, if any.
    const Step* current() const;

    // ---- What happens while a step's handler runs ----
    // A frame handed to a connection (frmMain::frameSent); `delivered` false when the send failed.
    void sent(const QString& peer, const QByteArray& frame, bool delivered,
              monitor::ConnectionId connection = 0);
    // A received frame's verdict, or a connection that closed; any sensor's, at any time.
    void feed(const Feedback& f);
    // A monitor log entry (Monitor::entryAdded): sent frames, received verdicts, closes and errors.
    void observe(const monitor::LogEntry& e);
    // A message box the designed handler would show: it goes into the row's result instead.
    void message(const QString& text);
    // The handler has returned (its wait is over): the step is settled.
    void finishStep();

    // Stops after the command in flight (at once when none is); rows not done are cancelled.
    void cancel();

    const std::vector<Row>& rows() const { return rows_; }
    // How far the batch is, its step's label worded as `w`.
    Progress progress(Wording w = Wording::Source) const;
    const Plan& plan() const { return script_.plan; }

signals:
    void rowChanged(int row);
    void finished();

private:
    enum class Phase : std::uint8_t { Idle, Running, Cancelling };

    bool matches(const Row& r, const QString& peer, monitor::ConnectionId connection) const;
    int rowOf(const QString& peer, monitor::ConnectionId connection) const;
    Row* atWork();
    void changed(int row, bool shown);
    void cancelPending();
    void finishIfDone();

    const monitor::Clock& clock_;
    Phase phase_ = Phase::Idle;
    Script script_;
    std::vector<Row> rows_;
    std::size_t nextRow_ = 0;           // no row before it is pending
    std::optional<std::size_t> active_; // the row whose step is in flight
    qint64 startedMs_ = 0;
    qint64 endedMs_ = 0;
    int commands_ = 0;
};

} // namespace rv::batch
