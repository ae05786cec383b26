// The monitor against simulated sensors on loopback: what it counts per sensor matches what the
// simulator reports doing (bad CRCs, exception replies, wrong device addresses, replies past the
// wait, drops, uploads), and --record writes every decoded reading; a recording that fails stops
// nothing else.
#include "app/monitor_session.h"
#include "app/monitor_window.h"
#include "app/tool_options.h"
#include "link/socket_control.h"
#include "monitor/csv.h"
#include "monitor/texts.h"
#include "polling/cyclic.h"
#include "protocol/command_kind.h"
#include "sim/sim_connection.h"
#include "sim/sim_options.h"
#include "support/fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using rv::MonitorSession;
using rv::test::WindowFixture;
namespace sim = rv::sim;
namespace mon = rv::monitor;

namespace {

constexpr int kWaitMs = 15000; // the machine is small and shared

// The simulated sensor's link to the fixture's server.
sim::LinkSetup linkTo(const WindowFixture& f) {
    sim::LinkSetup link;
    link.host = f.serverAddress();
    link.port = f.port();
    return link;
}

// Starts the sensor and picks it, the first one listed, in the main window.
bool startPicked(WindowFixture& f, sim::SimConnection& sensor) {
    sensor.start();
    if (!QTest::qWaitFor([&] { return f.w().List1->count() == 1 && sensor.isConnected(); }, kWaitMs))
        return false;
    f.w().List1->setCurrentRow(0);
    return true;
}

// Closes any modal window as soon as it shows, and counts them: a modal box would hold the cyclic
// query's ticks back (and, unclosed, the test).
struct ModalWatch {
    ModalWatch() {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                ++seen;
                w->close();
            }
        });
        timer.start();
    }
    QTimer timer;
    int seen = 0;
};

struct Run {
    int sent = 0;
    QStringList served; // the simulator's lines
    int with(const QString& note) const {
        int n = 0;
        for (const QString& l : served)
            n += l.contains(note);
        return n;
    }
};

} // namespace

