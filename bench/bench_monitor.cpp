// The monitor's cost: 100 simulated sensors uploading (separate processes) plus the cyclic query on
// one, with the monitor window open against the same run with it closed; the reply latency under that
// load; how fast a click in the monitor is handled while it takes 2,000 entries a second; the memory
// of 100,000 entries. The CPU rows are run on the platform the program is started on (scripts/bench:
// offscreen, and again under Xvfb with --cpu-only).
#include "support.h"

#include "app/monitor_models.h"
#include "app/monitor_session.h"
#include "app/monitor_window.h"
#include "polling/cyclic.h"
#include "protocol/frame.h"
#include "response/decoder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QTableView>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace rv;
using namespace rv::bench;

namespace {

QString platform() {
    return QGuiApplication::platformName() == QLatin1String("xcb") ? QStringLiteral("Xvfb")
                                                                   : QGuiApplication::platformName();
}

// Simulated sensors as a process of their own: `n` from `address` on, uploading every `uploadMs`.
std::unique_ptr<QProcess> sensors(const QString& sim, quint16 port, int n, int address, int uploadMs,
                                  int runSeconds) {
    auto p = std::make_unique<QProcess>();
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(sim, {QStringLiteral("--host"), QStringLiteral("127.0.0.2"), QStringLiteral("--port"),
                   QString::number(port), QStringLiteral("--sensors"), QString::number(n),
                   QStringLiteral("--address"), QString::number(address), QStringLiteral("--upload-ms"),
                   QString::number(uploadMs), QStringLiteral("--quiet"), QStringLiteral("--run-ms"),
                   QString::number(runSeconds * 1000)});
    return p;
}

void stop(std::unique_ptr<QProcess>& p) {
    if (p) {
        p->kill();
        p->waitForFinished(5000);
    }
}

// ---- 7a/7b: CPU with the monitor open and closed ----

struct Cpu {
    double percent = -1;
    double entriesPerSecond = 0;
    long sent = 0, answered = 0;
};

Cpu measureCpu(bool open, int seconds, const QString& sim) {
    Cpu c;
    Window win;
    MonitorSession session(win.w());
    if (!win.startShown())
        return c;
    // The queried sensor first, so that it is the first entry and has device address 1.
    auto queried = sensors(sim, win.port(), 1, 1, 1000, seconds + 90);
    if (!waitUntil([&] { return win.w().List1->count() >= 1; }, 20000))
        return c;
    auto others = sensors(sim, win.port(), 99, 2, 1000, seconds + 90);
    if (!waitUntil([&] { return win.w().List1->count() >= 100; }, 30000)) {
        info(QStringLiteral("monitor cpu: %1 of 100 sensors connected").arg(win.w().List1->count()));
        return c;
    }
    if (open)
        session.open();
    win.w().List1->setCurrentRow(0);
    win.w().txtTimerSet->setText(QStringLiteral("50"));
    win.w().cmdOneM_Click();
    test::runEventsFor(2000); // settle: every sensor uploads once, first paints

    const long sent0 = win.w().lblCounter->text().toLong();
    const long answered0 = win.w().lblErrCounter->text().toLong();
    const std::uint64_t entries0 = session.monitor().log().nextSerial();
    const double cpu0 = test::cpuSeconds();
    const auto t0 = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, [&] {
        const double span = secondsSince(t0);
        c.percent = 100.0 * (test::cpuSeconds() - cpu0) / span;
        c.entriesPerSecond = double(session.monitor().log().nextSerial() - entries0) / span;
        c.sent = win.w().lblCounter->text().toLong() - sent0;
        c.answered = win.w().lblErrCounter->text().toLong() - answered0;
        win.w().cmdStopOnce_Click();
        loop.quit();
    });
    loop.exec();
    waitUntil([] { return polling::runningSteps() == 0; }, 5000);
    stop(queried);
    stop(others);
    return c;
}

// ---- 7c: reply latency with the monitor open under the upload load ----

