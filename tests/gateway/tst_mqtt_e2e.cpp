// The real rv4836-gateway, the real rv4836-sim and a real mosquitto on loopback, read by a subscriber:
// readings as the simulators sent them, the discovery configs retained with their keys, topic-safe ids,
// the will after kill -9, retained topics again on a broker that lost them, a broker away for 10 s,
// offline at SIGTERM, passwords and TLS.
#include "gateway/mqtt/bridge.h"
#include "gateway/mqtt/payloads.h"
#include "mqtt_support.h"
#include "protocol/codes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <set>

namespace {

using namespace rv::gateway::test;

const QString kPassword = QStringLiteral("s3cret-Pw");

QJsonObject json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

QString safe(const QString& identity) {
    return rv::gateway::mqtt::topicSafe(identity);
}

// The readings a subscriber got per identity, in arrival order. With `resent` (the broker was away,
// so QoS 1 may bring a message twice) a copy of a message already got, the same topic and payload, is
// counted once; two readings handled in the same millisecond (a late reply and the next) are two.
std::map<QString, std::vector<QJsonObject>> readings(const std::vector<Got>& got, bool resent = false) {
    std::map<QString, std::vector<QJsonObject>> out;
    std::set<std::pair<QString, QByteArray>> seen;
    static const QRegularExpression state(QStringLiteral("^rv4836/sensor/[^/]+/state$"));
    for (const Got& g : got) {
        if (!state.match(g.topic).hasMatch() || (resent && !seen.insert({g.topic, g.payload}).second))
            continue;
        const QJsonObject o = json(g.payload);
        out[o.value("identity").toString()].push_back(o);
    }
    return out;
}

// The same by device address, whatever identity they came under (a code found shared renames).
std::map<int, std::vector<QJsonObject>> byAddress(const std::map<QString, std::vector<QJsonObject>>& r) {
    std::map<int, std::vector<QJsonObject>> out;
    for (const auto& [identity, list] : r)
        for (const QJsonObject& o : list)
            out[o.value("address").toInt()].push_back(o);
    for (auto& [address, list] : out)
        std::stable_sort(list.begin(), list.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return QDateTime::fromString(a.value("time").toString(), Qt::ISODateWithMs) <
                   QDateTime::fromString(b.value("time").toString(), Qt::ISODateWithMs);
        });
    return out;
}

std::pair<int, int> values(const QJsonObject& o) {
    return {qRound(o.value("temperature").toDouble() * 100), qRound(o.value("humidity").toDouble() * 100)};
}

QStringList gatewayArgs(quint16 port, const QString& dir, const QString& url) {
    return {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--state-dir", dir + "/state", "--mqtt",
            url};
}

// Waits for the gateway to listen; false when it ended instead.
bool listening(Program& gateway) {
    (void)QTest::qWaitFor([&] { return gateway.err().contains("listening on") || gateway.finished(); },
                          kWaitMs);
    return !gateway.finished();
}

} // namespace

class TstMqttE2e : public QObject {
    Q_OBJECT

    QTemporaryDir certs_;

    bool run(const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(certs_.path());
        p.start(QStringLiteral(RV4836_OPENSSL_EXE), args);
        return p.waitForFinished(kWaitMs) && p.exitCode() == 0;
    }
    // A key and a certificate `name` signed by the CA `ca`, for 127.0.0.1.
    bool issue(const QString& ca, const QString& name) {
        writeFile(certs_.filePath("san.ext"), "subjectAltName=IP:127.0.0.1\n");
        return run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                    "-subj", "/CN=127.0.0.1"}) &&
               run({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
                    "-CAcreateserial", "-out", name + ".crt", "-days", "2", "-extfile", "san.ext"});
    }

