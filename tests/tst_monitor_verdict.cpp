// The verdict of a frame as tables: a sent frame read back into its command, a received frame judged
// against the request it answers.
#include "monitor/texts.h"
#include "monitor/verdict.h"
#include "protocol/frame.h"

#include <QtTest>

using namespace rv::monitor;
namespace mt = rv::monitor::texts;

namespace {

// The verdict's words, from the catalogue: parts joined as the short text joins them.
QString parts(const QStringList& list) {
    // The separator comes from the catalogue too, so the tables below fix which parts appear and
    // in what order, not their wording.
    return list.join(mt::kSeparator);
}
// Code and name are joined first because they fill one placeholder. The code is passed as text,
// which keeps its leading zero: "03", not 3.
QString function(const char* hex, const QString& name) {
    return mt::kFunction.arg(QLatin1String(hex) + QLatin1Char(' ') + name);
}
// The two-argument arg() fills both placeholders in one pass, so a percent sign inside the name
// could not be taken for a placeholder.
QString exception(const char* hex, const QString& name) {
    return mt::kException.arg(QLatin1String(hex), name);
}
// The 7 must equal the first field of the Answer built in received(); changing one alone fails
// each row that expects this part.
QString answers(const QString& command, int ms) {
    return mt::kAnswers.arg(7).arg(command).arg(ms);
}

// The span owns nothing: pass a named QByteArray that lives until the call using the span has
// returned.
std::span<const std::uint8_t> view(const QByteArray& bytes) {
    return rv::asBytes(bytes);
}

} // namespace

