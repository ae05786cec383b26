/*
 * Turns the command line into checked SimOptions and derives the setup of each sensor from them.
 * parseOptions() declares the options, deals with help and stray arguments, reads the values
 * through a Reader that remembers an error, and then checks the combinations that depend on the
 * number of sensors. Only when no error remains does it fill in the options. sensorSetup() relies
 * on those checks: it adds the index to address, code and temperature without testing the ranges
 * again.
 */
#include "sim/sim_options.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <algorithm>
#include <cmath>
#include <type_traits>

namespace rv::sim {

namespace {

// Reads option values and remembers a failure, so a run of calls needs just one test at the end.
// Once an error is set, further calls change nothing and the message of the earlier failure
// survives. It refers to the parser without owning it.
struct Reader {
    const QCommandLineParser& parser;
    QString error;

    // Leaves `out` untouched when the option is absent, which keeps the default already stored
    // there, and returns true in that case. The result therefore means that there is no error so
    // far, not that a value was read.
    bool integer(const QString& name, qint64 lo, qint64 hi, auto& out) {
        if (!error.isEmpty() || !parser.isSet(name))
            return error.isEmpty();
        bool ok = false;
        // Surrounding blanks are accepted, but the rest must be a whole decimal number: " 8080 "
        // passes, while "80x" and "0x50" are refused.
        const qint64 value = parser.value(name).trimmed().toLongLong(&ok);
        if (!ok || value < lo || value > hi) {
            error = QStringLiteral("--%1: expected a whole number from %2 to %3, got \"%4\"")
                        .arg(name)
                        .arg(lo)
                        .arg(hi)
                        .arg(parser.value(name));
            return false;
        }
        // The cast does no check of its own, so the caller's bounds must fit the target type, as 1
        // to 65535 does for the 16-bit port.
        out = static_cast<std::remove_reference_t<decltype(out)>>(value);
        return true;
    }

    // Follows the same contract as integer() for fractional values, with both bounds included.
    bool real(const QString& name, double lo, double hi, double& out) {
        if (!error.isEmpty() || !parser.isSet(name))
            return error.isEmpty();
        bool ok = false;
        const double value = parser.value(name).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < lo || value > hi) {
            error = QStringLiteral("--%1: expected a number from %2 to %3, got \"%4\"")
                        .arg(name)
                        .arg(lo)
                        .arg(hi)
                        .arg(parser.value(name));
            return false;
        }
        out = value;
        return true;
    }
};

} // namespace

