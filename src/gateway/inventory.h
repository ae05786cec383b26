#pragma once
// The inventory of --inventory: names and locations of sensors by identity. A CSV file (UTF-8, a byte
// order mark allowed) with the header key,name,location, one sensor a line; the key is a device code
// (decimal) or an IP and device address ("10.0.3.17/5").

#include <QString>
#include <map>
#include <optional>

namespace rv::gateway {

struct InventoryEntry {
    QString name;
    QString location;
};

class Inventory {
public:
    // Reads `path`. Returns the error naming the file, the line and the key, empty when it is good; a
    // file with an error leaves the inventory as it was.
    QString load(const QString& path);

    const InventoryEntry* find(const QString& identity) const;
    std::size_t size() const { return entries_.size(); }

private:
    std::map<QString, InventoryEntry> entries_;
};

// Whether `key` is a device code (0 to 16777215) or an IPv4 address as peers show it and a device
// address (0 to 255);
// the key as the identity reads, or nothing.
std::optional<QString> inventoryKey(const QString& key);

} // namespace rv::gateway
