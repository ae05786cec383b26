// The real rv4836-gateway, 20 simulated sensors and one hostile peer that answers the address and code
// reads and then writes valid uploads as fast as it can, for RV4836_FLOOD_SECONDS (10): with the record,
// and with the record and a real mosquitto. The flooder's readings stay within the bound per
// connection, every well-behaved sensor gets each of its rows, the memory stays bounded and SIGTERM
// ends the gateway with exit code 0.
#include "gateway/upload_flood.h"
#include "gateway_support.h"
#include "monitor/csv.h"
#include "mqtt_support.h"
#include "support/silent_peers.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <map>
#include <memory>

namespace {

using namespace rv::gateway::test;
using rv::test::residentMiB;

constexpr int kSensors = 20, kPollMs = 200, kFloodAddress = 200;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
// Generous: the fault took gigabytes. The address sanitizer keeps freed memory in quarantine, up to
// 256 MiB, besides its shadow.
constexpr qint64 kMemoryBoundMiB = kAddressSanitizer ? 512 : 200;

// The bound per connection and its burst, as README gives them.
constexpr int kReadingsPerSecond = 20, kBurst = 10;

} // namespace

class TstGatewayFlood : public QObject {
    Q_OBJECT

private slots:
    void uploadFlood_data() {
        QTest::addColumn<bool>("mqtt");
        QTest::newRow("record") << false;
        QTest::newRow("record and mqtt") << true;
    }

    void uploadFlood() {
        QFETCH(bool, mqtt);
        const int seconds = qEnvironmentVariableIntValue("RV4836_FLOOD_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("RV4836_FLOOD_SECONDS")
                                : 10;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        std::unique_ptr<Broker> broker;
        std::unique_ptr<Subscriber> healthOut;
        if (mqtt) {
            broker = std::make_unique<Broker>(dir.path(), "allow_anonymous true\n");
            QVERIFY(broker->start());
            healthOut =
                std::make_unique<Subscriber>(broker->port(), QStringList{"rv4836/sensor/777777/health"});
            QTRY_VERIFY_WITH_TIMEOUT(healthOut->subscribed(), kWaitMs);
        }
        const quint16 port = freePort();
        QVERIFY(port);
        const QString record = dir.filePath("record.csv");
        QStringList args{"--listen",    QStringLiteral("127.0.0.1:%1").arg(port),
                         "--poll-ms",   QString::number(kPollMs),
                         "--state-dir", dir.filePath("state"),
                         "--record",    record};
        if (mqtt)
            args << "--mqtt" << QStringLiteral("mqtt://127.0.0.1:%1").arg(broker->port());
        Program gateway(RV4836_GATEWAY_EXE, args);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        const qint64 pid = gateway.process().processId();

        const QString runMs = QString::number((seconds + 60) * 1000);
        Program sim(RV4836_SIM_EXE, {"--port", QString::number(port), "--sensors", QString::number(kSensors),
                                     "--device-code", "500000", "--run-ms", runMs});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().count(QStringLiteral(": identity ")) >= kSensors, kWaitMs);

        QElapsedTimer flooded;
        flooded.start();
        UploadFlood flood(port, kFloodAddress, 777777, (seconds + 60) * 1000);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("identity 777777") && flood.flooding(), kWaitMs);
        qint64 rss = 0;
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < seconds * 1000) {
            QTest::qWait(250);
            rss = std::max(rss, residentMiB(pid));
        }
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err().right(4000)));

        QElapsedTimer stopping;
        stopping.start();
        gateway.signal(SIGTERM);
        // Far above the stop's own time, which the bench measures.
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), 10000);
        const qint64 stopMs = stopping.elapsed();
        const qint64 floodMs = flooded.elapsed();
        flood.stop();
        QCOMPARE(gateway.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gateway.exitCode(), 0);
        sim.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(sim.finished(), kWaitMs);
        std::map<int, Sent> sent;
        readSimulator(sim.out(), sent);

        const auto health = finalHealth(gateway.err());
        QVERIFY(health.count(kFloodAddress));
        const QString& flooder = health.at(kFloodAddress).second;
        qInfo("%llu uploads written in %lld ms, the gateway's memory at most %lld MiB, stopped in %lld ms; "
              "the flooder: %s",
              static_cast<unsigned long long>(flood.uploads()), floodMs, rss, stopMs, qPrintable(flooder));
        QVERIFY2(rss < kMemoryBoundMiB, qPrintable(QString::number(rss)));
        QVERIFY2(counter(flooder, "dropped uploads") > 0, qPrintable(flooder));
        // Said once, not per upload.
        QCOMPARE(gateway.err().count(QStringLiteral("sends more than 20 readings a second")), 1);
        if (mqtt) {
            // The last health, published at the stop, counts them too.
            QTRY_VERIFY_WITH_TIMEOUT(healthOut->last("rv4836/sensor/777777/health").has_value(), kWaitMs);
            const QJsonObject h =
                QJsonDocument::fromJson(*healthOut->last("rv4836/sensor/777777/health")).object();
            QCOMPARE(h.value("dropped_uploads").toInteger(), counter(flooder, "dropped uploads"));
        }

        const auto rows = rv::monitor::parseCsv(readAll(record).replace(
            "\xEF\xBB\xBFtime,identity,name,peer,address,temperature,humidity\r\n", ""));
        QVERIFY(rows);
        std::map<int, std::vector<std::pair<int, int>>> recorded;
        for (const QStringList& row : *rows) {
            QCOMPARE(row.size(), 7);
            recorded[row[4].toInt()].emplace_back(hundredths(row[5]), hundredths(row[6]));
        }
        // The flooder: no more than the bound allows over its whole connection; and the bound is used.
        const qint64 floodRows = qint64(recorded[kFloodAddress].size());
        QVERIFY2(floodRows <= kReadingsPerSecond * floodMs / 1000 + kBurst + 1,
                 qPrintable(QStringLiteral("%1 rows in %2 ms").arg(floodRows).arg(floodMs)));
        QVERIFY2(floodRows >= kReadingsPerSecond / 2 * seconds,
                 qPrintable(QStringLiteral("%1 rows in %2 ms").arg(floodRows).arg(floodMs)));
        // Each well-behaved sensor: every reading it sent, in order (the last one or two may have been
        // cut off by the stop).
        for (int address = 1; address <= kSensors; ++address) {
            const auto& got = recorded[address];
            const auto& expected = sent[address].readings;
            QVERIFY2(expected.size() >= std::size_t(seconds * 1000 / kPollMs / 2),
                     qPrintable(QStringLiteral("address %1: %2 sent").arg(address).arg(expected.size())));
            QVERIFY2(got.size() <= expected.size() && expected.size() - got.size() <= 2,
                     qPrintable(QStringLiteral("address %1: %2 recorded, %3 sent")
                                    .arg(address)
                                    .arg(got.size())
                                    .arg(expected.size())));
            QVERIFY2(std::equal(got.begin(), got.end(), expected.begin()),
                     qPrintable(QStringLiteral("address %1").arg(address)));
        }
    }
};

QTEST_GUILESS_MAIN(TstGatewayFlood)
#include "tst_gateway_flood.moc"
