#pragma once
// Hostile peers for the gateway, on loopback: connections that never answer a request; each dials
// again `pauseMs` after its connection is closed or reset. With `strayEveryMs` each sends one byte that
// makes no frame that often. Header only: the gateway's tests and the benchmarks use it, in the thread
// that makes it.

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <vector>

namespace rv::test {

class SilentPeers : public QObject {
public:
    SilentPeers(quint16 port, int count, int pauseMs = 20, int strayEveryMs = 0)
        : port_(port), pauseMs_(pauseMs), peers_(std::size_t(count), nullptr) {
        for (int i = 0; i < count; ++i)
            dial(i);
        if (strayEveryMs > 0) {
            stray_.setInterval(strayEveryMs);
            connect(&stray_, &QTimer::timeout, this, [this] {
                for (QTcpSocket* s : peers_)
                    if (s && s->state() == QAbstractSocket::ConnectedState)
                        s->write("\x00", 1);
            });
            stray_.start();
        }
    }
    ~SilentPeers() override {
        stopping_ = true;
        for (QTcpSocket* s : peers_)
            if (s)
                s->abort();
    }
    int dials() const { return dials_; }
    int closes() const { return closes_; }
    // The local ports of the peers connected now.
    QList<quint16> connectedPorts() const {
        QList<quint16> ports;
        for (QTcpSocket* s : peers_)
            if (s && s->state() == QAbstractSocket::ConnectedState)
                ports << s->localPort();
        return ports;
    }

private:
    void dial(int i) {
        if (stopping_)
            return;
        auto* s = new QTcpSocket(this);
        peers_[std::size_t(i)] = s;
        ++dials_;
        connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        auto again = [this, s, i] {
            if (stopping_ || peers_[std::size_t(i)] != s)
                return;
            ++closes_;
            peers_[std::size_t(i)] = nullptr;
            s->disconnect(this);
            s->deleteLater();
            QTimer::singleShot(pauseMs_, this, [this, i] { dial(i); });
        };
        connect(s, &QTcpSocket::disconnected, this, again);
        connect(s, &QTcpSocket::errorOccurred, this, again);
        s->connectToHost(QHostAddress::LocalHost, port_);
    }

    quint16 port_;
    int pauseMs_;
    bool stopping_ = false;
    int dials_ = 0, closes_ = 0;
    std::vector<QTcpSocket*> peers_;
    QTimer stray_;
};

// Resident memory of a process in MiB, or -1.
inline qint64 residentMiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    return -1;
}

} // namespace rv::test
