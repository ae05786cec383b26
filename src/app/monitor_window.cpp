/*
 * Shows what the Monitor has collected in three tabs (traffic, sensors, trend) and exports the
 * displayed traffic with its readings to CSV. The data is pulled: a timer that runs only while the
 * window is visible calls tick(), which brings in new traffic rows and, at a slower pace, the
 * sensor values, the trend and the status line. Signals from the Monitor only keep the sensor
 * lists current and flag new readings. The filter controls are combined into one LogFilter on the
 * traffic model, and the export takes its rows from that same model. The window refers to the
 * Monitor and to frmMain without owning them, so both must outlive it.
 */
#include "app/monitor_window.h"

#include "app/batch_runner.h"
#include "app/frmMain.h"
#include "app/monitor_models.h"
#include "app/trend_view.h"
#include "monitor/csv.h"
#include "monitor/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace rv {

namespace wt = monitor::texts::window;
using monitor::ConnectionId;

namespace {

// Cells drawn as one line of text, clipped to the cell: several times cheaper than the style's item
// painting, which lays every cell's text out, elides it and draws a focus frame. A view that takes
// thousands of rows a second repaints whole ten times a second, and the replies wait meanwhile.
class PlainCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Reads only the foreground, alignment and display roles; a font, icon, check mark or
    // background supplied by a model has no effect in views using this delegate.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        // An unselected cell paints no background of its own and relies on what the view has drawn
        // beneath it.
        if (selected)
            p->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
        const QVariant foreground = index.data(Qt::ForegroundRole);
        // The selection colour wins over the model's own, which might not be legible on the
        // highlight; a row without its own colour takes the palette's.
        p->setPen(selected               ? option.palette.color(QPalette::HighlightedText)
                  : foreground.isValid() ? foreground.value<QColor>()
                                         : option.palette.color(QPalette::Text));
        const QVariant align = index.data(Qt::TextAlignmentRole);
        // The single-line flag turns line breaks in received text into spaces, so such a record
        // cannot spill out of its row.
        const int flags =
            (align.isValid() ? align.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter)) | Qt::TextSingleLine;
        p->drawText(option.rect.adjusted(3, 0, -3, 0), flags, index.data(Qt::DisplayRole).toString());
    }
};

// Rows of one fixed height, no per-row sizing: a table of 100,000 rows costs what its visible ones do.
void fixedRows(QTableView* v) {
    // A view does not take ownership of its delegate, hence the view as parent to delete it.
    v->setItemDelegate(new PlainCellDelegate(v));
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // tick() reads this height back to work out how many rows fit in the view.
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 4);
    v->verticalHeader()->hide();
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The default for both tables; buildSensors() widens it afterwards, so it has to call this
    // function first.
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setWordWrap(false);
    v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    v->horizontalHeader()->setHighlightSections(false);
}

} // namespace

