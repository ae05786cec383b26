/*
 * Judges received bytes against the request they belong to and puts the result into words.
 * Reception::framed carries over what the framing already found, judgeReceived combines that with
 * the raw bytes and the matching request into a ReceivedVerdict, and receivedParts turns the
 * verdict into phrases that receivedText and receivedTooltip join. The phrases depend on
 * judgeReceived having set the fields consistently, above all that a mismatch implies a stored
 * request. The naming functions for commands, function codes and exceptions keep no state and also
 * serve callers outside this path.
 */
#include "monitor/verdict.h"

#include "commands/parameters.h"
#include "monitor/texts.h"
#include "protocol/frame.h"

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
    // For 0x1234 the byte 0x34 is written first, then 0x12.
    return hexByte(static_cast<std::uint8_t>(crc & 0xFF)) + QLatin1Char(' ') +
           hexByte(static_cast<std::uint8_t>(crc >> 8));
}

QString functionPart(std::uint8_t function, Wording w) {
    // A code without a name yields an empty string, and then only the hex value is shown, with no
    // trailing space.
    const QString name = functionName(function, w);
    return worded(texts::kFunction, w)
        .arg(hexByte(function) + (name.isEmpty() ? QString() : QLatin1Char(' ') + name));
}

QString answerPart(const Answer& a, Wording w) {
    return worded(texts::kAnswers, w)
        .arg(a.request)
        .arg(commandShortText(a.command.kind, w))
        .arg(a.latencyMs);
}

} // namespace

Reception Reception::framed(const protocol::Framed& f) {
    Reception how;
    how.pieces = f.pieces;
    how.incomplete = f.verdict == protocol::FrameVerdict::Incomplete;
    how.ended = f.ended;
    // For other framing verdicts crcExpected stays unset, which makes judgeReceived compute the
    // CRC itself.
    if (f.verdict == protocol::FrameVerdict::Intact || f.verdict == protocol::FrameVerdict::CrcFailed)
        how.crcExpected = f.expectedCrc;
    // Only the address of the reply is taken, so the reply must outlive the Reception.
    how.reply = f.reply ? &*f.reply : nullptr;
    return how;
}

// Fills the verdict in stages and returns early once the remaining stages would have no meaning,
// so fields not reached keep their defaults. The result of matching (answer, against, unsolicited,
// late) is recorded even for a damaged frame; the exception and the comparison with the request
// are not.
ReceivedVerdict judgeReceived(std::span<const std::uint8_t> b, const Reception& how,
                              const std::optional<Answer>& answer, const std::optional<Answer>& against) {
    ReceivedVerdict v;
    v.pieces = how.pieces;
    v.incomplete = how.incomplete;
    v.ended = how.ended;
    // Text has no address, function or CRC, and is not reported as unsolicited either, because
    // this returns before those fields are set.
    if (how.textMode) {
        v.textMode = true;
        return v;
    }
    const std::size_t n = b.size();
    if (n >= 1)
        v.address = b[0];
    if (n >= 2)
        v.function = b[1];
    // Address, function and two CRC bytes make four, so anything shorter has no CRC to check. The
    // CRC comes low byte first: a frame ending in 34 12 gives 0x1234, compared with the CRC of
    // everything before those two bytes.
    if (n >= 4) {
        // The framing's own check where it made one, so a frame's CRC is computed once.
        v.crcFound = static_cast<std::uint16_t>(b[n - 2] | b[n - 1] << 8);
        v.crcExpected = how.crcExpected ? *how.crcExpected : crc16(b.first(n - 2));
        v.crc = v.crcExpected == v.crcFound ? CrcState::Good : CrcState::Bad;
    }
    v.answer = answer;
    // A real answer takes precedence, so at most one of answer and against is set. The bytes count
    // as unsolicited only when neither is there.
    v.against = answer ? std::nullopt : against;
    v.unsolicited = !answer && !v.against;
    // Reaching the limit already counts as late: with a wait of 1000 ms, a latency of 1000 is late
    // and 999 is not.
    if (answer)
        v.late = answer->latencyMs >= answer->waitMs;
    // What a frame says is only believed when it is intact.
    if (!v.intact())
        return v;
    if (v.function & kExceptionBit) {
        v.exception = true;
        v.exceptionCode = b[2];
    }
    // Without a request to compare with, addressMatch and functionMismatch stay at their defaults.
    if (const auto& judged = answer ? answer : v.against) {
        const protocol::Request& c = judged->command;
        // The sensor answers a change at its old address or already at its new one.
        const bool match =
            v.address == c.address || (c.kind == protocol::Kind::AddressChange && v.address == c.newAddress);
        v.addressMatch = match ? AddressMatch::Match : AddressMatch::Mismatch;
        // The exception bit is masked out because a Modbus exception reply repeats the request's
        // function code with that bit set: 0x83 is a fitting reply to 0x03.
        v.functionMismatch = (v.function & ~kExceptionBit) != c.function;
    }
    return v;
}

