// A junk flood: random bytes through the receive path, headless (the receiver's framing and the
// monitor, fed as the window feeds them), in chunks of 64, 1460 and 65536 bytes read from a loopback
// socket; the reference is the bare read of the same bytes in the same run. CPU is the reading
// thread's own, scaled to 100 MiB.
#include "support.h"

#include "link/tick.h"
#include "monitor/monitor.h"
#include "monitor/verdict.h"
#include "protocol/receiver.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace rv;
using namespace rv::bench;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kSlot = 0;

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A connected pair of loopback TCP sockets: `reader` and `writer`; both -1 when it failed.
struct Pair {
    int reader = -1, writer = -1;
    QString error;
    Pair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            writer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (writer < 0 || ::connect(writer, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
                (reader = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
                error = QString::fromLocal8Bit(std::strerror(errno));
                close();
            }
        }
        if (listener >= 0)
            ::close(listener);
    }
    ~Pair() { close(); }
    void close() {
        for (int* fd : {&reader, &writer})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }
};

struct Run {
    double cpu = -1;         // the reading thread's CPU seconds
    std::uint64_t bytes = 0; // bytes read
    QString error;           // why it could not measure
    double per100MiB() const { return bytes ? cpu * 100.0 * kMiB / double(bytes) : -1; }
};

// Writes `total` bytes of `pattern` (over and over) into a loopback socket from a thread of its own and
// reads them on this one in `chunk`-byte reads; each chunk read goes to `take` when given.
Run flood(const QByteArray& pattern, std::uint64_t total, int chunk,
          const std::function<void(const QByteArray&)>& take) {
    Run r;
    Pair pair;
    if (pair.reader < 0) {
        r.error = QStringLiteral("no loopback connection: ") + pair.error;
        return r;
    }
    std::thread writer([&pair, &pattern, total] {
        std::uint64_t left = total;
        qsizetype at = 0;
        while (left > 0) {
            const std::size_t n = std::min<std::uint64_t>(left, std::uint64_t(pattern.size() - at));
            const ssize_t sent = ::send(pair.writer, pattern.constData() + at, n, MSG_NOSIGNAL);
            if (sent <= 0)
                break;
            left -= std::uint64_t(sent);
            at = (at + sent) % pattern.size();
        }
        ::shutdown(pair.writer, SHUT_WR);
    });
    QByteArray buffer(chunk, Qt::Uninitialized);
    const double cpu0 = threadCpuSeconds();
    for (;;) {
        const ssize_t got = ::recv(pair.reader, buffer.data(), std::size_t(chunk), MSG_WAITALL);
        if (got <= 0)
            break;
        r.bytes += std::uint64_t(got);
        if (take)
            take(
                QByteArray(buffer.constData(), qsizetype(got))); // a chunk of its own, as the socket gives it
    }
    r.cpu = threadCpuSeconds() - cpu0;
    writer.join();
    if (r.bytes != total)
        r.error = QStringLiteral("%1 of %2 bytes read").arg(r.bytes).arg(total);
    return r;
}

// The receive path as the window runs it in hexadecimal mode: the receiver frames the chunk of one
// connection and the monitor records each item (and what a hold gives up).
Run receivePath(const QByteArray& pattern, std::uint64_t total, int chunk, std::size_t& entries) {
    monitor::Monitor m;
    protocol::Receiver receiver(&GetTickCount);
    QObject::connect(&receiver, &protocol::Receiver::given, &m, [&m](int slot, const protocol::Framed& f) {
        m.received(slot, f.bytes, monitor::Reception::framed(f));
    });
    m.connected(kSlot, QStringLiteral("127.0.0.1:40000"));
    const Run r = flood(pattern, total, chunk, [&](const QByteArray& bytes) {
        for (const protocol::Framed& f : receiver.feed(kSlot, bytes, GetTickCount()))
            m.received(kSlot, f.bytes, monitor::Reception::framed(f));
    });
    receiver.endAll(protocol::HoldEnd::Closed);
    entries = m.log().nextSerial();
    return r;
}

