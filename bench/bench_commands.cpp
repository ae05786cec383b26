// Commands at scale: FindTarget plus the send with 32,767 connection slots (a fake socket layer, so
// no descriptors are needed) and the last entry of the connection list selected; the reference is the
// same with one slot.
#include "support.h"

#include "support/fake_slot.h"

#include <QApplication>
#include <QListWidget>

using namespace rv;
using namespace rv::bench;

namespace {

// Microseconds per command, FindTarget and senddata, over `commands` commands after a first one.
double perCommandUs(int slotCount, int commands, bool& allSent, double& firstUs) {
    test::WindowFixture f;
    frmMain& w = f.w();
    // Sensors spread over a site's addresses, each on its own port.
    QList<QPair<QString, int>> peers;
    for (int i = 0; i < slotCount; ++i)
        peers.append({QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250 + 1), 40000 + i % 20000});
    const std::vector<test::FakeSlot*> fakes = test::useFakeSlots(w, peers);
    for (const test::FakeSlot* fake : fakes)
        w.List1->addItem(frmMain::peerAddress(*fake));
    w.List1->setCurrentRow(slotCount - 1);
    const Frame query = toFrame(test::kQuery);
    const test::FakeSlot* last = fakes.back();
    // The first lookup after the slots were made indexes them all: once, reported apart.
    const auto first = Clock::now();
    w.senddata(w.FindTarget(), query);
    firstUs = std::chrono::duration<double, std::micro>(Clock::now() - first).count();
    const auto t0 = Clock::now();
    for (int i = 0; i < commands; ++i)
        w.senddata(w.FindTarget(), query);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / commands;
    allSent = last->sent == qint64(commands + 1) * qint64(query.size());
    return us;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool quick = hasFlag(argc, argv, "--quick");
    const int commands = quick ? 200 : 2000;
    bool refSent = false, toolSent = false;
    double refFirst = 0, toolFirst = 0;
    const double ref = perCommandUs(1, commands, refSent, refFirst);
    const double tool = perCommandUs(kMaxSlots, commands, toolSent, toolFirst);
    row(QStringLiteral("4 FindTarget + senddata, %1 slots, last selected (goal <= 10 us)").arg(kMaxSlots),
        fmt(tool, 1) + QStringLiteral(" us/command"), fmt(ref, 1) + QStringLiteral(" us (1 slot)"),
        ref > 0 ? tool / ref : 0, toolSent && tool <= 10);
    info(QStringLiteral(
             "commands: the first after %1 slots were made (they are indexed then): %2 us; with 1 slot %3 us")
             .arg(kMaxSlots)
             .arg(fmt(toolFirst, 1), fmt(refFirst, 1)));
    if (!toolSent || !refSent)
        info(QStringLiteral("commands: not every frame reached the selected slot"));
    return 0;
}
