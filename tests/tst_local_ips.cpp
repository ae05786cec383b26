// The local address list: the interface texts made from an interface chain, and the local address box.
#include "link/local_ips.h"
#include "support/fixture.h"

#include <QComboBox>
#include <QtTest>
#include <arpa/inet.h>
#include <deque>
#include <ifaddrs.h>
#include <netinet/in.h>

using rv::test::WindowFixture;

namespace {

// A hand-made interface chain, as getifaddrs returns it.
class Chain {
public:
    // An IPv4 entry; an empty netmask text leaves the netmask out.
    Chain& v4(const char* address, const char* netmask) {
        ifaddrs& e = entry();
        e.ifa_addr = sockaddrOf(address);
        e.ifa_netmask = *netmask ? sockaddrOf(netmask) : nullptr;
        return *this;
    }
    Chain& v6() {
        sockaddr_in6& s = v6_.emplace_back();
        s.sin6_family = AF_INET6;
        entry().ifa_addr = reinterpret_cast<sockaddr*>(&s);
        return *this;
    }
    // The entry keeps the null ifa_addr it was made with, which a reader of the chain must check
    // before it looks at the family.
    Chain& noAddress() {
        entry();
        return *this;
    }
    const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    // Appends a zeroed entry and links the one before it to it. The new entry's null ifa_next ends
    // the chain, so the list is well formed after each call.
    ifaddrs& entry() {
        ifaddrs& e = entries_.emplace_back();
        if (entries_.size() > 1)
            entries_[entries_.size() - 2].ifa_next = &e;
        return e;
    }
    // The result points into v4_, so it is valid only as long as this Chain is.
    sockaddr* sockaddrOf(const char* text) {
        sockaddr_in& s = v4_.emplace_back();
        s.sin_family = AF_INET;
        inet_pton(AF_INET, text, &s.sin_addr);
        return reinterpret_cast<sockaddr*>(&s);
    }
    // deques keep addresses stable as entries are added
    std::deque<ifaddrs> entries_;
    // Holds addresses and netmasks alike, up to two elements for one IPv4 entry.
    std::deque<sockaddr_in> v4_;
    std::deque<sockaddr_in6> v6_;
};

} // namespace

class TstLocalIPs : public QObject {
    Q_OBJECT
private slots:
    void interfaceTexts() {
        Chain c;
        // Five entries give three texts: the IPv6 entry and the one without an address are passed
        // over, and the entries after them must still be reached.
        c.v4("127.0.0.1", "255.0.0.0")
            .v6()
            .v4("192.168.1.10", "255.255.255.0")
            .noAddress()
            .v4("10.1.2.3", "");
        QCOMPARE(
            rv::interfaceList(c.head()),
            (QStringList{"127.0.0.1;255.0.0.0", "192.168.1.10;255.255.255.0", "10.1.2.3;255.255.255.255"}));
        QCOMPARE(rv::interfaceList(nullptr), QStringList{});
    }

    void atMostEightInSystemOrder() {
        Chain c;
        QStringList expected;
        for (int i = 10; i > 0; --i) {
            const QByteArray a = QByteArrayLiteral("10.0.0.") + QByteArray::number(i);
            c.v4(a.constData(), "255.0.0.0");
            if (expected.size() < rv::kMaxInterfaces)
                expected << QString::fromLatin1(a) + QStringLiteral(";255.0.0.0");
        }
        QCOMPARE(rv::interfaceList(c.head()), expected);
    }

    void ipToText_data() {
        QTest::addColumn<quint32>("hostOrder");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << "0.0.0.0";
        QTest::newRow("private") << 0xC0A8010Au << "192.168.1.10";
        QTest::newRow("all ones") << 0xFFFFFFFFu << "255.255.255.255";
    }
    void ipToText() {
        QFETCH(quint32, hostOrder);
        QFETCH(QString, text);
        // IPToText takes the address in network byte order, hence htonl. 0xC0A8010A splits into
        // C0, A8, 01 and 0A, which is 192.168.1.10.
        QCOMPARE(rv::IPToText(htonl(hostOrder)), text);
    }

    void thisMachineListsLoopback() {
        QStringList list{QStringLiteral("old")};
        QCOMPARE(rv::GetLocalIPs(list), 0);
        QVERIFY2(list.contains(QStringLiteral("127.0.0.1;255.0.0.0")),
                 qPrintable(list.join(QLatin1Char(' '))));
        QVERIFY(list.size() <= rv::kMaxInterfaces);
        // Checked ahead of the explicit StartSockets below, so this is the state GetLocalIPs
        // leaves.
        QVERIFY(rv::SocketsStarted());
        rv::StartSockets(); // a second call does nothing
        QVERIFY(rv::SocketsStarted());
    }

    void fillLocalIP_data() {
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("box");
        // clang-format off
        QTest::newRow("loopback left out") << QStringList{"127.0.0.1;255.0.0.0", "192.168.1.10;255.255.255.0"} << 0 << QStringList{"192.168.1.10"};
        QTest::newRow("order kept") << QStringList{"10.0.0.5;255.0.0.0", "127.0.0.1;255.0.0.0", "192.168.1.10;255.255.255.0"} << 0 << QStringList{"10.0.0.5", "192.168.1.10"};
        QTest::newRow("only the exact loopback text") << QStringList{"127.0.0.2;255.0.0.0", "0.0.0.0;0.0.0.0", "127.0.0.10;255.0.0.0"} << 0 << QStringList{"127.0.0.2", "0.0.0.0", "127.0.0.10"};
        QTest::newRow("only loopback") << QStringList{"127.0.0.1;255.0.0.0"} << 0 << QStringList{};
        QTest::newRow("no entry") << QStringList{} << 0 << QStringList{};
        QTest::newRow("query failed") << QStringList{} << 10093 << QStringList{};
        // clang-format on
    }
    void fillLocalIP() {
        QFETCH(QStringList, interfaces);
        QFETCH(int, result);
        QFETCH(QStringList, box);
        WindowFixture f;
        rv::frmMain& w = f.w();
        // No row expects this item, so FillLocalIP must empty the box before filling it, also when
        // the query fails.
        w.Combo1->addItem(QStringLiteral("left over"));
        // Stands in for the system query. The lambda refers to the fetched locals, which are
        // declared before the fixture and so outlive its window.
        w.localIPsSource = [&](QStringList& list) {
            if (result == 0)
                list = interfaces;
            return std::int32_t(result);
        };
        w.FillLocalIP();
        QStringList shown;
        for (int i = 0; i < w.Combo1->count(); ++i)
            shown << w.Combo1->itemText(i);
        QCOMPARE(shown, box);
        // A failed query, an empty list and a list with nothing but loopback end alike: no
        // selection and one message. Otherwise the first address is selected and no message
        // appears.
        if (box.isEmpty()) {
            QCOMPARE(w.Combo1->currentIndex(), -1);
            QCOMPARE(f.messages,
                     (QList<rv::test::Recorded>{{rv::texts::kLocalIPsFailed, rv::texts::kAppTitle}}));
        } else {
            QCOMPARE(w.Combo1->currentIndex(), 0);
            QCOMPARE(f.messages.size(), 0);
        }
    }
};

QTEST_MAIN(TstLocalIPs)
#include "tst_local_ips.moc"
