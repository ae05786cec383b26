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
#include <memory>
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
