// Accept storm: N sensors (a separate process) connect at once. Time until every one is accepted,
// listed and logged by the window, against a bare QTcpServer that only accepts; memory per
// connection; how soon a click is handled during the storm; and whether logging accept lines into
// the receive box stays linear.
//
//   bench_storm [--quick] [--connections N]
//   bench_storm --clients N --port P   (the sensors: used by the benchmark itself)
#include "support.h"

#include "commands/texts.h"
#include "link/open_files.h"

#include <QApplication>
#include <QHostAddress>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextDocument>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rv;
using namespace rv::bench;

namespace {

// ---- The sensors: N non-blocking connects at once, held open until stdin says so ----

int runClients(int n, quint16 port) {
    raiseOpenFileLimit();
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> fds;
    fds.reserve(static_cast<std::size_t>(n));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(0x7F000002); // 127.0.0.2
    int failed = 0;
    int pending = 0;
    for (int i = 0; i < n; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ++failed;
            continue;
        }
        // Closed with a reset at the end, so that no TIME_WAIT is left behind for the next run.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        fds.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
            continue;
        if (errno != EINPROGRESS) {
            ++failed;
            continue;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT;
        ev.data.fd = fd;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        ++pending;
    }
    std::vector<epoll_event> events(1024);
    const auto t0 = Clock::now();
    while (pending > 0 && secondsSince(t0) < 120) {
        const int k = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1000);
        for (int i = 0; i < k; ++i) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(events[static_cast<std::size_t>(i)].data.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0)
                ++failed;
            ::epoll_ctl(ep, EPOLL_CTL_DEL, events[static_cast<std::size_t>(i)].data.fd, nullptr);
            --pending;
        }
    }
    std::printf("connected %d failed %d\n", n - failed - pending, failed + pending);
    std::fflush(stdout);
    while (std::fgets(line, sizeof line, stdin)) {
    }
    for (int fd : fds)
        ::close(fd);
    return 0;
}

// ---- The measuring side ----

struct Storm {
    double seconds = -1;
    double kibPerConnection = -1;
    int accepted = 0;
    QString sensors;
    std::vector<double> clicksMs;   // during the storm
    std::vector<double> acceptedAt; // seconds after the start, one per accepted sensor
    double cpuSeconds = 0;          // of this process, from the start until all were in
};

// When the first sensor, a quarter, half, ... and the last were accepted.
QString progress(const Storm& s) {
    QStringList parts;
    for (double q : {0.0, 0.25, 0.5, 0.75, 0.9, 0.99, 1.0})
        parts << QStringLiteral("%1%: %2 s").arg(q * 100).arg(fmt(percentile(s.acceptedAt, q), 2));
    return parts.join(QStringLiteral(", "));
}

Storm bareServer(const QString& self, int n) {
    Storm s;
    QTcpServer server;
    server.setListenBacklogSize(4096); // as the window's listener
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0))
        return s;
    auto t0 = Clock::now();
    std::vector<QTcpSocket*> peers;
    peers.reserve(static_cast<std::size_t>(n));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* p = server.nextPendingConnection()) {
            peers.push_back(p);
            s.acceptedAt.push_back(secondsSince(t0));
        }
    });
    Clients clients(self, n, server.serverPort());
    if (!clients.ready())
        return s;
    const qint64 rss0 = test::residentKiB();
    const double cpu0 = test::cpuSeconds();
    t0 = Clock::now();
    clients.go();
    if (waitUntil([&] { return peers.size() >= static_cast<std::size_t>(n); }, 180000))
        s.seconds = secondsSince(t0);
    s.cpuSeconds = test::cpuSeconds() - cpu0;
    s.accepted = static_cast<int>(peers.size());
    s.kibPerConnection = double(test::residentKiB() - rss0) / std::max(1, s.accepted);
    s.sensors = clients.report();
    server.close();
    qDeleteAll(peers);
    return s;
}

