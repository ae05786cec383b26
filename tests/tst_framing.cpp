// The framing of replies: chunks in, whole frames with their verdict out, across splits, joins, junk,
// spoilt CRCs and the hold.
#include "protocol/frame.h"
#include "protocol/framing.h"

#include <QtTest>
#include <random>

using rv::protocol::Framed;
using rv::protocol::FrameVerdict;
using rv::protocol::Framing;

namespace {

constexpr std::uint32_t kT0 = 5000;

QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

// The two CRC bytes, low first, of all but the last two bytes of `frame`, computed with the codec.
QByteArray crcOf(const QByteArray& frame) {
    const std::uint16_t crc = rv::crc16(rv::asBytes(frame).first(static_cast<std::size_t>(frame.size() - 2)));
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(crc & 0xFF);
    bytes[1] = static_cast<char>(crc >> 8);
    return bytes;
}

QByteArray sealed(const QByteArray& body) {
    return body + crcOf(body + QByteArray(2, '\0'));
}

QByteArray spoilt(QByteArray frame) {
    frame[frame.size() - 1] = static_cast<char>(frame[frame.size() - 1] ^ 0xFF);
    return frame;
}

// "I:<hex>" intact, "C:" CRC failed, "U:" unframed, "N:" incomplete; "/n" when from n pieces.
QString describe(const Framed& f) {
    static constexpr char letters[] = {'I', 'C', 'U', 'N'};
    QString s = QLatin1Char(letters[static_cast<int>(f.verdict)]) + QStringLiteral(":") +
                QString::fromLatin1(f.bytes.toHex().toUpper());
    if (f.pieces != 1)
        s += QStringLiteral("/%1").arg(f.pieces);
    return s;
}

QStringList describe(const std::vector<Framed>& items) {
    QStringList out;
    for (const Framed& f : items)
        out << describe(f);
    return out;
}

QString item(char verdict, const QByteArray& bytes, int pieces = 1) {
    Framed f;
    f.verdict = static_cast<FrameVerdict>(QByteArray("ICUN").indexOf(verdict));
    f.bytes = bytes;
    f.pieces = pieces;
    return describe(f);
}

// The worked replies: data query, parameter reads of both widths, the key, the address, an exception
// and the two write echoes.
const QByteArray kQuery = hex("020306092916 2E01234CD2");
const QByteArray kRead16 = hex("02030203E8FCFA");
const QByteArray kRead24 = hex("0203040000 03E8C98D");
const QByteArray kKey = sealed(hex("020320") + QByteArray("5b21a9d04f3e8c67a1d2b09e4f6a3c87"));
const QByteArray kAddress = hex("FA2501076165");
const QByteArray kException = hex("02830230F1");
const QByteArray kEcho8 = hex("01060A0403E8CB6D");
const QByteArray kEcho10 = hex("01060A06000F423F2FDE");

void addWorkedReplies() {
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("data query") << kQuery;
    QTest::newRow("parameter read, 16 bits") << kRead16;
    QTest::newRow("parameter read, 24 bits") << kRead24;
    QTest::newRow("key, 32 data bytes") << kKey;
    QTest::newRow("address") << kAddress;
    QTest::newRow("exception") << kException;
    QTest::newRow("8-byte write echo") << kEcho8;
    QTest::newRow("10-byte write echo") << kEcho10;
}

// Every byte fed comes out once, in order, or is still held; what is held stays within one frame;
// intact frames carry their CRC and failed ones name the CRC they should have had.
struct Ledger {
    QByteArray fed;
    qsizetype out = 0; // bytes given out so far
    QString fault;
    void check(const std::vector<Framed>& items, const Framing& f) {
        for (const Framed& i : items) {
            if (fed.mid(out, i.bytes.size()) != i.bytes)
                fault = QStringLiteral("bytes lost, doubled or reordered at %1").arg(out);
            out += i.bytes.size();
            const auto n = static_cast<std::size_t>(i.bytes.size());
            if (i.pieces < 1 || n == 0)
                fault = QStringLiteral("empty item or no piece");
            if (i.verdict == FrameVerdict::Intact || i.verdict == FrameVerdict::CrcFailed) {
                if (n < Framing::kMinFrame || n > Framing::kMaxFrame)
                    fault = QStringLiteral("frame of %1 bytes").arg(n);
                else if ((crcOf(i.bytes) == i.bytes.right(2)) != (i.verdict == FrameVerdict::Intact))
                    fault = QStringLiteral("verdict against the CRC: ") + describe(i);
                else if (i.verdict == FrameVerdict::CrcFailed &&
                         i.expectedCrc != rv::crc16(rv::asBytes(i.bytes).first(n - 2)))
                    fault = QStringLiteral("wrong CRC expected: ") + describe(i);
            }
        }
        if (f.held() > Framing::kMaxHeld)
            fault = QStringLiteral("holds %1 bytes").arg(f.held());
        if (out + qsizetype(f.held()) != fed.size())
            fault =
                QStringLiteral("%1 bytes given out and %2 held of %3").arg(out).arg(f.held()).arg(fed.size());
    }
};

} // namespace

