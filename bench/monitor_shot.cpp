// Pictures of the monitor with live demo traffic, for the README: the demo start (the cyclic query on
// the first sensor) against the simulator, as `scripts/run --demo` runs them, for a stretch of time;
// then each tab of the monitor window is grabbed into a PNG.
//   monitor_shot --sim PATH --out DIR [--seconds N]
#include "support.h"

#include "app/demo.h"
#include "app/monitor_models.h"
#include "app/monitor_session.h"
#include "app/monitor_window.h"
#include "app/trend_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>

using namespace rv;
using namespace rv::bench;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString sim = optionValue(argc, argv, "--sim", QStringLiteral(RV4836_SIM_EXE));
    const QString out = optionValue(argc, argv, "--out", QStringLiteral("docs"));
    const int seconds = optionValue(argc, argv, "--seconds", QStringLiteral("40")).toInt();

    Window win;
    MonitorSession session(win.w());
    enableDemo(win.w());
    if (!win.startShown())
        return 1;
    QProcess sensors;
    startSimulator(sensors, sim, win.port(),
                   {QStringLiteral("--sensors"), QStringLiteral("3"), QStringLiteral("--bad-crc"),
                    QStringLiteral("0.04"), QStringLiteral("--exception"), QStringLiteral("0.04"),
                    QStringLiteral("--wrong-address"), QStringLiteral("0.04"), QStringLiteral("--reconnect"),
                    QStringLiteral("--quiet"), QStringLiteral("--run-ms"),
                    QString::number((seconds + 30) * 1000)});
    MonitorWindow* m = session.open();
    m->resize(1180, 640);
    test::runEventsFor(seconds * 1000);

    QDir().mkpath(out);
    auto shoot = [&](int tab, const QString& name) {
        m->tabs()->setCurrentIndex(tab);
        m->publish();
        test::runEventsFor(MonitorWindow::kPublishMs * MonitorWindow::kSlowTicks +
                           200); // the sensors and the trend
        m->trafficView()->scrollToBottom();
        const bool ok = m->grab().save(QDir(out).filePath(name));
        std::printf("%s %s\n", qPrintable(name), ok ? "written" : "NOT written");
        return ok;
    };
    bool ok = shoot(0, QStringLiteral("monitor.png"));
    ok = shoot(1, QStringLiteral("monitor-sensors.png")) && ok;
    ok = shoot(2, QStringLiteral("monitor-trend.png")) && ok;
    sensors.kill();
    sensors.waitForFinished(3000);
    return ok ? 0 : 1;
}
