#include "batch/steps.h"

#include "commands/address.h"
#include "commands/parameters.h"
#include "commands/query.h"
#include "monitor/texts.h"
#include "protocol/codes.h"
#include "protocol/frame.h"
#include "protocol/matcher.h"
#include "protocol/registers.h"
#include "protocol/reply.h"

#include <algorithm>

namespace rv::batch {

namespace {

// The boxes as the steps type them: the read function and the measurement registers from the first,
// as the window opens with them.
const QString kReadFunction = QString::number(protocol::code(protocol::Function::ReadHoldingRegisters));
const QString kQueryStart = QString::number(protocol::kTemperatureRegister);
const QString kQueryLength = QString::number(protocol::kDataRegisters);

QByteArray bytesOf(const std::optional<Frame>& f) {
    return f ? toByteArray(*f) : QByteArray();
}

QString slotName(int slot) {
    return slot >= 0 && slot < commands::kSlotCount ? monitor::texts::kSlotNames[slot] : QString();
}

int valueBox(int slot) {
    return commands::kParameterSlots[static_cast<std::size_t>(slot)].box;
}

} // namespace

std::vector<BoxRef> boxesTouched(Operation op) {
    // Every address reply writes txtSetID(0) and txtStationID.
    std::vector<BoxRef> boxes{{Box::StationID, 0}, {Box::SetID, 0}};
    switch (op) {
    case Operation::Read:
        boxes.push_back({Box::FunID, 0});
        for (int s = 0; s < kCodeSlots; ++s)
            boxes.push_back({Box::SetValue, valueBox(s)});
        break;
    case Operation::WriteParameter:
        boxes.push_back({Box::FunID, 0});
        for (int s = 0; s < kVisibleSlots; ++s)
            boxes.push_back({Box::SetValue, valueBox(s)});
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

Script scriptOf(const Plan& plan, std::uint32_t writeValue) {
    Script s{plan, {{Action::AddressBefore, -1}}, writeValue};
    switch (plan.operation) {
    case Operation::Read:
        for (int slot = 0; slot < kCodeSlots; ++slot)
            s.steps.push_back({Action::ReadParameter, slot});
        break;
    case Operation::WriteParameter:
        s.steps.insert(s.steps.end(), {{Action::Write, plan.slot}, {Action::VerifyValue, plan.slot}});
        break;
    case Operation::AssignAddresses:
        s.steps.insert(s.steps.end(), {{Action::ChangeAddress, -1}, {Action::VerifyAddress, -1}});
        break;
    case Operation::QueryOnce:
        s.steps.push_back({Action::Query, -1});
        break;
    }
    return s;
}

Step stepOf(const Script& script, std::size_t at, const QString& station, int target) {
    const PlannedStep p = script.steps[at];
    const int slot = p.slot;
    Step s;
    switch (p.action) {
    case Action::AddressBefore:
    case Action::VerifyAddress:
        s.handler = Handler::AddressRead;
        s.frame = toByteArray(commands::buildAddressRead());
        break;
    case Action::ReadParameter:
    case Action::VerifyValue:
        s.handler = Handler::ParameterRead;
        s.index = slot;
        s.boxes = {{{Box::StationID, 0}, station}, {{Box::FunID, 0}, kReadFunction}};
        s.frame = toByteArray(commands::buildParameterRead(slot, station, kReadFunction));
        break;
    case Action::Write:
        s.handler = Handler::ParameterWrite;
        s.index = slot;
        s.boxes = {{{Box::StationID, 0}, station}, {{Box::SetValue, valueBox(slot)}, script.plan.value}};
        s.frame = bytesOf(commands::buildParameterWrite(slot, station, script.plan.value).frame);
        s.value = script.writeValue;
        break;
    case Action::ChangeAddress: {
        const QString to = QString::number(target);
        s.handler = Handler::AddressChange;
        s.boxes = {{{Box::SetID, 0}, station}, {{Box::SetID, 1}, to}};
        s.frame = bytesOf(commands::buildAddressChange(station, to).frame);
        s.target = target;
        break;
    }
    case Action::Query:
        s.handler = Handler::DataQuery;
        s.boxes = {{{Box::StationID, 0}, station},
                   {{Box::FunID, 0}, kReadFunction},
                   {{Box::StartID, 0}, kQueryStart},
                   {{Box::DataLength, 0}, kQueryLength}};
        s.frame = bytesOf(commands::buildQuery({station, kReadFunction, kQueryStart, kQueryLength}).frame);
        break;
    }
    s.action = p.action;
    s.station = station;
    s.label = labelOf(s);
    return s;
}

QString labelOf(const Step& s, Wording w) {
    switch (s.action) {
    case Action::AddressBefore:
    case Action::VerifyAddress:
        return worded(monitor::texts::kAddressRead, w);
    case Action::ReadParameter:
    case Action::VerifyValue:
        return worded(monitor::texts::kParameterRead, w).arg(worded(slotName(s.index), w));
    case Action::Write:
        return worded(monitor::texts::kParameterWrite, w).arg(worded(slotName(s.index), w)).arg(s.value);
    case Action::ChangeAddress:
        return worded(monitor::texts::kAddressChange, w).arg(s.station, QString::number(s.target));
    case Action::Query:
        return worded(monitor::texts::kDataQueryShort, w);
    }
    return {};
}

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

bool answers(const QByteArray& request, const QByteArray& reply) {
    const auto b = asBytes(reply);
    const auto r = protocol::parseReply(b);
    const protocol::Request q = protocol::describe(asBytes(request));
    if (!r || !protocol::fits(q, *r) || !protocol::addressFits(q, *r))
        return false;
    if (r->shape != protocol::Shape::WriteEcho)
        return true;
    // A write's answer is its echo: the register and value it wrote, between address and CRC.
    const auto sent = asBytes(request);
    return std::equal(b.begin() + 1, b.end() - 2, sent.begin() + 1);
}

} // namespace rv::batch
