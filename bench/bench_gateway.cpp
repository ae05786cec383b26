// The gateway at the descriptor limit: as many simulated sensors as the limit allows less the reserve
// (rv4836-sim processes of 249 sensors each), polled every 1000 ms for 60 s (--quick: 2,000 for 10 s).
// Gateway CPU (% of a core), polls missed, p99 query-to-reply and memory per sensor, against two peers
// in the same run with the same simulators: the floor, a bare epoll loop doing the same exchange
// (peers/epoll_floor), and an asyncio server with pymodbus' CRC (peers/asyncio_poller.py).
//
//   bench_gateway [--quick] [--sensors N] [--seconds S] [--threads N] [--no-mqtt]
//
// The gateway runs in this process (the library the program is built on, with no log), so that its
// per-sensor health can be read; the peers run as processes and report their own counts at SIGTERM.
// A poll is missed when it had no reply within the wait or was not sent in its period.
//
// Then the gateway again with the same load, publishing to a mosquitto this bench starts on a free
// loopback port (--no-mqtt: not): the state messages a QoS-1 subscriber on a thread of this process gets
// per second, the reply-to-receipt p99 (the payload's time to the subscriber's clock), the gateway's CPU
// against the run without MQTT (the subscriber's thread not counted), the broker's CPU, and what was
// lost: the bridge's dropped count, and per sensor the readings the gateway took up to the window's end
// against the state messages that reached the subscriber (in order, so a count that caught up is all of
// them).
#include "support.h"

#include "gateway/gateway.h"
#include "gateway/mqtt/payloads.h"
#include "link/open_files.h"
#include "link/socket_control.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mosquitto.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>

using namespace rv;
using namespace rv::bench;

namespace {

constexpr int kPollMs = 1000;
constexpr int kPerSim = 249;         // the simulator's sensors per process (one per device address)
constexpr int kOwnDescriptors = 200; // this process's own, besides the sensors' and the reserve
constexpr int kWarmUpMs = 3000;

quint16 freePort() {
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

// CPU seconds and resident KiB of a process (0: this one).
double cpuOf(qint64 pid) {
    if (pid == 0) {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th, stime the 15th.
    const QList<QByteArray> w = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return w.size() > 13 ? double(w[11].toLongLong() + w[12].toLongLong()) / double(sysconf(_SC_CLK_TCK))
                         : -1;
}

qint64 rssOf(qint64 pid) {
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

int socketsOf(qint64 pid) {
    const QString dir = QStringLiteral("/proc/%1/fd/").arg(pid);
    int n = 0;
    char target[64];
    for (const QString& fd : QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::System)) {
        const ssize_t len = ::readlink(QFile::encodeName(dir + fd).constData(), target, sizeof target);
        n += len > 7 && std::memcmp(target, "socket:", 7) == 0 ? 1 : 0;
    }
    return n;
}

// Runs the event loop until `done` holds, looking every 100 ms (the look itself costs).
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto t0 = Clock::now();
    while (!done()) {
        if (secondsSince(t0) * 1000 >= timeoutMs)
            return false;
        waitUntil([] { return false; }, 100);
    }
    return true;
}

// SIGTERM to the process by its PID, then up to 10 s for it to end (killed after that).
void endByPid(QProcess& p) {
    if (p.state() != QProcess::NotRunning && p.processId() > 0)
        ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(10000))
        p.kill();
    p.waitForFinished(5000);
}

// The simulators: `sensors` in processes of kPerSim, each with codes of its own (readings from -48 C up,
// so that 249 fit below the highest, 200 C), ended by their PIDs. They are started detached, so that
// their pipes and process handles are not polled by the event loop of this process, where the gateway
// under test runs: a real gateway has no simulators of its own.
class Simulators {
public:
    Simulators(int sensors, quint16 port, int runMs) {
        const QString exe = QStringLiteral(RV4836_SIM_EXE);
        for (int first = 0, k = 0; first < sensors; first += kPerSim, ++k) {
            QProcess p;
            p.setProgram(exe);
            p.setArguments({"--host", "127.0.0.1", "--port", QString::number(port), "--sensors",
                            QString::number(std::min(kPerSim, sensors - first)), "--device-code",
                            QString::number(100000 + first), "--temperature", "-48", "--reconnect", "--quiet",
                            "--run-ms", QString::number(runMs)});
            p.setStandardInputFile(QProcess::nullDevice());
            p.setStandardOutputFile(QProcess::nullDevice());
            p.setStandardErrorFile(QProcess::nullDevice());
            qint64 pid = 0;
            if (p.startDetached(&pid) && pid > 0)
                pids_.push_back(pid_t(pid));
            else
                failed_ = true;
        }
    }
    ~Simulators() {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGTERM);
        waitFor([&] { return ended() == pids_.size(); }, 10000);
        for (const pid_t pid : pids_)
            if (::kill(pid, 0) == 0)
                ::kill(pid, SIGKILL);
    }
    // A simulator that did not start or ended before its time (a bad option, or it could not connect).
    bool anyEnded() const { return failed_ || ended() > 0; }

private:
    std::size_t ended() const {
        return std::size_t(
            std::count_if(pids_.begin(), pids_.end(), [](pid_t pid) { return ::kill(pid, 0) != 0; }));
    }
    std::vector<pid_t> pids_;
    bool failed_ = false;
};

