// The frame builders: the frames of the data query, the parameter commands and the address commands,
// and their refusals in the order of the checks.
#include "commands/address.h"
#include "commands/parameters.h"
#include "commands/query.h"
#include "commands/texts.h"
#include "support/constants.h"

#include <QTest>

using namespace rv;
using namespace rv::commands;
using rv::test::kKey;

namespace {

QString hex(const Frame& frame) {
    return sentFrameText(frame).trimmed();
}

// Either the frame's hex text or the refusal's message: exactly one of them is expected.
void compareOutcome(const Outcome& got, const QString& frame, const QString& refusal) {
    if (refusal.isNull()) {
        QVERIFY2(got.accepted(), qPrintable(QStringLiteral("refused: ") + got.refusal));
        QCOMPARE(hex(*got.frame), frame);
    } else {
        QVERIFY2(!got.accepted(), qPrintable(QStringLiteral("sent: ") + hex(got.frame.value_or(Frame{}))));
        QCOMPARE(got.refusal, refusal);
    }
}

} // namespace

class TestBuilders : public QObject {
    Q_OBJECT
private slots:
    void query_data();
    void query();
    void parameterRead_data();
    void parameterRead();
    void parameterWrite_data();
    void parameterWrite();
    void addressRead();
    void addressChange_data();
    void addressChange();
};

void TestBuilders::query_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("refusal");
    auto row = [](const char* name, const char* st, const char* fn, const char* sa, const char* len,
                  const char* frame, const QString& refusal = QString()) {
        QTest::newRow(name) << QString::fromUtf8(st) << QString::fromUtf8(fn) << QString::fromUtf8(sa)
                            << QString::fromUtf8(len) << QString::fromLatin1(frame) << refusal;
    };
    row("start-up boxes", "1", "3", "0", "3", "01 03 00 00 00 03 05 CB");
    row("address 2", "2", "3", "0", "3", "02 03 00 00 00 03 05 F8");
    row("blanks, sign, exponent", " 2 ", "+3", "1e1", "3", "02 03 00 0A 00 03 25 FA");
    row("length 24.9 is 24", "1", "3", "0", "24.9", "01 03 00 00 00 18 45 C0");
    row("length 1", "1", "3", "0", "1", "01 03 00 00 00 01 84 0A");
    row("address 300 sent as 0", "300", "3", "0", "3", "00 03 00 00 00 03 04 1A");
    row("address 1.9 rounds down", "1.9", "3", "0", "3", "01 03 00 00 00 03 05 CB");
    row("function 3.5 to even 4", "1", "3.5", "0", "3", "01 04 00 00 00 03 B0 0B");
    row("function 2.5 to even 2", "1", "2.5", "0", "3", "01 02 00 00 00 03 38 0B");
    row("function -1 sent as 0", "1", "-1", "0", "3", "01 00 00 00 00 03 41 CB");
    row("function 256 sent as 0", "1", "256", "0", "3", "01 00 00 00 00 03 41 CB");
    row("start 15", "1", "3", "15", "3", "01 03 00 0F 00 03 35 C8");
    row("start 256 sent as 0", "1", "3", "256", "3", "01 03 00 00 00 03 05 CB");

    row("address abc", "abc", "3", "0", "3", "", texts::kStationFormat);
    row("address empty", "", "3", "0", "3", "", texts::kStationFormat);
    row("address abc before function x", "abc", "x", "0", "3", "", texts::kStationFormat);
    row("function x", "1", "x", "0", "3", "", texts::kFunctionFormat);
    row("length before start", "1", "3", "", "", "", texts::kLengthFormat);
    row("start empty", "1", "3", "", "3", "", texts::kStartFormat);
    row("start before length range", "1", "3", "", "25", "", texts::kStartFormat);
    row("length 25", "1", "3", "0", "25", "", texts::kLengthRange);
    row("length 0", "1", "3", "0", "0", "", texts::kLengthRange);
    row("length 0.9", "1", "3", "0", "0.9", "", texts::kLengthRange);
    row("length -3", "1", "3", "0", "-3", "", texts::kLengthRange);
    row("length 1e300", "1", "3", "0", "1e300", "", texts::kLengthRange);
}

