#pragma once
// The command-line options of the tool beyond the designed window: --demo, --monitor, --record, --inventory,
// --lang.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace rv {

class frmMain;
class MonitorSession;

struct ToolOptions {
    ToolOptions();
    QCommandLineOption demo;
    QCommandLineOption monitor;
    QCommandLineOption record;
    QCommandLineOption inventory;
    QCommandLineOption lang;
    // Adds the help, the version and these options to `args`.
    void describe(QCommandLineParser& args) const;
};

// Before Form_Load: --demo.
void applyBeforeLoad(const QCommandLineParser& args, const ToolOptions& o, frmMain& window);
// After the main window is shown: --record (a path that cannot be written: one notice that blocks
// nothing), --inventory (a bad file: the same), then --monitor (the monitor window beside the main window).
void applyAfterShow(const QCommandLineParser& args, const ToolOptions& o, MonitorSession& session);

} // namespace rv
