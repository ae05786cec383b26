// The real rv4836-gateway keeps a sensor's name: a sensor that dials again while its old connection is
// still open takes its identity back (superseded), an impostor with a genuine sensor's code makes it
// shared but not kept until both answered for a while, `rv4836-gateway unshare` takes a code out of a
// running gateway through its control socket, two sensors of one code that connect in turn are found
// by their device addresses, and nothing queued under an identity given up reaches the broker after it.
#include "mqtt_support.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

using namespace rv::gateway::test;

QStringList gatewayArgs(quint16 port, const QString& dir, const QStringList& more = {}) {
    return QStringList{"--listen",    QStringLiteral("127.0.0.1:%1").arg(port),
                       "--poll-ms",   "200",
                       "--state-dir", dir + QStringLiteral("/state")} +
           more;
}

bool listening(Program& gateway) {
    [&] { QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs); }();
    return !gateway.finished();
}

// The codes in the state folder's shared-codes, comments aside.
[[maybe_unused]] QStringList sharedCodes(const QString& dir) {
    QStringList lines =
        QString::fromUtf8(readAll(dir + QStringLiteral("/state/shared-codes"))).split('\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& l) { return l.startsWith('#'); });
    return lines;
}

// What a subscriber arriving now finds retained under `filters`: the broker sends it before it
// handles a marker published after the subscribe.
std::map<QString, QByteArray> retainedNow(quint16 port, const QStringList& filters) {
    Subscriber s(port, filters + QStringList{"marker"});
    std::map<QString, QByteArray> out;
    [&] { QTRY_VERIFY_WITH_TIMEOUT(s.subscribed(), kWaitMs); }();
    s.publish("marker", "end");
    [&] { QTRY_VERIFY_WITH_TIMEOUT(s.count("marker") == 1, kWaitMs); }();
    for (const Got& g : s.messages())
        if (g.retained && !g.payload.isEmpty())
            out[g.topic] = g.payload;
    return out;
}

} // namespace

class TstGatewayIdentity : public QObject {
    Q_OBJECT

private slots:
    // Two sensors with one code answer at once: the identity of the code is given up, and nothing
    // queued under it before (the first one's online) is published after its clear. Four such pairs,
    // each a chance for the race.
    void noGhostOnline() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        const quint16 port = freePort();
        QVERIFY(port);
        Program gateway(RV4836_GATEWAY_EXE,
                        gatewayArgs(port, dir.path(),
                                    {"--mqtt", QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()),
                                     "--mqtt-client-id", "gw"}));
        QVERIFY2(listening(gateway), qPrintable(gateway.err()));
        std::vector<std::unique_ptr<Program>> pairs;
        for (int i = 0; i < 4; ++i)
            pairs.push_back(std::make_unique<Program>(
                RV4836_SIM_EXE, QStringList{"--port", QString::number(port), "--sensors", "2", "--address",
                                            QString::number(1 + 2 * i), "--same-code", "--device-code",
                                            QString::number(540000 + i), "--quiet"}));
        // Every one polled under its new name, online on the broker.
        std::map<QString, QByteArray> kept;
        const auto allOnline = [&kept] {
            for (int address = 1; address <= 8; ++address)
                if (kept[QStringLiteral("rv4836/sensor/127_0_0_1_%1/availability").arg(address)] != "online")
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT((kept = retainedNow(broker.port(), {"rv4836/#", "homeassistant/#"}), allOnline()),
                                 kWaitMs);
        for (const auto& [topic, payload] : kept)
            QVERIFY2(!topic.contains("54000"), qPrintable(topic + " = " + payload));
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TstGatewayIdentity)
#include "tst_gateway_identity.moc"
