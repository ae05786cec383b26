/*
 * Keeps the monitor window's wording in one place as inline constants, so that each text is one
 * object however many sources include it. Captions that the CSV files share are references to the
 * core's constants, so a change there reaches the table heading and the file heading together.
 * Texts with %1, %2 and so on are templates that the caller fills with QString::arg, and the order
 * of the arguments at the call has to follow the numbers. Tooltips on protocol matters put the
 * Chinese explanation first and the Modbus wording after it.
 */
#pragma once
// The monitor window's own texts (the core's are in monitor/texts.h; a column that the CSV files also
// head takes the core's word): captions, columns and their tooltips with the standard Modbus names,
// the status line.

#include "monitor/texts.h"

#include <QString>

namespace rv::monitor::window_texts {

// Serves twice: as the window title and as the title of the warning box for a failed export.
inline const QString kTitle = QStringLiteral("RV4836 通讯监视");
inline const QString kOpenMonitor = QStringLiteral("通讯监视...");

// ---- Tabs ----
inline const QString kTrafficTab = QStringLiteral("通讯记录");
// The three tabs are added in this order, and MonitorWindow::publishSlow() recognises the sensor
// and trend tabs by index 1 and 2.
inline const QString kSensorsTab = QStringLiteral("传感器");
inline const QString kTrendTab = QStringLiteral("趋势");

// ---- Traffic filters ----
inline const QString kAllSensors = QStringLiteral("全部传感器");
// %1 is the peer and %2 the connection id, so two connections with the same peer text stay
// distinguishable: connection 7 ends in "(#7)".
inline const QString kSensorItem = QStringLiteral("%1 (#%2)");
inline const QString kErrorsOnly = QStringLiteral("只看错误");
// Tells the user what the errors-only filter lets through; a kind of error added to that filter
// needs a word here in both languages.
inline const QString kErrorsOnlyTip =
    QStringLiteral("CRC错误、异常应答、地址不符、迟到、不完整、无应答、连接错误\n"
                   "CRC errors, exception responses, slave address mismatches, late or missing "
                   "responses, connection errors");
inline const QString kPause = QStringLiteral("暂停");
// Pausing holds back the table rows only; the log goes on growing and the counts in the status
// line keep moving.
inline const QString kPauseTip = QStringLiteral("暂停刷新；记录照常进行");
inline const QString kSearch = QStringLiteral("查找");
inline const QString kSearchPlaceholder = QStringLiteral("十六进制，如 01 03");
inline const QString kSearchTip = QStringLiteral("只显示含有这些字节的记录（十六进制，空格可有可无）");
inline const QString kExport = QStringLiteral("导出...");
inline const QString kExportTip = QStringLiteral("把当前显示的通讯记录和读数导出为CSV文件（UTF-8，带BOM）");
inline const QString kExportTitle = QStringLiteral("导出通讯记录");
inline const QString kCsvFilter = QStringLiteral("CSV文件 (*.csv)");
// Goes between the base name and the extension of the chosen file: "log.csv" gets a second file
// "log_读数.csv".
inline const QString kReadingsSuffix = QStringLiteral("_读数");
// Filled in the order traffic rows, traffic file, readings, readings file.
inline const QString kExported = QStringLiteral("已导出 %1 条通讯记录到 %2，%3 条读数到 %4");

// ---- Traffic columns ----
inline const QString& kColTime = texts::kColumnTime;
inline const QString& kColSensor = texts::kColumnSensor;
inline const QString& kColDirection = texts::kColumnDirection;
inline const QString& kColData = texts::kColumnData;
inline const QString& kColLength = texts::kColumnLength;
inline const QString& kColVerdict = texts::kColumnVerdict;
inline const QString kColDataTip = QStringLiteral("收发的字节（十六进制）；文本模式下收到的内容按文本显示\n"
                                                  "Modbus RTU ADU: slave address, function code, data, CRC");
inline const QString kColVerdictTip = QStringLiteral("命令、CRC、功能码、异常码、应答的请求与延时\n"
                                                     "Function code, exception code, CRC check, "
                                                     "response latency");

// ---- Sensor columns ----
inline const QString& kColPeer = texts::kColumnSensor;
inline const QString kColState = QStringLiteral("状态");
inline const QString kColSince = QStringLiteral("连接于");
inline const QString kColLastHeard = QStringLiteral("最后收到");
inline const QString& kColAddress = texts::kColumnDeviceAddress;
inline const QString& kColTemperature = texts::kColumnTemperature;
inline const QString& kColHumidity = texts::kColumnHumidity;
inline const QString kColRequests = QStringLiteral("请求");
inline const QString kColReplies = QStringLiteral("应答");
inline const QString kColCrc = QStringLiteral("CRC错误");
inline const QString kColExceptions = QStringLiteral("异常");
inline const QString kColNoReply = QStringLiteral("无应答");
inline const QString kColLate = QStringLiteral("迟到");
inline const QString kColWrongAddress = QStringLiteral("地址不符");
inline const QString kColUnsolicited = QStringLiteral("主动上传");
// The 300 ms is part of the literal, here and in kColNoReplyTip, so both texts must be edited if
// the wait they describe changes.
inline const QString kColLateTip =
    QStringLiteral("在 300 ms 等待之后才到的应答\nResponses after the response timeout");
inline const QString kColWrongAddressTip =
    QStringLiteral("设备地址与请求不同的应答\nResponses from another slave address");
inline const QString kColUnsolicitedTip =
    QStringLiteral("没有请求时收到的帧（主动上传）\nFrames received with no request pending (unsolicited)");
// The unit stands in the caption, which makes it wider than the default column; the window sizes
// both latency columns from their caption.
inline const QString kColMedian = QStringLiteral("延时中位(ms)");
inline const QString kColP95 = QStringLiteral("延时95%(ms)");
// The double click promised here is handled by MonitorWindow::selectInMainWindow().
inline const QString kColPeerTip = QStringLiteral("对端地址 IP:端口；双击在主窗口中选中它");
inline const QString kColAddressTip =
    QStringLiteral("从应答中得知的设备地址\nSlave address (unit identifier)");
inline const QString kColRequestsTip = QStringLiteral("发给它的请求帧\nRequests (Modbus RTU request ADUs)");
inline const QString kColRepliesTip =
    QStringLiteral("应答了请求的完整帧（含异常应答）\nResponses, exception responses included");
inline const QString kColCrcTip = QStringLiteral("CRC校验失败的帧\nCRC-16 (Modbus) check failed");
// A request with function code 0x03 is refused with 0x83, that is 0x03 + 0x80.
inline const QString kColExceptionsTip =
    QStringLiteral("异常应答（功能码最高位置1）\nException responses (function code + 0x80)");
inline const QString kColNoReplyTip =
    QStringLiteral("300 ms 等待内没有应答的请求\nNo response within the response timeout");
inline const QString kColLatencyTip = QStringLiteral("请求到应答的时间\nResponse time (turnaround)");

// ---- Batch columns of the sensor table (the report's words; the slots by their names) ----
inline const QString& kColResult = texts::kColumnResult;
inline const QString& kColAddressBefore = texts::kColumnAddressBefore;
inline const QString& kColAddressAfter = texts::kColumnAddressAfter;
inline const QString kColResultTime = QStringLiteral("结果时间");
inline const QString kColResultTip =
    QStringLiteral("最近一次批量操作的结果：“成功”，或哪一步、为什么没有成功");

// ---- Trend ----
inline const QString kTrendSensor = QStringLiteral("传感器");
// buildTrend() pairs these three captions with their lengths in milliseconds, so a caption and its
// number must change together.
inline const QString kSpan10Min = QStringLiteral("最近10分钟");
inline const QString kSpanHour = QStringLiteral("最近1小时");
inline const QString kSpanAll = QStringLiteral("全部");
inline const QString kNoReadings = QStringLiteral("还没有读数");
inline const QString kTemperatureAxis = QStringLiteral("温度 ℃");
inline const QString kHumidityAxis = QStringLiteral("湿度 %RH");
inline const QString kTrendTip =
    QStringLiteral("数据查询应答解出的温度和湿度\nRead Holding Registers responses, decoded");

// ---- Status line ----
inline const QString kStatus = QStringLiteral("记录 %1 条（已丢弃 %2）  显示 %3 条  传感器 %4  读数 %5");
// Starts with two spaces because it is appended directly to the finished kStatus text.
inline const QString kRecording = QStringLiteral("  正在记录到 %1（%2 行）");
// Why nothing is being recorded: the recorder's message, as the notice shows it.
inline const QString kRecordingFailed = QStringLiteral("  %1");
// %1 is the peer; shown in the notice line when a double-clicked sensor has no entry in the main
// window's list.
inline const QString kNotListed = QStringLiteral("%1 不在主窗口的连接列表中");

} // namespace rv::monitor::window_texts
