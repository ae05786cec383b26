#pragma once
// The data query: the eight-byte request for the measurement registers.

#include "commands/outcome.h"

#include <QString>

namespace rv::commands {

// The texts of the four MODBUS boxes.
struct QueryBoxes {
    QString station;  // txtStationID
    QString function; // txtFunID
    QString start;    // txtStartID
    QString length;   // txtDataLength
};

// Checks the boxes in the order address, function, length, start, length range; the first failing one
// refuses. Past the checks nothing fails: a byte whose value does not fit 0..255 is sent as 0.
Outcome buildQuery(const QueryBoxes& boxes);

} // namespace rv::commands
