// End to end: the real window against simulated sensors on loopback, both in-process (the simulator's
// library) and as the real rv4836-sim program.
#include "link/socket_control.h"
#include "polling/cyclic.h"
#include "sim/sim_connection.h"
#include "sim/sim_sensor.h"
#include "support/fixture.h"
#include "support/sensors.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

using rv::Frame;
using rv::frmMain;
using rv::test::WindowFixture;
namespace sim = rv::sim;

namespace {

// Generous bounds: the machine is small and shared.
constexpr int kConnectMs = 30000;
constexpr int kReplyMs = 15000;

QString sent(const Frame& body) {
    return rv::sentFrameText(sim::sealed(body));
}

QString received(const Frame& body) {
    return rv::receivedDataText(sim::sealed(body));
}

int counter(const QLabel* l) {
    return l->text().toInt();
}

// A reading as the value boxes show it.
QString reading(double value) {
    return QString::number(value, 'f', 2);
}

// The body of a data-query reply (the CRC follows): temperature, humidity, illuminance registers.
Frame freshReply(std::uint8_t address, int temperature, int humidity, int illuminance) {
    auto hi = [](int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
    auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    return {address,         0x03,         0x06,         hi(temperature),
            lo(temperature), hi(humidity), lo(humidity), hi(illuminance),
            lo(illuminance)};
}

// One simulated sensor in this process, dialling the fixture's server. A split frame is cut at a
// random point, another for every frame.
std::unique_ptr<sim::SimConnection> inProcessSensor(const WindowFixture& f, const sim::SensorSetup& sensor,
                                                    bool split = false, int delayMs = 0) {
    sim::LinkSetup link;
    link.host = f.serverAddress();
    link.port = f.port();
    link.split = split;
    link.delayMs = delayMs;
    link.seed = sensor.seed;
    auto c = std::make_unique<sim::SimConnection>(link, sensor);
    c->start();
    return c;
}

// The real simulator program. --run-ms ends it by itself should a test leave it behind.
struct SimProgram {
    QProcess process;
    QString out;
    SimProgram(const WindowFixture& f, const QStringList& options) {
        process.start(QStringLiteral(RV4836_SIM_EXE),
                      QStringList{"--host", f.serverAddress(), "--port", QString::number(f.port()),
                                  "--run-ms", "120000"} +
                          options);
    }
    ~SimProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished(10000);
        }
    }
    QString output() {
        out += QString::fromLocal8Bit(process.readAllStandardOutput());
        return out;
    }
};

// Every chunk the window reads, as it read it: taken from the receive box right after the window's own
// data-arrival handler has shown it (hexadecimal mode).
struct ChunkLog {
    QObject context;
    QList<QByteArray> chunks;
    explicit ChunkLog(frmMain& w) {
        for (rv::SocketControl* slot : w.tcpclient)
            QObject::connect(slot, &rv::SocketControl::DataArrival, &context,
                             [this, &w] { chunks.append(QByteArray::fromHex(w.stateText().toLatin1())); });
    }
    qsizetype bytes() const {
        qsizetype n = 0;
        for (const QByteArray& c : chunks)
            n += c.size();
        return n;
    }
    int sized(std::function<bool(qsizetype)> test) const {
        return int(
            std::count_if(chunks.begin(), chunks.end(), [&](const QByteArray& c) { return test(c.size()); }));
    }
};

} // namespace

