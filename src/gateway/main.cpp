// rv4836-gateway: polls every sensor that connects, with no window.
#include "gateway/control.h"
#include "gateway/gateway.h"
#include "gateway/log_rule.h"
#include "gateway/options.h"
#include "gateway/signal_pipe.h"
#include "link/open_files.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {
void writeLine(std::FILE* to, const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
    std::fflush(to); // lines reach a pipe and the journal as they happen
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rv4836-gateway"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RV4836_VERSION));

    // A command to the running gateway, through its control channel.
    if (const QStringList args = QCoreApplication::arguments();
        args.size() > 1 && (args[1] == QLatin1String("unshare") || args[1] == QLatin1String("forget"))) {
        const rv::gateway::ControlReply r = rv::gateway::runControlCommand(args.mid(1));
        writeLine(r.exitCode == 0 ? stdout : stderr,
                  r.exitCode == 0 ? r.text : QStringLiteral("rv4836-gateway: %1").arg(r.text));
        return r.exitCode;
    }

    const rv::gateway::Parsed parsed = rv::gateway::parseOptions(QCoreApplication::arguments());
    if (!parsed.options) {
        if (parsed.exitCode == 0) {
            writeLine(stdout, parsed.text);
        } else {
            // It may quote a line of the configuration file.
            writeLine(stderr, QStringLiteral("rv4836-gateway: %1").arg(rv::gateway::escaped(parsed.text)));
            writeLine(stderr, QStringLiteral("Try 'rv4836-gateway --help'."));
        }
        return parsed.exitCode;
    }

    for (const QString& w : parsed.warnings)
        writeLine(stderr, QStringLiteral("warning: ") + rv::gateway::escaped(w));

    // Every connected sensor holds a descriptor: allow as many as the system lets us.
    rv::raiseOpenFileLimit();
    // A sensor that resets its connection must not end the gateway with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    rv::gateway::SignalPipe caught({SIGTERM, SIGINT, SIGHUP});
    rv::gateway::Gateway gateway(*parsed.options, [](const QString& line) { writeLine(stderr, line); });
    QObject::connect(&caught, &rv::gateway::SignalPipe::received, &gateway, [&](int s) {
        if (s == SIGHUP) {
            gateway.reload();
            return;
        }
        writeLine(stderr, QStringLiteral("%1: stopping").arg(s == SIGTERM ? "SIGTERM" : "SIGINT"));
        gateway.stop();
        QCoreApplication::exit(0);
    });
    if (const int code = gateway.start(); code != 0)
        return code;
    return QCoreApplication::exec();
}
