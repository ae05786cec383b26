/*
 * Holds what waits to be sent and decides its order. Retained topics live in values_, with order_
 * keeping the sequence in which they were added and due_ listing those to send; other messages
 * wait in queue_, or in back_ once returned by the client. next() serves back_, then due_, then
 * queue_. due_ carries topic names only, so the value is looked up at hand-over and several
 * changes in between go out as one message.
 */
#include "gateway/mqtt/outbox.h"

#include <algorithm>

namespace rv::gateway::mqtt {

void Outbox::retain(const QString& topic, const QByteArray& payload, int qos) {
    const auto it = values_.find(topic);
    if (it != values_.end()) {
        if (it->second.payload == payload && it->second.qos == qos)
            return;
        it->second.payload = payload;
        it->second.qos = qos;
    } else {
        add(topic, payload, qos);
    }
    due(topic);
}

// The topic must not be in values_ yet: emplace would keep the old value while order_ gained a
// second place for it.
void Outbox::add(const QString& topic, const QByteArray& payload, int qos) {
    values_.emplace(topic, Value{payload, ++places_, qos});
    order_.emplace(places_, topic);
}

void Outbox::due(const QString& topic) {
    if (dueSet_.insert(topic).second)
        due_.push_back(topic);
}

bool Outbox::push(Message m) {
    bool kept = true;
    // A full queue is taken to have a front message, so limit_ must be at least 1.
    if (queue_.size() >= limit_) {
        kept = false;
        const auto reading = std::find_if(queue_.begin(), queue_.end(),
                                          [](const Message& q) { return q.kind == Kind::Reading; });
        if (reading != queue_.end()) {
            queue_.erase(reading);
            ++droppedReadings_;
        } else {
            queue_.pop_front();
            ++droppedOther_;
        }
    }
    queue_.push_back(std::move(m));
    return kept;
}

void Outbox::connected() {
    // What was handed out before is the client's now (it resends what was in flight).
    due_.clear();
    dueSet_.clear();
    for (const auto& [place, topic] : order_)
        due(topic);
}

void Outbox::dueAgain(const QString& prefix) {
    for (const auto& [place, topic] : order_)
        if (topic.startsWith(prefix))
            due(topic);
}

std::optional<Message> Outbox::next() {
    if (!back_.empty()) {
        Message m = std::move(back_.front());
        back_.pop_front();
        return m;
    }
    while (!due_.empty()) {
        const QString topic = due_.front();
        due_.pop_front();
        dueSet_.erase(topic);
        const auto it = values_.find(topic);
        // refused() can forget a topic that is still listed as due.
        if (it == values_.end())
            continue;
        Message m{topic, it->second.payload, it->second.qos, Kind::Retained};
        if (it->second.payload.isEmpty()) {
            // A clear is sent once; after it the topic is forgotten.
            order_.erase(it->second.place);
            values_.erase(it);
        }
        return m;
    }
    if (queue_.empty())
        return std::nullopt;
    Message m = std::move(queue_.front());
    queue_.pop_front();
    return m;
}

void Outbox::giveBack(Message m) {
    if (!m.retain()) {
        back_.push_front(std::move(m));
        return;
    }
    // A clear was forgotten when next() handed it out, so it is added again here. For a topic
    // still known the payload of `m` is ignored, since a newer value may have replaced it.
    if (!values_.count(m.topic))
        add(m.topic, m.payload, m.qos);
    if (dueSet_.insert(m.topic).second)
        due_.push_front(m.topic);
}

void Outbox::dropQueued(const std::set<QString>& topics) {
    const auto on = [&topics](const Message& m) { return topics.count(m.topic) > 0; };
    std::erase_if(queue_, on);
    std::erase_if(back_, on);
}

void Outbox::refused(const Message& m) {
    if (!m.retain())
        return;
    const auto it = values_.find(m.topic);
    if (it == values_.end())
        return;
    order_.erase(it->second.place);
    values_.erase(it);
}

std::optional<QByteArray> Outbox::value(const QString& topic) const {
    const auto it = values_.find(topic);
    return it == values_.end() ? std::nullopt : std::optional<QByteArray>(it->second.payload);
}

} // namespace rv::gateway::mqtt
