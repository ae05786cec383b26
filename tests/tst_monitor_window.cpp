// The monitor window beside the designed window: it leaves every designed widget as it was, opens
// with F2, the sensor list's context menu and --monitor, acts only as an operator's click would,
// filters and exports what the Monitor recorded, and closing it ends nothing.
#include "app/monitor_models.h"
#include "app/monitor_session.h"
#include "app/monitor_window.h"
#include "app/tool_options.h"
#include "link/socket_control.h"
#include "monitor/csv.h"
#include "monitor/texts.h"
#include "monitor/traffic_log.h"
#include "protocol/frame.h"
#include "support/fixture.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using rv::MonitorSession;
using rv::MonitorWindow;
using rv::TrafficModel;
using rv::test::WindowFixture;
namespace mt = rv::monitor::texts;
namespace wt = rv::monitor::texts::window;

namespace {

// What a designed widget shows: its name, place, text and whether it is shown.
struct Look {
    QString cls;
    QRect geometry;
    QString text;
    bool visible = false;
    bool operator==(const Look&) const = default;
};

QString textOf(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(w))
        return p->toPlainText();
    return {};
}

// Every named widget of the window, by name (Qt's own inner widgets have no name or a qt_ name).
QMap<QString, Look> looks(QWidget& window) {
    QMap<QString, Look> out;
    out.insert(QStringLiteral("<window>"),
               {QString(), QRect(QPoint(), window.size()), window.windowTitle(), true});
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        out.insert(name, {QString::fromLatin1(w->metaObject()->className()), w->geometry(), textOf(w),
                          w->isVisibleTo(&window)});
    }
    return out;
}

// A monitor fed directly: one sensor with a query and its reply, one with an exception reply, and
// a text-mode chunk.
void feedSample(rv::monitor::Monitor& m) {
    m.connected(0, QStringLiteral("127.0.0.9:4001"));
    m.connected(1, QStringLiteral("127.0.0.9:4002"));
    m.sent(0,
           QByteArray::fromHex("010300000003"
                               "05cb"),
           1);
    m.received(0, QByteArray::fromHex("0103060929162e0140"
                                      "180b"));
    m.sent(1,
           QByteArray::fromHex("010300000003"
                               "05cb"),
           1);
    m.received(1, QByteArray::fromHex("018302c0f1"));
    m.received(1, QByteArray("T=23.4,\"ok\"\n温度"), rv::monitor::Reception::text());
}

} // namespace

