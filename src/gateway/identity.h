#pragma once
// Identities of sensors, the same whatever order they connect in. A sensor is named by its device code
// when the code read succeeded and the code is not shared; otherwise by peer IP and device address
// ("10.0.3.17/5"), with "#2", "#3" when that name is already live. A code seen on two live sensors is
// shared from then on: both take the fallback, and it never names a sensor again (the set of shared
// codes is kept across restarts by its owner). Pure logic: no sockets, no files.

#include "protocol/matcher.h"

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace rv::gateway {

using protocol::ConnectionId;

struct Renamed {
    ConnectionId connection = 0;
    QString from;
    QString to;
};

struct Claimed {
    QString identity;
    // A code newly found shared, and the live sensor that had it as its identity (renamed).
    std::optional<std::uint32_t> newlyShared;
    std::optional<Renamed> renamed;
};

class IdentityBook {
public:
    explicit IdentityBook(std::set<std::uint32_t> shared = {}) : shared_(std::move(shared)) {}

    // `connection` has learnt its device address and, when the code read succeeded, its code.
    Claimed claim(ConnectionId connection, const QString& ip, int address, std::optional<std::uint32_t> code);
    // The connection is gone: its identity is no longer live.
    void release(ConnectionId connection);

    std::optional<QString> identityOf(ConnectionId connection) const;
    bool live(const QString& identity) const { return byIdentity_.count(identity) > 0; }
    const std::set<std::uint32_t>& shared() const { return shared_; }

    static QString codeIdentity(std::uint32_t code) { return QString::number(code); }
    static QString fallbackBase(const QString& ip, int address);

private:
    struct Holder {
        QString identity;
        QString ip;
        int address = 0;
    };
    // The first of base, base#2, base#3 ... that is not live.
    QString freeFallback(const QString& ip, int address) const;

    std::set<std::uint32_t> shared_;
    std::map<QString, ConnectionId> byIdentity_;
    std::map<ConnectionId, Holder> byConnection_;
};

} // namespace rv::gateway
