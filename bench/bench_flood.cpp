// The gateway under an upload flood: 20 simulated sensors polled every 200 ms, then hostile peers that
// answer the address and code reads and write valid uploads as fast as they can
// (tests/gateway/upload_flood.h), for 15 s (--quick: 5), with the record and a mosquitto this bench
// starts (--no-mqtt: the record only).
// Prints the gateway's memory before and after, the well-behaved sensors' rows lost (sent by the
// simulator and not in the record after the stop, the one in flight at the stop aside), the p99 of the
// gaps between their rows, the gateway's own latency p99 from its health lines, and the time from
// SIGTERM to its exit.
//
//   bench_flood [--quick] [--gateway EXE] [--sim EXE] [--seconds 15] [--floods 1] [--sensors 20]
//               [--no-mqtt] [--memory-limit-mib 4096]
//
// --gateway runs another build (to measure one from before a change); the gateway's address space is
// limited (a flood once took gigabytes), and one that does not stop within 30 s of SIGTERM is killed.
#include "gateway/gateway_support.h"
#include "gateway/upload_flood.h"
#include "monitor/csv.h"
#include "support.h"
#include "support/silent_peers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace rv::gateway::test;
using rv::bench::fmt;
using rv::test::residentMiB;

namespace {

// Both the period the gateway is told to poll at and the reference the row gaps are compared with.
constexpr int kPollMs = 200;
constexpr int kStopWaitMs = 30000;

// Runs the event loop until `done` or `ms` passed.
bool waitFor(const std::function<bool()>& done, int ms) {
    // `done` is asked before each pass and once more at the end, so a condition met during the
    // last pass still counts. It may run many times and must tolerate that. With a `done` that
    // stays false this is a plain pause that keeps events running.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Takes the argument after the first `name`; a name that comes last, with no value after it, gives
// the fallback.
QString argValue(const QStringList& args, const QString& name, const QString& fallback) {
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// Takes its own copy because it sorts. The index is n x q rounded down and capped at the last
// element: 200 values at 0.99 give index 198. No values give -1, which the goals below treat as a
// failure.
qint64 quantile(std::vector<qint64> v, double q) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(double(v.size()) * q))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString gatewayExe = argValue(args, "--gateway", QStringLiteral(RV4836_GATEWAY_EXE));
    const QString simExe = argValue(args, "--sim", QStringLiteral(RV4836_SIM_EXE));
    // An explicit --seconds wins over --quick, which only changes the default.
    const int seconds = argValue(args, "--seconds", args.contains("--quick") ? "5" : "15").toInt();
    const int floods = argValue(args, "--floods", "1").toInt();
    const int sensors = argValue(args, "--sensors", "20").toInt();
    const bool mqtt = !args.contains("--no-mqtt");
    const rlim_t limitMiB = argValue(args, "--memory-limit-mib", "4096").toULongLong();

    QTemporaryDir dir;
    std::unique_ptr<Program> broker;
    quint16 brokerPort = 0;
    if (mqtt) {
        brokerPort = freePort();
        // Started as root, mosquitto switches to the account named by `user`; naming the current
        // one keeps it under the account that owns the temporary directory.
        const passwd* pw = ::getpwuid(::getuid());
        writeFile(dir.filePath("mosquitto.conf"),
                  QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nuser %2\n")
                      .arg(brokerPort)
                      .arg(QString::fromLocal8Bit(pw ? pw->pw_name : "root"))
                      .toUtf8());
        broker = std::make_unique<Program>(QStringLiteral(RV4836_MOSQUITTO_EXE),
                                           QStringList{"-c", dir.filePath("mosquitto.conf")});
        QTcpSocket probe;
        if (!waitFor(
                [&] {
                    // Drops the previous attempt first, as a socket still connecting would not
                    // take a new connectToHost.
                    probe.abort();
                    probe.connectToHost(QHostAddress::LocalHost, brokerPort);
                    return probe.waitForConnected(100);
                },
                10000)) {
            std::fprintf(stderr, "mosquitto did not start\n");
            return 1;
        }
    }

    const quint16 port = freePort();
    const QString record = dir.filePath("record.csv");
    QStringList gatewayArgs{"--listen",    QStringLiteral("127.0.0.1:%1").arg(port),
                            "--poll-ms",   QString::number(kPollMs),
                            "--state-dir", dir.filePath("state"),
                            "--record",    record};
    if (mqtt)
        gatewayArgs << "--mqtt" << QStringLiteral("mqtt://127.0.0.1:%1").arg(brokerPort);
    Program gateway(gatewayExe, gatewayArgs, {}, [limitMiB] {
        // MiB to bytes: 4096 << 20 is 4 GiB. Soft and hard limit are equal, so an unprivileged
        // gateway cannot raise its own.
        const rlimit limit{limitMiB << 20, limitMiB << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    // The wait ends on either outcome, so an early exit is reported at once instead of after 10 s;
    // the second test tells the two apart.
    if (!waitFor([&] { return gateway.err().contains("listening on") || gateway.finished(); }, 10000) ||
        gateway.finished()) {
        std::fprintf(stderr, "the gateway did not start: %s\n", qPrintable(gateway.err()));
        return 1;
    }
    const qint64 pid = gateway.process().processId();
    Program sim(simExe, {"--port", QString::number(port), "--sensors", QString::number(sensors),
                         "--device-code", "500000", "--run-ms", QString::number((seconds + 60) * 1000)});
    // Waits for the sensors to be identified so that the memory figure taken next already includes
    // them and the growth after it belongs to the flood. Running out of time here does not stop
    // the bench.
    waitFor([&] { return gateway.err().count(QStringLiteral(": identity ")) >= sensors; }, 30000);
    const qint64 before = residentMiB(pid);

    std::vector<std::unique_ptr<UploadFlood>> flooders;
    // Flooders take addresses 200 to 248 (the 50th is 200 again), which is how their rows are told
    // from the sensors' in the record. Their device codes, from 777000 up, stay distinct.
    for (int i = 0; i < floods; ++i)
        flooders.push_back(std::make_unique<UploadFlood>(port, std::uint8_t(200 + i % 49),
                                                         std::uint32_t(777000 + i), (seconds + 60) * 1000));
    // Wall clock, because these bounds are compared with the record's timestamps; the length of
    // the flood itself is held by a monotonic timer.
    const qint64 floodStartMs = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer held;
    held.start();
    qint64 peak = before;
    bool crashed = false;
    while (held.elapsed() < seconds * 1000) {
        // A 250 ms pause with events running; the peak is therefore the highest of these samples,
        // not of every moment between them.
        waitFor([] { return false; }, 250);
        if (gateway.finished()) {
            crashed = true;
            break;
        }
        peak = std::max(peak, residentMiB(pid));
    }
    const qint64 after = crashed ? -1 : residentMiB(pid);
    const qint64 floodEndMs = QDateTime::currentMSecsSinceEpoch();
    std::uint64_t written = 0;
    // Summed before the stop, so uploads written while the gateway shuts down are not in the
    // figure.
    for (const auto& f : flooders)
        written += f->uploads();

    QElapsedTimer stopping;
    stopping.start();
    // Stays -1 when the gateway crashed earlier or had to be killed, which fails the exit-time
    // goal below.
    qint64 stopMs = -1;
    bool killed = false;
    if (!crashed) {
        gateway.signal(SIGTERM);
        if (waitFor([&] { return gateway.finished(); }, kStopWaitMs)) {
            stopMs = stopping.elapsed();
        } else {
            killed = true;
            gateway.signal(SIGKILL);
            waitFor([&] { return gateway.finished(); }, 10000);
        }
    }
    // Only now, after the gateway has ended: the exit time is measured with the flood still
    // running.
    for (auto& f : flooders)
        f->stop();
    // The simulator outlives the gateway and is read after its own exit, so its output holds the
    // complete list of what it sent.
    sim.signal(SIGTERM);
    waitFor([&] { return sim.finished(); }, 10000);
    std::map<int, Sent> sent;
    readSimulator(sim.out(), sent);

    // The record: per well-behaved address its rows and their times.
    QByteArray bytes = readAll(record);
    // Removes the byte order mark and header line, which would otherwise be parsed as a row with
    // address 0.
    bytes.replace("\xEF\xBB\xBFtime,identity,name,peer,address,temperature,humidity\r\n", "");
    const auto rows = rv::monitor::parseCsv(bytes);
    std::map<int, std::vector<qint64>> times;
    std::map<int, std::size_t> flooderRows;
    if (rows)
        for (const QStringList& row : *rows) {
            // Rows with fewer than the header's seven columns are skipped, such as a last line cut
            // off by a kill.
            if (row.size() < 7)
                continue;
            const int address = row[4].toInt();
            if (address >= 200)
                ++flooderRows[address];
            else
                times[address].push_back(
                    QDateTime::fromString(row[0], Qt::ISODateWithMs).toMSecsSinceEpoch());
        }
    std::size_t sentRows = 0, recordedRows = 0;
    std::vector<qint64> gaps;
    for (int address = 1; address <= sensors; ++address) {
        // Indexing the maps creates an empty entry for a sensor that never appeared, so it adds
        // nothing here instead of failing.
        sentRows += sent[address].readings.size();
        // The reply in flight when the gateway closed the connection at the stop is no loss.
        recordedRows += std::min(times[address].size() + 1, sent[address].readings.size());
        const auto& t = times[address];
        // Only gaps with both ends inside the flood count, which leaves out the start-up and the
        // stop.
        for (std::size_t i = 1; i < t.size(); ++i)
            if (t[i - 1] >= floodStartMs && t[i] <= floodEndMs)
                gaps.push_back(t[i] - t[i - 1]);
    }
    qint64 latencyP99 = -1;
    // The worst sensor's p99 is kept, not a p99 over all replies; flooders are left out by
    // address, and -1 remains if no health line gave a figure.
    for (const auto& [address, h] : finalHealth(gateway.err()))
        if (address <= sensors) {
            static const QRegularExpression p99(QStringLiteral("p99 (\\d+) ms"));
            const auto m = p99.match(h.second);
            if (m.hasMatch())
                latencyP99 = std::max(latencyP99, m.captured(1).toLongLong());
        }
    std::size_t floodRows = 0;
    for (const auto& [address, n] : flooderRows)
        floodRows += n;

    // `killed` is tested before the exit status because SIGKILL also ends in CrashExit and would
    // read as a crash of the gateway's own.
    const QString stopText =
        crashed  ? QStringLiteral("crashed before the stop")
        : killed ? QStringLiteral("> %1 s, killed").arg(kStopWaitMs / 1000)
        : gateway.exitStatus() == QProcess::CrashExit
            ? QStringLiteral("%1 ms, crashed (signal %2)").arg(stopMs).arg(gateway.exitCode())
            : QStringLiteral("%1 ms, exit %2").arg(stopMs).arg(gateway.exitCode());
    std::printf(
        "upload flood, %d peer(s), %d s, record%s: %llu uploads written; gateway RSS %lld MiB before, "
        "%lld MiB after (peak %lld); the flooders' rows %zu (%.1f/s each); %d sensors: rows lost %zu of "
        "%zu (%.1f %%), row gap p99 %lld ms (period %d ms), latency p99 %s; SIGTERM to exit: %s\n",
        floods, seconds, mqtt ? " and MQTT" : "", static_cast<unsigned long long>(written), before, after,
        peak, floodRows, floods ? double(floodRows) / floods / seconds : 0.0, sensors,
        sentRows - recordedRows, sentRows,
        sentRows ? 100.0 * double(sentRows - recordedRows) / double(sentRows) : 0.0, quantile(gaps, 0.99),
        kPollMs, latencyP99 < 0 ? "-" : qPrintable(QStringLiteral("%1 ms").arg(latencyP99)),
        qPrintable(stopText));
    const QString what = QStringLiteral("16 gateway, %1 sensors and %2 upload flood(s) for %3 s, record%4")
                             .arg(sensors)
                             .arg(floods)
                             .arg(seconds)
                             .arg(mqtt ? QStringLiteral(" and MQTT") : QString());
    // Without a memory reading after the flood there is nothing to compare with the goal, so the
    // row is marked unmeasured.
    if (crashed || after < 0) {
        rv::bench::unmeasured(what + QStringLiteral(": memory (goal < 200 MiB)"), stopText);
    } else {
        rv::bench::row(what + QStringLiteral(": memory (goal < 200 MiB)"),
                       QStringLiteral("%1 MiB").arg(after),
                       QStringLiteral("%1 MiB before the flood").arg(before), double(after) / double(before),
                       after < 200);
    }
    const std::size_t lost = sentRows - recordedRows;
    // Zero lost passes only if something was sent; a simulator that reported no readings must not
    // look like a perfect run.
    rv::bench::row(what + QStringLiteral(": the sensors' rows lost (goal 0)"), QString::number(lost),
                   QStringLiteral("%1 rows sent").arg(sentRows),
                   sentRows ? double(lost) / double(sentRows) : 0, lost == 0 && sentRows > 0);
    const qint64 gap = quantile(gaps, 0.99);
    // No gaps at all give -1, which fails. The goal leaves 50 ms above the 200 ms period.
    rv::bench::row(what + QStringLiteral(": the gap between a sensor's rows, p99 (goal <= 250 ms)"),
                   QStringLiteral("%1 ms").arg(gap), QStringLiteral("the period, %1 ms").arg(kPollMs),
                   double(gap) / kPollMs, gap >= 0 && gap <= 250);
    // Being quick is not enough: the gateway must also exit normally with code 0.
    rv::bench::row(what + QStringLiteral(": SIGTERM to exit (goal <= 2 s)"), stopText, QStringLiteral("-"), 0,
                   stopMs >= 0 && stopMs <= 2000 && gateway.exitCode() == 0 &&
                       gateway.exitStatus() == QProcess::NormalExit);
    rv::bench::info(QStringLiteral("%1: the flooders' rows %2 (%3 a second each); %4 uploads written")
                        .arg(what)
                        .arg(floodRows)
                        .arg(fmt(floods ? double(floodRows) / floods / seconds : 0.0))
                        .arg(written));
    if (gateway.exitStatus() == QProcess::CrashExit || gateway.exitCode() != 0)
        std::printf("  the gateway's last line: %s\n",
                    qPrintable(gateway.err().trimmed().section(QLatin1Char('\n'), -1)));
    // The broker goes last, so that the gateway still had it to publish to while stopping.
    if (broker)
        broker->signal(SIGTERM);
    // Missed goals show only in the printed rows; exit code 1 is kept for a broker or gateway that
    // did not start.
    return 0;
}