QString commandShortText(protocol::Kind kind, Wording w) {
    switch (kind) {
    case protocol::Kind::DataQuery:
        return worded(texts::kDataQueryShort, w);
    case protocol::Kind::ParameterRead:
        return worded(texts::kParameterReadShort, w);
    case protocol::Kind::ParameterWrite:
        return worded(texts::kParameterWriteShort, w);
    case protocol::Kind::KeyStep:
        return worded(texts::kKeyStepShort, w);
    case protocol::Kind::AddressRead:
        return worded(texts::kAddressReadShort, w);
    case protocol::Kind::AddressChange:
        return worded(texts::kAddressChangeShort, w);
    case protocol::Kind::Unknown:
        break;
    }
    return worded(texts::kUnknownShort, w);
}

QString commandText(const protocol::Request& c, Wording w) {
    // The slot is checked before it indexes the name table; one out of range leaves its place in
    // the text empty.
    const auto slotName = [&] {
        return c.slot >= 0 && c.slot < commands::kSlotCount ? worded(texts::kSlotNames[c.slot], w)
                                                            : QString();
    };
    switch (c.kind) {
    case protocol::Kind::DataQuery:
        return worded(texts::kDataQuery, w).arg(c.address).arg(c.start).arg(c.count);
    case protocol::Kind::ParameterRead:
        return worded(texts::kParameterRead, w).arg(slotName());
    case protocol::Kind::ParameterWrite:
        return worded(texts::kParameterWrite, w).arg(slotName()).arg(c.value);
    case protocol::Kind::KeyStep:
        // keyStep counts from 0 but is shown from 1, so the first step reads as 1 of kKeySteps.
        return worded(texts::kKeyStep, w).arg(c.keyStep + 1).arg(commands::kKeySteps);
    case protocol::Kind::AddressRead:
        return worded(texts::kAddressRead, w);
    case protocol::Kind::AddressChange:
        return worded(texts::kAddressChange, w).arg(c.address).arg(c.newAddress);
    case protocol::Kind::Unknown:
        break;
    }
    return worded(texts::kUnknownCommand, w);
}

