#pragma once
// A real broker for a test: mosquitto on free loopback ports with the config the test writes, in the
// test's directory, ended by its PID; and a subscriber over libmosquitto on its own thread, gathering
// every message it gets.

#include "gateway_support.h"

#include <QDir>
#include <QTcpSocket>
#include <memory>
#include <mosquitto.h>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace rv::gateway::test {

// A free loopback port below the ephemeral range: while the broker is stopped, no outgoing connection
// (of this machine, or one that connects to itself) can take it before the restart.
inline quint16 listenPort() {
    static std::uint32_t next = 20000 + std::uint32_t(QCoreApplication::applicationPid() % 5000) * 2;
    for (int tries = 0; tries < 1000; ++tries) {
        const quint16 port = quint16(next++);
        if (next >= 32768)
            next = 20000;
        QTcpServer s;
        if (s.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

class Broker {
public:
    // `config` with %PORT% (the plain listener, given first), %TLSPORT% and %DIR% in it.
    Broker(const QString& dir, const QString& config)
        : dir_(dir), port_(listenPort()), tlsPort_(listenPort()) {
        const passwd* pw = ::getpwuid(::getuid());
        QString text = QStringLiteral("listener %PORT% 127.0.0.1\nlog_dest stderr\nuser %1\n")
                           .arg(QString::fromLocal8Bit(pw ? pw->pw_name : "root")) +
                       config;
        text.replace(QLatin1String("%PORT%"), QString::number(port_))
            .replace(QLatin1String("%TLSPORT%"), QString::number(tlsPort_))
            .replace(QLatin1String("%DIR%"), dir_);
        writeFile(dir_ + QStringLiteral("/mosquitto.conf"), text.toUtf8());
    }
    // Starts it and waits until it takes connections.
    bool start() {
        program_ = std::make_unique<Program>(QStringLiteral(RV4836_MOSQUITTO_EXE),
                                             QStringList{"-c", dir_ + QStringLiteral("/mosquitto.conf")});
        for (int i = 0; i < 100 && !program_->finished(); ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            if (s.waitForConnected(100))
                return true;
            QTest::qWait(50);
        }
        qWarning("mosquitto did not start: %s", qPrintable(program_->err()));
        return false;
    }
    // SIGTERM, as a service stop: it saves its persistence and ends.
    void stop() {
        if (!program_)
            return;
        program_->signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(program_->finished(), kWaitMs);
    }
    // SIGSTOP freezes it with its connections open, SIGCONT lets it go on.
    void signal(int s) {
        if (program_)
            program_->signal(s);
    }
    quint16 port() const { return port_; }
    quint16 tlsPort() const { return tlsPort_; }
    QString log() const { return program_ ? program_->err() : QString(); }

private:
    QString dir_;
    quint16 port_, tlsPort_;
    std::unique_ptr<Program> program_;
};

struct Got {
    QString topic;
    QByteArray payload;
    bool retained = false;
};

class Subscriber {
public:
    // `clean` false with a fixed `id`: a persistent session, kept by the broker while away.
    Subscriber(quint16 port, QStringList topics, const QString& id = {}, bool clean = true,
               const QString& user = {}, const QString& password = {})
        : topics_(std::move(topics)) {
        static std::once_flag init;
        std::call_once(init, [] { mosquitto_lib_init(); });
        const QByteArray cid = id.toUtf8();
        client_ = mosquitto_new(id.isEmpty() ? nullptr : cid.constData(), clean, this);
        if (!user.isEmpty())
            mosquitto_username_pw_set(client_, user.toUtf8().constData(), password.toUtf8().constData());
        mosquitto_connect_callback_set(client_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0)
                for (const QString& t : static_cast<Subscriber*>(self)->topics_)
                    mosquitto_subscribe(m, nullptr, t.toUtf8().constData(), 1);
        });
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            ++static_cast<Subscriber*>(self)->acks_;
        });
        mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<Subscriber*>(self);
            const std::lock_guard lock(s->mutex_);
            s->got_.push_back({QString::fromUtf8(m->topic),
                               QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retain});
        });
        mosquitto_connect(client_, "127.0.0.1", port, 30);
        mosquitto_loop_start(client_);
    }
    ~Subscriber() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    // Every subscription acknowledged: the retained messages of all but the last are in by then (the
    // broker sends a subscription's retained messages before it answers the next one).
    bool subscribed() const { return acks_ >= int(topics_.size()); }
    std::vector<Got> messages() const {
        const std::lock_guard lock(mutex_);
        return got_;
    }
    // The last payload on `topic`, or nothing.
    std::optional<QByteArray> last(const QString& topic) const {
        const std::lock_guard lock(mutex_);
        for (auto it = got_.rbegin(); it != got_.rend(); ++it)
            if (it->topic == topic)
                return it->payload;
        return std::nullopt;
    }
    int count(const QString& topic) const {
        const std::lock_guard lock(mutex_);
        return int(std::count_if(got_.begin(), got_.end(), [&](const Got& g) { return g.topic == topic; }));
    }
    void publish(const QString& topic, const QByteArray& payload) {
        mosquitto_publish(client_, nullptr, topic.toUtf8().constData(), int(payload.size()),
                          payload.constData(), 1, false);
    }

private:
    QStringList topics_;
    mosquitto* client_ = nullptr;
    std::atomic<int> acks_{0};
    mutable std::mutex mutex_;
    std::vector<Got> got_;
};

} // namespace rv::gateway::test
