#include "app/demo.h"
#include "app/frmMain.h"
#include "link/open_files.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char** argv) {
    // Every connected sensor holds a descriptor: allow as many as the system lets us.
    rv::raiseOpenFileLimit();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rv4836-tool"));
    QApplication::setApplicationVersion(QStringLiteral(RV4836_VERSION));

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Configuration and monitoring tool for WiFi sensors"));
    args.addHelpOption();
    args.addVersionOption();
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Listen on %1 for simulated sensors and start the cyclic query "
                                                 "when the first one connects.")
                                      .arg(rv::kDemoAddress));
    args.addOption(demo);
    args.process(app);

    rv::frmMain window;
    if (args.isSet(demo))
        rv::enableDemo(window);
    window.Form_Load();
    window.show();
    return QApplication::exec();
}
