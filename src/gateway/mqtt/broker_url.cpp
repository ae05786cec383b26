/*
 * Turns a broker URL into the tls, host, port and user fields of MqttOptions, and such fields back
 * into a URL. Parsing takes the text apart from the outside in: scheme, one trailing slash, user,
 * then host and port, and each step can end it with an error text. The target is written only
 * after the last check, so a refused URL leaves it as it was.
 */
#include "gateway/mqtt/broker_url.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace rv::gateway {

QString MqttOptions::url() const {
    const QString who = user.isEmpty() ? QString() : user + QLatin1Char('@');
    // An IPv6 address is stored without brackets, and its colons would run into the port: "::1"
    // with port 1883 becomes [::1]:1883.
    const QString where = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2%3:%4").arg(tls ? "mqtts" : "mqtt", who, where).arg(port);
}

namespace mqtt {

QString readBrokerUrl(const QString& url, MqttOptions& into) {
    const qsizetype sep = url.indexOf(QLatin1String("://"));
    const QString scheme = sep < 0 ? QString() : url.left(sep).toLower();
    // Without "://" the scheme is empty and is refused here, so sep + 3 below is never worked out
    // from -1.
    if (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))
        return QStringLiteral("expected mqtt://host[:port] or mqtts://host[:port]");
    QString rest = url.mid(sep + 3);
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    if (rest.contains(QLatin1Char('/')) || rest.contains(QLatin1Char('?')) || rest.contains(QLatin1Char('#')))
        return QStringLiteral("expected no path after the host and port");
    // The last @ ends the user, so the name may itself hold one: a@b@host gives the user a@b.
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    QString user;
    if (at >= 0) {
        user = rest.left(at);
        if (user.contains(QLatin1Char(':')))
            return QStringLiteral("a password in the URL is refused: set RV4836_MQTT_PASSWORD or use "
                                  "--mqtt-password-file");
        if (user.isEmpty())
            return QStringLiteral("expected a user name before the @");
        rest = rest.mid(at + 1);
    }
    const bool tls = scheme == QLatin1String("mqtts");
    int port = tls ? 8883 : 1883;
    QString host = rest;
    static const QRegularExpression withPort(QStringLiteral("^(\\[[^\\]]+\\]|[^:\\[\\]]+)(?::([0-9]+))?$"));
    const auto m = withPort.match(rest);
    if (!m.hasMatch())
        return QStringLiteral("expected a host name or address, and a port after a colon");
    host = m.captured(1);
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    if (m.hasCaptured(2)) {
        bool ok = false;
        // toInt also fails on digits too many for an int, so such a port is refused, not wrapped.
        port = m.captured(2).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return QStringLiteral("expected a port from 1 to 65535");
    }
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    if (host.isEmpty() || (!hostName.match(host).hasMatch() && QHostAddress(host).isNull()))
        return QStringLiteral("expected a host name or address");
    into.tls = tls;
    into.host = host;
    into.port = static_cast<quint16>(port);
    into.user = user;
    return {};
}

} // namespace mqtt
} // namespace rv::gateway
