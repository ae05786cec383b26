#pragma once
// The designed catalogue: every text of the designed window, exact to the character and defined once:
// its title and captions (frames, labels, buttons, the check box, tooltips), every message box and its
// title, and the words of the receive box and the device box. Every other text the tool shows or
// writes is in monitor/texts.h. Handlers and tests use these names; tests/tst_texts.cpp holds the
// exact texts and checks them.
//
// Translation: an entry is its source text, the designed Chinese, marked for lupdate in the one
// context of both catalogues; translations/rv4836_en.ts holds the English. Code keeps and composes
// source texts; a view shows them through shown() where it puts them on screen, and a file writes them
// as they are. With no translator installed shown() gives the source back unchanged. The words of the
// receive box and the device box are not marked: they stand beside what sensors sent.

#include <QCoreApplication>
#include <QString>
#include <cstdint>

namespace rv {

// The translation context of both catalogues (the first argument of every QT_TRANSLATE_NOOP in them).
inline constexpr char kTextContext[] = "rv4836";

// A catalogue text as the installed translator has it, or the text itself. `disambiguation` tells
// apart two entries with one source text (as their QT_TRANSLATE_NOOP3 names it).
inline QString shown(const QString& source, const char* disambiguation = nullptr) {
    return QCoreApplication::translate(kTextContext, source.toUtf8().constData(), disambiguation);
}

// How a text composed of catalogue entries is worded: as its sources (files, the record, the
// reports: one format in every language) or as shown (views).
enum class Wording : std::uint8_t { Source, Shown };

inline QString worded(const QString& source, Wording wording) {
    return wording == Wording::Shown ? shown(source) : source;
}

} // namespace rv

namespace rv::texts {

// The window.
inline const QString kWindowTitle =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "RV4836 WIFI无线光照度温湿度传感器工具软件"));
// The title of every message box that names none of its own.
inline const QString kAppTitle = QStringLiteral("RV4836");

// Captions of the window's controls, by frame in the designed order.
// Frame1(1): the local address, the port, start and stop ("停止" is also the query frame's stop).
inline const QString kTcpIpFrame = QStringLiteral("TCP/IP");
inline const QString kLocalIPCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "本机IP"));
inline const QString kPortCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "端口"));
inline const QString kListenCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "启动"));
inline const QString kStopCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "停止"));
// Frame6: the status pictures share one tooltip; the two counters.
inline const QString kStatusFrame = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "运行状态指示"));
inline const QString kStatusTip = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "数据采集通讯状态指示"));
inline const QString kResponseCounterTip = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "正常响应计数"));
inline const QString kSendCounterTip = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "发送计数"));
// Frame4: the command window ("接收命令:" is also the upload frame's caption).
inline const QString kCommandFrame = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "命令观察窗口"));
inline const QString kSendCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "发送命令:"));
inline const QString kReceiveDeviceCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "接收设备"));
inline const QString kReceiveCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "接收命令:"));
inline const QString kHexCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "十六进制"));
// Frame2: the value boxes' captions, spaced as designed.
inline const QString kValueFrame = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "观察窗"));
inline const QString kTemperatureCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "温     度"));
inline const QString kHumidityCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "湿     度"));
// Frame10: the data query's boxes ("超始地址" as designed).
inline const QString kModbusFrame = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "MODBUS设置"));
inline const QString kStationCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "设备地址"));
inline const QString kFunctionCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "功 能 码"));
inline const QString kStartCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "超始地址"));
inline const QString kLengthCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "数据长度"));
// Frame7: a caption per parameter slot, in slot order, the range texts beside them, and the buttons.
inline const QString kParameterFrame = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "参数"));
inline const QString kSlotCaptions[8] = {
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "上传方式")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "定时间隔")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "温度值校正")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "湿度值校正")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "设备代码")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "温度代码")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "湿度代码")),
    QStringLiteral("APPKEY(      )"),
};
inline const QString kUploadModeRange =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "值范围为：0 查询   1 主动上传"));
inline const QString kIntervalRange = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "值范围为：默认为0"));
inline const QString kCorrectionRange =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "值范围为：1-2000，默认为1000"));
inline const QString kCodeRange = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "值范围为：6位数据"));
inline const QString kReadCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "读出"));
inline const QString kSetCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "设置"));
// Frame12: the address change and the address read.
inline const QString kAddressFrame = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "设备地址修改操作"));
inline const QString kChangeAddressCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "将地址       改为"));
inline const QString kAddressRange = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "地址值范围为：1-249"));
inline const QString kChangeCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "执行"));
inline const QString kReadAddressCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "读地址"));
// Frame11: the data query, once or cyclic (its stop button is kStopCaption).
inline const QString kQueryFrame = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "数据查询操作"));
inline const QString kPeriodCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "定时时长(ms)"));
inline const QString kOnceCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "单次"));
inline const QString kCyclicCaption = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "循环"));
// Frame1(0): the upload text, out of sight.
inline const QString kUploadFrame = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "主动上传字符串"));

