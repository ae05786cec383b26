// The real rv4836-gateway with the real simulator and broker: each sensor polled at its own period from
// the inventory's poll_ms column, taken again at SIGHUP, its expire_after from that period.
#include "gateway/mqtt/payloads.h"
#include "mqtt_support.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace rv::gateway::test;

namespace {

// Data queries the simulator answered per device address so far.
std::map<int, int> queries(const QString& simOut) {
    std::map<int, Sent> sent;
    readSimulator(simOut, sent);
    std::map<int, int> out;
    for (const auto& [address, s] : sent)
        out[address] = int(s.readings.size());
    return out;
}

int expireAfter(const Subscriber& s, const QString& identity) {
    const auto config =
        s.last(QStringLiteral("homeassistant/sensor/rv4836_%1/temperature/config").arg(identity));
    return config ? QJsonDocument::fromJson(*config).object().value("expire_after").toInt() : -1;
}

} // namespace

class TstGatewayPeriods : public QObject {
    Q_OBJECT

    // Over a window in which the fast sensor answers `fastCount` queries: the slow one at --poll-ms
    // (1 s) answers no more than that period allows, the fast one more than it could at 1 s.
    static void pollsAtTheirPeriods(Program& sim, int fast, int slow) {
        const std::map<int, int> before = queries(sim.out());
        QElapsedTimer window;
        window.start();
        const int fastCount = 20;
        QTRY_VERIFY_WITH_TIMEOUT(queries(sim.out())[fast] - before.at(fast) >= fastCount, kWaitMs);
        const qint64 elapsed = window.elapsed();
        const std::map<int, int> after = queries(sim.out());
        const int fastPolls = after.at(fast) - before.at(fast);
        const int slowPolls = after.at(slow) - before.at(slow);
        const QString figures = QStringLiteral("fast %1, slow %2 in %3 ms").arg(fastPolls).arg(slowPolls).arg(elapsed);
        QVERIFY2(slowPolls <= elapsed / 1000 + 2, qPrintable(figures));
        QVERIFY2(fastPolls > elapsed / 1000 + 2, qPrintable(figures));
    }

private slots:
    // Two sensors, one at 100 ms from the inventory, one with its poll_ms empty at --poll-ms 1000; after
    // the inventory swaps them and SIGHUP, each at its new period. expire_after follows each one's.
    void eachAtItsOwnPeriod() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        Subscriber live(broker.port(), {"homeassistant/#"});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        const QString inventory = dir.filePath("inventory.csv");
        writeFile(inventory, "key,name,location,poll_ms\n100001,Cold room,Hall 2,100\n100002,Office,,\n");
        const quint16 port = freePort();
        QVERIFY(port);
        Program gateway(RV4836_GATEWAY_EXE,
                        {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms", "1000",
                         "--state-dir", dir.filePath("state"), "--inventory", inventory, "--mqtt",
                         QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port())});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        Program sim(RV4836_SIM_EXE, {"--port", QString::number(port), "--sensors", "2", "--address", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().count(": identity ") >= 2, kWaitMs);
        QVERIFY2(gateway.err().contains("identity 100001, name \"Cold room\""), qPrintable(gateway.err()));

        pollsAtTheirPeriods(sim, 1, 2);
        QTRY_COMPARE_WITH_TIMEOUT(expireAfter(live, "100001"), rv::gateway::mqtt::expireAfterS(100), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(expireAfter(live, "100002"), rv::gateway::mqtt::expireAfterS(1000), kWaitMs);

        writeFile(inventory, "key,name,location,poll_ms\n100001,Cold room,Hall 2,\n100002,Office,,100\n");
        gateway.signal(SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("inventory " + inventory + " reread: 2 sensors"), kWaitMs);
        pollsAtTheirPeriods(sim, 2, 1);
        QTRY_COMPARE_WITH_TIMEOUT(expireAfter(live, "100001"), rv::gateway::mqtt::expireAfterS(1000), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(expireAfter(live, "100002"), rv::gateway::mqtt::expireAfterS(100), kWaitMs);

        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), 0);
        sim.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(sim.finished(), kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TstGatewayPeriods)
#include "tst_gateway_periods.moc"
