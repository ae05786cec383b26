// The text catalogue against the exact texts the tool shows. Every other test names the catalogue's
// entries, so this table is the one place where a slip in a text would show.
#include "commands/texts.h"

#include <QtTest>

namespace texts = rv::texts;

class TstTexts : public QObject {
    Q_OBJECT
private slots:
    // Each entry of the catalogue is its text, character for character.
    void exactTexts() {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QCOMPARE(entry, text);
    }
    void exactTexts_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("window title")       << texts::kWindowTitle      << QStringLiteral("RV4836 WIFI无线光照度温湿度传感器工具软件");
        QTest::newRow("application title")  << texts::kAppTitle         << QStringLiteral("RV4836");
        QTest::newRow("station format")     << texts::kStationFormat    << QStringLiteral("你输入的设备地址格式有误!");
        QTest::newRow("function format")    << texts::kFunctionFormat   << QStringLiteral("你输入的功能码格式有误!");
        QTest::newRow("length format")      << texts::kLengthFormat     << QStringLiteral("你输入的数据长度格式有误!");
        QTest::newRow("start format")       << texts::kStartFormat      << QStringLiteral("你输入的起始地址格式有误!");
        QTest::newRow("length range")       << texts::kLengthRange      << QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-24!");
        QTest::newRow("value format")       << texts::kValueFormat      << QStringLiteral("你输入的参数值格式有误!");
        QTest::newRow("value range 16")     << texts::kValueRange16     << QStringLiteral("你输入的参数值超出范围,正确的值应该为0-65535!");
        QTest::newRow("value range 24")     << texts::kValueRange24     << QStringLiteral("你输入的参数值超出范围,正确的值应该为0-16777215!");
        QTest::newRow("station range")      << texts::kStationRange     << QStringLiteral("你输入的设备地址格式有误,正确的值应该为0-255!");
        QTest::newRow("key characters")     << texts::kKeyCharacters    << QStringLiteral("对不起，APPKEY只能包含ASCII字符");
        QTest::newRow("key length")         << texts::kKeyLength        << QStringLiteral("对不起，APPKEY必须为28个字符或以上");
        QTest::newRow("old address format") << texts::kOldAddressFormat << QStringLiteral("你输入的原设备地址格式有误!");
        QTest::newRow("new address format") << texts::kNewAddressFormat << QStringLiteral("你输入的目标设备地址格式有误!");
        QTest::newRow("address below 1")    << texts::kAddressBelowOne  << QStringLiteral("请指定正确的设备地址，正确值范围为1-249");
        QTest::newRow("new address above")  << texts::kNewAddressAbove  << QStringLiteral("请指定正确的设备地址，正确值范围为1-249!");
        QTest::newRow("old address above")  << texts::kOldAddressAbove  << QStringLiteral("请指定正确的原设备地址，正确值范围为1-255");
        QTest::newRow("period format")      << texts::kPeriodFormat     << QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!");
        QTest::newRow("period range")       << texts::kPeriodRange      << QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");
        QTest::newRow("bind failed")        << texts::kBindFailed       << QStringLiteral("对不起，端口已被占用，绑定失败！请检查后手工绑定！");
        QTest::newRow("local IPs failed")   << texts::kLocalIPsFailed   << QStringLiteral("获取本机IP地址失败，请检查网络设置!");
        QTest::newRow("send failed")        << texts::kSendFailed       << QStringLiteral("设备已断开，请检查!");
        QTest::newRow("send failed title")  << texts::kSendFailedTitle  << QStringLiteral("软件提示");
        QTest::newRow("no target")          << texts::kNoTarget         << QStringLiteral("no select client\r\n");
        QTest::newRow("connected")          << texts::kConnected        << QStringLiteral("->Connected");
        QTest::newRow("closed")             << texts::kClosed           << QStringLiteral("->Close");
        QTest::newRow("refused")            << texts::kRefused          << QStringLiteral("->Refused");
        QTest::newRow("peer arrow")         << texts::kPeerArrow        << QStringLiteral("->");
        QTest::newRow("line break")         << texts::kLineBreak        << QStringLiteral("\r\n");
        // clang-format on
    }
};

QTEST_APPLESS_MAIN(TstTexts)
#include "tst_texts.moc"
