#include "gateway/sensor_link.h"

#include "gateway/options.h"
#include "link/tick.h"
#include "monitor/verdict.h"
#include "protocol/codes.h"
#include "protocol/encode.h"
#include "protocol/registers.h"

#include <QDateTime>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace rv::gateway {

namespace {
// Parameter slot 4: the device code, 24 bits in two registers.
constexpr int kDeviceCodeSlot = 4;
// The most one read takes; a peer that sends more is read on the next passes of the loop.
constexpr std::size_t kReadChunk = 4096;

QString exceptionLabel(std::uint8_t code) {
    const QString name = monitor::standardExceptionName(code);
    return QStringLiteral("%1 %2").arg(code, 2, 16, QLatin1Char('0')).arg(name);
}
} // namespace

qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ReadingBudget::take(qint64 nowMs, bool polled) {
    if (atMs_ >= 0)
        thousandths_ =
            std::min(thousandths_ + (nowMs - atMs_) * kReadingsPerSecond, qint64(kReadingBurst) * kWhole);
    atMs_ = nowMs;
    if (thousandths_ < kWhole && !polled)
        return false;
    // A debt of one burst at most: polled replies come at most at the rate the tokens do.
    thousandths_ = std::max(thousandths_ - kWhole, -qint64(kReadingBurst) * kWhole);
    return true;
}

bool setKeepAlive(qintptr fd) {
    const int s = static_cast<int>(fd);
    const int on = 1, idle = 60, interval = 10, count = 3;
    return ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
           ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 &&
           ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0;
}

SensorLink::SensorLink(LinkHost& host, protocol::ConnectionId id, int fd, LinkLoop& loop, QObject* parent)
    : QObject(parent), host_(host), id_(id), loop_(loop), fd_(fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    char text[INET_ADDRSTRLEN] = {};
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0 && sa.sin_family == AF_INET &&
        ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text))
        ip_ = QString::fromLatin1(text);
    peer_ = ip_ + QLatin1Char(':') + QString::number(ntohs(sa.sin_port));
    intervalMs_ = pollMs_ = host_.options().pollMs;
    lastHeardMs_ = connectedMs_ = steadyMs();
    slot_ = loop_.add(fd_, this);
}

SensorLink::~SensorLink() {
    release();
    host_.matcher().close(id_);
}

void SensorLink::cancelDeadline() {
    if (fd_ >= 0)
        loop_.cancel(slot_);
}

void SensorLink::release() {
    if (fd_ < 0)
        return;
    loop_.remove(slot_);
    ::close(fd_);
    fd_ = -1;
}

void SensorLink::end(const QString& why) {
    release();
    if (!closing_) {
        closing_ = true;
        host_.ended(*this, why);
    }
}

void SensorLink::readable() {
    char buffer[kReadChunk];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
        onData(QByteArray(buffer, qsizetype(n)));
        return;
    }
    if (n == 0) {
        end(QStringLiteral("closed by the peer"));
        return;
    }
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR)
        return;
    // A reset is the peer's close, as for the window's connections.
    end(err == ECONNRESET ? QStringLiteral("closed by the peer")
                          : QString::fromLocal8Bit(std::strerror(err)));
}

void SensorLink::writable() {
    write();
}

