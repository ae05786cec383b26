// The real rv4836-gateway with the real simulator and broker: each sensor polled at its own period from
// the inventory's poll_ms column, taken again at SIGHUP, its expire_after from that period; under
// --publish-change a state only on a change, a fault, a sensor back or after --publish-max-s, while the
// record has every reading.
#include "gateway/mqtt/payloads.h"
#include "monitor/csv.h"
#include "mqtt_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <set>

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

// A reading as the record or a state message has it: its time, peer and values ("" for a fault).
struct Row {
    QString time, peer, temperature, humidity;
};

// The record's rows of one identity, in order.
std::vector<Row> recorded(const QString& path, const QString& identity) {
    std::vector<Row> out;
    const auto rows = rv::monitor::parseCsv(readAll(path));
    if (!rows)
        return out;
    for (const QStringList& r : *rows)
        if (r.size() == 7 && r[1] == identity)
            out.push_back({r[0], r[3], r[5], r[6]});
    return out;
}

// The state messages of one identity, in order, as rows.
std::vector<Row> states(const Subscriber& s, const QString& identity) {
    std::vector<Row> out;
    const QString topic = QStringLiteral("rv4836/sensor/%1/state").arg(identity);
    auto text = [](const QJsonValue& v) {
        return v.isNull() ? QString() : QString::number(v.toDouble(), 'f', 2);
    };
    for (const Got& g : s.messages())
        if (g.topic == topic && !g.payload.isEmpty()) {
            const QJsonObject o = QJsonDocument::fromJson(g.payload).object();
            out.push_back({o.value("time").toString(), o.value("peer").toString(),
                           text(o.value("temperature")), text(o.value("humidity"))});
        }
    return out;
}

qint64 msBetween(const Row& a, const Row& b) {
    return QDateTime::fromString(a.time, Qt::ISODateWithMs)
        .msecsTo(QDateTime::fromString(b.time, Qt::ISODateWithMs));
}

