// The designed decoder as tables: a chunk (read as a reply) and window state in, the writes in their
// order out.
#include "response/decoder.h"

#include <QLocale>
#include <QtTest>

using rv::response::DecoderState;
using rv::response::Write;

namespace {

// The writes as short readable steps, so that a failing row shows what differs.
QStringList steps(const std::vector<Write>& writes) {
    // One string per write, in the order given, so comparing the lists also checks the order of
    // the writes. A value text "23.45" for box 0 becomes "value0=23.45".
    QStringList out;
    for (const Write& w : writes) {
        // There is no default branch: a target without a case here would leave no trace in the
        // list, so a new one needs its own case for the tables to notice it.
        switch (w.target) {
        case Write::Target::ValueText:
            out << QStringLiteral("value%1=%2").arg(w.index).arg(w.text);
            break;
        case Write::Target::ValueBlack:
            out << QStringLiteral("black%1").arg(w.index);
            break;
        case Write::Target::FaultCount:
            out << QStringLiteral("faults=%1").arg(w.count);
            break;
        case Write::Target::ErrCounter:
            out << QStringLiteral("err=%1").arg(w.text);
            break;
        case Write::Target::SetValueText:
            out << QStringLiteral("set%1=%2").arg(w.index).arg(w.text);
            break;
        case Write::Target::WordsCaption:
            out << QStringLiteral("words=%1").arg(w.text);
            break;
        case Write::Target::SetID0Text:
            out << QStringLiteral("setid0=%1").arg(w.text);
            break;
        case Write::Target::StationIDText:
            out << QStringLiteral("station=%1").arg(w.text);
            break;
        }
    }
    return out;
}

// A chunk read as framing reads it, then formatted; fewer than four bytes make no reply.
std::vector<Write> formatted(const QByteArray& bytes, const DecoderState& state) {
    // The parser is given the chunk's own bytes with their length, so NUL bytes inside do not end
    // it. A chunk that makes no reply ends as an empty list, just like a reply from which nothing
    // is decoded.
    const auto reply = rv::protocol::parseReply(
        {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
    return reply ? rv::response::format(*reply, state) : std::vector<Write>{};
}

// Shared by the table tests; keyRead calls formatted() directly because it looks at single
// characters of the text.
QStringList decode(const QByteArray& hex, const DecoderState& state) {
    return steps(formatted(QByteArray::fromHex(hex), state));
}

// Builds the state for a data query. The fields go by position: kind 1, slot 0, text of the start
// address, fault count, caption of the response counter.
DecoderState query(const QString& start = QStringLiteral("0"), std::int32_t faults = 0,
                   const QString& caption = QStringLiteral("0")) {
    return DecoderState{1, 0, start, faults, caption};
}

// Steps are separated by blanks, so a step whose text holds a blank cannot be written this way.
// The order of the words is the expected order of the writes.
QStringList split(const char* s) {
    return QString::fromUtf8(s).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// The decoder is called as a plain function with bytes and state, so these tests need no window,
// sensor or event loop.
class TstDecoder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Readings use "." whatever the locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // Values are big-endian byte pairs after three leading bytes, and the last two bytes of the
    // chunk are not data. In the first row 0x0929 is 2345 and is shown as 23.45, 0x162E is 5678
    // and gives 56.78, and the third value has no box. The response counter moves once, at the
    // end.
    void dataQuery_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("faults");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("expected");
        const QString z = QStringLiteral("0");
        // clang-format off
        QTest::newRow("1: three values, third dropped") << QByteArray("020306092916 2E01234CD2") << z << 0 << z << split("value0=23.45 black0 value1=56.78 black1 err=1");
        // Numbers above 20000 have 65536 taken off: 0xFDF3 is 65011, which gives -525 and the text
        // -5.25.
        QTest::newRow("2: above 20000 is negative") << QByteArray("020304FDF3138805FA") << z << 0 << z << split("value0=-5.25 black0 value1=50.00 black1 err=1");
        // 0xFFFF marks a fault and not a reading. The fault count goes from 1 to 2 and is copied
        // to the response counter, the box shows a plain 0, and the closing count then makes the
        // counter 3.
        QTest::newRow("3: fault value after cycle start") << QByteArray("020304FFFF1388C441") << z << 1 << QStringLiteral("1") << split("faults=2 err=2 value0=0 black0 value1=50.00 black1 err=3");
        QTest::newRow("4: 20000 kept, 20001 negated") << QByteArray("0103044E204E211969") << z << 0 << z << split("value0=200.00 black0 value1=-455.35 black1 err=1");
        QTest::newRow("small negative and zero") << QByteArray("010304FFFE00000000") << z << 0 << z << split("value0=-0.02 black0 value1=0.00 black1 err=1");
        // One data byte makes no pair, yet the reply still counts: 41 becomes 42.
        QTest::newRow("5: six bytes, no value") << QByteArray("02030105300F") << z << 0 << QStringLiteral("41") << split("err=42");
        QTest::newRow("odd length 7: one value") << QByteArray("01030209297777") << z << 0 << z << split("value0=23.45 black0 err=1");
        // The third byte says 3 while four data bytes follow, and both values are shown: the
        // length of the chunk decides, not the count inside it.
        QTest::newRow("odd length 9: two values") << QByteArray("010303092916 2E7777") << z << 0 << z << split("value0=23.45 black0 value1=56.78 black1 err=1");
        QTest::newRow("8 bytes: lone byte ignored") << QByteArray("010303092916 7777") << z << 0 << z << split("value0=23.45 black0 err=1");
        // Start address rules.
        QTest::newRow("6: start 1 as 0") << QByteArray("020304092916 2E7777") << QStringLiteral("1") << 0 << z << split("value0=23.45 black0 value1=56.78 black1 err=1");
        // Starts 0 and 1 both begin at box 0. Otherwise the first box is 2 * (start - 1): start 2
        // gives 2, start 12 gives 22, and start 13 gives 24, which is past 23 and falls back to 0.
        QTest::newRow("6: start 13 -> 24 > 23 -> 0") << QByteArray("020304092916 2E7777") << QStringLiteral("13") << 0 << z << split("value0=23.45 black0 value1=56.78 black1 err=1");
        QTest::newRow("start 12 -> 22: nothing shown") << QByteArray("020304092916 2E7777") << QStringLiteral("12") << 0 << z << split("err=1");
        // The values fall on boxes 2, 3 and 4, so none is shown. The fault on box 3 still counts,
        // which sets the counter to 1, and the end of the reply makes it 2.
        QTest::newRow("6: start 2: first dropped, fault beyond the boxes counted") << QByteArray("020306 0929 FFFF 0123 7777") << QStringLiteral("2") << 0 << z << split("faults=1 err=1 err=2");
        // Here the fault falls on box 2 itself, which is passed over before the fault test. The
        // fault count stays at 5, and only the closing count moves 9 to 10.
        QTest::newRow("6: box 2 skips even a fault") << QByteArray("020306 FFFF 1388 7777") << QStringLiteral("2") << 5 << QStringLiteral("9") << split("err=10");
        // The first box is -4, so four values pass before box 0 is reached. The fault among them,
        // at -3, is counted although it has no box.
        QTest::newRow("6: start -1: four dropped, fault among them counted") << QByteArray("02030C 0001 FFFF 0003 0004 0929 162E 7777") << QStringLiteral("-1") << 0 << z << split("faults=1 err=1 value0=23.45 black0 value1=56.78 black1 err=2");
        QTest::newRow("6: start not a number -> 0") << QByteArray("020304092916 2E7777") << QStringLiteral("x") << 0 << z << split("value0=23.45 black0 value1=56.78 black1 err=1");
        QTest::newRow("start 2.9 rounds down to 2") << QByteArray("020304092916 2E7777") << QStringLiteral("2.9") << 0 << z << split("err=1");
        QTest::newRow("start huge -> 0") << QByteArray("0203020929 7777") << QStringLiteral("1e300") << 0 << z << split("value0=23.45 black0 err=1");
        QTest::newRow("start hugely negative: nothing shown, faults counted") << QByteArray("020304 0929 FFFF 7777") << QStringLiteral("-1e6") << 0 << z << split("faults=1 err=1 err=2");
        // The start is -2^62, so 2 * (start - 1) lies just below the smallest 64-bit integer. It
        // has to be caught as out of range and not wrap to some other box.
        QTest::newRow("start index beyond 64 bits -> 0") << QByteArray("0203020929 7777") << QStringLiteral("-4611686018427387904") << 0 << z << split("value0=23.45 black0 err=1");
        // Counters.
        QTest::newRow("response counter passes 65535") << QByteArray("0203020929 7777") << z << 0 << QStringLiteral("65535") << split("value0=23.45 black0 err=65536");
        // The fault count cannot go higher, so no write for it appears, but its value is still
        // copied to the counter. The closing count then passes the 32-bit limit, so the counter
        // needs a wider type than the fault count.
        QTest::newRow("fault count at its 32-bit limit stays") << QByteArray("020302FFFF7777") << z << 2147483647 << z << split("err=2147483647 value0=0 black0 err=2147483648");
        // With no number to add to, the closing write is left out, while the value itself is still
        // shown.
        QTest::newRow("caption not a number stays") << QByteArray("0203020929 7777") << z << 0 << QStringLiteral("?") << split("value0=23.45 black0");
        // The leading bytes are not checked: any three are skipped, and 0x0064 and 0x0032 are read
        // as 1.00 and 0.50.
        QTest::newRow("13: data sent on its own") << QByteArray("AA550400640032 1234") << z << 0 << z << split("value0=1.00 black0 value1=0.50 black1 err=1");
        // clang-format on
    }
    void dataQuery() {
        QFETCH(QByteArray, chunk);
        QFETCH(QString, start);
        QFETCH(int, faults);
        QFETCH(QString, caption);
        QFETCH(QStringList, expected);
        QCOMPARE(decode(chunk.replace(' ', ""), query(start, faults, caption)), expected);
    }

    // The slot decides how the bytes are read. In these rows slots 0, 1 and 3 take bytes 3 and 4
    // as a 16-bit number, slots 4, 5 and 6 take bytes 4 to 6 as a 24-bit number, counting from 0,
    // and slot 7 takes the data as text along with its length. None of them moves the response
    // counter.
    void parameterRead_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QStringList>("expected");
        // clang-format off
        QTest::newRow("7: slot 1")                                          << QByteArray("02030203E8FCFA")      << 1  << split("set1=1000");
        QTest::newRow("slot 0 unsigned 65535")                              << QByteArray("020302FFFF7777")      << 0  << split("set0=65535");
        // Byte 4 is used although it is one of the last two bytes of the chunk: 0xABCD is 43981.
        QTest::newRow("slot 3, six bytes")                                  << QByteArray("020301ABCD77")        << 3  << split("set3=43981");
        QTest::newRow("8: slot 5")                                          << QByteArray("020304000003E8C98D")  << 5  << split("set5=1000");
        QTest::newRow("8: slot 5, byte 4 counts 65536")                     << QByteArray("02030400010000 98F3") << 5  << split("set5=65536");
        QTest::newRow("slot 4, 24-bit maximum")                             << QByteArray("02030400FFFFFF7777")  << 4  << split("set4=16777215");
        // Bytes 4 to 6 are 01 02 77, so the result is 65536 + 512 + 119 = 66167, with a byte from
        // the chunk's tail as its lowest part.
        QTest::newRow("slot 6, seven bytes: byte 6 is read whatever it is") << QByteArray("02030300010277")      << 6  << split("set6=66167");
        // One byte shorter than the row above, byte 6 does not exist. No write is made, so the box
        // keeps its old text and does not get a partial number.
        QTest::newRow("slot 6, six bytes: no byte 6, box kept")             << QByteArray("020303000102")        << 6  << QStringList();
        QTest::newRow("slot 8: no such slot")                               << QByteArray("02030203E8FCFA")      << 8  << QStringList();
        QTest::newRow("slot -1: no such slot")                              << QByteArray("02030203E8FCFA")      << -1 << QStringList();
        QTest::newRow("slot 7, one byte")                                   << QByteArray("020301417777")        << 7  << split("set7=A words=1");
        // clang-format on
    }
    void parameterRead() {
        QFETCH(QByteArray, chunk);
        QFETCH(int, slot);
        QFETCH(QStringList, expected);
        QCOMPARE(
            decode(chunk.replace(' ', ""), DecoderState{2, std::int16_t(slot), {}, 0, QStringLiteral("0")}),
            expected);
    }

    void keyRead() {
        // 9: 32 data bytes, among them a NUL, a CR and bytes above 0x7F: one character each.
        QByteArray key = "5b21a9d04f3e8c67a1d2b09e4f6a3c87";
        // A conversion that treats the key as a C string would stop here and give three
        // characters.
        key[3] = '\0';
        key[4] = '\r';
        // Neither this byte nor the next is valid UTF-8 on its own. Each must become the character
        // with the same code, as in Latin-1, or the length would no longer be 32.
        key[5] = char(0xB5);
        key[6] = char(0xFF);
        const QByteArray chunk = QByteArray::fromHex("020320") + key + QByteArray::fromHex("7777");
        const auto writes = formatted(chunk, DecoderState{2, 7, {}, 0, QStringLiteral("0")});
        // QCOMPARE leaves the test when it fails, so the size has to be checked before the writes
        // are indexed.
        QCOMPARE(writes.size(), std::size_t(2));
        QCOMPARE(writes[0].target, Write::Target::SetValueText);
        QCOMPARE(writes[0].index, 7);
        QCOMPARE(writes[0].text.size(), 32);
        QCOMPARE(writes[0].text[3], QChar(0));
        QCOMPARE(writes[0].text[4], QChar(u'\r'));
        QCOMPARE(writes[0].text[5], QChar(u'\u00B5'));
        QCOMPARE(writes[0].text[6], QChar(u'\u00FF'));
        QCOMPARE(writes[0].text.mid(7), QString::fromLatin1(key.mid(7)));
        QCOMPARE(writes[1].target, Write::Target::WordsCaption);
        QCOMPARE(writes[1].text, QStringLiteral("32"));
    }

    // The address is byte 3, counting from 0, and goes to two places, first the box and then the
    // station. Bytes after it do not matter, as the longer chunk shows.
    void addressReply_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QStringList>("expected");
        // clang-format off
        QTest::newRow("10: address 7")             << QByteArray("FA2501076165")   << split("setid0=7 station=7");
        QTest::newRow("address 255, longer chunk") << QByteArray("FA2502FF007777") << split("setid0=255 station=255");
        QTest::newRow("address 0")                 << QByteArray("012501007777")   << split("setid0=0 station=0");
        // clang-format on
    }
    void addressReply() {
        QFETCH(QByteArray, chunk);
        QFETCH(QStringList, expected);
        QCOMPARE(decode(chunk, DecoderState{5, 0, {}, 0, QStringLiteral("0")}), expected);
    }

