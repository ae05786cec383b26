// The length table and the readers that take their lengths from it: every function code's rule, the
// framing of a frame of each rule's length, the reply parser's shapes and describe()'s requests, each
// at its length and one byte off it.
#include "commands/address.h"
#include "commands/parameters.h"
#include "commands/query.h"
#include "protocol/crc.h"
#include "protocol/framing.h"
#include "protocol/lengths.h"
#include "protocol/reply.h"
#include "protocol/request.h"

#include <QtTest>

using namespace rv::protocol;

namespace {

std::vector<std::uint8_t> sealed(const QByteArray& hexBody) {
    const QByteArray body = QByteArray::fromHex(hexBody);
    std::vector<std::uint8_t> f(body.begin(), body.end());
    const std::uint16_t crc = crc16(f);
    f.push_back(std::uint8_t(crc & 0xFF));
    f.push_back(std::uint8_t(crc >> 8));
    return f;
}

QByteArray bytesOf(const std::vector<std::uint8_t>& f) {
    return QByteArray(reinterpret_cast<const char*>(f.data()), qsizetype(f.size()));
}

QByteArray hexOf(std::span<const std::uint8_t> b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())).toHex().toUpper();
}

} // namespace

Q_DECLARE_METATYPE(rv::protocol::Length)
Q_DECLARE_METATYPE(rv::protocol::Shape)
Q_DECLARE_METATYPE(rv::protocol::Kind)

class TstLengths : public QObject {
    Q_OBJECT
private slots:
    // Every one of the 256 codes: the function's rule, spelled out here as the protocol has it.
    void everyFunctionCode() {
        for (int f = 0; f < 256; ++f) {
            FunctionRule want;
            if (f & 0x80)
                want = {Length::Fixed, 5, Shape::Exception};
            else if (f >= 0x01 && f <= 0x04)
                want = {Length::Counted, 0, Shape::Registers};
            else if (f == 0x25)
                want = {Length::Counted, 0, Shape::AddressReport};
            else if (f == 0x05 || f == 0x0F || f == 0x10)
                want = {Length::Fixed, 8, Shape::Other};
            else if (f == 0x06)
                want = {Length::WriteEcho, 0, Shape::WriteEcho};
            QVERIFY2(ruleOf(std::uint8_t(f)) == want, qPrintable(QString::number(f, 16)));
        }
    }

    // A frame of each rule framed at the length the table gives, with a query right behind it (so a
    // length one off would swallow or split it), and the same frame one byte short held, not framed.
    void framingTakesTheTablesLength_data() {
        QTest::addColumn<QByteArray>("body"); // hex, without the CRC
        QTest::newRow("03 counted") << QByteArray("010304000100FF");
        QTest::newRow("04 counted, none") << QByteArray("010400");
        QTest::newRow("01 counted, long") << QByteArray("0101FB" + QByteArray(251 * 2, 'A'));
        QTest::newRow("25 counted") << QByteArray("FA250107");
        QTest::newRow("05 fixed") << QByteArray("01050001FF00");
        QTest::newRow("0F fixed") << QByteArray("010F00010008");
        QTest::newRow("10 fixed") << QByteArray("011000010002");
        QTest::newRow("06 short echo") << QByteArray("01060A0203E8");
        QTest::newRow("06 long echo") << QByteArray("01060A06000F423F");
        QTest::newRow("83 exception") << QByteArray("018302");
        QTest::newRow("FF exception") << QByteArray("01FF04");
    }
    void framingTakesTheTablesLength() {
        QFETCH(QByteArray, body);
        const std::vector<std::uint8_t> frame = sealed(body);
        const std::vector<std::uint8_t> next = sealed("0103020001");
        Framing f;
        const auto out = f.feed(bytesOf(frame) + bytesOf(next), 0);
        QCOMPARE(out.size(), std::size_t(2));
        QCOMPARE(out[0].verdict, FrameVerdict::Intact);
        QCOMPARE(out[0].bytes, bytesOf(frame));
        QCOMPARE(out[1].bytes, bytesOf(next));

        Framing cut;
        QVERIFY(cut.feed(bytesOf(frame).chopped(1), 0).empty());
        QCOMPARE(cut.held(), frame.size() - 1);
    }