class TstFraming : public QObject {
    Q_OBJECT
private slots:
    void workedRepliesCarryTheirCrc_data() { addWorkedReplies(); }
    void workedRepliesCarryTheirCrc() {
        QFETCH(QByteArray, reply);
        QCOMPARE(crcOf(reply).toHex(), reply.right(2).toHex());
    }

    // Split at every point, joined to the reply before and after it, byte by byte: always the reply,
    // whole and once, counted from the pieces it came in.
    void everySplitPoint_data() { addWorkedReplies(); }
    void everySplitPoint() {
        QFETCH(QByteArray, reply);
        const QString whole = item('I', reply);
        {
            Framing f;
            QCOMPARE(describe(f.feed(reply, kT0)), QStringList{whole});
            QCOMPARE(f.held(), std::size_t(0));
        }
        QStringList got, want;
        for (qsizetype k = 1; k < reply.size(); ++k) {
            const QString at = QStringLiteral("split at %1: ").arg(k);
            Framing f;
            const QStringList first = describe(f.feed(reply.left(k), kT0));
            got << at + first.join(u' ') + QStringLiteral(" held %1").arg(f.held());
            want << at + QStringLiteral(" held %1").arg(k);
            const QStringList second = describe(f.feed(reply.mid(k), kT0 + 40));
            got << at + second.join(u' ') + QStringLiteral(" held %1").arg(f.held());
            want << at + item('I', reply, 2) + QStringLiteral(" held 0");

            Framing g;
            got << at + describe(g.feed(reply + reply.left(k), kT0)).join(u' ');
            want << at + whole;
            got << at + describe(g.feed(reply.mid(k) + reply, kT0 + 40)).join(u' ');
            want << at + item('I', reply, 2) + u' ' + whole;
        }
        QCOMPARE(got, want);

        Framing f;
        QStringList bytes;
        for (qsizetype i = 0; i < reply.size(); ++i)
            bytes << describe(f.feed(reply.mid(i, 1), kT0 + std::uint32_t(i)));
        QCOMPARE(bytes, QStringList{item('I', reply, int(reply.size()))});
    }

    // Junk in front of a reply split at any point costs only the junk.
    void junkBeforeASplitReply_data() {
        QTest::addColumn<QByteArray>("junk");
        QTest::newRow("zeros") << hex("000000");
        QTest::newRow("idle line FF") << hex("FFFF");
        QTest::newRow("a spoilt reply") << spoilt(kRead16);
        QTest::newRow("text with a %") << QByteArray("RH 56%\r\n");
    }
    void junkBeforeASplitReply() {
        QFETCH(QByteArray, junk);
        for (const QByteArray& reply : {kQuery, kRead24, kKey, kAddress, kEcho10}) {
            for (qsizetype k = 1; k < reply.size(); ++k) {
                Framing f;
                Ledger ledger;
                ledger.fed = junk + reply.left(k);
                auto items = f.feed(junk + reply.left(k), kT0);
                ledger.check(items, f);
                ledger.fed += reply.mid(k);
                const auto rest = f.feed(reply.mid(k), kT0 + 40);
                ledger.check(rest, f);
                items.insert(items.end(), rest.begin(), rest.end());
                QStringList intact;
                for (const Framed& i : items)
                    if (i.verdict == FrameVerdict::Intact)
                        intact << describe(i);
                const QString at =
                    QStringLiteral("%1 split at %2").arg(QString::fromLatin1(reply.toHex())).arg(k);
                QVERIFY2(ledger.fault.isEmpty(), qPrintable(at + u' ' + ledger.fault));
                QVERIFY2(intact == QStringList{item('I', reply, 2)},
                         qPrintable(at + u' ' + intact.join(u' ')));
            }
        }
    }

