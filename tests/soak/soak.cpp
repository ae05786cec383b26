// The long run (scripts/soak; not part of the test suite): simulated sensors as a separate program,
// the cyclic query at 50 ms for a set time, the selection moving on to the next sensor every second.
// Prints resident memory and descriptors over the run; fails when memory grows by more than 1 MiB after
// the warm-up, when a descriptor is left over, or when replies stop coming.
//
//   RV4836_SOAK_SECONDS   length of the run (default 1800)
//   RV4836_SOAK_SENSORS   simulated sensors (default 100)
//   RV4836_SOAK_PERIOD_MS period of the cyclic query (default 50)
#include "link/socket_control.h"
#include "polling/cyclic.h"
#include "support/fixture.h"
#include "support/robust_probe.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <vector>

using rv::frmMain;
using rv::test::WindowFixture;
namespace probe = rv::test;

namespace {

int setting(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

struct Sample {
    qint64 atMs;
    qint64 rssKiB;
    int fds;
};

// Least-squares slope of the resident memory, in KiB per minute.
double slopePerMinute(const std::vector<Sample>& s) {
    if (s.size() < 2)
        return 0;
    double mx = 0, my = 0;
    for (const Sample& x : s) {
        mx += double(x.atMs);
        my += double(x.rssKiB);
    }
    mx /= double(s.size());
    my /= double(s.size());
    double num = 0, den = 0;
    for (const Sample& x : s) {
        num += (double(x.atMs) - mx) * (double(x.rssKiB) - my);
        den += (double(x.atMs) - mx) * (double(x.atMs) - mx);
    }
    return den > 0 ? num / den * 60000.0 : 0;
}

} // namespace

class Soak : public QObject {
    Q_OBJECT
private slots:
    void cyclicQuery() {
        const int seconds = setting("RV4836_SOAK_SECONDS", 1800);
        const int sensors = std::min(setting("RV4836_SOAK_SENSORS", 100), 249);
        const int period = std::max(setting("RV4836_SOAK_PERIOD_MS", 50), 50);
        const qint64 warmUpMs = std::clamp<qint64>(qint64(seconds) * 100, 10000, 120000);

        WindowFixture f;
        f.start();
        frmMain& w = f.w();
        const qint64 startRss = probe::residentKiB();
        probe::SimProcess sim(QStringLiteral(RV4836_SIM_EXE));
        QVERIFY(sim.start({QStringLiteral("--host"), f.serverAddress(), QStringLiteral("--port"),
                           QString::number(f.port()), QStringLiteral("--sensors"), QString::number(sensors),
                           QStringLiteral("--temperature"), QStringLiteral("0")}));
        QTRY_COMPARE_WITH_TIMEOUT(w.List1->count(), sensors, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(sim.announced(), sensors, 60000);

        qint64 replies = 0, ticks = 0;
        for (rv::SocketControl* slot : w.tcpclient)
            connect(slot, &rv::SocketControl::DataArrival, this, [&replies] { ++replies; });
        connect(w.Timer2, &rv::DesignTimer::Timer, this, [&ticks] { ++ticks; });

        int row = 0;
        auto select = [&] {
            w.List1->setCurrentRow(row);
            w.txtStationID->setText(QString::number(sim.addressOf(w.List1->item(row)->text())));
        };
        select();

        // Everything from here on runs from timers: with a period below the reply wait the cycle steps
        // nest inside each other's waits, and this function regains control only after the stop.
        std::vector<Sample> samples;
        Sample warm{0, 0, 0};
        bool done = false;
        qint64 repliesAtLastLook = 0;
        int silentSeconds = 0, maxNested = 0;
        QElapsedTimer clock;
        QTimer second;
        connect(&second, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            maxNested = std::max(maxNested, rv::polling::runningSteps());
            silentSeconds = replies == repliesAtLastLook ? silentSeconds + 1 : 0;
            repliesAtLastLook = replies;
            row = (row + 1) % sensors;
            select();
            if (warm.atMs == 0 && now >= warmUpMs)
                warm = {now, probe::residentKiB(), probe::openDescriptors()};
            if (samples.empty() || now - samples.back().atMs >= 10000) {
                samples.push_back({now, probe::residentKiB(), probe::openDescriptors()});
                qInfo("soak: %5llds  RSS %lld KiB  descriptors %d  ticks %lld  replies %lld", now / 1000,
                      samples.back().rssKiB, samples.back().fds, ticks, replies);
            }
            if (now >= qint64(seconds) * 1000 || silentSeconds >= 10) {
                w.cmdStopOnce_Click();
                second.stop();
                done = true;
            }
        });
        clock.start();
        second.start(1000);
        w.txtTimerSet->setText(QString::number(period));
        w.cmdOneM->click();
        QTRY_VERIFY_WITH_TIMEOUT(done, qint64(seconds) * 1000 + 120000);
        QTRY_COMPARE_WITH_TIMEOUT(rv::polling::runningSteps(), 0, 60000);

        const Sample end{clock.elapsed(), probe::residentKiB(), probe::openDescriptors()};
        std::vector<Sample> afterWarmUp;
        std::copy_if(samples.begin(), samples.end(), std::back_inserter(afterWarmUp),
                     [&](const Sample& s) { return s.atMs >= warm.atMs; });
        const qint64 growth = end.rssKiB - warm.rssKiB;
        qInfo("soak: %d sensors, period %d ms, %lld s: %lld ticks, %lld replies, at most %d steps nested",
              sensors, period, end.atMs / 1000, ticks, replies, maxNested);
        qInfo("soak: RSS start %lld KiB, after warm-up (%llds) %lld KiB, end %lld KiB: growth %+lld KiB "
              "(goal <= 1024), trend %+.1f KiB/min",
              startRss, warm.atMs / 1000, warm.rssKiB, end.rssKiB, growth, slopePerMinute(afterWarmUp));
        qInfo("soak: descriptors after warm-up %d, end %d: growth %+d (goal 0)", warm.fds, end.fds,
              end.fds - warm.fds);
        sim.finish();

        QVERIFY2(silentSeconds < 10, "replies stopped coming");
        QVERIFY(warm.atMs > 0);
        QCOMPARE(f.messages.size(), 0);
        QVERIFY2(growth <= 1024, qPrintable(QString::number(growth)));
        QCOMPARE(end.fds, warm.fds);
    }
};

QTEST_MAIN(Soak)
#include "soak.moc"