// Qt::Window makes this a top-level window even when a parent is given. The pages are built before
// any data or timer is connected, because the handlers use the models and controls that the
// builders create.
MonitorWindow::MonitorWindow(monitor::Monitor& monitor, frmMain& main, QWidget* parent)
    : QWidget(parent, Qt::Window), monitor_(monitor), main_(main) {
    setObjectName(QStringLiteral("monitorWindow"));
    setWindowTitle(shown(wt::kTitle));
    setWindowIcon(main.windowIcon());
    // Has to precede the build functions, which derive their column widths from this window's font
    // metrics.
    setFont(main.font());
    resize(980, 600);

    // Both dialogs are reached through replaceable functions, so an export can run without one
    // that blocks. An empty result means that the user cancelled.
    saveFileName = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, shown(wt::kExportTitle), suggested, shown(wt::kCsvFilter));
    };
    messageHook = [this](const QString& text) { QMessageBox::warning(this, shown(wt::kTitle), text); };

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("monitorTabs"));
    // The order is relied on elsewhere: publishSlow() tests for index 1 (sensors) and index 2
    // (trend).
    tabs_->addTab(buildTraffic(), shown(wt::kTrafficTab));
    tabs_->addTab(buildSensors(), shown(wt::kSensorsTab, wt::kSensorsTabSource.comment));
    tabs_->addTab(buildTrend(), shown(wt::kTrendTab));

    export_ = new QPushButton(shown(wt::kExport), this);
    export_->setObjectName(QStringLiteral("exportButton"));
    export_->setToolTip(shown(wt::kExportTip));
    export_->setAutoDefault(false);
    connect(export_, &QPushButton::clicked, this, [this] { exportClicked(); });
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusLine"));
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("noticeLine"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_);
    // The notice takes the spare width, which keeps the export button at the right edge.
    bottom->addWidget(notice_, 1);
    bottom->addWidget(export_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(tabs_, 1);
    layout->addLayout(bottom);

    // The window is made on first use, when sensors may already be connected; their sensorAdded
    // signals are past, so they are entered by hand.
    for (ConnectionId id : monitor_.sensors().ids())
        sensorAdded(id);
    connect(&monitor_, &monitor::Monitor::sensorAdded, this, [this](quint64 id) { sensorAdded(id); });
    connect(&monitor_, &monitor::Monitor::sensorRemoved, this, [this](quint64 id) { sensorRemoved(id); });
    // Only raises a flag: a burst of readings then costs one trend repaint at the next slow update
    // instead of one for each reading.
    connect(&monitor_, &monitor::Monitor::readingAdded, this, [this] { readingsNew_ = true; });

    // Only configured here; showEvent() starts the timer and hideEvent() stops it.
    publish_.setInterval(kPublishMs);
    connect(&publish_, &QTimer::timeout, this, [this] { tick(); });
    // Connected after the tabs are in, since adding the first one already changes the current
    // index and would call publish() on a half-built window.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { publish(); });
    updateStatus();
}

MonitorWindow::~MonitorWindow() = default;

QWidget* MonitorWindow::buildTraffic() {
    auto* page = new QWidget;
    sensorFilter_ = new QComboBox(page);
    sensorFilter_->setObjectName(QStringLiteral("sensorFilter"));
    // Stays at index 0 and carries no id; applyFilter() takes index 0 to mean no restriction.
    sensorFilter_->addItem(shown(wt::kAllSensors));
    sensorFilter_->setMinimumContentsLength(22);
    // The width follows the fixed 22 characters and not the entries, so the bar does not shift as
    // sensors come and go.
    sensorFilter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    errorsOnly_ = new QCheckBox(shown(wt::kErrorsOnly), page);
    errorsOnly_->setObjectName(QStringLiteral("errorsOnly"));
    errorsOnly_->setToolTip(shown(wt::kErrorsOnlyTip));
    pause_ = new QPushButton(shown(wt::kPause), page);
    pause_->setObjectName(QStringLiteral("pauseButton"));
    pause_->setCheckable(true);
    pause_->setToolTip(shown(wt::kPauseTip));
    pause_->setAutoDefault(false);
    search_ = new QLineEdit(page);
    search_->setObjectName(QStringLiteral("hexSearch"));
    search_->setPlaceholderText(shown(wt::kSearchPlaceholder));
    search_->setToolTip(shown(wt::kSearchTip));
    search_->setClearButtonEnabled(true);

    auto* bar = new QHBoxLayout;
    bar->addWidget(sensorFilter_);
    bar->addWidget(errorsOnly_);
    bar->addWidget(new QLabel(shown(wt::kSearch), page));
    bar->addWidget(search_, 1);
    bar->addWidget(pause_);

    traffic_ = new TrafficModel(monitor_, this);
    trafficView_ = new QTableView(page);
    trafficView_->setObjectName(QStringLiteral("trafficView"));
    trafficView_->setModel(traffic_);
    fixedRows(trafficView_);
    QHeaderView* h = trafficView_->horizontalHeader();
    // Widths are counted in digits of the current font, so they scale with it: at 7 pixels a digit
    // the time column gets 98.
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    h->resizeSection(TrafficModel::Time, digit * 14);
    h->resizeSection(TrafficModel::Sensor, digit * 22);
    h->resizeSection(TrafficModel::Direction, digit * 6);
    h->resizeSection(TrafficModel::Data, digit * 40);
    h->resizeSection(TrafficModel::Length, digit * 6);
    h->setStretchLastSection(true);

    // The filter signals are connected only now because applyFilter() uses traffic_ and
    // trafficView_; filling the combo box above would otherwise have triggered it too early.
    connect(sensorFilter_, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(errorsOnly_, &QCheckBox::toggled, this, [this] { applyFilter(); });
    connect(search_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    // Releasing the button shows the held-back rows at once. Pressing it needs no action, as
    // publishRows() checks the button itself.
    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        if (!paused)
            publish();
    });

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(trafficView_, 1);
    return page;
}

