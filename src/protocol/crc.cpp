#include "protocol/crc.h"

#include <array>

namespace rv::protocol {

namespace {

constexpr std::array<std::uint16_t, 256> makeTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t reg = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001)
                             : static_cast<std::uint16_t>(reg >> 1);
        t[i] = reg;
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> kTable = makeTable();

// Eight bytes a step: kSlices[k][i] is the register after byte i and k zero bytes, from zero. A
// step's eight bytes (the register folded into the first two) each give their part, XORed together.
constexpr std::array<std::array<std::uint16_t, 256>, 8> makeSlices() {
    std::array<std::array<std::uint16_t, 256>, 8> s{};
    s[0] = kTable;
    for (std::size_t k = 1; k < s.size(); ++k)
        for (unsigned i = 0; i < 256; ++i)
            s[k][i] = static_cast<std::uint16_t>((s[k - 1][i] >> 8) ^ kTable[s[k - 1][i] & 0xFF]);
    return s;
}

constexpr auto kSlices = makeSlices();

// The table's entries have 256 different high bytes: a step's high byte names the entry it took.
constexpr std::array<std::uint8_t, 256> makeEntryOfHighByte() {
    std::array<std::uint8_t, 256> e{};
    std::array<bool, 256> seen{};
    for (unsigned i = 0; i < 256; ++i) {
        if (seen[kTable[i] >> 8])
            throw "two table entries share a high byte"; // not a constant expression: does not compile
        seen[kTable[i] >> 8] = true;
        e[kTable[i] >> 8] = static_cast<std::uint8_t>(i);
    }
    return e;
}

constexpr std::array<std::uint8_t, 256> kEntryOfHighByte = makeEntryOfHighByte();

} // namespace

std::uint16_t crcStepBack(std::uint16_t after, std::uint8_t byte) {
    // Forward: after = (before >> 8) ^ kTable[i], i = (before ^ byte) & 0xFF.
    const std::uint8_t i = kEntryOfHighByte[after >> 8];
    const auto high = static_cast<std::uint16_t>((after ^ kTable[i]) & 0xFF);
    return static_cast<std::uint16_t>(high << 8 | (i ^ byte));
}

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t reg = kCrcStart;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    // Long runs (frames of a long reply, junk the monitor records) go eight bytes a step.
    for (; n >= 8; n -= 8, p += 8)
        reg = static_cast<std::uint16_t>(kSlices[7][(reg ^ p[0]) & 0xFF] ^ kSlices[6][(reg >> 8) ^ p[1]] ^
                                         kSlices[5][p[2]] ^ kSlices[4][p[3]] ^ kSlices[3][p[4]] ^
                                         kSlices[2][p[5]] ^ kSlices[1][p[6]] ^ kSlices[0][p[7]]);
    for (const std::uint8_t b : std::span(p, n))
        reg = static_cast<std::uint16_t>((reg >> 8) ^ kTable[(reg ^ b) & 0xFF]);
    return reg;
}

bool crcIntact(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n < 4)
        return false;
    const std::uint16_t crc = crc16(bytes.first(n - 2));
    return bytes[n - 2] == (crc & 0xFF) && bytes[n - 1] == (crc >> 8);
}

} // namespace rv::protocol
