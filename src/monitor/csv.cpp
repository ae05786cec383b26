/*
 * Turns log entries and readings into CSV text and parses such text back into fields. Both writers
 * take the same path: a sink puts out the byte order mark, then the header and one record per
 * entry, each built as a list of plain fields that is quoted only when the record is joined. Write
 * errors are not reported per record; the sink keeps the first failure and finish() turns it into
 * the message. Times go through a hand-written calendar conversion that needs the UTC offset
 * supplied, which isoLocalTime looks up for each moment.
 */
#include "monitor/csv.h"

#include "monitor/texts.h"
#include "response/decoder.h"

#include <QDateTime>
#include <QFileDevice>
#include <QIODevice>

namespace rv::monitor {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr qsizetype kWriteBatch = 64 * 1024; // characters gathered before a write

QString valueText(const std::optional<std::int32_t>& hundredths) {
    return hundredths ? response::formatReading(*hundredths) : QString();
}

// Gathers records and writes them in batches; remembers the first failure.
class CsvSink {
public:
    // The mark is written at once rather than gathered, so a device that fails early is known
    // before the first record.
    explicit CsvSink(QIODevice& out) : out_(out) {
        if (!out_.isWritable())
            failed_ = true;
        else
            write(utf8Bom());
    }
    void record(const QStringList& fields) {
        // Batches are cut only between records, so converting one to UTF-8 never splits a
        // surrogate pair. One long record may take a batch past the limit.
        pending_ += csvRecord(fields);
        if (pending_.size() >= kWriteBatch)
            drain();
    }
    QString finish() {
        drain();
        // A file buffers what it is given, so a full disk may show only at the flush; without it
        // the export would be reported as done.
        if (auto* file = qobject_cast<QFileDevice*>(&out_); file && !failed_ && !file->flush())
            failed_ = true;
        return failed_ ? shown(texts::kExportFailed).arg(out_.errorString()) : QString();
    }

private:
    void drain() {
        if (!pending_.isEmpty())
            write(pending_.toUtf8());
        pending_.clear();
    }
    void write(const QByteArray& bytes) {
        // A short write counts as failure. After a failure nothing more is written, so no later
        // batch can land behind a gap.
        if (!failed_ && out_.write(bytes) != bytes.size())
            failed_ = true;
    }

    QIODevice& out_;
    QString pending_;
    bool failed_ = false;
};

} // namespace

QByteArray utf8Bom() {
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

QString csvField(const QString& field) {
    bool quote = false;
    for (QChar c : field)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n')) {
            quote = true;
            break;
        }
    if (!quote)
        return field;
    QString out = field;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b becomes "a""b".
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString csvRecord(const QStringList& fields) {
    QString out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += csvField(fields[i]);
    }
    return out + kCrLf;
}

QString spreadsheetText(const QString& text) {
    if (text.isEmpty())
        return text;
    const QChar c = text.front();
    // Only the first character decides: "=1+1" becomes "'=1+1", and so does a plain "-5" become
    // "'-5". parseCsv leaves the apostrophe in place.
    if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
        c == QLatin1Char('\t') || c == QLatin1Char('\r'))
        return QLatin1Char('\'') + text;
    return text;
}

// Walks the text once with one character of lookahead. Empty text gives no records, while a blank
// line gives a record with one empty field.
std::optional<std::vector<QStringList>> parseCsv(QStringView text) {
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;    // inside a quoted field
    bool wasQuoted = false; // the current field was quoted and has closed
    bool any = false;       // the current record has begun
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != QLatin1Char('"')) {
                // Inside quotes commas and line ends are plain data, so a field may span several
                // lines.
                field += c;
            } else if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                field += c;
                // Skips the second quote of a doubled pair, which would otherwise be taken for the
                // closing one.
                ++i;
            } else {
                quoted = false;
                wasQuoted = true;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
            wasQuoted = false;
            any = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r')) {
                if (i + 1 >= n || text[i + 1] != QLatin1Char('\n'))
                    return std::nullopt; // a lone CR outside quotes
                ++i;
            }
            record << field;
            records.push_back(record);
            record.clear();
            field.clear();
            wasQuoted = false;
            any = false;
        } else if (c == QLatin1Char('"')) {
            if (!field.isEmpty() || wasQuoted)
                return std::nullopt; // a quote inside an unquoted field
            quoted = true;
            // Marks the record as begun although the field is still empty, so a final "" without a
            // line end is kept.
            any = true;
        } else {
            if (wasQuoted)
                return std::nullopt; // text after a closing quote
            field += c;
            any = true;
        }
    }
    if (quoted)
        return std::nullopt;
    // The last record may lack its line end. After a line end both tests fail, so no empty record
    // is added.
    if (any || !field.isEmpty()) {
        record << field;
        records.push_back(record);
    }
    return records;
}

std::optional<std::vector<QStringList>> parseCsv(const QByteArray& utf8) {
    // The temporary string lives until the call returns, and the parser copies the characters it
    // keeps, so no view dangles.
    return parseCsv(QStringView(QString::fromUtf8(utf8)));
}

