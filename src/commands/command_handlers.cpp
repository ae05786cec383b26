// The command handlers: data query, parameter read/write and key write, address read/change.
#include "app/frmMain.h"

namespace rv {

void frmMain::Crc16(const Frame& cmdstring, std::int16_t j) { rv::Crc16(cmdstring, j, HiByte, LoByte); }
void frmMain::comDoOnce_Click() {}
void frmMain::cmdREAD_Click(int) {}
void frmMain::cmdSet_Click(int) {}
void frmMain::cmdSetKey_Click() {}
void frmMain::Timer1_Timer() {}
void frmMain::cmdReadAdd_Click() {}
void frmMain::cmdChangeID_Click() {}

} // namespace rv
