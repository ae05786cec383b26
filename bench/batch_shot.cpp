// A picture of batch commissioning for the README: three simulated sensors (the simulator as a process),
// "读取" over all of them from the monitor's Sensors tab, then the monitor window grabbed into a PNG.
//   batch_shot --sim PATH --out DIR
#include "support.h"

#include "app/batch_runner.h"
#include "app/monitor_session.h"
#include "app/monitor_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <QTabWidget>

using namespace rv;
using namespace rv::bench;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString sim = optionValue(argc, argv, "--sim", QStringLiteral(RV4836_SIM_EXE));
    const QString out = optionValue(argc, argv, "--out", QStringLiteral("docs"));

    Window win;
    MonitorSession session(win.w());
    if (!win.startShown())
        return 1;
    QProcess sensors;
    startSimulator(sensors, sim, win.port(),
                   {QStringLiteral("--sensors"), QStringLiteral("3"), QStringLiteral("--quiet"),
                    QStringLiteral("--run-ms"), QStringLiteral("90000")});
    if (!waitUntil([&] { return win.w().List1->count() == 3; }, 30000))
        return 1;
    MonitorWindow* m = session.open();
    m->resize(1180, 640);
    m->tabs()->setCurrentIndex(1);
    m->publish();
    BatchRunner& r = *m->batchRunner();
    r.operation()->setCurrentIndex(BatchRunner::ReadIndex);
    r.selectAllOnline();
    const QString refused = r.start();
    if (!refused.isEmpty()) {
        std::printf("%s\n", qPrintable(refused));
        return 1;
    }
    test::runEventsFor(MonitorWindow::kPublishMs * MonitorWindow::kSlowTicks + 200);
    QDir().mkpath(out);
    const bool ok = m->grab().save(QDir(out).filePath(QStringLiteral("batch.png")));
    std::printf("batch.png %s\n", ok ? "written" : "NOT written");
    sensors.kill();
    sensors.waitForFinished(3000);
    return ok ? 0 : 1;
}
