// The real rv4836-gateway at its descriptor limit against peers that connect and never answer: a
// refusal at the reserve closes the connection that has waited longest without answering the address
// read, so that sensors dialling again get in and are polled; and a connection that never answers is
// closed after its own short time while a slow sensor still passes.
#include "gateway_support.h"
#include "support/silent_peers.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace rv::gateway::test;
using rv::test::SilentPeers;

// The readings of the last summary line.
qint64 lastReadings(const QString& err) {
    static const QRegularExpression summary(QStringLiteral("^summary: .*, readings (\\d+)"),
                                            QRegularExpression::MultilineOption);
    qint64 readings = -1;
    for (auto it = summary.globalMatch(err); it.hasNext();)
        readings = it.next().captured(1).toLongLong();
    return readings;
}

} // namespace

class TstGatewayReserve : public QObject {
    Q_OBJECT

private slots:
    // 256 descriptors; a canary sensor first, then 400 silent peers that dial again whenever closed or
    // refused, then five sensors that leave after eight replies and dial again. Each of the five gets
    // in, is named and polled, and comes back; the canary never misses a poll: closing to make room
    // takes only connections that never answered.
    void silentPeersDoNotLockOutSensors() {
        constexpr int kLimit = 256, kSilent = 400, kSensors = 5, kPollMs = 250;
        QTemporaryDir dir;
        const quint16 port = freePort();
        QVERIFY(port);
        Program gateway(RV4836_GATEWAY_EXE,
                        {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms",
                         QString::number(kPollMs), "--summary-s", "3600", "--state-dir",
                         dir.filePath("state")},
                        {}, [] {
                            const rlimit low{kLimit, kLimit};
                            ::setrlimit(RLIMIT_NOFILE, &low);
                        });
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        const QString portText = QString::number(port);
        Program canary(RV4836_SIM_EXE, {"--port", portText, "--address", "249", "--device-code", "900000",
                                        "--quiet", "--run-ms", "120000"});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("identity 900000"), kWaitMs);