class TstE2eMonitor : public QObject {
    Q_OBJECT
private slots:
    void countsMatchTheSimulator_data() {
        QTest::addColumn<double>("exception");
        QTest::addColumn<double>("wrongAddress");
        QTest::addColumn<double>("badCrc");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("dropAfter");
        QTest::addColumn<int>("uploadMs");
        QTest::addColumn<bool>("textMode");
        QTest::addColumn<int>("queries");
        // clang-format off
        QTest::newRow("bad CRC")             << 0.0 << 0.0 << 0.5 << 0   << 0 << 0   << false << 10;
        QTest::newRow("exceptions")          << 0.5 << 0.0 << 0.0 << 0   << 0 << 0   << false << 10;
        QTest::newRow("wrong address")       << 0.0 << 0.5 << 0.0 << 0   << 0 << 0   << false << 10;
        QTest::newRow("delay past the wait") << 0.0 << 0.0 << 0.0 << 450 << 0 << 0   << false << 3;
        QTest::newRow("drop after 3")        << 0.0 << 0.0 << 0.0 << 0   << 3 << 0   << false << 5;
        QTest::newRow("uploads")             << 0.0 << 0.0 << 0.0 << 0   << 0 << 100 << false << 0;
        QTest::newRow("uploads, text mode")  << 0.0 << 0.0 << 0.0 << 0   << 0 << 100 << true  << 0;
        // clang-format on
    }
    void countsMatchTheSimulator() {
        QFETCH(double, exception);
        QFETCH(double, wrongAddress);
        QFETCH(double, badCrc);
        QFETCH(int, delayMs);
        QFETCH(int, dropAfter);
        QFETCH(int, uploadMs);
        QFETCH(bool, textMode);
        QFETCH(int, queries);

        WindowFixture f;
        MonitorSession session(f.w());
        f.start();
        f.w().Check1->setChecked(!textMode);
        sim::LinkSetup link = linkTo(f);
        link.exception = exception;
        link.wrongAddress = wrongAddress;
        link.badCrc = badCrc;
        link.delayMs = delayMs;
        link.dropAfter = dropAfter;
        link.uploadMs = uploadMs;
        link.seed = 11;
        sim::SimConnection sensor(link, sim::sensorSetup(sim::SimOptions{}, 0));
        Run run;
        QObject::connect(&sensor, &sim::SimConnection::served, &f.w(),
                         [&](const QString& l) { run.served << l; });
        QSignalSpy sent(&f.w(), &rv::frmMain::frameSent);
        QSignalSpy textChunks(&f.w(), &rv::frmMain::textChunkReceived);
        QVERIFY(startPicked(f, sensor));

        // One query at a time, each once its reply was written (a late one after its wait).
        for (int i = 0; i < queries; ++i) {
            const bool open = sensor.isConnected();
            f.w().comDoOnce_Click();
            if (open)
                QTRY_COMPARE_WITH_TIMEOUT(run.served.size(), i + 1, kWaitMs);
        }
        if (uploadMs > 0)
            QTRY_VERIFY_WITH_TIMEOUT(run.served.size() >= 8, kWaitMs);
        if (dropAfter > 0)
            QTRY_VERIFY_WITH_TIMEOUT(session.monitor().sensors().rows().begin()->second.state !=
                                         mon::SensorState::Connected,
                                     kWaitMs);
        if (textMode)
            QTRY_COMPARE_WITH_TIMEOUT(textChunks.count(), run.served.size(), kWaitMs);
        sensor.stop();

        const mon::Monitor& m = session.monitor();
        QCOMPARE(m.sensors().size(), std::size_t(1));
        const mon::SensorStats& s = m.sensors().rows().begin()->second;
        int delivered = 0;
        for (const QList<QVariant>& args : sent)
            delivered += args.at(3).toBool();
        const int expectedSends = dropAfter > 0 ? std::min(queries, dropAfter) : queries;
        QCOMPARE(delivered, expectedSends);
        QCOMPARE(s.requests, std::uint64_t(expectedSends));
        QCOMPARE(s.crcErrors, std::uint64_t(run.with(QStringLiteral("CRC spoilt"))));
        QCOMPARE(s.exceptions, std::uint64_t(run.with(QStringLiteral("exception"))));
        QCOMPARE(s.addressMismatches, std::uint64_t(run.with(QStringLiteral("from address"))));
        const int uploads = run.with(QStringLiteral("upload"));
        if (textMode) {
            QCOMPARE(s.textChunks, std::uint64_t(uploads));
            QCOMPARE(s.unsolicited, std::uint64_t(0));
        } else {
            QCOMPARE(s.unsolicited, std::uint64_t(uploads));
        }
        const int answered = run.served.size() - uploads;
        // A reply from another address answers nothing: its query had no reply from the device asked
        // (counted at the next query; the last one is still pending).
        const int fromElsewhere = run.with(QStringLiteral("from address"));
        const bool lastElsewhere =
            !run.served.isEmpty() && run.served.last().contains(QStringLiteral("from address"));
        QCOMPARE(s.replies, std::uint64_t(answered - run.with(QStringLiteral("CRC spoilt")) - fromElsewhere));
        QCOMPARE(s.late, std::uint64_t(delayMs > rv::monitor::kReplyWaitMs ? answered : 0));
        QCOMPARE(s.noReply, std::uint64_t(fromElsewhere - (lastElsewhere ? 1 : 0)));
        if (badCrc + exception + wrongAddress > 0)
            QVERIFY2(s.replies < std::uint64_t(answered) || s.exceptions || s.addressMismatches,
                     "the seed gave no fault: pick another");
        // A reading from every data reply of the device asked (intact, not an exception) and from
        // every upload.
        const int readings = textMode ? 0
                                      : answered - run.with(QStringLiteral("CRC spoilt")) -
                                            run.with(QStringLiteral("exception")) - fromElsewhere + uploads;
        QCOMPARE(m.readings().size(), std::size_t(readings));
        if (dropAfter > 0)
            QCOMPARE(s.state, mon::SensorState::Closed);
        if (s.replies > 0 && delayMs == 0)
            QVERIFY(s.latency.median().has_value());
    }

