#include "app/demo.h"

#include "app/frmMain.h"
#include "link/local_ips.h"

#include <QListWidget>
#include <QTimer>

namespace rv {

void enableDemo(frmMain& window) {
    auto machine = window.localIPsSource;
    window.localIPsSource = [machine](QStringList& list) {
        const std::int32_t rc = machine ? machine(list) : GetLocalIPs(list);
        list.prepend(kDemoAddress + QStringLiteral(";255.0.0.0"));
        return rc;
    };
    auto* started = new bool(false);
    QObject::connect(window.List1->model(), &QAbstractItemModel::rowsInserted, &window, [&window, started] {
        if (*started)
            return;
        *started = true;
        // After the accept handler has finished, as if the operator pressed "循环".
        QTimer::singleShot(0, &window, [&window] { window.cmdOneM_Click(); });
    });
    QObject::connect(&window, &QObject::destroyed, [started] { delete started; });
}

} // namespace rv