// A click posted now and the time until its handler ran, in ms; -1 when it did not run.
class ClickProbe {
public:
    explicit ClickProbe(QPushButton* button) : button_(button) {
        QObject::connect(button, &QPushButton::clicked, [this] {
            if (!posted_.empty() && handled_.size() < posted_.size())
                handled_.push_back(Clock::now());
        });
    }
    void post() {
        if (handled_.size() < posted_.size())
            return; // one at a time
        posted_.push_back(Clock::now());
        QMetaObject::invokeMethod(button_, "click", Qt::QueuedConnection);
    }
    std::vector<double> delaysMs() const {
        std::vector<double> out;
        for (std::size_t i = 0; i < handled_.size(); ++i)
            out.push_back(msBetween(posted_[i], handled_[i]));
        return out;
    }
    bool allHandled() const { return handled_.size() == posted_.size(); }

private:
    QPushButton* button_;
    std::vector<Clock::time_point> posted_, handled_;
};

Storm toolServer(const QString& self, int n, std::vector<double>& idleClicksMs) {
    Storm s;
    Window win;
    if (!win.startShown())
        return s;
    frmMain& w = win.w();
    test::runEventsFor(300); // first paint
    // The click is "停止" of the cyclic query: harmless when no cycle runs.
    ClickProbe idle(w.cmdStopOnce);
    for (int i = 0; i < 5; ++i) {
        idle.post();
        waitUntil([&] { return idle.allHandled(); }, 1000);
    }
    idleClicksMs = idle.delaysMs();

    ClickProbe probe(w.cmdStopOnce);
    auto t0 = Clock::now();
    // Clicks at every tenth of the storm, posted from the accept handler itself.
    QObject::connect(w.List1->model(), &QAbstractItemModel::rowsInserted, [&] {
        const int count = w.List1->count();
        s.acceptedAt.push_back(secondsSince(t0));
        if (count % std::max(1, n / 10) == 0 && count < n)
            probe.post();
    });
    Clients clients(self, n, win.port());
    if (!clients.ready())
        return s;
    test::runEventsFor(100);
    const qint64 rss0 = test::residentKiB();
    const double cpu0 = test::cpuSeconds();
    t0 = Clock::now();
    clients.go();
    QTextDocument* log = w.txtState->document();
    // Accepted, listed and logged: an entry per sensor, and the box's last line is the last one's (the
    // box keeps only its last lines, so their number says nothing; the last line break leaves an
    // empty block at the end).
    const auto lastLogged = [&] {
        if (w.List1->count() < n)
            return false;
        const QTextBlock last = log->lastBlock().previous();
        return last.isValid() &&
               last.text().startsWith(w.List1->item(w.List1->count() - 1)->text() + texts::kPeerArrow);
    };
    if (waitUntil(lastLogged, 180000))
        s.seconds = secondsSince(t0);
    s.cpuSeconds = test::cpuSeconds() - cpu0;
    s.accepted = w.List1->count();
    test::runEventsFor(200); // what the accepts left for later (layout, paint) belongs to them too
    s.kibPerConnection = double(test::residentKiB() - rss0) / std::max(1, s.accepted);
    s.sensors = clients.report();
    waitUntil([&] { return probe.allHandled(); }, 1000);
    s.clicksMs = probe.delaysMs();
    if (!probe.allHandled())
        s.clicksMs.push_back(1e9);
    return s;
}

// Time per line, in microseconds, of the first and the last half of `lines` accept lines appended to
// the receive box, with the window's events running every 100 lines as they would between accepts.
std::pair<double, double> logging(int lines) {
    Window win;
    win.startShown();
    test::runEventsFor(100);
    const QString line = QStringLiteral("127.0.0.1:54321->Connected\r\n");
    double halves[2] = {0, 0};
    for (int half = 0; half < 2; ++half) {
        const auto t0 = Clock::now();
        for (int i = 0; i < lines / 2; ++i) {
            win.w().appendState(line);
            if (i % 100 == 99)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        halves[half] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / (lines / 2);
    }
    return {halves[0], halves[1]};
}

} // namespace

