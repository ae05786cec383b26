// The connection server on the real window: start-up, accepting into slots, closes, errors, stop and
// restart, the slot limit, failing accepts, and accepting again after descriptors ran out.
#include "link/local_ips.h"
#include "link/socket_control.h"
#include "link/tick.h"
#include "support/fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocument>
#include <QtTest>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using rv::SocketControl;
using rv::test::Recorded;
using rv::test::WindowFixture;
namespace texts = rv::texts;

namespace {

// Texts from top to bottom, so comparing two of these lists checks the order of the entries as
// well as their content.
QStringList listEntries(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

// Drives the server through the window's own buttons and through loopback sensors. An accepted
// sensor shows up in three places that the tests compare: a slot in tcpclient, an entry in List1
// and a line in the state box. Closes, errors and refusals go to txtRecIP instead, which holds the
// latest line. Those changes arrive through the event loop, so the tests wait for them with the
// QTRY macros.
class TstServer : public QObject {
    Q_OBJECT
private slots:
    void startUpListens() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QCOMPARE(w.txtStationID->text(), QStringLiteral("1"));
        QCOMPARE(w.Combo1->count(), 1);
        QCOMPARE(w.Combo1->currentText(), QStringLiteral("127.0.0.2"));
        QVERIFY(!w.CmdListen->isEnabled());
        QVERIFY(w.cmdStopSock->isEnabled());
        QCOMPARE(w.List1->count(), 0);
        // ClientCount counts slots, not sensors: one slot exists before anyone connects.
        QCOMPARE(w.ClientCount, std::int16_t(1));
        QCOMPARE(w.tcpserver->State(), SocketControl::sckListening);
        QCOMPARE(w.tcpserver->LocalPort(), f.port());
        QVERIFY(w.txtCommand->text().isEmpty());
        QVERIFY(w.stateText().isEmpty());
        QVERIFY(w.txtRecIP->text().isEmpty());
        QCOMPARE(f.messages.size(), 0);
    }

    void acceptIntoSlots() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QTcpSocket* s1 = f.connectSensor();
        QVERIFY(s1);
        const QString p1 = WindowFixture::peerOf(s1);
        // The first sensor goes into the slot that was already there, so the count stays at 1; the
        // second finds none free and brings it to 2.
        QCOMPARE(w.ClientCount, std::int16_t(1));
        QCOMPARE(rv::frmMain::peerAddress(*w.tcpclient[0]), p1);
        QCOMPARE(w.tcpclient[0]->RemoteHostIP(), QStringLiteral("127.0.0.1"));
        QCOMPARE(listEntries(w.List1), QStringList{p1});
        QCOMPARE(w.List1->currentRow(), 0);
        QCOMPARE(w.stateText(), rv::test::asShown(p1 + texts::kConnected + texts::kLineBreak));

        QTcpSocket* s2 = f.connectSensor();
        QVERIFY(s2);
        const QString p2 = WindowFixture::peerOf(s2);
        QCOMPARE(w.ClientCount, std::int16_t(2));
        QCOMPARE(int(w.tcpclient.size()), 2);
        QCOMPARE(rv::frmMain::peerAddress(*w.tcpclient[1]), p2);
        QCOMPARE(listEntries(w.List1), (QStringList{p1, p2}));
        QCOMPARE(w.List1->currentRow(), 0);
        QVERIFY(w.List1->item(0)->isSelected());
        QCOMPARE(w.stateText(), rv::test::asShown(p1 + texts::kConnected + texts::kLineBreak + p2 +
                                                  texts::kConnected + texts::kLineBreak));
        QCOMPARE(f.messages.size(), 0);
    }

    void closeFreesSlotAndLeavesStaleEntry() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QTcpSocket* s1 = f.connectSensor();
        QTcpSocket* s2 = f.connectSensor();
        QVERIFY(s1 && s2);
        const QString p1 = WindowFixture::peerOf(s1);
        const QString p2 = WindowFixture::peerOf(s2);

        s1->disconnectFromHost();
        QTRY_COMPARE(w.txtRecIP->text(), p1 + texts::kClosed + texts::kLineBreak);
        QCOMPARE(w.tcpclient[0]->State(), SocketControl::sckClosed);
        QCOMPARE(w.tcpclient[1]->State(), SocketControl::sckConnected);
        QCOMPARE(listEntries(w.List1), (QStringList{p1, p2}));

