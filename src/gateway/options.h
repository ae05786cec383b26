#pragma once
// The gateway's options: the command line and the INI file of --config, which has the same keys (the
// command line wins). A bad value is one message naming where it came from (the file and line, or the
// command line) and the key.

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace rv::gateway {

inline constexpr qint64 kDayMs = 24 * 3600 * 1000;
inline constexpr int kMinPollMs = 50;
inline constexpr int kMaxPollMs = 3600000;
inline constexpr int kMaxThreads = 64;
// A sensor that misses replies is polled at most this far apart (or at its period, when longer).
inline constexpr qint64 kBackOffCapMs = 60000;
inline qint64 backOffCapMs(qint64 pollMs) {
    return std::max(kBackOffCapMs, pollMs);
}
// The default time a connection has to answer the address read: four poll periods plus 1 s (the
// address read is retried at the period), within these bounds.
inline constexpr int kMinUnansweredIdleS = 15;
inline constexpr int kMaxUnansweredIdleS = 300;
inline constexpr int kMaxIdentities = 10000000;
// The default bound on identities: the open-file limit, since no more sensors than that can be online
// at once, within these. The high one: about 50 MB of identities with MQTT, and one summary's health of
// them all fits the default MQTT queue.
inline constexpr std::uint64_t kIdentitiesDefaultLow = 1024;
inline constexpr std::uint64_t kIdentitiesDefaultHigh = 8192;

// The MQTT bridge's options (--mqtt and the keys after it); the password never leaves this struct but
// to the client library.
struct MqttOptions {
    bool tls = false;
    QString host;
    quint16 port = 1883;
    QString user;     // from the URL, empty: none
    QString password; // from RV4836_MQTT_PASSWORD or --mqtt-password-file only
    QString caFile, certFile, keyFile;
    QString prefix = QStringLiteral("rv4836");
    QString clientId; // default rv4836-gateway-<host>
    int qos = 1;
    int queue = 10000;
    QString haPrefix = QStringLiteral("homeassistant");
    bool ha = true;
    // --publish-change T,H in hundredths of °C and %RH: a state message only on a change of at least
    // that since the last one published, or after publishMaxS. Unset: every reading.
    std::optional<std::pair<int, int>> publishChange;
    int publishMaxS = 300;

    // "mqtts://user@host:8883": the broker as the log shows it (no password in it, ever).
    QString url() const;
};

struct Options {
    QString listenAddress = QStringLiteral("0.0.0.0");
    quint16 listenPort = 8080;
    int pollMs = 5000;
    std::optional<int> idleS;           // unset: idleDefaultS()
    std::optional<int> unansweredIdleS; // unset: unansweredIdleDefaultS()
    QString stateDir = QStringLiteral("/var/lib/rv4836");
    QString control;   // the control channel's socket; empty: defaultControlPath()
    QString inventory; // empty: none
    QString record;    // empty: none
    int recordMaxMib = 64;
    int recordKeep = 10;
    int summaryS = 60;                   // 0: no summary
    std::optional<int> threads;          // event loops serving the sensors; unset: threadsDefault()
    std::optional<int> maxIdentities;    // identities and shared codes kept; unset: maxIdentitiesDefault()
    QString config;                      // the file the other values were read from, if any
    std::optional<MqttOptions> mqtt;     // set by --mqtt
    std::optional<qint64> forgetAfterMs; // --forget-after-days; unset: never

    // The longest a sensor that misses replies waits between polls: max(60 s, the period).
    qint64 backOffCapMs() const;
    // Three back-off caps plus 30 s.
    int idleDefaultS() const;
    int idleSeconds() const { return idleS ? *idleS : idleDefaultS(); }
    // The same for a sensor polled every `pollMs` (its own period from the inventory).
    int idleSecondsFor(int pollMs) const {
        return idleS ? *idleS : static_cast<int>(3 * gateway::backOffCapMs(pollMs) / 1000 + 30);
    }
    // Four poll periods plus 1 s, from kMinUnansweredIdleS to kMaxUnansweredIdleS.
    int unansweredIdleDefaultS() const;
    // How long a connection may stay without answering the address read from its connect.
    int unansweredIdleSeconds() const {
        return unansweredIdleS ? *unansweredIdleS : unansweredIdleDefaultS();
    }
    // The machine's cores, up to 4.
    static int threadsDefault();
    int threadCount() const { return threads ? *threads : threadsDefault(); }
    // The open-file limit in effect, within kIdentitiesDefaultLow and kIdentitiesDefaultHigh.
    static std::size_t maxIdentitiesDefault(std::uint64_t openFiles);
    std::size_t identityBound(std::uint64_t openFiles) const {
        return maxIdentities ? std::size_t(*maxIdentities) : maxIdentitiesDefault(openFiles);
    }
};

struct Parsed {
    std::optional<Options> options; // set when the gateway is to run
    int exitCode = 0;               // when not: 0 for --help and --version, 2 for a bad option
    QString text;                   // the help or version text, or the error
    // Lines of the configuration file that are accepted but change nothing (a broker key without
    // mqtt): the gateway logs each once at its start.
    QStringList warnings;
};

// `arguments` with the program name first, as QCoreApplication::arguments() gives it.
Parsed parseOptions(const QStringList& arguments);

// The keys a configuration file may set: the long options without their dashes, --config aside.
QStringList configKeys();

} // namespace rv::gateway
