#include "link/slot_table.h"

#include "link/socket_control.h"

#include <algorithm>

namespace rv {

QString peerAddress(const SocketControl& slot) {
    return slot.RemoteHostIP() + QLatin1Char(':') + QString::number(slot.RemotePort());
}

SocketControl* SlotTable::firstFree(Slots inUse) {
    if (changes_ != SocketControl::ChangeCount()) {
        changes_ = SocketControl::ChangeCount();
        taken_ = 0;
    }
    const int count = static_cast<int>(inUse.size());
    for (int i = std::min(taken_, count); i < count; ++i) {
        SocketControl* c = inUse[static_cast<std::size_t>(i)];
        if (c->State() == 0)
            return c;
        // Only the control's own state stays taken until a change is counted; a subclass may answer
        // State() as it likes, so one whose own state reads closed is read again every time.
        if (i == taken_ && c->SocketControl::State() != SocketControl::sckClosed)
            ++taken_;
    }
    return nullptr;
}

void SlotTable::slotMade() {
    changes_ = SocketControl::ChangeCount();
}

SocketControl* SlotTable::findPeer(Slots inUse, QStringView peer) {
    // A peer address is the IP, a colon and the port in decimal, and the port's digits hold no colon:
    // it equals `peer` exactly when the last colon splits `peer` into that IP and that port's decimal
    // form. Comparing IP and port spares composing an address for each of up to 32767 inUse.
    const qsizetype colon = peer.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return nullptr;
    const QStringView ip = peer.left(colon);
    const QStringView portText = peer.mid(colon + 1);
    bool ok = false;
    const int port = portText.toInt(&ok);
    if (!ok || QString::number(port) != portText)
        return nullptr; // not the decimal form of any port
    for (SocketControl* c : inUse)
        if (c->RemotePort() == port && c->RemoteHostIP() == ip)
            return c;
    return nullptr;
}

} // namespace rv
