// The gateway in this process against peers played by the test over loopback sockets: what it sends
// (reads only), two devices on one link, stray address reports, uploads, duplicated replies, the code
// read's tries, a late answer, back-off and its cap, the record written while running, the order of
// readings handed over together, the idle close and TCP keepalive.
#include "gateway/gateway.h"
#include "gateway/link_loop.h"
#include "gateway/sensor_link.h"
#include "monitor/csv.h"
#include "mqtt_support.h"
#include "protocol/crc.h"
#include "protocol/encode.h"
#include "protocol/request.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

using namespace rv;
using namespace rv::gateway;
using namespace rv::gateway::test;

namespace {

QByteArray sealed(std::vector<std::uint8_t> body) {
    const std::uint16_t crc = protocol::crc16(body);
    body.push_back(std::uint8_t(crc & 0xFF));
    body.push_back(std::uint8_t(crc >> 8));
    return QByteArray(reinterpret_cast<const char*>(body.data()), qsizetype(body.size()));
}

// A peer that answers each request the gateway sends with what `answer` gives (nothing: silence).
class Peer : public QObject {
public:
    using Answer = std::function<QByteArray(const protocol::Request&)>;
    Peer(quint16 port, Answer answer) : answer_(std::move(answer)) {
        connect(&socket_, &QTcpSocket::readyRead, this, [this] {
            buffer_ += socket_.readAll();
            while (buffer_.size() >= 8) {
                const QByteArray frame = buffer_.left(8);
                buffer_.remove(0, 8);
                const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(frame.constData()), 8);
                const protocol::Request q = protocol::describe(bytes);
                requests.push_back(q);
                times.push_back(clock_.elapsed());
                if (const QByteArray reply = answer_(q); !reply.isEmpty())
                    socket_.write(reply);
            }
        });
        clock_.start();
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }
    QTcpSocket& socket() { return socket_; }
    std::vector<protocol::Request> requests;
    std::vector<qint64> times;
    int count(protocol::Kind k) const {
        return int(
            std::count_if(requests.begin(), requests.end(), [k](const auto& q) { return q.kind == k; }));
    }

private:
    QTcpSocket socket_;
    QByteArray buffer_;
    Answer answer_;
    QElapsedTimer clock_;
};

QByteArray addressReport(std::uint8_t a) {
    return sealed({0xFA, 0x25, 0x01, a});
}
QByteArray codeReply(std::uint8_t a, std::uint32_t code) {
    return sealed(
        {a, 0x03, 0x04, 0x00, std::uint8_t(code >> 16), std::uint8_t(code >> 8), std::uint8_t(code)});
}
QByteArray dataReply(std::uint8_t a, std::uint16_t t, std::uint16_t h) {
    return sealed(
        {a, 0x03, 0x06, std::uint8_t(t >> 8), std::uint8_t(t), std::uint8_t(h >> 8), std::uint8_t(h), 0, 0});
}

// A sensor at `address` with `code` that answers every read; `data` answers the data query.
Peer::Answer sensor(std::uint8_t address, std::uint32_t code, std::function<QByteArray()> data) {
    return [=](const protocol::Request& q) {
        switch (q.kind) {
        case protocol::Kind::AddressRead:
            return addressReport(address);
        case protocol::Kind::ParameterRead:
            return codeReply(address, code);
        case protocol::Kind::DataQuery:
            return data ? data() : QByteArray();
        default:
            return QByteArray();
        }
    };
}

// A gateway of the test's own for one link: it names the sensor as the gateway's thread would, after
// the link's pass, and keeps its health.
class Host : public LinkHost {
public:
    explicit Host(int pollMs) { options_.pollMs = pollMs; }
    Health health;

    protocol::Matcher& matcher() override { return matcher_; }
    const Options& options() const override { return options_; }
    void log(const QString&) override {}
    void repeating(const QString&, const QString&) override {}
    qint64 firstPollDelayMs(qint64) override { return 0; }
    void answeredAddressRead(SensorLink&) override {}
    void learnt(SensorLink& link) override {
        QTimer::singleShot(
            0, &link, [this, &link] { link.setIdentity(QStringLiteral("1234"), &health, options_.pollMs); });
    }
    void reading(SensorLink&, const protocol::Measurement&) override {}
    void availability(SensorLink&) override {}
    void ended(SensorLink&, const QString&) override {}

private:
    Options options_;
    protocol::Matcher matcher_;
};

