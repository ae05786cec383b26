/*
 * Defines the catalogue as inline constants, so the sources that include it share one object per
 * text. QT_TRANSLATE_NOOP yields its text unchanged and marks it for extraction, so a constant
 * holds the source text, which is also the key of its translation: an edit here needs the same
 * edit there. Users such as recorder.cpp pass a text through shown() first and fill in its markers
 * afterwards, because a filled text would no longer match the key. Constants declared as
 * references are aliases, so an edit of their target changes each place that uses either name.
 */
#pragma once
// The other catalogue: every text the tool shows or writes that is not designed (the designed ones are
// in commands/texts.h), each defined once: the monitor's verdicts, events and states, CSV headers and
// words, messages, the batch's results, and, in nested groups, the monitor window, the batch view and
// the command line. A text that names a designed control takes the designed catalogue's entry. The
// operator's texts are Chinese; the standard Modbus names are kept in English beside them for
// tooltips. Not here: object names, file-name patterns that are not shown, date formats.
// Marked for translation as the designed catalogue's entries are (see commands/texts.h), but for the
// standard names, texts with no word in them, the readings file's name part and the command line
// (English in every language).

#include "commands/texts.h"

#include <QString>

namespace rv::monitor::texts {

// The main window beyond its design: behind the title in the footer.
inline const QString kFooterVersion = QStringLiteral("  rv4836-tool %1");

// ---- Sent commands (%1.. are filled in by the verdict functions) ----
inline const QString kDataQuery =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "数据查询 地址%1 起始%2 数量%3"));
// %1 is the parameter's name; kSlotNames below holds the names.
inline const QString kParameterRead = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "读参数 %1"));
// %1 names the parameter and %2 is the value written to it. Markers are numbered, so a translation
// may put them in another order without a change to the code that fills them.
inline const QString kParameterWrite = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "写参数 %1=%2"));
// Reads as step %1 of %2: the key is written in several steps, and the current one comes first.
inline const QString kKeyStep = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "写APPKEY 第%1/%2步"));
// Named after the button that sends it.
inline const QString& kAddressRead = rv::texts::kReadAddressCaption;
// %1 is the address before the change and %2 the one after it; swapped arguments would show the
// change backwards.
inline const QString kAddressChange = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "改地址 %1→%2"));
inline const QString kUnknownCommand = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "未知命令"));
inline const QString kSendFailed = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "发送失败"));

// Short names of the commands, for "which request it answers".
inline const QString kDataQueryShort = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "数据查询"));
// The short forms carry no markers, so they can themselves be an argument of another text, such as
// %2 of kAnswers or kNoReply.
inline const QString kParameterReadShort = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "读参数"));
inline const QString kParameterWriteShort = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "写参数"));
inline const QString kKeyStepShort = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "写APPKEY"));
inline const QString& kAddressReadShort = kAddressRead;
inline const QString kAddressChangeShort = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "改地址"));
// An alias, like kAddressReadShort above: the full and the short form have one wording, so an edit
// of kUnknownCommand changes both.
inline const QString& kUnknownShort = kUnknownCommand;

// The parameter slots by their row captions in the parameter frame; the key's caption leaves room for
// its word count, its name does not.
inline const QString kKeyName = QStringLiteral("APPKEY");
// Entries 0 to 6 take the caption with the same index and entry 7 is the key, so the order follows
// kSlotCaptions and cannot be changed here alone.
inline const QString kSlotNames[8] = {
    rv::texts::kSlotCaptions[0], rv::texts::kSlotCaptions[1],
    rv::texts::kSlotCaptions[2], rv::texts::kSlotCaptions[3],
    rv::texts::kSlotCaptions[4], rv::texts::kSlotCaptions[5],
    rv::texts::kSlotCaptions[6], kKeyName,
};

