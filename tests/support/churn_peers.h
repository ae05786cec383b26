#pragma once
// Hostile peers for the gateway, on loopback: connections that answer the address read and the device
// code read with a code of their own, wait to be polled once (then they are named), close and dial
// again. Either each connection claims a code never used before, or the connections come in pairs that
// claim one new code together and answer the data query, so that the gateway finds every such code
// shared (a pair stays until
// both were polled `polls` times: the gateway keeps a code as shared only once both answered for a
// while). Header only: the
// gateway's tests and the benchmarks use it, in the thread that makes it.

#include "protocol/crc.h"
#include "protocol/request.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rv::test {

class ChurningPeers : public QObject {
public:
    enum class Codes : std::uint8_t { NewEach, PairsShare };

    // Keeps `atOnce` connections (pairs: rounded up to even) dialling to `port` until `dials` were made
    // (0: until stop()). The codes count up from `firstCode`.
    ChurningPeers(quint16 port, int atOnce, Codes codes, std::uint32_t firstCode, int dials = 0,
                  std::uint8_t address = 7, int polls = 1)
        : port_(port), codes_(codes), nextCode_(firstCode), dials_(dials), address_(address), polls_(polls) {
        const int groups = codes_ == Codes::PairsShare ? (atOnce + 1) / 2 : atOnce;
        for (int i = 0; i < groups; ++i)
            dial();
    }
    ~ChurningPeers() override { stop(); }

    // Closes every connection and dials no more.
    void stop() {
        stopped_ = true;
        for (const auto& g : groups_)
            for (QTcpSocket* s : g->sockets) {
                s->disconnect(this);
                s->abort();
                s->deleteLater();
            }
        groups_.clear();
    }

    int dialled() const { return dialled_; }
    // Connections polled after their code read: the gateway named them.
    int named() const { return named_; }
    // Groups still connected or dialling.
    bool idle() const { return groups_.empty(); }
    // The codes whose every connection was named, in the order they were (for pairs: the codes the
    // gateway found shared, about in the order it found them).
    const std::vector<std::uint32_t>& namedCodes() const { return namedCodes_; }

private:
    struct Group {
        std::vector<QTcpSocket*> sockets;
        std::vector<QByteArray> buffers;
        std::vector<bool> polled;
        std::vector<int> polls;
        std::uint32_t code = 0;
        bool done = false;
    };

    static QByteArray sealed(std::vector<std::uint8_t> body) {
        const std::uint16_t crc = protocol::crc16(body);
        body.push_back(std::uint8_t(crc & 0xFF));
        body.push_back(std::uint8_t(crc >> 8));
        return QByteArray(reinterpret_cast<const char*>(body.data()), qsizetype(body.size()));
    }

    void dial() {
        if (stopped_ || (dials_ > 0 && dialled_ >= dials_))
            return;
        auto g = std::make_unique<Group>();
        g->code = nextCode_++ & 0xFFFFFF;
        const int n = codes_ == Codes::PairsShare ? 2 : 1;
        Group* group = g.get();
        groups_.push_back(std::move(g));
        for (int i = 0; i < n; ++i) {
            auto* s = new QTcpSocket(this);
            group->sockets.push_back(s);
            group->buffers.emplace_back();
            group->polled.push_back(false);
            group->polls.push_back(0);
            ++dialled_;
            connect(s, &QTcpSocket::readyRead, this, [this, group, i] { read(*group, i); });
            // Refused, reset or closed: the whole group ends, and another dials.
            connect(s, &QTcpSocket::disconnected, this, [this, group] { end(*group); });
            connect(s, &QTcpSocket::errorOccurred, this, [this, group] { end(*group); });
            s->connectToHost(QHostAddress::LocalHost, port_);
        }
    }

    void read(Group& g, int i) {
        QTcpSocket* s = g.sockets[std::size_t(i)];
        QByteArray& buffer = g.buffers[std::size_t(i)];
        buffer += s->readAll();
        while (buffer.size() >= 8 && !g.done) {
            const QByteArray frame = buffer.left(8);
            buffer.remove(0, 8);
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(frame.constData()), 8);
            switch (protocol::describe(bytes).kind) {
            case protocol::Kind::AddressRead:
                s->write(sealed({0xFA, 0x25, 0x01, address_}));
                break;
            case protocol::Kind::ParameterRead:
                s->write(sealed({address_, 0x03, 0x04, 0x00, std::uint8_t(g.code >> 16),
                                 std::uint8_t(g.code >> 8), std::uint8_t(g.code)}));
                break;
            case protocol::Kind::DataQuery:
                if (!g.polled[std::size_t(i)]) {
                    g.polled[std::size_t(i)] = true;
                    ++named_;
                }
                ++g.polls[std::size_t(i)];
                // A pair answers as two live sensors do: the gateway asks the first again when the second
                // claims its code, and one that answers nothing is taken for the sensor's old link.
                if (codes_ == Codes::PairsShare)
                    s->write(sealed({address_, 0x03, 0x06, 0x09, 0x29, 0x16, 0x2E, 0x00, 0x00}));
                // A pair stays until both are named (and polled enough), so that the code is claimed
                // twice at once.
                if (std::find(g.polled.begin(), g.polled.end(), false) == g.polled.end() &&
                    *std::min_element(g.polls.begin(), g.polls.end()) >= polls_) {
                    namedCodes_.push_back(g.code);
                    end(g);
                }
                break;
            default:
                break;
            }
        }
    }

    void end(Group& g) {
        if (g.done)
            return;
        g.done = true;
        for (QTcpSocket* s : g.sockets) {
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
        const auto it =
            std::find_if(groups_.begin(), groups_.end(), [&g](const auto& p) { return p.get() == &g; });
        // Deleted after this call returns: a socket's signal may still be on the stack.
        const bool polled = std::find(g.polled.begin(), g.polled.end(), true) != g.polled.end();
        if (it != groups_.end()) {
            Group* gone = it->release();
            groups_.erase(it);
            QTimer::singleShot(0, this, [gone] { delete gone; });
        }
        // A group that was never polled (refused, or closed by the gateway) dials again a little later.
        QTimer::singleShot(polled ? 0 : 50, this, [this] { dial(); });
    }

    quint16 port_;
    Codes codes_;
    std::uint32_t nextCode_;
    int dials_;
    std::uint8_t address_;
    int polls_;
    int dialled_ = 0;
    int named_ = 0;
    bool stopped_ = false;
    std::vector<std::unique_ptr<Group>> groups_;
    std::vector<std::uint32_t> namedCodes_;
};

} // namespace rv::test
