// The monitor's rows by identity: what it learns from answers alone (an address read's reply, the
// device code's read) names a connection by the gateway's rule, and a closed row of that identity
// joins the new connection's row. Sequences of connects, answers and closes as a table.
#include "monitor/monitor.h"
#include "protocol/frame.h"

#include <QSignalSpy>
#include <QtTest>

using namespace rv::monitor;

namespace {

QByteArray sealed(const QByteArray& hexBody) {
    rv::Frame f = rv::toFrame(QByteArray::fromHex(hexBody));
    rv::seal(f);
    return rv::toByteArray(f);
}

QString hex2(int v) {
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0'));
}

// Steps, each one of:
//   "c <slot> <ip:port>"         a sensor connects into the slot
//   "x <slot>"                   its connection closes
//   "a <slot> <address>"         the address read, answered with <address>
//   "k <slot> <address> <code>"  the device code's read (slot 4) to <address>, answered with <code>
//   "u <slot> <address> <code>"  the code's reply with nothing asked (an upload): teaches nothing
void play(Monitor& m, ManualClock& clock, const QStringList& steps) {
    for (const QString& step : steps) {
        const QStringList w = step.split(QLatin1Char(' '));
        const int slot = w[1].toInt();
        clock.advance(10);
        if (w[0] == QLatin1String("c")) {
            m.connected(slot, w[2]);
        } else if (w[0] == QLatin1String("x")) {
            m.closed(slot);
        } else if (w[0] == QLatin1String("a")) {
            m.sent(slot, sealed("FA2502000001"), 5);
            clock.advance(3);
            m.received(slot, sealed(("FA2501" + hex2(w[2].toInt())).toLatin1()));
        } else {
            const QString address = hex2(w[2].toInt());
            const std::uint32_t code = w[3].toUInt();
            const QString data = QStringLiteral("00%1").arg(code, 6, 16, QLatin1Char('0'));
            if (w[0] == QLatin1String("k"))
                m.sent(slot, sealed((address + "0300060002").toLatin1()), 2);
            clock.advance(3);
            m.received(slot, sealed((address + "0304" + data).toLatin1()));
        }
    }
}

// "identity state reconnects requests" of each row in table order; "-" for no identity yet.
QStringList rowsOf(const Monitor& m) {
    QStringList out;
    for (const auto& [id, row] : m.sensors().rows())
        out << QStringLiteral("%1 %2 r%3 n%4")
                   .arg(row.identity.isEmpty() ? QStringLiteral("-") : row.identity,
                        row.state == SensorState::Connected ? QStringLiteral("on") : QStringLiteral("off"))
                   .arg(row.reconnects)
                   .arg(row.requests);
    return out;
}

} // namespace