        // The freed slot takes the next sensor; its entry is appended, the stale first one selected.
        QTcpSocket* s3 = f.connectSensor();
        QVERIFY(s3);
        const QString p3 = WindowFixture::peerOf(s3);
        QCOMPARE(w.ClientCount, std::int16_t(2));
        QCOMPARE(rv::frmMain::peerAddress(*w.tcpclient[0]), p3);
        QCOMPARE(listEntries(w.List1), (QStringList{p1, p2, p3}));
        QCOMPARE(w.List1->currentRow(), 0);
        // Entry p1 is selected, but slot 0 now reports p3 and no other slot has p1, so nothing
        // matches. Had the slot not been reused, it would still report its old peer and be found.
        QCOMPARE(w.FindTarget(), nullptr);
        w.List1->setCurrentRow(2);
        // Row 2 leads to slot 0: the target is found by the entry's text, not by its row number.
        QCOMPARE(w.FindTarget(), w.tcpclient[0]);
        QVERIFY(w.stateText().endsWith(rv::test::asShown(p3 + texts::kConnected + texts::kLineBreak)));
    }

    // The operator picks the second sensor; a third connecting leaves the pick where it is, so the next
    // query still goes to the sensor picked.
    void pickSurvivesAccept() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QTcpSocket* a = f.connectSensor();
        QTcpSocket* b = f.connectSensor();
        QVERIFY(a && b);
        w.List1->setCurrentRow(1);
        QVERIFY(f.connectSensor());
        QCOMPARE(w.List1->selectedItems().size(), 1);
        QCOMPARE(w.List1->selectedItems().first()->text(), WindowFixture::peerOf(b));
        w.comDoOnce->click();
        QCOMPARE(f.readSensor(b, 8), QByteArray::fromHex("01030000000305CB"));
        QCOMPARE(a->bytesAvailable(), 0);
    }

    // Past the bound the oldest stale entry makes room; the selected one and live ones stay.
    void listBoundDropsStaleEntries_data() {
        // Numbers in the columns are sensors in the order they connect, 0 to 2 before the bound is
        // passed and 3 for the newcomer. Closed ones have stale entries.
        QTest::addColumn<QList<int>>("closed");
        QTest::addColumn<int>("picked");
        QTest::addColumn<QList<int>>("expected"); // sensors listed after a fourth connects
        // clang-format off
        QTest::newRow("the oldest stale entry goes")    << QList<int>{0}    << 2 << QList<int>{1, 2, 3};
        // Entries 0 and 1 are both stale and 0 is older, but it is the picked one, so 1 goes
        // instead and 0, 2, 3 are left.
        QTest::newRow("a picked stale entry stays")     << QList<int>{0, 1} << 0 << QList<int>{0, 2, 3};
        QTest::newRow("older live entries stay")        << QList<int>{1}    << 2 << QList<int>{0, 2, 3};
        // The limit is not a hard one: with four live entries the list grows to four although
        // listEntryLimit is 3.
        QTest::newRow("nothing stale: nothing goes")    << QList<int>{}     << 2 << QList<int>{0, 1, 2, 3};
        // clang-format on
    }
    void listBoundDropsStaleEntries() {
        QFETCH(QList<int>, closed);
        QFETCH(int, picked);
        QFETCH(QList<int>, expected);
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        w.listEntryLimit = 3;
        QList<QTcpSocket*> sensors;
        QStringList peers;
        for (int i = 0; i < 3; ++i) {
            sensors << f.connectSensor();
            QVERIFY(sensors.last());
            peers << WindowFixture::peerOf(sensors.last());
        }
        for (int i : closed) {
            sensors[i]->disconnectFromHost();
            // Each close is awaited before the next, because the box shows one line and a later
            // close would replace it.
            QTRY_COMPARE(w.txtRecIP->text(), peers[i] + QStringLiteral("->Close\r\n"));
        }
        w.List1->setCurrentRow(picked);
        sensors << f.connectRaw();
        QVERIFY(sensors.last());
        peers << WindowFixture::peerOf(sensors.last());
        QStringList want;
        for (int i : expected)
            want << peers[i];
        // Waiting for a count would not do: when a stale entry is dropped the list has three
        // entries before and after the fourth sensor arrives, so the texts themselves are
        // compared.
        QTRY_COMPARE(listEntries(w.List1), want);
        QCOMPARE(w.List1->selectedItems().first()->text(), peers[picked]);
    }

    void receiveBoxKeepsItsLastLines() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        w.setReceiveLineLimit(5);
        QStringList lines;
        for (int i = 0; i < 8; ++i) {
            QTcpSocket* s = f.connectSensor();
            QVERIFY(s);
            lines << WindowFixture::peerOf(s) + QStringLiteral("->Connected\n");
        }
        QTRY_COMPARE(w.stateText(), lines.mid(3).join(QString())); // cut at the end of the pass
    }

    // A pass that logs many lines at once (a storm's accepts): the box holds its last lines once the
    // pass ends, and keeps no history of what was cut.
    void receiveBoxCutsAtTheEndOfThePass() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        w.setReceiveLineLimit(100);
        for (int i = 0; i < 1000; ++i)
            w.appendState(QStringLiteral("line %1\r\n").arg(i));
        QTRY_COMPARE(w.txtState->document()->blockCount(), 101);
        QVERIFY(w.stateText().startsWith(QLatin1String("line 900\n")));
        QVERIFY(w.stateText().endsWith(QLatin1String("line 999\n")));
        QVERIFY(!w.txtState->document()->isUndoAvailable());
    }

    // With every descriptor in the reserve, each request is refused at once: the peer is reset, nothing
    // is listed or logged, and the device box names the first refused peer of each second.
    void refusalsShowOneLineASecond() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QSignalSpy refused(w.tcpserver, &SocketControl::Refused);
        QStringList peers;
        {
            rv::test::DescriptorReserve all(1 << 30);
            for (int i = 0; i < 4; ++i) {
                // The tick is stepped instead of waiting a second: requests 0 to 2 leave peers[0]
                // in the box, and 1000 ms on, request 3 puts its own peer there.
                if (i == 3)
                    rv::setTickCountForTest(rv::GetTickCount() + 1000);
                // A plain blocking socket: the reset may come before the event loop sees the connect.
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(f.port());
                to.sin_addr.s_addr = htonl(QHostAddress(f.serverAddress()).toIPv4Address());
                // The system completes the handshake from the listener's backlog before the server
                // has accepted, so a blocking connect returns 0 even though the server runs in
                // this same thread and refuses later.
                QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
                sockaddr_in local{};
                socklen_t len = sizeof local;
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
                const QString peer = QStringLiteral("127.0.0.1:%1").arg(ntohs(local.sin_port));
                // This wait has to come before recv. recv blocks the thread, and the server needs
                // the event loop, run by this wait, to refuse the request.
                QTRY_COMPARE(int(refused.size()), i + 1);
                char byte = 0;
                const ssize_t got = ::recv(fd, &byte, 1, 0);
                // errno is saved at once, as the close that follows may overwrite it.
                const int err = errno;
                ::close(fd);
                // A reset gives -1 with ECONNRESET; an orderly close would give 0.
                QCOMPARE(got, ssize_t(-1));
                QCOMPARE(err, ECONNRESET);
                QCOMPARE(refused.last().first().toString(), peer);
                peers << peer;
                QCOMPARE(w.txtRecIP->text(), peers[i < 3 ? 0 : 3] + QStringLiteral("->Refused\r\n"));
            }
        }
        QCOMPARE(w.List1->count(), 0);
        QVERIFY(w.stateText().isEmpty());
        QCOMPARE(w.ClientCount, std::int16_t(1));
        QVERIFY(f.connectSensor()); // the reserve back to normal: served again
        QCOMPARE(f.messages.size(), 0);
    }

    void errorKeepsSlotTaken() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QTcpSocket* s1 = f.connectSensor();
        QTcpSocket* s2 = f.connectSensor();
        QVERIFY(s1 && s2);
        const QString p2 = WindowFixture::peerOf(s2);

        // Loopback gives no error that is not a close, so one is injected on slot 1's socket.
        QTcpSocket* sock = w.tcpclient[1]->socket();
        QVERIFY(sock);
        emit sock->errorOccurred(QAbstractSocket::NetworkError);
        // The signal carries a code and no text. The window is expected to show the socket's own
        // errorString, so the test reads it from the same socket rather than naming a fixed
        // message.
        const QString description = sock->errorString();
        QTRY_COMPARE(w.txtRecIP->text(), p2 + texts::kPeerArrow + description + texts::kLineBreak);
        QVERIFY(w.tcpclient[1]->State() != 0);

        // Slot 1 stays taken even when its peer goes: no close line, and the next sensors go elsewhere.
        const QString p1 = WindowFixture::peerOf(s1);
        QSignalSpy gone(sock, &QAbstractSocket::disconnected);
        s2->disconnectFromHost();
        QVERIFY(gone.wait());
        s1->disconnectFromHost();
        QTRY_COMPARE(w.tcpclient[0]->State(), SocketControl::sckClosed);
        QCOMPARE(w.txtRecIP->text(), p1 + texts::kClosed + texts::kLineBreak);
        QVERIFY(w.tcpclient[1]->State() != 0);
        QTcpSocket* s3 = f.connectSensor();
        QTcpSocket* s4 = f.connectSensor();
        QVERIFY(s3 && s4);
        QCOMPARE(rv::frmMain::peerAddress(*w.tcpclient[0]), WindowFixture::peerOf(s3));
        // s3 went into the freed slot 0. Slot 1 is still taken, so s4 needs a new slot 2 and the
        // count rises from 2 to 3.
        QCOMPARE(w.ClientCount, std::int16_t(3));
        QCOMPARE(rv::frmMain::peerAddress(*w.tcpclient[2]), WindowFixture::peerOf(s4));
        QVERIFY(w.tcpclient[1]->State() != 0);

        // A stop frees it.
        w.cmdStopSock->click();
        QCOMPARE(w.tcpclient[1]->State(), SocketControl::sckClosed);
        QCOMPARE(f.messages.size(), 0);
    }

    void stopAndRestartReuseSlots() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QTcpSocket* s1 = f.connectSensor();
        QTcpSocket* s2 = f.connectSensor();
        QVERIFY(s1 && s2);

        w.cmdStopSock->click();
        QVERIFY(w.CmdListen->isEnabled());
        QVERIFY(!w.cmdStopSock->isEnabled());
        QCOMPARE(w.List1->count(), 0);
        // Stopping closes the slots but keeps them, so the count stays at 2 and the two sensors
        // after the restart fit without adding another.
        QCOMPARE(w.ClientCount, std::int16_t(2));
        QCOMPARE(w.tcpserver->State(), SocketControl::sckClosed);
        for (SocketControl* slot : w.tcpclient)
            QCOMPARE(slot->State(), SocketControl::sckClosed);
        QTRY_COMPARE(s1->state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(s2->state(), QAbstractSocket::UnconnectedState);
        QTcpSocket refused;
        refused.connectToHost(QHostAddress(f.serverAddress()), f.port());
        QTRY_COMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);

        w.CmdListen->click();
        QVERIFY(!w.CmdListen->isEnabled());
        QVERIFY(w.cmdStopSock->isEnabled());
        QTcpSocket* s3 = f.connectSensor();
        QTcpSocket* s4 = f.connectSensor();
        QVERIFY(s3 && s4);
        QCOMPARE(w.ClientCount, std::int16_t(2));
        QCOMPARE(int(w.tcpclient.size()), 2);
        QCOMPARE(listEntries(w.List1), (QStringList{WindowFixture::peerOf(s3), WindowFixture::peerOf(s4)}));
        QCOMPARE(f.messages.size(), 0);
    }

    void startFailures_data() {
        QTest::addColumn<QString>("portText"); // %1 stands for the free port
        // When set, another server already holds the port, so a valid number fails at the bind;
        // the other rows fail because of the text.
        QTest::addColumn<bool>("taken");
        QTest::newRow("port taken") << QStringLiteral("%1") << true;
        QTest::newRow("no number") << QStringLiteral("abc") << false;
        QTest::newRow("port 0") << QStringLiteral("0") << false;
        // With a free port of 5000 this is 5000.5: it is refused, not cut to 5000.
        QTest::newRow("fraction") << QStringLiteral("%1.5") << false;
        QTest::newRow("above 65535") << QStringLiteral("70000") << false;
        QTest::newRow("negative") << QStringLiteral("-%1") << false;
    }
    void startFailures() {
        QFETCH(QString, portText);
        QFETCH(bool, taken);
        WindowFixture f;
        QTcpServer other;
        if (taken)
            QVERIFY(other.listen(QHostAddress(QStringLiteral("127.0.0.2")), f.port()));
        f.w().Text2->setText(QString(portText).replace(QStringLiteral("%1"), QString::number(f.port())));
        f.start();
        rv::frmMain& w = f.w();
        QCOMPARE(f.messages, (QList<Recorded>{{texts::kBindFailed, texts::kAppTitle}}));
        QVERIFY(w.CmdListen->isEnabled());
        QVERIFY(!w.cmdStopSock->isEnabled());
        QCOMPARE(w.tcpserver->State(), SocketControl::sckClosed);
        QCOMPARE(w.txtStationID->text(), QStringLiteral("1"));

        // A second failing start leaves the list alone; a corrected port then starts.
        w.List1->addItem(QStringLiteral("kept"));
        w.CmdListen->click();
        QCOMPARE(f.messages.size(), 2);
        QCOMPARE(w.List1->count(), 1);
        // The port must be given up before the next click, or the row with the taken port would
        // fail a third time.
        other.close();
        w.Text2->setText(QString::number(f.port()));
        w.CmdListen->click();
        QCOMPARE(f.messages.size(), 2);
        QCOMPARE(w.tcpserver->State(), SocketControl::sckListening);
        QVERIFY(!w.CmdListen->isEnabled());
        QVERIFY(w.cmdStopSock->isEnabled());
        QCOMPARE(w.List1->count(), 0);
    }

    void portPrefixReading_data() {
        QTest::addColumn<QString>("portText");
        QTest::newRow("trailing letters") << QStringLiteral("%1abc");
        QTest::newRow("blanks") << QStringLiteral("  %1 ");
        // With a free port of 5000 this is 5000e0, which gives 5000 either way: with the exponent
        // read it is 5000 times 1, and cut at the letter it is 5000.
        QTest::newRow("exponent") << QStringLiteral("%1e0");
    }
    void portPrefixReading() {
        QFETCH(QString, portText);
        WindowFixture f;
        f.w().Text2->setText(QString(portText).replace(QStringLiteral("%1"), QString::number(f.port())));
        f.start();
        QCOMPARE(f.messages.size(), 0);
        QCOMPARE(f.w().tcpserver->LocalPort(), f.port());
    }

    void noLocalAddressBindsEveryAddress() {
        WindowFixture f(QStringList{QStringLiteral("127.0.0.1;255.0.0.0")});
        f.start();
        rv::frmMain& w = f.w();
        QCOMPARE(f.messages.size(), 1);
        QCOMPARE(f.messages[0].text, texts::kLocalIPsFailed);
        QCOMPARE(w.Combo1->count(), 0);
        QCOMPARE(w.tcpserver->State(), SocketControl::sckListening);
        QVERIFY(f.connectSensor()); // on 127.0.0.1
        QTcpSocket other;
        other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), f.port());
        QTRY_COMPARE(w.List1->count(), 2);
    }

    void failedQueryThenPortTaken() {
        WindowFixture f(QStringList{});
        QTcpServer other;
        // With no address list the server binds the wildcard address, so the other listener takes
        // the port on the same wildcard to make that bind fail.
        QVERIFY(other.listen(QHostAddress::AnyIPv4, f.port()));
        f.start();
        // Both messages are expected in this order: a failed address query does not end the start,
        // which goes on to the bind.
        QCOMPARE(f.messages, (QList<Recorded>{{texts::kLocalIPsFailed, texts::kAppTitle},
                                              {texts::kBindFailed, texts::kAppTitle}}));
        QVERIFY(f.w().CmdListen->isEnabled());
        QVERIFY(!f.w().cmdStopSock->isEnabled());
        QCOMPARE(f.w().txtStationID->text(), QStringLiteral("1"));
    }

    void noSlotLeftRefusesRequest() {
        WindowFixture f;
        // Slot 0 exists from the beginning, so a limit of 1 leaves no room to add a second.
        f.w().slotLimit = 1;
        f.start();
        rv::frmMain& w = f.w();
        QTcpSocket* s1 = f.connectSensor();
        QVERIFY(s1);
        const QString logged = w.stateText();

        QTcpSocket* s2 = f.connectRaw();
        QVERIFY(s2);
        QTRY_COMPARE(s2->state(), QAbstractSocket::UnconnectedState); // closed by the server
        QCOMPARE(w.List1->count(), 1);
        QCOMPARE(w.stateText(), logged);
        QCOMPARE(w.ClientCount, std::int16_t(1));

        s1->disconnectFromHost();
        QTRY_COMPARE(w.tcpclient[0]->State(), SocketControl::sckClosed);
        QTcpSocket* s3 = f.connectSensor();
        QVERIFY(s3);
        QCOMPARE(rv::frmMain::peerAddress(*w.tcpclient[0]), WindowFixture::peerOf(s3));
    }

    void failingAcceptIsReportedAndClosed() {
        class RefusingSlot : public SocketControl {
        public:
            using SocketControl::SocketControl;
            // Fails without taking over or closing the descriptor it is given, so the close the
            // sensor sees at the end has to come from the calling side.
            bool Accept(qintptr) override {
                setLastError(QStringLiteral("refused for the test"));
                return false;
            }
        };
        WindowFixture f;
        rv::frmMain& w = f.w();
        // The existing slot is replaced before the server starts, so that the first request finds
        // the refusing one at index 0.
        delete w.tcpclient[0];
        w.tcpclient[0] = new RefusingSlot(0, &w);
        f.start();
        QTcpSocket* s = f.connectRaw();
        QVERIFY(s);
        const QString peer = WindowFixture::peerOf(s);
        QTRY_COMPARE(w.txtRecIP->text(),
                     peer + texts::kPeerArrow + QStringLiteral("refused for the test") + texts::kLineBreak);
        QTRY_COMPARE(s->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(w.List1->count(), 0);
        QVERIFY(w.stateText().isEmpty());
        QCOMPARE(f.messages.size(), 0);
    }

    void acceptResumesAfterDescriptorsRunOut() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        // No reserve: the accept itself runs out of descriptors.
        rv::test::DescriptorReserve none(0);
        QSignalSpy acceptErrors(w.tcpserver, &SocketControl::AcceptError);

        // The sensors' sockets are made first; then only two descriptors are left for the server.
        constexpr int kSensors = 6;
        std::vector<int> sensors;
        for (int i = 0; i < kSensors; ++i)
            sensors.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        // QCOMPARE and QVERIFY return from the function when they fail, so cleaning up is left to
        // a destructor: the limit is put back first, then the sockets are closed, whichever way
        // the test function returns.
        struct Restore {
            rlimit limit;
            // A reference, so that the -1 stored later for a closed sensor is seen here and its
            // number, which may by then belong to another socket, is not closed a second time.
            std::vector<int>& fds;
            ~Restore() {
                ::setrlimit(RLIMIT_NOFILE, &limit);
                for (int fd : fds)
                    if (fd >= 0)
                        ::close(fd);
            }
        } restore{saved, sensors};
        // Counts up from descriptor 0 until two unused numbers are found and ends one past the
        // second. With 0 to 9 open except 7, the free ones are 7 and 10 and the limit becomes 11.
        // New descriptors must be below the limit, so just those two can be opened.
        int limit = 0;
        for (int free = 0; free < 2; ++limit)
            if (::fcntl(limit, F_GETFD) == -1)
                ++free;
        rlimit low = saved;
        // The hard limit is untouched, so the process may raise the soft limit again without
        // special rights.
        low.rlim_cur = static_cast<rlim_t>(limit);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(f.port());
        to.sin_addr.s_addr = htonl(QHostAddress(f.serverAddress()).toIPv4Address());
        for (int fd : sensors)
            QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);

        // An accepted connection uses one descriptor, so two sensors get in and four wait.
        QTRY_COMPARE(w.List1->count(), 2);
        QTRY_VERIFY(!acceptErrors.isEmpty());
        QCOMPARE(acceptErrors.first().first().toString(), QString::fromLocal8Bit(std::strerror(EMFILE)));

        // A sensor leaving frees two descriptors in this one process, its own and its slot's: the next
        // two waiting sensors are accepted.
        ::close(sensors[0]);
        sensors[0] = -1;
        // The entry of the sensor that left stays in the list, so two old entries and two new ones
        // make 4.
        QTRY_COMPARE(w.List1->count(), 4);

        // More descriptors: the rest are accepted without any further action.
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        QTRY_COMPARE(w.List1->count(), kSensors);
        QCOMPARE(w.tcpserver->State(), SocketControl::sckListening);
    }
};

QTEST_MAIN(TstServer)
#include "tst_server.moc"