// mosquitto on a free loopback port with the config this bench writes: no persistence, and queues deep
// enough that it drops nothing for a QoS-1 subscriber over the run. Ended by its PID.
class Broker {
public:
    explicit Broker(const QString& dir) : port_(freePort()) {
        QFile conf(dir + QStringLiteral("/mosquitto.conf"));
        if (!conf.open(QIODevice::WriteOnly) || port_ == 0)
            return;
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                  "log_dest none\nmax_queued_messages 2000000\nmax_queued_bytes 0\n"
                                  "max_inflight_messages 1000\n")
                       .arg(port_)
                       .toUtf8());
        conf.close();
        proc_.setStandardInputFile(QProcess::nullDevice());
        proc_.setStandardOutputFile(QProcess::nullDevice());
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral(RV4836_MOSQUITTO_EXE), {QStringLiteral("-c"), conf.fileName()});
        ready_ = proc_.waitForStarted(5000) &&
                 waitFor(
                     [&] {
                         QTcpSocket s;
                         s.connectToHost(QHostAddress::LocalHost, port_);
                         return s.waitForConnected(100) || proc_.state() == QProcess::NotRunning;
                     },
                     10000) &&
                 proc_.state() == QProcess::Running;
    }
    ~Broker() { endByPid(proc_); }
    bool ready() const { return ready_; }
    quint16 port() const { return port_; }
    qint64 pid() const { return proc_.processId(); }

private:
    quint16 port_;
    QProcess proc_;
    bool ready_ = false;
};

// Microseconds of the wall clock, the clock the payload's time is taken from.
qint64 wallUs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// A QoS-1 subscriber to the state topics on libmosquitto's thread: counts every message per topic and,
// while `measuring`, keeps each one's reply-to-receipt time. Its thread's CPU is read apart, so that
// the gateway's figure leaves it out.
class StateSubscriber {
public:
    StateSubscriber(quint16 port, const QString& filter) : filter_(filter.toUtf8()) {
        mosquitto_lib_init();
        client_ = mosquitto_new(nullptr, true, this);
        if (!client_)
            return;
        mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1); // its PUBACKs never wait
        mosquitto_connect_callback_set(client_, [](mosquitto* m, void* p, int rc) {
            auto* self = static_cast<StateSubscriber*>(p);
            pthread_getcpuclockid(pthread_self(), &self->cpuClock_);
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, self->filter_.constData(), 1);
        });
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* p, int, int, const int*) {
            static_cast<StateSubscriber*>(p)->subscribed_ = true;
        });
        mosquitto_message_callback_set(client_, [](mosquitto*, void* p, const mosquitto_message* m) {
            static_cast<StateSubscriber*>(p)->got(m);
        });
        started_ = mosquitto_connect(client_, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS &&
                   mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
    }
    ~StateSubscriber() {
        if (!client_)
            return;
        if (started_) {
            mosquitto_disconnect(client_);
            mosquitto_loop_stop(client_, false);
        }
        mosquitto_destroy(client_);
        mosquitto_lib_cleanup();
    }
    bool subscribed() const { return subscribed_; }
    void measure(bool on) { measuring_ = on; }
    std::uint64_t total() const { return total_; }
    std::uint64_t unreadable() const { return unreadable_; }
    // CPU seconds of its thread so far.
    double cpu() const {
        timespec t{};
        return subscribed_ && clock_gettime(cpuClock_, &t) == 0 ? double(t.tv_sec) + double(t.tv_nsec) / 1e9
                                                                : 0;
    }
    std::uint64_t count(const std::string& topic) const {
        const std::lock_guard lock(mutex_);
        const auto it = counts_.find(topic);
        return it == counts_.end() ? 0 : it->second;
    }
    std::vector<double> latencies() const {
        const std::lock_guard lock(mutex_);
        return latencies_;
    }

