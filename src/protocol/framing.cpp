#include "protocol/framing.h"

#include "protocol/crc.h"
#include "protocol/frame.h"

#include <algorithm>

namespace rv::protocol {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Held bytes and a chunk are joined here when they fit; a longer chunk goes to the heap.
constexpr std::size_t kJoinOnStack = 1024;

// What the bytes at one position make.
struct Candidate {
    enum Kind : std::uint8_t { Intact, Failed, NotAFrame, CutOff } kind = NotAFrame;
    bool declared = false;      // the length came from the function, not from the end of the chunk
    std::size_t length = 0;     // Intact, Failed
    std::uint16_t expected = 0; // Intact; Failed of a declared length (else computed where reported)
};

// Frames that run to the end of the data (a function of no declared length), judged for every start
// at once. Passing over junk tries one at nearly every byte: a CRC over up to 254 bytes each. Instead
// the CRC runs backward from the last two bytes, one step a byte as far as asked: the frame from a
// byte is intact exactly where the register there is the CRC's start value.
class ToTheEnd {
public:
    explicit ToTheEnd(std::span<const std::uint8_t> data) : data_(data) {}

    // The frame of the last `length` bytes (kMinFrame..kMaxFrame, at most all there are).
    Candidate judge(std::size_t length) {
        const std::size_t end = data_.size();
        const auto crc = static_cast<std::uint16_t>(data_[end - 2] | data_[end - 1] << 8);
        if (filled_ == 0) {
            filled_ = 2; // before_[2] is the CRC itself
            before_[2] = crc;
        }
        for (; filled_ < length; ++filled_)
            before_[filled_ + 1] = crcStepBack(before_[filled_], data_[end - filled_ - 1]);
        if (before_[length] != kCrcStart)
            return {Candidate::Failed, false, length};
        return {Candidate::Intact, false, length, crc};
    }

private:
    std::span<const std::uint8_t> data_;
    std::array<std::uint16_t, kMaxFrame + 1> before_; // by the frame's length, up to filled_
    std::size_t filled_ = 0;
};

// A frame of a declared length.
Candidate checked(std::span<const std::uint8_t> frame) {
    const std::size_t n = frame.size();
    const std::uint16_t crc = crc16(frame.first(n - 2));
    const bool good = frame[n - 2] == (crc & 0xFF) && frame[n - 1] == (crc >> 8);
    return {good ? Candidate::Intact : Candidate::Failed, true, n, crc};
}

// The write echo: 8 bytes when they end in their CRC, else 10 when those do. `echoLength` is the
// length of the last 0x06 frame sent, 0 when the last frame sent was none.
Candidate judgeWrite(std::span<const std::uint8_t> rest, std::size_t echoLength) {
    if (rest.size() < kShortFrame)
        return {Candidate::CutOff};
    const Candidate shortEcho = checked(rest.first(kShortFrame));
    if (shortEcho.kind == Candidate::Intact)
        return shortEcho;
    if (rest.size() >= kLongFrame) {
        const Candidate longEcho = checked(rest.first(kLongFrame));
        return longEcho.kind == Candidate::Intact || echoLength == kLongFrame ? longEcho : shortEcho;
    }
    return echoLength == kShortFrame ? shortEcho : Candidate{Candidate::CutOff};
}

// `toTheEnd` judges a frame of another function (its length taken from the end of the chunk); none:
// such a frame does not count.
Candidate judge(std::span<const std::uint8_t> rest, std::size_t echoLength, ToTheEnd* toTheEnd) {
    if (rest.size() < 2)
        return {Candidate::CutOff};
    std::size_t length = 0;
    bool declared = true;
    const FunctionRule rule = ruleOf(rest[1]);
    switch (rule.length) {
    case Length::Counted:
        if (rest.size() < kCountedDataAt) // no count byte yet
            return {Candidate::CutOff};
        length = countedLength(rest[kCountedDataAt - 1]);
        break;
    case Length::Fixed:
        length = rule.fixed;
        break;
    case Length::WriteEcho:
        return judgeWrite(rest, echoLength);
    case Length::ToTheEnd:
        if (!toTheEnd)
            return {Candidate::NotAFrame};
        length = rest.size();
        declared = false;
        break;
    }
    if (length < kMinFrame || length > kMaxFrame)
        return {Candidate::NotAFrame};
    if (rest.size() < length)
        return {Candidate::CutOff};
    return declared ? checked(rest.first(length)) : toTheEnd->judge(length);
}

} // namespace