// ---- Received frames ----
inline const QString kCrcGood = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "CRC正确"));
// %1 is the CRC the frame should have and %2 the one it came with.
inline const QString kCrcBad = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "CRC错误(应为%1，收到%2)"));
// Bytes too few to hold a CRC get this in place of kCrcGood or kCrcBad, as there is nothing to
// compare.
inline const QString kTooShort = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "过短，无CRC"));
inline const QString kFunction = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "功能码%1"));
// %1 is the exception code and %2 its name: code 2 goes with entry 2 of kExceptionNames, 非法数据地址.
inline const QString kException = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "异常%1 %2"));
inline const QString kAddressMismatch =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "地址不符(请求%1，应答%2)"));
inline const QString kAddressMatch = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "地址相符"));
// The marker is the request's function code, unlike kAddressMismatch, which shows both sides; the
// frame's own code has a text in kFunction.
inline const QString kFunctionMismatch = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "功能码不符(请求%1)"));
// Request number, short command name and milliseconds, in that order, for instance 应答#12 读参数 85ms.
// A digit right after a marker would be read as part of its number (%1 followed by 0 is %10), so
// the character behind a marker must not be a digit.
inline const QString kAnswers = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "应答#%1 %2 %3ms"));
inline const QString kLate = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "迟到"));
// For a frame that answers no request, such as an upload a sensor sends on its own.
inline const QString kUnsolicited = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "未请求"));
// %1 is the number of pieces the frame was put together from.
inline const QString kJoined = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "由%1段拼成"));
inline const QString kIncomplete = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "不完整"));
// Why held bytes were given up before their hold ended, by protocol::HoldEnd.
inline const QString kHoldEnded[] = {
    QString(),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "连接关闭时仍在等待余下字节")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "连接出错时仍在等待余下字节")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "服务器停止时仍在等待余下字节")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "新连接占用此连接槽时仍在等待余下字节")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "离开十六进制显示时仍在等待余下字节")),
};
inline const QString kTextMode = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "文本"));
// A full-width comma. It is marked for translation because punctuation differs between languages;
// an English list needs a comma and a space.
inline const QString kSeparator = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "，"));

// Function codes: Chinese and standard names. 0x25 is this sensor's own address read.
inline const QString kFunctionNames[] = {
    QString(),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "读线圈")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "读离散输入")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "读保持寄存器")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "读输入寄存器")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "写单个线圈")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "写单个寄存器")),
};
// Runs parallel to kFunctionNames, with the function code as index: entry 3 is 读保持寄存器 there and
// Read Holding Registers here. Entry 0 is empty because codes start at 1. A name added to one
// table needs its partner at the same index in the other.
inline const QString kStandardFunctionNames[] = {
    QString(),
    QStringLiteral("Read Coils"),
    QStringLiteral("Read Discrete Inputs"),
    QStringLiteral("Read Holding Registers"),
    QStringLiteral("Read Input Registers"),
    QStringLiteral("Write Single Coil"),
    QStringLiteral("Write Single Register"),
};
// The multiple writes are codes 0x0F and 0x10 in Modbus, away from the run 1 to 6, so they have
// constants of their own; in the tables they would need empty entries for 7 to 14.
inline const QString kWriteMultipleCoils = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "写多个线圈"));
inline const QString kWriteMultipleRegisters = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "写多个寄存器"));
inline const QString kStandardWriteMultipleCoils = QStringLiteral("Write Multiple Coils");
inline const QString kStandardWriteMultipleRegisters = QStringLiteral("Write Multiple Registers");
inline const QString kReadAddressFunction = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "读设备地址"));
// Code 0x25 has no standard name, so the text says that the function belongs to the device instead
// of giving one.
inline const QString kStandardReadAddressFunction = QStringLiteral("device-specific: read device address");

// Exception codes 01..0B: Chinese and standard names; empty where the code is not standard.
inline const QString kExceptionNames[12] = {
    QString(),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "非法功能")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "非法数据地址")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "非法数据值")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "从站设备故障")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "确认")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "从站设备忙")),
    QString(),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "存储奇偶性差错")),
    QString(),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "不可用网关路径")),
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "网关目标设备响应失败")),
};
// Runs parallel to kExceptionNames, with the exception code as index: entry 2 is 非法数据地址 there and
// ILLEGAL DATA ADDRESS here. Entries 0, 7 and 9 are empty in both. The last index is 11 (0x0B), so
// a code from a frame must be checked against the size before it is used as an index.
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
// Wording for codes without a name in the two tables: 07 and 09 are empty there, and codes above
// 0B lie past their end.
inline const QString kUnknownException = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "未知异常码"));
inline const QString kStandardUnknownException = QStringLiteral("not a standard exception code");
// Behind a Chinese name in a tooltip: its standard name.
inline const QString kStandardName = QStringLiteral(" (%1)");

