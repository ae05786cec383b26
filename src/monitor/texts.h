#pragma once
// Every text the traffic monitor's core produces, in one place, so that a text catalogue can take
// them over whole. The operator's texts are Chinese; the standard Modbus names are kept in English
// beside them for tooltips.

#include <QString>

namespace rv::monitor::texts {

// ---- Sent commands (%1.. are filled in by the verdict functions) ----
inline const QString kDataQuery = QStringLiteral("数据查询 地址%1 起始%2 数量%3");
inline const QString kParameterRead = QStringLiteral("读参数 %1");
inline const QString kParameterWrite = QStringLiteral("写参数 %1=%2");
inline const QString kKeyStep = QStringLiteral("写APPKEY 第%1/%2步");
inline const QString kAddressRead = QStringLiteral("读地址");
inline const QString kAddressChange = QStringLiteral("改地址 %1→%2");
inline const QString kUnknownCommand = QStringLiteral("未知命令");
inline const QString kSendFailed = QStringLiteral("发送失败");

// Short names of the commands, for "which request it answers".
inline const QString kDataQueryShort = QStringLiteral("数据查询");
inline const QString kParameterReadShort = QStringLiteral("读参数");
inline const QString kParameterWriteShort = QStringLiteral("写参数");
inline const QString kKeyStepShort = QStringLiteral("写APPKEY");
inline const QString kAddressReadShort = kAddressRead;
inline const QString kAddressChangeShort = QStringLiteral("改地址");
inline const QString kUnknownShort = kUnknownCommand;

// The parameter slots by their row labels in the parameter frame.
inline const QString kSlotNames[8] = {
    QStringLiteral("上传方式"),   QStringLiteral("定时间隔"), QStringLiteral("温度值校正"),
    QStringLiteral("湿度值校正"), QStringLiteral("设备代码"), QStringLiteral("温度代码"),
    QStringLiteral("湿度代码"),   QStringLiteral("APPKEY"),
};

// ---- Received frames ----
inline const QString kCrcGood = QStringLiteral("CRC正确");
inline const QString kCrcBad = QStringLiteral("CRC错误(应为%1，收到%2)");
inline const QString kTooShort = QStringLiteral("过短，无CRC");
inline const QString kFunction = QStringLiteral("功能码%1");
inline const QString kException = QStringLiteral("异常%1 %2");
inline const QString kAddressMismatch = QStringLiteral("地址不符(请求%1，应答%2)");
inline const QString kAddressMatch = QStringLiteral("地址相符");
inline const QString kFunctionMismatch = QStringLiteral("功能码不符(请求%1)");
inline const QString kAnswers = QStringLiteral("应答#%1 %2 %3ms");
inline const QString kLate = QStringLiteral("迟到");
inline const QString kUnsolicited = QStringLiteral("未请求");
inline const QString kJoined = QStringLiteral("由%1段拼成");
inline const QString kIncomplete = QStringLiteral("不完整");
inline const QString kTextMode = QStringLiteral("文本");
inline const QString kSeparator = QStringLiteral("，");

// Function codes: Chinese and standard names. 0x25 is this sensor's own address read.
inline const QString kFunctionNames[] = {
    QString(),
    QStringLiteral("读线圈"),
    QStringLiteral("读离散输入"),
    QStringLiteral("读保持寄存器"),
    QStringLiteral("读输入寄存器"),
    QStringLiteral("写单个线圈"),
    QStringLiteral("写单个寄存器"),
};
inline const QString kStandardFunctionNames[] = {
    QString(),
    QStringLiteral("Read Coils"),
    QStringLiteral("Read Discrete Inputs"),
    QStringLiteral("Read Holding Registers"),
    QStringLiteral("Read Input Registers"),
    QStringLiteral("Write Single Coil"),
    QStringLiteral("Write Single Register"),
};
inline const QString kWriteMultipleCoils = QStringLiteral("写多个线圈");
inline const QString kWriteMultipleRegisters = QStringLiteral("写多个寄存器");
inline const QString kStandardWriteMultipleCoils = QStringLiteral("Write Multiple Coils");
inline const QString kStandardWriteMultipleRegisters = QStringLiteral("Write Multiple Registers");
inline const QString kReadAddressFunction = QStringLiteral("读设备地址");
inline const QString kStandardReadAddressFunction = QStringLiteral("device-specific: read device address");

// Exception codes 01..0B: Chinese and standard names; empty where the code is not standard.
inline const QString kExceptionNames[12] = {
    QString(),
    QStringLiteral("非法功能"),
    QStringLiteral("非法数据地址"),
    QStringLiteral("非法数据值"),
    QStringLiteral("从站设备故障"),
    QStringLiteral("确认"),
    QStringLiteral("从站设备忙"),
    QString(),
    QStringLiteral("存储奇偶性差错"),
    QString(),
    QStringLiteral("不可用网关路径"),
    QStringLiteral("网关目标设备响应失败"),
};
inline const QString kStandardExceptionNames[12] = {
    QString(),
    QStringLiteral("ILLEGAL FUNCTION"),
    QStringLiteral("ILLEGAL DATA ADDRESS"),
    QStringLiteral("ILLEGAL DATA VALUE"),
    QStringLiteral("SERVER DEVICE FAILURE"),
    QStringLiteral("ACKNOWLEDGE"),
    QStringLiteral("SERVER DEVICE BUSY"),
    QString(),
    QStringLiteral("MEMORY PARITY ERROR"),
    QString(),
    QStringLiteral("GATEWAY PATH UNAVAILABLE"),
    QStringLiteral("GATEWAY TARGET DEVICE FAILED TO RESPOND"),
};
inline const QString kUnknownException = QStringLiteral("未知异常码");
inline const QString kStandardUnknownException = QStringLiteral("not a standard exception code");

// ---- Connection and server events ----
inline const QString kConnected = QStringLiteral("已连接");
inline const QString kClosed = QStringLiteral("已关闭");
inline const QString kError = QStringLiteral("错误：%1");
inline const QString kServerStarted = QStringLiteral("服务器启动 %1");
inline const QString kServerStopped = QStringLiteral("服务器停止");
inline const QString kListenFailed = QStringLiteral("监听失败：%1");
inline const QString kAcceptFailed = QStringLiteral("接受连接失败：%1");
inline const QString kRefused = QStringLiteral("拒绝连接：可用描述符不足");
inline const QString kNoSlot = QStringLiteral("连接槽已用尽");
inline const QString kNoReply = QStringLiteral("等待内无应答(#%1 %2)");

// ---- Directions ----
inline const QString kDirectionSent = QStringLiteral("发送");
inline const QString kDirectionReceived = QStringLiteral("接收");
inline const QString kDirectionEvent = QStringLiteral("事件");

// ---- Sensor states ----
inline const QString kStateConnected = QStringLiteral("在线");
inline const QString kStateClosed = QStringLiteral("已断开");
inline const QString kStateError = QStringLiteral("出错");

// ---- CSV headers ----
inline const QString kColumnTime = QStringLiteral("时间");
inline const QString kColumnSensor = QStringLiteral("传感器");
inline const QString kColumnDirection = QStringLiteral("方向");
inline const QString kColumnData = QStringLiteral("数据");
inline const QString kColumnLength = QStringLiteral("长度");
inline const QString kColumnVerdict = QStringLiteral("结论");
inline const QString kColumnDeviceAddress = QStringLiteral("设备地址");
inline const QString kColumnTemperature = QStringLiteral("温度");
inline const QString kColumnHumidity = QStringLiteral("湿度");
inline const QString kColumnFault = QStringLiteral("故障");

// ---- Recording and export ----
inline const QString kCannotWrite = QStringLiteral("无法写入文件 %1：%2");
inline const QString kWriteFailed = QStringLiteral("写入文件 %1 失败：%2。记录已停止。");
inline const QString kExportFailed = QStringLiteral("导出失败：%1");
inline const QString kDiskFull = QStringLiteral("磁盘已满");
inline const QString kIsFolder = QStringLiteral("这是一个文件夹");
inline const QString kNoFileName = QStringLiteral("没有给出文件名");

} // namespace rv::monitor::texts
