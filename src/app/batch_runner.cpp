/*
 * Builds the batch bar and carries a batch from the selected table rows to its end. start() turns
 * the controls into a plan and the rows into sensors, lets batch_ accept or refuse them, and hands
 * over to runSteps(), which returns only when the batch is over. There batch_ decides each step,
 * port_ performs it in the designed window, and the results flow back into batch_ by two ways: the
 * handler's message boxes and the monitor's log entries. The report is written from the rows that
 * batch_ holds.
 */
#include "app/batch_runner.h"

#include "app/monitor_models.h"
#include "monitor/texts.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace rv {

namespace mt = monitor::texts;

using namespace monitor::texts::batch_view;

BatchRunner::BatchRunner(monitor::Monitor& monitor, frmMain& main, QTableView* sensorView, QWidget* parent)
    : QWidget(parent), monitor_(monitor), sensorView_(sensorView), port_(main) {
    setObjectName(QStringLiteral("batchRunner"));
    // Set before any control is connected, so the export button has a dialog to ask unless a
    // caller replaces it.
    saveFileName = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, shown(kExportTitle), suggested, shown(kCsvFilter));
    };

    operation_ = new QComboBox(this);
    operation_->setObjectName(QStringLiteral("batchOperation"));
    // The order must match OperationIndex, because plan() and operationChanged() compare the
    // combo's index with it.
    operation_->addItems({shown(kRead), shown(kWrite), shown(kAssign), shown(kQuery)});
    slot_ = new QComboBox(this);
    slot_->setObjectName(QStringLiteral("batchSlot"));
    // Items are added in slot order from 0, so the combo's index serves directly as the plan's
    // slot.
    for (int s = 0; s < batch::kVisibleSlots; ++s)
        slot_->addItem(shown(mt::kSlotNames[s]));
    value_ = new QLineEdit(this);
    value_->setObjectName(QStringLiteral("batchValue"));
    value_->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10);
    startAddress_ = new QLineEdit(QStringLiteral("1"), this);
    startAddress_->setObjectName(QStringLiteral("batchStartAddress"));
    startAddress_->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 6);
    allOnline_ = new QPushButton(shown(kAllOnline), this);
    allOnline_->setObjectName(QStringLiteral("batchAllOnline"));
    // Without this, Enter pressed in one of the fields could click a button when the bar sits
    // inside a dialog.
    allOnline_->setAutoDefault(false);
    start_ = new QPushButton(shown(kStart), this);
    start_->setObjectName(QStringLiteral("batchStart"));
    start_->setToolTip(shown(kStartTip));
    start_->setAutoDefault(false);
    export_ = new QPushButton(shown(kExport), this);
    export_->setObjectName(QStringLiteral("batchExport"));
    export_->setToolTip(shown(kExportTip));
    export_->setAutoDefault(false);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(shown(kOperationLabel), this));
    bar->addWidget(operation_);
    bar->addWidget(slot_);
    bar->addWidget(new QLabel(shown(kValueLabel), this));
    bar->addWidget(value_);
    bar->addWidget(new QLabel(shown(kStartLabel), this));
    bar->addWidget(startAddress_);
    bar->addStretch(1);
    // The buttons on a row of their own: beside the fields they would keep the monitor window wider
    // than its smallest size (kMonitorMinimum).
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(allOnline_);
    buttons->addWidget(start_);
    buttons->addWidget(export_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addLayout(buttons);

    connect(operation_, &QComboBox::currentIndexChanged, this, [this] { operationChanged(); });
    connect(allOnline_, &QPushButton::clicked, this, [this] { selectAllOnline(); });
    connect(start_, &QPushButton::clicked, this, [this] { start(); });
    connect(export_, &QPushButton::clicked, this, [this] { exportClicked(); });
    // The combo took index 0 when its items were added, before the connection existed, so the
    // first enabling of the fields is done by hand.
    operationChanged();
}

BatchRunner::~BatchRunner() = default;

void BatchRunner::operationChanged() {
    const int op = operation_->currentIndex();
    slot_->setEnabled(op == WriteIndex);
    value_->setEnabled(op == WriteIndex);
    startAddress_->setEnabled(op == AssignIndex);
}

batch::Plan BatchRunner::plan() const {
    batch::Plan p;
    switch (operation_->currentIndex()) {
    case WriteIndex:
        p.operation = batch::Operation::WriteParameter;
        p.slot = slot_->currentIndex();
        // The text goes in as typed; unusable input is left for batch_.start() to refuse.
        p.value = value_->text();
        break;
    case AssignIndex:
        p.operation = batch::Operation::AssignAddresses;
        p.startAddress = startAddress_->text();
        break;
    case QueryIndex:
        p.operation = batch::Operation::QueryOnce;
        break;
    // Covers ReadIndex and also -1, the index of a combo without a choice.
    default:
        p.operation = batch::Operation::Read;
        break;
    }
    return p;
}

void BatchRunner::selectAllOnline() {
    QAbstractItemModel* model = sensorView_->model();
    QItemSelection selection;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        const monitor::SensorStats* s =
            monitor_.sensors().find(index.data(SensorModel::IdRole).toULongLong());
        // The range spans all columns because selectedRows(), which selectedSensors() relies on,
        // reports only rows selected in full.
        if (s && s->state == monitor::SensorState::Connected)
            selection.select(index, model->index(r, model->columnCount() - 1));
    }
    // Applied in one call, so the old selection is replaced at once; with no sensor online it ends
    // up empty.
    sensorView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

