#pragma once
// The address commands: the fixed address-read request and the change of a sensor's device address.

#include "commands/outcome.h"

#include <QStringView>

namespace rv::commands {

// FA 25 02 00 00 01 and its CRC, whatever the boxes hold.
Frame buildAddressRead();

// Writes the new address into register 0x0B00 of the sensor at the old address. Checked in order: old
// box a number, new box a number, both at least 1, new at most 249, old at most 255.
Outcome buildAddressChange(QStringView oldAddress, QStringView newAddress);

} // namespace rv::commands
