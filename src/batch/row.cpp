/*
 * Carries one sensor through the steps of a batch and works out its result. begin() opens a step,
 * sent() and replied() record what became of its command, and settle() judges it once the handler
 * is back: the row then advances, tries the step again or ends. heard holds what one attempt saw,
 * spoilt the first bad reply to the step, change an address change still unconfirmed, and owed a
 * reply that may arrive twice. The result is kept as a Why, from which resultText() makes the
 * wording.
 */
#include "batch/row.h"

#include "monitor/readings.h"
#include "monitor/texts.h"
#include "protocol/frame.h"
#include "protocol/registers.h"
#include "protocol/reply.h"

#include <utility>

namespace rv::batch {

namespace {

namespace mt = monitor::texts;

QString exceptionText(std::uint8_t code, Wording w) {
    return worded(mt::kException, w).arg(FormatHex(code), monitor::exceptionName(code, w));
}

// The reason behind the step's label.
QString reasonText(const Why& why, Wording w) {
    switch (why.kind) {
    case Why::Kind::Whole:
    case Why::Kind::StepText:
        return worded(why.text, w);
    case Why::Kind::NoReply:
        return worded(mt::kBatchNoReply, w).arg(why.expected);
    case Why::Kind::VerifyValue:
        return worded(mt::kBatchVerifyValue, w).arg(why.expected).arg(numberOrEmpty(why.read));
    case Why::Kind::VerifyAddress:
        return worded(mt::kBatchVerifyAddress, w).arg(why.expected).arg(numberOrEmpty(why.read));
    case Why::Kind::Exception:
        return exceptionText(why.code, w);
    }
    return {};
}

} // namespace

// Returns true just for the row's first step, when its visible status changes. heard starts empty
// for each attempt, while spoilt is left alone so that a retry does not forget a bad first reply.
bool Row::begin(Step s) {
    const bool begins = state == State::Waiting;
    step = std::move(s);
    step.attempt = attempt;
    heard = {};
    state = State::Stepping;
    if (begins) {
        status = Status::Running;
        setResult(Why::whole(mt::kBatchRunningRow));
    }
    return begins;
}

void Row::sent(const QByteArray& frame, bool delivered) {
    // Only the frame the step's boxes give counts as its command.
    if ((state != State::Stepping && state != State::SendFailed) || frame != step.frame)
        return;
    // A failed send can still become a delivered one if the same frame goes out again; after a
    // delivery, further sends change nothing.
    state = delivered ? State::AwaitingReply : State::SendFailed;
}

void Row::replied(const Feedback& f) {
    // A reply counts once the command is sent; the first good one answers it.
    if (state != State::AwaitingReply)
        return;
    // Example: a read is answered on the second try, and the reply to the first arrives during the
    // next step. It has the same bytes and is dropped, once.
    if (!owed.isEmpty() && f.frame == owed) {
        owed.clear(); // the late twin of the last step's answer
        return;
    }
    Feedback kept = f;
    // An intact frame that does not answer this step's command is filed as a mismatch, so it
    // cannot complete the step.
    if (f.kind == Feedback::Kind::Intact && !answers(step.frame, f.frame))
        kept.kind = Feedback::Kind::Mismatch;
    if (kept.kind == Feedback::Kind::Intact || kept.kind == Feedback::Kind::Exception) {
        heard.answer = kept;
        state = State::Answered;
    } else if (!spoilt) {
        // The state stays AwaitingReply, so a good reply can still follow; this one matters only
        // if none does.
        spoilt = kept;
    }
}

bool Row::closed(qint64 nowMs) {
    // While a step is at work the close is only noted, because the reply may be in already;
    // settle() weighs both.
    if (atWork()) {
        heard.closed = true;
        return false;
    }
    return pending(status) && end(Status::Disconnected, Why::whole(mt::kBatchDisconnected), nowMs);
}

void Row::message(const QString& text) {
    if (atWork() && heard.message.isEmpty())
        heard.message = text;
}

// Returns whether the row has something new to show: true when it advances or ends, false for a
// retry.
bool Row::settle(const Script& script, qint64 nowMs) {
    // A twin owed by the step before had its one step to come.
    owed.clear();
    switch (state) {
    case State::Answered:
        return heard.answer->kind == Feedback::Kind::Intact ? settleAnswer(script, nowMs)
                                                            : settleException(script, nowMs);
    case State::AwaitingReply:
        return settleSilence(script, nowMs);
    case State::Stepping:
    case State::SendFailed:
        return settleUnsent(nowMs);
    case State::Waiting:
    case State::Ready:
    case State::Done:
        break;
    }
    return false;
}

bool Row::settleAnswer(const Script& script, qint64 nowMs) {
    const QByteArray frame = heard.answer->frame;
    const protocol::Reply reply = *protocol::parseReply(asBytes(frame)); // answers() read it
    const auto address = [&]() -> std::optional<int> {
        if (reply.shape == protocol::Shape::AddressReport)
            return reply.reportedAddress;
        return std::nullopt;
    };
    const auto value = [&]() -> std::optional<int> {
        if (const auto v = protocol::parameterValue(reply, step.index))
            return int(*v);
        return std::nullopt;
    };
    switch (script.steps[at].action) {
    case Action::AddressBefore:
        addressBefore = address();
        break;
    case Action::ReadParameter:
        parameters[static_cast<std::size_t>(step.index)] = value();
        break;
    case Action::VerifyValue: {
        const auto read = value();
        parameters[static_cast<std::size_t>(step.index)] = read;
        // An empty value differs from any number, so a reply without one fails here too. What was
        // read is stored already and stays in the report.
        if (read != static_cast<int>(script.writeValue)) {
            Why reason = because(Why::Kind::VerifyValue);
            reason.expected = script.writeValue;
            reason.read = read;
            return end(Status::VerifyFailed, reason, nowMs);
        }
        break;
    }
    case Action::VerifyAddress:
        addressAfter = address();
        if (addressAfter != target) {
            // The change was answered with an exception and the address is indeed not the target,
            // so the exception is reported under the change step and not under the read that
            // showed it.
            if (change && change->why) {
                exceptionCode = *change->why;
                Why reason = because(Why::Kind::Exception);
                reason.step = change->step;
                reason.code = *change->why;
                return end(Status::Exception, reason, nowMs);
            }
            Why reason = because(Why::Kind::VerifyAddress);
            reason.expected = target;
            reason.read = addressAfter;
            return end(Status::VerifyFailed, reason, nowMs);
        }
        break;
    case Action::Query: {
        const monitor::ReadingValues v = protocol::measurementOf(reply, protocol::kTemperatureRegister);
        temperature = v.temperature;
        humidity = v.humidity;
        fault = v.fault;
        break;
    }
    // The row keeps nothing from these replies; replied() has already matched them to the command.
    case Action::Write:
    case Action::ChangeAddress:
        break;
    }
    // A connection that closed once the reply was in ends the row, unless nothing was left to do.
    if (heard.closed && at + 1 != script.steps.size())
        return end(Status::Disconnected, Why::whole(mt::kBatchDisconnected), nowMs);
    // Answered on the retry: the first try's reply may be on its way still.
    if (step.attempt > 1)
        owed = frame;
    return advance(script, nowMs);
}

bool Row::settleException(const Script& script, qint64 nowMs) {
    const std::uint8_t code = heard.answer->exceptionCode;
    // An exception to an address change is not final, unless the connection is gone and no read
    // can follow.
    if (script.steps[at].action == Action::ChangeAddress && !heard.closed) {
        change = Unconfirmed{step, code};
        return advance(script, nowMs); // the read that follows tells whether the change took
    }
    exceptionCode = code;
    Why reason = because(Why::Kind::Exception);
    reason.code = code;
    return end(Status::Exception, reason, nowMs);
}

bool Row::settleSilence(const Script& script, qint64 nowMs) {
    if (heard.closed)
        return lost(nowMs);
    if (script.steps[at].action == Action::ChangeAddress) {
        // Never sent twice: the change may have taken with only its echo lost.
        change = Unconfirmed{step, std::nullopt};
        return advance(script, nowMs);
    }
    if (step.attempt == 1)
        return retry();
    // spoilt may stem from the first try: a CRC error there and silence on the second end as
    // CrcFailed, not as NoReply.
    if (spoilt) {
        const bool crc = spoilt->kind == Feedback::Kind::CrcFailed;
        return end(crc ? Status::CrcFailed : Status::Mismatch,
                   because(Why::Kind::StepText, crc ? mt::kBatchCrcFailed : mt::kBatchMismatch), nowMs);
    }
    Why reason = because(Why::Kind::NoReply);
    reason.expected = protocol::kReplyWaitMs;
    return end(Status::NoReply, reason, nowMs);
}

bool Row::settleUnsent(qint64 nowMs) {
    // A lost connection decides the status ahead of a handler's message, which lost() still uses
    // as the reason.
    if (heard.closed || state == State::SendFailed)
        return lost(nowMs);
    // A handler that sent nothing: its check refused (its message), or no slot had the sensor.
    if (!heard.message.isEmpty())
        return end(Status::Refused, because(Why::Kind::StepText, heard.message), nowMs);
    return end(Status::Disconnected, because(Why::Kind::StepText, mt::kBatchNotSent), nowMs);
}

bool Row::lost(qint64 nowMs) {
    return end(Status::Disconnected,
               because(Why::Kind::StepText, heard.message.isEmpty() ? mt::kBatchDisconnected : heard.message),
               nowMs);
}

bool Row::advance(const Script& script, qint64 nowMs) {
    // change is not reset with the attempt and spoilt, because the end of the script needs it: a
    // change that got no reply at all succeeds with a text of its own.
    ++at;
    attempt = 1;
    spoilt.reset();
    if (at >= script.steps.size())
        return end(Status::Success,
                   Why::whole(change && !change->why ? mt::kBatchSuccessNoEcho : mt::kBatchSuccess), nowMs);
    state = State::Ready;
    return true;
}

bool Row::retry() {
    // at stays where it is, so Batch::next() builds the same step once more.
    attempt = 2;
    state = State::Ready;
    return false;
}

bool Row::cancel(qint64 nowMs) {
    // A row that is no longer pending is left alone, so a result once set is not replaced.
    return pending(status) && end(Status::Cancelled, Why::whole(mt::kBatchCancelled), nowMs);
}

void Row::setResult(Why w) {
    // why must be in place first, as resultText() reads it from the row. Other wordings can be
    // made from it later.
    why = std::move(w);
    result = resultText(*this, Wording::Source);
}

bool Row::end(Status s, Why w, qint64 nowMs) {
    state = State::Done;
    status = s;
    setResult(std::move(w));
    wallMs = nowMs;
    // The constant true lets callers return this call directly as their own "row changed".
    return true;
}

Why Row::because(Why::Kind kind, const QString& text) const {
    Why why;
    why.kind = kind;
    why.text = text;
    // The step is copied into the reason, so the text can name it without looking at the row's
    // current step.
    why.step = step;
    return why;
}

QString resultText(const Row& row, Wording w) {
    const Why& why = row.why;
    if (why.kind == Why::Kind::Whole)
        return reasonText(why, w);
    return worded(mt::kBatchStepWhy, w).arg(labelOf(why.step, w), reasonText(why, w));
}

} // namespace rv::batch
