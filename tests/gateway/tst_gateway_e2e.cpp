// The real rv4836-gateway against the real rv4836-sim on loopback: identities in two connect orders,
// readings equal to what the simulators sent, faults under their sensors, the record flushed on SIGTERM
// and reopened on SIGHUP, and the exits for a bad configuration, a bad inventory and a taken port.
#include "gateway_support.h"
#include "monitor/csv.h"
#include "protocol/crc.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <sys/resource.h>

namespace {

using namespace rv::gateway::test;

struct SimSetup {
    QString label;
    QStringList args;
};

// The sensors of a run: 30 with distinct codes; 5 sharing a code, each its own process so that their
// order can be changed; four with a fault each.
std::vector<SimSetup> simulators() {
    std::vector<SimSetup> v;
    v.push_back({"distinct", {"--sensors", "30", "--address", "1", "--device-code", "500000"}});
    for (int i = 0; i < 5; ++i)
        v.push_back({QStringLiteral("shared %1").arg(i),
                     {"--address", QString::number(31 + i), "--device-code", "700000", "--seed",
                      QString::number(10 + i)}});
    v.push_back(
        {"bad crc", {"--address", "40", "--device-code", "800040", "--bad-crc", "0.3", "--seed", "3"}});
    v.push_back(
        {"exception", {"--address", "41", "--device-code", "800041", "--exception", "0.3", "--seed", "4"}});
    v.push_back({"slow", {"--address", "42", "--device-code", "800042", "--delay", "400"}});
    v.push_back(
        {"drops", {"--address", "43", "--device-code", "800043", "--drop-after", "12", "--reconnect"}});
    return v;
}

QString expectedIdentity(int address) {
    if (address <= 30)
        return QString::number(500000 + address - 1);
    if (address <= 35)
        return QStringLiteral("127.0.0.1/%1").arg(address);
    return QString::number(800000 + address);
}

} // namespace

