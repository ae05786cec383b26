#pragma once
// The whole run: one connection per sensor, the printed lines, the end after --run-ms or when every
// connection has ended, and the exit code.

#include "sim/sim_connection.h"
#include "sim/sim_options.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace rv::sim {

class SimRunner : public QObject {
    Q_OBJECT
public:
    // `print` takes the lines for stdout, `complain` the errors for stderr.
    using Sink = std::function<void(const QString&)>;
    SimRunner(const SimOptions& options, Sink print, Sink complain, QObject* parent = nullptr);

    void start();
    const std::vector<std::unique_ptr<SimConnection>>& connections() const { return connections_; }

    // 0 when every sensor connected or kept dialling; 1 when one could not connect.
    int exitCode() const { return failures_ > 0 ? 1 : 0; }

signals:
    void finished(int exitCode);

private:
    void checkEnd();

    SimOptions options_;
    Sink print_, complain_;
    std::vector<std::unique_ptr<SimConnection>> connections_;
    QTimer runTimer_;
    int failures_ = 0;
    bool finished_ = false;
};

} // namespace rv::sim
