// Batch commissioning through the monitor's Sensors tab against simulated sensors on loopback: the
// rows' results match what each sensor did, "分配地址" leaves sensors that all started at one address
// at distinct verified ones, a batch refuses to start while the cyclic query runs, the designed boxes,
// the list's selection and the message boxes are as the operator left them afterwards, the sensor
// table's batch columns show each sensor's own result, a recording that fails mid-batch changes no
// row's result, and the report parses back.
#include "app/batch_runner.h"
#include "app/monitor_models.h"
#include "app/monitor_session.h"
#include "app/monitor_window.h"
#include "batch/batch.h"
#include "monitor/csv.h"
#include "monitor/texts.h"
#include "sim/sim_connection.h"
#include "sim/sim_options.h"
#include "support/fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using rv::BatchRunner;
using rv::MonitorSession;
using rv::SensorModel;
using rv::test::WindowFixture;
namespace sim = rv::sim;
namespace batch = rv::batch;

namespace {

constexpr int kWaitMs = 15000; // the machine is small and shared

// A started window with its monitor window open on the Sensors tab and `count` simulated sensors
// connected and listed; `faults` gives sensor i its faults.
struct Site {
    WindowFixture f;
    MonitorSession session{f.w()};
    std::vector<std::unique_ptr<sim::SimConnection>> sensors;
    rv::MonitorWindow* window = nullptr;

    bool up(int count, bool sameAddress = false,
            const std::function<void(int, sim::LinkSetup&)>& faults = {}) {
        f.start();
        sim::SimOptions options;
        options.sameAddress = sameAddress;
        for (int i = 0; i < count; ++i) {
            sim::LinkSetup link;
            link.host = f.serverAddress();
            link.port = f.port();
            link.seed = 7 + i;
            if (faults)
                faults(i, link);
            sensors.push_back(std::make_unique<sim::SimConnection>(link, sim::sensorSetup(options, i)));
            sensors.back()->start();
            if (!QTest::qWaitFor([&] { return f.w().List1->count() == i + 1; }, kWaitMs))
                return false;
        }
        window = session.open();
        window->tabs()->setCurrentIndex(1);
        window->publish();
        return window->sensorModel()->rowCount() == count;
    }
    BatchRunner& runner() { return *window->batchRunner(); }
    // The sensor table's row of `peer` as the view shows it (sorted); -1 when it has none.
    int viewRow(const QString& peer) const {
        const QAbstractItemModel* m = window->sensorView()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, SensorModel::Peer).data().toString() == peer)
                return r;
        return -1;
    }
    QModelIndex cell(const QString& peer, int column) const {
        return window->sensorView()->model()->index(viewRow(peer), column);
    }
    // "导出..." to a file whose records read back as the header and each row's fields.
    bool reportParsesBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("批量.csv"));
        if (!dir.isValid() || !runner().exportTo(path).isEmpty())
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const auto records = rv::monitor::parseCsv(file.readAll());
        std::vector<QStringList> expected{batch::csvHeader()};
        for (const batch::Row& row : runner().batch().rows())
            expected.push_back(batch::csvFields(row));
        return records && *records == expected;
    }
    // The simulated sensor behind a row's peer.
    sim::SimConnection* sensorOf(const QString& peer) {
        for (int i = 0; i < f.w().List1->count(); ++i)
            if (f.w().List1->item(i)->text() == peer)
                return sensors[static_cast<std::size_t>(i)].get();
        return nullptr;
    }
};

} // namespace

