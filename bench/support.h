#pragma once
// What every benchmark shares: clocks and the result lines that scripts/bench turns into its table; the
// window under measurement and the process figures (CPU time, memory, descriptors) come from the tests'
// support (tests/support).
//
// Output, one line each on stdout:
//   ROW<TAB>goal<TAB>measured<TAB>reference<TAB>ratio<TAB>met|not met
//   INFO<TAB>free text (figures behind a row, shown under the table)

#include "support/fixture.h"
#include "support/robust_probe.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace rv::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}
inline double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The value at fraction q (0..1) of the sorted samples.
double percentile(std::vector<double> samples, double q);

// Runs the event loop until `done` holds (checked after every pass) or `timeoutMs` passed. Unlike
// QTest::qWaitFor it never sleeps between passes, so a figure is not rounded up to its naps.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// The window as the operator has it: the tests' window fixture (message boxes recorded, program end
// disabled, listening on 127.0.0.2 at a free port), painted with one helper thread as the program does (the
// fixture sees to it).
class Window : public test::WindowFixture {
public:
    // Form_Load, then shown (offscreen); true when the server listens.
    bool startShown();
};

// The sensors of bench_storm's client side (`program --clients N --port P`): a process that dials N
// connections to 127.0.0.2:P at once when told to go, and holds them until it is destroyed.
class Clients {
public:
    Clients(const QString& program, int n, quint16 port);
    ~Clients();
    bool ready() const { return ready_; }
    void go();
    // The sensors' own count, once they are done connecting.
    QString report();

private:
    QProcess proc_;
    bool ready_ = false;
};

// Starts the simulator `program` against 127.0.0.2:`port` with `arguments` besides the address; its lines
// are discarded, its errors shown.
void startSimulator(QProcess& sim, const QString& program, quint16 port, const QStringList& arguments);

void row(const QString& goal, const QString& measured, const QString& reference, double ratio, bool met);
// A row that has no goal of its own (a figure shown beside one that has).
void figure(const QString& what, const QString& measured, const QString& reference, double ratio);
// A row that could not be measured: says so and why, never a figure.
void unmeasured(const QString& goal, const QString& why);
void info(const QString& text);

// "12.3" with `decimals` places.
QString fmt(double value, int decimals = 1);

// True when the command line holds `flag`.
bool hasFlag(int argc, char** argv, const char* flag);
// The value after `option`, or `fallback`.
QString optionValue(int argc, char** argv, const char* option, const QString& fallback = {});

} // namespace rv::bench