class TstGatewayE2e : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // One run: the gateway, then the simulators in `order`; stopped with SIGTERM once every sensor
    // is named and the dropping one has come back. With `hup`, the record is moved away and the
    // gateway told to reopen it on the way.
    void run(const std::vector<int>& order, bool hup, std::map<int, std::pair<QString, QString>>& health,
             std::map<int, Sent>& sent, QString& err) {
        const quint16 port = freePort();
        QVERIFY(port);
        const QString record = dir_.filePath("record.csv");
        Program gateway(RV4836_GATEWAY_EXE,
                        {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms", "200",
                         "--summary-s", "1", "--state-dir", dir_.filePath("state"), "--record", record,
                         "--inventory", dir_.filePath("inventory.csv")});
        QTRY_VERIFY_WITH_TIMEOUT(
            gateway.err().contains(QStringLiteral("listening on 127.0.0.1:%1").arg(port)) ||
                gateway.finished(),
            kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));

        const std::vector<SimSetup> setups = simulators();
        std::vector<std::unique_ptr<Program>> sims;
        auto named = [&gateway] { return gateway.err().count(QStringLiteral(": identity ")); };
        int connections = 0;
        for (const int i : order) {
            QStringList args = setups[i].args;
            args << "--port" << QString::number(port);
            sims.push_back(std::make_unique<Program>(RV4836_SIM_EXE, args));
            connections += setups[i].args.contains("30") && i == 0 ? 30 : 1;
            // One simulator's sensors are named before the next one's, so the order holds (the
            // connection lines are only counted after the first).
            QTRY_VERIFY_WITH_TIMEOUT(named() >= connections, kWaitMs);
        }
        // 40 sensors named, and the dropping one named again after it came back.
        QTRY_VERIFY_WITH_TIMEOUT(
            named() >= 41 && gateway.err().contains(QStringLiteral("identity 800043, reconnect 1")), kWaitMs);
        if (hup) {
            QVERIFY(QFile::rename(record, record + ".old"));
            gateway.signal(SIGHUP);
            QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains(QStringLiteral("record %1 reopened").arg(record)),
                                     kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(QFile(record).size() > 200, kWaitMs);
        }
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gateway.exitCode(), 0);
        err = gateway.err();
        for (auto& s : sims)
            s->signal(SIGTERM);
        for (auto& s : sims) {
            QTRY_VERIFY_WITH_TIMEOUT(s->finished(), kWaitMs);
            readSimulator(s->out(), sent);
        }
        health = finalHealth(err);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        writeFile(dir_.filePath("inventory.csv"), "key,name,location\n500000,Cold room 1,Hall "
                                                  "2\n500001,=SUM(A1),\n127.0.0.1/31,\"Dock, north\",\n");
    }

    void identitiesReadingsAndFaults() {
        const int n = int(simulators().size());
        std::vector<int> forward(n), backward(n);
        for (int i = 0; i < n; ++i) {
            forward[i] = i;
            backward[i] = n - 1 - i;
        }
        std::map<int, std::pair<QString, QString>> first, second;
        std::map<int, Sent> sentFirst, sentSecond;
        QString errFirst, errSecond;
        run(forward, false, first, sentFirst, errFirst);
        if (QTest::currentTestFailed())
            return;
        const QString record = dir_.filePath("record.csv");
        const QByteArray firstRecord = readAll(record);
        QVERIFY(QFile::rename(record, record + ".first"));
        run(backward, true, second, sentSecond, errSecond);
        if (QTest::currentTestFailed())
            return;

        // Every sensor under the identity rule, the same in both orders.
        QCOMPARE(int(first.size()), 39);
        for (const auto& [address, h] : first) {
            QCOMPARE(h.first, expectedIdentity(address));
            QCOMPARE(second.at(address).first, h.first);
        }
        QVERIFY2(errFirst.contains(QStringLiteral("device code 700000 is on two sensors")),
                 qPrintable(errFirst));
        // The second run knew the shared code from the state directory: it named no sensor at all.
        QVERIFY(errSecond.contains(QStringLiteral("1 shared device codes from")));
        QVERIFY(!errSecond.contains(QStringLiteral("identity 700000")));
        QVERIFY(readAll(dir_.filePath("state/shared-codes")).contains("700000\n"));

        // Faults counted under their sensors; the healthy ones have none.
        const QString& crc = second.at(40).second;
        QVERIFY2(counter(crc, "CRC failures") >= 1 && counter(crc, "CRC failures") <= sentSecond[40].spoilt,
                 qPrintable(crc));
        const QString& exc = second.at(41).second;
        QVERIFY2(counter(exc, "exceptions") >= 1 && counter(exc, "exceptions") <= sentSecond[41].exceptions,
                 qPrintable(exc));
        const QString& slow = second.at(42).second;
        // Its reply comes after the wait; the query sent next (same shape) takes it, so it shows as no
        // reply now and then, and never as a CRC failure or an exception.
        QVERIFY2(counter(slow, "no reply") >= 1 && counter(slow, "CRC failures") == 0, qPrintable(slow));
        QVERIFY2(counter(second.at(43).second, "reconnects") >= 1, qPrintable(second.at(43).second));
        for (int address = 1; address <= 35; ++address) {
            const QString& h = second.at(address).second;
            QVERIFY2(counter(h, "CRC failures") == 0 && counter(h, "exceptions") == 0 &&
                         counter(h, "no reply") == 0,
                     qPrintable(h));
            QVERIFY2(counter(h, "readings") >= 3, qPrintable(h));
        }

        // The records: one byte order mark, a header, seven columns a row; each sensor's readings are
        // what its simulator sent, in order (the last reply or two may have been cut off by the stop).
        for (const QByteArray& bytes : {firstRecord, readAll(record + ".old")}) {
            QCOMPARE(bytes.count("\xEF\xBB\xBF"), 1);
            QVERIFY(bytes.startsWith("\xEF\xBB\xBFtime,identity,name,peer,address,temperature,humidity\r\n"));
        }
        // After SIGHUP the moved file keeps its rows and a new one starts with its own header.
        const auto fresh = rv::monitor::parseCsv(readAll(record));
        QVERIFY(fresh && fresh->size() > 1);
        QCOMPARE(fresh->front().join(","),
                 QStringLiteral("time,identity,name,peer,address,temperature,humidity"));
        // Each row's identity and name as the rule and the inventory give them, its peer the connection
        // the gateway named for its address (two for the one that came back).
        const std::map<QString, QString> names{
            {"500000", "Cold room 1"}, {"500001", "'=SUM(A1)"}, {"127.0.0.1/31", "Dock, north"}};
        static const QRegularExpression namedLine(
            QStringLiteral("^sensor (127\\.0\\.0\\.1:\\d+), address (\\d+), device code"),
            QRegularExpression::MultilineOption);
        for (const auto& [bytes, sent, err, label] :
             {std::tuple{firstRecord, &sentFirst, &errFirst, "first run"},
              std::tuple{readAll(record + ".old") + readAll(record), &sentSecond, &errSecond,
                         "second run"}}) {
            std::map<int, QStringList> peers;
            for (auto it = namedLine.globalMatch(*err); it.hasNext();) {
                const auto m = it.next();
                peers[m.captured(2).toInt()] << m.captured(1);
            }
            QByteArray joined = bytes;
            joined.replace("\xEF\xBB\xBFtime,identity,name,peer,address,temperature,humidity\r\n", "");
            const auto rows = rv::monitor::parseCsv(joined);
            QVERIFY2(rows, label);
            std::map<int, std::vector<std::pair<int, int>>> recorded;
            for (const QStringList& row : *rows) {
                QCOMPARE(row.size(), 7);
                QVERIFY2(QDateTime::fromString(row[0], Qt::ISODateWithMs).isValid(), qPrintable(row[0]));
                const int address = row[4].toInt();
                // The first of the sensors sharing a code is named by it until the second one comes.
                QVERIFY2(row[1] == expectedIdentity(address) || (address == 31 && row[1] == "700000"),
                         qPrintable(row.join(',')));
                QCOMPARE(row[2], names.count(row[1]) ? names.at(row[1]) : QString());
                QVERIFY2(peers[address].contains(row[3]), qPrintable(row.join(',')));
                recorded[address].emplace_back(hundredths(row[5]), hundredths(row[6]));
            }
            QCOMPARE(int(recorded.size()), 39);
            for (const auto& [address, readings] : recorded) {
                const auto& expected = (*sent)[address].readings;
                QVERIFY2(readings.size() <= expected.size() && expected.size() - readings.size() <= 2,
                         qPrintable(QStringLiteral("%1, address %2: %3 recorded, %4 sent")
                                        .arg(label)
                                        .arg(address)
                                        .arg(readings.size())
                                        .arg(expected.size())));
                QVERIFY2(std::equal(readings.begin(), readings.end(), expected.begin()),
                         qPrintable(QStringLiteral("%1, address %2").arg(label).arg(address)));
            }
        }
    }

    // 256 descriptors (soft and hard: the gateway raises its soft limit to the hard one), a canary
    // sensor connected first, then 512 sensors that dial again whenever refused, held for
    // RV4836_GATEWAY_LIMIT_SECONDS (5; scripts/soak: 60): the gateway refuses at the reserve and stays
    // up, and the canary never goes offline and gets every poll answered on time.
    void descriptorLimit() {
        constexpr int kLimit = 256, kSensors = 512, kPollMs = 250, kPerSim = 171;
        const int seconds = qEnvironmentVariableIntValue("RV4836_GATEWAY_LIMIT_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("RV4836_GATEWAY_LIMIT_SECONDS")
                                : 5;
        QTemporaryDir dir;
        const quint16 port = freePort();
        QVERIFY(port);
        Program gateway(RV4836_GATEWAY_EXE,
                        {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms",
                         QString::number(kPollMs), "--summary-s", "1", "--state-dir", dir.filePath("state")},
                        {}, [] {
                            const rlimit low{kLimit, kLimit};
                            ::setrlimit(RLIMIT_NOFILE, &low);
                        });
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        const QString runMs = QString::number((seconds + 30) * 1000);
        const QString portText = QString::number(port);
        Program canary(RV4836_SIM_EXE, {"--port", portText, "--address", "249", "--device-code", "900000",
                                        "--quiet", "--run-ms", runMs});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("identity 900000"), kWaitMs);
        QElapsedTimer held;
        held.start();

        std::vector<std::unique_ptr<Program>> crowd;
        for (int first = 0; first < kSensors; first += kPerSim)
            crowd.push_back(std::make_unique<Program>(
                RV4836_SIM_EXE,
                QStringList{"--port", portText, "--sensors",
                            QString::number(std::min(kPerSim, kSensors - first)), "--device-code",
                            QString::number(600000 + first), "--reconnect", "--quiet", "--run-ms", runMs}));
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("only the reserve of descriptors is left"), kWaitMs);
        QTest::qWait(std::max(0, seconds * 1000 - int(held.elapsed())));
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err().right(4000)));
        const qint64 heldMs = held.elapsed();
        const int online = gateway.err().count(QStringLiteral(": identity "));
        static const QRegularExpression canaryOffline(QStringLiteral("^sensor 900000 \\(.*\\) offline"),
                                                      QRegularExpression::MultilineOption);
        QVERIFY2(!canaryOffline.match(gateway.err()).hasMatch(), qPrintable(gateway.err().right(4000)));
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gateway.exitCode(), 0);

        const auto health = finalHealth(gateway.err());
        QVERIFY(health.count(249));
        const auto& [identity, h] = health.at(249);
        QCOMPARE(identity, QStringLiteral("900000"));
        static const QRegularExpression refused(QStringLiteral("\\((\\d+) refused so far\\)"));
        qint64 refusals = 0;
        for (auto it = refused.globalMatch(gateway.err()); it.hasNext();)
            refusals = it.next().captured(1).toLongLong();
        qInfo("%d descriptors, %d sensors dialling for %lld ms: %d named, %lld refused; the canary: %s",
              kLimit, kSensors, heldMs, online, refusals, qPrintable(h));
        QCOMPARE(counter(h, "no reply"), 0);
        QCOMPARE(counter(h, "late"), 0);
        QCOMPARE(counter(h, "replies"), counter(h, "polls"));
        // Its address and code reads, then a data query every period from within a period of its naming.
        QVERIFY2(counter(h, "polls") >= 2 + heldMs / kPollMs - 1, qPrintable(h));
        QVERIFY(online < kSensors && refusals > 0);
    }

    // A sensor slower than the reply wait, polled less often than it answers: every answer to the
    // address and code reads comes late, while nothing is in flight. It is named by its code all the
    // same, not by its address after the code read's tries.
    void slowSensorNamedByItsCode() {
        QTemporaryDir dir;
        const quint16 port = freePort();
        QVERIFY(port);
        Program gateway(RV4836_GATEWAY_EXE, {"--listen", QStringLiteral("127.0.0.1:%1").arg(port),
                                             "--poll-ms", "1000", "--state-dir", dir.filePath("state")});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        Program slow(RV4836_SIM_EXE, {"--port", QString::number(port), "--address", "42", "--device-code",
                                      "800042", "--delay", "400", "--quiet", "--run-ms", "20000"});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains(": identity "), kWaitMs);
        QVERIFY2(gateway.err().contains("device code 800042: identity 800042"), qPrintable(gateway.err()));
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        slow.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(slow.finished(), kWaitMs);
    }

    // A bad line in the configuration, a bad inventory: the message with file, line and key, exit 2,
    // never listening. A port already taken, a record that cannot be written: exit 1 with the reason.
    // Nothing ran, so no sensor's health, no summary and no "stopped" follow.
    void startFailures_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("inventory");
        QTest::addColumn<bool>("takePort");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // "%1": the file's path
        QTest::newRow("bad config line")
            << QByteArray("[gateway]\npoll-ms = 10\n") << QByteArray() << false << 2
            << "rv4836-gateway: %1:2: poll-ms: expected a whole number from 50 to 3600000, got \"10\"";
        QTest::newRow("unknown config key")
            << QByteArray("# c\n\nrecrod = /tmp/x\n") << QByteArray() << false << 2
            << "rv4836-gateway: %1:3: recrod: not a key of the configuration";
        QTest::newRow("bad inventory line")
            << QByteArray() << QByteArray("key,name,location\n1,a,\nnot-a-key,b,\n") << false << 2
            << "%1:3: not-a-key: expected a device code";
        QTest::newRow("bad inventory quoting")
            << QByteArray() << QByteArray("key,name,location\n500000,\"Cold room,Hall 2\n") << false << 2
            << "%1:2: 500000: broken quoting";
        QTest::newRow("port taken") << QByteArray() << QByteArray() << true << 1
                                    << "cannot listen on 127.0.0.1:";
        QTest::newRow("record not writable") << QByteArray("record = /nonexistent/readings.csv\n")
                                             << QByteArray() << false << 1 << "/nonexistent/readings.csv";
    }
    void startFailures() {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, inventory);
        QFETCH(bool, takePort);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QTcpServer taken;
        quint16 port = freePort();
        if (takePort) {
            QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
            port = taken.serverPort();
        }
        QStringList args{"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--state-dir",
                         dir.filePath("state")};
        QString file;
        if (!config.isEmpty()) {
            file = dir.filePath("gateway.conf");
            writeFile(file, config);
            args << "--config" << file;
        }
        if (!inventory.isEmpty()) {
            file = dir.filePath("inventory.csv");
            writeFile(file, inventory);
            args << "--inventory" << file;
        }
        Program gateway(RV4836_GATEWAY_EXE, args);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), exitCode);
        QVERIFY2(gateway.err().contains(message.contains("%1") ? message.arg(file) : message),
                 qPrintable(gateway.err()));
        QVERIFY(!gateway.err().contains("listening on"));
        static const QRegularExpression ran(QStringLiteral("^(sensor |summary: |stopped$)"),
                                            QRegularExpression::MultilineOption);
        QVERIFY2(!ran.match(gateway.err()).hasMatch(), qPrintable(gateway.err()));
    }

    // A broker key restated in the configuration file without mqtt: one warning naming the line, and
    // the gateway runs; the same on the command line is refused.
    void brokerKeyWithoutBroker() {
        QTemporaryDir dir;
        const QString file = dir.filePath("gateway.conf");
        writeFile(file, "[gateway]\nmqtt-qos = 1\n");
        const quint16 port = freePort();
        const QStringList args{"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--state-dir",
                               dir.filePath("state")};
        Program gateway(RV4836_GATEWAY_EXE, args + QStringList{"--config", file});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        const QString warning =
            QStringLiteral("warning: %1:2: mqtt-qos: has no effect without mqtt, ignored\n").arg(file);
        QCOMPARE(gateway.err().count(warning), 1);
        QCOMPARE(gateway.err().count("warning:"), 1);
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), 0);

        Program strict(RV4836_GATEWAY_EXE, args + QStringList{"--mqtt-qos", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(strict.finished(), kWaitMs);
        QCOMPARE(strict.exitCode(), 2);
        QVERIFY2(strict.err().contains("command line: --mqtt-qos: needs --mqtt"), qPrintable(strict.err()));
    }
};

QTEST_GUILESS_MAIN(TstGatewayE2e)
#include "tst_gateway_e2e.moc"