QString seconds(double s) {
    return fmt(s, s < 1 ? 3 : 2) + QStringLiteral(" s");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool quick = hasFlag(argc, argv, "--quick");
    const std::uint64_t total = std::uint64_t((quick ? 8 : 100) * kMiB);
    QByteArray pattern(16 * 1024 * 1024, Qt::Uninitialized);
    std::mt19937_64 rng(4836);
    for (qsizetype i = 0; i + 8 <= pattern.size(); i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(pattern.data() + i, &v, 8);
    }

    // 256 bytes, the longest frame, shows whether the cost grows with the chunk up to where a frame
    // that runs to the chunk's end still fits.
    struct Size {
        const char* label;
        int chunk;
        Run bare, path;
        std::size_t entries = 0;
    };
    std::vector<Size> sizes{
        {"15a", 64, {}, {}}, {"15b", 256, {}, {}}, {"15c", 1460, {}, {}}, {"15d", 65536, {}, {}}};
    for (Size& s : sizes) {
        s.bare = flood(pattern, total, s.chunk, {});
        s.path = receivePath(pattern, total, s.chunk, s.entries);
    }

    const auto why = [](const Size& s) {
        const QString e = !s.bare.error.isEmpty() ? s.bare.error : s.path.error;
        if (!e.isEmpty())
            return e;
        if (s.bare.cpu <= 0 || s.path.cpu < 0)
            return QStringLiteral("no CPU time read");
        return QString();
    };
    for (const Size& s : sizes) {
        const bool goal = s.chunk == 1460;
        const QString what = QStringLiteral("%1 junk flood, %2-byte chunks: CPU per 100 MiB of random bytes "
                                            "through framing + monitor%3")
                                 .arg(QLatin1String(s.label))
                                 .arg(s.chunk)
                                 .arg(goal ? QStringLiteral(" (goal <= 20x the bare read)") : QString());
        const QString fault = why(s);
        if (!fault.isEmpty()) {
            row(what, QStringLiteral("could not measure: ") + fault, QStringLiteral("-"), 0, false);
            continue;
        }
        const double ratio = s.path.per100MiB() / s.bare.per100MiB();
        const QString measured = seconds(s.path.per100MiB());
        const QString reference = seconds(s.bare.per100MiB()) + QStringLiteral(" (bare read)");
        if (goal)
            row(what, measured, reference, ratio, ratio <= 20);
        else
            figure(what, measured, reference, ratio);
        info(QStringLiteral("junk flood, %1-byte chunks: %2 MiB read, %3 monitor entries")
                 .arg(s.chunk)
                 .arg(fmt(double(s.path.bytes) / kMiB, 0))
                 .arg(s.entries));
    }

    // The receive path's own cost per byte (less the read's), from one chunk length to the next.
    const QString growth =
        QStringLiteral("15e junk flood: framing + monitor per byte, each chunk length vs the "
                       "next shorter (goal: not growing with chunk length, <= 1.2x)");
    QString fault;
    for (const Size& s : sizes)
        if (fault.isEmpty() && !why(s).isEmpty())
            fault = QStringLiteral("%1-byte chunks: ").arg(s.chunk) + why(s);
    const auto own = [](const Size& s) { return s.path.per100MiB() - s.bare.per100MiB(); };
    for (const Size& s : sizes)
        if (fault.isEmpty() && own(s) <= 0)
            fault = QStringLiteral("%1-byte chunks cost no more than the bare read").arg(s.chunk);
    if (!fault.isEmpty()) {
        row(growth, QStringLiteral("could not measure: ") + fault, QStringLiteral("-"), 0, false);
        return 0;
    }
    double worst = 0;
    QStringList each, lengths;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        each << fmt(own(sizes[i]), 2);
        lengths << QString::number(sizes[i].chunk);
        if (i > 0)
            worst = std::max(worst, own(sizes[i]) / own(sizes[i - 1]));
    }
    row(growth, each.join(QStringLiteral(" / ")) + QStringLiteral(" s per 100 MiB"),
        lengths.join(QStringLiteral(" / ")) + QStringLiteral(" bytes"), worst, worst <= 1.2);
    return 0;
}
