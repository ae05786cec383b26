#pragma once
// The bookkeeping of the connection slots tcpclient(0 .. ClientCount - 1): the slot a connection
// request takes and the slot a selected list entry names. The window owns the slots and this table and
// passes in the slots in use; the table keeps only what it has learnt about them.

#include <QHash>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <span>
#include <vector>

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

    // The first slot whose peer address equals `peer` exactly; null when none does. A scan of every slot.
    static SocketControl* findPeer(Slots inUse, QStringView peer);
    // The slot findPeer gives, through an index from peer address to slots. The index follows the
    // controls' address changes (SocketControl::AddressChanges), so a lookup reads only the slots that
    // were made, destroyed or accepted a connection since the last one; it reads them all again when
    // more changed than the log keeps, or when the slot found no longer names the peer it was indexed
    // under. A control whose answers change with no such event is seen only then.
    SocketControl* findTarget(Slots inUse, QStringView peer);

private:
    void catchUp(Slots inUse);
    void rebuild(Slots inUse);
    void rekey(Slots inUse, std::size_t slot);

    std::uint64_t changes_ = 0; // SocketControl::ChangeCount() when `taken_` was last true
    int taken_ = 0;             // slots 0 .. taken_ - 1 are known to be taken

    QHash<QString, std::vector<int>> bySlotPeer_; // peer address -> its slots, ascending
    std::vector<QString> peerOf_;                 // each indexed slot's peer address
    std::uint64_t addressChanges_ = 0;            // the address change the index has taken last
    bool indexed_ = false;
};

} // namespace rv
