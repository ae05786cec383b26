// The protocol's vocabulary: the table CRC against the bit-by-bit definition, on every frame of the
// designed examples, every frame the builders make, and random input.
#include "commands/address.h"
#include "commands/parameters.h"
#include "commands/query.h"
#include "protocol/crc.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// The CRC as Modbus defines it, a bit at a time: the reference the table must equal.
std::uint16_t bitwiseCrc(std::span<const std::uint8_t> bytes) {
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t b : bytes) {
        reg ^= b;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? std::uint16_t((reg >> 1) ^ 0xA001) : std::uint16_t(reg >> 1);
    }
    return reg;
}

std::span<const std::uint8_t> view(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), std::size_t(a.size())};
}

// The designed examples' frames, each ending in its CRC.
const char* const kDesigned[] = {
    "000300000003041A",       "000300020001241B",     "010200000003380B",   "01030000000305CB",
    "01030000001845C0",       "01030002000125CA",     "010300030001740A",   "010300060002240A",
    "0103000C00108405",       "0103000F000335C8",     "0103044E204E211969", "010400000003B00B",
    "01060A02FFFF2A62",       "01060A0403E8CB6D",     "01060A0500021BD2",   "01060A06000F423F2FDE",
    "01060A080000FFFF071C",   "01060A0A000100002EAC", "01060B0000020A2F",   "01060B0000F94BAC",
    "02030000000305F8",       "02030105300F",         "02030203E8FCFA",     "020304000003E8C98D",
    "0203040001000098F3",     "0203040929162E951B",   "020304FDF3138805FA", "020304FFFF1388C441",
    "0203060929162E01234CD2", "02060B000003CBDC",     "02830230F1",         "FA060B0000055E66",
    "FA2501076165",           "FA250200000199FE",
};

} // namespace

class TstProtocol : public QObject {
    Q_OBJECT
private slots:
    void crcOfKnownFrames_data() {
        QTest::addColumn<QByteArray>("frame");
        for (const char* hex : kDesigned)
            QTest::newRow(hex) << QByteArray::fromHex(hex);
        using namespace rv::commands;
        const auto add = [](const char* name, const rv::Frame& f) {
            QTest::newRow(name) << QByteArray(reinterpret_cast<const char*>(f.data()), qsizetype(f.size()));
        };
        for (int slot = 0; slot < kSlotCount; ++slot)
            add(qPrintable(QStringLiteral("read %1").arg(slot)), buildParameterRead(slot, u"1", u"3"));
        for (int index = 0; index < kKeySlot; ++index)
            add(qPrintable(QStringLiteral("write %1").arg(index)),
                *buildParameterWrite(index, u"1", u"1000").frame);
        const QString key = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUV");
        for (int step = 0; step < kKeySteps; ++step)
            add(qPrintable(QStringLiteral("key step %1").arg(step)),
                *buildParameterWrite(keyStepIndex(step), u"1", key).frame);
        add("query", *buildQuery({u"2"_qs, u"3"_qs, u"0"_qs, u"3"_qs}).frame);
        add("address read", buildAddressRead());
        add("address change", *buildAddressChange(u"2", u"249").frame);
    }
    void crcOfKnownFrames() {
        QFETCH(QByteArray, frame);
        QVERIFY(frame.size() >= 4);
        const auto body = view(frame).first(std::size_t(frame.size() - 2));
        QCOMPARE(rv::protocol::crc16(body), bitwiseCrc(body));
        QVERIFY(rv::protocol::crcIntact(view(frame)));
    }

    // Random input of every length up to a long frame and beyond, seeded so a failure repeats. Run
    // backward from its CRC, the register is at every byte what it was there forward, so it comes
    // back to the start value at the first (the framing finds frames that run to the chunk's end so).
    void crcOfRandomInput() {
        QRandomGenerator random(4836);
        for (int i = 0; i < 20000; ++i) {
            QByteArray bytes(random.bounded(0, 600), Qt::Uninitialized);
            for (char& c : bytes)
                c = char(random.bounded(256));
            const std::uint16_t crc = rv::protocol::crc16(view(bytes));
            QCOMPARE(crc, bitwiseCrc(view(bytes)));
            std::uint16_t back = crc;
            for (qsizetype k = bytes.size() - 1; k >= 0; --k) {
                back = rv::protocol::crcStepBack(back, std::uint8_t(bytes[k]));
                if (i % 40 == 0) // every step of some
                    QCOMPARE(back, rv::protocol::crc16(view(bytes).first(std::size_t(k))));
            }
            QCOMPARE(back, rv::protocol::kCrcStart);
        }
    }
};

QTEST_MAIN(TstProtocol)
#include "tst_protocol.moc"
