// The link's fast paths for many sensors through the window: the connection-request handler's memory
// of taken slots (the slot table's own tests are tst_slot_table), and connection requests that wait for
// a later pass of the event loop when many sensors connect at once.
#include "link/socket_control.h"
#include "support/fake_slot.h"
#include "support/fixture.h"

#include <QHostAddress>
#include <QListWidget>
#include <QTcpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using rv::SocketControl;
using rv::test::FakeSlot;
using rv::test::WindowFixture;

namespace {

// Sensors that dial all at once, without waiting for each other.
std::vector<std::unique_ptr<QTcpSocket>> dialAll(const WindowFixture& f, int n) {
    std::vector<std::unique_ptr<QTcpSocket>> sensors;
    for (int i = 0; i < n; ++i) {
        sensors.push_back(std::make_unique<QTcpSocket>());
        sensors.back()->connectToHost(QHostAddress(f.serverAddress()), f.port());
    }
    return sensors;
}

// Every request after the first of a pass waits for a later pass while this lives.
struct RequestsWait {
    RequestsWait() : budget(SocketControl::setRequestBudgetMs(0)) {}
    ~RequestsWait() { SocketControl::setRequestBudgetMs(budget); }
    qint64 budget;
};

// The system's backlog of the next listener, for as long as this lives.
struct SmallBacklog {
    explicit SmallBacklog(int connections) : saved(SocketControl::setListenBacklog(connections)) {}
    ~SmallBacklog() { SocketControl::setListenBacklog(saved); }
    int saved;
};

// Sensors as plain non-blocking sockets, so that dialling returns at once and never runs the event loop.
struct RawSensors {
    ~RawSensors() {
        for (const int fd : fds)
            ::close(fd);
    }
    void dial(const QString& address, quint16 port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        fds.push_back(fd);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(QHostAddress(address).toIPv4Address());
        QVERIFY(::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ||
                errno == EINPROGRESS);
    }
    // The connection is made within `ms` (on loopback in microseconds; a SYN the system dropped for a
    // full backlog is sent again only after a second).
    static bool madeWithin(int fd, int ms) {
        pollfd p{fd, POLLOUT, 0};
        int err = -1;
        socklen_t len = sizeof err;
        return ::poll(&p, 1, ms) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    static QString localAddress(int fd) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        return QHostAddress(ntohl(sa.sin_addr.s_addr)).toString() + QLatin1Char(':') +
               QString::number(ntohs(sa.sin_port));
    }
    std::vector<int> fds;
};

} // namespace

class TstScale : public QObject {
    Q_OBJECT
private slots:
    void sensorsConnectingAtOnceAreAllListedAndLogged() {
        RequestsWait wait;
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        const int n = 40;
        const auto sensors = dialAll(f, n);
        QTRY_COMPARE(w.List1->count(), n);
        QCOMPARE(w.ClientCount, std::int16_t(n));
        QStringList listed, expected;
        for (int i = 0; i < n; ++i) {
            listed << w.List1->item(i)->text();
            QVERIFY(sensors[static_cast<std::size_t>(i)]->state() == QAbstractSocket::ConnectedState);
            expected << WindowFixture::peerOf(sensors[static_cast<std::size_t>(i)].get());
        }
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
        const QStringList lines = w.stateText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), n);
        for (int i = 0; i < n; ++i)
            QCOMPARE(lines[i], w.List1->item(i)->text() + rv::texts::kConnected);
        QCOMPARE(w.List1->currentRow(), 0);
    }

    // Sensors keep connecting, a few in every pass of the event loop, far more than the window lists in
    // that time and than the system's backlog holds: every connection is taken from the system at once
    // (a full backlog drops connections, some of which their peers already count as made), and every
    // sensor is listed.
    void sensorsBeyondTheBacklogAreAllListed() {
        RequestsWait wait; // one sensor listed per pass
        constexpr int kBacklog = 16;
        SmallBacklog backlog(kBacklog);
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        const int n = 12 * (kBacklog + 1);
        RawSensors sensors;
        while (int(sensors.fds.size()) < n) {
            for (int i = 0; i <= kBacklog; ++i) // as many as the system's backlog holds
                sensors.dial(f.serverAddress(), f.port());
            QCoreApplication::processEvents(); // one pass
        }
        QStringList expected;
        for (const int fd : sensors.fds) {
            QVERIFY2(RawSensors::madeWithin(fd, 200), qPrintable(QString::number(expected.size())));
            expected << RawSensors::localAddress(fd);
        }
        QVERIFY(w.List1->count() < n); // the window was still listing them
        QTRY_COMPARE(w.List1->count(), n);
        QStringList listed;
        for (int i = 0; i < n; ++i)
            listed << w.List1->item(i)->text();
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
        QCOMPARE(w.ClientCount, std::int16_t(n));
    }

    void freedSlotsAreTakenAgain() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QTcpSocket* s0 = f.connectSensor();
        QVERIFY(s0 && f.connectSensor() && f.connectSensor());
        QCOMPARE(w.ClientCount, std::int16_t(3));
        // Closed directly, not through the close event.
        w.tcpclient[1]->Close();
        QTcpSocket* next = f.connectSensor();
        QVERIFY(next);
        QCOMPARE(rv::frmMain::peerAddress(*w.tcpclient[1]), WindowFixture::peerOf(next));
        // Closed by the peer.
        s0->disconnectFromHost();
        QTRY_COMPARE(w.tcpclient[0]->State(), SocketControl::sckClosed);
        next = f.connectSensor();
        QVERIFY(next);
        QCOMPARE(rv::frmMain::peerAddress(*w.tcpclient[0]), WindowFixture::peerOf(next));
        QCOMPARE(w.ClientCount, std::int16_t(3));
    }

    void slotThatReadsFreeOnItsOwnIsTaken() {
        // A slot of another kind may read free without being closed: it is looked at every time.
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QVERIFY(f.connectSensor());
        auto* fake = new FakeSlot(1, &w, QStringLiteral("10.0.0.9"), 1);
        w.tcpclient.push_back(fake);
        w.ClientCount = 2;
        QVERIFY(f.connectSensor());
        QCOMPARE(w.ClientCount, std::int16_t(3)); // the fake read taken: a new slot
        fake->free = true;
        QTcpSocket* next = f.connectSensor();
        QVERIFY(next);
        QCOMPARE(w.ClientCount, std::int16_t(3));
        QCOMPARE(fake->SocketControl::RemoteHostIP(), next->localAddress().toString());
        QCOMPARE(fake->SocketControl::RemotePort(), next->localPort());
    }

    void stopClosesTheRequestsThatWait() {
        RequestsWait wait;
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        // Stop as soon as the first sensor is listed, while the others still wait.
        bool stopped = false;
        QObject::connect(w.List1->model(), &QAbstractItemModel::rowsInserted, &w, [&] {
            if (!stopped)
                QMetaObject::invokeMethod(
                    &w, [&] { w.cmdStopSock_Click(); }, Qt::QueuedConnection);
            stopped = true;
        });
        const int n = 20;
        const auto sensors = dialAll(f, n);
        QTRY_VERIFY(stopped);
        // None is adopted after the stop: every sensor sees its connection closed.
        for (const auto& s : sensors)
            QTRY_COMPARE(s->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(w.List1->count(), 0);
        QCOMPARE(w.ClientCount, std::int16_t(1));
        // The next start serves sensors again.
        w.CmdListen_Click();
        QVERIFY(f.connectSensor());
        QCOMPARE(w.List1->count(), 1);
    }
};

QTEST_MAIN(TstScale)
#include "tst_scale.moc"
