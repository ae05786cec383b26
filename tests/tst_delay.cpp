// The wait after a send: events keep running, waits nest, the tick counter may pass 2^31 or wrap, and
// the wait sleeps rather than spins.
#include "link/delay.h"
#include "link/tick.h"
#include "support/fixture.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <ctime>

namespace {

// CPU time used by the whole process, all threads included. Only the difference between two calls
// is of use.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

class TstDelay : public QObject {
    Q_OBJECT
private slots:
    void eventsRunDuringTheWait() {
        bool timerRan = false;
        bool postedRan = false;
        QTimer::singleShot(50, [&] { timerRan = true; });
        // Both callbacks write to locals of this test, so they must have run before it returns.
        // Neither can run until the wait dispatches events.
        QMetaObject::invokeMethod(
            qApp, [&] { postedRan = true; }, Qt::QueuedConnection);
        const std::uint32_t start = rv::GetTickCount();
        rv::Delay(300);
        // Unsigned subtraction stays right across a wrap: from 0xFFFFFFF0 to 0x00000120 gives
        // 0x130, or 304 ms.
        QVERIFY(rv::GetTickCount() - start >= 300u);
        QVERIFY(timerRan);
        QVERIFY(postedRan);
    }

    void zeroOrNegativeDispatchesOnce() {
        for (int ms : {0, -5}) {
            bool ran = false;
            QMetaObject::invokeMethod(
                qApp, [&] { ran = true; }, Qt::QueuedConnection);
            // The queued call can't run when it is posted, so only this wait can set the flag,
            // even with no time to wait.
            rv::Delay(ms);
            QVERIFY(ran);
        }
    }

    void nestedWaitRunsToItsEndFirst() {
        QStringList order;
        std::uint32_t outerStart = 0;
        std::uint32_t innerEnd = 0;
        QTimer::singleShot(20, [&] {
            order << QStringLiteral("inner start");
            // Starts about 20 ms into the outer wait and ends near 320 ms. The outer wait is due
            // at 100 ms but can't return until this handler unwinds, hence the 300 ms bound below.
            rv::Delay(300);
            innerEnd = rv::GetTickCount();
            order << QStringLiteral("inner end");
        });
        outerStart = rv::GetTickCount();
        rv::Delay(100);
        const std::uint32_t outerEnd = rv::GetTickCount();
        order << QStringLiteral("outer end");
        QCOMPARE(order, (QStringList{"inner start", "inner end", "outer end"}));
        // The outer wait measured from its own start; its time was up when the inner one returned.
        QVERIFY(outerEnd - outerStart >= 300u);
        QVERIFY(outerEnd >= innerEnd);
    }

    void commandClickedDuringTheWaitRunsInside() {
        rv::test::WindowFixture f;
        f.start();
        QTcpSocket* s = f.connectSensor();
        QVERIFY(s);
        bool sentInside = false;
        QTimer::singleShot(20, [&] {
            f.w().comDoOnce->click(); // waits its own 300 ms in here
            // Reached only after the click's handler has returned, so the flag shows that the
            // whole command finished inside the outer wait.
            sentInside = true;
        });
        rv::Delay(100);
        QVERIFY(sentInside);
        QCOMPARE(f.readSensor(s, 8), rv::test::kQuery);
    }

    void waitLastsAcrossHighBitAndWrap_data() {
        QTest::addColumn<quint32>("startTick");
        // Starts 100 ticks below the limit, so the 300 ms wait crosses it about a third of the way
        // through.
        QTest::newRow("before 2^31") << quint32(0x7FFFFFFFu - 100);
        QTest::newRow("before the wrap") << quint32(0xFFFFFFFFu - 100);
        QTest::newRow("at the wrap") << quint32(0xFFFFFFFFu);
    }
    void waitLastsAcrossHighBitAndWrap() {
        QFETCH(quint32, startTick);
        rv::setTickCountForTest(startTick);
        // Wall time comes from a separate clock, because the tick counter itself is under test.
        QElapsedTimer wall;
        wall.start();
        rv::Delay(300);
        const qint64 waited = wall.elapsed();
        // The sum wraps like the counter: 0xFFFFFFFF + 300 gives 299.
        rv::setTickCountForTest(startTick + std::uint32_t(waited)); // keep the counter consistent
        // One millisecond of slack allows for rounding between the two clocks. The upper bound
        // catches a wait that misjudges its end after the wrap.
        QVERIFY2(waited >= 299, qPrintable(QString::number(waited)));
        QVERIFY2(waited < 5000, qPrintable(QString::number(waited)));
    }

    void sleepsRatherThanSpins() {
        // A loose check: a spinning wait would burn about its whole wall time.
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        rv::Delay(300);
        const double cpu = cpuSeconds() - cpuBefore;
        const double wallSeconds = double(wall.elapsed()) / 1000.0;
        // For a 300 ms wait the limit is about 0.15 s of CPU. It scales with the measured time, so
        // a loaded machine that stretches the wait also raises the limit.
        QVERIFY2(cpu < wallSeconds / 2,
                 qPrintable(QStringLiteral("cpu %1 s, wall %2 s").arg(cpu).arg(wallSeconds)));
    }
};

QTEST_MAIN(TstDelay)
#include "tst_delay.moc"