QWidget* MonitorWindow::buildSensors() {
    sensors_ = new SensorModel(monitor_, this);
    sensorProxy_ = new QSortFilterProxyModel(this);
    sensorProxy_->setSourceModel(sensors_);
    // Sorts by the model's sort role and not by the displayed text, in which 10 would come before
    // 9.
    sensorProxy_->setSortRole(SensorModel::SortRole);
    // Rows move to their new place when a value in the sorted column changes, so a row number is
    // no lasting handle on a sensor; use IdRole.
    sensorProxy_->setDynamicSortFilter(true);
    sensorView_ = new QTableView;
    sensorView_->setObjectName(QStringLiteral("sensorView"));
    sensorView_->setModel(sensorProxy_);
    fixedRows(sensorView_);
    sensorView_->setSortingEnabled(true);
    sensorView_->sortByColumn(SensorModel::Peer, Qt::AscendingOrder);
    sensorView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    sensorView_->horizontalHeader()->setDefaultSectionSize(digit * 8);
    sensorView_->horizontalHeader()->resizeSection(SensorModel::Peer, digit * 20);
    sensorView_->horizontalHeader()->resizeSection(SensorModel::Since, digit * 13);
    sensorView_->horizontalHeader()->resizeSection(SensorModel::LastHeard, digit * 13);
    // These two captions need more than the default 8 digits, so the width is the caption's own
    // plus 3 digits of margin.
    for (int c : {SensorModel::Median, SensorModel::P95})
        sensorView_->horizontalHeader()->resizeSection(
            c, sensorView_->horizontalHeader()->fontMetrics().horizontalAdvance(
                   sensors_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) +
                   digit * 3);
    // The name and the identity beside the peer, where a sensor is looked for; the name only with an
    // inventory to give it.
    QHeaderView* h = sensorView_->horizontalHeader();
    h->resizeSection(SensorModel::Identity, digit * 16);
    h->resizeSection(SensorModel::Name, digit * 16);
    // Name is placed first because Identity is then positioned relative to it, giving Peer, Name,
    // Identity. Only the visual order changes; the SensorModel column numbers used elsewhere stay
    // valid.
    h->moveSection(h->visualIndex(SensorModel::Name), h->visualIndex(SensorModel::Peer) + 1);
    h->moveSection(h->visualIndex(SensorModel::Identity), h->visualIndex(SensorModel::Name) + 1);
    // Decided from the inventory as it stands when the page is built.
    sensorView_->setColumnHidden(SensorModel::Name, monitor_.inventory().size() == 0);
    sensorView_->horizontalHeader()->setStretchLastSection(true);
    // The index belongs to the sort proxy, which passes IdRole through to the source row, so no
    // mapping is needed.
    connect(sensorView_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        selectInMainWindow(index.data(SensorModel::IdRole).toULongLong());
    });
    // Several rows at once: the sensors of a batch.
    sensorView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The batch columns only once a batch has something to show in them.
    for (int c = SensorModel::FirstBatchColumn; c < SensorModel::ColumnCount; ++c)
        sensorView_->setColumnHidden(c, true);
    auto* page = new QWidget;
    // Takes the view itself, so it can only be created once the view and its selection mode are
    // set up.
    batch_ = new BatchRunner(monitor_, main_, sensorView_, page);
    // The model keeps looking at the runner's batch through this pointer, so the runner must live
    // as long as the model reads from it.
    sensors_->setBatch(&batch_->batch());
    connect(batch_, &BatchRunner::started, this, [this] {
        sensors_->batchStarted();
        showBatchColumns();
    });
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sensorView_, 1);
    layout->addWidget(batch_);
    return page;
}

