#pragma once
// Every text the commands show: their refusals and the no-target line.

#include <QString>

namespace rv::messages {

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

// Appended to the receive box when no connection is selected or found.
inline const QString kNoTarget = QStringLiteral("no select client\r\n");

} // namespace rv::messages
