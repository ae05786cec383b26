#pragma once
// The simulator's command line.

#include "sim/sim_sensor.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace rv::sim {

struct SimOptions {
    QString host = QStringLiteral("127.0.0.1");
    QString bind; // the local address to connect from; empty: the system's choice
    quint16 port = 8080;
    int sensors = 1;
    int address = 1;          // sensor i takes address + i
    bool sameAddress = false; // every sensor takes address, as sensors leave the factory
    // Device code of sensor 0; sensor i takes deviceCode + i (unset: 100000 + address).
    std::optional<std::uint32_t> deviceCode;
    bool sameCode = false; // every sensor takes the first one's device code, as in the factory case
    double temperature = 23.45;
    double humidity = 56.78;
    int uploadMs = 0; // 0: no unsolicited data
    bool split = false;
    int splitAt = 0; // 0: a random point for every frame
    int delayMs = 0;
    double badCrc = 0;       // probability 0..1 that a frame goes out with a spoilt CRC
    double exception = 0;    // probability 0..1 that a request is answered with an exception reply
    double wrongAddress = 0; // probability 0..1 that a reply comes from another device address
    int dropAfter = 0;       // 0: never close
    int faultAfter = 0;      // readings before every temperature probe fails; 0: never
    bool reconnect = false;
    bool quiet = false;
    quint32 seed = 1;
    int runMs = 0; // 0: run until every connection has ended
};

struct ParsedOptions {
    std::optional<SimOptions> options; // set when the command line is good and asks for a run
    bool help = false;                 // --help: `text` is the help text
    QString text;                      // the help text, or the error for a bad command line
};

// `arguments` includes the program name first, as QCoreApplication::arguments() gives it.
ParsedOptions parseOptions(const QStringList& arguments);

// The setup of sensor `index` (0-based): address (unless --same-address), device code (unless
// --same-code), readings and drift seed all step with the index so that every sensor reads its own values.
SensorSetup sensorSetup(const SimOptions& options, int index);

} // namespace rv::sim
