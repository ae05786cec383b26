// The bounded traffic log: its bounds in entries and bytes with the dropped count, the cut of long
// chunks, and the filters of the traffic view.
#include "monitor/traffic_log.h"

#include <QtTest>

using namespace rv::monitor;

namespace {

// Leaves serial and length unset: append fills both in, and the tests read them back through find.
// The verdict defaults to an empty ReceivedVerdict, which is enough where only sizes and bytes
// matter.
LogEntry received(ConnectionId c, const QByteArray& bytes, const ReceivedVerdict& v = {}) {
    LogEntry e;
    e.connection = c;
    e.peer = QStringLiteral("127.0.0.1:%1").arg(c);
    e.bytes = bytes;
    e.direction = Direction::Received;
    e.verdict = v;
    return e;
}

// The CRC state is set by hand, not computed from the bytes, so a filter test decides for itself
// which chunks count as errors.
ReceivedVerdict good() {
    ReceivedVerdict v;
    v.crc = CrcState::Good;
    return v;
}

} // namespace

// Each test fills a log of its own through append, so serials start at 1 every time and the
// expected values can name entries by the order they were appended.
class TstMonitorLog : public QObject {
    Q_OBJECT
private slots:
    // The last two columns are what must remain after count appends of size bytes each: the
    // entries still held and the sum of their stored bytes.
    void bounds_data() {
        QTest::addColumn<int>("maxEntries");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size"); // bytes of each chunk
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("bytes");
        // clang-format off
        QTest::newRow("entries") << 5 << (1 << 20) << 8 << 10 << 5 << 50;
        // Four chunks of 300 make 1200 bytes, over the bound of 1000, so the oldest goes and 3 *
        // 300 = 900 stay.
        QTest::newRow("bytes") << 1000 << 1000 << 4 << 300 << 3 << 900;
        QTest::newRow("a long chunk is kept to 512") << 10 << (1 << 20) << 1 << 2000 << 1 << 512;
        // Each 2000-byte chunk is stored as 512. Three would take 1536, over 1100, so one goes and
        // 1024 stay; counting the full 2000 would leave just one entry.
        QTest::newRow("the bytes bound counts the kept part") << 10 << 1100 << 3 << 2000 << 2 << 1024;
        // The second append pushes out the first, but the remaining 300 bytes stay although the
        // bound is 100: a log never drops the entry just added.
        QTest::newRow("the newest stays even past the bound") << 10 << 100 << 2 << 300 << 1 << 300;
        QTest::newRow("empty entries take no bytes") << 3 << 0 << 5 << 0 << 3 << 0;
        // clang-format on
    }
    void bounds() {
        QFETCH(int, maxEntries);
        QFETCH(int, maxBytes);
        QFETCH(int, count);
        QFETCH(int, size);
        QFETCH(int, kept);
        QFETCH(int, bytes);
        // The braces matter: with parentheses this line would be parsed as the declaration of a
        // function.
        TrafficLog log{std::size_t(maxEntries), std::size_t(maxBytes)};
        // Chunk i is filled with the byte i and gets serial i + 1, so the loop below can tell from
        // the content that the right entries survived.
        for (int i = 0; i < count; ++i)
            QCOMPARE(log.append(received(1, QByteArray(size, char(i)))), std::uint64_t(i + 1));
        QCOMPARE(log.size(), std::size_t(kept));
        QCOMPARE(log.dropped(), std::uint64_t(count - kept));
        QCOMPARE(log.bytes(), std::size_t(bytes));
        // Dropping takes the oldest serials and never renumbers. In the "entries" row, 8 appended
        // and 5 kept leave serials 4 to 8, with 9 next.
        QCOMPARE(log.firstSerial(), std::uint64_t(count - kept + 1));
        QCOMPARE(log.nextSerial(), std::uint64_t(count + 1));
        // Serials just outside the held range give null, on the dropped side as well as the one
        // not yet given out. With nothing dropped, the first lookup is for serial 0, which no
        // entry has.
        QVERIFY(!log.find(log.firstSerial() - 1));
        QVERIFY(!log.find(log.nextSerial()));
        for (std::uint64_t s = log.firstSerial(); s < log.nextSerial(); ++s) {
            const LogEntry* e = log.find(s);
            QVERIFY(e);
            QCOMPARE(e->serial, s);
            QCOMPARE(e->length, std::uint32_t(size)); // the whole chunk's length
            QCOMPARE(e->bytes, QByteArray(std::min(size, int(kMaxEntryBytes)), char(s - 1)));
        }
    }

