// The gateway at its descriptor limit against peers that connect and never answer, on loopback: a
// canary sensor connected first, then --silent peers that dial again at once whenever their connection
// is closed or reset, then --sensors simulated sensors that leave after six replies (about every 5 s
// at the 1000 ms poll) and dial again. Prints how often the sensors got in against how often they were
// reset, their data replies, and the polls the canary and they missed.
//
//   bench_reserve [--limit 1024] [--silent 2000] [--sensors 10] [--seconds 60] [--gateway PATH]
//   bench_reserve --quick   (scripts/bench --quick) 15 s
//
// --gateway runs another build of the gateway (to compare with an earlier one).
#include "support.h"
#include "support/silent_peers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace rv::bench;
using rv::test::SilentPeers;

struct Sessions {
    int in = 0;      // the gateway read it: at least one reply sent
    int reset = 0;   // closed before any request came
    int replies = 0; // data replies sent
};

// The simulator's lines: "sensor N (address A): connected ...", "sensor N: <req> -> <reply>",
// "sensor N: connection closed".
std::map<int, Sessions> readSessions(const QString& out) {
    static const QRegularExpression line(QStringLiteral("^sensor (\\d+)(?: \\(address \\d+\\))?: (.*)$"),
                                         QRegularExpression::MultilineOption);
    std::map<int, Sessions> all;
    std::map<int, int> served; // in the session now
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        const int n = m.captured(1).toInt();
        const QString rest = m.captured(2);
        if (rest.startsWith(QLatin1String("connected to"))) {
            served[n] = 0;
        } else if (rest.startsWith(QLatin1String("connection closed"))) {
            (served[n] > 0 ? all[n].in : all[n].reset)++;
            served[n] = 0;
        } else if (rest.contains(QLatin1String(" -> "))) {
            ++served[n];
            if (rest.contains(QLatin1String(" 03 00 00 00 03 ")))
                ++all[n].replies;
        }
    }
    for (const auto& [n, count] : served)
        if (count > 0)
            ++all[n].in; // still connected at the end
    return all;
}

