/*
 * Times, waits and prints for the benchmarks, and runs their helper processes. Clients speaks to
 * its child over pipes in a fixed order: the constructor consumes the ready line, go() sends the
 * start word, report() reads the next line, and the destructor closes the child's input to end it.
 * Both waits for a line go through waitUntil, which keeps this thread's events running meanwhile.
 */
#include "support.h"

#include "link/socket_control.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace rv::bench {

double percentile(std::vector<double> samples, double q) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // The product is cut to a whole index and held to the last one: with 10 samples, q 0.5 gives
    // index 5, the sixth smallest, and q 1 gives 10, held to 9.
    const auto i = std::min(samples.size() - 1, static_cast<std::size_t>(q * double(samples.size())));
    return samples[i];
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    QTimer wake; // so that a condition that no event of this thread changes is still seen
    wake.start(20);
    while (!done()) {
        if (t.elapsed() >= timeoutMs)
            return false;
        // Blocks until an event comes; the wake timer bounds that to about 20 ms, so the timeout
        // is noticed on an idle thread too.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool Window::startShown() {
    start();
    w().show();
    return w().tcpserver->State() == SocketControl::sckListening;
}

Clients::Clients(const QString& program, int n, quint16 port) {
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(program, {QStringLiteral("--clients"), QString::number(n), QStringLiteral("--port"),
                          QString::number(port)});
    // The chain stops at the first failure. Reading the line here leaves the following one for
    // report().
    ready_ = proc_.waitForStarted(5000) && waitUntil([&] { return proc_.canReadLine(); }, 10000) &&
             proc_.readLine().startsWith("ready");
}

Clients::~Clients() {
    proc_.closeWriteChannel();
    if (!proc_.waitForFinished(30000))
        proc_.kill();
    // A killed process still has to end before its QProcess is destroyed.
    proc_.waitForFinished(5000);
}

void Clients::go() {
    proc_.write("go\n");
    // write() only buffers; this pushes the word out without a return to the event loop.
    proc_.waitForBytesWritten(1000);
}

QString Clients::report() {
    waitUntil([&] { return proc_.canReadLine(); }, 130000);
    return QString::fromLatin1(proc_.readLine()).trimmed();
}

void startSimulator(QProcess& sim, const QString& program, quint16 port, const QStringList& arguments) {
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.setStandardOutputFile(QProcess::nullDevice());
    sim.start(program, QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.2"),
                                   QStringLiteral("--port"), QString::number(port)} +
                           arguments);
}

namespace {
void printRow(const QString& goal, const QString& measured, const QString& reference, double ratio,
              const char* verdict) {
    // Ratios below 0.1 get a third decimal: 0.042 prints as 0.042, not 0.04, while 1.5 prints as
    // 1.50.
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\n", qUtf8Printable(goal), qUtf8Printable(measured),
                qUtf8Printable(reference), qUtf8Printable(fmt(ratio, ratio < 0.1 ? 3 : 2)), verdict);
    std::fflush(stdout);
}
} // namespace

void row(const QString& goal, const QString& measured, const QString& reference, double ratio, bool met) {
    printRow(goal, measured, reference, ratio, met ? "met" : "not met");
}

void figure(const QString& what, const QString& measured, const QString& reference, double ratio) {
    printRow(what, measured, reference, ratio, "-");
}

void unmeasured(const QString& goal, const QString& why) {
    std::printf("ROW\t%s\tcould not measure: %s\t-\t-\tnot met\n", qUtf8Printable(goal), qUtf8Printable(why));
    std::fflush(stdout);
}

void info(const QString& text) {
    std::printf("INFO\t%s\n", qUtf8Printable(text));
    std::fflush(stdout);
}

QString fmt(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

bool hasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return true;
    return false;
}

QString optionValue(int argc, char** argv, const char* option, const QString& fallback) {
    // Stops one short of the end so that argv[i + 1] exists: an option given last has no value and
    // yields the fallback.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    return fallback;
}

} // namespace rv::bench
