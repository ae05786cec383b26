// The cyclic query through the real window: periods, counters and their wraps, stop, nested ticks.
#include "polling/cyclic.h"
#include "support/fixture.h"
#include "support/sensors.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using rv::frmMain;
using namespace rv::test;
namespace texts = rv::texts;

namespace {

// Text that is not a whole number reads as 0, so a garbled label shows up as a failed comparison
// or as a threshold that is not reached, not as an error of its own.
int counter(const QLabel* l) {
    return l->text().toInt();
}

// The default of -1 keeps a timeout apart from a cycle that stopped with 0 ticks. Callers have to
// check `ticks` first, as the arithmetic built on it means nothing after a timeout.
struct Cycle {
    int ticks = -1;     // ticks delivered; -1 when the cycle did not end in time
    int maxRunning = 0; // cycle steps that ran at once, at most
};

// Runs the cycle at `period` ms, stops it when `stopWhen` holds and waits until every step returned.
Cycle runCycle(frmMain& w, int period, const std::function<bool()>& stopWhen, int timeoutMs = 20000) {
    // The spy is connected before the click, so the first tick is counted too. It counts emissions
    // of the signal, whether or not the window ran a step for them.
    QSignalSpy ticks(w.Timer2, &rv::DesignTimer::Timer);
    w.txtTimerSet->setText(QString::number(period));
    CycleProbe probe(w, stopWhen);
    w.cmdOneM->click();
    // A stopped timer is not enough: the stop can come while outer steps still wait for a nested
    // one to return. Waiting for 0 running steps as well lets the counters settle before the
    // caller reads them. A period refused on an idle window would end this wait at once with 0
    // ticks.
    if (!QTest::qWaitFor([&] { return !w.Timer2->isTicking() && rv::polling::runningSteps() == 0; },
                         timeoutMs))
        return {};
    return {int(ticks.count()), probe.maxRunning};
}

} // namespace

