#pragma once
// The designed decoder, as a formatter: a reply as framing read it and the window state it reads in,
// the designed boxes' writes out, in order. The reply is formatted by the kind of the command last
// sent, whatever request it answers; its designed quirks are named rules in decoder.cpp.

#include "protocol/reply.h"

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

namespace rv::response {

// What the decoder reads besides the chunk.
struct DecoderState {
    std::int16_t CmdKind = 0;
    std::int16_t ReadIndex = 0;
    QString startText; // txtStartID's text
    std::int32_t FaultCount = 0;
    QString errCounterCaption; // lblErrCounter's caption
};

// One write the window makes. Only targets that exist are named: a step that names a box the window
// does not have produces no write.
struct Write {
    enum class Target {
        ValueText,     // txtValue[index] text
        ValueBlack,    // txtValue[index] text colour black
        FaultCount,    // FaultCount = count
        ErrCounter,    // lblErrCounter caption
        SetValueText,  // txtsetValue[index] text
        WordsCaption,  // lblWords caption
        SetID0Text,    // txtSetID[0] text
        StationIDText, // txtStationID text
    };
    Target target;
    int index = 0;
    QString text;
    std::int32_t count = 0;

    friend bool operator==(const Write&, const Write&) = default;
};

inline constexpr int kValueBoxes = 2;

// The writes for one reply. A reply of fewer than six bytes gives none.
std::vector<Write> format(const protocol::Reply& reply, const DecoderState& state);

// The data query's start index for a start-address text (0 when it is not a number or lands above 23).
std::int64_t startIndex(const QString& startText);

// A signed reading in hundredths as "#0.00", always with ".".
QString formatReading(std::int32_t hundredths);

} // namespace rv::response