// The result takes one of three forms: help with its text, an error text alone, or the options.
// Nothing is printed and the process is not ended here; that is left to the caller.
ParsedOptions parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays one or more WiFi temperature/humidity sensors: each connects to the tool's "
                       "server as a TCP client and answers its Modbus-RTU requests."));
    // Declared as an ordinary option so that the help text can be returned; the parser's built-in
    // help handling would print it and exit by itself.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    parser.addOption(help);
    parser.addOptions({
        {QStringLiteral("host"), QStringLiteral("Address of the tool's server (default 127.0.0.1)."),
         QStringLiteral("host")},
        {QStringLiteral("port"), QStringLiteral("Port of the tool's server (default 8080)."),
         QStringLiteral("port")},
        {QStringLiteral("bind"),
         QStringLiteral("Connect from this local IPv4 address (as a sensor with another IP; on loopback "
                        "any 127.x.y.z)."),
         QStringLiteral("ip")},
        {QStringLiteral("sensors"),
         QStringLiteral("Number of sensors, each with its own connection (default 1)."), QStringLiteral("N")},
        {QStringLiteral("address"),
         QStringLiteral("Device address of the first sensor; sensor i takes A + i (default 1)."),
         QStringLiteral("A")},
        {QStringLiteral("same-address"),
         QStringLiteral("Every sensor starts at the device address A, as sensors leave the factory; each "
                        "keeps its own device code and readings.")},
        {QStringLiteral("device-code"),
         QStringLiteral("Device code of the first sensor, 0 to 16777215; sensor i takes C + i (default: "
                        "100000 + its device address)."),
         QStringLiteral("C")},
        {QStringLiteral("same-code"),
         QStringLiteral("Every sensor has the first one's device code, as in the factory case.")},
        {QStringLiteral("temperature"),
         QStringLiteral(
             "Temperature in degrees C of the first sensor; sensor i reads T + i (default 23.45)."),
         QStringLiteral("T")},
        {QStringLiteral("humidity"),
         QStringLiteral(
             "Humidity in %RH of the first sensor; sensor i reads H + i, at most 100 (default 56.78)."),
         QStringLiteral("H")},
        {QStringLiteral("upload-ms"),
         QStringLiteral("Send the measurement frame unsolicited every MS milliseconds (upload mode 1)."),
         QStringLiteral("MS")},
        {QStringLiteral("split"),
         QStringLiteral("Send every frame in two writes, 20 ms apart so that they arrive as two pieces: "
                        "cut after --split-at bytes, else at a random point of each frame.")},
        {QStringLiteral("split-at"),
         QStringLiteral("With --split (implied): cut every frame after N bytes, 1 to 255; a frame of N "
                        "bytes or fewer is cut before its last byte."),
         QStringLiteral("N")},
        {QStringLiteral("delay"), QStringLiteral("Answer every request MS milliseconds late."),
         QStringLiteral("MS")},
        {QStringLiteral("bad-crc"),
         QStringLiteral("Probability 0 to 1 that a frame goes out with a spoilt CRC."), QStringLiteral("P")},
        {QStringLiteral("exception"),
         QStringLiteral("Probability 0 to 1 that a request is answered with a Modbus exception reply "
                        "(function + 0x80, a code from 01 to 04) instead of its reply."),
         QStringLiteral("P")},
        {QStringLiteral("wrong-address"),
         QStringLiteral("Probability 0 to 1 that a reply comes from another device address (the next "
                        "one up, 249 wraps to 1), with a good CRC."),
         QStringLiteral("P")},
        {QStringLiteral("drop-after"), QStringLiteral("Close the connection after N frames sent."),
         QStringLiteral("N")},
        {QStringLiteral("fault-after"),
         QStringLiteral("The temperature probe fails after N readings: its register reads 65535, the "
                        "fault value, from then on."),
         QStringLiteral("N")},
        {QStringLiteral("reconnect"),
         QStringLiteral("Dial again after a close or a failed connect, instead of ending.")},
        {QStringLiteral("quiet"), QStringLiteral("Print nothing but errors.")},
        {QStringLiteral("seed"),
         QStringLiteral("Seed of the drift of the readings, of --bad-crc, --exception and "
                        "--wrong-address and of the random --split points (default 1)."),
         QStringLiteral("S")},
        {QStringLiteral("run-ms"), QStringLiteral("End after MS milliseconds."), QStringLiteral("MS")},
    });

    ParsedOptions result;
    // parse() only reports an unknown option or a missing value, whereas process() would end the
    // program.
    if (!parser.parse(arguments)) {
        result.text = parser.errorText();
        return result;
    }
    // Tested ahead of stray arguments and values, so "--help --port 0" still shows the help
    // instead of a range error.
    if (parser.isSet(help)) {
        result.help = true;
        result.text = parser.helpText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.text = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
        return result;
    }

    SimOptions o;
    Reader read{parser, {}};
    // An explicit empty host is refused here instead of replacing the default and failing later at
    // connect time.
    if (parser.isSet(QStringLiteral("host"))) {
        o.host = parser.value(QStringLiteral("host")).trimmed();
        if (o.host.isEmpty())
            read.error = QStringLiteral("--host: empty");
    }
    if (parser.isSet(QStringLiteral("bind"))) {
        o.bind = parser.value(QStringLiteral("bind")).trimmed();
        // Text that is no address has an unknown protocol, so this single test refuses "abc" and
        // an empty value as well as the IPv6 address "::1".
        if (QHostAddress(o.bind).protocol() != QAbstractSocket::IPv4Protocol)
            read.error = QStringLiteral("--bind: expected an IPv4 address, got \"%1\"").arg(o.bind);
    }
    read.integer(QStringLiteral("port"), 1, 65535, o.port);
    // The upper bound is the count of usable addresses: with addresses 1 to 249 it is 249 - 1 + 1
    // = 249. It applies with --same-address too.
    read.integer(QStringLiteral("sensors"), 1, kMaxAddress - kMinAddress + 1, o.sensors);
    read.integer(QStringLiteral("address"), kMinAddress, kMaxAddress, o.address);
    std::uint32_t code = 0;
    // isSet() is tested separately because integer() also returns true for an absent option.
    // Without it the code would become 0 rather than stay unset, and sensorSetup() could not
    // choose its default.
    if (parser.isSet(QStringLiteral("device-code")) &&
        read.integer(QStringLiteral("device-code"), 0, 0xFFFFFF, code))
        o.deviceCode = code;
    o.sameCode = parser.isSet(QStringLiteral("same-code"));
    // The raw limits are in hundredths of a degree, hence the division by 100.
    read.real(QStringLiteral("temperature"), kMinTemperatureRaw / 100.0, kMaxTemperatureRaw / 100.0,
              o.temperature);
    read.real(QStringLiteral("humidity"), 0, 100, o.humidity);
    read.integer(QStringLiteral("upload-ms"), 10, 3600000, o.uploadMs);
    read.integer(QStringLiteral("delay"), 0, 60000, o.delayMs);
    read.real(QStringLiteral("bad-crc"), 0, 1, o.badCrc);
    read.real(QStringLiteral("exception"), 0, 1, o.exception);
    read.real(QStringLiteral("wrong-address"), 0, 1, o.wrongAddress);
    read.integer(QStringLiteral("drop-after"), 1, 1000000000, o.dropAfter);
    read.integer(QStringLiteral("fault-after"), 1, 1000000000, o.faultAfter);
    read.integer(QStringLiteral("split-at"), 1, 255, o.splitAt);
    // The bound covers the whole 32-bit range of the seed; reading through a 64-bit value keeps
    // the upper half from overflowing.
    read.integer(QStringLiteral("seed"), 0, 0xFFFFFFFFLL, o.seed);
    read.integer(QStringLiteral("run-ms"), 1, 1000000000, o.runMs);
    // Giving --split-at is enough to turn splitting on. With --split alone splitAt stays 0, which
    // selects random cuts.
    o.split = parser.isSet(QStringLiteral("split")) || parser.isSet(QStringLiteral("split-at"));
    o.reconnect = parser.isSet(QStringLiteral("reconnect"));
    o.quiet = parser.isSet(QStringLiteral("quiet"));
    o.sameAddress = parser.isSet(QStringLiteral("same-address"));
    // The last sensor has address + sensors - 1: starting at 240, ten sensors end at 249 and pass,
    // while eleven would reach 250.
    if (read.error.isEmpty() && !o.sameAddress && o.address + o.sensors - 1 > kMaxAddress)
        read.error = QStringLiteral("--sensors %1 from --address %2 goes past the highest address, %3")
                         .arg(o.sensors)
                         .arg(o.address)
                         .arg(kMaxAddress);
    // Starting at 16777210, six sensors end exactly at 16777215 and pass; a seventh is refused.
    // The sum is formed in 32 bits, where these bounds leave ample room. An unset code needs no
    // check, as 100000 plus an address and an index stays far below the limit.
    if (read.error.isEmpty() && o.deviceCode && !o.sameCode && *o.deviceCode + (o.sensors - 1) > 0xFFFFFFu)
        read.error = QStringLiteral("--device-code %1 with %2 sensors goes past 16777215")
                         .arg(*o.deviceCode)
                         .arg(o.sensors);
    // This also covers the default temperature, since each further sensor adds one degree.
    // Humidity has no such check because sensorSetup() caps it.
    if (read.error.isEmpty() && o.temperature + (o.sensors - 1) > kMaxTemperatureRaw / 100.0)
        read.error = QStringLiteral("--temperature %1 with %2 sensors goes past %3")
                         .arg(o.temperature)
                         .arg(o.sensors)
                         .arg(kMaxTemperatureRaw / 100.0);
    if (!read.error.isEmpty()) {
        result.text = read.error;
        return result;
    }
    result.options = o;
    return result;
}

