#include "app/tool_options.h"

#include "app/demo.h"
#include "app/monitor_session.h"

namespace rv {

ToolOptions::ToolOptions()
    : demo(QStringLiteral("demo"),
           QStringLiteral("Listen on %1 for simulated sensors and start the cyclic query when the first "
                          "one connects.")
               .arg(kDemoAddress)),
      monitor(QStringLiteral("monitor"),
              QStringLiteral("Open the traffic monitor beside the main window (F2 in the main window "
                             "opens it too).")),
      record(QStringLiteral("record"),
             QStringLiteral("Append every decoded reading to FILE.csv as it arrives, one flushed line each "
                            "(time, peer, device address, temperature, humidity, fault)."),
             QStringLiteral("FILE.csv")) {}

void ToolOptions::describe(QCommandLineParser& args) const {
    args.setApplicationDescription(QStringLiteral("Configuration and monitoring tool for WiFi sensors"));
    args.addHelpOption();
    args.addVersionOption();
    args.addOption(demo);
    args.addOption(monitor);
    args.addOption(record);
}

void applyBeforeLoad(const QCommandLineParser& args, const ToolOptions& o, frmMain& window) {
    if (args.isSet(o.demo))
        enableDemo(window);
}

void applyAfterShow(const QCommandLineParser& args, const ToolOptions& o, MonitorSession& session) {
    if (args.isSet(o.record))
        session.startRecording(args.value(o.record));
    if (args.isSet(o.monitor))
        session.open();
}

} // namespace rv