class TstE2eBatch : public QObject {
    Q_OBJECT
private slots:
    // "读取" over every online sensor: each row has the address and the seven values the sensor holds;
    // afterwards the boxes, the list's selection and the message boxes are as before; the report
    // parses back into the same fields.
    void readEverySensorAndPutTheWindowBack() {
        Site site;
        QVERIFY(site.up(3));
        rv::frmMain& w = site.f.w();
        w.txtStationID->setText(QStringLiteral("7"));
        w.txtFunID->setText(QStringLiteral("6"));
        w.txtStartID->setText(QStringLiteral("12"));
        w.txtDataLength->setText(QStringLiteral("2"));
        w.txtsetValue[2]->setText(QStringLiteral("abc"));
        w.txtValue[0]->setText(QStringLiteral("11.11"));
        w.setTextColor(w.txtValue[0], QColor(0, 0, 255));
        w.List1->setCurrentRow(1);
        const QString selected = w.List1->currentItem()->text();

        BatchRunner& r = site.runner();
        r.operation()->setCurrentIndex(BatchRunner::ReadIndex);
        r.selectAllOnline();
        QCOMPARE(r.selectedSensors().size(), std::size_t(3));
        QSignalSpy finished(&r.batch(), &batch::Batch::finished);
        bool modal = false;
        r.stepDone = [&] { modal = modal || (r.progress() && r.progress()->isModal()); };
        QCOMPARE(r.start(), QString());
        QCOMPARE(finished.count(), 1);
        QVERIFY(modal);
        QCOMPARE(r.progress(), nullptr);

        QCOMPARE(r.batch().rows().size(), std::size_t(3));
        const QAbstractItemModel* table = site.window->sensorView()->model();
        for (const batch::Row& row : r.batch().rows()) {
            QCOMPARE(row.status, batch::Status::Success);
            sim::SimConnection* s = site.sensorOf(row.peer);
            QVERIFY(s);
            QCOMPARE(row.addressBefore, std::optional<int>(s->sensor().address()));
            for (int slot = 0; slot < batch::kCodeSlots; ++slot)
                QVERIFY2(row.parameters[static_cast<std::size_t>(slot)].has_value(), qPrintable(row.peer));
            // The sensor's row of the table shows what the report holds, column by the report's name:
            // the result, both addresses and the seven values.
            QVERIFY2(site.viewRow(row.peer) >= 0, qPrintable(row.peer));
            const QStringList header = batch::csvHeader();
            const QStringList fields = batch::csvFields(row);
            int compared = 0;
            for (int c = SensorModel::FirstBatchColumn; c < SensorModel::ColumnCount; ++c) {
                const int f =
                    static_cast<int>(header.indexOf(table->headerData(c, Qt::Horizontal).toString()));
                if (f < 0)
                    continue;
                QCOMPARE(site.cell(row.peer, c).data().toString(), fields[f]);
                ++compared;
            }
            QCOMPARE(compared, 3 + batch::kCodeSlots);
        }
        // The device codes tell the sensors apart.
        std::set<std::uint32_t> codes;
        for (const batch::Row& row : r.batch().rows())
            codes.insert(*row.parameters[4]);
        QCOMPARE(codes.size(), std::size_t(3));

        QCOMPARE(w.txtStationID->text(), QStringLiteral("7"));
        QCOMPARE(w.txtFunID->text(), QStringLiteral("6"));
        QCOMPARE(w.txtStartID->text(), QStringLiteral("12"));
        QCOMPARE(w.txtDataLength->text(), QStringLiteral("2"));
        QCOMPARE(w.txtsetValue[2]->text(), QStringLiteral("abc"));
        QCOMPARE(w.txtValue[0]->text(), QStringLiteral("11.11"));
        QCOMPARE(w.textColor(w.txtValue[0]), QColor(0, 0, 255));
        QCOMPARE(w.List1->selectedItems().size(), 1);
        QCOMPARE(w.List1->selectedItems().first()->text(), selected);
        QCOMPARE(site.f.messages.size(), 0);
        // Message boxes are the designed ones again.
        w.MsgBox(QStringLiteral("x"));
        QCOMPARE(site.f.messages.size(), 1);

        QVERIFY(site.reportParsesBack());
    }

