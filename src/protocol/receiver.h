#pragma once
// The receive path's framing for every connection of a server: each connection's hold of a reply's
// missing pieces, and the one timer that gives holds up when they run out. Qt Core only; the window
// feeds it chunks and ends holds, and applies what comes out.
//
// Connections are named by their slot index. A slot that holds nothing keeps no framing (with 32,767
// slots one each would cost 2 KB apiece); a new chunk of it starts from a fresh one.

#include "protocol/framing.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace rv::protocol {

class Receiver : public QObject {
    Q_OBJECT
public:
    // `now` reads the tick count (GetTickCount()) when a hold runs out.
    using Ticks = std::uint32_t (*)();
    explicit Receiver(Ticks now, QObject* parent = nullptr);

    // Frames one chunk of `slot` (Framing::feed) at tick `now`; arms the timer for the earliest end
    // of a hold, or stops it when nothing is held any more.
    std::vector<Framed> feed(int slot, const QByteArray& chunk, std::uint32_t now,
                             std::span<const std::uint8_t> lastSent = {});

    // Gives up what `slot` holds for the reason `why` (raises `given`).
    void end(int slot, HoldEnd why);
    // The same for every slot that holds, in slot order.
    void endAll(HoldEnd why);

    std::size_t holding() const { return holding_.size(); }
    bool holds(int slot) const { return holding_.count(slot) != 0; }
    // The tick at which the timer is due; none while it is idle.
    std::optional<std::uint32_t> due() const;

signals:
    // Bytes a hold gave up, when it ran out (one signal per slot, in slot order) or was ended: only
    // for the observers, never decoded.
    void given(int slot, const rv::protocol::Framed& item);

private:
    void timeout();
    void arm(std::uint32_t now, std::uint32_t ms);
    void stopWhenIdle();

    Ticks now_;
    std::unordered_map<int, Framing> holding_;
    // Due at the earliest hold's end (tick due_); idle while nothing is held.
    QTimer* timer_ = nullptr;
    std::uint32_t due_ = 0;
};

} // namespace rv::protocol
