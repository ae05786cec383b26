#pragma once
// Requests as values: what a frame the tool sends asks, read once from the frame that carries it.

#include "protocol/command_kind.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace rv::protocol {

enum class Kind : std::uint8_t {
    Unknown,
    DataQuery,
    ParameterRead,
    ParameterWrite,
    KeyStep,
    AddressRead,
    AddressChange,
};

struct Request {
    Kind kind = Kind::Unknown;
    std::uint8_t address = 0;    // byte 0: the device addressed (the old address of a change)
    std::uint8_t function = 0;   // byte 1
    std::uint8_t start = 0;      // data query: start register
    std::uint8_t count = 0;      // data query: register count
    std::int8_t slot = -1;       // parameter read or write: 0..7
    std::int8_t keyStep = -1;    // key step: 0..7
    std::uint8_t newAddress = 0; // address change
    std::uint32_t value = 0;     // parameter write: the value; key step: its four bytes, first highest

    friend bool operator==(const Request&, const Request&) = default;
};

// The request `frame` carries. A frame whose CRC fails, or whose shape no builder makes, is Unknown.
// A data query whose start and count equal a parameter slot's registers is the same frame as that
// slot's read; `sentAs` (the kind the window set for this send) decides then, and unless it is the
// data query the read is assumed.
Request describe(std::span<const std::uint8_t> frame, CommandKind sentAs = kNoCommand);

// The length of the frame that carries `q` (and of its write echo); 0 for Unknown.
std::size_t requestLength(const Request& q);

} // namespace rv::protocol
