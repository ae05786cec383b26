#include "commands/address.h"

#include "commands/numbers.h"
#include "commands/texts.h"
#include "protocol/codes.h"
#include "protocol/registers.h"

#include <limits>

namespace rv::commands {

namespace {

// A number's value rounded down; a value beyond 64 bits keeps its side of the range checks.
std::int64_t flooredAddress(QStringView text) {
    const double v = *numbers::parse(text);
    if (const auto f = numbers::floorInt(v))
        return *f;
    return v < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

} // namespace

Frame buildAddressRead() {
    Frame frame(protocol::kAddressReadBody.begin(), protocol::kAddressReadBody.end());
    seal(frame);
    return frame;
}

Outcome buildAddressChange(QStringView oldAddress, QStringView newAddress) {
    if (!numbers::isNumber(oldAddress))
        return Outcome::refuse(texts::kOldAddressFormat);
    if (!numbers::isNumber(newAddress))
        return Outcome::refuse(texts::kNewAddressFormat);
    const std::int64_t from = flooredAddress(oldAddress);
    const std::int64_t to = flooredAddress(newAddress);
    if (from < protocol::kMinAddress || to < protocol::kMinAddress)
        return Outcome::refuse(texts::kAddressBelowOne);
    if (to > protocol::kMaxAddress)
        return Outcome::refuse(texts::kNewAddressAbove);
    // Old addresses 250..255 pass; above 255 byte 0 of the frame cannot carry one.
    if (from > 255)
        return Outcome::refuse(texts::kOldAddressAbove);

    Frame frame{static_cast<std::uint8_t>(from),
                protocol::code(protocol::Function::WriteSingleRegister),
                protocol::kAddressRegisterHigh,
                0x00,
                0x00,
                static_cast<std::uint8_t>(to)};
    seal(frame);
    return Outcome::send(std::move(frame));
}

} // namespace rv::commands
