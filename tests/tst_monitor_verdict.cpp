// The verdict of a frame as tables: a sent frame read back into its command, a received frame judged
// against the request it answers.
#include "commands/frame.h"
#include "monitor/verdict.h"

#include <QtTest>

using namespace rv::monitor;

namespace {

std::span<const std::uint8_t> view(const QByteArray& bytes) {
    return rv::asBytes(bytes);
}

} // namespace

class TstMonitorVerdict : public QObject {
    Q_OBJECT
private slots:
    void sentCommand_data() {
        QTest::addColumn<QByteArray>("frame"); // hex
        QTest::addColumn<int>("cmdKind");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const int Q = int(rv::protocol::Kind::DataQuery), R = int(rv::protocol::Kind::ParameterRead),
                  W = int(rv::protocol::Kind::ParameterWrite), K = int(rv::protocol::Kind::KeyStep),
                  A = int(rv::protocol::Kind::AddressRead), C = int(rv::protocol::Kind::AddressChange),
                  U = int(rv::protocol::Kind::Unknown);
        // clang-format off
        QTest::newRow("query after start-up") << QByteArray("01030000000305CB") << 1 << Q << QStringLiteral("数据查询 地址1 起始0 数量3");
        QTest::newRow("query start 15, kind unknown") << QByteArray("0103000F000335C8") << 0 << Q << QStringLiteral("数据查询 地址1 起始15 数量3");
        QTest::newRow("query function 4") << QByteArray("010400000003B00B") << 1 << Q << QStringLiteral("数据查询 地址1 起始0 数量3");
        QTest::newRow("query shaped as slot 0, sent as query") << QByteArray("01030002000125CA") << 1 << Q << QStringLiteral("数据查询 地址1 起始2 数量1");
        QTest::newRow("read slot 0") << QByteArray("01030002000125CA") << 2 << R << QStringLiteral("读参数 上传方式");
        QTest::newRow("read slot 0, kind unknown") << QByteArray("01030002000125CA") << 0 << R << QStringLiteral("读参数 上传方式");
        QTest::newRow("read slot 1") << QByteArray("010300030001740A") << 2 << R << QStringLiteral("读参数 定时间隔");
        QTest::newRow("read slot 4") << QByteArray("010300060002240A") << 2 << R << QStringLiteral("读参数 设备代码");
        QTest::newRow("read slot 7") << QByteArray("0103000C00108405") << 2 << R << QStringLiteral("读参数 APPKEY");
        QTest::newRow("write slot 2 = 1000") << QByteArray("01060A0403E8CB6D") << 3 << W << QStringLiteral("写参数 温度值校正=1000");
        QTest::newRow("write slot 0 = -1") << QByteArray("01060A02FFFF2A62") << 3 << W << QStringLiteral("写参数 上传方式=65535");
        QTest::newRow("write slot 3 = 2") << QByteArray("01060A0500021BD2") << 3 << W << QStringLiteral("写参数 湿度值校正=2");
        QTest::newRow("24-bit slot 4 = 999999") << QByteArray("01060A06000F423F2FDE") << 3 << W << QStringLiteral("写参数 设备代码=999999");
        QTest::newRow("24-bit slot 5 = 65535") << QByteArray("01060A080000FFFF071C") << 3 << W << QStringLiteral("写参数 温度代码=65535");
        QTest::newRow("24-bit slot 6 = 65536") << QByteArray("01060A0A000100002EAC") << 3 << W << QStringLiteral("写参数 湿度代码=65536");
        QTest::newRow("key step 0") << QByteArray("01060A0C356232318DCA") << 3 << K << QStringLiteral("写APPKEY 第1/8步");
        QTest::newRow("key step 7") << QByteArray("01060A1A3466366186C8") << 3 << K << QStringLiteral("写APPKEY 第8/8步");
        QTest::newRow("address read") << QByteArray("FA250200000199FE") << 5 << A << QStringLiteral("读地址");
        QTest::newRow("address change 1 to 2") << QByteArray("01060B0000020A2F") << 5 << C << QStringLiteral("改地址 1→2");
        QTest::newRow("address change 250 to 5") << QByteArray("FA060B0000055E66") << 5 << C << QStringLiteral("改地址 250→5");
        QTest::newRow("bad CRC") << QByteArray("01030000000305CC") << 1 << U << QStringLiteral("未知命令");
        QTest::newRow("write multiple registers") << QByteArray("011000000002040001000223AE") << 0 << U << QStringLiteral("未知命令");
        QTest::newRow("10-byte frame, register 0x0A07") << QByteArray("01060A07000F423F121E") << 3 << U << QStringLiteral("未知命令");
        QTest::newRow("two bytes") << QByteArray("0103") << 0 << U << QStringLiteral("未知命令");
        QTest::newRow("empty") << QByteArray() << 0 << U << QStringLiteral("未知命令");
        // clang-format on
    }
    void sentCommand() {
        QFETCH(QByteArray, frame);
        QFETCH(int, cmdKind);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const QByteArray bytes = QByteArray::fromHex(frame);
        const rv::protocol::Request c = rv::protocol::describe(view(bytes), cmdKind);
        QCOMPARE(int(c.kind), kind);
        QCOMPARE(commandText(c), text);
        if (bytes.size() >= 2) {
            QCOMPARE(c.address, std::uint8_t(bytes[0]));
            QCOMPARE(c.function, std::uint8_t(bytes[1]));
        }
    }

