// The batch core: each operation's steps against scripted sensors, the results of answers, silence,
// exceptions, spoilt replies and closes; the retry rules; the address range check; cancel; the
// verdicts taken from the monitor itself; the report written and parsed back.
#include "batch/batch.h"
#include "commands/address.h"
#include "commands/numbers.h"
#include "commands/texts.h"
#include "monitor/csv.h"
#include "monitor/monitor.h"
#include "monitor/texts.h"
#include "protocol/command_kind.h"
#include "protocol/frame.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>
#include <array>
#include <functional>
#include <optional>
#include <utility>

using namespace rv::monitor;
using namespace rv::batch;
using rv::Frame;

namespace {

// Outside the ports peerOf() gives here: the largest fleet, 249 sensors, ends at 5248. Its traffic
// therefore belongs to no row.
const QString kOther = QStringLiteral("127.0.0.1:5999");

QString peerOf(int i) {
    return QStringLiteral("127.0.0.1:%1").arg(5000 + i);
}

// Takes the frame without its CRC; seal() adds it.
QByteArray sealed(Frame f) {
    rv::seal(f);
    return rv::toByteArray(f);
}

// Keeps the low byte, so a caller can shift and pass the rest along: 100007 is 0x0186A7 and goes
// out as 01, 86, A7.
std::uint8_t u8(std::uint32_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// A sensor that answers the frames the tool builds, with one token per command of its script:
// a answer; s does it, but the reply is lost; n neither does nor answers; eK exception K; c does it,
// the reply's CRC spoilt; w does it, the reply from the next address up; m a write takes the value
// plus one; u an upload from it comes ahead of the reply; l does it, the reply comes in the next
// step's wait (a sensor slower than the wait, not twice as slow); x the connection closes before a
// reply; f the send fails.
struct FakeSensor {
    QString peer;
    int address = 7;
    // Indexed by slot. reply() sends slots 0 to 3 in two bytes and the later ones in four; 100007
    // in slot 4 does not fit in two, so a lost high byte would show.
    std::array<std::uint32_t, kCodeSlots> params{0, 60, 1000, 1000, 100007, 1, 0};
    QStringList script;
    int frames = 0; // frames it was sent

    // The order of the checks carries the meaning of the tokens. Those that must leave the sensor
    // unchanged return before the switch; "s" returns after it, when a write or address change has
    // already taken effect.
    QByteArray reply(const QByteArray& request, const QString& token) {
        const rv::protocol::Request c = rv::protocol::describe(rv::asBytes(request));
        if (token == QLatin1String("n") || token == QLatin1String("x"))
            return {};
        // An exception reply repeats the request's function with the top bit set: "e3" to a write
        // with function 06 at address 7 gives 07 86 03 and the CRC.
        if (token.startsWith(QLatin1Char('e')))
            return sealed({c.address, u8(c.function | 0x80u), u8(token.mid(1).toUInt())});
        // Taken before the switch can change the address, and afresh on each call, so replies
        // after an address change carry the new one.
        const std::uint8_t at = u8(address);
        QByteArray r;
        switch (c.kind) {
        case rv::protocol::Kind::AddressRead:
            r = sealed({0xFA, 0x25, 0x01, at});
            break;
        case rv::protocol::Kind::ParameterRead: {
            const std::uint32_t v = params[static_cast<std::size_t>(c.slot)];
            r = c.slot < 4 ? sealed({at, 0x03, 0x02, u8(v >> 8), u8(v)})
                           : sealed({at, 0x03, 0x04, 0x00, u8(v >> 16), u8(v >> 8), u8(v)});
            break;
        }
        case rv::protocol::Kind::ParameterWrite:
            // With "m" the echo is still the request as sent, so only reading the slot back can
            // show the difference: 30 written, 31 stored.
            params[static_cast<std::size_t>(c.slot)] = c.value + (token == QLatin1String("m") ? 1 : 0);
            r = request;
            break;
        case rv::protocol::Kind::AddressChange:
            address = c.newAddress;
            r = request;
            break;
        case rv::protocol::Kind::DataQuery:
            // The pairs 0x0929 and 0x162E are 2345 and 5678, which the expected rows give as 23.45
            // and 56.78.
            r = sealed({at, 0x03, 0x06, 0x09, 0x29, 0x16, 0x2E, 0x01, 0x40});
            break;
        default:
            return {};
        }
        if (token == QLatin1String("s"))
            return {};
        // XOR with a value other than zero always changes the byte, so the CRC cannot match by
        // chance.
        if (token == QLatin1String("c"))
            r[r.size() - 1] = char(r[r.size() - 1] ^ 0x55);
        if (token == QLatin1String("w")) {
            r[0] = char(r[0] + 1);
            // The two old CRC bytes are cut off and new ones computed. The frame is then sound but
            // for its address, and the verdict is a mismatch rather than a CRC failure.
            r = sealed(rv::toFrame(r.left(r.size() - 2)));
        }
        return r;
    }
};

// The monitor's verdict of `bytes` as the answer to `request`, as feedback.
Feedback heard(const QString& peer, const QByteArray& bytes, const QByteArray& request) {
    // The bytes are judged against the request passed in, which in drive() is the one now in
    // flight, even for a reply held over from an earlier step. The result is dereferenced
    // unchecked, so the bytes must be ones that yield feedback.
    const Answer a{1, rv::protocol::describe(rv::asBytes(request)), 20, kReplyWaitMs};
    return *feedbackOf(peer, bytes, judgeReceived(rv::asBytes(bytes), {}, a));
}

// Gives an empty text when the step does not fill that box.
QString boxText(const Step& s, Box box, int index) {
    for (const BoxText& b : s.boxes)
        if (b.ref == BoxRef{box, index})
            return b.text;
    return {};
}

// Plays the window: every step's handler sends its frame (or refuses with its message), the sensor
// answers by its script, another sensor's reply comes on its own connection in every wait, and the
// wait ends. `during(n)` runs inside the wait of the n-th step. Returns the steps run.
int drive(Batch& b, ManualClock& clock, std::vector<FakeSensor>& sensors,
          const std::function<void(int)>& during = {}) {
    // Each pass keeps the order the batch expects: the frame is reported as sent, feedback
    // arrives, `during` runs, the clock passes the whole wait and finishStep() closes the step.
    // Since `during` comes after the feedback, a cancel made there finds the answer already in.
    int steps = 0;
    std::optional<std::pair<QString, QByteArray>> late; // a reply held for the next step's wait
    while (const auto s = b.next()) {
        ++steps;
        FakeSensor& z = sensors[static_cast<std::size_t>(s->row)];
        // Nothing goes out for an empty frame, so neither the script nor the sensor's frame count
        // moves, yet the step still counts. The refusal comes from the command's own builder, fed
        // with the texts the step put into the boxes.
        if (s->frame.isEmpty()) { // the handler's own check refuses: its message box
            QString refusal;
            if (s->handler == Handler::AddressChange)
                refusal =
                    rv::commands::buildAddressChange(boxText(*s, Box::SetID, 0), boxText(*s, Box::SetID, 1))
                        .refusal;
            b.message(refusal);
        } else {
            // One token is used per frame sent, resends included. Once the script runs out the
            // sensor answers, so "a s" loses only the second reply.
            const QString token = z.script.isEmpty() ? QStringLiteral("a") : z.script.takeFirst();
            ++z.frames;
            if (token == QLatin1String("f")) {
                b.sent(z.peer, s->frame, false);
                b.message(rv::texts::kSendFailed);
            } else {
                b.sent(z.peer, s->frame, true);
                // A well-formed address reply naming 0x63, but from another peer. A batch that did
                // not compare peers would take it for the sensor's answer.
                b.feed(heard(kOther, sealed({0xFA, 0x25, 0x01, 0x63}), s->frame));
                // The held reply comes ahead of this step's own and is judged against this step's
                // request, so it helps only when that request is the same command sent again. It
                // is cleared before "l" can hold the next one.
                if (late)
                    b.feed(heard(late->first, late->second, s->frame));
                late.reset();
                if (token == QLatin1String("u"))
                    b.feed(heard(z.peer,
                                 sealed({u8(z.address), 0x03, 0x06, 0x09, 0x29, 0x16, 0x2E, 0x01, 0x40}),
                                 s->frame));
                const QByteArray r = z.reply(s->frame, token);
                if (token == QLatin1String("l"))
                    late = {z.peer, r};
                else if (!r.isEmpty())
                    b.feed(heard(z.peer, r, s->frame));
                // reply() gave no bytes for "x", so the close is the only thing heard from this
                // sensor in the wait.
                if (token == QLatin1String("x"))
                    b.feed({Feedback::Kind::Disconnected, z.peer, 0, {}, 0});
            }
        }
        if (during)
            during(steps);
        // Must come before finishStep(), so that the step ends at the end of its wait; results()
        // compares the row's time with this clock.
        clock.advance(kReplyWaitMs);
        b.finishStep();
    }
    return steps;
}

// The sensors share one address and differ only by peer, so rows cannot be told apart by address.
std::vector<FakeSensor> fleet(int count, int address = 7) {
    std::vector<FakeSensor> out;
    for (int i = 0; i < count; ++i) {
        FakeSensor s;
        s.peer = peerOf(i);
        s.address = address;
        out.push_back(s);
    }
    return out;
}

// The 0 stands where verdictsFromTheMonitor() passes the monitor's connection; the feedback made
// in this file names the peer instead.
std::vector<Sensor> sensorsOf(const std::vector<FakeSensor>& f) {
    std::vector<Sensor> out;
    for (const FakeSensor& s : f)
        out.push_back({s.peer, 0, true});
    return out;
}

// The expected texts and values in results_data() rest on these numbers: 30 into slot 1, and
// addresses from 20. A name not listed here gives a read.
Plan planOf(const QString& op) {
    if (op == QLatin1String("write"))
        return {Operation::WriteParameter, 1, QStringLiteral("30"), {}};
    if (op == QLatin1String("assign"))
        return {Operation::AssignAddresses, -1, {}, QStringLiteral("20")};
    if (op == QLatin1String("query"))
        return {Operation::QueryOnce, -1, {}, {}};
    return {Operation::Read, -1, {}, {}};
}

// The values of a row as the report gives them: addresses before and after, the seven slots,
// temperature, humidity, fault.
QString values(const Row& r) {
    // Fields 1 to 12 are 2 addresses, 7 slots and 3 readings. Field 13, the result, and field 14,
    // the time, are checked on their own.
    return csvFields(r).mid(1, 12).join(QLatin1Char(','));
}

} // namespace

// Lets these types serve as columns of the test tables and be fetched back by QFETCH.
Q_DECLARE_METATYPE(rv::batch::Status)
Q_DECLARE_METATYPE(rv::batch::Plan)
Q_DECLARE_METATYPE(rv::batch::Conditions)

class TstBatch : public QObject {
    Q_OBJECT
private slots:
    // The steps follow from the operation: a read takes 8 (the address and 7 slots), a write 3
    // (address, write, read back), an assignment 3 (address, change, address again) and a query 2.
    // A resend adds one, and a failure ends the row early.
    void results_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("script");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("values");
        const QString all = QStringLiteral("7,,0,60,1000,1000,100007,1,0,,,");
        // Sixteen tokens, enough for the 8 commands of a read when each is sent twice.
        const QString late = QStringLiteral("l l l l l l l l l l l l l l l l");
        const QString none = QStringLiteral(",,,,,,,,,,,");
        const QString addr7 = QStringLiteral("7,,,,,,,,,,,");
        // The results as the catalogue composes them: a step's label, then why it ended.
        const auto why = [](const QString& step, const QString& reason) {
            return texts::kBatchStepWhy.arg(step, reason);
        };
        const auto read = [](int slot) { return texts::kParameterRead.arg(texts::kSlotNames[slot]); };
        const auto exception = [](int code, int name) {
            return texts::kException.arg(rv::FormatHex(std::uint8_t(code)), texts::kExceptionNames[name]);
        };
        const QString ok = texts::kBatchSuccess;
        const QString noReply = texts::kBatchNoReply.arg(rv::protocol::kReplyWaitMs);
        const QString change = texts::kAddressChange.arg(7).arg(20);
        // clang-format off
        QTest::newRow("read: answers")                    << "read"   << 7 << ""          << Status::Success      << ok << 8 << all;
        QTest::newRow("read: no answer, then answer")     << "read"   << 7 << "s"         << Status::Success      << ok << 9 << all;
        QTest::newRow("read: an upload ahead of a reply") << "read"   << 7 << "a u"       << Status::Success      << ok << 8 << all;
        QTest::newRow("read: no answer twice")            << "read"   << 7 << "a s n"     << Status::NoReply      << why(read(0), noReply) << 3 << addr7;
        // An exception is an answer, so there is no second try: the address and slots 0 to 4 make
        // 6 steps, and the four values read before it stay in the row.
        QTest::newRow("read: exception on a code")        << "read"   << 7 << "a a a a a e2" << Status::Exception << why(read(4), exception(2, 2)) << 6 << "7,,0,60,1000,1000,,,,,,";
        QTest::newRow("read: CRC failed, then answer")    << "read"   << 7 << "a c"       << Status::Success      << ok << 9 << all;
        // Silence on the second try does not replace what the first one found, so the row ends as
        // a CRC failure and not as no reply.
        QTest::newRow("read: CRC failed, then silence")   << "read"   << 7 << "a c s"     << Status::CrcFailed    << why(read(0), texts::kBatchCrcFailed) << 3 << addr7;
        QTest::newRow("read: another address, twice")     << "read"   << 7 << "a w w"     << Status::Mismatch     << why(read(0), texts::kBatchMismatch) << 3 << addr7;
        // Each command is answered only in the wait of its resend, and there the held reply fits,
        // so 8 commands take 16 steps.
        QTest::newRow("read: every reply a step late")    << "read"   << 7 << late        << Status::Success      << ok << 16 << all;
        QTest::newRow("read: closes in the wait")         << "read"   << 7 << "a x"       << Status::Disconnected << why(read(0), texts::kBatchDisconnected) << 2 << addr7;
        // A failed send ends the row at once, with the message box's text as the reason. No
        // address was read, so the row has no values.
        QTest::newRow("read: the send fails")             << "read"   << 7 << "f"         << Status::Disconnected << why(texts::kAddressRead, rv::texts::kSendFailed) << 1 << none;
        QTest::newRow("write: verified")                  << "write"  << 7 << ""          << Status::Success      << ok << 3 << "7,,,30,,,,,,,,";
        // Writing the same value twice does no harm, so a lost echo brings a resend: address,
        // write, write, read back.
        QTest::newRow("write: echo lost, written again")  << "write"  << 7 << "a s"       << Status::Success      << ok << 4 << "7,,,30,,,,,,,,";
        QTest::newRow("write: read back differs")         << "write"  << 7 << "a m"       << Status::VerifyFailed << why(read(1), texts::kBatchVerifyValue.arg(30).arg(31)) << 3 << "7,,,31,,,,,,,,";
        QTest::newRow("write: every reply a step late")   << "write"  << 7 << late        << Status::Success      << ok << 6 << "7,,,30,,,,,,,,";
        QTest::newRow("write: exception")                 << "write"  << 7 << "a e3"      << Status::Exception    << why(texts::kParameterWrite.arg(texts::kSlotNames[1]).arg(30), exception(3, 3)) << 2 << addr7;
        QTest::newRow("assign: verified")                 << "assign" << 7 << ""          << Status::Success      << ok << 3 << "7,20,,,,,,,,,,";
        QTest::newRow("assign: echo lost, never resent")  << "assign" << 7 << "a s"       << Status::Success      << texts::kBatchSuccessNoEcho<< 3 << "7,20,,,,,,,,,,";
        // Address read twice, change once, address read twice. The change's echo arrives while the
        // address is being read and does not count, hence the result without an echo.
        QTest::newRow("assign: every reply a step late")  << "assign" << 7 << late        << Status::Success      << texts::kBatchSuccessNoEcho<< 5 << "7,20,,,,,,,,,,";
        QTest::newRow("assign: change not taken")         << "assign" << 7 << "a n"       << Status::VerifyFailed << why(texts::kAddressRead, texts::kBatchVerifyAddress.arg(20).arg(7)) << 3 << "7,7,,,,,,,,,,";
        // The address is read again even after an exception, so the row shows where the sensor
        // stands, but the reason given is the change's exception and not the failed comparison.
        QTest::newRow("assign: change refused")           << "assign" << 7 << "a e3"      << Status::Exception    << why(change, exception(3, 3)) << 3 << "7,7,,,,,,,,,,";
        QTest::newRow("assign: read after, twice silent") << "assign" << 7 << "a a s n"   << Status::NoReply      << why(texts::kAddressRead, noReply) << 4 << addr7;
        // The sensor reports address 0, which the change command refuses to build from. That
        // second step sends no frame but is counted.
        QTest::newRow("assign: the change's own check")   << "assign" << 0 << ""          << Status::Refused      << why(texts::kAddressChange.arg(0).arg(20), rv::texts::kAddressBelowOne) << 2 << "0,,,,,,,,,,,";
        QTest::newRow("query: answers")                   << "query"  << 7 << ""          << Status::Success      << ok << 2 << "7,,,,,,,,,23.45,56.78,0";
        QTest::newRow("query: no answer twice")           << "query"  << 7 << "a s s"     << Status::NoReply      << why(texts::kDataQueryShort, noReply) << 3 << addr7;
        // clang-format on
    }
    void results() {
        QFETCH(QString, op);
        QFETCH(int, address);
        QFETCH(QString, script);
        QFETCH(Status, status);
        QFETCH(QString, result);
        QFETCH(int, steps);
        QFETCH(QString, values);
        ManualClock clock;
        Batch b(clock);
        auto sensors = fleet(1, address);
        sensors[0].script = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(b.start(planOf(op), sensorsOf(sensors), {}), QString());
        QCOMPARE(drive(b, clock, sensors), steps);
        QVERIFY(!b.running());
        const Row& r = b.rows().at(0);
        QCOMPARE(r.status, status);
        QCOMPARE(r.result, result);
        // The fetched column `values` hides the function of that name, so the call needs the
        // leading colons.
        QCOMPARE(::values(r), values);
        // With one sensor the row ends together with the run, so its time is where the clock
        // stopped.
        QCOMPARE(r.wallMs, clock.now().wallMs);
        // Counts steps rather than distinct commands: resends and a refused step are included.
        QCOMPARE(b.progress().commands, steps);
    }

