#include "monitor/verdict.h"

#include "commands/frame.h"
#include "commands/parameters.h"
#include "monitor/texts.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace rv::monitor {

namespace {

using protocol::code;
using protocol::Function;
using protocol::kExceptionBit;
constexpr std::uint8_t kReadAddressFunction = protocol::code(protocol::Function::ReadAddress);

QString hexByte(std::uint8_t b) {
    return FormatHex(b);
}

// A CRC as its two bytes in wire order (low first), as the bytes column shows them.
QString crcText(std::uint16_t crc) {
    return hexByte(static_cast<std::uint8_t>(crc & 0xFF)) + QLatin1Char(' ') +
           hexByte(static_cast<std::uint8_t>(crc >> 8));
}

QString functionPart(std::uint8_t function) {
    const QString name = functionName(function);
    return texts::kFunction.arg(hexByte(function) + (name.isEmpty() ? QString() : QLatin1Char(' ') + name));
}

QString answerPart(const Answer& a) {
    return texts::kAnswers.arg(a.request).arg(commandShortText(a.command.kind)).arg(a.latencyMs);
}

} // namespace

Reception Reception::framed(const protocol::Framed& f) {
    Reception how;
    how.pieces = f.pieces;
    how.incomplete = f.verdict == protocol::FrameVerdict::Incomplete;
    how.ended = f.ended;
    if (f.verdict == protocol::FrameVerdict::Intact || f.verdict == protocol::FrameVerdict::CrcFailed)
        how.crcExpected = f.expectedCrc;
    how.reply = f.reply ? &*f.reply : nullptr;
    return how;
}

ReceivedVerdict judgeReceived(std::span<const std::uint8_t> b, const Reception& how,
                              const std::optional<Answer>& answer, const std::optional<Answer>& against) {
    ReceivedVerdict v;
    v.pieces = how.pieces;
    v.incomplete = how.incomplete;
    v.ended = how.ended;
    if (how.textMode) {
        v.textMode = true;
        return v;
    }
    const std::size_t n = b.size();
    if (n >= 1)
        v.address = b[0];
    if (n >= 2)
        v.function = b[1];
    if (n >= 4) {
        // The framing's own check where it made one, so a frame's CRC is computed once.
        v.crcFound = static_cast<std::uint16_t>(b[n - 2] | b[n - 1] << 8);
        v.crcExpected = how.crcExpected ? *how.crcExpected : crc16(b.first(n - 2));
        v.crc = v.crcExpected == v.crcFound ? CrcState::Good : CrcState::Bad;
    }
    v.answer = answer;
    v.against = answer ? std::nullopt : against;
    v.unsolicited = !answer && !v.against;
    if (answer)
        v.late = answer->latencyMs >= answer->waitMs;
    // What a frame says is only believed when it is intact.
    if (!v.intact())
        return v;
    if (v.function & kExceptionBit) {
        v.exception = true;
        v.exceptionCode = b[2];
    }
    if (const auto& judged = answer ? answer : v.against) {
        const protocol::Request& c = judged->command;
        // The sensor answers a change at its old address or already at its new one.
        const bool match =
            v.address == c.address || (c.kind == protocol::Kind::AddressChange && v.address == c.newAddress);
        v.addressMatch = match ? AddressMatch::Match : AddressMatch::Mismatch;
        v.functionMismatch = (v.function & ~kExceptionBit) != c.function;
    }
    return v;
}

QString commandShortText(protocol::Kind kind) {
    switch (kind) {
    case protocol::Kind::DataQuery:
        return texts::kDataQueryShort;
    case protocol::Kind::ParameterRead:
        return texts::kParameterReadShort;
    case protocol::Kind::ParameterWrite:
        return texts::kParameterWriteShort;
    case protocol::Kind::KeyStep:
        return texts::kKeyStepShort;
    case protocol::Kind::AddressRead:
        return texts::kAddressReadShort;
    case protocol::Kind::AddressChange:
        return texts::kAddressChangeShort;
    case protocol::Kind::Unknown:
        break;
    }
    return texts::kUnknownShort;
}

QString commandText(const protocol::Request& c) {
    const auto slotName = [&] {
        return c.slot >= 0 && c.slot < commands::kSlotCount ? texts::kSlotNames[c.slot] : QString();
    };
    switch (c.kind) {
    case protocol::Kind::DataQuery:
        return texts::kDataQuery.arg(c.address).arg(c.start).arg(c.count);
    case protocol::Kind::ParameterRead:
        return texts::kParameterRead.arg(slotName());
    case protocol::Kind::ParameterWrite:
        return texts::kParameterWrite.arg(slotName()).arg(c.value);
    case protocol::Kind::KeyStep:
        return texts::kKeyStep.arg(c.keyStep + 1).arg(commands::kKeySteps);
    case protocol::Kind::AddressRead:
        return texts::kAddressRead;
    case protocol::Kind::AddressChange:
        return texts::kAddressChange.arg(c.address).arg(c.newAddress);
    case protocol::Kind::Unknown:
        break;
    }
    return texts::kUnknownCommand;
}

