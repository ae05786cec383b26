/*
 * Defines the command-line options and carries out those that act on the main window or the
 * monitor session. The same ToolOptions object first describes itself to the parser and is then
 * used to look up what was set, once before the form loads and once after the window is shown.
 */
#include "app/tool_options.h"

#include "app/demo.h"
#include "app/monitor_session.h"
#include "monitor/texts.h"

namespace rv {

namespace cl = monitor::texts::command_line;

// An option given a value name expects an argument; demo and monitor have none and are plain
// switches.
ToolOptions::ToolOptions()
    : demo(QStringLiteral("demo"), cl::kDemoHelp.arg(kDemoAddress)),
      monitor(QStringLiteral("monitor"), cl::kMonitorHelp),
      record(QStringLiteral("record"), cl::kRecordHelp, cl::kRecordValue),
      inventory(QStringLiteral("inventory"), cl::kInventoryHelp, cl::kInventoryValue),
      lang(QStringLiteral("lang"), cl::kLangHelp, cl::kLangValue) {}

void ToolOptions::describe(QCommandLineParser& args) const {
    args.setApplicationDescription(cl::kDescription);
    args.addHelpOption();
    args.addVersionOption();
    args.addOption(demo);
    args.addOption(monitor);
    args.addOption(record);
    args.addOption(inventory);
    args.addOption(lang);
}

void applyBeforeLoad(const QCommandLineParser& args, const ToolOptions& o, frmMain& window) {
    if (args.isSet(o.demo))
        enableDemo(window);
}

void applyAfterShow(const QCommandLineParser& args, const ToolOptions& o, MonitorSession& session) {
    // The checks are independent, so several options can act in one run, in this order.
    if (args.isSet(o.record))
        session.startRecording(args.value(o.record));
    if (args.isSet(o.inventory))
        session.loadInventory(args.value(o.inventory));
    if (args.isSet(o.monitor))
        session.open();
}

} // namespace rv
