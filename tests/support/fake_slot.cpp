#include "support/fake_slot.h"

#include "app/frmMain.h"

namespace rv::test {

std::vector<FakeSlot*> useFakeSlots(frmMain& w, const QList<QPair<QString, int>>& peers) {
    qDeleteAll(w.tcpclient);
    w.tcpclient.clear();
    std::vector<FakeSlot*> fakes;
    for (const auto& [ip, port] : peers) {
        fakes.push_back(new FakeSlot(static_cast<int>(w.tcpclient.size()), &w, ip, port));
        w.tcpclient.push_back(fakes.back());
    }
    w.ClientCount = static_cast<std::int16_t>(peers.size());
    return fakes;
}

} // namespace rv::test
