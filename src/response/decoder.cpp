#include "response/decoder.h"

#include "commands/numbers.h"
#include "protocol/command_kind.h"
#include "protocol/lengths.h"
#include "protocol/registers.h"
#include "response/text.h"

#include <limits>

namespace rv::response {

namespace {

// The designed rules, each where it applies:
// - Too short: a reply of fewer than six bytes writes nothing.
// - Every word behind the count byte: a data-query reply's values are all the words behind its count
//   byte up to the CRC, whatever the count says (protocol::wordsBehindCount).
// - The start box: the first value goes to the box of the start index that txtStartID gives
//   (startIndex); only boxes 0 and 1 exist.
// - The skipped third value: the value for box 2 is passed over, even a fault.
// - The response counter reads its own caption back: one response is counted per reply as the caption
//   plus one, so a caption that is no number stays as it is.
// - Fixed positions: a parameter's value and the reported address are read at the designed byte
//   positions of the frame, the CRC's bytes included when the reply is that short.
constexpr std::size_t kMinimumReply = 6;
constexpr int kSkippedBox = 2;
constexpr std::size_t kValueAt = protocol::kCountedDataAt; // the first byte behind the count

using T = Write::Target;

Write text(T target, int index, const QString& t) {
    return Write{target, index, t, 0};
}

void formatQuery(const protocol::Reply& r, const DecoderState& state, std::vector<Write>& out) {
    std::int32_t faults = state.FaultCount;
    QString caption = state.errCounterCaption;
    std::int64_t b = startIndex(state.startText);
    for (const std::uint16_t value : protocol::wordsBehindCount(r)) {
        const std::int64_t at = b++;
        if (at == kSkippedBox)
            continue;
        const bool exists = at >= 0 && at < kValueBoxes;
        const int box = static_cast<int>(exists ? at : 0);
        if (value == protocol::kFaultValue) {
            // A fault is counted whether its box exists or not. At the 32-bit limit the count stays.
            if (faults < std::numeric_limits<std::int32_t>::max()) {
                ++faults;
                out.push_back(Write{T::FaultCount, 0, {}, faults});
            }
            caption = QString::number(faults);
            out.push_back(text(T::ErrCounter, 0, caption));
            if (exists)
                out.push_back(text(T::ValueText, box, QStringLiteral("0")));
        } else if (exists) {
            out.push_back(text(T::ValueText, box, formatReading(protocol::signedReading(value))));
        }
        if (exists)
            out.push_back(Write{T::ValueBlack, box, {}, 0});
    }
    // The response counter, after any fault handling: its own caption read back, plus one.
    if (const auto current = numbers::floorOf(caption);
        current && *current < std::numeric_limits<std::int64_t>::max())
        out.push_back(text(T::ErrCounter, 0, QString::number(*current + 1)));
}

void formatParameter(const protocol::Reply& r, const DecoderState& state, std::vector<Write>& out) {
    const std::vector<std::uint8_t>& c = r.frame;
    const std::size_t n = c.size();
    const int slot = state.ReadIndex;
    if (slot < 0 || slot >= protocol::kSlotCount)
        return;
    // The slot's width decides which bytes hold the value.
    const protocol::ParameterSlot& row = protocol::kParameterSlots[static_cast<std::size_t>(slot)];
    switch (row.width) {
    case protocol::ValueWidth::Bits16:
        out.push_back(text(T::SetValueText, row.box, QString::number(c[kValueAt] * 256u + c[kValueAt + 1])));
        break;
    case protocol::ValueWidth::Bits24:
        // A six-byte reply has no byte 6: the box keeps its text rather than show a made-up value.
        if (n >= kMinimumReply + 1)
            out.push_back(
                text(T::SetValueText, row.box,
                     QString::number(c[kValueAt + 1] * 65536u + c[kValueAt + 2] * 256u + c[kValueAt + 3])));
        break;
    case protocol::ValueWidth::Key: {
        const std::span<const std::uint8_t> key(c.data() + kValueAt, n - protocol::kCountedOverhead);
        out.push_back(text(T::SetValueText, row.box, byteText(key)));
        out.push_back(text(T::WordsCaption, 0, QString::number(key.size())));
        break;
    }
    }
}

} // namespace

std::int64_t startIndex(const QString& startText) {
    const auto s = numbers::floorOf(startText);
    if (!s || *s == 0)
        return 0;
    std::int64_t index = 0;
    if (__builtin_sub_overflow(*s, 1, &index) || __builtin_mul_overflow(index, 2, &index))
        return 0;
    return index > 23 ? 0 : index;
}

QString formatReading(std::int32_t hundredths) {
    const std::int64_t v = hundredths;
    const std::int64_t a = v < 0 ? -v : v;
    return QStringLiteral("%1%2.%3")
        .arg(v < 0 ? QStringLiteral("-") : QString())
        .arg(a / 100)
        .arg(a % 100, 2, 10, QLatin1Char('0'));
}

std::vector<Write> format(const protocol::Reply& reply, const DecoderState& state) {
    std::vector<Write> out;
    if (reply.frame.size() < kMinimumReply)
        return out;
    switch (state.CmdKind) {
    case protocol::kDataQuery:
        formatQuery(reply, state, out);
        break;
    case protocol::kParameterRead:
        formatParameter(reply, state, out);
        break;
    case protocol::kAddressCommand: {
        const QString address = QString::number(reply.frame[kValueAt]);
        out.push_back(text(T::SetID0Text, 0, address));
        out.push_back(text(T::StationIDText, 0, address));
        break;
    }
    default:
        break;
    }
    return out;
}

} // namespace rv::response
