/*
 * Keeps a bounded in-memory list of log entries and turns them into text and filter results.
 * Entries come in through append, which trims the bytes, assigns a serial and evicts from the
 * front, so the serials kept are consecutive. find and filterLog rely on that to convert between
 * serial and position. The text and filter functions only read an entry and choose by the
 * alternative its verdict holds, passing received verdicts on to receivedText and receivedTooltip.
 */
#include "monitor/traffic_log.h"

#include "monitor/texts.h"
#include "protocol/frame.h"
#include "response/text.h"

namespace rv::monitor {

namespace {

constexpr qsizetype kSlack = 64;

// Where to cut a text chunk: not inside a UTF-8 sequence, so the kept part still reads as text.
qsizetype textCut(const QByteArray& bytes, qsizetype cut) {
    // Reads bytes[cut], so the array must be longer than cut. With cut 512 and a three-byte
    // character at 511 to 513, byte 512 is a continuation byte and 511 a lead byte, so 511 bytes
    // are kept.
    qsizetype at = cut;
    while (at > cut - 3 && at > 0 && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80)
        --at;
    // A UTF-8 sequence has at most four bytes, so three steps back reach its lead byte. If a
    // continuation byte is still there, the data is not valid UTF-8 and the full cut is used.
    return (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80 ? cut : at;
}

// An event's own text is a system's error text, an address or a catalogue word (no free slot).
QString eventText(const EventVerdict& v, Wording w) {
    switch (v.kind) {
    case EventKind::Connected:
        return worded(texts::kConnected, w);
    case EventKind::Closed:
        return worded(texts::kClosed, w);
    case EventKind::Error:
        return worded(texts::kError, w).arg(worded(v.text, w));
    case EventKind::ServerStarted:
        return worded(texts::kServerStarted, w).arg(v.text);
    case EventKind::ServerStopped:
        return worded(texts::kServerStopped, w);
    case EventKind::ListenFailed:
        return worded(texts::kListenFailed, w).arg(worded(v.text, w));
    case EventKind::AcceptFailed:
        return worded(texts::kAcceptFailed, w).arg(worded(v.text, w));
    case EventKind::NoReply:
        return worded(texts::kNoReply, w).arg(v.request).arg(commandShortText(v.command, w));
    case EventKind::Refused:
        return worded(texts::kRefused, w);
    }
    return {};
}

QString sentText(const SentVerdict& v, Wording w) {
    const QString command = commandText(v.command, w);
    return v.delivered ? command : command + worded(texts::kSeparator, w) + worded(texts::kSendFailed, w);
}

} // namespace

// A limit of 0 entries becomes 1; otherwise append would evict the entry it has just added.
TrafficLog::TrafficLog(std::size_t maxEntries, std::size_t maxBytes)
    : maxEntries_(maxEntries < 1 ? 1 : maxEntries), maxBytes_(maxBytes) {}

std::uint64_t TrafficLog::append(LogEntry e) {
    // Must run before the cut below, so that length tells the size of the whole chunk.
    if (e.length == 0)
        e.length = static_cast<std::uint32_t>(e.bytes.size());
    if (e.bytes.size() > kMaxEntryBytes) {
        const qsizetype keep = isTextChunk(e) ? textCut(e.bytes, kMaxEntryBytes) : kMaxEntryBytes;
        e.bytes = QByteArray(e.bytes.constData(), keep);
    } else if (e.bytes.capacity() - e.bytes.size() > kSlack) {
        // A chunk read into a large buffer would keep all of it alive.
        e.bytes = QByteArray(e.bytes.constData(), e.bytes.size());
    }
    e.serial = nextSerial_++;
    bytes_ += static_cast<std::size_t>(e.bytes.size());
    entries_.push_back(std::move(e));
    // The newest entry survives even when it alone exceeds maxBytes_, so the serial returned here
    // can be found until a later append.
    while (entries_.size() > maxEntries_ || (bytes_ > maxBytes_ && entries_.size() > 1)) {
        bytes_ -= static_cast<std::size_t>(entries_.front().bytes.size());
        entries_.pop_front();
        ++dropped_;
    }
    return nextSerial_ - 1;
}

// Serials have no gaps, so the offset from the oldest is the position: with next serial 11 and 4
// entries kept, the first is 7 and serial 9 is at index 2. In an empty log both bounds are equal
// and every serial gives null. The pointer holds until that entry is evicted.
const LogEntry* TrafficLog::find(std::uint64_t serial) const {
    if (serial < firstSerial() || serial >= nextSerial_)
        return nullptr;
    return &entries_[static_cast<std::size_t>(serial - firstSerial())];
}

bool isTextChunk(const LogEntry& e) {
    const auto* r = std::get_if<ReceivedVerdict>(&e.verdict);
    return r && r->textMode;
}

bool isError(const LogEntry& e) {
    if (const auto* s = std::get_if<SentVerdict>(&e.verdict))
        return !s->delivered;
    if (const auto* r = std::get_if<ReceivedVerdict>(&e.verdict))
        return r->isError();
    const auto& v = std::get<EventVerdict>(e.verdict);
    return v.kind == EventKind::Error || v.kind == EventKind::ListenFailed ||
           v.kind == EventKind::AcceptFailed || v.kind == EventKind::NoReply || v.kind == EventKind::Refused;
}

QString directionText(Direction d) {
    switch (d) {
    case Direction::Sent:
        return texts::kDirectionSent;
    case Direction::Received:
        return texts::kDirectionReceived;
    case Direction::Event:
        return texts::kDirectionEvent;
    }
    return {};
}

QString verdictText(const LogEntry& e, Wording w) {
    if (const auto* s = std::get_if<SentVerdict>(&e.verdict))
        return sentText(*s, w);
    if (const auto* r = std::get_if<ReceivedVerdict>(&e.verdict))
        return receivedText(*r, w);
    return eventText(std::get<EventVerdict>(e.verdict), w);
}

QString verdictTooltip(const LogEntry& e, Wording w) {
    if (const auto* r = std::get_if<ReceivedVerdict>(&e.verdict))
        return receivedTooltip(*r, w);
    return verdictText(e, w);
}

QString dataText(const LogEntry& e) {
    if (isTextChunk(e))
        return response::chunkText(e.bytes);
    return receivedDataText(asBytes(e.bytes)).mid(1);
}

std::optional<QByteArray> parseHexSearch(QStringView text) {
    QByteArray digits;
    digits.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))
            digits += static_cast<char>(u);
        else if (u != ' ' && u != ',' && u != '\t' && u != ':' && u != '-')
            return std::nullopt;
    }
    // Digits are paired after the separators are gone, so "0 10 3" gives the bytes 01 03, while "1
    // 03" has three digits and is refused. Text without digits gives an empty array, which matches
    // takes as no hex filter.
    if (digits.size() % 2 != 0)
        return std::nullopt;
    return QByteArray::fromHex(digits);
}

bool matches(const LogEntry& e, const LogFilter& f) {
    if (f.sensor && e.connection != *f.sensor)
        return false;
    if (f.errorsOnly && !isError(e))
        return false;
    // Looks only at the kept bytes, so a pattern past the cut made by append is not found.
    return f.hex.isEmpty() || e.bytes.contains(f.hex);
}

std::vector<std::uint64_t> filterLog(const TrafficLog& log, const LogFilter& f) {
    std::vector<std::uint64_t> out;
    const std::uint64_t first = log.firstSerial();
    for (std::size_t i = 0; i < log.size(); ++i)
        if (matches(log.at(i), f))
            out.push_back(first + i);
    return out;
}

} // namespace rv::monitor
