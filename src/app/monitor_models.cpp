/*
 * Feeds two Qt table views from the monitor's log and sensor table. Each model keeps only an
 * ascending list of keys, and data() looks the entry up at the moment a view asks. The core may
 * change between two publish() calls, so a key can outlive its entry and its cells are then blank.
 * publish() brings the keys up to date inside the begin and end calls Qt needs, removals before
 * additions. The sensor model also joins in the rows of a batch, through a sorted index from
 * connection to batch row.
 */
#include "app/monitor_models.h"

#include "monitor/csv.h"
#include "monitor/texts.h"
#include "response/decoder.h"

#include <QColor>
#include <algorithm>

namespace rv {

namespace wt = monitor::texts::window;
using monitor::LogEntry;

TrafficModel::TrafficModel(const monitor::Monitor& monitor, QObject* parent)
    : QAbstractTableModel(parent), monitor_(monitor) {
    // Loads the entries the log already holds and sets next_, so the first publish() adds only
    // what came later.
    setFilter({});
}

int TrafficModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TrafficModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Null for a row out of range, and also when the log no longer finds the serial; callers must
// check, as data() does.
const LogEntry* TrafficModel::entry(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return nullptr;
    return monitor_.log().find(rows_[static_cast<std::size_t>(row)]);
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const {
    const LogEntry* e = entry(index.row());
    if (!e)
        return {};
    if (role == SerialRole)
        return QVariant::fromValue<qulonglong>(e->serial);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Time:
            return monitor::clockTime(e->wallMs);
        case Sensor:
            return e->peer;
        case Direction:
            return shown(monitor::directionText(e->direction));
        case Data:
            return monitor::dataText(*e);
        case Length:
            // An event carries no bytes of a frame, so its length is left blank rather than shown
            // as a number.
            return e->direction == monitor::Direction::Event ? QVariant() : QVariant(e->length);
        case Verdict:
            return monitor::verdictText(*e, Wording::Shown);
        }
    } else if (role == Qt::ToolTipRole) {
        if (index.column() == Verdict)
            return monitor::verdictTooltip(*e, Wording::Shown);
        if (index.column() == Data)
            return monitor::dataText(*e);
    } else if (role == Qt::ForegroundRole) {
        // Errors are tested before events, so an event that is an error turns red and not grey.
        if (monitor::isError(*e))
            return QColor(190, 0, 0);
        if (e->direction == monitor::Direction::Event)
            return QColor(90, 90, 90);
    } else if (role == Qt::TextAlignmentRole && index.column() == Length) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    // The order must follow the Column enum, as the section number is the index.
    static const QString names[ColumnCount] = {wt::kColTime, wt::kColSensor, wt::kColDirection,
                                               wt::kColData, wt::kColLength, wt::kColVerdict};
    if (role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return shown(names[section]);
    if (role == Qt::ToolTipRole)
        return section == Data      ? shown(wt::kColDataTip)
               : section == Verdict ? shown(wt::kColVerdictTip)
                                    : QVariant();
    return {};
}

// Trims rows from the front, then looks at each serial from next_ to the log's end once and
// appends those the filter lets through. Views are told of one removal and one insertion at most,
// however many entries came.
void TrafficModel::publish() {
    const monitor::TrafficLog& log = monitor_.log();
    // Rows whose entries the log dropped go first.
    const std::uint64_t first = log.firstSerial();
    // Serials ascend, so the position of the first one still in the log is the number of rows to
    // drop. With rows 3, 5, 9 and first serial 6 the search stops at index 2, and rows 0 to 1 go.
    const auto gone = std::lower_bound(rows_.begin(), rows_.end(), first) - rows_.begin();
    if (gone > 0) {
        beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + gone);
        endRemoveRows();
    }
    const std::uint64_t end = log.nextSerial();
    std::vector<std::uint64_t> fresh;
    // Starts at the later of the two, so entries dropped before they were looked at cost nothing:
    // with next_ at 100 and the log starting at 400, the scan begins at 400.
    for (std::uint64_t s = std::max(next_, first); s < end; ++s)
        if (const LogEntry* e = log.find(s); e && monitor::matches(*e, filter_))
            fresh.push_back(s);
    // Moves on even if nothing matched; otherwise the same entries would be searched again and
    // waiting() would go on counting them.
    next_ = end;
    if (fresh.empty())
        return;
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at + static_cast<int>(fresh.size()) - 1);
    rows_.insert(rows_.end(), fresh.begin(), fresh.end());
    endInsertRows();
}

// Rebuilds the rows from the whole log as a model reset, since matching rows may appear or vanish
// anywhere.
void TrafficModel::setFilter(const monitor::LogFilter& filter) {
    beginResetModel();
    filter_ = filter;
    const std::vector<std::uint64_t> serials = monitor::filterLog(monitor_.log(), filter_);
    rows_.assign(serials.begin(), serials.end());
    // The filtered list already covers the log up to here; an older value would make the next
    // publish() append those rows a second time.
    next_ = monitor_.log().nextSerial();
    endResetModel();
}

