/*
 * Builds the gateway's settings from an optional INI file and the command line. parseOptions
 * collects raw texts by key in a map of Given, where the command line replaces the file's entries,
 * and readValues turns the map into Options through a Reader that keeps the first error and passes
 * over later keys. This runs twice: on the file's values alone, so that a bad line is reported
 * even when overridden, and then on the merged map, where the keys are also checked against each
 * other. The Options functions near the end derive figures from the poll period or the machine's
 * limits.
 */
#include "gateway/options.h"

#include "gateway/mqtt/broker_url.h"

#include <QCommandLineParser>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <map>

namespace rv::gateway {

namespace {

const QString kProgram = QStringLiteral("rv4836-gateway");

struct Key {
    const char* name;
    const char* valueName; // nullptr: a flag ("no-ha = true" in a file)
    const char* help;
};

// The name is also written out in the help of "mqtt" and in the error of readBrokerUrl, so a
// change here has to be made there too.
const char* const kPasswordVariable = "RV4836_MQTT_PASSWORD";

// The one list of keys: the command line's options, the keys allowed in the file and the help all
// come from it, in this order. A new key also needs a read in readValues or readMqtt, or it is
// accepted and has no effect. The defaults in the help are plain text and have to be kept in step
// by hand. Names starting with "mqtt-" or "publish-" are reported as useless when no broker is
// given.
const Key kKeys[] = {
    {"listen", "ADDR:PORT", "Listen for sensors on this IPv4 address and port (default 0.0.0.0:8080)."},
    {"poll-ms", "MS", "Query every sensor every MS milliseconds, 50 to 3600000 (default 5000)."},
    {"idle-s", "S",
     "Close a connection that sends nothing for S seconds (default: three back-off caps plus 30 s)."},
    {"unanswered-idle-s", "S",
     "Close a connection that has not answered the address read S seconds after it connected (default: "
     "four poll periods plus 1 s, 15 to 300 s)."},
    {"state-dir", "DIR",
     "Keep the gateway's state (the shared device codes) here (default /var/lib/rv4836)."},
    {"control", "PATH",
     "Take commands (rv4836-gateway unshare CODE, forget IDENTITY) on a Unix socket at PATH, for root and "
     "this user only "
     "(default /run/rv4836/control, the service's runtime folder)."},
    {"inventory", "FILE", "Names of sensors: CSV with the header key,name,location[,poll_ms]."},
    {"record", "FILE", "Append one CSV row per reading to FILE."},
    {"forget-after-days", "N",
     "Forget a sensor not seen for N days (a fraction allowed, as 0.5): every retained topic of it cleared, "
     "and it leaves the health (default: never)."},
    {"record-max-mib", "MIB", "Rotate the record at this size into FILE.1 .. FILE.N (default 64; 0: never)."},
    {"record-keep", "N", "Rotated records kept, 1 to 1000 (default 10)."},
    {"summary-s", "S", "Log a one-line summary every S seconds (default 60; 0: never)."},
    {"max-identities", "N",
     "Keep at most N sensors' identities and as many shared device codes, 1 to 10000000; past it the "
     "identities offline the longest are forgotten, an online one never (default: the open-file limit, "
     "1024 to 8192)."},
    {"threads", "N",
     "Serve the sensors from up to N event loops, 1 to 64, one more for each 2000 sensors "
     "(default: the cores, up to 4)."},
    {"mqtt", "URL",
     "Publish to the MQTT broker at mqtt://[user@]host[:1883] or mqtts://[user@]host[:8883]; the password "
     "comes from RV4836_MQTT_PASSWORD or --mqtt-password-file, never from the URL."},
    {"mqtt-password-file", "FILE", "Read the broker password from FILE (its first line)."},
    {"mqtt-cafile", "FILE", "Trust the broker certificates signed by this CA (default: the system's)."},
    {"mqtt-cert", "FILE", "Client certificate for the broker (with --mqtt-key)."},
    {"mqtt-key", "FILE", "Private key of the client certificate."},
    {"mqtt-prefix", "PREFIX", "Topic prefix (default rv4836)."},
    {"mqtt-client-id", "ID", "MQTT client id (default rv4836-gateway-<host name>)."},
    {"mqtt-qos", "QOS", "QoS of the readings and health, 0 or 1 (default 1)."},
    {"mqtt-queue", "N",
     "Messages kept while the broker is away; the oldest readings go first (default 10000)."},
    {"ha-prefix", "PREFIX", "Home Assistant discovery prefix (default homeassistant)."},
    {"publish-change", "T,H",
     "Publish a sensor's state only when its temperature moved by at least T degrees C or its humidity by "
     "H %RH since the last one published, as 0.1,0.5; a fault or a sensor back is published at once "
     "(default: every reading)."},
    {"publish-max-s", "S",
     "With --publish-change: a state at least every S seconds all the same, 1 to 86400 (default 300)."},
    {"no-ha", nullptr, "Publish no Home Assistant discovery."},
};

// A value and where it came from: "FILE:LINE" or the command line.
struct Given {
    QString value;
    QString origin;
    // Decides how an error names the key, and whether a key without effect is an error or a
    // warning.
    bool commandLine = false;
    bool utf8 = true; // false: the file's line was not valid UTF-8
};

// Why a value cannot go to the broker as a topic or client id, or nothing: text that is not UTF-8 (or
// U+FFFD, what the command line's decoding makes of such bytes), a control character (C0, DEL, C1) or
// a non-character, which the client library or a broker refuses; a NUL would cut the text short.
QString brokerTextFault(const Given& g) {
    const QString& v = g.value;
    if (!g.utf8 || v.contains(QChar::ReplacementCharacter))
        return QStringLiteral("not valid UTF-8");
    for (qsizetype i = 0; i < v.size(); ++i) {
        char32_t u = v[i].unicode();
        // A surrogate pair is joined into one code point so that non-characters above U+FFFF, such
        // as U+1FFFE, are found as well. A surrogate without its partner can't be written as
        // UTF-8.
        if (QChar::isHighSurrogate(u) && i + 1 < v.size() && v[i + 1].isLowSurrogate())
            u = QChar::surrogateToUcs4(v[i], v[i + 1]), ++i;
        else if (QChar::isSurrogate(u))
            return QStringLiteral("not valid UTF-8");
        const QString code =
            QStringLiteral("U+%1").arg(QString::number(u, 16).toUpper().rightJustified(4, u'0'));
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            return code + QStringLiteral(" is a control character");
        if (QChar::isNonCharacter(u))
            return code + QStringLiteral(" is a non-character");
    }
    return {};
}

// Checks and converts values one key at a time. Each method leaves its target alone when the key
// isn't given or its value is refused, so defaults stay in force. After the first error find()
// returns nothing, so later calls do nothing and callers need not test between reads. The map is
// held by reference and has to outlive the reader.
class Reader {
public:
    explicit Reader(const std::map<QString, Given>& given) : given_(given) {}
    QString error;
    QStringList warnings;

