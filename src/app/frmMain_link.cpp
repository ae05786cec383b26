// The connection server, target selection and sending, and the local address box.
#include "app/frmMain.h"
#include "commands/numbers.h"
#include "commands/texts.h"
#include "link/local_ips.h"
#include "link/socket_control.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <typeinfo>

namespace rv {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// What the connection-request handler last learnt: the slots below `taken` of `window` were plain
// socket controls that read non-zero, and as long as no control has been created, destroyed or closed
// since (`changes`), none of them can be free. So a storm of sensors connecting at once does not read
// every slot again for every request.
struct TakenSlots {
    const frmMain* window = nullptr;
    std::uint64_t changes = 0;
    int taken = 0;
};
TakenSlots takenSlots;

} // namespace

QString frmMain::peerAddress(const SocketControl& slot) {
    return slot.RemoteHostIP() + QLatin1Char(':') + QString::number(slot.RemotePort());
}

void frmMain::CmdListen_Click() {
    const std::optional<double> port = numbers::prefixValue(Text2->text());
    const QString address = Combo1->currentIndex() >= 0 ? Combo1->currentText() : QString();
    if (!port || !tcpserver->Bind(*port, address) || !tcpserver->Listen()) {
        MsgBox(texts::kBindFailed);
        return;
    }
    CmdListen->setEnabled(false);
    cmdStopSock->setEnabled(true);
    List1->clear();
}

void frmMain::cmdStopSock_Click() {
    tcpserver->Close();
    cmdStopSock->setEnabled(false);
    CmdListen->setEnabled(true);
    List1->clear();
    const int count = std::min<int>(ClientCount, static_cast<int>(tcpclient.size()));
    for (int i = 0; i < count; ++i)
        if (tcpclient[i]->State() != 0)
            tcpclient[i]->Close();
}

void frmMain::tcpserver_ConnectionRequest(qintptr requestID) {
    const int count = std::min<int>(ClientCount, static_cast<int>(tcpclient.size()));
    TakenSlots& known = takenSlots;
    if (known.window != this || known.changes != SocketControl::ChangeCount())
        known = {this, SocketControl::ChangeCount(), 0};
    SocketControl* slot = nullptr;
    // The first free slot from 0 upward; the slots known to be taken need no second look.
    for (int i = std::min(known.taken, count); i < count; ++i) {
        SocketControl* c = tcpclient[i];
        if (c->State() == 0) {
            slot = c;
            break;
        }
        if (i == known.taken && typeid(*c) == typeid(SocketControl))
            ++known.taken;
    }
    if (!slot) {
        if (ClientCount >= std::min(slotLimit, kMaxSlots))
            return; // no slot can be had: the request is refused and closed
        // Slots are created once, at the next index, and reused from then on.
        slot = ClientCount < static_cast<int>(tcpclient.size()) ? tcpclient[ClientCount]
                                                                : loadClient(ClientCount);
        known.changes = SocketControl::ChangeCount(); // the slot just made frees none
        ++ClientCount;
    }
    if (!slot->Accept(requestID)) {
        // The request is closed; the device box names the peer when it is known.
        const QString peer = SocketControl::RequestPeerAddress(requestID);
        if (!peer.isEmpty())
            txtRecIP->setText(peer + texts::kPeerArrow + slot->LastError() + texts::kLineBreak);
        return;
    }
    const QString peer = peerAddress(*slot);
    List1->addItem(peer);
    appendState(peer + texts::kConnected + texts::kLineBreak);
    List1->setCurrentRow(0);
}

void frmMain::tcpclient_Close(int Index) {
    if (Index < 0 || Index >= static_cast<int>(tcpclient.size()))
        return;
    SocketControl* slot = tcpclient[Index];
    txtRecIP->setText(peerAddress(*slot) + texts::kClosed + texts::kLineBreak);
    slot->Close();
}

void frmMain::tcpclient_Error(int Index, const QString& Description) {
    if (Index < 0 || Index >= static_cast<int>(tcpclient.size()))
        return;
    // The slot is not closed: it stays taken until a stop.
    txtRecIP->setText(peerAddress(*tcpclient[Index]) + texts::kPeerArrow + Description + texts::kLineBreak);
}

SocketControl* frmMain::FindTarget() {
    const QList<QListWidgetItem*> selected = List1->selectedItems();
    const QString wanted = selected.isEmpty() ? QString() : selected.first()->text();
    // A peer address is the IP, a colon and the port in decimal, and the port's digits hold no colon:
    // it equals the selected text exactly when the text's last colon splits it into that IP and that
    // port's decimal form. Comparing IP and port spares composing an address for each of up to 32767
    // slots on every command.
    const qsizetype colon = wanted.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return nullptr;
    const QStringView ip = QStringView(wanted).left(colon);
    const QStringView portText = QStringView(wanted).mid(colon + 1);
    bool ok = false;
    const int port = portText.toInt(&ok);
    if (!ok || QString::number(port) != portText)
        return nullptr; // not the decimal form of any port
    const int count = std::min<int>(ClientCount, static_cast<int>(tcpclient.size()));
    for (int i = 0; i < count; ++i)
        if (tcpclient[i]->RemotePort() == port && tcpclient[i]->RemoteHostIP() == ip)
            return tcpclient[i];
    return nullptr;
}

void frmMain::senddata(SocketControl* w, const Frame& Sbyte) {
    CmdText.clear();
    const Frame copy = Sbyte;
    CmdText = sentFrameText(copy);
    txtCommand->setText(CmdText);
    if (!w || !w->SendData(toByteArray(copy)))
        MsgBox(texts::kSendFailed, texts::kSendFailedTitle);
}

void frmMain::FillLocalIP() {
    Combo1->clear();
    QStringList list;
    if (localIPsSource)
        localIPsSource(list);
    else
        GetLocalIPs(list);
    for (const QString& entry : list) {
        const QString address = entry.section(QLatin1Char(';'), 0, 0);
        if (address != kLoopback)
            Combo1->addItem(address);
    }
    if (Combo1->count() == 0) {
        MsgBox(texts::kLocalIPsFailed);
        return;
    }
    Combo1->setCurrentIndex(0);
}

} // namespace rv
