// Batch commissioning, operation "读取", over simulated sensors (a process of its own): the whole batch
// against its floor (commands x the designed 300 ms wait), and how late the event loop handles a timer
// meanwhile (a click would wait as long).
//   bench_batch [--sim PATH] [--quick]
#include "support.h"

#include "app/batch_runner.h"
#include "app/monitor_session.h"
#include "app/monitor_window.h"
#include "link/delay.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QProcess>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

using namespace rv;
using namespace rv::bench;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString sim = optionValue(argc, argv, "--sim", QStringLiteral(RV4836_SIM_EXE));
    // The count drives everything below: the simulator's sensors, the list length waited for, and
    // the rows expected to succeed.
    const int count = hasFlag(argc, argv, "--quick") ? 10 : 100;

    Window win;
    MonitorSession session(win.w());
    if (!win.startShown())
        return 1;
    QProcess sensors;
    // The simulator's lifetime grows with the batch, so that it does not end by itself while rows
    // are still being read: 100 sensors give 100 x 8 x 300 x 2 + 60000 = 540,000 ms, 10 give
    // 108,000 ms.
    startSimulator(sensors, sim, win.port(),
                   {QStringLiteral("--sensors"), QString::number(count), QStringLiteral("--quiet"),
                    QStringLiteral("--run-ms"), QString::number(count * 8 * 300 * 2 + 60000)});
    if (!waitUntil([&] { return win.w().List1->count() == count; }, 60000)) {
        info(QStringLiteral("only %1 of %2 sensors connected").arg(win.w().List1->count()).arg(count));
        return 1;
    }
    MonitorWindow* m = session.open();
    m->tabs()->setCurrentIndex(1);
    m->publish();
    BatchRunner& r = *m->batchRunner();
    r.operation()->setCurrentIndex(BatchRunner::ReadIndex);
    // Selected only after every sensor is in the list, since the batch covers just those online at
    // this moment.
    r.selectAllOnline();

    // A timer every 20 ms: how late each tick comes is how long a click would wait.
    std::vector<double> late;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(20);
    // Set 20 ms ahead, like the timer's interval, so the first tick is judged by the same measure
    // as later ones.
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        late.push_back(std::max(0.0, msBetween(due, now)));
        // Counted from this tick and not from the old due time, so one stall is charged once: due
        // at 20 and handled at 75 gives 55 ms late, and the next is due at 95.
        due = now + std::chrono::milliseconds(20);
    });
    probe.start();
    const Clock::time_point t0 = Clock::now();
    // The probe can tick only while start() runs the event loop; the rows are read as final once
    // it returns.
    const QString refused = r.start();
    const double seconds = secondsSince(t0);
    probe.stop();
    if (!refused.isEmpty()) {
        info(refused);
        return 1;
    }
    int ok = 0;
    for (const auto& row : r.batch().rows())
        ok += row.status == batch::Status::Success;
    const int commands = r.batch().progress().commands;
    // With 800 commands the floor is 800 x 300 / 1000 = 240 s, and the goal allows 288 s.
    const double floor = commands * kReplyWaitMs / 1000.0;
    row(QStringLiteral("14 batch Read of %1 sensors (goal <= 1.2x commands x 300 ms)").arg(count),
        fmt(seconds, 1) + QStringLiteral(" s"), fmt(floor, 1) + QStringLiteral(" s floor"), seconds / floor,
        seconds <= floor * 1.2);
    // A batch shorter than the first tick leaves no samples, and max_element would then return
    // end(), which must not be dereferenced.
    const double worst = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
    row(QStringLiteral("14 window responsive during the batch (goal: a click within 50 ms)"),
        fmt(worst, 1) + QStringLiteral(" ms worst"), QStringLiteral("50 ms"), worst / 50.0, worst <= 50.0);
    info(QStringLiteral("batch: %1 of %2 rows 成功, %3 commands, p99 timer lateness %4 ms")
             .arg(ok)
             .arg(count)
             .arg(commands)
             .arg(fmt(percentile(late, 0.99), 1)));
    sensors.kill();
    sensors.waitForFinished(3000);
    return 0;
}
