#pragma once
// The broker's URL: mqtt://[user@]host[:port] (1883) or mqtts://[user@]host[:port] (8883). A password
// in the URL is refused: it would show in the process list and in the log.

#include "gateway/options.h"

#include <QString>

namespace rv::gateway::mqtt {

// Fills the scheme, host, port and user of `into`. Returns the error, empty when the URL is good; the
// error never quotes the URL.
QString readBrokerUrl(const QString& url, MqttOptions& into);

} // namespace rv::gateway::mqtt
