#include "link/delay.h"

#include "link/tick.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace rv {

void Delay(std::int32_t ms) {
    delayImplementation(ms);
}

void sleepingDelay(std::int32_t ms) {
    const std::uint32_t start = GetTickCount();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const std::uint32_t elapsed = GetTickCount() - start; // modulo 2^32: right across 2^31 and the wrap
        if (ms <= 0 || elapsed >= static_cast<std::uint32_t>(ms))
            return;
        // Sleep in an event loop until the rest of the time is up; every event is dispatched meanwhile.
        QEventLoop loop;
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
        wake.start(static_cast<int>(static_cast<std::uint32_t>(ms) - elapsed));
        loop.exec();
    }
}

} // namespace rv
