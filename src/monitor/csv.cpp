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
    explicit CsvSink(QIODevice& out) : out_(out) {
        if (!out_.isWritable())
            failed_ = true;
        else
            write(utf8Bom());
    }
    void record(const QStringList& fields) {
        pending_ += csvRecord(fields);
        if (pending_.size() >= kWriteBatch)
            drain();
    }
    QString finish() {
        drain();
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
    if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
        c == QLatin1Char('\t') || c == QLatin1Char('\r'))
        return QLatin1Char('\'') + text;
    return text;
}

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
                field += c;
            } else if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                field += c;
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
    if (any || !field.isEmpty()) {
        record << field;
        records.push_back(record);
    }
    return records;
}

std::optional<std::vector<QStringList>> parseCsv(const QByteArray& utf8) {
    return parseCsv(QStringView(QString::fromUtf8(utf8)));
}

QString isoLocalTime(qint64 wallMs) {
    return isoTime(wallMs, QDateTime::fromMSecsSinceEpoch(wallMs, Qt::LocalTime).offsetFromUtc());
}

QString isoTime(qint64 wallMs, int offset) {
    // The local fields are those of UTC moved by the offset: no look-up of the zone.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(wallMs + qint64(offset) * 1000, Qt::UTC);
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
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
