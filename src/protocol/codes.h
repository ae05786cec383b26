#pragma once
// The protocol's vocabulary: function codes, device addresses and the one reply wait.

#include <array>
#include <cstdint>

namespace rv::protocol {

// The function codes a sensor knows or a reply may carry. ReadAddress is this sensor's own.
enum class Function : std::uint8_t {
    ReadCoils = 0x01,
    ReadDiscreteInputs = 0x02,
    ReadHoldingRegisters = 0x03,
    ReadInputRegisters = 0x04,
    WriteSingleCoil = 0x05,
    WriteSingleRegister = 0x06,
    WriteMultipleCoils = 0x0F,
    WriteMultipleRegisters = 0x10,
    ReadAddress = 0x25,
};

constexpr std::uint8_t code(Function f) {
    return static_cast<std::uint8_t>(f);
}

// An exception reply carries the request's function with this bit set.
inline constexpr std::uint8_t kExceptionBit = 0x80;

// The wait after every command, within which its reply is expected.
inline constexpr std::int32_t kReplyWaitMs = 300;

// Device addresses an address change may give; the address read goes to kAnyAddress, one above them.
inline constexpr int kMinAddress = 1;
inline constexpr int kMaxAddress = 249;
inline constexpr std::uint8_t kAnyAddress = 0xFA;

// The address read without its CRC, whatever the boxes hold; its reply is FA 25 01 <address> <CRC>.
inline constexpr std::array<std::uint8_t, 6> kAddressReadBody{
    kAnyAddress, code(Function::ReadAddress), 0x02, 0x00, 0x00, 0x01};
inline constexpr std::uint8_t kAddressReportCount = 1;

} // namespace rv::protocol
