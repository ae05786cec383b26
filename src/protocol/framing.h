#pragma once
// Framing of the replies on one connection: the chunks it delivers in, whole frames with their verdict
// out. One instance per connection; no widget, no socket, Qt Core only.
//
// A frame's length comes from its first bytes, by the length table (protocol/lengths.h): a counted
// function 5 + byte 2, a fixed one its length, 0x06 8 when those 8 end in their CRC, else 10 when those
// 10 do, any other function every byte up to the end of the chunk. A frame has 4 to 256 bytes and is
// intact when its last two bytes are the CRC of the rest, low byte first.
//
// Choices:
// - Every byte fed comes out once, in order: in an intact frame, in a run of bytes that did not frame,
//   or given up when the hold ends. Between chunks the start of one frame is held, at most 256 bytes.
// - A candidate that fails (its CRC, or a length outside 4..256) costs one byte: framing starts again at
//   the next. The bytes passed over up to the next intact frame, the held start or the end of the chunk
//   are reported together: CrcFailed for their first candidate when it was whole, the rest Unframed.
// - A frame cut off by the end of the chunk is held. At the start of a chunk, or right after an intact
//   frame, it is held at once, as the first piece of a split reply must be (junk there that reads as
//   the head of a long frame holds what follows until its length is there or the hold ends). While
//   passing over junk, it is held only when no intact frame of a declared length follows it in the
//   bytes there are, so junk does not swallow the reply behind it.
// - A failed frame of a declared length that ends the chunk is held whole, as the start of a split
//   reply may lie inside it; when nothing intact comes of it, it is CrcFailed. A spoilt reply is so one
//   CrcFailed, given once the next chunk comes or the hold ends.
// - 0x06 whose first 8 bytes fail while 10 are not there yet is taken as a cut-off 10-byte echo, unless
//   the last frame sent was an 8-byte 0x06 frame: then as a failed 8-byte echo (held whole, as above).
//   When 8 and 10 both fail, the failed frame is 10 bytes after a 10-byte 0x06 frame sent, else 8.
// - Frames that run to the end of the chunk are judged for every start at once, by the CRC run
//   backward from the chunk's last two bytes: passing over junk costs the same per byte at any length.
// - A hold lasts kHoldMs from the arrival of the piece with its first byte (32-bit ticks, compared by
//   unsigned subtraction, so a wrap in between is harmless). feed() gives up an expired hold itself
//   before it frames the new chunk, so what is decoded never depends on when expire() is called.

#include "protocol/lengths.h"
#include "protocol/reply.h"

#include <QByteArray>
#include <QMetaType>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rv::protocol {

enum class FrameVerdict : std::uint8_t {
    Intact,     // the CRC is good: hand the bytes to the decoder
    CrcFailed,  // a whole frame whose last two bytes are not its CRC: shown, not decoded
    Unframed,   // bytes that never framed: shown, not decoded
    Incomplete, // the start of a frame whose rest did not come within the hold: not decoded
};

// Why held bytes were given up before their hold ended (None: framed, or the hold ran out).
enum class HoldEnd : std::uint8_t {
    None,
    Closed,        // the connection closed
    Error,         // the connection failed
    ServerStopped, // the server was stopped
    NewConnection, // a new connection took the slot
    TextMode,      // hexadecimal mode was left
};

struct Framed {
    FrameVerdict verdict = FrameVerdict::Unframed;
    QByteArray bytes;
    int pieces = 1; // how many chunks these bytes came in
    // Intact and CrcFailed: crc16 of all but the last two bytes (low byte goes first), computed once.
    std::uint16_t expectedCrc = 0;
    HoldEnd ended = HoldEnd::None;
    std::optional<Reply> reply; // Intact: what the frame says
};

class Framing {
public:
    static constexpr std::uint32_t kHoldMs = 100;
    static constexpr std::size_t kMinFrame = protocol::kMinFrame;
    static constexpr std::size_t kMaxFrame = protocol::kMaxFrame;
    static constexpr std::size_t kMaxHeld = kMaxFrame;

    // Frames one chunk. `now` is the tick count (GetTickCount()); `lastSent` the last frame sent to this
    // connection, when known. Gives, in order: the expired hold (if any), then what this chunk completes.
    std::vector<Framed> feed(const QByteArray& chunk, std::uint32_t now,
                             std::span<const std::uint8_t> lastSent = {});

    // Gives up what is held once kHoldMs have passed since its first piece came: Incomplete, or
    // CrcFailed for a failed frame held whole.
    std::optional<Framed> expire(std::uint32_t now);

    // Gives up what is held at once, as expire() would, for the reason `why`: on close, error, server
    // stop, a new connection in the slot, and when hexadecimal mode is left.
    std::optional<Framed> giveUp(HoldEnd why);

    // Drops what is held.
    void clear();

    std::size_t held() const { return heldSize_; }
    // Milliseconds until expire(now) gives up the hold (0: due now); none while nothing is held.
    std::optional<std::uint32_t> msUntilExpiry(std::uint32_t now) const;

private:
    struct Piece {
        std::uint16_t start; // offset in held_
        std::uint32_t at;    // tick count of its arrival
    };

    void frame(std::span<const std::uint8_t> data, std::size_t fromHeld, const QByteArray& chunk,
               std::uint32_t now, std::size_t echoLength, std::vector<Framed>& out);
    int piecesIn(std::size_t from, std::size_t to, std::size_t fromHeld) const;
    std::size_t pieceAt(std::size_t pos, std::size_t fromHeld) const;
    Framed takeHeld(HoldEnd why);
    void hold(std::span<const std::uint8_t> data, std::size_t from, std::size_t fromHeld, std::uint32_t now);

    std::array<std::uint8_t, kMaxHeld> held_{};
    std::array<Piece, kMaxHeld> pieces_{}; // every piece brought at least one held byte
    std::uint16_t heldSize_ = 0;
    std::uint16_t pieceCount_ = 0;
    bool heldWhilePassingOver_ = false; // the held start was found while passing over junk
    bool heldFailed_ = false;           // what is held is a whole frame that failed its CRC
    std::uint16_t heldExpected_ = 0;    // its CRC
};

} // namespace rv::protocol

Q_DECLARE_METATYPE(rv::protocol::Framed)