// ---- Connection and server events ----
inline const QString kConnected = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "已连接"));
inline const QString kClosed = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "已关闭"));
inline const QString kError = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "错误：%1"));
inline const QString kServerStarted = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "服务器启动 %1"));
inline const QString kServerStopped = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "服务器停止"));
// Like kError and kAcceptFailed, this ends with the reason, which therefore needs no punctuation
// of its own.
inline const QString kListenFailed = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "监听失败：%1"));
inline const QString kAcceptFailed = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "接受连接失败：%1"));
// The reason is fixed here, too few descriptors left, so there is no marker. kNoSlot below is a
// different limit: the connection slots have run out.
inline const QString kRefused = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "拒绝连接：可用描述符不足"));
inline const QString kNoSlot = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "连接槽已用尽"));
// %1 is the number of the request that got no reply and %2 its short name, the same pair that
// kAnswers starts with, so either outcome can be traced to the request in the log.
inline const QString kNoReply = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "等待内无应答(#%1 %2)"));

// ---- Directions ----
inline const QString kDirectionSent = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "发送"));
inline const QString kDirectionReceived = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "接收"));
// The third direction, for log entries that are neither sent nor received bytes, such as a connect
// or a server stop.
inline const QString kDirectionEvent = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "事件"));

// ---- Sensor states ----
inline const QString kStateConnected = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "在线"));
// stateText returns this for a closed row. It is the wording of the state, 已断开, and is separate
// from kClosed, 已关闭, which is the wording of the event.
inline const QString kStateClosed = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "已断开"));
inline const QString kStateError = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "出错"));

// ---- CSV headers ----
inline const QString kColumnTime = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "时间"));
// The monitor window binds column heads to these constants, so an edit here changes the CSV header
// and the table on screen together, and a program that finds CSV columns by their header sees the
// change too.
inline const QString kColumnSensor = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "传感器"));
inline const QString kColumnDirection = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "方向"));
inline const QString kColumnData = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "数据"));
inline const QString kColumnLength = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "长度"));
inline const QString kColumnVerdict = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "结论"));
// The device address, as the data query's box names it.
inline const QString& kColumnDeviceAddress = rv::texts::kStationCaption;
inline const QString kColumnTemperature = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "温度"));
inline const QString kColumnHumidity = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "湿度"));
inline const QString kColumnFault = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "故障"));

// ---- Recording and export ----
inline const QString kCannotWrite = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "无法写入文件 %1：%2"));
// Recorder::fail fills in the path and the reason. The text says itself that the recording has
// stopped, which holds there because fail closes the file. An export has its own text,
// kExportFailed, which makes no such statement.
inline const QString kWriteFailed =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "写入文件 %1 失败：%2。记录已停止。"));
inline const QString kExportFailed = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "导出失败：%1"));
// This and the next two are the recorder's words for ENOSPC, EDQUOT and EFBIG; other errors keep
// the system's reason. They land in the middle of kWriteFailed, which brings its own full stop, so
// they have none.
inline const QString kDiskFull = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "磁盘已满"));
inline const QString kQuotaFull = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "磁盘配额已用完"));
inline const QString kFileTooLarge = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "文件已达到允许的最大大小"));
// This and kNoFileName are reasons for %2 of kCannotWrite; Recorder::open gives them before it
// tries to open the path.
inline const QString kIsFolder = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "这是一个文件夹"));
inline const QString kNoFileName = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "没有给出文件名"));

// ---- The inventory (--inventory): what is wrong with the file, and where ----
inline const QString kInventoryCannotRead =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "无法读取清单文件 %1：%2"));
// This and the next two name the place as closely as it is known: the file, the file and line, or
// the file, line and key. The reason is the last marker in each, so it is %2, %3 or %4 depending
// on the form.
inline const QString kInventoryFile = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "清单文件 %1：%2"));
inline const QString kInventoryLine = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "清单文件 %1 第%2行：%3"));
inline const QString kInventoryLineKey =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "清单文件 %1 第%2行 %3：%4"));
// The words key,name,location are what the file itself must contain, so a translation has to leave
// them as they are. The same goes for poll_ms below.
inline const QString kInventoryNoHeader =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "应有表头 key,name,location"));
inline const QString kInventoryQuoting = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "引号不成对"));
inline const QString kInventoryColumns =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "应为 key,name,location 三列"));
// The four-column case, with poll_ms at the end; kInventoryColumns is the three-column one.
inline const QString kInventoryColumnsPoll =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "应为 key,name,location,poll_ms 四列"));
// The limits are markers, so the message follows the values the caller passes. An empty field is
// accepted as well, as the text says.
inline const QString kInventoryBadPollMs =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "poll_ms 应为 %1 到 %2 毫秒，或留空"));
// Here the range is written into the text: 16777215 is 2^24 - 1, the largest 24-bit number. A
// different limit in the code would need an edit here and in the translation.
inline const QString kInventoryBadKey =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "应为设备代码(0-16777215)或 IP/设备地址，如 10.0.3.17/5"));
inline const QString kInventoryTwice = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "重复列出"));
// %1 takes a complete message, such as one built from the forms above, and the text adds the
// consequence: the inventory is not used and sensors show without names.
inline const QString kInventoryUnused =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "%1。未使用清单：传感器不显示名称。"));

