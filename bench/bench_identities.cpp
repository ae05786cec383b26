// The gateway program under identity churn and shared-code churn, with 20 well-behaved simulated
// sensors (one rv4836-sim) polled every 200 ms beside the churning peers (tests/support/churn_peers.h,
// in this process):
//  1. 200 peers at once dialling with a new device code on every connection for 90 s (--quick: 20 s),
//     publishing to a mosquitto this bench starts on loopback: the gateway's RSS before and after, the
//     identities it keeps (its last summary), the readings dropped from its MQTT queue (its health
//     message at the stop) and the sensors' readings that reached the broker against those polled.
//  2. 100 pairs of peers at once, each pair claiming a new code, for 60 s (--quick: 15 s): the
//     well-behaved sensors' poll p99 (the worst of their health lines at the stop, 1 ms buckets)
//     against the same sensors for 10 s without churn; the shared codes kept, the file's rewrites.
//
//   bench_identities [--quick] [--gateway PATH] [--sim PATH] [--threads N] [--churn-seconds S]
//                    [--pairs-seconds S]
//
// A run of 0 seconds is left out. --gateway measures another build of the program (the figures before a
// change, in the same run conditions).
#include "support.h"

#include "../tests/gateway/mqtt_support.h"
#include "link/open_files.h"
#include "support/churn_peers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

using namespace rv;
using namespace rv::bench;

namespace {

constexpr int kSensors = 20;
constexpr int kSensorCode = 500000;
constexpr int kPollMs = 200;

QString gatewayExe, simExe;
QStringList gatewayExtra; // --threads N, given to the gateway

// The gateway as a process, its log gathered.
struct Gateway {
    QProcess p;
    QByteArray err;
    quint16 port = 0;

