// The demo start: listening on the demo's loopback address, and the cyclic query started by the first
// sensor that is listed.
#include "app/demo.h"
#include "support/fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpSocket>
#include <QtTest>

class TstDemo : public QObject {
    Q_OBJECT
private slots:
    void listensOnLoopbackAndStartsTheCycle() {
        // The machine's list (here a single documentation address) follows the demo address.
        rv::test::WindowFixture f({QStringLiteral("192.0.2.9;255.255.255.0")});
        rv::enableDemo(f.w());
        // Above the 300 ms wait, so that ticks do not nest inside the test's own waits.
        f.w().txtTimerSet->setText(QStringLiteral("400"));
        f.start();
        QCOMPARE(f.w().Combo1->count(), 2);
        QCOMPARE(f.w().Combo1->currentText(), rv::kDemoAddress);
        QCOMPARE(f.w().Combo1->itemText(1), QStringLiteral("192.0.2.9"));
        QVERIFY(!f.w().CmdListen->isEnabled());
        QVERIFY(!f.w().Timer2->isTicking());

        // The fixture's sensors dial the machine's address; this one dials the demo's.
        QTcpSocket sensor;
        sensor.connectToHost(rv::kDemoAddress, f.port());
        QTRY_COMPARE(f.w().List1->count(), 1);
        QTRY_VERIFY(f.w().Timer2->isTicking());
        QCOMPARE(f.w().Timer2->Interval(), 400);
        // The first tick queries the listed sensor.
        QCOMPARE(f.readSensor(&sensor, 8), rv::test::kQuery);
        f.w().cmdStopOnce_Click();
        QVERIFY(f.messages.isEmpty());
    }
};

QTEST_MAIN(TstDemo)
#include "tst_demo.moc"
