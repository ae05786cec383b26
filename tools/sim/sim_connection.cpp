/*
 * Runs one sensor's TCP link as a small state machine driven by socket signals and timers.
 * Received bytes go through the sensor, its replies may be altered by misbehave(), and enqueue()
 * cuts them into timed pieces that pump() writes in order. Unsolicited uploads join the same
 * queue, so they share the CRC and split faults but skip misbehave(). A lost or failed connection
 * passes through dropSocket(), then either waits on the retry timer or reaches finish(), which
 * reports the end once.
 */
#include "sim/sim_connection.h"

#include <algorithm>

namespace rv::sim {

// The three generators start from the same seed XORed with different constants, so they give
// unrelated sequences while a given seed still replays the same run.
SimConnection::SimConnection(const LinkSetup& link, const SensorSetup& sensor, QObject* parent)
    : QObject(parent), link_(link), sensor_(sensor), faultRng_(link.seed ^ 0x9E3779B9u),
      splitRng_(link.seed ^ 0x5D1B7A3Cu), replyRng_(link.seed ^ 0x2545F491u) {
    clock_.start();
    if (link_.uploadMs > 0)
        sensor_.setUploading(true);
    // The upload timer is left out because it must repeat; the others time a single wait and are
    // started again when needed.
    for (QTimer* t : {&sendTimer_, &silenceTimer_, &connectTimer_, &retryTimer_})
        t->setSingleShot(true);
    // Delays and split gaps are behaviour the tool's tests look at: keep them to the millisecond.
    sendTimer_.setTimerType(Qt::PreciseTimer);
    uploadTimer_.setTimerType(Qt::PreciseTimer);
    connect(&sendTimer_, &QTimer::timeout, this, &SimConnection::pump);
    // The sensor is asked at every tick, so while its uploading is off nothing is sent although
    // the timer keeps running.
    connect(&uploadTimer_, &QTimer::timeout, this, [this] {
        if (connected_ && sensor_.uploading())
            enqueue(sensor_.uploadFrame(), 0, QStringLiteral("upload"), QString());
    });
    connect(&silenceTimer_, &QTimer::timeout, this, [this] { answer(sensor_.flushStale()); });
    connect(&connectTimer_, &QTimer::timeout, this,
            [this] { connectFailed(QStringLiteral("no answer within %1 ms").arg(link_.connectTimeoutMs)); });
    connect(&retryTimer_, &QTimer::timeout, this, &SimConnection::dial);
}

SimConnection::~SimConnection() {
    dropSocket();
}

QString SimConnection::name() const {
    return QStringLiteral("sensor %1").arg(link_.number);
}

bool SimConnection::isConnected() const {
    return connected_;
}

// Does nothing while a socket exists or after the end, so a second call cannot open a parallel
// connection.
void SimConnection::start() {
    if (!ended_ && !socket_)
        dial();
}

void SimConnection::stop() {
    if (ended_)
        return;
    // Set before the teardown, because dial() and the reconnect branches test it. The socket's
    // signals are cut in dropSocket(), so finish() is called here directly rather than through
    // onDisconnected().
    stopping_ = true;
    retryTimer_.stop();
    dropSocket();
    finish();
}

// Returns the link to its idle state and can be called with no socket. The retry timer is left
// alone; callers that want another dial start it after this call.
void SimConnection::dropSocket() {
    sendTimer_.stop();
    uploadTimer_.stop();
    silenceTimer_.stop();
    connectTimer_.stop();
    queue_.clear();
    connected_ = false;
    if (socket_) {
        QTcpSocket* s = socket_;
        // Cleared and disconnected first, because abort() can emit disconnected() synchronously
        // and would otherwise enter onDisconnected() in the middle of the teardown.
        socket_ = nullptr;
        s->disconnect(this);
        if (s->state() != QAbstractSocket::UnconnectedState) {
            s->flush(); // what was written still goes out before the close
            s->abort();
        }
        s->deleteLater(); // it may be the sender of the signal being handled
    }
}

void SimConnection::dial() {
    if (stopping_)
        return;
    dropSocket();
    // Half a request left from the previous connection must not be joined to the first bytes of
    // the new one.
    sensor_.clearStream();
    // The count restarts here, so with reconnect a dropAfter of 3 closes every connection after
    // its own three frames.
    sent_ = 0;
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &SimConnection::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &SimConnection::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &SimConnection::onDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &SimConnection::onError);
    connectTimer_.start(link_.connectTimeoutMs);
    if (!link_.bind.isEmpty())
        socket_->bind(QHostAddress(link_.bind));
    socket_->connectToHost(link_.host, link_.port);
}