// Writes data-query replies with temperatures no simulated sensor reads (below zero), one at a time,
// each once the window has shown the one before.
class LatencySensor {
public:
    explicit LatencySensor(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(0x7F000002);
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~LatencySensor() { ::close(fd_); }
    bool connected() const { return connected_; }

    static Frame reply(int i) {
        const int t = 65536 - (1000 + i % 9000);
        Frame r{0x01, 0x03, 0x06, std::uint8_t(t >> 8), std::uint8_t(t), 0x16, 0x2E, 0x01, 0x40};
        const std::uint16_t crc = crc16(r);
        r.push_back(std::uint8_t(crc));
        r.push_back(std::uint8_t(crc >> 8));
        return r;
    }
    bool write(int i) {
        const Frame r = reply(i);
        return ::write(fd_, r.data(), r.size()) == static_cast<ssize_t>(r.size());
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// `loaded`: 100 simulated sensors upload every 1000 ms meanwhile.
std::vector<double> measureLatency(bool open, bool loaded, int count, const QString& sim) {
    std::vector<double> us;
    Window win;
    MonitorSession session(win.w());
    if (!win.startShown())
        return us;
    const int others = loaded ? 100 : 0;
    std::unique_ptr<QProcess> load;
    if (loaded) {
        load = sensors(sim, win.port(), others, 2, 1000, 120);
        if (!waitUntil([&] { return win.w().List1->count() >= others; }, 30000))
            return us;
    }
    LatencySensor sensor(win.port());
    if (!sensor.connected() || !waitUntil([&] { return win.w().List1->count() >= others + 1; }, 10000))
        return us;
    // The operator works with this sensor: only its frames reach the designed boxes.
    win.w().List1->setCurrentRow(win.w().List1->count() - 1);
    if (open)
        session.open();
    test::runEventsFor(1500);
    win.w().CmdKind = 1; // decode what comes as data-query replies
    const response::DecoderState state{1, 0, QStringLiteral("0"), 0, QStringLiteral("0")};
    for (int i = 0; i < count; ++i) {
        const QString expected =
            response::format(*protocol::parseReply(LatencySensor::reply(i)), state).front().text;
        bool seen = false;
        Clock::time_point at;
        const auto c = QObject::connect(win.w().txtValue[0], &QLineEdit::textChanged, [&](const QString& t) {
            if (!seen && t == expected) {
                seen = true;
                at = Clock::now();
            }
        });
        const auto t0 = Clock::now();
        if (!sensor.write(i))
            break;
        waitUntil([&] { return seen; }, 5000);
        QObject::disconnect(c);
        if (!seen)
            break;
        us.push_back(std::chrono::duration<double, std::micro>(at - t0).count());
        // A short pause, as bench_latency makes between replies; events are handled meanwhile.
        const auto until = Clock::now() + std::chrono::microseconds(300);
        while (Clock::now() < until)
            QCoreApplication::processEvents();
    }
    stop(load);
    return us;
}

// ---- 7d: a click in the monitor while it takes 2,000 entries a second ----

struct Clicks {
    std::vector<double> ms;
    double entriesPerSecond = 0;
};

Clicks measureClicks(int clicks, const QString& sim) {
    Clicks out;
    Window win;
    MonitorSession session(win.w());
    if (!win.startShown())
        return out;
    auto load = sensors(sim, win.port(), 100, 2, 50, 120);
    if (!waitUntil([&] { return win.w().List1->count() >= 100; }, 30000))
        return out;
    MonitorWindow* m = session.open();
    m->resize(1100, 640);
    test::runEventsFor(2000);
    QTableView* view = m->trafficView();
    const std::uint64_t entries0 = session.monitor().log().nextSerial();
    const auto t0 = Clock::now();
    for (int i = 0; i < clicks; ++i) {
        waitUntil([] { return false; }, 200);
        // A press and release on a row the operator sees, queued behind whatever waits.
        const QRect r = view->visualRect(view->model()->index(3 + i % 10, 0));
        const QPoint at = r.center();
        view->selectionModel()->clearCurrentIndex();
        bool handled = false;
        Clock::time_point done;
        const auto c = QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, [&] {
            handled = true;
            done = Clock::now();
        });
        const QPointF global = view->viewport()->mapToGlobal(QPointF(at));
        const auto sentAt = Clock::now();
        QCoreApplication::postEvent(view->viewport(),
                                    new QMouseEvent(QEvent::MouseButtonPress, QPointF(at), global,
                                                    Qt::LeftButton, Qt::LeftButton, {}));
        QCoreApplication::postEvent(view->viewport(), new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at),
                                                                      global, Qt::LeftButton, {}, {}));
        waitUntil([&] { return handled; }, 5000);
        QObject::disconnect(c);
        if (handled)
            out.ms.push_back(msBetween(sentAt, done));
    }
    out.entriesPerSecond = double(session.monitor().log().nextSerial() - entries0) / secondsSince(t0);
    stop(load);
    return out;
}