// Qt Test calls a slot once per row of the table its _data twin fills, and QFETCH finds columns by
// name and type, so a renamed or retyped column must change in both.
class TstMonitorVerdict : public QObject {
    Q_OBJECT
private slots:
    // cmdKind is what the sender says the command was, kind is what describe() must conclude from
    // that and the bytes. Both are needed because one frame can mean two things.
    void sentCommand_data() {
        QTest::addColumn<QByteArray>("frame"); // hex
        QTest::addColumn<int>("cmdKind");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // Kinds are held as int because a value streamed into a row must have exactly its column's
        // type.
        const int Q = int(rv::protocol::Kind::DataQuery), R = int(rv::protocol::Kind::ParameterRead),
                  W = int(rv::protocol::Kind::ParameterWrite), K = int(rv::protocol::Kind::KeyStep),
                  A = int(rv::protocol::Kind::AddressRead), C = int(rv::protocol::Kind::AddressChange),
                  U = int(rv::protocol::Kind::Unknown);
        // clang-format off
        QTest::newRow("query after start-up") << QByteArray("01030000000305CB") << 1 << Q << mt::kDataQuery.arg(1).arg(0).arg(3);
        // Start 0x000F is 15 and count 0x0003 is 3. With no kind from the sender, a read that fits
        // no parameter slot still counts as a data query.
        QTest::newRow("query start 15, kind unknown") << QByteArray("0103000F000335C8") << 0 << Q << mt::kDataQuery.arg(1).arg(15).arg(3);
        QTest::newRow("query function 4") << QByteArray("010400000003B00B") << 1 << Q << mt::kDataQuery.arg(1).arg(0).arg(3);
        // Start 2, count 1 is also the read of slot 0. The sender's kind 1 settles it as a query;
        // the next two rows send the same bytes with kinds 2 and 0, and both give the slot read.
        QTest::newRow("query shaped as slot 0, sent as query") << QByteArray("01030002000125CA") << 1 << Q << mt::kDataQuery.arg(1).arg(2).arg(1);
        QTest::newRow("read slot 0") << QByteArray("01030002000125CA") << 2 << R << mt::kParameterRead.arg(mt::kSlotNames[0]);
        QTest::newRow("read slot 0, kind unknown") << QByteArray("01030002000125CA") << 0 << R << mt::kParameterRead.arg(mt::kSlotNames[0]);
        // The slot follows from start register and count: 3 and 1 give slot 1, 6 and 2 give slot
        // 4, 0x000C and 16 give slot 7.
        QTest::newRow("read slot 1") << QByteArray("010300030001740A") << 2 << R << mt::kParameterRead.arg(mt::kSlotNames[1]);
        QTest::newRow("read slot 4") << QByteArray("010300060002240A") << 2 << R << mt::kParameterRead.arg(mt::kSlotNames[4]);
        QTest::newRow("read slot 7") << QByteArray("0103000C00108405") << 2 << R << mt::kParameterRead.arg(mt::kSlotNames[7]);
        QTest::newRow("write slot 2 = 1000") << QByteArray("01060A0403E8CB6D") << 3 << W << mt::kParameterWrite.arg(mt::kSlotNames[2]).arg(1000);
        // Register values are shown unsigned: -1 travels as FFFF and reads back as 65535.
        QTest::newRow("write slot 0 = -1") << QByteArray("01060A02FFFF2A62") << 3 << W << mt::kParameterWrite.arg(mt::kSlotNames[0]).arg(65535);
        QTest::newRow("write slot 3 = 2") << QByteArray("01060A0500021BD2") << 3 << W << mt::kParameterWrite.arg(mt::kSlotNames[3]).arg(2);
        // These writes carry four data bytes in a ten-byte frame: 000F423F is 999999. Their
        // registers go up by two per slot: 0x0A06, 0x0A08, 0x0A0A.
        QTest::newRow("24-bit slot 4 = 999999") << QByteArray("01060A06000F423F2FDE") << 3 << W << mt::kParameterWrite.arg(mt::kSlotNames[4]).arg(999999);
        QTest::newRow("24-bit slot 5 = 65535") << QByteArray("01060A080000FFFF071C") << 3 << W << mt::kParameterWrite.arg(mt::kSlotNames[5]).arg(65535);
        // One past the 16-bit limit: a decoder that took only the low word, 0000, would show 0
        // here while still passing the 65535 row.
        QTest::newRow("24-bit slot 6 = 65536") << QByteArray("01060A0A000100002EAC") << 3 << W << mt::kParameterWrite.arg(mt::kSlotNames[6]).arg(65536);
        // Steps count from 0 in the register and from 1 in the text. Step 7 below is at 0x0A1A:
        // (0x1A - 0x0C) / 2 = 7, shown as 8 of 8.
        QTest::newRow("key step 0") << QByteArray("01060A0C356232318DCA") << 3 << K << mt::kKeyStep.arg(1).arg(8);
        QTest::newRow("key step 7") << QByteArray("01060A1A3466366186C8") << 3 << K << mt::kKeyStep.arg(8).arg(8);
        QTest::newRow("address read") << QByteArray("FA250200000199FE") << 5 << A << mt::kAddressRead;
        // The old address is the frame's first byte, the new one its last data byte. The address
        // read above has the same cmdKind 5, so the frame itself must tell the two apart.
        QTest::newRow("address change 1 to 2") << QByteArray("01060B0000020A2F") << 5 << C << mt::kAddressChange.arg(1).arg(2);
        QTest::newRow("address change 250 to 5") << QByteArray("FA060B0000055E66") << 5 << C << mt::kAddressChange.arg(250).arg(5);
        // The last byte is CC instead of CB. A failed CRC outweighs the sender's kind, so the
        // command is unknown although the rest is a well-formed query.
        QTest::newRow("bad CRC") << QByteArray("01030000000305CC") << 1 << U << mt::kUnknownCommand;
        QTest::newRow("write multiple registers") << QByteArray("011000000002040001000223AE") << 0 << U << mt::kUnknownCommand;
        // Same length and data as the slot 4 write, but 0x0A07 lies between the registers of slots
        // 4 and 5 and must not be rounded to either.
        QTest::newRow("10-byte frame, register 0x0A07") << QByteArray("01060A07000F423F121E") << 3 << U << mt::kUnknownCommand;
        QTest::newRow("two bytes") << QByteArray("0103") << 0 << U << mt::kUnknownCommand;
        QTest::newRow("empty") << QByteArray() << 0 << U << mt::kUnknownCommand;
        // clang-format on
    }
    void sentCommand() {
        QFETCH(QByteArray, frame);
        QFETCH(int, cmdKind);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const QByteArray bytes = QByteArray::fromHex(frame);
        const rv::protocol::Request c =
            rv::protocol::describe(view(bytes), static_cast<rv::protocol::CommandKind>(cmdKind));
        QCOMPARE(int(c.kind), kind);
        QCOMPARE(commandText(c), text);
        // Address and function are expected even when the command is unknown, as for the bad CRC
        // and the two-byte frame. The empty row has no bytes to compare with.
        if (bytes.size() >= 2) {
            QCOMPARE(c.address, std::uint8_t(bytes[0]));
            QCOMPARE(c.function, std::uint8_t(bytes[1]));
        }
    }

