// Reading numbers typed into boxes: the number test, the two roundings, single precision and the
// port box's prefix reading.
#include "commands/numbers.h"

#include <QtTest>
#include <cmath>

namespace num = rv::numbers;

class TstNumbers : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "12" << true << 12.0;
        QTest::newRow("blanks around") << " 12 " << true << 12.0;
        QTest::newRow("tab around") << "\t7\t" << true << 7.0;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("exponent sign") << "25E-1" << true << 2.5;
        QTest::newRow("negative fraction") << "-0.5" << true << -0.5;
        QTest::newRow("plus sign") << "+3" << true << 3.0;
        QTest::newRow("half") << "2.5" << true << 2.5;
        QTest::newRow("trailing point") << "1." << true << 1.0;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("underflow is zero") << "1e-400" << true << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("blanks only") << "   " << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("overflow") << "1e400" << false << 0.0;
        QTest::newRow("negative overflow") << "-1e999" << false << 0.0;
        QTest::newRow("trailing letters") << "8080abc" << false << 0.0;
        QTest::newRow("hex prefix") << "&H1F90" << false << 0.0;
        QTest::newRow("C hex") << "0x10" << false << 0.0;
        QTest::newRow("inner blanks") << "8 0 8 0" << false << 0.0;
        QTest::newRow("point only") << "." << false << 0.0;
        QTest::newRow("sign only") << "-" << false << 0.0;
        QTest::newRow("exponent without digits") << "1e" << false << 0.0;
        QTest::newRow("comma separator") << "1,5" << false << 0.0;
        QTest::newRow("thousands") << "1,000" << false << 0.0;
        QTest::newRow("NaN") << "NaN" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("full-width digits") << QString::fromUtf8("１２") << false << 0.0;
        QTest::newRow("two signs") << "+-1" << false << 0.0;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, value);
        const auto v = num::parse(text);
        QCOMPARE(v.has_value(), isNumber);
        QCOMPARE(num::isNumber(text), isNumber);
        if (isNumber)
            QCOMPARE(*v, value);
    }

    void manyDigits() {
        // 10,000 digits: refused as too large, never undefined behaviour.
        const QString huge(10000, QLatin1Char('9'));
        QVERIFY(!num::parse(huge));
        const QString tiny = QStringLiteral("0.") + QString(10000, QLatin1Char('0')) + QLatin1Char('1');
        QCOMPARE(num::parse(tiny).value_or(-1), 0.0);
    }

    void roundings_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("floor");
        QTest::addColumn<qint64>("halfEven");
        QTest::newRow("2.5") << 2.5 << qint64(2) << qint64(2);
        QTest::newRow("3.5") << 3.5 << qint64(3) << qint64(4);
        QTest::newRow("1.6") << 1.6 << qint64(1) << qint64(2);
        QTest::newRow("3.6") << 3.6 << qint64(3) << qint64(4);
        QTest::newRow("-0.5") << -0.5 << qint64(-1) << qint64(0);
        QTest::newRow("-1.5") << -1.5 << qint64(-2) << qint64(-2);
        QTest::newRow("-2.5") << -2.5 << qint64(-3) << qint64(-2);
        QTest::newRow("24.9") << 24.9 << qint64(24) << qint64(25);
        QTest::newRow("60000.7") << 60000.7 << qint64(60000) << qint64(60001);
        QTest::newRow("0.9") << 0.9 << qint64(0) << qint64(1);
    }
    void roundings() {
        QFETCH(double, value);
        QFETCH(qint64, floor);
        QFETCH(qint64, halfEven);
        QCOMPARE(num::floorInt(value).value(), floor);
        QCOMPARE(num::roundHalfEven(value).value(), halfEven);
    }

    void outOfIntegerRange() {
        QVERIFY(!num::floorInt(1e19));
        QVERIFY(!num::floorInt(-1e19));
        QVERIFY(!num::roundHalfEven(9.3e18));
        QVERIFY(!num::floorInt(std::nan("")));
        QVERIFY(!num::floorOf(QStringLiteral("1e300")));
        QCOMPARE(num::floorOf(QStringLiteral("1e18")).value(), qint64(1000000000000000000));
    }

    void singlePrecision() {
        QCOMPARE(num::toSingle(16777217.0).value(), 16777216.0f);
        QVERIFY(!num::toSingle(1e39));
        QVERIFY(!num::toSingle(-1e39));
        QCOMPARE(num::toSingle(-1.0).value(), -1.0f);
    }

    void byteOrZero_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("byte");
        QTest::newRow("1.9") << "1.9" << 1;
        QTest::newRow("255") << "255" << 255;
        QTest::newRow("256") << "256" << 0;
        QTest::newRow("300") << "300" << 0;
        QTest::newRow("-1") << "-1" << 0;
        QTest::newRow("abc") << "abc" << 0;
        QTest::newRow("1e999") << "1e999" << 0;
    }
    void byteOrZero() {
        QFETCH(QString, text);
        QFETCH(int, byte);
        QCOMPARE(int(num::byteOrZero(num::floorOf(text))), byte);
    }

    void prefixValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("8080") << "8080" << true << 8080.0;
        QTest::newRow("8080abc") << "8080abc" << true << 8080.0;
        QTest::newRow("blanks inside") << "8 0 8 0" << true << 8080.0;
        QTest::newRow("tabs and line feeds") << "\t80\n80" << true << 8080.0;
        QTest::newRow("hex") << "&H1F90" << true << 8080.0;
        QTest::newRow("hex lower") << "&h1f90" << true << 8080.0;
        QTest::newRow("hex 16-bit signed") << "&HFFFF" << true << -1.0;
        QTest::newRow("hex 32-bit") << "&H10000" << true << 65536.0;
        QTest::newRow("octal") << "&O17620" << true << 8080.0;
        QTest::newRow("octal stops at 8") << "&O178" << true << 15.0;
        QTest::newRow("fraction") << "8080.5" << true << 8080.5;
        QTest::newRow("exponent") << "8.08e3" << true << 8080.0;
        QTest::newRow("exponent with blank") << "1 e 3" << true << 1000.0;
        QTest::newRow("negative") << "-5" << true << -5.0;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("second point ends") << "1.2.3" << true << 1.2;
        QTest::newRow("letters") << "abc" << true << 0.0;
        QTest::newRow("empty") << "" << true << 0.0;
        QTest::newRow("dangling exponent") << "12e" << true << 12.0;
        QTest::newRow("C hex") << "0x10" << true << 0.0;
        QTest::newRow("decimal overflow") << "1e400" << false << 0.0;
        QTest::newRow("hex overflow") << "&H123456789" << false << 0.0;
    }
    void prefixValue() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const auto v = num::prefixValue(text);
        QCOMPARE(v.has_value(), ok);
        if (ok)
            QCOMPARE(*v, value);
    }
};

QTEST_APPLESS_MAIN(TstNumbers)
#include "tst_numbers.moc"
