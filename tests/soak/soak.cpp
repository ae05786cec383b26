// The long run (scripts/soak; not part of the test suite): simulated sensors as a separate program,
// the cyclic query at 50 ms for a set time, the selection moving on to the next sensor every second.
// A few more sensors leave and dial again all the time. Prints resident memory and descriptors over the
// run; fails when memory grows by more than 1 MiB after the warm-up, when descriptors are left over, when
// replies stop coming, or when a sensor never gave a valid reply in a run long enough for its turns.
//
//   RV4836_SOAK_SECONDS   length of the run (default 1800)
//   RV4836_SOAK_SENSORS   simulated sensors (default 100)
//   RV4836_SOAK_PERIOD_MS period of the cyclic query (default 50)
#include "link/socket_control.h"
#include "polling/cyclic.h"
#include "protocol/frame.h"
#include "support/fixture.h"
#include "support/robust_probe.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <map>
#include <vector>

using rv::frmMain;
using rv::test::WindowFixture;
namespace probe = rv::test;

namespace {

// Sensors that leave and dial again all the time, at addresses of their own.
constexpr int kRejoining = 10;
constexpr int kRejoiningAddress = 240;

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
        const int sensors = std::min(setting("RV4836_SOAK_SENSORS", 100), 201);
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
        // A few more that leave after five replies and dial again a second later, over and over.
        probe::SimProcess rejoining(QStringLiteral(RV4836_SIM_EXE));
        QVERIFY(rejoining.start(
            {QStringLiteral("--host"), f.serverAddress(), QStringLiteral("--port"), QString::number(f.port()),
             QStringLiteral("--sensors"), QString::number(kRejoining), QStringLiteral("--address"),
             QString::number(kRejoiningAddress), QStringLiteral("--temperature"), QStringLiteral("0"),
             QStringLiteral("--drop-after"), QStringLiteral("5"), QStringLiteral("--reconnect")}));
        QTRY_COMPARE_WITH_TIMEOUT(w.List1->count(), sensors + kRejoining, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(sim.announced() + rejoining.announced(), sensors + kRejoining, 60000);
        auto addressOf = [&](const QString& peer) {
            const int a = sim.addressOf(peer);
            return a > 0 ? a : rejoining.addressOf(peer);
        };

        // Every chunk counts; a valid reply is one whose CRC holds and whose device address is that of
        // the sensor on the connection it came on. The check runs after the window's own handler.
        qint64 replies = 0, ticks = 0;
        QHash<int, qint64> validByAddress;
        std::size_t hooked = 0;
        auto hookSlots = [&] {
            for (; hooked < w.tcpclient.size(); ++hooked) {
                rv::SocketControl* slot = w.tcpclient[hooked];
                connect(slot, &rv::SocketControl::DataArrival, this, [&, slot] {
                    ++replies;
                    const QByteArray chunk =
                        QByteArray::fromHex(w.stateText().remove(QLatin1Char(' ')).toLatin1());
                    const int address = addressOf(frmMain::peerAddress(*slot));
                    if (chunk.size() >= 5 && address > 0 && std::uint8_t(chunk[0]) == address &&
                        rv::crc16(rv::asBytes(chunk.left(chunk.size() - 2))) ==
                            (std::uint8_t(chunk[chunk.size() - 2]) | std::uint8_t(chunk[chunk.size() - 1])
                                                                         << 8))
                        ++validByAddress[address];
                });
            }
        };
        hookSlots();
        connect(w.Timer2, &rv::DesignTimer::Timer, this, [&ticks] { ++ticks; });

        // Each second the connected sensor with the next device address, so that every one has its turns
        // however often the rejoining ones are listed anew.
        int current = 0;
        auto select = [&] {
            std::map<int, QString> live; // address -> peer
            for (rv::SocketControl* slot : w.tcpclient)
                if (slot->State() == rv::SocketControl::sckConnected) {
                    const QString peer = frmMain::peerAddress(*slot);
                    if (const int a = addressOf(peer); a > 0)
                        live[a] = peer;
                }
            if (live.empty())
                return;
            auto next = live.upper_bound(current);
            if (next == live.end())
                next = live.begin();
            current = next->first;
            const QList<QListWidgetItem*> entries = w.List1->findItems(next->second, Qt::MatchExactly);
            if (entries.isEmpty())
                return;
            w.List1->setCurrentItem(entries.last());
            w.txtStationID->setText(QString::number(current));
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
            hookSlots();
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
        const int listed = w.List1->count();
        int served = 0;
        for (auto it = validByAddress.begin(); it != validByAddress.end(); ++it)
            served += it.value() > 0;
        QStringList missing;
        for (int a = 1; a <= sensors; ++a)
            if (validByAddress.value(a) == 0)
                missing << QString::number(a);
        for (int a = kRejoiningAddress; a < kRejoiningAddress + kRejoining; ++a)
            if (validByAddress.value(a) == 0)
                missing << QString::number(a);
        qInfo("soak: valid replies from %d of %d sensors (%d rejoining, %d entries listed)%s", served,
              sensors + kRejoining, kRejoining, listed,
              missing.isEmpty() ? ""
                                : qPrintable(QStringLiteral("; none from address ") + missing.join(", ")));
        sim.finish();
        rejoining.finish();

        QVERIFY2(silentSeconds < 10, "replies stopped coming");
        QVERIFY2(listed > sensors + kRejoining, "the rejoining sensors did not come back");
        // Every sensor had its turns when the run was long enough to pass them all twice.
        if (end.atMs >= 2000 * (sensors + kRejoining))
            QCOMPARE(served, sensors + kRejoining);
        else
            QVERIFY(served > 0);
        QVERIFY(warm.atMs > 0);
        // The only message: a query sent to a rejoining sensor just as it left.
        for (const auto& m : f.messages)
            QCOMPARE(m.text, QStringLiteral("设备已断开，请检查!"));
        QVERIFY2(growth <= 1024, qPrintable(QString::number(growth)));
        // The rejoining sensors may be between two connections at either reading.
        QVERIFY2(std::abs(end.fds - warm.fds) <= kRejoining, qPrintable(QString::number(end.fds - warm.fds)));
    }
};

QTEST_MAIN(Soak)
#include "soak.moc"
