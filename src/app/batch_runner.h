#pragma once
// The window part of batch commissioning, in the monitor's Sensors tab: a bar under the sensor table with
// the operation, "全部在线", "开始" and "导出..." for the report; the results show in the sensor table's
// own batch columns (SensorModel), which watch the batch's rows. "开始" runs the widget-free Batch
// step by step under a modal progress window; the operator port (BatchOperator) does each step in the
// designed window and puts the window back when the batch ends. This is the view: it touches no
// widget of the designed window.

#include "app/batch_operator.h"
#include "batch/batch.h"
#include "monitor/monitor.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QTableView;

namespace rv {

class frmMain;

class BatchRunner : public QWidget {
    Q_OBJECT
public:
    // The combo's order of operations.
    enum OperationIndex { ReadIndex, WriteIndex, AssignIndex, QueryIndex };

    BatchRunner(monitor::Monitor& monitor, frmMain& main, QTableView* sensorView, QWidget* parent = nullptr);
    ~BatchRunner() override;

    // ---- Seams (tests replace them, so no dialog ever blocks) ----
    // The file the report is written to (empty: cancelled).
    std::function<QString(const QString& suggested)> saveFileName;
    // Called after every step, with the progress window up (tests cancel from here).
    std::function<void()> stepDone;

    // ---- Operations the controls run ----
    // Selects every online sensor's row of the sensor view.
    void selectAllOnline();
    // What "开始" does: the batch over the selected rows, to its end. Returns the refusal shown, or empty.
    QString start();
    // Writes the report to `path`. Returns empty, or the message shown.
    QString exportTo(const QString& path);

    const batch::Batch& batch() const { return batch_; }
    // The sensors of the selected rows, in the view's order.
    std::vector<batch::Sensor> selectedSensors() const;

    // ---- Parts, for tests ----
    QComboBox* operation() const { return operation_; }
    QComboBox* slotChoice() const { return slot_; }
    QLineEdit* value() const { return value_; }
    QLineEdit* startAddress() const { return startAddress_; }
    QPushButton* allOnlineButton() const { return allOnline_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* exportButton() const { return export_; }
    // The progress window while a batch runs; null otherwise.
    QProgressDialog* progress() const { return progress_; }

signals:
    // A batch has started: its rows are planned and replace the last one's.
    void started();
    // A batch has ended: its progress window is closed and the designed window is as it was left.
    void ended();

private:
    batch::Plan plan() const;
    void operationChanged();
    void runSteps();
    void exportClicked();

    monitor::Monitor& monitor_;
    QTableView* sensorView_;
    batch::Batch batch_;
    BatchOperator port_;
    QComboBox* operation_ = nullptr;
    QComboBox* slot_ = nullptr;
    QLineEdit* value_ = nullptr;
    QLineEdit* startAddress_ = nullptr;
    QPushButton* allOnline_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* export_ = nullptr;
    QProgressDialog* progress_ = nullptr;
};

} // namespace rv
