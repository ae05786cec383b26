#pragma once
// What every benchmark shares: clocks, process figures, the window under measurement and the result
// lines that scripts/bench turns into its table.
//
// Output, one line each on stdout:
//   ROW<TAB>goal<TAB>measured<TAB>reference<TAB>ratio<TAB>met|not met
//   INFO<TAB>free text (figures behind a row, shown under the table)

#include "app/frmMain.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rv::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}
inline double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// CPU time of this process (user + system, every thread), in seconds.
double cpuSeconds();
// Resident set size of this process, in KiB.
long rssKiB();
// Open descriptors of this process.
int openDescriptors();

// The value at fraction q (0..1) of the sorted samples.
double percentile(std::vector<double> samples, double q);

// Runs the event loop until `done` holds (checked after every pass) or `timeoutMs` passed.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for `ms` milliseconds.
void runFor(int ms);

// A free TCP port on 127.0.0.2.
quint16 freePort();

// The window as the operator has it (shown, offscreen), listening on 127.0.0.2 at a free port, with
// its message boxes recorded and the program end disabled.
struct Window {
    Window();
    ~Window();
    frmMain& w() { return *window; }
    // Form_Load; true when the server listens.
    bool start();
    std::unique_ptr<frmMain> window;
    QStringList messages;
    quint16 port = 0;
};

void row(const QString& goal, const QString& measured, const QString& reference, double ratio, bool met);
// A row that has no goal of its own (a figure shown beside one that has).
void figure(const QString& what, const QString& measured, const QString& reference, double ratio);
void info(const QString& text);

// "12.3" with `decimals` places.
QString fmt(double value, int decimals = 1);

// True when the command line holds `flag`.
bool hasFlag(int argc, char** argv, const char* flag);
// The value after `option`, or `fallback`.
QString optionValue(int argc, char** argv, const char* option, const QString& fallback = {});

} // namespace rv::bench