std::vector<Framed> Framing::feed(const QByteArray& chunk, std::uint32_t now,
                                  std::span<const std::uint8_t> lastSent) {
    std::vector<Framed> out;
    if (auto gone = expire(now))
        out.push_back(std::move(*gone));
    if (chunk.isEmpty())
        return out;
    const std::size_t echoLength = lastSent.size() >= 2 && ruleOf(lastSent[1]).length == Length::WriteEcho &&
                                           isWriteLength(lastSent.size())
                                       ? lastSent.size()
                                       : 0;
    const auto in = asBytes(chunk);
    const std::size_t fromHeld = heldSize_;
    if (fromHeld == 0) {
        frame(in, 0, chunk, now, echoLength, out);
        return out;
    }
    std::array<std::uint8_t, kJoinOnStack> stack;
    std::vector<std::uint8_t> heap;
    std::uint8_t* joined = stack.data();
    if (fromHeld + in.size() > stack.size()) {
        heap.resize(fromHeld + in.size());
        joined = heap.data();
    }
    std::copy_n(held_.begin(), fromHeld, joined);
    std::copy(in.begin(), in.end(), joined + fromHeld);
    frame({joined, fromHeld + in.size()}, fromHeld, chunk, now, echoLength, out);
    return out;
}

// `data` is what is held followed by the chunk; its first `fromHeld` bytes are the held ones.
void Framing::frame(std::span<const std::uint8_t> data, std::size_t fromHeld, const QByteArray& chunk,
                    std::uint32_t now, std::size_t echoLength, std::vector<Framed>& out) {
    const std::size_t end = data.size();
    auto push = [&](FrameVerdict verdict, std::size_t from, std::size_t to, std::uint16_t expected = 0) {
        const bool wholeChunk = fromHeld == 0 && from == 0 && to == end;
        const auto bytes = data.subspan(from, to - from);
        out.push_back({verdict,
                       wholeChunk ? chunk
                                  : QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<qsizetype>(bytes.size())),
                       piecesIn(from, to, fromHeld), expected, HoldEnd::None,
                       verdict == FrameVerdict::Intact ? parseReply(bytes) : std::nullopt});
    };
    // A run of bytes passed over: CrcFailed for its first candidate when that was whole.
    std::size_t runStart = kNone;
    Candidate runFirst;
    auto pushRun = [&](std::size_t to) {
        if (runStart == kNone || runStart == to)
            return;
        if (runFirst.kind == Candidate::Failed && runStart + runFirst.length <= to) {
            const std::uint16_t expected =
                runFirst.declared ? runFirst.expected : crc16(data.subspan(runStart, runFirst.length - 2));
            push(FrameVerdict::CrcFailed, runStart, runStart + runFirst.length, expected);
            if (runStart + runFirst.length < to)
                push(FrameVerdict::Unframed, runStart + runFirst.length, to);
        } else {
            push(FrameVerdict::Unframed, runStart, to);
        }
    };

    std::size_t pos = 0;
    std::size_t holdFrom = kNone;
    Candidate heldStart; // what holdFrom starts: a cut-off frame, or a failed one that ends the chunk
    bool passingOver = heldWhilePassingOver_ && fromHeld > 0;
    ToTheEnd toTheEnd(data);
    while (pos < end) {
        // Behind a held start only frames of a declared length are looked for: one that ends where the
        // chunk ends would be a new guess, with a new chance to pass its CRC, at every piece that comes.
        const Candidate c = judge(data.subspan(pos), echoLength, holdFrom == kNone ? &toTheEnd : nullptr);
        if (c.kind == Candidate::Intact) {
            pushRun(pos);
            runStart = kNone;
            holdFrom = kNone;
            passingOver = false;
            push(FrameVerdict::Intact, pos, pos + c.length, c.expected);
            pos += c.length;
            continue;
        }
        if (c.kind == Candidate::CutOff && !passingOver) {
            holdFrom = pos; // the first piece of a frame
            heldStart = c;
            break;
        }
        if (runStart == kNone) {
            runStart = pos;
            runFirst = c;
        }
        // Held unless an intact frame follows. A failed frame of known length that ends the chunk is
        // held whole: the start of a frame still to come may lie inside it.
        const bool endsChunk = c.kind == Candidate::Failed && c.declared && pos + c.length == end;
        if (holdFrom == kNone && (c.kind == Candidate::CutOff || endsChunk)) {
            holdFrom = pos;
            heldStart = c;
        }
        passingOver = true;
        ++pos;
    }

    if (holdFrom == kNone) {
        pushRun(end);
        clear();
        return;
    }
    pushRun(holdFrom);
    hold(data, holdFrom, fromHeld, now);
    heldWhilePassingOver_ = passingOver;
    heldFailed_ = heldStart.kind == Candidate::Failed;
    heldExpected_ = heldStart.expected;
}

