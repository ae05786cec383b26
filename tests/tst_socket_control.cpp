// The socket control by itself: binding, requests, the states around a peer's close and an error.
#include "link/open_files.h"
#include "link/socket_control.h"
#include "support/fixture.h"

#include <QTcpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using rv::SocketControl;

namespace {

// An address of the loopback network, so no traffic leaves the machine. The backlog test spells
// the same address out for inet_pton(), so the two must be changed together.
const QString kHost = QStringLiteral("127.0.0.2");

// A listener on a free loopback port whose requests go into `slot` (or nowhere when null).
struct Pair {
    // The constructor argument is the index that comes back as the first argument of DataArrival,
    // Closed and Error. The tests compare it with the slot's 3, so changing that number breaks
    // them.
    SocketControl server{-1};
    SocketControl slot{3};
    quint16 port = rv::test::WindowFixture::freePort();
    // Read at each request, not when listen() is called, so a test can switch it at any moment.
    // With false the handler returns without Accept() and the request stays unadopted.
    bool adopt = true;

    // The handler is connected before Bind() and Listen(), so no request can arrive without it.
    // Call this once per Pair: a second call would connect a second handler, and each request
    // would be offered to the slot twice.
    bool listen() {
        QObject::connect(&server, &SocketControl::ConnectionRequest, &server, [this](qintptr id) {
            // The result of Accept() is dropped. A slot that is still busy refuses, and
            // busySlotRefusesAccept() relies on this same handler for that case.
            if (adopt)
                slot.Accept(id);
        });
        return server.Bind(port, kHost) && server.Listen();
    }
    // A connected peer (the caller owns it), accepted into the slot.
    QTcpSocket* peer() {
        auto* p = new QTcpSocket;
        p->connectToHost(QHostAddress(kHost), port);
        // Both ends live in this thread, so the wait has to run the event loop, which carries the
        // dial, the request and the Accept(). A timeout is not reported here; the socket is
        // returned all the same and the caller's own checks have to notice.
        [[maybe_unused]] const bool accepted =
            QTest::qWaitFor([&] { return slot.State() == SocketControl::sckConnected; });
        return p;
    }
};

} // namespace

// Each test builds its own controls, so it can run alone. What outlasts a test is the process's
// soft open-file limit, which openFileLimitRaised() changes and does not put back.
class TstSocketControl : public QObject {
    Q_OBJECT
private slots:
    void bindRefusesPort_data() {
        // The column is a double so that the bad values reach Bind() unchanged. As a quint16,
        // 70000 would wrap to 4464 and 8080.5 would be cut to 8080, both valid ports.
        QTest::addColumn<double>("port");
        QTest::newRow("0") << 0.0;
        QTest::newRow("fraction") << 8080.5;
        QTest::newRow("above 65535") << 70000.0;
        QTest::newRow("negative") << -1.0;
        // NaN compares false with every number, so a range test of the form "below 1 or above
        // 65535" would let it through.
        QTest::newRow("NaN") << std::nan("");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    }
    void bindRefusesPort() {
        QFETCH(double, port);
        SocketControl c;
        QVERIFY(!c.Bind(port, kHost));
        QVERIFY(!c.LastError().isEmpty());
        QCOMPARE(c.State(), SocketControl::sckClosed);
        // A refused Bind() must leave nothing behind that Listen() could start on.
        QVERIFY(!c.Listen());
    }

