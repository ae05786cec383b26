#pragma once
// The parameter commands: the read of a parameter slot, the write of slots 0 to 6 and the key steps.

#include "commands/outcome.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

namespace rv::commands {

enum class ValueWidth { Bits16, Bits24, Key };

// One row of the parameter frame. The write register is 0x0A00 + readRegister; the key's eight steps
// write at 0x0A00 + readRegister + 2k.
struct ParameterSlot {
    std::uint8_t readRegister;
    std::uint8_t readCount;
    ValueWidth width;
    int box; // index of txtsetValue that holds the value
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

// The key is written in eight steps of four characters; step k uses the write index 12 + 2k.
inline constexpr int kKeySteps = 8;
inline constexpr int kKeyCharsPerStep = 4;
inline constexpr int kKeyMinLength = 28;
constexpr int keyStepIndex(int step) {
    return kParameterSlots[kKeySlot].readRegister + 2 * step;
}
constexpr bool isKeyStepIndex(int writeIndex) {
    return writeIndex >= keyStepIndex(0) && writeIndex <= keyStepIndex(kKeySteps - 1) && writeIndex % 2 == 0;
}

// The read frame of `slot` (0..7). Nothing is refused: an address or function box that does not give
// a byte 0..255 is sent as 0, and so are the register and count of a slot outside the table.
Frame buildParameterRead(int slot, QStringView station, QStringView function);

// The box whose text a write with this index takes: the slot's box for 0..6, the key box for a key
// step; -1 for any other index.
int writeValueBox(int writeIndex);

// The write frame for index 0..6 (value = the slot's box) or a key step 12, 14 .. 26 (value = the key
// box). Refused when the value is not a number or does not fit its width, when the address box is not
// a number or not 0..255, or when a key character is not ASCII; a key shorter than the step needs is
// padded with 0x00. Any other index is refused without a message.
Outcome buildParameterWrite(int writeIndex, QStringView station, QStringView value);

} // namespace rv::commands
