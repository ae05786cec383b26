// The gateway at the descriptor limit: as many simulated sensors as the limit allows less the reserve
// (rv4836-sim processes of 249 sensors each), polled every 1000 ms for 60 s (--quick: 2,000 for 10 s).
// Gateway CPU (% of a core), polls missed, p99 query-to-reply and memory per sensor, against two peers
// in the same run with the same simulators: the floor, a bare epoll loop doing the same exchange
// (peers/epoll_floor), and an asyncio server with pymodbus' CRC (peers/asyncio_poller.py).
//
//   bench_gateway [--quick] [--sensors N] [--seconds S] [--threads N]
//
// The gateway runs in this process (the library the program is built on, with no log), so that its
// per-sensor health can be read; the peers run as processes and report their own counts at SIGTERM.
// A poll is missed when it had no reply within the wait or was not sent in its period.
#include "support.h"

#include "gateway/gateway.h"
#include "link/open_files.h"
#include "link/socket_control.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace rv;
using namespace rv::bench;

namespace {

constexpr int kPollMs = 1000;
constexpr int kPerSim = 249;         // the simulator's sensors per process (one per device address)
constexpr int kOwnDescriptors = 200; // this process's own, besides the sensors' and the reserve
constexpr int kWarmUpMs = 3000;

quint16 freePort() {
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

// CPU seconds and resident KiB of a process (0: this one).
double cpuOf(qint64 pid) {
    if (pid == 0) {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th, stime the 15th.
    const QList<QByteArray> w = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return w.size() > 13 ? double(w[11].toLongLong() + w[12].toLongLong()) / double(sysconf(_SC_CLK_TCK))
                         : -1;
}

qint64 rssOf(qint64 pid) {
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

int socketsOf(qint64 pid) {
    const QString dir = QStringLiteral("/proc/%1/fd/").arg(pid);
    int n = 0;
    char target[64];
    for (const QString& fd : QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::System)) {
        const ssize_t len = ::readlink(QFile::encodeName(dir + fd).constData(), target, sizeof target);
        n += len > 7 && std::memcmp(target, "socket:", 7) == 0 ? 1 : 0;
    }
    return n;
}

// Runs the event loop until `done` holds, looking every 100 ms (the look itself costs).
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto t0 = Clock::now();
    while (!done()) {
        if (secondsSince(t0) * 1000 >= timeoutMs)
            return false;
        waitUntil([] { return false; }, 100);
    }
    return true;
}

// The simulators: `sensors` in processes of kPerSim, each with codes of its own (readings from -48 C up,
// so that 249 fit below the highest, 200 C), ended by their PIDs.
class Simulators {
public:
    Simulators(int sensors, quint16 port, int runMs) {
        const QString exe = QStringLiteral(RV4836_SIM_EXE);
        for (int first = 0, k = 0; first < sensors; first += kPerSim, ++k) {
            auto p = std::make_unique<QProcess>();
            p->setStandardInputFile(QProcess::nullDevice());
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(QProcess::nullDevice());
            p->start(exe, {"--host", "127.0.0.1", "--port", QString::number(port), "--sensors",
                           QString::number(std::min(kPerSim, sensors - first)), "--device-code",
                           QString::number(100000 + first), "--temperature", "-48", "--reconnect", "--quiet",
                           "--run-ms", QString::number(runMs)});
            procs_.push_back(std::move(p));
        }
    }
    ~Simulators() {
        for (auto& p : procs_)
            if (p->state() != QProcess::NotRunning && p->processId() > 0)
                ::kill(pid_t(p->processId()), SIGTERM);
        for (auto& p : procs_)
            if (!p->waitForFinished(10000))
                p->kill();
    }
    // A simulator that ended before its time (a bad option, or it could not connect).
    bool anyEnded() const {
        return std::any_of(procs_.begin(), procs_.end(),
                           [](const auto& p) { return p->state() == QProcess::NotRunning; });
    }

private:
    std::vector<std::unique_ptr<QProcess>> procs_;
};

struct Result {
    QString name;
    int sensors = 0;
    double cpuShare = -1; // of one core over the window
    std::uint64_t polls = 0, missed = 0;
    double p99Ms = -1;
    double kibPerSensor = -1;
    bool ok = false;
    QString note;
};

// The samples of a histogram as the middles of their buckets, in order, read back through its
// nearest-rank quantiles (exact while it holds fewer than 1,000 samples; above, one per thousandth).
void samplesOf(const monitor::LatencyHistogram& h, std::vector<double>& out) {
    const std::uint64_t n = h.count();
    if (n == 0)
        return;
    if (n < 1000) {
        for (std::uint64_t i = 1; i <= n; ++i)
            out.push_back(double(*h.quantile(int(i * 1000 / n))));
        return;
    }
    for (int pm = 1; pm <= 1000; ++pm)
        out.insert(out.end(), n / 1000, double(*h.quantile(pm)));
}

Result runGateway(int sensors, int seconds, int threads) {
    Result r;
    r.name = QStringLiteral("gateway");
    QTemporaryDir state;
    gateway::Options o;
    o.listenAddress = QStringLiteral("127.0.0.1");
    o.listenPort = freePort();
    o.pollMs = kPollMs;
    o.summaryS = 0;
    if (threads > 0)
        o.threads = threads;
    r.name = QStringLiteral("gateway, up to %1 event loops").arg(o.threadCount());
    o.stateDir = state.path();
    const qint64 rss0 = rssOf(0);
    gateway::Gateway g(o, [](const QString&) {});
    if (g.start() != 0) {
        r.note = QStringLiteral("the gateway did not start");
        return r;
    }
    Simulators sims(sensors, g.port(), (seconds + 240) * 1000);
    auto named = [&] { return g.sensors().size(); };
    if (!waitFor([&] { return named() >= std::size_t(sensors) || sims.anyEnded(); }, 180000) ||
        sims.anyEnded()) {
        r.note = QStringLiteral("%1 of %2 sensors named; %3").arg(named()).arg(sensors).arg(g.summary());
        return r;
    }
    waitUntil([] { return false; }, kWarmUpMs);
    struct Before {
        std::uint64_t polls, noReply;
        std::vector<double> latencies;
    };
    std::map<QString, Before> before;
    for (const auto& [id, s] : g.sensors()) {
        Before& b = before[id];
        b = {s.health.polls, s.health.noReply, {}};
        samplesOf(s.health.latency, b.latencies);
    }
    const double cpu0 = cpuOf(0);
    const auto t0 = Clock::now();
    waitUntil([] { return false; }, seconds * 1000);
    const double wall = secondsSince(t0);
    r.cpuShare = (cpuOf(0) - cpu0) / wall;
    r.kibPerSensor = double(rssOf(0) - rss0) / sensors;
    const std::uint64_t expected = std::uint64_t(wall * 1000 / kPollMs);
    std::vector<double> latencies;
    for (const auto& [id, s] : g.sensors()) {
        const Before& b = before[id];
        const std::uint64_t polls = s.health.polls - b.polls;
        r.polls += polls;
        r.missed += (s.health.noReply - b.noReply) + (polls < expected ? expected - polls : 0);
        // The window's replies: the samples now less those before it (both sorted).
        std::vector<double> now;
        samplesOf(s.health.latency, now);
        std::set_difference(now.begin(), now.end(), b.latencies.begin(), b.latencies.end(),
                            std::back_inserter(latencies));
    }
    r.p99Ms = percentile(latencies, 0.99);
    r.sensors = int(g.sensors().size());
    r.ok = true;
    g.stop();
    return r;
}

// A peer as a process: "listening" on stdout, SIGUSR1 starts the window, SIGTERM ends it with its line.
Result runPeer(const QString& name, const QString& program, const QStringList& args, int sensors,
               int seconds) {
    Result r;
    r.name = name;
    const quint16 port = freePort();
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(program,
               args + QStringList{"--port", QString::number(port), "--poll-ms", QString::number(kPollMs)});
    if (!peer.waitForStarted(10000) || !waitUntil([&] { return peer.canReadLine(); }, 20000) ||
        !peer.readLine().startsWith("listening")) {
        r.note = QStringLiteral("%1 did not start").arg(program);
        peer.kill();
        peer.waitForFinished(5000);
        return r;
    }
    const qint64 pid = peer.processId();
    struct Ender { // ends the peer by its PID on every way out
        QProcess& p;
        ~Ender() {
            if (p.state() != QProcess::NotRunning && p.processId() > 0)
                ::kill(pid_t(p.processId()), SIGTERM);
            if (!p.waitForFinished(10000))
                p.kill();
            p.waitForFinished(5000);
        }
    } ender{peer};
    const qint64 rss0 = rssOf(pid);
    {
        Simulators sims(sensors, port, (seconds + 240) * 1000);
        if (!waitFor([&] { return socketsOf(pid) >= sensors + 1 || sims.anyEnded(); }, 180000) ||
            sims.anyEnded()) {
            r.note = QStringLiteral("%1 of %2 sensors connected").arg(socketsOf(pid) - 1).arg(sensors);
            return r;
        }
        waitUntil([] { return false; }, kWarmUpMs);
        ::kill(pid_t(pid), SIGUSR1);
        const double cpu0 = cpuOf(pid);
        const auto t0 = Clock::now();
        waitUntil([] { return false; }, seconds * 1000);
        const double wall = secondsSince(t0);
        r.cpuShare = (cpuOf(pid) - cpu0) / wall;
        r.kibPerSensor = double(rssOf(pid) - rss0) / sensors;
        ::kill(pid_t(pid), SIGTERM);
        if (!waitUntil([&] { return peer.canReadLine(); }, 60000)) {
            r.note = QStringLiteral("%1 gave no counts").arg(name);
            return r;
        }
    }
    // "sensors N polls N replies N missed N p50_us N p99_us N"
    const QList<QByteArray> w = peer.readLine().trimmed().split(' ');
    std::map<QByteArray, qint64> v;
    for (int i = 0; i + 1 < w.size(); i += 2)
        v[w[i]] = w[i + 1].toLongLong();
    r.sensors = int(v["sensors"]);
    r.polls = std::uint64_t(v["polls"]);
    r.missed = std::uint64_t(v["missed"]);
    r.p99Ms = double(v["p99_us"]) / 1000.0;
    r.ok = true;
    return r;
}

QString describe(const Result& r) {
    if (!r.ok)
        return QStringLiteral("%1: failed (%2)").arg(r.name, r.note);
    return QStringLiteral(
               "%1: %2 sensors, CPU %3 % of a core, %4 polls, %5 missed, p99 %6 ms, %7 KiB per sensor")
        .arg(r.name)
        .arg(r.sensors)
        .arg(fmt(r.cpuShare * 100))
        .arg(r.polls)
        .arg(r.missed)
        .arg(fmt(r.p99Ms, 2))
        .arg(fmt(r.kibPerSensor, 2));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const bool quick = hasFlag(argc, argv, "--quick");
    const std::uint64_t limit = raiseOpenFileLimit();
    const int allowed = int(limit) - SocketControl::kDescriptorReserve - kOwnDescriptors;
    const int sensors =
        optionValue(argc, argv, "--sensors", QString::number(quick ? std::min(2000, allowed) : allowed))
            .toInt();
    const int seconds = optionValue(argc, argv, "--seconds", QString::number(quick ? 10 : 60)).toInt();
    const QString peers = QCoreApplication::applicationDirPath() + QStringLiteral("/peers/");
    info(QStringLiteral("gateway bench: descriptor limit %1, %2 sensors in %3 simulators, poll every %4 ms, "
                        "%5 s measured after %6 s")
             .arg(limit)
             .arg(sensors)
             .arg((sensors + kPerSim - 1) / kPerSim)
             .arg(kPollMs)
             .arg(seconds)
             .arg(kWarmUpMs / 1000));

    const Result floor =
        runPeer(QStringLiteral("epoll floor"), peers + QStringLiteral("epoll_floor"), {}, sensors, seconds);
    const Result gw = runGateway(sensors, seconds, optionValue(argc, argv, "--threads", "0").toInt());
    const Result py = runPeer(QStringLiteral("asyncio + pymodbus"), QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral(RV4836_PEERS_DIR "/asyncio_poller.py")}, sensors, seconds);
    for (const Result* r : {&floor, &gw, &py})
        info(describe(*r));
    if (!gw.ok || !floor.ok)
        return 1;

    const QString ref = QStringLiteral("floor %1, asyncio %2");
    const QString n = QString::number(sensors);
    const double cpuRatio = floor.cpuShare > 0 ? gw.cpuShare / floor.cpuShare : 0;
    row(QStringLiteral("15 gateway, %1 sensors every 1000 ms: CPU (goal <= 2x the epoll floor)").arg(n),
        fmt(gw.cpuShare * 100) + QStringLiteral(" % of a core"),
        ref.arg(fmt(floor.cpuShare * 100) + QStringLiteral(" %"),
                py.ok ? fmt(py.cpuShare * 100) + QStringLiteral(" %") : QStringLiteral("failed")),
        cpuRatio, cpuRatio <= 2.0);
    row(QStringLiteral("15 gateway, %1 sensors: polls missed (goal 0)").arg(n),
        QStringLiteral("%1 of %2").arg(gw.missed).arg(gw.polls),
        ref.arg(floor.missed).arg(py.ok ? QString::number(py.missed) : QStringLiteral("failed")),
        floor.missed ? double(gw.missed) / double(floor.missed) : 0, gw.missed == 0);
    row(QStringLiteral("15 gateway, %1 sensors: query-to-reply p99 (goal <= 5 ms)").arg(n),
        fmt(gw.p99Ms, 0) + QStringLiteral(" ms (1 ms buckets)"),
        ref.arg(fmt(floor.p99Ms, 2) + QStringLiteral(" ms"),
                py.ok ? fmt(py.p99Ms, 2) + QStringLiteral(" ms") : QStringLiteral("failed")),
        floor.p99Ms > 0 ? gw.p99Ms / floor.p99Ms : 0, gw.p99Ms <= 5.0);
    row(QStringLiteral("15 gateway, %1 sensors: memory per sensor (goal <= 8 KiB)").arg(n),
        fmt(gw.kibPerSensor, 2) + QStringLiteral(" KiB"),
        ref.arg(fmt(floor.kibPerSensor, 2) + QStringLiteral(" KiB"),
                py.ok ? fmt(py.kibPerSensor, 2) + QStringLiteral(" KiB") : QStringLiteral("failed")),
        floor.kibPerSensor > 0 ? gw.kibPerSensor / floor.kibPerSensor : 0, gw.kibPerSensor <= 8.0);
    return 0;
}