void TestBuilders::query() {
    QFETCH(QString, station);
    QFETCH(QString, function);
    QFETCH(QString, start);
    QFETCH(QString, length);
    QFETCH(QString, frame);
    QFETCH(QString, refusal);
    compareOutcome(buildQuery({station, function, start, length}), frame, refusal);
}

void TestBuilders::parameterRead_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("frame");
    // clang-format off
    QTest::newRow("slot 0")                    << 0 << "1"   << "3"   << "01 03 00 02 00 01 25 CA";
    QTest::newRow("slot 1")                    << 1 << "1"   << "3"   << "01 03 00 03 00 01 74 0A";
    QTest::newRow("slot 3")                    << 3 << "1"   << "3"   << "01 03 00 05 00 01 94 0B";
    QTest::newRow("slot 4, two registers")     << 4 << "1"   << "3"   << "01 03 00 06 00 02 24 0A";
    QTest::newRow("slot 7, the key")           << 7 << "1"   << "3"   << "01 03 00 0C 00 10 84 05";
    QTest::newRow("address abc sent as 0")     << 0 << "abc" << "3"   << "00 03 00 02 00 01 24 1B";
    QTest::newRow("function 3.5 to even")      << 2 << "2"   << "3.5" << "02 04 00 04 00 01 70 38";
    QTest::newRow("address 300, function 2.5") << 6 << "300" << "2.5" << "00 02 00 0A 00 02 D8 18";
    // clang-format on
}

void TestBuilders::parameterRead() {
    QFETCH(int, slot);
    QFETCH(QString, station);
    QFETCH(QString, function);
    QFETCH(QString, frame);
    QCOMPARE(hex(buildParameterRead(slot, station, function)), frame);
}

void TestBuilders::parameterWrite_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("refusal");
    auto row = [](const char* name, int index, const QString& st, const QString& value, const char* frame,
                  const QString& refusal = QString()) {
        QTest::newRow(name) << index << st << value << QString::fromLatin1(frame) << refusal;
    };
    const QString one = QStringLiteral("1");
    row("slot 2 1000", 2, one, "1000", "01 06 0A 04 03 E8 CB 6D");
    row("slot 0 -1 is 65535", 0, one, "-1", "01 06 0A 02 FF FF 2A 62");
    row("slot 1 65535", 1, one, "65535", "01 06 0A 03 FF FF 7B A2");
    row("slot 3 2.5 to even 2", 3, one, "2.5", "01 06 0A 05 00 02 1B D2");
    row("slot 3 3.5 to even 4", 3, one, "3.5", "01 06 0A 05 00 04 9B D0");
    row("single precision: 2.50000001 is 2.5", 3, one, "2.50000001", "01 06 0A 05 00 02 1B D2");
    row("slot 4 999999", 4, one, "999999", "01 06 0A 06 00 0F 42 3F 2F DE");
    row("slot 5 65535", 5, one, "65535", "01 06 0A 08 00 00 FF FF 07 1C");
    row("slot 6 65536", 6, one, "65536", "01 06 0A 0A 00 01 00 00 2E AC");
    row("slot 4 16777215", 4, one, "16777215", "01 06 0A 06 00 FF FF FF 5E ED");
    row("slot 6 -1 is 65535 too", 6, one, "-1", "01 06 0A 0A 00 00 FF FF 7E DC");
    row("address 255", 0, "255", "0", "FF 06 0A 02 00 00 3E 0C");
    row("address 2.9 rounds down", 0, "2.9", "0", "02 06 0A 02 00 00 2B E1");

    row("value abc", 0, one, "abc", "", texts::kValueFormat);
    row("value empty", 4, one, "", "", texts::kValueFormat);
    row("value before address", 0, "abc", "abc", "", texts::kValueFormat);
    row("slot 1 65536", 1, one, "65536", "", texts::kValueRange16);
    row("slot 0 65535.5 rounds to 65536", 0, one, "65535.5", "", texts::kValueRange16);
    row("slot 2 -65537", 2, one, "-65537", "", texts::kValueRange16);
    row("slot 3 beyond single precision", 3, one, "1e39", "", texts::kValueRange16);
    row("slot 4 16777216", 4, one, "16777216", "", texts::kValueRange24);
    row("slot 5 16777217 in single precision", 5, one, "16777217", "", texts::kValueRange24);
    row("address abc", 0, "abc", "0", "", texts::kStationFormat);
    row("address 256", 0, "256", "0", "", texts::kStationRange);
    row("address -1", 5, "-1", "0", "", texts::kStationRange);

    // Key steps: write index 12 + 2k carries characters 4k+1 .. 4k+4 of the key box.
    row("key step 0", 12, one, kKey, "01 06 0A 0C 35 62 32 31 8D CA");
    row("key step 1", 14, one, kKey, "01 06 0A 0E 61 39 64 30 6B 89");
    row("key step 4", 20, one, kKey, "01 06 0A 14 61 31 64 32 32 48");
    row("key step 7", 26, one, kKey, "01 06 0A 1A 33 63 38 37 13 E3");
    row("key of 40, step 7 takes 29..32", 26, one, kKey + QStringLiteral("ABCDEFGH"),
        "01 06 0A 1A 33 63 38 37 13 E3");
    row("key of 28, step 7 all 00", 26, one, kKey.left(28), "01 06 0A 1A 00 00 00 00 BE AF");
    row("key of 30, step 7 padded", 26, one, kKey.left(28) + QStringLiteral("xy"),
        "01 06 0A 1A 78 79 00 00 77 D6");
    row("non-ASCII elsewhere in the key", 12, one, kKey.left(8) + QStringLiteral("é") + kKey.mid(9),
        "01 06 0A 0C 35 62 32 31 8D CA");
    row("non-ASCII in the step", 14, one, kKey.left(5) + QStringLiteral("温") + kKey.mid(6), "",
        texts::kKeyCharacters);
    row("key step, address abc", 12, "abc", kKey, "", texts::kStationFormat);
    row("key step, address 256", 12, "256", kKey, "", texts::kStationRange);

    for (int index : {-1, 7, 11, 13, 28})
        QTest::addRow("index %d", index) << index << one << kKey << QString() << QStringLiteral("");
}