QString isoLocalTime(qint64 wallMs) {
    // The offset is looked up for that very moment, so times on either side of a clock change
    // carry different offsets.
    return isoTime(wallMs, QDateTime::fromMSecsSinceEpoch(wallMs, Qt::LocalTime).offsetFromUtc());
}

QString isoTime(qint64 wallMs, int offset) {
    char text[kIsoTimeLength];
    // isoTimeText writes no terminating zero, so the returned length has to be passed on.
    return QString::fromLatin1(text, isoTimeText(text, wallMs, offset));
}

int isoTimeText(char (&text)[kIsoTimeLength], qint64 wallMs, int offset) {
    // Written from the days since 1970 (the civil calendar's rule, valid for every year from 0 to
    // 9999), without QDateTime: the gateway stamps every reading with it.
    const qint64 local = wallMs + qint64(offset) * 1000;
    // The time within the day, rounded towards the earlier day so that it is never negative: local
    // = -1 gives 86,399,999 and day -1, the last millisecond of 1969-12-31.
    const qint64 ms = local - 86'400'000 * (local >= 0 ? local / 86'400'000 : (local + 1) / 86'400'000 - 1);
    const qint64 days = (local - ms) / 86'400'000;
    // Years are counted from 1 March, which puts the leap day last. For day 0: z = 719,468, era 4,
    // doe 135,080, yoe 369, doy 306, mp 10, hence day 1, month 1, and year 369 + 1600 + 1 = 1970.
    const qint64 z = days + 719'468; // days since 0000-03-01
    const qint64 era = (z >= 0 ? z : z - 146'096) / 146'097;
    const qint64 doe = z - era * 146'097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February still belong to the year that began the March before, hence the added
    // one.
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    // The sign is written separately, so the minutes are taken from the magnitude: -12,600 s gives
    // 210 minutes, "-03:30".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    char* p = text;
    // Fills the n places from the right, padding with zeros, and drops digits that do not fit.
    // Nothing checks the buffer: the fixed widths below add up to exactly kIsoTimeLength.
    auto digits = [&p](int v, int n) {
        for (int i = n - 1; i >= 0; --i, v /= 10)
            p[i] = char('0' + v % 10);
        p += n;
    };
    auto put = [&p](char c) { *p++ = c; };
    digits(year, 4);
    put('-');
    digits(month, 2);
    put('-');
    digits(day, 2);
    put('T');
    digits(int(ms / 3'600'000), 2);
    put(':');
    digits(int(ms / 60'000 % 60), 2);
    put(':');
    digits(int(ms / 1000 % 60), 2);
    put('.');
    digits(int(ms % 1000), 3);
    put(offset < 0 ? '-' : '+');
    digits(minutes / 60, 2);
    put(':');
    digits(minutes % 60, 2);
    return int(p - text);
}

QString clockTime(qint64 wallMs) {
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::LocalTime).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QStringList trafficCsvHeader() {
    return {texts::kColumnTime, texts::kColumnSensor, texts::kColumnDirection,
            texts::kColumnData, texts::kColumnLength, texts::kColumnVerdict};
}

QStringList trafficCsvFields(const LogEntry& e) {
    const bool event = e.direction == Direction::Event;
    // Only text from a peer can start like a formula, so hex data is left as it is.
    const QString data = isTextChunk(e) ? spreadsheetText(dataText(e)) : dataText(e);
    return {isoLocalTime(e.wallMs),
            e.peer,
            directionText(e.direction),
            event ? QString() : data,
            event ? QString() : QString::number(e.length),
            verdictText(e)};
}

QStringList readingsCsvHeader() {
    return {texts::kColumnTime,        texts::kColumnSensor,   texts::kColumnDeviceAddress,
            texts::kColumnTemperature, texts::kColumnHumidity, texts::kColumnFault};
}

// A negative device address and a missing value become empty fields, so they cannot be mistaken
// for a real 0.
QStringList readingCsvFields(const Reading& r) {
    return {isoLocalTime(r.wallMs),
            r.peer,
            r.deviceAddress < 0 ? QString() : QString::number(r.deviceAddress),
            valueText(r.values.temperature),
            valueText(r.values.humidity),
            r.values.fault ? QStringLiteral("1") : QStringLiteral("0")};
}

QString writeTrafficCsv(QIODevice& out, const TrafficLog& log, const std::vector<std::uint64_t>* serials) {
    CsvSink sink(out);
    sink.record(trafficCsvHeader());
    if (serials) {
        // Rows follow the order of the serials, and those the log no longer finds are skipped. An
        // empty list writes just the header, unlike a null one, which writes the whole log.
        for (std::uint64_t s : *serials)
            if (const LogEntry* e = log.find(s))
                sink.record(trafficCsvFields(*e));
    } else {
        for (std::size_t i = 0; i < log.size(); ++i)
            sink.record(trafficCsvFields(log.at(i)));
    }
    return sink.finish();
}

QString writeReadingsCsv(QIODevice& out, const ReadingLog& readings, std::optional<ConnectionId> sensor) {
    CsvSink sink(out);
    sink.record(readingsCsvHeader());
    for (std::size_t i = 0; i < readings.size(); ++i)
        if (!sensor || readings.at(i).connection == *sensor)
            sink.record(readingCsvFields(readings.at(i)));
    return sink.finish();
}

} // namespace rv::monitor
