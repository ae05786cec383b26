#include "response/decoder.h"

#include "commands/numbers.h"
#include "commands/parameters.h"
#include "protocol/command_kind.h"
#include "response/text.h"

#include <limits>

namespace rv::response {

namespace {

constexpr std::size_t kMinimumChunk = 6;
constexpr std::uint16_t kFaultValue = 65535;
constexpr std::int32_t kNegativeAbove = 20000;

using T = Write::Target;

Write text(T target, int index, const QString& t) {
    return Write{target, index, t, 0};
}

void decodeQuery(std::span<const std::uint8_t> c, const DecoderState& state, std::vector<Write>& out) {
    const std::size_t n = c.size();
    std::int32_t faults = state.FaultCount;
    QString caption = state.errCounterCaption;
    std::int64_t b = startIndex(state.startText);
    // Every pair that ends at position n - 3 or earlier; a lone byte before the CRC is ignored.
    const std::size_t values = (n - 5) / 2;
    for (std::size_t k = 0; k < values; ++k, ++b) {
        if (b == 2)
            continue;
        const std::uint16_t value = static_cast<std::uint16_t>(c[3 + 2 * k] << 8 | c[4 + 2 * k]);
        const bool exists = b >= 0 && b < kValueBoxes;
        const int box = static_cast<int>(exists ? b : 0);
        if (value == kFaultValue) {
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
            const std::int32_t x = value > kNegativeAbove ? std::int32_t(value) - 65536 : std::int32_t(value);
            out.push_back(text(T::ValueText, box, formatReading(x)));
        }
        if (exists)
            out.push_back(Write{T::ValueBlack, box, {}, 0});
    }
    // One response counted per reply, after any fault handling; a caption that is no number stays.
    if (const auto current = numbers::floorOf(caption);
        current && *current < std::numeric_limits<std::int64_t>::max())
        out.push_back(text(T::ErrCounter, 0, QString::number(*current + 1)));
}

void decodeParameter(std::span<const std::uint8_t> c, const DecoderState& state, std::vector<Write>& out) {
    const std::size_t n = c.size();
    const int slot = state.ReadIndex;
    if (slot < 0 || slot >= commands::kSlotCount)
        return;
    // The slot's width in the parameter frame decides which bytes hold the value.
    const commands::ParameterSlot& row = commands::kParameterSlots[static_cast<std::size_t>(slot)];
    switch (row.width) {
    case commands::ValueWidth::Bits16:
        out.push_back(text(T::SetValueText, row.box, QString::number(c[3] * 256u + c[4])));
        break;
    case commands::ValueWidth::Bits24:
        // A six-byte reply has no byte 6: the box keeps its text rather than show a made-up value.
        if (n >= 7)
            out.push_back(
                text(T::SetValueText, row.box, QString::number(c[4] * 65536u + c[5] * 256u + c[6])));
        break;
    case commands::ValueWidth::Key: {
        const std::span<const std::uint8_t> key = c.subspan(3, n - 5);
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

std::vector<Write> decode(std::span<const std::uint8_t> chunk, const DecoderState& state) {
    std::vector<Write> out;
    if (chunk.size() < kMinimumChunk)
        return out;
    switch (state.CmdKind) {
    case protocol::kDataQuery:
        decodeQuery(chunk, state, out);
        break;
    case protocol::kParameterRead:
        decodeParameter(chunk, state, out);
        break;
    case protocol::kAddressCommand:
        out.push_back(text(T::SetID0Text, 0, QString::number(chunk[3])));
        out.push_back(text(T::StationIDText, 0, QString::number(chunk[3])));
        break;
    default:
        break;
    }
    return out;
}

} // namespace rv::response
