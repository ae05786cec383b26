// The framing of replies: chunks of any bytes, at any times, after any last frame sent.
//
// The input is a list of records: a control byte, a length byte and that many bytes. Control bits 0-1:
// 0 or 1 feed the bytes, 2 expire, 3 clear; bits 2-3: the last frame sent (none, a query, an 8-byte
// write, a 10-byte write); bits 4-7: milliseconds since the record before, in steps of 16.
#include "protocol/frame.h"
#include "protocol/framing.h"

#include <algorithm>
#include <vector>

using rv::protocol::Framed;
using rv::protocol::FrameVerdict;
using rv::protocol::Framing;

namespace {

// Every byte fed comes out once and in order, or is held; verdicts fit the CRC.
void check(const Framed& item, const std::vector<std::uint8_t>& fed, std::size_t& out) {
    const auto bytes = rv::asBytes(item.bytes);
    if (bytes.empty() || item.pieces < 1 || out + bytes.size() > fed.size() ||
        !std::equal(bytes.begin(), bytes.end(), fed.begin() + static_cast<std::ptrdiff_t>(out)))
        __builtin_trap();
    out += bytes.size();
    if (item.verdict != FrameVerdict::Intact && item.verdict != FrameVerdict::CrcFailed)
        return;
    if (bytes.size() < Framing::kMinFrame || bytes.size() > Framing::kMaxFrame)
        __builtin_trap();
    const std::uint16_t crc = rv::crc16(bytes.first(bytes.size() - 2));
    const bool good = bytes[bytes.size() - 2] == (crc & 0xFF) && bytes[bytes.size() - 1] == (crc >> 8);
    if (good != (item.verdict == FrameVerdict::Intact))
        __builtin_trap();
    if (item.verdict == FrameVerdict::CrcFailed && item.expectedCrc != crc)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const rv::Frame sent[] = {
        {},
        {0x01, 0x03, 0x00, 0x00, 0x00, 0x03, 0x05, 0xCB},
        {0x01, 0x06, 0x0A, 0x04, 0x03, 0xE8, 0xCB, 0x6D},
        {0x01, 0x06, 0x0A, 0x06, 0x00, 0x0F, 0x42, 0x3F, 0x2F, 0xDE},
    };
    Framing framing;
    std::uint32_t now = 0xFFFFFF00u; // the tick counter wraps within a few records
    std::vector<std::uint8_t> fed;
    std::size_t out = 0;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t control = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const auto* bytes = data + at + 2;
        at += 2 + length;
        now += std::uint32_t(control >> 4) * 16;
        switch (control & 3) {
        case 0:
        case 1: {
            fed.insert(fed.end(), bytes, bytes + length);
            const QByteArray chunk(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
            for (const Framed& item : framing.feed(chunk, now, sent[(control >> 2) & 3]))
                check(item, fed, out);
            break;
        }
        case 2:
            if (const auto gone = framing.expire(now))
                check(*gone, fed, out);
            break;
        case 3:
            framing.clear();
            fed.resize(out); // what was held is dropped
            break;
        }
        if (framing.held() > Framing::kMaxHeld || out + framing.held() != fed.size())
            __builtin_trap();
        const auto wait = framing.msUntilExpiry(now);
        if (wait.has_value() != (framing.held() > 0) || (wait && *wait > Framing::kHoldMs))
            __builtin_trap();
    }
    return 0;
}
