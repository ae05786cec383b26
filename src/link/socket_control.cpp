#include "link/socket_control.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rv {

namespace {

// Far above Qt's default of 50, so that a site's sensors reconnecting at once after a power cut are
// queued rather than refused; the system caps it at its own maximum.
int listenBacklog = SocketControl::kListenBacklog;
// How soon a listener that had to pause (descriptors used up, or another accept failure) tries again.
constexpr int kResumeDelayMs = 50;
// How long one pass of the event loop may spend raising connection requests. When many sensors connect
// at once, what was taken but not raised in this pass is raised in arrival order on the next passes, so
// that clicks, replies and painting keep running in between.
constexpr qint64 kRequestBudgetMs = 20;
// The most one data arrival delivers: the longest chunk the receive path is built for. A peer that
// sends faster than the window shows its data is read in parts of this size and held back by TCP
// meanwhile, instead of piling up in memory as one chunk of megabytes that takes seconds to show.
constexpr qint64 kReadChunk = 32767;

// Moves whenever a control is created, destroyed or closed.
std::atomic<std::uint64_t> changes{0};

// The last slot indices whose peer address may have changed; entry n at n % size.
struct AddressLog {
    std::mutex lock;
    std::uint64_t last = 0;
    std::array<int, SocketControl::kAddressLogSize> indices{};
};
AddressLog& addressLog() {
    static AddressLog log;
    return log;
}
void noteAddressChange(int index) {
    AddressLog& log = addressLog();
    const std::lock_guard hold(log.lock);
    ++log.last;
    log.indices[log.last % log.indices.size()] = index;
}
qint64 requestBudgetMs = kRequestBudgetMs;
int descriptorReserve = SocketControl::kDescriptorReserve;

// Connection requests handed out by ConnectionRequest and not yet adopted by a slot.
QSet<qintptr>& pendingRequests() {
    static QSet<qintptr> set;
    return set;
}

QString systemError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

QString ipv4Text(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

// Runs `run` once on the next pass of the event loop, after the events of normal priority that are
// waiting by then (clicks, replies, painting).
class LaterInPass : public QObject {
public:
    LaterInPass(std::function<void()> run, QObject* parent) : QObject(parent), run_(std::move(run)) {}
    void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority); }

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        run_();
        return true;
    }

private:
    std::function<void()> run_;
};

// A connection whose peer has already gone before it was handed over: reset, or closed (what it sent
// before closing has no one to answer).
bool peerGone(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP));
}

// Closed with a reset: the peer learns at once, and no TIME_WAIT is left behind.
void resetAndClose(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// True when the listener's backlog in the system is an eighth full or more (`share` 8; or its fill
// cannot be read). A full backlog loses connections that their peers already count as made (an
// acknowledgement dropped on overflow, or a SYN cookie's): such a sensor waits for replies and is never
// listed.
bool backlogFilling(int listenFd, unsigned share = 8) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(listenFd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return true;
    // A listener's tcp_info: connections ready to be accepted, and the backlog's size.
    return info.tcpi_unacked >= info.tcpi_sacked / share;
}

// The soft limit on descriptors, 0 when there is none to speak of.
int softDescriptorLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY || r.rlim_cur > INT_MAX)
        return 0;
    return static_cast<int>(r.rlim_cur);
}

} // namespace

struct SocketControl::Impl {
    SocketControl* q;
    std::int16_t state = sckClosed;
    int listenFd = -1;                   // bound (state 1) or listening (state 2)
    QSocketNotifier* notifier = nullptr; // listening: readable when connections wait in the backlog
    QTimer* resumeTimer = nullptr;       // runs while accepting is paused for want of descriptors
    QTcpSocket* sock = nullptr;          // connected slot
    QString remoteIP;
    std::int32_t remotePort = 0;
    // Counts connections, so that an event queued for an earlier one is dropped.
    quint64 generation = 0;
    // Connections taken from the system after this pass's budget was spent, oldest first.
    std::deque<qintptr> waiting;
    std::size_t sweepAt = kWaitingBound; // the queue's length at which it is swept next
    QElapsedTimer pass;                  // runs from the first request raised in this pass of the event loop
    LaterInPass* passEnd = nullptr;

    explicit Impl(SocketControl* owner) : q(owner) {}

    static std::vector<Impl*>& listeners() {
        static std::vector<Impl*> all;
        return all;
    }

