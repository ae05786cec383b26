// The MQTT bridge's pure rules: the broker URL and the options around it (a password never on the
// command line, never quoted back), topic-safe ids, expire_after, a reading's time across a change of
// summer time, and the one bounded queue.
#include "gateway/mqtt/outbox.h"
#include "gateway/mqtt/payloads.h"
#include "gateway/options.h"
#include "gateway/sensor_link.h"
#include "monitor/csv.h"
#include "protocol/codes.h"
#include "support/local_zone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace rv::gateway;

// The class turns the rules into tables, loops and scripted runs: a `_data` slot gives rows of
// input and expected result, and Qt Test runs the slot of the same name once a row. Times, limits
// and values are passed as arguments, so nothing here waits or talks to a broker. The options
// tests compare the parsed result or the start of the error, the payload tests compare with what
// Qt's own JSON classes write or read, and the queue tests drive one Outbox through steps that
// rely on the state the steps before them left.
class TstMqttRules : public QObject {
    Q_OBJECT

private slots:
    // `shown` serves both outcomes: the URL as the options give it back, with its port always
    // written out, or the beginning of the message when the text is refused. A row that goes the
    // wrong way fails, since a URL never equals an error and an error never starts with a URL.
    void urls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown"); // MqttOptions::url(), or the error's start
        QTest::newRow("plain, default port") << "mqtt://broker.local"
                                             << "mqtt://broker.local:1883";
        QTest::newRow("TLS, default port") << "mqtts://10.0.0.5"
                                           << "mqtts://10.0.0.5:8883";
        // The lone slash at the end is accepted and left out of what url() gives back; the row
        // "path" below shows that anything after the slash is refused.
        QTest::newRow("user and port") << "mqtt://gw@127.0.0.1:1884/"
                                       << "mqtt://gw@127.0.0.1:1884";
        QTest::newRow("IPv6") << "mqtt://[::1]:1885"
                              << "mqtt://[::1]:1885";
        QTest::newRow("password") << "mqtt://gw:pw@h"
                                  << "command line: --mqtt: a password in the URL is refused";
        // The colon alone counts as a password, so `gw:@h` gets the same refusal as `gw:pw@h` and
        // is not taken as a user without one.
        QTest::newRow("empty password") << "mqtt://gw:@h"
                                        << "command line: --mqtt: a password in the URL is refused";
        QTest::newRow("other scheme") << "http://h"
                                      << "command line: --mqtt: expected mqtt://host";
        QTest::newRow("path") << "mqtt://h/x"
                              << "command line: --mqtt: expected no path";
        QTest::newRow("port 0") << "mqtt://h:0"
                                << "command line: --mqtt: expected a port from 1 to 65535";
        QTest::newRow("no host") << "mqtt://:1883"
                                 << "command line: --mqtt: expected a host name";
    }
    // The parser's own verdict picks the branch: with options set, the URL has to come back as
    // `shown`; without them, the exit code has to be 2 and the text has to start with `shown`.
    void urls() {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        const Parsed p = parseOptions({"rv4836-gateway", "--mqtt", url});
        if (p.options) {
            QVERIFY(p.options->mqtt);
            QCOMPARE(p.options->mqtt->url(), shown);
        } else {
            QCOMPARE(p.exitCode, 2);
            QVERIFY2(p.text.startsWith(shown), qPrintable(p.text));
            QVERIFY2(!p.text.contains(":pw") && !p.text.contains(url), qPrintable(p.text));
        }
    }

    // The paths are not known until the slot has made its temporary directory, so the rows hold
    // placeholders: `%PW%` in an argument is the password file, `%1` in an error the config file.
    void options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::newRow("defaults") << QStringList{"--mqtt", "mqtt://h"} << ""
                                  << "";
        // The URL itself comes from the file, with no argument at all. Both other keys differ from
        // their defaults, so that the slot can tell that the file was read.
        QTest::newRow("from the file") << QStringList{} << "mqtt = mqtt://h\nmqtt-qos = 0\nno-ha = true\n"
                                       << "";
        QTest::newRow("file values checked before the command line's URL")
            << QStringList{"--mqtt", "mqtt://h"} << "mqtt-qos = 2\n"
            << "%1:1: mqtt-qos: expected a whole number from 0 to 1";
        QTest::newRow("a key without --mqtt") << QStringList{"--mqtt-qos", "0"} << ""
                                              << "command line: --mqtt-qos: needs --mqtt";
        QTest::newRow("TLS files need mqtts")
            << QStringList{"--mqtt", "mqtt://h", "--mqtt-cafile", "/x"} << ""
            << "command line: --mqtt-cafile: needs an mqtts:// URL";
        QTest::newRow("certificate without key")
            << QStringList{"--mqtt", "mqtts://h", "--mqtt-cert", "/x"} << ""
            << "command line: --mqtt-cert: --mqtt-cert and --mqtt-key go together";
        QTest::newRow("prefix with a wildcard")
            << QStringList{"--mqtt", "mqtt://h", "--mqtt-prefix", "a/#"} << ""
            << "command line: --mqtt-prefix: expected topic levels";
        QTest::newRow("queue of 0") << QStringList{"--mqtt", "mqtt://h", "--mqtt-queue", "0"} << ""
                                    << "command line: --mqtt-queue: expected a whole number from 1";
        // The value hangs on the option's own argument, so a message that quoted the argument
        // would show it; the slot looks for `hunter2` in the text of every row.
        QTest::newRow("password option")
            << QStringList{"--mqtt", "mqtt://u@h", "--mqtt-password=hunter2"} << ""
            << "command line: a password is never given on the command line";
        // The password file exists and can be read, which leaves the missing user name in the URL
        // as the one reason to refuse.
        QTest::newRow("password without a user")
            << QStringList{"--mqtt", "mqtt://h", "--mqtt-password-file", "%PW%"} << ""
            << "command line: --mqtt-password-file: a password needs a user name";
    }
    // Builds a whole command line for the row, with a real password file and, where the row has
    // one, a config file, and parses it once. An empty `error` means that the options must be
    // accepted and carry the defaults, but for the two the file changes.
    void options() {
        QFETCH(QStringList, args);
        QFETCH(QString, config);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString pw = dir.filePath("pw");
        QFile f(pw);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hunter2\n");
        f.close();
        QStringList argv{"rv4836-gateway"};
        // Each argument is taken by value because replace() changes the string in place, and the
        // row's list is const here only in use, not in type.
        for (QString a : args)
            argv << a.replace("%PW%", pw);
        const QString file = dir.filePath("gateway.conf");
        // `--config` goes in only when the row has text for the file, so that the other rows run
        // without any file; the path stays known for the error text either way.
        if (!config.isEmpty()) {
            QFile c(file);
            QVERIFY(c.open(QIODevice::WriteOnly));
            c.write(config.toUtf8());
            argv << "--config" << file;
        }
        const Parsed p = parseOptions(argv);
        // Checked before the branch, so it covers accepted and refused rows alike.
        QVERIFY2(!p.text.contains("hunter2"), qPrintable(p.text));
        if (error.isEmpty()) {
            QVERIFY2(p.options && p.options->mqtt, qPrintable(p.text));
            const MqttOptions& m = *p.options->mqtt;
            QVERIFY(m.clientId.startsWith("rv4836-gateway-"));
            QCOMPARE(m.prefix, QStringLiteral("rv4836"));
            QCOMPARE(m.haPrefix, QStringLiteral("homeassistant"));
            QCOMPARE(m.queue, 10000);
            // Having a config stands for "the file set mqtt-qos = 0 and no-ha = true", which holds
            // for the one accepted row with a file. Another accepted row with a file has to set
            // both too, or these two lines need columns of their own.
            QCOMPARE(m.qos, config.isEmpty() ? 1 : 0);
            QCOMPARE(m.ha, config.isEmpty());
        } else {
            QCOMPARE(p.exitCode, 2);
            // arg() is called only where the text has a `%1`: QString warns about an argument
            // without a place for it.
            QVERIFY2(p.text.startsWith(error.contains("%1") ? error.arg(file) : error), qPrintable(p.text));
        }
    }

    void topicSafe_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("safe");
        QTest::newRow("code") << "500000"
                              << "500000";
        QTest::newRow("IP and address") << "10.0.3.17/5"
                                        << "10_0_3_17_5";
        QTest::newRow("second of a name") << "10.0.3.17/5#2"
                                          << "10_0_3_17_5_2";
        QTest::newRow("wildcards and space") << "a+b c"
                                             << "a_b_c";
        QTest::newRow("kept") << "Az_-9"
                              << "Az_-9";
        // The letter takes two bytes in UTF-8 but is one QChar, and it gives one underscore, not
        // two.
        QTest::newRow("not ASCII") << QString::fromUtf8("r\u00e4um") << "r_um";
    }
    void topicSafe() {
        QFETCH(QString, id);
        QFETCH(QString, safe);
        QCOMPARE(mqtt::topicSafe(id), safe);
    }

    // expire_after lies past the time the offline rule takes, so that an entity expires only where its
    // availability would not say offline. The longest gap of a sensor that stays online: two missed
    // replies, each doubling the interval up to the cap, and the next reply as late as its wait allows.
    void expireAfter_data() {
        // Each row name has the time to offline and the margin, whose sum is rounded up to whole
        // seconds. At 1000 ms: 1000 + 2000 + 4000 for the period and two doubled intervals, 300
        // for the reply wait, so 7.3 s; with 1 s of margin 8.3 s, given as 9.
        QTest::addColumn<int>("pollMs");
        QTest::addColumn<int>("seconds");
        QTest::newRow("50 ms: 0.65 s offline, 1 s margin") << 50 << 2;
        QTest::newRow("200 ms: 1.7 s offline, 1 s margin") << 200 << 3;
        QTest::newRow("1000 ms: 7.3 s offline, 1 s margin") << 1000 << 9;
        // The first row past one second, where the margin becomes the period: 1100 + 2200 + 4400 +
        // 300 = 8000 ms, and 1100 more make 9100, so 10 s. A fixed margin of 1 s would give 9.
        QTest::newRow("1100 ms: 8 s offline, 9.1 s rounded up") << 1100 << 10;
        QTest::newRow("5000 ms: 35.3 s offline, a period margin") << 5000 << 41;
        // 20 + 40 + 60 s, as the doubling to 80 s meets the cap; with the 0.3 s of reply wait and
        // 20 s of margin 140.3 s, so 141.
        QTest::newRow("20 s: the second back-off capped at 60 s") << 20000 << 141;
        QTest::newRow("60 s: the cap from the first miss") << 60000 << 241;
        // With a period above 60 s the cap rises to the period, so the back-off never asks sooner
        // than normal polling: three times 3600 s, 0.3 s and a margin of 3600 s make 14400.3 s.
        QTest::newRow("an hour: the cap is the period") << 3600000 << 14401;
    }
    // Works out the back-off a second time, apart from the code under test, and holds both
    // functions to it: expireAfterS() to the row's seconds and to the two bounds below,
    // offlineAfterMs() to the exact sum. A change to one of them without the other shows up here.
    void expireAfter() {
        QFETCH(int, pollMs);
        QFETCH(int, seconds);
        QCOMPARE(mqtt::expireAfterS(pollMs), seconds);
        // The sums are done in 64 bits, as is the cap, so that multiples of a long period cannot
        // overflow an int.
        const qint64 cap = std::max<qint64>(kBackOffCapMs, pollMs);
        const qint64 oneMiss = pollMs + std::min<qint64>(2 * qint64(pollMs), cap);
        const qint64 twoMisses = oneMiss + std::min<qint64>(4 * qint64(pollMs), cap);
        const qint64 expireMs = 1000 * qint64(seconds);
        QCOMPARE(offlineAfterMs(pollMs), twoMisses + rv::protocol::kReplyWaitMs);
        // A single miss, with the reply before it at once and the one after it at the end of its wait.
        QVERIFY(oneMiss + rv::protocol::kReplyWaitMs < expireMs);
        // The bound asks for the smaller of the period and 1 s as margin, which is less than the
        // rows give; the exact margin is pinned by the seconds above.
        QVERIFY(twoMisses + rv::protocol::kReplyWaitMs + std::min(pollMs, 1000) <= expireMs);
    }

    // Under --publish-change 0.10,0.50 and 300 s: from the last published 23.45 °C, 56.78 %RH.
    void stateDue_data() {
        // Numbers and strings share one QVariantList so that a row can say "no value" in the place
        // of a value; the slot turns each into an mqtt::Value.
        QTest::addColumn<QVariantList>(
            "now"); // temperature, humidity in hundredths ("" left out, "f" a fault)
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("due");
        // clang-format off
        QTest::newRow("unchanged")                << QVariantList{2345, 5678} << 1000 << false;
        // Just under both limits at once: 9 hundredths against 10, and 49 against 50. The next two
        // rows reach one limit each, 10 down and 50 up, which is enough, and show that the
        // distance counts in both directions.
        QTest::newRow("moved less")               << QVariantList{2354, 5727} << 1000 << false;
        QTest::newRow("temperature by the change") << QVariantList{2335, 5678} << 1000 << true;
        QTest::newRow("humidity by the change")   << QVariantList{2345, 5728} << 1000 << true;
        // Nothing moved, but 300000 ms have passed since the last one published, and reaching the
        // limit is enough; the row after it is 1 ms short.
        QTest::newRow("the most after all")       << QVariantList{2345, 5678} << 300000 << true;
        QTest::newRow("just short of it")         << QVariantList{2345, 5678} << 299999 << false;
        QTest::newRow("a fault")                  << QVariantList{"f", 5678} << 1000 << true;
        // A value that was published and is now missing counts as a change, as a fault does.
        QTest::newRow("left out")                 << QVariantList{2345, ""} << 1000 << true;
        // clang-format on
    }
    void stateDue() {
        QFETCH(QVariantList, now);
        QFETCH(int, afterMs);
        QFETCH(bool, due);
        // Three states come out of it: a fault (no number, flag set), left out (no number, no
        // flag) and a number. The fault has to be tested first, since toInt() would read "f" as 0.
        auto value = [](const QVariant& v) {
            if (v.toString() == QLatin1String("f"))
                return mqtt::Value(std::nullopt, true);
            return v.toString().isEmpty() ? mqtt::Value() : mqtt::Value(v.toInt());
        };
        // The last publication is at 1000 rather than 0, so that the time passed has to come from
        // the difference: 1000 + 299999 is already past 300000, yet the row "just short of it"
        // must not be due.
        QCOMPARE(
            mqtt::stateDue(2345, 5678, 1000, value(now[0]), value(now[1]), 1000 + afterMs, {10, 50}, 300000),
            due);
        // A fault that stays does not move; a value back from it does.
        const mqtt::Value fault(std::nullopt, true);
        // Fault against fault has no distance to measure, so it has to be compared as a state;
        // otherwise a broken sensor would publish at every poll.
        QVERIFY(!mqtt::stateDue(fault, 5678, 0, fault, 5678, 1000, {10, 50}, 300000));
        QVERIFY(mqtt::stateDue(fault, 5678, 0, 2345, 5678, 1000, {10, 50}, 300000));
        // A change of 0: any move.
        QVERIFY(mqtt::stateDue(2345, 5678, 0, 2346, 5678, 1000, {0, 0}, 300000));
        // Comparing the distance with the limit alone would not do here: 0 reaches a limit of 0,
        // and an unchanged value would be due every time.
        QVERIFY(!mqtt::stateDue(2345, 5678, 0, 2345, 5678, 1000, {0, 0}, 300000));
    }

    // Every discovery config, checked against what Home Assistant's MQTT sensor takes: its keys, the
    // keys of its device, origin and availability blocks, and the combinations it refuses. An unknown
    // key is dropped there without a word (a key under a wrong name is simply lost), a refused
    // combination drops the whole config. Written down from its integration's schemas (sensor.py,
    // schemas.py, config.py and const.py of the MQTT integration, with the abbreviations unused).
    void discoveryConfigsAsHomeAssistantTakesThem_data() {
        // The rows vary what goes into ids and optional keys: an identity with dots and a slash, a
        // name and a location or neither, and a prefix whose capitals and dash the entity id
        // cannot keep.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("pollMs");
        QTest::newRow("device code, no inventory") << "rv4836"
                                                   << "500003" << QString() << QString() << 5000;
        QTest::newRow("IP and address, named, with an area") << "rv4836"
                                                             << "10.0.3.17/5"
                                                             << "Cold room 1"
                                                             << "Hall 2" << 50;
        QTest::newRow("a prefix of capitals and a dash") << "Site-A"
                                                         << "500003" << QString() << QString() << 3600000;
    }
    // Parses each config back from its bytes and checks it on its own: first the keys, then the
    // types and combinations, then what this gateway promises about its ids and versions. `what`
    // carries the topic into each message, since one row covers several configs.
    void discoveryConfigsAsHomeAssistantTakesThem() {
        QFETCH(QString, prefix);
        QFETCH(QString, identity);
        QFETCH(QString, name);
        QFETCH(QString, location);
        QFETCH(int, pollMs);
        // The sensor platform's own keys, then those of a read-only entity, then every entity's.
        static const QSet<QString> kSensorKeys{
            "device_class", "expire_after", "force_update", "last_reset_value_template", "name", "options",
            "suggested_display_precision", "state_class", "unit_of_measurement",
            // read-only entity
            "state_topic", "value_template", "qos", "encoding",
            // every entity (object_id: deprecated, taken until its removal)
            "availability", "availability_topic", "availability_template", "availability_mode",
            "payload_available", "payload_not_available", "device", "origin", "enabled_by_default",
            "entity_category", "entity_picture", "icon", "json_attributes_topic", "json_attributes_template",
            "object_id", "default_entity_id", "message_expiry_interval", "unique_id", "visible_by_default"};
        static const QSet<QString> kDeviceKeys{"identifiers", "connections",    "manufacturer",
                                               "model",       "model_id",       "name",
                                               "hw_version",  "serial_number",  "sw_version",
                                               "via_device",  "suggested_area", "configuration_url"};
        static const QSet<QString> kOriginKeys{"name", "sw_version", "support_url"};
        static const QSet<QString> kAvailabilityKeys{"topic", "payload_available", "payload_not_available",
                                                     "value_template"};
        static const QSet<QString> kStateClasses{"measurement", "measurement_angle", "total",
                                                 "total_increasing"};
        // Its valid_entity_id: "<domain>.<object>", lower case, digits and single inner underscores.
        static const QRegularExpression kEntityId(
            QStringLiteral("^(?!.+__)(?!_)[\\da-z_]+(?<!_)\\.(?!_)[\\da-z_]+(?<!_)$"));
        // QVERIFY2 returns from the lambda only: a wrong key marks the test as failed, but the
        // checks after the call still run.
        auto keysIn = [](const QJsonObject& o, const QSet<QString>& allowed, const QString& what) {
            for (const QString& k : o.keys())
                QVERIFY2(allowed.contains(k),
                         qPrintable(what + ": " + k + " is not a key Home Assistant takes"));
        };

        const mqtt::Topics topics(prefix, QStringLiteral("gw-1"), QStringLiteral("homeassistant"));
        const mqtt::SensorInfo s{identity, name, location, QStringLiteral("10.0.3.17:40001"), 5};
        const std::vector<mqtt::Config> configs = mqtt::discoveryConfigs(topics, s, pollMs);
        // One config for each entry of kObjects; without this, a config left out would simply not
        // be looked at by the loop.
        QCOMPARE(configs.size(), std::size(mqtt::kObjects));
        for (const mqtt::Config& c : configs) {
            const QString what = c.topic;
            QVERIFY2(c.topic.startsWith("homeassistant/sensor/") && c.topic.endsWith("/config"),
                     qPrintable(what));
            QJsonParseError error;
            const QJsonObject o = QJsonDocument::fromJson(c.payload, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            keysIn(o, kSensorKeys, what);
            QVERIFY2(o.value("state_topic").isString() && !o.value("state_topic").toString().isEmpty(),
                     qPrintable(what));
            // The list and the single topic are two ways to say the same thing, and a config may
            // hold just one of them.
            QVERIFY2(!(o.contains("availability") && o.contains("availability_topic")), qPrintable(what));
            if (o.contains("availability_mode"))
                QVERIFY2(
                    QSet<QString>({"all", "any", "latest"}).contains(o.value("availability_mode").toString()),
                    qPrintable(what));
            // Without an `availability` key the array is empty and the loop does nothing, so the
            // key stays optional here.
            for (const QJsonValue& a : o.value("availability").toArray()) {
                keysIn(a.toObject(), kAvailabilityKeys, what + " availability");
                QVERIFY2(a.toObject().value("topic").isString(), qPrintable(what));
            }
            const QJsonObject device = o.value("device").toObject();
            keysIn(device, kDeviceKeys, what + " device");
            // A device needs at least one of the two, as they are what Home Assistant recognises
            // it by.
            QVERIFY2(!device.value("identifiers").toArray().isEmpty() ||
                         !device.value("connections").toArray().isEmpty(),
                     qPrintable(what));
            // These two are lists; every other key of the device is expected to be plain text, so
            // a number would be caught here.
            for (const QString& k : device.keys())
                if (k != "identifiers" && k != "connections")
                    QVERIFY2(device.value(k).isString(), qPrintable(what + " device " + k));
            const QJsonObject origin = o.value("origin").toObject();
            keysIn(origin, kOriginKeys, what + " origin");
            QVERIFY2(origin.value("name").isString(), qPrintable(what));
            if (o.contains("state_class"))
                QVERIFY2(kStateClasses.contains(o.value("state_class").toString()), qPrintable(what));
            if (o.contains("entity_category"))
                QVERIFY2(
                    QSet<QString>({"config", "diagnostic"}).contains(o.value("entity_category").toString()),
                    qPrintable(what));
            if (o.contains("last_reset_value_template"))
                QCOMPARE(o.value("state_class").toString(), QStringLiteral("total"));
            // A list of options belongs to an enum sensor, which has neither a unit nor a state
            // class.
            if (o.contains("options"))
                QVERIFY2(o.value("device_class") == "enum" && !o.contains("state_class") &&
                             !o.contains("unit_of_measurement"),
                         qPrintable(what));
            if (o.contains("expire_after"))
                QVERIFY2(o.value("expire_after").isDouble() && o.value("expire_after").toInt() >= 0,
                         qPrintable(what));
            for (const char* k : {"name", "unique_id", "object_id", "default_entity_id", "value_template",
                                  "device_class", "unit_of_measurement"})
                if (o.contains(k))
                    QVERIFY2(o.value(k).isString(), qPrintable(what + " " + k));
            // Our own: the whole entity id of the domain the topic names, beside the old object_id; the
            // gateway's version for the device and the origin; no maker the gateway cannot know.
            const QString object = c.topic.section('/', 3, 3);
            // The topic is `homeassistant/sensor/<node>/<object>/config`, so counting from 0 the
            // object is section 3. The ids below are built from these two parts, which ties them
            // to the topic.
            const QString node = topics.node(identity);
            QCOMPARE(o.value("object_id").toString(), node + "_" + object);
            QCOMPARE(o.value("default_entity_id").toString(),
                     "sensor." + mqtt::entityIdSafe(node + "_" + object));
            QVERIFY2(kEntityId.match(o.value("default_entity_id").toString()).hasMatch(),
                     qPrintable(o.value("default_entity_id").toString()));
            QCOMPARE(device.value("sw_version").toString(), QStringLiteral(RV4836_VERSION));
            QVERIFY(!device.contains("manufacturer"));
            QCOMPARE(origin.value("name").toString(), QStringLiteral("rv4836-gateway"));
            QCOMPARE(origin.value("sw_version").toString(), QStringLiteral(RV4836_VERSION));
        }
        // Written out in full because the loop calls entityIdSafe() for its expected value and
        // would follow a mistake in it; this also fixes the temperature as the first config.
        if (prefix == "rv4836" && identity == "500003")
            QCOMPARE(
                QJsonDocument::fromJson(configs[0].payload).object().value("default_entity_id").toString(),
                QStringLiteral("sensor.rv4836_500003_temperature"));
    }

    // The state payload is written by hand, one per reading: it is the text a compact QJsonDocument
    // gives for the same values, whatever the strings hold and whichever values the sensor gave.
    void stateJsonAsQtWritesIt_data() {
        // The two markers are taken out by the slot before anything is written, so neither can be
        // used as a reading in a row.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("temperature"); // hundredths; -99999: not asked for, -88888: the fault value
        QTest::addColumn<int>("humidity");
        QTest::newRow("plain") << QStringLiteral("Hall 3") << 2345 << 4560;
        QTest::newRow("below zero, small") << QString() << -5 << 0;
        QTest::newRow("no temperature") << QStringLiteral("x") << -99999 << 10000;
        QTest::newRow("no humidity") << QStringLiteral("x") << -4000 << -99999;
        QTest::newRow("temperature fault") << QStringLiteral("x") << -88888 << 4560;
        QTest::newRow("humidity fault") << QStringLiteral("x") << 2345 << -88888;
        QTest::newRow("both faults") << QStringLiteral("x") << -88888 << -88888;
        // A fault is written as null while a value not asked for has no key at all; this row has
        // both in one payload.
        QTest::newRow("a fault, the other not asked for") << QStringLiteral("x") << -88888 << -99999;
        QTest::newRow("whole and tenths") << QStringLiteral("x") << 2300 << 4510;
        // Far outside what a sensor gives, -21474836.48 and 21474836.47: the handwritten number
        // has to hold at the ends of its type, where negating the lowest value would overflow.
        QTest::newRow("int32 extremes") << QStringLiteral("x") << std::numeric_limits<std::int32_t>::min()
                                        << std::numeric_limits<std::int32_t>::max();
        QTest::newRow("quotes and backslashes") << QStringLiteral("a\"b\\c\\\"") << 1 << 99;
        QTest::newRow("control characters")
            << QString::fromUtf8("tab\tnl\ncr\rbs\bff\f\x01\x1f\x7f") << 20000 << 1;
        QTest::newRow("beyond ASCII")
            << QString::fromUtf8("\xE5\x86\xB7\xE5\xBA\x93 \xC3\xA9 \xF0\x9F\x8C\xA1") << 12345 << 6789;
    }
    // Builds the same reading as a QJsonObject and compares the bytes. The location, "room", is
    // given to the sensor but not put into the object, so the comparison also shows that it stays
    // out of the state.
    void stateJsonAsQtWritesIt() {
        QFETCH(QString, name);
        QFETCH(int, temperature);
        QFETCH(int, humidity);
        const mqtt::SensorInfo s{QStringLiteral("10.0.3.17/5"), name, QStringLiteral("room"),
                                 QStringLiteral("10.0.3.17:40001"), 5};
        auto given = [](int v) {
            return v == -99999   ? mqtt::Value()
                   : v == -88888 ? mqtt::Value(std::nullopt, true)
                                 : mqtt::Value(v);
        };
        auto json = [](int v) { return v == -88888 ? QJsonValue(QJsonValue::Null) : QJsonValue(v / 100.0); };
        const qint64 wall = 1'700'000'000'123;
        // The order of the assignments does not matter: QJsonObject keeps its keys sorted, and the
        // handwritten text has to put them in that same order.
        QJsonObject o;
        if (temperature != -99999)
            o["temperature"] = json(temperature);
        if (humidity != -99999)
            o["humidity"] = json(humidity);
        o["time"] = rv::monitor::isoLocalTime(wall);
        o["address"] = 5;
        o["peer"] = s.peer;
        o["name"] = s.name;
        o["identity"] = s.identity;
        QCOMPARE(mqtt::stateJson(s, given(temperature), given(humidity), wall),
                 QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    // Every value a 16-bit register can give, written as QJsonDocument writes the double.
    void everyRegisterValueAsQtWritesIt() {
        // Goes from the lowest signed to the highest unsigned 16-bit value, so both readings of a
        // register are covered, and tests the number's text: 2345 is 23.45, 2300 is 23 and -5 is
        // -0.05.
        const qint64 wall = 1'700'000'000'123;
        // The time is the same for all the values, so the end of the text is made once, with the
        // closing brace.
        const QByteArray time = ",\"time\":\"" + rv::monitor::isoLocalTime(wall).toLatin1() + "\"}";
        for (int n = -32768; n <= 65535; ++n) {
            // Only the number is left to Qt: it is written as an array of one and the brackets are
            // cut off, `[23.45]` to `23.45`. The rest spells out the defaults of an empty
            // SensorInfo, address -1 and empty strings, with the humidity not asked for.
            const QByteArray want =
                "{\"address\":-1,\"identity\":\"\",\"name\":\"\",\"peer\":\"\",\"temperature\":" +
                QJsonDocument(QJsonArray{n / 100.0}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + time;
            const QByteArray got = mqtt::stateJson(mqtt::SensorInfo{}, n, {}, wall);
            // A plain comparison keeps the nearly 100,000 rounds cheap; the message is built only
            // for a value that differs.
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("%1: %2, not %3").arg(n).arg(got, want)));
        }
    }

    // The offset is looked up once a quarter hour: the first reading after a change of summer time
    // still has the offset of its own moment. The rows run in order, in one thread.
    void stateTime_data() {
        // The four moments are two pairs 1 ms apart, each on both sides of a full quarter hour:
        // 1'679'792'400 s is exactly 1'866'436 times 900. An offset kept from the quarter before
        // would be an hour wrong in the second of each pair.
        QTest::addColumn<qint64>("wallMs");
        // Central Europe, 2023: summer time from 01:00 UTC on 26 March to 01:00 UTC on 29 October.
        QTest::newRow("last winter ms") << qint64(1'679'792'399'999);
        // Local time jumps here from 01:59:59.999 at +01:00 to 03:00:00.000 at +02:00.
        QTest::newRow("first summer ms") << qint64(1'679'792'400'000);
        QTest::newRow("last summer ms") << qint64(1'698'541'199'999);
        // In autumn it goes back, from 02:59:59.999 at +02:00 to 02:00:00.000 at +01:00, so the
        // offset is all that tells this hour from the one before.
        QTest::newRow("first winter ms") << qint64(1'698'541'200'000);
    }
    void stateTime() {
        QFETCH(qint64, wallMs);
        // A POSIX rule instead of a zone name: one hour ahead of UTC, summer time from the last
        // Sunday in March to the last Sunday in October at 3. It has to stay in scope over both
        // conversions below, as each uses local time.
        const rv::test::LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        const QJsonObject o =
            QJsonDocument::fromJson(mqtt::stateJson(mqtt::SensorInfo{}, 2345, {}, wallMs)).object();
        QCOMPARE(o.value("time").toString(), rv::monitor::isoLocalTime(wallMs));
    }

    // Full: the oldest reading goes first, then the oldest other message; retained topics are never
    // dropped and are all due again after a connect, unchanged ones not sent twice, a clear sent once.
    void outbox() {
        using mqtt::Kind;
        // The bound of 3 is for pushed messages only; `status` and `config/x` are retained beside
        // it and take no place in the queue.
        mqtt::Outbox box(3);
        // Empties everything that is due and lists the topics in order, with `=` behind one whose
        // payload is empty, a clear. As next() takes messages out, each call shows only what
        // became due since the last.
        auto topics = [&box] {
            QStringList t;
            while (auto m = box.next())
                t << m->topic + (m->payload.isEmpty() ? "=" : "");
            return t;
        };
        box.retain("status", "online");
        box.push({"health/a", "h", 1, Kind::Other});
        box.push({"state/1", "1", 1, Kind::Reading});
        box.push({"state/2", "2", 1, Kind::Reading});
        // push() gives false when something had to go to make room, though the new message itself
        // is queued. `health/b` pushes out `state/1` and `health/c` pushes out `state/2`, though
        // `health/a` is older than both; with no reading left, `health/d` pushes out `health/a`.
        QVERIFY(!box.push({"health/b", "h", 1, Kind::Other}));
        QVERIFY(!box.push({"health/c", "h", 1, Kind::Other}));
        QCOMPARE(box.droppedReadings(), 2u);
        QVERIFY(!box.push({"health/d", "h", 1, Kind::Other}));
        QCOMPARE(box.droppedOther(), 1u);
        box.retain("config/x", "{}");
        // The same payload again before it was sent: the topic is listed once below, ahead of
        // everything queued.
        box.retain("config/x", "{}");
        QCOMPARE(topics(), QStringList({"status", "config/x", "health/b", "health/c", "health/d"}));
        box.retain("config/x", "");
        // `status` has been handed out with this payload already, so it is not due, and the clear
        // of `config/x` goes alone.
        box.retain("status", "online");
        QCOMPARE(topics(), QStringList({"config/x="}));
        // Once its clear is out, `config/x` is forgotten, so a new connection brings back `status`
        // only.
        box.connected();
        QCOMPARE(topics(), QStringList({"status"}));
        box.retain("config/y", "{}");
        box.connected();
        // `config/y` is due for three reasons by now, new, after the connect and by its prefix,
        // and still comes out once.
        box.dueAgain("config/");
        QCOMPARE(topics(), QStringList({"status", "config/y"}));
        // An identity given up: what is queued on its topics goes, the rest keeps its order.
        box.push({"state/1", "1", 1, Kind::Reading});
        box.push({"health/b", "h", 1, Kind::Other});
        box.push({"health/1", "h", 1, Kind::Other});
        box.dropQueued({"state/1", "health/1"});
        QCOMPARE(topics(), QStringList({"health/b"}));
        // Still the 2 readings and 1 other message from the full queue: what dropQueued() takes
        // out is not counted as dropped.
        QCOMPARE(box.droppedReadings() + box.droppedOther(), 3u);
        // A retained topic at QoS 0 (a sensor's health under --mqtt-qos 0) keeps it, after a connect
        // and after the client refused it; a full queue never drops it.
        box.retain("health/0", "h0", 0);
        // Four readings into three places, so the queue overflows while `health/0` is waiting to
        // be sent.
        for (int i = 0; i < 4; ++i)
            box.push({"state/" + QString::number(i), "s", 1, Kind::Reading});
        auto m = box.next();
        QVERIFY(m && m->topic == "health/0" && m->qos == 0 && m->retain());
        // A message given back is the next one out again, with its QoS unchanged, ahead of the
        // readings.
        box.giveBack(*m);
        m = box.next();
        QVERIFY(m && m->topic == "health/0" && m->qos == 0);
        box.connected();
        QStringList order;
        // Retained topics come in the order they were first retained, and the first reading ends
        // the loop. Those retained without a QoS have 1.
        while ((m = box.next()) && m->retain()) {
            order << m->topic;
            QCOMPARE(m->qos, m->topic == "health/0" ? 0 : 1);
        }
        QCOMPARE(order, QStringList({"status", "config/y", "health/0"}));
    }

    // A message the client can never send: a retained topic is not due again after a connect, unless it
    // is retained anew; the others keep their place.
    void outboxRefused() {
        using mqtt::Kind;
        mqtt::Outbox box(10);
        box.retain("status", "online");
        box.retain("bad\x01/config", "{}");
        box.retain("config/x", "{}");
        box.push({"state/1", "1", 1, Kind::Reading});
        QStringList sent;
        // The bad topic sits between two good ones, so the loop shows that refusing it holds up
        // nothing behind it.
        while (auto m = box.next()) {
            if (m->topic.startsWith("bad"))
                box.refused(*m);
            else
                sent << m->topic;
        }
        QCOMPARE(sent, QStringList({"status", "config/x", "state/1"}));
        // refused() also forgets the payload, so the topic no longer counts among the retained
        // ones; that is why the connect below does not bring it back.
        QVERIFY(!box.value("bad\x01/config"));
        QCOMPARE(box.retained(), std::size_t(2));
        box.connected();
        sent.clear();
        while (auto m = box.next())
            sent << m->topic;
        QCOMPARE(sent, QStringList({"status", "config/x"}));
        box.retain("bad\x01/config", "{}");
        // Its refusal is not remembered against the topic: the same payload retained anew is due,
        // while `status` and `config/x` have already been sent.
        QCOMPARE(box.next()->topic, QStringLiteral("bad\x01/config"));
    }
};

// Runs the slots with a QCoreApplication and no GUI. The .moc file has to be included after the
// class because Q_OBJECT stands in a .cpp, where no header would bring in its meta-object code.
QTEST_GUILESS_MAIN(TstMqttRules)
#include "tst_mqtt_rules.moc"
