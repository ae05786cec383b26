/*
 * Merges the health records of a sensor and writes one out as a single line of text. Counters are
 * summed, while last values are taken by age. The printed exception total is computed from the
 * counts by name, so the two cannot disagree. Nothing here locks, so a caller must keep other
 * threads from changing a record meanwhile.
 */
#include "gateway/health.h"

#include "monitor/csv.h"
#include "response/decoder.h"

#include <QStringList>

namespace rv::gateway {

std::uint64_t Health::exceptionCount() const {
    std::uint64_t n = 0;
    for (const auto& [name, count] : exceptions)
        n += count;
    return n;
}

// The online flag stays as it was, and the latency percentiles go on covering only the replies
// this record already held.
void Health::add(const Health& o) {
    polls += o.polls;
    replies += o.replies;
    noReply += o.noReply;
    late += o.late;
    crcFailures += o.crcFailures;
    unframed += o.unframed;
    addressMismatches += o.addressMismatches;
    faults += o.faults;
    readings += o.readings;
    uploads += o.uploads;
    droppedUploads += o.droppedUploads;
    duplicates += o.duplicates;
    reconnects += o.reconnects;
    for (const auto& [name, count] : o.exceptions)
        exceptions[name] += count;
    // Temperature and humidity move together with their time, so a pair never mixes two readings:
    // a newer one without humidity clears the old humidity. On equal times the other record wins.
    if (o.lastReadingMs >= lastReadingMs) {
        lastReadingMs = o.lastReadingMs;
        temperature = o.temperature;
        humidity = o.humidity;
    }
    lastSeenMs = std::max(lastSeenMs, o.lastSeenMs);
}

QString healthText(const Health& h) {
    auto value = [](const std::optional<std::int32_t>& v) {
        return v ? response::formatReading(*v) : QStringLiteral("-");
    };
    auto ms = [](const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    QStringList names;
    for (const auto& [name, count] : h.exceptions)
        names << QStringLiteral("%1 %2").arg(name).arg(count);
    // The line is built in pieces, each with its own numbering from %1, so the optional list of
    // exception names shifts no later place marker.
    QString text =
        QStringLiteral("%1, polls %2, replies %3, no reply %4, late %5, CRC failures %6, unframed %7, "
                       "address mismatches %8, faults %9")
            .arg(h.online ? QStringLiteral("online") : QStringLiteral("offline"))
            .arg(h.polls)
            .arg(h.replies)
            .arg(h.noReply)
            .arg(h.late)
            .arg(h.crcFailures)
            .arg(h.unframed)
            .arg(h.addressMismatches)
            .arg(h.faults);
    text += QStringLiteral(", exceptions %1").arg(h.exceptionCount());
    if (!names.isEmpty())
        text += QStringLiteral(" (%1)").arg(names.join(QStringLiteral(", ")));
    // The quantile is asked for in thousandths: 990 gives the p99.
    text += QStringLiteral(", readings %1, uploads %2, dropped uploads %3, duplicates %4, reconnects %5, "
                           "latency p50 %6 ms p99 %7 ms")
                .arg(h.readings)
                .arg(h.uploads)
                .arg(h.droppedUploads)
                .arg(h.duplicates)
                .arg(h.reconnects)
                .arg(ms(h.latency.median()), ms(h.latency.quantile(990)));
    // The "%RH" is printed as it stands, since a place marker needs a digit after the percent
    // sign.
    text += QStringLiteral(", last reading %1 C %2 %RH at %3, last seen %4")
                .arg(value(h.temperature), value(h.humidity),
                     h.lastReadingMs ? monitor::isoLocalTime(h.lastReadingMs) : QStringLiteral("-"),
                     h.lastSeenMs ? monitor::isoLocalTime(h.lastSeenMs) : QStringLiteral("-"));
    return text;
}

} // namespace rv::gateway