    // The parts keep one order: CRC, function, exception, mismatch, the request answered or
    // unsolicited, then late or joined, with incomplete last.
    void received_data() {
        QTest::addColumn<QByteArray>("frame");   // hex
        QTest::addColumn<QByteArray>("request"); // hex of the request it answers; empty: none pending
        QTest::addColumn<int>("latency");
        // Only a count above 1 adds a part to the text.
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("incomplete");
        QTest::addColumn<bool>("textMode");
        QTest::addColumn<QString>("text");
        // Being unsolicited or joined from pieces is no error by itself. A bad CRC, an exception,
        // a mismatch, lateness, and a short or incomplete frame are.
        QTest::addColumn<bool>("error");
        // query2 asks address 2 for three registers, so a good reply carries 2 * 3 = 6 data bytes.
        // An empty request leaves the optional answer unset.
        const QByteArray query2("02030000000305F8"), none;
        // clang-format off
        QTest::newRow("good reply") << QByteArray("0203060929162E01234CD2") << query2 << 5 << 1 << false << false << parts({mt::kCrcGood, function("03", mt::kFunctionNames[3]), answers(mt::kDataQueryShort, 5)}) << false;
        // The text gives the computed CRC first, then the received one, in wire order. The
        // function part is dropped because the bytes cannot be relied on, yet the frame still
        // counts as the reply to the request.
        QTest::newRow("bad CRC") << QByteArray("0203060929162E01234CD3") << query2 << 5 << 1 << false << false << parts({mt::kCrcBad.arg(QStringLiteral("4C D2"), QStringLiteral("4C D3")), answers(mt::kDataQueryShort, 5)}) << true;
        // An exception reply sets the top bit of the function: 0x83 is 0x03 + 0x80. The text names
        // the function asked for, 03, and the frame is an error though its CRC is good.
        QTest::newRow("exception 01") << QByteArray("02830170F0") << query2 << 5 << 1 << false << false << parts({mt::kCrcGood, function("03", mt::kFunctionNames[3]), exception("01", mt::kExceptionNames[1]), answers(mt::kDataQueryShort, 5)}) << true;
        QTest::newRow("exception 0B") << QByteArray("02830BF0F7") << query2 << 5 << 1 << false << false << parts({mt::kCrcGood, function("03", mt::kFunctionNames[3]), exception("0B", mt::kExceptionNames[11]), answers(mt::kDataQueryShort, 5)}) << true;
        QTest::newRow("exception 07: no standard name") << QByteArray("028307F0F2") << query2 << 5 << 1 << false << false << parts({mt::kCrcGood, function("03", mt::kFunctionNames[3]), exception("07", mt::kUnknownException), answers(mt::kDataQueryShort, 5)}) << true;
        QTest::newRow("exception with bad CRC: not believed") << QByteArray("02830230F0") << none << 0 << 1 << false << false << parts({mt::kCrcBad.arg(QStringLiteral("30 F1"), QStringLiteral("30 F0")), mt::kUnsolicited}) << true;
        // Asked address first, replying address second. The frame still takes the pending request
        // as answered.
        QTest::newRow("address mismatch") << QByteArray("0303060929162E01234142") << query2 << 5 << 1 << false << false << parts({mt::kCrcGood, function("03", mt::kFunctionNames[3]), mt::kAddressMismatch.arg(2).arg(3), answers(mt::kDataQueryShort, 5)}) << true;
        // Only the requested function, 03, is given here, as the function part already shows the
        // 04 received.
        QTest::newRow("function mismatch") << QByteArray("0204060929162E01230D34") << query2 << 5 << 1 << false << false << parts({mt::kCrcGood, function("04", mt::kFunctionNames[4]), mt::kFunctionMismatch.arg(QStringLiteral("03")), answers(mt::kDataQueryShort, 5)}) << true;
        QTest::newRow("change echoed at the old address") << QByteArray("02060B000003CBDC") << QByteArray("02060B000003CBDC") << 8 << 1 << false << false << parts({mt::kCrcGood, function("06", mt::kFunctionNames[6]), answers(mt::kAddressChangeShort, 8)}) << false;
        // The exception to the address check: after a change from 2 to 3 the device may echo under
        // either address, and neither is a mismatch.
        QTest::newRow("change echoed at the new address") << QByteArray("03060B000003CA0D") << QByteArray("02060B000003CBDC") << 8 << 1 << false << false << parts({mt::kCrcGood, function("06", mt::kFunctionNames[6]), answers(mt::kAddressChangeShort, 8)}) << false;
        QTest::newRow("address reply") << QByteArray("FA2501076165") << QByteArray("FA250200000199FE") << 12 << 1 << false << false << parts({mt::kCrcGood, function("25", mt::kReadAddressFunction), answers(mt::kAddressReadShort, 12)}) << false;
        QTest::newRow("299 ms: within the wait") << QByteArray("0203060929162E01234CD2") << query2 << 299 << 1 << false << false << parts({mt::kCrcGood, function("03", mt::kFunctionNames[3]), answers(mt::kDataQueryShort, 299)}) << false;
        // With the row above this fixes the edge: 299 ms is in time, 300 ms is already late. A
        // late reply is still matched to its request.
        QTest::newRow("300 ms: late") << QByteArray("0203060929162E01234CD2") << query2 << 300 << 1 << false << false << parts({mt::kCrcGood, function("03", mt::kFunctionNames[3]), answers(mt::kDataQueryShort, 300), mt::kLate}) << true;
        QTest::newRow("unsolicited upload") << QByteArray("0203060929162E01234CD2") << none << 0 << 1 << false << false << parts({mt::kCrcGood, function("03", mt::kFunctionNames[3]), mt::kUnsolicited}) << false;
        QTest::newRow("exception unsolicited") << QByteArray("02830230F1") << none << 0 << 1 << false << false << parts({mt::kCrcGood, function("03", mt::kFunctionNames[3]), exception("02", mt::kExceptionNames[2]), mt::kUnsolicited}) << true;
        QTest::newRow("joined from 3 pieces") << QByteArray("0203060929162E01234CD2") << query2 << 5 << 3 << false << false << parts({mt::kCrcGood, function("03", mt::kFunctionNames[3]), answers(mt::kDataQueryShort, 5), mt::kJoined.arg(3)}) << false;
        // With the rest of the frame missing there is nothing to check, so neither a CRC nor a
        // function part appears.
        QTest::newRow("incomplete") << QByteArray("0203060929") << query2 << 100 << 1 << true << false << parts({answers(mt::kDataQueryShort, 100), mt::kIncomplete}) << true;
        QTest::newRow("incomplete, two pieces, nothing pending") << QByteArray("020306") << none << 0 << 2 << true << false << parts({mt::kUnsolicited, mt::kJoined.arg(2), mt::kIncomplete}) << true;
        // Not flagged incomplete, so it is judged as a whole frame; two bytes leave nothing for a
        // CRC to cover, and the too-short part stands in the CRC part's place.
        QTest::newRow("too short for a CRC") << QByteArray("0283") << none << 0 << 1 << false << false << parts({mt::kTooShort, mt::kUnsolicited}) << true;
        // Text bytes are not judged as a frame: no CRC, no function, and the pending request is
        // not mentioned.
        QTest::newRow("text mode, a request pending") << QByteArray("543D32332E34") << query2 << 5 << 1 << false << true << mt::kTextMode << false;
        // clang-format on
    }
    void received() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, request);
        QFETCH(int, latency);
        QFETCH(int, pieces);
        QFETCH(bool, incomplete);
        QFETCH(bool, textMode);
        QFETCH(QString, text);
        QFETCH(bool, error);
        std::optional<Answer> answer;
        if (!request.isEmpty()) {
            const QByteArray r = QByteArray::fromHex(request);
            // r ends with this block while answer is used further down, so the Request must not
            // refer back to the bytes it was read from.
            answer = Answer{7, rv::protocol::describe(view(r)), latency, kReplyWaitMs};
        }
        const QByteArray bytes = QByteArray::fromHex(frame);
        Reception how;
        how.pieces = pieces;
        how.incomplete = incomplete;
        how.textMode = textMode;
        const ReceivedVerdict v = judgeReceived(view(bytes), how, answer);
        QCOMPARE(receivedText(v), text);
        QCOMPARE(v.isError(), error);
        // Checked for each row: text mode is not unsolicited even with no request pending.
        QCOMPARE(v.unsolicited, !textMode && !answer);
    }

    void exceptionNames_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("standard");
        // clang-format off
        QTest::newRow("01") << 0x01 << mt::kExceptionNames[1] << QStringLiteral("ILLEGAL FUNCTION");
        QTest::newRow("02") << 0x02 << mt::kExceptionNames[2] << QStringLiteral("ILLEGAL DATA ADDRESS");
        QTest::newRow("03") << 0x03 << mt::kExceptionNames[3] << QStringLiteral("ILLEGAL DATA VALUE");
        QTest::newRow("04") << 0x04 << mt::kExceptionNames[4] << QStringLiteral("SERVER DEVICE FAILURE");
        QTest::newRow("05") << 0x05 << mt::kExceptionNames[5] << QStringLiteral("ACKNOWLEDGE");
        QTest::newRow("06") << 0x06 << mt::kExceptionNames[6] << QStringLiteral("SERVER DEVICE BUSY");
        QTest::newRow("08") << 0x08 << mt::kExceptionNames[8] << QStringLiteral("MEMORY PARITY ERROR");
        QTest::newRow("0A") << 0x0A << mt::kExceptionNames[10] << QStringLiteral("GATEWAY PATH UNAVAILABLE");
        QTest::newRow("0B") << 0x0B << mt::kExceptionNames[11] << QStringLiteral("GATEWAY TARGET DEVICE FAILED TO RESPOND");
        // The unnamed codes probe the edges of the name table: 00 before the first name, 07 a gap
        // inside it, 0C just past the last, FF the largest a byte can hold. Each must give the
        // fallback, not an empty name or a read past the end.
        QTest::newRow("00") << 0x00 << mt::kUnknownException << mt::kStandardUnknownException;
        QTest::newRow("07") << 0x07 << mt::kUnknownException << mt::kStandardUnknownException;
        QTest::newRow("0C") << 0x0C << mt::kUnknownException << mt::kStandardUnknownException;
        QTest::newRow("FF") << 0xFF << mt::kUnknownException << mt::kStandardUnknownException;
        // clang-format on
    }
    void exceptionNames() {
        QFETCH(int, code);
        QFETCH(QString, name);
        QFETCH(QString, standard);
        QCOMPARE(exceptionName(std::uint8_t(code)), name);
        QCOMPARE(standardExceptionName(std::uint8_t(code)), standard);
    }

    // The tooltip carries the standard names and the address match the short text leaves out.
    void tooltipNamesTheStandard() {
        const QByteArray request = QByteArray::fromHex("02030000000305F8");
        const QByteArray reply = QByteArray::fromHex("02830230F1");
        // The default Reception stands for one whole frame in hex mode, so no joined, incomplete
        // or text-mode line is expected.
        const ReceivedVerdict v =
            judgeReceived(view(reply), {}, Answer{3, rv::protocol::describe(view(request)), 40});
        // Each part has its own line, and comparing lists lets a failure name the line that
        // differs.
        QCOMPARE(receivedTooltip(v).split(QLatin1Char('\n')),
                 QStringList({mt::kCrcGood,
                              function("03", mt::kFunctionNames[3]) +
                                  mt::kStandardName.arg(QStringLiteral("Read Holding Registers")),
                              exception("02", mt::kExceptionNames[2]) +
                                  mt::kStandardName.arg(QStringLiteral("ILLEGAL DATA ADDRESS")),
                              mt::kAddressMatch, mt::kAnswers.arg(3).arg(mt::kDataQueryShort).arg(40)}));
        // The CRC travels low byte first: the reply ends in 30 F1, which makes 0xF130.
        QCOMPARE(v.crcExpected, std::uint16_t(0xF130));
        QCOMPARE(v.exceptionCode, std::uint8_t(2));
    }
};

// No application object is created. That suffices while these tests call plain functions; one that
// needs an event loop or widgets would need another main macro.
QTEST_APPLESS_MAIN(TstMonitorVerdict)
#include "tst_monitor_verdict.moc"
