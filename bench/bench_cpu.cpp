// The cost of waiting: CPU of the window over a stretch of idle listening and of cyclic queries to one
// simulated sensor (a separate process), against the same run with a wait that spins.
#include "support.h"

#include "link/delay.h"
#include "link/tick.h"
#include "polling/cyclic.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <sys/resource.h>

using namespace rv;
using namespace rv::bench;

namespace {

// A wait that only dispatches events and reads the tick counter: it keeps a core busy.
void busyDelay(std::int32_t ms) {
    const std::uint32_t start = GetTickCount();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (ms > 0 && GetTickCount() - start < static_cast<std::uint32_t>(ms));
}

// CPU time of the calling thread, in seconds.
double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

struct Figures {
    double percent = -1;    // of one core, every thread of the process
    double guiPercent = -1; // the GUI thread alone
    long sent = 0;
    long answered = 0;
    long valueChanges = 0;   // texts the temperature box took
    double worstLateMs = -1; // how late a 100 ms timer of the window's thread fired, at worst
};

// period 0: idle listening; otherwise the cyclic query at that period.
Figures measure(int period, int seconds, bool busy, const QString& sim) {
    Figures f;
    Window win;
    if (!win.startShown()) {
        info(QStringLiteral("cpu: the window did not listen"));
        return f;
    }
    QProcess sensor;
    if (period > 0) {
        sensor.setStandardOutputFile(QProcess::nullDevice());
        sensor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sensor.start(sim, {QStringLiteral("--host"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                           QString::number(win.port()), QStringLiteral("--sensors"), QStringLiteral("1"),
                           QStringLiteral("--address"), QStringLiteral("1"), QStringLiteral("--quiet"),
                           QStringLiteral("--run-ms"), QString::number((seconds + 60) * 1000)});
        if (!waitUntil([&] { return win.w().List1->count() >= 1; }, 10000)) {
            info(QStringLiteral("cpu: the simulated sensor did not connect (%1)").arg(sim));
            return f;
        }
        win.w().txtTimerSet->setText(QString::number(period));
        win.w().cmdOneM_Click();
    }
    delayImplementation = busy ? busyDelay : sleepingDelay;
    test::runEventsFor(1000); // settle: first ticks, first paint

    const long sent0 = win.w().lblCounter->text().toLong();
    const long answered0 = win.w().lblErrCounter->text().toLong();
    const double cpu0 = test::cpuSeconds();
    const double gui0 = threadCpuSeconds();
    const auto t0 = Clock::now();
    // Responsiveness: a timer of the window's thread that a frozen window would fire late.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    auto due = Clock::now() + std::chrono::milliseconds(100);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        f.worstLateMs = std::max(f.worstLateMs, std::chrono::duration<double, std::milli>(now - due).count());
        due = now + std::chrono::milliseconds(100);
    });
    probe.start(100);
    const auto changes =
        QObject::connect(win.w().txtValue[0], &QLineEdit::textChanged,
                         [&](const QString& t) { f.valueChanges += t != QLatin1String("0"); });
    QEventLoop loop;
    if (period == 0 && busy) // an idle tool that waits by spinning
        QTimer::singleShot(0, [seconds] { busyDelay(seconds * 1000); });
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, [&] {
        f.percent = 100.0 * (test::cpuSeconds() - cpu0) / secondsSince(t0);
        f.guiPercent = 100.0 * (threadCpuSeconds() - gui0) / secondsSince(t0);
        f.sent = win.w().lblCounter->text().toLong() - sent0;
        f.answered = win.w().lblErrCounter->text().toLong() - answered0;
        probe.stop();
        QObject::disconnect(changes);
        win.w().cmdStopOnce_Click();
        loop.quit();
    });
    loop.exec(); // returns once the nested waits have ended
    waitUntil([] { return polling::runningSteps() == 0; }, 5000);
    delayImplementation = sleepingDelay;
    if (period > 0) {
        sensor.kill();
        sensor.waitForFinished(5000);
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool quick = hasFlag(argc, argv, "--quick");
    const int seconds =
        optionValue(argc, argv, "--seconds", quick ? QStringLiteral("5") : QStringLiteral("60")).toInt();
    const int refSeconds =
        optionValue(argc, argv, "--ref-seconds", quick ? QStringLiteral("3") : QStringLiteral("15")).toInt();
    const QString sim = optionValue(argc, argv, "--sim", QStringLiteral(RV4836_SIM_EXE));

    struct Case {
        const char* goal;
        int period;
        double limit; // % of a core
    };
    const Case cases[] = {{"1a CPU, idle listening", 0, 0.5},
                          {"1b CPU, cyclic query 1000 ms, 1 sensor", 1000, 1.0},
                          {"1c CPU, cyclic query 50 ms, 1 sensor", 50, 2.5}};
    const QString only = optionValue(argc, argv, "--case"); // a, b or c: that case alone
    for (const Case& c : cases) {
        if (!only.isEmpty() && QLatin1String(c.goal).mid(1, 1) != only)
            continue;
        const Figures tool = measure(c.period, seconds, false, sim);
        const Figures ref = refSeconds > 0 ? measure(c.period, refSeconds, true, sim) : Figures{};
        // The platform named where it is not the offscreen one (scripts/bench runs 1c under Xvfb too).
        const QString platform = QGuiApplication::platformName() == QLatin1String("xcb")
                                     ? QStringLiteral(", Xvfb")
                                 : QGuiApplication::platformName() == QLatin1String("offscreen")
                                     ? QString()
                                     : QStringLiteral(", ") + QGuiApplication::platformName();
        const QString goal = QStringLiteral("%1%2 (%3 s; goal <= %4 %)")
                                 .arg(QLatin1String(c.goal), platform)
                                 .arg(seconds)
                                 .arg(c.limit);
        row(goal, fmt(tool.percent, 2) + QStringLiteral(" % of a core"),
            fmt(ref.percent, 1) + QStringLiteral(" % (busy wait)"),
            ref.percent > 0 ? tool.percent / ref.percent : 0, tool.percent >= 0 && tool.percent <= c.limit);
        QString what =
            QStringLiteral("%1: %2 % of a core on the GUI thread, the rest on Qt's painting helper threads")
                .arg(QLatin1String(c.goal), fmt(tool.guiPercent, 2));
        if (c.period > 0)
            what +=
                QStringLiteral("; %1 queries sent, %2 replies decoded, the temperature box changed %7 times, "
                               "a 100 ms timer at worst %8 ms late in %3 s (busy wait: %4 / %5 in %6 s)")
                    .arg(tool.sent)
                    .arg(tool.answered)
                    .arg(seconds)
                    .arg(ref.sent)
                    .arg(ref.answered)
                    .arg(refSeconds)
                    .arg(tool.valueChanges)
                    .arg(fmt(tool.worstLateMs, 1));
        info(what);
    }
    return 0;
}
