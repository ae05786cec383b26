#pragma once
// Fake sensors on a fixture's loopback connections, and a probe of a running cycle.

#include "support/constants.h"

#include <QByteArray>
#include <QTimer>
#include <functional>

class QTcpSocket;

namespace rv {
class frmMain;
}

namespace rv::test {

// Closes `s` with a reset (RST) instead of the orderly close.
void resetPeer(QTcpSocket* s);

// Answers the data query: every eight bytes it receives are one request; each that is kQuery gets
// `reply`, any other is counted and left unanswered. Once it has answered `closeAfter` queries it
// closes (or resets) at the next one instead; a negative `closeAfter` answers for ever. A null socket
// (a sensor that did not connect) answers nothing.
class AnsweringSensor {
public:
    explicit AnsweringSensor(QTcpSocket* socket, int closeAfter = -1, bool reset = false,
                             QByteArray reply = kReply);
    AnsweringSensor(const AnsweringSensor&) = delete;
    AnsweringSensor& operator=(const AnsweringSensor&) = delete;

    QTcpSocket* socket() const { return socket_; }
    int replies = 0; // queries answered
    int others = 0;  // requests that were not the data query

private:
    QTcpSocket* socket_;
    QByteArray pending_;
};

// Looks at a running cycle from inside the nested reply waits, where a test function cannot look:
// notes how many cycle steps ran at once, and stops the cycle when `done` says so.
class CycleProbe {
public:
    CycleProbe(frmMain& w, std::function<bool()> done);
    int maxRunning = 0;

private:
    QTimer timer_;
};

} // namespace rv::test
