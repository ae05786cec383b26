// The sensor simulator: its answers to the frames the tool builds, stream framing, faults on the wire,
// the command line, and one run of the real program against a server on loopback.
#include "commands/address.h"
#include "commands/parameters.h"
#include "commands/query.h"
#include "sim/sim_connection.h"
#include "sim/sim_options.h"
#include "sim/sim_sensor.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

using rv::Frame;
using namespace rv::sim;
namespace cmd = rv::commands;

namespace {

// Must stay equal to the constant of the same name in the sensor's source, which is local to that
// file and cannot be used here.
constexpr char kFactoryKey[] = "5b21a9d04f3e8c67a1d2b09e4f6a3c87";

Frame fromHex(const char* hex) {
    return rv::toFrame(QByteArray::fromHex(hex));
}

QByteArray bytes(const Frame& f) {
    return rv::toByteArray(f);
}

// Takes the fields as text, the way the tool's builder does, and by default gives the data query
// of three registers to address 1. The result is dereferenced unchecked, so pass only texts the
// builder accepts.
Frame query(const char* station = "1", const char* function = "3", const char* start = "0",
            const char* length = "3") {
    return *cmd::buildQuery({station, function, start, length}).frame;
}

// `index` is the slot number for a plain parameter, such as 4 for the device code, or the index of
// a key step, such as 12 or 26. As in query, the builder must accept the value.
Frame write(int index, const QString& value, const char* station = "1") {
    return *cmd::buildParameterWrite(index, QString::fromLatin1(station), value).frame;
}

// The expected frames below are written out for these values: 23.45 is 0x0929, 56.78 is 0x162E and
// 320 is 0x0140. Changing one of them means changing those hex texts too.
SensorSetup setup(std::uint8_t address = 1) {
    SensorSetup s;
    s.address = address;
    s.temperature = 23.45;
    s.humidity = 56.78;
    s.illuminance = 320;
    s.deviceCode = 100001;
    s.seed = 7;
    return s;
}

// The reply of a fresh sensor to one request; empty when it does not answer.
Frame replyTo(SimSensor& sensor, const Frame& request) {
    // The sensor is fed for real, so a data query also moves its readings on. Tests that compare
    // replies use a second sensor with the same setup for that reason.
    const auto served = sensor.feed(request);
    return served.empty() ? Frame{} : served.front().reply;
}

// The value a parameter-read reply carries, as the tool's decoder takes it.
qint64 readValue(int slot, const Frame& r) {
    // Slots 0 to 3 are one register wide. The wider codes fill two, of which r[3] is the unused
    // top byte: 999999 comes as 00 0F 42 3F and is put together from 0F, 42 and 3F.
    if (slot < 4)
        return r[3] * 256 + r[4];
    return r[4] * 65536 + r[5] * 256 + r[6];
}

// Port 0 lets the system choose a free port, so parallel runs do not collide. A failure comes back
// as a null pointer for the test to check, because QVERIFY cannot return from a function that
// gives a value.
std::unique_ptr<QTcpServer> listening() {
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return nullptr;
    return server;
}

// A port on 127.0.0.1 where nobody listens.
quint16 deadPort() {
    QTcpServer s;
    if (!s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    // Read before close, since a server that no longer listens reports port 0.
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// The wait runs the event loop, which a connection living in the same thread needs in order to
// dial. The socket belongs to the server and goes with it, so callers do not delete it.
QTcpSocket* nextConnection(QTcpServer& server) {
    if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000))
        return nullptr;
    return server.nextPendingConnection();
}

// Reads until `count` bytes have come (or 5 s pass) and gives what came.
QByteArray receive(QTcpSocket* s, qsizetype count) {
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            // The bytes are gathered inside the condition, so each poll adds what has arrived
            // since the last one. The result may be shorter than asked after a timeout or longer
            // when more came at once; callers compare its size or content.
            got += s->readAll();
            return got.size() >= count;
        },
        5000);
    return got;
}

// Short times for redialling and for the gap between two pieces, to keep the tests quick.
LinkSetup link(quint16 port) {
    LinkSetup l;
    l.port = port;
    l.reconnectMs = 50;
    l.splitGapMs = 20;
    return l;
}

} // namespace

// Qt Test calls each private slot as a test and, where a slot with the suffix _data exists, runs
// the test once for each row of its table. The class is declared in a source file, so the moc
// include at the end is needed for the build.
class TstSim : public QObject {
    Q_OBJECT
private slots:
    // One table of the requests the tool sends and the replies a sensor at address 1 gives.
    void replies_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply"); // without its CRC; "echo" for the request itself
        // The reply carries the key's characters as bytes, so the expected text needs the hex of
        // its ASCII codes: 32 bytes, hence the count 0x20 in the row that reads the key.
        const QByteArray key = QByteArray(kFactoryKey).toHex();

