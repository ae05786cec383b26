#pragma once
// CSV as spreadsheet programs read it: RFC 4180 quoting, CRLF line ends, UTF-8 with a byte order
// mark, times in ISO 8601 local time with milliseconds and the UTC offset. Writers for the traffic
// log and the readings, and a reader for what they wrote.

#include "monitor/readings.h"
#include "monitor/traffic_log.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

class QIODevice;

namespace rv::monitor {

// The UTF-8 byte order mark, first in every file written.
QByteArray utf8Bom();

// A field quoted when it holds a comma, a quote, a CR or an LF (quotes doubled inside).
QString csvField(const QString& field);
// The fields joined by commas, ended by CRLF.
QString csvRecord(const QStringList& fields);
// A text a peer sent, made safe for a spreadsheet: one that begins with = + - @ or a tab or CR
// gets a leading apostrophe, so it is shown as text and never run as a formula.
QString spreadsheetText(const QString& text);

// RFC 4180 records of `text` (a leading byte order mark skipped; CRLF or LF between records);
// nothing when the quoting is broken.
std::optional<std::vector<QStringList>> parseCsv(QStringView text);
std::optional<std::vector<QStringList>> parseCsv(const QByteArray& utf8);

// "2026-11-01T14:03:07.045+08:00": local time, milliseconds, the offset of that moment.
QString isoLocalTime(qint64 wallMs);
// The same text for a moment whose offset from UTC (seconds) is known already.
QString isoTime(qint64 wallMs, int offsetS);
// The same in ASCII into `out`, for a writer of many; returns its length.
inline constexpr int kIsoTimeLength = 29;
int isoTimeText(char (&out)[kIsoTimeLength], qint64 wallMs, int offsetS);
// "14:03:07.045": the traffic view's time column.
QString clockTime(qint64 wallMs);

// Columns: time, sensor, direction, data (hex, or the text of a text-mode chunk), length, verdict.
QStringList trafficCsvHeader();
QStringList trafficCsvFields(const LogEntry& e);
// Columns: time, sensor, device address, temperature, humidity, fault (1 or 0).
QStringList readingsCsvHeader();
QStringList readingCsvFields(const Reading& r);

// Writes the byte order mark, the header and the records to `out`. Returns empty, or the message
// to show when writing failed. `serials` limits the traffic to those entries (a filtered view);
// `sensor` limits the readings to one connection.
QString writeTrafficCsv(QIODevice& out, const TrafficLog& log,
                        const std::vector<std::uint64_t>* serials = nullptr);
QString writeReadingsCsv(QIODevice& out, const ReadingLog& readings,
                         std::optional<ConnectionId> sensor = std::nullopt);

} // namespace rv::monitor
