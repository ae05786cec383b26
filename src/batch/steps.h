#pragma once
// What a batch asks of the designed window, step by step, and what it hears back. Each step is what an
// operator would do there: select the sensor's list entry, type into the designed boxes, run a
// designed handler. The window part does it and feeds back what the monitor saw on that sensor's own
// connection.

#include "commands/texts.h"
#include "monitor/traffic_log.h"
#include "monitor/verdict.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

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

inline constexpr int kCodeSlots = 7;    // slots 0..6: the four parameters and the three codes
inline constexpr int kVisibleSlots = 4; // slots 0..3: the parameters a batch may write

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

// What one step of an operation does on a row.
enum class Action : std::uint8_t {
    AddressBefore, // read the address the sensor answers at
    ReadParameter,
    Write,
    VerifyValue, // read back what Write wrote
    ChangeAddress,
    VerifyAddress, // read back the address ChangeAddress gave
    Query,
};

struct Step {
    int row = 0;                // index into the batch's rows
    QString peer;               // select this entry of the sensor list first
    std::vector<BoxText> boxes; // then put these texts into these boxes, in order
    Handler handler = Handler::AddressRead;
    int index = -1;   // the handler's index: the slot for ParameterRead and ParameterWrite
    int attempt = 1;  // 2 for the one retry
    QByteArray frame; // what the handler will send with these boxes
    // What the label is made of: the action, the address the sensor answered at, the address it is
    // given (ChangeAddress) and the value written (Write); the slot is `index`.
    Action action = Action::AddressBefore;
    QString station;
    int target = -1;
    std::uint32_t value = 0;
    QString label; // kParameterRead of the slot's name: labelOf(*this), as the row's result and the report
                   // name the step
};

// A step's label as its source (the report's word) or as shown (the progress window).
QString labelOf(const Step& s, Wording w = Wording::Source);

// A number as a box or the report shows it; empty for none.
inline QString numberOrEmpty(const std::optional<int>& v) {
    return v ? QString::number(*v) : QString();
}

// The boxes a batch of this operation types into or that its replies write: save them before, put
// them back after.
std::vector<BoxRef> boxesTouched(Operation op);

struct PlannedStep {
    Action action = Action::AddressBefore;
    int slot = -1; // ReadParameter, Write, VerifyValue: the slot
};

// An operation as every row runs it: its steps in order, and the plan they are made from.
struct Script {
    Plan plan;
    std::vector<PlannedStep> steps;
    std::uint32_t writeValue = 0; // WriteParameter: the value as the write frame carries it
};

// The steps of a checked plan; `writeValue` as the write frame carries the plan's value.
Script scriptOf(const Plan& plan, std::uint32_t writeValue);

// The step `at` of `script` for a sensor that answered at `station` (empty: not read yet), to be
// given `target` (AssignAddresses). Its row, peer and attempt are the caller's.
Step stepOf(const Script& script, std::size_t at, const QString& station, int target);

// What the monitor saw, as the batch needs it.
struct Feedback {
    enum class Kind : std::uint8_t {
        Intact,       // an intact reply (the batch reads `frame` itself, with protocol/)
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

// Whether the intact frame `reply` answers the step that sent `request`, as the matcher fits a reply to
// a request; a write's answer is also its echo.
bool answers(const QByteArray& request, const QByteArray& reply);

} // namespace rv::batch
