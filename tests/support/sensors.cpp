#include "support/sensors.h"

#include "app/frmMain.h"
#include "polling/cyclic.h"

#include <QTcpSocket>
#include <algorithm>
#include <sys/socket.h>

namespace rv::test {

void resetPeer(QTcpSocket* s) {
    const linger hard{1, 0};
    ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    s->abort();
}

AnsweringSensor::AnsweringSensor(QTcpSocket* socket, int closeAfter, bool reset, QByteArray reply)
    : socket_(socket) {
    if (!socket)
        return;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, closeAfter, reset, reply] {
        pending_ += socket_->readAll();
        while (pending_.size() >= kQuery.size()) {
            const QByteArray request = pending_.left(kQuery.size());
            pending_.remove(0, kQuery.size());
            if (request != kQuery) {
                ++others;
                continue;
            }
            if (closeAfter >= 0 && replies >= closeAfter) {
                reset ? resetPeer(socket_) : socket_->disconnectFromHost();
                return;
            }
            socket_->write(reply);
            ++replies;
        }
    });
}

CycleProbe::CycleProbe(frmMain& w, std::function<bool()> done) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, &w, done] {
        maxRunning = std::max(maxRunning, polling::runningSteps());
        if (done())
            w.cmdStopOnce_Click();
    });
    timer_.start(5);
}

} // namespace rv::test