class TstE2e : public QObject {
    Q_OBJECT
private slots:
    // Start-up, one sensor (the real program) connects, "单次" reads its values.
    void singleQueryThroughTheProgram() {
        WindowFixture f;
        f.start();
        frmMain& w = f.w();
        QCOMPARE(w.Combo1->currentText(), f.serverAddress());
        QCOMPARE(w.tcpserver->State(), rv::SocketControl::sckListening);
        QCOMPARE(w.txtStationID->text(), QStringLiteral("1"));
        SimProgram program(f, {});
        QVERIFY2(program.process.waitForStarted(kConnectMs), qPrintable(program.process.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(w.List1->count(), 1, kConnectMs);
        const QString peer = w.List1->item(0)->text();
        QVERIFY2(w.stateText().contains(peer + rv::texts::kConnected), qPrintable(w.stateText()));

        w.List1->setCurrentRow(0);
        w.comDoOnce->click();
        QCOMPARE(w.txtCommand->text(), sent({0x01, 0x03, 0x00, 0x00, 0x00, 0x03}));
        QTRY_COMPARE_WITH_TIMEOUT(w.lblErrCounter->text(), QStringLiteral("1"), kReplyMs);
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(w.txtValue[1]->text(), QStringLiteral("56.78"));
        QCOMPARE(w.textColor(w.txtValue[0]), rv::test::kBlack);
        QCOMPARE(w.textColor(w.txtValue[1]), rv::test::kBlack);
        QCOMPARE(w.stateText(), received(freshReply(1, 2345, 5678, 320)));
        QVERIFY(w.txtRecIP->text().startsWith(peer + rv::texts::kPeerArrow));
        QCOMPARE(w.frontPicture(), w.imgConnected);
        QCOMPARE(w.lblCounter->text(), QStringLiteral("0")); // the single query is not a cycle step
        QVERIFY(f.messages.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
            program.output().contains(QStringLiteral("01 03 00 00 00 03 05 CB -> 01 03 06")), kReplyMs);

        // "停止" closes the connection; the program, which does not dial again, ends by itself.
        w.cmdStopSock->click();
        QCOMPARE(w.List1->count(), 0);
        QVERIFY(program.process.waitForFinished(kConnectMs));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
    }

    // A visible parameter slot: read what the sensor stores, write a new value, read it back.
    void parameterRoundTrip_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("value");
        QTest::newRow("upload mode") << 0 << 0 << 1;
        QTest::newRow("timing interval") << 1 << 0 << 60;
        QTest::newRow("temperature correction") << 2 << 1000 << 1234;
        QTest::newRow("humidity correction") << 3 << 1000 << 65535;
    }
    void parameterRoundTrip() {
        QFETCH(int, slot);
        QFETCH(int, stored);
        QFETCH(int, value);
        WindowFixture f;
        f.start();
        frmMain& w = f.w();
        auto sensor = inProcessSensor(f, sim::SensorSetup{});
        QTRY_COMPARE_WITH_TIMEOUT(w.List1->count(), 1, kConnectMs);
        w.List1->setCurrentRow(0);
        QVERIFY(!w.cmdREAD[slot]->isHidden() && !w.cmdSet[slot]->isHidden());
        QLineEdit* box = w.txtsetValue[slot];
        const auto reg = static_cast<std::uint8_t>(slot + 2);

        box->setText(QStringLiteral("77"));
        w.cmdREAD[slot]->click();
        QCOMPARE(w.txtCommand->text(), sent({0x01, 0x03, 0x00, reg, 0x00, 0x01}));
        QTRY_COMPARE_WITH_TIMEOUT(box->text(), QString::number(stored), kReplyMs);

        box->setText(QString::number(value));
        w.cmdSet[slot]->click();
        const Frame write{0x01,
                          0x06,
                          0x0A,
                          reg,
                          static_cast<std::uint8_t>(value >> 8),
                          static_cast<std::uint8_t>(value & 0xFF)};
        QCOMPARE(w.txtCommand->text(), sent(write));
        QTRY_COMPARE_WITH_TIMEOUT(sensor->sensor().holding(reg), std::uint16_t(value), kReplyMs);
        // The echo is shown and decodes to nothing.
        QTRY_COMPARE_WITH_TIMEOUT(w.stateText(), received(write), kReplyMs);
        QCOMPARE(box->text(), QString::number(value));

        box->setText(QStringLiteral("77"));
        w.cmdREAD[slot]->click();
        QTRY_COMPARE_WITH_TIMEOUT(box->text(), QString::number(value), kReplyMs);
        QVERIFY(f.messages.isEmpty());
    }

    // Address read, address change, and the next query goes to the new address.
    void addressChangeThenQuery() {
        WindowFixture f;
        f.start();
        frmMain& w = f.w();
        sim::SensorSetup setup;
        setup.address = 5;
        auto sensor = inProcessSensor(f, setup);
        QTRY_COMPARE_WITH_TIMEOUT(w.List1->count(), 1, kConnectMs);
        w.List1->setCurrentRow(0);

        w.cmdReadAdd->click();
        QCOMPARE(w.txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
        QTRY_COMPARE_WITH_TIMEOUT(w.txtStationID->text(), QStringLiteral("5"), kReplyMs);
        QCOMPARE(w.txtSetID[0]->text(), QStringLiteral("5"));

        w.txtSetID[1]->setText(QStringLiteral("42"));
        w.cmdChangeID->click();
        QCOMPARE(w.txtCommand->text(), sent({0x05, 0x06, 0x0B, 0x00, 0x00, 0x2A}));
        QTRY_COMPARE_WITH_TIMEOUT(sensor->sensor().address(), std::uint8_t(42), kReplyMs);
        // The change is answered with its echo, whose byte 3 (0x00) lands in the address boxes.
        QTRY_COMPARE_WITH_TIMEOUT(w.stateText(), received({0x05, 0x06, 0x0B, 0x00, 0x00, 0x2A}), kReplyMs);
        QCOMPARE(w.txtSetID[0]->text(), QStringLiteral("0"));
        QCOMPARE(w.txtStationID->text(), QStringLiteral("0"));
        QCOMPARE(w.txtSetID[1]->text(), QStringLiteral("42"));

        w.cmdReadAdd->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.txtStationID->text(), QStringLiteral("42"), kReplyMs);
        QCOMPARE(w.txtSetID[0]->text(), QStringLiteral("42"));

        w.comDoOnce->click();
        QCOMPARE(w.txtCommand->text(), sent({0x2A, 0x03, 0x00, 0x00, 0x00, 0x03}));
        QTRY_COMPARE_WITH_TIMEOUT(w.lblErrCounter->text(), QStringLiteral("1"), kReplyMs);
        QCOMPARE(w.stateText(), received(freshReply(0x2A, 2345, 5678, 320)));
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(w.txtValue[1]->text(), QStringLiteral("56.78"));
        QCOMPARE(w.textColor(w.txtValue[0]), rv::test::kBlack);
        QVERIFY(f.messages.isEmpty());
    }

    // The cyclic query at 100 ms, for a few seconds, against sensors that split or delay their replies.
    void cyclicAgainstFaultySensors_data() {
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("split");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("split") << false << true << 0;
        QTest::newRow("delay within the wait") << false << false << 150;
        QTest::newRow("delay beyond the wait") << false << false << 450;
        QTest::newRow("split and delayed, program") << true << true << 120;
    }
    void cyclicAgainstFaultySensors() {
        QFETCH(bool, program);
        QFETCH(bool, split);
        QFETCH(int, delayMs);
        constexpr int kSteps = 25;
        WindowFixture f;
        f.start();
        frmMain& w = f.w();
        std::unique_ptr<sim::SimConnection> sensor;
        std::unique_ptr<SimProgram> process;
        std::unique_ptr<QSignalSpy> served;
        if (program) {
            QStringList options{"--delay", QString::number(delayMs)};
            if (split)
                options << "--split";
            process = std::make_unique<SimProgram>(f, options);
            QVERIFY(process->process.waitForStarted(kConnectMs));
        } else {
            sensor = inProcessSensor(f, sim::SensorSetup{}, split, delayMs);
            served = std::make_unique<QSignalSpy>(sensor.get(), &sim::SimConnection::served);
        }
        // Queries the sensor has answered, once their replies are written.
        auto answered = [&] {
            return program ? int(process->output().count(QStringLiteral("01 03 00 00 00 03 05 CB -> ")))
                           : int(served->count());
        };
        QTRY_COMPARE_WITH_TIMEOUT(w.List1->count(), 1, kConnectMs);
        w.List1->setCurrentRow(0);
        ChunkLog log(w);
        QSignalSpy ticks(w.Timer2, &rv::DesignTimer::Timer);

        w.txtTimerSet->setText(QStringLiteral("100"));
        rv::test::CycleProbe probe(w, [&] { return counter(w.lblCounter) > kSteps; });
        w.cmdOneM->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Timer2->isTicking() && rv::polling::runningSteps() == 0, 120000);
        const int steps = int(ticks.count());
        QVERIFY(steps >= kSteps);
        // The send counter counts the steps; each step sent one query, and every query was answered.
        QCOMPARE(counter(w.lblCounter), 1 + steps);
        QCOMPARE(w.txtCommand->text(), sent({0x01, 0x03, 0x00, 0x00, 0x00, 0x03}));
        QTRY_COMPARE_WITH_TIMEOUT(answered(), steps, kReplyMs);
        // Every byte of every 11-byte reply reached the window.
        QTRY_COMPARE_WITH_TIMEOUT(log.bytes(), qsizetype(11 * steps), kReplyMs);

        // Every reply is decoded once, whole, whether it came in one piece, in two, or joined to
        // another: the response counter counts them all.
        QTRY_COMPARE_WITH_TIMEOUT(counter(w.lblErrCounter), 1 + steps, kReplyMs);
        if (split)
            QVERIFY2(log.sized([](qsizetype n) { return n % 11 != 0; }) > 0, "no reply came split");
        // The last reply came after the last query and left the sensor's readings, drifted at most
        // 1.50 degrees and 3.00 %RH from where they started.
        QCOMPARE(w.textColor(w.txtValue[0]), rv::test::kBlack);
        QCOMPARE(w.textColor(w.txtValue[1]), rv::test::kBlack);
        const double t = w.txtValue[0]->text().toDouble();
        const double h = w.txtValue[1]->text().toDouble();
        QVERIFY2(t >= 21.95 && t <= 24.95, qPrintable(w.txtValue[0]->text()));
        QVERIFY2(h >= 53.78 && h <= 59.78, qPrintable(w.txtValue[1]->text()));
        QVERIFY(f.messages.isEmpty());
        QCOMPARE(w.List1->count(), 1);
    }