    // T must be able to hold every value from lo to hi, since the result is cast without a further
    // test. An empty text or a number too large for 64 bits fails in toLongLong and gets the same
    // message as one out of range.
    template <typename T> void integer(const QString& key, qint64 lo, qint64 hi, T& out) {
        const Given* g = find(key);
        if (!g)
            return;
        bool ok = false;
        const qint64 v = g->value.toLongLong(&ok);
        if (!ok || v < lo || v > hi)
            fail(*g, key,
                 QStringLiteral("expected a whole number from %1 to %2, got \"%3\"")
                     .arg(lo)
                     .arg(hi)
                     .arg(g->value));
        else
            out = static_cast<T>(v);
    }
    // A key whose default is worked out later: set only when given (and good).
    template <typename T> void integer(const QString& key, qint64 lo, qint64 hi, std::optional<T>& out) {
        if (!find(key))
            return;
        T v{};
        integer(key, lo, hi, v);
        // The inner call reports a bad value only through `error`; without this test the optional
        // would be set to 0.
        if (error.isEmpty())
            out = v;
    }

    // Only an empty value is refused; whether the file or folder exists isn't looked at here.
    void path(const QString& key, QString& out) {
        const Given* g = find(key);
        if (!g)
            return;
        if (g->value.isEmpty())
            fail(*g, key, QStringLiteral("expected a path, got nothing"));
        else
            out = g->value;
    }