// ---- Batch commissioning ----
// Why a batch does not start.
inline const QString kBatchCyclicRunning =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "循环查询正在运行，请先按“停止”再开始批量操作。"));
inline const QString kBatchKeyWriteRunning =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "APPKEY正在写入，请等写完再开始批量操作。"));
inline const QString kBatchTextMode =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "请先勾选“十六进制”：批量操作要解码传感器的应答。"));
inline const QString kBatchRunning = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "批量操作正在进行。"));
inline const QString kBatchNoSensors = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "没有选中传感器。"));
// A batch writes one value to several sensors, which would give them the same code. Sensors are
// identified by their device code where it is known (see kColIdentityTip), so equal codes would
// blur which is which.
inline const QString kBatchCodeSlot = QStringLiteral(
    QT_TRANSLATE_NOOP("rv4836", "批量操作不写设备代码、温度代码和湿度代码：每台设备各有其值。"));
inline const QString kBatchNoSlot = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "请选择要写的参数。"));
// For a start address that is not a number from 1 to 249; kBatchAddressRange below is for a start
// that is valid by itself but leaves too little room for the sensors chosen.
inline const QString kBatchStartFormat =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "起始地址格式有误，应为1-249的数字!"));
// %1 is the start, %2 the number of sensors and %3 the address this would reach: 20 sensors from
// 240 need 240 + 20 - 1 = 259, which is past 249.
inline const QString kBatchAddressRange = QStringLiteral(
    QT_TRANSLATE_NOOP("rv4836", "地址超出范围：从%1起给%2个传感器分配地址要用到%3，正确值范围为1-249。"));

// A row's result: "成功", or the step and why not.
inline const QString kBatchSuccess = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "成功"));
// Still a success: the address change brought no echo, but reading the address back confirmed it.
inline const QString kBatchSuccessNoEcho =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "成功(改地址无回显，读回已确认)"));
// %1 is the step and %2 why it failed, for instance 读参数：应答CRC错误. The reasons below are worded to
// stand behind the colon.
inline const QString kBatchStepWhy = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "%1：%2"));
// The wait is a marker here, whereas kColLateTip and kColNoReplyTip have 300 ms written into them.
inline const QString kBatchNoReply = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "%1ms内无应答"));
inline const QString kBatchCrcFailed = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "应答CRC错误"));
inline const QString kBatchMismatch = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "应答与请求不符"));
inline const QString kBatchDisconnected = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "设备已断开"));
// The same cause as kBatchDisconnected, but met when sending: the command did not go out, so the
// sensor cannot have acted on it.
inline const QString kBatchNotSent = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "设备已断开(未能发送)"));
// %1 is the value written and %2 the one read back; kBatchVerifyAddress keeps the same order,
// expected first.
inline const QString kBatchVerifyValue =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "校验不符：写入%1，读回%2"));
inline const QString kBatchVerifyAddress =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "校验不符：应为地址%1，读回%2"));
inline const QString kBatchCancelled = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "已取消"));
inline const QString kBatchWaiting = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "等待"));
inline const QString kBatchRunningRow = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "进行中"));

// Report columns (besides 传感器, 温度, 湿度 and 时间 above).
inline const QString kColumnAddressBefore = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "设备地址(前)"));
inline const QString kColumnAddressAfter = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "设备地址(后)"));
inline const QString kColumnResult = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "结果"));

// ---- The monitor window: captions, columns and their tooltips with the standard Modbus names, the
// status line. A column that the CSV files also head takes their word. ----
namespace window {

inline const QString kTitle = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "RV4836 通讯监视"));
inline const QString kOpenMonitor = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "通讯监视..."));

