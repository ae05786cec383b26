// The slot table without a window: the first free slot, the memory of taken slots and when it is
// forgotten, the peer match of the target lookup, and its index giving the scan's slot in every case.
#include "link/slot_table.h"
#include "link/socket_control.h"
#include "support/fake_slot.h"
#include "support/fixture.h"

#include <QtTest>
#include <memory>
#include <random>
#include <vector>

using rv::SlotTable;
using rv::SocketControl;
using rv::test::FakeSlot;

namespace {

const QString kHost = QStringLiteral("127.0.0.2");

// A plain control that counts how often its State() is read.
class CountingSlot : public SocketControl {
public:
    using SocketControl::SocketControl;
    std::int16_t State() const override {
        ++reads;
        return SocketControl::State();
    }
    // Taken by its own state: bound to a free loopback port, without a connection.
    bool take() { return Bind(rv::test::WindowFixture::freePort(), kHost); }
    mutable int reads = 0;
};

// Slots as the window passes them.
SlotTable::Slots all(const std::vector<SocketControl*>& controls) {
    return {controls.data(), controls.size()};
}

// The lookup as it is defined: the first slot whose composed peer address equals the text.
SocketControl* byComposedAddress(SlotTable::Slots controls, const QString& text) {
    for (SocketControl* c : controls)
        if (rv::peerAddress(*c) == text)
            return c;
    return nullptr;
}

} // namespace

class TstSlotTable : public QObject {
    Q_OBJECT
private slots:
    void firstFree_data() {
        QTest::addColumn<QString>("kinds"); // T: reads taken, F: reads free
        QTest::addColumn<int>("expected");  // slot index, -1 for none
        // clang-format off
        QTest::newRow("no slot")             << ""     << -1;
        QTest::newRow("all free")            << "FFF"  << 0;
        QTest::newRow("free after taken")    << "TTFT" << 2;
        QTest::newRow("the last")            << "TTTF" << 3;
        QTest::newRow("all taken")           << "TTT"  << -1;
        // clang-format on
    }
    void firstFree() {
        QFETCH(QString, kinds);
        QFETCH(int, expected);
        QObject owner;
        std::vector<SocketControl*> controls;
        for (QChar c : kinds) {
            auto* fake = new FakeSlot(int(controls.size()), &owner, QStringLiteral("10.0.0.1"), 1);
            fake->free = c == QLatin1Char('F');
            controls.push_back(fake);
        }
        SlotTable table;
        QCOMPARE(table.firstFree(all(controls)), expected < 0 ? nullptr : controls[std::size_t(expected)]);
    }

    // Slots found taken are passed over until a control is created, destroyed or closed.
    void takenSlotsAreNotReadAgain() {
        CountingSlot a(0), b(1), c(2);
        QVERIFY(a.take() && b.take());
        const std::vector<SocketControl*> controls{&a, &b, &c};
        SlotTable table;
        QCOMPARE(table.firstFree(all(controls)), &c);
        QCOMPARE(table.firstFree(all(controls)), &c);
        QCOMPARE(a.reads, 1);
        QCOMPARE(b.reads, 1);
        QCOMPARE(c.reads, 2);

        b.Close(); // a change: what the table knew is forgotten
        QCOMPARE(table.firstFree(all(controls)), &b);
        QCOMPARE(a.reads, 2);
        QCOMPARE(b.reads, 2);
        {
            SocketControl other; // created and destroyed: forgotten again
        }
        QVERIFY(b.take());
        QCOMPARE(table.firstFree(all(controls)), &c);
        QCOMPARE(a.reads, 3);
    }

    // A slot the caller makes after finding none free leaves what the table knows standing.
    void aSlotMadeKeepsTheKnowledge() {
        CountingSlot a(0), b(1);
        QVERIFY(a.take() && b.take());
        std::vector<SocketControl*> controls{&a, &b};
        SlotTable table;
        QCOMPARE(table.firstFree(all(controls)), nullptr);
        auto made = std::make_unique<CountingSlot>(2);
        table.slotMade();
        controls.push_back(made.get());
        QVERIFY(made->take());
        QCOMPARE(table.firstFree(all(controls)), nullptr);
        QCOMPARE(a.reads, 1);
        QCOMPARE(b.reads, 1);
        QCOMPARE(made->reads, 1);
    }