    // What a step asks of the window: the boxes, the handler, the frame those give.
    void stepsTypeIntoTheDesignedBoxes() {
        ManualClock clock;
        Batch b(clock);
        auto sensors = fleet(1);
        QCOMPARE(b.start(planOf(QStringLiteral("write")), sensorsOf(sensors), {}), QString());
        std::vector<Step> seen;
        QSignalSpy finished(&b, &Batch::finished);
        // current() is read inside the wait and copied, before finishStep() moves the batch on.
        drive(b, clock, sensors, [&](int) { seen.push_back(*b.current()); });
        QCOMPARE(seen.size(), std::size_t(3));
        QCOMPARE(seen[0].handler, Handler::AddressRead);
        QVERIFY(seen[0].boxes.empty());
        QCOMPARE(seen[0].frame, QByteArray::fromHex("FA250200000199FE"));
        QCOMPARE(seen[1].handler, Handler::ParameterWrite);
        QCOMPARE(seen[1].index, 1);
        // The station is the address the first step read, not one given in the plan.
        QCOMPARE(seen[1].boxes,
                 (std::vector<BoxText>{{{Box::StationID, 0}, "7"}, {{Box::SetValue, 1}, "30"}}));
        // 30 is 0x001E, in the last two bytes before the CRC.
        QCOMPARE(seen[1].frame, sealed({0x07, 0x06, 0x0A, 0x03, 0x00, 0x1E}));
        QCOMPARE(seen[2].handler, Handler::ParameterRead);
        QCOMPARE(seen[2].boxes, (std::vector<BoxText>{{{Box::StationID, 0}, "7"}, {{Box::FunID, 0}, "3"}}));
        QCOMPARE(seen[2].peer, peerOf(0));
        QCOMPARE(finished.count(), 1);
    }

