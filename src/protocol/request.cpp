/*
 * Recognises what an outgoing frame asks by testing its length, function and register bytes, and
 * gives the frame length for each kind. describe starts from an Unknown request and sets the kind
 * once a whole pattern matches, so a partial match stays Unknown. requestLength goes the other
 * way, from the described kind back to a length, which shapeFits compares with a write echo.
 */
#include "protocol/request.h"

#include "protocol/codes.h"
#include "protocol/crc.h"
#include "protocol/lengths.h"
#include "protocol/registers.h"

#include <algorithm>

namespace rv::protocol {

namespace {
constexpr std::uint8_t kWriteFunction = code(Function::WriteSingleRegister);

// The slot whose value sits at register `reg`, or -1.
int slotOfRegister(std::uint8_t reg) {
    for (int s = 0; s < kSlotCount; ++s)
        if (kParameterSlots[s].readRegister == reg)
            return s;
    return -1;
}
} // namespace

Request describe(std::span<const std::uint8_t> b, CommandKind sentAs) {
    Request c;
    const std::size_t n = b.size();
    if (n >= 1)
        c.address = b[0];
    if (n >= 2)
        c.function = b[1];
    // Address and function are already set here, so even a frame with a bad CRC reports them.
    if (!crcIntact(b))
        return c;

    if (n == kShortFrame && std::equal(kAddressReadBody.begin(), kAddressReadBody.end(), b.begin())) {
        c.kind = Kind::AddressRead;
    } else if (n == kShortFrame && b[2] == 0 && b[4] == 0) {
        // Start 0x06 with count 2 is slot 4, while start 0 with count 3 matches no slot and is a
        // data query whatever sentAs says.
        const int slot = slotOfRead(b[3], b[5]);
        if (slot >= 0 && sentAs != kDataQuery) {
            c.kind = Kind::ParameterRead;
            c.slot = static_cast<std::int8_t>(slot);
        } else {
            c.kind = Kind::DataQuery;
            c.start = b[3];
            c.count = b[5];
        }
    } else if (b[1] == kWriteFunction && b[2] == kWriteRegisterHigh) {
        const int slot = slotOfRegister(b[3]);
        // Key steps after the first write to registers that no slot starts at, so slot is -1 for
        // them; treating that as Key width lets them reach the last branch.
        const ValueWidth width = slot >= 0 ? kParameterSlots[slot].width : ValueWidth::Key;
        if (n == writeLength(width) && width == ValueWidth::Bits16) {
            c.kind = Kind::ParameterWrite;
            c.slot = static_cast<std::int8_t>(slot);
            c.value = std::uint32_t(b[4]) << 8 | b[5];
        } else if (n == writeLength(width) && b[4] == 0 && width == ValueWidth::Bits24) {
            c.kind = Kind::ParameterWrite;
            c.slot = static_cast<std::int8_t>(slot);
            c.value = std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 8 | b[7];
        } else if (n == writeLength(ValueWidth::Key) && isKeyStepIndex(b[3])) {
            c.kind = Kind::KeyStep;
            // Register 0x12 is 18, so the step is (18 - 12) / 2 = 3.
            c.keyStep = static_cast<std::int8_t>((b[3] - keyStepIndex(0)) / 2);
            c.value = std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 8 | b[7];
        }
    } else if (n == kShortFrame && b[1] == kWriteFunction && b[2] == kAddressRegisterHigh && b[3] == 0 &&
               b[4] == 0) {
        c.kind = Kind::AddressChange;
        c.newAddress = b[5];
    }
    return c;
}

std::size_t requestLength(const Request& q) {
    switch (q.kind) {
    case Kind::DataQuery:
    case Kind::ParameterRead:
    case Kind::AddressRead:
    case Kind::AddressChange:
        return kShortFrame;
    case Kind::ParameterWrite:
        // The slot range is checked before the table is indexed, since a Request built elsewhere
        // may still hold the default -1.
        return q.slot >= 0 && q.slot < kSlotCount &&
                       kParameterSlots[static_cast<std::size_t>(q.slot)].width == ValueWidth::Bits24
                   ? kLongFrame
                   : kShortFrame;
    case Kind::KeyStep:
        return writeLength(ValueWidth::Key);
    case Kind::Unknown:
        break;
    }
    return 0;
}

} // namespace rv::protocol
