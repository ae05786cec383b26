// The gateway program's stop under bench_gateway's load (as many simulated sensors as the descriptor
// limit allows less the reserve, at most 20,000, 249 to a simulator, polled every 1000 ms; --quick:
// 2,000), publishing to a mosquitto this bench starts on loopback: SIGTERM to the exit with the broker
// answering and with it stopped (SIGSTOP, its connection open), the time spent before the broker's
// wait, and how many sensors' offline reached a subscriber.
//
//   bench_stop [--quick] [--sensors N] [--gateway PATH] [--sim PATH]
//
// --gateway measures another build of the program (the figures before a change, in the same run
// conditions).
#include "support.h"

#include "../tests/gateway/mqtt_support.h"
#include "link/open_files.h"
#include "link/socket_control.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <csignal>

using namespace rv;
using namespace rv::bench;

namespace {

// The bench's numbers for each run: the poll period handed to the gateway, the most sensors one
// simulator process carries, the first device code, and the descriptors held back in main() for
// this process's own use.
constexpr int kPollMs = 1000;
constexpr int kPerSim = 249;
constexpr int kCode = 100000;
constexpr int kOwnDescriptors = 200;

QString gatewayExe, simExe;

// The gateway as a process: when (ms after `t0`) the first line starting with each of `marks` came.
struct Gateway {
    QProcess p;
    QByteArray pending;
    QElapsedTimer t0;
    // A value of -1 means that the line has not come. A time is taken when this bench reads the
    // line, so it includes any delay in reading.
    std::map<QByteArray, qint64> marks{{"SIGTERM: stopping", -1},
                                       {"summary: ", -1},
                                       {"mqtt: everything delivered", -1},
                                       {"mqtt: stopped with", -1},
                                       {"stopped", -1}};
    bool listening = false, stopping = false;
    QByteArray finishLine; // the bridge's last word

    bool start(quint16 port, quint16 brokerPort, const QString& state, int sensors) {
        p.setProgram(gatewayExe);
        // The queue and identity limits grow with the load, so that neither is what the bench
        // measures: 500 sensors get a queue of 10000 and 1500 identities, 2000 sensors get 20000
        // and 3000.
        p.setArguments({"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms",
                        QString::number(kPollMs), "--summary-s", "0", "--state-dir", state, "--mqtt",
                        QStringLiteral("mqtt://127.0.0.1:%1").arg(brokerPort), "--mqtt-client-id",
                        "bench-stop", "--mqtt-queue", QString::number(std::max(10000, 10 * sensors)),
                        "--max-identities", QString::number(sensors + 1000)});
        p.setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(&p, &QProcess::readyReadStandardError, [this] { read(); });
        p.start();
        // The wait also ends when the process dies, so a gateway that fails at startup does not
        // cost the full 30 s. The return below tells the two apart, and a timeout counts as a
        // failure too.
        waitUntil([&] { return listening || p.state() == QProcess::NotRunning; }, 30000);
        return listening && p.state() == QProcess::Running;
    }
    void read() {
        pending += p.readAllStandardError();
        // One pass over what came (at the stop, a health line per sensor: megabytes).
        qsizetype from = 0, nl;
        while ((nl = pending.indexOf('\n', from)) >= 0) {
            // The view points into `pending`, which must not change until the loop is done. That
            // is why finishLine takes a copy.
            const QByteArrayView line(pending.constData() + from, nl - from);
            from = nl + 1;
            listening = listening || line.startsWith("listening on");
            if (!stopping)
                continue;
            for (auto& [mark, ms] : marks)
                if (ms < 0 && line.startsWith(mark)) {
                    ms = t0.elapsed();
                    if (mark.startsWith("mqtt: "))
                        finishLine = line.toByteArray();
                }
        }
        // The lines read are removed in one go, since removing each by itself would move the
        // remaining megabytes every time. An unfinished last line stays for the next call.
        pending.remove(0, from);
    }
    // SIGTERM; the milliseconds to the exit (-1: killed after 30 s).
    qint64 stop() {
        // Set before the signal goes out, so that a line printed right after SIGTERM is already
        // compared with the marks.
        stopping = true;
        pending.clear();
        t0.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        // Taken before the last read(), so that parsing what is left of the output does not count
        // as time to the exit.
        const qint64 ms = t0.elapsed();
        read();
        return ms;
    }
};

// The sensors of one run, split over processes of at most kPerSim; they live as long as this
// object. With 600 sensors there are three, of 249, 249 and 102, with device codes from 100000,
// 100249 and 100498.
class Simulators {
public:
    Simulators(int sensors, quint16 port) {
        for (int first = 0; first < sensors; first += kPerSim) {
            auto p = std::make_unique<QProcess>();
            p->setProgram(simExe);
            p->setArguments({"--port", QString::number(port), "--sensors",
                             QString::number(std::min(kPerSim, sensors - first)), "--device-code",
                             QString::number(kCode + first), "--temperature", "-48", "--reconnect",
                             "--quiet"});
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(QProcess::nullDevice());
            p->start();
            sims_.push_back(std::move(p));
        }
    }
    // All are signalled first and waited for afterwards, so they shut down side by side; waiting
    // after each signal would add up the exit times of up to 81 processes at 20,000 sensors. One
    // that outlasts 10 s is killed.
    ~Simulators() {
        for (auto& p : sims_)
            if (p->state() != QProcess::NotRunning)
                ::kill(pid_t(p->processId()), SIGTERM);
        for (auto& p : sims_)
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(5000);
            }
    }

private:
    std::vector<std::unique_ptr<QProcess>> sims_;
};