    void received_data() {
        QTest::addColumn<QByteArray>("frame");   // hex
        QTest::addColumn<QByteArray>("request"); // hex of the request it answers; empty: none pending
        QTest::addColumn<int>("latency");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("incomplete");
        QTest::addColumn<bool>("textMode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("error");
        const QByteArray query2("02030000000305F8"), none;
        // clang-format off
        QTest::newRow("good reply") << QByteArray("0203060929162E01234CD2") << query2 << 5 << 1 << false << false << QStringLiteral("CRC正确，功能码03 读保持寄存器，应答#7 数据查询 5ms") << false;
        QTest::newRow("bad CRC") << QByteArray("0203060929162E01234CD3") << query2 << 5 << 1 << false << false << QStringLiteral("CRC错误(应为4C D2，收到4C D3)，应答#7 数据查询 5ms") << true;
        QTest::newRow("exception 01") << QByteArray("02830170F0") << query2 << 5 << 1 << false << false << QStringLiteral("CRC正确，功能码03 读保持寄存器，异常01 非法功能，应答#7 数据查询 5ms") << true;
        QTest::newRow("exception 0B") << QByteArray("02830BF0F7") << query2 << 5 << 1 << false << false << QStringLiteral("CRC正确，功能码03 读保持寄存器，异常0B 网关目标设备响应失败，应答#7 数据查询 5ms") << true;
        QTest::newRow("exception 07: no standard name") << QByteArray("028307F0F2") << query2 << 5 << 1 << false << false << QStringLiteral("CRC正确，功能码03 读保持寄存器，异常07 未知异常码，应答#7 数据查询 5ms") << true;
        QTest::newRow("exception with bad CRC: not believed") << QByteArray("02830230F0") << none << 0 << 1 << false << false << QStringLiteral("CRC错误(应为30 F1，收到30 F0)，未请求") << true;
        QTest::newRow("address mismatch") << QByteArray("0303060929162E01234142") << query2 << 5 << 1 << false << false << QStringLiteral("CRC正确，功能码03 读保持寄存器，地址不符(请求2，应答3)，应答#7 数据查询 5ms") << true;
        QTest::newRow("function mismatch") << QByteArray("0204060929162E01230D34") << query2 << 5 << 1 << false << false << QStringLiteral("CRC正确，功能码04 读输入寄存器，功能码不符(请求03)，应答#7 数据查询 5ms") << true;
        QTest::newRow("change echoed at the old address") << QByteArray("02060B000003CBDC") << QByteArray("02060B000003CBDC") << 8 << 1 << false << false << QStringLiteral("CRC正确，功能码06 写单个寄存器，应答#7 改地址 8ms") << false;
        QTest::newRow("change echoed at the new address") << QByteArray("03060B000003CA0D") << QByteArray("02060B000003CBDC") << 8 << 1 << false << false << QStringLiteral("CRC正确，功能码06 写单个寄存器，应答#7 改地址 8ms") << false;
        QTest::newRow("address reply") << QByteArray("FA2501076165") << QByteArray("FA250200000199FE") << 12 << 1 << false << false << QStringLiteral("CRC正确，功能码25 读设备地址，应答#7 读地址 12ms") << false;
        QTest::newRow("299 ms: within the wait") << QByteArray("0203060929162E01234CD2") << query2 << 299 << 1 << false << false << QStringLiteral("CRC正确，功能码03 读保持寄存器，应答#7 数据查询 299ms") << false;
        QTest::newRow("300 ms: late") << QByteArray("0203060929162E01234CD2") << query2 << 300 << 1 << false << false << QStringLiteral("CRC正确，功能码03 读保持寄存器，应答#7 数据查询 300ms，迟到") << true;
        QTest::newRow("unsolicited upload") << QByteArray("0203060929162E01234CD2") << none << 0 << 1 << false << false << QStringLiteral("CRC正确，功能码03 读保持寄存器，未请求") << false;
        QTest::newRow("exception unsolicited") << QByteArray("02830230F1") << none << 0 << 1 << false << false << QStringLiteral("CRC正确，功能码03 读保持寄存器，异常02 非法数据地址，未请求") << true;
        QTest::newRow("joined from 3 pieces") << QByteArray("0203060929162E01234CD2") << query2 << 5 << 3 << false << false << QStringLiteral("CRC正确，功能码03 读保持寄存器，应答#7 数据查询 5ms，由3段拼成") << false;
        QTest::newRow("incomplete") << QByteArray("0203060929") << query2 << 100 << 1 << true << false << QStringLiteral("应答#7 数据查询 100ms，不完整") << true;
        QTest::newRow("incomplete, two pieces, nothing pending") << QByteArray("020306") << none << 0 << 2 << true << false << QStringLiteral("未请求，由2段拼成，不完整") << true;
        QTest::newRow("too short for a CRC") << QByteArray("0283") << none << 0 << 1 << false << false << QStringLiteral("过短，无CRC，未请求") << true;
        QTest::newRow("text mode, a request pending") << QByteArray("543D32332E34") << query2 << 5 << 1 << false << true << QStringLiteral("文本") << false;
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
        QCOMPARE(v.unsolicited, !textMode && !answer);
    }

    void exceptionNames_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("standard");
        // clang-format off
        QTest::newRow("01") << 0x01 << QStringLiteral("非法功能") << QStringLiteral("ILLEGAL FUNCTION");
        QTest::newRow("02") << 0x02 << QStringLiteral("非法数据地址") << QStringLiteral("ILLEGAL DATA ADDRESS");
        QTest::newRow("03") << 0x03 << QStringLiteral("非法数据值") << QStringLiteral("ILLEGAL DATA VALUE");
        QTest::newRow("04") << 0x04 << QStringLiteral("从站设备故障") << QStringLiteral("SERVER DEVICE FAILURE");
        QTest::newRow("05") << 0x05 << QStringLiteral("确认") << QStringLiteral("ACKNOWLEDGE");
        QTest::newRow("06") << 0x06 << QStringLiteral("从站设备忙") << QStringLiteral("SERVER DEVICE BUSY");
        QTest::newRow("08") << 0x08 << QStringLiteral("存储奇偶性差错") << QStringLiteral("MEMORY PARITY ERROR");
        QTest::newRow("0A") << 0x0A << QStringLiteral("不可用网关路径") << QStringLiteral("GATEWAY PATH UNAVAILABLE");
        QTest::newRow("0B") << 0x0B << QStringLiteral("网关目标设备响应失败") << QStringLiteral("GATEWAY TARGET DEVICE FAILED TO RESPOND");
        QTest::newRow("00") << 0x00 << QStringLiteral("未知异常码") << QStringLiteral("not a standard exception code");
        QTest::newRow("07") << 0x07 << QStringLiteral("未知异常码") << QStringLiteral("not a standard exception code");
        QTest::newRow("0C") << 0x0C << QStringLiteral("未知异常码") << QStringLiteral("not a standard exception code");
        QTest::newRow("FF") << 0xFF << QStringLiteral("未知异常码") << QStringLiteral("not a standard exception code");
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
        const ReceivedVerdict v =
            judgeReceived(view(reply), {}, Answer{3, rv::protocol::describe(view(request)), 40});
        QCOMPARE(receivedTooltip(v).split(QLatin1Char('\n')),
                 QStringList({QStringLiteral("CRC正确"),
                              QStringLiteral("功能码03 读保持寄存器 (Read Holding Registers)"),
                              QStringLiteral("异常02 非法数据地址 (ILLEGAL DATA ADDRESS)"),
                              QStringLiteral("地址相符"), QStringLiteral("应答#3 数据查询 40ms")}));
        QCOMPARE(v.crcExpected, std::uint16_t(0xF130));
        QCOMPARE(v.exceptionCode, std::uint8_t(2));
    }
};

QTEST_APPLESS_MAIN(TstMonitorVerdict)
#include "tst_monitor_verdict.moc"
