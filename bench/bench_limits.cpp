// The tool at its limits: a descriptor limit of 2,000 held with 2,600 sensors (CPU while held), 100 peers
// that connect, send a few bytes and reset or close over and over (descriptors, and how soon a real
// sensor is listed meanwhile), and 200,000 connect/close cycles with the receive box's and the sensor
// list's bounds lowered (memory once the bounds are reached). Each against a reference from the same run.
//
//   bench_limits [--quick]
//   bench_limits --churn N --port P --seconds S   (the churning peers: used by the benchmark itself)
#include "support.h"

#include "link/open_files.h"
#include "link/socket_control.h"
#include "support/sensors.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QListWidget>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace rv;
using namespace rv::bench;
namespace probe = rv::test;

namespace {

constexpr int kLimit = 2000;
constexpr int kHeldSensors = 2600;
constexpr int kChurners = 100;

// ---- The churning peers, in a process of their own so that the tool's descriptors are its own ----

int runChurn(int live, quint16 port, int seconds) {
    raiseOpenFileLimit();
    probe::Churner churn(QStringLiteral("127.0.0.2"), port, live);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    churn.stop();
    std::printf("cycles %lld\n", static_cast<long long>(churn.cycles()));
    return 0;
}

// CPU share of one core over `ms` of the event loop.
double cpuShareOver(int ms) {
    const double cpu0 = probe::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    probe::runEventsFor(ms);
    return (probe::cpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
}

bool allSlotsFree(frmMain& w) {
    return std::none_of(w.tcpclient.begin(), w.tcpclient.end(),
                        [](SocketControl* c) { return c->State() != 0; });
}

// ---- The limit held ----

struct Held {
    double idleShare = -1, heldShare = -1;
    int listed = 0, refused = 0;
    bool servedAfter = false;
};

Held heldLimit(int seconds) {
    Held h;
    Window win;
    if (!win.startShown())
        return h;
    frmMain& w = win.w();
    h.idleShare = cpuShareOver(std::min(seconds, 10) * 1000);
    QObject::connect(w.tcpserver, &SocketControl::Refused, [&h] { ++h.refused; });
    {
        Clients sensors(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_storm"), kHeldSensors,
                        win.port());
        if (!sensors.ready())
            return h;
        probe::DescriptorLimit limit(kLimit - probe::openDescriptors());
        sensors.go();
        waitUntil([&] { return w.List1->count() + h.refused >= kHeldSensors; }, 60000);
        h.listed = w.List1->count();
        h.heldShare = cpuShareOver(seconds * 1000);
    } // the sensors leave
    waitUntil([&] { return allSlotsFree(w); }, 30000);
    h.servedAfter = win.connectSensor() != nullptr;
    return h;
}

// ---- Churn ----

struct Churn {
    int baseline = 0, most = 0;
    qint64 cycles = 0;
    std::vector<double> listedMs; // one new sensor every half second
    double idleListedMs = -1;
};

// Time until a sensor that connects now is listed, in ms (1e9 when not within 10 s).
double timeToList(Window& win) {
    auto sensor = std::make_unique<QTcpSocket>();
    const auto t0 = Clock::now();
    sensor->connectToHost(QHostAddress(win.serverAddress()), win.port());
    if (!waitUntil([&] { return sensor->state() == QAbstractSocket::ConnectedState; }, 10000))
        return 1e9;
    const QString peer = probe::WindowFixture::peerOf(sensor.get());
    const bool listed =
        waitUntil([&] { return !win.w().List1->findItems(peer, Qt::MatchExactly).isEmpty(); }, 10000);
    const double ms = msBetween(t0, Clock::now());
    sensor->abort();
    return listed ? ms : 1e9;
}

Churn churn(int seconds) {
    Churn c;
    Window win;
    if (!win.startShown())
        return c;
    probe::runEventsFor(200);
    c.idleListedMs = timeToList(win);
    waitUntil([&] { return allSlotsFree(win.w()); }, 5000);
    c.baseline = c.most = probe::openDescriptors();
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout,
                     [&c] { c.most = std::max(c.most, probe::openDescriptors()); });
    sample.start(5);
    QProcess peers;
    peers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peers.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--churn"), QString::number(kChurners), QStringLiteral("--port"),
                 QString::number(win.port()), QStringLiteral("--seconds"), QString::number(seconds)});
    if (!peers.waitForStarted(5000))
        return c;
    probe::runEventsFor(500);
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < qint64(seconds) * 1000 - 1000) {
        c.listedMs.push_back(timeToList(win));
        probe::runEventsFor(500);
    }
    waitUntil([&] { return peers.state() == QProcess::NotRunning; }, qint64(seconds) * 1000 + 30000);
    sample.stop();
    const QByteArray out = peers.readAllStandardOutput();
    c.cycles = out.startsWith("cycles ") ? out.mid(7).trimmed().toLongLong() : 0;
    return c;
}

// ---- Connect/close cycles with the bounds lowered ----

struct Cycles {
    qint64 rssHalf = -1, rssEnd = -1;
    int listed = 0;
    double seconds = 0;
};