private:
    void got(const mosquitto_message* m) {
        const qint64 now = wallUs();
        const std::lock_guard lock(mutex_);
        ++counts_[m->topic];
        ++total_;
        if (!measuring_)
            return;
        // "time":"2026-01-01T08:00:00.123+08:00"
        const QByteArray payload =
            QByteArray::fromRawData(static_cast<const char*>(m->payload), m->payloadlen);
        const qsizetype at = payload.indexOf("\"time\":\"");
        const qsizetype end = at < 0 ? -1 : payload.indexOf('"', at + 8);
        const QDateTime t =
            end < 0 ? QDateTime()
                    : QDateTime::fromString(QString::fromLatin1(payload.mid(at + 8, end - at - 8)),
                                            Qt::ISODateWithMs);
        if (!t.isValid()) {
            ++unreadable_;
            return;
        }
        latencies_.push_back(double(now - t.toMSecsSinceEpoch() * 1000) / 1000.0);
    }

    QByteArray filter_;
    mosquitto* client_ = nullptr;
    bool started_ = false;
    clockid_t cpuClock_{};
    std::atomic<bool> subscribed_{false}, measuring_{false};
    std::atomic<std::uint64_t> total_{0}, unreadable_{0};
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::uint64_t> counts_;
    std::vector<double> latencies_;
};

struct Result {
    QString name;
    int sensors = 0;
    double cpuShare = -1; // of one core over the window
    std::uint64_t polls = 0, missed = 0;
    double readingsPerSecond = 0; // the gateway's, in the window
    double p99Ms = -1;
    double kibPerSensor = -1;
    bool ok = false;
    QString note;
};

// The MQTT run's figures besides the gateway's own.
struct Delivery {
    double perSecond = 0; // state messages the subscriber got in the window
    double p99Ms = 0;     // reply (the payload's time, whole ms) to receipt
    std::uint64_t samples = 0, unreadable = 0;
    std::uint64_t dropped = 0;  // the bridge's, readings and others
    int queue = 0;              // the bridge's queue, in messages
    std::uint64_t readings = 0; // the gateway's, from its start to the window's end
    std::uint64_t missing = 0;  // of those, not at the subscriber within the drain
    double brokerCpu = -1;      // share of a core over the window
    double subscriberCpu = 0;   // left out of the gateway's
};

// The samples of a histogram as the middles of their buckets, in order, read back through its
// nearest-rank quantiles (exact while it holds fewer than 1,000 samples; above, one per thousandth).
void samplesOf(const monitor::LatencyHistogram& h, std::vector<double>& out) {
    const std::uint64_t n = h.count();
    if (n == 0)
        return;
    if (n < 1000) {
        for (std::uint64_t i = 1; i <= n; ++i)
            out.push_back(double(*h.quantile(int(i * 1000 / n))));
        return;
    }
    for (int pm = 1; pm <= 1000; ++pm)
        out.insert(out.end(), n / 1000, double(*h.quantile(pm)));
}

