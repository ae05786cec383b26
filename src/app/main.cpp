#include "app/demo.h"
#include "app/frmMain.h"
#include "app/painting.h"
#include "link/open_files.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void describe(QCommandLineParser& args, const QCommandLineOption& demo) {
    args.setApplicationDescription(QStringLiteral("Configuration and monitoring tool for WiFi sensors"));
    args.addHelpOption();
    args.addVersionOption();
    args.addOption(demo);
}

bool wantsOnlyText(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const char* o : {"-h", "--help", "-?", "-v", "--version"})
            if (std::strcmp(argv[i], o) == 0)
                return true;
    return false;
}

bool hasDisplay(int argc, char** argv) {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* s = std::getenv(v); s && *s)
            return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Listen on %1 for simulated sensors and start the cyclic query "
                       "when the first one connects.")
            .arg(rv::kDemoAddress));
    QCoreApplication::setApplicationName(QStringLiteral("rv4836-tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RV4836_VERSION));
    if (wantsOnlyText(argc, argv)) {
        // Help and version need no window.
        QCoreApplication app(argc, argv);
        QCommandLineParser args;
        describe(args, demo);
        args.process(app);
        return 0;
    }
    if (!hasDisplay(argc, argv)) {
        std::fputs(
            "rv4836-tool: no display found (DISPLAY is not set); run it on a desktop or under xvfb-run\n",
            stderr);
        return 1;
    }

    // Every connected sensor holds a descriptor: allow as many as the system lets us.
    rv::raiseOpenFileLimit();

    QApplication app(argc, argv);
    rv::limitPaintHelpers();
    QCommandLineParser args;
    describe(args, demo);
    args.process(app);

    rv::frmMain window;
    if (args.isSet(demo))
        rv::enableDemo(window);
    window.Form_Load();
    window.show();
    return QApplication::exec();
}
