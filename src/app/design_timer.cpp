#include "app/design_timer.h"

namespace rv {

DesignTimer::DesignTimer(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Queued so that the QTimer's own activation is over before the handler runs: Qt does not
        // re-fire a timer while its timeout is being handled, which would hold back nested ticks.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (timer_.isActive())
                    emit Timer();
            },
            Qt::QueuedConnection);
    });
}

void DesignTimer::setEnabled(bool on) {
    enabled_ = on;
    update();
}

void DesignTimer::setInterval(int ms) {
    interval_ = ms;
    update();
}

void DesignTimer::update() {
    if (enabled_ && interval_ > 0) {
        if (!timer_.isActive() || timer_.interval() != interval_)
            timer_.start(interval_);
    } else {
        timer_.stop();
    }
}

} // namespace rv