qint64 counter(const QString& health, const QString& name) {
    const QRegularExpression re(QStringLiteral("(?:^|, )%1 (\\d+)").arg(QRegularExpression::escape(name)));
    const auto m = re.match(health);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int limit = optionValue(argc, argv, "--limit", "1024").toInt();
    int silentCount = optionValue(argc, argv, "--silent", "2000").toInt();
    const int sensorCount = optionValue(argc, argv, "--sensors", "10").toInt();
    const int seconds =
        optionValue(argc, argv, "--seconds", hasFlag(argc, argv, "--quick") ? "15" : "60").toInt();
    const QString gatewayExe = optionValue(argc, argv, "--gateway", RV4836_GATEWAY_EXE);
    // The silent peers need a descriptor each here.
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    own.rlim_cur = own.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_max != RLIM_INFINITY && rlim_t(silentCount) + 256 > own.rlim_max) {
        silentCount = std::max(0, int(own.rlim_max) - 256);
        info(QStringLiteral("%1 silent peers: as many as this process may open").arg(silentCount));
    }

    QTemporaryDir dir;
    quint16 port = 0;
    {
        QTcpServer s;
        if (s.listen(QHostAddress::LocalHost, 0))
            port = s.serverPort();
    }
    QProcess gateway;
    QByteArray gatewayErr;
    QObject::connect(&gateway, &QProcess::readyReadStandardError,
                     [&] { gatewayErr += gateway.readAllStandardError(); });
    gateway.setChildProcessModifier([limit] {
        const rlimit low{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_NOFILE, &low);
    });
    gateway.start(gatewayExe, {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms", "1000",
                               "--state-dir", dir.filePath("state")});
    if (!waitUntil([&] { return gatewayErr.contains("listening on"); }, 10000)) {
        unmeasured("sensors get in at the limit", QStringLiteral("the gateway did not listen"));
        return 1;
    }
    const QString portText = QString::number(port);
    const QString runMs = QString::number((seconds + 20) * 1000);
    QProcess canary, sensors;
    canary.start(RV4836_SIM_EXE, {"--port", portText, "--address", "249", "--device-code", "900000",
                                  "--quiet", "--run-ms", runMs});
    waitUntil([&] { return gatewayErr.contains("identity 900000"); }, 10000);
    // Each dials again at once when closed or reset.
    SilentPeers silent(port, silentCount, 0);
    if (!waitUntil([&] { return gatewayErr.contains("only the reserve of descriptors is left"); }, 30000))
        info(QStringLiteral("the silent peers did not reach the reserve"));
    QByteArray sensorsOut;
    QObject::connect(&sensors, &QProcess::readyReadStandardOutput,
                     [&] { sensorsOut += sensors.readAllStandardOutput(); });
    sensors.start(RV4836_SIM_EXE,
                  {"--port", portText, "--sensors", QString::number(sensorCount), "--address", "10",
                   "--device-code", "950000", "--drop-after", "6", "--reconnect", "--run-ms", runMs});
    QElapsedTimer held;
    held.start();
    waitUntil([&] { return held.elapsed() >= seconds * 1000LL; }, seconds * 1000 + 1000);
    sensors.kill();
    sensors.waitForFinished(5000);
    sensorsOut += sensors.readAllStandardOutput();
    ::kill(pid_t(gateway.processId()), SIGTERM);
    waitUntil([&] { return gateway.state() == QProcess::NotRunning; }, 60000);
    gatewayErr += gateway.readAllStandardError();
    canary.kill();
    canary.waitForFinished(5000);
    const QString err = QString::fromUtf8(gatewayErr);

    int in = 0, reset = 0, replies = 0;
    for (const auto& [n, s] : readSessions(QString::fromUtf8(sensorsOut))) {
        in += s.in;
        reset += s.reset;
        replies += s.replies;
    }
    static const QRegularExpression health(
        QStringLiteral("^sensor (\\d+) \\([0-9.]+:\\d+, address \\d+\\): ((?:online|offline), polls .*)$"),
        QRegularExpression::MultilineOption);
    qint64 sensorNoReply = 0, sensorPolls = 0;
    QString canaryHealth;
    for (auto it = health.globalMatch(err); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1) == QLatin1String("900000"))
            canaryHealth = m.captured(2);
        else if (m.captured(1).startsWith(QLatin1String("9500")))
            sensorNoReply += counter(m.captured(2), "no reply"),
                sensorPolls += counter(m.captured(2), "polls");
    }
    info(QStringLiteral("%1 descriptors, %2 silent peers (%3 dials), %4 sensors leaving after six replies, "
                        "%5 s, gateway %6")
             .arg(limit)
             .arg(silentCount)
             .arg(silent.dials())
             .arg(sensorCount)
             .arg(seconds)
             .arg(gatewayExe));
    const qint64 canaryMissed = counter(canaryHealth, "no reply");
    row(QStringLiteral("silent peers at the limit: sensors get in, no poll missed"),
        QStringLiteral("in %1 times, reset %2").arg(in).arg(reset), QStringLiteral("-"),
        reset > 0 ? double(in) / reset : 0,
        in > 0 && sensorNoReply == 0 && canaryMissed == 0 && !canaryHealth.isEmpty());
    figure(QStringLiteral("sensors' data replies"), QString::number(replies),
           QStringLiteral("%1 at most").arg(sensorCount * seconds),
           double(replies) / (sensorCount * seconds));
    figure(QStringLiteral("sensors' polls missed"),
           QStringLiteral("%1 of %2").arg(sensorNoReply).arg(sensorPolls), QStringLiteral("0"), 0);
    figure(QStringLiteral("canary's polls missed"),
           QStringLiteral("%1 of %2").arg(canaryMissed).arg(counter(canaryHealth, "polls")),
           QStringLiteral("0"), 0);
    info(QStringLiteral("the canary: ") + canaryHealth);
    return 0;
}