    // Sensors as they leave the factory, all at one address: after "分配地址" from 10 each holds its
    // own address, read back to verify.
    void assignAddressesToSensorsAtOneAddress() {
        Site site;
        QVERIFY(site.up(3, true));
        BatchRunner& r = site.runner();
        r.operation()->setCurrentIndex(BatchRunner::AssignIndex);
        r.startAddress()->setText(QStringLiteral("10"));
        r.selectAllOnline();
        QCOMPARE(r.start(), QString());
        std::set<int> addresses;
        for (const batch::Row& row : r.batch().rows()) {
            QVERIFY2(row.status == batch::Status::Success, qPrintable(row.result));
            QCOMPARE(row.addressBefore, std::optional<int>(1));
            QVERIFY(row.addressAfter);
            QCOMPARE(int(site.sensorOf(row.peer)->sensor().address()), *row.addressAfter);
            addresses.insert(*row.addressAfter);
        }
        QCOMPARE(addresses, (std::set<int>{10, 11, 12}));
        QCOMPARE(site.f.messages.size(), 0);
    }

    // "写参数" writes one value to every sensor and reads it back; "单次查询" then reads each one's
    // temperature and humidity.
    void writeAParameterThenQueryOnce() {
        Site site;
        QVERIFY(site.up(2));
        BatchRunner& r = site.runner();
        r.operation()->setCurrentIndex(BatchRunner::WriteIndex);
        r.slotChoice()->setCurrentIndex(1);
        r.value()->setText(QStringLiteral("30"));
        r.selectAllOnline();
        QCOMPARE(r.start(), QString());
        for (const batch::Row& row : r.batch().rows()) {
            QVERIFY2(row.status == batch::Status::Success, qPrintable(row.result));
            QCOMPARE(row.parameters[1], std::optional<std::uint32_t>(30));
        }
        r.operation()->setCurrentIndex(BatchRunner::QueryIndex);
        QCOMPARE(r.start(), QString());
        for (const batch::Row& row : r.batch().rows()) {
            QVERIFY2(row.status == batch::Status::Success, qPrintable(row.result));
            QVERIFY(row.temperature && row.humidity);
        }
        QCOMPARE(site.f.messages.size(), 0);
    }

