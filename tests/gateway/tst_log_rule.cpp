// The log rule as tables: what escaped() makes of outside text, and which lines a run of repeating
// causes lets through, and when.
#include "gateway/log_rule.h"

#include <QtTest>

using namespace rv::gateway;

// Qt Test calls each slot once per row that its _data function adds. escapedText() compares a
// single call's result, while repeats() feeds scripted steps to a LogRule whose callback appends
// to a list, so written lines and flush marks end up in one sequence. The script itself ends each
// period by calling flush().
class TestLogRule : public QObject {
    Q_OBJECT
private slots:
    void escapedText_data();
    void escapedText();
    void repeats_data();
    void repeats();
};

void TestLogRule::escapedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("room 2, shelf \"A\"") << QStringLiteral("room 2, shelf \"A\"");
    QTest::newRow("empty") << QString() << QString();
    // Only ESC and BEL are replaced; the printable rest of each sequence stays readable.
    QTest::newRow("escape sequence") << QStringLiteral("\x1b[2J\x1b]0;owned\x07")
                                     << QStringLiteral("\\x1b[2J\\x1b]0;owned\\x07");
    // The explicit length 3 matters: without it fromUtf8() would stop at the NUL and the row would
    // test just "a".
    QTest::newRow("nul inside") << QString::fromUtf8("a\0b", 3) << QStringLiteral("a\\x00b");
    QTest::newRow("nul at the end") << QString::fromUtf8("ab\0", 3) << QStringLiteral("ab\\x00");
    QTest::newRow("line breaks and tab")
        << QStringLiteral("one\r\ntwo\tthree") << QStringLiteral("one\\x0d\\x0atwo\\x09three");
    QTest::newRow("a forged line") << QStringLiteral("x\nsensor 10.0.0.9:1 online: polled")
                                   << QStringLiteral("x\\x0asensor 10.0.0.9:1 online: polled");
    QTest::newRow("last C0 and DEL") << QStringLiteral("\x1f\x7f") << QStringLiteral("\\x1f\\x7f");
    QTest::newRow("C1 bounds") << QString(QChar(0x80)) + QChar(0x9b) + QChar(0x9f)
                               << QStringLiteral("\\x80\\x9b\\x9f");
    // The neighbours 0x7e and 0xa0 catch a range check that is off by one.
    QTest::newRow("next to C1 kept") << QString(QChar(0x7e)) + QChar(0xa0) + QChar(0xff)
                                     << QString(QChar(0x7e)) + QChar(0xa0) + QChar(0xff);
    // Else an escaped text could not be told from one that holds the escape's characters.
    QTest::newRow("backslash") << QStringLiteral("C:\\x1b") << QStringLiteral("C:\\\\x1b");
    // Byte 0x93 would fall in the C1 range, but here it is part of U+4ED3 and U+5E93, so the check
    // has to work on characters, not UTF-8 bytes.
    QTest::newRow("Chinese and a replaced byte")
        << QString::fromUtf8("\xe4\xbb\x93\xe5\xba\x93 \xef\xbf\xbd")
        << QString::fromUtf8("\xe4\xbb\x93\xe5\xba\x93 \xef\xbf\xbd");
}

void TestLogRule::escapedText() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(escaped(text), expected);
    // Nothing of it is left for a terminal or the journal to act on.
    for (const QChar c : escaped(text))
        QVERIFY(c.unicode() >= 0x20 && c.unicode() != 0x7f && !(c.unicode() >= 0x80 && c.unicode() <= 0x9f));
}

// Steps: "<cause> <n>" sends line "<cause> <n>" under that cause; "|" is a flush. Expected: every
// line written, "|" where each flush began.
void TestLogRule::repeats_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    const QString f = QStringLiteral("|");
    // Builds the summary line: held("a", 3, "4") gives "a: 3 more lines held back, the last: a 4".
    // The count leaves out the line already written.
    auto held = [](const char* cause, int n, const char* last) {
        return QStringLiteral("%1: %2 held back, the last: %3 %4")
            .arg(QLatin1String(cause))
            .arg(n == 1 ? QStringLiteral("1 more line") : QStringLiteral("%1 more lines").arg(n))
            .arg(QLatin1String(cause), QLatin1String(last));
    };
    QTest::newRow("once") << QStringList{"a 1", f} << QStringList{"a 1", f};
    QTest::newRow("nothing") << QStringList{f, f} << QStringList{f, f};
    QTest::newRow("a flood: the first, then the count at the flush")
        << QStringList{"a 1", "a 2", "a 3", "a 4", f} << QStringList{"a 1", f, held("a", 3, "4")};
    // A flush that reports held lines keeps the cause muted, so "a 3" is held too. The fourth
    // flush finds nothing held and releases the cause, so "a 7" is written at once.
    QTest::newRow("a steady flood: one line a period, never the first again")
        << QStringList{"a 1", "a 2", f, "a 3", "a 4", "a 5", f, "a 6", f, f, "a 7"}
        << QStringList{"a 1", f, held("a", 1, "2"), f, held("a", 3, "5"), f, held("a", 1, "6"), f, "a 7"};
    QTest::newRow("quiet for a period: the next goes out at once")
        << QStringList{"a 1", f, "a 2", f} << QStringList{"a 1", f, "a 2", f};
    // b is reported before a because it was heard first, not by name; c held nothing back and gets
    // no summary.
    QTest::newRow("causes counted apart, told in the order first heard")
        << QStringList{"b 1", "a 1", "b 2", "a 2", "b 3", "c 1", f, "a 3", f}
        << QStringList{"b 1", "a 1", "c 1", f, held("b", 2, "3"), held("a", 1, "2"), f, held("a", 1, "3")};
}

void TestLogRule::repeats() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QStringList out;
    LogRule rule([&out](const QString& l) { out << l; });
    for (const QString& step : steps) {
        // The mark goes in before flush() runs, so the summaries it writes land after it.
        if (step == QLatin1String("|")) {
            out << step;
            rule.flush();
        } else {
            // The cause is the part before the first space, "a" for "a 3"; the line sent is the
            // whole step.
            rule.line(step.section(QLatin1Char(' '), 0, 0), step);
        }
    }
    QCOMPARE(out, expected);
}

QTEST_GUILESS_MAIN(TestLogRule)
#include "tst_log_rule.moc"