// Acts on the first batch only; later batches leave widths and order alone, so the user's own
// adjustments survive.
void MonitorWindow::showBatchColumns() {
    if (batchColumnsShown_)
        return;
    batchColumnsShown_ = true;
    QHeaderView* h = sensorView_->horizontalHeader();
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int c = SensorModel::FirstBatchColumn; c < SensorModel::ColumnCount; ++c) {
        sensorView_->setColumnHidden(c, false);
        const QString caption = sensors_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // At 7 pixels a digit the minimum is 56, while a caption of 60 pixels gives 60 + 21 = 81.
        h->resizeSection(c, std::max(digit * 8, h->fontMetrics().horizontalAdvance(caption) + digit * 3));
    }
    // Set after the loop, which would otherwise overwrite this width and the one for Result below.
    h->resizeSection(SensorModel::ResultTime, digit * 13);
    // The result beside the sensor's state, where the eye looks first, and the values read after it;
    // the traffic counters move to the right while commissioning.
    h->resizeSection(SensorModel::Result, digit * 26);
    // Positions are looked up again on each pass because every move shifts other columns. With
    // State at visual position 5, the batch columns land at 6, 7, 8 and so on, in their model
    // order.
    for (int c = SensorModel::FirstBatchColumn; c < SensorModel::ColumnCount; ++c)
        h->moveSection(h->visualIndex(c),
                       h->visualIndex(SensorModel::State) + 1 + (c - SensorModel::FirstBatchColumn));
}

QWidget* MonitorWindow::buildTrend() {
    auto* page = new QWidget;
    trendSensor_ = new QComboBox(page);
    trendSensor_->setObjectName(QStringLiteral("trendSensor"));
    trendSensor_->setMinimumContentsLength(22);
    trendSensor_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    trendSpan_ = new QComboBox(page);
    trendSpan_->setObjectName(QStringLiteral("trendSpan"));
    // The item data is the span in milliseconds: 600,000 here, 3,600,000 for the hour, and 0 for
    // no limit.
    trendSpan_->addItem(shown(wt::kSpan10Min), qint64(10 * 60 * 1000));
    trendSpan_->addItem(shown(wt::kSpanHour), qint64(60 * 60 * 1000));
    trendSpan_->addItem(shown(wt::kSpanAll), qint64(0));
    trend_ = new TrendView(monitor_.readings(), page);
    // The index is -1 once the last sensor has left the box, and the trend is then told to show
    // none.
    connect(trendSensor_, &QComboBox::currentIndexChanged, this, [this](int i) {
        trend_->setSensor(i < 0 ? std::nullopt
                                : std::optional<ConnectionId>(trendSensor_->itemData(i).toULongLong()));
    });
    // The first entry became current before this connection was made, so TrendView's own starting
    // span applies until the user picks another.
    connect(trendSpan_, &QComboBox::currentIndexChanged, this,
            [this](int i) { trend_->setSpanMs(trendSpan_->itemData(i).toLongLong()); });

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(shown(wt::kTrendSensor), page));
    bar->addWidget(trendSensor_);
    bar->addWidget(trendSpan_);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(trend_, 1);
    return page;
}

// Serves both the constructor's first filling and the signal. Entries are appended, so "all
// sensors" keeps index 0 in the filter.
void MonitorWindow::sensorAdded(ConnectionId id) {
    const monitor::SensorStats* s = monitor_.sensors().find(id);
    if (!s)
        return;
    const QString text = wt::kSensorItem.arg(s->peer).arg(id);
    // Stored as qulonglong, the same type sensorRemoved() searches for, so that findData()
    // compares like with like.
    sensorFilter_->addItem(text, QVariant::fromValue<qulonglong>(id));
    trendSensor_->addItem(text, QVariant::fromValue<qulonglong>(id));
}

void MonitorWindow::sensorRemoved(ConnectionId id) {
    for (QComboBox* box : {sensorFilter_, trendSensor_}) {
        const int i = box->findData(QVariant::fromValue<qulonglong>(id));
        // The id may be absent, since sensorAdded() enters nothing for a connection without
        // statistics.
        if (i >= 0)
            box->removeItem(i);
    }
}

