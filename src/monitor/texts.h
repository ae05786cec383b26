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
// Why held bytes were given up before their hold ended, by protocol::HoldEnd.
inline const QString kHoldEnded[] = {
    QString(),
    QStringLiteral("连接关闭时仍在等待余下字节"),
    QStringLiteral("连接出错时仍在等待余下字节"),
    QStringLiteral("服务器停止时仍在等待余下字节"),
    QStringLiteral("新连接占用此连接槽时仍在等待余下字节"),
    QStringLiteral("离开十六进制显示时仍在等待余下字节"),
};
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
inline const QString kQuotaFull = QStringLiteral("磁盘配额已用完");
inline const QString kFileTooLarge = QStringLiteral("文件已达到允许的最大大小");
inline const QString kIsFolder = QStringLiteral("这是一个文件夹");
inline const QString kNoFileName = QStringLiteral("没有给出文件名");

// ---- Batch commissioning ----
// Why a batch does not start.
inline const QString kBatchCyclicRunning = QStringLiteral("循环查询正在运行，请先按“停止”再开始批量操作。");
inline const QString kBatchKeyWriteRunning = QStringLiteral("APPKEY正在写入，请等写完再开始批量操作。");
inline const QString kBatchTextMode = QStringLiteral("请先勾选“十六进制”：批量操作要解码传感器的应答。");
inline const QString kBatchRunning = QStringLiteral("批量操作正在进行。");
inline const QString kBatchNoSensors = QStringLiteral("没有选中传感器。");
inline const QString kBatchCodeSlot =
    QStringLiteral("批量操作不写设备代码、温度代码和湿度代码：每台设备各有其值。");
inline const QString kBatchNoSlot = QStringLiteral("请选择要写的参数。");
inline const QString kBatchStartFormat = QStringLiteral("起始地址格式有误，应为1-249的数字!");
inline const QString kBatchAddressRange =
    QStringLiteral("地址超出范围：从%1起给%2个传感器分配地址要用到%3，正确值范围为1-249。");

// A row's result: "成功", or the step and why not.
inline const QString kBatchSuccess = QStringLiteral("成功");
inline const QString kBatchSuccessNoEcho = QStringLiteral("成功(改地址无回显，读回已确认)");
inline const QString kBatchStepWhy = QStringLiteral("%1：%2");
inline const QString kBatchNoReply = QStringLiteral("%1ms内无应答");
inline const QString kBatchCrcFailed = QStringLiteral("应答CRC错误");
inline const QString kBatchMismatch = QStringLiteral("应答与请求不符");
inline const QString kBatchDisconnected = QStringLiteral("设备已断开");
inline const QString kBatchNotSent = QStringLiteral("设备已断开(未能发送)");
inline const QString kBatchVerifyValue = QStringLiteral("校验不符：写入%1，读回%2");
inline const QString kBatchVerifyAddress = QStringLiteral("校验不符：应为地址%1，读回%2");
inline const QString kBatchCancelled = QStringLiteral("已取消");
inline const QString kBatchWaiting = QStringLiteral("等待");
inline const QString kBatchRunningRow = QStringLiteral("进行中");

// Report columns (besides 传感器, 温度, 湿度 and 时间 above).
inline const QString kColumnAddressBefore = QStringLiteral("设备地址(前)");
inline const QString kColumnAddressAfter = QStringLiteral("设备地址(后)");
inline const QString kColumnResult = QStringLiteral("结果");

} // namespace rv::monitor::texts
