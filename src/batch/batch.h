#pragma once
// Batch commissioning: one operation over many sensors, as a queue of steps. Each step is what an
// operator would do in the designed window (select the sensor's list entry, type into the designed
// boxes, run a designed handler); the window part does it and feeds back what the monitor saw on that
// sensor's own connection. The result of a step is taken from those verdicts, never from the boxes.
//
// One sensor at a time, one command at a time. A read or write whose reply does not come within the
// handler's wait, or comes spoilt or not the request's (a frame that is not its answer never settles a
// step), is tried once more; an address change never is (it may have taken effect with only its echo
// lost: the address read that follows tells). A step answered on its retry may still get the first
// try's reply in the next step: one frame equal to that answer is then passed over, so a slow sensor's
// late reply is never read as the next register. The first step of a row that fails ends the row,
// which keeps what it read so far, and the batch goes on with the next sensor.

#include "monitor/clock.h"
#include "monitor/traffic_log.h"
#include "monitor/verdict.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

namespace rv::batch {

enum class Operation : std::uint8_t {
    Read,            // address, the four visible parameters and the three codes
    WriteParameter,  // one of slots 0..3, one value to all, read back to verify
    AssignAddresses, // start, start + 1, .. in the given order; read, change, read again
    QueryOnce,       // one data query: temperature and humidity
};

// What the batch is asked to do. Texts as the operator typed them; they are checked at start.
struct Plan {
    Operation operation = Operation::Read;
    int slot = -1;        // WriteParameter: 0..3
    QString value;        // WriteParameter: the value for every sensor
    QString startAddress; // AssignAddresses: the first address
};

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
    bool hexMode = true;             // "十六进制" ticked: replies are framed and decoded
};

// The designed handlers a step runs.
enum class Handler : std::uint8_t {
    AddressRead,    // cmdReadAdd_Click()
    AddressChange,  // cmdChangeID_Click()
    ParameterRead,  // cmdREAD_Click(index)
    ParameterWrite, // cmdSet_Click(index)
    DataQuery,      // comDoOnce_Click()
};

// The designed boxes a step types into (and, for Value, that a decoded reply writes).
enum class Box : std::uint8_t {
    StationID,  // txtStationID
    FunID,      // txtFunID
    StartID,    // txtStartID
    DataLength, // txtDataLength
    SetValue,   // txtsetValue[index]
    SetID,      // txtSetID[index]
    Value,      // txtValue[index] (text and colour; written only by the decoder)
};

struct BoxRef {
    Box box;
    int index = 0;
    friend bool operator==(const BoxRef&, const BoxRef&) = default;
};

struct BoxText {
    BoxRef ref;
    QString text;
    friend bool operator==(const BoxText&, const BoxText&) = default;
};

struct Step {
    int row = 0;                // index into rows()
    QString peer;               // select this entry of the sensor list first
    std::vector<BoxText> boxes; // then put these texts into these boxes, in order
    Handler handler = Handler::AddressRead;
    int index = -1;   // the handler's index: the slot for ParameterRead and ParameterWrite
    int attempt = 1;  // 2 for the one retry
    QByteArray frame; // what the handler will send with these boxes
    QString label;    // "读参数 上传方式": for the progress window
};

// What the monitor saw, as the batch needs it.
struct Feedback {
    enum class Kind : std::uint8_t {
        Intact,       // an intact reply (the batch decodes `frame` itself, with the decoder)
        Exception,    // an intact exception reply
        CrcFailed,    // a spoilt reply: bad CRC, or bytes that never framed whole
        Mismatch,     // intact, but from another device address or with another function
        Disconnected, // the connection closed or failed
    };
    Kind kind = Kind::Intact;
    QString peer;
    monitor::ConnectionId connection{};
    QByteArray frame;
    std::uint8_t exceptionCode = 0;
};

// The monitor's verdict of a received frame as feedback; nothing for a text-mode chunk.
std::optional<Feedback> feedbackOf(const QString& peer, const QByteArray& bytes,
                                   const monitor::ReceivedVerdict& v, monitor::ConnectionId connection = 0);