void SimConnection::onConnected() {
    connectTimer_.stop();
    connected_ = true;
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit event(QStringLiteral("%1 (address %2): connected to %3:%4 from %5:%6")
                   .arg(name())
                   .arg(sensor_.address())
                   .arg(link_.host)
                   .arg(link_.port)
                   .arg(socket_->localAddress().toString())
                   .arg(socket_->localPort()));
    if (link_.uploadMs > 0)
        uploadTimer_.start(link_.uploadMs);
}

// TCP may deliver a request in parts or several at once, so the sensor does the framing. While an
// incomplete request remains, each arrival restarts the silence wait; once nothing is pending the
// timer stops.
void SimConnection::onReadyRead() {
    if (!socket_)
        return;
    const QByteArray bytes = socket_->readAll();
    answer(sensor_.feed(asBytes(bytes)));
    if (sensor_.pending() > 0)
        silenceTimer_.start(link_.silenceMs);
    else
        silenceTimer_.stop();
}

void SimConnection::answer(const std::vector<Served>& served) {
    for (const Served& s : served) {
        QString note = s.note;
        const Frame reply = misbehave(s, note);
        enqueue(reply, link_.delayMs, hexText(s.request), note);
    }
}

// Applies the two reply faults in a fixed order, exception first, so a wrong address can also be
// put on an exception reply. The caller's note grows by one entry per fault.
Frame SimConnection::misbehave(const Served& served, QString& note) {
    // The generator yields 0 to 4294967295, so p = 0.25 hits for values below 1073741824 and p = 1
    // hits every time. With p = 0 nothing is drawn, so an unused fault does not shift the sequence
    // of the other.
    auto draw = [this](double p) { return p > 0 && replyRng_() < p * 4294967296.0; };
    auto add = [&note](const QString& what) {
        note += (note.isEmpty() ? QString() : QStringLiteral(", ")) + what;
    };
    Frame reply = served.reply;
    if (draw(link_.exception) && served.request.size() >= 2) {
        // The remainder is 0 to 3, which gives codes 1 to 4: a draw of 7 leaves 3 and becomes code
        // 4. Setting the top bit of the function turns 0x03 into 0x83.
        const std::uint8_t code = static_cast<std::uint8_t>(1 + replyRng_() % 4);
        reply = sealed({served.request[0], static_cast<std::uint8_t>(served.request[1] | 0x80), code});
        add(QStringLiteral("exception %1").arg(code, 2, 10, QLatin1Char('0')));
    }
    if (draw(link_.wrongAddress) && reply.size() >= 4) {
        // Address 7 becomes 8, and the highest address wraps to the lowest. The old two-byte CRC
        // is cut off before sealing, since it was computed over the old address.
        reply[0] = static_cast<std::uint8_t>(reply[0] >= kMaxAddress ? kMinAddress : reply[0] + 1);
        reply = sealed(Frame(reply.begin(), reply.end() - 2));
        add(QStringLiteral("from address %1").arg(reply[0]));
    }
    return reply;
}