class TstMonitorWindow : public QObject {
    Q_OBJECT
private slots:
    // The designed window with the monitor open looks as it does without: same names, places, texts.
    void mainWindowUnchanged() {
        WindowFixture plain;
        plain.start();
        plain.w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain.w()));
        const auto before = looks(plain.w());

        WindowFixture f;
        MonitorSession session(f.w());
        f.start();
        f.w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w()));
        QVERIFY(session.open()->isVisible());
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5),
                               f.w().List1->viewport()->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(f.w().List1->viewport(), &menu);
        QVERIFY(session.listMenu());
        session.listMenu()->hide();
        auto after = looks(f.w());

        // The port box holds each fixture's own free port.
        after[QStringLiteral("Text2")].text = before.value(QStringLiteral("Text2")).text;
        after.remove(QStringLiteral("monitorMenu")); // the context menu's own object
        QCOMPARE(after.keys(), before.keys());
        for (auto it = before.begin(); it != before.end(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(f.w().windowTitle(), rv::texts::kWindowTitle);
    }

    void opensWith_data() {
        QTest::addColumn<QString>("how");
        // clang-format off
        QTest::newRow("F2")           << "F2";
        QTest::newRow("context menu") << "menu";
        QTest::newRow("--monitor")    << "option";
        // clang-format on
    }
    void opensWith() {
        QFETCH(QString, how);
        WindowFixture f;
        MonitorSession session(f.w());
        f.start();
        QTcpSocket* first = f.connectSensor();
        QTcpSocket* second = f.connectSensor();
        QVERIFY(first && second);
        f.w().show();
        QVERIFY(QTest::qWaitForWindowActive(&f.w()));
        f.w().List1->setCurrentRow(1);

        if (how == QLatin1String("F2")) {
            QTest::keyClick(&f.w(), Qt::Key_F2);
        } else if (how == QLatin1String("menu")) {
            // A right click on the other entry: the menu comes, the selection stays.
            QWidget* viewport = f.w().List1->viewport();
            const QPoint at = f.w().List1->visualItemRect(f.w().List1->item(0)).center();
            QTest::mouseClick(viewport, Qt::RightButton, {}, at);
            QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QCoreApplication::sendEvent(viewport, &menu);
            QVERIFY(session.listMenu());
            QTRY_VERIFY(session.listMenu()->isVisible());
            QCOMPARE(f.w().List1->currentRow(), 1);
            QCOMPARE(f.w().List1->selectedItems().size(), 1);
            QCOMPARE(f.w().List1->selectedItems().first()->text(), WindowFixture::peerOf(second));
            QAction* open = session.listMenu()->actions().value(0);
            QVERIFY(open);
            QCOMPARE(open->text(), wt::kOpenMonitor);
            open->trigger();
            session.listMenu()->hide();
        } else {
            QCommandLineParser args;
            const rv::ToolOptions options;
            options.describe(args);
            QVERIFY(args.parse({QStringLiteral("rv4836-tool"), QStringLiteral("--monitor")}));
            rv::applyAfterShow(args, options, session);
        }
        QVERIFY(session.window());
        QTRY_VERIFY(session.window()->isVisible());
        QCOMPARE(session.window()->windowTitle(), wt::kTitle);
        QCOMPARE(f.w().List1->currentRow(), 1);
        // Two connections and the server's start are in its history from before it was opened.
        QTRY_COMPARE(session.window()->sensorModel()->rowCount(), 2);
        QVERIFY(session.window()->trafficModel()->rowCount() >= 3);

        // Closing it ends nothing; closing the main window ends the program (the fixture counts it).
        session.window()->close();
        QVERIFY(!session.window()->isVisible());
        QCOMPARE(f.endProgramCalls, 0);
        QVERIFY(f.w().isVisible());
        f.w().close();
        QCOMPARE(f.endProgramCalls, 1);
    }

    // The server's and the connections' events, as the window raises them: every refusal at the
    // descriptor reserve is recorded, though the device box names one a second.
    void eventsOfTheServer() {
        WindowFixture f;
        MonitorSession session(f.w());
        f.start();
        QTcpSocket* sensor = f.connectSensor();
        QVERIFY(sensor);
        for (int i = 0; i < 3; ++i)
            emit f.w().tcpserver->Refused(QStringLiteral("127.0.0.9:%1").arg(5000 + i));
        emit f.w().tcpserver->AcceptError(QStringLiteral("Too many open files"));
        f.w().cmdStopSock->click();
        f.w().Text2->setText(QStringLiteral("x"));
        f.w().CmdListen->click();
        QCOMPARE(f.messages.size(), 1); // the designed bind failure

        const rv::monitor::TrafficLog& log = session.monitor().log();
        // Each event by its first word, before its arguments.
        const auto firstWord = [](const QString& text) {
            return text.section(QLatin1Char(' '), 0, 0).section(QChar(0xFF1A), 0, 0);
        };
        QStringList events;
        for (std::size_t i = 0; i < log.size(); ++i)
            events << firstWord(rv::monitor::verdictText(log.at(i)));
        QStringList expected;
        for (const QString& e : {mt::kServerStarted, mt::kConnected, mt::kRefused, mt::kRefused, mt::kRefused,
                                 mt::kAcceptFailed, mt::kServerStopped, mt::kClosed, mt::kListenFailed})
            expected << firstWord(e);
        QCOMPARE(events, expected);
        QCOMPARE(log.at(2).peer, QStringLiteral("127.0.0.9:5000"));
        QVERIFY(f.w().txtRecIP->text().startsWith(QStringLiteral("127.0.0.9:5000")));
        const auto& row = session.monitor().sensors().rows().begin()->second;
        QCOMPARE(row.state, rv::monitor::SensorState::Closed);
    }

    // Bytes held for a reply's rest reach the record as one entry however the hold ends: the verdict
    // the hold's end gives (incomplete, or a CRC failure for a failed frame held whole) with the reason,
    // ahead of their connection's own event, in the sensor's counts and in the traffic CSV.
    void heldBytesReachTheRecord_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("failedWhole");
        QTest::addColumn<int>("reason");     // a protocol::HoldEnd
        QTest::addColumn<int>("eventAfter"); // a monitor::EventKind, or -1: none follows
        using H = rv::protocol::HoldEnd;
        using E = rv::monitor::EventKind;
        QTest::newRow("closed") << "close" << false << int(H::Closed) << int(E::Closed);
        QTest::newRow("failed whole, closed") << "close" << true << int(H::Closed) << int(E::Closed);
        QTest::newRow("error") << "error" << false << int(H::Error) << int(E::Error);
        QTest::newRow("server stopped") << "stop" << false << int(H::ServerStopped) << int(E::ServerStopped);
        QTest::newRow("new connection") << "new" << false << int(H::NewConnection) << int(E::Closed);
        QTest::newRow("hex view left") << "hex" << false << int(H::TextMode) << -1;
        QTest::newRow("the hold ran out") << "hold" << false << int(H::None) << -1;
    }
    void heldBytesReachTheRecord() {
        QFETCH(QString, how);
        QFETCH(bool, failedWhole);
        QFETCH(int, reason);
        QFETCH(int, eventAfter);
        WindowFixture f;
        MonitorSession session(f.w());
        f.start();
        QTcpSocket* sensor = f.connectSensor();
        QVERIFY(sensor);
        QByteArray held = QByteArray::fromHex("0203060929162E01234CD2");
        if (failedWhole)
            held[held.size() - 1] = char(held[held.size() - 1] ^ 0xFF);
        else
            held = held.left(5);
        const rv::monitor::TrafficLog& log = session.monitor().log();
        const auto heldAt = [&]() -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < log.size(); ++i)
                if (log.at(i).direction == rv::monitor::Direction::Received)
                    return i;
            return std::nullopt;
        };
        const std::size_t before = log.size();
        sensor->write(held);
        QTRY_VERIFY(f.w().stateText().size() == held.size() * 3);
        QVERIFY(!heldAt()); // held, not yet recorded

        if (how == QLatin1String("close"))
            sensor->disconnectFromHost();
        else if (how == QLatin1String("error"))
            f.w().tcpclient_Error(0, QStringLiteral("reset"));
        else if (how == QLatin1String("stop"))
            f.w().cmdStopSock->click();
        else if (how == QLatin1String("new")) {
            f.w().tcpclient[0]->Close(); // its close never reported: the slot is free for the next one
            QVERIFY(f.connectSensor());
        } else if (how == QLatin1String("hex"))
            f.w().Check1->setChecked(false);
        QTRY_VERIFY(heldAt());
        if (eventAfter >= 0)
            QTRY_VERIFY(log.size() > *heldAt() + 1);

        const std::size_t at = *heldAt();
        QVERIFY(at >= before);
        const rv::monitor::LogEntry& e = log.at(at);
        QCOMPARE(e.bytes, held);
        const auto& v = std::get<rv::monitor::ReceivedVerdict>(e.verdict);
        QCOMPARE(v.incomplete, !failedWhole);
        if (failedWhole)
            QCOMPARE(v.crc, rv::monitor::CrcState::Bad);
        QCOMPARE(int(v.ended), reason);
        const QString verdict = rv::monitor::verdictText(e);
        QCOMPARE(verdict.contains(rv::monitor::texts::kIncomplete), !failedWhole);
        if (reason != int(rv::protocol::HoldEnd::None))
            QVERIFY2(verdict.endsWith(rv::monitor::texts::kHoldEnded[reason]), qPrintable(verdict));
        if (eventAfter >= 0) {
            const auto* next = std::get_if<rv::monitor::EventVerdict>(&log.at(at + 1).verdict);
            QVERIFY(next);
            QCOMPARE(int(next->kind), eventAfter);
        }
        int received = 0;
        for (std::size_t i = 0; i < log.size(); ++i)
            received += log.at(i).direction == rv::monitor::Direction::Received;
        QCOMPARE(received, 1);

        const rv::monitor::SensorStats* row = session.monitor().sensors().find(e.connection);
        QVERIFY(row);
        QCOMPARE(row->incomplete, std::uint64_t(failedWhole ? 0 : 1));
        QCOMPARE(row->crcErrors, std::uint64_t(failedWhole ? 1 : 0));

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QCOMPARE(rv::monitor::writeTrafficCsv(buffer, log), QString());
        const auto records = rv::monitor::parseCsv(buffer.data());
        QVERIFY(records);
        QCOMPARE(records->at(at + 1).at(3), rv::monitor::dataText(e));
        QCOMPARE(records->at(at + 1).at(5), verdict);
        // The designed boxes are as the chunk left them: nothing decoded.
        QCOMPARE(f.w().lblErrCounter->text(), QStringLiteral("0"));
    }

    // The monitor and --record take readings from a reply by its registers, whatever the last command
    // was; the designed boxes decode the same frames as designed (by the last command's kind and the
    // start box). Uploads after a parameter read: readings, while the designed decoder puts them into
    // the read slot's box. A query from register 1: humidity alone, while the window puts it into the
    // first value box.
    void readingsByRegisterBesideTheBoxes_data() {
        QTest::addColumn<bool>("uploads");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QByteArray>("answer"); // the sensor's reply body to the command, no CRC
        QTest::addColumn<QStringList>("boxes"); // txtValue[0], txtValue[1], txtsetValue[0] afterwards
        QTest::addColumn<int>("temperature");   // each reading's, in hundredths; -1 none
        QTest::addColumn<int>("humidity");
        QTest::addColumn<int>("readings");
        // clang-format off
        QTest::newRow("uploads after a parameter read") << true << QStringLiteral("0") << QByteArray("0203020001")
            << QStringList{QString(), QString(), QStringLiteral("2345")} << 2345 << 5678 << 3;
        QTest::newRow("query from register 1") << false << QStringLiteral("1") << QByteArray("020304162E0929")
            << QStringList{QStringLiteral("56.78"), QStringLiteral("23.45"), QString()} << -1 << 5678 << 1;
        // clang-format on
    }
    void readingsByRegisterBesideTheBoxes() {
        QFETCH(bool, uploads);
        QFETCH(QString, start);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, boxes);
        QFETCH(int, temperature);
        QFETCH(int, humidity);
        QFETCH(int, readings);
        const auto sealed = [](const QByteArray& hex) {
            rv::Frame f = rv::toFrame(QByteArray::fromHex(hex));
            rv::seal(f);
            return rv::toByteArray(f);
        };
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        WindowFixture f;
        MonitorSession session(f.w());
        QTcpSocket* sensor = f.startWithSensor();
        QVERIFY(sensor);
        QCOMPARE(session.startRecording(path), QString());
        rv::frmMain& w = f.w();
        const QByteArray reply = sealed(answer);
        w.txtStationID->setText(QStringLiteral("2"));
        QObject::connect(sensor, &QTcpSocket::readyRead, sensor, [&] {
            if (sensor->readAll().size() == 8)
                sensor->write(reply);
        });
        QStringList before{w.txtValue[0]->text(), w.txtValue[1]->text(), w.txtsetValue[0]->text()};
        if (uploads) {
            w.cmdREAD_Click(0);
            QCOMPARE(w.txtsetValue[0]->text(), QStringLiteral("1"));
            const QByteArray upload = sealed("0203060929162E0123");
            for (int i = 0; i < readings; ++i)
                sensor->write(upload);
        } else {
            w.txtStartID->setText(start);
            w.txtDataLength->setText(QStringLiteral("2"));
            w.comDoOnce_Click();
        }
        const rv::monitor::Monitor& m = session.monitor();
        QTRY_COMPARE(m.readings().size(), std::size_t(readings));
        for (std::size_t i = 0; i < m.readings().size(); ++i) {
            const auto& v = m.readings().at(i).values;
            QCOMPARE(v.temperature.value_or(-1), temperature);
            QCOMPARE(v.humidity.value_or(-1), humidity);
        }
        QCOMPARE(m.recorder().written(), std::uint64_t(readings));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count('\n'), readings + 1);
        // The designed boxes: what the designed decoder made of the same frames ("" left as it was).
        const QStringList after{w.txtValue[0]->text(), w.txtValue[1]->text(), w.txtsetValue[0]->text()};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(after[i], boxes[i].isEmpty() ? before[i] : boxes[i]);
    }

    // Only the data query's reply shape makes an upload: a parameter reply that answers nothing (its
    // read given up, or its read taken by a junk frame in front while another was pending) is no
    // reading, in the readings the trend draws, the sensor row or --record. The designed box decodes
    // it by the last command's kind all the same. A data query's reply afterwards still reads.
    void parameterRepliesAreNoUploads_data() {
        // "read N": the parameter read of slot N; "lost N": wait until N requests had no reply;
        // "junk HEX": bytes as they are, waited for as a CRC error; "reply HEX": a body, sealed.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("box");       // txtsetValue's box the designed decoder fills
        QTest::addColumn<QString>("shown"); // ... and what it shows afterwards
        // clang-format off
        QTest::newRow("late device code") << QStringList{"read 4", "lost 1", "reply 02030400 01E240"} << 4 << QStringLiteral("123456");
        QTest::newRow("late upload mode") << QStringList{"read 0", "lost 1", "reply 0203020001"} << 0 << QStringLiteral("1");
        QTest::newRow("junk with two pending") << QStringList{"read 4", "read 0", "junk 02030200010000", "reply 02030400 01E240", "reply 0203020001"} << 0 << QStringLiteral("1");
        // clang-format on
    }
    void parameterRepliesAreNoUploads() {
        QFETCH(QStringList, steps);
        QFETCH(int, box);
        QFETCH(QString, shown);
        const auto sealed = [](const QString& hex) {
            rv::Frame f = rv::toFrame(QByteArray::fromHex(hex.toLatin1()));
            rv::seal(f);
            return rv::toByteArray(f);
        };
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.csv"));
        WindowFixture f;
        MonitorSession session(f.w());
        QTcpSocket* sensor = f.startWithSensor();
        QVERIFY(sensor);
        QCOMPARE(session.startRecording(path), QString());
        rv::frmMain& w = f.w();
        w.txtStationID->setText(QStringLiteral("2"));
        const rv::monitor::Monitor& m = session.monitor();
        QCOMPARE(m.sensors().size(), std::size_t(1));
        const rv::monitor::SensorStats& row = m.sensors().rows().begin()->second;
        // The monitor has judged `frame` once the log holds it as received.
        const auto judged = [&](const QByteArray& frame) {
            for (std::size_t i = m.log().size(); i-- > 0;)
                if (m.log().at(i).direction == rv::monitor::Direction::Received &&
                    m.log().at(i).bytes == frame)
                    return true;
            return false;
        };
        for (const QString& step : steps) {
            const QString arg = step.section(QLatin1Char(' '), 1);
            if (step.startsWith(QLatin1String("read "))) {
                w.cmdREAD_Click(arg.toInt());
                QCOMPARE(f.readSensor(sensor, 8).size(), 8);
            } else if (step.startsWith(QLatin1String("lost "))) {
                // Past the late limit, at the monitor's next sweep.
                QTRY_COMPARE_WITH_TIMEOUT(row.noReply, std::uint64_t(arg.toInt()), 10000);
            } else if (step.startsWith(QLatin1String("junk "))) {
                sensor->write(QByteArray::fromHex(arg.toLatin1()));
                QTRY_COMPARE(row.crcErrors, std::uint64_t(1));
            } else {
                const QByteArray reply = sealed(arg);
                sensor->write(reply);
                QTRY_VERIFY(judged(reply));
            }
        }
        QCOMPARE(m.readings().size(), std::size_t(0));
        QCOMPARE(row.temperature, std::optional<std::int32_t>());
        QCOMPARE(row.humidity, std::optional<std::int32_t>());
        QCOMPARE(m.recorder().written(), std::uint64_t(0));
        QCOMPARE(w.txtsetValue[std::size_t(box)]->text(), shown);

        const QByteArray data = sealed(QStringLiteral("0203060929162E0123"));
        QObject::connect(sensor, &QTcpSocket::readyRead, sensor, [&] {
            if (sensor->readAll().size() == 8)
                sensor->write(data);
        });
        w.comDoOnce_Click();
        QTRY_COMPARE(m.readings().size(), std::size_t(1));
        QCOMPARE(row.temperature, std::optional<std::int32_t>(2345));
        QCOMPARE(row.humidity, std::optional<std::int32_t>(5678));
        QCOMPARE(m.recorder().written(), std::uint64_t(1));
    }

    // A double-click on a sensor's row selects its entry in the main list, as a click there does.
    void doubleClickSelectsInTheMainList() {
        WindowFixture f;
        MonitorSession session(f.w());
        f.start();
        QTcpSocket* first = f.connectSensor();
        QTcpSocket* second = f.connectSensor();
        QVERIFY(first && second);
        QCOMPARE(f.w().List1->currentRow(), 0);
        MonitorWindow* m = session.open();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        m->tabs()->setCurrentIndex(1);
        m->publish();
        QTableView* view = m->sensorView();
        QCOMPARE(view->model()->rowCount(), 2);
        view->sortByColumn(rv::SensorModel::Peer, Qt::DescendingOrder); // the second connection on top
        const QModelIndex top = view->model()->index(0, rv::SensorModel::Peer);
        QCOMPARE(top.data().toString(), WindowFixture::peerOf(second));
        QSignalSpy selected(f.w().List1, &QListWidget::itemSelectionChanged);
        const QPoint at = view->visualRect(top).center();
        // As a mouse does it: the first click, then the second one that makes it a double-click.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.w().List1->currentRow(), 1);
        QCOMPARE(f.w().List1->selectedItems().size(), 1);
        QCOMPARE(f.w().List1->selectedItems().first()->text(), WindowFixture::peerOf(second));
        QVERIFY(selected.count() >= 1);
        // And the designed send goes to it.
        QCOMPARE(f.w().FindTarget()->RemotePort(), second->localPort());
    }

    // Filters over one log: one sensor, errors only, hex search; a pause holds the rows back.
    void filters_data() {
        QTest::addColumn<int>("sensor"); // the filter box's row: 0 all, 1 the first, 2 the second
        QTest::addColumn<bool>("errorsOnly");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("directions");
        const QString& E = mt::kDirectionEvent;
        const QString& S = mt::kDirectionSent;
        const QString& R = mt::kDirectionReceived;
        // clang-format off
        QTest::newRow("all")               << 0 << false << ""      << QStringList{E, E, S, R, S, R, R};
        QTest::newRow("first sensor")      << 1 << false << ""      << QStringList{E, S, R};
        QTest::newRow("errors only")       << 0 << true  << ""      << QStringList{R};
        QTest::newRow("hex 83 02")         << 0 << false << "83 02" << QStringList{R};
        QTest::newRow("hex 0103, second")  << 2 << false << "0103"  << QStringList{S};
        QTest::newRow("half-typed search") << 0 << false << "8"     << QStringList{E, E, S, R, S, R, R};
        // clang-format on
    }
    void filters() {
        QFETCH(int, sensor);
        QFETCH(bool, errorsOnly);
        QFETCH(QString, search);
        QFETCH(QStringList, directions);
        WindowFixture f;
        MonitorSession session(f.w());
        feedSample(session.monitor());
        MonitorWindow* m = session.open();
        m->sensorFilter()->setCurrentIndex(sensor);
        m->errorsOnly()->setChecked(errorsOnly);
        m->hexSearch()->setText(search);
        QStringList shown;
        for (int r = 0; r < m->trafficModel()->rowCount(); ++r)
            shown << m->trafficModel()->index(r, TrafficModel::Direction).data().toString();

        QCOMPARE(shown, directions);
    }

    void pauseHoldsRowsAndFollowsTheEnd() {
        WindowFixture f;
        MonitorSession session(f.w());
        MonitorWindow* m = session.open();
        m->resize(800, 300);
        QVERIFY(QTest::qWaitForWindowExposed(m));
        rv::monitor::Monitor& mon = session.monitor();
        mon.connected(0, QStringLiteral("127.0.0.9:4001"));
        // Sends that failed: no reply is awaited, so no entry but these comes.
        for (int i = 0; i < 200; ++i)
            mon.sent(0,
                     QByteArray::fromHex("010300000003"
                                         "05cb"),
                     1, false);
        m->publish();
        QCOMPARE(m->trafficModel()->rowCount(), 201);
        QScrollBar* bar = m->trafficView()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum()); // follows the end

        m->pauseButton()->setChecked(true);
        mon.sent(0,
                 QByteArray::fromHex("010300000003"
                                     "05cb"),
                 1, false);
        m->publish();
        QCOMPARE(m->trafficModel()->rowCount(), 201);
        m->pauseButton()->setChecked(false);
        QCOMPARE(m->trafficModel()->rowCount(), 202);

        // Scrolled up, it stays where the operator looks.
        bar->setValue(10);
        mon.sent(0,
                 QByteArray::fromHex("010300000003"
                                     "05cb"),
                 1, false);
        m->publish();
        QCOMPARE(m->trafficModel()->rowCount(), 203);
        QCOMPARE(bar->value(), 10);
    }

    // Rows of entries the bounded log dropped go; the view never holds more than the log.
    void rowsFollowTheLogsBound() {
        WindowFixture f;
        rv::monitor::Limits limits;
        limits.logEntries = 50;
        MonitorSession session(f.w(), rv::monitor::systemClock(), limits);
        MonitorWindow* m = session.open();
        rv::monitor::Monitor& mon = session.monitor();
        mon.connected(0, QStringLiteral("127.0.0.9:4001"));
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < 30; ++i)
                mon.sent(0,
                         QByteArray::fromHex("010300000003"
                                             "05cb"),
                         1);
            m->publish();
            QCOMPARE(std::size_t(m->trafficModel()->rowCount()), mon.log().size());
            QCOMPARE(m->trafficModel()->index(0, 0).data(TrafficModel::SerialRole).toULongLong(),
                     mon.log().firstSerial());
        }
    }

    // Sensor rows follow the bounded table, also after thousands of connections came and went while
    // the window was closed, and what was noted meanwhile stays bounded.
    void sensorRowsFollowTheTable_data() {
        QTest::addColumn<int>("connections");
        // clang-format off
        QTest::newRow("a few, window open")  << 30;
        QTest::newRow("churn, window closed") << 6000;
        // clang-format on
    }
    void sensorRowsFollowTheTable() {
        QFETCH(int, connections);
        WindowFixture f;
        rv::monitor::Limits limits;
        limits.sensorRows = 100;
        MonitorSession session(f.w(), rv::monitor::systemClock(), limits);
        MonitorWindow* m = session.open();
        m->tabs()->setCurrentIndex(1);
        m->publish();
        const bool closed = connections > 1000;
        if (closed)
            m->close();
        rv::monitor::Monitor& mon = session.monitor();
        for (int i = 0; i < connections; ++i) {
            mon.connected(i % 10, QStringLiteral("127.0.0.9:%1").arg(10000 + i));
            if (i % 3 == 0)
                mon.closed(i % 10);
        }
        if (closed)
            session.open();
        for (int i = 0; i < MonitorWindow::kSlowTicks; ++i)
            m->publish(); // the sensors are published every few times
        const std::vector<rv::monitor::ConnectionId> ids = mon.sensors().ids();
        QCOMPARE(std::size_t(m->sensorModel()->rowCount()), ids.size());
        for (int r = 0; r < m->sensorModel()->rowCount(); ++r)
            QCOMPARE(m->sensorModel()->idAt(r), ids[std::size_t(r)]);
        QCOMPARE(m->sensorFilter()->count(), int(ids.size()) + 1);
    }

    // "导出...": through the file seam, the traffic shown and the readings, read back.
    // --inventory names the monitor's rows by identity: a sensor whose address the operator read is
    // named, and after it reconnects and is read again it is the same row, one reconnect on. A bad
    // line is told once, naming the file, line and key, in a notice that blocks nothing, and no row
    // is named.
    void inventoryNamesRows_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("name");   // the row's name; empty: the inventory is not used
        QTest::addColumn<QString>("notice"); // in the notice after the path; empty: none
        // clang-format off
        QTest::newRow("named")    << QByteArray("key,name,location\n127.0.0.1/5,Cold room,Hall 2\n100,Office,\n") << "Cold room" << QString();
        QTest::newRow("bad key")  << QByteArray("key,name,location\n127.0.0.1/5,Cold room,\nsensor.local/5,Dock,\n") << QString() << " 第3行 sensor.local/5：";
        QTest::newRow("twice")    << QByteArray("key,name,location\n127.0.0.1/5,a,\n127.0.0.1/05,b,\n") << QString() << " 第3行 127.0.0.1/05：重复列出";
        QTest::newRow("header")   << QByteArray("127.0.0.1/5,a,\n") << QString() << " 第1行：";
        QTest::newRow("quoting")  << QByteArray("key,name,location\n127.0.0.1/5,\"Cold room,\n") << QString() << " 第2行 127.0.0.1/5：引号不成对";
        QTest::newRow("gateway's periods") << QByteArray("key,name,location,poll_ms\n127.0.0.1/5,Cold room,Hall 2,10000\n100,Office,,\n") << "Cold room" << QString();
        QTest::newRow("bad period")        << QByteArray("key,name,location,poll_ms\n127.0.0.1/5,Cold room,,10s\n") << QString() << " 第2行 127.0.0.1/5：poll_ms 应为 50 到 3600000 毫秒，或留空";
        QTest::newRow("period unheaded")   << QByteArray("key,name,location\n127.0.0.1/5,Cold room,,10000\n") << QString() << " 第2行 127.0.0.1/5：应为 key,name,location 三列";
        // clang-format on
    }
    void inventoryNamesRows() {
        QFETCH(QByteArray, csv);
        QFETCH(QString, name);
        QFETCH(QString, notice);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("inventory.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(csv);
        file.close();

        WindowFixture f;
        MonitorSession session(f.w());
        f.start();
        f.w().show();
        QCommandLineParser args;
        const rv::ToolOptions options;
        options.describe(args);
        QVERIFY(args.parse({QStringLiteral("rv4836-tool"), QStringLiteral("--inventory"), path,
                            QStringLiteral("--monitor")}));
        rv::applyAfterShow(args, options, session);
        const QList<QMessageBox*> notices =
            f.w().findChildren<QMessageBox*>(QStringLiteral("inventoryNotice"));
        if (notice.isEmpty()) {
            QCOMPARE(notices.size(), 0);
        } else {
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first()->windowModality(), Qt::NonModal);
            QVERIFY(notices.first()->isVisible());
            const QString text = notices.first()->text();
            QVERIFY2(text.startsWith(QStringLiteral("清单文件 ") + path + notice), qPrintable(text));
            QVERIFY2(text.endsWith(QStringLiteral("。未使用清单：传感器不显示名称。")), qPrintable(text));
        }
        QCOMPARE(f.messages.size(), 0);
        MonitorWindow* window = session.window();
        QVERIFY(window);
        QCOMPARE(window->sensorView()->isColumnHidden(rv::SensorModel::Name), name.isEmpty());

        const QByteArray answer = QByteArray::fromHex("FA250200000199FE");
        rv::Frame reply = rv::toFrame(QByteArray::fromHex("FA250105"));
        rv::seal(reply);
        rv::SensorModel* model = window->sensorModel();
        for (int round = 0; round < 2; ++round) {
            QTcpSocket* sensor = f.connectSelectedSensor();
            QVERIFY(sensor);
            QObject::connect(sensor, &QTcpSocket::readyRead, sensor, [&, sensor] {
                if (sensor->readAll() == answer)
                    sensor->write(rv::toByteArray(reply));
            });
            f.w().cmdReadAdd_Click();
            const rv::monitor::Monitor& m = session.monitor();
            QTRY_COMPARE(m.sensors().rows().rbegin()->second.identity, QStringLiteral("127.0.0.1/5"));
            model->publish();
            QCOMPARE(model->rowCount(), 1);
            QCOMPARE(model->index(0, rv::SensorModel::Identity).data().toString(),
                     QStringLiteral("127.0.0.1/5"));
            QCOMPARE(model->index(0, rv::SensorModel::Name).data().toString(), name);
            QCOMPARE(model->index(0, rv::SensorModel::Reconnects).data().toULongLong(), qulonglong(round));
            QCOMPARE(model->index(0, rv::SensorModel::Peer).data().toString(), WindowFixture::peerOf(sensor));
            sensor->disconnectFromHost();
            QTRY_COMPARE(m.sensors().rows().rbegin()->second.state, rv::monitor::SensorState::Closed);
        }
    }

    void exportWritesTrafficAndReadings() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        WindowFixture f;
        MonitorSession session(f.w());
        feedSample(session.monitor());
        MonitorWindow* m = session.open();
        QStringList messages;
        m->messageHook = [&](const QString& text) { messages << text; };
        const QString path = dir.filePath(QStringLiteral("导出.csv"));
        m->saveFileName = [&](const QString&) { return path; };
        m->exportButton()->click();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));

        QFile traffic(path), readings(MonitorWindow::readingsPath(path));
        QVERIFY(traffic.open(QIODevice::ReadOnly) && readings.open(QIODevice::ReadOnly));
        const QByteArray bytes = traffic.readAll();
        QVERIFY(bytes.startsWith(rv::monitor::utf8Bom()));
        const auto rows = rv::monitor::parseCsv(bytes);
        QVERIFY(rows);
        QCOMPARE(rows->size(), std::size_t(1 + m->trafficModel()->rowCount()));
        QCOMPARE(rows->back().at(3), QStringLiteral("T=23.4,\"ok\"\n温度"));
        const auto read = rv::monitor::parseCsv(readings.readAll());
        QVERIFY(read);
        QCOMPARE(read->size(), std::size_t(2));
        QCOMPARE(read->at(1).at(3), QStringLiteral("23.45"));

        // A folder that cannot be written: one message, nothing written.
        m->saveFileName = [&](const QString&) {
            return dir.filePath(QStringLiteral("no/such/folder/x.csv"));
        };
        m->exportButton()->click();
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().startsWith(mt::kExportFailed.arg(QString())));
        // Cancelled: nothing.
        m->saveFileName = [&](const QString&) { return QString(); };
        m->exportButton()->click();
        QCOMPARE(messages.size(), 1);
    }
};

QTEST_MAIN(TstMonitorWindow)
#include "tst_monitor_window.moc"
