#pragma once
// Frames from requests as values, for the reads a program composes itself (the window's builders take
// box texts instead). Only reads: a write, a key step or an address change has no frame here.

#include "protocol/frame.h"
#include "protocol/request.h"

namespace rv::protocol {

// The request of that kind, with its fields set as describe() would read them back.
Request addressRead();
Request parameterRead(std::uint8_t address, int slot);
Request dataQuery(std::uint8_t address, std::uint8_t start, std::uint8_t count);

// The frame of `q` with its CRC: the address read, a parameter read (slot 0..7) or a data query; empty
// for any other kind.
Frame readFrame(const Request& q);

} // namespace rv::protocol
