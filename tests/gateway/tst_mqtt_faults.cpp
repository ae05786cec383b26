// The broker side under faults, with a real mosquitto on loopback and the simulator: options that would
// break topics or the client id end the real program before it publishes; a message the client library
// refuses is dropped without blocking the rest; SIGTERM stays within its 2 s whether the broker answers
// or not, and with one that answers every sensor's offline goes out.
#include "gateway/gateway.h"
#include "gateway/mqtt/bridge.h"
#include "mqtt_support.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <set>

namespace {

using namespace rv::gateway::test;

constexpr int kSimSensors = 249; // one simulator's device addresses

// `sensors` simulated sensors from simulators of up to 249 each, device codes from `code` on.
std::vector<std::unique_ptr<Program>> simulators(quint16 port, int sensors, int code) {
    std::vector<std::unique_ptr<Program>> sims;
    for (int first = 0; first < sensors; first += kSimSensors)
        sims.push_back(std::make_unique<Program>(
            RV4836_SIM_EXE,
            QStringList{"--port", QString::number(port), "--sensors",
                        QString::number(std::min(kSimSensors, sensors - first)), "--device-code",
                        QString::number(code + first), "--temperature", "-48", "--quiet"}));
    return sims;
}

void end(std::vector<std::unique_ptr<Program>>& programs) {
    for (auto& p : programs)
        p->signal(SIGTERM);
    for (auto& p : programs)
        QTRY_VERIFY_WITH_TIMEOUT(p->finished(), kWaitMs);
    programs.clear();
}

// How many of `topics` last got `payload`.
int lastIs(const Subscriber& s, const QStringList& topics, const QByteArray& payload) {
    std::map<QString, QByteArray> last;
    for (const Got& g : s.messages())
        last[g.topic] = g.payload;
    return int(std::count_if(topics.begin(), topics.end(), [&](const QString& t) {
        const auto it = last.find(t);
        return it != last.end() && it->second == payload;
    }));
}

QStringList availabilityTopics(int sensors, int code) {
    QStringList topics;
    for (int i = 0; i < sensors; ++i)
        topics << QStringLiteral("rv4836/sensor/%1/availability").arg(code + i);
    return topics;
}

} // namespace