    // A counted length past the longest frame is no frame.
    void countPastTheLongestFrame() {
        QCOMPARE(countedLength(251), kMaxFrame);
        const std::vector<std::uint8_t> tooLong = sealed("0103FC" + QByteArray(252 * 2, 'A'));
        Framing f;
        const auto out = f.feed(bytesOf(tooLong), 0);
        QVERIFY(!out.empty());
        QVERIFY(out[0].verdict != FrameVerdict::Intact);
    }

    void parser_data() {
        QTest::addColumn<QByteArray>("body"); // hex, without the CRC
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<int>("byteCount");
        QTest::addColumn<QByteArray>("data"); // hex
        QTest::addColumn<int>("reported");    // AddressReport's address, Exception's code
        QTest::newRow("registers") << QByteArray("0103060929162E0123") << Shape::Registers << 6
                                   << QByteArray("0929162E0123") << 0;
        QTest::newRow("input registers")
            << QByteArray("01040200FF") << Shape::Registers << 2 << QByteArray("00FF") << 0;
        QTest::newRow("count one long")
            << QByteArray("01030400010002FF") << Shape::Other << 0 << QByteArray("00010002FF") << 0;
        QTest::newRow("count one short")
            << QByteArray("010306000100") << Shape::Other << 0 << QByteArray("000100") << 0;
        QTest::newRow("address report")
            << QByteArray("FA250107") << Shape::AddressReport << 1 << QByteArray("07") << 7;
        QTest::newRow("address report of two")
            << QByteArray("FA25020700") << Shape::Other << 0 << QByteArray("0700") << 0;
        QTest::newRow("short echo") << QByteArray("01060A0203E8") << Shape::WriteEcho << 0
                                    << QByteArray("0A0203E8") << 0;
        QTest::newRow("long echo") << QByteArray("01060A06000F423F") << Shape::WriteEcho << 0
                                   << QByteArray("0A06000F423F") << 0;
        QTest::newRow("echo of nine")
            << QByteArray("01060A0203E8FF") << Shape::Other << 0 << QByteArray("0203E8FF") << 0;
        QTest::newRow("exception") << QByteArray("018302") << Shape::Exception << 0 << QByteArray() << 2;
        QTest::newRow("unknown function")
            << QByteArray("01420304") << Shape::Other << 0 << QByteArray("04") << 0;
        QTest::newRow("four bytes") << QByteArray("0142") << Shape::Other << 0 << QByteArray() << 0;
    }
    void parser() {
        QFETCH(QByteArray, body);
        QFETCH(Shape, shape);
        QFETCH(int, byteCount);
        QFETCH(QByteArray, data);
        QFETCH(int, reported);
        const std::vector<std::uint8_t> frame = sealed(body);
        const std::optional<Reply> r = parseReply(frame);
        QVERIFY(r);
        QCOMPARE(r->shape, shape);
        QCOMPARE(int(r->byteCount), byteCount);
        QCOMPARE(hexOf(r->data), data);
        QCOMPARE(int(shape == Shape::Exception ? r->exceptionCode : r->reportedAddress), reported);
        QCOMPARE(r->address, frame[0]);
        QCOMPARE(r->function, frame[1]);
        QCOMPARE(r->frame, frame);
    }
    void parserNeedsFourBytes() {
        const std::uint8_t three[] = {0x01, 0x03, 0x00};
        QVERIFY(!parseReply(three));
    }