private slots:
    void initTestCase() {
        QVERIFY(certs_.isValid());
        // Two CAs: the broker's, and one the broker's certificate does not come from.
        for (const QString ca : {"ca", "other-ca"})
            QVERIFY(run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out",
                         ca + ".crt", "-days", "2", "-subj", "/CN=rv4836 test " + ca}));
        QVERIFY(issue("ca", "server"));
        QVERIFY(issue("ca", "client"));
        QProcess passwd;
        passwd.start(QStringLiteral(RV4836_MOSQUITTO_PASSWD_EXE),
                     {"-b", "-c", certs_.filePath("passwd"), "gw", kPassword});
        QVERIFY(passwd.waitForFinished(kWaitMs) && passwd.exitCode() == 0);
        writeFile(certs_.filePath("password"), kPassword.toUtf8() + "\n");
        writeFile(certs_.filePath("wrong-password"), "wrong-Pw-42\n");
    }

    // 20 sensors, two of them sharing a code: every reading as its simulator sent it; the discovery
    // configs retained with their keys (the shared code's cleared); every topic level topic-safe; the
    // consumer's restart brings every config again; SIGTERM: offline for the gateway and each sensor.
    void twentySensors() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        Subscriber live(broker.port(), {"#"});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        writeFile(dir.filePath("inventory.csv"), "key,name,location\n500000,Cold room 1,Hall 2\n");
        const quint16 port = freePort();
        QStringList args =
            gatewayArgs(port, dir.path(), QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        args << "--poll-ms"
             << "200"
             << "--summary-s"
             << "1"
             << "--inventory" << dir.filePath("inventory.csv") << "--mqtt-client-id"
             << "test+gw.1";
        Program gateway(RV4836_GATEWAY_EXE, args);
        QVERIFY2(listening(gateway), qPrintable(gateway.err()));
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("mqtt: connected to"), kWaitMs);

        std::vector<std::unique_ptr<Program>> sims;
        const QString p = QString::number(port);
        sims.push_back(
            std::make_unique<Program>(RV4836_SIM_EXE, QStringList{"--port", p, "--sensors", "18", "--address",
                                                                  "1", "--device-code", "500000"}));
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().count(": identity ") >= 18, kWaitMs);
        for (const QString address : {"19", "20"}) {
            sims.push_back(std::make_unique<Program>(
                RV4836_SIM_EXE, QStringList{"--port", p, "--address", address, "--device-code", "700000",
                                            "--seed", address}));
            QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("address " + address + ", device code"), kWaitMs);
        }
        QStringList identities;
        for (int i = 0; i < 18; ++i)
            identities << QString::number(500000 + i);
        identities << "127.0.0.1/19"
                   << "127.0.0.1/20";
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto r = readings(live.messages());
                return std::all_of(identities.begin(), identities.end(),
                                   [&](const QString& id) { return r.count(id) && r.at(id).size() >= 3; });
            }(),
            kWaitMs);

        // The consumer restarted: every config again.
        auto configTopic = [](const QString& id, const char* object) {
            return QStringLiteral("homeassistant/sensor/rv4836_%1/%2/config").arg(safe(id), object);
        };
        std::map<QString, int> before;
        for (const QString& id : identities)
            for (const char* object : rv::gateway::mqtt::kObjects)
                before[configTopic(id, object)] = live.count(configTopic(id, object));
        live.publish("homeassistant/status", "online");
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(before.begin(), before.end(),
                                             [&](const auto& b) { return live.count(b.first) > b.second; }),
                                 kWaitMs);

        // Renamed in the inventory: the readings from then on carry the new name.
        writeFile(dir.filePath("inventory.csv"), "key,name,location\n500000,Cold room 1b,Hall 2\n");
        gateway.signal(SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto r = readings(live.messages());
                const auto it = r.find("500000");
                return it != r.end() && it->second.back().value("name") == "Cold room 1b";
            }(),
            kWaitMs);

        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), 0);
        const QString status = "rv4836/gateway/test_gw_1/status";
        QTRY_COMPARE_WITH_TIMEOUT(live.last(status), std::optional<QByteArray>("offline"), kWaitMs);
        for (const QString& id : identities)
            QCOMPARE(live.last(QStringLiteral("rv4836/sensor/%1/availability").arg(safe(id))),
                     std::optional<QByteArray>("offline"));
        std::map<int, Sent> sent;
        for (auto& s : sims) {
            s->signal(SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(s->finished(), kWaitMs);
            readSimulator(s->out(), sent);
        }

        // Every topic level topic-safe.
        static const QRegularExpression level(QStringLiteral("^[A-Za-z0-9_-]+$"));
        for (const Got& g : live.messages())
            for (const QString& l : g.topic.split('/'))
                QVERIFY2(level.match(l).hasMatch(), qPrintable(g.topic));

        // Each reading: JSON with the simulator's values, in its order.
        const auto got = byAddress(readings(live.messages()));
        static const QRegularExpression withOffset(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[0-9:.]+(Z|[+-]\\d\\d:\\d\\d)$"));
        for (int address = 1; address <= 20; ++address) {
            const QString id = identities[address - 1];
            const auto& list = got.at(address);
            bool renamed = false;
            auto expected = sent[address].readings;
            if (address == 19) {
                // Its readings still queued under 700000 when that identity was given up are never
                // published (after its clear): a few, in order around the rename.
                std::size_t j = 0;
                std::vector<std::pair<int, int>> published;
                for (const QJsonObject& o : list) {
                    while (j < expected.size() && expected[j] != values(o))
                        ++j;
                    QVERIFY2(j < expected.size(), "each reading of 19 is one it sent, in order");
                    published.push_back(expected[j++]);
                }
                QVERIFY2(expected.size() - list.size() <= 5,
                         qPrintable(QStringLiteral("%1 of %2").arg(list.size()).arg(expected.size())));
                expected = published;
            }
            QVERIFY2(list.size() <= expected.size() && expected.size() - list.size() <= 2,
                     qPrintable(QStringLiteral("%1: %2 published, %3 sent")
                                    .arg(id)
                                    .arg(list.size())
                                    .arg(expected.size())));
            for (std::size_t i = 0; i < list.size(); ++i) {
                const QJsonObject& o = list[i];
                QVERIFY(o.value("temperature").isDouble() && o.value("humidity").isDouble());
                QVERIFY2(values(o) == expected[i],
                         qPrintable(QStringLiteral("%1, reading %2").arg(id).arg(i)));
                QVERIFY(o.value("identity").toString() == id ||
                        (address == 19 && o.value("identity") == "700000"));
                QVERIFY2(withOffset.match(o.value("time").toString()).hasMatch(),
                         qPrintable(o.value("time").toString()));
                QVERIFY(QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).isValid());
                QCOMPARE(o.value("address").toInt(), address);
                QVERIFY(o.value("peer").toString().startsWith("127.0.0.1:"));
                renamed = renamed || o.value("name") == "Cold room 1b";
                QCOMPARE(o.value("name").toString(), address != 1 ? QString()
                                                     : renamed    ? QStringLiteral("Cold room 1b")
                                                                  : QStringLiteral("Cold room 1"));
            }
        }

        // What a consumer that comes now finds retained.
        Subscriber later(broker.port(), {"homeassistant/#", "rv4836/#"});
        QTRY_VERIFY_WITH_TIMEOUT(later.subscribed(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(later.count(configTopic(identities.last(), "missed")) == 1, kWaitMs);
        const std::vector<Got> retained = later.messages();
        std::map<QString, QJsonObject> configs;
        for (const Got& g : retained) {
            QVERIFY2(g.retained, qPrintable(g.topic));
            if (g.topic.endsWith("/config"))
                configs[g.topic] = json(g.payload);
        }
        QCOMPARE(int(configs.size()), 4 * 20);
        // The code found shared named a sensor for a while: its configs were cleared.
        QVERIFY(!configs.count(configTopic("700000", "temperature")));
        for (const char* object : rv::gateway::mqtt::kObjects)
            QCOMPARE(live.last(configTopic("700000", object)), std::optional<QByteArray>(QByteArray()));
        QCOMPARE(later.last(status), std::optional<QByteArray>("offline"));
        // The health retained, the gateway's and each sensor's: a consumer that comes later has it.
        QVERIFY(json(later.last("rv4836/gateway/test_gw_1/health").value_or("")).contains("sensors_online"));
        for (const QString& id : identities)
            QVERIFY2(json(later.last(QStringLiteral("rv4836/sensor/%1/health").arg(safe(id))).value_or(""))
                         .contains("polls"),
                     qPrintable(id));
        // The keys that every payload on a topic has.
        std::map<QString, QStringList> keysOn;
        for (const Got& g : live.messages()) {
            if (!g.topic.startsWith("rv4836/sensor/") || g.payload.isEmpty())
                continue;
            const QStringList keys = json(g.payload).keys();
            const auto it = keysOn.find(g.topic);
            if (it == keysOn.end())
                keysOn.emplace(g.topic, keys);
            else
                it->second.removeIf([&keys](const QString& k) { return !keys.contains(k); });
        }
        for (const QString& id : identities) {
            const QString node = "rv4836_" + safe(id);
            const QString stateTopic = QStringLiteral("rv4836/sensor/%1/state").arg(safe(id));
            const QString healthTopic = QStringLiteral("rv4836/sensor/%1/health").arg(safe(id));
            QCOMPARE(later.last(QStringLiteral("rv4836/sensor/%1/availability").arg(safe(id))),
                     std::optional<QByteArray>("offline"));
            struct Expect {
                const char* object;
                const char* deviceClass;
                const char* unit;
                QString topic;
                bool diagnostic;
            };
            for (const Expect& e : {Expect{"temperature", "temperature", "\u00b0C", stateTopic, false},
                                    Expect{"humidity", "humidity", "%", stateTopic, false},
                                    Expect{"latency", "duration", "ms", healthTopic, true},
                                    Expect{"missed", nullptr, nullptr, healthTopic, true}}) {
                const QJsonObject c = configs.at(configTopic(id, e.object));
                const QString what = configTopic(id, e.object);
                QCOMPARE(c.value("state_topic").toString(), e.topic);
                QVERIFY2(c.value("value_template").toString().startsWith("{{ value_json."), qPrintable(what));
                // What the template reads is in every payload on its topic.
                static const QRegularExpression field(QStringLiteral("value_json\\.(\\w+)"));
                const auto fields = field.globalMatch(c.value("value_template").toString());
                QVERIFY2(fields.hasNext() && keysOn.count(e.topic), qPrintable(what));
                for (auto it = fields; it.hasNext();) {
                    const QString key = it.next().captured(1);
                    QVERIFY2(keysOn.at(e.topic).contains(key), qPrintable(what + ": " + key));
                }
                QCOMPARE(c.value("unique_id").toString(), node + "_" + e.object);
                QCOMPARE(c.value("device_class").toString(),
                         e.deviceClass ? QString(e.deviceClass) : QString());
                QCOMPARE(c.value("unit_of_measurement").toString(),
                         e.unit ? QString::fromUtf8(e.unit) : QString());
                QVERIFY(c.value("state_class").isString());
                QCOMPARE(c.value("entity_category").toString(),
                         e.diagnostic ? QStringLiteral("diagnostic") : QString());
                if (!e.diagnostic) {
                    QCOMPARE(c.value("state_class").toString(), QStringLiteral("measurement"));
                    QCOMPARE(c.value("expire_after").toInt(), 3); // 1.7 s to go offline, and 1 s
                }
                const QJsonObject device = c.value("device").toObject();
                QCOMPARE(device.value("identifiers").toArray(), QJsonArray{node});
                QCOMPARE(device.value("name").toString(),
                         id == "500000" ? QStringLiteral("Cold room 1b") : id);
                QCOMPARE(device.value("model").toString(), QStringLiteral("RV4836"));
                QCOMPARE(device.value("sw_version").toString(), QStringLiteral(RV4836_VERSION));
                QVERIFY(!device.contains("manufacturer"));
                QCOMPARE(c.value("origin").toObject(),
                         QJsonObject({{"name", "rv4836-gateway"}, {"sw_version", RV4836_VERSION}}));
                QCOMPARE(c.value("object_id").toString(), node + "_" + e.object);
                QCOMPARE(c.value("default_entity_id").toString(), "sensor." + node + "_" + e.object);
                const QJsonArray availability = c.value("availability").toArray();
                QCOMPARE(availability.size(), 2);
                QCOMPARE(availability[0].toObject().value("topic").toString(), status);
                QCOMPARE(availability[1].toObject().value("topic").toString(),
                         QStringLiteral("rv4836/sensor/%1/availability").arg(safe(id)));
                QCOMPARE(c.value("availability_mode").toString(), QStringLiteral("all"));
            }
        }
    }

    // At QoS 0 the client writes a message at once and tells it done before handing back its id: the
    // readings keep coming, far past the messages the client may have in flight.
    void qosZero() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        Subscriber live(broker.port(), {"rv4836/sensor/+/state"});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        const quint16 port = freePort();
        QStringList args =
            gatewayArgs(port, dir.path(), QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        args << "--poll-ms"
             << "50"
             << "--mqtt-qos"
             << "0"
             << "--no-ha";
        Program gateway(RV4836_GATEWAY_EXE, args);
        QVERIFY2(listening(gateway), qPrintable(gateway.err()));
        Program sim(RV4836_SIM_EXE,
                    {"--port", QString::number(port), "--sensors", "10", "--device-code", "610000"});
        QTRY_VERIFY_WITH_TIMEOUT(readings(live.messages()).size() == 10, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(live.messages().size() > 3 * rv::gateway::mqtt::kMaxInFlight, kWaitMs);
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        // Nothing dropped (the health lines count dropped uploads, none here).
        QVERIFY2(!gateway.err().contains(QRegularExpression("dropped(?! uploads)")),
                 qPrintable(gateway.err()));
    }

    // Replies lost at random (spoilt CRCs) at a poll period of 1 s: no gap between two readings of a
    // sensor that stayed online reaches the expire_after its config gives, even with the reply after the
    // gap as late as its wait allows (the simulator answers at once). A single miss makes a gap of three
    // periods: an entity with three periods of expire_after would blink unavailable.
    void missedRepliesNeverExpire() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        Subscriber live(broker.port(), {"rv4836/sensor/#", "homeassistant/#"});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        const quint16 port = freePort();
        QStringList args =
            gatewayArgs(port, dir.path(), QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        args << "--poll-ms"
             << "1000";
        Program gateway(RV4836_GATEWAY_EXE, args);
        QVERIFY2(listening(gateway), qPrintable(gateway.err()));
        Program sim(RV4836_SIM_EXE, {"--port", QString::number(port), "--sensors", "6", "--device-code",
                                     "620000", "--bad-crc", "0.2", "--seed", "7"});
        const QString config = "homeassistant/sensor/rv4836_620000/temperature/config";
        QTRY_VERIFY_WITH_TIMEOUT(live.last(config).has_value(), kWaitMs);
        const int expireMs = 1000 * json(*live.last(config)).value("expire_after").toInt();

        // The gaps of each sensor between readings, none across an offline.
        auto gaps = [&live] {
            std::vector<std::pair<QString, qint64>> out;
            std::map<QString, QDateTime> last;
            for (const Got& g : live.messages()) {
                const QString id = g.topic.section('/', 2, 2);
                if (g.topic.endsWith("/availability") && g.payload == "offline")
                    last.erase(id);
                if (!g.topic.endsWith("/state"))
                    continue;
                const QDateTime at =
                    QDateTime::fromString(json(g.payload).value("time").toString(), Qt::ISODateWithMs);
                if (const auto it = last.find(id); it != last.end())
                    out.emplace_back(id, it->second.msecsTo(at));
                last[id] = at;
            }
            return out;
        };
        // A few single misses seen (a gap of about three periods).
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto all = gaps();
                return std::count_if(all.begin(), all.end(),
                                     [](const auto& g) { return g.second > 2500 && g.second < 3500; }) >= 3;
            }(),
            kWaitMs);
        for (const auto& [id, ms] : gaps())
            QVERIFY2(
                ms + rv::protocol::kReplyWaitMs < expireMs,
                qPrintable(
                    QStringLiteral("%1: a gap of %2 ms, expire_after %3 ms").arg(id).arg(ms).arg(expireMs)));
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
    }

    // A probe that fails after good readings: its register's fault value is null in the state, beside
    // the humidity it still gives, so that Home Assistant shows unknown instead of the last good value.
    void faultIsNull() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        Subscriber live(broker.port(), {"rv4836/sensor/+/state"});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        const quint16 port = freePort();
        QStringList args =
            gatewayArgs(port, dir.path(), QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        args << "--poll-ms"
             << "100"
             << "--no-ha";
        Program gateway(RV4836_GATEWAY_EXE, args);
        QVERIFY2(listening(gateway), qPrintable(gateway.err()));
        Program sim(RV4836_SIM_EXE,
                    {"--port", QString::number(port), "--device-code", "630000", "--fault-after", "3"});
        const QString topic = "rv4836/sensor/630000/state";
        QTRY_VERIFY_WITH_TIMEOUT(live.count(topic) >= 6, kWaitMs);
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        const auto got = readings(live.messages()).at("630000");
        std::size_t failed = 0;
        while (failed < got.size() && got[failed].value("temperature").isDouble())
            ++failed;
        QVERIFY2(failed >= 1 && failed <= 3, qPrintable(QString::number(failed)));
        QVERIFY(got.size() > failed);
        for (std::size_t i = failed; i < got.size(); ++i) {
            QVERIFY2(got[i].contains("temperature") && got[i].value("temperature").isNull(),
                     qPrintable(QJsonDocument(got[i]).toJson(QJsonDocument::Compact)));
            QVERIFY(got[i].value("humidity").isDouble());
        }
    }

    // kill -9: the broker publishes the will, retained; a new gateway is online again.
    void killAndRestart() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        const QString status = "rv4836/gateway/gw-kill/status";
        Subscriber live(broker.port(), {status});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        QStringList args =
            gatewayArgs(freePort(), dir.path(), QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        args << "--mqtt-client-id"
             << "gw-kill";
        auto gateway = std::make_unique<Program>(RV4836_GATEWAY_EXE, args);
        QTRY_COMPARE_WITH_TIMEOUT(live.last(status), std::optional<QByteArray>("online"), kWaitMs);
        gateway->signal(SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(gateway->finished(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(live.last(status), std::optional<QByteArray>("offline"), kWaitMs);
        // The will is retained: a subscriber that comes after the kill finds it.
        Subscriber later(broker.port(), {status});
        QTRY_VERIFY_WITH_TIMEOUT(!later.messages().empty(), kWaitMs);
        QCOMPARE(later.messages().front().payload, QByteArray("offline"));
        QVERIFY(later.messages().front().retained);
        gateway = std::make_unique<Program>(RV4836_GATEWAY_EXE, args);
        QTRY_COMPARE_WITH_TIMEOUT(live.last(status), std::optional<QByteArray>("online"), kWaitMs);
    }

    // The broker restarted with an empty store while the gateway runs: once it has reconnected, a
    // subscriber that comes finds the gateway online and each sensor's availability and discovery
    // configs, retained.
    void retainedAgainOnAnEmptyBroker() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        const quint16 port = freePort();
        QStringList args =
            gatewayArgs(port, dir.path(), QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        args << "--poll-ms"
             << "200"
             << "--mqtt-client-id"
             << "gw-empty";
        Program gateway(RV4836_GATEWAY_EXE, args);
        QVERIFY2(listening(gateway), qPrintable(gateway.err()));
        Program sim(RV4836_SIM_EXE,
                    {"--port", QString::number(port), "--sensors", "3", "--device-code", "530000"});
        const QString status = "rv4836/gateway/gw-empty/status";
        std::map<QString, QByteArray> expected{{status, "online"}};
        for (int i = 0; i < 3; ++i) {
            const QString id = QString::number(530000 + i);
            expected["rv4836/sensor/" + id + "/availability"] = "online";
            for (const char* object : rv::gateway::mqtt::kObjects)
                expected[QStringLiteral("homeassistant/sensor/rv4836_%1/%2/config").arg(id, object)] = {};
        }
        // Everything expected on the broker now, as `s` has it: the payload given, or any (empty).
        auto holds = [&expected](const Subscriber& s, bool retained) {
            const std::vector<Got> m = s.messages();
            return std::all_of(expected.begin(), expected.end(), [&](const auto& e) {
                return std::any_of(m.begin(), m.end(), [&](const Got& g) {
                    return g.topic == e.first && !g.payload.isEmpty() &&
                           (e.second.isEmpty() || g.payload == e.second) && (g.retained || !retained);
                });
            });
        };
        {
            Subscriber before(broker.port(), {"#"});
            QTRY_VERIFY_WITH_TIMEOUT(holds(before, false), kWaitMs);
        }
        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("mqtt: lost the connection to"), kWaitMs);
        QVERIFY(broker.start());
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().count("mqtt: connected to") >= 2, kWaitMs);
        // Sent again after the reconnect (live to this one, if it came first) ...
        constexpr int kResentMs = 10000; // they go at once; no need to wait kWaitMs when they never do
        Subscriber again(broker.port(), {"#"});
        QTRY_VERIFY_WITH_TIMEOUT(holds(again, false), kResentMs);
        // ... so that one that comes now has them retained.
        Subscriber later(broker.port(), {"#"});
        QTRY_VERIFY_WITH_TIMEOUT(holds(later, true), kResentMs);
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        sim.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(sim.finished(), kWaitMs);
    }

    // Two gateways with one client id take the connection from each other: each says so, once, and
    // goes on retrying.
    void sameClientId() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        const QString url = QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port());
        const QString warning = QStringLiteral("another client is probably using the same client id gw-twin");
        std::vector<std::unique_ptr<Program>> gateways;
        for (const QString name : {"a", "b"}) {
            QStringList args = gatewayArgs(freePort(), dir.filePath(name), url);
            args << "--mqtt-client-id"
                 << "gw-twin";
            gateways.push_back(std::make_unique<Program>(RV4836_GATEWAY_EXE, args));
        }
        for (auto& g : gateways)
            QTRY_VERIFY2_WITH_TIMEOUT(g->err().contains(warning) || g->finished(), qPrintable(g->err()),
                                      kWaitMs);
        // Six connects more, as the broker saw them: still told once by each.
        auto connects = [&broker] { return broker.log().count(QStringLiteral(" as gw-twin ")); };
        const int before = connects();
        QTRY_VERIFY_WITH_TIMEOUT(connects() >= before + 6, kWaitMs);
        for (auto& g : gateways) {
            QCOMPARE(g->err().count(warning), 1);
            QVERIFY2(
                g->err().contains("mqtt: warning: the broker closed the connection within 5 s of its making "
                                  "3 times in a row"),
                qPrintable(g->err()));
        }

        for (auto& g : gateways) {
            g->signal(SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(g->finished(), kWaitMs);
            QCOMPARE(g->exitCode(), 0);
        }
    }

    // The broker away for 10 s: the gateway keeps polling and reconnects by itself. With a queue larger
    // than what piles up, every reading arrives, in order per sensor; with a small one, the dropped
    // count the gateway publishes is what is missing.
    void brokerAway_data() {
        QTest::addColumn<int>("queue");
        QTest::newRow("queue larger than the outage") << 10000;
        QTest::newRow("small queue") << 40;
    }
    void brokerAway() {
        QFETCH(int, queue);
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\npersistence true\npersistence_location %DIR%/\n"
                                  "max_queued_messages 1000000\n");
        QVERIFY(broker.start());
        Subscriber durable(broker.port(), {"rv4836/#"}, "rv4836-test-durable", false);
        QTRY_VERIFY_WITH_TIMEOUT(durable.subscribed(), kWaitMs);
        const quint16 port = freePort();
        QStringList args =
            gatewayArgs(port, dir.path(), QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        args << "--poll-ms"
             << "200"
             << "--summary-s"
             << "0"
             << "--mqtt-client-id"
             << "gw-away"
             << "--mqtt-queue" << QString::number(queue);
        Program gateway(RV4836_GATEWAY_EXE, args);
        QVERIFY2(listening(gateway), qPrintable(gateway.err()));
        Program sim(RV4836_SIM_EXE,
                    {"--port", QString::number(port), "--sensors", "20", "--device-code", "500000"});
        auto each = [&](std::size_t n) {
            const auto r = readings(durable.messages(), true);
            return r.size() == 20 &&
                   std::all_of(r.begin(), r.end(), [n](const auto& e) { return e.second.size() >= n; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(each(2), kWaitMs);

        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("mqtt: lost the connection to"), kWaitMs);
        QTest::qWait(10000); // the outage itself
        QVERIFY(broker.start());
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().count("mqtt: connected to") >= 2, kWaitMs);
        const std::size_t after = readings(durable.messages(), true).at("500000").size();
        QTRY_VERIFY_WITH_TIMEOUT(each(after + 2), kWaitMs);

        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QVERIFY2(gateway.err().contains("mqtt: everything delivered"), qPrintable(gateway.err()));
        QTRY_COMPARE_WITH_TIMEOUT(durable.last("rv4836/gateway/gw-away/status"),
                                  std::optional<QByteArray>("offline"), kWaitMs);
        sim.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(sim.finished(), kWaitMs);
        std::map<int, Sent> sent;
        readSimulator(sim.out(), sent);
        const auto health = finalHealth(gateway.err());
        const auto gatewayHealth = durable.last("rv4836/gateway/gw-away/health");
        QVERIFY(gatewayHealth);
        const qint64 dropped = json(*gatewayHealth).value("dropped_readings").toInteger(-1);

        const auto got = readings(durable.messages(), true);
        qint64 missing = 0;
        for (int address = 1; address <= 20; ++address) {
            const QString id = QString::number(500000 + address - 1);
            const auto& list = got.at(id);
            const qint64 read = counter(health.at(address).second, "readings");
            missing += read - qint64(list.size());
            // In order: each later than the one before, and a subsequence of what the sensor sent.
            const auto& expected = sent[address].readings;
            std::size_t j = 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (i > 0)
                    QVERIFY(QDateTime::fromString(list[i].value("time").toString(), Qt::ISODateWithMs) >
                            QDateTime::fromString(list[i - 1].value("time").toString(), Qt::ISODateWithMs));
                while (j < expected.size() && expected[j] != values(list[i]))
                    ++j;
                QVERIFY2(j < expected.size(),
                         qPrintable(QStringLiteral("%1: reading %2 out of order").arg(id).arg(i)));
                ++j;
            }
            if (queue >= 10000)
                QCOMPARE(qint64(list.size()), read);
        }
        QCOMPARE(missing, dropped);
        if (queue >= 10000)
            QCOMPARE(dropped, 0);
        else
            QVERIFY2(dropped > 0 && gateway.err().contains("mqtt: the queue of 40 messages was full"),
                     qPrintable(gateway.err()));
    }

    // Credentials and TLS: what connects, and what is refused with its reason in words; the password
    // shows in no output.
    void credentials_data() {
        QTest::addColumn<QString>("config"); // the broker's, after the plain listener
        QTest::addColumn<QString>("url");    // %PORT%, %TLSPORT%
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("expect"); // a line of the gateway's output
        QTest::addColumn<int>("exitCode");   // -1: it runs
        const QString password = "allow_anonymous false\npassword_file %CERTS%/passwd\n";
        const QString tls = "allow_anonymous true\nlistener %TLSPORT% 127.0.0.1\ncafile %CERTS%/ca.crt\n"
                            "certfile %CERTS%/server.crt\nkeyfile %CERTS%/server.key\n";
        QTest::newRow("password file") << password << "mqtt://gw@127.0.0.1:%PORT%"
                                       << QStringList{"--mqtt-password-file", "%CERTS%/password"}
                                       << QStringList{} << "mqtt: connected to mqtt://gw@127.0.0.1:" << -1;
        QTest::newRow("password from the environment")
            << password << "mqtt://gw@127.0.0.1:%PORT%" << QStringList{}
            << QStringList{"RV4836_MQTT_PASSWORD=" + kPassword}
            << "mqtt: connected to mqtt://gw@127.0.0.1:" << -1;
        QTest::newRow("wrong password") << password << "mqtt://gw@127.0.0.1:%PORT%"
                                        << QStringList{"--mqtt-password-file", "%CERTS%/wrong-password"}
                                        << QStringList{} << "refused by the broker: not authorised" << -1;
        QTest::newRow("TLS, the test's CA")
            << tls << "mqtts://127.0.0.1:%TLSPORT%" << QStringList{"--mqtt-cafile", "%CERTS%/ca.crt"}
            << QStringList{} << "mqtt: connected to mqtts://127.0.0.1:" << -1;
        QTest::newRow("TLS, another CA")
            << tls << "mqtts://127.0.0.1:%TLSPORT%" << QStringList{"--mqtt-cafile", "%CERTS%/other-ca.crt"}
            << QStringList{} << "TLS failure" << -1;
        QTest::newRow("client certificate")
            << tls + "require_certificate true\n"
            << "mqtts://127.0.0.1:%TLSPORT%"
            << QStringList{"--mqtt-cafile",      "%CERTS%/ca.crt", "--mqtt-cert",
                           "%CERTS%/client.crt", "--mqtt-key",     "%CERTS%/client.key"}
            << QStringList{} << "mqtt: connected to mqtts://127.0.0.1:" << -1;
        QTest::newRow("broker not there")
            << "allow_anonymous true\n"
            << "mqtt://127.0.0.1:%TLSPORT%" << QStringList{} << QStringList{} << "connection refused" << -1;
        QTest::newRow("password in the URL")
            << password << "mqtt://gw:" + kPassword + "@127.0.0.1:%PORT%" << QStringList{} << QStringList{}
            << "--mqtt: a password in the URL is refused: set RV4836_MQTT_PASSWORD or use "
               "--mqtt-password-file"
            << 2;
        QTest::newRow("password on the command line")
            << password << "mqtt://gw@127.0.0.1:%PORT%" << QStringList{"--mqtt-password", kPassword}
            << QStringList{} << "a password is never given on the command line" << 2;
    }
    void credentials() {
        QFETCH(QString, config);
        QFETCH(QString, url);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, env);
        QFETCH(QString, expect);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        config.replace("%CERTS%", certs_.path());
        Broker broker(dir.path(), config);
        QVERIFY(broker.start());
        url.replace("%PORT%", QString::number(broker.port()))
            .replace("%TLSPORT%", QString::number(broker.tlsPort()));
        QStringList args = gatewayArgs(freePort(), dir.path(), url);
        for (QString e : extra)
            args << e.replace("%CERTS%", certs_.path());
        args << "--mqtt-client-id"
             << "gw-cred";
        Program gateway(RV4836_GATEWAY_EXE, args, env);
        QTRY_VERIFY2_WITH_TIMEOUT(gateway.err().contains(expect) || gateway.finished(),
                                  qPrintable(gateway.err()), kWaitMs);
        QVERIFY2(gateway.err().contains(expect), qPrintable(gateway.err()));
        if (exitCode >= 0) {
            QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
            QCOMPARE(gateway.exitCode(), exitCode);
        } else if (expect.startsWith("mqtt: connected")) {
            // What the broker got is the gateway's: its status, under the password's user.
            Subscriber live(broker.port(), {"rv4836/gateway/gw-cred/status"}, {}, true,
                            config.contains("password_file") ? "gw" : "", kPassword);
            QTRY_COMPARE_WITH_TIMEOUT(live.last("rv4836/gateway/gw-cred/status"),
                                      std::optional<QByteArray>("online"), kWaitMs);
        }
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        for (const QString& secret : {kPassword, QStringLiteral("wrong-Pw-42")})
            QVERIFY2(!gateway.err().contains(secret) && !gateway.out().contains(secret),
                     qPrintable(gateway.err()));
    }
};

QTEST_GUILESS_MAIN(TstMqttE2e)
#include "tst_mqtt_e2e.moc"
