// Per-sensor statistics: the latency histogram's buckets and percentiles, the counts a run of traffic
// leaves with a controllable clock, and the sensor table's bound.
#include "monitor/monitor.h"
#include "protocol/frame.h"

#include <QSignalSpy>
#include <QtTest>

using namespace rv::monitor;

namespace {

QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

const QByteArray kQuery = hex("02030000000305F8");
const QByteArray kReply = hex("0203060929162E01234CD2"); // 23.45 / 56.78
const QByteArray kPeer = "127.0.0.1:5000";
constexpr int kNone = -99999;

// "19x2 1x1000" (19 samples of 2 ms, one of 1000 ms), "1..15" (one each of 1 to 15).
std::vector<qint64> samples(const QString& pattern) {
    std::vector<qint64> out;
    for (const QString& part : pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (const qsizetype dots = part.indexOf(QStringLiteral("..")); dots >= 0) {
            for (qint64 v = part.left(dots).toLongLong(); v <= part.mid(dots + 2).toLongLong(); ++v)
                out.push_back(v);
        } else {
            const qsizetype x = part.indexOf(QLatin1Char('x'));
            out.insert(out.end(), part.left(x).toInt(), part.mid(x + 1).toLongLong());
        }
    }
    return out;
}

} // namespace

class TstMonitorStats : public QObject {
    Q_OBJECT
private slots:
    // Every millisecond lands in the one bucket that holds it; the buckets follow on without gaps.
    void bucketsCoverEveryMillisecond() {
        using H = LatencyHistogram;
        for (int b = 1; b < H::kBuckets; ++b)
            QCOMPARE(H::lowerBound(b), H::lowerBound(b - 1) + H::width(b - 1));
        for (qint64 ms = 0; ms < H::lowerBound(H::kBuckets - 1) + H::width(H::kBuckets - 1); ++ms) {
            const int b = H::bucketOf(ms);
            QVERIFY2(b >= 0 && b < H::kBuckets && H::lowerBound(b) <= ms &&
                         ms < H::lowerBound(b) + H::width(b),
                     qPrintable(QString::number(ms)));
            // Within an eighth of the value, so the middle of the bucket is off by 1/16 at most.
            QVERIFY(H::width(b) == 1 || H::width(b) * 8 <= H::lowerBound(b));
        }
        QCOMPARE(H::bucketOf(1'000'000), H::kBuckets - 1);
        QCOMPARE(H::bucketOf(-5), 0);
    }