    bool start(const QStringList& extra) {
        port = rv::gateway::test::freePort();
        p.setProgram(gatewayExe);
        p.setArguments(QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms",
                                   QString::number(kPollMs)} +
                       gatewayExtra + extra);
        QObject::connect(&p, &QProcess::readyReadStandardError, [this] { err += p.readAllStandardError(); });
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start();
        return waitUntil([&] { return err.contains("listening on") || p.state() == QProcess::NotRunning; },
                         30000) &&
               p.state() == QProcess::Running;
    }
    qint64 rssKib() const {
        QFile f(QStringLiteral("/proc/%1/status").arg(p.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }
    // Its CPU time so far, ms.
    qint64 cpuMs() const {
        QFile f(QStringLiteral("/proc/%1/stat").arg(p.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = f.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        const long tick = ::sysconf(_SC_CLK_TCK);
        return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000 / tick;
    }
    // SIGTERM; the milliseconds it took to end (-1: killed after 30 s).
    qint64 stop() {
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        err += p.readAllStandardError();
        return t.elapsed();
    }
    QString log() const { return QString::fromUtf8(err); }
};

struct Sim {
    QProcess p;
    void start(quint16 port) {
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(simExe, {"--port", QString::number(port), "--sensors", QString::number(kSensors), "--address",
                         "1", "--device-code", QString::number(kSensorCode), "--quiet"});
    }
    ~Sim() {
        if (p.state() != QProcess::NotRunning) {
            ::kill(pid_t(p.processId()), SIGTERM);
            if (!p.waitForFinished(10000))
                p.kill();
            p.waitForFinished(5000);
        }
    }
};

// The well-behaved sensors' health lines at the stop: identity to the line.
std::map<QString, QString> sensorHealth(const QString& log) {
    static const QRegularExpression line(
        QStringLiteral("^sensor (\\d+) \\([0-9.]+:\\d+, address \\d+\\): (.*)$"),
        QRegularExpression::MultilineOption);
    std::map<QString, QString> out;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        const int code = m.captured(1).toInt();
        if (code >= kSensorCode && code < kSensorCode + kSensors)
            out[m.captured(1)] = m.captured(2);
    }
    return out;
}

qint64 number(const QString& text, const QString& pattern) {
    const auto m = QRegularExpression(pattern).match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The last summary's identities: online + offline.
qint64 identitiesKept(const QString& log) {
    static const QRegularExpression summary(QStringLiteral("summary: (\\d+) sensors online, (\\d+) offline"));
    qint64 kept = -1;
    for (auto it = summary.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        kept = m.captured(1).toLongLong() + m.captured(2).toLongLong();
    }
    return kept;
}

struct Polls {
    qint64 polls = 0, noReply = 0, readings = 0, worstP99 = -1;
    int sensors = 0;
};
Polls polls(const QString& log) {
    Polls out;
    for (const auto& [identity, h] : sensorHealth(log)) {
        ++out.sensors;
        out.polls += number(h, QStringLiteral("polls (\\d+)"));
        out.noReply += number(h, QStringLiteral("no reply (\\d+)"));
        out.readings += number(h, QStringLiteral("readings (\\d+)"));
        out.worstP99 = std::max(out.worstP99, number(h, QStringLiteral("p99 (\\d+) ms")));
    }
    return out;
}

void identityChurn(int seconds) {
    if (seconds <= 0)
        return;
    const QString what =
        QStringLiteral("identity churn, 200 peers at once with a new code each, %1 s").arg(seconds);
    QTemporaryDir dir;
    rv::gateway::test::Broker broker(dir.path(), "allow_anonymous true\nmax_queued_messages 0\n");
    if (!broker.start())
        return unmeasured(what, QStringLiteral("mosquitto did not start"));
    rv::gateway::test::Subscriber live(broker.port(), {"rv4836/#"});
    waitUntil([&] { return live.subscribed(); }, 30000);
    Gateway gw;
    if (!gw.start({"--state-dir", dir.filePath("state"), "--mqtt",
                   QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), "--mqtt-client-id", "bench"}))
        return unmeasured(what, QStringLiteral("the gateway did not start: ") + gw.log().right(300));
    Sim sim;
    sim.start(gw.port);
    waitUntil([&] { return gw.log().count(QStringLiteral(": identity ")) >= kSensors; }, 30000);
    const qint64 rssBefore = gw.rssKib(), cpuBefore = gw.cpuMs();
    test::ChurningPeers churn(gw.port, 200, test::ChurningPeers::Codes::NewEach, 1000000);
    QElapsedTimer t;
    t.start();
    waitUntil([&] { return false; }, seconds * 1000);
    const qint64 rssAfter = gw.rssKib(), cpu = gw.cpuMs() - cpuBefore, churnMs = t.elapsed();
    const qint64 kept = identitiesKept(gw.log());
    churn.stop();
    const int dialled = churn.dialled(), named = churn.named();
    const qint64 stopMs = gw.stop();
    const QString log = gw.log();
    const Polls p = polls(log);
    // The gateway's health at the stop: what its queue dropped.
    qint64 dropped = -1, identitiesAtStop = identitiesKept(log);
    waitUntil(
        [&] { return live.last(QStringLiteral("rv4836/gateway/bench/status")) == QByteArray("offline"); },
        30000);
    if (const auto h = live.last(QStringLiteral("rv4836/gateway/bench/health")))
        dropped = QJsonDocument::fromJson(*h).object().value("dropped_readings").toInteger(-1);
    int delivered = 0;
    for (const auto& g : live.messages())
        if (g.topic.startsWith(QLatin1String("rv4836/sensor/50")) &&
            g.topic.endsWith(QLatin1String("/state")))
            ++delivered;
    info(QStringLiteral(
             "%1: %2 connections dialled, %3 named; the gateway used %4 % of a core and stopped in %5 "
             "ms; the sensors: %6 polls, %7 no reply, worst p99 %8 ms, %9 readings, %10 state messages "
             "delivered")
             .arg(what)
             .arg(dialled)
             .arg(named)
             .arg(fmt(100.0 * double(cpu) / double(std::max<qint64>(churnMs, 1))))
             .arg(stopMs)
             .arg(p.polls)
             .arg(p.noReply)
             .arg(p.worstP99)
             .arg(p.readings)
             .arg(delivered));
    figure(what + QStringLiteral(": gateway RSS at the end"),
           QStringLiteral("%1 MB").arg(fmt(rssAfter / 1024.0)),
           QStringLiteral("%1 MB before the churn").arg(fmt(rssBefore / 1024.0)),
           rssBefore > 0 ? double(rssAfter) / double(rssBefore) : 0);
    figure(what + QStringLiteral(": identities kept (last summary)"), QString::number(kept),
           QStringLiteral("%1 named connections; %2 at the stop").arg(named).arg(identitiesAtStop),
           named > 0 ? double(kept) / named : 0);
    row(what + QStringLiteral(": readings dropped from MQTT (goal 0)"), QString::number(dropped),
        QStringLiteral("%1 readings of the sensors, %2 delivered").arg(p.readings).arg(delivered), 0,
        dropped == 0);
}

// Counts the renames onto "shared-codes" (each save is one).
int watchSaves(const QString& dir) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0)
        ::inotify_add_watch(fd, dir.toLocal8Bit().constData(), IN_MOVED_TO);
    return fd;
}
int savesSoFar(int fd, int& count) {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return count;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0 && std::strcmp(e->name, "shared-codes") == 0)
                ++count;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
}

