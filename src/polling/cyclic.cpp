/*
 * Works out a cyclic query's values from text. Each result depends on the text alone. The one
 * state kept is the count of running steps, which StepScope raises and lowers.
 */
#include "polling/cyclic.h"

#include "commands/numbers.h"
#include "commands/texts.h"

#include <limits>

namespace rv::polling {

namespace {

constexpr std::int64_t kCounterWrapAbove = 65535;
constexpr std::int64_t kShortestPeriod = 50;
constexpr std::int64_t kLongestPeriod = 60000;

// Nesting is of the one GUI thread's stack, so the count is the thread's, not a window's.
int nestedSteps = 0;

} // namespace

Period periodOf(QStringView text) {
    const auto period = numbers::parse(text);
    if (!period)
        return {0, texts::kPeriodFormat};
    const auto whole = numbers::floorInt(*period);
    // The floor is tested, not the rounded value: 49.9 floors to 49 and is refused, though it
    // would round to 50.
    if (!whole || *whole > kLongestPeriod || *whole < kShortestPeriod)
        return {0, texts::kPeriodRange};
    return {static_cast<int>(numbers::roundHalfEven(*period).value_or(*whole)), {}};
}

std::optional<QString> wrapped(const QString& caption) {
    if (const auto count = numbers::floorOf(caption); count && *count > kCounterWrapAbove)
        return QStringLiteral("0");
    return std::nullopt;
}

std::optional<QString> counted(const QString& caption) {
    // The limit is tested before the addition, which would overflow at the 64-bit maximum.
    if (const auto count = numbers::floorOf(caption);
        count && *count < std::numeric_limits<std::int64_t>::max())
        return QString::number(*count + 1);
    return std::nullopt;
}

int runningSteps() {
    return nestedSteps;
}

StepScope::StepScope() : entered_(nestedSteps < kMaxNestedSteps) {
    if (entered_)
        ++nestedSteps;
}

// A refused scope never raised the count; lowering it here would let too many steps in later.
StepScope::~StepScope() {
    if (entered_)
        --nestedSteps;
}

} // namespace rv::polling