int main(int argc, char** argv) {
    if (hasFlag(argc, argv, "--clients")) {
        return runClients(optionValue(argc, argv, "--clients").toInt(),
                          static_cast<quint16>(optionValue(argc, argv, "--port").toUInt()));
    }
    QApplication app(argc, argv);
    const std::uint64_t limit = raiseOpenFileLimit();
    const bool quick = hasFlag(argc, argv, "--quick");
    // Each connection costs one descriptor here and one in the sensors' process; keep a margin for
    // everything else.
    const int fallback =
        static_cast<int>(std::min<std::uint64_t>(limit > 1000 ? limit - 1000 : limit / 2, 32767));
    const int n =
        optionValue(argc, argv, "--connections", QString::number(quick ? std::min(fallback, 2000) : fallback))
            .toInt();
    const QString self = QCoreApplication::applicationFilePath();

    const QString only = optionValue(argc, argv, "--only"); // "bare" or "tool": that side alone
    if (only == QLatin1String("logging")) {
        const auto [first, last] = logging(20000);
        info(QStringLiteral("logging: %1 / %2 us per line").arg(first).arg(last));
        return 0;
    }
    const Storm bare = only == QLatin1String("tool") ? Storm{} : bareServer(self, n);
    std::vector<double> idleClicks;
    const Storm tool = only == QLatin1String("bare") ? Storm{} : toolServer(self, n, idleClicks);

    info(QStringLiteral(
             "accept storm: open-file limit %1, %2 sensors; window accepted %3 (%4), bare server %5 (%6)")
             .arg(limit)
             .arg(n)
             .arg(tool.accepted)
             .arg(tool.sensors)
             .arg(bare.accepted)
             .arg(bare.sensors));
    info(QStringLiteral("accept storm, window: %1; CPU %2 s").arg(progress(tool), fmt(tool.cpuSeconds, 2)));
    info(QStringLiteral("accept storm, bare server: %1; CPU %2 s")
             .arg(progress(bare), fmt(bare.cpuSeconds, 2)));
    const QString stormGoal =
        QStringLiteral("3 accept storm, %1 sensors: all accepted, listed, logged (goal <= 1.5x)").arg(n);
    if (tool.seconds < 0 || bare.seconds < 0)
        unmeasured(
            stormGoal,
            tool.seconds < 0
                ? QStringLiteral("the window listed %1 of %2 sensors in 180 s").arg(tool.accepted).arg(n)
                : QStringLiteral("the bare server accepted %1 of %2 sensors in 180 s")
                      .arg(bare.accepted)
                      .arg(n));
    else
        row(stormGoal, fmt(tool.seconds, 2) + QStringLiteral(" s"),
            fmt(bare.seconds, 2) + QStringLiteral(" s (bare QTcpServer)"), tool.seconds / bare.seconds,
            tool.seconds <= 1.5 * bare.seconds);
    row(QStringLiteral("3 memory per connection (goal <= 16 KiB)"),
        fmt(tool.kibPerConnection, 1) + QStringLiteral(" KiB"),
        fmt(bare.kibPerConnection, 1) + QStringLiteral(" KiB (bare QTcpServer)"),
        bare.kibPerConnection > 0 ? tool.kibPerConnection / bare.kibPerConnection : 0,
        tool.kibPerConnection >= 0 && tool.kibPerConnection <= 16);
    const double clickMax = percentile(tool.clicksMs, 1.0);
    const double idleMax = percentile(idleClicks, 1.0);
    row(QStringLiteral("3 click during the storm, worst of %1 (goal <= 50 ms)").arg(tool.clicksMs.size()),
        fmt(clickMax, 1) + QStringLiteral(" ms"), fmt(idleMax, 2) + QStringLiteral(" ms (idle window)"),
        idleMax > 0 ? clickMax / idleMax : 0, !tool.clicksMs.empty() && clickMax <= 50);
    const int lines = only.isEmpty() ? (quick ? 4000 : 20000) : 0;
    if (lines == 0)
        return 0;
    const auto [first, last] = logging(lines);
    row(QStringLiteral("3 logging %1 accept lines: last half per line vs first (goal: linear, <= 1.2x)")
            .arg(lines),
        fmt(last, 1) + QStringLiteral(" us/line"), fmt(first, 1) + QStringLiteral(" us/line (first half)"),
        first > 0 ? last / first : 0, first > 0 && last <= 1.2 * first);
    return 0;
}