// ---- Sensors ----

SensorModel::SensorModel(monitor::Monitor& monitor, QObject* parent)
    : QAbstractTableModel(parent), monitor_(monitor), ids_(monitor.sensors().ids()) {
    // The signals only take note. ids_ must not change here, because views may still ask for the
    // rows they were last told of; publish() makes the change.
    connect(&monitor, &monitor::Monitor::sensorAdded, this, [this](quint64 id) { added_.push_back(id); });
    connect(&monitor, &monitor::Monitor::sensorRemoved, this, [this](quint64 id) { removed_.push_back(id); });
    connect(&monitor, &monitor::Monitor::sensorChanged, this, [this] { changed_ = true; });
}

int SensorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int SensorModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

namespace {

// A missing value becomes an invalid QVariant, which a view leaves blank, so it can't be mistaken
// for a measured 0 ms.
QVariant optionalMs(const std::optional<qint64>& v) {
    return v ? QVariant(*v) : QVariant();
}

QString hundredths(const std::optional<std::int32_t>& v) {
    return v ? response::formatReading(*v) : QString();
}

} // namespace

// Checks the row, finds the sensor, then splits by column: batch columns go to batchData(), the
// rest are answered here. SortRole gives raw values where the shown text would sort wrongly, and
// other columns give the same value for both roles.
QVariant SensorModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= ids_.size())
        return {};
    // A sensor removed since the last publish() still has its row but is no longer found; its
    // cells stay blank until the row goes.
    const monitor::SensorStats* s = monitor_.sensors().find(ids_[static_cast<std::size_t>(index.row())]);
    if (!s)
        return {};
    if (role == IdRole)
        return QVariant::fromValue<qulonglong>(s->id);
    if (index.column() >= FirstBatchColumn) {
        const batch::Row* r = batchRow(s->id);
        return r ? batchData(*r, index.column(), role) : QVariant();
    }
    const bool sort = role == SortRole;
    if (role != Qt::DisplayRole && !sort) {
        // A fault counter turns red as soon as it is not zero.
        if (role == Qt::ForegroundRole &&
            ((index.column() == CrcErrors && s->crcErrors) ||
             (index.column() == Exceptions && s->exceptions) || (index.column() == NoReply && s->noReply) ||
             (index.column() == Late && s->late) || (index.column() == WrongAddress && s->addressMismatches)))
            return QColor(190, 0, 0);
        // Relies on the enum's order: from Address on the sensor columns hold numbers, except
        // Identity and Name.
        if (role == Qt::TextAlignmentRole && index.column() >= Address && index.column() != Identity &&
            index.column() != Name)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    auto count = [](std::uint64_t n) { return QVariant::fromValue<qulonglong>(n); };
    switch (index.column()) {
    case Peer:
        // Sorts by connection id, which only grows, so the order is that of connecting and not
        // that of the peer's text.
        return sort ? QVariant::fromValue<qulonglong>(s->id) : QVariant(s->peer);
    case State:
        return shown(monitor::stateText(s->state));
    case Since:
        return sort ? QVariant(s->connectedSinceMs) : QVariant(monitor::clockTime(s->connectedSinceMs));
    case LastHeard:
        // Zero stands for not heard yet. It is blank when shown but stays a number for sorting, so
        // such sensors come before those that were heard.
        if (sort)
            return s->lastHeardMs;
        return s->lastHeardMs ? QVariant(monitor::clockTime(s->lastHeardMs)) : QVariant();
    case Address:
        // A negative address means that none is known.
        return s->deviceAddress < 0 ? QVariant() : QVariant(s->deviceAddress);
    case Temperature:
        // Sorting uses the stored integer, not the formatted text, where 10 would come before 9.
        return sort ? (s->temperature ? QVariant(*s->temperature) : QVariant()) : hundredths(s->temperature);
    case Humidity:
        return sort ? (s->humidity ? QVariant(*s->humidity) : QVariant()) : hundredths(s->humidity);
    case Requests:
        return count(s->requests);
    case Replies:
        return count(s->replies);
    case CrcErrors:
        return count(s->crcErrors);
    case Exceptions:
        return count(s->exceptions);
    case NoReply:
        return count(s->noReply);
    case Late:
        return count(s->late);
    case WrongAddress:
        return count(s->addressMismatches);
    case Unsolicited:
        return count(s->unsolicited);
    case Median:
        return optionalMs(s->latency.median());
    case P95:
        return optionalMs(s->latency.p95());
    case Identity:
        return s->identity;
    case Name:
        return s->name;
    case Reconnects:
        return count(s->reconnects);
    }
    return {};
}