    // A site of 20 sensors as they leave the factory, all at one address, five of them faulty. "读取":
    // each row's result is what its sensor did, and a sensor slower than the wait is read whole, no
    // value shifted into the next register by its late replies. "分配地址" from 10 then leaves every
    // healthy sensor at its own address, read back to verify, in the table's order; the report parses
    // back.
    void twentySensorsSomeFaulty() {
        enum Fault { None, Slow, TooSlow, Drops, Exceptions, BadCrc };
        const std::vector<Fault> faults{None, None,  None, Slow, None, BadCrc,     None, TooSlow, None, None,
                                        None, Drops, None, None, None, Exceptions, None, None,    None, None};
        Site site;
        QVERIFY(site.up(20, true, [&](int i, sim::LinkSetup& link) {
            switch (faults[static_cast<std::size_t>(i)]) {
            case Slow:
                link.delayMs = 450; // past the wait, inside the retry's
                break;
            case TooSlow:
                link.delayMs = 700; // past the retry's wait too
                break;
            case Drops:
                link.dropAfter = 2;
                break;
            case Exceptions:
                link.exception = 1.0;
                break;
            case BadCrc:
                link.badCrc = 1.0;
                break;
            case None:
                break;
            }
        }));
        const auto faultOf = [&](const QString& peer) {
            for (std::size_t i = 0; i < site.sensors.size(); ++i)
                if (site.sensors[i].get() == site.sensorOf(peer))
                    return std::pair{faults[i], static_cast<int>(i)};
            return std::pair{None, -1};
        };
        BatchRunner& r = site.runner();
        r.operation()->setCurrentIndex(BatchRunner::ReadIndex);
        r.selectAllOnline();
        QCOMPARE(r.start(), QString());
        QCOMPARE(r.batch().rows().size(), std::size_t(20));
        const batch::Row* healthy = nullptr;
        for (const batch::Row& row : r.batch().rows())
            if (faultOf(row.peer).first == None && row.status == batch::Status::Success)
                healthy = &row;
        QVERIFY(healthy);
        sim::SimOptions factory;
        factory.sameAddress = true;
        for (const batch::Row& row : r.batch().rows()) {
            const auto [fault, index] = faultOf(row.peer);
            QVERIFY(index >= 0);
            const QByteArray what = (row.peer + QLatin1Char(' ') + row.result).toLocal8Bit();
            const char* peer = what.constData();
            switch (fault) {
            case None:
            case Slow:
                QVERIFY2(row.status == batch::Status::Success, peer);
                QCOMPARE(row.addressBefore, std::optional<int>(1));
                for (int slot = 0; slot < batch::kCodeSlots; ++slot)
                    if (slot != 4)
                        QCOMPARE(row.parameters[static_cast<std::size_t>(slot)],
                                 healthy->parameters[static_cast<std::size_t>(slot)]);
                QCOMPARE(row.parameters[4],
                         std::optional<std::uint32_t>(sim::sensorSetup(factory, index).deviceCode));
                break;
            case TooSlow:
                QVERIFY2(row.status == batch::Status::NoReply, peer);
                QVERIFY2(row.result.startsWith(rv::monitor::texts::kAddressRead), peer);
                break;
            case Drops:
                QVERIFY2(row.status == batch::Status::Disconnected, peer);
                QCOMPARE(row.addressBefore, std::optional<int>(1));
                break;
            case Exceptions:
                QVERIFY2(row.status == batch::Status::Exception, peer);
                QVERIFY(row.exceptionCode != 0);
                break;
            case BadCrc:
                QVERIFY2(row.status == batch::Status::CrcFailed, peer);
                break;
            }
        }
        QCOMPARE(site.f.messages.size(), 0);

        // The dropped sensor is offline by now: "全部在线" leaves it out.
        site.window->publish();
        r.operation()->setCurrentIndex(BatchRunner::AssignIndex);
        r.startAddress()->setText(QStringLiteral("10"));
        r.selectAllOnline();
        QCOMPARE(r.start(), QString());
        QCOMPARE(r.batch().rows().size(), std::size_t(19));
        std::set<int> addresses;
        int at = 10;
        for (const batch::Row& row : r.batch().rows()) {
            const auto [fault, index] = faultOf(row.peer);
            const int target = at++;
            if (fault != None && fault != Slow) {
                QVERIFY2(row.status != batch::Status::Success, qPrintable(row.peer));
                continue;
            }
            QVERIFY2(row.status == batch::Status::Success,
                     qPrintable(row.peer + QLatin1Char(' ') + row.result));
            QCOMPARE(row.addressBefore, std::optional<int>(1));
            QCOMPARE(row.addressAfter, std::optional<int>(target));
            QCOMPARE(int(site.sensors[static_cast<std::size_t>(index)]->sensor().address()), target);
            addresses.insert(target);
        }
        QCOMPARE(addresses.size(), std::size_t(16));

        QVERIFY(site.reportParsesBack());
        QCOMPARE(site.f.messages.size(), 0);
    }

