/*
 * Gives each connection an identity that no other live connection holds: the one made from its
 * code, or else its ip and device address. Two maps, by identity and by connection, must change
 * together. claim() releases before it assigns, and can also rename the holder of a code that
 * turns up twice.
 */
#include "gateway/identity.h"

namespace rv::gateway {

QString IdentityBook::fallbackBase(const QString& ip, int address) {
    return ip + QLatin1Char('/') + QString::number(address);
}

QString IdentityBook::freeFallback(const QString& ip, int address) const {
    const QString base = fallbackBase(ip, address);
    if (!live(base))
        return base;
    // Takes the lowest free suffix: with "ip/1" and "ip/1#3" held, the next is "ip/1#2".
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char('#') + QString::number(n);
        if (!live(candidate))
            return candidate;
    }
}

Claimed IdentityBook::claim(ConnectionId connection, const QString& ip, int address,
                            std::optional<std::uint32_t> code) {
    // Without this, a connection claiming its own code again would find itself as holder and mark
    // the code shared.
    release(connection);
    Claimed out;
    if (code && !shared_.count(*code)) {
        const QString byCode = codeIdentity(*code);
        const auto holder = byIdentity_.find(byCode);
        if (holder == byIdentity_.end()) {
            out.identity = byCode;
        } else {
            // Two sensors at once with one code: it names neither from now on.
            shared_.insert(*code);
            out.newlyShared = *code;
            const ConnectionId other = holder->second;
            Holder& h = byConnection_[other];
            byIdentity_.erase(holder);
            const QString to = freeFallback(h.ip, h.address);
            out.renamed = Renamed{other, h.identity, to};
            h.identity = to;
            // Entered before the newcomer is named: if both have the same ip and address 1, the
            // holder gets "ip/1" and the newcomer "ip/1#2".
            byIdentity_[to] = other;
        }
    }
    if (out.identity.isEmpty())
        out.identity = freeFallback(ip, address);
    byIdentity_[out.identity] = connection;
    byConnection_[connection] = Holder{out.identity, ip, address};
    return out;
}

// An unknown connection is ignored, and a shared code stays shared.
void IdentityBook::release(ConnectionId connection) {
    const auto it = byConnection_.find(connection);
    if (it == byConnection_.end())
        return;
    byIdentity_.erase(it->second.identity);
    byConnection_.erase(it);
}

std::optional<QString> IdentityBook::identityOf(ConnectionId connection) const {
    const auto it = byConnection_.find(connection);
    if (it == byConnection_.end())
        return std::nullopt;
    return it->second.identity;
}

} // namespace rv::gateway