    void describe_data() {
        QTest::addColumn<QByteArray>("body"); // hex, without the CRC
        QTest::addColumn<int>("sentAs");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("slot");   // parameter slot, key step, or a data query's start
        QTest::addColumn<uint>("value"); // write value, key step bytes, new address, a query's count
        const int none = kNoCommand;
        QTest::newRow("data query") << QByteArray("010300000003") << none << Kind::DataQuery << 0 << 3u;
        QTest::newRow("slot's registers, as a read")
            << QByteArray("010300020001") << none << Kind::ParameterRead << 0 << 0u;
        QTest::newRow("slot's registers, as a query")
            << QByteArray("010300020001") << int(kDataQuery) << Kind::DataQuery << 2 << 1u;
        QTest::newRow("code read") << QByteArray("010300060002") << int(kParameterRead) << Kind::ParameterRead
                                   << 4 << 0u;
        QTest::newRow("16-bit write")
            << QByteArray("01060A0303E8") << none << Kind::ParameterWrite << 1 << 1000u;
        QTest::newRow("16-bit write, long")
            << QByteArray("01060A0303E80000") << none << Kind::Unknown << -1 << 0u;
        QTest::newRow("24-bit write")
            << QByteArray("01060A06000F423F") << none << Kind::ParameterWrite << 4 << 999999u;
        QTest::newRow("24-bit write, short")
            << QByteArray("01060A06000F") << none << Kind::Unknown << -1 << 0u;
        QTest::newRow("key step") << QByteArray("01060A0E31323334") << none << Kind::KeyStep << 1
                                  << 0x31323334u;
        QTest::newRow("key step, short") << QByteArray("01060A0E3132") << none << Kind::Unknown << -1 << 0u;
        QTest::newRow("address read") << QByteArray("FA2502000001") << none << Kind::AddressRead << -1 << 0u;
        QTest::newRow("address read, long")
            << QByteArray("FA250200000100") << none << Kind::Unknown << -1 << 0u;
        QTest::newRow("address change")
            << QByteArray("01060B000005") << none << Kind::AddressChange << -1 << 5u;
    }
    void describe() {
        QFETCH(QByteArray, body);
        QFETCH(int, sentAs);
        QFETCH(Kind, kind);
        QFETCH(int, slot);
        QFETCH(uint, value);
        const std::vector<std::uint8_t> frame = sealed(body);
        const Request q = rv::protocol::describe(frame, static_cast<CommandKind>(sentAs));
        QCOMPARE(q.kind, kind);
        switch (kind) {
        case Kind::DataQuery:
            QCOMPARE(int(q.start), slot);
            QCOMPARE(uint(q.count), value);
            break;
        case Kind::ParameterRead:
        case Kind::ParameterWrite:
            QCOMPARE(int(q.slot), slot);
            QCOMPARE(uint(q.value), value);
            break;
        case Kind::KeyStep:
            QCOMPARE(int(q.keyStep), slot);
            QCOMPARE(uint(q.value), value);
            break;
        case Kind::AddressChange:
            QCOMPARE(uint(q.newAddress), value);
            break;
        default:
            break;
        }
        // What is described is as long as its frame, and its echo fits it; a spoilt CRC describes nothing.
        if (kind != Kind::Unknown) {
            QCOMPARE(requestLength(q), frame.size());
            if (frame[1] == 0x06)
                QVERIFY(shapeFits(q, *parseReply(frame)));
        }
        std::vector<std::uint8_t> spoilt = frame;
        spoilt.back() ^= 1;
        QCOMPARE(rv::protocol::describe(spoilt).kind, Kind::Unknown);
    }

    // Every frame the builders make is described at its own length, and its answer of the table's
    // length fits it while one a register longer does not.
    void buildersFramesAndTheirAnswers() {
        std::vector<rv::Frame> frames{rv::commands::buildAddressRead()};
        for (int slot = 0; slot < kSlotCount; ++slot)
            frames.push_back(rv::commands::buildParameterRead(slot, u"1", u"3"));
        for (int index = 0; index < 7; ++index)
            frames.push_back(*rv::commands::buildParameterWrite(index, u"1", u"1").frame);
        frames.push_back(*rv::commands::buildParameterWrite(keyStepIndex(0), u"1", u"ABCD1234").frame);
        frames.push_back(*rv::commands::buildAddressChange(u"1", u"2").frame);
        for (const rv::Frame& f : frames) {
            const Request q = rv::protocol::describe(f);
            QVERIFY2(q.kind != Kind::Unknown, qPrintable(hexOf(f)));
            QCOMPARE(requestLength(q), f.size());
            if (q.kind == Kind::ParameterRead) {
                const std::uint8_t count =
                    std::uint8_t(registerBytes(kParameterSlots[std::size_t(q.slot)].readCount));
                QByteArray body = QByteArray::fromHex("0103") + char(count) + QByteArray(count, '\x01');
                QVERIFY(shapeFits(q, *parseReply(sealed(body.toHex()))));
                body[2] = char(count + 2);
                body += QByteArray(2, '\x01');
                QVERIFY(!shapeFits(q, *parseReply(sealed(body.toHex()))));
            }
        }
    }
};

QTEST_APPLESS_MAIN(TstLengths)
#include "tst_lengths.moc"
