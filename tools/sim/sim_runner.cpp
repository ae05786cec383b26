/*
 * Owns one SimConnection per simulated sensor and decides when the whole run is over. The
 * constructor copies the options into each link and wires its signals to the two output sinks;
 * start() then dials them all. Connections end by themselves or through the run timer, and
 * checkEnd() emits finished() after the last one.
 */
#include "sim/sim_runner.h"

#include <algorithm>

namespace rv::sim {

SimRunner::SimRunner(const SimOptions& options, Sink print, Sink complain, QObject* parent)
    : QObject(parent), options_(options), print_(std::move(print)), complain_(std::move(complain)) {
    for (int i = 0; i < options_.sensors; ++i) {
        LinkSetup link;
        link.host = options_.host;
        link.bind = options_.bind;
        link.port = options_.port;
        link.number = i + 1;
        link.uploadMs = options_.uploadMs;
        link.delayMs = options_.delayMs;
        link.split = options_.split;
        link.splitAt = options_.splitAt;
        link.badCrc = options_.badCrc;
        link.exception = options_.exception;
        link.wrongAddress = options_.wrongAddress;
        link.dropAfter = options_.dropAfter;
        link.reconnect = options_.reconnect;
        link.seed = options_.seed + static_cast<quint32>(i);
        auto c = std::make_unique<SimConnection>(link, sensorSetup(options_, i));
        if (!options_.quiet) {
            connect(c.get(), &SimConnection::served, this, [this](const QString& l) { print_(l); });
            connect(c.get(), &SimConnection::event, this, [this](const QString& l) { print_(l); });
        }
        // Connected even in quiet mode, so failures are still counted and printed.
        connect(c.get(), &SimConnection::failed, this, [this](const QString& e) {
            ++failures_;
            complain_(e);
        });
        // Queued, so the check runs from the event loop and not inside a connection's own call or
        // the loop that stops them all.
        connect(c.get(), &SimConnection::ended, this, &SimRunner::checkEnd, Qt::QueuedConnection);
        connections_.push_back(std::move(c));
    }
    runTimer_.setSingleShot(true);
    connect(&runTimer_, &QTimer::timeout, this, [this] {
        for (auto& c : connections_)
            c->stop();
    });
}

void SimRunner::start() {
    if (options_.runMs > 0)
        runTimer_.start(options_.runMs);
    for (auto& c : connections_)
        c->start();
}

void SimRunner::checkEnd() {
    // When the timer stops three connections together, three checks are queued and all find
    // everything ended; the flag lets only the first emit finished().
    if (finished_ ||
        !std::all_of(connections_.begin(), connections_.end(), [](const auto& c) { return c->hasEnded(); }))
        return;
    finished_ = true;
    runTimer_.stop();
    emit finished(exitCode());
}

} // namespace rv::sim