// Takes the descriptor of the connection made to it, for a link of the test's own.
class Taker : public QTcpServer {
public:
    int fd = -1;

protected:
    void incomingConnection(qintptr descriptor) override {
        fd = int(descriptor);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
};

// The data rows of a record, without its header.
std::vector<QStringList> recordRows(const QString& path) {
    const auto rows = monitor::parseCsv(readAll(path).replace("\xEF\xBB\xBF", ""));
    return rows && rows->size() > 1 ? std::vector<QStringList>(rows->begin() + 1, rows->end())
                                    : std::vector<QStringList>();
}

} // namespace

class TstGatewayLink : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QStringList log_;
    std::unique_ptr<Gateway> gateway_;

    void startGateway(int pollMs, std::optional<int> idleS = std::nullopt,
                      const std::function<void(Options&)>& more = {}) {
        Options o;
        o.listenAddress = QStringLiteral("127.0.0.1");
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        o.listenPort = probe.serverPort();
        probe.close();
        o.pollMs = pollMs;
        o.idleS = idleS;
        o.stateDir = dir_.filePath("state");
        o.summaryS = 0;
        if (more)
            more(o);
        log_.clear();
        gateway_ = std::make_unique<Gateway>(o, [this](const QString& l) { log_ << l; });
        QCOMPARE(gateway_->start(), 0);
    }
    bool logged(const QString& part) const {
        return std::any_of(log_.begin(), log_.end(), [&](const QString& l) { return l.contains(part); });
    }