    void bindRefusesAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("not an address") << QStringLiteral("sensor-host");
        // A well-formed address of the wrong family, where the row above does not parse as an
        // address at all.
        QTest::newRow("IPv6") << QStringLiteral("::1");
    }
    void bindRefusesAddress() {
        QFETCH(QString, address);
        SocketControl c;
        // The port is a usable one, so the address alone can cause the refusal.
        QVERIFY(!c.Bind(rv::test::WindowFixture::freePort(), address));
        QCOMPARE(c.State(), SocketControl::sckClosed);
    }

    // Walks one control through closed, open, listening and closed again, then repeats the start
    // on the same port. The refused second Bind() in the middle must not disturb the first, since
    // Listen() still has to succeed after it.
    void bindListenClose() {
        SocketControl c;
        const quint16 port = rv::test::WindowFixture::freePort();
        QVERIFY(c.Bind(port, kHost));
        QCOMPARE(c.State(), SocketControl::sckOpen);
        QCOMPARE(c.LocalPort(), port);
        QVERIFY(!c.Bind(port, kHost)); // already bound
        QVERIFY(c.Listen());
        QCOMPARE(c.State(), SocketControl::sckListening);
        c.Close();
        QCOMPARE(c.State(), SocketControl::sckClosed);
        // Closed means closed: the port can be bound again at once.
        QVERIFY(c.Bind(port, kHost));
        QVERIFY(c.Listen());
    }

    // Two controls may bind one port while neither listens; the second one's listen then fails, and
    // that must leave it closed, ready for the next start.
    void listenFailureClosesAgain() {
        SocketControl first;
        SocketControl second;
        const quint16 port = rv::test::WindowFixture::freePort();
        QVERIFY(first.Bind(port, kHost));
        if (!second.Bind(port, kHost))
            QSKIP("this system refuses the second bind already");
        QVERIFY(first.Listen());
        QVERIFY(!second.Listen());
        QVERIFY(!second.LastError().isEmpty());
        QCOMPARE(second.State(), SocketControl::sckClosed);
        first.Close();
        // Binding again works only because the failed Listen() closed the control: one that was
        // still open would refuse, as bindListenClose() shows.
        QVERIFY(second.Bind(port, kHost));
        QVERIFY(second.Listen());
    }

    // Sensors that dial while the window is busy wait in the system's queue: far more than Qt's
    // default 50 complete their connection before anything is accepted.
    void backlogHoldsASiteOfSensors() {
        SocketControl c;
        const quint16 port = rv::test::WindowFixture::freePort();
        QVERIFY(c.Bind(port, kHost));
        QVERIFY(c.Listen());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.2", &to.sin_addr);
        // Four times the default of 50. The kernel also caps a backlog by its own setting
        // (somaxconn on Linux), so a system with a low cap can fail here whatever Listen() asks
        // for.
        constexpr int kDialers = 200;
        std::vector<pollfd> dialers;
        for (int i = 0; i < kDialers; ++i) {
            // Non-blocking, so one thread can start all the dials without waiting for any.
            // connect() then usually returns -1 with EINPROGRESS, which is why its result is not
            // checked.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            dialers.push_back({fd, POLLOUT, 0});
        }
        // No event is processed here, so nothing is accepted meanwhile.
        int connected = 0;
        QElapsedTimer clock;
        clock.start();
        while (connected < kDialers && clock.elapsed() < 3000) {
            ::poll(dialers.data(), dialers.size(), 100);
            // Counted afresh in each pass, because a connected socket stays writable and is
            // reported again: 150 in one pass and 200 in the next must give 200, not 350.
            connected = 0;
            for (const pollfd& d : dialers) {
                int error = -1;
                socklen_t len = sizeof error;
                // POLLOUT is reported for a failed connect as well, hence the look at SO_ERROR.
                if ((d.revents & POLLOUT) && ::getsockopt(d.fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
                    error == 0)
                    ++connected;
            }
        }
        // Closed before the comparison, because a failing QCOMPARE returns from the function and
        // would leave 200 descriptors open for the tests that follow.
        for (const pollfd& d : dialers)
            ::close(d.fd);
        QCOMPARE(connected, kDialers);
    }

    // The start raises the soft open-file limit as far as the hard limit allows.
    void openFileLimitRaised() {
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &before), 0);
        rlimit low = before;
        // Lowered first so that there is something to raise: with a soft limit of 1024 and a hard
        // limit of 4096 the value goes 1024, 64, 4096. Only the soft limit is touched, as an
        // ordinary process cannot raise a lowered hard limit again.
        low.rlim_cur = std::min<rlim_t>(before.rlim_max, 64);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        const std::uint64_t reported = rv::raiseOpenFileLimit();
        rlimit after{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &after), 0);
        QCOMPARE(reported, std::uint64_t(after.rlim_cur));
        // With an unlimited hard limit the exact value reached is left open, and only the check
        // against the former soft limit applies.
        if (before.rlim_max != RLIM_INFINITY)
            QCOMPARE(after.rlim_cur, before.rlim_max);
        QVERIFY(after.rlim_cur >= before.rlim_cur);
    }

    void requestNotAdoptedIsClosed() {
        Pair p;
        p.adopt = false;
        QVERIFY(p.listen());
        QSignalSpy requests(&p.server, &SocketControl::ConnectionRequest);
        QTcpSocket peer;
        peer.connectToHost(QHostAddress(kHost), p.port);
        // Waiting for the request first proves that the dial got through, so the unconnected state
        // awaited next is the listener's doing and not a failed connect.
        QTRY_COMPARE(requests.size(), 1);
        QTRY_COMPARE(peer.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(p.slot.State(), SocketControl::sckClosed);
        // An id that is no pending request is not adopted.
        QVERIFY(!p.slot.Accept(requests.first().first().value<qintptr>()));
    }

    void acceptSendAndReceive() {
        Pair p;
        QVERIFY(p.listen());
        std::unique_ptr<QTcpSocket> peer(p.peer());
        QCOMPARE(p.slot.State(), SocketControl::sckConnected);
        QCOMPARE(p.slot.RemoteHostIP(), peer->localAddress().toString());
        QVERIFY(!p.slot.RemoteHostIP().startsWith(QLatin1Char(':')));
        QCOMPARE(p.slot.RemotePort(), int(peer->localPort()));

        // The frame starts with a zero byte, so handling it as a C string anywhere on the way
        // would lose it. The wait below is for the full 5 bytes, since TCP may deliver them in
        // pieces.
        const QByteArray frame = QByteArray::fromHex("00FF0D0A1B");
        QVERIFY(p.slot.SendData(frame));
        QTRY_COMPARE(peer->bytesAvailable(), frame.size());
        QCOMPARE(peer->readAll(), frame);

        QSignalSpy arrival(&p.slot, &SocketControl::DataArrival);
        peer->write(QByteArray::fromHex("020304"));
        QTRY_VERIFY(!arrival.isEmpty());
        QCOMPARE(arrival.first().first().toInt(), 3); // the slot's index
        // DataArrival can fire for the first piece alone, so all 3 bytes are awaited before
        // GetData() is expected to return them in one call.
        QTRY_COMPARE(p.slot.socket()->bytesAvailable(), 3);
        QCOMPARE(p.slot.GetData(), QByteArray::fromHex("020304"));
        // The call before took everything; with nothing left the result is an empty array.
        QCOMPARE(p.slot.GetData(), QByteArray());
    }

    void peerCloseIsOneCloseEvent() {
        Pair p;
        QVERIFY(p.listen());
        std::unique_ptr<QTcpSocket> peer(p.peer());
        // Address and port are noted while connected, to compare with what the slot still answers
        // after Close().
        const QString ip = p.slot.RemoteHostIP();
        const int port = p.slot.RemotePort();
        QSignalSpy closed(&p.slot, &SocketControl::Closed);
        QSignalSpy errors(&p.slot, &SocketControl::Error);
        QSignalSpy gone(p.slot.socket(), &QAbstractSocket::disconnected);
        peer->disconnectFromHost();
        QVERIFY(gone.wait());
        // Closed is delivered through the event queue after the socket's own disconnected signal,
        // so it needs a wait of its own.
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(closed.first().first().toInt(), 3);
        // Qt reports a peer's close through errorOccurred too, as RemoteHostClosedError. The
        // control must not pass that on as an Error.
        QCOMPARE(errors.size(), 0);
        // Not closed until Close(); sending fails meanwhile.
        QCOMPARE(p.slot.State(), SocketControl::sckClosing);
        QVERIFY(!p.slot.SendData("x"));
        p.slot.Close();
        QCOMPARE(p.slot.State(), SocketControl::sckClosed);
        // The last peer stays readable.
        QCOMPARE(p.slot.RemoteHostIP(), ip);
        QCOMPARE(p.slot.RemotePort(), port);
        QVERIFY(!p.slot.SendData("x"));
        // Still one: the owner's Close() has not raised the event again.
        QCOMPARE(closed.size(), 1);
    }

    void resetIsACloseToo() {
        Pair p;
        QVERIFY(p.listen());
        std::unique_ptr<QTcpSocket> peer(p.peer());
        QSignalSpy closed(&p.slot, &SocketControl::Closed);
        QSignalSpy errors(&p.slot, &SocketControl::Error);
        // A zero linger time makes the close a reset.
        const linger reset{1, 0};
        // Must come before abort(), which closes the descriptor at once.
        QCOMPARE(::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        peer->abort();
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(errors.size(), 0);
    }

    void errorStaysUntilClose() {
        Pair p;
        QVERIFY(p.listen());
        std::unique_ptr<QTcpSocket> peer(p.peer());
        QSignalSpy closed(&p.slot, &SocketControl::Closed);
        QSignalSpy errors(&p.slot, &SocketControl::Error);
        QTcpSocket* sock = p.slot.socket();
        // Emitted by hand, so the connection underneath stays intact. That is what lets the peer's
        // real close arrive later in this test, on a slot already in error.
        emit sock->errorOccurred(QAbstractSocket::NetworkError);
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.first().at(0).toInt(), 3);
        QCOMPARE(errors.first().at(1).toString(), sock->errorString());
        QCOMPARE(p.slot.State(), SocketControl::sckError);
        QVERIFY(!p.slot.SendData("x"));
        // The peer's close that follows raises nothing: the slot stays in error until Close().
        QSignalSpy gone(sock, &QAbstractSocket::disconnected);
        peer->disconnectFromHost();
        QVERIFY(gone.wait());
        // Gives a close event that was wrongly queued the chance to run; without this the zero
        // below would prove nothing.
        QCoreApplication::processEvents();
        QCOMPARE(closed.size(), 0);
        QCOMPARE(p.slot.State(), SocketControl::sckError);
        p.slot.Close();
        QCOMPARE(p.slot.State(), SocketControl::sckClosed);
    }

    void closeEventOfAnOldConnectionIsDropped() {
        // A close queued for a connection that a stop already closed never reaches the next one.
        Pair p;
        QVERIFY(p.listen());
        std::unique_ptr<QTcpSocket> first(p.peer());
        QSignalSpy closed(&p.slot, &SocketControl::Closed);
        QSignalSpy gone(p.slot.socket(), &QAbstractSocket::disconnected);
        first->disconnectFromHost();
        QVERIFY(gone.wait());
        p.slot.Close(); // before the queued close event runs
        // The wait inside peer() runs the event loop, so the stale event gets its turn just while
        // the slot is being taken by the new connection.
        std::unique_ptr<QTcpSocket> second(p.peer());
        QCOMPARE(p.slot.State(), SocketControl::sckConnected);
        QCoreApplication::processEvents();
        QCOMPARE(closed.size(), 0);
        QCOMPARE(p.slot.State(), SocketControl::sckConnected);
    }

    void busySlotRefusesAccept() {
        Pair p;
        QVERIFY(p.listen());
        std::unique_ptr<QTcpSocket> first(p.peer());
        const QString peerBefore = p.slot.RemoteHostIP() + QString::number(p.slot.RemotePort());
        // Created after the first peer was accepted, so the count of 1 below belongs to the second
        // dial alone.
        QSignalSpy requests(&p.server, &SocketControl::ConnectionRequest);
        QTcpSocket second;
        second.connectToHost(QHostAddress(kHost), p.port);
        QTRY_COMPARE(requests.size(), 1);
        QTRY_COMPARE(second.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(p.slot.RemoteHostIP() + QString::number(p.slot.RemotePort()), peerBefore);
        QCOMPARE(p.slot.State(), SocketControl::sckConnected);
    }

    // Held from its Refused handler, the listener takes nothing more: a peer that connected in the same
    // moment waits in the system's backlog, neither reset nor raised, and is raised (and adopted) once
    // accepting resumes.
    void holdAfterARefusal() {
        Pair p;
        QVERIFY(p.listen());
        QSignalSpy requests(&p.server, &SocketControl::ConnectionRequest);
        QSignalSpy refused(&p.server, &SocketControl::Refused);
        // A hold that ran out during the waits below would let the second peer in before
        // ResumeAccepting() is tried.
        connect(&p.server, &SocketControl::Refused, &p.server, [&p] { p.server.HoldAccepting(60000); });
        // Plain blocking sockets: both are in the backlog before the listener looks.
        auto dial = [&p] {
            // The kernel completes a connect into the backlog by itself, so a blocking dial
            // returns although the listener, in this same thread, has not run yet.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(p.port);
            to.sin_addr.s_addr = htonl(QHostAddress(kHost).toIPv4Address());
            return ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 ? fd : -1;
        };
        // The slot sees this number as its RemotePort(), which tells the two otherwise equal peers
        // apart.
        auto localPort = [](int fd) {
            sockaddr_in local{};
            socklen_t len = sizeof local;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
            return int(ntohs(local.sin_port));
        };
        // Looks without waiting. Nothing is ever sent to these peers, so even plain readability
        // means that the connection has ended.
        auto reset = [](int fd) {
            pollfd e{fd, POLLIN, 0};
            return ::poll(&e, 1, 0) > 0 && (e.revents & (POLLERR | POLLHUP | POLLIN));
        };
        int first = -1, second = -1;
        {
            // The scope limits the time in which requests are refused. It has to end before
            // ResumeAccepting(), or the second peer could be refused like the first.
            rv::test::DescriptorReserve all(1 << 30);
            first = dial();
            second = dial();
            QVERIFY(first >= 0 && second >= 0);
            QTRY_COMPARE(refused.size(), 1);
            // Time for the listener to take the second peer by mistake; the counts after the scope
            // show that it did not.
            QTest::qWait(200);
        }
        QCOMPARE(refused.size(), 1);
        QCOMPARE(requests.size(), 0);
        QTRY_VERIFY(reset(first));
        QVERIFY(!reset(second));
        p.server.ResumeAccepting();
        QTRY_COMPARE(requests.size(), 1);
        QCOMPARE(p.slot.State(), SocketControl::sckConnected);
        // The port shows that the adopted connection is the one that waited, not a new attempt by
        // the first.
        QCOMPARE(p.slot.RemotePort(), localPort(second));
        ::close(first);
        ::close(second);
    }
};

QTEST_MAIN(TstSocketControl)
#include "tst_socket_control.moc"
