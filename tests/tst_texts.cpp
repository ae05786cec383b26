// The designed catalogue against the exact designed texts. Every other test names the catalogue's
// entries, so this table is the one place where a slip in a designed text would show.
#include "commands/texts.h"

#include <QtTest>

namespace texts = rv::texts;

// Compares a catalogue of interface texts with literals typed here a second time, as exact
// strings. exactTexts_data builds one row per entry, with the catalogue's value first and the
// literal second; Qt Test runs exactTexts once for each row and reports a mismatch under the row's
// name. A change to a text therefore has to be made in both places. Nothing is shared between
// rows, and their order does not matter.
class TstTexts : public QObject {
    Q_OBJECT
private slots:
    // Each entry of the catalogue is its text, character for character.
    void exactTexts() {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        // String equality ignores nothing: spaces, full-width punctuation and a closing
        // exclamation mark all count.
        QCOMPARE(entry, text);
    }
    // Qt Test finds this slot by its _data suffix. The column names and types have to match the
    // QFETCH lines, or the fetch fails at run time.
    void exactTexts_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("window title")       << texts::kWindowTitle      << QStringLiteral("RV4836 WIFI无线光照度温湿度传感器工具软件");
        QTest::newRow("application title")  << texts::kAppTitle         << QStringLiteral("RV4836");
        QTest::newRow("TCP/IP frame")       << texts::kTcpIpFrame       << QStringLiteral("TCP/IP");
        QTest::newRow("local IP")           << texts::kLocalIPCaption   << QStringLiteral("本机IP");
        QTest::newRow("port")               << texts::kPortCaption      << QStringLiteral("端口");
        QTest::newRow("listen")             << texts::kListenCaption    << QStringLiteral("启动");
        // Two buttons carry this entry, cmdStopSock and cmdStopOnce in the window test, so a new
        // text here changes both.
        QTest::newRow("stop")               << texts::kStopCaption      << QStringLiteral("停止");
        QTest::newRow("status frame")       << texts::kStatusFrame      << QStringLiteral("运行状态指示");
        QTest::newRow("status tip")         << texts::kStatusTip        << QStringLiteral("数据采集通讯状态指示");
        QTest::newRow("response counter")   << texts::kResponseCounterTip << QStringLiteral("正常响应计数");
        QTest::newRow("send counter")       << texts::kSendCounterTip   << QStringLiteral("发送计数");
        QTest::newRow("command frame")      << texts::kCommandFrame     << QStringLiteral("命令观察窗口");
        QTest::newRow("send")               << texts::kSendCaption      << QStringLiteral("发送命令:");
        QTest::newRow("receive device")     << texts::kReceiveDeviceCaption << QStringLiteral("接收设备");
        QTest::newRow("receive")            << texts::kReceiveCaption   << QStringLiteral("接收命令:");
        QTest::newRow("hex")                << texts::kHexCaption       << QStringLiteral("十六进制");
        QTest::newRow("value frame")        << texts::kValueFrame       << QStringLiteral("观察窗");
        // The spaces inside the word are part of the text, here and in the humidity row; a
        // collapsed run fails.
        QTest::newRow("temperature")        << texts::kTemperatureCaption << QStringLiteral("温     度");
        QTest::newRow("humidity")           << texts::kHumidityCaption  << QStringLiteral("湿     度");
        QTest::newRow("MODBUS frame")       << texts::kModbusFrame      << QStringLiteral("MODBUS设置");
        QTest::newRow("station")            << texts::kStationCaption   << QStringLiteral("设备地址");
        QTest::newRow("function")           << texts::kFunctionCaption  << QStringLiteral("功 能 码");
        QTest::newRow("start")              << texts::kStartCaption     << QStringLiteral("超始地址");
        QTest::newRow("length")             << texts::kLengthCaption    << QStringLiteral("数据长度");
        QTest::newRow("parameter frame")    << texts::kParameterFrame   << QStringLiteral("参数");
        // The index is the slot's number, 0 to 7, and not the index of the label that shows it:
        // the window test finds slot 1's caption in lblsetValue_7.
        QTest::newRow("slot 0")             << texts::kSlotCaptions[0]  << QStringLiteral("上传方式");
        QTest::newRow("slot 1")             << texts::kSlotCaptions[1]  << QStringLiteral("定时间隔");
        QTest::newRow("slot 2")             << texts::kSlotCaptions[2]  << QStringLiteral("温度值校正");
        QTest::newRow("slot 3")             << texts::kSlotCaptions[3]  << QStringLiteral("湿度值校正");
        QTest::newRow("slot 4")             << texts::kSlotCaptions[4]  << QStringLiteral("设备代码");
        QTest::newRow("slot 5")             << texts::kSlotCaptions[5]  << QStringLiteral("温度代码");
        QTest::newRow("slot 6")             << texts::kSlotCaptions[6]  << QStringLiteral("湿度代码");
        QTest::newRow("slot 7")             << texts::kSlotCaptions[7]  << QStringLiteral("APPKEY(      )");
        QTest::newRow("upload mode range")  << texts::kUploadModeRange  << QStringLiteral("值范围为：0 查询   1 主动上传");
        QTest::newRow("interval range")     << texts::kIntervalRange    << QStringLiteral("值范围为：默认为0");
        // One text serves two range labels, Label2_4 and Label2_2, and the code range below serves
        // three, so neither can be worded for a single slot.
        QTest::newRow("correction range")   << texts::kCorrectionRange  << QStringLiteral("值范围为：1-2000，默认为1000");
        QTest::newRow("code range")         << texts::kCodeRange        << QStringLiteral("值范围为：6位数据");
        QTest::newRow("read")               << texts::kReadCaption      << QStringLiteral("读出");
        QTest::newRow("set")                << texts::kSetCaption       << QStringLiteral("设置");
        QTest::newRow("address frame")      << texts::kAddressFrame     << QStringLiteral("设备地址修改操作");
        QTest::newRow("change address")     << texts::kChangeAddressCaption << QStringLiteral("将地址       改为");
        QTest::newRow("address range")      << texts::kAddressRange     << QStringLiteral("地址值范围为：1-249");
        QTest::newRow("change")             << texts::kChangeCaption    << QStringLiteral("执行");
        QTest::newRow("read address")       << texts::kReadAddressCaption << QStringLiteral("读地址");
        QTest::newRow("query frame")        << texts::kQueryFrame       << QStringLiteral("数据查询操作");
        QTest::newRow("period")             << texts::kPeriodCaption    << QStringLiteral("定时时长(ms)");
        QTest::newRow("once")               << texts::kOnceCaption      << QStringLiteral("单次");
        QTest::newRow("cyclic")             << texts::kCyclicCaption    << QStringLiteral("循环");
        QTest::newRow("upload frame")       << texts::kUploadFrame      << QStringLiteral("主动上传字符串");
        QTest::newRow("station format")     << texts::kStationFormat    << QStringLiteral("你输入的设备地址格式有误!");
        QTest::newRow("function format")    << texts::kFunctionFormat   << QStringLiteral("你输入的功能码格式有误!");
        QTest::newRow("length format")      << texts::kLengthFormat     << QStringLiteral("你输入的数据长度格式有误!");
        QTest::newRow("start format")       << texts::kStartFormat      << QStringLiteral("你输入的起始地址格式有误!");
        // Unlike the length format row, this one names the range, 1-24, and does so after an ASCII
        // comma; several other rows use the full-width one.
        QTest::newRow("length range")       << texts::kLengthRange      << QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-24!");
        QTest::newRow("value format")       << texts::kValueFormat      << QStringLiteral("你输入的参数值格式有误!");
        // The limits here and in the next row are those of unsigned 16-bit and 24-bit values:
        // 65535 is 2 to the 16th less 1, and 16777215 is 2 to the 24th less 1. The digits in the
        // entries' names tell the two apart.
        QTest::newRow("value range 16")     << texts::kValueRange16     << QStringLiteral("你输入的参数值超出范围,正确的值应该为0-65535!");
        QTest::newRow("value range 24")     << texts::kValueRange24     << QStringLiteral("你输入的参数值超出范围,正确的值应该为0-16777215!");
        // A station runs from 0 to 255 here, while the address texts further down give 1-249 and,
        // for the old address, 1-255. One cannot stand in for another.
        QTest::newRow("station range")      << texts::kStationRange     << QStringLiteral("你输入的设备地址格式有误,正确的值应该为0-255!");
        QTest::newRow("key characters")     << texts::kKeyCharacters    << QStringLiteral("对不起，APPKEY只能包含ASCII字符");
        // The text states a minimum of 28 characters and no maximum; the window test starts the
        // key box with 32.
        QTest::newRow("key length")         << texts::kKeyLength        << QStringLiteral("对不起，APPKEY必须为28个字符或以上");
        QTest::newRow("old address format") << texts::kOldAddressFormat << QStringLiteral("你输入的原设备地址格式有误!");
        QTest::newRow("new address format") << texts::kNewAddressFormat << QStringLiteral("你输入的目标设备地址格式有误!");
        QTest::newRow("address below 1")    << texts::kAddressBelowOne  << QStringLiteral("请指定正确的设备地址，正确值范围为1-249");
        // Differs from the row above only by the closing exclamation mark, so entries swapped
        // between the two fail here though they read alike.
        QTest::newRow("new address above")  << texts::kNewAddressAbove  << QStringLiteral("请指定正确的设备地址，正确值范围为1-249!");
        QTest::newRow("old address above")  << texts::kOldAddressAbove  << QStringLiteral("请指定正确的原设备地址，正确值范围为1-255");
        QTest::newRow("period format")      << texts::kPeriodFormat     << QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!");
        // The same sentence as in the period format row but for the lower bound, 50 in place of
        // 100.
        QTest::newRow("period range")       << texts::kPeriodRange      << QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");
        QTest::newRow("bind failed")        << texts::kBindFailed       << QStringLiteral("对不起，端口已被占用，绑定失败！请检查后手工绑定！");
        QTest::newRow("local IPs failed")   << texts::kLocalIPsFailed   << QStringLiteral("获取本机IP地址失败，请检查网络设置!");
        QTest::newRow("send failed")        << texts::kSendFailed       << QStringLiteral("设备已断开，请检查!");
        QTest::newRow("send failed title")  << texts::kSendFailedTitle  << QStringLiteral("软件提示");
        // The text carries its own CR LF, unlike the connected, closed and refused texts, which
        // end with their word.
        QTest::newRow("no target")          << texts::kNoTarget         << QStringLiteral("no select client\r\n");
        QTest::newRow("connected")          << texts::kConnected        << QStringLiteral("->Connected");
        QTest::newRow("closed")             << texts::kClosed           << QStringLiteral("->Close");
        QTest::newRow("refused")            << texts::kRefused          << QStringLiteral("->Refused");
        // The bare arrow equals the first two characters of the three rows above, so a new arrow
        // means four changed rows.
        QTest::newRow("peer arrow")         << texts::kPeerArrow        << QStringLiteral("->");
        // Two characters, CR then LF; a lone LF would fail.
        QTest::newRow("line break")         << texts::kLineBreak        << QStringLiteral("\r\n");
        // clang-format on
    }
};

// No application object is made, as comparing strings needs neither an event loop nor a display.
QTEST_APPLESS_MAIN(TstTexts)
#include "tst_texts.moc"