QVariant SensorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    // Both arrays are indexed by section and must follow the Column enum up to FirstBatchColumn. A
    // column added there needs an entry at the same place in each, or the later captions and tips
    // shift.
    static const QString names[FirstBatchColumn] = {
        wt::kColPeer,        wt::kColState,    wt::kColSince,    wt::kColLastHeard,    wt::kColAddress,
        wt::kColTemperature, wt::kColHumidity, wt::kColRequests, wt::kColReplies,      wt::kColCrc,
        wt::kColExceptions,  wt::kColNoReply,  wt::kColLate,     wt::kColWrongAddress, wt::kColUnsolicited,
        wt::kColMedian,      wt::kColP95,      wt::kColIdentity, wt::kColName,         wt::kColReconnects};
    static const QString tips[FirstBatchColumn] = {wt::kColPeerTip,
                                                   {},
                                                   {},
                                                   {},
                                                   wt::kColAddressTip,
                                                   {},
                                                   {},
                                                   wt::kColRequestsTip,
                                                   wt::kColRepliesTip,
                                                   wt::kColCrcTip,
                                                   wt::kColExceptionsTip,
                                                   wt::kColNoReplyTip,
                                                   wt::kColLateTip,
                                                   wt::kColWrongAddressTip,
                                                   wt::kColUnsolicitedTip,
                                                   wt::kColLatencyTip,
                                                   wt::kColLatencyTip,
                                                   wt::kColIdentityTip,
                                                   wt::kColNameTip,
                                                   wt::kColReconnectsTip};
    if (role == Qt::DisplayRole) {
        if (section < FirstBatchColumn)
            return shown(names[section]);
        // Slot captions come from their own table: section FirstSlot + 2 reads entry 2. With the
        // slots answered here, only ResultTime is left for the default below.
        if (section >= FirstSlot && section < ResultTime)
            return shown(monitor::texts::kSlotNames[section - FirstSlot]);
        switch (section) {
        case Result:
            return shown(wt::kColResult);
        case AddressBefore:
            return shown(wt::kColAddressBefore);
        case AddressAfter:
            return shown(wt::kColAddressAfter);
        default:
            return shown(wt::kColResultTime);
        }
    }
    if (role == Qt::ToolTipRole) {
        if (section < FirstBatchColumn && !tips[section].isEmpty())
            return shown(tips[section]);
        if (section == Result)
            return shown(wt::kColResultTip);
    }
    return {};
}

void SensorModel::note(std::vector<monitor::ConnectionId>& list, monitor::ConnectionId id) {
    constexpr std::size_t kMaxNoted = 4096;
    if (stale_)
        return;
    list.push_back(id);
    if (list.size() > kMaxNoted) {
        stale_ = true;
        added_.clear();
        removed_.clear();
    }
}

// Applies the noted changes to ids_: removals one by one, then all new sensors as one block at the
// end. Both depend on ids_ staying ascending, which the binary searches here and in
// batchRowChanged() need.
void SensorModel::publish(bool values) {
    if (stale_) {
        beginResetModel();
        ids_ = monitor_.sensors().ids();
        stale_ = false;
        changed_ = false;
        endResetModel();
        return;
    }
    for (monitor::ConnectionId id : removed_) {
        const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
        // A sensor that came and went between two calls never had a row, so there is nothing to
        // remove.
        if (it == ids_.end() || *it != id)
            continue;
        // The row number is worked out afresh for each id, because each removal moves the later
        // rows up.
        const int row = static_cast<int>(it - ids_.begin());
        beginRemoveRows({}, row, row);
        ids_.erase(it);
        endRemoveRows();
    }
    removed_.clear();
    // Ids only grow, so new rows go at the end; one pushed out before it was published never comes.
    std::vector<monitor::ConnectionId> fresh;
    // The comparison with the last id also drops ids that already have a row, so a sensor can't be
    // listed twice.
    for (monitor::ConnectionId id : added_)
        if (monitor_.sensors().find(id) && (ids_.empty() || id > ids_.back()))
            fresh.push_back(id);
    added_.clear();
    if (!fresh.empty()) {
        const int at = static_cast<int>(ids_.size());
        beginInsertRows({}, at, at + static_cast<int>(fresh.size()) - 1);
        ids_.insert(ids_.end(), fresh.begin(), fresh.end());
        endInsertRows();
    }
    // One signal covers the whole table, as changed_ doesn't say which sensor changed. Without
    // values the flag stays set, and the next call with values makes up for the skipped refresh.
    if (values && changed_ && !ids_.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(ids_.size()) - 1, ColumnCount - 1));
    if (values)
        changed_ = false;
}

// ---- The last batch's rows ----

