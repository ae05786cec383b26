<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>rv4836</name>
    <message>
        <source>RV4836 WIFI无线光照度温湿度传感器工具软件</source>
        <translation>RV4836 WiFi Illuminance, Temperature and Humidity Sensor Tool</translation>
    </message>
    <message>
        <source>本机IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>启动</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>运行状态指示</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>数据采集通讯状态指示</source>
        <translation>Data acquisition link status</translation>
    </message>
    <message>
        <source>正常响应计数</source>
        <translation>Valid responses</translation>
    </message>
    <message>
        <source>发送计数</source>
        <translation>Frames sent</translation>
    </message>
    <message>
        <source>命令观察窗口</source>
        <translation>Commands</translation>
    </message>
    <message>
        <source>发送命令:</source>
        <translation>Sent:</translation>
    </message>
    <message>
        <source>接收设备</source>
        <translation>From:</translation>
    </message>
    <message>
        <source>接收命令:</source>
        <translation>Received:</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>观察窗</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>温     度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>湿     度</source>
        <translation>Humidity</translation>
    </message>
    <message>
        <source>MODBUS设置</source>
        <translation>MODBUS</translation>
    </message>
    <message>
        <source>设备地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>功 能 码</source>
        <translation>Function</translation>
    </message>
    <message>
        <source>超始地址</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>上传方式</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>定时间隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source>温度值校正</source>
        <translation>Temp. corr.</translation>
    </message>
    <message>
        <source>湿度值校正</source>
        <translation>Hum. corr.</translation>
    </message>
    <message>
        <source>设备代码</source>
        <translation>Device code</translation>
    </message>
    <message>
        <source>温度代码</source>
        <translation>Temp. code</translation>
    </message>
    <message>
        <source>湿度代码</source>
        <translation>Hum. code</translation>
    </message>
    <message>
        <source>值范围为：0 查询   1 主动上传</source>
        <translation>Range: 0 query   1 upload</translation>
    </message>
    <message>
        <source>值范围为：默认为0</source>
        <translation>Range: default 0</translation>
    </message>
    <message>
        <source>值范围为：1-2000，默认为1000</source>
        <translation>Range: 1-2000, default 1000</translation>
    </message>
    <message>
        <source>值范围为：6位数据</source>
        <translation>Range: 6 digits</translation>
    </message>
    <message>
        <source>读出</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>设备地址修改操作</source>
        <translation>Change device address</translation>
    </message>
    <message>
        <source>将地址       改为</source>
        <translation>From        to</translation>
    </message>
    <message>
        <source>地址值范围为：1-249</source>
        <translation>Range: 1-249</translation>
    </message>
    <message>
        <source>执行</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>读地址</source>
        <translation>Read address</translation>
    </message>
    <message>
        <source>数据查询操作</source>
        <translation>Data query</translation>
    </message>
    <message>
        <source>定时时长(ms)</source>
        <translation>Period (ms)</translation>
    </message>
    <message>
        <source>单次</source>
        <translation>Once</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Cyclic</translation>
    </message>
    <message>
        <source>主动上传字符串</source>
        <translation>Upload text</translation>
    </message>
    <message>
        <source>你输入的设备地址格式有误!</source>
        <translation>The device address you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的功能码格式有误!</source>
        <translation>The function code you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的数据长度格式有误!</source>
        <translation>The data length you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的起始地址格式有误!</source>
        <translation>The start address you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的数据长度格式有误,正确的值应该为1-24!</source>
        <translation>The data length you entered is not valid, it must be 1-24!</translation>
    </message>
    <message>
        <source>你输入的参数值格式有误!</source>
        <translation>The parameter value you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的参数值超出范围,正确的值应该为0-65535!</source>
        <translation>The parameter value you entered is out of range, it must be 0-65535!</translation>
    </message>
    <message>
        <source>你输入的参数值超出范围,正确的值应该为0-16777215!</source>
        <translation>The parameter value you entered is out of range, it must be 0-16777215!</translation>
    </message>
    <message>
        <source>你输入的设备地址格式有误,正确的值应该为0-255!</source>
        <translation>The device address you entered is not valid, it must be 0-255!</translation>
    </message>
    <message>
        <source>对不起，APPKEY只能包含ASCII字符</source>
        <translation>Sorry, the APPKEY may hold ASCII characters only</translation>
    </message>
    <message>
        <source>对不起，APPKEY必须为28个字符或以上</source>
        <translation>Sorry, the APPKEY must be 28 characters or more</translation>
    </message>
    <message>
        <source>你输入的原设备地址格式有误!</source>
        <translation>The old device address you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的目标设备地址格式有误!</source>
        <translation>The new device address you entered is not valid!</translation>
    </message>
    <message>
        <source>请指定正确的设备地址，正确值范围为1-249</source>
        <translation>Please give a valid device address, from 1 to 249</translation>
    </message>
    <message>
        <source>请指定正确的设备地址，正确值范围为1-249!</source>
        <translation>Please give a valid device address, from 1 to 249!</translation>
    </message>
    <message>
        <source>请指定正确的原设备地址，正确值范围为1-255</source>
        <translation>Please give a valid old device address, from 1 to 255</translation>
    </message>
    <message>
        <source>你输入的定时时长格式有误，应该为数字，值范围为100-60000!</source>
        <translation>The period you entered is not valid: it must be a number from 100 to 60000!</translation>
    </message>
    <message>
        <source>你输入的定时时长格式有误，应该为数字，值范围为50-60000!</source>
        <translation>The period you entered is not valid: it must be a number from 50 to 60000!</translation>
    </message>
    <message>
        <source>对不起，端口已被占用，绑定失败！请检查后手工绑定！</source>
        <translation>Sorry, the port is in use and could not be bound! Please check it and start again by hand!</translation>
    </message>
    <message>
        <source>获取本机IP地址失败，请检查网络设置!</source>
        <translation>Could not get the local IP addresses, please check the network settings!</translation>
    </message>
    <message>
        <source>设备已断开，请检查!</source>
        <translation>The device is disconnected, please check!</translation>
    </message>
    <message>
        <source>软件提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>数据查询 地址%1 起始%2 数量%3</source>
        <translation>Data query address %1 start %2 count %3</translation>
    </message>
    <message>
        <source>读参数 %1</source>
        <translation>Read parameter %1</translation>
    </message>
    <message>
        <source>写参数 %1=%2</source>
        <translation>Write parameter %1=%2</translation>
    </message>
    <message>
        <source>写APPKEY 第%1/%2步</source>
        <translation>Write APPKEY step %1/%2</translation>
    </message>
    <message>
        <source>改地址 %1→%2</source>
        <translation>Change address %1→%2</translation>
    </message>
    <message>
        <source>未知命令</source>
        <translation>Unknown command</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>send failed</translation>
    </message>
    <message>
        <source>数据查询</source>
        <translation>Data query</translation>
    </message>
    <message>
        <source>读参数</source>
        <translation>Read parameter</translation>
    </message>
    <message>
        <source>写参数</source>
        <translation>Write parameter</translation>
    </message>
    <message>
        <source>写APPKEY</source>
        <translation>Write APPKEY</translation>
    </message>
    <message>
        <source>改地址</source>
        <translation>Change address</translation>
    </message>
    <message>
        <source>CRC正确</source>
        <translation>CRC good</translation>
    </message>
    <message>
        <source>CRC错误(应为%1，收到%2)</source>
        <translation>CRC error (expected %1, got %2)</translation>
    </message>
    <message>
        <source>过短，无CRC</source>
        <translation>too short, no CRC</translation>
    </message>
    <message>
        <source>功能码%1</source>
        <translation>function %1</translation>
    </message>
    <message>
        <source>异常%1 %2</source>
        <translation>exception %1 %2</translation>
    </message>
    <message>
        <source>地址不符(请求%1，应答%2)</source>
        <translation>address mismatch (request %1, reply %2)</translation>
    </message>
    <message>
        <source>地址相符</source>
        <translation>address matches</translation>
    </message>
    <message>
        <source>功能码不符(请求%1)</source>
        <translation>function mismatch (request %1)</translation>
    </message>
    <message>
        <source>应答#%1 %2 %3ms</source>
        <translation>answers #%1 %2 %3ms</translation>
    </message>
    <message>
        <source>迟到</source>
        <translation>late</translation>
    </message>
    <message>
        <source>未请求</source>
        <translation>unsolicited</translation>
    </message>
    <message>
        <source>由%1段拼成</source>
        <translation>joined from %1 pieces</translation>
    </message>
    <message>
        <source>不完整</source>
        <translation>incomplete</translation>
    </message>
    <message>
        <source>连接关闭时仍在等待余下字节</source>
        <translation>still waiting for the rest when the connection closed</translation>
    </message>
    <message>
        <source>连接出错时仍在等待余下字节</source>
        <translation>still waiting for the rest when the connection failed</translation>
    </message>
    <message>
        <source>服务器停止时仍在等待余下字节</source>
        <translation>still waiting for the rest when the server stopped</translation>
    </message>
    <message>
        <source>新连接占用此连接槽时仍在等待余下字节</source>
        <translation>still waiting for the rest when a new connection took the slot</translation>
    </message>
    <message>
        <source>离开十六进制显示时仍在等待余下字节</source>
        <translation>still waiting for the rest when hex view was left</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>text</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>读线圈</source>
        <translation>read coils</translation>
    </message>
    <message>
        <source>读离散输入</source>
        <translation>read discrete inputs</translation>
    </message>
    <message>
        <source>读保持寄存器</source>
        <translation>read holding registers</translation>
    </message>
    <message>
        <source>读输入寄存器</source>
        <translation>read input registers</translation>
    </message>
    <message>
        <source>写单个线圈</source>
        <translation>write single coil</translation>
    </message>
    <message>
        <source>写单个寄存器</source>
        <translation>write single register</translation>
    </message>
    <message>
        <source>写多个线圈</source>
        <translation>write multiple coils</translation>
    </message>
    <message>
        <source>写多个寄存器</source>
        <translation>write multiple registers</translation>
    </message>
    <message>
        <source>读设备地址</source>
        <translation>read device address</translation>
    </message>
    <message>
        <source>非法功能</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>server device failure</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>acknowledge</translation>
    </message>
    <message>
        <source>从站设备忙</source>
        <translation>server device busy</translation>
    </message>
    <message>
        <source>存储奇偶性差错</source>
        <translation>memory parity error</translation>
    </message>
    <message>
        <source>不可用网关路径</source>
        <translation>gateway path unavailable</translation>
    </message>
    <message>
        <source>网关目标设备响应失败</source>
        <translation>gateway target failed to respond</translation>
    </message>
    <message>
        <source>未知异常码</source>
        <translation>unknown exception code</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>connected</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>closed</translation>
    </message>
    <message>
        <source>错误：%1</source>
        <translation>error: %1</translation>
    </message>
    <message>
        <source>服务器启动 %1</source>
        <translation>server started %1</translation>
    </message>
    <message>
        <source>服务器停止</source>
        <translation>server stopped</translation>
    </message>
    <message>
        <source>监听失败：%1</source>
        <translation>listen failed: %1</translation>
    </message>
    <message>
        <source>接受连接失败：%1</source>
        <translation>accept failed: %1</translation>
    </message>
    <message>
        <source>拒绝连接：可用描述符不足</source>
        <translation>refused: too few descriptors left</translation>
    </message>
    <message>
        <source>连接槽已用尽</source>
        <translation>no connection slot left</translation>
    </message>
    <message>
        <source>等待内无应答(#%1 %2)</source>
        <translation>no reply within the wait (#%1 %2)</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>事件</source>
        <translation>Event</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>已断开</source>
        <translation>Closed</translation>
    </message>
    <message>
        <source>出错</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>传感器</source>
        <translation>Sensor</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>数据</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>结论</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>湿度</source>
        <translation>Humidity</translation>
    </message>
    <message>
        <source>故障</source>
        <translation>Fault</translation>
    </message>
    <message>
        <source>无法写入文件 %1：%2</source>
        <translation>Cannot write the file %1: %2</translation>
    </message>
    <message>
        <source>写入文件 %1 失败：%2。记录已停止。</source>
        <translation>Writing the file %1 failed: %2. Recording has stopped.</translation>
    </message>
    <message>
        <source>导出失败：%1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>磁盘配额已用完</source>
        <translation>the disk quota is used up</translation>
    </message>
    <message>
        <source>文件已达到允许的最大大小</source>
        <translation>the file has reached its largest allowed size</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>this is a folder</translation>
    </message>
    <message>
        <source>没有给出文件名</source>
        <translation>no file name given</translation>
    </message>
    <message>
        <source>循环查询正在运行，请先按“停止”再开始批量操作。</source>
        <translation>The cyclic query is running: press “Stop” before starting a batch.</translation>
    </message>
    <message>
        <source>APPKEY正在写入，请等写完再开始批量操作。</source>
        <translation>The APPKEY is being written: wait until it is done before starting a batch.</translation>
    </message>
    <message>
        <source>请先勾选“十六进制”：批量操作要解码传感器的应答。</source>
        <translation>Tick “Hex” first: the batch decodes the sensors&apos; replies.</translation>
    </message>
    <message>
        <source>批量操作正在进行。</source>
        <translation>A batch is running.</translation>
    </message>
    <message>
        <source>没有选中传感器。</source>
        <translation>No sensor is selected.</translation>
    </message>
    <message>
        <source>批量操作不写设备代码、温度代码和湿度代码：每台设备各有其值。</source>
        <translation>A batch does not write the device, temperature or humidity code: each device has its own.</translation>
    </message>
    <message>
        <source>请选择要写的参数。</source>
        <translation>Choose the parameter to write.</translation>
    </message>
    <message>
        <source>起始地址格式有误，应为1-249的数字!</source>
        <translation>The start address is not valid, it must be a number from 1 to 249!</translation>
    </message>
    <message>
        <source>地址超出范围：从%1起给%2个传感器分配地址要用到%3，正确值范围为1-249。</source>
        <translation>Address out of range: assigning addresses to %2 sensors from %1 needs %3; valid addresses are 1-249.</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>成功(改地址无回显，读回已确认)</source>
        <translation>Success (no echo to the address change, confirmed by reading back)</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1ms内无应答</source>
        <translation>no reply within %1 ms</translation>
    </message>
    <message>
        <source>应答CRC错误</source>
        <translation>reply CRC error</translation>
    </message>
    <message>
        <source>应答与请求不符</source>
        <translation>reply does not fit the request</translation>
    </message>
    <message>
        <source>设备已断开</source>
        <translation>device disconnected</translation>
    </message>
    <message>
        <source>设备已断开(未能发送)</source>
        <translation>device disconnected (not sent)</translation>
    </message>
    <message>
        <source>校验不符：写入%1，读回%2</source>
        <translation>check failed: wrote %1, read back %2</translation>
    </message>
    <message>
        <source>校验不符：应为地址%1，读回%2</source>
        <translation>check failed: expected address %1, read back %2</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>设备地址(前)</source>
        <translation>Address (before)</translation>
    </message>
    <message>
        <source>设备地址(后)</source>
        <translation>Address (after)</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>RV4836 通讯监视</source>
        <translation>RV4836 Traffic Monitor</translation>
    </message>
    <message>
        <source>通讯监视...</source>
        <translation>Traffic monitor...</translation>
    </message>
    <message>
        <source>通讯记录</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>传感器</source>
        <comment>tab of all sensors</comment>
        <translation>Sensors</translation>
    </message>
    <message>
        <source>趋势</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>全部传感器</source>
        <translation>All sensors</translation>
    </message>
    <message>
        <source>只看错误</source>
        <translation>Errors only</translation>
    </message>
    <message>
        <source>CRC错误、异常应答、地址不符、迟到、不完整、无应答、连接错误
CRC errors, exception responses, slave address mismatches, late or missing responses, connection errors</source>
        <translation>CRC errors, exception responses, slave address mismatches, late or missing responses, incomplete frames, connection errors</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停刷新；记录照常进行</source>
        <translation>Hold the view still; the record goes on</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>十六进制，如 01 03</source>
        <translation>hex, e.g. 01 03</translation>
    </message>
    <message>
        <source>只显示含有这些字节的记录（十六进制，空格可有可无）</source>
        <translation>Show only entries holding these bytes (hex, blanks optional)</translation>
    </message>
    <message>
        <source>导出...</source>
        <translation>Export...</translation>
    </message>
    <message>
        <source>把当前显示的通讯记录和读数导出为CSV文件（UTF-8，带BOM）</source>
        <translation>Export the traffic shown and the readings as CSV files (UTF-8 with BOM)</translation>
    </message>
    <message>
        <source>导出通讯记录</source>
        <translation>Export traffic</translation>
    </message>
    <message>
        <source>CSV文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>已导出 %1 条通讯记录到 %2，%3 条读数到 %4</source>
        <translation>Exported %1 traffic entries to %2, %3 readings to %4</translation>
    </message>
    <message>
        <source>收发的字节（十六进制）；文本模式下收到的内容按文本显示
Modbus RTU ADU: slave address, function code, data, CRC</source>
        <translation>Bytes sent and received (hex); in text mode what came is shown as text
Modbus RTU ADU: slave address, function code, data, CRC</translation>
    </message>
    <message>
        <source>命令、CRC、功能码、异常码、应答的请求与延时
Function code, exception code, CRC check, response latency</source>
        <translation>Command, CRC check, function code, exception code, the request answered and the response latency</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>连接于</source>
        <translation>Since</translation>
    </message>
    <message>
        <source>最后收到</source>
        <translation>Last heard</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>应答</source>
        <translation>Replies</translation>
    </message>
    <message>
        <source>CRC错误</source>
        <translation>CRC errors</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Exceptions</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>地址不符</source>
        <translation>Wrong address</translation>
    </message>
    <message>
        <source>主动上传</source>
        <translation>Unsolicited</translation>
    </message>
    <message>
        <source>在 300 ms 等待之后才到的应答
Responses after the response timeout</source>
        <translation>Responses after the 300 ms response timeout</translation>
    </message>
    <message>
        <source>设备地址与请求不同的应答
Responses from another slave address</source>
        <translation>Responses from another slave address than the request&apos;s</translation>
    </message>
    <message>
        <source>没有请求时收到的帧（主动上传）
Frames received with no request pending (unsolicited)</source>
        <translation>Frames received with no request pending (unsolicited uploads)</translation>
    </message>
    <message>
        <source>延时中位(ms)</source>
        <translation>Median (ms)</translation>
    </message>
    <message>
        <source>延时95%(ms)</source>
        <translation>95% (ms)</translation>
    </message>
    <message>
        <source>对端地址 IP:端口；双击在主窗口中选中它</source>
        <translation>Peer address IP:port; double-click to select it in the main window</translation>
    </message>
    <message>
        <source>从应答中得知的设备地址
Slave address (unit identifier)</source>
        <translation>Slave address (unit identifier), as learnt from replies</translation>
    </message>
    <message>
        <source>发给它的请求帧
Requests (Modbus RTU request ADUs)</source>
        <translation>Requests sent to it (Modbus RTU request ADUs)</translation>
    </message>
    <message>
        <source>应答了请求的完整帧（含异常应答）
Responses, exception responses included</source>
        <translation>Whole responses to requests, exception responses included</translation>
    </message>
    <message>
        <source>CRC校验失败的帧
CRC-16 (Modbus) check failed</source>
        <translation>Frames whose CRC-16 (Modbus) check failed</translation>
    </message>
    <message>
        <source>异常应答（功能码最高位置1）
Exception responses (function code + 0x80)</source>
        <translation>Exception responses (function code + 0x80)</translation>
    </message>
    <message>
        <source>300 ms 等待内没有应答的请求
No response within the response timeout</source>
        <translation>Requests with no response within the 300 ms response timeout</translation>
    </message>
    <message>
        <source>请求到应答的时间
Response time (turnaround)</source>
        <translation>Response time from request to response (turnaround)</translation>
    </message>
    <message>
        <source>结果时间</source>
        <translation>Result time</translation>
    </message>
    <message>
        <source>最近一次批量操作的结果：“成功”，或哪一步、为什么没有成功</source>
        <translation>The last batch&apos;s result: “Success”, or which step failed and why</translation>
    </message>
    <message>
        <source>最近10分钟</source>
        <translation>Last 10 minutes</translation>
    </message>
    <message>
        <source>最近1小时</source>
        <translation>Last hour</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>还没有读数</source>
        <translation>No readings yet</translation>
    </message>
    <message>
        <source>温度 ℃</source>
        <translation>Temperature ℃</translation>
    </message>
    <message>
        <source>湿度 %RH</source>
        <translation>Humidity %RH</translation>
    </message>
    <message>
        <source>数据查询应答解出的温度和湿度
Read Holding Registers responses, decoded</source>
        <translation>Temperature and humidity decoded from the data query&apos;s responses (Read Holding Registers)</translation>
    </message>
    <message>
        <source>记录 %1 条（已丢弃 %2）  显示 %3 条  传感器 %4  读数 %5</source>
        <translation>%1 entries (%2 dropped)  %3 shown  %4 sensors  %5 readings</translation>
    </message>
    <message>
        <source>  正在记录到 %1（%2 行）</source>
        <translation>  recording to %1 (%2 lines)</translation>
    </message>
    <message>
        <source>%1 不在主窗口的连接列表中</source>
        <translation>%1 is not in the main window&apos;s connection list</translation>
    </message>
    <message>
        <source>批量操作</source>
        <translation>Batch</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>分配地址</source>
        <translation>Assign addresses</translation>
    </message>
    <message>
        <source>单次查询</source>
        <translation>Query once</translation>
    </message>
    <message>
        <source>值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>起始地址</source>
        <translation>Start address</translation>
    </message>
    <message>
        <source>全部在线</source>
        <translation>All online</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>对选中的传感器逐个执行所选操作（可多选，或按“全部在线”）</source>
        <translation>Run the chosen operation on each selected sensor in turn (select several, or press “All online”)</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>把批量操作的结果导出为CSV文件（UTF-8，带BOM）</source>
        <translation>Export the batch results as a CSV file (UTF-8 with BOM)</translation>
    </message>
    <message>
        <source>导出批量操作结果</source>
        <translation>Export batch results</translation>
    </message>
    <message>
        <source>无法读取清单文件 %1：%2</source>
        <translation>Cannot read the inventory file %1: %2</translation>
    </message>
    <message>
        <source>清单文件 %1：%2</source>
        <translation>Inventory file %1: %2</translation>
    </message>
    <message>
        <source>清单文件 %1 第%2行：%3</source>
        <translation>Inventory file %1, line %2: %3</translation>
    </message>
    <message>
        <source>清单文件 %1 第%2行 %3：%4</source>
        <translation>Inventory file %1, line %2, %3: %4</translation>
    </message>
    <message>
        <source>应有表头 key,name,location</source>
        <translation>expected the header key,name,location</translation>
    </message>
    <message>
        <source>引号不成对</source>
        <translation>broken quoting</translation>
    </message>
    <message>
        <source>应为 key,name,location 三列</source>
        <translation>expected the three columns key,name,location</translation>
    </message>
    <message>
        <source>应为 key,name,location,poll_ms 四列</source>
        <translation>expected the four columns key,name,location,poll_ms</translation>
    </message>
    <message>
        <source>poll_ms 应为 %1 到 %2 毫秒，或留空</source>
        <translation>expected poll_ms from %1 to %2 ms, or empty</translation>
    </message>
    <message>
        <source>应为设备代码(0-16777215)或 IP/设备地址，如 10.0.3.17/5</source>
        <translation>expected a device code (0 to 16777215) or IP/device address, as 10.0.3.17/5</translation>
    </message>
    <message>
        <source>重复列出</source>
        <translation>listed twice</translation>
    </message>
    <message>
        <source>%1。未使用清单：传感器不显示名称。</source>
        <translation>%1. The inventory is not used: no sensor is named.</translation>
    </message>
    <message>
        <source>重连</source>
        <translation>Reconnects</translation>
    </message>
    <message>
        <source>断开后以同一标识又连上的次数</source>
        <translation>Times it connected again, under the same identity, after a disconnect</translation>
    </message>
    <message>
        <source>标识</source>
        <translation>Identity</translation>
    </message>
    <message>
        <source>设备代码；未读到或多台共用时为 IP/设备地址（与网关的命名相同）。得知设备地址或代码之前为空</source>
        <translation>The device code; IP/device address while no code is read or when several share it (as the gateway names sensors). Empty until the device address or code is learned</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>清单（--inventory）中此标识的名称</source>
        <translation>The name of this identity in the inventory (--inventory)</translation>
    </message>
</context>
</TS>
