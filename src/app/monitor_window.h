#pragma once
// The monitor window, "RV4836 通讯监视": a second top-level window over the Monitor. Traffic (a
// virtual table over the bounded log, newest last, following the end unless scrolled up; filters for
// one sensor and errors only, a pause, a hex search), Sensors (one row per connection until its identity is
// learned, then one per identity, reconnects joining it; sortable; a double-click selects that sensor in the
// main window's list as an operator's click would; rows selected for a batch, BatchRunner's bar below them,
// the last batch's results in columns shown from the first batch on), Trend, and "导出...". It only reads the
// Monitor; closing it hides it and ends nothing.

#include "monitor/monitor.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;

namespace rv {

class BatchRunner;
class frmMain;
class SensorModel;
class TrafficModel;
class TrendView;

class MonitorWindow : public QWidget {
    Q_OBJECT
public:
    // How often new rows are published at most: twice a second is as fast as anyone reads a scrolling
    // table, and each publish repaints the view whole (a few ms) while replies wait.
    static constexpr int kPublishMs = 500;
    // The sensors, the trend and the status line: every second.
    static constexpr int kSlowTicks = 2;
    // While more entries come between two publishes than the view shows (a flood nobody reads row by
    // row), the rows are published once a second.
    static constexpr int kFloodPublishMs = 1000;

    MonitorWindow(monitor::Monitor& monitor, frmMain& main, QWidget* parent = nullptr);
    ~MonitorWindow() override;

    // ---- Seams (tests replace them, so no dialog ever blocks) ----
    // The file the export writes the traffic to (empty: cancelled); the readings go beside it.
    std::function<QString(const QString& suggested)> saveFileName;
    // A message for the operator (export failed).
    std::function<void(const QString& text)> messageHook;

    // ---- Operations the controls run ----
    // Selects the sensor of `row` of the sensors view in the main window's list, as a click there.
    // Returns false when the main list has no entry for it.
    bool selectInMainWindow(monitor::ConnectionId id);
    // Writes the traffic shown and the readings (of the sensor filtered, or all) to `path` and its
    // readings file. Returns empty, or the message shown.
    QString exportTo(const QString& path);
    static QString readingsPath(const QString& trafficPath);
    // Publishes what came since the last time, at once (the timer does this while the window is shown).
    void publish();
    // Refreshes the status line at once (the timer does this every second while the window is shown).
    void updateStatus();

    // ---- Parts, for tests ----
    TrafficModel* trafficModel() const { return traffic_; }
    SensorModel* sensorModel() const { return sensors_; }
    QTableView* trafficView() const { return trafficView_; }
    QTableView* sensorView() const { return sensorView_; }
    QSortFilterProxyModel* sensorProxy() const { return sensorProxy_; }
    TrendView* trendView() const { return trend_; }
    QTabWidget* tabs() const { return tabs_; }
    QComboBox* sensorFilter() const { return sensorFilter_; }
    QCheckBox* errorsOnly() const { return errorsOnly_; }
    QPushButton* pauseButton() const { return pause_; }
    QLineEdit* hexSearch() const { return search_; }
    QPushButton* exportButton() const { return export_; }
    QComboBox* trendSensor() const { return trendSensor_; }
    QComboBox* trendSpan() const { return trendSpan_; }
    QLabel* statusLine() const { return status_; }
    QLabel* noticeLine() const { return notice_; }
    BatchRunner* batchRunner() const { return batch_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildTraffic();
    QWidget* buildSensors();
    QWidget* buildTrend();
    void showBatchColumns();
    void applyFilter();
    void sensorAdded(monitor::ConnectionId id);
    void sensorRemoved(monitor::ConnectionId id);
    void exportClicked();
    void tick();
    void publishRows();
    void publishSlow();

    monitor::Monitor& monitor_;
    frmMain& main_;
    TrafficModel* traffic_ = nullptr;
    SensorModel* sensors_ = nullptr;
    QSortFilterProxyModel* sensorProxy_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableView* trafficView_ = nullptr;
    QTableView* sensorView_ = nullptr;
    TrendView* trend_ = nullptr;
    QComboBox* sensorFilter_ = nullptr;
    QCheckBox* errorsOnly_ = nullptr;
    QPushButton* pause_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* export_ = nullptr;
    QComboBox* trendSensor_ = nullptr;
    QComboBox* trendSpan_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* notice_ = nullptr;
    BatchRunner* batch_ = nullptr;
    QTimer publish_;
    QElapsedTimer lastRows_; // since rows were last published
    int sensorTicks_ = 0;
    bool readingsNew_ = false;
    bool batchColumnsShown_ = false;
};

} // namespace rv
