#pragma once
// The one bounded queue of the bridge. Retained topics are kept by value (the latest payload of each)
// and are all sent again after every connect; other messages wait in order, at most `limit` of them:
// when full, the oldest reading goes first (then the oldest other message), and each drop is counted.
// Pure logic: the bridge hands out what next() gives, only while connected.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace rv::gateway::mqtt {

enum class Kind : std::uint8_t { Reading, Other, Retained };

struct Message {
    QString topic;
    QByteArray payload;
    int qos = 1;
    Kind kind = Kind::Other;
    QByteArray topicUtf8 = {}; // the topic as sent, when the sender has it already; else made from `topic`
    bool retain() const { return kind == Kind::Retained; }
};

class Outbox {
public:
    explicit Outbox(std::size_t limit) : limit_(limit) {}

    // The latest payload of a retained topic (empty: clear it on the broker, then forget it); sent at
    // `qos` (1 unless told) before the queue. The same payload again changes nothing.
    void retain(const QString& topic, const QByteArray& payload, int qos = 1);
    // Queues a message that is not retained. Returns false when the queue was full and one was dropped.
    bool push(Message m);
    // A new session: every retained topic is due again, in the order they were first retained.
    void connected();
    // Every retained topic that starts with `prefix` is due again (the consumer asked for them).
    void dueAgain(const QString& prefix);
    // The next message to hand over: the retained ones due, then the queue in order.
    std::optional<Message> next();
    // Puts a message handed out back in front (the client could not take it now); a retained one is due
    // again.
    void giveBack(Message m);
    // Drops every queued message on one of `topics` (not retained ones): what was queued for an
    // identity given up is never sent after its clear. Not counted as dropped for want of room.
    void dropQueued(const std::set<QString>& topics);
    // A message handed out that can never be sent: a retained topic is forgotten, not sent again after
    // the next connect (unless retained anew).
    void refused(const Message& m);

    bool empty() const { return due_.empty() && queue_.empty() && back_.empty(); }
    std::size_t queued() const { return queue_.size(); }
    std::size_t pending() const { return due_.size() + queue_.size() + back_.size(); }
    std::size_t retained() const { return values_.size(); }
    std::optional<QByteArray> value(const QString& topic) const;
    std::uint64_t droppedReadings() const { return droppedReadings_; }
    std::uint64_t droppedOther() const { return droppedOther_; }

private:
    void due(const QString& topic);

    // Adds a topic not retained yet, after the others.
    void add(const QString& topic, const QByteArray& payload, int qos);

    std::size_t limit_;
    struct Value {
        QByteArray payload;
        std::uint64_t place = 0; // in order_
        int qos = 1;
    };
    std::map<QString, Value> values_;
    // Of values_, as first retained: by place, so that a cleared topic leaves it without a search.
    std::map<std::uint64_t, QString> order_;
    std::uint64_t places_ = 0;
    std::deque<QString> due_;
    std::set<QString> dueSet_;
    std::deque<Message> queue_;
    std::deque<Message> back_;
    std::uint64_t droppedReadings_ = 0, droppedOther_ = 0;
};

} // namespace rv::gateway::mqtt