    void refusedBeforeAnyStep_data() {
        QTest::addColumn<Plan>("plan");
        QTest::addColumn<int>("sensors");
        // The table shows the three flags by their effect: the first or the second set refuses the
        // start, and so does the third when false. Conditions{} passes these checks, so the rows
        // that use it reach the refusal they are after.
        QTest::addColumn<Conditions>("now");
        QTest::addColumn<QString>("message");
        const Plan read{Operation::Read, -1, {}, {}};
        const auto write = [](int slot, const char* v) {
            return Plan{Operation::WriteParameter, slot, v, {}};
        };
        // clang-format off
        QTest::newRow("cyclic query runs") << read               << 2 << Conditions{true, false, true}  << texts::kBatchCyclicRunning;
        QTest::newRow("key write runs")    << read               << 2 << Conditions{false, true, true}  << texts::kBatchKeyWriteRunning;
        QTest::newRow("text mode")         << read               << 2 << Conditions{false, false, false} << texts::kBatchTextMode;
        QTest::newRow("no sensors")        << read               << 0 << Conditions{}                   << texts::kBatchNoSensors;
        QTest::newRow("a code slot")       << write(4, "1")      << 2 << Conditions{}                   << texts::kBatchCodeSlot;
        QTest::newRow("the key slot")      << write(7, "1")      << 2 << Conditions{}                   << texts::kBatchNoSlot;
        QTest::newRow("value not a number")<< write(0, "abc")    << 2 << Conditions{}                   << rv::texts::kValueFormat;
        // 70000 is above 65535, the most a two-byte value can hold.
        QTest::newRow("value too big")     << write(2, "70000")  << 2 << Conditions{}                   << rv::texts::kValueRange16;
        // clang-format on
    }
    void refusedBeforeAnyStep() {
        QFETCH(Plan, plan);
        QFETCH(int, sensors);
        QFETCH(Conditions, now);
        QFETCH(QString, message);
        ManualClock clock;
        Batch b(clock);
        QCOMPARE(b.start(plan, sensorsOf(fleet(sensors)), now), message);
        QVERIFY(!b.running());
        // A refused start must leave nothing to run.
        QVERIFY(!b.next());
    }