    void listen(Options& o) {
        const Given* g = find(QStringLiteral("listen"));
        if (!g)
            return;
        const qsizetype colon = g->value.lastIndexOf(QLatin1Char(':'));
        QHostAddress host;
        // The colon must have an address before it, and the address must be IPv4. toInt then
        // writes to the same `ok`, so a missing or non-numeric port ends in the same error.
        bool ok = colon > 0 && host.setAddress(g->value.left(colon)) &&
                  host.protocol() == QAbstractSocket::IPv4Protocol;
        const int port = ok ? g->value.mid(colon + 1).toInt(&ok) : 0;
        if (!ok || port < 1 || port > 65535) {
            fail(*g, QStringLiteral("listen"),
                 QStringLiteral("expected an IPv4 address and a port, as 0.0.0.0:8080, got \"%1\"")
                     .arg(g->value));
            return;
        }
        o.listenAddress = host.toString();
        o.listenPort = static_cast<quint16>(port);
    }

    // Topic levels: no wildcard, no $ at the start (the broker's own topics), nothing a broker refuses.
    void text(const QString& key, QString& out) {
        const Given* g = find(key);
        if (!g)
            return;
        // Every level needs at least one character: "site/a" passes, while "/a", "a/" and "a//b"
        // are refused.
        static const QRegularExpression safe(QStringLiteral("^[^+#/\\s]+(/[^+#/\\s]+)*$"));
        const QString fault = brokerTextFault(*g);
        if (!fault.isEmpty() || !safe.match(g->value).hasMatch() || g->value.startsWith(QLatin1Char('$')))
            fail(*g, key,
                 QStringLiteral(
                     "expected topic levels without spaces, + or #, not starting with $, got \"%1\"%2")
                     .arg(g->value, fault.isEmpty() ? QString() : QStringLiteral(": ") + fault));
        else
            out = g->value;
    }

    // Any text without spaces or what a broker refuses (the client id: topics get its topic-safe form).
    void word(const QString& key, QString& out) {
        const Given* g = find(key);
        if (!g)
            return;
        // The value goes to the broker as it is, so only its length, spaces and control characters
        // are limited here; slashes and wildcards are allowed.
        static const QRegularExpression printable(QStringLiteral("^[^\\s\\x00-\\x1f]{1,200}$"));
        const QString fault = brokerTextFault(*g);
        if (!fault.isEmpty() || !printable.match(g->value).hasMatch())
            fail(*g, key,
                 QStringLiteral("expected 1 to 200 characters, no spaces, got \"%1\"%2")
                     .arg(g->value, fault.isEmpty() ? QString() : QStringLiteral(": ") + fault));
        else
            out = g->value;
    }

    void flag(const QString& key, bool& out) {
        const Given* g = find(key);
        if (!g)
            return;
        // Accepted in upper or lower case. A flag on the command line has no value of its own and
        // arrives here as "true".
        const QString v = g->value.toLower();
        if (v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("1"))
            out = true;
        else if (v == QLatin1String("false") || v == QLatin1String("no") || v == QLatin1String("0"))
            out = false;
        else
            fail(*g, key, QStringLiteral("expected true or false, got \"%1\"").arg(g->value));
    }

    // Days, a fraction allowed, from a millisecond to 100 years; in ms.
    void days(const QString& key, std::optional<qint64>& out) {
        const Given* g = find(key);
        if (!g)
            return;
        bool ok = false;
        const double d = g->value.toDouble(&ok);
        const double ms = d * double(kDayMs);
        if (!ok || !(ms >= 1) || d > 36500)
            fail(*g, key,
                 QStringLiteral("expected a number of days above 0, up to 36500, got \"%1\"").arg(g->value));
        else
            out = qint64(ms);
    }

