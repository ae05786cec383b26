// The gateway's rules as tables: options and the configuration file, the inventory, identities and
// the shared codes, the record and its rotation, the event loop a connection goes to.
#include "gateway/gateway.h"
#include "gateway/options.h"
#include "gateway/record.h"
#include "gateway/state.h"
#include "monitor/csv.h"
#include "monitor/identity.h"

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <numeric>

using namespace rv::gateway;
using namespace rv::monitor; // the identity rule and the inventory

namespace {

// Checks the gateway's rules in one process, by calling the parsing, naming, budgeting and
// recording code directly instead of starting the gateway. Most cases are tables: a data slot adds
// rows, and the slot of the same name fetches one row's columns, builds fresh objects from them
// and compares the result. Cases that need files make them in a temporary folder through the
// helpers below, which also turn parsed options into a map of text so that two results can be
// compared key by key. The record cases build on each other's files within one slot, so their
// steps have to stay in order.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    // WriteOnly truncates, so writing the same name twice replaces the first content, as the
    // inventory reload case needs. The empty path returned on failure makes the code under test
    // fail to open its file. On success the QFile is closed as it goes out of scope, so the text
    // is on disk before the caller reads it.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(text);
    return path;
}

// A file that cannot be opened reads as empty, the same as one with nothing in it. A case that has
// to tell the two apart must check QFile::exists itself.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One claim or release: "c <conn> <ip> <address> [code]" or "r <conn>".
void play(IdentityBook& book, const QStringList& steps) {
    // The words are split at single spaces, so a doubled space in a step would shift the fields
    // after it. The results of the claims are dropped here; the cases look at the book once the
    // steps are over.
    for (const QString& step : steps) {
        const QStringList w = step.split(QLatin1Char(' '));
        const auto conn = w[1].toULongLong();
        if (w[0] == QLatin1String("r")) {
            book.release(conn);
            continue;
        }
        std::optional<std::uint32_t> code;
        if (w.size() > 4)
            code = w[4].toUInt();
        book.claim(conn, w[2], w[3].toInt(), code);
    }
}

// The options as the configuration's keys and values (idle-s and unanswered-idle-s as in effect).
std::map<QString, QString> valuesOf(const Options& o) {
    // The cases look keys up with at(), which throws for a key that is not here, so a new key of
    // the gateway has to be added before a table row can check it. The idle times go through their
    // methods so that a time derived from the poll period is seen as well as a given one. Days are
    // divided as double, so half a day reads "0.5" and not "0".
    return {
        {"listen", QStringLiteral("%1:%2").arg(o.listenAddress).arg(o.listenPort)},
        {"poll-ms", QString::number(o.pollMs)},
        {"idle-s", QString::number(o.idleSeconds())},
        {"unanswered-idle-s", QString::number(o.unansweredIdleSeconds())},
        {"state-dir", o.stateDir},
        {"inventory", o.inventory},
        {"record", o.record},
        {"record-max-mib", QString::number(o.recordMaxMib)},
        {"record-keep", QString::number(o.recordKeep)},
        {"summary-s", QString::number(o.summaryS)},
        // Its default is the machine's: empty, as a key without one.
        {"threads", o.threads ? QString::number(*o.threads) : QString()},
        // Its default follows the open-file limit: empty too.
        {"max-identities", o.maxIdentities ? QString::number(*o.maxIdentities) : QString()},
        {"forget-after-days",
         o.forgetAfterMs ? QString::number(double(*o.forgetAfterMs) / kDayMs) : QString()},
    };
}

// The broker's options the same way, when there is a broker.
void addMqttValues(const Options& o, std::map<QString, QString>& out) {
    // Without a broker the map is left without the broker's keys, rather than holding them empty.
    // The line-by-line case therefore asks count() before it reads such a key.
    if (!o.mqtt)
        return;
    const MqttOptions& m = *o.mqtt;
    // The values are put back into the form a user writes: the changes are held in hundredths, so
    // 10 and 50 become "0.1,0.5", and no-ha is the inverse of the flag held. The password file has
    // no entry here, so no comparison of these maps covers it.
    out.insert({{"mqtt", m.url()},
                {"mqtt-cafile", m.caFile},
                {"mqtt-cert", m.certFile},
                {"mqtt-key", m.keyFile},
                {"mqtt-prefix", m.prefix},
                {"mqtt-client-id", m.clientId},
                {"mqtt-qos", QString::number(m.qos)},
                {"mqtt-queue", QString::number(m.queue)},
                {"ha-prefix", m.haPrefix},
                {"no-ha", m.ha ? QStringLiteral("false") : QStringLiteral("true")},
                {"publish-change", m.publishChange ? QStringLiteral("%1,%2")
                                                         .arg(m.publishChange->first / 100.0)
                                                         .arg(m.publishChange->second / 100.0)
                                                   : QString()},
                {"publish-max-s", QString::number(m.publishMaxS)}});
}

// The configuration the package ships, as /etc/rv4836/gateway.conf.
const QString kShippedConfig = QStringLiteral(RV4836_GATEWAY_DEBIAN_DIR "/gateway.conf");

// The list index is the line's number less one. Splitting a file that ends in a line end leaves an
// empty last element, so joining the list with line ends again gives that last line end back. The
// line-by-line case relies on it when it adds a line after the joined text.
QStringList shippedLines() {
    QFile f(kShippedConfig);
    return f.open(QIODevice::ReadOnly | QIODevice::Text)
               ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))
               : QStringList();
}

// The prefix is "mqtt-" with its hyphen, so the key "mqtt" is not counted: it is the one that sets
// up the broker and has an effect alone. A new broker key whose name fits none of these forms must
// be added here, or the line-by-line case will expect no warning for it.
bool brokerKey(const QString& key) {
    return key.startsWith(QLatin1String("mqtt-")) || key == QLatin1String("ha-prefix") ||
           key == QLatin1String("no-ha") || key.startsWith(QLatin1String("publish-"));
}

bool tlsKey(const QString& key) {
    return key == QLatin1String("mqtt-cafile") || key == QLatin1String("mqtt-cert") ||
           key == QLatin1String("mqtt-key");
}

} // namespace

