#pragma once
// The sensors' connections of one event loop: their sockets under one epoll descriptor (one socket
// notifier for all of them) and their poll and reply-wait deadlines in one min-heap driven by one
// timer, so that a poll costs the same however many sensors are connected. A Qt socket and a timer per
// connection cost a timer restart and a notifier toggle per send and per reply, each linear in the
// number of connections.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class QSocketNotifier;

namespace rv::gateway {

class LinkLoop : public QObject {
    Q_OBJECT
public:
    // What a registered connection is told, from the event loop.
    class Client {
    public:
        virtual ~Client() = default;
        virtual void readable() = 0;
        virtual void writable() = 0;
        virtual void due() = 0; // its deadline came
    };
    using Slot = std::uint32_t;

    explicit LinkLoop(QObject* parent = nullptr);
    ~LinkLoop() override;
    // The epoll descriptor could be made.
    bool isValid() const { return epoll_ >= 0; }

    // Watches `fd` for input (and hang-up); the client is told until remove().
    Slot add(int fd, Client* client);
    void remove(Slot slot);
    // Also tells the client when `fd` can take output (while a send waits).
    void watchWrite(Slot slot, bool on);
    // Held while clients are told, and `afterPass` run (under it) after each batch told.
    void setGuard(std::mutex* guard, std::function<void()> afterPass);
    // One deadline per client: a new one replaces the last; cancel() drops it.
    void schedule(Slot slot, qint64 atMs);
    void cancel(Slot slot);

private:
    struct Entry {
        qint64 at;
        Slot slot;
        std::uint32_t token;
        bool operator>(const Entry& o) const { return at > o.at; }
    };
    struct Registered {
        Client* client = nullptr;
        int fd = -1;
        std::uint32_t generation = 0; // moves on remove(): events of an earlier use are dropped
        std::uint32_t token = 0;      // moves on every schedule() and cancel()
        bool writing = false;
    };
    void events();
    void timeout();
    void arm();

    std::mutex* guard_ = nullptr;
    std::function<void()> afterPass_;
    int epoll_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer timer_;
    qint64 armedAt_ = -1; // -1: not armed
    std::vector<Registered> slots_;
    std::vector<Slot> free_;
    std::vector<Entry> heap_; // a min-heap on `at`; entries whose token moved are stale
};

} // namespace rv::gateway