    // "T,H": two amounts of 0 to 100 with at most two decimals, in hundredths.
    void change(const QString& key, std::optional<std::pair<int, int>>& out) {
        const Given* g = find(key);
        if (!g)
            return;
        static const QRegularExpression amount(
            QStringLiteral("^\\s*(\\d{1,3}(?:\\.\\d{1,2})?)\\s*,\\s*(\\d{1,3}(?:\\.\\d{1,2})?)\\s*$"));
        const auto m = amount.match(g->value);
        // Rounded, because the product can fall just short: 0.29 * 100 is 28.999999999999996 and
        // would be cut to 28. "0.1,0.5" gives 10 and 50. -1 stands for text that didn't match,
        // which the range test then refuses.
        const int t = m.hasMatch() ? qRound(m.captured(1).toDouble() * 100) : -1;
        const int h = m.hasMatch() ? qRound(m.captured(2).toDouble() * 100) : -1;
        if (t < 0 || t > 10000 || h < 0 || h > 10000)
            fail(*g, key,
                 QStringLiteral("expected a temperature and a humidity change, 0 to 100 with at most two "
                                "decimals, as 0.1,0.5, got \"%1\"")
                     .arg(g->value));
        else
            out = std::pair{t, h};
    }

    void broker(Options& o) {
        const Given* g = find(QStringLiteral("mqtt"));
        if (!g)
            return;
        // Parsed into a fresh MqttOptions, which replaces the previous one as a whole. The second
        // pass therefore starts from the defaults again, and readMqtt has to read every other
        // broker key after this call.
        MqttOptions m;
        // The URL is never quoted back: it may hold a password.
        if (const QString e = mqtt::readBrokerUrl(g->value, m); !e.isEmpty())
            fail(*g, QStringLiteral("mqtt"), e);
        else
            o.mqtt = m;
    }

    void password(MqttOptions& m) {
        // The file wins over the environment variable. An unset variable gives an empty password
        // and no error, whereas a file that was named but can't be read, or whose first line is
        // empty, is an error.
        const Given* g = find(QStringLiteral("mqtt-password-file"));
        if (!g) {
            m.password = qEnvironmentVariable(kPasswordVariable);
            return;
        }
        QFile f(g->value);
        if (!f.open(QIODevice::ReadOnly)) {
            fail(*g, QStringLiteral("mqtt-password-file"),
                 QStringLiteral("cannot read %1: %2").arg(g->value, f.errorString()));
            return;
        }
        QByteArray line = f.readLine();
        // Only line ends are removed, so spaces at either end count as part of the password.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            fail(*g, QStringLiteral("mqtt-password-file"),
                 QStringLiteral("%1 holds no password").arg(g->value));
        else
            m.password = QString::fromUtf8(line);
    }

    // Fails when the key was given, blaming it for a rule that the caller found broken; a key that
    // wasn't given causes no error.
    void require(const QString& key, const QString& what) {
        if (const Given* g = find(key))
            fail(*g, key, what);
    }

