#include "app/painting.h"

#include <QThreadPool>

namespace rv {

void limitPaintHelpers() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

} // namespace rv
