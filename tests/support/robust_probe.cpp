#include "support/robust_probe.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace rv::test {

namespace {

qint64 statusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

int openDescriptors() {
    // The listing itself holds one descriptor while it reads.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size()) -
           1;
}

int openSockets() {
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System))
        n += QFile::symLinkTarget(fds.filePath(fd)).startsWith(QLatin1String("socket:")) ? 1 : 0;
    return n;
}

qint64 residentKiB() {
    return statusKiB("VmRSS");
}

qint64 peakResidentKiB() {
    return statusKiB("VmHWM");
}

bool resetPeakResident() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---- DescriptorLimit ----

DescriptorLimit::DescriptorLimit(int spare) {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0)
        return;
    int limit = 0;
    for (int free = 0; free < spare; ++limit)
        if (::fcntl(limit, F_GETFD) == -1)
            ++free;
    rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(limit);
    if (low.rlim_cur > saved_.rlim_cur || ::setrlimit(RLIMIT_NOFILE, &low) != 0)
        return;
    low_ = low.rlim_cur;
    ok_ = lowered_ = true;
}

DescriptorLimit::~DescriptorLimit() {
    restore();
}

void DescriptorLimit::restore() {
    if (lowered_)
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    lowered_ = false;
}

// ---- Flooder ----

Flooder::Flooder(const QString& host, quint16 port, qint64 total, char fill)
    : thread_([this, host, port, total, fill] { run(host, port, total, fill); }) {}

Flooder::~Flooder() {
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
}

Churner::Churner(const QString& host, quint16 port, int live)
    : thread_([this, host, port, live] { run(host, port, live); }) {}

Churner::~Churner() {
    stop();
}

void Churner::stop() {
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
}

void Churner::run(QString host, quint16 port, int live) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &to.sin_addr);
    std::vector<int> fds(static_cast<std::size_t>(live), -1);
    std::uint32_t seed = 12345;
    auto leave = [&seed](int fd) {
        seed = seed * 1664525u + 1013904223u;
        if ((seed >> 8) % 10 < 7) {
            const linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(fd);
    };
    while (!stop_.load()) {
        for (int& fd : fds) {
            if (fd >= 0)
                leave(fd);
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                continue;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
                errno != EINPROGRESS) {
                ::close(fd);
                fd = -1;
                continue;
            }
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) == 1 && (p.revents & POLLOUT))
                (void)::send(fd, "\x01\x02\x03\x04", 4, MSG_NOSIGNAL);
            cycles_.fetch_add(1);
            if (stop_.load())
                break;
        }
    }
    for (int fd : fds)
        if (fd >= 0)
            leave(fd);
}

QString Flooder::peer() const {
    return QStringLiteral("127.0.0.1:%1").arg(localPort_.load());
}

void Flooder::run(QString host, quint16 port, qint64 total, char fill) {
    const auto began = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &to.sin_addr);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0)
            ::close(fd);
        done_.store(true);
        return;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    localPort_.store(ntohs(local.sin_port));
    // A send that the window does not take within 100 ms comes back, so that stop() is seen.
    timeval tv{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    connected_.store(true);
    std::vector<char> block(64 * 1024, fill);
    while (written_.load() < total && !stop_.load()) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<qint64>(qint64(block.size()), total - written_.load()));
        const ssize_t w = ::send(fd, block.data(), n, MSG_NOSIGNAL);
        if (w > 0)
            written_.fetch_add(w);
        else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
    }
    ::close(fd);
    seconds_.store(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    done_.store(true);
}

// ---- LoopDelayProbe ----

LoopDelayProbe::LoopDelayProbe(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] {
        const qint64 now = clock_.elapsed();
        worst_ = std::max(worst_, now - last_ - timer_.interval());
        last_ = now;
        ++ticks_;
    });
}

void LoopDelayProbe::start() {
    worst_ = 0;
    ticks_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
}

// ---- SimProcess ----

SimProcess::SimProcess(const QString& executable, QObject* parent)
    : QObject(parent), executable_(executable) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A sanitizer build of the simulator reports Qt's own leftovers at its exit; its faults still count.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process_.setProcessEnvironment(env);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &SimProcess::readLines);
    connect(&process_, &QProcess::readyReadStandardError, this,
            [this] { errors_ += QString::fromLocal8Bit(process_.readAllStandardError()); });
}

SimProcess::~SimProcess() {
    finish(5000);
}

bool SimProcess::start(const QStringList& arguments, int timeoutMs) {
    process_.start(executable_, arguments);
    return process_.waitForStarted(timeoutMs);
}

void SimProcess::finish(int timeoutMs) {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(timeoutMs)) {
        process_.kill();
        process_.waitForFinished(timeoutMs);
    }
}

void SimProcess::readLines() {
    // "sensor 3 (address 3): connected to 127.0.0.2:8080 from 127.0.0.1:40122"
    static const QRegularExpression connected(
        QStringLiteral(R"(\(address (\d+)\): connected to \S+ from (\S+))"));
    pending_ += process_.readAllStandardOutput();
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(pending_.left(end));
        pending_.remove(0, end + 1);
        const auto m = connected.match(line);
        if (m.hasMatch())
            addresses_.insert(m.captured(2), m.captured(1).toInt());
    }
}

} // namespace rv::test
