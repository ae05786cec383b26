// The pending-request matcher as scripts of sends, replies, sweeps and closes with the answer each
// reply finds and the requests each step gives up on; and with real frames, which request of a
// parameter read and a data query sent after it each reply answers.
#include "protocol/crc.h"
#include "protocol/frame.h"
#include "protocol/matcher.h"

#include <QtTest>
#include <map>

using namespace rv::protocol;

namespace {

// Steps, separated by blanks (requests get the ids 1, 2, ... in send order):
//   s1@50        send on connection 1 at 50 ms
//   r1@80=2      an intact frame on connection 1 at 80 ms answers request 2 ("=-": nothing)
//   j1@80=2      the same for a frame that is not intact
//   w@3000       sweep the clock at 3000 ms
//   c1           close connection 1
// Any step may end in "!3,4": the requests it gives up on (none when left out).
QString run(const QString& script, std::size_t bound) {
    Matcher m(bound, kLateLimitMs);
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, qint64> sentAt;
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString body = step;
        QString expectedGone;
        if (const qsizetype bang = body.indexOf(QLatin1Char('!')); bang >= 0) {
            expectedGone = body.mid(bang + 1);
            body.truncate(bang);
        }
        const QChar op = body[0];
        const qsizetype at = body.indexOf(QLatin1Char('@'));
        const qsizetype eq = body.indexOf(QLatin1Char('='));
        const ConnectionId c = at > 1 ? body.mid(1, at - 1).toULongLong() : body.mid(1).toULongLong();
        const qint64 t = at >= 0 ? body.mid(at + 1, eq < 0 ? -1 : eq - at - 1).toLongLong() : 0;

        std::vector<PendingRequest> gone;
        if (op == QLatin1Char('s')) {
            sentAt[nextId] = t;
            gone = m.sent(c, nextId++, Request{}, t);
        } else if (op == QLatin1Char('r') || op == QLatin1Char('j')) {
            const Reply any; // fits a request of unknown shape
            const MatchResult r = m.received(c, t, op == QLatin1Char('r') ? &any : nullptr);
            gone = r.unanswered;
            const QString got = r.answer ? QString::number(r.answer->request) : QStringLiteral("-");
            if (got != body.mid(eq + 1))
                return step + QStringLiteral(": answered ") + got;
            if (r.answer && r.answer->latencyMs != t - sentAt[r.answer->request])
                return step + QStringLiteral(": latency ") + QString::number(r.answer->latencyMs);
        } else if (op == QLatin1Char('w')) {
            gone = m.sweep(t);
        } else if (op == QLatin1Char('c')) {
            gone = m.close(c);
        }
        QStringList ids;
        for (const PendingRequest& p : gone)
            ids << QString::number(p.id);
        if (ids.join(QLatin1Char(',')) != expectedGone)
            return step + QStringLiteral(": gave up on ") + ids.join(QLatin1Char(','));
    }
    return QStringLiteral("ok");
}

// Hex body (no CRC) to a sealed frame.
rv::Frame sealed(const char* hex) {
    const QByteArray b = QByteArray::fromHex(hex);
    rv::Frame f(b.begin(), b.end());
    const std::uint16_t crc = crc16(f);
    f.push_back(std::uint8_t(crc & 0xFF));
    f.push_back(std::uint8_t(crc >> 8));
    return f;
}

} // namespace