Polls runSensors(int seconds, bool pairs, int* codesFound, int* saves, qint64* codesKept) {
    QTemporaryDir dir;
    const QString state = dir.filePath("state");
    QDir().mkpath(state);
    const int fd = watchSaves(state);
    Gateway gw;
    if (!gw.start({"--state-dir", state}))
        return {};
    Sim sim;
    sim.start(gw.port);
    waitUntil([&] { return gw.log().count(QStringLiteral(": identity ")) >= kSensors; }, 30000);
    int count = 0;
    std::unique_ptr<test::ChurningPeers> churn;
    if (pairs)
        // Each pair answers for about two seconds, so that the gateway keeps its code (three periods).
        churn = std::make_unique<test::ChurningPeers>(gw.port, 200, test::ChurningPeers::Codes::PairsShare,
                                                      2000000, 0, 7, 10);
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, [&] { savesSoFar(fd, count); });
    drain.start(100);
    waitUntil([&] { return false; }, seconds * 1000);
    if (churn)
        churn->stop();
    gw.stop();
    savesSoFar(fd, count);
    ::close(fd);
    const QString log = gw.log();
    // The pairs both named: the codes found shared (the log holds such lines back).
    if (codesFound)
        *codesFound = churn ? int(churn->namedCodes().size()) : 0;
    if (saves)
        *saves = count;
    if (codesKept) {
        QFile f(state + "/shared-codes");
        *codesKept = 0;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty() && !line.startsWith('#'))
                    ++*codesKept;
    }
    if (churn)
        info(QStringLiteral("shared-code churn: %1 connections dialled, %2 named")
                 .arg(churn->dialled())
                 .arg(churn->named()));
    return polls(log);
}

void sharedCodeChurn(int seconds) {
    if (seconds <= 0)
        return;
    const QString what =
        QStringLiteral("shared-code churn, 100 pairs at once with a new code each, %1 s").arg(seconds);
    const Polls calm = runSensors(10, false, nullptr, nullptr, nullptr);
    int found = 0, saves = 0;
    qint64 kept = 0;
    const Polls churned = runSensors(seconds, true, &found, &saves, &kept);
    if (calm.sensors == 0 || churned.sensors == 0)
        return unmeasured(what, QStringLiteral("the gateway did not start or named no sensor"));
    info(QStringLiteral("%1: the sensors %2 polls, %3 no reply; without churn %4 polls, %5 no reply")
             .arg(what)
             .arg(churned.polls)
             .arg(churned.noReply)
             .arg(calm.polls)
             .arg(calm.noReply));
    row(what + QStringLiteral(": the sensors' worst poll p99 (goal <= 2x without churn)"),
        QStringLiteral("%1 ms").arg(churned.worstP99),
        QStringLiteral("%1 ms without churn").arg(calm.worstP99),
        calm.worstP99 > 0 ? double(churned.worstP99) / double(calm.worstP99) : 0,
        churned.worstP99 <= 2 * std::max<qint64>(calm.worstP99, 1));
    figure(what + QStringLiteral(": shared codes kept in the file"), QString::number(kept),
           QStringLiteral("%1 found shared, the file written %2 times").arg(found).arg(saves),
           found > 0 ? double(kept) / found : 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    raiseOpenFileLimit();
    const bool quick = hasFlag(argc, argv, "--quick");
    gatewayExe = optionValue(argc, argv, "--gateway", QStringLiteral(RV4836_GATEWAY_EXE));
    simExe = optionValue(argc, argv, "--sim", QStringLiteral(RV4836_SIM_EXE));
    if (const QString threads = optionValue(argc, argv, "--threads"); !threads.isEmpty())
        gatewayExtra << QStringLiteral("--threads") << threads;
    info(QStringLiteral("identity bench: %1, %2 sensors polled every %3 ms")
             .arg(gatewayExe)
             .arg(kSensors)
             .arg(kPollMs));
    identityChurn(optionValue(argc, argv, "--churn-seconds", quick ? "20" : "90").toInt());
    sharedCodeChurn(optionValue(argc, argv, "--pairs-seconds", quick ? "15" : "60").toInt());
    return 0;
}
