// The cyclic data query and its send and response counters.
#include "polling/cyclic.h"

#include "app/frmMain.h"
#include "commands/numbers.h"
#include "commands/texts.h"

#include <QLabel>
#include <QLineEdit>
#include <limits>
#include <optional>

namespace rv {

namespace {

constexpr std::int64_t kCounterWrapAbove = 65535;
constexpr std::int64_t kShortestPeriod = 50;
constexpr std::int64_t kLongestPeriod = 60000;

// Nesting is of the one GUI thread's stack, so the count is the thread's, not a window's.
int nestedSteps = 0;

// A counter lives only in its label's caption.
std::optional<std::int64_t> counterOf(const QLabel* label) {
    return numbers::floorOf(label->text());
}

} // namespace

void frmMain::cmdOneM_Click() {
    // The counters start afresh even when the period is refused.
    lblCounter->setText(QStringLiteral("1"));
    FaultCount = 1;
    lblErrCounter->setText(QStringLiteral("1"));
    const auto period = numbers::parse(txtTimerSet->text());
    if (!period) {
        MsgBox(texts::kPeriodFormat);
        return;
    }
    const auto whole = numbers::floorInt(*period);
    if (!whole || *whole > kLongestPeriod || *whole < kShortestPeriod) {
        MsgBox(texts::kPeriodRange);
        return;
    }
    // 60000.7 passes the check and gives 60001 ms.
    Timer2->setInterval(static_cast<int>(numbers::roundHalfEven(*period).value_or(*whole)));
    Timer2->setEnabled(true);
}

int polling::runningSteps() {
    return nestedSteps;
}

void frmMain::Timer2_Timer() {
    if (nestedSteps >= polling::kMaxNestedSteps)
        return;
    ++nestedSteps;
    struct Leave {
        ~Leave() { --nestedSteps; }
    } leave;
    if (!numbers::isNumber(txtDataLength->text()))
        txtDataLength->setText(QStringLiteral("3"));
    if (const auto sent = counterOf(lblCounter); sent && *sent > kCounterWrapAbove)
        lblCounter->setText(QStringLiteral("0"));
    if (const auto answered = counterOf(lblErrCounter); answered && *answered > kCounterWrapAbove)
        lblErrCounter->setText(QStringLiteral("0"));
    if (const auto sent = counterOf(lblCounter); sent && *sent < std::numeric_limits<std::int64_t>::max())
        lblCounter->setText(QString::number(*sent + 1));
    comDoOnce_Click();
}

void frmMain::cmdStopOnce_Click() {
    Timer2->setEnabled(false);
}

} // namespace rv
