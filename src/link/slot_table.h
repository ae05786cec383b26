#pragma once
// The bookkeeping of the connection slots tcpclient(0 .. ClientCount - 1): the slot a connection
// request takes and the slot a selected list entry names. The window owns the slots and this table and
// passes in the slots in use; the table keeps only what it has learnt about them.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <span>

namespace rv {

class SocketControl;

// A slot's peer address: RemoteHostIP, ":" and RemotePort in decimal, composed afresh.
QString peerAddress(const SocketControl& slot);

class SlotTable {
public:
    using Slots = std::span<SocketControl* const>;

    // The first slot from 0 upward whose State() reads 0; null when every one is taken. The slots that
    // an earlier call found taken, by their State() and by their own state alike, are not read again
    // while no socket control has been created, destroyed or closed since: a storm of requests then
    // costs one look per slot, not one per slot and request.
    SocketControl* firstFree(Slots inUse);
    // Right after firstFree found none and the caller made (or took) the next slot: making a slot frees
    // none, so what the table knows still holds.
    void slotMade();

    // The first slot whose peer address equals `peer` exactly; null when none does.
    static SocketControl* findPeer(Slots inUse, QStringView peer);

private:
    std::uint64_t changes_ = 0; // SocketControl::ChangeCount() when `taken_` was last true
    int taken_ = 0;             // slots 0 .. taken_ - 1 are known to be taken
};

} // namespace rv