    void addressRanges_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("refusal"); // empty: the range fits
        // clang-format off
        QTest::newRow("1, 249 sensors")    << "1"   << 249 << QString();
        QTest::newRow("2, 248 sensors")    << "2"   << 248 << QString();
        QTest::newRow("249, one sensor")   << "249" << 1   << QString();
        QTest::newRow("20.9 is 20")        << "20.9"<< 3   << QString();
        // The last address is start + count - 1 and may be 249 at most: 1 with 249 sensors ends at
        // 249 and fits, 2 with 249 ends at 250. The message names that last address.
        QTest::newRow("2, 249 sensors")    << "2"   << 249 << texts::kBatchAddressRange.arg(2).arg(249).arg(250);
        QTest::newRow("247, 4 sensors")    << "247" << 4   << texts::kBatchAddressRange.arg(247).arg(4).arg(250);
        QTest::newRow("250, one sensor")   << "250" << 1   << texts::kBatchAddressRange.arg(250).arg(1).arg(250);
        QTest::newRow("0")                 << "0"   << 1   << texts::kBatchStartFormat;
        QTest::newRow("not a number")      << "abc" << 1   << texts::kBatchStartFormat;
        // clang-format on
    }
    // Sensors as they leave the factory, all at one address: each gets the next address in order.
    void addressRanges() {
        QFETCH(QString, start);
        QFETCH(int, count);
        QFETCH(QString, refusal);
        ManualClock clock;
        Batch b(clock);
        auto sensors = fleet(count, 1);
        QCOMPARE(b.start({Operation::AssignAddresses, -1, {}, start}, sensorsOf(sensors), {}), refusal);
        if (!refusal.isEmpty()) {
            QVERIFY(!b.next());
            QVERIFY(b.rows().empty());
            return;
        }
        // Read, change and read again for each sensor, so 249 sensors take 747 steps. A sensor
        // whose new address equals its old one, as the first does when the range starts at 1, goes
        // through the same three.
        QCOMPARE(drive(b, clock, sensors), 3 * count);
        // The start is rounded down as a number box is read: "20.9" gives 20, 21 and 22 to three
        // sensors.
        const int first = static_cast<int>(*rv::numbers::floorOf(start));
        for (int i = 0; i < count; ++i) {
            const Row& r = b.rows()[static_cast<std::size_t>(i)];
            QCOMPARE(r.status, Status::Success);
            QCOMPARE(r.addressBefore.value_or(-1), 1);
            QCOMPARE(r.addressAfter.value_or(-1), first + i);
            QCOMPARE(sensors[static_cast<std::size_t>(i)].address, first + i);
        }
    }

    // A sensor closed at the start, one that closes while another works, one that closes in its own
    // step: each is marked, the others go on.
    void disconnectMidBatch() {
        ManualClock clock;
        Batch b(clock);
        auto sensors = fleet(4);
        // Answers its address and slot 0, then closes in the wait for slot 1.
        sensors[1].script = QStringList{"a", "a", "x"};
        auto list = sensorsOf(sensors);
        list[2].open = false;
        QCOMPARE(b.start(planOf(QStringLiteral("read")), list, {}), QString());
        // A connection already closed is marked by start() itself, before a step is asked for.
        QCOMPARE(b.rows()[2].status, Status::Disconnected);
        const int steps = drive(b, clock, sensors, [&](int n) {
            // Step 1 belongs to sensor 0, so sensor 3 closes while another row is being worked.
            if (n == 1)
                b.feed({Feedback::Kind::Disconnected, sensors[3].peer, 0, {}, 0});
        });
        // Sensor 0 takes its full 8 steps and sensor 1 takes 3; the two others get none and are
        // sent no frame.
        QCOMPARE(steps, 8 + 3);
        QCOMPARE(b.rows()[0].status, Status::Success);
        QCOMPARE(b.rows()[1].status, Status::Disconnected);
        QCOMPARE(b.rows()[1].result, texts::kBatchStepWhy.arg(texts::kParameterRead.arg(texts::kSlotNames[1]),
                                                              texts::kBatchDisconnected));
        QCOMPARE(::values(b.rows()[1]), QStringLiteral("7,,0,,,,,,,,,"));
        QCOMPARE(b.rows()[3].status, Status::Disconnected);
        QCOMPARE(sensors[2].frames + sensors[3].frames, 0);
    }

    void cancel_data() {
        QTest::addColumn<int>("at"); // cancelled in the wait of this step; 0: before the first
        QTest::addColumn<int>("steps");
        QTest::newRow("before the first step") << 0 << 0;
        QTest::newRow("in the second step") << 2 << 2;
    }
    // The command in flight completes and counts; nothing is sent after it.
    void cancel() {
        QFETCH(int, at);
        QFETCH(int, steps);
        ManualClock clock;
        Batch b(clock);
        auto sensors = fleet(3);
        QSignalSpy finished(&b, &Batch::finished);
        QCOMPARE(b.start(planOf(QStringLiteral("read")), sensorsOf(sensors), {}), QString());
        // With nothing in flight the run ends here: drive() finds no step, and finished must still
        // come exactly once.
        if (at == 0)
            b.cancel();
        QCOMPARE(drive(b, clock, sensors,
                       [&](int n) {
                           if (n == at)
                               b.cancel();
                       }),
                 steps);
        QVERIFY(!b.running());
        QCOMPARE(finished.count(), 1);
        // The row in progress is marked cancelled like those not yet begun, whatever it has
        // already read.
        for (const Row& r : b.rows()) {
            QCOMPARE(r.status, Status::Cancelled);
            QCOMPARE(r.result, texts::kBatchCancelled);
        }
        // A cancel in step 2 still lets that step's answer count, so slot 0 is in the row beside
        // the address.
        QCOMPARE(::values(b.rows()[0]),
                 at == 0 ? QStringLiteral(",,,,,,,,,,,") : QStringLiteral("7,,0,,,,,,,,,"));
        QCOMPARE(sensors[0].frames + sensors[1].frames + sensors[2].frames, steps);
    }

    // The window's way: the monitor judges what frmMain sends and receives, and every entry it logs
    // goes to the batch. Another sensor's traffic in the wait does not count; a close ends the row.
    void verdictsFromTheMonitor() {
        ManualClock clock;
        Monitor m(clock);
        Batch b(clock);
        // Each log entry is looked up by its serial and handed on as the monitor adds it, so the
        // verdict reaches the batch before finishStep() closes the step.
        connect(&m, &Monitor::entryAdded, &b, [&](quint64 serial) { b.observe(*m.log().find(serial)); });
        m.connected(0, peerOf(0));
        m.connected(1, peerOf(1));
        m.connected(2, kOther);
        auto sensors = fleet(2);
        // Here the rows carry the connections the monitor gave, so connected() must run before
        // this list is built.
        std::vector<Sensor> list{{peerOf(0), m.connectionOf(0), true}, {peerOf(1), m.connectionOf(1), true}};
        QCOMPARE(b.start(planOf(QStringLiteral("query")), list, {}), QString());
        int steps = 0;
        while (const auto s = b.next()) {
            ++steps;
            FakeSensor& z = sensors[static_cast<std::size_t>(s->row)];
            const int slot = s->row;
            m.sent(slot, s->frame,
                   s->handler == Handler::DataQuery ? rv::protocol::kDataQuery
                                                    : rv::protocol::kAddressCommand);
            clock.advance(15);
            // An address reply on the third connection, ahead of the real one, in each wait.
            m.received(2, sealed({0xFA, 0x25, 0x01, 0x63}));
            if (slot == 1 && s->handler == Handler::DataQuery)
                m.closed(1);
            else
                m.received(slot, z.reply(s->frame, QStringLiteral("a")));
            // The rest of the wait, so that a step takes kReplyWaitMs in total.
            clock.advance(kReplyWaitMs - 15);
            b.finishStep();
        }
        QCOMPARE(steps, 4);
        QCOMPARE(b.rows()[0].status, Status::Success);
        QCOMPARE(::values(b.rows()[0]), QStringLiteral("7,,,,,,,,,23.45,56.78,0"));
        QCOMPARE(b.rows()[1].status, Status::Disconnected);
        QCOMPARE(b.rows()[1].addressBefore.value_or(-1), 7);
    }

    void reportParsesBack() {
        ManualClock clock;
        Batch b(clock);
        auto sensors = fleet(3);
        // One success, one exception and one silence put different kinds of result text through
        // the report.
        sensors[1].script = QStringList{"a", "e2"};
        sensors[2].script = QStringList{"a", "s", "s"};
        QCOMPARE(b.start(planOf(QStringLiteral("query")), sensorsOf(sensors), {}), QString());
        drive(b, clock, sensors);
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(writeCsv(out, b.rows()), QString());
        QVERIFY(out.data().startsWith(utf8Bom()));
        const auto records = parseCsv(out.data());
        QVERIFY(records);
        // The header and three rows.
        QCOMPARE(records->size(), std::size_t(4));
        QCOMPARE(records->at(0), csvHeader());
        for (std::size_t i = 0; i < 3; ++i)
            QCOMPARE(records->at(i + 1), csvFields(b.rows()[i]));
        QCOMPARE(
            records->at(2).at(13),
            texts::kBatchStepWhy.arg(texts::kDataQueryShort,
                                     texts::kException.arg(QStringLiteral("02"), texts::kExceptionNames[2])));
        QCOMPARE(records->at(3).at(14), isoLocalTime(b.rows()[2].wallMs));

        // Writing to a buffer opened for reading fails, and writeCsv() must then return a message,
        // since an empty string means success.
        QBuffer readOnly;
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        QVERIFY(!writeCsv(readOnly, b.rows()).isEmpty());
    }
};

// The batch and the monitor run here without a window, so a core application is enough.
QTEST_GUILESS_MAIN(TstBatch)
#include "tst_batch.moc"