// ---- Tabs ----
inline const QString kTrafficTab = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "通讯记录"));
// A tab of all sensors: the same word as the column of one, but not the same text to a translator,
// so it is shown as shown(kSensorsTab, kSensorsTabSource.comment).
inline constexpr struct {
    // The order of the members matters: QT_TRANSLATE_NOOP3 expands to a braced pair, the text
    // first and then the comment.
    const char* source;
    // Part of the translation's key. Without it the lookup could not tell this text from
    // kColumnSensor, which has the same characters.
    const char* comment;
} kSensorsTabSource = QT_TRANSLATE_NOOP3("rv4836", "传感器", "tab of all sensors");
// QStringLiteral takes a literal, and the source is a plain pointer here, so the text is converted
// from UTF-8 instead.
inline const QString kSensorsTab = QString::fromUtf8(kSensorsTabSource.source);
inline const QString kTrendTab = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "趋势"));

// ---- Traffic filters ----
inline const QString kAllSensors = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "全部传感器"));
// The number behind # keeps items apart when their first part reads the same.
inline const QString kSensorItem = QStringLiteral("%1 (#%2)");
inline const QString kErrorsOnly = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "只看错误"));
// Adjacent literals join into one text, so the Chinese line, the line break and the English line
// form a single key. The tooltips below with a second line are built the same way.
inline const QString kErrorsOnlyTip = QStringLiteral(
    QT_TRANSLATE_NOOP("rv4836", "CRC错误、异常应答、地址不符、迟到、不完整、无应答、连接错误\n"
                                "CRC errors, exception responses, slave address mismatches, late or missing "
                                "responses, connection errors"));
inline const QString kPause = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "暂停"));
// Pausing holds the view still, not the log: entries go on being added meanwhile.
inline const QString kPauseTip = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "暂停刷新；记录照常进行"));
inline const QString kSearch = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "查找"));
inline const QString kSearchPlaceholder = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "十六进制，如 01 03"));
// The spaces between bytes are optional, so 01 03 and 0103 look for the same two bytes.
inline const QString kSearchTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "只显示含有这些字节的记录（十六进制，空格可有可无）"));
inline const QString kExport = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "导出..."));
// The export starts with a byte order mark, as the recorder's file does; spreadsheet programs use
// it to recognise UTF-8, without which Chinese headers may come out garbled.
inline const QString kExportTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "把当前显示的通讯记录和读数导出为CSV文件（UTF-8，带BOM）"));
inline const QString kExportTitle = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "导出通讯记录"));
inline const QString kCsvFilter = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "CSV文件 (*.csv)"));
// One export gives two files, as kExported shows; this part keeps the name of the readings file
// apart from that of the log.
inline const QString kReadingsSuffix = QStringLiteral("_读数");
// Markers come in pairs of a count and a file: %1 and %2 for the log entries, %3 and %4 for the
// readings.
inline const QString kExported =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "已导出 %1 条通讯记录到 %2，%3 条读数到 %4"));

// ---- Traffic columns ----
inline const QString& kColTime = kColumnTime;
// This and the five aliases after it bind the table heads to the CSV words; only the tooltips are
// texts of their own.
inline const QString& kColSensor = kColumnSensor;
inline const QString& kColDirection = kColumnDirection;
inline const QString& kColData = kColumnData;
inline const QString& kColLength = kColumnLength;
inline const QString& kColVerdict = kColumnVerdict;
inline const QString kColDataTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "收发的字节（十六进制）；文本模式下收到的内容按文本显示\n"
                                               "Modbus RTU ADU: slave address, function code, data, CRC"));
inline const QString kColVerdictTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "命令、CRC、功能码、异常码、应答的请求与延时\n"
                                               "Function code, exception code, CRC check, "
                                               "response latency"));

// ---- Sensor columns ----
inline const QString& kColPeer = kColumnSensor;
inline const QString kColState = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "状态"));
inline const QString kColSince = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "连接于"));
inline const QString kColLastHeard = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "最后收到"));
inline const QString& kColAddress = kColumnDeviceAddress;
inline const QString& kColTemperature = kColumnTemperature;
inline const QString& kColHumidity = kColumnHumidity;
inline const QString kColRequests = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "请求"));
inline const QString kColReplies = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "应答"));
inline const QString kColCrc = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "CRC错误"));
inline const QString kColExceptions = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "异常"));
inline const QString kColNoReply = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "无应答"));
inline const QString& kColLate = kLate;
inline const QString kColWrongAddress = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "地址不符"));
// Worded differently from the verdict kUnsolicited: the column says that the sensor uploaded by
// itself, the verdict that nothing was requested.
inline const QString kColUnsolicited = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "主动上传"));
// The 300 ms is part of the text, here and in kColNoReplyTip. It does not follow the wait used in
// the code, so a change of that wait needs an edit of both.
inline const QString kColLateTip = QStringLiteral(
    QT_TRANSLATE_NOOP("rv4836", "在 300 ms 等待之后才到的应答\nResponses after the response timeout"));
