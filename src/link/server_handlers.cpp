// The connection server, target selection and sending, and the local address box.
#include "app/frmMain.h"
#include "link/socket_control.h"

namespace rv {

void frmMain::CmdListen_Click() {}
void frmMain::cmdStopSock_Click() {}
void frmMain::tcpserver_ConnectionRequest(qintptr) {}
void frmMain::tcpclient_Close(int) {}
void frmMain::tcpclient_Error(int, const QString&) {}
SocketControl* frmMain::FindTarget() { return nullptr; }
void frmMain::senddata(SocketControl*, const Frame&) {}
void frmMain::FillLocalIP() {}
QString frmMain::peerAddress(const SocketControl& slot) {
    return slot.RemoteHostIP() + QLatin1Char(':') + QString::number(slot.RemotePort());
}

} // namespace rv