    // In the sensor table sorted newest first, each result sits in its own sensor's row, beside its
    // state, a failed one in red; a batch that leaves a sensor out clears that sensor's last results.
    void resultsInTheSortedSensorTable() {
        Site site;
        QVERIFY(site.up(2, false, [](int i, sim::LinkSetup& link) {
            link.exception = i == 1 ? 1.0 : 0; // the second answers every request with an exception
        }));
        const QString healthy = site.f.w().List1->item(0)->text();
        const QString faulty = site.f.w().List1->item(1)->text();
        QTableView* view = site.window->sensorView();
        QHeaderView* h = view->horizontalHeader();
        QVERIFY(view->isColumnHidden(SensorModel::Result));
        view->sortByColumn(SensorModel::Peer, Qt::DescendingOrder);
        QCOMPARE(site.viewRow(faulty), 0);

        BatchRunner& r = site.runner();
        r.operation()->setCurrentIndex(BatchRunner::QueryIndex);
        r.selectAllOnline();
        QCOMPARE(r.start(), QString());
        QVERIFY(!view->isColumnHidden(SensorModel::Result));
        QCOMPARE(h->visualIndex(SensorModel::Result), h->visualIndex(SensorModel::State) + 1);
        QCOMPARE(site.cell(healthy, SensorModel::Result).data().toString(),
                 rv::monitor::texts::kBatchSuccess);
        QCOMPARE(site.cell(healthy, SensorModel::AddressBefore).data().toInt(),
                 int(site.sensorOf(healthy)->sensor().address()));
        QVERIFY(!site.cell(healthy, SensorModel::Result).data(Qt::ForegroundRole).isValid());
        const QString failed = site.cell(faulty, SensorModel::Result).data().toString();
        QVERIFY2(failed != rv::monitor::texts::kBatchSuccess && !failed.isEmpty(), qPrintable(failed));
        QCOMPARE(site.cell(faulty, SensorModel::Result).data(Qt::ForegroundRole),
                 QVariant(QColor(190, 0, 0)));
        const qint64 firstTime =
            site.cell(healthy, SensorModel::ResultTime).data(SensorModel::SortRole).toLongLong();
        QVERIFY(firstTime > 0);

        view->selectionModel()->select(site.cell(healthy, SensorModel::Peer),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QSignalSpy changed(site.window->sensorModel(), &SensorModel::dataChanged);
        QCOMPARE(r.start(), QString());
        QCOMPARE(r.batch().rows().size(), std::size_t(1));
        // The start refreshes the batch columns of every row; each step after it only its sensor's row.
        const int source =
            site.window->sensorProxy()->mapToSource(site.cell(healthy, SensorModel::Peer)).row();
        QStringList batchChanges;
        for (const QList<QVariant>& args : changed) {
            const auto from = args.at(0).value<QModelIndex>(), to = args.at(1).value<QModelIndex>();
            if (from.column() == SensorModel::FirstBatchColumn)
                batchChanges << QStringLiteral("%1-%2").arg(from.row()).arg(to.row());
        }
        const QString step = QStringLiteral("%1-%1").arg(source);
        QVERIFY2(batchChanges.size() >= 3 && batchChanges.first() == QStringLiteral("0-1") &&
                     batchChanges.count(step) == batchChanges.size() - 1,
                 qPrintable(batchChanges.join(QLatin1Char(' '))));
        for (int c = SensorModel::FirstBatchColumn; c < SensorModel::ColumnCount; ++c)
            QVERIFY2(!site.cell(faulty, c).data().isValid(), qPrintable(QString::number(c)));
        QCOMPARE(site.cell(healthy, SensorModel::Result).data().toString(),
                 rv::monitor::texts::kBatchSuccess);
        QVERIFY(site.cell(healthy, SensorModel::ResultTime).data(SensorModel::SortRole).toLongLong() >
                firstTime);
    }

    // A recording that fails during a step is no business of the step's: the row's result is what its
    // sensor did, the failure is told once in a notice after the batch, and no designed message box
    // sees it. The reading that cannot be written comes from another sensor's frame, decoded while
    // the step's query waits; then the step's sensor answers, or leaves without answering.
    void recordingFailureDuringAStep_data() {
        QTest::addColumn<bool>("sensorLeaves");
        QTest::addColumn<QString>("result");
        const QString query = rv::monitor::texts::kDataQueryShort;
        QTest::newRow("the step succeeds") << false << rv::monitor::texts::kBatchSuccess;
        QTest::newRow("the step fails")
            << true << rv::monitor::texts::kBatchStepWhy.arg(query, rv::monitor::texts::kBatchDisconnected);
    }
    void recordingFailureDuringAStep() {
        QFETCH(bool, sensorLeaves);
        QFETCH(QString, result);
        Site site;
        // Its replies take a while, well inside the wait: the other sensor's frame comes first.
        QVERIFY(site.up(1, false, [](int, sim::LinkSetup& link) { link.delayMs = 150; }));
        rv::frmMain& w = site.f.w();
        const QString stepped = w.List1->item(0)->text();
        QTcpSocket* other = site.f.connectSensor();
        QVERIFY(other);
        QCOMPARE(site.session.startRecording(QStringLiteral("/dev/full")), QString());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("/dev/full")));
        bool otherSent = false;
        QObject::connect(&w, &rv::frmMain::frameSent, &w,
                         [&](int, const QByteArray&, const rv::protocol::Request& request, bool) {
                             if (request.kind == rv::protocol::Kind::DataQuery && !otherSent) {
                                 otherSent = true;
                                 other->write(rv::test::kReply);
                                 other->flush();
                             }
                         });
        QObject::connect(&site.session.monitor(), &rv::monitor::Monitor::recordingFailed, &w, [&] {
            if (sensorLeaves)
                site.sensors.front()->stop();
        });
        const auto notices = [&] { return w.findChildren<QMessageBox*>(QStringLiteral("recordingNotice")); };

