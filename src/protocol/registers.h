#pragma once
// The register map: the data registers, the eight parameter slots, the write and address registers,
// and the data query's sign rule.

#include <array>
#include <cstdint>

namespace rv::protocol {

// The data registers: temperature, humidity (hundredths, the sign rule below) and a third the query
// reads but nothing shows.
inline constexpr std::uint8_t kTemperatureRegister = 0;
inline constexpr std::uint8_t kHumidityRegister = 1;
inline constexpr std::uint8_t kDataRegisters = 3;
// A data register holding this is a fault, never a reading.
inline constexpr std::uint16_t kFaultValue = 65535;

// A data register as a signed reading in hundredths: above kNegativeAbove it is negative (value - 65536).
inline constexpr std::uint16_t kNegativeAbove = 20000;
constexpr std::int32_t signedReading(std::uint16_t raw) {
    return raw > kNegativeAbove ? std::int32_t(raw) - 65536 : std::int32_t(raw);
}

enum class ValueWidth { Bits16, Bits24, Key };

// One parameter slot: read at readRegister (readCount registers); written at kWriteRegisterHigh
// readRegister; the key's eight steps write at readRegister + 2k.
struct ParameterSlot {
    std::uint8_t readRegister;
    std::uint8_t readCount;
    ValueWidth width;
    int box; // index of the window's value box that holds it
};

inline constexpr int kSlotCount = 8;
inline constexpr int kKeySlot = 7;
inline constexpr std::array<ParameterSlot, kSlotCount> kParameterSlots{{
    {0x02, 1, ValueWidth::Bits16, 0}, // upload mode
    {0x03, 1, ValueWidth::Bits16, 1}, // timing interval
    {0x04, 1, ValueWidth::Bits16, 2}, // temperature correction
    {0x05, 1, ValueWidth::Bits16, 3}, // humidity correction
    {0x06, 2, ValueWidth::Bits24, 4}, // device code
    {0x08, 2, ValueWidth::Bits24, 5}, // temperature code
    {0x0A, 2, ValueWidth::Bits24, 6}, // humidity code
    {0x0C, 16, ValueWidth::Key, 7},   // key
}};

// Writes go to register 0x0A00 + the slot's read register; the address to 0x0B00.
inline constexpr std::uint8_t kWriteRegisterHigh = 0x0A;
inline constexpr std::uint8_t kAddressRegisterHigh = 0x0B;

// The key: eight steps of four characters; step k writes at index 12 + 2k.
inline constexpr int kKeySteps = 8;
inline constexpr int kKeyCharsPerStep = 4;
inline constexpr int kKeyMinLength = 28;
constexpr int keyStepIndex(int step) {
    return kParameterSlots[kKeySlot].readRegister + 2 * step;
}
constexpr bool isKeyStepIndex(int writeIndex) {
    return writeIndex >= keyStepIndex(0) && writeIndex <= keyStepIndex(kKeySteps - 1) && writeIndex % 2 == 0;
}

// The slot whose read is `start`/`count`, or -1.
constexpr int slotOfRead(std::uint8_t start, std::uint8_t count) {
    for (int s = 0; s < kSlotCount; ++s)
        if (kParameterSlots[s].readRegister == start && kParameterSlots[s].readCount == count)
            return s;
    return -1;
}

} // namespace rv::protocol
