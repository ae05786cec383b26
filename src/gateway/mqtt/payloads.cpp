/*
 * Builds the topics and JSON payloads that the bridge publishes. Topics joins the prefixes with
 * ids made fit for a topic level; the health payloads go through QJsonObject, while a reading's
 * state is written byte by byte from the parts that stateParts prepared. The discovery configs tie
 * these together: they name the state, health and availability topics and the JSON keys to read
 * there, so a topic or key changed in one place must be changed in the other. The one state kept
 * between calls is each thread's cached zone offset.
 */
#include "gateway/mqtt/payloads.h"

#include "gateway/sensor_link.h"
#include "monitor/csv.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <limits>

namespace rv::gateway::mqtt {

namespace {
QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
QJsonValue optionalMs(const std::optional<qint64>& v) {
    return v ? QJsonValue(double(*v)) : QJsonValue(QJsonValue::Null);
}
// JSON numbers are doubles here, so a count is exact up to 2^53.
QJsonValue count(std::uint64_t v) {
    return QJsonValue(double(v));
}

// The zone's offset from UTC at `wallMs` (seconds), looked up once per quarter hour of UTC: offsets
// change only on quarter hours, and a look-up reads the zone file's state each time, too dear for every
// reading. A zone changed while running shows within 15 minutes.
int offsetAt(qint64 wallMs) {
    constexpr qint64 kQuarterMs = 15 * 60 * 1000;
    // One cache per thread, so no lock is needed. The starting value can't equal a real quarter,
    // because those are divided by kQuarterMs, so a thread's first call does the look-up.
    thread_local qint64 quarter = std::numeric_limits<qint64>::min();
    thread_local int offsetS = 0;
    // Rounds down for times before 1970 too, where plain division would round towards zero: -1
    // gives quarter -1, as does -900000, and -900001 gives -2.
    const qint64 q = wallMs >= 0 ? wallMs / kQuarterMs : (wallMs + 1) / kQuarterMs - 1;
    if (q != quarter) {
        offsetS = QDateTime::fromMSecsSinceEpoch(wallMs, Qt::LocalTime).offsetFromUtc();
        quarter = q;
    }
    return offsetS;
}

// monitor::isoLocalTime, with the offset as above.
QString stamp(qint64 wallMs) {
    return monitor::isoTime(wallMs, offsetAt(wallMs));
}

// A reading in hundredths as QJsonDocument writes the double n / 100 (the shortest text that reads
// back the same): its decimal, without trailing zeros. A test holds the two to the same text.
char* putHundredths(char* p, std::int32_t n) {
    // The magnitude is taken in unsigned arithmetic because the lowest int32 has no positive
    // counterpart. The text is at most 12 characters (a sign, 8 digits, the point, 2 digits), and
    // the caller's buffer must have room for them.
    const std::uint32_t a = n < 0 ? 0u - std::uint32_t(n) : std::uint32_t(n);
    if (n < 0)
        *p++ = '-';
    char whole[10];
    int k = 0;
    // Digits come out lowest first and are turned round below. The k == 0 test gives a value under
    // 1 its leading zero: 5 becomes 0.05.
    for (std::uint32_t w = a / 100; k == 0 || w > 0; w /= 10)
        whole[k++] = char('0' + w % 10);
    while (k > 0)
        *p++ = whole[--k];
    // No decimals for whole values, and one when the last digit is zero: 1200 gives 12, -2350
    // gives -23.5 and 2345 gives 23.45.
    if (const std::uint32_t f = a % 100) {
        *p++ = '.';
        *p++ = char('0' + f / 10);
        if (f % 10)
            *p++ = char('0' + f % 10);
    }
    return p;
}

// Returns the position after the copied text, so that calls can be chained. The buffer must have
// room for `n` more bytes; no terminating NUL is written.
char* put(char* p, const char* text, std::size_t n) {
    std::memcpy(p, text, n);
    return p + n;
}

// A JSON string as QJsonDocument writes one: UTF-8, with quotes, backslashes and control characters
// escaped.
void appendJsonString(QByteArray& out, const QString& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        // Plain char may be signed, and a UTF-8 byte from 0x80 up would then compare as below 0x20
        // and be escaped as a control character. Such bytes have to pass unchanged.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}
} // namespace

// An entity id's object part as Home Assistant takes one: lower case letters, digits and single
// underscores, none at either end. A topic-safe id with the default prefix is one already.
QString entityIdSafe(const QString& id) {
    QString out;
    for (const QChar c : id.toLower()) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (ok)
            out += c;
        else if (!out.isEmpty() && !out.endsWith(QLatin1Char('_')))
            out += QLatin1Char('_');
    }
    while (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    return out;
}

QString topicSafe(const QString& id) {
    // Replaces one UTF-16 unit by one, so the length stays the same and a character outside the
    // basic plane becomes two underscores. Applying it to its own result changes nothing.
    QString out = id;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '_' || u == '-';
        if (!ok)
            c = QLatin1Char('_');
    }
    return out;
}

// The client id is made topic-safe once, here. The prefixes are kept as given, because a slash in
// them is meant to make further topic levels.
Topics::Topics(QString prefix, const QString& clientId, QString haPrefix)
    : prefix_(std::move(prefix)), client_(topicSafe(clientId)), haPrefix_(std::move(haPrefix)) {}

QString Topics::gatewayStatus() const {
    // The arg() taking both strings fills the places in one pass, so a "%2" inside the prefix
    // stays as it is. Two chained calls would replace it.
    return QStringLiteral("%1/gateway/%2/status").arg(prefix_, client_);
}
QString Topics::gatewayHealth() const {
    return QStringLiteral("%1/gateway/%2/health").arg(prefix_, client_);
}
QString Topics::state(const QString& identity) const {
    return QStringLiteral("%1/sensor/%2/state").arg(prefix_, topicSafe(identity));
}
QString Topics::availability(const QString& identity) const {
    return QStringLiteral("%1/sensor/%2/availability").arg(prefix_, topicSafe(identity));
}
QString Topics::health(const QString& identity) const {
    return QStringLiteral("%1/sensor/%2/health").arg(prefix_, topicSafe(identity));
}
QString Topics::node(const QString& identity) const {
    return topicSafe(prefix_) + QLatin1Char('_') + topicSafe(identity);
}
QString Topics::discovery(const QString& identity, const QString& object) const {
    return QStringLiteral("%1/sensor/%2/%3/config").arg(haPrefix_, node(identity), object);
}

StateParts stateParts(const SensorInfo& s) {
    // Split in two because the keys are in alphabetical order: "humidity" falls between "address"
    // and "identity", and "temperature" after "peer". A new fixed key has to go into the half
    // where its name sorts.
    StateParts p;
    p.head = "{\"address\":" + QByteArray::number(s.address);
    // A UTF-16 unit takes at most 3 bytes in UTF-8, and the keys and quotes take 34 in all.
    // Escapes can need more, and the array then grows.
    p.middle.reserve(40 + 3 * (s.peer.size() + s.name.size() + s.identity.size()));
    p.middle += ",\"identity\":";
    appendJsonString(p.middle, s.identity);
    p.middle += ",\"name\":";
    appendJsonString(p.middle, s.name);
    p.middle += ",\"peer\":";
    appendJsonString(p.middle, s.peer);
    return p;
}

QByteArray stateJson(const StateParts& parts, Value temperature, Value humidity, qint64 wallMs) {
    // Written directly, one per reading, in one allocation: the same text as a compact QJsonDocument
    // (keys in its order). The time is digits and punctuation only: nothing to escape.
    static constexpr char kHumidity[] = ",\"humidity\":";
    static constexpr char kTemperature[] = ",\"temperature\":";
    static constexpr char kTime[] = ",\"time\":\"";
    char h[16], t[16], when[monitor::kIsoTimeLength];
    // Gives the length written: the number's text, 4 for the "null" of a fault, or 0 for a value
    // not asked for, whose key is then left out as well.
    auto text = [](char* out, const Value& v) {
        return v.hundredths ? std::size_t(putHundredths(out, *v.hundredths) - out)
               : v.fault    ? std::size_t(put(out, "null", 4) - out)
                            : 0;
    };
    const std::size_t hn = text(h, humidity);
    const std::size_t tn = text(t, temperature);
    const std::size_t wn = std::size_t(monitor::isoTimeText(when, wallMs, offsetAt(wallMs)));
    // Has to match the writes below byte for byte, as the array starts uninitialised and isn't
    // trimmed or grown afterwards. sizeof counts the terminating NUL, hence each - 1; the last 2
    // are the closing quote and brace.
    const std::size_t size =
        std::size_t(parts.head.size()) + (humidity.given() ? sizeof kHumidity - 1 + hn : 0) +
        std::size_t(parts.middle.size()) + (temperature.given() ? sizeof kTemperature - 1 + tn : 0) +
        sizeof kTime - 1 + wn + 2;
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    char* p = out.data();
    p = put(p, parts.head.constData(), std::size_t(parts.head.size()));
    if (humidity.given())
        p = put(put(p, kHumidity, sizeof kHumidity - 1), h, hn);
    p = put(p, parts.middle.constData(), std::size_t(parts.middle.size()));
    if (temperature.given())
        p = put(put(p, kTemperature, sizeof kTemperature - 1), t, tn);
    p = put(put(p, kTime, sizeof kTime - 1), when, wn);
    put(p, "\"}", 2);
    return out;
}

// Makes the fixed parts anew on each call; for many readings of one sensor, keep a StateParts and
// use the other overload.
QByteArray stateJson(const SensorInfo& s, Value temperature, Value humidity, qint64 wallMs) {
    return stateJson(stateParts(s), temperature, humidity, wallMs);
}

QByteArray healthJson(const Health& h, qint64 wallMs) {
    // QJsonObject keeps its keys sorted, so the order of these lines doesn't show in the payload.
    // The value templates in discoveryConfigs read "no_reply" and "latency_p50_ms" by name, so
    // renaming either leaves its entity without a value.
    QJsonObject o;
    o[QStringLiteral("online")] = h.online;
    o[QStringLiteral("polls")] = count(h.polls);
    o[QStringLiteral("replies")] = count(h.replies);
    o[QStringLiteral("no_reply")] = count(h.noReply);
    o[QStringLiteral("late")] = count(h.late);
    o[QStringLiteral("crc_failures")] = count(h.crcFailures);
    o[QStringLiteral("exceptions")] = count(h.exceptionCount());
    o[QStringLiteral("faults")] = count(h.faults);
    o[QStringLiteral("readings")] = count(h.readings);
    o[QStringLiteral("dropped_uploads")] = count(h.droppedUploads);
    o[QStringLiteral("duplicates")] = count(h.duplicates);
    o[QStringLiteral("reconnects")] = count(h.reconnects);
    o[QStringLiteral("latency_p50_ms")] = optionalMs(h.latency.median());
    o[QStringLiteral("latency_p99_ms")] = optionalMs(h.latency.quantile(990));
    o[QStringLiteral("time")] = stamp(wallMs);
    return compact(o);
}

QByteArray gatewayHealthJson(const GatewayFigures& f, qint64 wallMs) {
    // No discovery config reads this payload, so its keys have no counterpart elsewhere in this
    // code.
    QJsonObject o;
    o[QStringLiteral("sensors_online")] = count(f.sensorsOnline);
    o[QStringLiteral("sensors_offline")] = count(f.sensorsOffline);
    o[QStringLiteral("connections")] = count(f.connections);
    o[QStringLiteral("published")] = count(f.published);
    o[QStringLiteral("queued")] = count(f.queued);
    o[QStringLiteral("dropped_readings")] = count(f.droppedReadings);
    o[QStringLiteral("dropped_other")] = count(f.droppedOther);
    o[QStringLiteral("dropped_handed_over")] = count(f.droppedHandedOver);
    o[QStringLiteral("broker_connects")] = count(f.brokerConnects);
    o[QStringLiteral("readings_unchanged")] = count(f.readingsUnchanged);
    o[QStringLiteral("identities_forgotten")] = count(f.identitiesForgotten);
    o[QStringLiteral("time")] = stamp(wallMs);
    return compact(o);
}

int expireAfterS(int pollMs) {
    const qint64 ms = offlineAfterMs(pollMs) + std::max<qint64>(pollMs, 1000);
    // Adding 999 before the division rounds up: 26000 ms gives 26 s, and 26001 ms gives 27 s.
    return static_cast<int>((ms + 999) / 1000);
}

bool stateDue(Value lastT, Value lastH, qint64 lastMs, Value t, Value h, qint64 nowMs,
              std::pair<int, int> change, qint64 maxMs) {
    // The first test returns unless both or neither have a number, so the second can read both.
    // With `by` 10 and 2345 last published, 2354 isn't a move and 2355 is. Since `last` is the
    // published value and not the previous reading, a slow drift adds up until it counts. A change
    // of 0 is raised to 1, or equal values would count as moved.
    auto moved = [](const Value& last, const Value& now, int by) {
        if (last.fault != now.fault || last.hundredths.has_value() != now.hundredths.has_value())
            return true;
        return now.hundredths && std::abs(*now.hundredths - *last.hundredths) >= std::max(by, 1);
    };
    return nowMs - lastMs >= maxMs || moved(lastT, t, change.first) || moved(lastH, h, change.second);
}

std::vector<Config> discoveryConfigs(const Topics& t, const SensorInfo& s, int pollMs, int holdS) {
    // The four configs share this node as their device identifier, which is how Home Assistant
    // groups the entities under one device. Nothing here depends on the time, so the same
    // arguments give the same bytes, and Outbox::retain takes a repeat as no change.
    const QString node = t.node(s.identity);
    // No manufacturer: the gateway does not know the sensor's maker.
    QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{node}},
                       {QStringLiteral("name"), s.name.isEmpty() ? s.identity : s.name},
                       {QStringLiteral("model"), QStringLiteral("RV4836")},
                       {QStringLiteral("sw_version"), QStringLiteral(RV4836_VERSION)}};
    const QJsonObject origin{{QStringLiteral("name"), QStringLiteral("rv4836-gateway")},
                             {QStringLiteral("sw_version"), QStringLiteral(RV4836_VERSION)}};
    if (!s.location.isEmpty())
        device[QStringLiteral("suggested_area")] = s.location;
    // With availability_mode "all" below, an entity is available only while both the gateway and
    // its sensor are reported available.
    const QJsonArray availability{QJsonObject{{QStringLiteral("topic"), t.gatewayStatus()}},
                                  QJsonObject{{QStringLiteral("topic"), t.availability(s.identity)}}};
    struct Entity {
        const char* object;
        const char* name;
        QString stateTopic;
        const char* field;
        const char* deviceClass; // nullptr: none
        const char* unit;
        const char* stateClass;
        bool diagnostic;
    };
    // Each row has to agree with what is published: the field must be a key of the payload sent on
    // its state topic. The unique ids are made from kObjects, so renaming an object there makes a
    // new entity in Home Assistant.
    const Entity entities[] = {
        {kObjects[0], "Temperature", t.state(s.identity), "temperature", "temperature", "\u00b0C",
         "measurement", false},
        {kObjects[1], "Humidity", t.state(s.identity), "humidity", "humidity", "%", "measurement", false},
        {kObjects[2], "Latency", t.health(s.identity), "latency_p50_ms", "duration", "ms", "measurement",
         true},
        {kObjects[3], "Replies missed", t.health(s.identity), "no_reply", nullptr, nullptr,
         "total_increasing", true},
    };
    std::vector<Config> out;
    for (const Entity& e : entities) {
        const QString id = node + QLatin1Char('_') + QLatin1String(e.object);
        // default_entity_id is the whole id, domain and all; object_id (deprecated) for the releases
        // before it. Either only names an entity when it is first registered.
        QJsonObject o{{QStringLiteral("name"), QLatin1String(e.name)},
                      {QStringLiteral("unique_id"), id},
                      {QStringLiteral("object_id"), id},
                      {QStringLiteral("default_entity_id"), QStringLiteral("sensor.") + entityIdSafe(id)},
                      {QStringLiteral("state_topic"), e.stateTopic},
                      {QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(e.field)},
                      {QStringLiteral("state_class"), QLatin1String(e.stateClass)},
                      {QStringLiteral("availability"), availability},
                      {QStringLiteral("availability_mode"), QStringLiteral("all")},
                      {QStringLiteral("device"), device},
                      {QStringLiteral("origin"), origin}};
        // A null class or unit leaves the key out altogether.
        if (e.deviceClass)
            o[QStringLiteral("device_class")] = QLatin1String(e.deviceClass);
        if (e.unit)
            o[QStringLiteral("unit_of_measurement")] = QString::fromUtf8(e.unit);
        // Only the two measured values expire, as the expiry is worked out from the poll period.
        // holdS is added because a steady sensor may stay unpublished that long while it is still
        // answering.
        if (e.diagnostic)
            o[QStringLiteral("entity_category")] = QStringLiteral("diagnostic");
        else
            o[QStringLiteral("expire_after")] = expireAfterS(pollMs) + holdS;
        out.push_back({t.discovery(s.identity, QLatin1String(e.object)), compact(o)});
    }
    return out;
}

} // namespace rv::gateway::mqtt
