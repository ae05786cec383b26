#include "support.h"

#include "app/painting.h"
#include "link/socket_control.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace rv::bench {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

long rssKiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

int openDescriptors() {
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

double percentile(std::vector<double> samples, double q) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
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
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0))
        return 0;
    return probe.serverPort();
}

Window::Window() : window(std::make_unique<frmMain>()) {
    limitPaintHelpers(); // as the program does at its start
    window->messageBoxHook = [this](const QString& text, const QString&) { messages.append(text); };
    window->endProgram = [] {};
    window->localIPsSource = [](QStringList& list) {
        list = {QStringLiteral("127.0.0.2;255.0.0.0")};
        return std::int32_t(0);
    };
    port = freePort();
    window->Text2->setText(QString::number(port));
}

Window::~Window() = default;

bool Window::start() {
    window->Form_Load();
    window->show();
    return window->tcpserver->State() == SocketControl::sckListening;
}

namespace {
void printRow(const QString& goal, const QString& measured, const QString& reference, double ratio,
              const char* verdict) {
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
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    return fallback;
}

} // namespace rv::bench