// Rebuilds the whole filter from the three controls, so any of their signals can call it without
// knowing what changed.
void MonitorWindow::applyFilter() {
    monitor::LogFilter f;
    // Both 0 (all sensors) and -1 (nothing selected) leave the sensor unset.
    if (const int i = sensorFilter_->currentIndex(); i > 0)
        f.sensor = sensorFilter_->itemData(i).toULongLong();
    f.errorsOnly = errorsOnly_->isChecked();
    // No value means that the text cannot be read as hex; the text then turns red.
    const std::optional<QByteArray> hex = monitor::parseHexSearch(search_->text());
    QPalette p = search_->palette();
    p.setColor(QPalette::Text, hex ? palette().color(QPalette::Text) : QColor(200, 0, 0));
    search_->setPalette(p);
    if (hex)
        f.hex = *hex;
    else
        f.hex = traffic_->filter().hex; // a half-typed search keeps the last good one
    traffic_->setFilter(f);
    // A new filter replaces the visible rows, so the view goes to the newest match instead of
    // keeping a meaningless position.
    trafficView_->scrollToBottom();
    updateStatus();
}

void MonitorWindow::tick() {
    // The floor of 1 protects the division below. With a viewport of 400 pixels and rows of 20, 20
    // rows fit, and more than 20 waiting counts as a flood.
    const int rowHeight = std::max(1, trafficView_->verticalHeader()->defaultSectionSize());
    const auto shown = std::uint64_t(std::max(1, trafficView_->viewport()->height() / rowHeight));
    // In a flood every publish repaints the whole view, and replies wait for each paint.
    const bool flood = traffic_->waiting() > shown;
    // In a flood the rows are published only after kFloodPublishMs has passed since the last time;
    // an invalid timer means they never were. The slow part below runs regardless.
    if (!flood || !lastRows_.isValid() || lastRows_.elapsed() >= kFloodPublishMs)
        publishRows();
    publishSlow();
}

// Skips the flood check of tick(), for moments that need current rows at once: showing the window,
// changing tab, ending a pause, exporting.
void MonitorWindow::publish() {
    publishRows();
    publishSlow();
}

void MonitorWindow::publishRows() {
    if (pause_->isChecked())
        return;
    QScrollBar* bar = trafficView_->verticalScrollBar();
    // Measured before publishing, because new rows raise the maximum. Only a view already at the
    // end follows the traffic; a user who has scrolled up keeps their place.
    const bool atEnd = bar->value() >= bar->maximum();
    traffic_->publish();
    // Restarted on each publish, including direct ones, so the flood interval counts from the last
    // real update.
    lastRows_.start();
    if (atEnd)
        trafficView_->scrollToBottom();
}

void MonitorWindow::publishSlow() {
    // The sensors and the trend change less often than the eye needs: once a second, their values
    // only while they are in view.
    if (++sensorTicks_ < kSlowTicks)
        return;
    // The counter advances on every call, so direct publish() calls bring the next slow update
    // nearer too.
    sensorTicks_ = 0;
    sensors_->publish(tabs_->currentIndex() == 1);
    // The flag stays set while another tab is in front, so readings that came in meanwhile are
    // drawn once the trend is back in view.
    if (tabs_->currentIndex() == 2 && readingsNew_) {
        readingsNew_ = false;
        trend_->update();
    }
    // Falls back to the first sensor, so the trend is not left blank while there are sensors to
    // choose from.
    if (trendSensor_->currentIndex() < 0 && trendSensor_->count() > 0)
        trendSensor_->setCurrentIndex(0);
    updateStatus();
}

void MonitorWindow::updateStatus() {
    const monitor::TrafficLog& log = monitor_.log();
    // The arguments fill kStatus in order: logged, dropped, displayed, sensors, readings. The
    // displayed count comes from the filtered model and can be far below the logged one.
    QString text = shown(wt::kStatus)
                       .arg(log.size())
                       .arg(log.dropped())
                       .arg(traffic_->rowCount())
                       .arg(monitor_.sensors().size())
                       .arg(monitor_.readings().size());
    const monitor::Recorder& recorder = monitor_.recorder();
    // With neither a running recording nor a failure, nothing is added to the line.
    if (recorder.recording())
        text += shown(wt::kRecording).arg(QDir::toNativeSeparators(recorder.path())).arg(recorder.written());
    else if (!recorder.failure().isEmpty())
        text += wt::kRecordingFailed.arg(recorder.failure());
    // Leaves the label alone when nothing changed, which spares a needless repaint.
    if (status_->text() != text)
        status_->setText(text);
}

void MonitorWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // publishSlow() increments before comparing, so this value passes its test and the first
    // publish() refreshes everything instead of waiting for the slow interval.
    sensorTicks_ = kSlowTicks;
    publish();
    publish_.start();
}

