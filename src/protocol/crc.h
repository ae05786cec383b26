#pragma once
// The Modbus CRC-16 (reflected polynomial 0xA001, start 0xFFFF, no final XOR), a byte a step.

#include <cstdint>
#include <span>

namespace rv::protocol {

std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// Whether the last two of `bytes` (at least 4) are the CRC of the rest, low byte first.
bool crcIntact(std::span<const std::uint8_t> bytes);

} // namespace rv::protocol