    // --record: a line per decoded reading, flushed as it comes; the window's values are the last.
    void recordAfterAShortRun() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("读数.csv"));
        WindowFixture f;
        MonitorSession session(f.w());
        f.start();
        QCOMPARE(session.startRecording(path), QString());
        sim::SimConnection sensor(linkTo(f), sim::sensorSetup(sim::SimOptions{}, 0));
        QVERIFY(startPicked(f, sensor));
        for (int i = 0; i < 4; ++i) {
            f.w().comDoOnce_Click();
            QTRY_COMPARE_WITH_TIMEOUT(session.monitor().readings().size(), std::size_t(i + 1), kWaitMs);
            // Flushed: on disk before the next reading.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const auto rows = mon::parseCsv(file.readAll());
            QVERIFY(rows);
            QCOMPARE(rows->size(), std::size_t(i + 2));
            QCOMPARE(rows->back().at(1), f.w().List1->item(0)->text());
            QCOMPARE(rows->back().at(2), QStringLiteral("1"));
            QCOMPARE(rows->back().at(3), f.w().txtValue[0]->text());
            QCOMPARE(rows->back().at(4), f.w().txtValue[1]->text());
        }
        QCOMPARE(f.messages.size(), 0);
    }

    // A recording that cannot be written never stops the polling: a path that cannot be created at
    // the start, or a disk that is full at the first reading. It is told once, with the system's
    // reason: on stderr, in the monitor's status line and in a notice that blocks nothing. No modal
    // box opens, and the cyclic query's sends go on while the notice is shown.
    void recordingFailureNeverStopsTheCyclicQuery_data() {
        QTest::addColumn<QString>("path");   // relative: in a fresh temporary folder holding a file "file"
        QTest::addColumn<QString>("reason"); // empty: the system's text, whatever its language
        QTest::addColumn<bool>("atStart");
        // clang-format off
        QTest::newRow("missing folder") << "no/such/folder/r.csv" << QString()          << true;
        QTest::newRow("under a file")   << "file/r.csv"           << QString()          << true;
        QTest::newRow("a folder")       << "."                    << mon::texts::kIsFolder << true;
        QTest::newRow("full disk")      << "/dev/full"            << mon::texts::kDiskFull << false;
        // clang-format on
    }
    void recordingFailureNeverStopsTheCyclicQuery() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QFETCH(bool, atStart);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile plain(dir.filePath(QStringLiteral("file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QString file = path.startsWith(QLatin1Char('/')) ? path : dir.filePath(path);
        WindowFixture f;
        f.w().messageBoxHook = nullptr; // a designed message box is a real, modal one here
        const ModalWatch modal;
        MonitorSession session(f.w());
        f.start();
        // Once on stderr, and only once.
        const QRegularExpression told(QRegularExpression::escape(file));
        QTest::ignoreMessage(QtWarningMsg, told);
        QTest::failOnWarning(told);
        // As the command line has it: the recording, then the monitor window.
        const rv::ToolOptions options;
        QCommandLineParser args;
        options.describe(args);
        QVERIFY(args.parse(
            {QStringLiteral("rv4836-tool"), QStringLiteral("--record"), file, QStringLiteral("--monitor")}));
        rv::applyAfterShow(args, options, session);
        rv::MonitorWindow* window = session.window();
        QVERIFY(window);
        QCOMPARE(session.monitor().recorder().failure().isEmpty(), !atStart);

        sim::SimConnection sensor(linkTo(f), sim::sensorSetup(sim::SimOptions{}, 0));
        QVERIFY(startPicked(f, sensor));
        // The cycle's steps nest inside each other's waits: count and stop from within (after 100
        // sends at most, should the notice never show).
        const auto notice = [&] { return f.w().findChild<QMessageBox*>(QStringLiteral("recordingNotice")); };
        int sends = 0;
        int sentWhileShown = 0;
        bool modalWhileShown = false;
        QObject::connect(&f.w(), &rv::frmMain::frameSent, &f.w(), [&] {
            if (++sends == 100)
                f.w().cmdStopOnce_Click();
            if (!notice() || !notice()->isVisible())
                return;
            modalWhileShown = modalWhileShown || f.w().messageBoxOpen() || QApplication::activeModalWidget();
            if (++sentWhileShown == 3)
                f.w().cmdStopOnce_Click();
        });
        f.w().txtTimerSet->setText(QStringLiteral("100"));
        f.w().cmdOneM->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.w().Timer2->isTicking() && rv::polling::runningSteps() == 0, kWaitMs);
        QCOMPARE(sentWhileShown, 3);
        QVERIFY(!modalWhileShown);
        QCOMPARE(modal.seen, 0);
        QCOMPARE(notice()->windowModality(), Qt::NonModal);

        const QString message = session.monitor().recorder().failure();
        QVERIFY2(message.contains(file), qPrintable(message));
        if (!reason.isEmpty())
            QVERIFY2(message.contains(reason), qPrintable(message));
        QCOMPARE(notice()->text(), message);
        QCOMPARE(f.w().findChildren<QMessageBox*>(QStringLiteral("recordingNotice")).size(), 1);
        QTRY_COMPARE(window->statusLine()->text().count(message), 1);
        QVERIFY(!session.monitor().recorder().recording());
        // The designed window went on: the replies were decoded into the value boxes.
        QTRY_VERIFY_WITH_TIMEOUT(session.monitor().readings().size() >= 3, kWaitMs);
        QCOMPARE(f.w().textColor(f.w().txtValue[0]), QColor(Qt::black));
        sensor.stop();
    }
};

QTEST_MAIN(TstE2eMonitor)
#include "tst_e2e_monitor.moc"