    // Chunks fed 10 ms apart; "wait" lets the hold run out and asks for what it gave up.
    void streams_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QByteArray>("lastSent");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("held");
        const QByteArray wait("wait"), late("late");
        const QByteArray upload = sealed(hex("AA5504 00640032"));
        const QByteArray longest = sealed(hex("0103FB") + QByteArray(251, 'x'));
        const QByteArray query = hex("01030000000305CB");
        // clang-format off
        QTest::newRow("two replies in one chunk") << QList{kQuery + kRead16} << query << QStringList{item('I', kQuery), item('I', kRead16)} << 0;
        QTest::newRow("three replies in one chunk") << QList{kAddress + kQuery + kException} << query << QStringList{item('I', kAddress), item('I', kQuery), item('I', kException)} << 0;
        QTest::newRow("a reply and the first part of the next") << QList{kQuery + kQuery.left(4)} << query << QStringList{item('I', kQuery)} << 4;
        QTest::newRow("... and its rest") << QList{kQuery + kQuery.left(4), kQuery.mid(4)} << query << QStringList{item('I', kQuery), item('I', kQuery, 2)} << 0;
        QTest::newRow("three pieces") << QList{kKey.left(3), kKey.mid(3, 20), kKey.mid(23)} << query << QStringList{item('I', kKey, 3)} << 0;
        QTest::newRow("a piece whose rest never comes") << QList{kQuery.left(5), wait} << query << QStringList{item('N', kQuery.left(5))} << 0;
        QTest::newRow("rest after the hold is not joined") << QList{kQuery.left(5), wait, kQuery.mid(5), wait} << query << QStringList{item('N', kQuery.left(5)), item('U', hex("16")), item('N', hex("2E01234CD2"))} << 0;
        QTest::newRow("the hold ends without expire()") << QList{kRead16.left(2), late, kRead16} << query << QStringList{item('N', kRead16.left(2)), item('I', kRead16)} << 0;
        QTest::newRow("wrong CRC: held whole") << QList{spoilt(kQuery)} << query << QStringList{} << 11;
        QTest::newRow("wrong CRC: given up") << QList{spoilt(kQuery), wait} << query << QStringList{item('C', spoilt(kQuery))} << 0;
        QTest::newRow("wrong CRC, then a reply") << QList{spoilt(kQuery), kQuery} << query << QStringList{item('C', spoilt(kQuery)), item('I', kQuery)} << 0;
        QTest::newRow("wrong CRC and a reply in one chunk") << QList{spoilt(kRead24) + kRead24} << query << QStringList{item('C', spoilt(kRead24)), item('I', kRead24)} << 0;
        QTest::newRow("wrong CRC, split") << QList{spoilt(kQuery).left(6), spoilt(kQuery).mid(6), wait} << query << QStringList{item('C', spoilt(kQuery), 2)} << 0;
        QTest::newRow("junk before a reply") << QList{hex("FFFF") + kQuery} << query << QStringList{item('U', hex("FFFF")), item('I', kQuery)} << 0;
        QTest::newRow("junk that reads as a long frame") << QList{QByteArray("RH 56%\r\n") + kQuery} << query << QStringList{item('U', "RH 56%\r\n"), item('I', kQuery)} << 0;
        QTest::newRow("... split from the reply") << QList{QByteArray("RH 56%"), "\r\n" + kQuery} << query << QStringList{item('U', "RH 5"), item('U', "6%\r\n", 2), item('I', kQuery)} << 0;
        QTest::newRow("a cut-off reply takes the next as its rest") << QList{kKey.left(9) + kQuery, wait} << query << QStringList{item('N', kKey.left(9) + kQuery)} << 0;
        QTest::newRow("... until its length is there") << QList{kKey.left(9) + kQuery, kQuery + kQuery} << query << QStringList{item('U', kKey.left(9)), item('I', kQuery), item('I', kQuery), item('I', kQuery)} << 0;
        QTest::newRow("junk after a parameter read") << QList{kRead16 + hex("846F0C05"), wait} << query << QStringList{item('I', kRead16), item('U', hex("846F")), item('N', hex("0C05"))} << 0;
        QTest::newRow("junk after an address reply") << QList{kAddress + hex("6C"), wait} << query << QStringList{item('I', kAddress), item('N', hex("6C"))} << 0;
        QTest::newRow("CR LF after a reply") << QList{kQuery + "\r\n", wait} << query << QStringList{item('I', kQuery), item('U', "\r"), item('N', "\n")} << 0;
        QTest::newRow("another function: the chunk is one frame") << QList{upload} << query << QStringList{item('I', upload)} << 0;
        QTest::newRow("another function, two joined: the first is lost") << QList{upload + upload} << query << QStringList{item('U', upload), item('I', upload)} << 0;
        QTest::newRow("another function, short") << QList{hex("414243")} << query << QStringList{item('U', hex("4142"))} << 1;
        QTest::newRow("another function, 4 bytes: the shortest frame") << QList{sealed(hex("0141"))} << query << QStringList{item('I', sealed(hex("0141")))} << 0;
        QTest::newRow("256 bytes: the longest frame") << QList{longest} << query << QStringList{item('I', longest)} << 0;
        QTest::newRow("byte count 252: 257 bytes, no frame") << QList{hex("0103FC") + kQuery} << query << QStringList{item('U', hex("0103FC")), item('I', kQuery)} << 0;
        QTest::newRow("10-byte echo, a query sent in between") << QList{kEcho10.left(8), kEcho10.mid(8)} << query << QStringList{item('I', kEcho10, 2)} << 0;
        QTest::newRow("10-byte echo after an 8-byte write") << QList{kEcho10.left(8), kEcho10.mid(8)} << kEcho8 << QStringList{item('I', kEcho10, 2)} << 0;
        QTest::newRow("spoilt 8-byte echo waits for 10") << QList{spoilt(kEcho8), wait} << query << QStringList{item('N', spoilt(kEcho8))} << 0;
        QTest::newRow("spoilt 8-byte echo after an 8-byte write") << QList{spoilt(kEcho8), wait} << kEcho8 << QStringList{item('C', spoilt(kEcho8))} << 0;
        QTest::newRow("spoilt 8-byte echo, then a reply") << QList{spoilt(kEcho8) + kQuery} << query << QStringList{item('C', spoilt(kEcho8)), item('I', kQuery)} << 0;
        QTest::newRow("spoilt 10-byte echo after a 10-byte write") << QList{spoilt(kEcho10) + kQuery} << kEcho10 << QStringList{item('C', spoilt(kEcho10)), item('I', kQuery)} << 0;
        QTest::newRow("exception joined to a write echo") << QList{kException + kEcho8} << kEcho8 << QStringList{item('I', kException), item('I', kEcho8)} << 0;
        // clang-format on
    }
    void streams() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QByteArray, lastSent);
        QFETCH(QStringList, expected);
        QFETCH(int, held);
        Framing f;
        QStringList got;
        std::uint32_t now = kT0;
        for (const QByteArray& c : chunks) {
            if (c == "wait" || c == "late") {
                now += Framing::kHoldMs;
                if (c == "wait")
                    if (const auto gone = f.expire(now))
                        got << describe(*gone);
                continue;
            }
            got << describe(f.feed(c, now, rv::asBytes(lastSent)));
            now += 10;
        }
        QVERIFY2(got == expected, qPrintable(got.join(u' ')));
        QCOMPARE(f.held(), std::size_t(held));
    }

    void crcFailedNamesTheCrcExpected() {
        Framing f;
        const auto items = f.feed(spoilt(kQuery) + kQuery, kT0);
        QCOMPARE(items.size(), std::size_t(2));
        QCOMPARE(items[0].verdict, FrameVerdict::CrcFailed);
        QCOMPARE(items[0].expectedCrc, std::uint16_t(0xD24C)); // sent as 4C D2
        QCOMPARE(items[1].expectedCrc, std::uint16_t(0xD24C)); // intact: its own CRC
        QVERIFY(items[1].reply);
        QCOMPARE(items[1].reply->frame, rv::toFrame(kQuery));
    }

    // The hold is measured from the first piece with 32-bit ticks, across the wrap of the counter.
    void holdAcrossTheClockWrap_data() {
        QTest::addColumn<quint32>("start");
        QTest::newRow("plain") << quint32(kT0);
        QTest::newRow("at 2^31") << quint32(0x7FFFFFC0);
        QTest::newRow("wraps during the hold") << quint32(0xFFFFFFC0);
        QTest::newRow("one before the wrap") << quint32(0xFFFFFFFF);
    }
    void holdAcrossTheClockWrap() {
        QFETCH(quint32, start);
        {
            Framing f; // three pieces, the last one just within the hold
            QVERIFY(f.feed(kQuery.left(3), start).empty());
            QCOMPARE(f.msUntilExpiry(start), std::optional<std::uint32_t>(Framing::kHoldMs));
            QVERIFY(f.feed(kQuery.mid(3, 4), start + 60).empty());
            QCOMPARE(f.msUntilExpiry(start + 99), std::optional<std::uint32_t>(1));
            QVERIFY(!f.expire(start + 99));
            QCOMPARE(describe(f.feed(kQuery.mid(7), start + 99)), QStringList{item('I', kQuery, 3)});
            QCOMPARE(f.msUntilExpiry(start + 99), std::nullopt);
        }
        {
            Framing f; // given up at the hold
            QVERIFY(f.feed(kQuery.left(3), start).empty());
            QVERIFY(f.feed(kQuery.mid(3, 4), start + 60).empty());
            QCOMPARE(f.msUntilExpiry(start + 100), std::optional<std::uint32_t>(0));
            const auto gone = f.expire(start + 100);
            QVERIFY(gone);
            QCOMPARE(describe(*gone), item('N', kQuery.left(7), 2));
            QCOMPARE(f.held(), std::size_t(0));
            QVERIFY(!f.expire(start + 200));
        }
    }

    // The hold runs from the piece with the first byte still held, not from the first byte ever held.
    void holdFollowsTheHeldStart() {
        Framing f;
        QVERIFY(f.feed(hex("0110"), kT0).empty()); // the head of an 8-byte frame
        QCOMPARE(describe(f.feed(hex("FFFFFF") + kQuery.left(7), kT0 + 90)),
                 QStringList{item('U', hex("0110FFFF"), 2)});
        QCOMPARE(f.held(), std::size_t(8)); // FF and the reply's first seven bytes, held since kT0 + 90
        QCOMPARE(describe(f.feed(kQuery.mid(7), kT0 + 150)),
                 (QStringList{item('U', hex("FF")), item('I', kQuery, 2)}));
    }

    void clearDropsWhatIsHeld() {
        Framing f;
        QVERIFY(f.feed(kQuery.left(5), kT0).empty());
        f.clear();
        QCOMPARE(f.held(), std::size_t(0));
        QVERIFY(!f.expire(kT0 + 1000));
        for (const Framed& i : f.feed(kQuery.mid(5), kT0 + 10))
            QVERIFY(i.verdict != FrameVerdict::Intact);
    }

    // Replies cut at random points and fed with random gaps within the hold come out whole, in order,
    // and nothing else does.
    void randomCuts() {
        std::mt19937 rng(4836);
        const QList<QByteArray> replies{kQuery,   kRead16,    kRead24, kKey,
                                        kAddress, kException, kEcho8,  kEcho10};
        QByteArray stream;
        QStringList want;
        for (int i = 0; i < 3000; ++i) {
            const QByteArray& r = replies[qsizetype(rng() % replies.size())];
            stream += r;
            want << QString::fromLatin1(r.toHex());
        }
        Framing f;
        QStringList got;
        std::uint32_t now = 0xFFFF0000; // wraps on the way
        qsizetype at = 0;
        while (at < stream.size()) {
            const qsizetype n = std::min<qsizetype>(1 + rng() % 40, stream.size() - at);
            now += rng() % 30;
            for (const Framed& i : f.feed(stream.mid(at, n), now)) {
                QVERIFY2(i.verdict == FrameVerdict::Intact, qPrintable(describe(i)));
                got << QString::fromLatin1(i.bytes.toHex());
            }
            at += n;
        }
        QCOMPARE(got, want);
        QCOMPARE(f.held(), std::size_t(0));
    }

    // Random bytes, in chunks of random sizes and at random times: nothing crashes, what is held stays
    // within one frame, and every byte comes out once, in order, with a verdict that fits its CRC.
    void randomBytes_data() {
        QTest::addColumn<int>("maxChunk");
        QTest::newRow("small chunks") << 8;
        QTest::newRow("chunks up to 300 bytes") << 300;
        QTest::newRow("floods of 64 KiB") << 65536;
    }
    void randomBytes() {
        QFETCH(int, maxChunk);
        std::mt19937 rng(static_cast<std::mt19937::result_type>(maxChunk));
        Framing f;
        Ledger ledger;
        std::uint32_t now = 0xFFFFF000;
        const std::vector<QByteArray> sent{{}, hex("01030000000305CB"), kEcho8, kEcho10};
        const int chunks = maxChunk > 1000 ? 20 : 1500;
        for (int c = 0; c < chunks && ledger.fault.isEmpty(); ++c) {
            QByteArray chunk(qsizetype(1 + rng() % unsigned(maxChunk)), Qt::Uninitialized);
            for (char& b : chunk)
                b = static_cast<char>(rng() % 4 == 0 ? rng() % 7 : rng()); // low values: known functions
            if (rng() % 4 == 0)                                            // a real reply now and then
                chunk.insert(qsizetype(rng() % unsigned(chunk.size())), kQuery);
            ledger.fed += chunk;
            now += rng() % 160;
            ledger.check(f.feed(chunk, now, rv::asBytes(sent[rng() % sent.size()])), f);
            if (rng() % 8 == 0) {
                now += rng() % 200;
                if (const auto gone = f.expire(now))
                    ledger.check({*gone}, f);
            }
        }
        QVERIFY2(ledger.fault.isEmpty(), qPrintable(ledger.fault));
    }
};

QTEST_GUILESS_MAIN(TstFraming)
#include "tst_framing.moc"