QString functionName(std::uint8_t f, Wording w) {
    // The table is indexed by the function code itself, not by its distance from ReadCoils, so its
    // entries must stay at the positions of their codes. An empty result means the code has no
    // name, which functionPart and receivedParts both check for.
    if (f >= code(Function::ReadCoils) && f <= code(Function::WriteSingleRegister))
        return worded(texts::kFunctionNames[f], w);
    if (f == code(Function::WriteMultipleCoils))
        return worded(texts::kWriteMultipleCoils, w);
    if (f == code(Function::WriteMultipleRegisters))
        return worded(texts::kWriteMultipleRegisters, w);
    if (f == kReadAddressFunction)
        return worded(texts::kReadAddressFunction, w);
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

QString exceptionName(std::uint8_t code, Wording w) {
    // The table may have gaps: an empty entry is treated like a code past its end and gives the
    // unknown text.
    if (code < std::size(texts::kExceptionNames) && !texts::kExceptionNames[code].isEmpty())
        return worded(texts::kExceptionNames[code], w);
    return worded(texts::kUnknownException, w);
}

QString standardExceptionName(std::uint8_t code) {
    if (code < std::size(texts::kStandardExceptionNames) && !texts::kStandardExceptionNames[code].isEmpty())
        return texts::kStandardExceptionNames[code];
    return texts::kStandardUnknownException;
}

namespace {

// The pieces of a received verdict; `standard` adds the standard Modbus names and the address match.
QStringList receivedParts(const ReceivedVerdict& v, bool standard, Wording w) {
    // The order of the appends below is the order the reader sees.
    QStringList parts;
    if (v.textMode) {
        parts << worded(texts::kTextMode, w);
        return parts;
    }
    // The CRC of bytes whose rest never came says nothing.
    switch (v.incomplete ? CrcState::TooShort : v.crc) {
    case CrcState::Good:
        parts << worded(texts::kCrcGood, w);
        break;
    case CrcState::Bad:
        parts << worded(texts::kCrcBad, w).arg(crcText(v.crcExpected), crcText(v.crcFound));
        break;
    case CrcState::TooShort:
        // Incomplete bytes were sent to this case only to suppress the CRC phrase; they get their
        // own phrase further down.
        if (!v.incomplete)
            parts << worded(texts::kTooShort, w);
        break;
    }
    if (v.intact()) {
        const std::uint8_t plain = v.function & ~kExceptionBit;
        // For an exception the function is shown without its exception bit, so 0x83 appears as
        // 0x03 and the exception phrase follows.
        QString function = functionPart(v.exception ? plain : v.function, w);
        if (standard && !standardFunctionName(plain).isEmpty())
            function += texts::kStandardName.arg(standardFunctionName(plain));
        parts << function;
        if (v.exception) {
            QString e =
                worded(texts::kException, w).arg(hexByte(v.exceptionCode), exceptionName(v.exceptionCode, w));
            if (standard)
                e += texts::kStandardName.arg(standardExceptionName(v.exceptionCode));
            parts << e;
        }
    }
    // One of answer and against holds a value here, since judgeReceived sets a mismatch only after
    // comparing with one of them. The same holds for the function mismatch below. For an address
    // change, the address named as expected is the old one.
    if (v.addressMatch == AddressMatch::Mismatch)
        parts << worded(texts::kAddressMismatch, w)
                     .arg((v.answer ? v.answer : v.against)->command.address)
                     .arg(v.address);
    else if (standard && v.addressMatch == AddressMatch::Match)
        parts << worded(texts::kAddressMatch, w);
    if (v.functionMismatch)
        parts << worded(texts::kFunctionMismatch, w)
                     .arg(hexByte((v.answer ? v.answer : v.against)->command.function));
    if (v.answer)
        parts << answerPart(*v.answer, w);
    if (v.late)
        parts << worded(texts::kLate, w);
    if (v.unsolicited)
        parts << worded(texts::kUnsolicited, w);
    if (v.pieces > 1)
        parts << worded(texts::kJoined, w).arg(v.pieces);
    if (v.incomplete)
        parts << worded(texts::kIncomplete, w);
    // The enum value is the index into kHoldEnded, so the table must follow the order of HoldEnd.
    if (v.ended != protocol::HoldEnd::None)
        parts << worded(texts::kHoldEnded[static_cast<std::size_t>(v.ended)], w);
    return parts;
}

} // namespace

QString receivedText(const ReceivedVerdict& v, Wording w) {
    return receivedParts(v, false, w).join(worded(texts::kSeparator, w));
}

// Has the same phrases as receivedText, one to a line, plus the standard names and a confirmation
// when the address matches.
QString receivedTooltip(const ReceivedVerdict& v, Wording w) {
    return receivedParts(v, true, w).join(QLatin1Char('\n'));
}

} // namespace rv::monitor
