// Target selection and sending on the real window with fake sensors on loopback.
#include "link/socket_control.h"
#include "support/fake_slot.h"
#include "support/fixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpSocket>
#include <QtTest>

using rv::Frame;
using rv::SocketControl;
using namespace rv::test;
namespace texts = rv::texts;

namespace {

const Frame kQueryFrame = rv::toFrame(kQuery);

} // namespace

// A test here starts a WindowFixture, connects sensors over loopback, selects a row of List1, asks
// FindTarget for the slot whose peer address that row's text names, and hands the slot to
// senddata. What arrives is read back at the sensor; failures turn up in f.messages.
class TstSend : public QObject {
    Q_OBJECT
private slots:
    void sendsToSelectedSensor() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QTcpSocket* s1 = f.connectSensor();
        QTcpSocket* s2 = f.connectSensor();
        QVERIFY(s1 && s2);
        w.List1->setCurrentRow(1);
        SocketControl* target = w.FindTarget();
        // Slot 1 holds s2, since the sensors took slots 0 and 1 in the order they connected.
        QCOMPARE(target, w.tcpclient[1]);
        // Every byte value goes out unchanged.
        Frame all(256);
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<std::uint8_t>(i);
        w.senddata(target, all);
        QCOMPARE(f.readSensor(s2, 256), rv::toByteArray(all));
        w.senddata(target, kQueryFrame);
        QCOMPARE(f.readSensor(s2, 8), rv::toByteArray(kQueryFrame));
        // The box and CmdText now hold the query, not the 256-byte frame sent before it.
        QCOMPARE(w.txtCommand->text(), kQueryText);
        QCOMPARE(w.CmdText, kQueryText);
        QCOMPARE(s1->bytesAvailable(), 0);
        QCOMPARE(f.messages.size(), 0);
    }

    void firstQueryAfterStartUpGoesToAddressOne() {
        WindowFixture f;
        f.start();
        QTcpSocket* s = f.connectSensor();
        QVERIFY(s);
        // No row is picked here, so the click depends on the first accept having left its entry
        // selected.
        f.w().comDoOnce->click();
        QCOMPARE(f.readSensor(s, 8), rv::toByteArray(kQueryFrame));
        QCOMPARE(f.w().txtCommand->text(), kQueryText);
    }

    void noSelectionNoTarget() {
        WindowFixture f;
        f.start();
        QCOMPARE(f.w().FindTarget(), nullptr); // empty list
        QVERIFY(f.connectSensor());
        // clearSelection leaves Qt's current row as it is, so a null result shows that being
        // current is not enough: the entry must be selected.
        f.w().List1->clearSelection();
        QCOMPARE(f.w().FindTarget(), nullptr);
    }

    void closedSlotWithItsOldPeerFailsTheSend() {
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QTcpSocket* s1 = f.connectSensor();
        QVERIFY(s1 && f.connectSensor());
        const QString p1 = WindowFixture::peerOf(s1);
        s1->disconnectFromHost();
        QTRY_COMPARE(w.tcpclient[0]->State(), SocketControl::sckClosed);
        // The stale first entry still names slot 0, which keeps reporting that peer.
        QCOMPARE(w.List1->currentItem()->text(), p1);
        SocketControl* target = w.FindTarget();
        QCOMPARE(target, w.tcpclient[0]);
        w.senddata(target, kQueryFrame);
        QCOMPARE(f.messages, (QList<Recorded>{{texts::kSendFailed, texts::kSendFailedTitle}}));
        // The command box is filled in although the send failed.
        QCOMPARE(w.txtCommand->text(), kQueryText);
    }

    void peerClosedBeforeItsCloseEventFailsTheSend() {
        // The send fails whether or not the close event has run yet.
        WindowFixture f;
        f.start();
        rv::frmMain& w = f.w();
        QTcpSocket* s = f.connectSensor();
        QVERIFY(s);
        QSignalSpy gone(w.tcpclient[0]->socket(), &QAbstractSocket::disconnected);
        s->abort();
        QVERIFY(gone.wait());
        // Nothing may run the event loop between the wait and the send: the slot has to be still
        // unclosed here although its socket is already disconnected.
        QVERIFY(w.tcpclient[0]->State() != 0);
        w.senddata(w.FindTarget(), kQueryFrame);
        QCOMPARE(f.messages.size(), 1);
        QCOMPARE(f.messages[0].text, texts::kSendFailed);
    }

    void lowerIndexWinsOnSamePeer() {
        WindowFixture f;
        rv::frmMain& w = f.w();
        // Slots 1 and 2 share a peer and slot 0 differs from them by port alone, so a match on the
        // address without the port would return slot 0.
        useFakeSlots(w, {{"192.168.1.20", 4000}, {"192.168.1.20", 4001}, {"192.168.1.20", 4001}});
        w.List1->addItem(QStringLiteral("192.168.1.20:4001"));
        w.List1->setCurrentRow(0);
        QCOMPARE(w.FindTarget(), w.tcpclient[1]);
        // Only the slots below ClientCount are looked at.
        w.ClientCount = 1;
        // Slot 0, the one slot left in range, has port 4000 and the entry asks for 4001.
        QCOMPARE(w.FindTarget(), nullptr);
        // The comparison is exact.
        w.ClientCount = 3;
        w.List1->item(0)->setText(QStringLiteral("192.168.1.20:4001 "));
        QCOMPARE(w.FindTarget(), nullptr);
    }
};

QTEST_MAIN(TstSend)
#include "tst_send.moc"
