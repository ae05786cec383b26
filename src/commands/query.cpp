#include "commands/query.h"

#include "commands/numbers.h"
#include "commands/texts.h"

namespace rv::commands {

Outcome buildQuery(const QueryBoxes& boxes) {
    using namespace rv::numbers;
    if (!isNumber(boxes.station))
        return Outcome::refuse(texts::kStationFormat);
    if (!isNumber(boxes.function))
        return Outcome::refuse(texts::kFunctionFormat);
    if (!isNumber(boxes.length))
        return Outcome::refuse(texts::kLengthFormat);
    // The start box stands before the length box on the window but is checked after it.
    if (!isNumber(boxes.start))
        return Outcome::refuse(texts::kStartFormat);
    const auto length = floorOf(boxes.length);
    if (!length || *length < 1 || *length > 24)
        return Outcome::refuse(texts::kLengthRange);

    Frame frame(6, 0);
    frame[0] = byteOrZero(floorOf(boxes.station));
    frame[1] = byteOrZero(roundOf(boxes.function)); // the function code rounds, halves to even
    frame[3] = byteOrZero(floorOf(boxes.start));    // bytes 2 and 4 stay 0
    frame[5] = static_cast<std::uint8_t>(*length);
    seal(frame);
    return Outcome::send(std::move(frame));
}

} // namespace rv::commands
