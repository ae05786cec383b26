// The cyclic data query and its send and response counters.
#include "app/frmMain.h"

namespace rv {

void frmMain::cmdOneM_Click() {}
void frmMain::Timer2_Timer() {}
void frmMain::cmdStopOnce_Click() {}

} // namespace rv