// The data query's checks.
inline const QString kStationFormat =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的设备地址格式有误!"));
inline const QString kFunctionFormat = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的功能码格式有误!"));
inline const QString kLengthFormat = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的数据长度格式有误!"));
inline const QString kStartFormat = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的起始地址格式有误!"));
inline const QString kLengthRange =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的数据长度格式有误,正确的值应该为1-24!"));

// The parameter write and the key steps (the address box not a number reuses kStationFormat).
inline const QString kValueFormat = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的参数值格式有误!"));
inline const QString kValueRange16 =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的参数值超出范围,正确的值应该为0-65535!"));
inline const QString kValueRange24 =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的参数值超出范围,正确的值应该为0-16777215!"));
inline const QString kStationRange =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的设备地址格式有误,正确的值应该为0-255!"));
inline const QString kKeyCharacters =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "对不起，APPKEY只能包含ASCII字符"));

// The key check.
inline const QString kKeyLength =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "对不起，APPKEY必须为28个字符或以上"));

// The address change. The two range texts differ only in the closing "!".
inline const QString kOldAddressFormat =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的原设备地址格式有误!"));
inline const QString kNewAddressFormat =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的目标设备地址格式有误!"));
inline const QString kAddressBelowOne =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "请指定正确的设备地址，正确值范围为1-249"));
inline const QString kNewAddressAbove =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "请指定正确的设备地址，正确值范围为1-249!"));
inline const QString kOldAddressAbove =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "请指定正确的原设备地址，正确值范围为1-255"));

// The cyclic query's period; the text for no number names 100, the check takes 50.
inline const QString kPeriodFormat =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的定时时长格式有误，应该为数字，值范围为100-60000!"));
inline const QString kPeriodRange =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "你输入的定时时长格式有误，应该为数字，值范围为50-60000!"));

// The connection server, the local address box and the send.
inline const QString kBindFailed =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "对不起，端口已被占用，绑定失败！请检查后手工绑定！"));
inline const QString kLocalIPsFailed =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "获取本机IP地址失败，请检查网络设置!"));
inline const QString kSendFailed = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "设备已断开，请检查!"));
inline const QString kSendFailedTitle = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "软件提示"));

// Words of the receive box and the device box.
// Appended to the receive box when no connection is selected or found.
inline const QString kNoTarget = QStringLiteral("no select client\r\n");
// Behind a peer address: an accepted connection (receive box), a closed one (device box).
inline const QString kConnected = QStringLiteral("->Connected");
inline const QString kClosed = QStringLiteral("->Close");
// Behind a peer refused because only the reserve of descriptors was left (device box, one a second).
inline const QString kRefused = QStringLiteral("->Refused");
// Between a peer address and what follows it in the device box (a chunk's text, an error).
inline const QString kPeerArrow = QStringLiteral("->");
// Ends every line the handlers write.
inline const QString kLineBreak = QStringLiteral("\r\n");

} // namespace rv::texts
