// The receiver: every connection's hold at once, one timer due at the earliest hold's end, holds
// ended one slot at a time or all together, and what a hold gives up raised slot by slot.
#include "link/tick.h"
#include "protocol/receiver.h"

#include <QtTest>

using rv::protocol::Framed;
using rv::protocol::HoldEnd;
using rv::protocol::Receiver;

namespace {

constexpr std::uint32_t kT0 = 0xFFFFFFC0; // the counter wraps during the holds

const QByteArray kQuery = QByteArray::fromHex("0203060929162E01234CD2");

// "<slot>:<why>:<hex>" of each item given, HoldEnd as its number (0: the hold ran out).
class Given {
public:
    explicit Given(Receiver& r) {
        QObject::connect(&r, &Receiver::given, &r, [this](int slot, const Framed& f) {
            items << QStringLiteral("%1:%2:%3")
                         .arg(slot)
                         .arg(int(f.ended))
                         .arg(QString::fromLatin1(f.bytes.toHex()));
        });
    }
    QStringList items;
};

QString held(int slot, HoldEnd why = HoldEnd::None) {
    return QStringLiteral("%1:%2:%3")
        .arg(slot)
        .arg(int(why))
        .arg(QString::fromLatin1(kQuery.left(5).toHex()));
}

} // namespace

class TstReceiver : public QObject {
    Q_OBJECT
private slots:
    // Steps: "hold S @ms" feeds slot S the first five bytes of a reply at kT0 + ms, "rest S @ms" its
    // other six, "end S" ends slot S's hold (closed), "all" ends every hold (server stopped).
    void severalSlots_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<int>("holding");
        QTest::addColumn<int>("dueMs"); // -1: the timer is idle
        // clang-format off
        QTest::newRow("three slots: due at the first hold's end") << QStringList{"hold 3 @0", "hold 1 @20", "hold 7 @40"} << QStringList{} << 3 << 100;
        QTest::newRow("a hold that started earlier moves the timer") << QStringList{"hold 1 @50", "hold 2 @0"} << QStringList{} << 2 << 100;
        QTest::newRow("a completed hold leaves the timer where it was") << QStringList{"hold 1 @0", "hold 2 @30", "rest 1 @40"} << QStringList{} << 1 << 100;
        QTest::newRow("the last hold completed stops the timer") << QStringList{"hold 1 @0", "rest 1 @10"} << QStringList{} << 0 << -1;
        QTest::newRow("end of one slot leaves the others") << QStringList{"hold 3 @0", "hold 1 @10", "hold 7 @20", "end 1"} << QStringList{held(1, HoldEnd::Closed)} << 2 << 100;
        QTest::newRow("end of a slot that holds nothing") << QStringList{"hold 3 @0", "end 4"} << QStringList{} << 1 << 100;
        QTest::newRow("end of the last hold stops the timer") << QStringList{"hold 3 @0", "end 3"} << QStringList{held(3, HoldEnd::Closed)} << 0 << -1;
        QTest::newRow("all ended, in slot order") << QStringList{"hold 7 @0", "hold 3 @10", "hold 5 @20", "all"} << QStringList{held(3, HoldEnd::ServerStopped), held(5, HoldEnd::ServerStopped), held(7, HoldEnd::ServerStopped)} << 0 << -1;
        // clang-format on
    }
    void severalSlots() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, given);
        QFETCH(int, holding);
        QFETCH(int, dueMs);
        Receiver r(&rv::GetTickCount);
        Given got(r);
        for (const QString& step : steps) {
            const QStringList w = step.split(u' ');
            const int slot = w.value(1).toInt();
            const std::uint32_t at = kT0 + w.value(2).mid(1).toUInt();
            if (w[0] == QLatin1String("hold"))
                QVERIFY(r.feed(slot, kQuery.left(5), at).empty());
            else if (w[0] == QLatin1String("rest"))
                QCOMPARE(r.feed(slot, kQuery.mid(5), at).size(), std::size_t(1));
            else if (w[0] == QLatin1String("end"))
                r.end(slot, HoldEnd::Closed);
            else
                r.endAll(HoldEnd::ServerStopped);
        }
        QCOMPARE(got.items, given);
        QCOMPARE(r.holding(), std::size_t(holding));
        QCOMPARE(r.due(),
                 dueMs < 0 ? std::nullopt : std::optional<std::uint32_t>(kT0 + std::uint32_t(dueMs)));
    }

    // Holds that run out at the same tick are given up in slot order, with the timer already re-armed
    // for the one still held; it is idle once nothing is.
    void expiryInSlotOrderThenReArmed() {
        rv::setTickCountForTest(kT0);
        Receiver r(&rv::GetTickCount);
        Given got(r);
        QList<std::optional<std::uint32_t>> dueWhenGiven;
        connect(&r, &Receiver::given, this, [&] { dueWhenGiven << r.due(); });
        const std::uint32_t now = rv::GetTickCount();
        QVERIFY(r.feed(2, kQuery.left(5), now).empty());
        QVERIFY(r.feed(5, kQuery.left(5), now).empty());
        QVERIFY(r.feed(9, kQuery.left(5), now + 40).empty());
        QCOMPARE(r.due(), std::optional<std::uint32_t>(now + 100));
        QTRY_COMPARE(got.items, (QStringList{held(2), held(5), held(9)}));
        const std::optional<std::uint32_t> reArmed = now + 140;
        QCOMPARE(dueWhenGiven, (QList<std::optional<std::uint32_t>>{reArmed, reArmed, std::nullopt}));
        QCOMPARE(r.holding(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TstReceiver)
#include "tst_receiver.moc"
