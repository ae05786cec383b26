// Faults on the link, through the real window: descriptors running out under a crowd of sensors,
// sensors that close or reset in the middle of a command, sends to peers that are gone, connect/close
// churn, a peer that floods, and data arriving while the window closes and is destroyed.
// Figures (CPU share, memory, loop delay) are printed; only loose bounds are asserted.
#include "commands/query.h"
#include "link/socket_control.h"
#include "polling/cyclic.h"
#include "support/fixture.h"
#include "support/robust_probe.h"
#include "support/sensors.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>

using rv::frmMain;
using rv::SocketControl;
using namespace rv::test;
namespace probe = rv::test;
namespace texts = rv::texts;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Waits, without dispatching any event, until the kernel has something to report on `fd`.
bool kernelReports(qintptr fd, int timeoutMs) {
    pollfd p{int(fd), POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

// The simulator's sensor with address a reads a - 1 degrees with --temperature 0.
QString temperatureOf(int address) {
    return QStringLiteral("%1.00").arg(address - 1);
}

// The two ways a sensor leaves: an orderly close and a reset.
void closeOrReset() {
    QTest::addColumn<bool>("reset");
    QTest::newRow("close") << false;
    QTest::newRow("reset") << true;
}

// A connected slot whose peer has not been served yet.
SocketControl* unservedSlot(frmMain& w, const QSet<QString>& served, QString& peer) {
    for (SocketControl* slot : w.tcpclient)
        if (slot->State() == SocketControl::sckConnected && !served.contains(frmMain::peerAddress(*slot))) {
            peer = frmMain::peerAddress(*slot);
            return slot;
        }
    return nullptr;
}

// The simulator's command line for `n` sensors that each answer one query and then leave.
QStringList simArguments(WindowFixture& f, int n) {
    return {QStringLiteral("--host"),        f.serverAddress(),
            QStringLiteral("--port"),        QString::number(f.port()),
            QStringLiteral("--sensors"),     QString::number(n),
            QStringLiteral("--temperature"), QStringLiteral("0"),
            QStringLiteral("--drop-after"),  QStringLiteral("1"),
            QStringLiteral("--run-ms"),      QStringLiteral("240000")};
}

// The data query to the sensor listed in `row`, addressed to it, with the button; its reply decodes.
void queryByButton(frmMain& w, int row, int address) {
    w.txtStationID->setText(QString::number(address));
    w.List1->setCurrentRow(row);
    w.comDoOnce->click();
    QTRY_COMPARE(w.txtValue[0]->text(), temperatureOf(address));
    QCOMPARE(w.textColor(w.txtValue[0]), kBlack);
}

// The query frame handed straight to a slot, without the reply wait; its reply decodes.
void queryDirect(frmMain& w, SocketControl* slot, int address) {
    const auto query = rv::commands::buildQuery(
        {QString::number(address), QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("3")});
    w.CmdKind = 1;
    w.senddata(slot, *query.frame);
    QTRY_COMPARE(w.txtValue[0]->text(), temperatureOf(address));
}

} // namespace

class TstFaults : public QObject {
    Q_OBJECT
private slots:
    // 200 sensors against a process with a dozen descriptors to spare and no reserve kept: the listener
    // pauses and resumes without spinning, every accepted sensor is served, and each sensor that leaves
    // makes room for the next one waiting, until all 200 have been served.
    void descriptorsRunOut() {
        constexpr int kSensors = 200;
        constexpr int kSpare = 12;
        probe::DescriptorReserve none(0);
        WindowFixture f;
        f.start();
        frmMain& w = f.w();

        // The sanitizer's type check reads a vtable through a pipe of its own, which cannot be made while
        // descriptors are out: a rehearsal with descriptors to spare lets it see every type first.
        {
            probe::SimProcess rehearsal(QStringLiteral(RV4836_SIM_EXE));
            QVERIFY(rehearsal.start(simArguments(f, 2)));
            QTRY_COMPARE(w.List1->count(), 2);
            QTRY_COMPARE(rehearsal.announced(), 2);
            queryByButton(w, 0, rehearsal.addressOf(w.List1->item(0)->text()));
            QString peer;
            SocketControl* slot = nullptr;
            QTRY_VERIFY((slot = unservedSlot(w, {w.List1->item(0)->text()}, peer)) != nullptr);
            queryDirect(w, slot, rehearsal.addressOf(peer));
            QTRY_COMPARE(rehearsal.process().state(), QProcess::NotRunning);
            emit w.tcpserver->AcceptError(QString());
            w.cmdStopSock->click();
            w.CmdListen->click();
        }
        if (QTest::currentTestFailed())
            return;

        int acceptErrors = 0;
        QString acceptError;
        connect(w.tcpserver, &SocketControl::AcceptError, this, [&](const QString& e) {
            ++acceptErrors;
            acceptError = e;
        });
        const int startFds = probe::openDescriptors();
        const int startSlots = w.ClientCount;

        // Each sensor answers one query and then leaves. It keeps the descriptor limit it starts with.
        auto sim = std::make_unique<probe::SimProcess>(QStringLiteral(RV4836_SIM_EXE));
        QVERIFY(sim->start(simArguments(f, kSensors)));
        probe::DescriptorLimit limit(kSpare);
        QVERIFY(limit.ok());

        QTRY_VERIFY_WITH_TIMEOUT(acceptErrors > 0, 30000);
        QCOMPARE(acceptError, QString::fromLocal8Bit(std::strerror(EMFILE)));
        const int accepted = w.List1->count();
        QVERIFY2(accepted >= 1 && accepted <= kSpare, qPrintable(QString::number(accepted)));
        QTRY_COMPARE_WITH_TIMEOUT(sim->announced(), kSensors, 30000);

        // Out of descriptors, with 200 - accepted sensors waiting: the process mostly sleeps.
        const double cpu0 = probe::cpuSeconds();
        const int retries0 = acceptErrors;
        QElapsedTimer wall;
        wall.start();
        runEventsFor(3000);
        const double share = (probe::cpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
        qInfo("descriptors out: %d accepted, %d accept retries in %lld ms, CPU %.1f %% of a core", accepted,
              acceptErrors - retries0, qint64(wall.elapsed()), share * 100);
        QVERIFY2(share < 0.5, qPrintable(QString::number(share)));
        QCOMPARE(w.List1->count(), accepted);

        // Every accepted sensor answers the data query; each one that leaves frees a descriptor.
        QSet<QString> served;
        for (int row = 0; row < accepted; ++row) {
            const QString peer = w.List1->item(row)->text();
            const int address = sim->addressOf(peer);
            QVERIFY2(address > 0, qPrintable(peer));
            queryByButton(w, row, address);
            if (QTest::currentTestFailed())
                return;
            served.insert(peer);
        }
        QTRY_VERIFY_WITH_TIMEOUT(w.List1->count() > accepted, 20000);

        // The rest, as they come in: the query frame straight to each, without the reply wait.
        while (served.size() < kSensors) {
            QString peer;
            SocketControl* slot = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((slot = unservedSlot(w, served, peer)) != nullptr, 30000);
            const int address = sim->addressOf(peer);
            QVERIFY2(address > 0, qPrintable(peer));
            queryDirect(w, slot, address);
            if (QTest::currentTestFailed())
                return;
            served.insert(peer);
        }
        QCOMPARE(w.List1->count(), kSensors);
        // A slot whose peer has left gives its descriptor back a moment before its close event frees
        // the slot, so a few more slots than descriptors may be in use at the peak.
        QVERIFY2(w.ClientCount <= std::max(startSlots, 2 * kSpare),
                 qPrintable(QString::number(w.ClientCount)));
        qInfo("descriptors out: all %d sensors served through %d slots", kSensors, int(w.ClientCount));
        QCOMPARE(f.messages.size(), 0);

        // The simulator ends once its last sensor has left; every descriptor is given back.
        QTRY_COMPARE_WITH_TIMEOUT(sim->process().state(), QProcess::NotRunning, 30000);
        QVERIFY2(sim->errors().isEmpty(), qPrintable(sim->errors()));
        sim.reset();
        limit.restore();
        QTRY_COMPARE(probe::openDescriptors(), startFds);
        QCOMPARE(w.tcpserver->State(), SocketControl::sckListening);
        QVERIFY(f.connectSensor());
    }

    // 2,600 sensors against a limit of 2,000 descriptors, held: the listener keeps its reserve, refuses
    // the rest at once (the device box names one a second), and the tool goes on working at the limit,
    // with threads started and the window painted there, without spinning; once the sensors leave, a new
    // one is served. scripts/soak holds the limit past Qt's thread expiry (RV4836_LIMIT_HOLD_SECONDS).
    void limitHeld() {
        constexpr int kLimit = 2000;
        constexpr int kSimulators = 13;
        constexpr int kPerSimulator = 200; // 2,600 sensors, each simulator's readings within range
        const int holdMs = 1000 * std::max(qEnvironmentVariableIntValue("RV4836_LIMIT_HOLD_SECONDS"), 3);
        WindowFixture f;
        f.start();
        frmMain& w = f.w();
        QSignalSpy refused(w.tcpserver, &SocketControl::Refused);
        QSignalSpy acceptErrors(w.tcpserver, &SocketControl::AcceptError);
        // The sensors are started first, so that they keep their own limit; they wait in the backlog
        // until the window's event loop runs again, by then at the lowered limit.
        std::vector<std::unique_ptr<probe::SimProcess>> sims;
        for (int i = 0; i < kSimulators; ++i) {
            sims.push_back(std::make_unique<probe::SimProcess>(QStringLiteral(RV4836_SIM_EXE)));
            QVERIFY(sims.back()->start({QStringLiteral("--host"), f.serverAddress(), QStringLiteral("--port"),
                                        QString::number(f.port()), QStringLiteral("--sensors"),
                                        QString::number(kPerSimulator), QStringLiteral("--temperature"),
                                        QStringLiteral("0"), QStringLiteral("--quiet")}));
        }
        const int startFds = probe::openDescriptors();
        probe::DescriptorLimit limit(kLimit - startFds);

        QVERIFY(limit.ok());
        const int room = int(limit.limit()) - SocketControl::kDescriptorReserve - startFds;
        const int sensors = kSimulators * kPerSimulator;
        QTRY_COMPARE_WITH_TIMEOUT(w.List1->count() + int(refused.size()), sensors, 60000);
        const int accepted = w.List1->count();
        qInfo("limit %d: %d sensors listed, %lld refused, %d descriptors open", int(limit.limit()), accepted,
              qint64(refused.size()), probe::openDescriptors());
        // Sensors take every descriptor up to the reserve, and none of it.
        const int ceiling = int(limit.limit()) - SocketControl::kDescriptorReserve;
        QVERIFY2(
            accepted <= room && probe::openDescriptors() <= ceiling &&
                probe::openDescriptors() >= ceiling - 16,
            qPrintable(QStringLiteral("%1 listed, %2 open").arg(accepted).arg(probe::openDescriptors())));
        QVERIFY(w.txtRecIP->text().endsWith(QStringLiteral("->Refused\r\n")));
        QCOMPARE(acceptErrors.size(), 0);

        // Held at the limit: what Qt makes later still finds descriptors, and the process mostly sleeps.
        const double cpu0 = probe::cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        int threads = 0;
        while (wall.elapsed() < holdMs) {
            QThread* t = QThread::create([] {});
            t->start();
            QVERIFY(t->wait(5000));
            delete t;
            ++threads;
            QVERIFY(!w.grab().isNull());
            runEventsFor(500);
        }
        const double share = (probe::cpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
        qInfo("held at the limit for %lld ms: CPU %.1f %% of a core, %d threads started",
              qint64(wall.elapsed()), share * 100, threads);
        QVERIFY2(share < 0.5, qPrintable(QString::number(share)));
        QCOMPARE(w.List1->count(), accepted);

        // The sensors leave; a new one is listed, picked and sent the data query.
        for (auto& sim : sims)
            sim->finish();
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(w.tcpclient.begin(), w.tcpclient.end(),
                                              [](SocketControl* c) { return c->State() != 0; }),
                                 30000);
        QTcpSocket* next = f.connectSensor();
        QVERIFY(next);
        w.List1->setCurrentRow(w.List1->count() - 1);
        w.comDoOnce->click();
        QCOMPARE(f.readSensor(next, kQuery.size()), kQuery);
        QCOMPARE(f.messages.size(), 0);
    }

    // The sensor closes (or resets) as soon as the query reaches it, inside the 300 ms wait: the close
    // line comes, nothing is shown, and the next command to the stale entry reports the lost sensor.
    void closeOrResetDuringWait_data() { closeOrReset(); }
    void closeOrResetDuringWait() {
        QFETCH(bool, reset);
        WindowFixture f;
        QTcpSocket* s = f.startWithSensor();
        QVERIFY(s);
        frmMain& w = f.w();
        const QString peer = WindowFixture::peerOf(s);
        AnsweringSensor sensor(s, 0, reset);

        w.comDoOnce->click();
        QTRY_COMPARE(w.txtRecIP->text(), peer + texts::kClosed + texts::kLineBreak);
        QCOMPARE(w.tcpclient[0]->State(), SocketControl::sckClosed);
        QCOMPARE(f.messages.size(), 0);
        QCOMPARE(w.textColor(w.txtValue[0]), kRed);

        w.comDoOnce->click();
        QCOMPARE(f.messages, (QList<Recorded>{{texts::kSendFailed, texts::kSendFailedTitle}}));
        QCOMPARE(w.txtCommand->text(), kQueryText);

        // The freed slot serves the next sensor.
        QTcpSocket* s2 = f.connectSelectedSensor();
        QVERIFY(s2);
        AnsweringSensor next(s2);
        w.comDoOnce->click();
        QTRY_COMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(w.ClientCount, std::int16_t(1));
        QCOMPARE(f.messages.size(), 1);
    }

    // A reset the window has not seen yet: the send fails at once with the one message.
    void sendToResetPeer() {
        WindowFixture f;
        QTcpSocket* s = f.startWithSensor();
        QVERIFY(s);
        frmMain& w = f.w();
        const QString peer = WindowFixture::peerOf(s);
        const qintptr fd = w.tcpclient[0]->socket()->socketDescriptor();
        resetPeer(s);
        QVERIFY(kernelReports(fd, 5000));
        QCOMPARE(w.tcpclient[0]->State(), SocketControl::sckConnected); // not seen yet

        w.comDoOnce_Click();
        QCOMPARE(f.messages, (QList<Recorded>{{texts::kSendFailed, texts::kSendFailedTitle}}));
        QCOMPARE(w.txtCommand->text(), kQueryText);
        QTRY_COMPARE(w.txtRecIP->text(), peer + texts::kClosed + texts::kLineBreak);
        QCOMPARE(w.tcpclient[0]->State(), SocketControl::sckClosed);
        QCOMPARE(f.messages.size(), 1);
    }

    // The cycle at 50 ms, whose steps nest inside each other's waits: the sensor answers a few queries
    // and then closes or resets. The cycle goes on; every later send reports the lost sensor, and
    // nothing else is shown.
    void closeOrResetDuringCycle_data() { closeOrReset(); }
    void closeOrResetDuringCycle() {
        QFETCH(bool, reset);
        WindowFixture f;
        QTcpSocket* s = f.startWithSensor();
        QVERIFY(s);
        frmMain& w = f.w();
        const QString peer = WindowFixture::peerOf(s);
        AnsweringSensor sensor(s, 5, reset);

        // Stops the cycle once three sends have failed.
        CycleProbe probe(w, [&] { return f.messages.size() >= 3; });
        w.txtTimerSet->setText(QStringLiteral("50"));
        w.cmdOneM->click();
        QTRY_VERIFY_WITH_TIMEOUT(f.messages.size() >= 3 && !w.Timer2->isTicking(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(rv::polling::runningSteps(), 0, 20000);

        QCOMPARE(sensor.replies, 5);
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(w.lblErrCounter->text(), QStringLiteral("6")); // 1 at the start, one per reply
        QCOMPARE(w.txtRecIP->text(), peer + texts::kClosed + texts::kLineBreak);
        QCOMPARE(w.tcpclient[0]->State(), SocketControl::sckClosed);
        for (const Recorded& m : f.messages)
            QCOMPARE(m, (Recorded{texts::kSendFailed, texts::kSendFailedTitle}));
        QVERIFY(probe.maxRunning > 1); // the steps did nest
        qInfo("cycle after the %s: %lld failed sends, %d steps nested at most", reset ? "reset" : "close",
              qint64(f.messages.size()), probe.maxRunning);
    }

    // 1,000 sensors connect and leave, at most four at a time, by close or by reset: the slots are
    // reused, ClientCount never passes the peak, the descriptors come back, and the sensor list and the
    // receive box stay within their bounds (lowered here) instead of growing with every connection.
    void connectCloseCycles() {
        constexpr int kRounds = 250;
        constexpr int kAtOnce = 4;
        constexpr int kEntries = 64;
        constexpr int kLines = 100;
        WindowFixture f;
        f.start();
        frmMain& w = f.w();
        w.listEntryLimit = kEntries;
        w.setReceiveLineLimit(kLines);
        const int startFds = probe::openDescriptors();
        const qint64 startRss = probe::residentKiB();
        qint64 halfwayRss = 0;
        QString lastPeer;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<std::unique_ptr<QTcpSocket>> sensors;
            for (int i = 0; i < kAtOnce; ++i) {
                sensors.push_back(std::make_unique<QTcpSocket>());
                sensors.back()->connectToHost(QHostAddress(f.serverAddress()), f.port());
            }
            for (int i = 0; i < kAtOnce; ++i)
                QTRY_COMPARE(sensors[i]->state(), QAbstractSocket::ConnectedState);
            QTRY_COMPARE(int(std::count_if(w.tcpclient.begin(), w.tcpclient.end(),
                                           [](SocketControl* c) { return c->State() != 0; })),
                         kAtOnce);
            lastPeer = WindowFixture::peerOf(sensors.back().get());
            for (int i = 0; i < kAtOnce; ++i)
                (round + i) % 2 ? resetPeer(sensors[i].get()) : sensors[i]->disconnectFromHost();
            QTRY_VERIFY(std::all_of(w.tcpclient.begin(), w.tcpclient.end(),
                                    [](SocketControl* c) { return c->State() == SocketControl::sckClosed; }));
            QVERIFY2(w.ClientCount <= kAtOnce, qPrintable(QString::number(w.ClientCount)));
            QVERIFY(w.List1->count() <= kEntries);
            if (round == kRounds / 2)
                halfwayRss = probe::residentKiB();
        }
        QCOMPARE(w.List1->count(), kEntries);
        QVERIFY(w.List1->findItems(lastPeer, Qt::MatchExactly).size() == 1);
        QCOMPARE(int(w.tcpclient.size()), int(w.ClientCount));
        QCOMPARE(w.stateText().count(texts::kConnected + QLatin1Char('\n')), kLines);
        QTRY_COMPARE(probe::openDescriptors(), startFds);
        QCOMPARE(f.messages.size(), 0);
        const qint64 growth = probe::residentKiB() - halfwayRss;
        qInfo("1,000 connect/close cycles: ClientCount %d, RSS %+lld KiB, %+lld KiB in the second half",
              int(w.ClientCount), probe::residentKiB() - startRss, growth);
        // Loose (the allocator keeps what it likes; the address sanitizer keeps freed memory in
        // quarantine); the flat line at 200,000 cycles is in the bench.
        if (!kAddressSanitizer)
            QVERIFY2(growth < 2048, qPrintable(QString::number(growth)));
    }

    // 100 peers connect, send a few bytes and reset or close, over and over: the connections taken but
    // not yet handed over stay bounded, so descriptors stay near what the live peers need, a real sensor
    // is still listed and served meanwhile, and everything is given back once the churn stops.
    void churn() {
        constexpr int kLive = 100;
        const int seconds = std::max(qEnvironmentVariableIntValue("RV4836_CHURN_SECONDS"), 3);
        WindowFixture f;
        f.start();
        frmMain& w = f.w();
        const int startFds = probe::openDescriptors();
        const int startSockets = probe::openSockets();
        int most = startFds;
        QTimer sample;
        connect(&sample, &QTimer::timeout, this, [&] { most = std::max(most, probe::openDescriptors()); });
        sample.start(5);
        auto churner = std::make_unique<probe::Churner>(f.serverAddress(), f.port(), kLive);
        runEventsFor(1000);
        // From an address of its own: a churning peer that reuses a port at once leaves a closed slot
        // with the same peer address, which the target lookup would take first, as it should.
        auto sensor = std::make_unique<QTcpSocket>();
        QVERIFY(sensor->bind(QHostAddress(QStringLiteral("127.0.0.3"))));
        QElapsedTimer listing;
        listing.start();
        sensor->connectToHost(QHostAddress(f.serverAddress()), f.port());
        QTRY_COMPARE(sensor->state(), QAbstractSocket::ConnectedState);
        const QString peer = QStringLiteral("127.0.0.3:%1").arg(sensor->localPort());
        QTRY_VERIFY_WITH_TIMEOUT(!w.List1->findItems(peer, Qt::MatchExactly).isEmpty(), 10000);
        const qint64 listedMs = listing.elapsed();
        w.List1->setCurrentItem(w.List1->findItems(peer, Qt::MatchExactly).first());
        w.comDoOnce->click();
        QCOMPARE(f.readSensor(sensor.get(), kQuery.size()), kQuery);
        runEventsFor(1000 * seconds - 1000);
        const qint64 cycles = churner->cycles();
        churner.reset();
        sample.stop();
        // In this one process: the peers' own descriptors, the tool's live ones, the queue, the sensor.
        const int bound = startFds + kLive + kLive + SocketControl::kWaitingBound + 2;
        qInfo("churn of %d peers for %d s: %lld cycles, %d listed, descriptors at most %d (bound %d, start "
              "%d), "
              "a sensor listed within %lld ms",
              kLive, seconds, cycles, w.List1->count(), most, bound, startFds, listedMs);
        QVERIFY2(most <= bound, qPrintable(QString::number(most)));
        QVERIFY(cycles > kLive);
        sensor.reset(); // so that the count can come back
        QTRY_COMPARE_WITH_TIMEOUT(probe::openSockets(), startSockets, 20000);
        QCOMPARE(f.messages.size(), 0);
    }

    // A peer writes megabytes as fast as the window takes them, while the data query's decoding is on:
    // every byte is read, in chunks no longer than the receive path is built for, timers keep running,
    // and memory stays bounded.
    void flood_data() {
        QTest::addColumn<char>("fill");
        QTest::addColumn<qint64>("total");
        // scripts/soak sets RV4836_FLOOD_MB for the long form.
        const qint64 mb = std::max(qEnvironmentVariableIntValue("RV4836_FLOOD_MB"), 10);
        QTest::newRow("letters") << 'A' << mb * 1024 * 1024;
        QTest::newRow("fault readings") << char(0xFF) << qint64(2) * 1024 * 1024;
    }
    void flood() {
        QFETCH(char, fill);
        QFETCH(qint64, total);
        WindowFixture f;
        f.start();
        frmMain& w = f.w();
        w.CmdKind = 1;
        qint64 read = 0;
        qint64 biggest = 0;
        probe::LoopDelayProbe delay;
        const qint64 startRss = probe::residentKiB();
        probe::resetPeakResident();
        delay.start();
        QElapsedTimer clock;
        clock.start();
        // Slot 0 takes the flooding peer; every chunk is counted as the window reads it.
        QObject::connect(w.tcpclient[0], &SocketControl::DataArrival, &delay, [&](int, qint64 n) {
            read += n;
            biggest = std::max(biggest, n);
        });
        auto flooder = std::make_unique<probe::Flooder>(f.serverAddress(), f.port(), total, fill);
        QTRY_COMPARE(w.List1->count(), 1);
        // Generous: the receive box lays out every chunk's hex text, well under 1 MB/s on a slow machine.
        const int budgetMs = int(std::max<qint64>(120000, (total >> 20) * 10000));
        QTRY_VERIFY_WITH_TIMEOUT(flooder->done(), budgetMs);
        QTRY_COMPARE_WITH_TIMEOUT(read, total, 60000);
        QTRY_VERIFY(w.txtRecIP->text().endsWith(texts::kClosed + texts::kLineBreak));
        const double seconds = double(clock.elapsed()) / 1000.0;
        delay.stop();
        const qint64 peakGrowth = probe::peakResidentKiB() - startRss;
        qInfo("flood of %lld MB (0x%02X): %.2f s, %.1f MB/s, largest chunk %lld bytes, worst loop delay %lld "
              "ms "
              "over %d ticks, peak RSS +%lld KiB",
              total >> 20, unsigned(static_cast<unsigned char>(fill)), seconds,
              double(total) / 1048576.0 / seconds, biggest, delay.worstMs(), delay.ticks(), peakGrowth);
        QVERIFY2(biggest <= 32767, qPrintable(QString::number(biggest)));
        QVERIFY(delay.ticks() > 0);
        QVERIFY2(delay.worstMs() < 10000, qPrintable(QString::number(delay.worstMs())));
        // Loose: bounded by the chunk, not by the flood (chunks of megabytes once took a gigabyte). The
        // address sanitizer keeps freed memory in quarantine, up to 256 MiB.
        QVERIFY2(peakGrowth < (kAddressSanitizer ? 512 : 64) * 1024, qPrintable(QString::number(peakGrowth)));
        QCOMPARE(f.messages.size(), 0);
    }

    // Data keeps arriving while the window is closed (the program end is recorded instead) and then
    // destroyed, once from the event loop and once from inside a command's wait.
    void dataWhileClosing_data() {
        QTest::addColumn<bool>("insideWait");
        QTest::newRow("idle") << false;
        QTest::newRow("inside the reply wait") << true;
    }
    void dataWhileClosing() {
        QFETCH(bool, insideWait);
        const int fdsBefore = probe::openDescriptors();
        auto f = std::make_unique<WindowFixture>();
        f->start();
        frmMain* w = &f->w();
        auto flooder =
            std::make_unique<probe::Flooder>(f->serverAddress(), f->port(), qint64(1) << 40, '\x01');
        QTRY_COMPARE(w->List1->count(), 1);
        QTRY_VERIFY(!w->txtUpload->text().isEmpty());
        QSignalSpy arrivals(w->tcpclient[0], &SocketControl::DataArrival);
        w->List1->setCurrentRow(0);
        if (insideWait) {
            QTimer::singleShot(50, w, [w] { w->close(); });
            w->comDoOnce->click();
            QCOMPARE(w->txtCommand->text(), QStringLiteral("01 03 00 00 00 03 05 CB "));
        } else {
            w->close();
        }
        QCOMPARE(f->endProgramCalls, 1);
        // Closed, not yet destroyed: the window goes on reading and showing what comes.
        const qint64 before = flooder->written();
        const qsizetype seen = arrivals.size();
        QTRY_VERIFY(flooder->written() > before + 1024 * 1024);
        QVERIFY(arrivals.size() > seen);
        QCOMPARE(w->tcpclient[0]->State(), SocketControl::sckConnected);
        f.reset();
        // Destroyed: the flood ends when it finds the connection gone, and every descriptor of the
        // window is given back.
        QTRY_VERIFY_WITH_TIMEOUT(flooder->done(), 30000);
        runEventsFor(100); // anything still queued for the window runs against nothing
        flooder.reset();
        QTRY_COMPARE(probe::openDescriptors(), fdsBefore);
    }
};

QTEST_MAIN(TstFaults)
#include "tst_faults.moc"
