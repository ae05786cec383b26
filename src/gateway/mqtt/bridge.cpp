#include "gateway/mqtt/bridge.h"

#include "gateway/log_rule.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace rv::gateway::mqtt {

namespace {
const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");
// At the stop, a broker that has taken no message for this long is taking none.
constexpr qint64 kTakingNoneMs = 250;

Bridge* self(void* p) {
    return static_cast<Bridge*>(p);
}

// No passphrase is ever asked for: a key that needs one fails as a TLS failure, never waits on a tty.
int noPassphrase(char*, int, int, void*) {
    return 0;
}

QString refusalText(int rc) {
    switch (rc) {
    case 1:
        return QStringLiteral("refused by the broker: unacceptable protocol version");
    case 2:
        return QStringLiteral("refused by the broker: the client id was rejected");
    case 3:
        return QStringLiteral("refused by the broker: server unavailable");
    case 4:
        return QStringLiteral("refused by the broker: bad user name or password");
    case 5:
        return QStringLiteral("refused by the broker: not authorised (wrong user name or password, or "
                              "the user may not connect)");
    default:
        return QStringLiteral("refused by the broker (reason %1)").arg(rc);
    }
}

// What the client refuses for the message itself (its topic or size), whatever the connection.
bool permanent(int rc) {
    return rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_MALFORMED_UTF8 || rc == MOSQ_ERR_PAYLOAD_SIZE ||
           rc == MOSQ_ERR_OVERSIZE_PACKET;
}

void setCork(int fd, bool on) {
    const int v = on ? 1 : 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &v, sizeof v);
}

} // namespace