    // A key that has no effect here: the command line is told it is wrong; the configuration file, which
    // may restate a default, only that it is ignored. Returns whether it was given.
    bool unused(const QString& key, const QString& what, const QString& ignored) {
        const Given* g = find(key);
        if (!g)
            return false;
        if (g->commandLine)
            fail(*g, key, what);
        else
            warnings << QStringLiteral("%1: %2: %3").arg(g->origin, key, ignored);
        return true;
    }

private:
    const Given* find(const QString& key) const {
        // Makes the first error final: from here on every key looks as if it weren't given, so a
        // later fail() can't replace the message.
        if (!error.isEmpty())
            return nullptr;
        const auto it = given_.find(key);
        return it == given_.end() ? nullptr : &it->second;
    }
    void fail(const Given& g, const QString& key, const QString& what) {
        // Gives "command line: --poll-ms: ..." or "FILE:3: poll-ms: ...", so the key is spelled as
        // the user wrote it.
        error = g.commandLine ? QStringLiteral("%1: --%2: %3").arg(g.origin, key, what)
                              : QStringLiteral("%1: %2: %3").arg(g.origin, key, what);
    }
    const std::map<QString, Given>& given_;
};

// Reads `path` as INI: "key = value" lines, blank lines, comments after # or ; at the start of a
// line, and an optional [gateway] section header; a key once. Returns the error, empty when the file
// is good.
QString readConfig(const QString& path, std::map<QString, Given>& given) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("%1: cannot read the configuration: %2").arg(path, f.errorString());
    // "config" isn't among these, so a configuration file can't name another one.
    const QStringList keys = configKeys();
    std::map<QString, int> lines; // of each key given
    int number = 0;
    while (!f.atEnd()) {
        // Counts blank lines and comments too, so the number matches what an editor shows.
        ++number;
        // As QString::fromUtf8 (a leading byte order mark skipped), and a line that is not UTF-8 told.
        QStringDecoder utf8(QStringConverter::Utf8);
        const QString line = QString(utf8(f.readLine())).trimmed();
        const QString where = QStringLiteral("%1:%2").arg(path).arg(number);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (line.compare(QStringLiteral("[gateway]"), Qt::CaseInsensitive) != 0)
                return QStringLiteral("%1: %2: expected no section or [gateway]").arg(where, line);
            continue;
        }
        // Split at the first =, so a value may contain more of them. A # or ; after the value
        // isn't a comment but part of it: "5000 ; fast" would be refused as a number.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return QStringLiteral("%1: %2: expected key = value").arg(where, line);
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        // One pair of quotes around the value is removed, which keeps spaces at its ends. The size
        // test leaves a single quote character as it is.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        if (!keys.contains(key))
            return QStringLiteral("%1: %2: not a key of the configuration (keys: %3)")
                .arg(where, key, keys.join(QStringLiteral(", ")));
        // Tested against the lines of this file only; replacing a value from the command line is
        // done later, in parseOptions.
        if (const auto first = lines.find(key); first != lines.end())
            return QStringLiteral("%1: %2: given twice, first on line %3").arg(where, key).arg(first->second);
        lines[key] = number;
        given[key] = Given{value, where, false, !utf8.hasError()};
    }
    return {};
}

// With `whole`, the values are the last word and the keys are checked against each other too.
// `broker`: mqtt is given, in the file or on the command line.
void readMqtt(const std::map<QString, Given>& given, Reader& read, Options& o, bool whole, bool broker) {
    // Comes first, because whether there is a URL, and whether it uses TLS, decides how the other
    // keys are treated.
    read.broker(o);
    // Also reached after a URL was refused, but unused() then finds nothing, so the URL's error
    // stands. In the first pass a missing URL isn't held against the file, as the command line may
    // still give one.
    if (!o.mqtt && whole) {
        for (const Key& k : kKeys) {
            const QString name = QLatin1String(k.name);
            if (name.startsWith(QLatin1String("mqtt-")) || name == QLatin1String("ha-prefix") ||
                name == QLatin1String("no-ha") || name.startsWith(QLatin1String("publish-")))
                read.unused(name, QStringLiteral("needs --mqtt"),
                            QStringLiteral("has no effect without mqtt, ignored"));
        }
        return;
    }
    MqttOptions scratch; // the file's values are checked before the command line gives the URL
    MqttOptions& m = o.mqtt ? *o.mqtt : scratch;
    // Without a broker the password file is never needed, so it is not read.
    if (broker)
        read.password(m);
    read.path(QStringLiteral("mqtt-cafile"), m.caFile);
    read.path(QStringLiteral("mqtt-cert"), m.certFile);
    read.path(QStringLiteral("mqtt-key"), m.keyFile);
    read.text(QStringLiteral("mqtt-prefix"), m.prefix);
    // Set before the read, so a client id that was given replaces it.
    m.clientId = QStringLiteral("rv4836-gateway-") + QHostInfo::localHostName();
    read.word(QStringLiteral("mqtt-client-id"), m.clientId);
    read.integer(QStringLiteral("mqtt-qos"), 0, 1, m.qos);
    read.integer(QStringLiteral("mqtt-queue"), 1, 10000000, m.queue);
    read.text(QStringLiteral("ha-prefix"), m.haPrefix);
    bool noHa = false;
    read.flag(QStringLiteral("no-ha"), noHa);
    m.ha = !noHa;
    read.change(QStringLiteral("publish-change"), m.publishChange);
    read.integer(QStringLiteral("publish-max-s"), 1, 86400, m.publishMaxS);
    // The checks between keys need the final values: the file may hold the certificate and the
    // command line the key.
    if (!whole || !read.error.isEmpty())
        return;

    // A password from the environment has no key to blame, so the error then points at the URL,
    // where the user name is missing.
    if (!m.password.isEmpty() && m.user.isEmpty())
        read.require(given.count(QStringLiteral("mqtt-password-file")) ? QStringLiteral("mqtt-password-file")
                                                                       : QStringLiteral("mqtt"),
                     QStringLiteral("a password needs a user name in the URL (mqtt://user@host)"));
    // TLS files given on the command line are an error without TLS; from the file they bring a
    // warning and are cleared here. Clearing them also keeps the pair check below from failing
    // over a certificate that isn't used.
    if (!m.tls) {
        for (const char* k : {"mqtt-cafile", "mqtt-cert", "mqtt-key"})
            read.unused(QLatin1String(k), QStringLiteral("needs an mqtts:// URL"),
                        QStringLiteral("has no effect without an mqtts:// URL, ignored"));
        m.caFile.clear();
        m.certFile.clear();
        m.keyFile.clear();
    }
    // True when exactly one of the two is set. The error goes to the key that was given, since
    // require() does nothing for the absent one.
    if (m.certFile.isEmpty() != m.keyFile.isEmpty())
        read.require(m.certFile.isEmpty() ? QStringLiteral("mqtt-key") : QStringLiteral("mqtt-cert"),
                     QStringLiteral("--mqtt-cert and --mqtt-key go together"));
}

