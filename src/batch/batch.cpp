#include "batch/batch.h"

#include "commands/address.h"
#include "commands/command_kind.h"
#include "commands/numbers.h"
#include "commands/parameters.h"
#include "commands/query.h"
#include "monitor/csv.h"
#include "monitor/readings.h"
#include "monitor/texts.h"
#include "response/decoder.h"

#include <QFileDevice>
#include <QIODevice>
#include <algorithm>
#include <limits>

namespace rv::batch {

namespace {

// The boxes as the steps type them: the read function and the three measurement registers from 0,
// as the window opens with them.
const QString kReadFunction = QStringLiteral("3");
const QString kQueryStart = QStringLiteral("0");
const QString kQueryLength = QStringLiteral("3");
constexpr int kHighestAddress = protocol::kMaxAddress;
constexpr int kVisibleSlots = 4;

QByteArray bytesOf(const std::optional<Frame>& f) {
    return f ? toByteArray(*f) : QByteArray();
}

QString slotName(int slot) {
    return slot >= 0 && slot < commands::kSlotCount ? monitor::texts::kSlotNames[slot] : QString();
}

QString optionalNumber(const std::optional<int>& v) {
    return v ? QString::number(*v) : QString();
}

} // namespace

std::optional<Feedback> feedbackOf(const QString& peer, const QByteArray& bytes,
                                   const monitor::ReceivedVerdict& v, monitor::ConnectionId connection) {
    if (v.textMode)
        return std::nullopt;
    Feedback f;
    f.peer = peer;
    f.connection = connection;
    f.frame = bytes;
    if (!v.intact())
        f.kind = Feedback::Kind::CrcFailed;
    else if (v.addressMatch == monitor::AddressMatch::Mismatch || v.functionMismatch)
        f.kind = Feedback::Kind::Mismatch;
    else if (v.exception) {
        f.kind = Feedback::Kind::Exception;
        f.exceptionCode = v.exceptionCode;
    } else
        f.kind = Feedback::Kind::Intact;
    return f;
}

Batch::Batch(const monitor::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

QString Batch::start(const Plan& plan, const std::vector<Sensor>& sensors, const Conditions& now) {
    if (running_)
        return monitor::texts::kBatchRunning;
    if (now.cyclicQueryRunning)
        return monitor::texts::kBatchCyclicRunning;
    if (now.keyWriteRunning)
        return monitor::texts::kBatchKeyWriteRunning;
    if (!now.hexMode)
        return monitor::texts::kBatchTextMode;
    // The same sensor twice would be commissioned twice; the first place counts.
    std::vector<Sensor> unique;
    for (const Sensor& s : sensors) {
        bool seen = false;
        for (const Sensor& u : unique)
            seen = seen || (u.peer == s.peer && u.connection == s.connection);
        if (!seen)
            unique.push_back(s);
    }
    if (unique.empty())
        return monitor::texts::kBatchNoSensors;
    const auto count = static_cast<std::int64_t>(unique.size());

    std::int64_t firstAddress = 0;
    std::uint32_t writeValue = 0;
    switch (plan.operation) {
    case Operation::WriteParameter: {
        if (plan.slot >= kVisibleSlots && plan.slot < kCodeSlots)
            return monitor::texts::kBatchCodeSlot;
        if (plan.slot < 0 || plan.slot >= kVisibleSlots)
            return monitor::texts::kBatchNoSlot;
        // The write's own checks on the value, as its handler would make them.
        const commands::Outcome o = commands::buildParameterWrite(plan.slot, QStringLiteral("1"), plan.value);
        if (!o.accepted())
            return o.refusal;
        writeValue = protocol::describe(*o.frame).value;
        break;
    }
    case Operation::AssignAddresses: {
        const auto start =
            numbers::isNumber(plan.startAddress) ? numbers::floorOf(plan.startAddress) : std::nullopt;
        if (!start || *start < 1)
            return monitor::texts::kBatchStartFormat;
        if (*start > kHighestAddress || *start + (count - 1) > kHighestAddress)
            return monitor::texts::kBatchAddressRange.arg(*start).arg(count).arg(
                *start > std::numeric_limits<std::int64_t>::max() - count ? *start : *start + count - 1);
        firstAddress = *start;
        break;
    }
    case Operation::Read:
    case Operation::QueryOnce:
        break;
    }

    plan_ = plan;
    writeValue_ = writeValue;
    rows_.clear();
    plans_.clear();
    nextRow_ = 0;
    cancelling_ = false;
    inFlight_ = false;
    commands_ = 0;
    startedMs_ = endedMs_ = clock_.now().steadyMs;
    for (std::size_t i = 0; i < unique.size(); ++i) {
        Row row;
        row.peer = unique[i].peer;
        row.connection = unique[i].connection;
        row.result = monitor::texts::kBatchWaiting;
        RowPlan p;
        p.actions.push_back(Action::AddressBefore);
        p.slotOf.push_back(-1);
        switch (plan.operation) {
        case Operation::Read:
            for (int s = 0; s < kCodeSlots; ++s) {
                p.actions.push_back(Action::ReadParameter);
                p.slotOf.push_back(s);
            }
            break;
        case Operation::WriteParameter:
            p.actions.insert(p.actions.end(), {Action::Write, Action::VerifyValue});
            p.slotOf.insert(p.slotOf.end(), {plan.slot, plan.slot});
            break;
        case Operation::AssignAddresses:
            p.actions.insert(p.actions.end(), {Action::ChangeAddress, Action::VerifyAddress});
            p.slotOf.insert(p.slotOf.end(), {-1, -1});
            p.target = static_cast<int>(firstAddress + static_cast<std::int64_t>(i));
            break;
        case Operation::QueryOnce:
            p.actions.push_back(Action::Query);
            p.slotOf.push_back(-1);
            break;
        }
        rows_.push_back(row);
        plans_.push_back(p);
    }
    running_ = true;
    for (std::size_t i = 0; i < unique.size(); ++i)
        if (!unique[i].open)
            endRow(static_cast<int>(i), Status::Disconnected, monitor::texts::kBatchDisconnected);
    finishIfDone();
    return {};
}

Step Batch::makeStep(int row, int attempt) const {
    const RowPlan& p = plans_[static_cast<std::size_t>(row)];
    const Row& r = rows_[static_cast<std::size_t>(row)];
    const Action action = p.actions[p.at];
    const int slot = p.slotOf[p.at];
    const QString station = optionalNumber(r.addressBefore);
    Step s;
    s.row = row;
    s.peer = r.peer;
    s.attempt = attempt;
    switch (action) {
    case Action::AddressBefore:
    case Action::VerifyAddress:
        s.handler = Handler::AddressRead;
        s.frame = toByteArray(commands::buildAddressRead());
        s.label = monitor::texts::kAddressRead;
        break;
    case Action::ReadParameter:
    case Action::VerifyValue:
        s.handler = Handler::ParameterRead;
        s.index = slot;
        s.boxes = {{{Box::StationID, 0}, station}, {{Box::FunID, 0}, kReadFunction}};
        s.frame = toByteArray(commands::buildParameterRead(slot, station, kReadFunction));
        s.label = monitor::texts::kParameterRead.arg(slotName(slot));
        break;
    case Action::Write:
        s.handler = Handler::ParameterWrite;
        s.index = slot;
        s.boxes = {
            {{Box::StationID, 0}, station},
            {{Box::SetValue, commands::kParameterSlots[static_cast<std::size_t>(slot)].box}, plan_.value}};
        s.frame = bytesOf(commands::buildParameterWrite(slot, station, plan_.value).frame);
        s.label = monitor::texts::kParameterWrite.arg(slotName(slot)).arg(writeValue_);
        break;
    case Action::ChangeAddress: {
        const QString target = QString::number(p.target);
        s.handler = Handler::AddressChange;
        s.boxes = {{{Box::SetID, 0}, station}, {{Box::SetID, 1}, target}};
        s.frame = bytesOf(commands::buildAddressChange(station, target).frame);
        s.label = monitor::texts::kAddressChange.arg(station, target);
        break;
    }
    case Action::Query:
        s.handler = Handler::DataQuery;
        s.boxes = {{{Box::StationID, 0}, station},
                   {{Box::FunID, 0}, kReadFunction},
                   {{Box::StartID, 0}, kQueryStart},
                   {{Box::DataLength, 0}, kQueryLength}};
        s.frame = bytesOf(commands::buildQuery({station, kReadFunction, kQueryStart, kQueryLength}).frame);
        s.label = monitor::texts::kDataQueryShort;
        break;
    }
    return s;
}

std::optional<Step> Batch::next() {
    if (!running_ || inFlight_)
        return std::nullopt;
    if (cancelling_) {
        cancel();
        return std::nullopt;
    }
    while (nextRow_ < rows_.size() && !pending(rows_[nextRow_].status))
        ++nextRow_;
    if (nextRow_ >= rows_.size()) {
        finishIfDone();
        return std::nullopt;
    }
    const int row = static_cast<int>(nextRow_);
    Row& r = rows_[nextRow_];
    RowPlan& p = plans_[nextRow_];
    step_ = makeStep(row, p.retrying ? 2 : 1);
    action_ = p.actions[p.at];
    outcome_ = {};
    inFlight_ = true;
    ++commands_;
    if (r.status != Status::Running) {
        r.status = Status::Running;
        r.result = monitor::texts::kBatchRunningRow;
        emit rowChanged(row);
    }
    return step_;
}

bool Batch::matches(int row, const QString& peer, monitor::ConnectionId connection) const {
    const Row& r = rows_[static_cast<std::size_t>(row)];
    if (r.connection != 0 && connection != 0)
        return r.connection == connection;
    return r.peer == peer;
}

int Batch::rowOf(const QString& peer, monitor::ConnectionId connection) const {
    if (inFlight_ && matches(step_.row, peer, connection))
        return step_.row;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (matches(static_cast<int>(i), peer, connection))
            return static_cast<int>(i);
    return -1;
}

void Batch::sent(const QString& peer, const QByteArray& frame, bool delivered,
                 monitor::ConnectionId connection) {
    // Only the frame the step's boxes give counts as its command.
    if (!inFlight_ || outcome_.sentOk || !matches(step_.row, peer, connection) || frame != step_.frame)
        return;
    outcome_.sentOk = delivered;
    outcome_.sendFailed = !delivered;
}

bool Batch::answersStep(const QByteArray& frame) const {
    const auto b = asBytes(frame);
    const auto reply = protocol::parseReply(b);
    const protocol::Request request = protocol::describe(asBytes(step_.frame));
    if (!reply || !protocol::fits(request, *reply) || !protocol::addressFits(request, *reply))
        return false;
    if (reply->shape != protocol::Shape::WriteEcho)
        return true;
    // A write's answer is its echo: the register and value it wrote.
    const auto sent = asBytes(step_.frame);
    return std::equal(b.begin() + 1, b.end() - 2, sent.begin() + 1);
}

void Batch::feed(const Feedback& f) {
    if (!running_)
        return;
    const int row = rowOf(f.peer, f.connection);
    if (row < 0)
        return;
    const bool ours = inFlight_ && row == step_.row;
    if (f.kind == Feedback::Kind::Disconnected) {
        if (ours)
            outcome_.disconnected = true;
        else if (pending(rows_[static_cast<std::size_t>(row)].status)) {
            endRow(row, Status::Disconnected, monitor::texts::kBatchDisconnected);
            finishIfDone();
        }
        return;
    }
    // A reply counts while its command is in flight, once it is sent; the first good one settles it.
    if (!ours || !outcome_.sentOk || outcome_.answer)
        return;
    RowPlan& p = plans_[static_cast<std::size_t>(row)];
    if (!p.owed.isEmpty() && f.frame == p.owed) {
        p.owed.clear(); // the late twin of the previous step's answer
        return;
    }
    Feedback kept = f;
    if (f.kind == Feedback::Kind::Intact && !answersStep(f.frame))
        kept.kind = Feedback::Kind::Mismatch;
    if (kept.kind == Feedback::Kind::Intact || kept.kind == Feedback::Kind::Exception)
        outcome_.answer = kept;
    else if (!p.spoilt)
        p.spoilt = kept;
}

void Batch::observe(const monitor::LogEntry& e) {
    switch (e.direction) {
    case monitor::Direction::Sent:
        if (const auto* v = std::get_if<monitor::SentVerdict>(&e.verdict))
            sent(e.peer, e.bytes, v->delivered, e.connection);
        break;
    case monitor::Direction::Received:
        if (const auto* v = std::get_if<monitor::ReceivedVerdict>(&e.verdict))
            if (const auto f = feedbackOf(e.peer, e.bytes, *v, e.connection))
                feed(*f);
        break;
    case monitor::Direction::Event:
        if (const auto* v = std::get_if<monitor::EventVerdict>(&e.verdict);
            v && (v->kind == monitor::EventKind::Closed || v->kind == monitor::EventKind::Error))
            feed(Feedback{Feedback::Kind::Disconnected, e.peer, e.connection, {}, 0});
        break;
    }
}

void Batch::message(const QString& text) {
    if (inFlight_ && outcome_.message.isEmpty())
        outcome_.message = text;
}

void Batch::settle() {
    const int row = step_.row;
    Row& r = rows_[static_cast<std::size_t>(row)];
    RowPlan& p = plans_[static_cast<std::size_t>(row)];
    const auto why = [&](const QString& reason) {
        return monitor::texts::kBatchStepWhy.arg(step_.label, reason);
    };
    const bool lastAction = p.at + 1 == p.actions.size();
    // A twin owed by the step before had its one step to come.
    p.owed.clear();
    const auto advance = [&] {
        ++p.at;
        p.retrying = false;
        p.spoilt.reset();
        if (p.at >= p.actions.size())
            endRow(row, Status::Success,
                   p.changeUnanswered ? monitor::texts::kBatchSuccessNoEcho : monitor::texts::kBatchSuccess);
        else
            emit rowChanged(row);
    };
    const Outcome& o = outcome_;

    if (o.answer && o.answer->kind == Feedback::Kind::Intact) {
        const QByteArray& frame = o.answer->frame;
        const protocol::Reply reply = *protocol::parseReply(asBytes(frame)); // answersStep read it
        const auto address = [&]() -> std::optional<int> {
            if (reply.shape == protocol::Shape::AddressReport)
                return reply.reportedAddress;
            return std::nullopt;
        };
        const auto value = [&]() -> std::optional<int> {
            if (const auto v = protocol::parameterValue(reply, step_.index))
                return int(*v);
            return std::nullopt;
        };
        switch (action_) {
        case Action::AddressBefore:
            r.addressBefore = address();
            break;
        case Action::ReadParameter:
            r.parameters[static_cast<std::size_t>(step_.index)] = value();
            break;
        case Action::VerifyValue: {
            const auto read = value();
            r.parameters[static_cast<std::size_t>(step_.index)] = read;
            if (read != static_cast<int>(writeValue_)) {
                endRow(row, Status::VerifyFailed,
                       why(monitor::texts::kBatchVerifyValue.arg(writeValue_).arg(optionalNumber(read))));
                return;
            }
            break;
        }
        case Action::VerifyAddress: {
            r.addressAfter = address();
            if (r.addressAfter != p.target) {
                if (p.changeException) {
                    const std::uint8_t code = p.changeException->exceptionCode;
                    r.exceptionCode = code;
                    endRow(row, Status::Exception,
                           monitor::texts::kBatchStepWhy.arg(
                               p.changeLabel, monitor::texts::kException.arg(FormatHex(code),
                                                                             monitor::exceptionName(code))));
                } else {
                    endRow(row, Status::VerifyFailed,
                           why(monitor::texts::kBatchVerifyAddress.arg(p.target).arg(
                               optionalNumber(r.addressAfter))));
                }
                return;
            }
            break;
        }
        case Action::Query: {
            const monitor::ReadingValues v = protocol::measurementOf(reply, protocol::kTemperatureRegister);
            r.temperature = v.temperature;
            r.humidity = v.humidity;
            r.fault = v.fault;
            break;
        }
        case Action::Write:
        case Action::ChangeAddress:
            break;
        }
        // A connection that closed once the reply was in ends the row, unless nothing was left to do.
        if (o.disconnected && !lastAction) {
            endRow(row, Status::Disconnected, monitor::texts::kBatchDisconnected);
            return;
        }
        // Answered on the retry: the first try's reply may be on its way still.
        if (p.retrying)
            p.owed = frame;
        advance();
        return;
    }

    if (o.answer) { // an exception
        const std::uint8_t code = o.answer->exceptionCode;
        if (action_ == Action::ChangeAddress && !o.disconnected) {
            p.changeException = o.answer;
            p.changeLabel = step_.label;
            advance(); // the read that follows tells whether the change took
            return;
        }
        r.exceptionCode = code;
        endRow(row, Status::Exception,
               why(monitor::texts::kException.arg(FormatHex(code), monitor::exceptionName(code))));
        return;
    }
    if (o.disconnected || o.sendFailed) {
        endRow(row, Status::Disconnected,
               why(o.message.isEmpty() ? monitor::texts::kBatchDisconnected : o.message));
        return;
    }
    if (!o.sentOk) {
        // A handler that sent nothing: its check refused (its message), or no slot had the sensor.
        if (!o.message.isEmpty())
            endRow(row, Status::Refused, why(o.message));
        else
            endRow(row, Status::Disconnected, why(monitor::texts::kBatchNotSent));
        return;
    }
    if (action_ == Action::ChangeAddress) {
        // Never sent twice: the change may have taken with only its echo lost.
        p.changeUnanswered = true;
        p.changeLabel = step_.label;
        advance();
        return;
    }
    if (!p.retrying) {
        p.retrying = true;
        return;
    }
    if (p.spoilt) {
        const bool crc = p.spoilt->kind == Feedback::Kind::CrcFailed;
        endRow(row, crc ? Status::CrcFailed : Status::Mismatch,
               why(crc ? monitor::texts::kBatchCrcFailed : monitor::texts::kBatchMismatch));
        return;
    }
    endRow(row, Status::NoReply, why(monitor::texts::kBatchNoReply.arg(protocol::kReplyWaitMs)));
}

void Batch::finishStep() {
    if (!inFlight_)
        return;
    inFlight_ = false;
    settle();
    if (cancelling_)
        cancel();
    else
        finishIfDone();
}

void Batch::endRow(int row, Status status, const QString& result) {
    Row& r = rows_[static_cast<std::size_t>(row)];
    r.status = status;
    r.result = result;
    r.wallMs = clock_.now().wallMs;
    emit rowChanged(row);
}

void Batch::finishIfDone() {
    if (!running_ || inFlight_)
        return;
    for (const Row& r : rows_)
        if (pending(r.status))
            return;
    running_ = false;
    endedMs_ = clock_.now().steadyMs;
    emit finished();
}

void Batch::cancel() {
    if (!running_)
        return;
    cancelling_ = true;
    if (inFlight_)
        return; // after the command in flight
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (pending(rows_[i].status))
            endRow(static_cast<int>(i), Status::Cancelled, monitor::texts::kBatchCancelled);
    finishIfDone();
}

Progress Batch::progress() const {
    Progress p;
    p.total = static_cast<int>(rows_.size());
    for (const Row& r : rows_)
        if (!pending(r.status))
            ++p.done;
    if (inFlight_) {
        p.peer = step_.peer;
        p.step = step_.label;
    }
    p.elapsedMs = (running_ ? clock_.now().steadyMs : endedMs_) - startedMs_;
    p.commands = commands_;
    return p;
}

std::vector<BoxRef> Batch::boxesTouched(Operation op) {
    // Every address reply writes txtSetID(0) and txtStationID.
    std::vector<BoxRef> boxes{{Box::StationID, 0}, {Box::SetID, 0}};
    switch (op) {
    case Operation::Read:
        boxes.push_back({Box::FunID, 0});
        for (int s = 0; s < kCodeSlots; ++s)
            boxes.push_back({Box::SetValue, commands::kParameterSlots[static_cast<std::size_t>(s)].box});
        break;
    case Operation::WriteParameter:
        boxes.push_back({Box::FunID, 0});
        for (int s = 0; s < kVisibleSlots; ++s)
            boxes.push_back({Box::SetValue, commands::kParameterSlots[static_cast<std::size_t>(s)].box});
        break;
    case Operation::AssignAddresses:
        boxes.push_back({Box::SetID, 1});
        break;
    case Operation::QueryOnce:
        boxes.insert(
            boxes.end(),
            {{Box::FunID, 0}, {Box::StartID, 0}, {Box::DataLength, 0}, {Box::Value, 0}, {Box::Value, 1}});
        break;
    }
    return boxes;
}

QStringList csvHeader() {
    QStringList h{monitor::texts::kColumnSensor, monitor::texts::kColumnAddressBefore,
                  monitor::texts::kColumnAddressAfter};
    for (int s = 0; s < kCodeSlots; ++s)
        h << monitor::texts::kSlotNames[s];
    h << monitor::texts::kColumnTemperature << monitor::texts::kColumnHumidity << monitor::texts::kColumnFault
      << monitor::texts::kColumnResult << monitor::texts::kColumnTime;
    return h;
}

QStringList csvFields(const Row& row) {
    QStringList f{row.peer, optionalNumber(row.addressBefore), optionalNumber(row.addressAfter)};
    for (const auto& v : row.parameters)
        f << (v ? QString::number(*v) : QString());
    const bool queried = row.temperature || row.humidity || row.fault;
    f << (row.temperature ? response::formatReading(*row.temperature) : QString())
      << (row.humidity ? response::formatReading(*row.humidity) : QString())
      << (queried ? (row.fault ? QStringLiteral("1") : QStringLiteral("0")) : QString()) << row.result
      << (row.wallMs ? monitor::isoLocalTime(row.wallMs) : QString());
    return f;
}

QString writeCsv(QIODevice& out, const std::vector<Row>& rows) {
    QString text = monitor::csvRecord(csvHeader());
    for (const Row& r : rows)
        text += monitor::csvRecord(csvFields(r));
    const QByteArray bytes = monitor::utf8Bom() + text.toUtf8();
    bool ok = out.isWritable() && out.write(bytes) == bytes.size();
    if (auto* file = qobject_cast<QFileDevice*>(&out); ok && file)
        ok = file->flush();
    return ok ? QString() : monitor::texts::kExportFailed.arg(out.errorString());
}

} // namespace rv::batch
