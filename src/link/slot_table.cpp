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

SocketControl* SlotTable::findTarget(Slots inUse, QStringView peer) {
    catchUp(inUse);
    for (int pass = 0; pass < 2; ++pass) {
        const auto it = bySlotPeer_.constFind(peer.toString());
        if (it == bySlotPeer_.constEnd())
            return nullptr;
        SocketControl* c = inUse[static_cast<std::size_t>(it->front())];
        if (peerAddress(*c) == peer)
            return c;
        // Indexed under a peer it no longer names (a control may answer as it likes): read them all.
        rebuild(inUse);
    }
    return findPeer(inUse, peer);
}

void SlotTable::catchUp(Slots inUse) {
    const std::uint64_t last = SocketControl::AddressChanges();
    if (!indexed_ || last - addressChanges_ > SocketControl::kAddressLogSize) {
        rebuild(inUse);
        return;
    }
    // Slots made or gone since: the index grows or shrinks with them.
    const std::size_t count = inUse.size();
    while (peerOf_.size() > count) {
        const std::size_t slot = peerOf_.size() - 1;
        auto it = bySlotPeer_.find(peerOf_[slot]);
        if (it != bySlotPeer_.end()) {
            std::erase(*it, static_cast<int>(slot));
            if (it->empty())
                bySlotPeer_.erase(it);
        }
        peerOf_.pop_back();
    }
    for (std::size_t slot = peerOf_.size(); slot < count; ++slot) {
        peerOf_.emplace_back();
        rekey(inUse, slot);
    }
    for (std::uint64_t n = addressChanges_ + 1; n <= last; ++n) {
        const int slot = SocketControl::AddressChangeAt(n);
        if (slot < 0) {
            rebuild(inUse);
            return;
        }
        if (static_cast<std::size_t>(slot) < count)
            rekey(inUse, static_cast<std::size_t>(slot));
    }
    addressChanges_ = last;
}

void SlotTable::rebuild(Slots inUse) {
    addressChanges_ = SocketControl::AddressChanges();
    indexed_ = true;
    bySlotPeer_.clear();
    peerOf_.assign(inUse.size(), QString());
    for (std::size_t slot = 0; slot < inUse.size(); ++slot) {
        peerOf_[slot] = peerAddress(*inUse[slot]);
        bySlotPeer_[peerOf_[slot]].push_back(static_cast<int>(slot));
    }
}

void SlotTable::rekey(Slots inUse, std::size_t slot) {
    const QString now = peerAddress(*inUse[slot]);
    QString& was = peerOf_[slot];
    if (auto it = bySlotPeer_.find(was); it != bySlotPeer_.end()) {
        std::erase(*it, static_cast<int>(slot));
        if (it->empty())
            bySlotPeer_.erase(it);
    }
    std::vector<int>& indices = bySlotPeer_[now];
    indices.insert(std::lower_bound(indices.begin(), indices.end(), static_cast<int>(slot)),
                   static_cast<int>(slot));
    was = now;
}

} // namespace rv