class TstMqttFaults : public QObject {
    Q_OBJECT

private slots:
    // What would break a topic or the client id is a bad option of the real program (exit 2, the option
    // or the file's line named, the text escaped) before it listens or publishes: bytes from the command
    // line that are not UTF-8 too, which the program gets decoded (as U+FFFD).
    void brokerTextRefused_data() {
        QTest::addColumn<QString>("options"); // shell words after the URL; %CONFIG%: the file
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("error"); // after "rv4836-gateway: "; %CONFIG%: the file
        QTest::newRow("DEL in ha-prefix")
            << "--ha-prefix \"$(printf 'ha\\177')\"" << QByteArray()
            << "command line: --ha-prefix: expected topic levels without spaces, + or #, not starting with "
               "$, got \"ha\\x7f\": U+007F is a control character";
        QTest::newRow("not UTF-8 in mqtt-prefix")
            << "--mqtt-prefix \"$(printf 'rv\\377')\"" << QByteArray()
            << "command line: --mqtt-prefix: expected topic levels without spaces, + or #, not starting "
               "with $, got \"rv\xef\xbf\xbd\": not valid UTF-8";
        QTest::newRow("DEL in the client id")
            << "--mqtt-client-id \"$(printf 'gw\\177')\"" << QByteArray()
            << "command line: --mqtt-client-id: expected 1 to 200 characters, no spaces, got \"gw\\x7f\": "
               "U+007F is a control character";
        QTest::newRow("NUL in mqtt-prefix, file")
            << "--config %CONFIG%" << QByteArrayLiteral("# topics\nmqtt-prefix = rv\0x\n")
            << "%CONFIG%:2: mqtt-prefix: expected topic levels without spaces, + or #, not starting with $, "
               "got \"rv\\x00x\": U+0000 is a control character";
        QTest::newRow("SOH in ha-prefix, file")
            << "--config %CONFIG%" << QByteArray("ha-prefix = home\001ass\n")
            << "%CONFIG%:1: ha-prefix: expected topic levels without spaces, + or #, not starting with $, "
               "got \"home\\x01ass\": U+0001 is a control character";
        QTest::newRow("ESC in mqtt-prefix, file")
            << "--config %CONFIG%" << QByteArray("mqtt-prefix = rv\x1b\n")
            << "%CONFIG%:1: mqtt-prefix: expected topic levels without spaces, + or #, not starting with $, "
               "got \"rv\\x1b\": U+001B is a control character";
        QTest::newRow("U+FFFE in ha-prefix, file")
            << "--config %CONFIG%" << QByteArray("ha-prefix = ha\xef\xbf\xbe\n")
            << "%CONFIG%:1: ha-prefix: expected topic levels without spaces, + or #, not starting with $, "
               "got \"ha\xef\xbf\xbe\": U+FFFE is a non-character";
        QTest::newRow("$ at the start of mqtt-prefix")
            << "--mqtt-prefix '$SYS/rv'" << QByteArray()
            << "command line: --mqtt-prefix: expected topic levels without spaces, + or #, not starting "
               "with $, got \"$SYS/rv\"";
        QTest::newRow("a key twice") << "--config %CONFIG%" << QByteArray("poll-ms = 1000\npoll-ms = 2000\n")
                                     << "%CONFIG%:2: poll-ms: given twice, first on line 1";
    }
    void brokerTextRefused() {
        QFETCH(QString, options);
        QFETCH(QByteArray, config);
        QFETCH(QString, error);
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        Subscriber live(broker.port(), {"#"});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        const QString file = dir.filePath("gateway.conf");
        if (!config.isEmpty())
            writeFile(file, config);
        const QString line =
            QStringLiteral("exec \"$0\" --listen 127.0.0.1:%1 --state-dir %2 --mqtt mqtt://127.0.0.1:%3 %4")
                .arg(freePort())
                .arg(dir.filePath("state"))
                .arg(broker.port())
                .arg(QString(options).replace("%CONFIG%", file));
        Program gateway("/bin/sh", {"-c", line, RV4836_GATEWAY_EXE});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), 2);
        const QString expected = "rv4836-gateway: " + QString(error).replace("%CONFIG%", file) + "\n";
        QVERIFY2(gateway.err().startsWith(expected), qPrintable(gateway.err()));
        QVERIFY2(!gateway.err().contains("listening"), qPrintable(gateway.err()));
        // Nothing reached the broker: a client of the gateway's would have left its status there.
        Subscriber later(broker.port(), {"#"});
        QTRY_VERIFY_WITH_TIMEOUT(later.subscribed(), kWaitMs);
        QVERIFY(live.messages().empty() && later.messages().empty());
    }

    // Messages the client library refuses for good (here every discovery config, under a discovery
    // prefix the options would refuse, given to the gateway's library directly) are dropped and
    // counted, one line at once and then one a summary; the status, the availability and the readings
    // still go out behind them, and the stop is clean.
    void refusedMessagesDropped() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        Subscriber live(broker.port(), {"#"});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        rv::gateway::Options o;
        o.listenAddress = QStringLiteral("127.0.0.1");
        o.listenPort = freePort();
        o.pollMs = 200;
        o.summaryS = 1;
        o.threads = 1;
        o.stateDir = dir.filePath("state");
        rv::gateway::MqttOptions m;
        m.host = QStringLiteral("127.0.0.1");
        m.port = broker.port();
        m.clientId = QStringLiteral("gw-refused");
        m.haPrefix = QStringLiteral("home\x01"
                                    "ass");
        o.mqtt = m;
        QStringList log;
        rv::gateway::Gateway g(o, [&log](const QString& line) { log << line; });
        QCOMPARE(g.start(), 0);
        Program sim(RV4836_SIM_EXE,
                    {"--port", QString::number(o.listenPort), "--sensors", "3", "--device-code", "520000"});
        const QStringList ids{"520000", "520001", "520002"};
        auto states = [&](const QString& id) { return live.count("rv4836/sensor/" + id + "/state"); };
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(ids.begin(), ids.end(), [&](const QString& id) { return states(id) >= 5; }), kWaitMs);
        QCOMPARE(live.last("rv4836/gateway/gw-refused/status"), std::optional<QByteArray>("online"));
        for (const QString& id : ids)
            QCOMPARE(live.last("rv4836/sensor/" + id + "/availability"), std::optional<QByteArray>("online"));
        QCOMPARE(g.bridge()->refused(), std::uint64_t(4 * ids.size()));
        // Each refusal told or counted in a summary's line: mostly one told, the rest held back.
        auto tally = [&log] {
            static const QRegularExpression heldBack(
                QStringLiteral("^mqtt message refused: (\\d+) more lines? held back, the last: "));
            int told = 0, held = 0;
            for (const QString& line : log) {
                if (line.startsWith("mqtt: a message to home\\x01ass/sensor/rv4836_52000") &&
                    line.contains(" cannot be sent (Malformed UTF-8): dropped, "))
                    ++told;
                if (const auto m = heldBack.match(line); m.hasMatch())
                    held += m.captured(1).toInt();
            }
            return std::pair(told, held);
        };
        QTRY_COMPARE_WITH_TIMEOUT(tally().first + tally().second, 4 * int(ids.size()), kWaitMs);
        QVERIFY2(tally().first <= 2, qPrintable(log.join('\n')));
        for (const Got& got : live.messages())
            QVERIFY2(got.topic.startsWith("rv4836/"), qPrintable(got.topic));

        g.stop();
        QVERIFY2(log.contains("mqtt: everything delivered, disconnected"), qPrintable(log.join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(live.last("rv4836/gateway/gw-refused/status"),
                                  std::optional<QByteArray>("offline"), kWaitMs);
        for (const QString& id : ids)
            QCOMPARE(live.last("rv4836/sensor/" + id + "/availability"),
                     std::optional<QByteArray>("offline"));
        QCOMPARE(g.bridge()->refused(), std::uint64_t(4 * ids.size()));
        sim.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(sim.finished(), kWaitMs);
    }

    // SIGTERM at 2,000 sensors: with a broker that answers, every sensor's offline goes out; with one
    // that is stopped (SIGSTOP, its connection open), the gateway waits what is left of its 2 s for it,
    // says how much it did not deliver and closes the connection so that the broker tells the will.
    void stopWithinTwoSeconds_data() {
        QTest::addColumn<bool>("answering");
        QTest::newRow("broker answering") << true;
        QTest::newRow("broker stopped") << false;
    }
    void stopWithinTwoSeconds() {
        QFETCH(bool, answering);
        constexpr int kSensors = 2000;
        constexpr int kCode = 600000;
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\nmax_queued_messages 100000\n");
        QVERIFY(broker.start());
        const QString status = "rv4836/gateway/gw-stop/status";
        Subscriber live(broker.port(), {"rv4836/sensor/+/availability", status});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        const quint16 port = freePort();
        Program gateway(RV4836_GATEWAY_EXE,
                        {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--state-dir",
                         dir.filePath("state"), "--poll-ms", "1000", "--summary-s", "0", "--mqtt",
                         QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), "--mqtt-client-id",
                         "gw-stop", "--mqtt-queue", "100000"});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("mqtt: connected to") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        auto sims = simulators(port, kSensors, kCode);
        const QStringList availability = availabilityTopics(kSensors, kCode);
        QTRY_VERIFY_WITH_TIMEOUT(lastIs(live, availability, "online") == kSensors, 120000);
        QCOMPARE(live.last(status), std::optional<QByteArray>("online"));

        if (!answering)
            broker.signal(SIGSTOP);
        QElapsedTimer stopping;
        stopping.start();
        gateway.signal(SIGTERM);
        QVERIFY(gateway.process().waitForFinished(kWaitMs));
        const qint64 took = stopping.elapsed();
        qInfo("SIGTERM to the exit: %lld ms", took);
        if (!answering)
            broker.signal(SIGCONT);
        QCOMPARE(gateway.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gateway.exitCode(), 0);
        // 2 s by design; the bound leaves room for a loaded machine, and the wait of before took 5 s.
        QVERIFY2(took < 4000, qPrintable(QStringLiteral("SIGTERM to the exit: %1 ms").arg(took)));
        QTRY_COMPARE_WITH_TIMEOUT(live.last(status), std::optional<QByteArray>("offline"), kWaitMs);
        if (answering) {
            QTRY_COMPARE_WITH_TIMEOUT(lastIs(live, availability, "offline"), kSensors, kWaitMs);
        } else {
            static const QRegularExpression left(
                QStringLiteral(
                    "^mqtt: stopped with about (\\d+) messages undelivered after waiting \\d+ ms for "
                    "the broker; the connection closed without a DISCONNECT, so the broker "
                    "publishes the will \\(offline\\)$"),
                QRegularExpression::MultilineOption);
            const auto m = left.match(gateway.err());
            QVERIFY2(m.hasMatch(), qPrintable(gateway.err().right(2000)));
            // At least every sensor's offline and the gateway's own.
            QVERIFY2(m.captured(1).toInt() > kSensors, qPrintable(m.captured(0)));
        }
        end(sims);
    }
};

QTEST_GUILESS_MAIN(TstMqttFaults)
#include "tst_mqtt_faults.moc"
