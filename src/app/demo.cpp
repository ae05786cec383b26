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
    // Once, for the first sensor listed; after the accept handler has finished, as if the operator
    // pressed "循环".
    QObject::connect(
        window.List1->model(), &QAbstractItemModel::rowsInserted, &window,
        [&window] { QTimer::singleShot(0, &window, [&window] { window.cmdOneM_Click(); }); },
        Qt::SingleShotConnection);
}

} // namespace rv