void MonitorWindow::hideEvent(QHideEvent* event) {
    // The Monitor goes on collecting while the window is hidden; showEvent() catches up.
    publish_.stop();
    QWidget::hideEvent(event);
}

// Returns false without touching the main window's selection when the sensor is gone or its peer
// is not listed there.
bool MonitorWindow::selectInMainWindow(ConnectionId id) {
    const monitor::SensorStats* s = monitor_.sensors().find(id);
    if (!s)
        return false;
    // The whole text has to match: with a partial match, a peer on port 502 would also find one on
    // port 5021.
    const QList<QListWidgetItem*> found = main_.List1->findItems(s->peer, Qt::MatchExactly);
    if (found.isEmpty()) {
        notice_->setText(shown(wt::kNotListed).arg(s->peer));
        return false;
    }
    // What a click on the entry does: it becomes current and the only one selected.
    main_.List1->setCurrentItem(found.first(), QItemSelectionModel::ClearAndSelect);
    main_.List1->scrollToItem(found.first());
    return true;
}

// The complete base name keeps inner dots: "a.b.csv" gives "a.b_读数.csv". A name without an
// extension, "log", gives "log_读数.csv".
QString MonitorWindow::readingsPath(const QString& trafficPath) {
    const QFileInfo info(trafficPath);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("csv") : info.suffix();
    return info.dir().filePath(info.completeBaseName() + wt::kReadingsSuffix + QLatin1Char('.') + suffix);
}

// Writes the traffic file, then the readings file, and returns an empty string or the message of
// the first failure.
QString MonitorWindow::exportTo(const QString& path) {
    // Brings waiting rows in first so the file is up to date; during a pause no rows are added,
    // and the file holds what the paused table shows.
    publish();
    const std::vector<std::uint64_t> serials = traffic_->serials();
    const std::optional<ConnectionId> sensor = traffic_->filter().sensor;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // export leaves an existing file of that name as it was.
    auto write = [](const QString& file, const std::function<QString(QIODevice&)>& body) -> QString {
        QSaveFile out(file);
        const QString native = QDir::toNativeSeparators(file);
        if (!out.open(QIODevice::WriteOnly))
            return shown(monitor::texts::kExportFailed)
                .arg(shown(monitor::texts::kCannotWrite).arg(native, out.errorString()));
        if (QString failed = body(out); !failed.isEmpty()) {
            out.cancelWriting();
            return failed;
        }
        // Buffered data may reach the disk only here, so a write error can still surface after the
        // body has succeeded.
        if (!out.commit())
            return shown(monitor::texts::kExportFailed)
                .arg(shown(monitor::texts::kCannotWrite).arg(native, out.errorString()));
        return {};
    };
    const QString readings = readingsPath(path);
    QString failed =
        write(path, [&](QIODevice& d) { return monitor::writeTrafficCsv(d, monitor_.log(), &serials); });
    // The readings are written only after the traffic succeeded. If they fail, the traffic file is
    // already committed and stays.
    if (failed.isEmpty())
        failed = write(readings, [&](QIODevice& d) {
            // Only the sensor choice carries over to the readings; the error filter and the hex
            // search apply to traffic rows alone.
            return monitor::writeReadingsCsv(d, monitor_.readings(), sensor);
        });
    if (!failed.isEmpty()) {
        if (messageHook)
            messageHook(failed);
        return failed;
    }
    std::size_t readingCount = 0;
    // Counts with the same sensor condition that the writer was given, for the notice; each match
    // adds 1.
    for (std::size_t i = 0; i < monitor_.readings().size(); ++i)
        readingCount += !sensor || monitor_.readings().at(i).connection == *sensor;
    notice_->setText(shown(wt::kExported)
                         .arg(serials.size())
                         .arg(QDir::toNativeSeparators(path))
                         .arg(readingCount)
                         .arg(QDir::toNativeSeparators(readings)));
    return {};
}

void MonitorWindow::exportClicked() {
    // The time to the second in the suggested name keeps successive exports apart.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("rv4836-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = saveFileName ? saveFileName(suggested) : QString();
    // The returned message can be dropped here, because exportTo() has already passed it to
    // messageHook.
    if (!path.isEmpty())
        exportTo(path);
}

} // namespace rv
