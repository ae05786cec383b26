// The formatter against the decoder it replaces, kept here as it was: the same writes, to the character,
// for every designed example and for random frames, with every kind, slot, start text and caption the
// window can hold.
#include "commands/numbers.h"
#include "commands/parameters.h"
#include "protocol/command_kind.h"
#include "protocol/frame.h"
#include "protocol/reply.h"
#include "response/decoder.h"
#include "response/text.h"

#include <QRandomGenerator>
#include <QtTest>
#include <limits>

using rv::response::byteText;
using rv::response::DecoderState;
using rv::response::formatReading;
using rv::response::kValueBoxes;
using rv::response::startIndex;
using rv::response::Write;

namespace previous {

namespace numbers = rv::numbers;
namespace protocol = rv::protocol;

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
    if (slot < 0 || slot >= rv::commands::kSlotCount)
        return;
    // The slot's width in the parameter frame decides which bytes hold the value.
    const rv::commands::ParameterSlot& row = rv::commands::kParameterSlots[static_cast<std::size_t>(slot)];
    switch (row.width) {
    case rv::commands::ValueWidth::Bits16:
        out.push_back(text(T::SetValueText, row.box, QString::number(c[3] * 256u + c[4])));
        break;
    case rv::commands::ValueWidth::Bits24:
        // A six-byte reply has no byte 6: the box keeps its text rather than show a made-up value.
        if (n >= 7)
            out.push_back(
                text(T::SetValueText, row.box, QString::number(c[4] * 65536u + c[5] * 256u + c[6])));
        break;
    case rv::commands::ValueWidth::Key: {
        const std::span<const std::uint8_t> key = c.subspan(3, n - 5);
        out.push_back(text(T::SetValueText, row.box, byteText(key)));
        out.push_back(text(T::WordsCaption, 0, QString::number(key.size())));
        break;
    }
    }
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

} // namespace previous

namespace {

// The designed examples' frames (each ends in its CRC) and the decoder's own table rows.
const char* const kExamples[] = {
    "000300000003041A",
    "000300020001241B",
    "010200000003380B",
    "01030000000305CB",
    "01030000001845C0",
    "01030002000125CA",
    "010300030001740A",
    "010300060002240A",
    "0103000C00108405",
    "0103000F000335C8",
    "0103044E204E211969",
    "010400000003B00B",
    "01060A02FFFF2A62",
    "01060A0403E8CB6D",
    "01060A0500021BD2",
    "01060A06000F423F2FDE",
    "01060A080000FFFF071C",
    "01060A0A000100002EAC",
    "01060B0000020A2F",
    "01060B0000F94BAC",
    "02030000000305F8",
    "02030105300F",
    "02030203E8FCFA",
    "020304000003E8C98D",
    "0203040001000098F3",
    "0203040929162E951B",
    "020304FDF3138805FA",
    "020304FFFF1388C441",
    "0203060929162E01234CD2",
    "02060B000003CBDC",
    "02830230F1",
    "FA060B0000055E66",
    "FA2501076165",
    "FA250200000199FE",
    "010304FFFE00000000",
    "01030209297777",
    "0103030929162E7777",
    "0103030929167777",
    "0203060929FFFF01237777",
    "020306FFFF13887777",
    "02030C0001FFFF0003000409291 62E7777",
    "0203020929 7777",
    "020302FFFF7777",
    "AA5504006400321234",
    "020301ABCD77",
    "02030400FFFFFF7777",
    "02030300010277",
    "020303000102",
    "020301417777",
    "FA2502FF007777",
    "012501007777",
    "0203",
};

const QString kStarts[] = {QStringLiteral("0"),     QStringLiteral("1"),
                           QStringLiteral("2"),     QStringLiteral("12"),
                           QStringLiteral("13"),    QStringLiteral("-1"),
                           QStringLiteral("x"),     QStringLiteral("2.9"),
                           QStringLiteral("1e300"), QStringLiteral("-4611686018427387904")};
const QString kCaptions[] = {QStringLiteral("0"), QStringLiteral("41"), QStringLiteral("?"),
                             QStringLiteral("65535"), QStringLiteral("9223372036854775807")};
const std::int16_t kKinds[] = {0, 1, 2, 3, 4, 5, 6, -1, 32767};
const std::int32_t kFaults[] = {0, 5, std::numeric_limits<std::int32_t>::max()};

// Every state the two are held to, for one chunk; the first difference is reported.
QString firstDifference(const QByteArray& chunk) {
    const std::span<const std::uint8_t> bytes = rv::asBytes(chunk);
    const auto reply = rv::protocol::parseReply(bytes);
    for (const std::int16_t kind : kKinds)
        for (std::int16_t slot = -1; slot <= 8; ++slot) {
            if (kind != rv::protocol::kParameterRead && slot != 0)
                continue;
            for (const QString& start : kStarts)
                for (const QString& caption : kCaptions)
                    for (const std::int32_t faults : kFaults) {
                        const DecoderState state{kind, slot, start, faults, caption};
                        const std::vector<Write> before = previous::decode(bytes, state);
                        const std::vector<Write> after =
                            reply ? rv::response::format(*reply, state) : std::vector<Write>{};
                        if (before != after)
                            return QStringLiteral("%1 kind %2 slot %3 start %4 caption %5 faults %6")
                                .arg(QString::fromLatin1(chunk.toHex()))
                                .arg(kind)
                                .arg(slot)
                                .arg(start, caption)
                                .arg(faults);
                        if (kind != rv::protocol::kParameterRead)
                            break; // the slot, start and caption matter to their kinds only
                    }
        }
    return {};
}

} // namespace

class TstFormatter : public QObject {
    Q_OBJECT
private slots:
    void designedExamples() {
        for (const char* hex : kExamples) {
            const QByteArray chunk = QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
            const QString difference = firstDifference(chunk);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }

    // Random frames of every length up to a long key read, their function mostly one the window reads,
    // their count byte mostly true, with fault values and signed readings among the words.
    void randomFrames() {
        QRandomGenerator rng(4836);
        for (int i = 0; i < 3000; ++i) {
            const int n = int(rng.bounded(0, 48));
            QByteArray chunk(n, Qt::Uninitialized);
            for (char& c : chunk)
                c = char(rng.bounded(256));
            if (n >= 2 && rng.bounded(4) != 0)
                chunk[1] = char(QList<int>{0x03, 0x04, 0x25, 0x06, 0x83}[int(rng.bounded(5))]);
            if (n >= 3 && rng.bounded(2) != 0)
                chunk[2] = char(n - 5);
            for (int at = 3; at + 1 < n; at += 2)
                if (rng.bounded(6) == 0)
                    chunk[at] = chunk[at + 1] = char(0xFF);
            if (n >= 4 && rng.bounded(2) != 0) {
                rv::Frame f(chunk.begin(), chunk.end() - 2);
                rv::seal(f);
                chunk = rv::toByteArray(f);
            }
            const QString difference = firstDifference(chunk);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }
};

QTEST_APPLESS_MAIN(TstFormatter)
#include "tst_formatter.moc"