// How many of the sensors' availability topics last said `payload`.
int lastSaid(const gateway::test::Subscriber& s, const QByteArray& payload) {
    std::map<QString, QByteArray> last;
    for (const gateway::test::Got& g : s.messages())
        if (g.topic.endsWith(QLatin1String("/availability")))
            last[g.topic] = g.payload;
    return int(std::count_if(last.begin(), last.end(), [&](const auto& l) { return l.second == payload; }));
}

// `ok` means only that the gateway exited by itself in time. When it is false, `note` gives the
// reason, or is empty if the gateway had to be killed. Times of -1 were not measured.
struct Run {
    bool ok = false;
    QString note;
    int online = 0;
    qint64 exitMs = -1, beforeBrokerMs = -1, lastLineMs = -1;
    int offline = 0;
    QString status;
    QString finish;
};

// One full measurement with its own broker, state directory, gateway and simulators. The locals
// are destroyed in reverse order: the simulators end first, the broker and its directory last.
Run run(int sensors, bool answering) {
    Run r;
    QTemporaryDir dir;
    // The broker's queue limits are set far above one message per sensor, so that a burst of
    // offline messages to the subscriber does not run into them.
    gateway::test::Broker broker(dir.path(), "allow_anonymous true\npersistence false\n"
                                             "max_queued_messages 2000000\nmax_queued_bytes 0\n");
    if (!broker.start()) {
        r.note = QStringLiteral("mosquitto did not start");
        return r;
    }
    const QString status = QStringLiteral("rv4836/gateway/bench-stop/status");
    // Subscribed before the gateway starts, so that no availability message can go by unseen.
    gateway::test::Subscriber live(broker.port(), {"rv4836/sensor/+/availability", status});
    if (!waitUntil([&] { return live.subscribed(); }, 10000)) {
        r.note = QStringLiteral("the subscriber did not subscribe");
        return r;
    }
    const quint16 port = gateway::test::freePort();
    Gateway g;
    if (!g.start(port, broker.port(), dir.filePath(QStringLiteral("state")), sensors)) {
        r.note = QStringLiteral("the gateway did not start");
        return r;
    }
    Simulators sims(sensors, port);
    QElapsedTimer naming;
    naming.start();
    // Every sensor online at the subscriber; at least 60 s more after the last one came.
    int seen = 0;
    qint64 lastGain = 0;
    waitUntil(
        [&] {
            // Counting walks through every message received so far, so it pauses for 500 ms after
            // each gain. The wait ends when all are online, after 60 s without a gain, or after
            // 600 s; the run then goes on with the sensors it has.
            if (naming.elapsed() - lastGain < 500)
                return false;
            const int now = lastSaid(live, "online");
            if (now > seen)
                seen = now, lastGain = naming.elapsed();
            return seen >= sensors || naming.elapsed() - lastGain > 60000;
        },
        600000);
    r.online = seen;
    waitUntil([] { return false; }, 3000); // the load settles: every sensor polled
    if (!answering)
        broker.signal(SIGSTOP);
    r.exitMs = g.stop();
    // The broker must run again before the count below, or it could not pass on what had reached
    // its socket while it was stopped.
    if (!answering)
        broker.signal(SIGCONT);
    r.beforeBrokerMs = g.marks["summary: "];
    r.lastLineMs = g.marks["stopped"];
    r.finish = QString::fromUtf8(g.finishLine);
    // What reached the subscriber, once the broker has gone through what it got.
    int offline = -1;
    waitUntil(
        [&] {
            const int now = lastSaid(live, "offline");
            if (now == offline && live.last(status) == std::optional<QByteArray>("offline"))
                return true;
            offline = now;
            waitUntil([] { return false; }, 1000);
            return false;
        },
        30000);
    r.offline = offline;
    r.status = QString::fromUtf8(live.last(status).value_or("nothing"));
    r.ok = r.exitMs >= 0;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gatewayExe = optionValue(argc, argv, "--gateway", QStringLiteral(RV4836_GATEWAY_EXE));
    simExe = optionValue(argc, argv, "--sim", QStringLiteral(RV4836_SIM_EXE));
    const bool quick = hasFlag(argc, argv, "--quick");
    const std::uint64_t limit = raiseOpenFileLimit();
    // The smaller of 20,000 and what the descriptor limit leaves after both reserves. It shapes
    // only the default; a number given with --sensors is used as it is.
    const int allowed = std::min(20000, int(limit) - SocketControl::kDescriptorReserve - kOwnDescriptors);
    const int sensors =
        optionValue(argc, argv, "--sensors", QString::number(quick ? std::min(2000, allowed) : allowed))
            .toInt();
    // The number of simulators is rounded up, to match the loop that starts them: 2000 sensors
    // give 2248 / 249 = 9.
    info(QStringLiteral("stop bench: %1 (%2 sensors in %3 simulators, poll every %4 ms)")
             .arg(gatewayExe)
             .arg(sensors)
             .arg((sensors + kPerSim - 1) / kPerSim)
             .arg(kPollMs));
    const QString n = QString::number(sensors);
    // Each broker state gets a fresh run, so a failure in the first does not keep the second from
    // being measured.
    for (const bool answering : {true, false}) {
        const QString broker =
            answering ? QStringLiteral("broker answering") : QStringLiteral("broker stopped");
        const Run r = run(sensors, answering);
        const QString goal =
            QStringLiteral("gateway stop, %1 sensors, %2: SIGTERM to exit (goal <= 2000 ms)").arg(n, broker);
        if (!r.ok) {
            unmeasured(goal, r.note.isEmpty() ? QStringLiteral("the gateway did not end") : r.note);
            continue;
        }
        info(QStringLiteral("%1: %2 of %3 online; SIGTERM to the summary (the rest of the stop before the "
                            "broker's wait) %4 ms, to its last line %5 ms, to the exit %6 ms; %7; afterwards "
                            "%8 sensors' offline at the subscriber, the gateway's status %9")
                 .arg(broker)
                 .arg(r.online)
                 .arg(sensors)
                 .arg(r.beforeBrokerMs)
                 .arg(r.lastLineMs)
                 .arg(r.exitMs)
                 .arg(r.finish)
                 .arg(r.offline)
                 .arg(r.status));
        // The ratio is the share of the 2000 ms goal that was used: an exit after 1500 ms gives
        // 0.75.
        row(goal, QStringLiteral("%1 ms").arg(r.exitMs),
            QStringLiteral("%1 ms before the broker's wait").arg(r.beforeBrokerMs), double(r.exitMs) / 2000.0,
            r.exitMs <= 2000);
        // Delivery has a goal only with the broker answering. It is held against the sensors that
        // came online, not the number asked for, and a run with none online fails instead of
        // passing as 0 of 0.
        if (answering)
            row(QStringLiteral("gateway stop, %1 sensors, broker answering: every online sensor's offline "
                               "delivered (goal all)")
                    .arg(n),
                QStringLiteral("%1 of %2").arg(r.offline).arg(r.online), QStringLiteral("-"),
                r.online ? double(r.offline) / r.online : 0, r.offline >= r.online && r.online > 0);
    }
    return 0;
}