        BatchRunner& r = site.runner();
        r.operation()->setCurrentIndex(BatchRunner::QueryIndex);
        site.window->publish();
        site.window->sensorView()->selectionModel()->select(site.cell(stepped, SensorModel::Peer),
                                                            QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        int noticesDuring = 0;
        r.stepDone = [&] { noticesDuring += static_cast<int>(notices().size()); };
        QCOMPARE(r.start(), QString());
        QVERIFY(otherSent);
        QVERIFY(!site.session.monitor().recorder().recording());
        QCOMPARE(r.batch().rows().size(), std::size_t(1));
        QCOMPARE(r.batch().rows().front().result, result);
        QCOMPARE(noticesDuring, 0);
        QCOMPARE(notices().size(), 1);
        QCOMPARE(notices().first()->text(), site.session.monitor().recorder().failure());
        QVERIFY(notices().first()->isVisible());
        QCOMPARE(site.f.messages.size(), 0);
        // Message boxes are the designed ones again.
        w.MsgBox(QStringLiteral("x"));
        QCOMPARE(site.f.messages.size(), 1);
    }

    // While the cyclic query runs, "开始" shows why not and sends nothing; "取消" after the first step
    // leaves the remaining rows cancelled.
    void refusedWhileCyclicAndCancel() {
        Site site;
        QVERIFY(site.up(2));
        rv::frmMain& w = site.f.w();
        BatchRunner& r = site.runner();
        r.selectAllOnline();
        QSignalSpy sent(&w, &rv::frmMain::frameSent);
        w.Timer2->setInterval(60000);
        w.Timer2->setEnabled(true);
        QCOMPARE(r.start(), rv::monitor::texts::kBatchCyclicRunning);
        QCOMPARE(site.f.messages.size(), 1);
        QCOMPARE(site.f.messages.first().text, rv::monitor::texts::kBatchCyclicRunning);
        QCOMPARE(sent.count(), 0);
        w.Timer2->setEnabled(false);

        r.stepDone = [&] {
            if (r.progress())
                r.progress()->findChild<QPushButton*>()->click();
        };
        QCOMPARE(r.start(), QString());
        QCOMPARE(sent.count(), 1);
        QCOMPARE(r.batch().rows().back().status, batch::Status::Cancelled);
        QVERIFY(!r.batch().running());
    }
};

QTEST_MAIN(TstE2eBatch)
#include "tst_e2e_batch.moc"
