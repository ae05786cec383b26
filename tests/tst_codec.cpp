// The frame codec: CRC bytes of every frame the tool sends, and the two hex text forms.
#include "protocol/frame.h"

#include <QtTest>

using rv::Frame;

namespace {
Frame fromHex(const char* hex) {
    return rv::toFrame(QByteArray::fromHex(hex));
}
} // namespace

class TstCodec : public QObject {
    Q_OBJECT
private slots:
    void crcOfFrames_data() {
        QTest::addColumn<QByteArray>("frame"); // the whole frame; its last two bytes are the CRC
        // Data query, parameter commands, address commands.
        QTest::newRow("query after start-up") << QByteArray("01030000000305CB");
        QTest::newRow("query address 2") << QByteArray("02030000000305F8");
        QTest::newRow("query start 15") << QByteArray("0103000F000335C8");
        QTest::newRow("query length 24") << QByteArray("01030000001845C0");
        QTest::newRow("query address 300 -> 0") << QByteArray("000300000003041A");
        QTest::newRow("query function 4") << QByteArray("010400000003B00B");
        QTest::newRow("query function 2") << QByteArray("010200000003380B");
        QTest::newRow("read slot 0") << QByteArray("01030002000125CA");
        QTest::newRow("read slot 1") << QByteArray("010300030001740A");
        QTest::newRow("read slot 4") << QByteArray("010300060002240A");
        QTest::newRow("read slot 7") << QByteArray("0103000C00108405");
        QTest::newRow("read with address 0") << QByteArray("000300020001241B");
        QTest::newRow("write 1000 slot 2") << QByteArray("01060A0403E8CB6D");
        QTest::newRow("write -1 slot 0") << QByteArray("01060A02FFFF2A62");
        QTest::newRow("write 2 slot 3") << QByteArray("01060A0500021BD2");
        QTest::newRow("24-bit 999999") << QByteArray("01060A06000F423F2FDE");
        QTest::newRow("24-bit 65535") << QByteArray("01060A080000FFFF071C");
        QTest::newRow("24-bit 65536") << QByteArray("01060A0A000100002EAC");
        QTest::newRow("address read") << QByteArray("FA250200000199FE");
        QTest::newRow("change 1 to 2") << QByteArray("01060B0000020A2F");
        QTest::newRow("change 1 to 249") << QByteArray("01060B0000F94BAC");
        QTest::newRow("change 250 to 5") << QByteArray("FA060B0000055E66");
        QTest::newRow("change 2 to 3") << QByteArray("02060B000003CBDC");
    }
    void crcOfFrames() {
        QFETCH(QByteArray, frame);
        const Frame f = fromHex(frame.constData());
        const auto j = static_cast<std::int16_t>(f.size() - 3);
        std::uint8_t hi = 0, lo = 0;
        rv::Crc16(f, j, hi, lo);
        QCOMPARE(hi, f[f.size() - 2]);
        QCOMPARE(lo, f[f.size() - 1]);

        Frame sealed(f.begin(), f.end() - 2);
        sealed.resize(f.size(), 0);
        hi = lo = 0;
        rv::sealFrame(sealed, j, hi, lo);
        QCOMPARE(sealed, f);

        // The plain seal appends the same two bytes to the frame's body.
        Frame body(f.begin(), f.end() - 2);
        rv::seal(body);
        QCOMPARE(body, f);
    }

    void crcFieldsAndEmptyRange() {
        std::uint8_t hi = 0, lo = 0;
        rv::Crc16(fromHex("020300000003"), 5, hi, lo);
        QCOMPARE(hi, std::uint8_t(0x05));
        QCOMPARE(lo, std::uint8_t(0xF8));
        rv::Crc16(fromHex("01060B000002"), 5, hi, lo);
        QCOMPARE(hi, std::uint8_t(0x0A));
        QCOMPARE(lo, std::uint8_t(0x2F));
        // j = -1 covers no byte: the register stays FFFF.
        rv::Crc16(fromHex("0103"), -1, hi, lo);
        QCOMPARE(hi, std::uint8_t(0xFF));
        QCOMPARE(lo, std::uint8_t(0xFF));
        QCOMPARE(rv::crc16({}), std::uint16_t(0xFFFF));
    }

    void formatHex_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("15") << 15 << "0F";
        QTest::newRow("16") << 16 << "10";
        QTest::newRow("203") << 203 << "CB";
        QTest::newRow("255") << 255 << "FF";
    }
    void formatHex() {
        QFETCH(int, byte);
        QFETCH(QString, text);
        QCOMPARE(rv::FormatHex(static_cast<std::uint8_t>(byte)), text);
    }

    void hexTextForms() {
        const Frame query = fromHex("01030000000305CB");
        QCOMPARE(rv::sentFrameText(query), QStringLiteral("01 03 00 00 00 03 05 CB "));
        QCOMPARE(rv::sentFrameText(query).size(), 24);
        QCOMPARE(rv::sentFrameText(fromHex("0103000F000335C8")), QStringLiteral("01 03 00 0F 00 03 35 C8 "));
        QCOMPARE(rv::receivedDataText(fromHex("010306")), QStringLiteral(" 01 03 06"));
        QCOMPARE(rv::receivedDataText(fromHex("05CB")), QStringLiteral(" 05 CB"));
        QCOMPARE(rv::receivedDataText({}), QString());
        QCOMPARE(rv::sentFrameText({}), QString());
    }
};

QTEST_APPLESS_MAIN(TstCodec)
#include "tst_codec.moc"