int hundredthsOf(const QString& text) {
    return qRound(text.toDouble() * 100);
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
        const QString figures =
            QStringLiteral("fast %1, slow %2 in %3 ms").arg(fastPolls).arg(slowPolls).arg(elapsed);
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
        QTRY_COMPARE_WITH_TIMEOUT(expireAfter(live, "100002"), rv::gateway::mqtt::expireAfterS(1000),
                                  kWaitMs);

        writeFile(inventory, "key,name,location,poll_ms\n100001,Cold room,Hall 2,\n100002,Office,,100\n");
        gateway.signal(SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("inventory " + inventory + " reread: 2 sensors"),
                                 kWaitMs);
        pollsAtTheirPeriods(sim, 2, 1);
        QTRY_COMPARE_WITH_TIMEOUT(expireAfter(live, "100001"), rv::gateway::mqtt::expireAfterS(1000),
                                  kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(expireAfter(live, "100002"), rv::gateway::mqtt::expireAfterS(100), kWaitMs);

        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), 0);
        sim.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(sim.finished(), kWaitMs);
    }

    // --publish-change 0.05,10 with --publish-max-s far beyond the run: the states published are
    // exactly the record's readings that moved by 0.05 degrees from the last one published, and the
    // fault the probe gives at once; the record has every reading.
    void publishedOnChangeAndFault() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        Subscriber live(broker.port(), {"rv4836/#"});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        const quint16 port = freePort();
        QVERIFY(port);
        const QString record = dir.filePath("record.csv");
        Program gateway(RV4836_GATEWAY_EXE,
                        {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms", "100",
                         "--state-dir", dir.filePath("state"), "--record", record, "--mqtt",
                         QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), "--publish-change",
                         "0.05,10", "--publish-max-s", "600"});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        Program sim(RV4836_SIM_EXE,
                    {"--port", QString::number(port), "--address", "1", "--fault-after", "50"});
        // Past the fault, and readings with it after.
        QTRY_VERIFY_WITH_TIMEOUT(recorded(record, "100001").size() >= 70, kWaitMs);
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), 0);
        sim.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(sim.finished(), kWaitMs);

        const std::vector<Row> rows = recorded(record, "100001");
        std::vector<Row> expected;
        for (const Row& r : rows) {
            if (!expected.empty()) {
                const Row& last = expected.back();
                const bool faultChanged = r.temperature.isEmpty() != last.temperature.isEmpty();
                const bool moved =
                    !r.temperature.isEmpty() && !last.temperature.isEmpty() &&
                    std::abs(hundredthsOf(r.temperature) - hundredthsOf(last.temperature)) >= 5;
                if (!faultChanged && !moved &&
                    std::abs(hundredthsOf(r.humidity) - hundredthsOf(last.humidity)) < 1000)
                    continue;
            }
            expected.push_back(r);
        }
        const std::vector<Row> got = states(live, "100001");
        QString shown;
        for (const Row& r : got)
            shown += QStringLiteral("%1 %2 %3\n").arg(r.time, r.temperature, r.humidity);
        QCOMPARE(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].time, expected[i].time);
            QCOMPARE(got[i].temperature.isEmpty(), expected[i].temperature.isEmpty());
            if (!got[i].temperature.isEmpty())
                QCOMPARE(hundredthsOf(got[i].temperature), hundredthsOf(expected[i].temperature));
        }
        // Thinner than every reading, and the fault among them.
        QVERIFY2(got.size() * 2 < rows.size(), qPrintable(shown));
        QVERIFY2(std::any_of(got.begin(), got.end(), [](const Row& r) { return r.temperature.isEmpty(); }),
                 qPrintable(shown));
    }

    // Values that never move by the change (--publish-change 5,10): one state per --publish-max-s
    // (2 s) of a steady sensor, and the first reading of one that comes back (it drops its connection
    // every few seconds) at once; expire_after beyond --publish-max-s.
    void publishedAtMostAndWhenBack() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        Subscriber live(broker.port(), {"rv4836/#", "homeassistant/#"});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        const quint16 port = freePort();
        QVERIFY(port);
        const QString record = dir.filePath("record.csv");
        Program gateway(RV4836_GATEWAY_EXE,
                        {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms", "100",
                         "--state-dir", dir.filePath("state"), "--record", record, "--mqtt",
                         QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), "--publish-change", "5,10",
                         "--publish-max-s", "2"});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        Program steady(RV4836_SIM_EXE, {"--port", QString::number(port), "--address", "1"});
        Program dropping(RV4836_SIM_EXE, {"--port", QString::number(port), "--address", "2", "--drop-after",
                                          "25", "--reconnect", "--seed", "2"});
        QTRY_COMPARE_WITH_TIMEOUT(expireAfter(live, "100001"), rv::gateway::mqtt::expireAfterS(100) + 2,
                                  kWaitMs);
        // Three connections of the dropping one, and a few periods of the steady one.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::set<QString> peers;
                for (const Row& r : recorded(record, "100002"))
                    peers.insert(r.peer);
                const std::vector<Row> a = recorded(record, "100001");
                return peers.size() >= 3 && a.size() >= 2 && msBetween(a.front(), a.back()) > 7000;
            }(),
            kWaitMs);
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), 0);
        for (Program* p : {&steady, &dropping})
            p->signal(SIGTERM);
        for (Program* p : {&steady, &dropping})
            QTRY_VERIFY_WITH_TIMEOUT(p->finished(), kWaitMs);

        // The steady one: at least once per 2 s of readings, never sooner.
        const std::vector<Row> rows = recorded(record, "100001");
        const std::vector<Row> got = states(live, "100001");
        QString shown;
        for (const Row& r : got)
            shown += r.time + QLatin1Char('\n');
        QVERIFY2(got.size() >= 3, qPrintable(shown));
        QVERIFY2(got.size() * 5 < rows.size(), qPrintable(shown));
        for (std::size_t i = 1; i < got.size(); ++i)
            QVERIFY2(msBetween(got[i - 1], got[i]) >= 1900, qPrintable(shown));
        // The first reading past the 2 s is published (the record's clock and the bridge's may differ
        // by a few ms): none came past them before the next state.
        for (std::size_t i = 1; i < got.size(); ++i)
            QVERIFY2(std::none_of(rows.begin(), rows.end(),
                                  [&](const Row& r) {
                                      return msBetween(got[i - 1], r) >= 2100 && msBetween(r, got[i]) > 0;
                                  }),
                     qPrintable(shown));

        // The dropping one: each connection's first reading published as it came.
        const std::vector<Row> back = states(live, "100002");
        std::map<QString, QString> firstOfPeer;
        for (const Row& r : recorded(record, "100002"))
            firstOfPeer.emplace(r.peer, r.time);
        QVERIFY(firstOfPeer.size() >= 3);
        for (const auto& [peer, time] : firstOfPeer)
            QVERIFY2(std::any_of(back.begin(), back.end(),
                                 [&](const Row& r) { return r.time == time && r.peer == peer; }),
                     qPrintable(peer));
    }

    // A sensor gone forgotten by `rv4836-gateway forget`, another by --forget-after-days (0.00005 days,
    // 4.32 s: a fraction of a day is the short value): a fresh subscriber gets none of their retained
    // topics, while the gateway's own stay; a connected or unknown identity is refused.
    void goneSensorsForgotten() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        const quint16 port = freePort();
        QVERIFY(port);
        const QString control = dir.filePath("control");
        Program gateway(RV4836_GATEWAY_EXE,
                        {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms", "100",
                         "--state-dir", dir.filePath("state"), "--control", control, "--summary-s", "1",
                         "--forget-after-days", "0.00005", "--mqtt-client-id", "gw", "--mqtt",
                         QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port())});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        auto command = [&](const QStringList& args, QString* out = nullptr) {
            QProcess p;
            p.start(RV4836_GATEWAY_EXE, args + QStringList{"--control", control});
            if (!p.waitForFinished(kWaitMs))
                return -1;
            if (out)
                *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
            return p.exitCode();
        };
        auto retainedOf = [&](const QString& identity) {
            // A last subscription without retained messages: once it is acknowledged, every retained
            // message of the other two is in.
            Subscriber fresh(broker.port(), {"rv4836/#", "homeassistant/#", "rv4836-test/none"});
            const QString status = QStringLiteral("rv4836/gateway/gw/status");
            if (!QTest::qWaitFor([&] { return fresh.subscribed(); }, kWaitMs) || !fresh.last(status))
                return -1;
            int n = 0;
            for (const Got& g : fresh.messages())
                n += g.retained && !g.payload.isEmpty() &&
                     g.topic.contains(QLatin1Char('_') + identity + QLatin1Char('/'));
            n += fresh.last(QStringLiteral("rv4836/sensor/%1/availability").arg(identity)).has_value();
            return n;
        };

        for (const QString address : {"1", "2"}) {
            Program sim(RV4836_SIM_EXE, {"--port", QString::number(port), "--address", address});
            const QString identity = QStringLiteral("10000") + address;
            QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("identity " + identity), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(retainedOf(identity) >= 4, kWaitMs);
            QString said;
            QCOMPARE(command({"forget", identity}, &said), 2);
            QVERIFY2(said.contains("is connected now"), qPrintable(said));
            sim.signal(SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(sim.finished(), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("sensor " + identity) &&
                                         gateway.err().contains(QRegularExpression(identity + ".* offline")),
                                     kWaitMs);
            if (address == QLatin1String("1")) {
                QCOMPARE(command({"forget", identity}, &said), 0);
                QVERIFY2(said.contains("identity 100001 forgotten"), qPrintable(said));
                QTRY_VERIFY_WITH_TIMEOUT(
                    gateway.err().contains("identity 100001 forgotten through the control channel"), kWaitMs);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(
                    gateway.err().contains("identity 100002 forgotten: not seen for 5e-05 days"), kWaitMs);
            }
            QTRY_COMPARE_WITH_TIMEOUT(retainedOf(identity), 0, kWaitMs);
        }
        QString said;
        QCOMPARE(command({"forget", "100001"}, &said), 5);
        QVERIFY2(said.contains("not known"), qPrintable(said));
        // It left the health: the stop's line for each sensor names neither.
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), 0);
        QVERIFY2(
            !gateway.err().contains(QRegularExpression("^sensor 10000[12] \\([0-9.:]+, address \\d+\\): ",
                                                       QRegularExpression::MultilineOption)),
            qPrintable(gateway.err()));
    }
};

QTEST_GUILESS_MAIN(TstGatewayPeriods)
#include "tst_gateway_periods.moc"
