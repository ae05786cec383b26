#pragma once
// What a frame builder gives back: the frame to send, or the message that refuses the command.

#include "protocol/frame.h"

#include <QString>
#include <optional>
#include <utility>

namespace rv::commands {

struct Outcome {
    std::optional<Frame> frame; // set when the command goes ahead
    QString refusal;            // the message box text when it does not

    bool accepted() const { return frame.has_value(); }

    static Outcome send(Frame f) { return {std::move(f), {}}; }
    static Outcome refuse(QString message) { return {std::nullopt, std::move(message)}; }
};

} // namespace rv::commands
