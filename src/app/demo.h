#pragma once
// The demo start: the tool listens on a loopback address where simulated sensors connect, and starts
// the cyclic query once the first sensor is listed, so a new user sees live values within seconds.
// Nothing of this is active in normal use.

#include <QString>

namespace rv {

class frmMain;

// The loopback address the demo listens on; the simulated sensors connect to it.
inline const QString kDemoAddress = QStringLiteral("127.0.0.2");

// Call before Form_Load: the demo address becomes the first entry of the local address box (the
// machine's own addresses follow), and the first accepted sensor starts the cyclic query.
void enableDemo(frmMain& window);

} // namespace rv