enum class Status : std::uint8_t {
    Waiting,
    Running,
    Success,
    NoReply,   // no reply within the wait, twice
    Exception, // with its code and name
    CrcFailed,
    Mismatch,     // the reply was not the request's (address, function or shape)
    Disconnected, // closed before or during its steps, or a send that failed
    Refused,      // a designed handler's check refused the step (its message is the result)
    VerifyFailed, // read back, not what was written or assigned
    Cancelled,
};

// A row still to do or at work: it has no result yet.
inline constexpr bool pending(Status s) {
    return s == Status::Waiting || s == Status::Running;
}

inline constexpr int kCodeSlots = 7; // slots 0..6: the four parameters and the three codes

struct Row {
    QString peer;
    monitor::ConnectionId connection{};
    Status status = Status::Waiting;
    QString result; // "成功", or the step and why not
    std::optional<int> addressBefore;
    std::optional<int> addressAfter;
    std::array<std::optional<std::uint32_t>, kCodeSlots> parameters{};
    std::optional<std::int32_t> temperature; // hundredths
    std::optional<std::int32_t> humidity;
    bool fault = false; // the data query read the fault value
    qint64 wallMs = 0;  // when the result was set; 0 while none is
    int exceptionCode = 0;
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
    // the batch (nothing is planned then), or empty when it runs.
    QString start(const Plan& plan, const std::vector<Sensor>& sensors, const Conditions& now);

    bool running() const { return running_; }
    // The next step, now in flight; nothing when the batch is over (or a step is still in flight).
    std::optional<Step> next();
    // The step in flight, if any.
    const Step* current() const { return inFlight_ ? &step_ : nullptr; }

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
    Progress progress() const;
    const Plan& plan() const { return plan_; }

    // The boxes a batch of this operation types into or that its replies write: save them before,
    // put them back after.
    static std::vector<BoxRef> boxesTouched(Operation op);

signals:
    void rowChanged(int row);
    void finished();

private:
    enum class Action : std::uint8_t {
        AddressBefore,
        ReadParameter, // slot in actionSlot
        Write,
        VerifyValue,
        ChangeAddress,
        VerifyAddress,
        Query,
    };
    struct Outcome {
        bool sentOk = false;            // the expected frame went out
        bool sendFailed = false;        // senddata failed
        bool disconnected = false;      // the connection closed during the step
        std::optional<Feedback> answer; // the first intact or exception reply
        QString message;
    };
    struct RowPlan {
        std::vector<Action> actions;
        std::vector<int> slotOf; // per action: its slot, or -1
        std::size_t at = 0;
        bool retrying = false;          // the action's one retry is next
        std::optional<Feedback> spoilt; // the action's first spoilt or mismatching reply, over its tries
        QByteArray owed;                // the previous action's answer, whose twin may still come
        int target = -1;                // AssignAddresses: the new address
        bool changeUnanswered = false;
        std::optional<Feedback> changeException;
        QString changeLabel;
    };

    bool matches(int row, const QString& peer, monitor::ConnectionId connection) const;
    Step makeStep(int row, int attempt) const;
    void settle();
    void endRow(int row, Status status, const QString& result);
    void markDisconnected(int row);
    void finishIfDone();
    int rowOf(const QString& peer, monitor::ConnectionId connection) const;
    QString failureText(const Outcome& o) const;
    // Whether an intact frame is the answer to the step in flight, as the matcher fits a reply to a
    // request; a write's answer is also its echo.
    bool answersStep(const QByteArray& frame) const;

    const monitor::Clock& clock_;
    Plan plan_;
    std::vector<Row> rows_;
    std::vector<RowPlan> plans_;
    std::size_t nextRow_ = 0;
    bool running_ = false;
    bool cancelling_ = false;
    bool inFlight_ = false;
    Step step_;
    Action action_ = Action::AddressBefore;
    Outcome outcome_;
    qint64 startedMs_ = 0;
    qint64 endedMs_ = 0;
    int commands_ = 0;
    std::uint32_t writeValue_ = 0; // WriteParameter: the value as the write frame carries it
};

// ---- The report ----
QStringList csvHeader();
QStringList csvFields(const Row& row);
// The byte order mark, the header and one record per row. Returns empty, or the message to show.
QString writeCsv(QIODevice& out, const std::vector<Row>& rows);

} // namespace rv::batch