class TstMonitorIdentity : public QObject {
    Q_OBJECT
private slots:
    void rows_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");
        // clang-format off
        QTest::newRow("nothing learnt: a row each")         << QStringList{"c 0 10.0.0.1:1000", "x 0", "c 0 10.0.0.1:1001"} << QStringList{"- off r0 n0", "- on r0 n0"};
        QTest::newRow("address learnt, reconnect joins")    << QStringList{"c 0 10.0.0.1:1000", "a 0 5", "x 0", "c 0 10.0.0.1:1001", "a 0 5"} << QStringList{"10.0.0.1/5 on r1 n2"};
        QTest::newRow("joins only once learnt")             << QStringList{"c 0 10.0.0.1:1000", "a 0 5", "x 0", "c 0 10.0.0.1:1001"} << QStringList{"10.0.0.1/5 off r0 n1", "- on r0 n0"};
        QTest::newRow("reconnects add up")                  << QStringList{"c 0 10.0.0.1:1", "a 0 5", "x 0", "c 0 10.0.0.1:2", "a 0 5", "x 0", "c 1 10.0.0.1:3", "a 1 5"} << QStringList{"10.0.0.1/5 on r2 n3"};
        QTest::newRow("same address, other IP: other row")  << QStringList{"c 0 10.0.0.1:1000", "a 0 5", "x 0", "c 0 10.0.0.2:1000", "a 0 5"} << QStringList{"10.0.0.1/5 off r0 n1", "10.0.0.2/5 on r0 n1"};
        QTest::newRow("other address, same IP: other row")  << QStringList{"c 0 10.0.0.1:1000", "a 0 5", "x 0", "c 0 10.0.0.1:1001", "a 0 6"} << QStringList{"10.0.0.1/5 off r0 n1", "10.0.0.1/6 on r0 n1"};
        QTest::newRow("code learnt: named by it")           << QStringList{"c 0 10.0.0.1:1000", "a 0 5", "k 0 5 100"} << QStringList{"100 on r0 n2"};
        QTest::newRow("code learnt joins across IPs")       << QStringList{"c 0 10.0.0.1:1000", "k 0 5 100", "x 0", "c 0 10.0.0.9:4000", "k 0 7 100"} << QStringList{"100 on r1 n2"};
        QTest::newRow("24-bit code, bytes 4..6")            << QStringList{"c 0 10.0.0.1:1000", "k 0 5 16777215", "x 0", "c 0 10.0.0.2:1000", "k 0 5 16777215"} << QStringList{"16777215 on r1 n2"};
        QTest::newRow("a coded row by address: not yet")    << QStringList{"c 0 10.0.0.1:1", "k 0 5 100", "x 0", "c 0 10.0.0.1:2", "a 0 5"} << QStringList{"100 off r0 n1", "10.0.0.1/5 on r0 n1"};
        QTest::newRow("... and once its code is read")      << QStringList{"c 0 10.0.0.1:1", "k 0 5 100", "x 0", "c 0 10.0.0.1:2", "a 0 5", "k 0 5 100"} << QStringList{"100 on r1 n3"};
        QTest::newRow("two live, one identity: #2")         << QStringList{"c 0 10.0.0.1:1", "c 1 10.0.0.1:2", "a 0 5", "a 1 5"} << QStringList{"10.0.0.1/5 on r0 n1", "10.0.0.1/5#2 on r0 n1"};
        QTest::newRow("#2 comes back to its row")           << QStringList{"c 0 10.0.0.1:1", "c 1 10.0.0.1:2", "a 0 5", "a 1 5", "x 1", "c 1 10.0.0.1:3", "a 1 5"} << QStringList{"10.0.0.1/5 on r0 n1", "10.0.0.1/5#2 on r1 n2"};
        QTest::newRow("one code on two live: shared")       << QStringList{"c 0 10.0.0.1:1", "c 1 10.0.0.2:1", "k 0 5 100", "k 1 5 100"} << QStringList{"10.0.0.1/5 on r0 n1", "10.0.0.2/5 on r0 n1"};
        QTest::newRow("an upload teaches nothing")          << QStringList{"c 0 10.0.0.1:1", "k 0 5 100", "x 0", "c 0 10.0.0.2:1", "u 0 5 100"} << QStringList{"100 off r0 n1", "- on r0 n0"};
        // clang-format on
    }
    void rows() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        ManualClock clock;
        Monitor m(clock);
        play(m, clock, steps);
        QCOMPARE(rowsOf(m), rows);
    }

    // A row that joins another goes from the table as a pushed-out row does, and what it counted
    // goes on in the row it joins; the traffic log keeps both connections' ids.
    void aJoinedRowIsRemovedAndItsCountsGoOn() {
        ManualClock clock;
        Monitor m(clock);
        QSignalSpy removed(&m, &Monitor::sensorRemoved);
        play(m, clock, {"c 0 10.0.0.1:1000", "a 0 5"});
        const ConnectionId first = m.connectionOf(0);
        m.sent(0, sealed("050300000003"), 1);
        clock.advance(4);
        m.received(0, sealed("0503060929162E0123"));
        play(m, clock, {"x 0", "c 0 10.0.0.1:1001"});
        const ConnectionId second = m.connectionOf(0);
        QVERIFY(second != first);
        QCOMPARE(removed.count(), 0);
        play(m, clock, {"a 0 5"});
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).toULongLong(), first);
        QVERIFY(!m.sensors().find(first));
        const SensorStats* row = m.sensors().find(second);
        QVERIFY(row);
        QCOMPARE(row->peer, QStringLiteral("10.0.0.1:1001"));
        QCOMPARE(row->replies, std::uint64_t(3));
        QCOMPARE(row->latency.count(), std::uint64_t(3));
        QCOMPARE(row->temperature, std::optional<std::int32_t>(2345));
        QCOMPARE(row->reconnects, std::uint64_t(1));
        bool firstLogged = false;
        for (std::size_t i = 0; i < m.log().size(); ++i)
            firstLogged |= m.log().at(i).connection == first;
        QVERIFY(firstLogged);
    }

    // Names come from the inventory by identity, also for rows named before it was read.
    void inventoryNamesRows() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("inventory.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("key,name,location\n100,Cold room,Hall 2\n10.0.0.1/5,Dock,\n");
        f.close();
        ManualClock clock;
        Monitor m(clock);
        play(m, clock, {"c 0 10.0.0.1:1", "a 0 5"});
        Inventory inventory;
        QVERIFY(!inventory.read(path));
        m.setInventory(std::move(inventory));
        QCOMPARE(m.sensors().find(m.connectionOf(0))->name, QStringLiteral("Dock"));
        play(m, clock, {"k 0 5 100", "c 1 10.0.0.2:1", "a 1 5"});
        QCOMPARE(m.sensors().find(m.connectionOf(0))->name, QStringLiteral("Cold room"));
        QCOMPARE(m.sensors().find(m.connectionOf(1))->name, QString());
    }
};

QTEST_GUILESS_MAIN(TstMonitorIdentity)
#include "tst_monitor_identity.moc"
