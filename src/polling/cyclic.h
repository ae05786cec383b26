#pragma once
// The cyclic query's rules: the period "循环" takes, the send and response counters (numbers kept only
// as their labels' captions), and the bound on cycle steps nested inside each other's reply waits.

#include <QString>
#include <QStringView>
#include <optional>

namespace rv::polling {

// The period typed into the period box: the timer's interval, or the message that refuses it.
struct Period {
    int intervalMs = 0; // set when accepted
    QString refusal;    // the message box text when refused
    bool accepted() const { return refusal.isEmpty(); }
};
// Not a number, or rounded down outside 50..60000 ms, is refused; an accepted period is rounded to the
// nearest whole millisecond, a half to even (60000.7 passes the check and gives 60001 ms).
Period periodOf(QStringView text);

// The caption both counters start from when the cycle starts.
inline const QString kCountersStart = QStringLiteral("1");
// The data length a cycle step puts into a length box that holds no number.
inline const QString kRepairedLength = QStringLiteral("3");

// At the start of a step, a counter whose caption reads above 65535 starts again at "0"; nothing to
// change otherwise.
std::optional<QString> wrapped(const QString& caption);
// The send counter one step on; nothing to change when the caption is no number (or at 64-bit's end).
std::optional<QString> counted(const QString& caption);

// Cycle steps that may run nested inside each other's reply wait. With a period below the wait every
// step nests inside the one before and none returns while ticks keep coming, so without a bound the
// stack grows with every tick until the program crashes; a tick that finds this many steps running is
// dropped.
inline constexpr int kMaxNestedSteps = 64;

// Cycle steps running now, outermost included (0 when none).
int runningSteps();

// One cycle step's place among the running steps, for as long as it lives; entered() is false when the
// bound was reached and the tick is to be dropped.
class StepScope {
public:
    StepScope();
    ~StepScope();
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;
    bool entered() const { return entered_; }

private:
    bool entered_;
};

} // namespace rv::polling
