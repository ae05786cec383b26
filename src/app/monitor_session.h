#pragma once
// The monitor beside the designed window, for the whole run: the Monitor that observes frmMain's
// signals (so the history and the recording never depend on the monitor window being open), the
// monitor window made on first use, the F2 shortcut and the sensor list's context menu that open it.
// Nothing here changes a designed control; the list's right click never changes its selection.

#include "monitor/monitor.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

class QMenu;
class QShortcut;
class QPoint;

namespace rv {

class frmMain;
class MonitorWindow;

// The areas of the main window the monitor never opens over, in global coordinates: each value box
// with its caption (the temperature and humidity labels) and the data-query buttons.
QList<QRect> monitorKeepsClear(const frmMain& window);

class MonitorSession : public QObject {
    Q_OBJECT
public:
    // Connects to `window`'s signals at once: create it before Form_Load, so the server's start is seen.
    explicit MonitorSession(frmMain& window, const monitor::Clock& clock = monitor::systemClock(),
                            const monitor::Limits& limits = {});
    ~MonitorSession() override;

    monitor::Monitor& monitor() { return monitor_; }
    frmMain& mainWindow() { return main_; }
    // The monitor window, null until first opened.
    MonitorWindow* window() const { return window_.get(); }
    // Shows the monitor window (made on first use), raised; the first time placed by
    // placeMonitor() (beside the main window where the screen has room).
    MonitorWindow* open();

    // --record: appends every decoded reading to `path`. A path that cannot be written, or a write that
    // fails later, is told once and stops nothing else: on stderr, in the monitor window's status line
    // and in a notice that does not block (objectName "recordingNotice"; after the batch when one
    // runs). Returns the message of a path that cannot be written, or empty.
    QString startRecording(const QString& path);

    // --inventory: names the monitor's rows from `path`. A file with a problem is told as a recording
    // failure is (stderr and a notice that blocks nothing, objectName "inventoryNotice") and the rows
    // stay unnamed: names help the technician, and the work goes on without them. Returns the message,
    // or empty.
    QString loadInventory(const QString& path);

    // The sensor list's context menu (null until first shown), for tests.
    QMenu* listMenu() const { return listMenu_; }
    QShortcut* shortcut() const { return shortcut_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wire();
    void showListMenu(const QPoint& globalPos);
    void recordingFailed(const QString& message);
    void showNotice(const QString& message, const QString& objectName = QStringLiteral("recordingNotice"));

    frmMain& main_;
    monitor::Monitor monitor_;
    std::unique_ptr<MonitorWindow> window_;
    QShortcut* shortcut_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QTimer sweep_;
    // Notices held back while a batch runs, shown when it ends.
    QStringList heldNotices_;
};

} // namespace rv
