#pragma once
// The monitor window's virtual tables over the core's bounded log and sensor table. Neither copies an
// entry: rows hold serials or connection ids, and data() reads the core. New rows are published in
// batches (publish()), which the window calls from a timer, so 2,000 entries a second cost ten
// updates a second.

#include "batch/batch.h"
#include "monitor/monitor.h"

#include <QAbstractTableModel>
#include <deque>
#include <utility>
#include <vector>

namespace rv {

class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Sensor, Direction, Data, Length, Verdict, ColumnCount };
    // The serial of an entry, for tests and the export.
    static constexpr int SerialRole = Qt::UserRole + 1;

    explicit TrafficModel(const monitor::Monitor& monitor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows for the entries added since the last call, and none for those the log dropped.
    void publish();
    // Entries added since the last publish (matching or not).
    std::uint64_t waiting() const { return monitor_.log().nextSerial() - next_; }
    void setFilter(const monitor::LogFilter& filter);
    const monitor::LogFilter& filter() const { return filter_; }
    std::vector<std::uint64_t> serials() const { return {rows_.begin(), rows_.end()}; }
    const monitor::LogEntry* entry(int row) const;

private:
    const monitor::Monitor& monitor_;
    monitor::LogFilter filter_;
    std::deque<std::uint64_t> rows_; // serials, oldest first
    std::uint64_t next_ = 1;         // the first serial not looked at yet
};

class SensorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Peer,
        State,
        Since,
        LastHeard,
        Address,
        Temperature,
        Humidity,
        Requests,
        Replies,
        CrcErrors,
        Exceptions,
        NoReply,
        Late,
        WrongAddress,
        Unsolicited,
        Median,
        P95,
        // The sensor's identity (by the gateway's rule), its inventory name, its reconnects.
        Identity,
        Name,
        Reconnects,
        // The last batch's row of each sensor in it; empty for the others.
        Result,
        AddressBefore,
        AddressAfter,
        FirstSlot, // the seven slots, 0..6
        ResultTime = FirstSlot + batch::kCodeSlots,
        ColumnCount
    };
    static constexpr int FirstBatchColumn = Result;
    static constexpr int IdRole = Qt::UserRole + 1;
    // A value to sort by (numbers as numbers, times as milliseconds).
    static constexpr int SortRole = Qt::UserRole + 2;

    explicit SensorModel(monitor::Monitor& monitor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows added and removed since the last call; with `values`, the changed ones refreshed too.
    void publish(bool values = true);
    monitor::ConnectionId idAt(int row) const { return ids_[static_cast<std::size_t>(row)]; }

    // The batch whose rows the batch columns show (null: none). A step's row change refreshes that
    // sensor's row only.
    void setBatch(const batch::Batch* batch);
    // The batch has started: its rows replace the last one's in every row of the table.
    void batchStarted();

private:
    const batch::Row* batchRow(monitor::ConnectionId id) const;
    QVariant batchData(const batch::Row& r, int column, int role) const;
    void batchRowChanged(int row);
    void indexBatch();
    const batch::Batch* batch_ = nullptr;
    // (connection, index into the batch's rows), ascending by connection.
    std::vector<std::pair<monitor::ConnectionId, std::size_t>> batchRows_;

    const monitor::Monitor& monitor_;
    std::vector<monitor::ConnectionId> ids_; // ascending, as the table keeps them
    std::vector<monitor::ConnectionId> added_;
    std::vector<monitor::ConnectionId> removed_;
    bool changed_ = false;
    // More changes than are worth keeping while nothing publishes (the window closed): start afresh.
    bool stale_ = false;
    void note(std::vector<monitor::ConnectionId>& list, monitor::ConnectionId id);
};

} // namespace rv