// With `delivery`, the gateway publishes to a broker of its own and the figures of that go there.
Result runGateway(int sensors, int seconds, int threads, Delivery* delivery = nullptr) {
    Result r;
    r.name = QStringLiteral("gateway");
    QTemporaryDir state;
    std::unique_ptr<Broker> broker;
    std::unique_ptr<StateSubscriber> subscriber;
    gateway::Options o;
    if (delivery) {
        broker = std::make_unique<Broker>(state.path());
        if (!broker->ready()) {
            r.note = QStringLiteral("mosquitto did not start");
            return r;
        }
        gateway::MqttOptions m;
        m.host = QStringLiteral("127.0.0.1");
        m.port = broker->port();
        m.clientId = QStringLiteral("rv4836-bench");
        // At the start every sensor's retained configs go out before any reading: the queue holds the
        // readings of that time (ten seconds of them), as a site of this size would set it.
        m.queue = std::max(m.queue, 10 * sensors * 1000 / kPollMs);
        delivery->queue = m.queue;
        o.mqtt = m;
        subscriber =
            std::make_unique<StateSubscriber>(broker->port(), m.prefix + QStringLiteral("/sensor/+/state"));
        if (!waitFor([&] { return subscriber->subscribed(); }, 10000)) {
            r.note = QStringLiteral("the subscriber did not subscribe");
            return r;
        }
    }
    o.listenAddress = QStringLiteral("127.0.0.1");
    o.listenPort = freePort();
    o.pollMs = kPollMs;
    o.summaryS = 0;
    if (threads > 0)
        o.threads = threads;
    r.name = QStringLiteral("gateway%1, up to %2 event loops")
                 .arg(delivery ? QStringLiteral(" with MQTT") : QString())
                 .arg(o.threadCount());
    o.stateDir = state.path();
    const qint64 rss0 = rssOf(0);
    gateway::Gateway g(o, [](const QString&) {});
    if (g.start() != 0) {
        r.note = QStringLiteral("the gateway did not start");
        return r;
    }
    Simulators sims(sensors, g.port(), (seconds + 240) * 1000);
    auto named = [&] { return g.sensorCount(); };
    if (!waitFor([&] { return named() >= std::size_t(sensors) || sims.anyEnded(); }, 180000) ||
        sims.anyEnded()) {
        r.note = QStringLiteral("%1 of %2 sensors named; %3").arg(named()).arg(sensors).arg(g.summary());
        return r;
    }
    waitUntil([] { return false; }, kWarmUpMs);
    struct Before {
        std::uint64_t polls, noReply, readings;
        std::vector<double> latencies;
    };
    std::map<QString, Before> before;
    for (const auto& [id, s] : g.sensors()) {
        Before& b = before[id];
        b = {s.health.polls, s.health.noReply, s.health.readings, {}};
        samplesOf(s.health.latency, b.latencies);
    }
    const qint64 brokerPid = broker ? broker->pid() : 0;
    const double sub0 = subscriber ? subscriber->cpu() : 0;
    const double broker0 = broker ? cpuOf(brokerPid) : 0;
    const std::uint64_t got0 = subscriber ? subscriber->total() : 0;
    if (subscriber)
        subscriber->measure(true);
    const double cpu0 = cpuOf(0);
    const auto t0 = Clock::now();
    waitUntil([] { return false; }, seconds * 1000);
    const double wall = secondsSince(t0);
    const double subCpu = subscriber ? subscriber->cpu() - sub0 : 0;
    r.cpuShare = (cpuOf(0) - cpu0 - subCpu) / wall;
    r.kibPerSensor = double(rssOf(0) - rss0) / sensors;
    if (delivery) {
        subscriber->measure(false);
        const double broker1 = cpuOf(brokerPid);
        delivery->brokerCpu = broker0 >= 0 && broker1 >= broker0 ? (broker1 - broker0) / wall : -1;
        delivery->subscriberCpu = subCpu / wall;
        delivery->perSecond = double(subscriber->total() - got0) / wall;
    }
    const std::uint64_t expected = std::uint64_t(wall * 1000 / kPollMs);
    std::vector<double> latencies;
    for (const auto& [id, s] : g.sensors()) {
        const Before& b = before[id];
        const std::uint64_t polls = s.health.polls - b.polls;
        r.polls += polls;
        r.missed += (s.health.noReply - b.noReply) + (polls < expected ? expected - polls : 0);
        r.readingsPerSecond += double(s.health.readings - b.readings) / wall;
        // The window's replies: the samples now less those before it (both sorted).
        std::vector<double> now;
        samplesOf(s.health.latency, now);
        std::set_difference(now.begin(), now.end(), b.latencies.begin(), b.latencies.end(),
                            std::back_inserter(latencies));
    }
    r.p99Ms = percentile(latencies, 0.99);
    r.sensors = int(g.sensors().size());
    r.ok = true;
    if (delivery) {
        // Every reading taken so far, per sensor, against what reached the subscriber once it caught up.
        const gateway::mqtt::Topics topics(o.mqtt->prefix, o.mqtt->clientId, o.mqtt->haPrefix);
        std::vector<std::pair<std::string, std::uint64_t>> taken;
        for (const auto& [id, s] : g.sensors())
            taken.emplace_back(topics.state(id).toStdString(), s.health.readings);
        auto missing = [&] {
            std::uint64_t n = 0;
            for (const auto& [topic, readings] : taken)
                n += readings - std::min(readings, subscriber->count(topic));
            return n;
        };
        waitFor([&] { return missing() == 0; }, 30000);
        delivery->missing = missing();
        for (const auto& t : taken)
            delivery->readings += t.second;
        const gateway::mqtt::Outbox& out = g.bridge()->outbox();
        delivery->dropped = out.droppedReadings() + out.droppedOther();
        const std::vector<double> e2e = subscriber->latencies();
        delivery->samples = e2e.size();
        delivery->unreadable = subscriber->unreadable();
        delivery->p99Ms = percentile(e2e, 0.99);
    }
    g.stop();
    return r;
}

