// Batch commissioning as `scripts/run --demo` offers it, and its picture for the README: three simulated
// sensors with the demo's faults (the simulator as a process, with the demo's options), the cyclic query
// started as the demo starts it, a batch refused until "停止", then "分配地址", "写参数" and "读取" over
// every online sensor from the monitor's Sensors tab, each row's result printed, and the monitor window
// grabbed into a PNG after the last batch.
//   batch_shot [--sim PATH] [--out DIR] [--rounds N]
// --rounds repeats the three batches (for how often the demo's faults reach a row); the picture is
// taken after the first round. Exit 0 when every row of every batch succeeded.
#include "support.h"

#include "app/batch_runner.h"
#include "app/monitor_session.h"
#include "app/monitor_window.h"
#include "batch/batch.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTabWidget>
#include <cstdio>

using namespace rv;
using namespace rv::bench;
namespace batch = rv::batch;

namespace {

// The simulator's options in scripts/run --demo, besides host and port.
const QStringList kDemoSensors{QStringLiteral("--sensors"),       QStringLiteral("3"),
                               QStringLiteral("--address"),       QStringLiteral("1"),
                               QStringLiteral("--reconnect"),     QStringLiteral("--quiet"),
                               QStringLiteral("--bad-crc"),       QStringLiteral("0.02"),
                               QStringLiteral("--exception"),     QStringLiteral("0.005"),
                               QStringLiteral("--wrong-address"), QStringLiteral("0.02")};

// Runs the runner's batch as set up; prints its rows; true when every row succeeded.
bool runBatch(BatchRunner& r, const char* name) {
    r.selectAllOnline();
    const QString refused = r.start();
    if (!refused.isEmpty()) {
        std::printf("%s: refused: %s\n", name, qPrintable(refused));
        return false;
    }
    bool all = true;
    for (const batch::Row& row : r.batch().rows()) {
        all = all && row.status == batch::Status::Success;
        std::printf("%s\t%s\t%s\n", name, qPrintable(row.peer), qPrintable(row.result));
    }
    std::printf("%s: %.1f s for %d commands\n", name, double(r.batch().progress().elapsedMs) / 1000.0,
                r.batch().progress().commands);
    return all;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString sim = optionValue(argc, argv, "--sim", QStringLiteral(RV4836_SIM_EXE));
    const QString out = optionValue(argc, argv, "--out", QStringLiteral("docs"));
    const int rounds = std::max(1, optionValue(argc, argv, "--rounds", QStringLiteral("1")).toInt());

    Window win;
    MonitorSession session(win.w());
    if (!win.startShown())
        return 1;
    QProcess sensors;
    startSimulator(sensors, sim, win.port(),
                   kDemoSensors +
                       QStringList{QStringLiteral("--run-ms"), QString::number(60000 * rounds + 60000)});
    if (!waitUntil([&] { return win.w().List1->count() == 3; }, 30000))
        return 1;
    // As the demo does for its first sensor: "循环".
    win.w().cmdOneM_Click();
    MonitorWindow* m = session.open();
    m->resize(1180, 640);
    m->tabs()->setCurrentIndex(1);
    m->publish();
    BatchRunner& r = *m->batchRunner();
    runBatch(r, "while cycling");
    win.w().cmdStopOnce_Click(); // "停止"
    win.messages.clear();

    int clean = 0;
    for (int round = 0; round < rounds; ++round) {
        bool ok = true;
        r.operation()->setCurrentIndex(BatchRunner::AssignIndex);
        r.startAddress()->setText(QString::number(round % 2 ? 20 : 10));
        ok = runBatch(r, "assign") && ok;
        r.operation()->setCurrentIndex(BatchRunner::WriteIndex);
        r.slotChoice()->setCurrentIndex(1);
        r.value()->setText(QString::number(30 + round % 30));
        ok = runBatch(r, "write") && ok;
        r.operation()->setCurrentIndex(BatchRunner::ReadIndex);
        ok = runBatch(r, "read") && ok;
        clean += ok;
        if (round == 0) {
            test::runEventsFor(MonitorWindow::kPublishMs * MonitorWindow::kSlowTicks + 200);
            QDir().mkpath(out);
            const bool saved = m->grab().save(QDir(out).filePath(QStringLiteral("batch.png")));
            std::printf("batch.png %s\n", saved ? "written" : "NOT written");
        }
    }
    std::printf("rounds with every row successful: %d of %d; message boxes: %d\n", clean, rounds,
                static_cast<int>(win.messages.size()));
    sensors.kill();
    sensors.waitForFinished(3000);
    return clean == rounds ? 0 : 1;
}
