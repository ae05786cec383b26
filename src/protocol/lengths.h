#pragma once
// The one table of lengths: per function code, how long its frames are and what shape a reply of it
// has; and the lengths of the requests the tool sends. Framing, the reply parser, the matcher's fit and
// describe() all read their lengths here.

#include "protocol/codes.h"
#include "protocol/registers.h"

#include <cstddef>
#include <cstdint>

namespace rv::protocol {

// A frame: address and function first, the CRC (two bytes) last; 4 to 256 bytes.
inline constexpr std::size_t kMinFrame = 4;
inline constexpr std::size_t kMaxFrame = 256;
inline constexpr std::size_t kCrcBytes = 2;

// What a reply says, by the shape its function and length give it.
enum class Shape : std::uint8_t {
    Registers,     // functions 01..04: a byte count and that many data bytes
    WriteEcho,     // function 06: the write echoed, 8 or 10 bytes
    AddressReport, // FA 25 01 <address>: the address read's answer
    Exception,     // the function with its high bit set, and a code
    Other,         // any other frame
};

// How a frame's length follows from its first bytes.
enum class Length : std::uint8_t {
    Counted,   // address, function, a byte count (byte 2), that many bytes, CRC
    Fixed,     // `fixed` bytes
    WriteEcho, // 8 bytes when those end in their CRC, else 10
    ToTheEnd,  // not declared: every byte up to the end of the chunk
};

struct FunctionRule {
    Length length = Length::ToTheEnd;
    std::uint8_t fixed = 0; // Fixed: the frame's length
    Shape shape = Shape::Other;

    friend bool operator==(const FunctionRule&, const FunctionRule&) = default;
};

// Address, function, count and CRC around a counted frame's data.
inline constexpr std::size_t kCountedOverhead = 5;
constexpr std::size_t countedLength(std::uint8_t count) {
    return kCountedOverhead + count;
}
// Where a counted frame's data begins (behind its count byte).
inline constexpr std::size_t kCountedDataAt = 3;
// Register values take two bytes each, high byte first.
constexpr std::size_t registerBytes(std::size_t count) {
    return 2 * count;
}

// Address, function, four bytes, CRC: every read, a 16-bit write and an address change; a 24-bit write
// and a key step carry two bytes more. A write echo is as long as its write.
inline constexpr std::size_t kShortFrame = 8;
inline constexpr std::size_t kLongFrame = 10;
constexpr std::size_t writeLength(ValueWidth width) {
    return width == ValueWidth::Bits16 ? kShortFrame : kLongFrame;
}
constexpr bool isWriteLength(std::size_t n) {
    return n == kShortFrame || n == kLongFrame;
}
// Address, function | 0x80, code, CRC.
inline constexpr std::size_t kExceptionLength = 5;

constexpr FunctionRule ruleOf(std::uint8_t function) {
    if (function & kExceptionBit)
        return {Length::Fixed, kExceptionLength, Shape::Exception};
    switch (static_cast<Function>(function)) {
    case Function::ReadCoils:
    case Function::ReadDiscreteInputs:
    case Function::ReadHoldingRegisters:
    case Function::ReadInputRegisters:
        return {Length::Counted, 0, Shape::Registers};
    case Function::ReadAddress:
        return {Length::Counted, 0, Shape::AddressReport};
    case Function::WriteSingleCoil:
    case Function::WriteMultipleCoils:
    case Function::WriteMultipleRegisters:
        return {Length::Fixed, kShortFrame, Shape::Other};
    case Function::WriteSingleRegister:
        return {Length::WriteEcho, 0, Shape::WriteEcho};
    }
    return {};
}

} // namespace rv::protocol
