#pragma once
// One connected sensor, polled: the address read (retried at the poll period until an intact reply
// comes), the device-code read, then the data query every period. One request in flight, each waiting
// kReplyWaitMs; a sensor that misses replies is polled at twice the interval, up to the back-off cap,
// and at the period again from its next reply. Replies go through the connection's framing and the one
// matcher; uploads are readings too. An address report counts only as an answer to the address read
// (another address then is a second device on the link); a copy of the reply just answered, within one
// wait, is a duplicate. It only reads: no write, key step or address change is ever sent.

#include "gateway/health.h"
#include "gateway/link_loop.h"
#include "protocol/framing.h"
#include "protocol/matcher.h"
#include "protocol/reply.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace rv::gateway {

struct Options;

class SensorLink;

// What a link needs of its gateway.
class LinkHost {
public:
    virtual ~LinkHost() = default;
    virtual protocol::Matcher& matcher() = 0;
    virtual const Options& options() const = 0;
    virtual void log(const QString& line) = 0;
    // A line whose cause repeats from peer to peer: under the gateway's log rule.
    virtual void repeating(const QString& cause, const QString& line) = 0;
    // How long to wait before the first data query, so that the polls spread over the period.
    virtual qint64 firstPollDelayMs(qint64 pollMs) = 0;
    // The link answered the address read for the first time (it may now be a sensor).
    virtual void answeredAddressRead(SensorLink& link) = 0;
    // The address (and the code, when its read succeeded) is known: the link needs its identity.
    virtual void learnt(SensorLink& link) = 0;
    virtual void reading(SensorLink& link, const protocol::Measurement& m) = 0;
    // The named sensor went online or offline (its health says which).
    virtual void availability(SensorLink& link) = 0;
    // The connection closed or failed; the link is deleted after this.
    virtual void ended(SensorLink& link, const QString& why) = 0;
    // After SensorLink::probe(), the first intact reply that answered a request.
    virtual void probeAnswered(SensorLink& /*link*/) {}
};

// Readings one connection may give a second, its polled replies included (the fastest poll period,
// 50 ms, gives 20), and how many it may save up for a burst of uploads.
inline constexpr int kReadingsPerSecond = 20;
inline constexpr int kReadingBurst = 10;

// A token bucket on the steady clock: kReadingsPerSecond, up to kReadingBurst in hand. A polled reply
// is always taken (one per period at most) and spends a token all the same, running into debt when
// none is left; an upload is taken only with a whole token in hand.
class ReadingBudget {
public:
    bool take(qint64 nowMs, bool polled);

private:
    static constexpr qint64 kWhole = 1000; // a token in thousandths
    qint64 thousandths_ = kReadingBurst * kWhole;
    qint64 atMs_ = -1;
};

// Requests without an intact reply before the sensor counts as offline.
inline constexpr int kOfflineAfterMisses = 3;
// How long the offline rule takes for a sensor polled every `pollMs`, from the request it last answered:
// the period, the back-off after each miss but the last, and the last request's wait. A sensor that
// stays online goes no longer than this without a reading.
qint64 offlineAfterMs(int pollMs);
// Tries of the device-code read (no reply, or an exception) before the sensor is named without it.
inline constexpr int kCodeReadTries = 3;

// The connection is a bare non-blocking descriptor in its loop: a request is written at once (the
// system takes 8 bytes whole; what it does not take waits for the socket to be writable), and what
// arrives is read as it comes into the connection's framing.
class SensorLink : public QObject, private LinkLoop::Client {
    Q_OBJECT
public:
    // Naming: the address and code are known, the identity is on its way from the gateway's thread.
    enum class Stage : std::uint8_t { AddressRead, CodeRead, Naming, Polling, Conflict };

    // Takes `fd`, a connected TCP socket, and closes it when it ends.
    SensorLink(LinkHost& host, protocol::ConnectionId id, int fd, LinkLoop& loop, QObject* parent = nullptr);
    ~SensorLink() override;

    // Sends the address read.
    void start();
    // Closes the connection (idle, or the gateway stops); ended() is not raised.
    void close();
    // Gives up what the framing holds once its hold is over.
    void sweep();
    qint64 lastHeardMs() const { return lastHeardMs_; } // steady clock; the connect when nothing came
    qint64 connectedMs() const { return connectedMs_; } // steady clock
    // Nothing has answered the address read on this connection yet.
    bool unanswered() const { return stage_ == Stage::AddressRead; }