    // A descriptor was freed: every listener paused for want of one may accept again.
    static void descriptorFreed() {
        for (Impl* l : listeners())
            if (l->resumeTimer && l->resumeTimer->isActive()) {
                l->resumeTimer->stop();
                l->resume();
            }
    }

    void resume() {
        if (notifier)
            notifier->setEnabled(true);
    }

    // Takes what waits in the backlog, and at most kWaitingBound that stay open in one pass of the event
    // loop, as long as the queue has room: the closes and data of those already taken run before more
    // are taken, so that peers who come and go fast cannot pile up descriptors (theirs mostly close in the
    // system's backlog, where they cost none). Connections whose peer has already gone are closed at once
    // and cost little, so more of them are cleared from the backlog in a pass. Only when the system's
    // backlog fills (a storm of sensors) does it take all there is, whatever the queue holds, so that
    // none is lost. Descriptors at the reserve are refused, so that the last ones stay for the tool
    // itself (threads, display, files).
    void acceptReady() {
        const int limit = softDescriptorLimit();
        bool all = false;
        for (int kept = 0, seen = 0; notifier && seen <= listenBacklog; ++seen) {
            if (!all && (kept >= kWaitingBound || seen >= 16 * kWaitingBound ||
                         waiting.size() >= std::size_t(kWaitingBound))) {
                if (!backlogFilling(listenFd))
                    return; // the rest wait in the system's backlog for the next passes
                all = true;
            }
            if (waiting.size() >= sweepAt)
                sweep();
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                const int err = errno;
                if (err == EINTR || err == ECONNABORTED || err == EPROTO)
                    continue;
                if (err != EAGAIN && err != EWOULDBLOCK)
                    pause(systemError(err));
                return;
            }
            if (peerGone(fd)) {
                ::close(fd);
                continue;
            }
            if (limit > 0 && fd >= limit - descriptorReserve) {
                const QString peer = RequestPeerAddress(fd);
                resetAndClose(fd);
                emit q->Refused(peer);
                if (!notifier || !notifier->isEnabled())
                    return; // held (or closed) by the handler
                continue;
            }
            ++kept;
            incoming(fd);
        }
    }

    // Closes the waiting connections whose peer has gone, in one poll over the queue. The next sweep
    // comes when the queue has grown by kWaitingBound, or by an eighth of a long queue, so that a storm
    // of live sensors costs a few looks at each, not one per connection taken.
    void sweep() {
        std::vector<pollfd> polled;
        polled.reserve(waiting.size());
        for (const qintptr fd : waiting)
            polled.push_back({static_cast<int>(fd), POLLRDHUP, 0});
        if (::poll(polled.data(), polled.size(), 0) > 0) {
            std::deque<qintptr> live;
            for (const pollfd& p : polled) {
                if (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL))
                    ::close(p.fd);
                else
                    live.push_back(p.fd);
            }
            waiting.swap(live);
        }
        sweepAt = nextSweep();
    }

    std::size_t nextSweep() const {
        return waiting.size() + std::max(std::size_t(kWaitingBound), waiting.size() / 8);
    }

    // Out of descriptors (or memory) despite the reserve: stop polling the backlog until a descriptor
    // is freed or a moment has passed, instead of failing in a loop.
    void pause(const QString& reason) {
        notifier->setEnabled(false);
        resumeTimer->start(kResumeDelayMs);
        emit q->AcceptError(reason);
    }

    void incoming(qintptr fd) {
        if (!waiting.empty() || budgetSpent())
            waiting.push_back(fd);
        else
            raise(fd);
    }

    // Starts this pass's clock at its first request; the next pass restarts it and raises what waits.
    bool budgetSpent() {
        if (pass.isValid())
            return pass.elapsed() >= requestBudgetMs;
        pass.start();
        if (!passEnd)
            passEnd = new LaterInPass([this] { nextPass(); }, q);
        passEnd->post();
        return false;
    }

    void nextPass() {
        pass.invalidate();
        while (!waiting.empty() && !budgetSpent()) {
            const qintptr fd = waiting.front();
            waiting.pop_front();
            // Checked when it was taken; its peer may have gone while it waited.
            if (peerGone(static_cast<int>(fd)))
                ::close(static_cast<int>(fd));
            else
                raise(fd);
        }
        sweepAt = std::min(sweepAt, nextSweep());
    }

    void raise(qintptr fd) {
        pendingRequests().insert(fd);
        emit q->ConnectionRequest(fd);
        // Not adopted by any slot (or its adoption failed): close it, so nothing leaks.
        if (pendingRequests().remove(fd))
            ::close(static_cast<int>(fd));
    }

    void closeListener() {
        if (notifier) {
            auto& all = listeners();
            all.erase(std::remove(all.begin(), all.end(), this), all.end());
            notifier->setEnabled(false);
            notifier->deleteLater(); // may be inside its own notification
            notifier = nullptr;
        }
        if (resumeTimer)
            resumeTimer->stop();
        for (const qintptr fd : waiting)
            ::close(static_cast<int>(fd));
        waiting.clear();
        sweepAt = kWaitingBound;
        if (listenFd >= 0) {
            ::close(listenFd);
            listenFd = -1;
        }
    }

    void closeConnection() {
        if (!sock)
            return;
        QTcpSocket* s = sock;
        sock = nullptr;
        s->disconnect(q);
        s->close(); // writes what is still buffered, then closes
        if (s->state() == QAbstractSocket::UnconnectedState) {
            s->deleteLater();
        } else {
            QObject::connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
            QTimer::singleShot(5000, s, [s] {
                s->abort();
                s->deleteLater();
            });
        }
        descriptorFreed();
    }

    void peerClosed() {
        if (state != sckConnected)
            return;
        state = sckClosing;
        post([this] { emit q->Closed(q->index_); });
    }

    void socketError(QAbstractSocket::SocketError err) {
        // A peer's close or reset is the close event, not an error.
        if (err == QAbstractSocket::RemoteHostClosedError) {
            peerClosed();
            return;
        }
        if (state != sckConnected || !sock)
            return;
        state = sckError;
        const QString text = sock->errorString();
        q->setLastError(text);
        post([this, text] { emit q->Error(q->index_, text); });
    }

    // Events are raised from the event loop, never from inside a member call such as SendData.
    template <typename F> void post(F f) {
        const quint64 gen = generation;
        QMetaObject::invokeMethod(
            q,
            [this, gen, f] {
                if (generation == gen)
                    f();
            },
            Qt::QueuedConnection);
    }
};

