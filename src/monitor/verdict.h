#pragma once
// The verdict of a frame, as pure functions of its bytes: for a sent frame, which command it is; for
// a received frame, its CRC, function, exception, and how it stands to the request it answers.

#include "response/framing.h"

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <span>

namespace rv::monitor {

// Names one connection for the whole run: a slot that is reused gets a new id. 0 is "no connection"
// (server events).
using ConnectionId = std::uint64_t;

// The wait after every command, within which its reply is expected.
inline constexpr std::int32_t kReplyWaitMs = 300;

enum class Command : std::uint8_t {
    Unknown,
    DataQuery,
    ParameterRead,
    ParameterWrite,
    KeyStep,
    AddressRead,
    AddressChange,
};

// A sent frame read back into the command that built it.
struct SentCommand {
    Command kind = Command::Unknown;
    std::uint8_t address = 0;    // byte 0: the device addressed (the old address of a change)
    std::uint8_t function = 0;   // byte 1
    std::uint8_t start = 0;      // data query: start register
    std::uint8_t count = 0;      // data query: register count
    std::int8_t slot = -1;       // parameter read or write: 0..7
    std::int8_t keyStep = -1;    // key step: 0..7
    std::uint8_t newAddress = 0; // address change
    std::uint32_t value = 0;     // parameter write: the value; key step: its four bytes, first highest

    friend bool operator==(const SentCommand&, const SentCommand&) = default;
};

// Which command `frame` is. A frame whose CRC fails, or whose shape no builder makes, is Unknown.
// A data query whose start and count equal a parameter slot's registers is the same frame as that
// slot's read; `cmdKind` (the kind the window set for this send: 1 query, 2 read, 0 not known)
// decides then, and without it the read is assumed.
SentCommand describeSent(std::span<const std::uint8_t> frame, int cmdKind = 0);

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
    response::HoldEnd ended = response::HoldEnd::None; // held bytes given up early: why
};

// The request a received frame answers, as the pending-request matcher found it.
struct Answer {
    std::uint64_t request = 0; // the request's id (the log serial of its sent entry)
    SentCommand command;
    qint64 latencyMs = 0;
    std::int32_t waitMs = kReplyWaitMs;

    friend bool operator==(const Answer&, const Answer&) = default;
};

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
    std::optional<Answer> answer;  // empty: nothing was pending
    bool late = false;             // answered after its request's wait
    bool unsolicited = false;      // a frame (not text) while nothing was pending
    int pieces = 1;
    bool incomplete = false;
    response::HoldEnd ended = response::HoldEnd::None;

    bool intact() const { return !textMode && !incomplete && crc == CrcState::Good; }
    // Anything the operator should look at: a broken frame, an exception, a mismatch, lateness.
    bool isError() const {
        return !textMode && (crc != CrcState::Good || incomplete || exception ||
                             addressMatch == AddressMatch::Mismatch || functionMismatch || late);
    }
};

// The CRC of all of `bytes` but the last two, and what those two hold (low byte first).
bool crcIntact(std::span<const std::uint8_t> bytes);

// The verdict of a received frame (or chunk) given how it came and the request it answers.
ReceivedVerdict judgeReceived(std::span<const std::uint8_t> bytes, const Reception& how,
                              const std::optional<Answer>& answer);

// ---- Texts (Chinese, short) ----
QString commandText(const SentCommand& c); // "数据查询 地址1 起始0 数量3", "读参数 上传方式", ...
QString commandShortText(Command kind);         // "数据查询", "读参数", ...
QString receivedText(const ReceivedVerdict& v); // parts joined by "，"
// The same with the standard Modbus names of the function and exception, one part per line.
QString receivedTooltip(const ReceivedVerdict& v);

QString functionName(std::uint8_t function);         // Chinese; empty for a code without a name
QString standardFunctionName(std::uint8_t function); // e.g. "Read Holding Registers"
QString exceptionName(std::uint8_t code);         // 01 "非法功能" .. 0B; "未知异常码" for the rest
QString standardExceptionName(std::uint8_t code); // 01 "ILLEGAL FUNCTION" ..

} // namespace rv::monitor
