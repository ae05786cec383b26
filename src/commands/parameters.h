#pragma once
// The parameter commands: the read of a parameter slot, the write of slots 0 to 6 and the key steps.

#include "commands/outcome.h"
#include "protocol/registers.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

namespace rv::commands {

// The parameter slots and the key steps, as the register map gives them.
using protocol::isKeyStepIndex;
using protocol::keyStepIndex;
using protocol::kKeyCharsPerStep;
using protocol::kKeyMinLength;
using protocol::kKeySlot;
using protocol::kKeySteps;
using protocol::kParameterSlots;
using protocol::kSlotCount;
using protocol::ParameterSlot;
using protocol::ValueWidth;

// The read frame of `slot` (0..7). Nothing is refused: an address or function box that does not give
// a byte 0..255 is sent as 0, and so are the register and count of a slot outside the table.
Frame buildParameterRead(int slot, QStringView station, QStringView function);

// The box whose text a write with this index takes: the slot's box for 0..6, the key box for a key
// step; -1 for any other index.
int writeValueBox(int writeIndex);

// The write frame for index 0..6 (value = the slot's box) or a key step 12, 14 .. 26 (value = the key
// box). Refused when the value is not a number or does not fit its width, when the address box is not
// a number or not 0..255, or when a key character is not ASCII; a key shorter than the step needs is
// padded with 0x00. Any other index is refused without a message.
Outcome buildParameterWrite(int writeIndex, QStringView station, QStringView value);

} // namespace rv::commands
