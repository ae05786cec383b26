// The link's fast paths for many sensors: the target lookup without composing every slot's peer
// address, the connection-request handler's memory of taken slots, and connection requests that wait
// for a later pass of the event loop when many sensors connect at once.
#include "link/socket_control.h"
#include "support/fixture.h"

#include <QHostAddress>
#include <QListWidget>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <vector>

using rv::SocketControl;
using rv::test::WindowFixture;

namespace {

// A slot that reports a peer address and, while `free` is set, reads as free without being closed.
class FakeSlot : public SocketControl {
public:
    FakeSlot(int index, QObject* parent, QString ip, std::int32_t port)
        : SocketControl(index, parent), ip_(std::move(ip)), port_(port) {}
    std::int16_t State() const override { return free ? sckClosed : sckConnected; }
    QString RemoteHostIP() const override { return ip_; }
    std::int32_t RemotePort() const override { return port_; }
    bool free = false;

private:
    QString ip_;
    std::int32_t port_;
};

// The lookup as it is defined: the first slot whose composed peer address equals the text.
SocketControl* byComposedAddress(const rv::frmMain& w, const QString& text) {
    for (int i = 0; i < std::min<int>(w.ClientCount, static_cast<int>(w.tcpclient.size())); ++i)
        if (rv::frmMain::peerAddress(*w.tcpclient[i]) == text)
            return w.tcpclient[i];
    return nullptr;
}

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
    void targetIsTheFirstExactPeerAddress_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("expected"); // slot index, -1 for none
        QTest::newRow("first of two equal peers") << "10.0.0.1:4002" << 1;
        QTest::newRow("other address, same port") << "10.0.0.2:4001" << 2;
        QTest::newRow("address with colons") << "::1:5" << 3;
        QTest::newRow("negative port") << "10.0.0.3:-7" << 5;
        QTest::newRow("empty address") << ":0" << 6;
        QTest::newRow("leading zero") << "10.0.0.1:04002" << -1;
        QTest::newRow("plus sign") << "10.0.0.1:+4002" << -1;
        QTest::newRow("blank before port") << "10.0.0.1: 4002" << -1;
        QTest::newRow("blank after port") << "10.0.0.1:4002 " << -1;
        QTest::newRow("no port") << "10.0.0.1" << -1;
        QTest::newRow("colon only") << ":" << -1;
        QTest::newRow("port out of range") << "10.0.0.1:99999999999" << -1;
        QTest::newRow("minus zero") << ":-0" << -1;
        QTest::newRow("no such pair") << "10.0.0.2:4002" << -1;
    }
    void targetIsTheFirstExactPeerAddress() {
        QFETCH(QString, selected);
        QFETCH(int, expected);
        WindowFixture f;
        rv::frmMain& w = f.w();
        delete w.tcpclient[0];
        w.tcpclient.clear();
        const QList<QPair<QString, int>> peers{{"10.0.0.1", 4001},
                                               {"10.0.0.1", 4002},
                                               {"10.0.0.2", 4001},
                                               {"::1", 5},
                                               {"10.0.0.1", 4002},
                                               {"10.0.0.3", -7},
                                               {"", 0}};
        for (const auto& [ip, port] : peers)
            w.tcpclient.push_back(new FakeSlot(static_cast<int>(w.tcpclient.size()), &w, ip, port));
        w.ClientCount = static_cast<std::int16_t>(peers.size());
        w.List1->addItem(selected);
        w.List1->setCurrentRow(0);
        SocketControl* target = w.FindTarget();
        QCOMPARE(target, expected < 0 ? nullptr : w.tcpclient[static_cast<std::size_t>(expected)]);
        QCOMPARE(target, byComposedAddress(w, selected));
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