    // The real program spoils the CRC of every frame: the reply is shown, given up as a failed frame
    // once its hold ends, and changes no box and no counter.
    void badCrcRepliesChangeNoBox_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("whole") << QStringList{"--bad-crc", "1"};
        QTest::newRow("split") << QStringList{"--bad-crc", "1", "--split"};
    }
    void badCrcRepliesChangeNoBox() {
        QFETCH(QStringList, options);
        WindowFixture f;
        f.start();
        frmMain& w = f.w();
        SimProgram program(f, options);
        QVERIFY(program.process.waitForStarted(kConnectMs));
        QTRY_COMPARE_WITH_TIMEOUT(w.List1->count(), 1, kConnectMs);
        w.List1->setCurrentRow(0);
        QList<rv::protocol::FrameVerdict> verdicts;
        QObject::connect(&w, &frmMain::frameReceived, &w,
                         [&](int, const rv::protocol::Framed& frame) { verdicts << frame.verdict; });
        int decoded = 0;
        QObject::connect(&w, &frmMain::replyDecoded, &w, [&] { ++decoded; });
        ChunkLog log(w);

        w.comDoOnce->click();
        QTRY_COMPARE_WITH_TIMEOUT(verdicts, QList{rv::protocol::FrameVerdict::CrcFailed}, kReplyMs);
        Frame spoilt = sim::sealed(freshReply(1, 2345, 5678, 320));
        spoilt.back() ^= 0xFF;
        QCOMPARE(log.chunks.join(), rv::toByteArray(spoilt)); // every byte of it was shown
        QCOMPARE(decoded, 0);
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("0"));
        QCOMPARE(w.txtValue[1]->text(), QStringLiteral("0"));
        QCOMPARE(w.textColor(w.txtValue[0]), rv::test::kRed);
        QCOMPARE(w.textColor(w.txtValue[1]), rv::test::kRed);
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("0"));
        QCOMPARE(w.FaultCount, 0);
        QVERIFY(program.output().contains(QStringLiteral("CRC spoilt")));
        QVERIFY(f.messages.isEmpty());
    }

    // Ten sensors (the real program): each selected in turn, asked for its address and queried, reads
    // its own values.
    void tenSensorsEachReadsItsOwn() {
        constexpr int kSensors = 10;
        WindowFixture f;
        f.start();
        frmMain& w = f.w();
        SimProgram program(f, {"--sensors", QString::number(kSensors), "--quiet"});
        QVERIFY(program.process.waitForStarted(kConnectMs));
        QTRY_COMPARE_WITH_TIMEOUT(w.List1->count(), kSensors, kConnectMs);

        QSet<int> seen;
        for (int row = 0; row < kSensors; ++row) {
            w.List1->setCurrentRow(row);
            const QString peer = w.List1->item(row)->text();
            w.txtStationID->setText(QStringLiteral("0"));
            w.cmdReadAdd->click();
            QTRY_VERIFY_WITH_TIMEOUT(w.txtStationID->text() != QStringLiteral("0"), kReplyMs);
            QVERIFY(w.txtRecIP->text().startsWith(peer + rv::texts::kPeerArrow));
            const int address = w.txtStationID->text().toInt();
            QVERIFY2(address >= 1 && address <= kSensors, qPrintable(w.txtStationID->text()));
            QVERIFY2(!seen.contains(address), "two list entries answered with the same address");
            seen.insert(address);

            // Sensor i of the program has address 1 + i and reads 23.45 + i and 56.78 + i at first.
            const int i = address - 1;
            w.comDoOnce->click();
            QTRY_COMPARE_WITH_TIMEOUT(w.lblErrCounter->text(), QString::number(row + 1), kReplyMs);
            QCOMPARE(w.stateText(), received(freshReply(static_cast<std::uint8_t>(address), 2345 + 100 * i,
                                                        5678 + 100 * i, 320 + 10 * i)));
            QCOMPARE(w.txtValue[0]->text(), reading(23.45 + i));
            QCOMPARE(w.txtValue[1]->text(), reading(56.78 + i));
            QCOMPARE(w.textColor(w.txtValue[0]), rv::test::kBlack);
            QVERIFY(w.txtRecIP->text().startsWith(peer + rv::texts::kPeerArrow));
        }
        QCOMPARE(seen.size(), kSensors);
        QVERIFY(f.messages.isEmpty());

        w.cmdStopSock->click();
        QVERIFY(program.process.waitForFinished(kConnectMs));
        QCOMPARE(program.process.exitCode(), 0);
    }
};

QTEST_MAIN(TstE2e)
#include "tst_e2e.moc"
