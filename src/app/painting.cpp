#include "app/painting.h"

#include <QThreadPool>

namespace rv {

void limitPaintHelpers() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    // A thread needs descriptors when it starts (its event wake-up); one started later, after an idle
    // helper expired, may find none left while sensors hold them all. So the helper starts now and
    // never expires.
    pool->setExpiryTimeout(-1);
    pool->start([] {});
}

} // namespace rv
