#pragma once
// A timer with the designed semantics: it ticks only while it is enabled and its interval is above 0.
// (A running QTimer with interval 0 would fire on every pass of the event loop.)
// Ticks are delivered through the event queue, so a tick that falls due while an earlier tick's handler
// waits inside Delay is delivered there, nested, instead of being held back.

#include <QObject>
#include <QTimer>

namespace rv {

class DesignTimer : public QObject {
    Q_OBJECT
public:
    explicit DesignTimer(QObject* parent = nullptr);

    bool Enabled() const { return enabled_; }
    void setEnabled(bool on);
    int Interval() const { return interval_; }
    void setInterval(int ms);
    // True while the underlying clock runs (enabled and interval above 0).
    bool isTicking() const { return timer_.isActive(); }

signals:
    void Timer();

private:
    void update();

    QTimer timer_;
    bool enabled_ = false;
    int interval_ = 0;
};

} // namespace rv
