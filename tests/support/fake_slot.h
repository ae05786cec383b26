#pragma once
// A connection slot without a socket: it names a peer, reads taken (free while `free` is set) whatever
// its own state, and takes whatever is sent to it. For the link's bookkeeping, and for thousands of
// slots that need no descriptors.

#include "link/socket_control.h"

#include <QList>
#include <QPair>
#include <QString>
#include <vector>

namespace rv {
class frmMain;
}

namespace rv::test {

class FakeSlot : public SocketControl {
public:
    FakeSlot(int index, QObject* parent, QString ip, std::int32_t port)
        : SocketControl(index, parent), ip_(std::move(ip)), port_(port) {}
    std::int16_t State() const override { return free ? sckClosed : sckConnected; }
    QString RemoteHostIP() const override { return ip_; }
    std::int32_t RemotePort() const override { return port_; }
    bool SendData(const QByteArray& data) override {
        sent += data.size();
        return true;
    }

    // Now names another peer, as a reused slot does.
    void rename(QString ip, std::int32_t port) {
        ip_ = std::move(ip);
        port_ = port;
        AddressChanged();
    }

    bool free = false;
    qint64 sent = 0; // bytes taken by SendData

private:
    QString ip_;
    std::int32_t port_;
};

// Replaces the window's connection slots with fake ones that name `peers`, in order, and makes them
// all slots in use (ClientCount).
std::vector<FakeSlot*> useFakeSlots(frmMain& w, const QList<QPair<QString, int>>& peers);

} // namespace rv::test