// A peer as a process: "listening" on stdout, SIGUSR1 starts the window, SIGTERM ends it with its line.
Result runPeer(const QString& name, const QString& program, const QStringList& args, int sensors,
               int seconds) {
    Result r;
    r.name = name;
    const quint16 port = freePort();
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(program,
               args + QStringList{"--port", QString::number(port), "--poll-ms", QString::number(kPollMs)});
    if (!peer.waitForStarted(10000) || !waitUntil([&] { return peer.canReadLine(); }, 20000) ||
        !peer.readLine().startsWith("listening")) {
        r.note = QStringLiteral("%1 did not start").arg(program);
        peer.kill();
        peer.waitForFinished(5000);
        return r;
    }
    const qint64 pid = peer.processId();
    struct Ender { // ends the peer by its PID on every way out
        QProcess& p;
        ~Ender() { endByPid(p); }
    } ender{peer};
    const qint64 rss0 = rssOf(pid);
    {
        Simulators sims(sensors, port, (seconds + 240) * 1000);
        if (!waitFor([&] { return socketsOf(pid) >= sensors + 1 || sims.anyEnded(); }, 180000) ||
            sims.anyEnded()) {
            r.note = QStringLiteral("%1 of %2 sensors connected").arg(socketsOf(pid) - 1).arg(sensors);
            return r;
        }
        waitUntil([] { return false; }, kWarmUpMs);
        ::kill(pid_t(pid), SIGUSR1);
        const double cpu0 = cpuOf(pid);
        const auto t0 = Clock::now();
        waitUntil([] { return false; }, seconds * 1000);
        const double wall = secondsSince(t0);
        r.cpuShare = (cpuOf(pid) - cpu0) / wall;
        r.kibPerSensor = double(rssOf(pid) - rss0) / sensors;
        ::kill(pid_t(pid), SIGTERM);
        if (!waitUntil([&] { return peer.canReadLine(); }, 60000)) {
            r.note = QStringLiteral("%1 gave no counts").arg(name);
            return r;
        }
    }
    // "sensors N polls N replies N missed N p50_us N p99_us N"
    const QList<QByteArray> w = peer.readLine().trimmed().split(' ');
    std::map<QByteArray, qint64> v;
    for (int i = 0; i + 1 < w.size(); i += 2)
        v[w[i]] = w[i + 1].toLongLong();
    r.sensors = int(v["sensors"]);
    r.polls = std::uint64_t(v["polls"]);
    r.missed = std::uint64_t(v["missed"]);
    r.p99Ms = double(v["p99_us"]) / 1000.0;
    r.ok = true;
    return r;
}

