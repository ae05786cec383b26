/*
 * Loads a CSV of sensor names and locations and looks entries up by sensor identity. load parses
 * one line at a time, brings each key to a single spelling through inventoryKey and gathers the
 * entries in a local map, which replaces entries_ only once the last line has passed. find does
 * not respell its argument, so it matches identities already in that form.
 */
#include "gateway/inventory.h"

#include "monitor/csv.h"

#include <QFile>
#include <QHostAddress>

namespace rv::gateway {

std::optional<QString> inventoryKey(const QString& key) {
    bool ok = false;
    const qlonglong code = key.toLongLong(&ok);
    // Printing the number afresh drops leading zeros: "00042" becomes "42", the form codeIdentity
    // gives. toLongLong takes a leading plus, so that is refused separately.
    if (ok && code >= 0 && code <= 0xFFFFFF && !key.startsWith(QLatin1Char('+')))
        return QString::number(code);
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    // -1 means no slash, 0 an empty IP part.
    if (slash <= 0)
        return std::nullopt;
    QHostAddress ip;
    // Only the address as peers are shown: "010.0.0.1" would read as octal 8.0.0.1.
    if (!ip.setAddress(key.left(slash)) || ip.protocol() != QAbstractSocket::IPv4Protocol ||
        ip.toString() != key.left(slash))
        return std::nullopt;
    const QString a = key.mid(slash + 1);
    const int address = a.toInt(&ok);
    if (!ok || address < 0 || address > 255 || a.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return ip.toString() + QLatin1Char('/') + QString::number(address);
}

QString Inventory::load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: cannot read the inventory: %2").arg(path, f.errorString());
    std::map<QString, InventoryEntry> entries;
    int number = 0;
    bool header = true;
    while (!f.atEnd()) {
        // Counted before blank lines are skipped, so that errors name the line's true place in the
        // file.
        ++number;
        QByteArray line = f.readLine();
        if (number == 1 && line.startsWith(monitor::utf8Bom()))
            line.remove(0, monitor::utf8Bom().size());
        const QString where = QStringLiteral("%1:%2").arg(path).arg(number);
        if (line.trimmed().isEmpty())
            continue;
        const auto records = monitor::parseCsv(line);
        if (!records || records->size() != 1)
            return QStringLiteral("%1: broken quoting").arg(where);
        QStringList fields = records->front();
        for (QString& field : fields)
            field = field.trimmed();
        if (header) {
            header = false;
            const QStringList expected{QStringLiteral("key"), QStringLiteral("name"),
                                       QStringLiteral("location")};
            if (fields.size() != 3 || fields[0].compare(expected[0], Qt::CaseInsensitive) != 0 ||
                fields[1].compare(expected[1], Qt::CaseInsensitive) != 0 ||
                fields[2].compare(expected[2], Qt::CaseInsensitive) != 0)
                return QStringLiteral("%1: expected the header key,name,location").arg(where);
            continue;
        }
        if (fields.size() < 2 || fields.size() > 3)
            return QStringLiteral("%1: %2: expected key,name,location").arg(where, fields.value(0));
        const std::optional<QString> key = inventoryKey(fields[0]);
        if (!key)
            return QStringLiteral(
                       "%1: %2: expected a device code (0 to 16777215) or IP/address, as 10.0.3.17/5")
                .arg(where, fields[0]);
        // Compared after respelling, so "42" and "042" count as the same sensor.
        if (entries.count(*key))
            return QStringLiteral("%1: %2: listed twice").arg(where, fields[0]);
        entries[*key] = InventoryEntry{fields[1], fields.value(2)};
    }
    // Still set when the file is empty or holds only blank lines.
    if (header)
        return QStringLiteral("%1: expected the header key,name,location").arg(path);
    entries_ = std::move(entries);
    return {};
}

// The pointer leads into entries_ and is good until the next successful load.
const InventoryEntry* Inventory::find(const QString& identity) const {
    const auto it = entries_.find(identity);
    return it == entries_.end() ? nullptr : &it->second;
}

} // namespace rv::gateway
