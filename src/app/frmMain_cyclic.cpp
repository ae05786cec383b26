// frmMain's cyclic data query and its send and response counters.
#include "app/frmMain.h"
#include "commands/numbers.h"
#include "polling/cyclic.h"

#include <QLabel>
#include <QLineEdit>

namespace rv {

void frmMain::cmdOneM_Click() {
    // The counters start afresh even when the period is refused.
    lblCounter->setText(polling::kCountersStart);
    FaultCount = 1;
    lblErrCounter->setText(polling::kCountersStart);
    const polling::Period period = polling::periodOf(txtTimerSet->text());
    // A refused period leaves Timer2 as it was, so a cycle already running goes on at its old
    // interval with its counters reset.
    if (!period.accepted()) {
        MsgBox(period.refusal);
        return;
    }
    Timer2->setInterval(period.intervalMs);
    Timer2->setEnabled(true);
}

void frmMain::Timer2_Timer() {
    // comDoOnce_Click runs events while it waits for the reply, so Timer2 can fire again inside a
    // step; a tick not let in leaves before it touches counters or boxes.
    const polling::StepScope step;
    if (!step.entered())
        return;
    if (!numbers::isNumber(txtDataLength->text()))
        txtDataLength->setText(polling::kRepairedLength);
    for (QLabel* counter : {lblCounter, lblErrCounter})
        if (const auto caption = polling::wrapped(counter->text()))
            counter->setText(*caption);
    // Counted before the query goes out, so one that comDoOnce_Click refuses counts too.
    if (const auto caption = polling::counted(lblCounter->text()))
        lblCounter->setText(*caption);
    comDoOnce_Click();
}

void frmMain::cmdStopOnce_Click() {
    Timer2->setEnabled(false);
}

} // namespace rv
