// The gateway's log under the log rule, with the real binary: churning peers and a full MQTT queue
// write a bounded number of lines and their counts at the summary; text from the inventory and the
// state folder reaches the log escaped.
#include "gateway_support.h"
#include "mqtt_support.h"
#include "protocol/crc.h"

#include <QTcpSocket>
#include <QTemporaryDir>

using namespace rv::gateway::test;

namespace {

// Waits for the gateway to listen; false when it ended instead.
bool listening(Program& gateway) {
    (void)QTest::qWaitFor([&] { return gateway.err().contains("listening on") || gateway.finished(); },
                          kWaitMs);
    return !gateway.finished();
}

// What the log tells of a cause whose lines match `line` (a whole line): those written as they came,
// and the rule's count lines with what they held back.
struct Told {
    int lines = 0;
    int countLines = 0;
    qint64 held = 0;
};

Told told(const QString& log, const QString& cause, const QString& line) {
    const QRegularExpression plain(QStringLiteral("^%1$").arg(line));
    const QRegularExpression count(QStringLiteral("^%1: (\\d+) more lines? held back, the last: %2$")
                                       .arg(QRegularExpression::escape(cause), line));
    Told t;
    for (const QString& l : log.split(QLatin1Char('\n'))) {
        if (const auto m = count.match(l); m.hasMatch()) {
            ++t.countLines;
            t.held += m.captured(1).toLongLong();
        } else if (plain.match(l).hasMatch()) {
            ++t.lines;
        }
    }
    return t;
}

int summaries(const QString& log) {
    return int(
        log.count(QRegularExpression(QStringLiteral("^summary: "), QRegularExpression::MultilineOption)));
}

// The most readings the log says were dropped from the full queue.
qint64 droppedTold(const QString& log) {
    static const QRegularExpression dropped(QStringLiteral("messages was full: (\\d+) readings"));
    qint64 most = 0;
    for (auto it = dropped.globalMatch(log); it.hasNext();)
        most = std::max(most, it.next().captured(1).toLongLong());
    return most;
}

// A control character or a C1 code left in the log (in UTF-8), but the line ends.
bool rawControl(const QByteArray& log) {
    for (qsizetype i = 0; i < log.size(); ++i) {
        const auto c = quint8(log[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7f)
            return true;
        if (c == 0xc2 && i + 1 < log.size() && quint8(log[i + 1]) >= 0x80 && quint8(log[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

} // namespace

class TstGatewayLog : public QObject {
    Q_OBJECT
private slots:
    void churningPeers();
    void churningSensor();
    void fullMqttQueue_data();
    void fullMqttQueue();
    void outsideTextEscaped_data();
    void outsideTextEscaped();
};

// Peers that connect, take the address read and close at once, a few hundred: the first connection's
// two lines go out, every other one is counted, and the counts come at the summary.
void TstGatewayLog::churningPeers() {
    QTemporaryDir dir;
    const quint16 port = freePort();
    QVERIFY(port);
    Program gateway(RV4836_GATEWAY_EXE, {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--summary-s",
                                         "1", "--state-dir", dir.filePath("state")});
    QVERIFY2(listening(gateway), qPrintable(gateway.err()));

    constexpr int kPeers = 400;
    for (int i = 0; i < kPeers; ++i) {
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(kWaitMs));
        // Taken: the gateway asks for the address at once.
        while (peer.bytesAvailable() < 8 && peer.waitForReadyRead(kWaitMs)) {
        }
        QVERIFY(peer.bytesAvailable() >= 8);
        peer.abort();
    }
    // A summary after the last peer left that finds every connection gone: each end is told by then.
    const qsizetype churned = gateway.err().size();
    QTRY_VERIFY_WITH_TIMEOUT(gateway.err().mid(churned).contains(QStringLiteral(
                                 "\nsummary: 0 sensors online, 0 offline, 0 connections not yet named")),
                             kWaitMs);
    // The counts come ahead of a summary, not only at the stop.
    static const QRegularExpression counted(
        QStringLiteral("\nconnections: \\d+ more lines? held back, the last: connection from [0-9.:]+\n"
                       "(?:[a-z ]+: \\d+ more lines? held back, [^\n]*\n)*summary: "));
    QVERIFY2(gateway.err().contains(counted), qPrintable(gateway.err().left(4000)));
    gateway.signal(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
    QCOMPARE(gateway.exitCode(), 0);

    const QString log = gateway.err();
    const int flushes = summaries(log) + 2; // and the stop's
    const Told from = told(log, QStringLiteral("connections"), QStringLiteral("connection from [0-9.:]+"));
    const Told ended =
        told(log, QStringLiteral("connection ends"), QStringLiteral("connection from [0-9.:]+ ended: .*"));
    QVERIFY2(from.lines == 1 && ended.lines == 1, qPrintable(log.left(4000)));
    QVERIFY2(from.countLines <= flushes && ended.countLines <= flushes, qPrintable(log.left(4000)));
    // Nothing lost: every connection is a line or in a count.
    QCOMPARE(from.lines + from.held, qint64(kPeers));
    QCOMPARE(ended.lines + ended.held, qint64(kPeers));
}

// A peer that answers the address and code reads with one code, waits for its first poll (it is named
// then) and leaves, `times` over, one connection after the other.
void churnAsSensor(quint16 port, int times, std::uint32_t code) {
    const auto sealed = [](std::vector<std::uint8_t> body) {
        const std::uint16_t crc = rv::protocol::crc16(body);
        body.push_back(std::uint8_t(crc & 0xFF));
        body.push_back(std::uint8_t(crc >> 8));
        return QByteArray(reinterpret_cast<const char*>(body.data()), qsizetype(body.size()));
    };
    const QByteArray answers[] = {
        sealed({0xFA, 0x25, 0x01, 7}),
        sealed({7, 0x03, 0x04, 0x00, std::uint8_t(code >> 16), std::uint8_t(code >> 8), std::uint8_t(code)})};
    for (int i = 0; i < times; ++i) {
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(kWaitMs));
        for (int request = 0; request < 3; ++request) {
            while (peer.bytesAvailable() < 8 && peer.waitForReadyRead(kWaitMs)) {
            }
            QVERIFY(peer.read(8).size() == 8);
            if (request < 2) {
                peer.write(answers[request]);
                QVERIFY(peer.waitForBytesWritten(kWaitMs));
            }
        }
        peer.abort();
    }
}

// A sensor that comes and goes as fast as it is named (a third of a second: the address read waits for
// a second device): its first naming goes out, its reconnects are counted under its identity, and its
// online and offline lines, one per change, all go out.
void TstGatewayLog::churningSensor() {
    QTemporaryDir dir;
    const quint16 port = freePort();
    QVERIFY(port);
    Program gateway(RV4836_GATEWAY_EXE, {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms",
                                         "50", "--summary-s", "2", "--state-dir", dir.filePath("state")});
    QVERIFY2(listening(gateway), qPrintable(gateway.err()));
    constexpr int kTimes = 40;
    churnAsSensor(port, kTimes, 777);
    if (QTest::currentTestFailed())
        return;
    const QRegularExpression offline(QStringLiteral("^sensor 777 \\([0-9.:]+\\) offline: "),
                                     QRegularExpression::MultilineOption);
    QTRY_COMPARE_WITH_TIMEOUT(int(gateway.err().count(offline)), kTimes, kWaitMs);
    gateway.signal(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);

    const QString log = gateway.err();
    const QString sensor = QStringLiteral("sensor [0-9.:]+, address 7, device code 777: identity 777");
    QCOMPARE(told(log, QString(), sensor).lines, 1);
    const Told reconnects =
        told(log, QStringLiteral("reconnects of 777"), sensor + QStringLiteral(", reconnect \\d+"));
    // At most one as it comes and one count per period (the summaries, and the stop).
    QVERIFY2(reconnects.lines <= summaries(log) + 1 && reconnects.countLines <= summaries(log) + 1,
             qPrintable(log.left(4000)));
    // Every connection after the first is a reconnect, told or counted; each one went online.
    QCOMPARE(reconnects.lines + reconnects.held, qint64(kTimes - 1));
    QCOMPARE(int(log.count(QRegularExpression(QStringLiteral("^sensor 777 \\([0-9.:]+\\) online: "),
                                              QRegularExpression::MultilineOption))),
             kTimes);
}

// The broker stopped (the gateway disconnected) or frozen (the connection open, nothing acknowledged):
// with a small queue, readings are dropped by the hundred and the log says so with one line at once
// and one count per summary.
void TstGatewayLog::fullMqttQueue_data() {
    QTest::addColumn<int>("brokerSignal");
    QTest::newRow("broker stopped") << int(SIGTERM);
    QTest::newRow("broker frozen") << int(SIGSTOP);
}

void TstGatewayLog::fullMqttQueue() {
    QFETCH(int, brokerSignal);
    QTemporaryDir dir;
    Broker broker(dir.path(), "allow_anonymous true\n");
    QVERIFY(broker.start());
    const quint16 port = freePort();
    Program gateway(RV4836_GATEWAY_EXE,
                    {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--state-dir",
                     dir.filePath("state"), "--mqtt",
                     QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), "--mqtt-queue", "20",
                     "--poll-ms", "50", "--summary-s", "1", "--no-ha"});
    QVERIFY2(listening(gateway), qPrintable(gateway.err()));
    QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("mqtt: connected to"), kWaitMs);
    Program sim(RV4836_SIM_EXE, {"--port", QString::number(port), "--sensors", "10", "--quiet"});
    QTRY_VERIFY_WITH_TIMEOUT(gateway.err().count(QStringLiteral(": identity ")) == 10, kWaitMs);

    if (brokerSignal == SIGTERM)
        broker.stop();
    else
        broker.signal(SIGSTOP);
    // Hundreds dropped, told in a count at a summary.
    QTRY_VERIFY_WITH_TIMEOUT(droppedTold(gateway.err()) >= 500, kWaitMs);
    gateway.signal(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
    if (brokerSignal == SIGSTOP) {
        broker.signal(SIGCONT);
        broker.stop();
    }
    sim.signal(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(sim.finished(), kWaitMs);

    const QString log = gateway.err();
    const Told full =
        told(log, QStringLiteral("mqtt queue full"),
             QStringLiteral("mqtt: the queue of 20 messages was full: \\d+ readings and \\d+ other "
                            "messages dropped so far, the oldest first"));
    // At most one as it comes and one count per period (the summaries, and the stop's two).
    QVERIFY2(full.lines >= 1 && full.countLines >= 1, qPrintable(log.right(4000)));
    QVERIFY2(full.lines <= summaries(log) + 1 && full.countLines <= summaries(log) + 2,
             qPrintable(log.right(4000)));
    QVERIFY(full.lines + full.held >= 500);
}

// Control characters from the inventory or the state folder, and a backslash, reach the log escaped;
// nothing raw is left in it.
void TstGatewayLog::outsideTextEscaped_data() {
    QTest::addColumn<QString>("file"); // in the test's folder: the inventory, a configuration or a state file
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("exitCode"); // -1: it runs
    QTest::addColumn<QString>("expected");
    QTest::newRow("inventory name") << "inventory.csv"
                                    << QByteArray("key,name,location\n500000,\"Lab\x1b[2J\\1") + '\0' +
                                           QByteArray("x\x7f\xc2\x9b\",hall\n")
                                    << -1
                                    << QStringLiteral(
                                           "identity 500000, name \"Lab\\x1b[2J\\\\1\\x00x\\x7f\\x9b\"");
    QTest::newRow("inventory error") << "inventory.csv" << QByteArray("key,name,location\n\x1b]0;x\x07,a,b\n")
                                     << 2 << QStringLiteral(":2: \\x1b]0;x\\x07: expected a device code");
    QTest::newRow("shared codes") << "state/shared-codes" << QByteArray("# codes\n12\rsensor 500000 online\n")
                                  << -1
                                  << QStringLiteral(
                                         ":2: not a device code, skipped: 12\\x0dsensor 500000 online");
    QTest::newRow("configuration error") << "gateway.conf" << QByteArray("poll-ms = 1000\n\x1b[8m\n") << 2
                                         << QStringLiteral(":2: \\x1b[8m: expected key = value");
}

void TstGatewayLog::outsideTextEscaped() {
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const quint16 port = freePort();
    QStringList args{"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--state-dir",
                     dir.filePath("state")};
    QVERIFY(QDir().mkpath(dir.filePath("state")));
    writeFile(dir.filePath(file), text);
    if (file == QLatin1String("inventory.csv"))
        args << "--inventory" << dir.filePath(file);
    else if (file == QLatin1String("gateway.conf"))
        args << "--config" << dir.filePath(file);
    Program gateway(RV4836_GATEWAY_EXE, args);
    if (exitCode >= 0) {
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), exitCode);
    } else {
        QVERIFY2(listening(gateway), qPrintable(gateway.err()));
        Program sim(RV4836_SIM_EXE, {"--port", QString::number(port), "--device-code", "500000", "--quiet"});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains(": identity "), kWaitMs);
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        sim.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(sim.finished(), kWaitMs);
    }
    const QString log = gateway.err();
    QVERIFY2(log.contains(expected), qPrintable(log));
    QVERIFY2(!rawControl(gateway.process().readAllStandardError() + log.toUtf8()), qPrintable(log));
}

QTEST_GUILESS_MAIN(TstGatewayLog)
#include "tst_gateway_log.moc"
