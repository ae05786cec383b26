// Byte-to-character conversions of the receive path.
#include "response/text.h"

#include <QtTest>

// Pins two byte decoders with tables of byte and text pairs, plus one input of all byte values and
// one large input. byteText gives one character per byte, with the byte's value. chunkText is
// expected to read valid UTF-8 as UTF-8, other bytes as GB18030 where they fit it, and the rest
// one character per byte. The tests share no state, so they can run in any order.
class TstText : public QObject {
    Q_OBJECT
private slots:
    void byteText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("empty")                 << QByteArray()                    << QString();
        QTest::newRow("ascii with CR LF")      << QByteArray("T=23.4\r\n")        << QStringLiteral("T=23.4\r\n");
        // Both lengths are given because the constructors would otherwise stop at the NUL and
        // compare only A with A.
        QTest::newRow("NUL does not cut")      << QByteArray("A\0B", 3)           << QString::fromUtf16(u"A\u0000B", 3);
        QTest::newRow("0x80..0xFF as Latin-1") << QByteArray::fromHex("7F80B5FF") << QString::fromUtf16(u"\u007F\u0080\u00B5\u00FF");
        // Two bytes that form one GB character stay two characters.
        QTest::newRow("byte by byte")          << QByteArray::fromHex("CEC2")     << QString::fromUtf16(u"\u00CE\u00C2");
        // clang-format on
    }
    void byteText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(rv::response::byteText(bytes), text);
    }

    void allBytesRoundTrip() {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        const QString text = rv::response::byteText(all);
        // 256 characters show that no byte was dropped or merged; toLatin1 then shows the values,
        // as it maps U+0000 to U+00FF back to the same bytes.
        QCOMPARE(text.size(), 256);
        QCOMPARE(text.toLatin1(), all);
    }

    void chunkText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("empty")                           << QByteArray()                        << QString();
        QTest::newRow("ascii")                           << QByteArray("T=23.4")                << QStringLiteral("T=23.4");
        QTest::newRow("NUL kept")                        << QByteArray("A\0B", 3)               << QString::fromUtf16(u"A\u0000B", 3);
        QTest::newRow("utf-8")                           << QByteArray("温度=23.4")               << QStringLiteral("温度=23.4");
        QTest::newRow("utf-8 BOM kept")                  << QByteArray::fromHex("EFBBBF41")     << QString(QChar(0xFEFF)) + QLatin1Char('A');
        // CE opens a two-byte UTF-8 sequence, but C2 cannot continue it, so the chunk is read as
        // GB18030: six bytes become four characters.
        QTest::newRow("gb18030 two-byte")                << QByteArray::fromHex("CEC2B6C83D32") << QStringLiteral("温度=2");
        QTest::newRow("gb18030 four-byte")               << QByteArray::fromHex("8130813041")   << QString::fromUtf16(u"\u0080A");
        QTest::newRow("gb18030 euro")                    << QByteArray::fromHex("A2E3")         << QStringLiteral("€");
        // 0x80 starts neither a UTF-8 nor a GB18030 character. The whole chunk goes byte by byte,
        // giving U+0080 and not the euro sign that Windows code page 936 has there.
        QTest::newRow("neither: lone 0x80")              << QByteArray::fromHex("418042")       << QString::fromUtf16(u"A\u0080B");
        QTest::newRow("neither: 0xFF")                   << QByteArray::fromHex("FF41")         << QString::fromUtf16(u"\u00FFA");
        // 81 opens a GB18030 character that never ends. It stays as U+0081, with no replacement
        // character.
        QTest::newRow("neither: cut inside a character") << QByteArray::fromHex("4181")         << QString::fromUtf16(u"A\u0081");
        // clang-format on
    }
    void chunkText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(rv::response::chunkText(bytes), text);
    }

    void largeGb18030Chunk() {
        // A large chunk decodes whole; every character takes three UTF-8 bytes on the way.
        QByteArray bytes;
        for (int i = 0; i < 50000; ++i)
            bytes += QByteArray::fromHex("CEC2");
        const QString text = rv::response::chunkText(bytes);
        // Two bytes make one character; the bytewise fallback would give 100000 here.
        QCOMPARE(text.size(), 50000);
        QCOMPARE(text, QString(50000, QChar(u'温')));
    }
};

QTEST_APPLESS_MAIN(TstText)
#include "tst_text.moc"
