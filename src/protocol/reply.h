#pragma once
// Replies as values: an intact frame read once into what it says, and which request it can answer.

#include "protocol/lengths.h"
#include "protocol/request.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rv::protocol {

struct Reply {
    std::uint8_t address = 0;
    std::uint8_t function = 0; // as received (the exception bit set for an exception)
    Shape shape = Shape::Other;
    std::uint8_t byteCount = 0;       // Registers and AddressReport: byte 2
    std::vector<std::uint8_t> data;   // the data bytes, 3 .. n-3
    std::uint8_t reportedAddress = 0; // AddressReport
    std::uint8_t exceptionCode = 0;   // Exception
    std::vector<std::uint8_t> frame;  // the whole frame, its CRC checked
};

// Reads an intact frame (its CRC already checked); none for fewer than 4 bytes.
std::optional<Reply> parseReply(std::span<const std::uint8_t> frame);

// The big-endian 16-bit register values of a Registers reply.
std::vector<std::uint16_t> registers(const Reply& r);
// The big-endian 16-bit words behind the count byte up to the CRC, whatever the count and the shape
// say; a lone byte before the CRC is left out. For a Registers reply they are its registers.
std::vector<std::uint16_t> wordsBehindCount(const Reply& r);

// What a data reply says of the measurement, by register: register 0 temperature, register 1 humidity,
// in signed hundredths; a register holding the fault value is no reading and sets `fault`, and which
// of the two it was.
struct Measurement {
    std::optional<std::int32_t> temperature;
    std::optional<std::int32_t> humidity;
    bool fault = false;
    bool temperatureFault = false;
    bool humidityFault = false;

    bool empty() const { return !temperature && !humidity && !fault; }
    friend bool operator==(const Measurement&, const Measurement&) = default;
};
// `startRegister`: the register of the first value (the data query's start; 0 for an upload).
Measurement measurementOf(const Reply& r, std::uint8_t startRegister);

// A parameter read's value for `slot` 0..6 (16 bits: data bytes 0..1; 24 bits: data bytes 1..3, as the
// window reads them); none when the reply is not registers of that length.
std::optional<std::uint32_t> parameterValue(const Reply& r, int slot);

// Whether `r` has the function and length of an answer to `q` (an exception to it included); its
// device address is judged by addressFits.
bool shapeFits(const Request& q, const Reply& r);
// Whether `r` comes from the device `q` addressed (an address change: its old or its new address).
bool addressFits(const Request& q, const Reply& r);

} // namespace rv::protocol
