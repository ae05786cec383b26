// The real rv4836-gateway against peers that churn identities (a new device code on every connection)
// and shared codes (pairs claiming one new code each time), with a well-behaved simulated sensor
// beside them and a small --max-identities: the identities kept stay bounded, the forgotten ones'
// retained topics are cleared on a real mosquitto, health goes out only for sensors seen lately, and
// the shared codes are saved at most about once a second, bounded, and read back after a restart.
#include "gateway/mqtt/payloads.h"
#include "mqtt_support.h"
#include "support/churn_peers.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using namespace rv::gateway::test;
using rv::test::ChurningPeers;

constexpr int kBound = 20;
constexpr int kSensorCode = 900001;

struct Summary {
    int online = 0, offline = 0;
    qint64 forgotten = -1;
};

std::vector<Summary> summaries(const QString& err) {
    static const QRegularExpression line(
        QStringLiteral("^summary: (\\d+) sensors online, (\\d+) offline, .*identities forgotten (\\d+)"),
        QRegularExpression::MultilineOption);
    std::vector<Summary> out;
    for (auto it = line.globalMatch(err); it.hasNext();) {
        const auto m = it.next();
        out.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toLongLong()});
    }
    return out;
}

// The gateway's last word on each sensor by identity (finalHealth() keys them by address, and every
// churning peer has the same).
std::map<QString, QString> healthByIdentity(const QString& err) {
    static const QRegularExpression line(
        QStringLiteral("^sensor (\\S+) \\([0-9.]+:\\d+, address \\d+\\): ((?:online|offline), polls .*)$"),
        QRegularExpression::MultilineOption);
    std::map<QString, QString> out;
    for (auto it = line.globalMatch(err); it.hasNext();) {
        const auto m = it.next();
        out[m.captured(1)] = m.captured(2);
    }
    return out;
}

// The identity in a topic "rv4836/sensor/<id>/..." or "homeassistant/sensor/rv4836_<id>/...".
QString identityOf(const QString& topic) {
    const QStringList levels = topic.split(QLatin1Char('/'));
    if (levels.size() < 4 || levels[1] != QLatin1String("sensor"))
        return {};
    if (levels[0] == QLatin1String("homeassistant"))
        return levels[2].startsWith(QLatin1String("rv4836_")) ? levels[2].mid(7) : QString();
    return levels[2];
}

// Counts the renames onto `name` in `dir` (each save of QSaveFile is one).
class Renames {
public:
    Renames(const QString& dir, const QString& name) : name_(name.toUtf8()) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || ::inotify_add_watch(fd_, dir.toLocal8Bit().constData(), IN_MOVED_TO) < 0)
            return;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read(); });
    }
    ~Renames() {
        notifier_.reset();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool valid() const { return notifier_ != nullptr; }
    int count() {
        read();
        return count_;
    }

private:
    void read() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && name_ == e->name)
                    ++count_;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }
    QByteArray name_;
    int fd_ = -1;
    int count_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace

