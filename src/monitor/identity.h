#pragma once
// Identities of sensors, the same whatever order they connect in, for the gateway and the monitor. A sensor
// is named by its device code when the code read succeeded and the code is not shared; otherwise by peer IP
// and device address
// ("10.0.3.17/5"), with "#2", "#3" when that name is already live. A code seen on two live sensors is
// shared from then on: both take the fallback, and it names no sensor again until it is unshared (the
// set of shared codes is kept across restarts by its owner), unless the owner bounds how many are kept:
// then the oldest found is dropped first. An owner may contest a claim first (is the holder the
// sensor's old link?) and then supersede the holder instead. Pure logic: no sockets, no files.

#include "protocol/matcher.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace rv::monitor {

using protocol::ConnectionId;

struct Renamed {
    ConnectionId connection = 0;
    QString from;
    QString to;
};

struct Claimed {
    QString identity; // empty when `heldBy` is set
    // With a contest: the live connection that holds the code's identity; nothing changed.
    std::optional<ConnectionId> heldBy;
    // A code newly found shared, and the live sensor that had it as its identity (renamed).
    std::optional<std::uint32_t> newlyShared;
    std::optional<Renamed> renamed;
};

class IdentityBook {
public:
    explicit IdentityBook(std::set<std::uint32_t> shared = {});
    // The shared codes the oldest found first; at most `limit` of them are kept, the oldest found
    // dropped first (0: every one).
    IdentityBook(const std::vector<std::uint32_t>& sharedOldestFirst, std::size_t limit);

    // `connection` has learnt its device address and, when the code read succeeded, its code. With
    // `contest`, a code whose identity another live connection holds is not shared here: the claim only
    // names the holder, so that its owner can find out first whether the holder still answers.
    Claimed claim(ConnectionId connection, const QString& ip, int address, std::optional<std::uint32_t> code,
                  bool contest = false);
    // The holder's identity goes to `connection` (the holder was the sensor's old link); the holder has
    // none from now on. Returns the identity.
    QString supersede(ConnectionId holder, ConnectionId connection, const QString& ip, int address);
    // The code is shared from now on (found on two sensors another way). The live connection named by
    // it keeps its identity until it is claimed again.
    void shareCode(std::uint32_t code);
    // The code is no longer shared: it names a sensor again from its next claim. False when it was not.
    bool unshare(std::uint32_t code);
    // The connection is gone: its identity is no longer live.
    void release(ConnectionId connection);

    std::optional<QString> identityOf(ConnectionId connection) const;
    bool live(const QString& identity) const { return byIdentity_.count(identity) > 0; }
    const std::set<std::uint32_t>& shared() const { return shared_; }
    // The same, the oldest found first.
    const std::deque<std::uint32_t>& sharedInOrder() const { return sharedOrder_; }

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
    void share(std::uint32_t code);

    std::set<std::uint32_t> shared_;
    std::deque<std::uint32_t> sharedOrder_; // of shared_, as found
    std::size_t sharedLimit_ = 0;
    std::map<QString, ConnectionId> byIdentity_;
    std::map<ConnectionId, Holder> byConnection_;
};

// ---- The inventory (--inventory): names and locations of sensors by identity. A CSV file (UTF-8, a
// byte order mark allowed) with the header key,name,location, one sensor a line; the key is a device
// code (decimal) or an IP and device address ("10.0.3.17/5"). A fourth column poll_ms may follow: the
// sensor's own poll period for the gateway (kMinInventoryPollMs to kMaxInventoryPollMs, empty: the
// gateway's --poll-ms); the tool reads and ignores it. ----

inline constexpr int kMinInventoryPollMs = 50;
inline constexpr int kMaxInventoryPollMs = 3600000;

struct InventoryEntry {
    QString name;
    QString location;
    std::optional<int> pollMs;
};

// What is wrong with an inventory file, and where: the gateway logs it in English, the tool shows it
// in the operator's language.
struct InventoryProblem {
    enum class Kind : std::uint8_t { CannotRead, NoHeader, BrokenQuoting, Columns, BadKey, Twice, BadPollMs };
    Kind kind = Kind::CannotRead;
    QString path;
    int line = 0;   // 1 the first; 0 the file as a whole
    QString key;    // as written, for the kinds about one line's key (broken quoting: where readable)
    QString reason; // CannotRead: the system's words
    bool pollColumn = false; // Columns: the header has poll_ms
};
// "FILE:LINE: KEY: what is wrong", in English.
QString englishText(const InventoryProblem& p);
// The same in the operator's language, from the catalogue.
QString shownText(const InventoryProblem& p);

class Inventory {
public:
    // Reads `path`; a file with a problem leaves the inventory as it was.
    std::optional<InventoryProblem> read(const QString& path);
    // The same, the problem in English (empty when the file is good).
    QString load(const QString& path);

    const InventoryEntry* find(const QString& identity) const;
    std::size_t size() const { return entries_.size(); }

private:
    std::map<QString, InventoryEntry> entries_;
};

// Whether `key` is a device code (0 to 16777215) or an IPv4 address as peers show it and a device
// address (0 to 255); the key as the identity reads, or nothing.
std::optional<QString> inventoryKey(const QString& key);

} // namespace rv::monitor
