#include "batch/row.h"

#include "commands/frame.h"
#include "monitor/readings.h"
#include "monitor/texts.h"
#include "protocol/registers.h"
#include "protocol/reply.h"

#include <utility>

namespace rv::batch {

namespace {

QString exceptionText(std::uint8_t code) {
    return monitor::texts::kException.arg(FormatHex(code), monitor::exceptionName(code));
}

} // namespace

bool Row::begin(Step s) {
    const bool begins = state == State::Waiting;
    step = std::move(s);
    step.attempt = attempt;
    heard = {};
    state = State::Stepping;
    if (begins) {
        status = Status::Running;
        result = monitor::texts::kBatchRunningRow;
    }
    return begins;
}

void Row::sent(const QByteArray& frame, bool delivered) {
    // Only the frame the step's boxes give counts as its command.
    if ((state != State::Stepping && state != State::SendFailed) || frame != step.frame)
        return;
    state = delivered ? State::AwaitingReply : State::SendFailed;
}

void Row::replied(const Feedback& f) {
    // A reply counts once the command is sent; the first good one answers it.
    if (state != State::AwaitingReply)
        return;
    if (!owed.isEmpty() && f.frame == owed) {
        owed.clear(); // the late twin of the last step's answer
        return;
    }
    Feedback kept = f;
    if (f.kind == Feedback::Kind::Intact && !answers(step.frame, f.frame))
        kept.kind = Feedback::Kind::Mismatch;
    if (kept.kind == Feedback::Kind::Intact || kept.kind == Feedback::Kind::Exception) {
        heard.answer = kept;
        state = State::Answered;
    } else if (!spoilt) {
        spoilt = kept;
    }
}

bool Row::closed(qint64 nowMs) {
    if (atWork()) {
        heard.closed = true;
        return false;
    }
    return pending(status) && end(Status::Disconnected, monitor::texts::kBatchDisconnected, nowMs);
}

void Row::message(const QString& text) {
    if (atWork() && heard.message.isEmpty())
        heard.message = text;
}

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
        if (read != static_cast<int>(script.writeValue))
            return end(
                Status::VerifyFailed,
                because(monitor::texts::kBatchVerifyValue.arg(script.writeValue).arg(numberOrEmpty(read))),
                nowMs);
        break;
    }
    case Action::VerifyAddress:
        addressAfter = address();
        if (addressAfter != target) {
            if (change && change->why) {
                exceptionCode = *change->why;
                return end(Status::Exception,
                           monitor::texts::kBatchStepWhy.arg(change->label, exceptionText(*change->why)),
                           nowMs);
            }
            return end(
                Status::VerifyFailed,
                because(monitor::texts::kBatchVerifyAddress.arg(target).arg(numberOrEmpty(addressAfter))),
                nowMs);
        }
        break;
    case Action::Query: {
        const monitor::ReadingValues v = protocol::measurementOf(reply, protocol::kTemperatureRegister);
        temperature = v.temperature;
        humidity = v.humidity;
        fault = v.fault;
        break;
    }
    case Action::Write:
    case Action::ChangeAddress:
        break;
    }
    // A connection that closed once the reply was in ends the row, unless nothing was left to do.
    if (heard.closed && at + 1 != script.steps.size())
        return end(Status::Disconnected, monitor::texts::kBatchDisconnected, nowMs);
    // Answered on the retry: the first try's reply may be on its way still.
    if (step.attempt > 1)
        owed = frame;
    return advance(script, nowMs);
}

bool Row::settleException(const Script& script, qint64 nowMs) {
    const std::uint8_t code = heard.answer->exceptionCode;
    if (script.steps[at].action == Action::ChangeAddress && !heard.closed) {
        change = Unconfirmed{step.label, code};
        return advance(script, nowMs); // the read that follows tells whether the change took
    }
    exceptionCode = code;
    return end(Status::Exception, because(exceptionText(code)), nowMs);
}

bool Row::settleSilence(const Script& script, qint64 nowMs) {
    if (heard.closed)
        return lost(nowMs);
    if (script.steps[at].action == Action::ChangeAddress) {
        // Never sent twice: the change may have taken with only its echo lost.
        change = Unconfirmed{step.label, std::nullopt};
        return advance(script, nowMs);
    }
    if (step.attempt == 1)
        return retry();
    if (spoilt) {
        const bool crc = spoilt->kind == Feedback::Kind::CrcFailed;
        return end(crc ? Status::CrcFailed : Status::Mismatch,
                   because(crc ? monitor::texts::kBatchCrcFailed : monitor::texts::kBatchMismatch), nowMs);
    }
    return end(Status::NoReply, because(monitor::texts::kBatchNoReply.arg(protocol::kReplyWaitMs)), nowMs);
}

bool Row::settleUnsent(qint64 nowMs) {
    if (heard.closed || state == State::SendFailed)
        return lost(nowMs);
    // A handler that sent nothing: its check refused (its message), or no slot had the sensor.
    if (!heard.message.isEmpty())
        return end(Status::Refused, because(heard.message), nowMs);
    return end(Status::Disconnected, because(monitor::texts::kBatchNotSent), nowMs);
}

bool Row::lost(qint64 nowMs) {
    return end(Status::Disconnected,
               because(heard.message.isEmpty() ? monitor::texts::kBatchDisconnected : heard.message), nowMs);
}

bool Row::advance(const Script& script, qint64 nowMs) {
    ++at;
    attempt = 1;
    spoilt.reset();
    if (at >= script.steps.size())
        return end(Status::Success,
                   change && !change->why ? monitor::texts::kBatchSuccessNoEcho
                                          : monitor::texts::kBatchSuccess,
                   nowMs);
    state = State::Ready;
    return true;
}

bool Row::retry() {
    attempt = 2;
    state = State::Ready;
    return false;
}

bool Row::cancel(qint64 nowMs) {
    return pending(status) && end(Status::Cancelled, monitor::texts::kBatchCancelled, nowMs);
}

bool Row::end(Status s, const QString& why, qint64 nowMs) {
    state = State::Done;
    status = s;
    result = why;
    wallMs = nowMs;
    return true;
}

QString Row::because(const QString& reason) const {
    return monitor::texts::kBatchStepWhy.arg(step.label, reason);
}

} // namespace rv::batch
