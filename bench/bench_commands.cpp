// Commands at scale: FindTarget plus the send with 32,767 connection slots (a fake socket layer, so
// no descriptors are needed) and the last entry of the connection list selected; the reference is the
// same with one slot.
#include "support.h"

#include "link/socket_control.h"

#include <QApplication>
#include <QListWidget>

using namespace rv;
using namespace rv::bench;

namespace {

// A connected slot that only names its peer and takes what is sent.
class FakeSlot : public SocketControl {
public:
    FakeSlot(int index, QObject* parent, QString ip, std::int32_t port)
        : SocketControl(index, parent), ip_(std::move(ip)), port_(port) {}
    std::int16_t State() const override { return sckConnected; }
    QString RemoteHostIP() const override { return ip_; }
    std::int32_t RemotePort() const override { return port_; }
    bool SendData(const QByteArray& data) override {
        sent += data.size();
        return true;
    }
    qint64 sent = 0;

private:
    QString ip_;
    std::int32_t port_;
};

// Microseconds per command, FindTarget and senddata, over `commands` commands.
double perCommandUs(int slotCount, int commands, bool& allSent) {
    frmMain w;
    w.messageBoxHook = [](const QString&, const QString&) {};
    w.endProgram = [] {};
    delete w.tcpclient[0];
    w.tcpclient.clear();
    for (int i = 0; i < slotCount; ++i) {
        // Sensors spread over a site's addresses, each on its own port.
        const QString ip = QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250 + 1);
        w.tcpclient.push_back(new FakeSlot(i, &w, ip, 40000 + i % 20000));
        w.List1->addItem(frmMain::peerAddress(*w.tcpclient.back()));
    }
    w.ClientCount = static_cast<std::int16_t>(slotCount);
    w.List1->setCurrentRow(slotCount - 1);
    const Frame query{0x01, 0x03, 0x00, 0x00, 0x00, 0x03, 0x05, 0xCB};
    auto* last = static_cast<FakeSlot*>(w.tcpclient.back());
    const auto t0 = Clock::now();
    for (int i = 0; i < commands; ++i)
        w.senddata(w.FindTarget(), query);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / commands;
    allSent = last->sent == qint64(commands) * qint64(query.size());
    return us;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool quick = hasFlag(argc, argv, "--quick");
    const int commands = quick ? 200 : 2000;
    bool refSent = false, toolSent = false;
    const double ref = perCommandUs(1, commands, refSent);
    const double tool = perCommandUs(kMaxSlots, commands, toolSent);
    row(QStringLiteral("4 FindTarget + senddata, %1 slots, last selected (goal <= 1000 us)").arg(kMaxSlots),
        fmt(tool, 1) + QStringLiteral(" us/command"), fmt(ref, 1) + QStringLiteral(" us (1 slot)"),
        ref > 0 ? tool / ref : 0, toolSent && tool <= 1000);
    if (!toolSent || !refSent)
        info(QStringLiteral("commands: not every frame reached the selected slot"));
    return 0;
}