private slots:
    void init() { QVERIFY(dir_.isValid()); }
    void cleanup() { gateway_.reset(); }

    // The address read, then the code read at the address learnt, then data queries: reads only, and
    // each reading under the sensor's code with the sign rule; a fault value is counted, never a reading.
    void readsOnlyAndTheSignRule() {
        startGateway(50);
        int n = 0;
        Peer peer(gateway_->port(), sensor(7, 4242, [&n] {
                      ++n;
                      return n % 3 == 0 ? dataReply(7, 65535, 5000) : dataReply(7, 65036, 5678); // -5.00
                  }));
        QTRY_VERIFY(gateway_->sensors().count("4242") && gateway_->sensors().at("4242").health.readings >= 6);
        const Health h = gateway_->sensors().at("4242").health;
        if (h.temperature)
            QCOMPARE(*h.temperature, -500);
        else // the last reply held the fault value in register 0: no temperature, the humidity kept
            QCOMPARE(h.humidity, std::optional<std::int32_t>(5000));
        QVERIFY(h.faults >= 1);
        QCOMPARE(peer.requests[0].kind, protocol::Kind::AddressRead);
        QCOMPARE(peer.requests[1].kind, protocol::Kind::ParameterRead);
        QCOMPARE(int(peer.requests[1].slot), 4);
        QCOMPARE(int(peer.requests[1].address), 7);
        for (std::size_t i = 2; i < peer.requests.size(); ++i) {
            QCOMPARE(peer.requests[i].kind, protocol::Kind::DataQuery);
            QCOMPARE(int(peer.requests[i].address), 7);
            QCOMPARE(int(peer.requests[i].start), 0);
            QCOMPARE(int(peer.requests[i].count), 3);
        }
    }

    // Two devices answer the address read: a warning naming the peer, and the connection is not polled.
    void twoAddressesOnOneLink() {
        startGateway(50);
        Peer peer(gateway_->port(), [](const protocol::Request& q) {
            return q.kind == protocol::Kind::AddressRead ? addressReport(3) + addressReport(9) : QByteArray();
        });
        QTRY_VERIFY(logged(QStringLiteral("from two device addresses, 3 and 9")));
        const QString port = QString::number(peer.socket().localPort());
        QVERIFY(std::any_of(log_.begin(), log_.end(), [&](const QString& l) {
            return l.startsWith("warning: 127.0.0.1:" + port) && l.endsWith("not polled");
        }));
        QTest::qWait(300); // what it would have sent by now: nothing
        QCOMPARE(peer.requests.size(), std::size_t(1));
    }

    // An address report that answers no address read is stray: from another address, behind a reply or
    // in front of one, it neither stops the polls nor takes the sensor offline.
    void strayAddressReport_data() {
        QTest::addColumn<bool>("inFront");
        QTest::newRow("behind the third reply") << false;
        QTest::newRow("in front of the fourth reply") << true;
    }
    void strayAddressReport() {
        QFETCH(bool, inFront);
        startGateway(50);
        int n = 0;
        Peer peer(gateway_->port(), sensor(5, 4242, [&] {
                      ++n;
                      const QByteArray reply = dataReply(5, std::uint16_t(2000 + n), 5000);
                      if (n == (inFront ? 4 : 3))
                          return inFront ? addressReport(8) + reply : reply + addressReport(8);
                      return reply;
                  }));
        QTRY_VERIFY(gateway_->sensors().count("4242") &&
                    gateway_->sensors().at("4242").health.readings >= 10);
        const Health h = gateway_->sensors().at("4242").health;
        QVERIFY(h.online);
        QCOMPARE(h.noReply, std::uint64_t(0));
        QCOMPARE(h.addressMismatches, std::uint64_t(0));
        QVERIFY(!logged(QStringLiteral("two device addresses")));
        QVERIFY2(gateway_->summary().contains(QStringLiteral("1 sensors online, 0 offline")),
                 qPrintable(gateway_->summary()));
    }

    // A second device that answers the address read on the link of a known sensor: warned about, not
    // polled, and the sensor stays offline, in the summary and on the broker.
    void conflictIsOffline() {
        Broker broker(dir_.path(), QStringLiteral("allow_anonymous true\n"));
        QVERIFY(broker.start());
        Subscriber subscriber(broker.port(), {QStringLiteral("rv4836/sensor/+/availability")});
        QTRY_VERIFY(subscriber.subscribed());
        startGateway(50, std::nullopt, [&](Options& o) {
            o.mqtt = MqttOptions{};
            o.mqtt->host = QStringLiteral("127.0.0.1");
            o.mqtt->port = broker.port();
            o.mqtt->clientId = QStringLiteral("link-test");
            o.mqtt->ha = false;
        });
        const QString availability = QStringLiteral("rv4836/sensor/4242/availability");
        auto data = [] { return dataReply(5, 2000, 5000); };
        {
            Peer alone(gateway_->port(), sensor(5, 4242, data));
            QTRY_VERIFY(gateway_->sensors().count("4242") &&
                        gateway_->sensors().at("4242").health.readings >= 2);
            QTRY_COMPARE(subscriber.last(availability), std::optional<QByteArray>("online"));
        }
        QTRY_COMPARE(subscriber.last(availability), std::optional<QByteArray>("offline"));
        const std::uint64_t polls = gateway_->sensors().at("4242").health.polls;
        const Peer::Answer one = sensor(5, 4242, data);
        Peer two(gateway_->port(), [&](const protocol::Request& q) {
            return q.kind == protocol::Kind::AddressRead ? addressReport(5) + addressReport(8) : one(q);
        });
        QTRY_VERIFY(logged(QStringLiteral("from two device addresses, 5 and 8")));
        QTRY_VERIFY(gateway_->summary().contains(QStringLiteral("0 sensors online, 1 offline")));
        QTest::qWait(400); // what it would have sent and published by now: nothing
        QCOMPARE(two.requests.size(), std::size_t(1));
        QCOMPARE(gateway_->sensors().at("4242").health.polls, polls);
        QVERIFY(!gateway_->sensors().at("4242").health.online);
        QCOMPARE(subscriber.last(availability), std::optional<QByteArray>("offline"));
        gateway_.reset();
    }

    // Uploads the sensor sends on its own are readings too; a data frame from another device address
    // on the link is none of this sensor's.
    void uploadsAreReadings() {
        startGateway(3600000);
        Peer peer(gateway_->port(), sensor(5, 777, [] { return dataReply(5, 1000, 2000); }));
        // The first query goes out at once (the first phase of the spread); the next in an hour.
        QTRY_VERIFY(gateway_->sensors().count("777") && gateway_->sensors().at("777").health.readings == 1);
        for (int i = 0; i < 3; ++i)
            peer.socket().write(dataReply(5, 2345 + i, 5678));
        QTRY_COMPARE(gateway_->sensors().at("777").health.uploads, std::uint64_t(3));
        QCOMPARE(gateway_->sensors().at("777").health.readings, std::uint64_t(4));
        QCOMPARE(gateway_->sensors().at("777").health.temperature, std::optional<std::int32_t>(2347));
        // The stray frame, then one of the sensor's own: once that is in, the stray one was handled.
        peer.socket().write(dataReply(6, 9999, 9999) + dataReply(5, 2400, 5678));
        QTRY_COMPARE(gateway_->sensors().at("777").health.temperature, std::optional<std::int32_t>(2400));
        QCOMPARE(gateway_->sensors().at("777").health.uploads, std::uint64_t(4));
        QCOMPARE(gateway_->sensors().at("777").health.readings, std::uint64_t(5));
    }

    // A sensor that never answers the code read: three tries, then it is named by IP and address and
    // polled.
    void codeReadNeverAnswered() {
        startGateway(50);
        Peer peer(gateway_->port(), [](const protocol::Request& q) {
            return q.kind == protocol::Kind::ParameterRead
                       ? QByteArray()
                       : sensor(8, 0, [] { return dataReply(8, 1500, 3000); })(q);
        });
        QTRY_VERIFY(gateway_->sensors().count("127.0.0.1/8") &&
                    gateway_->sensors().at("127.0.0.1/8").health.readings >= 2);
        QVERIFY(logged(QStringLiteral("address 8, device code not read: identity 127.0.0.1/8")));
        QCOMPARE(peer.count(protocol::Kind::ParameterRead), 3);
        QCOMPARE(peer.requests[0].kind, protocol::Kind::AddressRead);
        for (std::size_t i = 1; i < 4; ++i)
            QCOMPARE(peer.requests[i].kind, protocol::Kind::ParameterRead);
        for (std::size_t i = 4; i < peer.requests.size(); ++i)
            QCOMPARE(peer.requests[i].kind, protocol::Kind::DataQuery);
    }

    // The answer to a data query that comes after its wait, while nothing else is in flight (the next
    // query is an hour away), is a reading all the same, counted late.
    void lateAnswerIsAReading() {
        startGateway(3600000);
        Peer* self = nullptr;
        Peer peer(gateway_->port(), sensor(4, 444, [&self] {
                      // Well past the wait, well within the late limit.
                      QTimer::singleShot(1000, self,
                                         [self] { self->socket().write(dataReply(4, 1234, 4321)); });
                      return QByteArray();
                  }));
        self = &peer;
        QTRY_VERIFY(gateway_->sensors().count("444") && gateway_->sensors().at("444").health.late == 1);
        const Health h = gateway_->sensors().at("444").health;
        QCOMPARE(h.noReply, std::uint64_t(1));
        QCOMPARE(h.readings, std::uint64_t(1));
        QCOMPARE(h.temperature, std::optional<std::int32_t>(1234));
        QCOMPARE(peer.count(protocol::Kind::DataQuery), 1);
    }

    // A bridge that sends every reply twice: each copy within one reply wait is a duplicate, never a
    // reading, an upload or a record row.
    void duplicatedReplies() {
        const QString record = dir_.filePath("readings.csv");
        startGateway(100, std::nullopt, [&](Options& o) { o.record = record; });
        int n = 0;
        const Peer::Answer once = sensor(
            5, 4242, [&n] { return ++n > 6 ? QByteArray() : dataReply(5, std::uint16_t(2000 + n), 5000); });
        Peer peer(gateway_->port(), [&](const protocol::Request& q) {
            const QByteArray reply = once(q);
            return reply + reply;
        });
        // The seventh query unanswered: each of the six replies and its copy have come.
        QTRY_VERIFY(gateway_->sensors().count("4242") && gateway_->sensors().at("4242").health.noReply >= 1);
        const Health h = gateway_->sensors().at("4242").health;
        QCOMPARE(h.readings, std::uint64_t(6));
        QCOMPARE(h.uploads, std::uint64_t(0));
        QCOMPARE(h.replies, std::uint64_t(8)); // the address and code reads' replies too
        QCOMPARE(h.duplicates, std::uint64_t(8));
        QCOMPARE(h.temperature, std::optional<std::int32_t>(2006));
        QTRY_VERIFY2(gateway_->summary().contains(QStringLiteral("recorded 6, duplicates 8")),
                     qPrintable(gateway_->summary()));
        gateway_->stop();
        QVERIFY(logged(QStringLiteral("uploads 0, dropped uploads 0, duplicates 8")));
        QCOMPARE(recordRows(record).size(), std::size_t(6));
    }

    // The same bytes again after the reply's wait are the sensor's own upload, a reading like any other.
    void aLaterCopyIsAnUpload() {
        startGateway(3600000);
        const QByteArray reply = dataReply(5, 2345, 5678);
        Peer peer(gateway_->port(), sensor(5, 777, [&] { return reply; }));
        QTRY_VERIFY(gateway_->sensors().count("777") && gateway_->sensors().at("777").health.readings == 1);
        QTest::qWait(protocol::kReplyWaitMs + 100);
        peer.socket().write(reply);
        QTRY_COMPARE(gateway_->sensors().at("777").health.uploads, std::uint64_t(1));
        QCOMPARE(gateway_->sensors().at("777").health.readings, std::uint64_t(2));
        QCOMPARE(gateway_->sensors().at("777").health.duplicates, std::uint64_t(0));
    }

    // A sensor that stops answering is polled twice as far apart each time, is offline after three
    // misses, and back at the period with its next reply.
    void backOffAndBack() {
        startGateway(200);
        bool silent = true;
        Peer peer(gateway_->port(),
                  sensor(2, 99, [&silent] { return silent ? QByteArray() : dataReply(2, 100, 200); }));
        QTRY_VERIFY_WITH_TIMEOUT(peer.count(protocol::Kind::DataQuery) >= 4, 10000);
        QTRY_VERIFY(logged(QStringLiteral("sensor 99 (127.0.0.1:")) &&
                    logged(QStringLiteral("offline: no reply to 3")));
        std::vector<qint64> gaps;
        for (std::size_t i = 3; i < peer.times.size(); ++i)
            gaps.push_back(peer.times[i] - peer.times[i - 1]);
        // Each gap about twice the last: 400, 800, 1600 ms.
        for (std::size_t i = 1; i < gaps.size(); ++i)
            QVERIFY2(gaps[i] > gaps[i - 1] * 3 / 2,
                     qPrintable(QStringLiteral("%1 then %2").arg(gaps[i - 1]).arg(gaps[i])));
        silent = false;
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("online: replies again")), 10000);
        const int before = peer.count(protocol::Kind::DataQuery);
        QTRY_VERIFY(peer.count(protocol::Kind::DataQuery) >= before + 3);
        QVERIFY(peer.times.back() - peer.times[peer.times.size() - 2] < 400); // the period, 200 ms
        QVERIFY(gateway_->sensors().at("99").health.noReply >= 4);
    }

    // The back-off stops at its cap, 60 s, or at the period when that is longer: a miss at a period of
    // 40 s polls next 60 s on, not 80; at an hour's period the interval stays an hour. One link with a
    // host of the test's own, whose first poll goes out at once.
    void backOffCapped_data() {
        QTest::addColumn<int>("pollMs");
        QTest::addColumn<qint64>("afterMiss");
        QTest::newRow("the cap") << 40000 << qint64(60000);
        QTest::newRow("a period past the cap") << 3600000 << qint64(3600000);
    }
    void backOffCapped() {
        QFETCH(int, pollMs);
        QFETCH(qint64, afterMiss);
        Taker server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Peer peer(server.serverPort(), sensor(3, 1234, {}));
        QTRY_VERIFY(server.fd >= 0);
        Host host(pollMs);
        LinkLoop loop;
        SensorLink link(host, 1, server.fd, loop);
        link.start();
        QTRY_COMPARE(peer.count(protocol::Kind::DataQuery), 1);
        QTRY_COMPARE(host.health.noReply, std::uint64_t(1));
        QCOMPARE(link.intervalMs(), afterMiss);
    }

    // With the gateway running, a reading's row is in the record within the promised second (waited
    // for longer, for a loaded machine), not only at the stop.
    void recordWrittenWhileRunning() {
        const QString record = dir_.filePath("running.csv");
        startGateway(3600000, std::nullopt, [&record](Options& o) { o.record = record; });
        Peer peer(gateway_->port(), sensor(6, 666, [] { return dataReply(6, 1111, 2222); }));
        QTRY_VERIFY(gateway_->sensors().count("666") && gateway_->sensors().at("666").health.readings == 1);
        QTRY_COMPARE_WITH_TIMEOUT(recordRows(record).size(), std::size_t(1), 5000);
        QCOMPARE(recordRows(record).front().at(5), QStringLiteral("11.11"));
    }

    // Readings of one sensor handed over in several batches while the gateway's thread is busy reach
    // the record and the broker in the order the sensor sent them.
    void batchesKeepTheirOrder() {
        QTemporaryDir dir;
        Broker broker(dir.path(), "allow_anonymous true\n");
        QVERIFY(broker.start());
        const QString topic = QStringLiteral("rv4836/sensor/555/state");
        Subscriber live(broker.port(), {topic});
        QTRY_VERIFY_WITH_TIMEOUT(live.subscribed(), kWaitMs);
        const QString record = dir.filePath("record.csv");
        startGateway(3600000, std::nullopt, [&](Options& o) {
            o.record = record;
            o.threads = 2; // the links in a thread of their own
            MqttOptions m;
            m.host = QStringLiteral("127.0.0.1");
            m.port = broker.port();
            m.clientId = QStringLiteral("gw-order");
            m.ha = false;
            o.mqtt = m;
        });
        Peer peer(gateway_->port(), sensor(5, 555, [] { return dataReply(5, 1000, 2000); }));
        QTRY_VERIFY(gateway_->sensors().count("555") && gateway_->sensors().at("555").health.readings == 1);
        QTRY_COMPARE_WITH_TIMEOUT(live.count(topic), 1, kWaitMs);
        // This thread, the gateway's, does not run meanwhile: each upload is handed over by the links'
        // thread (5 ms after it is read) while the ones before wait for this thread.
        constexpr int kUploads = 5;
        for (int i = 0; i < kUploads; ++i) {
            peer.socket().write(dataReply(5, std::uint16_t(2000 + i), 2000));
            QVERIFY(peer.socket().flush());
            QElapsedTimer waited;
            waited.start();
            while (gateway_->sensors().at("555").health.uploads < std::uint64_t(i + 1) &&
                   waited.elapsed() < kWaitMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const QStringList expected{"10.00", "20.00", "20.01", "20.02", "20.03", "20.04"};
        QTRY_COMPARE_WITH_TIMEOUT(recordRows(record).size(), std::size_t(expected.size()), kWaitMs);
        QStringList recorded;
        for (const QStringList& row : recordRows(record))
            recorded << row.at(5);
        QCOMPARE(recorded, expected);
        QTRY_COMPARE_WITH_TIMEOUT(live.count(topic), int(expected.size()), kWaitMs);
        QStringList published;
        for (const Got& g : live.messages())
            published << QString::number(QJsonDocument::fromJson(g.payload)["temperature"].toDouble(), 'f',
                                         2);
        QCOMPARE(published, expected);
        gateway_.reset();
    }

    // A connection that sends nothing for --idle-s is closed.
    void idleConnectionIsClosed() {
        startGateway(3600000, 1);
        Peer peer(gateway_->port(), [](const protocol::Request&) { return QByteArray(); });
        QTRY_COMPARE(gateway_->connections(), std::size_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(peer.socket().state() == QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(gateway_->connections(), std::size_t(0));
        QVERIFY(logged(QStringLiteral("nothing received for 1 s")));
    }

    void keepAlive() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* accepted = server.nextPendingConnection();
        const int fd = int(accepted->socketDescriptor());
        QVERIFY(setKeepAlive(fd));
        auto get = [fd](int level, int name) {
            int v = -1;
            socklen_t len = sizeof v;
            ::getsockopt(fd, level, name, &v, &len);
            return v;
        };
        QCOMPARE(get(SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(get(IPPROTO_TCP, TCP_KEEPIDLE), 60);
        QCOMPARE(get(IPPROTO_TCP, TCP_KEEPINTVL), 10);
        QCOMPARE(get(IPPROTO_TCP, TCP_KEEPCNT), 3);
    }
};

QTEST_GUILESS_MAIN(TstGatewayLink)
#include "tst_gateway_link.moc"
