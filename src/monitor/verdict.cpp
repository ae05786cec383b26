#include "monitor/verdict.h"

#include "commands/frame.h"
#include "commands/parameters.h"
#include "monitor/texts.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace rv::monitor {

namespace {

constexpr std::uint8_t kWriteFunction = 0x06;
constexpr std::uint8_t kParameterRegisterHigh = 0x0A;
constexpr std::uint8_t kAddressRegisterHigh = 0x0B;
constexpr std::array<std::uint8_t, 6> kAddressRead{0xFA, 0x25, 0x02, 0x00, 0x00, 0x01};
constexpr std::uint8_t kExceptionBit = 0x80;

int readSlotOf(std::uint8_t reg, std::uint8_t count) {
    for (int s = 0; s < commands::kSlotCount; ++s)
        if (commands::kParameterSlots[s].readRegister == reg &&
            commands::kParameterSlots[s].readCount == count)
            return s;
    return -1;
}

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

bool crcIntact(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4)
        return false;
    const std::uint16_t expected = crc16(bytes.first(bytes.size() - 2));
    return bytes[bytes.size() - 2] == (expected & 0xFF) && bytes[bytes.size() - 1] == (expected >> 8);
}

SentCommand describeSent(std::span<const std::uint8_t> b, int cmdKind) {
    SentCommand c;
    const std::size_t n = b.size();
    if (n >= 1)
        c.address = b[0];
    if (n >= 2)
        c.function = b[1];
    if (!crcIntact(b))
        return c;

    if (n == 8 && std::equal(kAddressRead.begin(), kAddressRead.end(), b.begin())) {
        c.kind = Command::AddressRead;
    } else if (n == 8 && b[2] == 0 && b[4] == 0) {
        const int slot = readSlotOf(b[3], b[5]);
        if (slot >= 0 && cmdKind != 1) {
            c.kind = Command::ParameterRead;
            c.slot = static_cast<std::int8_t>(slot);
        } else {
            c.kind = Command::DataQuery;
            c.start = b[3];
            c.count = b[5];
        }
    } else if (b[1] == kWriteFunction && b[2] == kParameterRegisterHigh) {
        if (n == 8 && b[3] >= 0x02 && b[3] <= 0x05) {
            c.kind = Command::ParameterWrite;
            c.slot = static_cast<std::int8_t>(b[3] - 0x02);
            c.value = std::uint32_t(b[4]) << 8 | b[5];
        } else if (n == 10 && b[4] == 0 && (b[3] == 0x06 || b[3] == 0x08 || b[3] == 0x0A)) {
            c.kind = Command::ParameterWrite;
            c.slot = static_cast<std::int8_t>((b[3] + 2) / 2);
            c.value = std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 8 | b[7];
        } else if (n == 10 && commands::isKeyStepIndex(b[3])) {
            c.kind = Command::KeyStep;
            c.keyStep = static_cast<std::int8_t>((b[3] - commands::keyStepIndex(0)) / 2);
            c.value = std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 8 | b[7];
        }
    } else if (n == 8 && b[1] == kWriteFunction && b[2] == kAddressRegisterHigh && b[3] == 0 && b[4] == 0) {
        c.kind = Command::AddressChange;
        c.newAddress = b[5];
    }
    return c;
}

ReceivedVerdict judgeReceived(std::span<const std::uint8_t> b, const Reception& how,
                              const std::optional<Answer>& answer) {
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
        v.crcExpected = crc16(b.first(n - 2));
        v.crcFound = static_cast<std::uint16_t>(b[n - 2] | b[n - 1] << 8);
        v.crc = v.crcExpected == v.crcFound ? CrcState::Good : CrcState::Bad;
    }
    v.answer = answer;
    v.unsolicited = !answer.has_value();
    if (answer)
        v.late = answer->latencyMs >= answer->waitMs;
    // What a frame says is only believed when it is intact.
    if (!v.intact())
        return v;
    if (v.function & kExceptionBit) {
        v.exception = true;
        v.exceptionCode = b[2];
    }
    if (answer) {
        const SentCommand& c = answer->command;
        // The sensor answers a change at its old address or already at its new one.
        const bool match =
            v.address == c.address || (c.kind == Command::AddressChange && v.address == c.newAddress);
        v.addressMatch = match ? AddressMatch::Match : AddressMatch::Mismatch;
        v.functionMismatch = (v.function & ~kExceptionBit) != c.function;
    }
    return v;
}

QString commandShortText(Command kind) {
    switch (kind) {
    case Command::DataQuery:
        return texts::kDataQueryShort;
    case Command::ParameterRead:
        return texts::kParameterReadShort;
    case Command::ParameterWrite:
        return texts::kParameterWriteShort;
    case Command::KeyStep:
        return texts::kKeyStepShort;
    case Command::AddressRead:
        return texts::kAddressReadShort;
    case Command::AddressChange:
        return texts::kAddressChangeShort;
    case Command::Unknown:
        break;
    }
    return texts::kUnknownShort;
}

QString commandText(const SentCommand& c) {
    const auto slotName = [&] {
        return c.slot >= 0 && c.slot < commands::kSlotCount ? texts::kSlotNames[c.slot] : QString();
    };
    switch (c.kind) {
    case Command::DataQuery:
        return texts::kDataQuery.arg(c.address).arg(c.start).arg(c.count);
    case Command::ParameterRead:
        return texts::kParameterRead.arg(slotName());
    case Command::ParameterWrite:
        return texts::kParameterWrite.arg(slotName()).arg(c.value);
    case Command::KeyStep:
        return texts::kKeyStep.arg(c.keyStep + 1).arg(commands::kKeySteps);
    case Command::AddressRead:
        return texts::kAddressRead;
    case Command::AddressChange:
        return texts::kAddressChange.arg(c.address).arg(c.newAddress);
    case Command::Unknown:
        break;
    }
    return texts::kUnknownCommand;
}

QString functionName(std::uint8_t f) {
    if (f >= 1 && f <= 6)
        return texts::kFunctionNames[f];
    if (f == 0x0F)
        return texts::kWriteMultipleCoils;
    if (f == 0x10)
        return texts::kWriteMultipleRegisters;
    if (f == kAddressRead[1])
        return texts::kReadAddressFunction;
    return {};
}

QString standardFunctionName(std::uint8_t f) {
    if (f >= 1 && f <= 6)
        return texts::kStandardFunctionNames[f];
    if (f == 0x0F)
        return texts::kStandardWriteMultipleCoils;
    if (f == 0x10)
        return texts::kStandardWriteMultipleRegisters;
    if (f == kAddressRead[1])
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
        parts << texts::kAddressMismatch.arg(v.answer->command.address).arg(v.address);
    else if (standard && v.addressMatch == AddressMatch::Match)
        parts << texts::kAddressMatch;
    if (v.functionMismatch)
        parts << texts::kFunctionMismatch.arg(hexByte(v.answer->command.function));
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
    if (v.ended != response::HoldEnd::None)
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
