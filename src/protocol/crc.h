#pragma once
// The Modbus CRC-16 (reflected polynomial 0xA001, start 0xFFFF, no final XOR), from tables: a byte a
// step, and eight a step over long runs.

#include <cstdint>
#include <span>

namespace rv::protocol {

inline constexpr std::uint16_t kCrcStart = 0xFFFF;

std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// One step of crc16 run backward: the register before `byte` when it is `after` behind it (each step
// is one-to-one). Run from a frame's last two bytes back over the rest, it reaches kCrcStart exactly
// where the frame from there is intact.
std::uint16_t crcStepBack(std::uint16_t after, std::uint8_t byte);

// Whether the last two of `bytes` (at least 4) are the CRC of the rest, low byte first.
bool crcIntact(std::span<const std::uint8_t> bytes);

} // namespace rv::protocol