    void percentiles_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("median"); // -1: none
        QTest::addColumn<int>("p95");
        // clang-format off
        QTest::newRow("no samples") << QString() << -1 << -1;
        QTest::newRow("one sample") << QStringLiteral("1x5") << 5 << 5;
        QTest::newRow("below 16 ms: exact") << QStringLiteral("1..15") << 8 << 15;
        QTest::newRow("1 to 100: middles of 4 and 8 ms buckets") << QStringLiteral("1..100") << 50 << 92;
        QTest::newRow("one slow in twenty stays out of p95") << QStringLiteral("19x2 1x1000") << 2 << 2;
        QTest::newRow("two slow in twenty reach p95") << QStringLiteral("18x3 2x500") << 3 << 496;
        QTest::newRow("beyond the top bucket") << QStringLiteral("3x10000") << 3968 << 3968;
        QTest::newRow("zero latency") << QStringLiteral("4x0") << 0 << 0;
        // clang-format on
    }
    void percentiles() {
        QFETCH(QString, pattern);
        QFETCH(int, median);
        QFETCH(int, p95);
        LatencyHistogram h;
        const std::vector<qint64> s = samples(pattern);
        for (qint64 v : s)
            h.add(v);
        QCOMPARE(h.count(), std::uint64_t(s.size()));
        QCOMPARE(h.median().value_or(-1), qint64(median));
        QCOMPARE(h.p95().value_or(-1), qint64(p95));
    }

    // A reply's reading, by the registers of the request it answers: register 0 temperature,
    // register 1 humidity, the fault value no reading; registers that come with nothing of their
    // shape asked (an upload) count from register 0, also while a parameter read is pending.
    void readingsByRegister_data() {
        QTest::addColumn<QByteArray>("request"); // body without the CRC; empty: nothing sent
        QTest::addColumn<QByteArray>("reply");   // body without the CRC
        QTest::addColumn<int>("temperature");    // kNone: no value
        QTest::addColumn<int>("humidity");
        QTest::addColumn<bool>("fault");
        const int none = kNone;
        // clang-format off
        QTest::newRow("23.45 and 56.78") << QByteArray("020300000003") << QByteArray("0203060929162E0123") << 2345 << 5678 << false;
        QTest::newRow("negative, 50.00") << QByteArray("020300000002") << QByteArray("020304FDF31388") << -525 << 5000 << false;
        QTest::newRow("zero is a reading") << QByteArray("010300000002") << QByteArray("01030400000000") << 0 << 0 << false;
        QTest::newRow("fault value as temperature") << QByteArray("020300000002") << QByteArray("020304FFFF1388") << none << 5000 << true;
        QTest::newRow("start 1: humidity first") << QByteArray("020300010002") << QByteArray("020304162E0929") << none << 5678 << false;
        QTest::newRow("start 2: neither") << QByteArray("020300020001") << QByteArray("0203020929") << none << none << false;
        QTest::newRow("upload") << QByteArray() << QByteArray("0203060929162E0123") << 2345 << 5678 << false;
        QTest::newRow("parameter read: no reading") << QByteArray("020300020001") << QByteArray("02030203E8") << none << none << false;
        QTest::newRow("upload after a parameter read") << QByteArray("020300020001") << QByteArray("0203060929162E0123") << 2345 << 5678 << false;
        QTest::newRow("upload from another address") << QByteArray("020300000003") << QByteArray("0303060929162E0123") << none << none << false;
        // clang-format on
    }
    void readingsByRegister() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, temperature);
        QFETCH(int, humidity);
        QFETCH(bool, fault);
        const auto sealed = [](const QByteArray& body) {
            rv::Frame f = rv::toFrame(QByteArray::fromHex(body));
            rv::seal(f);
            return rv::toByteArray(f);
        };
        ManualClock clock;
        Monitor m(clock);
        m.connected(0, QString::fromLatin1(kPeer));
        // "start 2" is also a parameter slot's read: the window said it sent a data query.
        const int cmdKind = QByteArray(QTest::currentDataTag()).startsWith("start 2") ? 1 : 0;
        if (!request.isEmpty())
            m.sent(0, sealed(request), cmdKind);
        clock.advance(5);
        m.received(0, sealed(reply));
        if (temperature == kNone && humidity == kNone && !fault) {
            QCOMPARE(m.readings().size(), std::size_t(0));
            return;
        }
        QCOMPARE(m.readings().size(), std::size_t(1));
        const ReadingValues& v = m.readings().at(0).values;
        QCOMPARE(v.temperature.value_or(kNone), temperature);
        QCOMPARE(v.humidity.value_or(kNone), humidity);
        QCOMPARE(v.fault, fault);
        const SensorStats* row = m.sensors().find(m.connectionOf(0));
        QCOMPARE(row->temperature.value_or(kNone), temperature);
    }

    // An upload is the data query's reply shape from the sensor's address; from any address while
    // the sensor has answered nothing that names its address.
    void uploadsFromTheSensorsAddress_data() {
        QTest::addColumn<bool>("answered"); // a data query to address 2 answered first
        QTest::addColumn<QByteArray>("upload");
        QTest::addColumn<bool>("reading");
        // clang-format off
        QTest::newRow("address not known yet")  << false << QByteArray("0303060929162E0123") << true;
        QTest::newRow("the sensor's address")   << true  << QByteArray("0203060929162E0123") << true;
        QTest::newRow("another address")        << true  << QByteArray("0303060929162E0123") << false;
        QTest::newRow("two registers")          << true  << QByteArray("0203040929162E")     << false;
        QTest::newRow("input registers")        << true  << QByteArray("0204060929162E0123") << true;
        QTest::newRow("coils of that length")   << true  << QByteArray("0201060929162E0123") << false;
        // clang-format on
    }
    void uploadsFromTheSensorsAddress() {
        QFETCH(bool, answered);
        QFETCH(QByteArray, upload);
        QFETCH(bool, reading);
        rv::Frame frame = rv::toFrame(QByteArray::fromHex(upload));
        rv::seal(frame);
        ManualClock clock;
        Monitor m(clock);
        m.connected(0, QString::fromLatin1(kPeer));
        if (answered) {
            m.sent(0, kQuery, 0);
            clock.advance(5);
            QVERIFY(m.received(0, kReply).answer);
        }
        const std::size_t before = m.readings().size();
        clock.advance(100);
        QVERIFY(m.received(0, rv::toByteArray(frame)).unsolicited);
        QCOMPARE(m.readings().size(), before + (reading ? 1 : 0));
    }

    // A run against one sensor with every kind of outcome, on a clock the test moves.
    void countsOfARun() {
        ManualClock clock;
        const qint64 start = clock.now().wallMs;
        Monitor m(clock);
        m.connected(0, kPeer);
        const ConnectionId id = m.connectionOf(0);

        clock.advance(10);
        m.sent(0, kQuery, 1);
        clock.advance(5);
        QVERIFY(m.received(0, kReply).answer); // reply in 5 ms, a reading

        m.sent(0, kQuery, 1);
        clock.advance(7);
        m.received(0, hex("0203060929162E01234CD3")); // bad CRC: answers for now
        clock.advance(400);
        m.sent(0, kQuery, 1); // ... and is final: not "no reply"
        clock.advance(20);
        m.received(0, hex("02830230F1")); // exception in 20 ms

        m.sent(0, kQuery, 1);
        clock.advance(350);
        m.sent(0, kQuery, 1); // the one before got no reply
        clock.advance(10);
        m.received(0, hex("0303060929162E01234142")); // from address 3: answers nothing

        m.sent(0, kQuery, 1);
        clock.advance(500);
        m.received(0, kReply); // the one address 3 did not answer, late: 510 ms
        clock.advance(10);
        m.received(0, kReply); // the next one, late too
        clock.advance(10);
        m.received(0, kReply); // nothing pending: an upload

        m.sent(0, hex("FA250200000199FE"), 5);
        clock.advance(3);
        m.received(0, hex("FA2501076165")); // address 7, in 3 ms
        clock.advance(1);
        m.received(0, QByteArray("T=23.4"), Reception::text());
        const qint64 heard = clock.now().wallMs;

        m.sent(0, kQuery, 1);
        clock.advance(rv::protocol::kLateLimitMs);
        m.sweep(); // never answered

        const SensorStats* row = m.sensors().find(id);
        QVERIFY(row);
        QCOMPARE(row->peer, QString::fromLatin1(kPeer));
        QCOMPARE(row->state, SensorState::Connected);
        QCOMPARE(row->connectedSinceMs, start);
        QCOMPARE(row->lastHeardMs, heard);
        QCOMPARE(row->deviceAddress, 7);
        QCOMPARE(row->temperature, std::optional<std::int32_t>(2345));
        QCOMPARE(row->humidity, std::optional<std::int32_t>(5678));
        QCOMPARE(row->requests, std::uint64_t(8));
        QCOMPARE(row->replies, std::uint64_t(5));
        QCOMPARE(row->crcErrors, std::uint64_t(1));
        QCOMPARE(row->exceptions, std::uint64_t(1));
        QCOMPARE(row->noReply, std::uint64_t(2));
        QCOMPARE(row->late, std::uint64_t(2));
        QCOMPARE(row->unsolicited, std::uint64_t(1));
        QCOMPARE(row->addressMismatches, std::uint64_t(1));
        QCOMPARE(row->textChunks, std::uint64_t(1));
        // Latencies 5, 20, 510, 510, 3: the median is 20, p95 lands in the 480..511 bucket.
        QCOMPARE(row->latency.count(), std::uint64_t(5));
        QCOMPARE(row->latency.median(),
                 std::optional<qint64>(LatencyHistogram::lowerBound(LatencyHistogram::bucketOf(20)) +
                                       LatencyHistogram::width(LatencyHistogram::bucketOf(20)) / 2));
        QCOMPARE(row->latency.p95(), std::optional<qint64>(496));

        // Both unanswered requests are in the log, among the errors.
        int noReplies = 0;
        for (std::uint64_t s : filterLog(m.log(), LogFilter{id, true, {}}))
            if (const auto* v = std::get_if<EventVerdict>(&m.log().find(s)->verdict))
                noReplies += v->kind == EventKind::NoReply;
        QCOMPARE(noReplies, 2);

        clock.advance(1);
        m.closed(0);
        QCOMPARE(row->state, SensorState::Closed);
        QCOMPARE(row->closedAtMs, clock.now().wallMs);
    }

    // Only an intact reply gives a reading: the values of one whose CRC fails were never sent.
    void readingNeedsAnIntactFrame() {
        ManualClock clock;
        Monitor m(clock);
        m.connected(0, QString::fromLatin1(kPeer));
        m.received(0, hex("0203060929162E01234CD3"));
        m.received(0, hex("020306"));
        QCOMPARE(m.readings().size(), std::size_t(0));
        QCOMPARE(m.sensors().find(m.connectionOf(0))->temperature, std::nullopt);
        m.received(0, kReply);
        QCOMPARE(m.readings().size(), std::size_t(1));
        QCOMPARE(m.readings().at(0).deviceAddress, 2);
        QCOMPARE(m.readings().at(0).peer, QString::fromLatin1(kPeer));
    }

    // The row's device address comes only from replies to this connection's requests: an address
    // read's answer, an address change's echo (the new address), a reply from the address asked.
    // An unsolicited frame or one from another address or function leaves it as it was: a row that
    // first had a query answered from address 2 keeps 2.
    void addressLearntFromAnswersOnly_data() {
        QTest::addColumn<QByteArray>("sent"); // empty: nothing sent
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("address");
        const auto sealed = [](const char* body) {
            rv::Frame f = rv::toFrame(hex(body));
            rv::seal(f);
            return rv::toByteArray(f);
        };
        const QByteArray addressRead = hex("FA250200000199FE");
        const QByteArray change = sealed("02060B00000A"); // address 2 becomes 10
        // clang-format off
        QTest::newRow("address read answered") << addressRead << hex("FA2501076165") << 7;
        QTest::newRow("address reply, unsolicited") << QByteArray() << hex("FA2501076165") << 2;
        QTest::newRow("address reply to a query") << kQuery << hex("FA2501076165") << 2;
        QTest::newRow("query answered") << kQuery << sealed("0203040001000200") << 2;
        QTest::newRow("query answered from another address") << kQuery << sealed("BB03040001000200") << 2;
        QTest::newRow("query answered with another function") << kQuery << sealed("0204040001000200") << 2;
        QTest::newRow("reading from another address, unsolicited") << QByteArray() << sealed("BB03040001000200") << 2;
        QTest::newRow("address change echoed") << change << change << 10;
        // clang-format on
    }
    void addressLearntFromAnswersOnly() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, received);
        QFETCH(int, address);
        ManualClock clock;
        Monitor m(clock);
        m.connected(0, QString::fromLatin1(kPeer));
        const SensorStats* row = m.sensors().find(m.connectionOf(0));
        QVERIFY(row);
        m.sent(0, kQuery, 1);
        clock.advance(5);
        m.received(0, kReply);
        QCOMPARE(row->deviceAddress, 2);
        if (!sent.isEmpty()) {
            m.sent(0, sent, 0);
            clock.advance(5);
        }
        m.received(0, received);
        QCOMPARE(row->deviceAddress, address);
    }

    // A slot that is taken again serves a new sensor: a new row, and the old one stays closed.
    void reusedSlotIsANewRow() {
        ManualClock clock;
        Monitor m(clock);
        m.connected(3, QStringLiteral("127.0.0.1:1000"));
        const ConnectionId first = m.connectionOf(3);
        m.sent(3, kQuery, 1);
        m.connected(3, QStringLiteral("127.0.0.1:2000")); // its close never came
        const ConnectionId second = m.connectionOf(3);
        QVERIFY(second != first);
        clock.advance(5);
        QVERIFY(!m.received(3, kReply).answer); // the first sensor's request went with it
        QCOMPARE(m.sensors().find(first)->state, SensorState::Closed);
        QCOMPARE(m.sensors().find(second)->unsolicited, std::uint64_t(1));
        QCOMPARE(m.sensors().find(first)->noReply, std::uint64_t(0));

        m.connected(4, QStringLiteral("127.0.0.1:3000"));
        m.serverStopped();
        QCOMPARE(m.sensors().find(second)->state, SensorState::Closed);
        QCOMPARE(m.sensors().find(m.connectionOf(4))->state, SensorState::Closed);
    }

    // Past the bound the oldest closed row goes; with none closed, the oldest row.
    void sensorTableBound() {
        SensorTable t(3);
        QCOMPARE(t.add(1, QStringLiteral("a"), 0), std::nullopt);
        QCOMPARE(t.add(2, QStringLiteral("b"), 0), std::nullopt);
        QCOMPARE(t.add(3, QStringLiteral("c"), 0), std::nullopt);
        t.setState(2, SensorState::Closed, 1);
        QCOMPARE(t.add(4, QStringLiteral("d"), 0), std::optional<ConnectionId>(2));
        t.setState(3, SensorState::Closed, 2);
        t.setState(1, SensorState::Closed, 3); // closed later, but connected earlier
        QCOMPARE(t.add(5, QStringLiteral("e"), 0), std::optional<ConnectionId>(1));
        QCOMPARE(t.add(6, QStringLiteral("f"), 0), std::optional<ConnectionId>(3));
        QCOMPARE(t.add(7, QStringLiteral("g"), 0), std::optional<ConnectionId>(4)); // none closed
        QCOMPARE(t.ids(), (std::vector<ConnectionId>{5, 6, 7}));
        QCOMPARE(t.removed(), std::uint64_t(4));
    }

    // The monitor tells the window which row went.
    void sensorRemovedSignal() {
        ManualClock clock;
        Limits limits;
        limits.sensorRows = 2;
        Monitor m(clock, limits);
        QSignalSpy removed(&m, &Monitor::sensorRemoved);
        m.connected(0, QStringLiteral("127.0.0.1:1"));
        m.connected(1, QStringLiteral("127.0.0.1:2"));
        const ConnectionId firstId = m.connectionOf(0);
        m.closed(0);
        m.connected(0, QStringLiteral("127.0.0.1:3"));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(0).value<quint64>(), quint64(firstId));
        QCOMPARE(m.sensors().size(), std::size_t(2));
    }
};

QTEST_APPLESS_MAIN(TstMonitorStats)
#include "tst_monitor_stats.moc"
