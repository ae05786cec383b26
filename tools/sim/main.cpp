// rv4836-sim: plays WiFi temperature/humidity sensors against the tool's server.
#include "sim/sim_options.h"
#include "sim/sim_runner.h"

#include <QCoreApplication>
#include <cstdio>

namespace {
// Turns the command line into a running simulation and its outcome into the process exit code.
// Parsing ends in one of three ways: help goes to stdout with code 0, a bad command line goes to
// stderr with code 2, and valid options start a SimRunner. From then on the Qt event loop drives
// the work.
void writeLine(std::FILE* to, const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
    std::fflush(to); // lines reach a pipe as they happen
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rv4836-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RV4836_VERSION));

    const rv::sim::ParsedOptions parsed = rv::sim::parseOptions(QCoreApplication::arguments());
    if (parsed.help) {
        writeLine(stdout, parsed.text);
        return 0;
    }
    if (!parsed.options) {
        writeLine(stderr, QStringLiteral("rv4836-sim: %1\nTry 'rv4836-sim --help'.").arg(parsed.text));
        return 2;
    }

    rv::sim::SimRunner runner(
        *parsed.options, [](const QString& l) { writeLine(stdout, l); },
        [](const QString& l) { writeLine(stderr, QStringLiteral("rv4836-sim: ") + l); });
    // The runner's exit code becomes the result of exec(), so this connection has to exist before
    // start().
    QObject::connect(&runner, &rv::sim::SimRunner::finished, &app, &QCoreApplication::exit);
    runner.start();
    return app.exec();
}
