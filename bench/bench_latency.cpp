// Reply latency: a sensor thread writes data-query replies; the window thread notes when the
// temperature box holds the decoded text. The floor is the same write read by a bare QTcpSocket.
#include "support.h"

#include "link/socket_control.h"
#include "protocol/frame.h"

#include <QApplication>
#include <QHostAddress>
#include <QLineEdit>
#include <QListWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace rv;
using namespace rv::bench;

namespace {

// The sensor side: connects, then writes one reply at a time and waits until the window has taken it.
class Sensor {
public:
    Sensor(quint16 port, int count) : writes_(static_cast<std::size_t>(count)), count_(count) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(0x7F000002); // 127.0.0.2
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~Sensor() {
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    bool connected() const { return connected_; }

    void start() {
        thread_ = std::thread([this] { run(); });
    }
    // Called on the window thread when reply `taken` has been seen.
    void taken(Clock::time_point at) {
        std::lock_guard lock(m_);
        if (seen_ < count_)
            seenAt_.push_back(at);
        ++seen_;
        cv_.notify_one();
    }
    int seen() {
        std::lock_guard lock(m_);
        return seen_;
    }
    bool failed() const { return failed_; }
    std::vector<double> latenciesUs() {
        std::lock_guard lock(m_);
        std::vector<double> out;
        for (std::size_t i = 0; i < seenAt_.size() && i < writes_.size(); ++i)
            out.push_back(std::chrono::duration<double, std::micro>(seenAt_[i] - writes_[i]).count());
        return out;
    }

private:
    void run() {
        for (int i = 0; i < count_; ++i) {
            // 01 03 06, temperature (varies, so that the box text changes), humidity, illuminance, CRC.
            const int t = 1000 + i % 9000;
            Frame reply{0x01, 0x03, 0x06, std::uint8_t(t >> 8), std::uint8_t(t), 0x16, 0x2E, 0x01, 0x40};
            const std::uint16_t crc = crc16(reply);
            reply.push_back(std::uint8_t(crc));
            reply.push_back(std::uint8_t(crc >> 8));
            std::unique_lock lock(m_);
            writes_[static_cast<std::size_t>(i)] = Clock::now();
            if (::write(fd_, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
                failed_ = true;
                return;
            }
            if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return seen_ > i; })) {
                failed_ = true;
                return;
            }
            lock.unlock();
            // A short pause, as between real replies, so that each reply meets an idle window.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }

    int fd_ = -1;
    bool connected_ = false;
    std::atomic<bool> failed_{false};
    std::vector<Clock::time_point> writes_;
    std::vector<Clock::time_point> seenAt_;
    int count_;
    int seen_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
};

struct Figures {
    double p50 = -1, p99 = -1, max = -1;
    int n = 0;
};

Figures summarise(std::vector<double> us) {
    Figures f;
    f.n = static_cast<int>(us.size());
    if (us.empty())
        return f;
    f.p50 = percentile(us, 0.50);
    f.p99 = percentile(us, 0.99);
    f.max = percentile(us, 1.0);
    return f;
}

Figures runTool(int count) {
    Window win;
    if (!win.startShown())
        return {};
    Sensor sensor(win.port(), count);
    if (!sensor.connected() || !waitUntil([&] { return win.w().List1->count() == 1; }, 5000))
        return {};
    // The reply kind the window expects after a data query; no query is sent, the sensor talks first.
    win.w().CmdKind = 1;
    QObject::connect(win.w().txtValue[0], &QLineEdit::textChanged, [&] { sensor.taken(Clock::now()); });
    sensor.start();
    waitUntil([&] { return sensor.seen() >= count || sensor.failed(); }, count * 10 + 10000);
    return summarise(sensor.latenciesUs());
}

Figures runBare(int count) {
    QTcpServer server;
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0))
        return {};
    Sensor sensor(server.serverPort(), count);
    if (!sensor.connected() || !waitUntil([&] { return server.hasPendingConnections(); }, 5000))
        return {};
    QTcpSocket* peer = server.nextPendingConnection();
    QObject::connect(peer, &QIODevice::readyRead, [&] {
        peer->readAll();
        sensor.taken(Clock::now());
    });
    sensor.start();
    waitUntil([&] { return sensor.seen() >= count || sensor.failed(); }, count * 10 + 10000);
    return summarise(sensor.latenciesUs());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool quick = hasFlag(argc, argv, "--quick");
    const int count =
        optionValue(argc, argv, "--replies", quick ? QStringLiteral("1000") : QStringLiteral("10000"))
            .toInt();
    const Figures bare = runBare(count);
    const Figures tool = runTool(count);
    auto us = [](double v) { return fmt(v, 0) + QStringLiteral(" us"); };
    figure(QStringLiteral("2 reply latency p50 (%1 replies)").arg(tool.n), us(tool.p50),
           us(bare.p50) + QStringLiteral(" (bare loopback)"), bare.p50 > 0 ? tool.p50 / bare.p50 : 0);
    row(QStringLiteral("2 reply latency p99 (goal <= 2x bare loopback)"), us(tool.p99),
        us(bare.p99) + QStringLiteral(" (bare loopback)"), bare.p99 > 0 ? tool.p99 / bare.p99 : 0,
        tool.n >= count && tool.p99 >= 0 && bare.p99 > 0 && tool.p99 <= 2 * bare.p99);
    info(QStringLiteral("reply latency: max %1 us (bare loopback max %2 us); %3 of %4 replies seen")
             .arg(fmt(tool.max, 0), fmt(bare.max, 0))
             .arg(tool.n)
             .arg(count));
    return 0;
}
