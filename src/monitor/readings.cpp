#include "monitor/readings.h"

namespace rv::monitor {

namespace {

const QString kFaultText = QStringLiteral("0");

// "23.45", "-455.35", "0" as hundredths; the decoder writes nothing else into a value box.
std::optional<std::int32_t> hundredths(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<std::int32_t>(v < 0 ? v * 100 - 0.5 : v * 100 + 0.5);
}

} // namespace

ReadingValues readingFromWrites(const std::vector<response::Write>& writes) {
    ReadingValues out;
    for (const response::Write& w : writes) {
        if (w.target != response::Write::Target::ValueText || (w.index != 0 && w.index != 1))
            continue;
        auto& value = w.index == 0 ? out.temperature : out.humidity;
        // The fault value shows as a bare "0"; a reading of zero shows as "0.00".
        if (w.text == kFaultText) {
            out.fault = true;
            value.reset();
        } else {
            value = hundredths(w.text);
        }
    }
    return out;
}

ReadingLog::ReadingLog(std::size_t maxReadings) : max_(maxReadings < 1 ? 1 : maxReadings) {}

void ReadingLog::append(Reading r) {
    readings_.push_back(std::move(r));
    while (readings_.size() > max_) {
        readings_.pop_front();
        ++dropped_;
    }
}

} // namespace rv::monitor
