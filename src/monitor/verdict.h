#pragma once
// The verdict of a frame, as pure functions of its bytes: for a sent frame, which command it is; for
// a received frame, its CRC, function, exception, and how it stands to the request it answers.

#include "commands/texts.h"
#include "protocol/codes.h"
#include "protocol/crc.h"
#include "protocol/framing.h"
#include "protocol/matcher.h"
#include "protocol/request.h"

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <span>

namespace rv::monitor {

// Names one connection for the whole run: a slot that is reused gets a new id. 0 is "no connection"
// (server events).
using protocol::ConnectionId;

using protocol::kReplyWaitMs;

enum class CrcState : std::uint8_t {
    Good,
    Bad,
    TooShort, // fewer than 4 bytes: no address, function and CRC to test
};

enum class AddressMatch : std::uint8_t {
    NotJudged, // no request, or the frame is not intact
    Match,
    Mismatch,
};

// How the receive path delivered the bytes.
struct Reception {
    int pieces = 1;                                    // TCP pieces the frame was joined from
    bool incomplete = false;                           // bytes held for a frame whose rest never came
    bool textMode = false;                             // read as text: nothing is judged but the mode
    protocol::HoldEnd ended = protocol::HoldEnd::None; // held bytes given up early: why
    // The framing's CRC of all but the last two bytes, where it computed one.
    std::optional<std::uint16_t> crcExpected;
    // The frame read as a reply, where the framing found it intact.
    const protocol::Reply* reply = nullptr;

    // A chunk read in text mode.
    static Reception text() {
        Reception r;
        r.textMode = true;
        return r;
    }
    // An item the framing gave, as the window hands it on; `reply` points into `f`.
    static Reception framed(const protocol::Framed& f);
};

using protocol::Answer;

struct ReceivedVerdict {
    bool textMode = false;
    CrcState crc = CrcState::TooShort;
    std::uint16_t crcExpected = 0; // the CRC of bytes 0..n-3
    std::uint16_t crcFound = 0;    // bytes n-2 (low) and n-1 (high)
    std::uint8_t address = 0;
    std::uint8_t function = 0;
    bool exception = false; // an intact frame whose function has the high bit set
    std::uint8_t exceptionCode = 0;
    AddressMatch addressMatch = AddressMatch::NotJudged;
    bool functionMismatch = false; // intact, answers a request, and its function is not the request's
    std::optional<Answer> answer;  // the request it answers, as the matcher found it
    std::optional<Answer> against; // intact, no answer: the request it fits but for address or function
    bool late = false;             // answered after its request's wait
    bool unsolicited = false;      // a frame (not text) that answers no request and mismatches none
    int pieces = 1;
    bool incomplete = false;
    protocol::HoldEnd ended = protocol::HoldEnd::None;

    bool intact() const { return !textMode && !incomplete && crc == CrcState::Good; }
    // Anything the operator should look at: a broken frame, an exception, a mismatch, lateness.
    bool isError() const {
        return !textMode && (crc != CrcState::Good || incomplete || exception ||
                             addressMatch == AddressMatch::Mismatch || functionMismatch || late);
    }
};

using protocol::crcIntact;

// The verdict of a received frame (or chunk) given how it came, the request it answers and, for an
// intact frame that answers none, the request it was judged against (an address or function mismatch).
ReceivedVerdict judgeReceived(std::span<const std::uint8_t> bytes, const Reception& how,
                              const std::optional<Answer>& answer, const std::optional<Answer>& against = {});

// ---- Texts (short; in source words, the Chinese, unless asked for as shown) ----
// The command in the catalogue's words: the kind, then its address, start and count, or its slot.
QString commandText(const protocol::Request& c, Wording w = Wording::Source);
QString commandShortText(protocol::Kind kind,
                         Wording w = Wording::Source); // kDataQueryShort, kParameterReadShort, ...
QString receivedText(const ReceivedVerdict& v, Wording w = Wording::Source); // parts joined by "，"
// The same with the standard Modbus names of the function and exception, one part per line.
QString receivedTooltip(const ReceivedVerdict& v, Wording w = Wording::Source);

// Chinese; empty for a code without a name.
QString functionName(std::uint8_t function, Wording w = Wording::Source);
QString standardFunctionName(std::uint8_t function); // e.g. "Read Holding Registers"
// 01 "非法功能" .. 0B; "未知异常码" for the rest.
QString exceptionName(std::uint8_t code, Wording w = Wording::Source);
QString standardExceptionName(std::uint8_t code); // 01 "ILLEGAL FUNCTION" ..

} // namespace rv::monitor