SocketControl::SocketControl(int index, QObject* parent) : QObject(parent), d(new Impl(this)), index_(index) {
    ++changes;
    noteAddressChange(index);
}

SocketControl::~SocketControl() {
    d->closeListener();
    d->closeConnection();
    ++changes;
    noteAddressChange(index_);
}

std::uint64_t SocketControl::ChangeCount() {
    return changes;
}

std::uint64_t SocketControl::AddressChanges() {
    AddressLog& log = addressLog();
    const std::lock_guard hold(log.lock);
    return log.last;
}

void SocketControl::AddressChanged() {
    noteAddressChange(index_);
}

int SocketControl::AddressChangeAt(std::uint64_t n) {
    AddressLog& log = addressLog();
    const std::lock_guard hold(log.lock);
    if (n == 0 || n > log.last || log.last - n >= log.indices.size())
        return -1;
    return log.indices[n % log.indices.size()];
}

qint64 SocketControl::setRequestBudgetMs(qint64 ms) {
    return std::exchange(requestBudgetMs, ms);
}

int SocketControl::setListenBacklog(int connections) {
    return std::exchange(listenBacklog, std::max(1, connections));
}

int SocketControl::setDescriptorReserve(int descriptors) {
    return std::exchange(descriptorReserve, std::max(0, descriptors));
}

bool SocketControl::Bind(double port, const QString& address) {
    if (d->state != sckClosed) {
        lastError_ = tr("The socket is already in use");
        return false;
    }
    if (!std::isfinite(port) || port != std::floor(port) || port < 1 || port > 65535) {
        lastError_ = tr("Invalid port");
        return false;
    }
    QHostAddress host(QHostAddress::AnyIPv4);
    if (!address.isEmpty() &&
        (!host.setAddress(address) || host.protocol() != QAbstractSocket::IPv4Protocol)) {
        lastError_ = tr("Invalid address");
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = systemError(errno);
        return false;
    }
    // Lets a restart bind while connections of the last run linger; a port another listener holds
    // is still refused.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<quint16>(port));
    sa.sin_addr.s_addr = htonl(host.toIPv4Address());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        lastError_ = systemError(errno);
        ::close(fd);
        return false;
    }
    d->listenFd = fd;
    d->state = sckOpen;
    return true;
}

