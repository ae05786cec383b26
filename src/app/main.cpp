#include "app/frmMain.h"
#include "app/language.h"
#include "app/monitor_session.h"
#include "app/painting.h"
#include "app/tool_options.h"
#include "link/open_files.h"
#include "monitor/texts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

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
    const rv::ToolOptions options;
    QCoreApplication::setApplicationName(QStringLiteral("rv4836-tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RV4836_VERSION));
    if (wantsOnlyText(argc, argv)) {
        // Help and version need no window.
        QCoreApplication app(argc, argv);
        QCommandLineParser args;
        options.describe(args);
        args.process(app);
        return 0;
    }
    if (!hasDisplay(argc, argv)) {
        std::fputs(qPrintable(rv::monitor::texts::command_line::kNoDisplay), stderr);
        return 1;
    }

    // Every connected sensor holds a descriptor: allow as many as the system lets us.
    rv::raiseOpenFileLimit();

    QApplication app(argc, argv);
    rv::limitPaintHelpers();
    QCommandLineParser args;
    options.describe(args);
    args.process(app);
    // Before any window is built: every caption is looked up as it is put on its control.
    QString error;
    const std::optional<rv::Language> language = rv::chooseLanguage(args.value(options.lang), &error);
    if (!language) {
        std::fputs(qPrintable(error), stderr);
        return 2;
    }
    if (!rv::installLanguage(*language)) {
        std::fputs(qPrintable(rv::monitor::texts::command_line::kNoTranslation), stderr);
        return 1;
    }

    rv::frmMain window;
    // The monitor observes from the start, so its history and the recording never depend on its window.
    rv::MonitorSession monitor(window);
    rv::applyBeforeLoad(args, options, window);
    window.Form_Load();
    window.show();
    rv::applyAfterShow(args, options, monitor);
    return QApplication::exec();
}