class TstGatewayChurn : public QObject {
    Q_OBJECT

private slots:
    // A sensor first, then 30 peers at once dialling with a new code each time, 300 connections in
    // all, against a bound of 20 identities and a summary every second.
    void identitiesStayBounded() {
        constexpr int kDials = 300;
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        Subscriber live(broker.port(), {"rv4836/#", "homeassistant/#"});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        const quint16 port = freePort();
        QVERIFY(port);
        Program gateway(RV4836_GATEWAY_EXE,
                        {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms", "200",
                         "--summary-s", "1", "--state-dir", dir.filePath("state"), "--max-identities",
                         QString::number(kBound), "--mqtt",
                         QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), "--mqtt-client-id", "gw"});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        Program sensor(RV4836_SIM_EXE, {"--port", QString::number(port), "--address", "1", "--device-code",
                                        QString::number(kSensorCode), "--quiet"});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains(QStringLiteral("identity %1").arg(kSensorCode)),
                                 kWaitMs);

        ChurningPeers churn(port, 30, ChurningPeers::Codes::NewEach, 100000, kDials);
        QTRY_VERIFY_WITH_TIMEOUT(churn.dialled() >= kDials && churn.idle(), 120000);
        QVERIFY2(churn.named() > 2 * kBound, qPrintable(QString::number(churn.named())));

        // Health only for those seen lately: from the first summary with none of the churning
        // identities connected, the next one publishes none of them, while the sensor's keeps coming.
        const QString gatewayHealth = QStringLiteral("rv4836/gateway/gw/health");
        const QString sensorHealth = QStringLiteral("rv4836/sensor/%1/health").arg(kSensorCode);
        auto churnHealth = [&live, &sensorHealth] {
            int n = 0;
            for (const Got& g : live.messages())
                if (g.topic.startsWith(QLatin1String("rv4836/sensor/")) &&
                    g.topic.endsWith(QLatin1String("/health")) && g.topic != sensorHealth)
                    ++n;
            return n;
        };
        const std::size_t atIdle = summaries(gateway.err()).size();
        int quiet = 0; // summaries up to the first with only the sensor online
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::vector<Summary> s = summaries(gateway.err());
                for (std::size_t i = atIdle; i < s.size(); ++i)
                    if (s[i].online == 1) {
                        quiet = int(i) + 1;
                        return true;
                    }
                return false;
            }(),
            kWaitMs);
        // The gateway's own health goes after the sensors' of the same summary.
        QTRY_VERIFY_WITH_TIMEOUT(live.count(gatewayHealth) >= quiet, kWaitMs);
        const int churnBefore = churnHealth(), sensorBefore = live.count(sensorHealth);
        QVERIFY(churnBefore > 0);
        QTRY_VERIFY_WITH_TIMEOUT(live.count(gatewayHealth) >= quiet + 2, kWaitMs);
        QCOMPARE(churnHealth(), churnBefore);
        QVERIFY(live.count(sensorHealth) >= sensorBefore + 2);

        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        QCOMPARE(gateway.exitCode(), 0);
        const QString err = gateway.err();

        // Every summary within the bound, or all of its identities online (never forgotten).
        const std::vector<Summary> seen = summaries(err);
        QVERIFY(seen.size() >= 4);
        for (const Summary& s : seen)
            QVERIFY2(s.offline == 0 || s.online + s.offline <= kBound,
                     qPrintable(QStringLiteral("%1 online, %2 offline").arg(s.online).arg(s.offline)));
        QVERIFY2(seen.back().forgotten >= churn.named() - kBound, qPrintable(err.right(2000)));

        // The sensor kept its identity and was polled all along.
        const auto health = healthByIdentity(err);
        QVERIFY2(int(health.size()) <= kBound && int(health.size()) >= kBound / 2,
                 qPrintable(QString::number(health.size())));
        const QString sensorId = QString::number(kSensorCode);
        QVERIFY(health.count(sensorId));
        QVERIFY2(counter(health.at(sensorId), "readings") >= 10, qPrintable(health.at(sensorId)));
        QVERIFY(!err.contains(QStringLiteral("identity %1 (").arg(kSensorCode)));
        static const QRegularExpression sensorOffline(
            QStringLiteral("^sensor %1 \\(.*\\) offline").arg(kSensorCode),
            QRegularExpression::MultilineOption);
        QVERIFY(!sensorOffline.match(err).hasMatch());

        // What stays retained on the broker: only the identities kept; every forgotten one cleared.
        std::set<QString> everRetained;
        for (const Got& g : live.messages())
            if ((g.topic.endsWith(QLatin1String("/availability")) ||
                 g.topic.endsWith(QLatin1String("/config"))) &&
                !g.payload.isEmpty())
                everRetained.insert(identityOf(g.topic));
        QVERIFY(int(everRetained.size()) > 2 * kBound);
        Subscriber after(broker.port(), {"rv4836/sensor/#", "homeassistant/#", "marker"});
        QTRY_VERIFY_WITH_TIMEOUT(after.subscribed(), kWaitMs);
        // The broker sends what is retained before it handles the marker published after the subscribe.
        after.publish("marker", "end");
        QTRY_VERIFY_WITH_TIMEOUT(after.count("marker") == 1, kWaitMs);
        std::set<QString> retained;
        for (const Got& g : after.messages())
            if (g.retained && !g.payload.isEmpty())
                retained.insert(identityOf(g.topic));
        std::set<QString> kept;
        for (const auto& [identity, h] : health)
            kept.insert(rv::gateway::mqtt::topicSafe(identity));
        QVERIFY2(retained.size() <= std::size_t(kBound), qPrintable(QString::number(retained.size())));
        QVERIFY(retained.count(QString::number(kSensorCode)));
        for (const QString& id : retained)
            QVERIFY2(kept.count(id), qPrintable(id));
    }

    // More sensors connected than the bound: none of them is forgotten, and the gateway says once that
    // the bound is too small for the site.
    void boundBelowTheConnectedIsSaid() {
        QTemporaryDir dir;
        const quint16 port = freePort();
        QVERIFY(port);
        Program gateway(RV4836_GATEWAY_EXE,
                        {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--poll-ms", "200",
                         "--state-dir", dir.filePath("state"), "--max-identities", "2"});
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        Program sensors(RV4836_SIM_EXE, {"--port", QString::number(port), "--sensors", "4", "--device-code",
                                         "610000", "--quiet"});
        const QString said = QStringLiteral("more than max-identities (2)");
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().count(QStringLiteral(": identity 61000")) == 4, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains(said), kWaitMs);
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
        const QString err = gateway.err();
        QCOMPARE(err.count(said), 1);
        QVERIFY2(!err.contains(QLatin1String("forgotten:")), qPrintable(err));
        QCOMPARE(healthByIdentity(err).size(), std::size_t(4));
    }

    // Pairs of peers claiming one new code each, 20 pairs at once, 200 pairs in all, against a bound of
    // 20: the file is rewritten at most about once a second, holds the newest 20 codes found, and the
    // gateway started again names no sensor by one of them (but by a code dropped from it).
    void sharedCodesSavedBoundedAndReadBack() {
        constexpr int kPairs = 200, kAtOnce = 40;
        QTemporaryDir dir;
        const QString state = dir.filePath("state");
        QVERIFY(QDir().mkpath(state));
        Renames renames(state, QStringLiteral("shared-codes"));
        QVERIFY(renames.valid());
        const quint16 port = freePort();
        QVERIFY(port);
        const QStringList args{"--listen",         QStringLiteral("127.0.0.1:%1").arg(port),
                               "--poll-ms",        "200",
                               "--state-dir",      state,
                               "--max-identities", QString::number(kBound)};
        QString err;
        std::vector<std::uint32_t> found;
        QElapsedTimer ran;
        {
            Program gateway(RV4836_GATEWAY_EXE, args);
            QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
            QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
            ran.start();
            // Each pair answers for about two seconds: the gateway keeps a code found shared once both
            // answered for three poll periods.
            ChurningPeers pairs(port, kAtOnce, ChurningPeers::Codes::PairsShare, 200000, 2 * kPairs, 7, 10);
            QTRY_VERIFY_WITH_TIMEOUT(pairs.dialled() >= 2 * kPairs && pairs.idle(), 120000);
            found = pairs.namedCodes();
            gateway.signal(SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
            QCOMPARE(gateway.exitCode(), 0);
            err = gateway.err();
        }
        const qint64 seconds = (ran.elapsed() + 999) / 1000;

        QVERIFY2(int(found.size()) > 4 * kBound, qPrintable(err.right(2000)));
        // Once a second at most, and once more at the stop; a generous margin for a loaded machine.
        const int writes = renames.count();
        QVERIFY2(
            writes >= 1 && writes <= seconds + 2,
            qPrintable(
                QStringLiteral("%1 writes in %2 s for %3 codes").arg(writes).arg(seconds).arg(found.size())));

        // The newest codes found: among the last named, with those still in flight around them.
        QStringList lines =
            QString::fromUtf8(readAll(state + "/shared-codes")).split('\n', Qt::SkipEmptyParts);
        lines.removeIf([](const QString& l) { return l.startsWith('#'); });
        QCOMPARE(lines.size(), kBound);
        const std::set<QString> newest = [&] {
            std::set<QString> out;
            for (auto c = found.end() - (kBound + kAtOnce / 2); c != found.end(); ++c)
                out.insert(QString::number(*c));
            return out;
        }();
        for (const QString& code : lines)
            QVERIFY2(newest.count(code), qPrintable(lines.join(' ')));

        // Started again with half the bound: the newest half is kept, and a kept code names no sensor,
        // a dropped one does.
        // On a port of its own: the first one's may still be held by its closed connections.
        const quint16 port2 = freePort();
        QVERIFY(port2);
        QStringList again = args;
        again[1] = QStringLiteral("127.0.0.1:%1").arg(port2);
        again.last() = QString::number(kBound / 2);
        Program gateway(RV4836_GATEWAY_EXE, again);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.err().contains("listening on") || gateway.finished(), kWaitMs);
        QVERIFY2(!gateway.finished(), qPrintable(gateway.err()));
        QVERIFY2(
            gateway.err().contains(QStringLiteral("%1 shared device codes from %2/shared-codes: they name "
                                                  "no sensor (the newest of %3, at most %1 kept)")
                                       .arg(kBound / 2)
                                       .arg(state)
                                       .arg(kBound)),
            qPrintable(gateway.err()));
        const QString p = QString::number(port2);
        Program keptCode(RV4836_SIM_EXE,
                         {"--port", p, "--address", "3", "--device-code", lines.back(), "--quiet"});
        Program droppedCode(RV4836_SIM_EXE, {"--port", p, "--address", "4", "--device-code",
                                             QString::number(found.front()), "--quiet"});
        QTRY_VERIFY2_WITH_TIMEOUT(gateway.err().count(": identity ") >= 2, qPrintable(gateway.err()),
                                  kWaitMs);
        QVERIFY2(gateway.err().contains("identity 127.0.0.1/3"), qPrintable(gateway.err()));
        QVERIFY2(gateway.err().contains(QStringLiteral("identity %1").arg(found.front())),
                 qPrintable(gateway.err()));
        gateway.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gateway.finished(), kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TstGatewayChurn)
#include "tst_gateway_churn.moc"
