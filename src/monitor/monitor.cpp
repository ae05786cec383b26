/*
 * Turns what happens on numbered slots into log entries, per-sensor counters, identities, readings
 * and signals. connected() gives a slot a fresh connection id, and log, rows, matcher and
 * identities all go by that id, so a reused slot does not mix two links. sent() logs a frame and
 * queues its request; received() matches a frame to a request, judges and logs it, updates the
 * row, and then may identify the sensor and store a reading. Overdue requests come back from the
 * matcher and are logged through unanswered().
 */
#include "monitor/monitor.h"

#include "protocol/frame.h"
#include "protocol/registers.h"

#include <algorithm>

namespace rv::monitor {

namespace {
// Parameter slot 4: the device code, 24 bits in two registers.
constexpr int kDeviceCodeSlot = 4;

// A frame that answers nothing is an upload only when shaped as the data query's reply (its three
// registers) from the sensor's address, any address while none is known: a late parameter reply,
// or one whose request a junk frame took, is no reading.
bool isUpload(const protocol::Reply& r, const ReceivedVerdict& v, const SensorStats* row) {
    // Two bytes a register, so three registers make a byte count of 6. A missing row or a negative
    // deviceAddress means that no address is known yet.
    return v.addressMatch != AddressMatch::Mismatch && r.shape == protocol::Shape::Registers &&
           (r.function == protocol::code(protocol::Function::ReadHoldingRegisters) ||
            r.function == protocol::code(protocol::Function::ReadInputRegisters)) &&
           r.byteCount == 2 * protocol::kDataRegisters &&
           (!row || row->deviceAddress < 0 || r.address == row->deviceAddress);
}
} // namespace

Monitor::Monitor(const Clock& clock, const Limits& limits, QObject* parent)
    : QObject(parent), clock_(clock), log_(limits.logEntries, limits.logBytes), sensors_(limits.sensorRows),
      readings_(limits.readings), matcher_(limits.pendingPerConnection, limits.lateLimitMs) {}

// A closed slot is still found, with the id and peer of its last connection; null means that the
// slot never had one.
const Monitor::Slot* Monitor::slotInfo(int slot) const {
    const auto it = slots_.find(slot);
    return it == slots_.end() ? nullptr : &it->second;
}

ConnectionId Monitor::connectionOf(int slot) const {
    const Slot* s = slotInfo(slot);
    return s ? s->id : 0;
}

// The signal goes out after the log has taken the entry, so a listener can already look the serial
// up.
std::uint64_t Monitor::append(qint64 wallMs, ConnectionId id, const QString& peer, Direction direction,
                              const QByteArray& bytes, Verdict verdict) {
    LogEntry e;
    e.wallMs = wallMs;
    e.connection = id;
    e.peer = peer;
    e.bytes = bytes;
    e.direction = direction;
    e.verdict = std::move(verdict);
    const std::uint64_t serial = log_.append(std::move(e));
    emit entryAdded(serial);
    return serial;
}

std::uint64_t Monitor::event(ConnectionId id, const QString& peer, EventKind kind, const QString& text,
                             std::uint64_t request, protocol::Kind command) {
    return append(clock_.now().wallMs, id, peer, Direction::Event, {},
                  EventVerdict{kind, text, request, command});
}

void Monitor::connected(int slot, const QString& peer) {
    Slot& s = slots_[slot];
    if (s.open)
        close(s); // its close was never reported; the slot serves a new sensor now
    // A new id even for the same slot: if slot 2 served connection 7 and the last id given was 11,
    // it now serves 12.
    s = Slot{++lastId_, peer, true};
    // The row is added before the event is logged, so listeners to the new entry find the sensor.
    // A full table gives up a row for it, and that removal is announced first.
    if (const auto pushedOut = sensors_.add(s.id, peer, clock_.now().wallMs))
        emit sensorRemoved(*pushedOut);
    emit sensorAdded(s.id);
    event(s.id, peer, EventKind::Connected);
}

void Monitor::close(Slot& s) {
    s.open = false;
    // The dropped requests are ignored on purpose: their wait was cut short, so they do not count
    // as missing replies.
    matcher_.close(s.id);
    // Frees the name, so that the sensor can have it again on its next link.
    identities_.release(s.id);
    sensors_.setState(s.id, SensorState::Closed, clock_.now().wallMs);
    event(s.id, s.peer, EventKind::Closed);
    emit sensorChanged(s.id);
}

void Monitor::closed(int slot) {
    const auto it = slots_.find(slot);
    if (it != slots_.end() && it->second.open)
        close(it->second);
}

void Monitor::connectionError(int slot, const QString& text) {
    const auto it = slots_.find(slot);
    if (it == slots_.end())
        return;
    const Slot& s = it->second;
    // An error reported after the close is still logged, but the row stays Closed.
    if (s.open)
        sensors_.setState(s.id, SensorState::Error, clock_.now().wallMs);
    event(s.id, s.peer, EventKind::Error, text);
    emit sensorChanged(s.id);
}

void Monitor::serverStarted(const QString& address) {
    event(0, {}, EventKind::ServerStarted, address);
}

void Monitor::serverStopped() {
    event(0, {}, EventKind::ServerStopped);
    std::vector<Slot*> open;
    for (auto& [index, s] : slots_)
        if (s.open)
            open.push_back(&s);
    // Closes are logged in the order the sensors connected, not by slot: with id 9 in slot 0 and
    // id 4 in slot 1, 4 closes first. close() leaves slots_ itself alone, so the collected
    // pointers hold.
    std::sort(open.begin(), open.end(), [](const Slot* a, const Slot* b) { return a->id < b->id; });
    for (Slot* s : open)
        close(*s);
}

void Monitor::listenFailed(const QString& text) {
    event(0, {}, EventKind::ListenFailed, text);
}

void Monitor::acceptFailed(const QString& peer, const QString& text) {
    event(0, peer, EventKind::AcceptFailed, text);
}

void Monitor::refused(const QString& peer) {
    event(0, peer, EventKind::Refused);
}

void Monitor::unanswered(const std::vector<protocol::PendingRequest>& requests) {
    for (const protocol::PendingRequest& r : requests) {
        // The row may have been pushed out by newer sensors; the missing reply is then logged
        // without a peer.
        SensorStats* row = sensors_.find(r.connection);
        if (row)
            ++row->noReply;
        event(r.connection, row ? row->peer : QString(), EventKind::NoReply, {}, r.id, r.request.kind);
        emit sensorChanged(r.connection);
    }
}

std::uint64_t Monitor::sent(int slot, const QByteArray& frame, int cmdKind, bool delivered) {
    return sent(slot, frame, protocol::describe(asBytes(frame), static_cast<protocol::CommandKind>(cmdKind)),
                delivered);
}

std::uint64_t Monitor::sent(int slot, const QByteArray& frame, const protocol::Request& command,
                            bool delivered) {
    const Instant now = clock_.now();
    const Slot* s = slotInfo(slot);
    const ConnectionId id = s ? s->id : 0;

    // Logged first, because the entry's serial becomes the request's id in the matcher and ties a
    // later NoReply event to this frame.
    const std::uint64_t serial = append(now.wallMs, id, s ? s->peer : QString(), Direction::Sent, frame,
                                        SentVerdict{command, delivered});

    // A frame that was not delivered is logged only: it can get no reply, so it is neither counted
    // nor queued.
    if (delivered && s && s->open) {
        if (SensorStats* row = sensors_.find(id)) {
            ++row->requests;
            emit sensorChanged(id);
        }
        unanswered(matcher_.sent(id, serial, command, now.steadyMs));
    }
    return serial;
}

// Updates the row's address and code from a matched reply and returns true only when one of them
// changed, so the identity is not claimed again on every reply.
bool Monitor::learn(SensorStats& row, const ReceivedVerdict& v, const protocol::Reply* reply) {
    // Only a reply to a request of this connection names its device: an unsolicited frame, or one
    // from another address or function, may come from a second device on the link or be stale.
    if (!v.intact() || v.exception || !v.answer || v.addressMatch != AddressMatch::Match ||
        v.functionMismatch)
        return false;
    const int address = row.deviceAddress;
    const std::optional<std::uint32_t> code = row.code;
    switch (v.answer->command.kind) {
    // The address inside the report counts here, not the one the frame came from; a reply of
    // another shape leaves the row as it was.
    case protocol::Kind::AddressRead:
        if (reply && reply->shape == protocol::Shape::AddressReport)
            row.deviceAddress = reply->reportedAddress;
        break;
    // The new address is in the command that was answered, so a change from 5 to 9 puts 9 in the
    // row.
    case protocol::Kind::AddressChange:
        row.deviceAddress = v.answer->command.newAddress;
        break;
    case protocol::Kind::ParameterRead:
        // The device code's slot, 24 bits as the designed decoder reads them.
        if (v.answer->command.slot == kDeviceCodeSlot && reply)
            if (const auto value = protocol::parameterValue(*reply, kDeviceCodeSlot))
                row.code = *value;
        row.deviceAddress = v.address;
        break;
    default:
        row.deviceAddress = v.address;
        break;
    }
    return row.deviceAddress != address || row.code != code;
}

QString Monitor::nameOf(const QString& identity) const {
    const InventoryEntry* e = inventory_.find(identity);
    return e ? e->name : QString();
}

// Giving a row its identity can join it with another row, whose removal is then announced before
// the change.
void Monitor::rename(ConnectionId id, const QString& identity) {
    if (const std::optional<ConnectionId> joined = sensors_.identify(id, identity, nameOf(identity)))
        emit sensorRemoved(*joined);
    emit sensorChanged(id);
}

void Monitor::identify(ConnectionId id) {
    const SensorStats* row = sensors_.find(id);
    if (!row || row->deviceAddress < 0)
        return;
    // The peer is "ip:port"; the identity takes the IP.
    const QString ip = row->peer.left(row->peer.lastIndexOf(QLatin1Char(':')));
    // Claimed without a contest, so an identity always comes back. If the code is found on a
    // second live sensor, the first one is renamed to its IP and address too, before this one gets
    // its name.
    const Claimed c = identities_.claim(id, ip, row->deviceAddress, row->code);
    if (c.renamed)
        rename(c.renamed->connection, c.renamed->to);
    rename(id, c.identity);
}

void Monitor::setInventory(Inventory inventory) {
    inventory_ = std::move(inventory);
    // nameOf() reads inventory_, so the new inventory must be in place before the rows are
    // renamed.
    sensors_.rename([this](const QString& identity) { return nameOf(identity); });
    for (const auto& [id, row] : sensors_.rows())
        if (!row.identity.isEmpty())
            emit sensorChanged(id);
}

ReceivedVerdict Monitor::received(int slot, const QByteArray& bytes, const Reception& how) {
    const Instant now = clock_.now();
    const Slot* s = slotInfo(slot);
    const ConnectionId id = s ? s->id : 0;

    // The framing's CRC and reading of the frame where it made them; for a frame given alone, made
    // here, once.
    Reception judged = how;
    const auto b = asBytes(bytes);
    // The CRC covers all but the last two bytes, which carry it.
    if (!how.textMode && !judged.crcExpected && b.size() >= 4)
        judged.crcExpected = protocol::crc16(b.first(b.size() - 2));
    // The low byte comes first: a CRC of 0x4B37 ends the frame as 37 4B. A frame too short for a
    // CRC to be made here stops at the crcExpected test, before its bytes are indexed.
    const bool intact = !how.textMode && !how.incomplete && judged.crcExpected &&
                        b[b.size() - 2] == (*judged.crcExpected & 0xFF) &&
                        b.back() == (*judged.crcExpected >> 8);
    std::optional<protocol::Reply> own;
    const protocol::Reply* reply = how.reply;
    // `reply` may point into `own`, which therefore has to live to the end of the call.
    if (intact && !reply && (own = protocol::parseReply(b)))
        reply = &*own;

    protocol::MatchResult match;
    // A null reply tells the matcher that the frame was not intact. Text does not reach it, so it
    // uses up no pending request.
    if (!how.textMode && s && s->open)
        match = matcher_.received(id, now.steadyMs, intact ? reply : nullptr);
    // Logged before the frame itself, so the log shows the missed requests ahead of what arrived
    // after them.
    unanswered(match.unanswered);
    const ReceivedVerdict v = judgeReceived(
        b, judged, match.answer, match.addressMismatch ? match.addressMismatch : match.functionMismatch);

    append(now.wallMs, id, s ? s->peer : QString(), Direction::Received, bytes, v);

    bool learnt = false;
    if (SensorStats* row = sensors_.find(id)) {
        row->lastHeardMs = now.wallMs;
        if (v.textMode) {
            ++row->textChunks;
        } else {
            // Each frame counts once here: an incomplete one is not also a CRC error.
            if (v.incomplete)
                ++row->incomplete;
            else if (v.crc != CrcState::Good)
                ++row->crcErrors;
            if (v.unsolicited)
                ++row->unsolicited;
            if (v.intact()) {
                if (v.answer) {
                    ++row->replies;
                    row->latency.add(v.answer->latencyMs);
                    if (v.late)
                        ++row->late;
                }
                if (v.exception)
                    ++row->exceptions;
                if (v.addressMatch == AddressMatch::Mismatch)
                    ++row->addressMismatches;
                learnt = learn(*row, v, reply);
            }
        }
        emit sensorChanged(id);
    }
    // Done once `row` is no longer used, as identifying may remove rows. A closed connection has
    // released its identity and must not claim one again.
    if (learnt && s && s->open)
        identify(id);
    if (v.intact() && reply)
        reading(s, *reply, v);
    return v;
}

void Monitor::reading(const Slot* s, const protocol::Reply& reply, const ReceivedVerdict& v) {
    // A data query's answer, by its start register; or an upload, from register 0.
    std::uint8_t start = protocol::kTemperatureRegister;
    if (v.answer) {
        // Replies to other commands can have the same register shape, but their values are no
        // measurement.
        if (v.answer->command.kind != protocol::Kind::DataQuery)
            return;
        start = v.answer->command.start;
    } else if (!isUpload(reply, v, sensors_.find(s ? s->id : 0))) {
        return;
    }
    const ReadingValues values = protocol::measurementOf(reply, start);
    if (values.empty())
        return;
    Reading r;
    r.wallMs = clock_.now().wallMs;
    r.connection = s ? s->id : 0;
    r.peer = s ? s->peer : QString();
    r.deviceAddress = reply.address;
    r.values = values;
    if (SensorStats* row = sensors_.find(r.connection)) {
        // A query for one value leaves the other as last read, while the fault is replaced each
        // time, so it clears with the next reading without one.
        if (values.temperature)
            row->temperature = values.temperature;
        if (values.humidity)
            row->humidity = values.humidity;
        row->lastFault = values.fault;
        emit sensorChanged(r.connection);
    }
    // Recorded before the move below empties `r`. A failed recording is reported last and does not
    // keep the reading from being stored and announced.
    const QString message = recorder_.append(r);
    readings_.append(std::move(r));
    emit readingAdded(readings_.at(readings_.size() - 1).connection);
    if (!message.isEmpty())
        emit recordingFailed(message);
}

void Monitor::sweep() {
    // Steady time, as in sent() and received(), so setting the system clock expires nothing.
    unanswered(matcher_.sweep(clock_.now().steadyMs));
}

} // namespace rv::monitor