class TstMatcher : public QObject {
    Q_OBJECT
private slots:
    void scripts_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("bound");
        const int b = int(kMaxPendingPerConnection);
        // clang-format off
        QTest::newRow("oldest first") << QStringLiteral("s1@0 s1@50 r1@100=1 r1@120=2 r1@130=-") << b;
        QTest::newRow("a later request inside the wait keeps it") << QStringLiteral("s1@0 s1@299 r1@310=1 r1@320=2") << b;
        QTest::newRow("a later request after the wait gives it up") << QStringLiteral("s1@0 s1@300!1 r1@310=2") << b;
        QTest::newRow("late reply, nothing sent since") << QStringLiteral("s1@0 r1@2999=1") << b;
        QTest::newRow("past the late limit a frame is unsolicited") << QStringLiteral("s1@0 r1@3000=-!1") << b;
        QTest::newRow("sweep at the late limit") << QStringLiteral("s1@0 s1@100 w@2999 w@3000!1 w@3100!2 r1@3200=-") << b;
        QTest::newRow("sweep across connections") << QStringLiteral("s1@0 s2@1000 w@3500!1 r2@3600=2") << b;
        QTest::newRow("full: the oldest goes") << QStringLiteral("s1@0 s1@1 s1@2!1 r1@3=2 r1@4=3") << 2;
        QTest::newRow("junk then the reply: one request") << QStringLiteral("s1@0 j1@10=1 j1@12=1 r1@20=1 r1@30=-") << b;
        QTest::newRow("junk with two pending answers the oldest") << QStringLiteral("s1@0 s1@50 j1@60=1 r1@70=2") << b;
        QTest::newRow("a junk answer is final at the next request") << QStringLiteral("s1@0 j1@10=1 s1@20 r1@30=2") << b;
        QTest::newRow("a junk answer is never given up") << QStringLiteral("s1@0 j1@10=1 w@5000 s1@6000 r1@6010=2") << b;
        QTest::newRow("close drops what is pending") << QStringLiteral("s1@0 s1@10 c1!1,2 r1@20=-") << b;
        QTest::newRow("close after a junk answer") << QStringLiteral("s1@0 j1@5=1 c1") << b;
        QTest::newRow("connections apart") << QStringLiteral("s1@0 s2@5 r2@10=2 r1@20=1 r2@30=-") << b;
        QTest::newRow("nothing pending") << QStringLiteral("r1@0=- j1@1=- w@10000 c1") << b;
        // clang-format on
    }
    void scripts() {
        QFETCH(QString, script);
        QFETCH(int, bound);
        QCOMPARE(run(script, std::size_t(bound)), QStringLiteral("ok"));
    }

    // A slow parameter read, then a data query sent after the read's wait: each reply answers the
    // request it can answer, whatever order they come in; the read's is late to the read.
    void slowReadThenQuery_data() {
        QTest::addColumn<int>("queryAtMs");
        QTest::addColumn<QByteArray>("replies");  // "r" the read's reply, "q" the query's, in arrival order
        QTest::addColumn<QByteArray>("answered"); // the request each reply answers: 1 the read, 2 the query
        QTest::addColumn<QByteArray>("late");     // per reply: L late, - in time
        // clang-format off
        QTest::newRow("read's reply after the query was sent") << 400 << QByteArray("rq") << QByteArray("12") << QByteArray("L-");
        QTest::newRow("the query answered first")              << 400 << QByteArray("qr") << QByteArray("21") << QByteArray("-L");
        QTest::newRow("query inside the read's wait")          << 100 << QByteArray("rq") << QByteArray("12") << QByteArray("--");
        // clang-format on
    }
    void slowReadThenQuery() {
        QFETCH(int, queryAtMs);
        QFETCH(QByteArray, replies);
        QFETCH(QByteArray, answered);
        QFETCH(QByteArray, late);
        const Request read = describe(sealed("0203000A0002"),
                                      rv::protocol::kParameterRead); // the humidity code: two registers
        const Request query = describe(sealed("020300000003"), rv::protocol::kDataQuery);
        QCOMPARE(read.kind, Kind::ParameterRead);
        QCOMPARE(query.kind, Kind::DataQuery);
        const std::map<char, Reply> reply{
            {'r', *parseReply(sealed("020304000012D6"))},
            {'q', *parseReply(sealed("0203060929162E0000"))},
        };
        Matcher m;
        QVERIFY(m.sent(1, 1, read, 0).empty());
        QVERIFY(m.sent(1, 2, query, queryAtMs).empty());
        qint64 t = queryAtMs + 50;
        for (qsizetype i = 0; i < replies.size(); ++i, t += 10) {
            const MatchResult r = m.received(1, t, &reply.at(replies[i]));
            QVERIFY2(r.answer, replies.constData() + i);
            QCOMPARE(int(r.answer->request), answered[i] - '0');
            QCOMPARE(r.answer->late(), late[i] == 'L');
            QVERIFY(!r.addressMismatch && !r.functionMismatch && r.unanswered.empty());
        }
        QCOMPARE(m.pending(1), std::size_t(0));
    }

    // A sensor that never answers a 50 ms cyclic query holds at most the requests of one wait.
    void neverAnsweredStaysBounded() {
        Matcher m;
        std::size_t gone = 0;
        for (std::uint64_t i = 0; i < 10'000; ++i)
            gone += m.sent(1, i + 1, Request{}, qint64(i) * 50).size();
        QCOMPARE(m.pending(1), std::size_t(kReplyWaitMs / 50));
        QCOMPARE(gone, std::size_t(10'000 - kReplyWaitMs / 50));
    }
};

QTEST_APPLESS_MAIN(TstMatcher)
#include "tst_matcher.moc"