inline const QString kColWrongAddressTip = QStringLiteral(
    QT_TRANSLATE_NOOP("rv4836", "设备地址与请求不同的应答\nResponses from another slave address"));
inline const QString kColUnsolicitedTip = QStringLiteral(QT_TRANSLATE_NOOP(
    "rv4836", "没有请求时收到的帧（主动上传）\nFrames received with no request pending (unsolicited)"));
inline const QString kColMedian = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "延时中位(ms)"));
// The % is no marker, as no digit follows it. LatencyHistogram gives the middle of a bucket, so a
// percentile is approximate: a sample of 97 ms lies in the bucket 96 to 103 and reads as 100.
inline const QString kColP95 = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "延时95%(ms)"));
inline const QString kColPeerTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "对端地址 IP:端口；双击在主窗口中选中它"));
inline const QString kColAddressTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "从应答中得知的设备地址\nSlave address (unit identifier)"));
inline const QString kColRequestsTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "发给它的请求帧\nRequests (Modbus RTU request ADUs)"));
// Exception replies count here as well as in their own column, so the two columns overlap and must
// not be added up.
inline const QString kColRepliesTip = QStringLiteral(
    QT_TRANSLATE_NOOP("rv4836", "应答了请求的完整帧（含异常应答）\nResponses, exception responses included"));
inline const QString kColCrcTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "CRC校验失败的帧\nCRC-16 (Modbus) check failed"));
// The top bit marks the exception: a request with function 03 is refused with 0x03 + 0x80 = 0x83.
inline const QString kColExceptionsTip = QStringLiteral(
    QT_TRANSLATE_NOOP("rv4836", "异常应答（功能码最高位置1）\nException responses (function code + 0x80)"));
inline const QString kColNoReplyTip = QStringLiteral(
    QT_TRANSLATE_NOOP("rv4836", "300 ms 等待内没有应答的请求\nNo response within the response timeout"));
inline const QString kColReconnects = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "重连"));
// SensorTable::identify counts these when it joins rows, one for each join, so a sensor on its
// third connection shows 2.
inline const QString kColReconnectsTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "断开后以同一标识又连上的次数"));
inline const QString kColIdentity = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "标识"));
// The identity can change while a connection lasts, from IP and device address to the device code
// once that is read, so it is not a fixed key of a row.
inline const QString kColIdentityTip = QStringLiteral(QT_TRANSLATE_NOOP(
    "rv4836", "设备代码；未读到或多台共用时为 IP/设备地址（与网关的命名相同）。得知设备地址或代码之前为空"));
inline const QString kColName = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "名称"));
// The name depends on the identity, so a row has none until its identity is known and listed in
// the inventory.
inline const QString kColNameTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "清单（--inventory）中此标识的名称"));
inline const QString kColLatencyTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "请求到应答的时间\nResponse time (turnaround)"));

// ---- Batch columns of the sensor table (the report's words; the slots by their names) ----
inline const QString& kColResult = kColumnResult;
inline const QString& kColAddressBefore = kColumnAddressBefore;
inline const QString& kColAddressAfter = kColumnAddressAfter;
inline const QString kColResultTime = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "结果时间"));
inline const QString kColResultTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "最近一次批量操作的结果：“成功”，或哪一步、为什么没有成功"));

// ---- Trend ----
inline const QString& kTrendSensor = kColumnSensor;
inline const QString kSpan10Min = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "最近10分钟"));
inline const QString kSpanHour = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "最近1小时"));
inline const QString kSpanAll = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "全部"));
inline const QString kNoReadings = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "还没有读数"));
inline const QString kTemperatureAxis = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "温度 ℃"));
// The % before RH is no marker either, as a letter follows it.
inline const QString kHumidityAxis = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "湿度 %RH"));
inline const QString kTrendTip = QStringLiteral(
    QT_TRANSLATE_NOOP("rv4836", "数据查询应答解出的温度和湿度\nRead Holding Registers responses, decoded"));