QString describe(const Result& r) {
    if (!r.ok)
        return QStringLiteral("%1: failed (%2)").arg(r.name, r.note);
    return QStringLiteral(
               "%1: %2 sensors, CPU %3 % of a core, %4 polls, %5 missed, p99 %6 ms, %7 KiB per sensor")
        .arg(r.name)
        .arg(r.sensors)
        .arg(fmt(r.cpuShare * 100))
        .arg(r.polls)
        .arg(r.missed)
        .arg(fmt(r.p99Ms, 2))
        .arg(fmt(r.kibPerSensor, 2));
}

void mqttRows(const QString& n, const Result& gw, const Result& mq, const Delivery& d) {
    const QString head = QStringLiteral("15 gateway + MQTT, %1 sensors: ").arg(n);
    const QString rate = head + QStringLiteral("state messages delivered per second");
    const QString p99 = head + QStringLiteral("reply-to-subscriber p99");
    const QString cpu = head + QStringLiteral("gateway CPU (goal <= 1.5x without MQTT)");
    const QString lost = head + QStringLiteral("readings lost (goal 0)");
    const QString brokerCpu = head + QStringLiteral("broker CPU");
    if (!mq.ok) {
        for (const QString& goal : {rate, p99, cpu, lost, brokerCpu})
            unmeasured(goal, mq.note);
        return;
    }
    figure(rate, fmt(d.perSecond) + QStringLiteral(" /s"),
           QStringLiteral("readings taken %1 /s").arg(fmt(mq.readingsPerSecond)),
           mq.readingsPerSecond > 0 ? d.perSecond / mq.readingsPerSecond : 0);
    if (d.samples == 0)
        unmeasured(p99, QStringLiteral("no state message with a readable time in the window"));
    else
        figure(p99, fmt(d.p99Ms, 1) + QStringLiteral(" ms (the payload's time in whole ms)"),
               QStringLiteral("query-to-reply p99 %1 ms").arg(fmt(mq.p99Ms, 0)),
               mq.p99Ms > 0 ? d.p99Ms / mq.p99Ms : 0);
    if (gw.cpuShare <= 0)
        unmeasured(cpu, QStringLiteral("the run without MQTT used no measurable CPU"));
    else
        row(cpu, fmt(mq.cpuShare * 100) + QStringLiteral(" % of a core"),
            QStringLiteral("without MQTT %1 %").arg(fmt(gw.cpuShare * 100)), mq.cpuShare / gw.cpuShare,
            mq.cpuShare <= 1.5 * gw.cpuShare);
    // Published in order, so a sensor's count that caught up is all of its readings, unless the bridge
    // dropped some: then later ones make up the count, and only the dropped count is known.
    if (d.dropped > 0)
        row(lost,
            QStringLiteral("%1 dropped by the bridge (queue of %2 full); the rest not counted")
                .arg(d.dropped)
                .arg(d.queue),
            QStringLiteral("%1 readings taken").arg(d.readings),
            d.readings ? double(d.dropped) / double(d.readings) : 0, false);
    else
        row(lost, QStringLiteral("%1 of %2 not delivered, none dropped").arg(d.missing).arg(d.readings),
            QStringLiteral("per sensor: readings taken to the window's end against state messages received"),
            d.readings ? double(d.missing) / double(d.readings) : 0, d.missing == 0);
    if (d.brokerCpu < 0)
        unmeasured(brokerCpu, QStringLiteral("the broker's /proc entry could not be read"));
    else
        figure(brokerCpu, fmt(d.brokerCpu * 100) + QStringLiteral(" % of a core"),
               QStringLiteral("gateway with MQTT %1 %").arg(fmt(mq.cpuShare * 100)),
               mq.cpuShare > 0 ? d.brokerCpu / mq.cpuShare : 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const bool quick = hasFlag(argc, argv, "--quick");
    const std::uint64_t limit = raiseOpenFileLimit();
    const int allowed = int(limit) - SocketControl::kDescriptorReserve - kOwnDescriptors;
    const int sensors =
        optionValue(argc, argv, "--sensors", QString::number(quick ? std::min(2000, allowed) : allowed))
            .toInt();
    const int seconds = optionValue(argc, argv, "--seconds", QString::number(quick ? 10 : 60)).toInt();
    const QString peers = QCoreApplication::applicationDirPath() + QStringLiteral("/peers/");
    info(QStringLiteral("gateway bench: descriptor limit %1, %2 sensors in %3 simulators, poll every %4 ms, "
                        "%5 s measured after %6 s")
             .arg(limit)
             .arg(sensors)
             .arg((sensors + kPerSim - 1) / kPerSim)
             .arg(kPollMs)
             .arg(seconds)
             .arg(kWarmUpMs / 1000));

    const Result floor =
        runPeer(QStringLiteral("epoll floor"), peers + QStringLiteral("epoll_floor"), {}, sensors, seconds);
    const int threads = optionValue(argc, argv, "--threads", "0").toInt();
    const Result gw = runGateway(sensors, seconds, threads);
    const bool withMqtt = !hasFlag(argc, argv, "--no-mqtt");
    Delivery d;
    const Result mq = withMqtt ? runGateway(sensors, seconds, threads, &d) : Result{};
    const Result py = runPeer(QStringLiteral("asyncio + pymodbus"), QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral(RV4836_PEERS_DIR "/asyncio_poller.py")}, sensors, seconds);
    for (const Result* r : {&floor, &gw, &py})
        info(describe(*r));
    if (withMqtt)
        info(describe(mq) +
             (mq.ok ? QStringLiteral("; %1 state messages a second delivered (%2 readings a second taken), "
                                     "%3 latency samples, %4 unreadable; subscriber thread %5 % of a core, "
                                     "left out")
                          .arg(fmt(d.perSecond))
                          .arg(fmt(mq.readingsPerSecond))
                          .arg(d.samples)
                          .arg(d.unreadable)
                          .arg(fmt(d.subscriberCpu * 100))
                    : QString()));
    if (!gw.ok || !floor.ok)
        return 1;

    const QString ref = QStringLiteral("floor %1, asyncio %2");
    const QString n = QString::number(sensors);
    const double cpuRatio = floor.cpuShare > 0 ? gw.cpuShare / floor.cpuShare : 0;
    row(QStringLiteral("15 gateway, %1 sensors every 1000 ms: CPU (goal <= 2x the epoll floor)").arg(n),
        fmt(gw.cpuShare * 100) + QStringLiteral(" % of a core"),
        ref.arg(fmt(floor.cpuShare * 100) + QStringLiteral(" %"),
                py.ok ? fmt(py.cpuShare * 100) + QStringLiteral(" %") : QStringLiteral("failed")),
        cpuRatio, cpuRatio <= 2.0);
    row(QStringLiteral("15 gateway, %1 sensors: polls missed (goal 0)").arg(n),
        QStringLiteral("%1 of %2").arg(gw.missed).arg(gw.polls),
        ref.arg(floor.missed).arg(py.ok ? QString::number(py.missed) : QStringLiteral("failed")),
        floor.missed ? double(gw.missed) / double(floor.missed) : 0, gw.missed == 0);
    row(QStringLiteral("15 gateway, %1 sensors: query-to-reply p99 (goal <= 5 ms)").arg(n),
        fmt(gw.p99Ms, 0) + QStringLiteral(" ms (1 ms buckets)"),
        ref.arg(fmt(floor.p99Ms, 2) + QStringLiteral(" ms"),
                py.ok ? fmt(py.p99Ms, 2) + QStringLiteral(" ms") : QStringLiteral("failed")),
        floor.p99Ms > 0 ? gw.p99Ms / floor.p99Ms : 0, gw.p99Ms <= 5.0);
    row(QStringLiteral("15 gateway, %1 sensors: memory per sensor (goal <= 8 KiB)").arg(n),
        fmt(gw.kibPerSensor, 2) + QStringLiteral(" KiB"),
        ref.arg(fmt(floor.kibPerSensor, 2) + QStringLiteral(" KiB"),
                py.ok ? fmt(py.kibPerSensor, 2) + QStringLiteral(" KiB") : QStringLiteral("failed")),
        floor.kibPerSensor > 0 ? gw.kibPerSensor / floor.kibPerSensor : 0, gw.kibPerSensor <= 8.0);
    if (withMqtt)
        mqttRows(n, gw, mq, d);
    return 0;
}