    // At the real bounds: 100,000 entries, each with its first 512 bytes, whatever comes.
    void realBounds() {
        TrafficLog log;
        const QByteArray chunk(600, 'x');
        // Goes 20,000 past the entry bound, so exactly that many must be dropped.
        const int count = int(kMaxLogEntries) + 20'000;
        for (int i = 0; i < count; ++i)
            log.append(received(1 + i % 100, chunk));
        QCOMPARE(log.size(), kMaxLogEntries);
        QCOMPARE(log.dropped(), std::uint64_t(20'000));
        QCOMPARE(log.bytes(), kMaxLogEntries * std::size_t(kMaxEntryBytes));
        // With every entry at its full 512 bytes the byte bound still holds, so at the default
        // limits it is the entry count that decides what goes.
        QVERIFY(log.bytes() <= kMaxLogBytes);
    }

    // A short chunk read into a large buffer does not keep the buffer alive.
    void shortChunkInALargeBuffer() {
        TrafficLog log;
        QByteArray chunk;
        // QByteArray copies share their buffer, so merely storing the 11-byte chunk would keep all
        // 32767 reserved bytes with the entry.
        chunk.reserve(32767);
        chunk.append(QByteArray::fromHex("0203060929162E01234CD2"));
        const LogEntry* e = log.find(log.append(received(1, chunk)));
        QCOMPARE(e->bytes, chunk);
        QVERIFY2(e->bytes.capacity() < 1024, qPrintable(QString::number(e->bytes.capacity())));
    }

    // A text chunk is cut before a character that would not fit whole, so what is kept still reads.
    void textChunkCutAtACharacter() {
        TrafficLog log;
        ReceivedVerdict text;
        text.textMode = true;
        const QString words = QString(170, QChar(0x6E29)) + QStringLiteral("度"); // 3 bytes each
        const QByteArray utf8 = QByteArray("a") + words.toUtf8(); // 1 + 513 bytes: byte 512 is inside "度"
        const LogEntry* e = log.find(log.append(received(1, utf8, text)));
        QCOMPARE(e->length, std::uint32_t(utf8.size()));
        // 511 bytes, not 512: the last character takes bytes 511 to 513, counted from 0, and a cut
        // at 512 would leave its first byte alone.
        QCOMPARE(e->bytes.size(), 1 + 170 * 3);
        QCOMPARE(dataText(*e), QStringLiteral("a") + QString(170, QChar(0x6E29)));
    }

    void hexSearch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes"); // hex
        // clang-format off
        QTest::newRow("spaced") << QStringLiteral("01 03") << true << QByteArray("0103");
        QTest::newRow("run together") << QStringLiteral("0103") << true << QByteArray("0103");
        QTest::newRow("commas, lower case") << QStringLiteral("fa,25") << true << QByteArray("FA25");
        QTest::newRow("as the bytes column shows") << QStringLiteral(" 02 03 06") << true << QByteArray("020306");
        // Empty text is a valid search with no bytes, distinct from the nullopt of text that can't
        // be parsed.
        QTest::newRow("empty: any") << QString() << true << QByteArray();
        QTest::newRow("odd digits") << QStringLiteral("010") << false << QByteArray();
        // QByteArray::fromHex skips characters that aren't hex digits, so the parser has to reject
        // such text itself.
        QTest::newRow("not hex") << QStringLiteral("0x01") << false << QByteArray();
        QTest::newRow("full-width digits") << QStringLiteral("０１") << false << QByteArray();
        // clang-format on
    }
    void hexSearch() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const auto parsed = parseHexSearch(text);
        QCOMPARE(parsed.has_value(), valid);
        // Rows that must fail hold no value to dereference, and their bytes column is just a
        // filler.
        if (valid)
            QCOMPARE(*parsed, QByteArray::fromHex(bytes));
    }