    // An empty list also means that the response counter did not move.
    void nothingDecoded_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("slot");
        for (int kind : {1, 2, 5}) {
            QByteArray chunk;
            for (int n = 0; n <= 5; ++n) {
                // The row is added before the chunk grows, so row n holds n bytes, from 0 to 5.
                // Six is the shortest length that has an effect: one data byte between three
                // leading and two trailing ones.
                QTest::addRow("kind %d, %d bytes", kind, n) << chunk << kind << (kind == 2 ? 7 : 0);
                chunk += "03";
            }
            // 11: the exception reply.
            QTest::addRow("11: kind %d, exception reply", kind) << QByteArray("028302 30F1") << kind << 0;
        }
        // The same chunk gives two values under kind 1, so here it is the kind alone that keeps it
        // from being decoded.
        for (int kind : {0, 3, 4, 6, -1, 32767})
            QTest::addRow("12: kind %d", kind) << QByteArray("020306092916 2E01234CD2") << kind << 0;
    }
    void nothingDecoded() {
        QFETCH(QByteArray, chunk);
        QFETCH(int, kind);
        QFETCH(int, slot);
        QCOMPARE(decode(chunk.replace(' ', ""), DecoderState{std::int16_t(kind), std::int16_t(slot),
                                                             QStringLiteral("0"), 0, QStringLiteral("0")}),
                 QStringList());
    }

    void formatReading_data() {
        QTest::addColumn<int>("hundredths");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0.00";
        QTest::newRow("5") << 5 << "0.05";
        // Whole division by 100 turns -2 and -99 into 0 and loses the sign, so the minus has to be
        // produced separately from the whole part.
        QTest::newRow("-2") << -2 << "-0.02";
        QTest::newRow("-99") << -99 << "-0.99";
        QTest::newRow("-525") << -525 << "-5.25";
        // The last two rows are the ends of the range a reply can give: 20000 is the highest
        // number kept as it is, and 20001 - 65536 = -45535 is the lowest.
        QTest::newRow("20000") << 20000 << "200.00";
        QTest::newRow("-45535") << -45535 << "-455.35";
    }
    void formatReading() {
        QFETCH(int, hundredths);
        QFETCH(QString, text);
        QCOMPARE(rv::response::formatReading(hundredths), text);
    }
};

// No application object is created, which is enough here because the tests use neither widgets nor
// an event loop.
QTEST_APPLESS_MAIN(TstDecoder)
#include "tst_decoder.moc"
