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
                       "--state-dir", dir + QStringLiteral("/state"),
                       "--control",   dir + QStringLiteral("/control")} +
           more;
}

bool listening(Program& gateway) {
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
    }();
    return !gateway.finished();
}

// The codes in the state folder's shared-codes, comments aside.
QStringList sharedCodes(const QString& dir) {
    QStringList lines = QString::fromUtf8(readAll(dir + QStringLiteral("/state/shared-codes")))
                            .split('\n', Qt::SkipEmptyParts);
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

// `rv4836-gateway ARGS`, run to its end: its exit status and what it wrote.
struct Ran {
    int exitCode = -1;
    QString out, err;
};
Ran command(const QStringList& args) {
    Program p(RV4836_GATEWAY_EXE, args);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(p.finished(), kWaitMs); }();
    return {p.exitCode(), p.out(), p.err()};
}

// A simulated sensor: code, device address, temperature, and the local address it connects from.
Program* sensor(std::vector<std::unique_ptr<Program>>& all, quint16 port, int code, int address,
                const QString& temperature = "23.45", const QString& from = "127.0.0.1") {
    all.push_back(std::make_unique<Program>(
        RV4836_SIM_EXE,
        QStringList{"--port", QString::number(port), "--bind", from, "--address", QString::number(address),
                    "--device-code", QString::number(code), "--temperature", temperature}));
    return all.back().get();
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
        QTRY_VERIFY_WITH_TIMEOUT(
            (kept = retainedNow(broker.port(), {"rv4836/#", "homeassistant/#"}), allOnline()), kWaitMs);
        for (const auto& [topic, payload] : kept)
            QVERIFY2(!topic.contains("54000"), qPrintable(topic + " = " + payload));
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
    }

    // A sensor's old connection left open (the sensor frozen by SIGSTOP, as after a power cut) and the
    // sensor dialling again with its code and address: the old one answers nothing more, so it is
    // superseded. The identity stays the code's with its counters, nothing is shared or saved.
    void reconnectSupersedes() {
        QTemporaryDir dir;
        const quint16 port = freePort();
        QVERIFY(port);
        Program gateway(RV4836_GATEWAY_EXE, gatewayArgs(port, dir.path()));
        QVERIFY2(listening(gateway), qPrintable(gateway.err()));
        std::vector<std::unique_ptr<Program>> sims;
        Program* first = sensor(sims, port, 550000, 5);
        QTRY_VERIFY_WITH_TIMEOUT(first->out().count(" -> 05 03 06") >= 5, kWaitMs);
        first->signal(SIGSTOP);
        Program* second = sensor(sims, port, 550000, 5);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("closed as superseded"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(second->out().count(" -> 05 03 06") >= 5, kWaitMs);
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        const QString err = gateway.err();
        // One line names both peers.
        static const QRegularExpression superseded(
            "^sensor 127\\.0\\.0\\.1:\\d+, address 5, device code 550000: identity 550000, reconnect 1; its "
            "old "
            "connection from 127\\.0\\.0\\.1:\\d+, which answered nothing within 3 s, closed as superseded$",
            QRegularExpression::MultilineOption);
        QVERIFY2(superseded.match(err).hasMatch(), qPrintable(err));
        QVERIFY2(!err.contains("#2") && !err.contains("127.0.0.1/5") && !err.contains("shared"),
                 qPrintable(err));
        QVERIFY(sharedCodes(dir.path()).isEmpty());
        const auto health = finalHealth(err);
        QCOMPARE(health.size(), std::size_t(1));
        QCOMPARE(health.at(5).first, QStringLiteral("550000"));
        std::map<int, Sent> one, two;
        readSimulator(first->out(), one);
        readSimulator(second->out(), two);
        // Counters carried on: the readings of both connections under the one identity.
        QCOMPARE(counter(health.at(5).second, "reconnects"), 1);
        QCOMPARE(counter(health.at(5).second, "readings"),
                 qint64(one[5].readings.size() + two[5].readings.size()));
        first->signal(SIGCONT);
    }

    // Two sensors claiming one code while both answer: shared at once (both named by IP and address),
    // kept in shared-codes only once both answered for three poll periods; then
    // `rv4836-gateway unshare` takes it out of the running gateway and its file. The control channel's
    // failures each have their message and exit status.
    void sharedKeptThenUnshared() {
        QTemporaryDir dir;
        const quint16 port = freePort();
        QVERIFY(port);
        Program gateway(RV4836_GATEWAY_EXE, gatewayArgs(port, dir.path()));
        QVERIFY2(listening(gateway), qPrintable(gateway.err()));
        const QString control = dir.filePath("control");
        QFileInfo socket(control);
        QVERIFY(socket.exists());
        QCOMPARE(socket.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        std::vector<std::unique_ptr<Program>> sims;
        sensor(sims, port, 580000, 1);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("identity 580000"), kWaitMs);
        sensor(sims, port, 580000, 2);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("device code 580000 is on two sensors"), kWaitMs);
        QVERIFY(sharedCodes(dir.path()).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("device code 580000 is kept as shared"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(sharedCodes(dir.path()), QStringList{"580000"}, kWaitMs);

        const Ran bad = command({"unshare", "58x", "--control", control});
        QCOMPARE(bad.exitCode, 2);
        QVERIFY2(bad.err.contains("expected a device code"), qPrintable(bad.err));
        const Ran unknown = command({"unshare", "123", "--control", control});
        QCOMPARE(unknown.exitCode, 5);
        QVERIFY2(unknown.err.contains("device code 123 is not shared"), qPrintable(unknown.err));
        const Ran none = command({"unshare", "580000", "--control", dir.filePath("nothing")});
        QCOMPARE(none.exitCode, 3);
        QVERIFY2(none.err.contains("no gateway is running"), qPrintable(none.err));
        // Another user: the socket's mode keeps it out; given a way in, the peer check still does.
        const QStringList asNobody{"--reuid=65534", "--regid=65534", "--clear-groups", RV4836_GATEWAY_EXE,
                                   "unshare",       "580000",        "--control",      control};
        const auto asOther = [&asNobody] {
            Program p(QStringLiteral("setpriv"), asNobody);
            [&] { QTRY_VERIFY_WITH_TIMEOUT(p.finished(), kWaitMs); }();
            return Ran{p.exitCode(), p.out(), p.err()};
        };
        QVERIFY(QFile::setPermissions(dir.path(), QFile::Permissions(0x7755)));
        const Ran byMode = asOther();
        QCOMPARE(byMode.exitCode, 4);
        QVERIFY2(byMode.err.contains("only root and the gateway's own user"), qPrintable(byMode.err));
        QVERIFY(QFile::setPermissions(control, QFile::Permissions(0x6666)));
        const Ran byPeer = asOther();
        QVERIFY2(byPeer.exitCode == 4, qPrintable(byPeer.err));
        QVERIFY2(byPeer.err.contains("only root and the gateway's own user may use the control channel"),
                 qPrintable(byPeer.err));
        QCOMPARE(sharedCodes(dir.path()), QStringList{"580000"});
        const Ran done = command({"unshare", "580000", "--control", control});
        QCOMPARE(done.exitCode, 0);
        QVERIFY2(done.out.contains("device code 580000 is no longer shared"),
                 qPrintable(done.out + done.err));
        QTRY_VERIFY_WITH_TIMEOUT(sharedCodes(dir.path()).isEmpty(), kWaitMs);
        QCOMPARE(command({"unshare", "580000", "--control", control}).exitCode, 5);

        // A client that sends without end, or nothing, is cut off; the gateway answers the next.
        {
            QLocalSocket flood, silent;
            flood.connectToServer(control);
            silent.connectToServer(control);
            QVERIFY(flood.waitForConnected(kWaitMs) && silent.waitForConnected(kWaitMs));
            flood.write(QByteArray(100000, 'x'));
            QTRY_VERIFY_WITH_TIMEOUT(flood.state() == QLocalSocket::UnconnectedState, kWaitMs);
            QVERIFY2(flood.readAll().startsWith("bad "), "a line too long is refused");
            QTRY_VERIFY_WITH_TIMEOUT(silent.state() == QLocalSocket::UnconnectedState, kWaitMs);
        }
        QCOMPARE(command({"unshare", "580000", "--control", control}).exitCode, 5);
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QVERIFY(!QFileInfo::exists(control));
    }

    // An impostor answering with a genuine sensor's code for a moment: the code is shared while both
    // answer, but never kept; when the impostor leaves the genuine sensor is named by its code again,
    // and every retained topic of the impostor's identity is cleared.
    void impostorNotKept() {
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
        std::vector<std::unique_ptr<Program>> sims;
        sensor(sims, port, 570000, 1);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("identity 570000"), kWaitMs);
        // Its address read, its code read and one data query answered, then it goes.
        sims.push_back(std::make_unique<Program>(
            RV4836_SIM_EXE, QStringList{"--port", QString::number(port), "--address", "2", "--device-code",
                                        "570000", "--drop-after", "3", "--quiet"}));
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("device code 570000 is not kept as shared"), kWaitMs);
        std::map<QString, QByteArray> kept;
        QTRY_VERIFY_WITH_TIMEOUT((kept = retainedNow(broker.port(), {"rv4836/#", "homeassistant/#"}),
                                  kept["rv4836/sensor/570000/availability"] == "online" &&
                                      kept.count("homeassistant/sensor/rv4836_570000/temperature/config")),
                                 kWaitMs);
        for (const auto& [topic, payload] : kept)
            QVERIFY2(!topic.contains("127_0_0_1"), qPrintable(topic + " = " + payload));
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QVERIFY(sharedCodes(dir.path()).isEmpty());
        const auto health = finalHealth(gateway.err());
        QCOMPARE(health.at(1).first, QStringLiteral("570000"));
    }

    // Two sensors of one code that are never online at once, connecting in turn from 127.0.0.2 with
    // address 3 and from 127.0.0.3 with address 4: the switch of address is logged, the switch back
    // makes the code shared and kept.
    void flappingPairShared() {
        QTemporaryDir dir;
        const quint16 port = freePort();
        QVERIFY(port);
        Program gateway(RV4836_GATEWAY_EXE, gatewayArgs(port, dir.path()));
        QVERIFY2(listening(gateway), qPrintable(gateway.err()));
        const auto turn = [&](int address, const QString& temperature, const QString& from,
                              const QString& named) {
            std::vector<std::unique_ptr<Program>> sims;
            Program* s = sensor(sims, port, 560000, address, temperature, from);
            QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains(named), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(s->out().count(QStringLiteral(" -> 0%1 03 06").arg(address)) >= 2,
                                     kWaitMs);
            const int ends = gateway.err().count("offline");
            sims.clear();
            QTRY_VERIFY_WITH_TIMEOUT(gateway.err().count("offline") > ends, kWaitMs);
        };
        turn(3, "10.00", "127.0.0.2", "identity 560000");
        turn(4, "20.00", "127.0.0.3", "another device address, 4 (it had 3)");
        QVERIFY(sharedCodes(dir.path()).isEmpty());
        turn(3, "10.00", "127.0.0.2", "identity 127.0.0.2/3");
        QVERIFY2(gateway.err().contains("device code 560000 came back from 127.0.0.2:"),
                 qPrintable(gateway.err()));
        QTRY_COMPARE_WITH_TIMEOUT(sharedCodes(dir.path()), QStringList{"560000"}, kWaitMs);
        turn(4, "20.00", "127.0.0.3", "identity 127.0.0.3/4");
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TstGatewayIdentity)
#include "tst_gateway_identity.moc"