// Qt Test runs the private slots as cases; a slot whose name ends in _data is called to fill the
// table of the slot it is named after, and is not a case itself. A failed check returns from the
// slot for that row, and the next row starts with new locals.
class TstGatewayRules : public QObject {
    Q_OBJECT
private slots:
    // A bad value names where it came from (the file and line, or the command line) and the key.
    void options_data() {
        // A row has to push one value per column, in this order and of the column's type. A bare
        // string literal goes in as a QString read from UTF-8, which is why the configuration is
        // wrapped in QByteArray: its bytes must reach the file as they are, invalid ones included.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("config"); // written to a file passed with --config when not empty
        QTest::addColumn<QString>("error");     // expected in the message; empty: good
        QTest::addColumn<QString>("check");     // for a good line: "key=value" of the result
        // clang-format off
        QTest::newRow("defaults")               << QStringList{} << QByteArray() << QString() << "listen=0.0.0.0:8080 poll-ms=5000 idle-s=210 record-max-mib=64 record-keep=10 summary-s=60 state-dir=/var/lib/rv4836";
        // The idle times in this table fit three times the poll period, taken as at least 60 s,
        // plus 30 s. At 5 s that is 3 x 60 + 30 = 210, at 120 s it is 3 x 120 + 30 = 390, and at
        // an hour 3 x 3600 + 30 = 10830.
        QTest::newRow("idle follows the cap")   << QStringList{"--poll-ms", "120000"} << QByteArray() << QString() << "idle-s=390";
        // This row and the next three fit four poll periods and one second, held between 15 and
        // 300 s. 5 s gives 4 x 5 + 1 = 21 and 60 s gives 241; 50 ms would give little over a
        // second and is raised to 15, and an hour would give 14401 and is cut to 300.
        QTest::newRow("unanswered at 5 s")      << QStringList{} << QByteArray() << QString() << "unanswered-idle-s=21";
        QTest::newRow("unanswered at 50 ms")    << QStringList{"--poll-ms", "50"} << QByteArray() << QString() << "unanswered-idle-s=15";
        QTest::newRow("unanswered at 60 s")     << QStringList{"--poll-ms", "60000"} << QByteArray() << QString() << "unanswered-idle-s=241";
        QTest::newRow("unanswered at an hour")  << QStringList{"--poll-ms", "3600000"} << QByteArray() << QString() << "unanswered-idle-s=300 idle-s=10830";
        // A given time is taken as it is: 2 s stands although it lies below the 15 s that a
        // derived time does not go under.
        QTest::newRow("unanswered given")       << QStringList{"--poll-ms", "50", "--unanswered-idle-s", "2"} << QByteArray() << QString() << "unanswered-idle-s=2";
        QTest::newRow("unanswered in config")   << QStringList{} << QByteArray("unanswered-idle-s = 40\n") << QString() << "unanswered-idle-s=40 idle-s=210";
        // The message names the source, the option, the range and the value refused, and the row
        // holds all four. Changing a limit in the parser means changing the texts here too.
        QTest::newRow("unanswered-idle-s 0")    << QStringList{"--unanswered-idle-s", "0"} << QByteArray() << "command line: --unanswered-idle-s: expected a whole number from 1 to 2000000, got \"0\"" << QString();
        // Several values sit at the edge of what is accepted: a poll period of 50 ms, a keep of
        // 1000, and 0 for both the record's size and the summary. The zeros must be kept as zeros
        // and not be replaced by the defaults of 64 and 60.
        QTest::newRow("everything")             << QStringList{"--listen", "127.0.0.1:9000", "--poll-ms", "50", "--idle-s", "5", "--state-dir", "/tmp/s", "--inventory", "/tmp/i.csv", "--record", "/tmp/r.csv", "--record-max-mib", "0", "--record-keep", "1000", "--summary-s", "0"} << QByteArray() << QString() << "listen=127.0.0.1:9000 poll-ms=50 idle-s=5 state-dir=/tmp/s inventory=/tmp/i.csv record=/tmp/r.csv record-max-mib=0 record-keep=1000 summary-s=0";
        // 49 and the 3600001 of the next row lie one outside either end of the range. The ends
        // themselves are accepted, as the rows on the unanswered time show with 50 and 3600000.
        QTest::newRow("poll-ms below 50")       << QStringList{"--poll-ms", "49"} << QByteArray() << "command line: --poll-ms: expected a whole number from 50 to 3600000, got \"49\"" << QString();
        QTest::newRow("poll-ms above an hour")  << QStringList{"--poll-ms", "3600001"} << QByteArray() << "--poll-ms: expected a whole number from 50 to 3600000" << QString();
        QTest::newRow("poll-ms text")           << QStringList{"--poll-ms", "fast"} << QByteArray() << "--poll-ms" << QString();
        QTest::newRow("listen without port")    << QStringList{"--listen", "127.0.0.1"} << QByteArray() << "--listen: expected an IPv4 address and a port" << QString();
        QTest::newRow("listen host name")       << QStringList{"--listen", "localhost:8080"} << QByteArray() << "--listen" << QString();
        // Port 0 fits 16 bits, but to the system it means a port of its own choosing, which
        // sensors could not be told beforehand. 65536 in the next row is the first number past 16
        // bits.
        QTest::newRow("listen port 0")          << QStringList{"--listen", "127.0.0.1:0"} << QByteArray() << "--listen" << QString();
        QTest::newRow("listen port 65536")      << QStringList{"--listen", "127.0.0.1:65536"} << QByteArray() << "--listen" << QString();
        QTest::newRow("listen IPv6")            << QStringList{"--listen", "::1:8080"} << QByteArray() << "--listen" << QString();
        QTest::newRow("record-keep 0")          << QStringList{"--record-keep", "0"} << QByteArray() << "--record-keep" << QString();
        QTest::newRow("record-max-mib -1")      << QStringList{"--record-max-mib", "-1"} << QByteArray() << "--record-max-mib" << QString();
        QTest::newRow("threads")                << QStringList{"--threads", "64"} << QByteArray() << QString() << "threads=64";
        QTest::newRow("threads 0")              << QStringList{"--threads", "0"} << QByteArray() << "--threads: expected a whole number from 1 to 64" << QString();
        QTest::newRow("max-identities")         << QStringList{"--max-identities", "50"} << QByteArray() << QString() << "max-identities=50";
        QTest::newRow("max-identities 0")       << QStringList{"--max-identities", "0"} << QByteArray() << "--max-identities: expected a whole number from 1 to 10000000" << QString();
        QTest::newRow("config max-identities")  << QStringList{} << QByteArray("max-identities = 4096\n") << QString() << "max-identities=4096";
        QTest::newRow("idle-s 0")               << QStringList{"--idle-s", "0"} << QByteArray() << "--idle-s" << QString();
        // An option given with an empty value is an error, not the same as an option left out.
        QTest::newRow("empty record path")      << QStringList{"--record", ""} << QByteArray() << "--record: expected a path" << QString();
        QTest::newRow("forget-after-days")      << QStringList{"--forget-after-days", "30"} << QByteArray() << QString() << "forget-after-days=30";
        QTest::newRow("forget-after-days 0.5")  << QStringList{"--forget-after-days", "0.5"} << QByteArray() << QString() << "forget-after-days=0.5";
        QTest::newRow("forget-after-days 0")    << QStringList{"--forget-after-days", "0"} << QByteArray() << "--forget-after-days: expected a number of days above 0" << QString();
        QTest::newRow("forget-after-days text") << QStringList{"--forget-after-days", "a month"} << QByteArray() << "--forget-after-days: expected" << QString();
        QTest::newRow("publishing every reading") << QStringList{"--mqtt", "mqtt://h"} << QByteArray() << QString() << "publish-change= publish-max-s=300";
        QTest::newRow("publish-change")         << QStringList{"--mqtt", "mqtt://h", "--publish-change", "0.1,0.5", "--publish-max-s", "60"} << QByteArray() << QString() << "publish-change=0.1,0.5 publish-max-s=60";
        QTest::newRow("publish-change in config") << QStringList{} << QByteArray("mqtt = mqtt://h\npublish-change = 0, 2.25\n") << QString() << "publish-change=0,2.25 publish-max-s=300";
        // The rows from here to the one past 100 mark out the pair: two numbers, neither negative,
        // in steps no finer than a hundredth, up to 100. The row above shows that 0 and a space
        // after the comma are accepted.
        QTest::newRow("publish-change, one")    << QStringList{"--mqtt", "mqtt://h", "--publish-change", "0.1"} << QByteArray() << "--publish-change: expected a temperature and a humidity change" << QString();
        QTest::newRow("publish-change negative") << QStringList{"--mqtt", "mqtt://h", "--publish-change", "-0.1,0.5"} << QByteArray() << "--publish-change: expected" << QString();
        QTest::newRow("publish-change finer")   << QStringList{"--mqtt", "mqtt://h", "--publish-change", "0.001,0.5"} << QByteArray() << "--publish-change: expected" << QString();
        QTest::newRow("publish-change past 100") << QStringList{"--mqtt", "mqtt://h", "--publish-change", "0.1,100.5"} << QByteArray() << "--publish-change: expected" << QString();
        QTest::newRow("publish-max-s 0")        << QStringList{"--mqtt", "mqtt://h", "--publish-change", "0.1,0.5", "--publish-max-s", "0"} << QByteArray() << "--publish-max-s: expected a whole number from 1 to 86400" << QString();
        // On the command line a publishing option without a broker is refused. The same key in the
        // configuration file is let through with a warning, as the line-by-line case expects, so
        // the two sources must not be made to share one rule here.
        QTest::newRow("publish-change, no mqtt") << QStringList{"--publish-change", "0.1,0.5"} << QByteArray() << "--publish-change: needs --mqtt" << QString();
        QTest::newRow("unknown option")         << QStringList{"--pollms", "5"} << QByteArray() << "command line: Unknown option 'pollms'" << QString();
        QTest::newRow("stray argument")         << QStringList{"8080"} << QByteArray() << "unexpected argument \"8080\"" << QString();
        // Covers the file's syntax in one go: both comment signs, the one section name accepted,
        // and quotes that are taken off while the space between them stays in the value.
        QTest::newRow("config values")          << QStringList{} << QByteArray("# the gateway\n[gateway]\npoll-ms = 250\n; a comment\nrecord = \"/tmp/with space.csv\"\n") << QString() << "poll-ms=250 record=/tmp/with space.csv";
        QTest::newRow("command line wins")      << QStringList{"--poll-ms", "300"} << QByteArray("poll-ms = 250\nsummary-s = 5\n") << QString() << "poll-ms=300 summary-s=5";
        QTest::newRow("config bad value")       << QStringList{} << QByteArray("\n# comment\npoll-ms = 10\n") << "gateway.conf:3: poll-ms: expected a whole number from 50 to 3600000, got \"10\"" << QString();
        // A bad value in the file is an error even where the command line replaces it. The file
        // has to be checked in full before the two sources are merged.
        QTest::newRow("config bad, overridden") << QStringList{"--poll-ms", "300"} << QByteArray("poll-ms = 10\n") << "gateway.conf:1: poll-ms" << QString();
        QTest::newRow("config unknown key")     << QStringList{} << QByteArray("poll-ms = 250\n\npollms = 5\n") << "gateway.conf:3: pollms: not a key of the configuration" << QString();
        QTest::newRow("config without =")       << QStringList{} << QByteArray("poll-ms 250\n") << "gateway.conf:1: poll-ms 250: expected key = value" << QString();
        QTest::newRow("config other section")   << QStringList{} << QByteArray("[tool]\n") << "gateway.conf:1: [tool]: expected no section or [gateway]" << QString();
        QTest::newRow("config names config")    << QStringList{} << QByteArray("config = /etc/x\n") << "gateway.conf:1: config: not a key" << QString();
        QTest::newRow("config bad listen")      << QStringList{} << QByteArray("listen = 0.0.0.0\n") << "gateway.conf:1: listen: expected an IPv4 address" << QString();
        // A key once: the second line is named, whatever lies between and whichever value wins.
        QTest::newRow("config key twice")       << QStringList{} << QByteArray("poll-ms = 1000\npoll-ms = 2000\n") << "gateway.conf:2: poll-ms: given twice, first on line 1" << QString();
        QTest::newRow("config key twice, same") << QStringList{} << QByteArray("[gateway]\nrecord = /tmp/r.csv\n# again\n\nrecord = /tmp/r.csv\n") << "gateway.conf:5: record: given twice, first on line 2" << QString();
        QTest::newRow("config twice, overridden") << QStringList{"--summary-s", "5"} << QByteArray("summary-s = 1\nsummary-s = 2\n") << "gateway.conf:2: summary-s: given twice" << QString();
        QTest::newRow("config broker key twice") << QStringList{} << QByteArray("ha-prefix = a\nmqtt = mqtt://h\nha-prefix = b\n") << "gateway.conf:3: ha-prefix: given twice, first on line 1" << QString();
        // Topic levels and the client id: nothing the client library or a broker refuses, no wildcard,
        // no $ at the start; a NUL in the file must not cut a topic short.
        QTest::newRow("ha-prefix DEL")          << QStringList{"--mqtt", "mqtt://h", "--ha-prefix", "ha\x7f"} << QByteArray() << "command line: --ha-prefix: expected topic levels without spaces, + or #, not starting with $, got \"ha\x7f\": U+007F is a control character" << QString();
        // The control character is written as an octal escape because that ends after three
        // digits. A hexadecimal \x01 followed by "ass" would take the a in as a further digit and
        // make another character.
        QTest::newRow("ha-prefix SOH in file")  << QStringList{} << QByteArray("mqtt = mqtt://h\nha-prefix = home\001ass\n") << "gateway.conf:2: ha-prefix: expected topic levels without spaces, + or #, not starting with $, got \"home\001ass\": U+0001 is a control character" << QString();
        // QByteArrayLiteral takes its length from the literal, so the NUL and the x after it reach
        // the file. A QByteArray made from a plain char pointer would stop at the NUL, and the row
        // would test the good value "rv".
        QTest::newRow("mqtt-prefix NUL in file") << QStringList{"--mqtt", "mqtt://h"} << QByteArrayLiteral("mqtt-prefix = rv\0x\n") << "gateway.conf:1: mqtt-prefix: expected topic levels" << QString();
        QTest::newRow("mqtt-prefix ESC")        << QStringList{"--mqtt", "mqtt://h", "--mqtt-prefix", "rv\x1b[0m"} << QByteArray() << "command line: --mqtt-prefix: expected topic levels without spaces, + or #, not starting with $, got \"rv\x1b[0m\": U+001B is a control character" << QString();
        QTest::newRow("mqtt-prefix C1")         << QStringList{"--mqtt", "mqtt://h", "--mqtt-prefix", "rv\xc2\x9b"} << QByteArray() << ": U+009B is a control character" << QString();
        QTest::newRow("ha-prefix U+FFFE in file") << QStringList{} << QByteArray("mqtt = mqtt://h\nha-prefix = ha\xef\xbf\xbe\n") << "gateway.conf:2: ha-prefix: expected topic levels without spaces, + or #, not starting with $, got \"ha\xef\xbf\xbe\": U+FFFE is a non-character" << QString();
        QTest::newRow("ha-prefix U+FDD0")       << QStringList{"--mqtt", "mqtt://h", "--ha-prefix", "ha\xef\xb7\x90"} << QByteArray() << "--ha-prefix: expected topic levels without spaces, + or #, not starting with $, got \"ha\xef\xb7\x90\": U+FDD0 is a non-character" << QString();
        QTest::newRow("mqtt-prefix U+1FFFF in file") << QStringList{"--mqtt", "mqtt://h"} << QByteArray("mqtt-prefix = a/\xf0\x9f\xbf\xbf\n") << "gateway.conf:1: mqtt-prefix: expected topic levels without spaces, + or #, not starting with $, got \"a/\xf0\x9f\xbf\xbf\": U+1FFFF is a non-character" << QString();
        // The literal is split after \xff so that the a is not read as a third hexadecimal digit.
        // The expected text holds the bytes EF BF BD, which are U+FFFD, the character that
        // decoding puts in place of an invalid byte.
        QTest::newRow("mqtt-prefix not UTF-8 in file") << QStringList{"--mqtt", "mqtt://h"} << QByteArray("mqtt-prefix = rv\xff" "a\n") << "gateway.conf:1: mqtt-prefix: expected topic levels without spaces, + or #, not starting with $, got \"rv\xef\xbf\xbd" "a\": not valid UTF-8" << QString();
        // ED A0 80 would be the surrogate U+D800, which UTF-8 does not allow to be encoded. C0 AF
        // in the next row is a slash in two bytes instead of one, also invalid, so it must be
        // refused rather than taken as a level separator.
        QTest::newRow("ha-prefix surrogate in file") << QStringList{"--mqtt", "mqtt://h"} << QByteArray("ha-prefix = ha\xed\xa0\x80\n") << "gateway.conf:1: ha-prefix: expected topic levels" << QString();
        QTest::newRow("ha-prefix overlong in file") << QStringList{"--mqtt", "mqtt://h"} << QByteArray("ha-prefix = \xc0\xaf\n") << ": not valid UTF-8" << QString();
        // Arguments arrive as a QString, in which invalid bytes have already become U+FFFD. That
        // character is therefore what the command line's check has to refuse, and the raw byte
        // cannot be tested here.
        QTest::newRow("mqtt-prefix not UTF-8")  << QStringList{"--mqtt", "mqtt://h", "--mqtt-prefix", "rv\xef\xbf\xbd"} << QByteArray() << "command line: --mqtt-prefix: expected topic levels without spaces, + or #, not starting with $, got \"rv\xef\xbf\xbd\": not valid UTF-8" << QString();
        // The $ is refused at the start of the whole prefix. "a/$b" in the row on topics beyond
        // ASCII is accepted, since there it opens a later level.
        QTest::newRow("mqtt-prefix $SYS")       << QStringList{"--mqtt", "mqtt://h", "--mqtt-prefix", "$SYS"} << QByteArray() << "command line: --mqtt-prefix: expected topic levels without spaces, + or #, not starting with $, got \"$SYS\"" << QString();
        QTest::newRow("ha-prefix $ in file")    << QStringList{} << QByteArray("mqtt = mqtt://h\nha-prefix = $ha/x\n") << "gateway.conf:2: ha-prefix: expected topic levels" << QString();
        QTest::newRow("ha-prefix with +")       << QStringList{"--mqtt", "mqtt://h", "--ha-prefix", "home+"} << QByteArray() << "command line: --ha-prefix: expected topic levels" << QString();
        QTest::newRow("mqtt-prefix empty level") << QStringList{"--mqtt", "mqtt://h", "--mqtt-prefix", "a//b"} << QByteArray() << "command line: --mqtt-prefix: expected topic levels" << QString();
        QTest::newRow("client id DEL")          << QStringList{"--mqtt", "mqtt://h", "--mqtt-client-id", "gw\x7f"} << QByteArray() << "command line: --mqtt-client-id: expected 1 to 200 characters, no spaces, got \"gw\x7f\": U+007F is a control character" << QString();
        QTest::newRow("client id C1 in file")   << QStringList{} << QByteArray("mqtt = mqtt://h\nmqtt-client-id = gw\xc2\x9f\n") << "gateway.conf:2: mqtt-client-id: expected 1 to 200 characters" << QString();
        QTest::newRow("client id U+FFFF")       << QStringList{"--mqtt", "mqtt://h", "--mqtt-client-id", "gw\xef\xbf\xbf"} << QByteArray() << "--mqtt-client-id: expected 1 to 200 characters, no spaces, got \"gw\xef\xbf\xbf\": U+FFFF is a non-character" << QString();
        QTest::newRow("client id not UTF-8 in file") << QStringList{} << QByteArray("mqtt = mqtt://h\nmqtt-client-id = gw\xfe\n") << "gateway.conf:2: mqtt-client-id: expected 1 to 200 characters, no spaces, got \"gw\xef\xbf\xbd\": not valid UTF-8" << QString();
        QTest::newRow("topics beyond ASCII")    << QStringList{"--mqtt", "mqtt://h", "--ha-prefix", "r\xc3\xa4um/\xf0\x9f\x8c\xa1", "--mqtt-prefix", "a/$b"} << QByteArray() << QString() << "ha-prefix=r\xc3\xa4um/\xf0\x9f\x8c\xa1 mqtt-prefix=a/$b";
        // The byte order mark must be skipped before the first line is read. Left in place, it
        // would stand before the # and that line would no longer be a comment.
        QTest::newRow("topics beyond ASCII in file") << QStringList{} << QByteArray("\xef\xbb\xbf# with a byte order mark\nmqtt = mqtt://h\nha-prefix = \xe5\x86\xb7/\xc3\xa9\n") << QString() << "ha-prefix=\xe5\x86\xb7/\xc3\xa9";
        // The client id may hold $, + and #, which a topic prefix may not, and the option keeps
        // them unchanged. Whatever makes the id fit for a topic has to happen later and not in
        // this value.
        QTest::newRow("client id made topic-safe") << QStringList{"--mqtt", "mqtt://h", "--mqtt-client-id", "$gw+1#\xc3\xa9"} << QByteArray() << QString() << "mqtt-client-id=$gw+1#\xc3\xa9";
        // clang-format on
    }
    void options() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, config);
        QFETCH(QString, error);
        QFETCH(QString, check);
        QTemporaryDir dir;
        QStringList line{QStringLiteral("rv4836-gateway")};
        // The file is passed when the row has text for it, so an empty column means no --config at
        // all and not an empty file. Its option goes in front of the row's own arguments.
        if (!config.isEmpty())
            line << QStringLiteral("--config") << write(dir, QStringLiteral("gateway.conf"), config);
        const Parsed p = parseOptions(line + args);
        // An error row needs all three: no options, exit code 2 and the expected text. Options
        // returned beside an error could let a caller go on with half a configuration.
        if (!error.isEmpty()) {
            QVERIFY(!p.options);
            QCOMPARE(p.exitCode, 2);
            QVERIFY2(p.text.contains(error), qPrintable(p.text));
            if (!config.isEmpty() && error.startsWith(QLatin1String("gateway.conf")))
                QVERIFY2(p.text.startsWith(dir.path()), qPrintable(p.text)); // the file's whole path
            return;
        }
        QVERIFY2(p.options, qPrintable(p.text));
        std::map<QString, QString> got = valuesOf(*p.options);
        addMqttValues(*p.options, got);
        // A value runs on to the next " key=" or to the end, not to the next space. "poll-ms=250
        // record=/tmp/with space.csv" thus gives 250 and the whole path, and "publish-change=
        // publish-max-s=300" gives an empty value first. A value holding a space, lower-case
        // letters and an equals sign would be split.
        static const QRegularExpression pair(QStringLiteral("([a-z-]+)=(.*?)(?= [a-z-]+=|$)"));
        for (auto it = pair.globalMatch(check); it.hasNext();) {
            const auto m = it.next();
            QCOMPARE(got.at(m.captured(1)), m.captured(2));
        }
    }

    void helpAndVersion_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("text");
        QTest::newRow("--help") << "--help"
                                << "--record-max-mib";
        // The placeholder is part of the expected text, so the row also fails when the option is
        // listed without the value it takes.
        QTest::newRow("--help, the bound") << "--help"
                                           << "--max-identities <N>";
        QTest::newRow("--version") << "--version"
                                   << "rv4836-gateway " RV4836_VERSION;
    }

    // The bound on identities follows the open-file limit, within its floor and ceiling; a given one
    // is taken as it is.
    void identityBound_data() {
        // 0 open files stands for a limit that could not be found out and gives the floor of 1024,
        // as does 256. 4096 lies between the bounds and is used itself, and 524288 is cut to the
        // ceiling of 8192.
        QTest::addColumn<quint64>("openFiles");
        QTest::addColumn<int>("given"); // 0: none
        QTest::addColumn<quint64>("bound");
        QTest::newRow("unknown limit") << quint64(0) << 0 << quint64(1024);
        QTest::newRow("a low limit") << quint64(256) << 0 << quint64(1024);
        QTest::newRow("between") << quint64(4096) << 0 << quint64(4096);
        QTest::newRow("a service's") << quint64(524288) << 0 << quint64(8192);
        QTest::newRow("given") << quint64(524288) << 20 << quint64(20);
    }
    void identityBound() {
        QFETCH(quint64, openFiles);
        QFETCH(int, given);
        QFETCH(quint64, bound);
        Options o;
        // The option is left unset for the table's 0. Storing the 0 would make it a given bound,
        // which is taken as it is, rather than none.
        if (given > 0)
            o.maxIdentities = given;
        QCOMPARE(quint64(o.identityBound(openFiles)), bound);
    }
    // Help and errors both come back without options, so the exit code is what tells them apart: 0
    // here, 2 for a bad line. The text to print is in the same field for both.
    void helpAndVersion() {
        QFETCH(QString, option);
        QFETCH(QString, text);
        const Parsed p = parseOptions({QStringLiteral("rv4836-gateway"), option});
        QVERIFY(!p.options);
        QCOMPARE(p.exitCode, 0);
        QVERIFY2(p.text.contains(text), qPrintable(p.text));
    }

    // As shipped, every key is commented out: the gateway runs on its defaults.
    void shippedConfigurationIsTheDefaults() {
        const Parsed p = parseOptions({"rv4836-gateway", "--config", kShippedConfig});
        QVERIFY2(p.options, qPrintable(p.text));
        QCOMPARE(p.options->config, kShippedConfig);
        // valuesOf leaves the broker's keys out, so this comparison covers the gateway's own keys.
        // The line-by-line case compares the broker's as well, by putting a broker beside them.
        QCOMPARE(valuesOf(*p.options), valuesOf(Options{}));
    }

    // Each commented line "# key = value" taken in: every key of the configuration is there once, the
    // file stays valid, and a key with a default shows that default.
    void shippedConfigurationUncommented() {
        QFile shipped(kShippedConfig);
        QVERIFY(shipped.open(QIODevice::ReadOnly | QIODevice::Text));
        static const QRegularExpression commented(QStringLiteral("^# ([a-z-]+) = (.*)$"));
        const QStringList keys = configKeys();
        QStringList seen;
        QByteArray uncommented;
        // The files the broker's keys name are read at the start: here, files of the test's.
        QTemporaryDir dir;
        const std::map<QString, QString> files{
            {QStringLiteral("mqtt-password-file"), write(dir, QStringLiteral("password"), "secret\n")},
            {QStringLiteral("mqtt-cafile"), write(dir, QStringLiteral("ca.pem"), "")},
            {QStringLiteral("mqtt-cert"), write(dir, QStringLiteral("cert.pem"), "")},
            {QStringLiteral("mqtt-key"), write(dir, QStringLiteral("key.pem"), "")},
        };
        while (!shipped.atEnd()) {
            QByteArray line = shipped.readLine();
            // The pattern wants "# ", the key, " = " and the value, so explanations are passed
            // over. A line of prose that happens to have that form is still left commented unless
            // its first word is a key.
            const auto m = commented.match(QString::fromUtf8(line).trimmed());
            if (m.hasMatch() && keys.contains(m.captured(1))) {
                QVERIFY2(!seen.contains(m.captured(1)), qPrintable(m.captured(1)));
                seen << m.captured(1);
                // Cuts the "# " off. The line keeps its line end, so the lines do not run together
                // when they are added up.
                line = line.mid(2);
                if (const auto f = files.find(m.captured(1)); f != files.end())
                    line = (m.captured(1) + QStringLiteral(" = ") + f->second + QLatin1Char('\n')).toUtf8();
            }
            uncommented += line;
        }
        // Both lists are sorted because the file may present its keys in another order than
        // configKeys() does. With duplicates refused above, equality then means that no key is
        // missing from the file.
        std::sort(seen.begin(), seen.end());
        QStringList all = keys;
        std::sort(all.begin(), all.end());
        QCOMPARE(seen, all);

        const Parsed p = parseOptions(
            {"rv4836-gateway", "--config", write(dir, QStringLiteral("gateway.conf"), uncommented)});
        QVERIFY2(p.options, qPrintable(p.text));
        const std::map<QString, QString> got = valuesOf(*p.options), defaults = valuesOf(Options{});
        // A key whose default reads as empty has nothing to show, so the file's example for it is
        // not compared. For the others the file has to state the real default, and changing one in
        // the code without the file fails here.
        for (const auto& [key, value] : defaults)
            if (!value.isEmpty())
                QVERIFY2(got.at(key) == value,
                         qPrintable(QStringLiteral("%1: %2, default %3").arg(key, got.at(key), value)));
        QVERIFY(p.options->record.startsWith(QLatin1String("/var/log/rv4836/")));
        QVERIFY(p.warnings.isEmpty());
    }

    // Each commented key line of the shipped file uncommented alone, as a user would: the gateway runs
    // (a broker key without mqtt, or a TLS key beside an mqtt:// URL, with one warning naming the line
    // that it has no effect). A line shown as the default changes nothing; an example takes effect.
    void shippedConfigurationLineByLine_data() {
        QTest::addColumn<int>("number"); // of the line, 1 the first
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("example");
        QTest::addColumn<QString>("broker"); // a line "mqtt = URL" added at the end; empty: none
        static const QRegularExpression commented(QStringLiteral("^# ([a-z-]+) = (.*)$"));
        const QStringList lines = shippedLines();
        QVERIFY(!lines.isEmpty());
        const QStringList keys = configKeys();
        // Consecutive comment lines are gathered here, and a line that is no comment empties it. A
        // key line leaves it as it is, so several keys under one block share its text. Two blocks
        // in the shipped file therefore need a blank line between them, or the word "example" in
        // the first would count for the keys of the second.
        QString above; // the comment block over the line
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString line = lines[i].trimmed();
            const auto m = commented.match(line);
            if (!m.hasMatch() || !keys.contains(m.captured(1))) {
                above = line.startsWith(QLatin1Char('#')) ? above + line : QString();
                continue;
            }
            const QString key = m.captured(1);
            const bool example = above.contains(QLatin1String("example"), Qt::CaseInsensitive);
            const int number = int(i + 1);
            // The line's number goes into the row's name, so a failure points at the place in the
            // shipped file.
            QTest::addRow("%d %s", number, qPrintable(key))
                << number << key << m.captured(2) << example << QString();
            // Beside a broker: the password file is read then, and the shipped one is only an example.
            if (brokerKey(key) && key != QLatin1String("mqtt-password-file"))
                QTest::addRow("%d %s beside mqtt://", number, qPrintable(key))
                    << number << key << m.captured(2) << example << QStringLiteral("mqtt://127.0.0.1");
        }
    }
    void shippedConfigurationLineByLine() {
        QFETCH(int, number);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, example);
        QFETCH(QString, broker);
        QTemporaryDir dir;
        QStringList lines = shippedLines();
        const QString extra =
            broker.isEmpty() ? QString() : QStringLiteral("mqtt = ") + broker + QLatin1Char('\n');
        // The untouched file gets the same broker line as the changed one. The two then differ in
        // one uncommented line, and a difference in the options can come from nothing else.
        const QString asShipped =
            write(dir, QStringLiteral("shipped.conf"), (lines.join('\n') + extra).toUtf8());
        QVERIFY(lines[number - 1].startsWith(QLatin1String("# ")));
        // The line is changed in place and the broker's line goes to the end, so the numbers of
        // the lines stay those of the shipped file. The warning below is expected under that
        // number.
        lines[number - 1] = lines[number - 1].mid(2);
        const QString path = write(dir, QStringLiteral("gateway.conf"), (lines.join('\n') + extra).toUtf8());

        const Parsed p = parseOptions({"rv4836-gateway", "--config", path});
        QVERIFY2(p.options, qPrintable(p.text));
        QCOMPARE(p.exitCode, 0);
        const bool ignored = broker.isEmpty() ? brokerKey(key) : tlsKey(key);
        if (ignored) {
            QCOMPARE(p.warnings.size(), 1);
            const QString start = QStringLiteral("%1:%2: %3: has no effect").arg(path).arg(number).arg(key);
            QVERIFY2(p.warnings.first().startsWith(start), qPrintable(p.warnings.first()));
        } else {
            QVERIFY2(p.warnings.isEmpty(), qPrintable(p.warnings.join('\n')));
        }

        const Parsed plain = parseOptions({"rv4836-gateway", "--config", asShipped});
        QVERIFY2(plain.options, qPrintable(plain.text));
        std::map<QString, QString> got = valuesOf(*p.options), defaults = valuesOf(*plain.options);
        addMqttValues(*p.options, got);
        addMqttValues(*plain.options, defaults);
        // An example that takes effect must be found in the map with the value shown. The password
        // file, which the map does not hold, does not get here: its one row has no broker, so it
        // counts as ignored.
        if (example && !ignored) {
            QVERIFY2(got.count(key), qPrintable(key));
            QCOMPARE(got.at(key), value);
        } else {
            // A line that is not marked as an example must leave the options as they were. A key
            // whose default reads as empty, such as threads, therefore has to be marked as an
            // example in the shipped file, since giving it a number changes the map.
            QCOMPARE(got, defaults);
            if (got.count(key) && !ignored)
                QCOMPARE(got.at(key), value);
        }
    }

    // A file named with --config and not there is an error with exit code 2, not a reason to run
    // on the defaults. The message names the path without a line, as there is none to blame.
    void missingConfig() {
        const Parsed p = parseOptions({"rv4836-gateway", "--config", "/nonexistent/gateway.conf"});
        QCOMPARE(p.exitCode, 2);
        QVERIFY2(p.text.startsWith("/nonexistent/gateway.conf: cannot read"), qPrintable(p.text));
    }

    void inventory_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("error");  // after the path; empty: good
        QTest::addColumn<QString>("lookup"); // good: "identity=name[@poll_ms]" pairs, ';'-separated
        // clang-format off
        QTest::newRow("codes and IP/address") << QByteArray("\xEF\xBB\xBFkey,name,location\r\n100001,Cold room,Hall 2\n10.0.3.17/5,\"Dock, north\",\n\n") << QString() << "100001=Cold room;10.0.3.17/5=Dock, north";
        // Column names are matched whatever their case, and a row may leave out the location at
        // its end.
        QTest::newRow("two columns")          << QByteArray("Key,Name,Location\n42,Office\n") << QString() << "42=Office";
        // Keys are stored in the form in which identities are written, without leading zeros: 007
        // becomes 7 and /05 becomes /5. Otherwise the entry would not be found under the sensor's
        // identity. Zeros in front of a part of the IP address are refused instead, as the next
        // row shows, because some programs read them as octal.
        QTest::newRow("keys as identities")   << QByteArray("key,name,location\n007,Seven,\n10.0.3.17/05,Padded,\n") << QString() << "7=Seven;10.0.3.17/5=Padded";
        QTest::newRow("padded IP (octal?)")   << QByteArray("key,name,location\n010.0.3.17/5,b,\n") << ":2: 010.0.3.17/5" << QString();
        QTest::newRow("no header")            << QByteArray("100001,Cold room,Hall 2\n") << ":1: expected the header key,name,location" << QString();
        QTest::newRow("empty file")           << QByteArray() << ": expected the header" << QString();
        QTest::newRow("code past 24 bits")    << QByteArray("key,name,location\n100001,a,\n16777216,b,\n") << ":3: 16777216: expected a device code" << QString();
        QTest::newRow("address past 255")     << QByteArray("key,name,location\n10.0.3.17/256,b,\n") << ":2: 10.0.3.17/256" << QString();
        QTest::newRow("host name")            << QByteArray("key,name,location\nsensor.local/5,b,\n") << ":2: sensor.local/5" << QString();
        QTest::newRow("listed twice")         << QByteArray("key,name,location\n100001,a,\n100001,b,\n") << ":3: 100001: listed twice" << QString();
        QTest::newRow("too many columns")     << QByteArray("key,name,location\n100001,a,b,c\n") << ":2: 100001: expected key,name,location" << QString();
        QTest::newRow("broken quoting")       << QByteArray("key,name,location\n100001,\"a,\n") << ":2: 100001: broken quoting" << QString();
        // The doubled quote stands for a quote inside the field, so the name's own quotes are not
        // closed again. The key before it was read whole and is named without its quotes. In the
        // next two rows the key itself is broken, and the message gives the line alone.
        QTest::newRow("quoted key, broken")   << QByteArray("key,name,location\n1,a,\n\"10.0.3.17/5\",\"Dock \"\"N,\n") << ":3: 10.0.3.17/5: broken quoting" << QString();
        QTest::newRow("key in broken quotes") << QByteArray("key,name,location\n\"100001,a,\n") << ":2: broken quoting" << QString();
        QTest::newRow("quote inside the key") << QByteArray("key,name,location\n100\"001,a,\n") << ":2: broken quoting" << QString();
        QTest::newRow("header quoting")       << QByteArray("\"key,name,location\n100001,a,\n") << ":1: broken quoting" << QString();
        // A period that is blank, a space or left out altogether gives none, so that entry's
        // pollMs stays empty. 50 and 3600000 are the ends of the range and are accepted.
        QTest::newRow("poll periods")         << QByteArray("key,name,location,POLL_MS\n100001,Cold room,Hall 2,10000\n100002,Office,, \n100003,Fast,,50\n100004,Hourly,,3600000\n100005,Two\n") << QString() << "100001=Cold room@10000;100002=Office;100003=Fast@50;100004=Hourly@3600000;100005=Two";
        QTest::newRow("period too short")     << QByteArray("key,name,location,poll_ms\n100001,a,,49\n") << ":2: 100001: expected poll_ms from 50 to 3600000" << QString();
        QTest::newRow("period too long")      << QByteArray("key,name,location,poll_ms\n100001,a,,3600001\n") << ":2: 100001: expected poll_ms from 50 to 3600000" << QString();
        QTest::newRow("period in words")      << QByteArray("key,name,location,poll_ms\n100001,a,,10s\n") << ":2: 100001: expected poll_ms" << QString();
        QTest::newRow("period signed")        << QByteArray("key,name,location,poll_ms\n100001,a,,+100\n") << ":2: 100001: expected poll_ms" << QString();
        // A fourth value is accepted only under a header that has poll_ms. Without it the row is
        // an error, so a period cannot be lost without a word.
        QTest::newRow("period unheaded")      << QByteArray("key,name,location\n100001,a,,1000\n") << ":2: 100001: expected key,name,location" << QString();
        QTest::newRow("past the period")      << QByteArray("key,name,location,poll_ms\n100001,a,,1000,x\n") << ":2: 100001: expected key,name,location,poll_ms" << QString();
        QTest::newRow("another fourth")       << QByteArray("key,name,location,period\n100001,a,,1000\n") << ":1: expected the header" << QString();
        // clang-format on
    }
    void inventory() {
        QFETCH(QByteArray, csv);
        QFETCH(QString, error);
        QFETCH(QString, lookup);
        QTemporaryDir dir;
        const QString path = write(dir, QStringLiteral("inventory.csv"), csv);
        Inventory inv;
        const QString e = inv.load(path);
        if (!error.isEmpty()) {
            // The path is cut off before the rest is compared, since it lies in a temporary folder
            // and changes with each run. The rest has to start with the row's text, which fixes
            // the line and the key that the message names.
            QCOMPARE(e.left(path.size()), path);
            QVERIFY2(e.mid(path.size()).startsWith(error), qPrintable(e));
            // After an error nothing may be left of the good rows that came before the bad one.
            // "code past 24 bits" has a valid first entry that would otherwise show up here.
            QCOMPARE(inv.size(), std::size_t(0));
            return;
        }
        QVERIFY2(e.isEmpty(), qPrintable(e));
        for (const QString& pair : lookup.split(QLatin1Char(';'))) {
            const QStringList kv = pair.split(QLatin1Char('='));
            const InventoryEntry* entry = inv.find(kv[0]);
            QVERIFY2(entry, qPrintable(kv[0]));
            // Splits "Cold room@10000" at the @ into the name and the period; without one the
            // period is empty and the entry must have none. Names in this table can therefore not
            // hold @, = or ;.
            QCOMPARE(entry->name, kv[1].section(QLatin1Char('@'), 0, 0));
            const QString period = kv[1].section(QLatin1Char('@'), 1);
            QCOMPARE(entry->pollMs,
                     period.isEmpty() ? std::optional<int>() : std::optional<int>(period.toInt()));
        }
    }

    // A bad file read on SIGHUP keeps the inventory that was.
    void inventoryKeptOnABadReload() {
        QTemporaryDir dir;
        Inventory inv;
        QVERIFY(inv.load(write(dir, "a.csv", "key,name,location\n1,One,\n")).isEmpty());
        // The second file replaces the first under the same name, as when an operator edits it.
        // Its key is neither a code nor an IP and address, so load has to report an error and
        // leave the entries it had.
        QVERIFY(!inv.load(write(dir, "a.csv", "key,name,location\nx,One,\n")).isEmpty());
        QVERIFY(inv.find("1"));
    }

    // Steps "c <conn> <ip> <address> [code]" (a claim) and "r <conn>" (a release); the identities of
    // the connections live at the end, and the codes shared.
    void identities_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected"); // "<conn>=<identity>"
        QTest::addColumn<QString>("shared");       // space-separated codes
        QTest::addColumn<QString>("preShared");
        // clang-format off
        QTest::newRow("by code")                  << QStringList{"c 1 10.0.0.1 5 100", "c 2 10.0.0.1 6 101"} << QStringList{"1=100", "2=101"} << "" << "";
        QTest::newRow("no code: IP/address")      << QStringList{"c 1 10.0.0.1 5"} << QStringList{"1=10.0.0.1/5"} << "" << "";
        // A code names a sensor while a single live connection has it. When the second one claims
        // 100, neither can keep it, so connection 1 is renamed too and both go by IP and address.
        QTest::newRow("one code on two: shared")  << QStringList{"c 1 10.0.0.1 5 100", "c 2 10.0.0.2 5 100"} << QStringList{"1=10.0.0.1/5", "2=10.0.0.2/5"} << "100" << "";
        QTest::newRow("third with a shared code") << QStringList{"c 1 10.0.0.1 5 100", "c 2 10.0.0.2 5 100", "c 3 10.0.0.3 7 100"} << QStringList{"1=10.0.0.1/5", "2=10.0.0.2/5", "3=10.0.0.3/7"} << "100" << "";
        // A code known as shared from an earlier run does not name even the first sensor that
        // brings it. Otherwise the sensor would have one name until its twin connected and another
        // after that.
        QTest::newRow("shared from the state")    << QStringList{"c 1 10.0.0.1 5 100"} << QStringList{"1=10.0.0.1/5"} << "100" << "100";
        // The release comes before the new claim, so the two connections do not overlap and the
        // code is not taken for shared. The name stays 100 although the sensor now comes from
        // another IP.
        QTest::newRow("reconnect keeps the code") << QStringList{"c 1 10.0.0.1 5 100", "r 1", "c 2 10.0.0.9 5 100"} << QStringList{"2=100"} << "" << "";
        QTest::newRow("live fallback: #2, #3")    << QStringList{"c 1 10.0.0.1 5", "c 2 10.0.0.1 5", "c 3 10.0.0.1 5"} << QStringList{"1=10.0.0.1/5", "2=10.0.0.1/5#2", "3=10.0.0.1/5#3"} << "" << "";
        // The new connection takes the lowest free name, here the plain one, while connection 2
        // keeps its #2. Live connections are not renamed to close a gap.
        QTest::newRow("a freed fallback is taken") << QStringList{"c 1 10.0.0.1 5", "c 2 10.0.0.1 5", "r 1", "c 3 10.0.0.1 5"} << QStringList{"2=10.0.0.1/5#2", "3=10.0.0.1/5"} << "" << "";
        QTest::newRow("shared, same IP/address")  << QStringList{"c 1 10.0.0.1 5 100", "c 2 10.0.0.1 5 100"} << QStringList{"1=10.0.0.1/5", "2=10.0.0.1/5#2"} << "100" << "";
        QTest::newRow("a code beside a fallback") << QStringList{"c 1 10.0.0.1 5", "c 2 10.0.0.1 5 100"} << QStringList{"1=10.0.0.1/5", "2=100"} << "" << "";
        // Connection number 1 is used again with another code. The release must have removed what
        // was held under that number, or code 100 would look shared between 1 and 2.
        QTest::newRow("released: not shared")     << QStringList{"c 1 10.0.0.1 5 100", "r 1", "c 2 10.0.0.2 6 100", "c 1 10.0.0.1 5 101"} << QStringList{"1=101", "2=100"} << "" << "";
        // clang-format on
    }
    void identities() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(QString, shared);
        QFETCH(QString, preShared);
        std::set<std::uint32_t> pre;
        for (const QString& c : preShared.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            pre.insert(c.toUInt());
        IdentityBook book(pre);
        play(book, steps);
        for (const QString& e : expected) {
            const QStringList kv = e.split(QLatin1Char('='));
            // A connection without an identity compares as "(none)", so the failure shows which
            // one is missing instead of reading an empty optional.
            QCOMPARE(book.identityOf(kv[0].toULongLong()).value_or("(none)"), kv[1]);
        }
        QStringList got;
        for (const std::uint32_t c : book.shared())
            got << QString::number(c);
        QCOMPARE(got.join(QLatin1Char(' ')), shared);
    }

    // The claim that finds a code shared says so once, naming the sensor renamed.
    void sharingIsToldOnce() {
        IdentityBook book;
        QVERIFY(!book.claim(1, "10.0.0.1", 5, 100).newlyShared);
        const Claimed second = book.claim(2, "10.0.0.2", 6, 100);
        QCOMPARE(second.newlyShared, std::optional<std::uint32_t>(100));
        // Checked before the lines below read through it. The connection named is the earlier one,
        // which loses the code; the claiming connection was not known by it yet.
        QVERIFY(second.renamed);
        QCOMPARE(second.renamed->connection, 1u);
        QCOMPARE(second.renamed->from, QStringLiteral("100"));
        QCOMPARE(second.renamed->to, QStringLiteral("10.0.0.1/5"));
        const Claimed third = book.claim(3, "10.0.0.3", 7, 100);
        QVERIFY(!third.newlyShared && !third.renamed);
    }

    // Whatever order sensors connect in, each ends with the same identity: six sensors, two of them
    // sharing a code and one without a code, in every order.
    void identitiesDoNotDependOnTheOrder() {
        // No two of these have the same IP and address. If two did and both fell back on it, the
        // #2 would go to whichever came later, and the identities would depend on the order after
        // all.
        struct S {
            QString ip;
            int address;
            std::optional<std::uint32_t> code;
        };
        const std::vector<S> sensors{{"10.0.0.1", 1, 100}, {"10.0.0.1", 2, 101}, {"10.0.0.2", 1, 555},
                                     {"10.0.0.3", 1, 555}, {"10.0.0.4", 9, {}},  {"10.0.0.5", 3, 102}};
        std::vector<int> order(sensors.size());
        // next_permutation steps through the orders from the sorted one and returns false after
        // the last. Starting from 0 to 5 in rising order gives all 720; another start would leave
        // some out.
        std::iota(order.begin(), order.end(), 0);
        std::map<int, QString> first;
        do {
            IdentityBook book;
            // The connection's number comes from the sensor and not from its place in the order,
            // so the loop below finds the same sensor under the same number in each permutation.
            for (const int i : order)
                book.claim(ConnectionId(i + 1), sensors[i].ip, sensors[i].address, sensors[i].code);
            for (int i = 0; i < int(sensors.size()); ++i) {
                const QString id = *book.identityOf(ConnectionId(i + 1));
                if (!first.count(i))
                    first[i] = id;
                QCOMPARE(id, first[i]);
            }
        } while (std::next_permutation(order.begin(), order.end()));
        // The loop proves that the orders agree with each other. These checks prove that they
        // agree on the right names: the code where it is unique, IP and address for the two that
        // share 555 and for the one without a code.
        QCOMPARE(first[0], QStringLiteral("100"));
        QCOMPARE(first[2], QStringLiteral("10.0.0.2/1"));
        QCOMPARE(first[3], QStringLiteral("10.0.0.3/1"));
        QCOMPARE(first[4], QStringLiteral("10.0.0.4/9"));
    }

    // The file keeps the order the codes were found in (not their sorted order), each code once.
    void sharedCodesKept() {
        QTemporaryDir dir;
        const QString state = dir.filePath("state/deeper");
        // The folder does not exist yet: loading from it gives no codes, and the save that follows
        // has to create both levels of it.
        QCOMPARE(loadSharedCodes(state).codes.size(), std::size_t(0));
        QVERIFY(saveSharedCodes(state, {16777215, 7}).isEmpty());
        const SharedCodes back = loadSharedCodes(state);
        QCOMPARE(back.codes, (std::vector<std::uint32_t>{16777215, 7}));
        QVERIFY(back.warnings.isEmpty());
        // The second line is not a number and the third is one past 24 bits, so those two give a
        // warning each. The repeated 7 is dropped without one, and the good code is kept despite
        // the bad lines around it.
        write(dir, "state/deeper/shared-codes", "7\nseven\n16777216\n7\n");
        const SharedCodes bad = loadSharedCodes(state);
        QCOMPARE(bad.codes, (std::vector<std::uint32_t>{7}));
        QCOMPARE(bad.warnings.size(), 2);
        QVERIFY2(bad.warnings[0].contains("shared-codes:2"), qPrintable(bad.warnings[0]));
    }

    // With a bound, the book keeps the newest codes found: those read back (oldest first) and those
    // found since; a dropped code names a sensor again. Without one (the monitor's), it keeps all.
    void sharedCodesBounded_data() {
        QTest::addColumn<QString>("preShared"); // oldest first
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("kept");    // oldest first
        QTest::addColumn<QString>("namedBy"); // "<conn>=<identity>" at the end
        // clang-format off
        QTest::newRow("unbounded")               << "5 3 9" << 0 << QStringList{"c 1 10.0.0.1 1 100", "c 2 10.0.0.2 1 100"} << "5 3 9 100" << "1=10.0.0.1/1";
        // The bound applies as the codes are read back: of 5, 3 and 9 the oldest goes, and 5 is
        // free to name connection 1 again.
        QTest::newRow("read back past the bound") << "5 3 9" << 2 << QStringList{"c 1 10.0.0.1 1 5"} << "3 9" << "1=5";
        // 100 is found shared by connections 1 and 2 while the book is already full with 5 and 3.
        // The 5 makes room, which connection 3 shows by being named with it.
        QTest::newRow("found: the oldest goes")  << "5 3" << 2 << QStringList{"c 1 10.0.0.1 1 100", "c 2 10.0.0.2 1 100", "c 3 10.0.0.3 1 5"} << "3 100" << "3=5";
        // The repeated 5 must not use up a place. Counted twice, it would push a code out although
        // the two different ones fit the bound.
        QTest::newRow("a file's duplicates")     << "5 5 3" << 2 << QStringList{"c 1 10.0.0.1 1 3"} << "5 3" << "1=10.0.0.1/1";
        // 200 takes the one place from 100. Connections 1 and 2 have to be released before
        // connection 5 comes, or 100 would be met on several live connections again and be shared
        // once more.
        QTest::newRow("bound of one")            << "" << 1 << QStringList{"c 1 10.0.0.1 1 100", "c 2 10.0.0.2 1 100", "c 3 10.0.0.3 1 200", "c 4 10.0.0.4 1 200", "r 1", "r 2", "c 5 10.0.0.5 1 100"} << "200" << "5=100";
        // clang-format on
    }
    void sharedCodesBounded() {
        QFETCH(QString, preShared);
        QFETCH(int, limit);
        QFETCH(QStringList, steps);
        QFETCH(QString, kept);
        QFETCH(QString, namedBy);
        std::vector<std::uint32_t> pre;
        for (const QString& c : preShared.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            pre.push_back(c.toUInt());
        IdentityBook book(pre, std::size_t(limit));
        play(book, steps);
        QStringList inOrder;
        for (const std::uint32_t c : book.sharedInOrder())
            inOrder << QString::number(c);
        QCOMPARE(inOrder.join(QLatin1Char(' ')), kept);
        // The set and the ordered list must hold the same codes, also after one was dropped. The
        // range is made from two calls of sharedInOrder(), so that has to return a reference to
        // one list and not a copy.
        QCOMPARE(book.shared(),
                 std::set<std::uint32_t>(book.sharedInOrder().begin(), book.sharedInOrder().end()));
        const QStringList kv = namedBy.split(QLatin1Char('='));
        QCOMPARE(book.identityOf(kv[0].toULongLong()).value_or("(none)"), kv[1]);
    }

    // Every file of the record starts with the byte order mark and the header, rows are whole, the
    // oldest rotation is dropped past `keep`; reopen starts a moved file anew.
    // A new connection goes to the least loaded loop in use; a further loop only once each in use
    // serves the fill (here 10), so a small site stays on one loop whatever --threads says.
    void loopForAConnection_data() {
        QTest::addColumn<QList<int>>("load");
        QTest::addColumn<int>("loop");
        QTest::newRow("one loop") << QList<int>{25} << 0;
        QTest::newRow("all empty") << QList<int>{0, 0, 0, 0} << 0;
        QTest::newRow("first not full") << QList<int>{9, 0, 0, 0} << 0;
        // A load of 10 counts as full, the fill itself included, so the next connection opens loop
        // 1. At 9 it still goes to loop 0.
        QTest::newRow("first full") << QList<int>{10, 0, 0, 0} << 1;
        QTest::newRow("second filling") << QList<int>{10, 4, 0, 0} << 1;
        // Loops 0 and 1 are in use with room left, so the empty ones stay unused. Equal loads go
        // to the lower index.
        QTest::newRow("two in use, balanced") << QList<int>{6, 6, 0, 0} << 0;
        QTest::newRow("two full") << QList<int>{10, 10, 0, 0} << 2;
        // With no further loop to open, the fill no longer matters and the smallest load decides:
        // 29, at index 1.
        QTest::newRow("all in use") << QList<int>{30, 29, 30, 30} << 1;
        QTest::newRow("closes leave fewer in use") << QList<int>{1, 8, 0, 0} << 0;
    }
    void loopForAConnection() {
        QFETCH(QList<int>, load);
        QFETCH(int, loop);
        std::vector<std::size_t> l;
        for (const int n : load)
            l.push_back(std::size_t(n));
        QCOMPARE(int(loopFor(l, 10)), loop);
    }

    // The bound of readings per connection: `kinds` says for each event whether it is a polled reply
    // (p) or an upload (u), `times` when it came (ms), `taken` which were taken (1) or dropped (0).
    void readingBudget_data() {
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("taken");
        const QList<int> burst(12, 0);
        QTest::newRow("a burst, then none") << burst << QString(12, 'u') << QString("111111111100");
        // Ten uploads at 0 ms spend the burst. At 49 ms no token is back yet, at 50 ms there is
        // one, at 99 ms none again and at 100 ms the next, which gives 0101 after the ten ones.
        QTest::newRow("a token every 50 ms")
            << (QList<int>(10, 0) << 49 << 50 << 99 << 100) << QString(14, 'u') << QString("11111111110101");
        // Ten uploads empty the budget and three polled replies take it to 3 below zero. By 100 ms
        // two tokens are back, leaving 1 below, so the upload is dropped; by 250 ms five are back,
        // leaving 2, and the last one is taken.
        QTest::newRow("a polled reply is always taken, and spends")
            << (QList<int>(10, 0) << 0 << 0 << 0 << 100 << 250) << (QString(10, 'u') + "pppuu")
            << QString("111111111111101");
        // Thirty polled replies would leave 20 below zero, but the debt stops at 10. By 550 ms
        // eleven tokens are back, which makes 1, enough for the upload. Without that floor a busy
        // poll would block uploads for much longer.
        QTest::newRow("the debt is one burst at most")
            << (QList<int>(30, 0) << 550) << (QString(30, 'p') + "u") << QString(31, '1');
        // Ten seconds would bring 200 tokens, but the budget holds 10 at most. Of the eleven
        // uploads that then come together, ten are taken and the last is dropped.
        QTest::newRow("saving up stops at the burst")
            << (QList<int>{0} + QList<int>(11, 10000)) << QString(12, 'u') << (QString(11, '1') + "0");
        // Uploads every 10 ms for 2 s: the burst and what came meanwhile (12 in all), then one in five.
        QList<int> steady;
        QString expected;
        for (int t = 0; t < 2000; t += 10) {
            steady << t;
            // By 110 ms two tokens have joined the burst of ten, which covers the twelve uploads
            // from 0 to 110 ms. After that one is taken at each multiple of 50 ms from 150 on.
            expected += t < 120 || t % 50 == 0 ? '1' : '0';
        }
        QTest::newRow("20 a second, held") << steady << QString(steady.size(), 'u') << expected;
    }
    void readingBudget() {
        QFETCH(QList<int>, times);
        QFETCH(QString, kinds);
        QFETCH(QString, taken);
        ReadingBudget budget;
        QString got;
        // The times are moved away from zero, so the budget has to start full by its own state and
        // not because of the time elapsed since zero.
        for (int i = 0; i < times.size(); ++i)
            got += budget.take(1'000'000 + times[i], kinds[i] == 'p') ? '1' : '0';
        QCOMPARE(got, taken);
    }

    // The hand-over keeps the newest `max` in order, counts the oldest it drops, and tells the
    // gateway's thread once until it takes them. `puts`: the sizes of the batches put in turn (0: a take
    // there), readings numbered from 0 as they are put; `told`: what each put said.
    void handOver_data() {
        QTest::addColumn<int>("max");
        QTest::addColumn<QList<int>>("puts");
        QTest::addColumn<QList<int>>("kept");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<QString>("told");
        QTest::newRow("within the bound") << 5 << QList<int>{2, 2} << QList<int>{0, 1, 2, 3} << 0 << "10";
        // Six readings for five places: number 0 is dropped. The second put tells nothing, because
        // the first has already called for a take that has not come yet.
        QTest::newRow("past it, the oldest go")
            << 5 << QList<int>{3, 3} << QList<int>{1, 2, 3, 4, 5} << 1 << "10";
        QTest::newRow("one batch past it") << 3 << QList<int>{5} << QList<int>{2, 3, 4} << 2 << "1";
        QTest::newRow("told again after a take")
            << 5 << QList<int>{2, 0, 1, 1} << QList<int>{2, 3} << 0 << "110";
        // The first batch drops 0 and the take clears the rest. The second brings 3 to 6, of which
        // 3 and 4 go, so the count is 3 in total: a take does not set it back.
        QTest::newRow("drops add up across takes")
            << 2 << QList<int>{3, 0, 4} << QList<int>{5, 6} << 3 << "11";
    }
    void handOver() {
        QFETCH(int, max);
        QFETCH(QList<int>, puts);
        QFETCH(QList<int>, kept);
        QFETCH(int, dropped);
        QFETCH(QString, told);
        HandOver h{std::size_t(max)};
        int next = 0;
        QString said;
        for (const int n : puts) {
            // A 0 takes what is there and throws it away, and adds no character to the told
            // string. Readings taken here are therefore not in the list expected at the end.
            if (n == 0) {
                h.take();
                continue;
            }
            std::vector<LinkWorker::Reading> batch;
            for (int i = 0; i < n; ++i)
                batch.push_back({QString::number(next++), {}, 1, {}, {}, 0});
            said += h.put(std::move(batch)) ? '1' : '0';
        }
        QList<int> got;
        for (const LinkWorker::Reading& r : h.take())
            got << r.identity.toInt();
        QCOMPARE(got, kept);
        QCOMPARE(h.dropped(), std::uint64_t(dropped));
        QCOMPARE(said, told);
    }

    void recordRotates() {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.csv");
        RecordFile record;
        QVERIFY(record.open(path, 400, 2).isEmpty());
        // Each row is over 60 bytes, so the 40 of them need more than 2400 bytes, at least six
        // files of 400. That makes more rotations than the two files kept, so the dropping of the
        // oldest is reached.
        for (int i = 0; i < 40; ++i)
            QVERIFY(record
                        .append({"2026-01-01T00:00:00.000+00:00", QString::number(i), "=cmd", "127.0.0.1:1",
                                 "5", "23.45", "56.78"})
                        .isEmpty());
        // Rows are gathered in memory before they are written, so the record has to be closed
        // before its files are read.
        record.close();
        QVERIFY(QFile::exists(path + ".1") && QFile::exists(path + ".2"));
        QVERIFY(!QFile::exists(path + ".3"));
        QVERIFY(record.rotations() > 2);
        for (const QString& p : {path, path + ".1", path + ".2"}) {
            const QByteArray bytes = readAll(p);
            // The limit holds for the finished file: a row that would take it past 400 bytes goes
            // into the next one.
            QVERIFY2(bytes.size() <= 400, qPrintable(p));
            QVERIFY(bytes.startsWith(rv::monitor::utf8Bom()));
            // Counts the mark over the whole file, so that one written again between the rows is
            // found as well as a missing one.
            QCOMPARE(bytes.count("\xEF\xBB\xBF"), 1);
            const auto rows = rv::monitor::parseCsv(bytes);
            QVERIFY(rows && rows->size() >= 2);
            QCOMPARE(rows->front(), recordHeader());
            for (const QStringList& row : *rows)
                QCOMPARE(row.size(), 7);
        }
        // The newest rows are in the file itself, the last one last.
        QCOMPARE(rv::monitor::parseCsv(readAll(path))->back().at(1), QStringLiteral("39"));

        // The same object is opened again on its own file, now with 0 for the limit, which turns
        // rotation by size off. What follows can then move rows to another file through reopen
        // alone.
        QVERIFY(record.open(path, 0, 2).isEmpty());
        // The open file keeps its descriptor across the rename. Row "a" therefore still belongs to
        // the moved file, and reopen has to write it there before it opens the path anew.
        QVERIFY(QFile::rename(path, path + ".moved"));
        QVERIFY(record.append({"t", "a", "", "p", "1", "1.00", "2.00"}).isEmpty());
        QVERIFY(record.reopen().isEmpty()); // the row gathered goes to the moved file
        QVERIFY(record.append({"t", "b", "", "p", "1", "1.00", "2.00"}).isEmpty());
        record.close();
        QCOMPARE(rv::monitor::parseCsv(readAll(path + ".moved"))->back().at(1), QStringLiteral("a"));
        const auto fresh = rv::monitor::parseCsv(readAll(path));
        // Exactly the header and row "b": a third row would mean that "a" was carried over into
        // the new file.
        QCOMPARE(fresh->size(), std::size_t(2));
        QCOMPARE(fresh->front(), recordHeader());
        QCOMPARE(fresh->back().at(1), QStringLiteral("b"));
    }

    void recordAppendsToAnExistingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.csv");
        for (int run = 0; run < 2; ++run) {
            // The object goes out of scope at the end of each run without a call to close(), so
            // its destructor has to write the gathered row. The second run then finds a file that
            // already has its header and must not add another.
            RecordFile record;
            QVERIFY(record.open(path, 0, 10).isEmpty());
            QVERIFY(record.append({"t", QString::number(run), "", "p", "1", "1.00", "2.00"}).isEmpty());
        }
        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.count("\xEF\xBB\xBF"), 1);
        // One header and one row from each of the two runs.
        QCOMPARE(rv::monitor::parseCsv(bytes)->size(), std::size_t(3));
    }

    void recordPathThatCannotBeWritten() {
        RecordFile record;
        // The record does not create missing folders, unlike the saving of shared codes. The error
        // comes from open itself, so it is known at the start and not at the first row.
        const QString e = record.open("/nonexistent/dir/r.csv", 0, 10);
        QVERIFY2(e.startsWith("/nonexistent/dir/r.csv: cannot write the record"), qPrintable(e));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The class has Q_OBJECT and is
// defined in a source file, so moc's output for it has to be included after it.
QTEST_GUILESS_MAIN(TstGatewayRules)
#include "tst_gateway_rules.moc"