QString functionName(std::uint8_t f) {
    if (f >= code(Function::ReadCoils) && f <= code(Function::WriteSingleRegister))
        return texts::kFunctionNames[f];
    if (f == code(Function::WriteMultipleCoils))
        return texts::kWriteMultipleCoils;
    if (f == code(Function::WriteMultipleRegisters))
        return texts::kWriteMultipleRegisters;
    if (f == kReadAddressFunction)
        return texts::kReadAddressFunction;
    return {};
}

QString standardFunctionName(std::uint8_t f) {
    if (f >= code(Function::ReadCoils) && f <= code(Function::WriteSingleRegister))
        return texts::kStandardFunctionNames[f];
    if (f == code(Function::WriteMultipleCoils))
        return texts::kStandardWriteMultipleCoils;
    if (f == code(Function::WriteMultipleRegisters))
        return texts::kStandardWriteMultipleRegisters;
    if (f == kReadAddressFunction)
        return texts::kStandardReadAddressFunction;
    return {};
}

QString exceptionName(std::uint8_t code) {
    if (code < std::size(texts::kExceptionNames) && !texts::kExceptionNames[code].isEmpty())
        return texts::kExceptionNames[code];
    return texts::kUnknownException;
}

QString standardExceptionName(std::uint8_t code) {
    if (code < std::size(texts::kStandardExceptionNames) && !texts::kStandardExceptionNames[code].isEmpty())
        return texts::kStandardExceptionNames[code];
    return texts::kStandardUnknownException;
}

namespace {

// The pieces of a received verdict; `standard` adds the standard Modbus names and the address match.
QStringList receivedParts(const ReceivedVerdict& v, bool standard) {
    QStringList parts;
    if (v.textMode) {
        parts << texts::kTextMode;
        return parts;
    }
    // The CRC of bytes whose rest never came says nothing.
    switch (v.incomplete ? CrcState::TooShort : v.crc) {
    case CrcState::Good:
        parts << texts::kCrcGood;
        break;
    case CrcState::Bad:
        parts << texts::kCrcBad.arg(crcText(v.crcExpected), crcText(v.crcFound));
        break;
    case CrcState::TooShort:
        if (!v.incomplete)
            parts << texts::kTooShort;
        break;
    }
    if (v.intact()) {
        const std::uint8_t plain = v.function & ~kExceptionBit;
        QString function = functionPart(v.exception ? plain : v.function);
        if (standard && !standardFunctionName(plain).isEmpty())
            function += QStringLiteral(" (%1)").arg(standardFunctionName(plain));
        parts << function;
        if (v.exception) {
            QString e = texts::kException.arg(hexByte(v.exceptionCode), exceptionName(v.exceptionCode));
            if (standard)
                e += QStringLiteral(" (%1)").arg(standardExceptionName(v.exceptionCode));
            parts << e;
        }
    }
    if (v.addressMatch == AddressMatch::Mismatch)
        parts
            << texts::kAddressMismatch.arg((v.answer ? v.answer : v.against)->command.address).arg(v.address);
    else if (standard && v.addressMatch == AddressMatch::Match)
        parts << texts::kAddressMatch;
    if (v.functionMismatch)
        parts << texts::kFunctionMismatch.arg(hexByte((v.answer ? v.answer : v.against)->command.function));
    if (v.answer)
        parts << answerPart(*v.answer);
    if (v.late)
        parts << texts::kLate;
    if (v.unsolicited)
        parts << texts::kUnsolicited;
    if (v.pieces > 1)
        parts << texts::kJoined.arg(v.pieces);
    if (v.incomplete)
        parts << texts::kIncomplete;
    if (v.ended != protocol::HoldEnd::None)
        parts << texts::kHoldEnded[static_cast<std::size_t>(v.ended)];
    return parts;
}

} // namespace

QString receivedText(const ReceivedVerdict& v) {
    return receivedParts(v, false).join(texts::kSeparator);
}

QString receivedTooltip(const ReceivedVerdict& v) {
    return receivedParts(v, true).join(QLatin1Char('\n'));
}

} // namespace rv::monitor
