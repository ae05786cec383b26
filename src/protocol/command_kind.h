#pragma once
// The kinds of command, by the value the window keeps in CmdKind once one is sent. A reply is decoded
// by the kind of the command last sent; CmdKind stays a plain 16-bit field (0 before any command, and
// whatever a test or a peer-driven path leaves there is simply not decoded).

#include <cstdint>

namespace rv::protocol {

enum CommandKind : std::int16_t {
    kNoCommand = 0,
    kDataQuery = 1,
    kParameterRead = 2,
    kParameterWrite = 3, // the key steps too
    kAddressCommand = 5, // the address read and the address change
};

} // namespace rv::protocol