std::vector<batch::Sensor> BatchRunner::selectedSensors() const {
    QModelIndexList rows = sensorView_->selectionModel()->selectedRows();
    // selectedRows() promises no order. Rows picked as 5, 2, 3 are handed to the batch as 2, 3, 5,
    // the order seen in the table.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<batch::Sensor> sensors;
    for (const QModelIndex& index : rows) {
        const monitor::ConnectionId id = index.data(SensorModel::IdRole).toULongLong();
        // Offline sensors are passed on too, marked as not connected, so the batch can decide
        // about them. A row whose sensor the monitor no longer knows is left out.
        if (const monitor::SensorStats* s = monitor_.sensors().find(id))
            sensors.push_back({s->peer, id, s->state == monitor::SensorState::Connected});
    }
    return sensors;
}

QString BatchRunner::start() {
    // Event processing during a step can lead back here. This refusal is only returned, while the
    // one below is also shown in a message box.
    if (batch_.running())
        return shown(mt::kBatchRunning);
    const batch::Plan p = plan();
    const std::vector<batch::Sensor> sensors = selectedSensors();
    if (QString why = batch_.start(p, sensors, port_.conditions(), Wording::Shown); !why.isEmpty()) {
        port_.tell(why);
        return why;
    }
    emit started();
    // Asked again because the slots of started() have run in between.
    if (batch_.running())
        runSteps();
    return {};
}

void BatchRunner::runSteps() {
    // What the batch changes, to be put back as the operator left it.
    port_.keep(batch_.plan().operation);
    // Handlers wait for replies inside port_.run(), so log entries reach the batch through this
    // connection while the loop below stands still. It is undone at the end; otherwise each
    // further batch would observe every entry once more.
    const QMetaObject::Connection observing =
        connect(&monitor_, &monitor::Monitor::entryAdded, this, [this](quint64 serial) {
            if (const monitor::LogEntry* e = monitor_.log().find(serial))
                batch_.observe(*e);
        });

    QProgressDialog dialog(this);
    dialog.setWindowTitle(shown(kProgressTitle));
    dialog.setCancelButtonText(shown(kCancel));
    dialog.setWindowModality(Qt::ApplicationModal);
    // With the defaults, reaching the maximum would reset and hide the window while the loop may
    // still have work to do.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    // Shows the window at once instead of after Qt's estimate of the remaining time.
    dialog.setMinimumDuration(0);
    dialog.setRange(0, static_cast<int>(batch_.rows().size()));
    connect(&dialog, &QProgressDialog::canceled, &batch_, &batch::Batch::cancel);
    progress_ = &dialog;
    auto update = [&] {
        // For a modal dialog setValue() also processes events, so a click on cancel can arrive
        // during an update. Peer and step are filled in by one arg() call, so a percent sign
        // followed by a digit in the peer's text is not taken for a placeholder.
        const batch::Progress pr = batch_.progress(Wording::Shown);
        dialog.setValue(pr.done);
        dialog.setLabelText(kProgressText.arg(pr.done).arg(pr.total).arg(pr.peer, pr.step));
    };
    update();
    dialog.show();

    while (std::optional<batch::Step> s = batch_.next()) {
        update(); // the sensor at work and its step, while its handler waits for the reply
        if (!port_.run(*s, [this](const QString& text) { batch_.message(text); })) {
            // Its entry is gone from the list: the sensor has left.
            batch::Feedback gone;
            gone.kind = batch::Feedback::Kind::Disconnected;
            gone.peer = s->peer;
            // The step names its row, and the row holds the connection it was planned for, so the
            // feedback is tied to that connection and not just to the peer's text.
            gone.connection = batch_.rows()[static_cast<std::size_t>(s->row)].connection;
            batch_.feed(gone);
        }
        // Closes the step on both paths, whether its handler ran or its sensor was gone, before
        // next() is asked again.
        batch_.finishStep();
        update();
        if (stepDone)
            stepDone();
        // Calling cancel() on the dialog from code sets this flag without emitting canceled(), so
        // the connection above would miss it.
        if (dialog.wasCanceled())
            batch_.cancel();
    }

    port_.putBack();
    disconnect(observing);
    // The dialog lives on this stack frame, so the pointer is cleared before it goes away and
    // before the slots of ended() run.
    progress_ = nullptr;
    dialog.close();
    emit ended();
}

QString BatchRunner::exportTo(const QString& path) {
    QFile file(path);
    QString failed;
    // An existing file is emptied on opening. Failing to open and failing to write both end in
    // `failed`, which is shown once below; empty means success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        failed = shown(mt::kExportFailed)
                     .arg(shown(mt::kCannotWrite).arg(QDir::toNativeSeparators(path), file.errorString()));
    else
        failed = batch::writeCsv(file, batch_.rows());
    if (!failed.isEmpty())
        port_.tell(failed);
    return failed;
}

void BatchRunner::exportClicked() {
    const QString suggested = QDir::home().filePath(
        QStringLiteral("rv4836-batch-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // An unset function counts as a cancelled dialog: the path is empty and nothing is written.
    const QString path = saveFileName ? saveFileName(suggested) : QString();
    if (!path.isEmpty())
        exportTo(path);
}

} // namespace rv