// ---- Status line ----
inline const QString kStatus =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "记录 %1 条（已丢弃 %2）  显示 %3 条  传感器 %4  读数 %5"));
// The two leading spaces set this off from the status text it follows; kRecordingFailed has them
// for the same reason.
inline const QString kRecording = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "  正在记录到 %1（%2 行）"));
// Why nothing is being recorded: the recorder's message, as the notice shows it.
inline const QString kRecordingFailed = QStringLiteral("  %1");
// %1 is the sensor that was looked for; a row of the monitor can outlast its connection, so the
// main window's list need not contain it.
inline const QString kNotListed = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "%1 不在主窗口的连接列表中"));

} // namespace window

// ---- The batch view below the sensor table ----
namespace batch_view {

inline const QString kOperationLabel = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "批量操作"));
inline const QString& kProgressTitle = kOperationLabel;
inline const QString kRead = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "读取"));
// An alias of the short command name, so rewording that name changes this operation's caption too.
inline const QString& kWrite = kParameterWriteShort;
inline const QString kAssign = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "分配地址"));
inline const QString kQuery = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "单次查询"));
inline const QString kValueLabel = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "值"));
inline const QString kStartLabel = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "起始地址"));
inline const QString kAllOnline = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "全部在线"));
inline const QString kStart = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "开始"));
inline const QString kStartTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "对选中的传感器逐个执行所选操作（可多选，或按“全部在线”）"));
inline const QString kCancel = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "取消"));
// Shares the caption of the monitor window's export, while the tooltip and dialog title below are
// separate because they speak of batch results.
inline const QString& kExport = window::kExport;
inline const QString kExportTip =
    QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "把批量操作的结果导出为CSV文件（UTF-8，带BOM）"));
inline const QString kExportTitle = QStringLiteral(QT_TRANSLATE_NOOP("rv4836", "导出批量操作结果"));
inline const QString& kCsvFilter = window::kCsvFilter;
// n of N, the sensor at work, the step.
inline const QString kProgressText = QStringLiteral("%1 / %2  %3  %4");

} // namespace batch_view

// ---- The command line: the tool's description, its options' help and value names, messages ----
namespace command_line {

inline const QString kDescription = QStringLiteral("Configuration and monitoring tool for WiFi sensors");
// %1: the demo's listening address.
inline const QString kDemoHelp = QStringLiteral(
    "Listen on %1 for simulated sensors and start the cyclic query when the first one connects.");
inline const QString kMonitorHelp =
    QStringLiteral("Open the traffic monitor beside the main window (F2 in the main window opens it too).");
// FILE.csv here is the value name that kRecordValue gives to the option, so the two have to be
// changed together. kInventoryHelp and kInventoryValue are tied in the same way.
inline const QString kRecordHelp =
    QStringLiteral("Append every decoded reading to FILE.csv as it arrives, one "
                   "flushed line each (time, peer, device address, temperature, "
                   "humidity, fault).");
inline const QString kRecordValue = QStringLiteral("FILE.csv");
// The header named here has to agree with kInventoryNoHeader, which reports a file without it.
inline const QString kInventoryHelp =
    QStringLiteral("Name the monitor's sensors from FILE.csv, as the gateway's --inventory does: a header "
                   "key,name,location, then one sensor a line, its key a device code or IP/address.");
inline const QString kInventoryValue = QStringLiteral("FILE.csv");
// The accepted words zh, en and auto appear here, in kLangValue and in kBadLanguage; a new
// language has to be added to all three.
inline const QString kLangHelp =
    QStringLiteral("Interface language: zh (the designed Chinese, the default), en (English) or auto "
                   "(English unless the system locale is Chinese). RV4836_LANG does the same.");
inline const QString kLangValue = QStringLiteral("zh|en|auto");
// %1 is the word that was given. The program name in front and the line break at the end make it a
// complete line for a terminal, as with the two messages below.
inline const QString kBadLanguage =
    QStringLiteral("rv4836-tool: no such language: \"%1\" (zh, en or auto)\n");
inline const QString kNoTranslation =
    QStringLiteral("rv4836-tool: the English translation cannot be loaded\n");
inline const QString kNoDisplay = QStringLiteral(
    "rv4836-tool: no display found (DISPLAY is not set); run it on a desktop or under xvfb-run\n");

} // namespace command_line

} // namespace rv::monitor::texts