// The values of `given` into `o`; the first error. `warnings` gets the lines accepted with no effect.
QString readValues(const std::map<QString, Given>& given, Options& o, bool whole, bool broker,
                   QStringList* warnings = nullptr) {
    Reader read(given);
    read.listen(o);
    read.integer(QStringLiteral("poll-ms"), kMinPollMs, kMaxPollMs, o.pollMs);
    read.integer(QStringLiteral("idle-s"), 1, 2000000, o.idleS);
    read.integer(QStringLiteral("unanswered-idle-s"), 1, 2000000, o.unansweredIdleS);
    read.path(QStringLiteral("state-dir"), o.stateDir);
    read.path(QStringLiteral("control"), o.control);
    read.path(QStringLiteral("inventory"), o.inventory);
    read.path(QStringLiteral("record"), o.record);
    read.integer(QStringLiteral("record-max-mib"), 0, 1048576, o.recordMaxMib);
    read.integer(QStringLiteral("record-keep"), 1, 1000, o.recordKeep);
    read.integer(QStringLiteral("summary-s"), 0, 86400, o.summaryS);
    read.integer(QStringLiteral("max-identities"), 1, kMaxIdentities, o.maxIdentities);
    read.integer(QStringLiteral("threads"), 1, kMaxThreads, o.threads);
    read.days(QStringLiteral("forget-after-days"), o.forgetAfterMs);
    readMqtt(given, read, o, whole, broker);
    if (warnings)
        *warnings = read.warnings;
    return read.error;
}

} // namespace

qint64 Options::backOffCapMs() const {
    // The qualifier is needed: inside the class the plain name finds this member, not the function
    // that takes a poll period.
    return gateway::backOffCapMs(pollMs);
}