// Expects options accepted by parseOptions() and an index from 0 to sensors - 1; otherwise the
// cast of the address could cut it off. With the defaults, index 2 gives address 3, 25.45 degrees,
// 58.78 %RH, illuminance 340, device code 100003 and seed 3.
SensorSetup sensorSetup(const SimOptions& options, int index) {
    SensorSetup s;
    s.address = static_cast<std::uint8_t>(options.sameAddress ? options.address : options.address + index);
    s.temperature = options.temperature + index;
    // From 56.78 the sensor with index 50 would reach 106.78, so it reads 100 instead, as do those
    // after it.
    s.humidity = std::min(100.0, options.humidity + index);
    s.illuminance = static_cast<std::uint16_t>(320 + 10 * index);
    // Based on the first sensor's address and not on this sensor's own, so the index is added
    // once. With --same-address the codes still differ: 100001, 100002 and so on.
    const std::uint32_t first =
        options.deviceCode.value_or(100000u + static_cast<std::uint32_t>(options.address));
    s.deviceCode = first + static_cast<std::uint32_t>(options.sameCode ? 0 : index);
    // Unsigned addition wraps, so seed 4294967295 with index 1 gives 0, which is a usable seed.
    s.seed = options.seed + static_cast<quint32>(index);
    s.faultAfter = options.faultAfter;
    return s;
}

} // namespace rv::sim