    // A slot that answers State() for itself, whatever its own state, is read every time: one that
    // read taken may read free later without any change.
    void aSlotThatAnswersForItselfIsReadEveryTime() {
        QObject owner;
        auto* first = new FakeSlot(0, &owner, QStringLiteral("10.0.0.1"), 1);
        auto* second = new FakeSlot(1, &owner, QStringLiteral("10.0.0.1"), 2);
        second->free = true;
        const std::vector<SocketControl*> controls{first, second};
        SlotTable table;
        QCOMPARE(table.firstFree(all(controls)), second);
        first->free = true;
        QCOMPARE(table.firstFree(all(controls)), first);
    }

    void findPeer_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("expected"); // slot index, -1 for none
        // clang-format off
        QTest::newRow("first of two equal peers")  << "10.0.0.1:4002"        << 1;
        QTest::newRow("other address, same port")  << "10.0.0.2:4001"        << 2;
        QTest::newRow("address with colons")       << "::1:5"                << 3;
        QTest::newRow("negative port")             << "10.0.0.3:-7"          << 5;
        QTest::newRow("empty address")             << ":0"                   << 6;
        QTest::newRow("leading zero")              << "10.0.0.1:04002"       << -1;
        QTest::newRow("plus sign")                 << "10.0.0.1:+4002"       << -1;
        QTest::newRow("blank before port")         << "10.0.0.1: 4002"       << -1;
        QTest::newRow("blank after port")          << "10.0.0.1:4002 "       << -1;
        QTest::newRow("no port")                   << "10.0.0.1"             << -1;
        QTest::newRow("colon only")                << ":"                    << -1;
        QTest::newRow("port out of range")         << "10.0.0.1:99999999999" << -1;
        QTest::newRow("minus zero")                << ":-0"                  << -1;
        QTest::newRow("no such pair")              << "10.0.0.2:4002"        << -1;
        QTest::newRow("empty text")                << ""                     << -1;
        // clang-format on
    }
    // The first slot whose peer address is exactly the selected text, found without composing one.
    void findPeer() {
        QFETCH(QString, selected);
        QFETCH(int, expected);
        QObject owner;
        const QList<QPair<QString, int>> peers{{"10.0.0.1", 4001},
                                               {"10.0.0.1", 4002},
                                               {"10.0.0.2", 4001},
                                               {"::1", 5},
                                               {"10.0.0.1", 4002},
                                               {"10.0.0.3", -7},
                                               {"", 0}};
        std::vector<SocketControl*> controls;
        for (const auto& [ip, port] : peers)
            controls.push_back(new FakeSlot(int(controls.size()), &owner, ip, port));
        SocketControl* found = SlotTable::findPeer(all(controls), selected);
        QCOMPARE(found, expected < 0 ? nullptr : controls[std::size_t(expected)]);
        QCOMPARE(found, byComposedAddress(all(controls), selected));
    }

    // The index gives the slot the scan gives after each step of a script over the slots in use:
    //   +ip:port  a slot made at the end      -        the last slot gone
    //   N=ip:port slot N reused by that peer  ~N       slot N destroyed and made again (same peer)
    //   fN        slot N closed (its peer stays)
    // After every step each peer of the script is looked up, and the texts that name none.
    void indexAsTheScan_data() {
        QTest::addColumn<QString>("script");
        // clang-format off
        QTest::newRow("duplicates: the first")     << "+a:1 +a:2 +a:1 +a:2";
        QTest::newRow("closed slots keep a peer")  << "+a:1 +a:2 f0 f1 +a:1";
        QTest::newRow("reused slot")               << "+a:1 +a:2 +a:3 f1 1=b:9 1=a:1 0=c:1";
        QTest::newRow("entry whose slot is gone")  << "+a:1 +a:2 - - +a:2";
        QTest::newRow("remade in place")           << "+a:1 +a:1 ~0 ~1 0=b:1 ~0";
        QTest::newRow("the first moves away")      << "+a:1 +a:1 +a:1 0=b:1 1=b:1 0=a:1";
        // clang-format on
    }
    void indexAsTheScan() {
        QFETCH(QString, script);
        QObject owner;
        std::vector<SocketControl*> controls;
        QStringList peers{QStringLiteral("a:1"), QStringLiteral("x:0"), QStringLiteral(":0"), QString()};
        const auto split = [](const QString& peer) {
            const qsizetype colon = peer.lastIndexOf(QLatin1Char(':'));
            return std::pair{peer.left(colon), peer.mid(colon + 1).toInt()};
        };
        SlotTable table;
        for (const QString& step : script.split(QLatin1Char(' '))) {
            const QChar op = step[0];
            if (op == QLatin1Char('+')) {
                const auto [ip, port] = split(step.mid(1));
                controls.push_back(new FakeSlot(int(controls.size()), &owner, ip, port));
                peers << step.mid(1);
            } else if (op == QLatin1Char('-')) {
                delete controls.back();
                controls.pop_back();
            } else if (op == QLatin1Char('f')) {
                static_cast<FakeSlot*>(controls[step.mid(1).toUInt()])->free = true;
            } else if (op == QLatin1Char('~')) {
                const std::size_t i = step.mid(1).toUInt();
                const QString peer = rv::peerAddress(*controls[i]);
                delete controls[i];
                const auto [ip, port] = split(peer);
                controls[i] = new FakeSlot(int(i), &owner, ip, port);
            } else {
                const qsizetype eq = step.indexOf(QLatin1Char('='));
                const auto [ip, port] = split(step.mid(eq + 1));
                static_cast<FakeSlot*>(controls[step.left(eq).toUInt()])->rename(ip, port);
                peers << step.mid(eq + 1);
            }
            for (const QString& peer : peers)
                QVERIFY2(table.findTarget(all(controls), peer) == SlotTable::findPeer(all(controls), peer),
                         qPrintable(step + QStringLiteral(": ") + peer));
        }
    }

    // The same over a long random walk: more changes between two lookups than the log keeps, too.
    void indexFollowsARandomWalk() {
        QObject owner;
        std::vector<SocketControl*> controls;
        std::mt19937 random(4836);
        const auto peer = [&] {
            return std::pair{QStringLiteral("10.0.0.%1").arg(random() % 3), int(random() % 4)};
        };
        SlotTable table;
        for (int step = 0; step < 20000; ++step) {
            const unsigned op = random() % 10;
            if (op < 3 || controls.empty()) {
                const auto [ip, port] = peer();
                controls.push_back(new FakeSlot(int(controls.size()), &owner, ip, port));
            } else if (op < 4) {
                delete controls.back();
                controls.pop_back();
            } else if (op < 8) {
                const auto [ip, port] = peer();
                static_cast<FakeSlot*>(controls[random() % controls.size()])->rename(ip, port);
            } else if (op < 9 && step % 1000 == 0) {
                for (int k = 0; k < int(SocketControl::kAddressLogSize) + 1; ++k) {
                    const auto [ip, port] = peer();
                    static_cast<FakeSlot*>(controls[random() % controls.size()])->rename(ip, port);
                }
            }
            const auto [ip, port] = peer();
            const QString wanted = ip + QLatin1Char(':') + QString::number(port);
            QVERIFY2(table.findTarget(all(controls), wanted) == SlotTable::findPeer(all(controls), wanted),
                     qPrintable(QStringLiteral("step %1: %2").arg(step).arg(wanted)));
        }
    }
};

QTEST_GUILESS_MAIN(TstSlotTable)
#include "tst_slot_table.moc"