bool SocketControl::Listen() {
    if (d->state != sckOpen || d->listenFd < 0) {
        lastError_ = tr("The socket is not bound");
        return false;
    }
    if (::listen(d->listenFd, listenBacklog) != 0) {
        // A listener that could not listen is closed again, so that the next start can bind.
        lastError_ = systemError(errno);
        d->closeListener();
        d->state = sckClosed;
        ++changes;
        return false;
    }
    if (!d->resumeTimer) {
        d->resumeTimer = new QTimer(this);
        d->resumeTimer->setSingleShot(true);
        connect(d->resumeTimer, &QTimer::timeout, this, [this] { d->resume(); });
    }
    d->notifier = new QSocketNotifier(d->listenFd, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] { d->acceptReady(); });
    Impl::listeners().push_back(d.get());
    d->state = sckListening;
    return true;
}

void SocketControl::Close() {
    d->closeListener();
    d->closeConnection();
    ++d->generation;
    d->state = sckClosed;
    ++changes;
}

bool SocketControl::Accept(qintptr requestID) {
    if (d->state != sckClosed) {
        lastError_ = tr("The slot is in use");
        return false;
    }
    if (!pendingRequests().contains(requestID)) {
        lastError_ = tr("No such connection request");
        return false;
    }
    auto* s = new QTcpSocket(this);
    if (!s->setSocketDescriptor(requestID)) {
        lastError_ = s->errorString();
        delete s;
        // Some failures close the descriptor already; then it must not be closed a second time.
        if (::fcntl(static_cast<int>(requestID), F_GETFD) == -1)
            pendingRequests().remove(requestID);
        return false;
    }
    pendingRequests().remove(requestID);
    s->setReadBufferSize(kReadChunk);
    ++d->generation;
    d->sock = s;
    d->remoteIP = ipv4Text(s->peerAddress());
    d->remotePort = s->peerPort();
    noteAddressChange(index_);
    d->state = sckConnected;
    connect(s, &QIODevice::readyRead, this, [this] {
        if (d->sock)
            emit DataArrival(index_, d->sock->bytesAvailable());
    });
    connect(s, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError err) { d->socketError(err); });
    connect(s, &QAbstractSocket::disconnected, this, [this] { d->peerClosed(); });
    return true;
}

bool SocketControl::TakeRequest(qintptr requestID) {
    return pendingRequests().remove(requestID);
}

bool SocketControl::SendData(const QByteArray& data) {
    if (d->state != sckConnected || !d->sock) {
        lastError_ = tr("The connection is closed");
        return false;
    }
    QTcpSocket* s = d->sock;
    if (s->write(data) != data.size()) {
        lastError_ = s->errorString();
        return false;
    }
    s->flush(); // out at once, not at the next pass of the event loop
    if (d->state != sckConnected) {
        lastError_ = tr("The connection is closed");
        return false;
    }
    return true;
}

QByteArray SocketControl::GetData() {
    return d->sock ? d->sock->readAll() : QByteArray();
}

std::int16_t SocketControl::State() const {
    return d->state;
}

QString SocketControl::RemoteHostIP() const {
    return d->remoteIP;
}

std::int32_t SocketControl::RemotePort() const {
    return d->remotePort;
}

quint16 SocketControl::LocalPort() const {
    if (d->listenFd >= 0) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        if (::getsockname(d->listenFd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
            return ntohs(sa.sin_port);
    }
    return 0;
}

void SocketControl::HoldAccepting(int ms) {
    // Not with the backlog half full: held longer, it would lose connections.
    if (!d->notifier || backlogFilling(d->listenFd, 2))
        return;
    d->notifier->setEnabled(false);
    d->resumeTimer->start(std::max(0, ms));
}

void SocketControl::ResumeAccepting() {
    if (d->resumeTimer && d->resumeTimer->isActive()) {
        d->resumeTimer->stop();
        d->resume();
    }
}

QString SocketControl::RequestPeerAddress(qintptr requestID) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(static_cast<int>(requestID), reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return {};
    QHostAddress host(reinterpret_cast<const sockaddr*>(&ss));
    quint16 port = 0;
    if (ss.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
    else if (ss.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
    else
        return {};
    return ipv4Text(host) + QLatin1Char(':') + QString::number(port);
}

QTcpSocket* SocketControl::socket() const {
    return d->sock;
}

} // namespace rv