Bridge::Bridge(const MqttOptions& options, int pollMs, Log log, LogRepeating logRepeating, QObject* parent)
    : QObject(parent), options_(options), pollMs_(pollMs), log_(std::move(log)),
      logRepeating_(logRepeating ? std::move(logRepeating)
                                 : LogRepeating([this](const QString&, const QString& line) { log_(line); })),
      topics_(options.prefix, options.clientId, options.haPrefix),
      outbox_(static_cast<std::size_t>(options.queue)) {
    static std::once_flag init;
    std::call_once(init, [] { mosquitto_lib_init(); });
    misc_.setInterval(1000);
    connect(&misc_, &QTimer::timeout, this, [this] {
        if (client_ && readable_)
            afterCall(mosquitto_loop_misc(client_));
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &Bridge::connectNow);
    linger_.setSingleShot(true);
    linger_.setInterval(kLingerMs);
    connect(&linger_, &QTimer::timeout, this, [this] {
        // The acknowledgements of the last hand-over, read in one go before the next.
        if (readable_)
            afterCall(mosquitto_loop_read(client_, 1));
        pump();
    });
    answer_.setSingleShot(true);
    connect(&answer_, &QTimer::timeout, this, [this] {
        if (state_ == State::Connecting)
            lost(QStringLiteral("no answer from the broker within %1 s").arg(kAnswerMs / 1000));
    });
}

Bridge::~Bridge() {
    unwatch();
    if (client_)
        mosquitto_destroy(client_);
}

QString Bridge::start() {
    const QByteArray id = options_.clientId.toUtf8();
    client_ = mosquitto_new(id.constData(), true, this);
    if (!client_)
        return QStringLiteral("mqtt: cannot make a client: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    mosquitto_connect_callback_set(client_, &Bridge::onConnect);
    mosquitto_disconnect_callback_set(client_, &Bridge::onDisconnect);
    mosquitto_publish_callback_set(client_, &Bridge::onPublish);
    mosquitto_message_callback_set(client_, &Bridge::onMessage);
    // Only TLS has something to tell through the log; with a log callback set, the client writes a
    // line for every packet it sends or reads.
    if (options_.tls)
        mosquitto_log_callback_set(client_, &Bridge::onLog);
    mosquitto_max_inflight_messages_set(client_, kMaxInFlight);
    const QByteArray status = topics_.gatewayStatus().toUtf8();
    if (const int rc = mosquitto_will_set(client_, status.constData(), int(kOffline.size()),
                                          kOffline.constData(), 1, true))
        return QStringLiteral("mqtt: cannot set the will: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
    if (!options_.user.isEmpty()) {
        const QByteArray user = options_.user.toUtf8();
        const QByteArray password = options_.password.toUtf8();
        mosquitto_username_pw_set(client_, user.constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    }
    if (options_.tls) {
        const QByteArray ca = options_.caFile.toLocal8Bit(), cert = options_.certFile.toLocal8Bit(),
                         key = options_.keyFile.toLocal8Bit();
        const int rc = mosquitto_tls_set(client_, ca.isEmpty() ? nullptr : ca.constData(),
                                         ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                                         cert.isEmpty() ? nullptr : cert.constData(),
                                         key.isEmpty() ? nullptr : key.constData(), &noPassphrase);
        if (rc)
            return QStringLiteral(
                       "mqtt: cannot use the TLS files (--mqtt-cafile, --mqtt-cert, --mqtt-key): %1")
                .arg(QString::fromUtf8(mosquitto_strerror(rc)));
    }
    // The gateway's own status goes first after every connect.
    outbox_.retain(topics_.gatewayStatus(), kOnline);
    log_(QStringLiteral("mqtt: publishing to %1 as %2, topics under %3/, %4")
             .arg(escaped(options_.url()), escaped(options_.clientId), escaped(options_.prefix),
                  options_.ha
                      ? QStringLiteral("Home Assistant discovery under %1/").arg(escaped(options_.haPrefix))
                      : QStringLiteral("no Home Assistant discovery")));
    misc_.start();
    connectNow();
    return {};
}

void Bridge::connectNow() {
    if (state_ == State::Stopped || !client_)
        return;
    state_ = State::Connecting;
    refusal_.clear();
    tlsError_.clear();
    const QByteArray host = options_.host.toUtf8();
    errno = 0;
    const int rc = everConnected_ || connects_ > 0
                       ? mosquitto_reconnect_async(client_)
                       : mosquitto_connect_async(client_, host.constData(), options_.port, kKeepAliveS);
    const int saved = errno;
    ++connects_;
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(reason(rc, saved));
        return;
    }
    answer_.start(kAnswerMs);
    watch();
}

void Bridge::watch() {
    unwatch();
    const int fd = mosquitto_socket(client_);
    if (fd < 0)
        return;
    readable_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    writable_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(readable_, &QSocketNotifier::activated, this, [this] { drive(&mosquitto_loop_read); });
    connect(writable_, &QSocketNotifier::activated, this, [this] { drive(&mosquitto_loop_write); });
    writable_->setEnabled(mosquitto_want_write(client_));
}

void Bridge::unwatch() {
    // Before the client closes the socket: a notifier must never watch a closed descriptor.
    for (QSocketNotifier* n : {readable_, writable_})
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    readable_ = writable_ = nullptr;
}

void Bridge::drive(int (*call)(mosquitto*, int)) {
    acked_ = false;
    afterCall(call(client_, 1));
    // Room in flight again: what waited for it goes now, unless it is only readings lingering for
    // their timer.
    if (acked_ && (!linger_.isActive() || outbox_.pending() >= std::size_t(kMaxInFlight)))
        pump();
}

void Bridge::afterCall(int rc) {
    const int saved = errno;
    // Mostly an error has closed the connection through onDisconnect already; a failed TLS handshake
    // closes the socket without it.
    if (rc != MOSQ_ERR_SUCCESS && readable_ && (state_ == State::Connecting || state_ == State::Connected) &&
        mosquitto_socket(client_) < 0) {
        lost(reason(rc, saved));
        return;
    }
    if (writable_ && client_)
        writable_->setEnabled(mosquitto_want_write(client_));
}

QString Bridge::reason(int rc, int savedErrno) const {
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        if (savedErrno == ECONNREFUSED)
            return QStringLiteral("connection refused (is the broker running on %1 port %2?)")
                .arg(options_.host)
                .arg(options_.port);
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        return QStringLiteral("TLS failure%1")
            .arg(tlsError_.isEmpty() ? QString() : QStringLiteral(": ") + tlsError_);
    case MOSQ_ERR_CONN_REFUSED:
        return refusal_.isEmpty() ? QStringLiteral("refused by the broker") : refusal_;
    case MOSQ_ERR_EAI:
        return QStringLiteral("cannot resolve the host name %1").arg(options_.host);
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("the broker stopped answering");
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("connection lost");
    default:
        return QString::fromUtf8(mosquitto_strerror(rc));
    }
}

void Bridge::say(const QString& line) {
    if (line == said_)
        return;
    said_ = line;
    log_(line);
}

void Bridge::lost(const QString& why) {
    unwatch();
    const bool wasConnected = state_ == State::Connected;
    if (state_ == State::Stopped)
        return;
    state_ = State::Idle;
    answer_.stop();
    // Handed out with QoS 0 and not yet written: gone with the connection. QoS 1: the client sends
    // them again after the next connect.
    for (auto it = inFlight_.begin(); it != inFlight_.end();)
        it = it->second == 0 ? inFlight_.erase(it) : std::next(it);
    if (wasConnected) {
        retryMs_ = kFirstRetryMs;
        shortLived_ = connectedFor_.elapsed() < kTakenOverMs ? shortLived_ + 1 : 0;
    }
    say(QStringLiteral("mqtt: %1 %2: %3; retrying by itself, up to every %4 s")
            .arg(wasConnected ? QStringLiteral("lost the connection to")
                              : QStringLiteral("cannot connect to"),
                 escaped(options_.url()), escaped(why))
            .arg(kLastRetryMs / 1000));
    if (shortLived_ >= kTakenOverTimes && !takenOverTold_) {
        takenOverTold_ = true;
        log_(QStringLiteral("mqtt: warning: the broker closed the connection within %1 s of its making %2 "
                            "times in a row: another client is probably using the same client id %3 (the "
                            "broker closes the older session); give each gateway its own mqtt-client-id")
                 .arg(kTakenOverMs / 1000)
                 .arg(shortLived_)
                 .arg(escaped(options_.clientId)));
    }
    retry_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, kLastRetryMs);
}

void Bridge::onConnect(mosquitto*, void* p, int rc) {
    Bridge* b = self(p);
    if (rc != 0) {
        b->refusal_ = refusalText(rc);
        return; // the client closes the connection next, through onDisconnect
    }
    // After the callback the client sends again what was in flight: ours go after it.
    QTimer::singleShot(0, b, [b] {
        if (b->state_ == State::Connecting && b->readable_)
            b->established();
    });
}

void Bridge::established() {
    answer_.stop();
    state_ = State::Connected;
    connectedFor_.start();
    everConnected_ = true;
    retryMs_ = kFirstRetryMs;
    say(QStringLiteral("mqtt: connected to %1").arg(escaped(options_.url())));
    if (options_.ha) {
        const QByteArray t = topics_.haStatus().toUtf8();
        mosquitto_subscribe(client_, nullptr, t.constData(), 1);
    }
    outbox_.connected();
    pump();
}

void Bridge::onDisconnect(mosquitto*, void* p, int rc) {
    Bridge* b = self(p);
    const int saved = errno;
    if (b->state_ == State::Stopped) {
        b->unwatch();
        return;
    }
    b->lost(rc == 0 ? QStringLiteral("disconnected") : b->reason(rc, saved));
}

void Bridge::onPublish(mosquitto*, void* p, int mid) {
    Bridge* b = self(p);
    // Mostly the oldest: acknowledgements come in order.
    const auto it = std::find_if(b->inFlight_.begin(), b->inFlight_.end(),
                                 [mid](const std::pair<int, int>& f) { return f.first == mid; });
    if (it != b->inFlight_.end()) {
        b->inFlight_.erase(it);
        ++b->published_;
    } else {
        b->doneInPublish_ = mid; // QoS 0, written at once: told before mosquitto_publish returns
    }
    b->acked_ = true; // the client is inside its read or write: drive() pumps after it
}

void Bridge::onMessage(mosquitto*, void* p, const mosquitto_message* m) {
    Bridge* b = self(p);
    const QByteArray payload(static_cast<const char*>(m->payload), m->payloadlen);
    if (QString::fromUtf8(m->topic) == b->topics_.haStatus() && payload == kOnline) {
        // Anyone who may publish there can repeat it.
        b->logRepeating_(QStringLiteral("discovery asked again"),
                         QStringLiteral("mqtt: %1 says online: the discovery configs again")
                             .arg(escaped(b->topics_.haStatus())));
        b->outbox_.dueAgain(b->options_.haPrefix + QLatin1Char('/'));
        b->pumpSoon();
    }
}

void Bridge::onLog(mosquitto*, void* p, int level, const char* text) {
    // OpenSSL's reasons come only through the log: kept for the message of a TLS failure.
    if (level == MOSQ_LOG_ERR && text) {
        QString t = QString::fromUtf8(text);
        const qsizetype colons = t.lastIndexOf(QLatin1String("::"));
        self(p)->tlsError_ = colons >= 0 ? t.mid(colons + 2) : t;
    }
}

void Bridge::pumpSoon() {
    if (pumpDue_)
        return;
    pumpDue_ = true;
    QTimer::singleShot(0, this, [this] {
        pumpDue_ = false;
        pump();
    });
}

void Bridge::pump() {
    linger_.stop(); // what lingers goes now, or after the connect
    if (readable_)
        readable_->setEnabled(true);
    if (state_ != State::Connected || !client_)
        return;
    // The client writes each message at once: with several to hand over, the socket is corked
    // meanwhile, so that they leave together instead of one segment and one wake of the broker each.
    const int fd = mosquitto_socket(client_);
    const bool cork = fd >= 0 && outbox_.queued() > 1 && inFlight_.size() + 1 < std::size_t(kMaxInFlight);
    if (cork)
        setCork(fd, true);
    while (inFlight_.size() < std::size_t(kMaxInFlight)) {
        std::optional<Message> m = outbox_.next();
        if (!m)
            break;
        const QByteArray topic = m->topicUtf8.isEmpty() ? m->topic.toUtf8() : m->topicUtf8;
        int mid = 0;
        doneInPublish_ = -1;
        const int rc = mosquitto_publish(client_, &mid, topic.constData(), int(m->payload.size()),
                                         m->payload.constData(), m->qos, m->retain());
        if (permanent(rc)) {
            // Refused for what it is, not for the connection: sent again, it would block the rest.
            refused(*m, rc);
            continue;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            outbox_.giveBack(std::move(*m));
            break;
        }
        if (doneInPublish_ == mid)
            ++published_;
        else
            inFlight_.emplace_back(mid, m->qos);
    }
    if (cork && mosquitto_socket(client_) == fd)
        setCork(fd, false);
    afterCall(MOSQ_ERR_SUCCESS);
}

void Bridge::refused(const Message& m, int rc) {
    ++refused_;
    outbox_.refused(m);
    logRepeating_(QStringLiteral("mqtt message refused"),
                  QStringLiteral("mqtt: a message to %1 cannot be sent (%2): dropped, %3 so far")
                      .arg(escaped(m.topic), QString::fromUtf8(mosquitto_strerror(rc)))
                      .arg(refused_));
}

void Bridge::pushed(bool kept) {
    // Told as it happens, connected or not.
    if (!kept)
        logRepeating_(QStringLiteral("mqtt queue full"),
                      QStringLiteral("mqtt: the queue of %1 messages was full: %2 readings and %3 other "
                                     "messages dropped so far, the oldest first")
                          .arg(options_.queue)
                          .arg(outbox_.droppedReadings())
                          .arg(outbox_.droppedOther()));
}

void Bridge::named(const SensorInfo& s) {
    named_.insert(s.identity);
    if (!options_.ha)
        return;
    lastStates_.remove(s.identity);
    const int holdS = options_.publishChange ? options_.publishMaxS : 0;
    for (const Config& c : discoveryConfigs(topics_, s, s.pollMs > 0 ? s.pollMs : pollMs_, holdS))
        outbox_.retain(c.topic, c.payload);
    pump();
}

void Bridge::forget(const QString& identity) {
    named_.remove(identity);
    stateTopics_.remove(identity);
    lastStates_.remove(identity);
    const QString state = topics_.state(identity), health = topics_.health(identity);
    outbox_.dropQueued({state, health});
    if (options_.ha)
        for (const char* object : kObjects)
            outbox_.retain(topics_.discovery(identity, QLatin1String(object)), QByteArray());
    // Health is retained, maybe from an earlier run; state only if it went out retained: never an
    // empty message where none was.
    for (const QString& t : {topics_.availability(identity), health})
        outbox_.retain(t, QByteArray());
    if (outbox_.value(state))
        outbox_.retain(state, QByteArray());
    pump();
}

void Bridge::availability(const QString& identity, bool online) {
    if (!named_.contains(identity))
        return;
    outbox_.retain(topics_.availability(identity), online ? kOnline : kOffline);
    // A sensor back: its next reading is published at once.
    if (online)
        lastStates_.remove(identity);
    pump();
}

void Bridge::reading(const SensorInfo& s, Value temperature, Value humidity, qint64 wallMs) {
    if (!named_.contains(s.identity))
        return;
    if (options_.publishChange) {
        if (!steady_.isValid())
            steady_.start();
        const qint64 now = steady_.elapsed();
        const auto last = lastStates_.find(s.identity);
        if (last != lastStates_.end() &&
            !stateDue(last->temperature, last->humidity, last->atMs, temperature, humidity, now,
                      *options_.publishChange, qint64(options_.publishMaxS) * 1000)) {
            ++unchanged_;
            return;
        }
        lastStates_.insert(s.identity, {temperature, humidity, now});
    }
    auto out = stateTopics_.find(s.identity);
    if (out == stateTopics_.end()) {
        const QString t = topics_.state(s.identity);
        out = stateTopics_.insert(s.identity, {t, t.toUtf8(), s, stateParts(s)});
    } else if (out->made.name != s.name || out->made.peer != s.peer || out->made.address != s.address) {
        out->made = s;
        out->parts = stateParts(s);
    }
    pushed(outbox_.push({out->topic, stateJson(out->parts, temperature, humidity, wallMs), options_.qos,
                         Kind::Reading, out->topicUtf8}));
    if (outbox_.queued() >= std::size_t(kMaxInFlight))
        pump(); // a window's worth: nothing gained by waiting
    else if (!linger_.isActive()) {
        linger_.start();
        // Meanwhile the socket is read when the timer ends, not for every few acknowledgements.
        if (readable_)
            readable_->setEnabled(false);
    }
}

void Bridge::health(const QString& identity, const Health& h, qint64 wallMs) {
    if (!named_.contains(identity))
        return;
    // Retained, so that a consumer that comes (or Home Assistant restarted) has it at once, not a
    // summary period later.
    outbox_.retain(topics_.health(identity), healthJson(h, wallMs), options_.qos);
    pump();
}

void Bridge::gatewayHealth(GatewayFigures f, qint64 wallMs) {
    f.published = published_;
    f.queued = outbox_.queued();
    f.droppedReadings = outbox_.droppedReadings();
    f.droppedOther = outbox_.droppedOther();
    f.brokerConnects = connects_;
    f.readingsUnchanged = unchanged_;
    outbox_.retain(topics_.gatewayHealth(), gatewayHealthJson(f, wallMs));
    pump();
}

std::size_t Bridge::finish(int waitMs, int takingMs) {
    if (!client_ || state_ == State::Stopped)
        return 0;
    retry_.stop();
    misc_.stop();
    answer_.stop();
    // A clean disconnect sends no will: the gateway says offline itself.
    outbox_.retain(topics_.gatewayStatus(), kOffline);
    pump();
    if (state_ == State::Connected) {
        QEventLoop loop;
        QTimer check;
        QElapsedTimer waited;
        waited.start();
        // A broker that takes messages is given longer, so that at a large site the sensors' offline
        // still reach it; one that takes none for a while is not waited for past `waitMs`.
        std::uint64_t lastPublished = published_;
        qint64 lastTaken = 0;
        connect(&check, &QTimer::timeout, &loop, [&] {
            if (state_ != State::Connected || (outbox_.empty() && inFlight_.empty()))
                return loop.quit();
            const qint64 now = waited.elapsed();
            if (published_ != lastPublished) {
                lastPublished = published_;
                lastTaken = now;
            }
            if (now >= takingMs || (now >= waitMs && now - lastTaken >= kTakingNoneMs))
                loop.quit();
        });
        check.start(10);
        loop.exec();
        waitMs = int(waited.elapsed());
    }
    const std::size_t left = outbox_.pending() + inFlight_.size();
    const bool wasConnected = state_ == State::Connected;
    state_ = State::Stopped;
    unwatch();
    if (left == 0) {
        if (wasConnected) {
            mosquitto_disconnect(client_);
            mosquitto_loop_write(client_, 1);
        }
        log_(QStringLiteral("mqtt: everything delivered, disconnected"));
        return 0;
    }
    if (wasConnected) {
        // Closed without a DISCONNECT, which would cancel the will: the gateway's own offline may be
        // among what is left, and so the broker tells it.
        mosquitto_destroy(client_);
        client_ = nullptr;
        log_(QStringLiteral("mqtt: stopped with about %1 messages undelivered after waiting %2 ms for the "
                            "broker; the connection closed without a DISCONNECT, so the broker publishes "
                            "the will (offline)")
                 .arg(left)
                 .arg(waitMs));
    } else {
        log_(QStringLiteral("mqtt: stopped with about %1 messages undelivered (not connected)").arg(left));
    }
    return left;
}

} // namespace rv::gateway::mqtt
