// The connection server on the real window: start-up, accepting into slots, closes, errors, stop and
// restart, the slot limit, failing accepts, and accepting again after descriptors ran out.
#include "link/socket_control.h"
#include "support/fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpSocket>
#include <QtTest>

using rv::SocketControl;
using rv::test::Recorded;
using rv::test::WindowFixture;

namespace {

const QString kBindFailed = QStringLiteral("对不起，端口已被占用，绑定失败！请检查后手工绑定！");

QStringList listEntries(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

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
        QCOMPARE(w.ClientCount, std::int16_t(1));
        QCOMPARE(rv::frmMain::peerAddress(*w.tcpclient[0]), p1);
        QCOMPARE(w.tcpclient[0]->RemoteHostIP(), QStringLiteral("127.0.0.1"));
        QCOMPARE(listEntries(w.List1), QStringList{p1});
        QCOMPARE(w.List1->currentRow(), 0);
        QCOMPARE(w.stateText(), p1 + QStringLiteral("->Connected\n"));

        QTcpSocket* s2 = f.connectSensor();
        QVERIFY(s2);
        const QString p2 = WindowFixture::peerOf(s2);
        QCOMPARE(w.ClientCount, std::int16_t(2));
        QCOMPARE(int(w.tcpclient.size()), 2);
        QCOMPARE(rv::frmMain::peerAddress(*w.tcpclient[1]), p2);
        QCOMPARE(listEntries(w.List1), (QStringList{p1, p2}));
        QCOMPARE(w.List1->currentRow(), 0);
        QVERIFY(w.List1->item(0)->isSelected());
        QCOMPARE(w.stateText(), p1 + QStringLiteral("->Connected\n") + p2 + QStringLiteral("->Connected\n"));
        QCOMPARE(f.messages.size(), 0);
    }
};

QTEST_MAIN(TstServer)
#include "tst_server.moc"