std::size_t Framing::pieceAt(std::size_t pos, std::size_t fromHeld) const {
    if (pos >= fromHeld)
        return pieceCount_; // the chunk being framed
    const auto after = std::upper_bound(pieces_.begin(), pieces_.begin() + pieceCount_, pos,
                                        [](std::size_t p, const Piece& piece) { return p < piece.start; });
    return static_cast<std::size_t>(after - pieces_.begin()) - 1;
}

int Framing::piecesIn(std::size_t from, std::size_t to, std::size_t fromHeld) const {
    return static_cast<int>(pieceAt(to - 1, fromHeld) - pieceAt(from, fromHeld) + 1);
}

void Framing::hold(std::span<const std::uint8_t> data, std::size_t from, std::size_t fromHeld,
                   std::uint32_t now) {
    const std::size_t size = data.size() - from;
    Q_ASSERT(size <= kMaxHeld); // one frame, whole or cut off
    // The pieces from the one with the first byte kept on, re-based to it; then this chunk's.
    std::size_t count = 0;
    if (from < fromHeld) {
        for (std::size_t i = pieceAt(from, fromHeld); i < pieceCount_; ++i, ++count)
            pieces_[count] = {static_cast<std::uint16_t>(count == 0 ? 0 : pieces_[i].start - from),
                              pieces_[i].at};
    }
    if (data.size() > fromHeld)
        pieces_[count++] = {static_cast<std::uint16_t>(from < fromHeld ? fromHeld - from : 0), now};
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(from), data.end(), held_.begin());
    heldSize_ = static_cast<std::uint16_t>(size);
    pieceCount_ = static_cast<std::uint16_t>(count);
}

std::optional<Framed> Framing::expire(std::uint32_t now) {
    if (heldSize_ == 0 || now - pieces_[0].at < kHoldMs)
        return std::nullopt;
    return takeHeld(HoldEnd::None);
}

std::optional<Framed> Framing::giveUp(HoldEnd why) {
    if (heldSize_ == 0)
        return std::nullopt;
    return takeHeld(why);
}

Framed Framing::takeHeld(HoldEnd why) {
    Framed gone{heldFailed_ ? FrameVerdict::CrcFailed : FrameVerdict::Incomplete,
                QByteArray(reinterpret_cast<const char*>(held_.data()), static_cast<qsizetype>(heldSize_)),
                pieceCount_,
                heldFailed_ ? heldExpected_ : std::uint16_t(0),
                why,
                std::nullopt};
    clear();
    return gone;
}

void Framing::clear() {
    heldSize_ = 0;
    pieceCount_ = 0;
    heldWhilePassingOver_ = false;
    heldFailed_ = false;
    heldExpected_ = 0;
}

std::optional<std::uint32_t> Framing::msUntilExpiry(std::uint32_t now) const {
    if (heldSize_ == 0)
        return std::nullopt;
    const std::uint32_t elapsed = now - pieces_[0].at;
    return elapsed >= kHoldMs ? 0 : kHoldMs - elapsed;
}

} // namespace rv::protocol
