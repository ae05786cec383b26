/*
 * Builds the frames that read and write the parameter slots, taking register, count and width from
 * kParameterSlots. A read is built from whatever the boxes give, while a write passes its checks
 * first and comes back as an Outcome with either the frame or a refusal. writeValueBox() tells
 * which box's text belongs to a write index.
 */
#include "commands/parameters.h"

#include "commands/numbers.h"
#include "commands/texts.h"
#include "protocol/codes.h"

namespace rv::commands {

namespace {

constexpr std::uint8_t kWriteFunction = protocol::code(protocol::Function::WriteSingleRegister);
using protocol::kWriteRegisterHigh;

// The value encoding: single precision, negatives + 65536, rounded half to even.
std::optional<std::int64_t> encodedValue(QStringView text) {
    // The text must already have passed isNumber(), since the result of parse() is used unchecked.
    // Single precision can change the rounding: 2.50000001 becomes 2.5 and so gives 2, not 3.
    const auto single = numbers::toSingle(*numbers::parse(text));
    if (!single)
        return std::nullopt;
    double v = *single;
    // -1 becomes 65535, while -70000 is still -4464 and falls to the caller's range check.
    if (v < 0)
        v += 65536.0;
    return numbers::roundHalfEven(v);
}

} // namespace

Frame buildParameterRead(int slot, QStringView station, QStringView function) {
    Frame frame(6, 0);
    // The two boxes round differently: 3.5 gives station 3 but function 4.
    frame[0] = numbers::byteOrZero(numbers::floorOf(station));
    frame[1] = numbers::byteOrZero(numbers::roundOf(function));
    if (slot >= 0 && slot < kSlotCount) {
        frame[3] = kParameterSlots[slot].readRegister;
        frame[5] = kParameterSlots[slot].readCount;
    }
    seal(frame);
    return frame;
}

int writeValueBox(int writeIndex) {
    if (writeIndex >= 0 && writeIndex < kKeySlot)
        return kParameterSlots[writeIndex].box;
    if (isKeyStepIndex(writeIndex))
        return kParameterSlots[kKeySlot].box;
    return -1;
}

Outcome buildParameterWrite(int writeIndex, QStringView station, QStringView value) {
    const bool keyStep = isKeyStepIndex(writeIndex);
    if (!keyStep && (writeIndex < 0 || writeIndex >= kKeySlot))
        return Outcome::refuse(QString());

    std::int64_t number = 0;
    // A key step skips the number checks; its characters are checked only once the address has
    // passed.
    if (!keyStep) {
        if (!numbers::isNumber(value))
            return Outcome::refuse(texts::kValueFormat);
        const bool wide = kParameterSlots[writeIndex].width == ValueWidth::Bits24;
        const std::int64_t limit = wide ? 0xFFFFFF : 0xFFFF;
        const auto encoded = encodedValue(value);
        if (!encoded || *encoded < 0 || *encoded > limit)
            return Outcome::refuse(wide ? texts::kValueRange24 : texts::kValueRange16);
        number = *encoded;
    }
    if (!numbers::isNumber(station))
        return Outcome::refuse(texts::kStationFormat);
    const auto address = numbers::floorOf(station);
    if (!address || *address < 0 || *address > 255)
        return Outcome::refuse(texts::kStationRange);

    const ParameterSlot& slot = kParameterSlots[keyStep ? kKeySlot : writeIndex];
    // Six bytes of a 16-bit value, eight of a 24-bit value or a key step, then the CRC.
    Frame frame(slot.width == ValueWidth::Bits16 ? 6 : 8, 0);
    frame[0] = static_cast<std::uint8_t>(*address);
    frame[1] = kWriteFunction;
    frame[2] = kWriteRegisterHigh;
    // A key step's index is itself the register's low byte, as all key steps share one table
    // entry.
    frame[3] = keyStep ? static_cast<std::uint8_t>(writeIndex) : slot.readRegister;
    switch (slot.width) {
    case ValueWidth::Bits16:
        frame[4] = static_cast<std::uint8_t>(number >> 8);
        frame[5] = static_cast<std::uint8_t>(number & 0xFF);
        break;
    case ValueWidth::Bits24:
        // Byte 4 stays 0: 74565 (0x012345) goes out as 00 01 23 45.
        frame[5] = static_cast<std::uint8_t>(number >> 16);
        frame[6] = static_cast<std::uint8_t>((number >> 8) & 0xFF);
        frame[7] = static_cast<std::uint8_t>(number & 0xFF);
        break;
    case ValueWidth::Key: {
        // Key step indexes go up by two, so 14 is the second step and starts kKeyCharsPerStep
        // characters into the key. The eight bytes leave room for four characters a step.
        const qsizetype first = static_cast<qsizetype>(writeIndex - keyStepIndex(0)) / 2 * kKeyCharsPerStep;
        for (qsizetype i = 0; i < kKeyCharsPerStep; ++i) {
            // Characters the key lacks go out as 0x00.
            if (first + i >= value.size())
                break;
            const char16_t c = value[first + i].unicode();
            if (c > 0x7F)
                return Outcome::refuse(texts::kKeyCharacters);
            frame[4 + i] = static_cast<std::uint8_t>(c);
        }
        break;
    }
    }
    seal(frame);
    return Outcome::send(std::move(frame));
}

} // namespace rv::commands