    void filters_data() {
        QTest::addColumn<int>("sensor"); // 0: all
        QTest::addColumn<bool>("errorsOnly");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QList<int>>("serials");
        // clang-format off
        QTest::newRow("all") << 0 << false << QString() << QList<int>{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("sensor 2") << 2 << false << QString() << QList<int>{5, 6, 7};
        // A bad CRC, a request without reply and an error event count as errors; the connect event
        // and the text chunk don't.
        QTest::newRow("errors") << 0 << true << QString() << QList<int>{3, 4, 6};
        QTest::newRow("errors of sensor 1") << 1 << true << QString() << QList<int>{3, 4};
        // Finds the sequence inside a chunk, not just at its start, and whether or not the CRC was
        // good.
        QTest::newRow("hex 06 09 29") << 0 << false << QStringLiteral("06 09 29") << QList<int>{2, 3};
        QTest::newRow("hex in a text chunk") << 0 << false << QStringLiteral("3D") << QList<int>{7};
        // All three conditions must hold: 2 has a good CRC, and 5 also starts with 02 03 but is
        // good and belongs to sensor 2.
        QTest::newRow("hex, errors, sensor 1") << 1 << true << QStringLiteral("0203") << QList<int>{3};
        QTest::newRow("hex nowhere") << 0 << false << QStringLiteral("DEAD") << QList<int>{};
        // clang-format on
    }
    void filters() {
        QFETCH(int, sensor);
        QFETCH(bool, errorsOnly);
        QFETCH(QString, hex);
        QFETCH(QList<int>, serials);
        TrafficLog log;
        ReceivedVerdict bad = good();
        bad.crc = CrcState::Bad;
        ReceivedVerdict text;
        text.textMode = true;
        LogEntry event;
        event.connection = 1;
        event.verdict = EventVerdict{EventKind::Connected, {}, 0, rv::protocol::Kind::Unknown};
        LogEntry noReply = event;
        noReply.verdict = EventVerdict{EventKind::NoReply, {}, 2, rv::protocol::Kind::DataQuery};
        LogEntry error = event;
        error.connection = 2;
        error.verdict =
            EventVerdict{EventKind::Error, QStringLiteral("reset"), 0, rv::protocol::Kind::Unknown};
        // The serials expected in filters_data follow this order, so an entry added anywhere but
        // at the end shifts them.
        log.append(event);                                                              // 1
        log.append(received(1, QByteArray::fromHex("0203060929162E01234CD2"), good())); // 2
        log.append(received(1, QByteArray::fromHex("0203060929162E01234CD3"), bad));    // 3
        log.append(noReply);                                                            // 4
        log.append(received(2, QByteArray::fromHex("020304"), good()));                 // 5
        log.append(error);                                                              // 6
        log.append(received(2, QByteArray("T=23.4"), text));                            // 7

        LogFilter f;
        // For 0 the field stays unset, which lets the entries of all connections through.
        if (sensor)
            f.sensor = ConnectionId(sensor);
        f.errorsOnly = errorsOnly;
        // Dereferenced unchecked, so each row's hex text must be one parseHexSearch accepts; the
        // empty one filters nothing out.
        f.hex = *parseHexSearch(hex);
        QList<int> got;
        for (std::uint64_t s : filterLog(log, f))
            got << int(s);
        // The lists are compared in order too, so filterLog must return serials from oldest to
        // newest.
        QCOMPARE(got, serials);
    }
};

QTEST_APPLESS_MAIN(TstMonitorLog)
#include "tst_monitor_log.moc"