        // clang-format off
        QTest::newRow("data query")                                   << bytes(query())                                << QByteArray("0103060929162E0140");
        // A read that starts at register 1 still counts as a measurement read, so register 2 gives
        // the illuminance, 0x0140.
        QTest::newRow("query from register 1")                        << bytes(query("1", "3", "1", "2"))              << QByteArray("010304162E0140");
        // Registers 0 to 2 come from the measurements, while the fourth, register 3, comes from
        // the stored parameters and is still 0 in a new sensor.
        QTest::newRow("query of 4 registers ends in the upload mode") << bytes(query("1", "3", "0", "4"))              << QByteArray("0103080929162E01400000");
        QTest::newRow("read upload mode")                             << bytes(cmd::buildParameterRead(0, u"1", u"3")) << QByteArray("0103020000");
        QTest::newRow("read temperature correction")                  << bytes(cmd::buildParameterRead(2, u"1", u"3")) << QByteArray("01030203E8");
        // 100001 is 0x0186A1, sent in two registers with a zero byte in front.
        QTest::newRow("read device code")                             << bytes(cmd::buildParameterRead(4, u"1", u"3")) << QByteArray("010304000186A1");
        QTest::newRow("read key")                                     << bytes(cmd::buildParameterRead(7, u"1", u"3")) << "010320" + key;
        // Register 27 holds the last two characters of the key, 8 and 7, which are 38 and 37 in
        // hex.
        QTest::newRow("read last register")                           << bytes(query("1", "3", "27", "1"))             << QByteArray("0103023837");
        QTest::newRow("write humidity correction")                    << bytes(write(3, "900"))                        << QByteArray("echo");
        // The ten-byte form of a write: the value takes two registers instead of one.
        QTest::newRow("write 24-bit code")                            << bytes(write(4, "999999"))                     << QByteArray("echo");
        QTest::newRow("key step")                                     << bytes(write(12, kFactoryKey))                 << QByteArray("echo");
        QTest::newRow("last key step")                                << bytes(write(26, kFactoryKey))                 << QByteArray("echo");
        // The station is 0xFA, not the sensor's address; the address comes back in the fourth byte
        // of the reply.
        QTest::newRow("address read")                                 << QByteArray::fromHex("FA250200000199FE")       << QByteArray("FA250101");
        QTest::newRow("address change")                               << QByteArray::fromHex("01060B0000020A2F")       << QByteArray("echo");
        // Exception replies: function | 0x80 and the code.
        QTest::newRow("function 4")                                   << bytes(query("1", "4"))                        << QByteArray("018401");
        QTest::newRow("function 2")                                   << bytes(query("1", "2"))                        << QByteArray("018201");
        // Two registers from 27 on would end at 28, one past the last, so the whole read is
        // refused and no partial reply is sent.
        QTest::newRow("read past the last register")                  << bytes(query("1", "3", "27", "2"))             << QByteArray("018302");
        // Sealed by hand from raw bytes, as are the rows after it, to put exact register and value
        // words into the request.
        QTest::newRow("read of no register")                          << bytes(sealed(fromHex("010300000000")))        << QByteArray("018303");
        QTest::newRow("write to 0x0A30")                              << bytes(sealed(fromHex("01060A300001")))        << QByteArray("018602");
        // Register 7 is the second half of the device code. No slot starts there, so the request
        // is taken as eight bytes and refused.
        QTest::newRow("16-bit write to 0x0A07")                       << bytes(sealed(fromHex("01060A070001")))        << QByteArray("018602");
        // 250 is 0xFA, the station of the address read, and lies one past the highest address a
        // sensor may take.
        QTest::newRow("address change to 250")                        << bytes(sealed(fromHex("01060B0000FA")))        << QByteArray("018603");
        QTest::newRow("address change to 0")                          << bytes(sealed(fromHex("01060B000000")))        << QByteArray("018603");
        // clang-format on
    }
    void replies() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        // A new sensor for each row: the expected replies hold the start readings and the
        // parameters as first stored.
        SimSensor sensor(setup());
        const auto served = sensor.feed(rv::asBytes(request));
        QCOMPARE(served.size(), std::size_t(1));
        QCOMPARE(bytes(served[0].request), request);
        // The table leaves the CRC out and sealed adds it here, so these rows prove the content of
        // a reply. Literal CRC bytes are checked by the next test.
        const Frame expected = reply == "echo" ? rv::toFrame(request) : sealed(fromHex(reply.constData()));
        QCOMPARE(bytes(served[0].reply), bytes(expected));
        QVERIFY(crcMatches(served[0].reply));
    }

    void addressReplyIsTheSixBytesTheToolDecodes() {
        SimSensor sensor(setup(7));
        // The CRC 61 65 is written out instead of computed, so a mistake in the CRC code itself
        // shows up here.
        QCOMPARE(bytes(replyTo(sensor, fromHex("FA250200000199FE"))), QByteArray::fromHex("FA2501076165"));
    }

    void writesAreReadBack_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("upload mode") << 0 << "1" << qint64(1);
        QTest::newRow("interval") << 1 << "60" << qint64(60);
        QTest::newRow("temperature correction") << 2 << "2000" << qint64(2000);
        // -1 in a 16-bit register is 0xFFFF, which reads back as 65535.
        QTest::newRow("humidity correction -1") << 3 << "-1" << qint64(65535);
        QTest::newRow("device code") << 4 << "999999" << qint64(999999);
        // Together with the next row this covers the border between the two registers of a code:
        // 65535 fills the low one, and 65536 is the first value that needs the high one.
        QTest::newRow("temperature code 65535") << 5 << "65535" << qint64(65535);
        QTest::newRow("humidity code 65536") << 6 << "65536" << qint64(65536);
        QTest::newRow("humidity code max") << 6 << "16777215" << qint64(16777215);
    }
    void writesAreReadBack() {
        QFETCH(int, slot);
        QFETCH(QString, value);
        QFETCH(qint64, stored);
        SimSensor sensor(setup());
        const Frame request = write(slot, value);
        QCOMPARE(bytes(replyTo(sensor, request)), bytes(request));
        const Frame reply = replyTo(sensor, cmd::buildParameterRead(slot, u"1", u"3"));
        // Three bytes of head and two of CRC around the data: 7 with one register, 9 with two.
        QCOMPARE(reply.size(), std::size_t(slot < 4 ? 7 : 9));
        QCOMPARE(readValue(slot, reply), stored);
    }

    void keyWriteInEightStepsIsReadBack() {
        const QString key =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd"); // 40: only 32 are sent
        SimSensor sensor(setup());
        // Each step carries four characters, so eight steps fill the 32 of the key. The whole key
        // is passed each time and the builder picks out the part for the step.
        for (int step = 0; step < cmd::kKeySteps; ++step) {
            const Frame request = write(cmd::keyStepIndex(step), key);
            QCOMPARE(request.size(), std::size_t(10));
            QCOMPARE(bytes(replyTo(sensor, request)), bytes(request));
        }
        const Frame reply = replyTo(sensor, cmd::buildParameterRead(cmd::kKeySlot, u"1", u"3"));
        // Three bytes of head, 32 characters and two bytes of CRC.
        QCOMPARE(reply.size(), std::size_t(37));
        // The data starts after address, function and byte count. left(32) leaves out the eight
        // characters that have no place in the registers.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply.data() + 3), 32), key.left(32).toLatin1());
    }

    // The mode has no state of its own: uploading() looks at register 2, so an ordinary parameter
    // write from the tool switches it on and off.
    void uploadModeFollowsItsRegister() {
        SimSensor sensor(setup());
        QVERIFY(!sensor.uploading());
        (void)sensor.feed(write(0, "1"));
        QVERIFY(sensor.uploading());
        (void)sensor.feed(write(0, "0"));
        QVERIFY(!sensor.uploading());
    }

    void addressChangeMovesTheSensor() {
        SimSensor sensor(setup());
        // The reply is the request again and so still names address 1, although the sensor has
        // moved to 5 by then.
        QCOMPARE(bytes(replyTo(sensor, fromHex("01060B0000054BED"))),
                 QByteArray::fromHex("01060B0000054BED"));
        QCOMPARE(sensor.address(), std::uint8_t(5));
        QVERIFY(sensor.feed(query("1")).empty());
        const Frame reply = replyTo(sensor, query("5"));
        // The unanswered query to address 1 did not move the readings, so the temperature is still
        // the start value, 0x0929.
        QCOMPARE(bytes(reply).left(5), QByteArray::fromHex("0503060929"));
        // The address read goes to 0xFA and therefore still reaches the sensor, which now reports
        // 5.
        QCOMPARE(bytes(replyTo(sensor, fromHex("FA250200000199FE"))), bytes(sealed(fromHex("FA250105"))));
    }

    // After a change, every request the tool sends goes to the new address; the old one is silent.
    void reAddressedSensorAnswersOnlyAtItsNewAddress_data() {
        QTest::addColumn<QString>("request"); // the station box is filled in with the address
        QTest::addColumn<int>("length");      // of the reply
        // 11 is three bytes of head, six of data and two of CRC. The writes below give 8, the
        // length of the echoed request.
        QTest::newRow("data query") << "query" << 11;
        QTest::newRow("read slot 0") << "read 0" << 7;
        QTest::newRow("read slot 4") << "read 4" << 9;
        QTest::newRow("write slot 1") << "write 1" << 8;
        QTest::newRow("change again") << "change" << 8;
    }
    void reAddressedSensorAnswersOnlyAtItsNewAddress() {
        QFETCH(QString, request);
        QFETCH(int, length);
        // Builds the same request for whichever station is asked for. The last character of the
        // row's text is the slot number, so that text must end in a single digit for reads and
        // writes.
        const auto frameAt = [&](const QString& station) {
            if (request == QLatin1String("query"))
                return *cmd::buildQuery({station, "3", "0", "3"}).frame;
            if (request.startsWith(QLatin1String("read")))
                return cmd::buildParameterRead(request.back().digitValue(), station, u"3");
            if (request.startsWith(QLatin1String("write")))
                return write(request.back().digitValue(), "30", qPrintable(station));
            return *cmd::buildAddressChange(station, u"9").frame;
        };
        SimSensor sensor(setup(1));
        QCOMPARE(bytes(replyTo(sensor, *cmd::buildAddressChange(u"1", u"20").frame)),
                 bytes(*cmd::buildAddressChange(u"1", u"20").frame));
        // Silence, not an exception reply: a slave that answered for a foreign address would
        // disturb the one it belongs to.
        QVERIFY(sensor.feed(frameAt(QStringLiteral("1"))).empty());
        const Frame reply = replyTo(sensor, frameAt(QStringLiteral("20")));
        QCOMPARE(int(reply.size()), length);
        QCOMPARE(reply[0], std::uint8_t(20));
        QVERIFY(crcMatches(reply));
    }

    // The same requests give the same replies however the stream cuts or joins them.
    void framingOfTheStream_data() {
        QTest::addColumn<int>("chunk"); // bytes per feed; 0: the whole stream at once
        QTest::newRow("merged") << 0;
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("3 bytes") << 3;
        QTest::newRow("7 bytes") << 7;
        QTest::newRow("9 bytes") << 9;
    }
    void framingOfTheStream() {
        QFETCH(int, chunk);
        // Eight- and ten-byte frames are mixed, 60 bytes in all, so chunks of 7 or 9 cut them at
        // changing places. The query at both ends shows the drift: the second reply fits only if
        // the first query was served exactly once.
        const std::vector<Frame> requests = {
            query(),          write(14, kFactoryKey),      cmd::buildParameterRead(4, u"1", u"3"),
            write(2, "1500"), fromHex("FA250200000199FE"), write(5, "123456"),
            query(),
        };
        // One reference sensor gets the requests whole and in the same order, so its stored values
        // and drift go through the same states as those of the sensor under test.
        SimSensor reference(setup());
        QByteArray stream;
        std::vector<Frame> expected;
        for (const Frame& r : requests) {
            expected.push_back(replyTo(reference, r));
            stream += bytes(r);
        }
        SimSensor sensor(setup());
        std::vector<Frame> got;
        // With chunk 0 the step is the whole stream, so the loop runs once. Otherwise the last
        // piece is simply shorter, for example 4 bytes of 60 with chunks of 7.
        const qsizetype step = chunk == 0 ? stream.size() : chunk;
        for (qsizetype at = 0; at < stream.size(); at += step)
            for (const Served& s : sensor.feed(rv::asBytes(stream.mid(at, step))))
                got.push_back(s.reply);
        QCOMPARE(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            QCOMPARE(bytes(got[i]), bytes(expected[i]));
        // Nothing may be left waiting: each request was recognised at its full length and taken
        // out of the buffer.
        QCOMPARE(sensor.pending(), std::size_t(0));
    }

    // What comes before a good query is skipped: other addresses, bad CRCs, noise.
    void notForThisSensor_data() {
        QTest::addColumn<QByteArray>("before");
        Frame badCrc = query();
        // Flips one bit of the CRC's high byte; the rest of the frame stays a correct query.
        badCrc.back() ^= 0x01;
        QTest::newRow("query to address 2") << bytes(query("2"));
        // What matters is a station other than 1 with a good CRC: such a frame is passed over
        // whole.
        QTest::newRow("query to address 0") << bytes(query("abc"));
        // Ten bytes long, so it also shows that the length is worked out for foreign frames in the
        // same way.
        QTest::newRow("key step to address 2") << bytes(write(12, kFactoryKey, "2"));
        QTest::newRow("address change of address 3") << QByteArray::fromHex("03060B0000054A0F");
        QTest::newRow("bad CRC") << bytes(badCrc);
        // The extra 01 moves the frame by one byte. The sensor first reads station 1, function 1,
        // finds the CRC wrong for eight bytes and lines up one byte later.
        QTest::newRow("one noise byte") << QByteArray::fromHex("01");
        // The query's first byte is taken as the low half of the register, 0x0A01. The CRC fails,
        // and the query is found three bytes further on.
        QTest::newRow("start of a write") << QByteArray::fromHex("01060A");
        QTest::newRow("cut-off query") << bytes(query()).left(5);
        // One byte short of its ten, so the first candidate frame swallows the start of the query.
        // A bad CRC gives up one byte and not ten, and that is what saves the query.
        QTest::newRow("cut-off key step") << bytes(write(12, kFactoryKey)).left(9);
        QTest::newRow("ten FF") << QByteArray(10, '\xFF');
    }
    void notForThisSensor() {
        QFETCH(QByteArray, before);
        SimSensor reference(setup());
        const Frame expected = replyTo(reference, query());
        SimSensor sensor(setup());
        const auto served = sensor.feed(rv::asBytes(before + bytes(query())));
        // Exactly one reply, equal to the first of a new sensor: the bytes in front were neither
        // answered nor did they move the readings on.
        QCOMPARE(served.size(), std::size_t(1));
        QCOMPARE(bytes(served[0].reply), bytes(expected));
        QCOMPARE(sensor.pending(), std::size_t(0));
    }

    void silenceDropsWaitingBytes() {
        SimSensor sensor(setup());
        QVERIFY(sensor.feed(fromHex("01060A0C")).empty()); // the head of a key step: waits for ten bytes
        QCOMPARE(sensor.pending(), std::size_t(4));
        QVERIFY(sensor.flushStale().empty());
        // Each waiting byte is dropped in turn, as none of the shorter remainders makes a whole
        // frame either.
        QCOMPARE(sensor.pending(), std::size_t(0));
        QCOMPARE(sensor.feed(query()).size(), std::size_t(1));
    }

    void readingsDriftReproducibly() {
        // Queries and upload frames take turns, since both give a reading and both must move it
        // on. 2000 readings are enough for the walk to meet its limits many times over.
        auto run = [](std::uint32_t seed, double temperature) {
            SensorSetup s = setup();
            s.seed = seed;
            s.temperature = temperature;
            SimSensor sensor(s);
            std::vector<Frame> replies;
            for (int i = 0; i < 2000; ++i)
                replies.push_back(i % 2 ? sensor.uploadFrame() : replyTo(sensor, query()));
            return replies;
        };
        const auto a = run(7, 23.45);
        QCOMPARE(bytes(a[0]), bytes(sealed(fromHex("0103060929162E0140")))); // the first reading is exact
        // The same seed repeats the whole sequence and another one does not, which is what makes a
        // run with --seed repeatable.
        QVERIFY(a == run(7, 23.45));
        QVERIFY(a != run(8, 23.45));
        bool moved = false;
        for (const Frame& r : a) {
            // Through a signed 16-bit type, because the temperature is sent in two's complement.
            const int t = static_cast<std::int16_t>(r[3] << 8 | r[4]);
            const int h = r[5] << 8 | r[6];
            // The limits are the spans of the walk in register units: 1.50 degrees and 3.00 %RH
            // around the start values.
            QVERIFY2(std::abs(t - 2345) <= 150 && std::abs(h - 5678) <= 300, qPrintable(rv::sim::hexText(r)));
            moved = moved || t != 2345;
        }
        QVERIFY(moved);
        // Around 0 the drift never sends FF FF, which the tool counts as a fault.
        for (const Frame& r : run(3, 0.0))
            QVERIFY(!(r[3] == 0xFF && r[4] == 0xFF));
    }

    void uploadFrameIsADataQueryReply() {
        SimSensor sensor(setup(9));
        // The frame has the shape of a query's reply, under the sensor's own address 9, so the
        // tool can decode both alike.
        QCOMPARE(bytes(sensor.uploadFrame()), bytes(sealed(fromHex("0903060929162E0140"))));
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error"); // part of the error; empty when the line is good
        // clang-format off
        QTest::newRow("defaults") << QStringList{} << QString();
        // The one row besides the defaults that must parse; the checks at the end of commandLine
        // are written for its values.
        QTest::newRow("everything") << QStringLiteral("--host 127.0.0.2 --port 9000 --sensors 10 --address 20 --temperature -5.25 --humidity 99.5 --upload-ms 100 --split --split-at 7 --delay 50 --bad-crc 0.25 --exception 0.5 --wrong-address 0.125 --drop-after 3 --reconnect --quiet --seed 42 --run-ms 2000").split(QLatin1Char(' ')) << QString();
        QTest::newRow("port 0") << QStringList{"--port", "0"} << "--port";
        QTest::newRow("port text") << QStringList{"--port", "x"} << "--port";
        QTest::newRow("no sensors") << QStringList{"--sensors", "0"} << "--sensors";
        QTest::newRow("address 250") << QStringList{"--address", "250"} << "--address";
        // Sensors take consecutive addresses, so the second one would need 250.
        QTest::newRow("sensors past 249") << QStringList{"--address", "249", "--sensors", "2"} << "249";
        QTest::newRow("temperature 300") << QStringList{"--temperature", "300"} << "--temperature";
        // Comparisons with nan are false, so a range test that only looks for values too low or
        // too high would let it pass.
        QTest::newRow("temperature nan") << QStringList{"--temperature", "nan"} << "--temperature";
        QTest::newRow("humidity -1") << QStringList{"--humidity", "-1"} << "--humidity";
        // The rates are shares from 0 to 1, not percentages.
        QTest::newRow("bad-crc 10") << QStringList{"--bad-crc", "10"} << "--bad-crc";
        QTest::newRow("exception 1.5") << QStringList{"--exception", "1.5"} << "--exception";
        QTest::newRow("exception text") << QStringList{"--exception", "often"} << "--exception";
        QTest::newRow("wrong-address -0.1") << QStringList{"--wrong-address", "-0.1"} << "--wrong-address";
        QTest::newRow("delay -1") << QStringList{"--delay", "-1"} << "--delay";
        QTest::newRow("split-at 0") << QStringList{"--split", "--split-at", "0"} << "--split-at";
        QTest::newRow("split-at 256") << QStringList{"--split-at", "256"} << "--split-at";
        // 16777216 is 2 to the power of 24, the first number a 24-bit code cannot hold.
        QTest::newRow("device-code past 24 bits") << QStringList{"--device-code", "16777216"} << "--device-code";
        QTest::newRow("device-code text") << QStringList{"--device-code", "abc"} << "--device-code";
        // The code itself fits, but the second sensor would get 16777216.
        QTest::newRow("codes past 24 bits") << QStringList{"--device-code", "16777215", "--sensors", "2"} << "16777215";
        QTest::newRow("missing value") << QStringList{"--port"} << "port";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
        QTest::newRow("stray argument") << QStringList{"8080"} << "8080";
        // clang-format on
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        // The first entry stands for the program name, as in the arguments of a real run.
        const ParsedOptions p = parseOptions(QStringList{"rv4836-sim"} + args);
        QVERIFY(!p.help);
        // For a bad line there must be no options at all, and the message has to name the option
        // or value that caused it.
        if (!error.isEmpty()) {
            QVERIFY(!p.options);
            QVERIFY2(p.text.contains(error), qPrintable(p.text));
            return;
        }
        QVERIFY2(p.options, qPrintable(p.text));
        if (args.isEmpty()) {
            QCOMPARE(p.options->host, QStringLiteral("127.0.0.1"));
            QCOMPARE(p.options->port, quint16(8080));
            QCOMPARE(p.options->sensors, 1);
            QCOMPARE(p.options->runMs, 0);
            QVERIFY(!p.options->split);
            QCOMPARE(p.options->splitAt, 0);
            return;
        }
        // From here on the values belong to the row named everything. Another row that parses
        // would run into these checks as well and needs a branch of its own.
        const SimOptions& o = *p.options;
        QCOMPARE(o.host, QStringLiteral("127.0.0.2"));
        QCOMPARE(o.port, quint16(9000));
        QVERIFY(o.split && o.reconnect && o.quiet);
        QCOMPARE(o.splitAt, 7);
        QCOMPARE(o.badCrc, 0.25);
        QCOMPARE(o.exception, 0.5);
        QCOMPARE(o.wrongAddress, 0.125);
        QCOMPARE(o.seed, quint32(42));
        // Sensor i: address A + i, readings T + i and H + i (at most 100), its own seed.
        const SensorSetup third = sensorSetup(o, 2);
        // Index 2 is the third sensor: 20 + 2 = 22, -5.25 + 2 = -3.25, 99.5 + 2 held at 100, and
        // seed 42 + 2 = 44.
        QCOMPARE(third.address, std::uint8_t(22));
        QCOMPARE(third.temperature, -3.25);
        QCOMPARE(third.humidity, 100.0);
        QCOMPARE(third.seed, 44u);
    }

    // Sensor i takes A + i, or A with --same-address; its device code is its own either way.
    void addressesOfTheSensors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<int>>("addresses"); // of sensors 0, 1, 2
        // clang-format off
        QTest::newRow("A + i")                     << QStringList{"--address", "5", "--sensors", "3"}                     << QList<int>{5, 6, 7};
        QTest::newRow("--same-address")            << QStringList{"--address", "5", "--sensors", "3", "--same-address"}   << QList<int>{5, 5, 5};
        // The same line without --same-address would run past 249 and be refused; with it, the
        // number of sensors no longer matters to the address.
        QTest::newRow("--same-address at 249")     << QStringList{"--address", "249", "--sensors", "3", "--same-address"} << QList<int>{249, 249, 249};
        QTest::newRow("--same-address, default A") << QStringList{"--sensors", "3", "--same-address"}                     << QList<int>{1, 1, 1};
        // clang-format on
    }
    void addressesOfTheSensors() {
        QFETCH(QStringList, args);
        QFETCH(QList<int>, addresses);
        const ParsedOptions p = parseOptions(QStringList{"rv4836-sim"} + args);
        QVERIFY2(p.options, qPrintable(p.text));
        QSet<std::uint32_t> codes;
        for (int i = 0; i < 3; ++i) {
            const SensorSetup s = sensorSetup(*p.options, i);
            QCOMPARE(int(s.address), addresses[i]);
            codes.insert(s.deviceCode);
        }
        // A set drops duplicates, so three entries mean three different codes, also where the
        // addresses are equal.
        QCOMPARE(codes.size(), 3);
    }

    // Sensor i has code C + i (C: 100000 + A unless --device-code), or C for all with --same-code; the
    // device-code read (register 6, two registers) answers it in the reply's bytes 4..6.
    void deviceCodesOfTheSensors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<int>>("codes"); // of sensors 0, 1, 2
        // clang-format off
        QTest::newRow("default: 100000 + A + i")    << QStringList{"--address", "5", "--sensors", "3"}                                  << QList<int>{100005, 100006, 100007};
        QTest::newRow("--device-code C")            << QStringList{"--sensors", "3", "--device-code", "500000"}                        << QList<int>{500000, 500001, 500002};
        QTest::newRow("--same-code")                << QStringList{"--address", "5", "--sensors", "3", "--same-code"}                   << QList<int>{100005, 100005, 100005};
        // The largest 24-bit code with three sensors is accepted here, because a shared code is
        // not counted up.
        QTest::newRow("--same-code --device-code")  << QStringList{"--sensors", "3", "--same-code", "--device-code", "16777215"}        << QList<int>{16777215, 16777215, 16777215};
        // An explicit 0 has to count as given. Taken as absent, it would turn into the default
        // 100001.
        QTest::newRow("--same-code, --same-address") << QStringList{"--sensors", "3", "--same-code", "--same-address", "--device-code", "0"} << QList<int>{0, 0, 0};
        // clang-format on
    }
    void deviceCodesOfTheSensors() {
        QFETCH(QStringList, args);
        QFETCH(QList<int>, codes);
        const ParsedOptions p = parseOptions(QStringList{"rv4836-sim"} + args);
        QVERIFY2(p.options, qPrintable(p.text));
        for (int i = 0; i < 3; ++i) {
            const SensorSetup setup = sensorSetup(*p.options, i);
            QCOMPARE(int(setup.deviceCode), codes[i]);
            SimSensor sensor(setup);
            // Sent to the sensor's own address, since the rows use different ones. Function 3 from
            // register 6, two registers.
            const auto served = sensor.feed(sealed({setup.address, 0x03, 0x00, 0x06, 0x00, 0x02}));
            QCOMPARE(served.size(), std::size_t(1));
            const Frame& r = served[0].reply;
            QCOMPARE(r.size(), std::size_t(9));
            QCOMPARE(int(r[4]) << 16 | int(r[5]) << 8 | int(r[6]), codes[i]);
        }
    }

    void splitPointOnTheCommandLine_data() {
        QTest::addColumn<QStringList>("args");
        // -1 exists in this table alone. Without a split the parsed value is 0, the same as for a
        // random point, so the test needs the flag to tell the two apart.
        QTest::addColumn<int>("splitAt"); // -1: no split
        QTest::newRow("no split") << QStringList{} << -1;
        QTest::newRow("--split: random") << QStringList{"--split"} << 0;
        QTest::newRow("--split --split-at 3") << QStringList{"--split", "--split-at", "3"} << 3;
        QTest::newRow("--split-at implies --split") << QStringList{"--split-at", "255"} << 255;
    }
    void splitPointOnTheCommandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, splitAt);
        const ParsedOptions p = parseOptions(QStringList{"rv4836-sim"} + args);
        QVERIFY2(p.options, qPrintable(p.text));
        QCOMPARE(p.options->split, splitAt >= 0);
        QCOMPARE(p.options->splitAt, std::max(splitAt, 0));
    }

    void connectionAnswersOverTcp() {
        auto server = listening();
        QVERIFY(server);
        SimConnection sim(link(server->serverPort()), setup());
        sim.start();
        QTcpSocket* peer = nextConnection(*server);
        QVERIFY(peer);
        // The server can hold the connection before the simulator's socket has noticed that it is
        // up, so both sides are waited for.
        QTRY_VERIFY(sim.isConnected());

        // Gives the expected bytes from a sensor without a socket: the connection must add nothing
        // to them and leave nothing out.
        SimSensor reference(setup());
        const QByteArray q = bytes(query()), k = bytes(write(12, kFactoryKey));
        const QByteArray expected =
            bytes(replyTo(reference, query())) + bytes(replyTo(reference, write(12, kFactoryKey)));
        peer->write(q.left(3)); // a request cut in two, the next one joined to its end
        peer->flush();
        // Makes sure the first three bytes have been read on their own. Without this wait TCP
        // could deliver both writes together and the cut would go untested.
        QTRY_COMPARE(sim.sensor().pending(), std::size_t(3));
        peer->write(q.mid(3) + k);
        QCOMPARE(receive(peer, expected.size()), expected);
        // Two frames although the requests did not arrive as two neat pieces: the count follows
        // the replies.
        QTRY_COMPARE(sim.framesSent(), 2);
    }

    void faultsOnTheWire_data() {
        QTest::addColumn<bool>("split");
        QTest::addColumn<int>("splitAt"); // as set; 0: random
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<double>("badCrc");
        QTest::newRow("split at 5") << true << 5 << 0 << 0.0;
        QTest::newRow("split at 1") << true << 1 << 0 << 0.0;
        QTest::newRow("split at 10") << true << 10 << 0 << 0.0;
        // A point past the end is moved back: the reply has 11 bytes, so 40 becomes 10 and a
        // single byte is left for the second piece.
        QTest::newRow("split at 40: before the last byte") << true << 40 << 0 << 0.0;
        QTest::newRow("split at random") << true << 0 << 0 << 0.0;
        QTest::newRow("delay 150") << false << 0 << 150 << 0.0;
        // Split and delay together: the reply waits first and is then still written in two pieces.
        QTest::newRow("split and delayed") << true << 6 << 100 << 0.0;
        QTest::newRow("bad CRC") << false << 0 << 0 << 1.0;
        QTest::newRow("bad CRC, split") << true << 3 << 0 << 1.0;
    }
    void faultsOnTheWire() {
        QFETCH(bool, split);
        QFETCH(int, splitAt);
        QFETCH(int, delayMs);
        QFETCH(double, badCrc);
        auto server = listening();
        QVERIFY(server);
        LinkSetup l = link(server->serverPort());
        l.split = split;
        l.splitAt = splitAt;
        l.delayMs = delayMs;
        l.badCrc = badCrc;
        SimConnection sim(l, setup());
        // Attached before start so that no write is missed. The pieces are taken from this signal
        // because TCP may join them again before the peer reads.
        QSignalSpy writes(&sim, &SimConnection::wrote);
        sim.start();
        QTcpSocket* peer = nextConnection(*server);
        QVERIFY(peer);
        QTRY_VERIFY(sim.isConnected());

        SimSensor reference(setup());
        Frame expected = replyTo(reference, query());
        // A spoilt reply has its last byte inverted and is otherwise untouched, so the bytes can
        // still be compared exactly.
        if (badCrc > 0)
            expected.back() ^= 0xFF;
        QElapsedTimer clock;
        // Started before the request is written, so the measured time covers the whole delay and
        // cannot come out too short.
        clock.start();
        peer->write(bytes(query()));
        const QByteArray got = receive(peer, static_cast<qsizetype>(expected.size()));
        QVERIFY(clock.elapsed() >= delayMs);
        QCOMPARE(got, bytes(expected));
        QCOMPARE(crcMatches(rv::toFrame(got)), badCrc == 0);
        QCOMPARE(writes.count(), split ? 2 : 1);
        if (split) {
            const QByteArray first = writes.at(0).at(0).toByteArray();
            if (splitAt > 0)
                QCOMPARE(first.size(), std::min<qsizetype>(splitAt, got.size() - 1));
            // Both pieces hold at least one byte, which also has to be true for a random point.
            QVERIFY(first.size() >= 1 && first.size() < got.size());
            QCOMPARE(first + writes.at(1).at(0).toByteArray(), bytes(expected));
        }
    }

    // --exception and --wrong-address: the reply as a Modbus device that fails would send it, with a
    // good CRC, and the served line says what was done (the monitor's tests count by it).
    void misbehavingReplies_data() {
        QTest::addColumn<double>("exception");
        QTest::addColumn<double>("wrongAddress");
        QTest::addColumn<double>("badCrc");
        // clang-format off
        QTest::newRow("exception")                << 1.0 << 0.0 << 0.0;
        QTest::newRow("wrong address")            << 0.0 << 1.0 << 0.0;
        // Both faults at once: an exception reply that also comes from the wrong address.
        QTest::newRow("exception, wrong address") << 1.0 << 1.0 << 0.0;
        QTest::newRow("wrong address, bad CRC")   << 0.0 << 1.0 << 1.0;
        // clang-format on
    }
    void misbehavingReplies() {
        QFETCH(double, exception);
        QFETCH(double, wrongAddress);
        QFETCH(double, badCrc);
        auto server = listening();
        QVERIFY(server);
        LinkSetup l = link(server->serverPort());
        l.exception = exception;
        l.wrongAddress = wrongAddress;
        l.badCrc = badCrc;
        SimConnection sim(l, setup());
        QSignalSpy served(&sim, &SimConnection::served);
        sim.start();
        QTcpSocket* peer = nextConnection(*server);
        QVERIFY(peer);
        QTRY_VERIFY(sim.isConnected());

        const Frame q = query();
        peer->write(bytes(q));
        SimSensor reference(setup());
        // An exception reply is five bytes whatever was asked: address, function, code and CRC.
        // The other rows keep the length of the normal reply.
        const qsizetype length = exception > 0 ? 5 : static_cast<qsizetype>(replyTo(reference, q).size());
        const QByteArray got = receive(peer, length);
        QCOMPARE(got.size(), length);
        const Frame f = rv::toFrame(got);
        // The faults are put in before the frame is sealed, so the CRC is good unless a bad one
        // was asked for as well.
        QCOMPARE(crcMatches(f), badCrc == 0);
        // The wrong address is the right one plus one, here 2.
        QCOMPARE(f[0], std::uint8_t(wrongAddress > 0 ? q[0] + 1 : q[0]));
        QCOMPARE(f[1], std::uint8_t(exception > 0 ? q[1] | 0x80 : q[1]));
        if (exception > 0)
            QVERIFY(f[2] >= 1 && f[2] <= 4);
        QTRY_COMPARE(served.count(), 1);
        const QString line = served.at(0).at(0).toString();
        // The served line has to name each fault that was applied and none that was not, so the
        // rows check both directions.
        QCOMPARE(line.contains(QStringLiteral("exception 0")), exception > 0);
        QCOMPARE(line.contains(QStringLiteral("from address %1").arg(q[0] + 1)), wrongAddress > 0);
        // The request is taken all the same: the sensor's registers answer the next good one.
        QCOMPARE(sim.sensor().pending(), std::size_t(0));
    }

    // The draws of --bad-crc stay as they were for a seed when --exception and --wrong-address are
    // added: those draw from a generator of their own.
    void newFaultsKeepTheBadCrcDraws() {
        // Gives, for 12 queries, whether each reply had a good CRC. A failed setup returns a short
        // list, which the size check below turns into a failure, because QVERIFY cannot be used in
        // a lambda that returns a value.
        auto spoilt = [](double exception) {
            auto server = listening();
            if (!server)
                return QList<bool>{};
            LinkSetup l = link(server->serverPort());
            l.badCrc = 0.5;
            l.exception = exception;
            // The seed of the connection's faults, separate from the one in setup() that drives
            // the readings.
            l.seed = 7;
            SimConnection sim(l, setup());
            sim.start();
            QTcpSocket* peer = nextConnection(*server);
            if (!peer || !QTest::qWaitFor([&] { return sim.isConnected(); }, 5000))
                return QList<bool>{};
            QList<bool> out;
            for (int i = 0; i < 12; ++i) {
                // One query at a time, with its reply awaited before the next, so each verdict
                // belongs to one reply.
                peer->write(bytes(query()));
                const qsizetype n = exception > 0 ? 5 : 11;
                out << crcMatches(rv::toFrame(receive(peer, n)));
            }
            return out;
        };
        const QList<bool> plain = spoilt(0.0);
        QCOMPARE(plain.size(), 12);
        // Both outcomes must occur; otherwise the comparison that follows would hold without
        // proving anything.
        QVERIFY(plain.contains(true) && plain.contains(false));
        QCOMPARE(spoilt(1.0), plain);
    }

    // Without --split-at every frame is cut at a point of its own, from 1 to its length but one, the
    // same points again for the same seed.
    void randomSplitPoints() {
        // Gives the size of the first piece of each reply, or a list that is too short when a wait
        // fails.
        auto firstPieces = [](quint32 seed) {
            QList<qsizetype> sizes;
            auto server = listening();
            if (!server)
                return sizes;
            LinkSetup l = link(server->serverPort());
            l.split = true;
            // The shortest gap, since 30 replies each have one.
            l.splitGapMs = 1;
            l.seed = seed;
            SimConnection sim(l, setup());
            QSignalSpy writes(&sim, &SimConnection::wrote);
            sim.start();
            QTcpSocket* peer = nextConnection(*server);
            if (!peer || !QTest::qWaitFor([&] { return sim.isConnected(); }, 5000))
                return sizes;
            constexpr int kQueries = 30;
            QByteArray requests;
            for (int i = 0; i < kQueries; ++i)
                requests += bytes(query());
            peer->write(requests);
            if (receive(peer, 11 * kQueries).size() != 11 * kQueries)
                return sizes;
            // The signals are waited for on their own: the bytes having arrived does not fix how
            // many writes have been reported.
            if (!QTest::qWaitFor([&] { return writes.count() == 2 * kQueries; }, 5000))
                return sizes;
            // The writes come in pairs, first piece then rest, so every other one is a first
            // piece.
            for (int i = 0; i < writes.count(); i += 2)
                sizes << writes.at(i).at(0).toByteArray().size();
            return sizes;
        };
        const QList<qsizetype> a = firstPieces(11);
        QCOMPARE(a.size(), 30);
        for (qsizetype n : a)
            QVERIFY2(n >= 1 && n <= 10, qPrintable(QString::number(n)));
        // Ten points are possible in an 11-byte reply. Asking for five different ones among 30
        // rules out a fixed point without demanding an even spread.
        QVERIFY(QSet<qsizetype>(a.begin(), a.end()).size() >= 5); // points of their own
        QCOMPARE(firstPieces(11), a);
        QVERIFY(firstPieces(12) != a);
    }

    void dropAfterClosesAndReconnectDialsAgain_data() {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("ends") << false;
        QTest::newRow("dials again") << true;
    }
    void dropAfterClosesAndReconnectDialsAgain() {
        QFETCH(bool, reconnect);
        auto server = listening();
        QVERIFY(server);
        LinkSetup l = link(server->serverPort());
        // The echo of the address change counts as the first reply and the first query's as the
        // second, so the third request goes unanswered.
        l.dropAfter = 2;
        l.reconnect = reconnect;
        SimConnection sim(l, setup());
        QSignalSpy ended(&sim, &SimConnection::ended);
        sim.start();
        QTcpSocket* peer = nextConnection(*server);
        QVERIFY(peer);
        QTRY_VERIFY(sim.isConnected());

        // The address change comes first: the sensor keeps it over a new connection.
        peer->write(QByteArray::fromHex("01060B0000054BED") + bytes(query("5")) + bytes(query("5")));
        // Eight bytes of echo and eleven of data, then the connection closes.
        QCOMPARE(receive(peer, 8 + 11).size(), 19);
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        if (!reconnect) {
            QTRY_COMPARE(ended.count(), 1);
            // Without reconnect the simulator must not have dialled again by the time it reports
            // its end.
            QVERIFY(!server->hasPendingConnections());
            return;
        }
        QTcpSocket* again = nextConnection(*server);
        QVERIFY(again);
        QTRY_VERIFY(sim.isConnected());
        // Asked at address 5 on the new connection: the stream starts afresh, but what the sensor
        // stored stays.
        again->write(bytes(query("5")));
        QCOMPARE(receive(again, 11).left(2), QByteArray::fromHex("0503"));
        // A drop that leads to a new attempt is not an end. That is reported once, when stop() is
        // called, and before the call returns.
        QCOMPARE(ended.count(), 0);
        sim.stop();
        QCOMPARE(ended.count(), 1);
    }

    void uploadsComeUnasked() {
        auto server = listening();
        QVERIFY(server);
        LinkSetup l = link(server->serverPort());
        l.uploadMs = 50;
        SimConnection sim(l, setup(3));
        sim.start();
        QTcpSocket* peer = nextConnection(*server);
        QVERIFY(peer);
        // Nothing is written to the simulator in this test, so both 11-byte frames come from the
        // upload timer.
        const QByteArray got = receive(peer, 22);
        QCOMPARE(got.size(), 22);
        QVERIFY(crcMatches(rv::toFrame(got.left(11))));
        QCOMPARE(got.left(3), QByteArray::fromHex("030306"));
        QCOMPARE(got.mid(11, 3), QByteArray::fromHex("030306"));
    }

    void connectFailure_data() {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("fails") << false;
        QTest::newRow("keeps dialling") << true;
    }
    void connectFailure() {
        QFETCH(bool, reconnect);
        // A port that was free a moment ago, so the attempt is refused quickly and does not run
        // into a timeout.
        LinkSetup l = link(deadPort());
        l.reconnect = reconnect;
        SimConnection sim(l, setup());
        QSignalSpy failed(&sim, &SimConnection::failed);
        QSignalSpy events(&sim, &SimConnection::event);
        QSignalSpy ended(&sim, &SimConnection::ended);
        sim.start();
        if (!reconnect) {
            // Without reconnect one refused attempt is final: one failure with its reason, and one
            // end.
            QTRY_COMPARE(ended.count(), 1);
            QCOMPARE(failed.count(), 1);
            QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("cannot connect")));
            return;
        }
        QTRY_VERIFY(events.count() >= 2); // two attempts, each reported
        // While it keeps dialling, an attempt that fails is an event and not a failure; the
        // runner's exit code depends on this difference.
        QCOMPARE(failed.count(), 0);
        QCOMPARE(ended.count(), 0);
        sim.stop();
        QCOMPARE(ended.count(), 1);
    }

    // The real program: two sensors at 5 and 6 connect, answer, print a line each, and end when the
    // server closes them.
    void programServesSensorsAndEnds() {
        auto server = listening();
        QVERIFY(server);
        QProcess sim;
        // --run-ms is a backstop that ends the process if the test breaks off. It lies above the
        // 10 s allowed at the end, so a pass means that closing the sockets ended the run.
        sim.start(QStringLiteral(RV4836_SIM_EXE), {"--port", QString::number(server->serverPort()),
                                                   "--sensors", "2", "--address", "5", "--run-ms", "20000"});
        QVERIFY(sim.waitForStarted(5000));
        QList<QTcpSocket*> peers;
        // The two sensors may connect in either order, so the sockets are not tied to an address
        // here. The loop below asks each one for its own.
        for (int i = 0; i < 2; ++i) {
            QTcpSocket* p = nextConnection(*server);
            QVERIFY(p);
            peers.append(p);
        }
        QSet<int> addresses;
        for (QTcpSocket* p : peers) {
            p->write(QByteArray::fromHex("FA250200000199FE"));
            const QByteArray reply = receive(p, 6);
            QCOMPARE(reply.size(), 6);
            // Through an unsigned byte, since char may be signed. The address found here also
            // gives the temperature to expect: 2345 at address 5, 2445 at 6.
            const int address = static_cast<std::uint8_t>(reply[3]);
            addresses.insert(address);
            p->write(bytes(query(QByteArray::number(address).constData())));
            const QByteArray data = receive(p, 11);
            QCOMPARE(data.size(), 11);
            // Sensor i reads 23.45 + i degrees.
            QCOMPARE(static_cast<std::uint8_t>(data[3]) << 8 | static_cast<std::uint8_t>(data[4]),
                     2345 + 100 * (address - 5));
        }
        // One reply from each address, whatever the order of the connections.
        QCOMPARE(addresses, (QSet<int>{5, 6}));
        for (QTcpSocket* p : peers)
            p->close();
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(sim.readAllStandardOutput());
        // The text stops before the last digit of the address, so it matches the lines of 05 and
        // 06 alike and must appear twice.
        QCOMPARE(out.count(QStringLiteral("FA 25 02 00 00 01 99 FE -> FA 25 01 0")), 2);
        // The data query sent to address 5, with its CRC, as the printed line shows it.
        QVERIFY2(out.contains(QStringLiteral("05 03 00 00 00 03 04 4F")), qPrintable(out));
    }

    void programExitCodes_data() {
        QTest::addColumn<QStringList>("args");
        // 0 for help and for a run that ended normally, 1 when a sensor could not connect, 2 for a
        // command line that was refused.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says"); // in stderr, or in stdout for --help
        // clang-format off
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--drop-after";
        QTest::newRow("help names the split point") << QStringList{"--help"} << 0 << "--split-at <N>";
        QTest::newRow("help names the same address") << QStringList{"--help"} << 0 << "--same-address";
        QTest::newRow("bad option") << QStringList{"--sensors", "many"} << 2 << "--sensors";
        QTest::newRow("nobody listens") << QStringList{"--port", QString::number(deadPort())} << 1 << "cannot connect";
        // With --reconnect the sensor is still dialling when the 300 ms are over, and that does
        // not count as a failure.
        QTest::newRow("nobody listens, reconnecting") << QStringList{"--port", QString::number(deadPort()), "--reconnect", "--quiet", "--run-ms", "300"} << 0 << "";
        // clang-format on
    }
    void programExitCodes() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        QProcess sim;
        sim.start(QStringLiteral(RV4836_SIM_EXE), args);
        QVERIFY(sim.waitForFinished(15000));
        QCOMPARE(sim.exitCode(), code);
        // Good runs are checked on stdout and failed ones on stderr, so the test also shows that
        // errors go to the right stream.
        const QString text =
            QString::fromLocal8Bit(code == 0 ? sim.readAllStandardOutput() : sim.readAllStandardError());
        QVERIFY2(text.contains(says), qPrintable(text));
    }
};

// Sets up an application without a GUI, which gives the sockets, timers and processes their event
// loop and lets the tests run without a display.
QTEST_GUILESS_MAIN(TstSim)
#include "tst_sim.moc"
