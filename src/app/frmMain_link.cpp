// frmMain's link handlers: the connection server, target selection and sending, the local address box.
#include "app/frmMain.h"
#include "commands/numbers.h"
#include "commands/texts.h"
#include "link/local_ips.h"
#include "link/slot_table.h"
#include "link/socket_control.h"
#include "link/tick.h"
#include "monitor/texts.h"
#include "protocol/request.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

namespace rv {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

} // namespace

QString frmMain::peerAddress(const SocketControl& slot) {
    return rv::peerAddress(slot);
}

SlotTable::Slots frmMain::slotsInUse() const {
    const int count = std::min<int>(ClientCount, static_cast<int>(tcpclient.size()));
    return {tcpclient.data(), static_cast<std::size_t>(std::max(count, 0))};
}

void frmMain::CmdListen_Click() {
    const std::optional<double> port = numbers::prefixValue(Text2->text());
    const QString address = Combo1->currentIndex() >= 0 ? Combo1->currentText() : QString();
    if (!port || !tcpserver->Bind(*port, address) || !tcpserver->Listen()) {
        emit listenFailed(tcpserver->LastError());
        MsgBox(texts::kBindFailed);
        return;
    }
    CmdListen->setEnabled(false);
    cmdStopSock->setEnabled(true);
    List1->clear();
    emit serverStarted(address + QLatin1Char(':') + QString::number(tcpserver->LocalPort()));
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
    livePeers_.clear();
    receiver_->endAll(protocol::HoldEnd::ServerStopped);
    emit serverStopped();
}

void frmMain::tcpserver_ConnectionRequest(qintptr requestID) {
    // The first free slot from 0 upward; the slots known to be taken need no second look.
    SocketControl* slot = slotTable_.firstFree(slotsInUse());
    if (!slot) {
        if (ClientCount >= std::min(slotLimit, kMaxSlots)) {
            // No slot can be had: the request is refused and closed.
            emit acceptFailed(SocketControl::RequestPeerAddress(requestID), monitor::texts::kNoSlot);
            return;
        }
        // Slots are created once, at the next index, and reused from then on.
        slot = ClientCount < static_cast<int>(tcpclient.size()) ? tcpclient[ClientCount]
                                                                : loadClient(ClientCount);
        slotTable_.slotMade(); // the slot just made frees none
        ++ClientCount;
    }
    if (!slot->Accept(requestID)) {
        // The request is closed; the device box names the peer when it is known.
        const QString peer = SocketControl::RequestPeerAddress(requestID);
        if (!peer.isEmpty())
            txtRecIP->setText(peer + texts::kPeerArrow + slot->LastError() + texts::kLineBreak);
        emit acceptFailed(peer, slot->LastError());
        return;
    }
    // A new connection starts no frame of the last one's, and is not the sensor last sent to.
    receiver_->end(slot->Index(), protocol::HoldEnd::NewConnection);
    if (sentSlot_ == slot->Index())
        sentSlot_ = -1;
    const QString peer = peerAddress(*slot);
    ++livePeers_[peer];
    if (List1->count() >= listEntryLimit)
        dropStaleEntry();
    List1->addItem(peer);
    appendState(peer + texts::kConnected + texts::kLineBreak);
    // The first entry is selected for the operator only while nothing is: a pick survives an accept.
    if (List1->selectedItems().isEmpty())
        List1->setCurrentRow(0);
    emit connectionAccepted(slot->Index(), peer);
}

void frmMain::dropStaleEntry() {
    for (int row = 0; row < List1->count(); ++row) {
        QListWidgetItem* item = List1->item(row);
        if (!item->isSelected() && livePeers_.value(item->text()) == 0) {
            delete List1->takeItem(row);
            return;
        }
    }
}

void frmMain::forgetPeer(const QString& peer) {
    const auto it = livePeers_.find(peer);
    if (it != livePeers_.end() && --*it <= 0)
        livePeers_.erase(it);
}

void frmMain::tcpserver_Refused(const QString& peer) {
    emit connectionRefused(peer);
    const std::uint32_t now = GetTickCount();
    if (refusedShown_ && now - lastRefusedTick_ < 1000)
        return;
    refusedShown_ = true;
    lastRefusedTick_ = now;
    txtRecIP->setText(peer + texts::kRefused + texts::kLineBreak);
}

void frmMain::tcpclient_Close(int Index) {
    if (Index < 0 || Index >= static_cast<int>(tcpclient.size()))
        return;
    SocketControl* slot = tcpclient[Index];
    const QString peer = peerAddress(*slot);
    txtRecIP->setText(peer + texts::kClosed + texts::kLineBreak);
    if (slot->State() != 0)
        forgetPeer(peer);
    receiver_->end(Index, protocol::HoldEnd::Closed);
    emit connectionClosed(Index);
    slot->Close();
}

void frmMain::tcpclient_Error(int Index, const QString& Description) {
    if (Index < 0 || Index >= static_cast<int>(tcpclient.size()))
        return;
    // The slot is not closed: it stays taken until a stop.
    txtRecIP->setText(peerAddress(*tcpclient[Index]) + texts::kPeerArrow + Description + texts::kLineBreak);
    receiver_->end(Index, protocol::HoldEnd::Error);
    emit connectionError(Index, Description);
}

SocketControl* frmMain::FindTarget() {
    const QList<QListWidgetItem*> selected = List1->selectedItems();
    const QString wanted = selected.isEmpty() ? QString() : selected.first()->text();
    return slotTable_.findTarget(slotsInUse(), wanted);
}

void frmMain::senddata(SocketControl* w, const Frame& Sbyte) {
    CmdText.clear();
    const Frame copy = Sbyte;
    CmdText = sentFrameText(copy);
    txtCommand->setText(CmdText);
    const QByteArray bytes = toByteArray(copy);
    const bool delivered = w && w->SendData(bytes);
    sentSlot_ = w ? w->Index() : -1;
    // What it asks, read once from the frame: the framing, the matcher and the monitor take it.
    lastRequest_ = protocol::describe(copy, static_cast<protocol::CommandKind>(CmdKind));
    lastSentFrame_ = copy;
    emit frameSent(w ? w->Index() : -1, bytes, lastRequest_, delivered);
    if (!delivered)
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
