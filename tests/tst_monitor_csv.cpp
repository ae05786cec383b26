// CSV: fields quoted as RFC 4180 says, the traffic and the readings written and parsed back, local
// times with their offset; the recorder against a path it cannot write, a full disk and a write that
// fails partway.
#include "monitor/csv.h"
#include "monitor/monitor.h"
#include "monitor/recorder.h"
#include "monitor/texts.h"
#include "support/local_zone.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <ctime>
#include <sys/resource.h>

using namespace rv::monitor;
namespace mt = rv::monitor::texts;
using rv::test::LocalZone;

namespace {

// U+FEFF in UTF-8, three bytes long; trafficRoundTrip skips it by that length.
const QByteArray kBom("\xEF\xBB\xBF");

// A file that can't be opened reads as empty, so a comparison with an empty array doesn't tell a
// missing file from an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The connection is fixed at 1 and the sensor name is the same for each reading; readingsRoundTrip
// changes the connection afterwards to get one that the export leaves out.
Reading reading(qint64 wallMs, int address, ReadingValues values) {
    return Reading{wallMs, 1, QStringLiteral("127.0.0.1:4001"), address, values};
}

// Lets the files of this process grow to `bytes` at most for the span, as a disk that fills up would:
// a write past it goes out in part, the rest fails with EFBIG (SIGXFSZ ignored meanwhile).
class FileSizeLimit {
public:
    // Only the soft limit is lowered. The hard limit stays, because an unprivileged process could
    // not raise it again and the destructor could not restore the old value.
    explicit FileSizeLimit(rlim_t bytes) {
        ok_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
        if (!ok_)
            return;
        // Ignored before the limit drops: the default action of SIGXFSZ ends the process, whereas
        // an ignored signal lets the write fail with EFBIG.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    // The limit goes back up before the old handler returns, so there is no moment when a write
    // could meet the low limit with the signal's default action in force.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // A copy would restore the limit in its own destructor, while the other object still counts on
    // it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};

} // namespace

class TstMonitorCsv : public QObject {
    Q_OBJECT
private slots:
    void fields_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        // clang-format off
        QTest::newRow("plain") << QStringLiteral("01 03 06") << QStringLiteral("01 03 06");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("comma") << QStringLiteral("a,b") << QStringLiteral("\"a,b\"");
        QTest::newRow("quotes doubled") << QStringLiteral("say \"hi\"") << QStringLiteral("\"say \"\"hi\"\"\"");
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("\"a\nb\"");
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("\"a\rb\"");
        QTest::newRow("non-ASCII as it is") << QStringLiteral("温度 23.45℃") << QStringLiteral("温度 23.45℃");
        QTest::newRow("blanks kept unquoted") << QStringLiteral(" a ") << QStringLiteral(" a ");
        // clang-format on
    }
    // Checks both directions: the exact text written, then a record that holds it parsed back to
    // the same field.
    void fields() {
        QFETCH(QString, field);
        QFETCH(QString, written);
        QCOMPARE(csvField(field), written);
        // The second field shows that the first ended where it should, even when it is empty. The
        // view refers to a temporary record that lives only to the end of this statement, so the
        // parsed fields must own their text.
        const auto back = parseCsv(QStringView(csvRecord({field, QStringLiteral("x")})));
        QVERIFY(back);
        QCOMPARE(*back, (std::vector<QStringList>{{field, QStringLiteral("x")}}));
    }

