/*
 * Seals frames with their CRC and converts them to hex text and socket byte arrays. Both sealing
 * paths rest on crc16 and put its low byte first. The conversions copy, so their results do not
 * depend on the source's lifetime.
 */
#include "protocol/frame.h"

namespace rv {

void Crc16(const Frame& cmdstring, std::int16_t j, std::uint8_t& HiByte, std::uint8_t& LoByte) {
    // j is the last index covered, so the count is j + 1, capped at the frame's size.
    const std::size_t count =
        j < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(j) + 1, cmdstring.size());
    const std::uint16_t reg = crc16(std::span(cmdstring.data(), count));
    // The names follow sending order, not weight: a register of 0xCB05 gives HiByte 05 and LoByte
    // CB.
    HiByte = static_cast<std::uint8_t>(reg & 0xFF);
    LoByte = static_cast<std::uint8_t>(reg >> 8);
}

void sealFrame(Frame& frame, std::int16_t j, std::uint8_t& HiByte, std::uint8_t& LoByte) {
    Crc16(frame, j, HiByte, LoByte);
    const std::size_t at = static_cast<std::size_t>(j) + 1;
    // The frame only grows: with j = 5 it needs 8 bytes, and a longer one keeps its length while
    // bytes 6 and 7 are overwritten.
    if (frame.size() < at + 2)
        frame.resize(at + 2, 0);
    frame[at] = HiByte;
    frame[at + 1] = LoByte;
}

void seal(Frame& frame) {
    // Computed before either push, as the CRC must not cover its own bytes.
    const std::uint16_t reg = crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(reg & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(reg >> 8));
}

QString FormatHex(std::uint8_t bb) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const QChar pair[2] = {QLatin1Char(digits[bb >> 4]), QLatin1Char(digits[bb & 0xF])};
    return QString(pair, 2);
}

QString sentFrameText(std::span<const std::uint8_t> bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()) * 3);
    for (std::uint8_t b : bytes) {
        text += FormatHex(b);
        text += QLatin1Char(' ');
    }
    return text;
}

QString receivedDataText(std::span<const std::uint8_t> bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()) * 3);
    for (std::uint8_t b : bytes) {
        text += QLatin1Char(' ');
        text += FormatHex(b);
    }
    return text;
}

QByteArray toByteArray(const Frame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

Frame toFrame(const QByteArray& bytes) {
    const auto view = asBytes(bytes);
    return Frame(view.begin(), view.end());
}

} // namespace rv
