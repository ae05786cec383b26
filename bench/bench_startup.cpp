// Start-up to listening, each in a fresh process (fonts, styles and the address list are loaded as at a
// real start): constructing the window and its Form_Load until the server listens, and the whole way
// from starting the program. The reference is a bare QWidget and a QTcpServer that listens.
//
//   bench_startup [--quick]        runs the measurements and prints the row
//   bench_startup --once tool|bare  one measurement: prints the milliseconds once listening
#include "support.h"

#include "link/local_ips.h"
#include "link/socket_control.h"

#include <QApplication>
#include <QHostAddress>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <cstdio>

using namespace rv;
using namespace rv::bench;

namespace {

double once(bool tool) {
    const quint16 port = test::WindowFixture::freePort();
    const auto t0 = Clock::now();
    bool listening = false;
    if (tool) {
        frmMain w;
        w.messageBoxHook = [](const QString&, const QString&) {};
        w.endProgram = [] {};
        // The machine's addresses are read as at a real start; the server listens on loopback.
        w.localIPsSource = [](QStringList& list) {
            GetLocalIPs(list);
            list = {QStringLiteral("127.0.0.2;255.0.0.0")};
            return std::int32_t(0);
        };
        w.Text2->setText(QString::number(port));
        w.Form_Load();
        listening = w.tcpserver->State() == SocketControl::sckListening;
        const double ms = msBetween(t0, Clock::now());
        return listening ? ms : -1;
    }
    QWidget bare;
    QTcpServer server;
    listening = server.listen(QHostAddress(QStringLiteral("127.0.0.2")), port);
    const double ms = msBetween(t0, Clock::now());
    return listening ? ms : -1;
}

struct Start {
    double fromExec = -1;  // from starting the process until it reported listening
    double inProcess = -1; // the window (or the bare server) and its start alone
};

// Median figures over `runs` fresh processes.
Start medianOfRuns(const QString& self, const char* which, int runs) {
    std::vector<double> exec, in;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto t0 = Clock::now();
        p.start(self, {QStringLiteral("--once"), QLatin1String(which)});
        if (!p.waitForReadyRead(30000))
            continue;
        const double ms = msBetween(t0, Clock::now());
        bool ok = false;
        const double v = p.readAllStandardOutput().trimmed().toDouble(&ok);
        p.waitForFinished(30000);
        if (ok && v >= 0) {
            exec.push_back(ms);
            in.push_back(v);
        }
    }
    Start s;
    if (!exec.empty()) {
        s.fromExec = percentile(exec, 0.5);
        s.inProcess = percentile(in, 0.5);
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (hasFlag(argc, argv, "--once")) {
        QApplication app(argc, argv);
        std::printf("%.3f\n", once(optionValue(argc, argv, "--once") == QLatin1String("tool")));
        std::fflush(stdout);
        return 0;
    }
    QApplication app(argc, argv);
    const int runs = hasFlag(argc, argv, "--quick") ? 3 : 9;
    const QString self = QCoreApplication::applicationFilePath();
    const Start bare = medianOfRuns(self, "bare", runs);
    const Start tool = medianOfRuns(self, "tool", runs);
    row(QStringLiteral(
            "5 start-up to listening: window built + Form_Load, median of %1 fresh starts (goal <= 300 ms)")
            .arg(runs),
        fmt(tool.inProcess, 1) + QStringLiteral(" ms"),
        fmt(bare.inProcess, 2) + QStringLiteral(" ms (bare widget + QTcpServer)"),
        bare.inProcess > 0 ? tool.inProcess / bare.inProcess : 0,
        tool.inProcess >= 0 && tool.inProcess <= 300);
    row(QStringLiteral("5 start-up to listening: from starting the program (goal <= 300 ms)"),
        fmt(tool.fromExec, 1) + QStringLiteral(" ms"),
        fmt(bare.fromExec, 1) + QStringLiteral(" ms (bare Qt program)"),
        bare.fromExec > 0 ? tool.fromExec / bare.fromExec : 0, tool.fromExec >= 0 && tool.fromExec <= 300);
    return 0;
}