    void parseRejectsBrokenQuoting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("records");
        // clang-format off
        QTest::newRow("unterminated quote") << QStringLiteral("\"abc\r\n") << false << 0;
        QTest::newRow("quote inside a field") << QStringLiteral("a\"b\r\n") << false << 0;
        QTest::newRow("text after the closing quote") << QStringLiteral("\"a\"b\r\n") << false << 0;
        // Outside quotes a CR is accepted only as part of a line end, which is why csvField has to
        // quote a field that contains one.
        QTest::newRow("lone CR") << QStringLiteral("a\rb\r\n") << false << 0;
        QTest::newRow("LF line ends") << QStringLiteral("a,b\nc,d\n") << true << 2;
        // The end of the text closes the last record. The two records have two fields and one, so
        // the parser doesn't ask for equal lengths.
        QTest::newRow("no final line end") << QStringLiteral("a,b\r\nc") << true << 2;
        QTest::newRow("empty fields") << QStringLiteral(",,\r\n") << true << 1;
        QTest::newRow("quoted empty") << QStringLiteral("\"\",x\r\n") << true << 1;
        QTest::newRow("byte order mark skipped") << QStringLiteral("\uFEFFa\r\n") << true << 1;
        // clang-format on
    }
    void parseRejectsBrokenQuoting() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, records);
        const auto parsed = parseCsv(QStringView(text));
        QCOMPARE(parsed.has_value(), valid);
        // For rejected text there is no result to count, and the 0 in those rows is only a filler.
        if (valid)
            QCOMPARE(int(parsed->size()), records);
    }

    // The traffic with text-mode chunks that hold commas, quotes, line breaks and Chinese, written and
    // read back field for field.
    void trafficRoundTrip() {
        // The log gets eight entries: connect, send, reply, four text chunks and the error. With
        // the header as record 0, entry i is record i + 1, so the reply is record 3, the texts are
        // records 4 to 7 and the error is record 8.
        ManualClock clock;
        Monitor m(clock);
        m.connected(0, QStringLiteral("127.0.0.1:4001"));
        clock.advance(1);
        m.sent(0, QByteArray::fromHex("02030000000305F8"), 1);
        clock.advance(4);
        m.received(0, QByteArray::fromHex("0203060929162E01234CD2"));
        const QStringList texts{QStringLiteral("T=23,4 H=\"56\""), QStringLiteral("温度\r\n湿度\n"),
                                QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("-5.25")};
        for (const QString& t : texts)
            m.received(0, t.toUtf8(), Reception::text());
        m.connectionError(0, QStringLiteral("reset, by peer"));

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // The writers return an empty string on success and a message otherwise.
        QCOMPARE(writeTrafficCsv(buffer, m.log()), QString());
        const QByteArray bytes = buffer.data();
        QVERIFY(bytes.startsWith(kBom));
        // The mark may stand only at the very start; repeated further on it would become part of a
        // field.
        QVERIFY(!bytes.mid(3).contains(kBom));
        QVERIFY(bytes.endsWith("\r\n"));

        const auto records = parseCsv(bytes);
        QVERIFY(records);
        QCOMPARE(int(records->size()), 1 + int(m.log().size()));
        QCOMPARE(records->front(), trafficCsvHeader());
        // This compares with what trafficCsvFields makes of each entry, so a mistake in that
        // function would pass here; the literal values further down pin the fields themselves.
        for (std::size_t i = 0; i < m.log().size(); ++i)
            QCOMPARE(records->at(i + 1), trafficCsvFields(m.log().at(i)));

        // The text chunks come back as they came, but one that a spreadsheet would run as a formula.
        QCOMPARE(records->at(4)[3], texts[0]);
        QCOMPARE(records->at(5)[3], texts[1]);
        // Parsing removes the CSV quoting but not the guard. The apostrophe is part of the field,
        // so a guarded chunk reads back one character longer than it arrived.
        QCOMPARE(records->at(6)[3], QLatin1Char('\'') + texts[2]);
        QCOMPARE(records->at(7)[3], QLatin1Char('\'') + texts[3]);
        QCOMPARE(records->at(3)[3], QStringLiteral("02 03 06 09 29 16 2E 01 23 4C D2"));
        // The length column counts bytes, not characters of the hex text: the reply above has 11
        // bytes.
        QCOMPARE(records->at(3)[4], QStringLiteral("11"));
        QCOMPARE(records->at(8)[5], mt::kError.arg(QStringLiteral("reset, by peer")));
    }

    // A text chunk that a spreadsheet would run as a formula is written behind a quote, whatever
    // character starts it; any other text is written as it came.
    void formulaGuard_data() {
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<bool>("guarded");
        QTest::newRow("=") << QStringLiteral("=1+2") << true;
        QTest::newRow("+") << QStringLiteral("+1") << true;
        QTest::newRow("-") << QStringLiteral("-5.25") << true;
        QTest::newRow("@") << QStringLiteral("@SUM(A1)") << true;
        QTest::newRow("tab") << QStringLiteral("\t=1") << true;
        // Guard and quoting both apply here: the apostrophe goes in front of the CR, and the CR
        // still forces quotes around the field.
        QTest::newRow("carriage return") << QStringLiteral("\r=1") << true;
        QTest::newRow("plain") << QStringLiteral("T=23.4") << false;
        // A chunk that already starts with an apostrophe gets no second one.
        QTest::newRow("quote first") << QStringLiteral("'x") << false;
    }
    void formulaGuard() {
        QFETCH(QString, chunk);
        QFETCH(bool, guarded);
        ManualClock clock;
        Monitor m(clock);
        m.connected(0, QStringLiteral("127.0.0.1:4001"));
        m.received(0, chunk.toUtf8(), Reception::text());
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QCOMPARE(writeTrafficCsv(buffer, m.log()), QString());
        const auto records = parseCsv(buffer.data());
        QVERIFY(records);
        // The header, the connect entry and the chunk, which is therefore record 2.
        QCOMPARE(int(records->size()), 3);
        QCOMPARE(records->at(2)[3], guarded ? QLatin1Char('\'') + chunk : chunk);
    }

    // A filtered view exports only its entries.
    void trafficSubset() {
        TrafficLog log;
        for (int i = 0; i < 5; ++i) {
            LogEntry e;
            // The byte is the loop index, so an exported row tells which entry it came from.
            e.bytes = QByteArray(1, char(i));
            e.direction = Direction::Sent;
            e.verdict = SentVerdict{};
            log.append(e);
        }
        // Serials start at 1: serial 2 is the second entry, with byte 01, and serial 4 has byte
        // 03. No entry has serial 99, and it is passed over without an error or an empty row.
        const std::vector<std::uint64_t> serials{2, 4, 99};
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QCOMPARE(writeTrafficCsv(buffer, log, &serials), QString());
        const auto records = parseCsv(buffer.data());
        QVERIFY(records);
        QCOMPARE(int(records->size()), 3);
        QCOMPARE(records->at(1)[3], QStringLiteral("01"));
        QCOMPARE(records->at(2)[3], QStringLiteral("03"));
    }

    void readingsRoundTrip() {
        // POSIX zone texts count hours west of UTC, so CST-8 is eight hours east. The zone is
        // fixed because the times are written as local time and the expected texts would otherwise
        // depend on the machine.
        const LocalZone zone("CST-8");
        ReadingLog readings;
        // Values are in hundredths: 2345 is written as 23.45 and 5678 as 56.78.
        readings.append(reading(1'700'000'000'123, 2, ReadingValues{2345, 5678, false}));
        // The gaps of a reading: address -1 and a missing temperature become empty fields, not -1
        // or 0.00. The negative humidity -45535 keeps its sign and both decimals as -455.35, and
        // the fault flag becomes 1.
        readings.append(reading(1'700'000'001'000, -1, ReadingValues{std::nullopt, -45535, true}));
        Reading other = reading(1'700'000'002'000, 3, ReadingValues{100, std::nullopt, false});
        other.connection = 2;
        readings.append(other);

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // Only connection 1 is asked for, so the third reading must not appear.
        QCOMPARE(writeReadingsCsv(buffer, readings, ConnectionId(1)), QString());
        QVERIFY(buffer.data().startsWith(kBom));
        const auto records = parseCsv(buffer.data());
        QVERIFY(records);
        const std::vector<QStringList> expected{
            readingsCsvHeader(),
            {QStringLiteral("2023-11-15T06:13:20.123+08:00"), QStringLiteral("127.0.0.1:4001"),
             QStringLiteral("2"), QStringLiteral("23.45"), QStringLiteral("56.78"), QStringLiteral("0")},
            {QStringLiteral("2023-11-15T06:13:21.000+08:00"), QStringLiteral("127.0.0.1:4001"), QString(),
             QString(), QStringLiteral("-455.35"), QStringLiteral("1")},
        };
        QCOMPARE(*records, expected);
        QCOMPARE(readingsCsvHeader(),
                 (QStringList{mt::kColumnTime, mt::kColumnSensor, mt::kColumnDeviceAddress,
                              mt::kColumnTemperature, mt::kColumnHumidity, mt::kColumnFault}));
    }

    void localTimes_data() {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("clock");
        // 1700000000123 ms is 2023-11-14 22:13:20.123 UTC.
        // clang-format off
        QTest::newRow("UTC") << QByteArray("UTC0") << QStringLiteral("2023-11-14T22:13:20.123+00:00") << QStringLiteral("22:13:20.123");
        QTest::newRow("+08:00, next day") << QByteArray("CST-8") << QStringLiteral("2023-11-15T06:13:20.123+08:00") << QStringLiteral("06:13:20.123");
        // The sign is turned round again: 3:30 in the zone text means west, so 22:13:20 UTC
        // becomes 18:43:20 on the same day.
        QTest::newRow("-03:30") << QByteArray("NST3:30") << QStringLiteral("2023-11-14T18:43:20.123-03:30") << QStringLiteral("18:43:20.123");
        QTest::newRow("+05:45") << QByteArray("<+0545>-5:45") << QStringLiteral("2023-11-15T03:58:20.123+05:45") << QStringLiteral("03:58:20.123");
        // The rule runs from the last Sunday of March to the last Sunday of October, so the offset
        // has to be the one in force at the instant, here +02:00 and not the winter +01:00.
        QTest::newRow("summer time in effect") << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << QStringLiteral("2023-07-01T02:00:00.000+02:00") << QStringLiteral("02:00:00.000");
        // clang-format on
    }
    void localTimes() {
        QFETCH(QByteArray, tz);
        QFETCH(QString, iso);
        QFETCH(QString, clock);
        const LocalZone zone(tz);
        // The summer row needs an instant inside summer time: 1688169600000 is 2023-07-01 00:00
        // UTC, shown as 02:00. The other rows share the November instant.
        const qint64 ms = tz.contains("CEST") ? 1'688'169'600'000 : 1'700'000'000'123;
        QCOMPARE(isoLocalTime(ms), iso);
        QCOMPARE(clockTime(ms), clock);
    }

    // The time written by hand is QDateTime's, for instants across four centuries and for every kind
    // of offset: leap days, the turn of a century, before 1970, and a day moved by the offset.
    void isoTimeAsQtWritesIt() {
        const qint64 dayMs = 86'400'000;
        // Edges of the calendar arithmetic. -1 is the last millisecond of 1969, where division
        // that rounds toward zero would pick the wrong day. 4107542399999 is the last millisecond
        // of 2100-02-28, and with a positive offset it must move to March 1, as 2100 is no leap
        // year.
        std::vector<qint64> instants = {0,
                                        -1,
                                        951'782'400'000 /* 2000-02-29 */,
                                        4'107'542'399'999,
                                        -2'208'988'800'000 /* 1900-01-01 */,
                                        4'102'444'799'999 /* 2099-12-31 */};
        // The step is 37 days plus an hour, a second and 234 ms, so date, time of day and
        // milliseconds all change from one instant to the next. That makes about two thousand
        // instants, each tried with six offsets.
        for (qint64 t = -2'208'988'800'000; t < 4'200'000'000'000; t += 37 * dayMs + 3'601'234)
            instants.push_back(t);
        for (const qint64 wall : instants)
            for (const int offset :
                 {0, 8 * 3600, -(3 * 3600 + 1800), 5 * 3600 + 2700, 14 * 3600, -12 * 3600}) {
                // The instant is moved by the offset and then formatted as UTC, which gives the
                // local wall time without asking any time zone data.
                const QDateTime t = QDateTime::fromMSecsSinceEpoch(wall + qint64(offset) * 1000, Qt::UTC);
                // The sign is written apart from the digits, so the split works on the absolute
                // value: -12600 s is 210 minutes, hence 03:30 behind a minus.
                const int m = std::abs(offset) / 60;
                const QString want = t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
                                     (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
                                     QStringLiteral("%1:%2")
                                         .arg(m / 60, 2, 10, QLatin1Char('0'))
                                         .arg(m % 60, 2, 10, QLatin1Char('0'));
                QCOMPARE(isoTime(wall, offset), want);
            }
    }

    void unwritablePath_data() {
        QTest::addColumn<QString>("relative");
        // clang-format off
        QTest::newRow("a directory") << QStringLiteral("dir");
        QTest::newRow("a directory that does not exist") << QStringLiteral("none/readings.csv");
        QTest::newRow("under a file") << QStringLiteral("file/readings.csv");
        QTest::newRow("empty path") << QString();
        // clang-format on
    }
    void unwritablePath() {
        QFETCH(QString, relative);
        // A fresh directory holds only what is made here, so "none" is sure to be missing, while
        // "dir" is a directory and "file" a plain file.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dir")));
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString path = relative.isEmpty() ? QString() : dir.filePath(relative);

        Recorder r;
        const QString message = r.open(path);
        QVERIFY(!message.isEmpty());
        QVERIFY2(message.contains(path), qPrintable(message));
        QVERIFY(!r.recording());
        // Nothing else stops: readings still arrive and are ignored.
        QCOMPARE(r.append(reading(0, 1, ReadingValues{1, 2, false})), QString());
        // An empty result from append means there is nothing to report, not that a line was
        // written; the count tells the two apart.
        QCOMPARE(r.written(), std::uint64_t(0));
    }

    // Every reading is on disk as soon as it is appended; a file that has lines is continued without
    // a second header.
    void recordsLineByLine() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        {
            // The inner scope destroys the first recorder, so the second one opens a file that
            // nobody else holds.
            Recorder r;
            QCOMPARE(r.open(path), QString());
            // Opening writes nothing; the mark and the header go out with the first reading.
            QCOMPARE(readAll(path), QByteArray());
            for (int i = 1; i <= 3; ++i) {
                QCOMPARE(r.append(reading(i * 1000, i, ReadingValues{i * 100, i * 200, false})), QString());
                // The file is read while the recorder still has it open, so a line kept in a
                // buffer until closing would be missed here.
                const auto records = parseCsv(readAll(path));
                QVERIFY(records);
                QCOMPARE(int(records->size()), 1 + i); // the header and every line so far
            }
        }
        Recorder again;
        QCOMPARE(again.open(path), QString());
        QCOMPARE(again.append(reading(4000, 4, ReadingValues{400, 800, true})), QString());
        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.startsWith(kBom));
        QCOMPARE(bytes.count(kBom), 1);
        const auto records = parseCsv(bytes);
        QVERIFY(records);
        QCOMPARE(int(records->size()), 5);
        QCOMPARE(records->front(), readingsCsvHeader());
        // The time and sensor columns are cut off, since the time depends on the machine's zone.
        // What remains is address 4, 400 as 4.00, 800 as 8.00 and the fault flag.
        QCOMPARE(records->at(4).mid(2), (QStringList{QStringLiteral("4"), QStringLiteral("4.00"),
                                                     QStringLiteral("8.00"), QStringLiteral("1")}));
    }

    // A file left ending inside a line (a crash, a full disk of an older run) is continued on a line
    // of its own, so the new line is whole.
    void continuesOnALineOfItsOwn() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        // The mark, a whole header line, and a reading that breaks off in its second field with no
        // line end.
        const QByteArray left =
            kBom + csvRecord(readingsCsvHeader()).toUtf8() + "2026-01-01T00:00:00.000+08:00,1";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(left), left.size());
        }
        Recorder r;
        QCOMPARE(r.open(path), QString());
        const Reading next = reading(1000, 1, ReadingValues{100, 200, false});
        QCOMPARE(r.append(next), QString());
        // The broken line stays as it is and only gets its line end; no byte before it changes and
        // no header follows.
        QCOMPARE(readAll(path), left + "\r\n" + csvRecord(readingCsvFields(next)).toUtf8());
    }

    // A full disk: one message, the recording stops, everything else goes on.
    void fullDisk() {
        ManualClock clock;
        Monitor m(clock);
        QSignalSpy failed(&m, &Monitor::recordingFailed);
        // /dev/full can be opened, but writes to it fail for lack of space, so the start succeeds
        // and the failure shows only with the first reading.
        QCOMPARE(m.startRecording(QStringLiteral("/dev/full")), QString());
        QVERIFY(m.recorder().recording());
        m.connected(0, QStringLiteral("127.0.0.1:4001"));
        const QByteArray reply = QByteArray::fromHex("0203060929162E01234CD2");
        // The first reply meets the failed write and stops the recording; the next two find it
        // stopped and raise no further signal.
        for (int i = 0; i < 3; ++i)
            m.received(0, reply);
        QCOMPARE(failed.size(), 1);
        const QString message = failed.at(0).at(0).toString();
        QVERIFY2(message.contains(QStringLiteral("/dev/full")) && message.contains(mt::kDiskFull),
                 qPrintable(message));
        QVERIFY(!m.recorder().recording());
        // The readings in memory don't depend on the file. Nothing was sent on the connection, so
        // all three replies also count as unsolicited.
        QCOMPARE(m.readings().size(), std::size_t(3));
        QCOMPARE(m.sensors().find(m.connectionOf(0))->unsolicited, std::uint64_t(3));
    }

    // A write that fails partway through a line: the file is cut back to its last whole line (the
    // header goes with the first), the message gives the system's reason, and the recording stops.
    void failedWriteEndsAtTheLastWholeLine_data() {
        QTest::addColumn<int>("before"); // readings written before the write that fails
        QTest::addColumn<int>("room");   // bytes the file can still grow by
        // clang-format off
        QTest::newRow("the first line, with the header") << 0 << 5;
        // The time alone is 29 characters, so 20 bytes break off inside the third line's first
        // field.
        QTest::newRow("a later line")                    << 2 << 20;
        // clang-format on
    }
    void failedWriteEndsAtTheLastWholeLine() {
        QFETCH(int, before);
        QFETCH(int, room);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        Recorder r;
        QCOMPARE(r.open(path), QString());
        for (int i = 1; i <= before; ++i)
            QCOMPARE(r.append(reading(i * 1000, i, ReadingValues{i * 100, i * 200, false})), QString());
        const QByteArray whole = readAll(path);
        QString message;
        bool limited = false;
        {
            // The limit is on the size of the whole file, not on the growth, hence the sum. It
            // holds for other files this process writes too, so the scope contains no checks and
            // ends before the first one could write to a test log.
            const FileSizeLimit limit(static_cast<rlim_t>(whole.size() + room));
            limited = limit.ok();
            if (limited)
                message = r.append(reading(9000, 9, ReadingValues{900, 1800, false}));
        }
        QVERIFY(limited);
        QCOMPARE(message, texts::kWriteFailed.arg(path, texts::kFileTooLarge));
        QCOMPARE(readAll(path), whole);
        QVERIFY(!r.recording());
        // append returned the message once; failure() still has it after the recording stopped.
        QCOMPARE(r.failure(), message);
        // The line that was cut away isn't counted.
        QCOMPARE(r.written(), std::uint64_t(before));
        // Nothing more is written, and nothing more is told.
        QCOMPARE(r.append(reading(9500, 9, ReadingValues{950, 1900, false})), QString());
        QCOMPARE(readAll(path), whole);
    }

    void exportToAFullDisk() {
        TrafficLog log;
        QFile full(QStringLiteral("/dev/full"));
        QVERIFY(full.open(QIODevice::WriteOnly));
        // With an empty log only the mark and the header are written, few enough to fit in QFile's
        // buffer. The error appears when that buffer is flushed, so the writer has to notice it
        // before it returns.
        QVERIFY(!writeTrafficCsv(full, log).isEmpty());
        // This buffer isn't opened, so writing to it fails at once and must give a message as
        // well.
        QBuffer closed;
        QVERIFY(!writeReadingsCsv(closed, ReadingLog{}).isEmpty());
    }
};

// No application object is made. The recordingFailed signal still reaches its spy, as a direct
// connection needs no event loop.
QTEST_APPLESS_MAIN(TstMonitorCsv)
#include "tst_monitor_csv.moc"