void SimConnection::enqueue(Frame frame, int delayMs, const QString& what, QString note) {
    if (!connected_)
        return;
    // Drawn once per frame, uploads included, before any split. Inverting the last byte, say 0x3C
    // to 0xC3, guarantees that the CRC differs from the one the frame had.
    if (link_.badCrc > 0 && faultRng_() < link_.badCrc * 4294967296.0) {
        frame.back() ^= 0xFF;
        note += note.isEmpty() ? QStringLiteral("CRC spoilt") : QStringLiteral(", CRC spoilt");
    }
    const QByteArray bytes = toByteArray(frame);
    const bool split = link_.split && bytes.size() >= 2;
    // Both pieces keep at least one byte. For a 9-byte frame splitAt 5 cuts after 5, while splitAt
    // 20 is reduced to 8; a random cut is 1 plus a remainder of 0 to 7, so 1 to 8.
    const qsizetype at = !split              ? 0
                         : link_.splitAt > 0 ? std::min<qsizetype>(link_.splitAt, bytes.size() - 1)
                                             : 1 + qsizetype(splitRng_() % std::uint32_t(bytes.size() - 1));
    if (split)
        note += (note.isEmpty() ? QString() : QStringLiteral(", ")) +
                QStringLiteral("split after %1 bytes").arg(at);
    QString line = QStringLiteral("%1: %2 -> %3").arg(name(), what, hexText(frame));
    if (!note.isEmpty())
        line += QStringLiteral("  (%1)").arg(note);
    const qint64 now = clock_.elapsed();
    // Frames go out in the order they were answered, never overtaking one that waits.
    qint64 due = std::max(now + delayMs, queue_.empty() ? qint64(0) : queue_.back().due);
    if (split) {
        // The first piece has no line and is not marked last, so the frame is counted and reported
        // only once its second piece is written.
        queue_.push_back({bytes.left(at), due, {}, false});
        due += link_.splitGapMs;
        queue_.push_back({bytes.mid(at), due, line, true});
    } else {
        queue_.push_back({bytes, due, line, true});
    }
    // An active timer is already set for the head of the queue, and the new pieces are due no
    // earlier than that.
    if (!sendTimer_.isActive())
        pump();
}

// Writes what is due and sets the timer for the first piece that is not. The socket and the
// connected flag are tested again on each pass, because a write or a slot on the emitted signals
// may have closed the link.
void SimConnection::pump() {
    while (!queue_.empty() && socket_ && connected_) {
        const qint64 now = clock_.elapsed();
        if (queue_.front().due > now) {
            sendTimer_.start(static_cast<int>(queue_.front().due - now));
            return;
        }
        // Copied and removed before the write, as a close during the write clears the queue and
        // would destroy the piece in use.
        const Piece piece = queue_.front();
        queue_.pop_front();
        socket_->write(piece.bytes);
        socket_->flush();
        emit wrote(piece.bytes);
        if (!piece.last)
            continue;
        ++sent_;
        emit served(piece.line);
        if (link_.dropAfter > 0 && sent_ >= link_.dropAfter) {
            emit event(QStringLiteral("%1: closing after %2 frames").arg(name()).arg(sent_));
            // Replies still waiting are discarded, so no further frame follows the last one
            // counted.
            queue_.clear();
            socket_->disconnectFromHost(); // may report the close right here
            return;
        }
    }
}

void SimConnection::onDisconnected() {
    if (!socket_)
        return;
    // Read before dropSocket() resets it; otherwise the close would never be reported.
    const bool wasConnected = connected_;
    dropSocket();
    if (wasConnected)
        emit event(QStringLiteral("%1: connection closed").arg(name()));
    if (link_.reconnect && !stopping_) {
        retryTimer_.start(link_.reconnectMs);
        return;
    }
    finish();
}

void SimConnection::onError(QAbstractSocket::SocketError) {
    // A connected socket reports its close through disconnected(); only a failed connect ends here.
    if (socket_ && !connected_)
        connectFailed(socket_->errorString());
}

void SimConnection::connectFailed(const QString& reason) {
    dropSocket();
    const QString text =
        QStringLiteral("%1: cannot connect to %2:%3: %4").arg(name(), link_.host).arg(link_.port).arg(reason);
    if (link_.reconnect && !stopping_) {
        emit event(text + QStringLiteral("; dialling again in %1 ms").arg(link_.reconnectMs));
        retryTimer_.start(link_.reconnectMs);
        return;
    }
    emit failed(text);
    finish();
}

// Several paths lead here, and the flag makes ended() go out a single time.
void SimConnection::finish() {
    if (ended_)
        return;
    ended_ = true;
    emit ended();
}

} // namespace rv::sim
