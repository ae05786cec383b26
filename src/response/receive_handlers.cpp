// The receive path: what a connection delivers, shown and decoded.
#include "app/frmMain.h"
#include "link/socket_control.h"

namespace rv {

void frmMain::tcpclient_DataArrival(int, qint64) {}
QString frmMain::parsedata(SocketControl*) { return {}; }
void frmMain::doWithData(const QByteArray&) {}
void frmMain::DoData(const QByteArray&) {}

} // namespace rv