Cycles cycles(int total) {
    constexpr int kAtOnce = 4;
    Cycles c;
    Window win;
    if (!win.startShown())
        return c;
    frmMain& w = win.w();
    w.listEntryLimit = 4096;
    w.setReceiveLineLimit(1000);
    const auto t0 = Clock::now();
    for (int done = 0; done < total; done += kAtOnce) {
        std::vector<std::unique_ptr<QTcpSocket>> sensors;
        for (int i = 0; i < kAtOnce; ++i) {
            sensors.push_back(std::make_unique<QTcpSocket>());
            sensors.back()->connectToHost(QHostAddress(win.serverAddress()), win.port());
        }
        const bool in = waitUntil(
            [&] {
                return std::count_if(w.tcpclient.begin(), w.tcpclient.end(),
                                     [](SocketControl* s) { return s->State() != 0; }) == kAtOnce;
            },
            10000);
        for (int i = 0; i < kAtOnce; ++i)
            i % 2 ? probe::resetPeer(sensors[i].get()) : sensors[i]->abort();
        if (!in || !waitUntil([&] { return allSlotsFree(w); }, 10000))
            return c;
        if (done + kAtOnce == total / 2)
            c.rssHalf = probe::residentKiB();
    }
    c.rssEnd = probe::residentKiB();
    c.listed = w.List1->count();
    c.seconds = secondsSince(t0);
    return c;
}

} // namespace

int main(int argc, char** argv) {
    if (hasFlag(argc, argv, "--churn"))
        return runChurn(optionValue(argc, argv, "--churn").toInt(),
                        static_cast<quint16>(optionValue(argc, argv, "--port").toUInt()),
                        optionValue(argc, argv, "--seconds").toInt());
    QApplication app(argc, argv);
    raiseOpenFileLimit();
    const bool quick = hasFlag(argc, argv, "--quick");
    const int heldSeconds = quick ? 10 : 60;
    const int churnSeconds = quick ? 10 : 60;
    const int total = quick ? 40000 : 200000;

    const Held h = heldLimit(heldSeconds);
    info(QStringLiteral("limit held: %1 sensors listed, %2 refused at a limit of %3 descriptors; a sensor "
                        "served after they left: %4")
             .arg(h.listed)
             .arg(h.refused)
             .arg(kLimit)
             .arg(h.servedAfter ? QStringLiteral("yes") : QStringLiteral("no")));
    row(QStringLiteral("6 descriptor limit %1 held %2 s by %3 sensors: CPU (goal <= 5 % of a core)")
            .arg(kLimit)
            .arg(heldSeconds)
            .arg(kHeldSensors),
        fmt(h.heldShare * 100, 2) + QStringLiteral(" %"),
        fmt(h.idleShare * 100, 2) + QStringLiteral(" % (idle window)"),
        h.idleShare > 0 ? h.heldShare / h.idleShare : 0,
        h.heldShare >= 0 && h.heldShare <= 0.05 && h.servedAfter);

    const Churn c = churn(churnSeconds);
    // When the system's backlog is an eighth full the listener takes all it holds at once (a full
    // backlog loses connections), and those whose peer has gone are closed in the same pass.
    const int bound = c.baseline + kChurners + SocketControl::kWaitingBound + SocketControl::kListenBacklog;
    info(QStringLiteral("churn: %1 peers, %2 connections in %3 s; descriptors from %4 to at most %5")
             .arg(kChurners)
             .arg(c.cycles)
             .arg(churnSeconds)
             .arg(c.baseline)
             .arg(c.most));
    row(QStringLiteral("6 churn of %1 peers, %2 s: most descriptors (goal <= baseline + live + queue bound + "
                       "backlog)")
            .arg(kChurners)
            .arg(churnSeconds),
        QString::number(c.most),
        QStringLiteral("%1 (%2 + %3 + %4 + %5)")
            .arg(bound)
            .arg(c.baseline)
            .arg(kChurners)
            .arg(SocketControl::kWaitingBound)
            .arg(SocketControl::kListenBacklog),
        bound > 0 ? double(c.most) / bound : 0, c.most > 0 && c.most <= bound);
    const double worst = percentile(c.listedMs, 1.0);
    info(QStringLiteral("churn: a new sensor listed in %1 ms (median), %2 ms (95 %), %3 ms (worst) of %4")
             .arg(fmt(percentile(c.listedMs, 0.5), 1), fmt(percentile(c.listedMs, 0.95), 1), fmt(worst, 1))
             .arg(c.listedMs.size()));
    row(QStringLiteral("6 churn: a new sensor listed, worst of %1 (goal <= 100 ms)").arg(c.listedMs.size()),
        fmt(worst, 1) + QStringLiteral(" ms"), fmt(c.idleListedMs, 2) + QStringLiteral(" ms (no churn)"),
        c.idleListedMs > 0 ? worst / c.idleListedMs : 0, !c.listedMs.empty() && worst <= 100);

    const Cycles m = cycles(total);
    const double growthMiB = double(m.rssEnd - m.rssHalf) / 1024.0;
    info(QStringLiteral("connect/close cycles: %1 in %2 s, %3 entries listed at the end")
             .arg(total)
             .arg(fmt(m.seconds, 1))
             .arg(m.listed));
    row(QStringLiteral("6 connect/close cycles %1 to %2, bounds 1,000 lines and 4,096 entries: RSS growth "
                       "(goal <= 4 MiB)")
            .arg(total / 2)
            .arg(total),
        fmt(growthMiB, 2) + QStringLiteral(" MiB"),
        fmt(double(m.rssHalf) / 1024.0, 1) + QStringLiteral(" MiB (RSS at ") + QString::number(total / 2) +
            QStringLiteral(")"),
        m.rssHalf > 0 ? double(m.rssEnd) / double(m.rssHalf) : 0, m.rssHalf > 0 && growthMiB <= 4);
    return 0;
}