void SensorModel::setBatch(const batch::Batch* b) {
    // Without this the former batch would go on reporting its row numbers, which would be looked
    // up in the new batch's rows.
    if (batch_)
        disconnect(batch_, nullptr, this, nullptr);
    batch_ = b;
    if (batch_) {
        connect(batch_, &batch::Batch::rowChanged, this, [this](int row) { batchRowChanged(row); });
        // The rows die with the batch, so the pointer and the index into it must go before data()
        // asks again.
        connect(batch_, &QObject::destroyed, this, [this] {
            batch_ = nullptr;
            batchRows_.clear();
        });
    }
    // Runs for null too: the index becomes empty and the views are told to redraw the batch
    // columns, now blank.
    batchStarted();
}

// Builds the sorted list that batchRow() searches. A row with connection 0 has no sensor in the
// table and is left out. It must run again when the batch's rows are replaced, as the list holds
// positions.
void SensorModel::indexBatch() {
    batchRows_.clear();
    if (!batch_)
        return;
    const std::vector<batch::Row>& rows = batch_->rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].connection != 0)
            batchRows_.emplace_back(rows[i].connection, i);
    std::sort(batchRows_.begin(), batchRows_.end());
}

void SensorModel::batchStarted() {
    indexBatch();
    if (!ids_.empty())
        emit dataChanged(index(0, FirstBatchColumn),
                         index(static_cast<int>(ids_.size()) - 1, ColumnCount - 1));
}

// Finds the batch's row for a sensor, or null if the batch has none for it. The pointer goes into
// the batch's own vector, so it is for use at once and not for keeping.
const batch::Row* SensorModel::batchRow(monitor::ConnectionId id) const {
    if (!batch_)
        return nullptr;
    // Index 0 makes this the smallest pair with that id, so the search lands on its first entry.
    // With (4, 1), (7, 0), (7, 3) and id 7 it finds (7, 0), batch row 0.
    const auto it = std::lower_bound(batchRows_.begin(), batchRows_.end(),
                                     std::pair<monitor::ConnectionId, std::size_t>(id, 0));
    if (it == batchRows_.end() || it->first != id)
        return nullptr;
    // The index is of the batch that last started here; rows of another are not shown as this one's.
    const std::vector<batch::Row>& rows = batch_->rows();
    return it->second < rows.size() && rows[it->second].connection == id ? &rows[it->second] : nullptr;
}

void SensorModel::batchRowChanged(int row) {
    if (!batch_ || row < 0 || static_cast<std::size_t>(row) >= batch_->rows().size())
        return;
    const monitor::ConnectionId id = batch_->rows()[static_cast<std::size_t>(row)].connection;
    if (id == 0)
        return;
    // Compares addresses, not contents: the index is current only if it leads from the connection
    // back to this very row.
    if (batchRow(id) != &batch_->rows()[static_cast<std::size_t>(row)]) {
        batchStarted(); // a batch started that nobody announced
        return;
    }
    // The batch counts its own rows, so the sensor's row in this table has to be searched for. If
    // it has none, nothing needs redrawing.
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (it == ids_.end() || *it != id)
        return;
    const int at = static_cast<int>(it - ids_.begin());
    emit dataChanged(index(at, FirstBatchColumn), index(at, ColumnCount - 1));
}

QVariant SensorModel::batchData(const batch::Row& r, int column, int role) const {
    // Neither success nor still pending; a step that is waiting or under way is not shown in red.
    const bool failed = r.status != batch::Status::Success && !batch::pending(r.status);
    if (role == Qt::ForegroundRole)
        return column == Result && failed ? QVariant(QColor(190, 0, 0)) : QVariant();
    if (role == Qt::ToolTipRole)
        return column == Result && !r.result.isEmpty() ? QVariant(batch::resultText(r, Wording::Shown))
                                                       : QVariant();
    if (role == Qt::TextAlignmentRole)
        return column == Result || column == ResultTime ? QVariant()
                                                        : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    if (role != Qt::DisplayRole && role != SortRole)
        return {};
    if (column >= FirstSlot && column < ResultTime) {
        // The column's distance from FirstSlot is the slot number. A slot without a value stays
        // blank, so it differs from a slot that holds 0.
        const auto& v = r.parameters[static_cast<std::size_t>(column - FirstSlot)];
        return v ? QVariant(*v) : QVariant();
    }
    switch (column) {
    case Result:
        // The report keeps a result's source words; the view shows them as shown.
        return batch::resultText(r, Wording::Shown);
    case AddressBefore:
        return r.addressBefore ? QVariant(*r.addressBefore) : QVariant();
    case AddressAfter:
        return r.addressAfter ? QVariant(*r.addressAfter) : QVariant();
    case ResultTime:
        // Zero means no time was recorded; it is blank for sorting as well as for display.
        if (!r.wallMs)
            return {};
        return role == SortRole ? QVariant(r.wallMs) : QVariant(monitor::clockTime(r.wallMs));
    }
    return {};
}

} // namespace rv
