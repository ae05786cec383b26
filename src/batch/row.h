#pragma once
// One sensor of a batch: its result, and the state machine that runs its steps.
//
//   Waiting --begin--> Stepping --sent--> AwaitingReply --reply--> Answered
//   Ready   --begin-->    |  \--send failed--> SendFailed --sent--> AwaitingReply
//      ^                  |                                              |
//      +---------- settle: the next step, or this step's one retry -----+
//   settle ends the row in Done instead when its last step succeeded or a step failed; a close while
//   no step of the row is at work, and cancel, end it in Done too. `status` says how it ended.
//
// Settling a step, by where its try got to:
// - Answered with a reply: the value is kept; a read-back that differs, or a connection that closed
//   with steps still to do, ends the row. Answered on the retry: the first try's reply may still come,
//   and one frame equal to this answer is passed over in the next step (it is "owed"), so a slow
//   sensor's late reply is never read as the next register.
// - Answered with an exception: ends the row, except for an address change: the read that follows
//   tells whether it took.
// - AwaitingReply, silence or only spoilt replies: a read or write is tried once more, then fails with
//   the first spoilt reply's reason or as unanswered; an address change never is (it may have taken
//   with only its echo lost: the address read that follows tells).
// - Stepping, nothing went out: the handler's own check refused (its message is the result), or no
//   connection had the sensor. SendFailed, or a connection that closed in a step left unanswered: the
//   sensor is gone.

#include "batch/steps.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <optional>

namespace rv::batch {

// How a row stands, as the table and the report show it.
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

// The row's machine: Waiting before its first step, Done with a result; between them Ready between
// steps and the four states of a step at work.
enum class State : std::uint8_t {
    Waiting,       // no step run yet (Status::Waiting)
    Ready,         // its next step, or this step's retry, is due (Status::Running)
    Stepping,      // the step's handler runs; its command has not gone out
    SendFailed,    // the command was handed to a connection that could not take it
    AwaitingReply, // the command went out; its reply is awaited
    Answered,      // its answer (a reply or an exception) came
    Done,          // it has a result (status)
};

// What a row's result is made of, so that it can be worded as its source (the report: one format in
// every language) or as shown (the sensor table).
struct Why {
    enum class Kind : std::uint8_t {
        Whole,       // `text` alone: kBatchSuccess, kBatchCancelled, kBatchDisconnected, ...
        StepText,    // kBatchStepWhy of `step` and `text`: a catalogue text (kBatchCrcFailed) or a handler's
                     // message
        NoReply,     // "`step`：no reply within `expected` ms"
        VerifyValue, // "`step`：wrote `expected`, read back `read`"
        VerifyAddress, // "`step`：address `expected` due, read back `read`"
        Exception,     // "`step`：exception `code` and its name"
    };
    Kind kind = Kind::Whole;
    QString text;
    Step step; // the step it names (its label's parts)
    std::int64_t expected = 0;
    std::optional<int> read;
    std::uint8_t code = 0;

    static Why whole(const QString& text) {
        Why w;
        w.text = text;
        return w;
    }
};

struct Row {
    // ---- The result ----
    QString peer;
    monitor::ConnectionId connection{};
    Status status = Status::Waiting;
    QString result; // kBatchSuccess, or the step and why not: wording(why, Wording::Source)
    Why why;
    std::optional<int> addressBefore;
    std::optional<int> addressAfter;
    std::array<std::optional<std::uint32_t>, kCodeSlots> parameters{};
    std::optional<std::int32_t> temperature; // hundredths
    std::optional<std::int32_t> humidity;
    bool fault = false; // the data query read the fault value
    qint64 wallMs = 0;  // when the result was set; 0 while none is
    int exceptionCode = 0;

    // ---- The machine ----
    State state = State::Waiting;
    std::size_t at = 0; // the script's step it is on
    int attempt = 1;    // the try of its step that comes next: 2 for the one retry
    int target = -1;    // AssignAddresses: its new address
    Step step;          // the step at work (Stepping .. Answered), or the last one
    // What the step's try has seen.
    struct Heard {
        std::optional<Feedback> answer; // Answered: the reply or exception
        QString message;                // the first message box its handler raised
        bool closed = false;            // its connection closed during the step
    } heard;
    std::optional<Feedback> spoilt; // the step's first spoilt or mismatching reply, over its tries
    QByteArray owed;                // the last step's answer, whose twin may still come
    // An address change that was not confirmed by its answer: the read that follows decides.
    struct Unconfirmed {
        Step step;                       // the change's step
        std::optional<std::uint8_t> why; // the exception it answered with; none: no echo
    };
    std::optional<Unconfirmed> change;

    bool atWork() const {
        return state == State::Stepping || state == State::SendFailed || state == State::AwaitingReply ||
               state == State::Answered;
    }

    // Sets `why` and the `result` it stands for.
    void setResult(Why w);

    // ---- Transitions. Those that return true changed what the row shows. ----
    // Waiting or Ready -> Stepping.
    bool begin(Step s);
    // Stepping or SendFailed -> AwaitingReply (delivered) or SendFailed; only the step's own frame.
    void sent(const QByteArray& frame, bool delivered);
    // AwaitingReply -> Answered by an answer; a spoilt or foreign reply is kept for the reason.
    void replied(const Feedback& f);
    // The connection closed: at work, noted for settle; otherwise a pending row ends Disconnected.
    bool closed(qint64 nowMs);
    // A message box of the step's handler.
    void message(const QString& text);
    // The step's handler has returned: -> Ready (next step, or retry) or Done.
    bool settle(const Script& script, qint64 nowMs);
    // A pending row -> Done, Cancelled.
    bool cancel(qint64 nowMs);

private:
    bool settleAnswer(const Script& script, qint64 nowMs);
    bool settleException(const Script& script, qint64 nowMs);
    bool settleSilence(const Script& script, qint64 nowMs);
    bool settleUnsent(qint64 nowMs);
    bool lost(qint64 nowMs);
    bool advance(const Script& script, qint64 nowMs);
    bool retry();
    bool end(Status s, Why why, qint64 nowMs);
    // Why the step at work failed: `kind` with `text`.
    Why because(Why::Kind kind, const QString& text = {}) const;
};

// A row's result in `w`: as its source, the row's `result` (the report), or as shown (the view).
QString resultText(const Row& row, Wording w);

} // namespace rv::batch
