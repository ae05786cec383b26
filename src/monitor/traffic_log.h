#pragma once
// The bounded traffic log: every frame sent and received and every connection event, newest last,
// with its verdict; and the filters the traffic view needs, as functions over it.

#include "monitor/verdict.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

namespace rv::monitor {

inline constexpr std::size_t kMaxLogEntries = 100'000;
inline constexpr std::size_t kMaxLogBytes = std::size_t(64) << 20; // the kept bytes of all entries
inline constexpr qsizetype kMaxEntryBytes = 512;                   // kept per entry

enum class Direction : std::uint8_t { Sent, Received, Event };

struct SentVerdict {
    protocol::Request command;
    bool delivered = true; // false: the send failed
};

enum class EventKind : std::uint8_t {
    Connected,
    Closed,
    Error,
    ServerStarted,
    ServerStopped,
    ListenFailed,
    AcceptFailed,
    NoReply,
    Refused, // at the descriptor reserve
};

struct EventVerdict {
    EventKind kind = EventKind::Connected;
    QString text;              // error text, server address
    std::uint64_t request = 0; // NoReply: the request's id
    protocol::Kind command = protocol::Kind::Unknown;
};

using Verdict = std::variant<SentVerdict, ReceivedVerdict, EventVerdict>;

struct LogEntry {
    std::uint64_t serial = 0; // 1 for the first entry of the run; never reused
    qint64 wallMs = 0;
    ConnectionId connection = 0; // 0: the server
    QString peer;
    QByteArray bytes;         // at most the first kMaxEntryBytes
    std::uint32_t length = 0; // of the whole chunk
    Direction direction = Direction::Event;
    Verdict verdict;
};

class TrafficLog {
public:
    explicit TrafficLog(std::size_t maxEntries = kMaxLogEntries, std::size_t maxBytes = kMaxLogBytes);

    // Appends `e` with the next serial, cut to kMaxEntryBytes (its length is set from the bytes when
    // left 0), and drops the oldest entries past either bound. Returns the serial.
    std::uint64_t append(LogEntry e);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Serial of the oldest entry kept, and the one the next entry gets.
    std::uint64_t firstSerial() const { return nextSerial_ - entries_.size(); }
    std::uint64_t nextSerial() const { return nextSerial_; }
    std::uint64_t dropped() const { return dropped_; }
    std::size_t bytes() const { return bytes_; }

    // By serial: null when dropped or not yet written.
    const LogEntry* find(std::uint64_t serial) const;
    // By position, 0 the oldest kept.
    const LogEntry& at(std::size_t i) const { return entries_[i]; }

private:
    std::size_t maxEntries_;
    std::size_t maxBytes_;
    std::deque<LogEntry> entries_;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t dropped_ = 0;
    std::size_t bytes_ = 0;
};

// ---- Verdicts of entries ----
bool isError(const LogEntry& e);
// In source words (the files write them so in every language); a view shows them as shown.
QString directionText(Direction d);
QString verdictText(const LogEntry& e, Wording w = Wording::Source);
QString verdictTooltip(const LogEntry& e, Wording w = Wording::Source);
// The bytes as the traffic view shows them: received-data hex, or the text of a text-mode chunk.
QString dataText(const LogEntry& e);
bool isTextChunk(const LogEntry& e);

// ---- Filters ----
struct LogFilter {
    std::optional<ConnectionId> sensor; // one sensor, or all
    bool errorsOnly = false;
    QByteArray hex; // bytes to look for in the kept bytes; empty: any
};

// A hex search text ("01 03", "0103", "01,03", lower or upper case) as bytes; nothing when it holds
// anything but hex digits and separators, or an odd number of digits.
std::optional<QByteArray> parseHexSearch(QStringView text);

bool matches(const LogEntry& e, const LogFilter& f);
// The serials of the entries that match, oldest first.
std::vector<std::uint64_t> filterLog(const TrafficLog& log, const LogFilter& f);

} // namespace rv::monitor
