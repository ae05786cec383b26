#pragma once
// The text catalogue: every text the tool shows, defined once and grouped by subject: the window's
// title, every message box and its title, and the words of the receive box and the device box.
// Handlers and tests use these names; tests/tst_texts.cpp holds the exact texts and checks them.

#include <QString>

namespace rv::texts {

// The window.
inline const QString kWindowTitle = QStringLiteral("RV4836 WIFI无线光照度温湿度传感器工具软件");
// The title of every message box that names none of its own.
inline const QString kAppTitle = QStringLiteral("RV4836");

// The data query's checks.
inline const QString kStationFormat = QStringLiteral("你输入的设备地址格式有误!");
inline const QString kFunctionFormat = QStringLiteral("你输入的功能码格式有误!");
inline const QString kLengthFormat = QStringLiteral("你输入的数据长度格式有误!");
inline const QString kStartFormat = QStringLiteral("你输入的起始地址格式有误!");
inline const QString kLengthRange = QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-24!");

// The parameter write and the key steps (the address box not a number reuses kStationFormat).
inline const QString kValueFormat = QStringLiteral("你输入的参数值格式有误!");
inline const QString kValueRange16 = QStringLiteral("你输入的参数值超出范围,正确的值应该为0-65535!");
inline const QString kValueRange24 = QStringLiteral("你输入的参数值超出范围,正确的值应该为0-16777215!");
inline const QString kStationRange = QStringLiteral("你输入的设备地址格式有误,正确的值应该为0-255!");
inline const QString kKeyCharacters = QStringLiteral("对不起，APPKEY只能包含ASCII字符");

// The key check.
inline const QString kKeyLength = QStringLiteral("对不起，APPKEY必须为28个字符或以上");

// The address change. The two range texts differ only in the closing "!".
inline const QString kOldAddressFormat = QStringLiteral("你输入的原设备地址格式有误!");
inline const QString kNewAddressFormat = QStringLiteral("你输入的目标设备地址格式有误!");
inline const QString kAddressBelowOne = QStringLiteral("请指定正确的设备地址，正确值范围为1-249");
inline const QString kNewAddressAbove = QStringLiteral("请指定正确的设备地址，正确值范围为1-249!");
inline const QString kOldAddressAbove = QStringLiteral("请指定正确的原设备地址，正确值范围为1-255");

// The cyclic query's period; the text for no number names 100, the check takes 50.
inline const QString kPeriodFormat =
    QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!");
inline const QString kPeriodRange = QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");

// The connection server, the local address box and the send.
inline const QString kBindFailed = QStringLiteral("对不起，端口已被占用，绑定失败！请检查后手工绑定！");
inline const QString kLocalIPsFailed = QStringLiteral("获取本机IP地址失败，请检查网络设置!");
inline const QString kSendFailed = QStringLiteral("设备已断开，请检查!");
inline const QString kSendFailedTitle = QStringLiteral("软件提示");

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
