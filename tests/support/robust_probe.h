#pragma once
// Measuring and loading tools for the fault tests and the soak: the process's descriptors, memory and
// CPU time, a lowered descriptor limit, a peer that floods, a probe of the event loop's delay, and the
// simulator as a child process. Everything is loopback only and bounded in time.

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <sys/resource.h>
#include <thread>

namespace rv::test {

// Open descriptors of this process (the entries of /proc/self/fd).
int openDescriptors();
// Those of them that are sockets (Qt may start a thread, with its wake-up descriptor, at any time).
int openSockets();
// Resident memory now and its peak since the start (or the last resetPeakResident()), in KiB.
qint64 residentKiB();
qint64 peakResidentKiB();
// Starts a new peak (Linux: clear_refs); false when the system does not allow it.
bool resetPeakResident();
// User plus system CPU time of this process so far, in seconds.
double cpuSeconds();

// Lowers the soft descriptor limit so that exactly `spare` descriptor numbers are free below it;
// restores the limit it found when destroyed.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int spare);
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool ok() const { return ok_; }
    rlim_t limit() const { return low_; }
    // Gives the limit found back before the end of the scope.
    void restore();

private:
    rlimit saved_{};
    rlim_t low_ = 0;
    bool ok_ = false;
    bool lowered_ = false;
};

// A peer that connects to host:port and writes `total` bytes as fast as the connection takes them,
// from a thread of its own with a blocking socket, then closes. Nothing it does waits on the GUI thread.
class Flooder {
public:
    Flooder(const QString& host, quint16 port, qint64 total, char fill = 'A');
    ~Flooder(); // stops writing and joins
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;

    qint64 written() const { return written_.load(); }
    bool connected() const { return connected_.load(); }
    bool done() const { return done_.load(); }
    // The local "ip:port" of the flooding connection, once connected.
    QString peer() const;
    double seconds() const { return seconds_.load(); }
    void stop() { stop_.store(true); }

private:
    void run(QString host, quint16 port, qint64 total, char fill);

    std::atomic<qint64> written_{0};
    std::atomic<bool> connected_{false}, done_{false}, stop_{false};
    std::atomic<int> localPort_{0};
    std::atomic<double> seconds_{0};
    std::thread thread_;
};

// Peers that come and go, from a thread of their own: at most `live` connections at once, each of which
// connects, sends a few bytes and is then reset (70 %) or closed (30 %) when its turn comes again.
class Churner {
public:
    Churner(const QString& host, quint16 port, int live);
    ~Churner(); // stops and closes everything
    Churner(const Churner&) = delete;
    Churner& operator=(const Churner&) = delete;
    qint64 cycles() const { return cycles_.load(); }
    void stop();

private:
    void run(QString host, quint16 port, int live);

    std::atomic<qint64> cycles_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Measures how late the event loop runs a timer: a 10 ms timer whose ticks are compared with the clock.
// `worstMs` is the longest gap between two ticks beyond the period.
class LoopDelayProbe : public QObject {
public:
    explicit LoopDelayProbe(QObject* parent = nullptr);
    void start();
    void stop() { timer_.stop(); }
    qint64 worstMs() const { return worst_; }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, worst_ = 0;
    int ticks_ = 0;
};

// rv4836-sim as a child process. It keeps the descriptor limit it started with: a test that lowers its
// own limit after start() leaves the sensors theirs.
class SimProcess : public QObject {
public:
    explicit SimProcess(const QString& executable, QObject* parent = nullptr);
    ~SimProcess() override; // ends the child

    bool start(const QStringList& arguments, int timeoutMs = 10000);
    void finish(int timeoutMs = 10000);
    QProcess& process() { return process_; }
    // The device address of the sensor that connected from "ip:port", from the child's lines (0 when
    // that peer has not been announced).
    int addressOf(const QString& peer) const { return addresses_.value(peer); }
    int announced() const { return int(addresses_.size()); }
    QString errors() const { return errors_; }

private:
    void readLines();

    QProcess process_;
    QString executable_;
    QByteArray pending_;
    QHash<QString, int> addresses_;
    QString errors_;
};

} // namespace rv::test