void TestBuilders::parameterWrite() {
    QFETCH(int, index);
    QFETCH(QString, station);
    QFETCH(QString, value);
    QFETCH(QString, frame);
    QFETCH(QString, refusal);
    compareOutcome(buildParameterWrite(index, station, value), frame, refusal);
}

void TestBuilders::addressRead() {
    QCOMPARE(hex(buildAddressRead()), QStringLiteral("FA 25 02 00 00 01 99 FE"));
}

void TestBuilders::addressChange_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("refusal");
    auto row = [](const char* from, const char* to, const char* frame, const QString& refusal = QString()) {
        QTest::addRow("%s to %s", from, to)
            << QString::fromLatin1(from) << QString::fromLatin1(to) << QString::fromLatin1(frame) << refusal;
    };
    row("1", "2", "01 06 0B 00 00 02 0A 2F");
    row("1", "249", "01 06 0B 00 00 F9 4B AC");
    row("250", "5", "FA 06 0B 00 00 05 5E 66");
    row("255", "1", "FF 06 0B 00 00 01 5F F0");
    row("2.7", "3.9", "02 06 0B 00 00 03 CB DC");

    row("abc", "xyz", "", texts::kOldAddressFormat);
    row("abc", "2", "", texts::kOldAddressFormat);
    row("1", "", "", texts::kNewAddressFormat);
    row("1", "250", "", texts::kNewAddressAbove);
    row("0", "5", "", texts::kAddressBelowOne);
    row("5", "0", "", texts::kAddressBelowOne);
    row("0.5", "5", "", texts::kAddressBelowOne);
    row("-3", "5", "", texts::kAddressBelowOne);
    row("-1e300", "5", "", texts::kAddressBelowOne);
    row("0", "300", "", texts::kAddressBelowOne);
    row("256", "1", "", texts::kOldAddressAbove);
    row("1e300", "1", "", texts::kOldAddressAbove);
    row("300", "250", "", texts::kNewAddressAbove);
}

void TestBuilders::addressChange() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, frame);
    QFETCH(QString, refusal);
    compareOutcome(buildAddressChange(from, to), frame, refusal);
}

QTEST_APPLESS_MAIN(TestBuilders)
#include "tst_builders.moc"