// Each test builds its own WindowFixture, so counters, timer and recorded messages do not carry
// over from one test or data row to the next.
class TstCyclic : public QObject {
    Q_OBJECT
private slots:
    // Refused rows carry interval 0 and the expected message, accepted rows the interval and an
    // empty message. The limits apply to the typed number, not to the rounded one: 49.9 is refused
    // although it would round to 50, while 60000.7 is taken and gives 60001, which is refused when
    // typed as such.
    void periods_data() {
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("interval"); // 0: refused
        QTest::addColumn<QString>("message");
        QTest::newRow("abc") << "abc" << 0 << texts::kPeriodFormat;
        QTest::newRow("empty") << "" << 0 << texts::kPeriodFormat;
        QTest::newRow("49") << "49" << 0 << texts::kPeriodRange;
        QTest::newRow("49.9") << "49.9" << 0 << texts::kPeriodRange;
        QTest::newRow("60001") << "60001" << 0 << texts::kPeriodRange;
        QTest::newRow("-100") << "-100" << 0 << texts::kPeriodRange;
        // The text is a valid number, so the range message is due and not the format one, though
        // the value fits no integer type.
        QTest::newRow("1e300") << "1e300" << 0 << texts::kPeriodRange;
        QTest::newRow("50") << "50" << 50 << QString();
        QTest::newRow("1000") << "1000" << 1000 << QString();
        QTest::newRow("60000") << "60000" << 60000 << QString();
        QTest::newRow("60000.7 rounds to 60001") << "60000.7" << 60001 << QString();
        // Two halves are needed to pin the rounding: rounding half up would turn 50.5 into 51, and
        // rounding half down would turn 51.5 into 51.
        QTest::newRow("50.5 half to even") << "50.5" << 50 << QString();
        QTest::newRow("51.5 half to even") << "51.5" << 52 << QString();
        QTest::newRow("blanks around") << " 200 " << 200 << QString();
    }
    void periods() {
        QFETCH(QString, period);
        QFETCH(int, interval);
        QFETCH(QString, message);
        WindowFixture f;
        frmMain& w = f.w();
        // The presets differ from the start value 1, so a reset that did not happen cannot pass
        // unnoticed.
        w.lblCounter->setText(QStringLiteral("7"));
        w.lblErrCounter->setText(QStringLiteral("9"));
        w.FaultCount = 4;
        w.txtTimerSet->setText(period);
        w.cmdOneM->click();
        // The counters start afresh whether or not the period is taken.
        QCOMPARE(w.lblCounter->text(), QStringLiteral("1"));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("1"));
        QCOMPARE(w.FaultCount, 1);
        if (interval == 0) {
            QCOMPARE(f.messages, QList<Recorded>({{message, texts::kAppTitle}}));
            // On a fresh window the interval is still 0 after a refusal, which shows that the
            // refused number never reached the timer.
            QCOMPARE(w.Timer2->Interval(), 0);
            QVERIFY(!w.Timer2->isTicking());
        } else {
            QVERIFY(f.messages.isEmpty());
            QCOMPARE(w.Timer2->Interval(), interval);
            QVERIFY(w.Timer2->isTicking());
        }
        // Stopping is also tried on the rows where nothing was started. The test does not wait
        // between start and stop, so even the 50 ms row has no step to count and the counter must
        // still be 1.
        w.cmdStopOnce->click();
        QVERIFY(!w.Timer2->isTicking());
        QCOMPARE(w.lblCounter->text(), QStringLiteral("1"));
    }

    void refusedPeriodKeepsTheRunningCycle() {
        WindowFixture f;
        frmMain& w = f.w();
        // With a minute between ticks, no step can change the counters while the test looks at
        // them.
        w.txtTimerSet->setText(QStringLiteral("60000"));
        w.cmdOneM->click();
        w.lblCounter->setText(QStringLiteral("5"));
        w.lblErrCounter->setText(QStringLiteral("5"));
        w.txtTimerSet->setText(QStringLiteral("x"));
        // The second start resets both counters from 5 to 1 before it refuses the period, yet the
        // timer goes on with the old interval.
        w.cmdOneM->click();
        QCOMPARE(f.messages.size(), 1);
        QCOMPARE(w.lblCounter->text(), QStringLiteral("1"));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("1"));
        QCOMPARE(w.Timer2->Interval(), 60000);
        QVERIFY(w.Timer2->isTicking());
        w.cmdStopOnce->click();
    }

    // One cycle step with no sensor: the counters and the data-length repair.
    void step_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("sentAfter");
        QTest::addColumn<QString>("answeredAfter");
        QTest::addColumn<QString>("lengthAfter");
        QTest::addColumn<QString>("message");
        // clang-format off
        QTest::newRow("counts")                                        << "1"     << "1"     << "3"   << "2"     << "1"     << "3"  << QString();
        QTest::newRow("65535 is not wrapped")                          << "65535" << "65535" << "3"   << "65536" << "65535" << "3"  << QString();
        // The limit is tested before the step counts: 65536 goes back to 0 and is then counted to
        // 1, while 65535 in the row above still passes and becomes 65536. The response counter
        // stops at 0, since no reply arrives to move it.
        QTest::newRow("above 65535 wraps")                             << "65536" << "65536" << "3"   << "1"     << "0"     << "3"  << QString();
        QTest::newRow("far above wraps")                               << "70000" << "99999" << "3"   << "1"     << "0"     << "3"  << QString();
        QTest::newRow("length abc becomes 3")                          << "1"     << "1"     << "abc" << "2"     << "1"     << "3"  << QString();
        QTest::newRow("empty length becomes 3")                        << "1"     << "1"     << ""    << "2"     << "1"     << "3"  << QString();
        // Only text that is no number is replaced by 3. A number out of range stays in the box and
        // is left to the query, which reports it, and the send counter has moved all the same.
        QTest::newRow("length 25: the query refuses, the step counts") << "1"     << "1"     << "25"  << "2"     << "1"     << "25" << texts::kLengthRange;
        // clang-format on
    }
    void step() {
        QFETCH(QString, sent);
        QFETCH(QString, answered);
        QFETCH(QString, length);
        QFETCH(QString, sentAfter);
        QFETCH(QString, answeredAfter);
        QFETCH(QString, lengthAfter);
        QFETCH(QString, message);
        WindowFixture f;
        frmMain& w = f.w();
        w.lblCounter->setText(sent);
        w.lblErrCounter->setText(answered);
        w.txtDataLength->setText(length);
        // Calling the handler directly gives exactly one step, with no timer running that could
        // add another.
        w.Timer2_Timer();
        QCOMPARE(w.lblCounter->text(), sentAfter);
        QCOMPARE(w.lblErrCounter->text(), answeredAfter);
        QCOMPARE(w.txtDataLength->text(), lengthAfter);
        if (message.isEmpty()) {
            QVERIFY(f.messages.isEmpty());
            QCOMPARE(w.stateText(), asShown(texts::kNoTarget));
        } else {
            QCOMPARE(f.messages.size(), 1);
            QCOMPARE(f.messages[0].text, message);
        }
    }

    void repairedLengthQueriesThreeRegisters() {
        WindowFixture f;
        QTcpSocket* sensor = f.startWithSensor();
        QVERIFY(sensor);
        f.w().txtDataLength->setText(QStringLiteral("abc"));
        f.w().Timer2_Timer();
        // Comparing the bytes sent shows that the repaired length is used by the query of the same
        // step and does not merely appear in the box.
        QCOMPARE(f.readSensor(sensor, 8), kQuery);
        QCOMPARE(f.w().lblCounter->text(), QStringLiteral("1"));
    }

    void cycleWithAnsweringSensor() {
        WindowFixture f;
        AnsweringSensor sensor(f.startWithSensor());
        QVERIFY(sensor.socket());
        frmMain& w = f.w();
        // The spy inside runCycle is gone once that returns. This one lives on, so it can show
        // below that the single query raised no tick.
        QSignalSpy ticks(w.Timer2, &rv::DesignTimer::Timer);
        // The counter starts at 1, so reaching 6 takes five steps. More may run before the stop
        // takes hold, hence the lower bound; a timeout gives -1 and fails it.
        const int steps = runCycle(w, 100, [&] { return counter(w.lblCounter) >= 6; }).ticks;
        QVERIFY(steps >= 5);
        QCOMPARE(counter(w.lblCounter), 1 + steps);
        // The last replies may still be under way when the cycle has ended, so these comparisons
        // keep the event loop running until they hold or time out.
        QTRY_COMPARE(sensor.replies, steps);
        // Every reply moves the response counter, whichever query it answers.
        QTRY_COMPARE(counter(w.lblErrCounter), 1 + steps);
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(w.txtValue[1]->text(), QStringLiteral("56.78"));
        QCOMPARE(w.textColor(w.txtValue[0]), kBlack);
        QVERIFY(f.messages.isEmpty());

        // Stopped: the counters and the period stay; a single query does not move the send counter.
        QCOMPARE(w.Timer2->Interval(), 100);
        w.comDoOnce->click();
        QCOMPARE(counter(w.lblCounter), 1 + steps);
        QCOMPARE(ticks.count(), steps);
        QTRY_COMPARE(counter(w.lblErrCounter), 2 + steps);
        // No waiting is needed here: the response counter has just moved to 2 + steps, and it
        // could not do so before the sensor had replied.
        QCOMPARE(sensor.replies, steps + 1);
        QCOMPARE(sensor.others, 0);
        // A new start counts afresh.
        w.txtTimerSet->setText(QStringLiteral("60000"));
        w.cmdOneM->click();
        QCOMPARE(w.lblCounter->text(), QStringLiteral("1"));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("1"));
        w.cmdStopOnce->click();
    }

    // A period below the reply wait: ticks run nested inside the wait, each in full, none lost.
    void nestedTicksRunInFull() {
        WindowFixture f;
        AnsweringSensor sensor(f.startWithSensor());
        QVERIFY(sensor.socket());
        frmMain& w = f.w();
        int finished = 0;
        // Qt calls directly connected slots in the order of connection. The window connected its
        // handler first, so this one runs when that step is done, and `finished` counts returned
        // steps.
        connect(w.Timer2, &rv::DesignTimer::Timer, this, [&] { ++finished; }); // after the step returned
        const Cycle cycle = runCycle(w, 50, [&] { return counter(w.lblCounter) >= 9; });
        QVERIFY2(cycle.ticks > 0, "the cycle did not end");
        // Without an overlap the remaining checks would pass and prove nothing about nesting.
        QVERIFY2(cycle.maxRunning >= 2, "ticks were not nested");
        const int delivered = cycle.ticks;
        QCOMPARE(finished, delivered);
        QCOMPARE(counter(w.lblCounter), 1 + delivered);
        QTRY_COMPARE(sensor.replies, delivered);
        QTRY_COMPARE(counter(w.lblErrCounter), 1 + delivered);
        QCOMPARE(sensor.others, 0);
    }

    // Nesting stops at its bound: a tick that finds the bound reached is dropped, the others run.
    void nestingIsBounded() {
        WindowFixture f;
        frmMain& w = f.w();
        int dropped = 0;
        // A step that brings the count to the bound N has lowered it to N - 1 when it returns, so
        // this slot finds N only if the tick was turned away at entry.
        connect(w.Timer2, &rv::DesignTimer::Timer, this, [&] {
            // Runs after the window's handler: a step that ran has left the count by now.
            if (rv::polling::runningSteps() == rv::polling::kMaxNestedSteps)
                ++dropped;
        });
        const Cycle cycle = runCycle(
            w, 50, [&] { return dropped > 0; }, 30000);
        QVERIFY2(cycle.ticks > 0, "the cycle did not end");
        QCOMPARE(cycle.maxRunning, rv::polling::kMaxNestedSteps);
        QVERIFY(dropped > 0);
        // The spy counts dropped ticks too, but they leave the send counter alone. With N steps
        // run and one tick dropped there are N + 1 ticks, and the counter stands at 1 + N.
        QCOMPARE(counter(w.lblCounter), 1 + cycle.ticks - dropped);
        QVERIFY(counter(w.lblCounter) > rv::polling::kMaxNestedSteps);
    }
};

// QTEST_MAIN creates the QApplication that the widgets need. The .moc file is included because the
// Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TstCyclic)
#include "tst_cyclic.moc"