void SensorLink::write() {
    while (!unsent_.isEmpty()) {
        const ssize_t n = ::send(fd_, unsent_.constData(), size_t(unsent_.size()), MSG_NOSIGNAL);
        if (n < 0) {
            // Full: the rest goes when the socket is writable. A failure shows as the connection's
            // hang-up or error, read on the next pass.
            loop_.watchWrite(slot_, errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
            return;
        }
        unsent_.remove(0, qsizetype(n));
    }
    unsent_.squeeze();
    loop_.watchWrite(slot_, false);
}

QString SensorLink::name() const {
    return identity_.isEmpty() ? peer_ : QStringLiteral("%1 (%2)").arg(identity_, peer_);
}

void SensorLink::start() {
    send(protocol::addressRead());
}

void SensorLink::close() {
    closing_ = true;
    release();
}

void SensorLink::setIdentity(const QString& identity, Health* health, int pollMs) {
    identity_ = identity;
    health_ = health;
    if (stage_ == Stage::Naming) {
        // Polled from here, so that every reading has the identity it is published under.
        stage_ = Stage::Polling;
        intervalMs_ = pollMs_ = pollMs;
        dueMs_ = steadyMs() + host_.firstPollDelayMs(pollMs_);
        scheduleAt(dueMs_);
    } else {
        setPollMs(pollMs);
    }
    if (!health_->online && misses_ < kOfflineAfterMisses)
        setOnline(true, QStringLiteral("polled every %1 ms").arg(pollMs_));
}

void SensorLink::setPollMs(int pollMs) {
    if (stage_ != Stage::Polling) {
        pollMs_ = pollMs;
        return;
    }
    if (pollMs == pollMs_)
        return;
    pollMs_ = pollMs;
    intervalMs_ = misses_ > 0 ? std::min(intervalMs_, backOffCapMs(pollMs_)) : pollMs_;
    // A request in flight keeps its wait; the next one follows the new period from the last sent.
    if (inFlight_ == 0) {
        dueMs_ = std::max(sentAtMs_ + intervalMs_, steadyMs());
        scheduleAt(dueMs_);
    }
}

void SensorLink::setOnline(bool online, const QString& why) {
    if (health_->online == online || identity_.isEmpty())
        return;
    health_->online = online;
    host_.log(QStringLiteral("sensor %1 %2: %3")
                  .arg(name(), online ? QStringLiteral("online") : QStringLiteral("offline"), why));
    host_.availability(*this);
}

void SensorLink::send(const protocol::Request& q) {
    const Frame frame = protocol::readFrame(q);
    const qint64 now = steadyMs();
    inFlight_ = nextRequestId_++;
    inFlightRequest_ = q;
    sentAtMs_ = now;
    lastSent_ = frame;
    ++health_->polls;
    host_.matcher().sent(id_, inFlight_, q, now, protocol::kReplyWaitMs);
    if (fd_ < 0)
        return;
    loop_.schedule(slot_, now + protocol::kReplyWaitMs);
    const char* bytes = reinterpret_cast<const char*>(frame.data());
    ssize_t taken = 0;
    if (unsent_.isEmpty()) {
        // Straight out, with no buffer: the system takes a request whole but on a full connection.
        taken = ::send(fd_, bytes, frame.size(), MSG_NOSIGNAL);
        if (taken == ssize_t(frame.size()))
            return;
        taken = std::max<ssize_t>(taken, 0);
    }
    unsent_.append(bytes + taken, qsizetype(frame.size()) - qsizetype(taken));
    write();
}

void SensorLink::scheduleAt(qint64 atMs) {
    // Once released, the slot may be another link's.
    if (fd_ >= 0)
        loop_.schedule(slot_, atMs);
}

void SensorLink::due() {
    if (inFlight_ != 0) {
        // The wait is over without an intact reply.
        inFlight_ = 0;
        ++health_->noReply;
        missed();
        switch (stage_) {
        case Stage::AddressRead:
            scheduleAt(sentAtMs_ + pollMs_);
            break;
        case Stage::CodeRead:
            if (++codeTries_ >= kCodeReadTries)
                codeLearnt(std::nullopt);
            else
                scheduleAt(sentAtMs_ + pollMs_);
            break;
        case Stage::Polling:
            dueMs_ = std::max(dueMs_ + intervalMs_, steadyMs());
            scheduleAt(dueMs_);
            break;
        case Stage::Naming:
        case Stage::Conflict:
            break;
        }
        return;
    }
    switch (stage_) {
    case Stage::AddressRead:
        send(protocol::addressRead());
        break;
    case Stage::CodeRead:
        send(protocol::parameterRead(static_cast<std::uint8_t>(address_), kDeviceCodeSlot));
        break;
    case Stage::Polling:
        send(protocol::dataQuery(static_cast<std::uint8_t>(address_), protocol::kTemperatureRegister,
                                 protocol::kDataRegisters));
        break;
    case Stage::Naming:
    case Stage::Conflict:
        break;
    }
}

qint64 offlineAfterMs(int pollMs) {
    // As missed() doubles the interval.
    qint64 total = 0;
    for (qint64 interval = pollMs, k = 0; k < kOfflineAfterMisses; ++k) {
        total += interval;
        interval = std::min(interval * 2, backOffCapMs(pollMs));
    }
    return total + protocol::kReplyWaitMs;
}

void SensorLink::missed() {
    ++misses_;
    if (stage_ == Stage::Polling)
        intervalMs_ = std::min(intervalMs_ * 2, backOffCapMs(pollMs_));
    if (misses_ >= kOfflineAfterMisses)
        setOnline(
            false,
            QStringLiteral("no reply to %1 requests; polled every %2 ms").arg(misses_).arg(intervalMs_));
}

void SensorLink::replied() {
    misses_ = 0;
    intervalMs_ = pollMs_;
    setOnline(true, QStringLiteral("replies again"));
}

void SensorLink::onData(const QByteArray& bytes) {
    const qint64 now = steadyMs();
    lastHeardMs_ = now;
    health_->lastSeenMs = QDateTime::currentMSecsSinceEpoch();
    for (const protocol::Framed& f : framing_.feed(bytes, GetTickCount(), lastSent_))
        handle(f, now);
}

void SensorLink::sweep() {
    if (framing_.held() == 0)
        return;
    if (const auto f = framing_.expire(GetTickCount()))
        handle(*f, steadyMs());
}

void SensorLink::handle(const protocol::Framed& f, qint64 nowMs) {
    protocol::Matcher& matcher = host_.matcher();
    if (f.verdict != protocol::FrameVerdict::Intact || !f.reply) {
        if (f.verdict == protocol::FrameVerdict::CrcFailed)
            ++health_->crcFailures;
        else
            ++health_->unframed;
        matcher.received(id_, nowMs, nullptr);
        return;
    }
    const protocol::Reply& r = *f.reply;
    const protocol::MatchResult m = matcher.received(id_, nowMs, &r);
    if (m.answer) {
        if (r.shape == protocol::Shape::AddressReport &&
            m.answer->command.kind == protocol::Kind::AddressRead)
            addressReport(r);
        lastAnswer_ = f.bytes;
        lastAnswerMs_ = nowMs;
        answered(r, *m.answer, nowMs);
    } else if (f.bytes == lastAnswer_ && nowMs - lastAnswerMs_ < protocol::kReplyWaitMs) {
        // A retransmitting bridge: the same reply again, not a second reading.
        ++health_->duplicates;
    } else if (r.shape == protocol::Shape::AddressReport) {
        // The address read goes to every device on the link: another one answers it within the same
        // wait. Any other report answers nothing and is stray.
        if (nowMs < hearOutUntilMs_)
            addressReport(r);
    } else if (m.addressMismatch) {
        ++health_->addressMismatches;
    } else if (stage_ == Stage::Polling && r.shape == protocol::Shape::Registers && r.address == address_ &&
               r.byteCount == 2 * protocol::kDataRegisters) {
        upload(r, nowMs);
    }
}

void SensorLink::upload(const protocol::Reply& r, qint64 nowMs) {
    // The sensor's upload mode sends the data query's reply on its own; past the connection's bound it
    // is only counted, so that no peer can make readings faster than the record and the broker take them.
    if (!budget_.take(nowMs, false)) {
        ++health_->droppedUploads;
        // Once per connection: the rule takes it from there, without a call per upload.
        if (!std::exchange(floodTold_, true))
            host_.repeating(
                QStringLiteral("upload flood"),
                QStringLiteral("warning: %1 sends more than %2 readings a second: the uploads past "
                               "that are dropped")
                    .arg(name())
                    .arg(kReadingsPerSecond));
        return;
    }
    ++health_->uploads;
    host_.reading(*this, protocol::measurementOf(r, protocol::kTemperatureRegister));
}

void SensorLink::probe() {
    probing_ = true;
    if (inFlight_ == 0 && stage_ == Stage::Polling && fd_ >= 0) {
        cancelDeadline();
        send(protocol::dataQuery(static_cast<std::uint8_t>(address_), protocol::kTemperatureRegister,
                                 protocol::kDataRegisters));
    }
}

void SensorLink::answered(const protocol::Reply& r, const protocol::Answer& a, qint64 nowMs) {
    lastAnsweredMs_ = nowMs;
    if (std::exchange(probing_, false))
        host_.probeAnswered(*this);
    if (r.shape == protocol::Shape::Exception)
        ++health_->exceptions[exceptionLabel(r.exceptionCode)];
    if (a.request != inFlight_) {
        // The reply to a request whose wait was over (already counted as no reply). What it says still
        // holds: a slow sensor's late answer to the address or code read moves it on as an answer in
        // time would, instead of costing it one of the code read's tries.
        ++health_->late;
        replied();
        const bool exception = r.shape == protocol::Shape::Exception;
        if (a.command.kind == protocol::Kind::DataQuery && r.shape == protocol::Shape::Registers) {
            budget_.take(nowMs, true);
            host_.reading(*this, protocol::measurementOf(r, a.command.start));
        } else if (stage_ == Stage::AddressRead && a.command.kind == protocol::Kind::AddressRead &&
                   address_ >= 0 && !exception) {
            cancelDeadline();
            inFlight_ = 0;
            leaveAddressRead(Stage::CodeRead);
            scheduleAt(nowMs);
        } else if (stage_ == Stage::CodeRead && a.command.kind == protocol::Kind::ParameterRead &&
                   a.command.slot == kDeviceCodeSlot && !exception) {
            cancelDeadline();
            inFlight_ = 0;
            codeLearnt(protocol::parameterValue(r, kDeviceCodeSlot));
        }
        return;
    }
    cancelDeadline();
    inFlight_ = 0;
    ++health_->replies;
    health_->latency.add(a.latencyMs);
    if (a.late())
        ++health_->late;
    replied();
    const bool exception = r.shape == protocol::Shape::Exception;
    switch (stage_) {
    case Stage::AddressRead:
        if (address_ >= 0 && !exception) {
            leaveAddressRead(Stage::CodeRead);
            // Other devices on the link answer within the same wait: hear them out first.
            hearOutUntilMs_ = sentAtMs_ + protocol::kReplyWaitMs;
            scheduleAt(hearOutUntilMs_);
        } else {
            scheduleAt(sentAtMs_ + pollMs_);
        }
        break;
    case Stage::CodeRead:
        // An exception is one try: a sensor that knows the register answers it on the next.
        if (!exception)
            codeLearnt(protocol::parameterValue(r, kDeviceCodeSlot));
        else if (++codeTries_ >= kCodeReadTries)
            codeLearnt(std::nullopt);
        else
            scheduleAt(sentAtMs_ + pollMs_);
        break;
    case Stage::Polling:
        if (!exception) {
            budget_.take(nowMs, true);
            host_.reading(*this, protocol::measurementOf(r, a.command.start));
        }
        dueMs_ = std::max(dueMs_ + intervalMs_, nowMs);
        scheduleAt(dueMs_);
        break;
    case Stage::Naming:
    case Stage::Conflict:
        break;
    }
}

void SensorLink::addressReport(const protocol::Reply& r) {
    if (stage_ == Stage::Conflict)
        return;
    if (address_ < 0) {
        address_ = r.reportedAddress;
        return;
    }
    if (r.reportedAddress == address_)
        return;
    host_.repeating(QStringLiteral("address conflicts"),
                    QStringLiteral("warning: %1 answers the address read from two device addresses, %2 "
                                   "and %3 (several devices on one link?): not polled")
                        .arg(name())
                        .arg(address_)
                        .arg(r.reportedAddress));
    leaveAddressRead(Stage::Conflict);
    cancelDeadline();
    inFlight_ = 0;
    setOnline(false, QStringLiteral("answers the address read from two device addresses"));
}

void SensorLink::leaveAddressRead(Stage next) {
    const bool first = stage_ == Stage::AddressRead;
    stage_ = next;
    if (first)
        host_.answeredAddressRead(*this);
}

void SensorLink::codeLearnt(std::optional<std::uint32_t> code) {
    code_ = code;
    stage_ = Stage::Naming;
    host_.learnt(*this);
}

} // namespace rv::gateway