// ---- 7e: memory of 100,000 entries ----

struct Memory {
    double emptyMiB = 0, closedMiB = 0, openMiB = 0;
    std::size_t entries = 0;
};

Memory measureMemory(int entries) {
    Memory mem;
    Window win;
    MonitorSession session(win.w());
    if (!win.startShown())
        return mem;
    test::runEventsFor(500);
    mem.emptyMiB = double(test::residentKiB()) / 1024.0;
    // As 100 sensors bring it: a query and its reply each, uploads between, an event now and then.
    monitor::Monitor& m = session.monitor();
    for (int s = 0; s < 100; ++s)
        m.connected(s, QStringLiteral("127.0.0.2:%1").arg(40000 + s));
    const QByteArray query = QByteArray::fromHex("010300000003"
                                                 "05cb");
    for (int i = 0; m.log().size() < std::size_t(entries) && i < entries * 2; ++i) {
        const int slot = i % 100;
        const Frame r = LatencySensor::reply(i);
        const QByteArray reply = toByteArray(r);
        if (i % 3 == 0)
            m.sent(slot, query, 1);
        m.received(slot, reply);
    }
    mem.entries = m.log().size();
    test::runEventsFor(500);
    mem.closedMiB = double(test::residentKiB()) / 1024.0;
    MonitorWindow* w = session.open();
    w->resize(1100, 640);
    test::runEventsFor(1500);
    for (int tab : {1, 2, 0}) {
        w->tabs()->setCurrentIndex(tab);
        test::runEventsFor(700);
    }
    mem.openMiB = double(test::residentKiB()) / 1024.0;
    return mem;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool quick = hasFlag(argc, argv, "--quick");
    const bool cpuOnly = hasFlag(argc, argv, "--cpu-only");
    const int seconds =
        optionValue(argc, argv, "--seconds", quick ? QStringLiteral("5") : QStringLiteral("30")).toInt();
    const QString sim = optionValue(argc, argv, "--sim", QStringLiteral(RV4836_SIM_EXE));
    const QString on = platform();

    // CPU: the reference (closed) in the same run, right before.
    const Cpu closed = measureCpu(false, seconds, sim);
    const Cpu open = measureCpu(true, seconds, sim);
    const double ratio = closed.percent > 0 ? open.percent / closed.percent : 0;
    row(QStringLiteral(
            "7a CPU, monitor open, 100 sensors uploading every 1000 ms + cyclic query 50 ms, %1 (%2 s; "
            "goal <= 1.5x closed)")
            .arg(on)
            .arg(seconds),
        fmt(open.percent, 1) + QStringLiteral(" % of a core"),
        fmt(closed.percent, 1) + QStringLiteral(" % (monitor closed)"), ratio,
        open.percent >= 0 && closed.percent > 0 && ratio <= 1.5);
    info(QStringLiteral(
             "monitor CPU, %1: %2 entries a second; cyclic query %3 sent, %4 answered with the monitor "
             "open (%5 / %6 closed)")
             .arg(on, fmt(open.entriesPerSecond, 0))
             .arg(open.sent)
             .arg(open.answered)
             .arg(closed.sent)
             .arg(closed.answered));
    if (cpuOnly)
        return 0;

    const int replies = quick ? 300 : 2000;
    auto p = [](const std::vector<double>& v, double q) { return v.empty() ? -1 : percentile(v, q); };
    const std::vector<double> latClosed = measureLatency(false, false, replies, sim);
    const std::vector<double> latOpen = measureLatency(true, false, replies, sim);
    row(QStringLiteral("7b reply latency p99, monitor open (goal <= 1000 us)"),
        fmt(p(latOpen, 0.99), 0) + QStringLiteral(" us"),
        fmt(p(latClosed, 0.99), 0) + QStringLiteral(" us (monitor closed)"),
        p(latClosed, 0.99) > 0 ? p(latOpen, 0.99) / p(latClosed, 0.99) : 0,
        int(latOpen.size()) == replies && p(latOpen, 0.99) >= 0 && p(latOpen, 0.99) <= 1000);
    const std::vector<double> loadClosed = measureLatency(false, true, replies, sim);
    const std::vector<double> loadOpen = measureLatency(true, true, replies, sim);
    const QString loadedGoal =
        QStringLiteral("7b reply latency p99 while 100 sensors upload every 1000 ms, monitor open");
    if (int(loadOpen.size()) < replies || int(loadClosed.size()) < replies)
        unmeasured(loadedGoal, QStringLiteral("%1 of %2 replies seen with the monitor open, %3 closed")
                                   .arg(loadOpen.size())
                                   .arg(replies)
                                   .arg(loadClosed.size()));
    else
        figure(loadedGoal, fmt(p(loadOpen, 0.99), 0) + QStringLiteral(" us"),
               fmt(p(loadClosed, 0.99), 0) + QStringLiteral(" us (monitor closed)"),
               p(loadClosed, 0.99) > 0 ? p(loadOpen, 0.99) / p(loadClosed, 0.99) : 0);
    info(QStringLiteral(
             "reply latency, monitor open: p50 %1 us, max %2 us (%3 of %4 replies); with 100 sensors "
             "uploading: p50 %5 us open, %6 us closed")
             .arg(fmt(p(latOpen, 0.5), 0), fmt(p(latOpen, 1.0), 0))
             .arg(latOpen.size())
             .arg(replies)
             .arg(fmt(p(loadOpen, 0.5), 0), fmt(p(loadClosed, 0.5), 0)));

    const Clicks clicks = measureClicks(quick ? 10 : 40, sim);
    const double worst = clicks.ms.empty() ? -1 : percentile(clicks.ms, 1.0);
    row(QStringLiteral(
            "7c click in the monitor while it takes %1 entries a second (100 sensors uploading every "
            "50 ms; goal <= 50 ms)")
            .arg(fmt(clicks.entriesPerSecond, 0)),
        fmt(worst, 1) + QStringLiteral(" ms at worst"),
        QStringLiteral("median ") + fmt(clicks.ms.empty() ? -1 : percentile(clicks.ms, 0.5), 1) +
            QStringLiteral(" ms"),
        0, !clicks.ms.empty() && worst <= 50 && clicks.entriesPerSecond >= 1800);

    const Memory mem = measureMemory(100'000);
    const double above = mem.openMiB - mem.emptyMiB;
    row(QStringLiteral(
            "7d memory, %1 entries, monitor open (goal <= 40 MiB above the monitor closed and empty)")
            .arg(mem.entries),
        fmt(above, 1) + QStringLiteral(" MiB above"),
        fmt(mem.emptyMiB, 1) + QStringLiteral(" MiB (empty, closed)"),
        mem.emptyMiB > 0 ? mem.openMiB / mem.emptyMiB : 0, mem.entries == 100'000 && above <= 40);
    info(QStringLiteral(
             "monitor memory: %1 MiB empty, %2 MiB with %3 entries and the window closed, %4 MiB open "
             "(the window itself %5 MiB)")
             .arg(fmt(mem.emptyMiB, 1), fmt(mem.closedMiB, 1))
             .arg(mem.entries)
             .arg(fmt(mem.openMiB, 1), fmt(mem.openMiB - mem.closedMiB, 1)));
    return 0;
}