        SilentPeers silent(port, kSilent);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("only the reserve of descriptors is left"), kWaitMs);
        Program sensors(RV4836_SIM_EXE, {"--port", portText, "--sensors", QString::number(kSensors),
                                         "--address", "10", "--device-code", "910000", "--drop-after", "8",
                                         "--reconnect", "--quiet", "--run-ms", "120000"});
        // Each is named, and named again after it left and dialled back.
        auto allBack = [&gateway] {
            for (int i = 0; i < kSensors; ++i)
                if (!gateway.err().contains(QStringLiteral("identity %1, reconnect 1").arg(910000 + i)))
                    return false;
            return true;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(allBack(), qPrintable(gateway.err().right(3000)), kWaitMs);
        // Held on for RV4836_RESERVE_SECONDS (scripts/soak: 60): each still comes back after that.
        if (const int seconds = qEnvironmentVariableIntValue("RV4836_RESERVE_SECONDS"); seconds > 0) {
            QTest::qWait(seconds * 1000);
            const int mark = int(gateway.err().size());
            auto allBackAgain = [&gateway, mark] {
                const QString since = gateway.err().mid(mark);
                for (int i = 0; i < kSensors; ++i)
                    if (!since.contains(QStringLiteral("identity %1, reconnect ").arg(910000 + i)))
                        return false;
                return true;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(allBackAgain(), qPrintable(gateway.err().right(3000)), kWaitMs);
        }
        QVERIFY(gateway.err().contains("closed to make room at the reserve of descriptors"));
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err().right(3000)));
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gateway.exitCode(), 0);

        // Under the log rule (no summary period ends in the run): the first closing and the first
        // refusal at once, the rest counted in one line each at the stop.
        QCOMPARE(gateway.err().count(QStringLiteral("closed to make room at the reserve")), 2);
        QCOMPARE(gateway.err().count(QStringLiteral("only the reserve of descriptors is left")), 2);
        static const QRegularExpression held(
            QStringLiteral("^connection closed to make room: (\\d+) more lines? held back, the last: "),
            QRegularExpression::MultilineOption);
        const auto heldBack = held.match(gateway.err());
        QVERIFY2(heldBack.hasMatch() && heldBack.captured(1).toInt() >= 1,
                 qPrintable(gateway.err().right(3000)));

        const auto health = finalHealth(gateway.err());
        for (int i = 0; i < kSensors; ++i) {
            QVERIFY2(health.count(10 + i), qPrintable(gateway.err().right(3000)));
            const auto& [identity, h] = health.at(10 + i);
            QCOMPARE(identity, QString::number(910000 + i));
            QVERIFY2(counter(h, "readings") >= 6 && counter(h, "reconnects") >= 1, qPrintable(h));
        }
        QVERIFY(health.count(249));
        const QString& h = health.at(249).second;
        QCOMPARE(counter(h, "no reply"), 0);
        QCOMPARE(counter(h, "reconnects"), 0);
        QCOMPARE(counter(h, "replies"), counter(h, "polls"));
        static const QRegularExpression canaryOffline(QStringLiteral("^sensor 900000 \\(.*\\) offline"),
                                                      QRegularExpression::MultilineOption);
        QVERIFY(!canaryOffline.match(gateway.err()).hasMatch());
        qInfo("%d descriptors, %d silent peers (%d dials): the canary %s", kLimit, kSilent, silent.dials(),
              qPrintable(h));
    }

    // A connection that never answers the address read is closed once its time from the connect is
    // over, whether it stays silent or keeps sending a stray byte; a sensor that answers every request
    // after the reply wait is named and polled on.
    void unansweredConnectionCloses_data() {
        QTest::addColumn<int>("strayEveryMs");
        QTest::newRow("silent") << 0;
        QTest::newRow("a stray byte every 500 ms") << 500;
    }
    void unansweredConnectionCloses() {
        QFETCH(int, strayEveryMs);
        constexpr int kUnansweredS = 3;
        QTemporaryDir dir;
        const quint16 port = freePort();
        QVERIFY(port);
        Program gateway(RV4836_GATEWAY_EXE,
                        {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms", "200",
                         "--summary-s", "1", "--unanswered-idle-s", QString::number(kUnansweredS),
                         "--state-dir", dir.filePath("state")});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        Program slow(RV4836_SIM_EXE, {"--port", QString::number(port), "--address", "42", "--device-code",
                                      "800042", "--delay", "400", "--quiet", "--run-ms", "60000"});
        QElapsedTimer connected;
        connected.start();
        SilentPeers peer(port, 1, 60000, strayEveryMs);
        QTRY_VERIFY_WITH_TIMEOUT(peer.connectedPorts().size() == 1, kWaitMs);
        const quint16 peerPort = peer.connectedPorts().front();
        QTRY_VERIFY_WITH_TIMEOUT(peer.closes() == 1, kWaitMs);
        QVERIFY2(connected.elapsed() >= kUnansweredS * 1000, qPrintable(gateway.err()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            gateway.err().contains(QStringLiteral("connection from 127.0.0.1:%1 closed: the address read "
                                                  "unanswered for %2 s")
                                       .arg(peerPort)
                                       .arg(kUnansweredS)),
            qPrintable(gateway.err()), kWaitMs);
        // The slow sensor is polled past the peer's time: readings keep coming under its code.
        QVERIFY2(gateway.err().contains("device code 800042: identity 800042"), qPrintable(gateway.err()));
        const qint64 readingsThen = lastReadings(gateway.err());
        QTRY_VERIFY2_WITH_TIMEOUT(lastReadings(gateway.err()) >= readingsThen + 3, qPrintable(gateway.err()),
                                  kWaitMs);
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), 0);
        const auto health = finalHealth(gateway.err());
        QVERIFY(health.count(42));
        const auto& [identity, h] = health.at(42);
        QCOMPARE(identity, QStringLiteral("800042"));
        QVERIFY2(counter(h, "readings") >= 3 && counter(h, "reconnects") == 0, qPrintable(h));
        slow.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(slow.finished(), kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TstGatewayReserve)
#include "tst_gateway_reserve.moc"
