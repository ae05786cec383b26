// The floor of the gateway's bench: a bare POSIX epoll loop, one thread, no Qt, that does the gateway's
// exchange with every sensor that connects: the address read (again at the period until a reply), then the
// data query every period, one request in flight, each waiting 300 ms. Nothing more (no identities, health or
// record), so that what the gateway costs above it is what its own work costs.
//
//   epoll_floor --port P [--poll-ms MS]
// Prints "listening" once it listens. SIGUSR1 starts the measured window; SIGTERM ends it and prints
// one line: sensors, polls, replies, missed (no reply within the wait, or not sent in its period),
// p50 and p99 query-to-reply in microseconds.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <queue>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// Used twice, to set the timer of a request and to recognise that timer when it comes up; both
// must use the same value.
constexpr std::int64_t kReplyWaitUs = 300000;
constexpr std::uint8_t kAddressRead[8] = {0xFA, 0x25, 0x02, 0x00, 0x00, 0x01, 0x99, 0xFE};

// The handlers only write these flags, and the main loop does the work. windowStarts is a count,
// which the loop compares with the last one it saw, so a later SIGUSR1 starts the window afresh.
volatile std::sig_atomic_t windowStarts = 0, stopping = 0;

std::int64_t nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The Modbus CRC, bit by bit: start value 0xFFFF, reflected polynomial 0xA001. The nine characters
// 123456789 give 0x4B37.
std::uint16_t crc16(const std::uint8_t* p, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Appends the CRC with the low byte first, so `frame` needs room for body + 2 bytes: a body of 6
// fills bytes 6 and 7.
void seal(std::uint8_t* frame, std::size_t body) {
    const std::uint16_t crc = crc16(frame, body);
    frame[body] = crc & 0xFF;
    frame[body + 1] = crc >> 8;
}

// Checks the last two of `n` bytes as the CRC of those before them; anything shorter than 4 bytes
// is refused before the subtraction.
bool intact(const std::uint8_t* frame, std::size_t n) {
    return n >= 4 && crc16(frame, n - 2) == (frame[n - 2] | frame[n - 1] << 8);
}

// The state of one sensor. `address` is -1 until the address read is answered, and that decides
// which request goes out and how long a reply must be. sentUs and dueUs also show which timer
// entries still count.
struct Conn {
    int fd = -1;
    int address = -1;
    bool waiting = false;
    std::int64_t sentUs = 0, dueUs = 0;
    std::uint64_t windowPolls = 0;
    std::uint8_t buf[64];
    std::size_t have = 0;
};

// Entries are not taken out of the queue when they become outdated; the timer loop compares atUs
// with the connection's current times and drops those that do not match.
struct Due {
    std::int64_t atUs;
    int fd;
    bool operator>(const Due& o) const { return atUs > o.atUs; }
};

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::int64_t periodUs = 1000000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--port"))
            port = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--poll-ms"))
            periodUs = std::atoll(argv[i + 1]) * 1000;
    }
    // atoi gives 0 for text that is no number, so a bad value ends here as well as a missing port.
    if (port <= 0 || periodUs <= 0) {
        std::fprintf(stderr, "usage: epoll_floor --port P [--poll-ms MS]\n");
        return 2;
    }
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    // Without this, writing to a sensor that has just closed its connection would end the process;
    // now write() returns an error.
    std::signal(SIGPIPE, SIG_IGN);
    // A signal interrupts epoll_wait, which then returns -1; the event loop is skipped and the
    // flags are looked at on the next turn.
    struct sigaction sa {};
    sa.sa_handler = [](int s) {
        if (s == SIGUSR1)
            windowStarts = windowStarts + 1;
        else
            stopping = 1;
    };
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd, 4096) != 0) {
        std::perror("epoll_floor: listen");
        return 1;
    }
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = lfd;
    epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &ev);
    std::printf("listening\n");
    // Into a pipe, stdout is buffered in full, so whoever waits for this line would not see it
    // without the flush.
    std::fflush(stdout);

    std::unordered_map<int, Conn> conns;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> timers;
    std::vector<std::int64_t> latencies;
    std::uint64_t polls = 0, replies = 0, noReply = 0;
    int seenStarts = 0;
    std::int64_t windowStartUs = 0;
    std::uint64_t spread = 0;

    // Starts a request and its reply timer. Leftover bytes are dropped, so that they cannot be
    // taken for the start of the new reply. If the write fails, the request simply runs into its
    // timeout, unless the close comes first.
    auto send = [&](Conn& c, const std::uint8_t* frame, std::size_t n, std::int64_t now) {
        c.waiting = true;
        c.sentUs = now;
        c.have = 0;
        timers.push({now + kReplyWaitUs, c.fd});
        if (write(c.fd, frame, n) < 0 && errno != EAGAIN) {
            // the close comes as an event
        }
    };
    // Asks for three registers from register 0. windowPolls counts in any case, since it is reset
    // when the window starts; `polls` counts only inside the window.
    auto query = [&](Conn& c, std::int64_t now) {
        std::uint8_t q[8] = {std::uint8_t(c.address), 0x03, 0x00, 0x00, 0x00, 0x03};
        seal(q, 6);
        ++c.windowPolls;
        if (windowStartUs)
            ++polls;
        send(c, q, 8, now);
    };
    // Timer entries for the connection stay in the queue and are skipped later. A reference to its
    // Conn is invalid after this call, so the caller must go straight on to the next event.
    auto close = [&](int fd) {
        ::close(fd);
        conns.erase(fd);
    };

    std::vector<epoll_event> events(1024);
    while (!stopping) {
        if (windowStarts != seenStarts) {
            seenStarts = windowStarts;
            windowStartUs = nowUs();
            latencies.clear();
            polls = replies = noReply = 0;
            for (auto& [fd, c] : conns)
                c.windowPolls = 0;
        }
        std::int64_t now = nowUs();
        // Rounded up to whole milliseconds: 300 us left gives 1 ms, where 0 would make the loop
        // spin until the time came. An overdue timer gives 0. The cap of 1000 also limits how long
        // a flag set just before the wait goes unnoticed.
        int timeoutMs = 1000;
        if (!timers.empty())
            timeoutMs = int(std::clamp<std::int64_t>((timers.top().atUs - now + 999) / 1000, 0, 1000));
        const int n = epoll_wait(ep, events.data(), int(events.size()), timeoutMs);
        now = nowUs();
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == lfd) {
                // Accepts until none is left, so that a storm of connections does not cost one
                // epoll_wait each.
                for (;;) {
                    const int cfd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (cfd < 0)
                        break;
                    setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    epoll_event cev{};
                    cev.events = EPOLLIN | EPOLLRDHUP;
                    cev.data.fd = cfd;
                    epoll_ctl(ep, EPOLL_CTL_ADD, cfd, &cev);
                    Conn& c = conns[cfd];
                    c.fd = cfd;
                    static const std::uint8_t addressRead[8] = {0xFA, 0x25, 0x02, 0x00,
                                                                0x00, 0x01, 0x99, 0xFE};
                    send(c, addressRead, 8, now);
                }
                continue;
            }
            auto it = conns.find(fd);
            if (it == conns.end())
                continue;
            Conn& c = it->second;
            // At most 10 bytes can be held over here, because a complete reply resets `have`, so
            // there is always room to read.
            const ssize_t got = read(fd, c.buf + c.have, sizeof c.buf - c.have);
            if (got <= 0) {
                if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    close(fd);
                continue;
            }
            c.have += std::size_t(got);
            // The address reply has 6 bytes. A data reply has 11: address, function and byte
            // count, three registers of 2 bytes, and the CRC. A shorter piece stays in the buffer
            // until the rest comes.
            const std::size_t want = c.address < 0 ? 6 : 11;
            if (c.have < want)
                continue;
            // A reply that comes after its timeout, or with a wrong CRC, is thrown away. In the
            // second case `waiting` stays set and the timeout ends the request.
            if (c.waiting && intact(c.buf, want)) {
                c.waiting = false;
                if (c.address < 0) {
                    c.address = c.buf[3];
                    // Steps of the golden ratio spread the first queries evenly over the period
                    // without knowing how many sensors will come: the phases run 0, 0.618, 0.236,
                    // 0.854, so at 1 s the second sensor starts 618 ms after its address reply.
                    const double phase = std::fmod(double(spread++) * 0.6180339887498949, 1.0);
                    c.dueUs = now + std::int64_t(phase * double(periodUs));
                    timers.push({c.dueUs, fd});
                } else {
                    if (windowStartUs) {
                        ++replies;
                        latencies.push_back(now - c.sentUs);
                    }
                    // Counted from the last due time, not from the reply, so the schedule does not
                    // drift: due at 5.00 s and answered at 5.02 s, the next is at 6.00 s. If that
                    // time has already passed, the query goes out at once.
                    c.dueUs = std::max(c.dueUs + periodUs, now);
                    timers.push({c.dueUs, fd});
                }
            }
            c.have = 0;
        }
        // Timers: a wait that is over, or a query that is due (stale entries are skipped).
        while (!timers.empty() && timers.top().atUs <= now) {
            const Due d = timers.top();
            timers.pop();
            auto it = conns.find(d.fd);
            if (it == conns.end())
                continue;
            Conn& c = it->second;
            if (c.waiting) {
                // Only the entry of the current request ends the wait. With a 100 ms period, a
                // query answered early leaves its timeout in the queue, and that entry may come up
                // while a later query is waiting.
                if (d.atUs == c.sentUs + kReplyWaitUs) {
                    c.waiting = false;
                    if (c.address < 0) {
                        // No address yet: asked again at the period, as the gateway does.
                        c.dueUs = c.sentUs + periodUs;
                    } else {
                        if (windowStartUs)
                            ++noReply;
                        c.dueUs = std::max(c.dueUs + periodUs, now);
                    }
                    timers.push({c.dueUs, d.fd});
                }
                continue;
            }
            // With no request in flight, only the entry for the current due time counts; timeouts
            // of answered requests are dropped here.
            if (d.atUs != c.dueUs)
                continue;
            if (c.address >= 0)
                query(c, now);
            else
                send(c, kAddressRead, 8, now);
        }
    }

    const std::int64_t windowUs = nowUs() - windowStartUs;
    std::uint64_t skipped = 0;
    // Whole periods only: a window of 10.4 s at 1 s expects 10 polls, and a sensor that was sent 8
    // adds 2 to `skipped`. Without a window nothing is expected.
    const std::uint64_t expected = windowStartUs ? std::uint64_t(windowUs / periodUs) : 0;
    for (auto& [fd, c] : conns)
        if (c.address >= 0 && c.windowPolls < expected)
            skipped += expected - c.windowPolls;
    std::sort(latencies.begin(), latencies.end());
    // The sample at rank q * n, held to the last index: of 200 sorted latencies, p50 is at index
    // 100 and p99 at 198. With no samples it gives -1.
    auto at = [&](double q) {
        return latencies.empty()
                   ? -1
                   : latencies[std::min(latencies.size() - 1, std::size_t(q * latencies.size()))];
    };
    std::printf("sensors %zu polls %llu replies %llu missed %llu p50_us %lld p99_us %lld\n", conns.size(),
                (unsigned long long)polls, (unsigned long long)replies,
                (unsigned long long)(noReply + skipped), (long long)at(0.5), (long long)at(0.99));
    std::fflush(stdout);
    return 0;
}