    protocol::ConnectionId id() const { return id_; }
    QString peer() const { return peer_; } // "ip:port"
    QString ip() const { return ip_; }
    Stage stage() const { return stage_; }
    int address() const { return address_; }
    std::optional<std::uint32_t> code() const { return code_; }
    const QString& identity() const { return identity_; }
    // The identity, where its health is kept (owned by the gateway; before it, the link's own) and its
    // poll period.
    void setIdentity(const QString& identity, Health* health, int pollMs);
    // A new poll period (the inventory reread): the next data query at the new period from the last.
    void setPollMs(int pollMs);
    int pollMs() const { return pollMs_; }
    Health& health() { return *health_; }
    Health& ownHealth() { return own_; }
    qint64 intervalMs() const { return intervalMs_; }
    // Another connection claims this one's identity: one more request (unless one is in flight); the
    // first intact reply that answers one is told to the host.
    void probe();
    bool probing() const { return probing_; }
    // Steady clock of the last intact reply that answered a request, in time or late; 0 none.
    qint64 lastAnsweredMs() const { return lastAnsweredMs_; }

private:
    // LinkLoop::Client
    void readable() override;
    void writable() override;
    void due() override;
    void onData(const QByteArray& bytes);
    void send(const protocol::Request& q);
    void write();
    // The connection ended (the peer closed it, or it failed): ended() is raised once.
    void end(const QString& why);
    // Leaves the loop and closes the descriptor.
    void release();
    void handle(const protocol::Framed& f, qint64 nowMs);
    void answered(const protocol::Reply& r, const protocol::Answer& a, qint64 nowMs);
    void upload(const protocol::Reply& r, qint64 nowMs);
    void missed();
    void replied();
    void addressReport(const protocol::Reply& r);
    void codeLearnt(std::optional<std::uint32_t> code);
    // Leaves the address read for `next`, telling the host the first time.
    void leaveAddressRead(Stage next);
    void scheduleAt(qint64 atMs);
    void cancelDeadline();
    void setOnline(bool online, const QString& why);
    QString name() const;

    LinkHost& host_;
    protocol::ConnectionId id_;
    LinkLoop& loop_;
    int fd_;
    LinkLoop::Slot slot_;
    QString peer_, ip_;
    QByteArray unsent_; // what the system did not take yet
    protocol::Framing framing_;
    Stage stage_ = Stage::AddressRead;
    int address_ = -1;
    std::optional<std::uint32_t> code_;
    int codeTries_ = 0;
    QString identity_;
    Health own_;
    Health* health_ = &own_;

    std::uint64_t nextRequestId_ = 1;
    std::uint64_t inFlight_ = 0; // request id, 0: none
    protocol::Request inFlightRequest_;
    std::vector<std::uint8_t> lastSent_;
    QByteArray lastAnswer_; // the last frame that answered a request, and when (steady clock)
    qint64 lastAnswerMs_ = 0;
    qint64 hearOutUntilMs_ = 0; // other devices' answers to the address read are heard until then
    qint64 sentAtMs_ = 0;
    qint64 dueMs_ = 0; // the next data query, steady clock
    qint64 intervalMs_ = 0;
    int pollMs_ = 0; // --poll-ms until the identity gives its own
    int misses_ = 0;
    qint64 lastHeardMs_ = 0; // steady clock
    qint64 lastAnsweredMs_ = 0;
    bool probing_ = false;
    ReadingBudget budget_;
    bool floodTold_ = false; // the first dropped upload was logged
    qint64 connectedMs_ = 0; // steady clock
    bool closing_ = false;
};

// SO_KEEPALIVE with TCP_KEEPIDLE 60 s, TCP_KEEPINTVL 10 s, TCP_KEEPCNT 3: a peer gone without a word
// is found within about 90 s. Returns false when the system refused one of them.
bool setKeepAlive(qintptr fd);

// The steady clock in ms, shared by the links and the matcher.
qint64 steadyMs();

} // namespace rv::gateway