int Options::threadsDefault() {
    // Two cores give 2 event loops, sixteen give 4.
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

std::size_t Options::maxIdentitiesDefault(std::uint64_t openFiles) {
    // Clamped as 64 bits before the cast, so that a huge limit ends at the upper bound and isn't
    // cut short where size_t is smaller.
    return std::size_t(std::clamp<std::uint64_t>(openFiles, kIdentitiesDefaultLow, kIdentitiesDefaultHigh));
}

int Options::idleDefaultS() const {
    // Asked of a new Options, so only this object's poll period counts and an idle time set here
    // has no influence on the default.
    return Options{}.idleSecondsFor(pollMs);
}

int Options::unansweredIdleDefaultS() const {
    // Four poll periods plus a second, with 999 added to round up: 5000 ms gives 21 s, and 5100 ms
    // gives 21.4 s, so 22. Short poll periods end at the lower bound: 50 ms gives only 2 s before
    // the clamp.
    const qint64 s = (4 * qint64(pollMs) + 1000 + 999) / 1000;
    return static_cast<int>(std::clamp<qint64>(s, kMinUnansweredIdleS, kMaxUnansweredIdleS));
}

QStringList configKeys() {
    QStringList keys;
    for (const Key& k : kKeys)
        keys << QLatin1String(k.name);
    return keys;
}

// Goes through fixed stages, each of which can end the call: the password check, the parser, help
// and version, the file, and the merged values. `options` is set only at the very end, so a result
// without it carries a text to show instead: the help, the version or an error.
Parsed parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Polls every WiFi temperature/humidity sensor that connects, names each by a stable "
                       "identity, logs their health and records their readings."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Read options from this INI file (the same keys; the "
                                                   "command line wins)."),
                                    QStringLiteral("FILE"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(config);
    for (const Key& k : kKeys)
        parser.addOption(k.valueName ? QCommandLineOption(QLatin1String(k.name), QLatin1String(k.help),
                                                          QLatin1String(k.valueName))
                                     : QCommandLineOption(QLatin1String(k.name), QLatin1String(k.help)));

    Parsed result;
    // Every refusal leaves through here with exit code 2; help and version return directly and
    // keep the default code.
    auto bad = [&result](const QString& text) {
        result.exitCode = 2;
        result.text = text;
        return result;
    };
    // Checked before the parser, whose messages would quote the value.
    for (const QString& a : arguments)
        if (a.startsWith(QLatin1String("--mqtt-password")) &&
            !a.startsWith(QLatin1String("--mqtt-password-file")))
            return bad(QStringLiteral("command line: a password is never given on the command line: set %1 "
                                      "or use --mqtt-password-file")
                           .arg(QLatin1String(kPasswordVariable)));
    // parse() reports a failure to its caller, where process() would end the program. It takes the
    // first argument as the program's name, so the list must start with that.
    if (!parser.parse(arguments))
        return bad(QStringLiteral("command line: %1").arg(parser.errorText()));
    // Answered before the configuration is opened, so help and version work with a broken or
    // missing file.
    if (parser.isSet(help)) {
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.text = kProgram + QLatin1Char(' ') + QStringLiteral(RV4836_VERSION);
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return bad(QStringLiteral("command line: unexpected argument \"%1\"")
                       .arg(parser.positionalArguments().first()));

    std::map<QString, Given> given;
    Options o;
    if (parser.isSet(config)) {
        o.config = parser.value(config);
        if (const QString e = readConfig(o.config, given); !e.isEmpty())
            return bad(e);
    }
    // Every line of the file is checked, also one the command line overrides.
    const bool broker = given.count(QStringLiteral("mqtt")) || parser.isSet(QStringLiteral("mqtt"));
    // No list for warnings is passed, as the second pass meets the same lines and would report
    // them twice.
    if (const QString e = readValues(given, o, false, broker); !e.isEmpty())
        return bad(e);
    for (const Key& k : kKeys) {
        const QString name = QLatin1String(k.name);
        // Replaces the origin together with the value, so an error in the second pass points at
        // the command line and no longer at the file's line. Of an option given more than once,
        // the parser returns the last value.
        if (parser.isSet(name))
            given[name] = Given{k.valueName ? parser.value(name).trimmed() : QStringLiteral("true"),
                                QStringLiteral("command line"), true};
    }
    if (const QString e = readValues(given, o, true, broker, &result.warnings); !e.isEmpty())
        return bad(e);
    result.options = o;
    return result;
}

} // namespace rv::gateway
