/*
 * Gives each connection a unique name and loads the operator's inventory, which is looked up by
 * such names. A name comes from the device code when that code is usable, otherwise from IP and
 * address with a numbered suffix if needed. Two maps, by connection and by identity, mirror each
 * other and have to change together; a code seen on two sensors at once joins the shared set and
 * names nobody while it stays there. Inventory::read checks the file line by line and stops at the
 * first problem, which englishText or shownText then words.
 */
#include "monitor/identity.h"

#include "monitor/csv.h"
#include "monitor/texts.h"

#include <QFile>
#include <QHostAddress>
#include <algorithm>

namespace rv::monitor {

namespace {

// The first field of a line whose quoting is broken, when it can still be read: unquoted and without
// a quote, or quoted and closed before its comma. Empty otherwise.
QString readableKey(const QString& line) {
    // Called once the CSV parser has rejected the line, to let the message name the row. 17,"Bo
    // gives 17, whereas 1"7,Bo gives nothing.
    const QString text = line.trimmed();
    if (!text.startsWith(QLatin1Char('"'))) {
        const QString key = text.section(QLatin1Char(','), 0, 0).trimmed();
        return key.contains(QLatin1Char('"')) ? QString() : key;
    }
    QString key;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('"')) {
            key += text[i];
            continue;
        }
        // A doubled quote stands for one quote in the key, as in the parser.
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
            key += QLatin1Char('"');
            ++i;
            continue;
        }
        // The closing quote: the key only when a comma ends the field.
        return text.mid(i + 1).trimmed().startsWith(QLatin1Char(',')) ? key.trimmed() : QString();
    }
    // The opening quote never closes, so where the key ends is unknown.
    return {};
}

} // namespace

// A set carries no age, so the order starts by ascending code. sharedOrder_ copies from shared_,
// which therefore has to be initialised first.
IdentityBook::IdentityBook(std::set<std::uint32_t> shared)
    : shared_(std::move(shared)), sharedOrder_(shared_.begin(), shared_.end()) {}

IdentityBook::IdentityBook(const std::vector<std::uint32_t>& sharedOldestFirst, std::size_t limit)
    : sharedLimit_(limit) {
    // Feeding the codes oldest first makes share() drop the oldest when there are too many: 5, 6,
    // 7 with a limit of 2 leaves 6 and 7.
    for (const std::uint32_t code : sharedOldestFirst)
        if (!shared_.count(code))
            share(code);
}

// The code must not be shared yet: the set would ignore a repeat but the queue would hold it
// twice, and the two would no longer match. A limit of 0 means no bound; otherwise the oldest code
// is forgotten and can name a sensor again.
void IdentityBook::share(std::uint32_t code) {
    shared_.insert(code);
    sharedOrder_.push_back(code);
    if (sharedLimit_ > 0 && sharedOrder_.size() > sharedLimit_) {
        shared_.erase(sharedOrder_.front());
        sharedOrder_.pop_front();
    }
}

QString IdentityBook::fallbackBase(const QString& ip, int address) {
    return ip + QLatin1Char('/') + QString::number(address);
}

QString IdentityBook::freeFallback(const QString& ip, int address) const {
    const QString base = fallbackBase(ip, address);
    if (!live(base))
        return base;
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char('#') + QString::number(n);
        if (!live(candidate))
            return candidate;
    }
}

Claimed IdentityBook::claim(ConnectionId connection, const QString& ip, int address,
                            std::optional<std::uint32_t> code, bool contest) {
    // Drops the connection's former name first, so a repeated claim cannot collide with itself.
    release(connection);
    Claimed out;
    if (code && !shared_.count(*code)) {
        const QString byCode = codeIdentity(*code);
        const auto holder = byIdentity_.find(byCode);
        if (holder == byIdentity_.end()) {
            out.identity = byCode;
        } else if (contest) {
            // Returns with an empty identity and changes nothing for the holder. The claimant has
            // already lost any earlier name and stays nameless until the caller claims again or
            // calls supersede().
            out.heldBy = holder->second;
            return out;
        } else {
            // Two sensors at once with one code: it names neither from now on.
            share(*code);
            out.newlyShared = *code;
            // Copied before the erase below, which invalidates the iterator.
            const ConnectionId other = holder->second;
            Holder& h = byConnection_[other];
            byIdentity_.erase(holder);
            const QString to = freeFallback(h.ip, h.address);
            // Recorded before h.identity is overwritten, since the caller needs both the old and
            // the new name.
            out.renamed = Renamed{other, h.identity, to};
            h.identity = to;
            byIdentity_[to] = other;
        }
    }
    // Reached with no name when there is no code, the code was shared before, or it has just
    // become shared.
    if (out.identity.isEmpty())
        out.identity = freeFallback(ip, address);
    byIdentity_[out.identity] = connection;
    byConnection_[connection] = Holder{out.identity, ip, address};
    return out;
}

// Moves the holder's name to another connection, as when a sensor has reconnected before its old
// connection ended. The code does not become shared. An empty result means the holder had no name;
// the new connection's own former name is gone even then.
QString IdentityBook::supersede(ConnectionId holder, ConnectionId connection, const QString& ip,
                                int address) {
    release(connection);
    const auto it = byConnection_.find(holder);
    if (it == byConnection_.end())
        return {};
    // A copy, because erasing the holder destroys the string that the name is read from.
    const QString identity = it->second.identity;
    byConnection_.erase(it);
    byIdentity_[identity] = connection;
    byConnection_[connection] = Holder{identity, ip, address};
    return identity;
}

// Affects later claims only: a connection already named by this code keeps that name.
void IdentityBook::shareCode(std::uint32_t code) {
    if (!shared_.count(code))
        share(code);
}

bool IdentityBook::unshare(std::uint32_t code) {
    if (!shared_.erase(code))
        return false;
    // The find cannot miss, since the set and the queue hold the same codes. Connections on a
    // fallback name keep it until they claim again.
    sharedOrder_.erase(std::find(sharedOrder_.begin(), sharedOrder_.end(), code));
    return true;
}

void IdentityBook::release(ConnectionId connection) {
    const auto it = byConnection_.find(connection);
    if (it == byConnection_.end())
        return;
    // The identity goes first, as its key is read from the entry erased next. An unknown
    // connection is simply ignored.
    byIdentity_.erase(it->second.identity);
    byConnection_.erase(it);
}

std::optional<QString> IdentityBook::identityOf(ConnectionId connection) const {
    const auto it = byConnection_.find(connection);
    if (it == byConnection_.end())
        return std::nullopt;
    return it->second.identity;
}

// Brings a key into one spelling, so that lookups and the check for duplicates work on plain text:
// 007 becomes 7. The number parser accepts a leading plus, so that is refused separately.
std::optional<QString> inventoryKey(const QString& key) {
    bool ok = false;
    const qlonglong code = key.toLongLong(&ok);
    if (ok && code >= 0 && code <= 0xFFFFFF && !key.startsWith(QLatin1Char('+')))
        return QString::number(code);
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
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

QString englishText(const InventoryProblem& p) {
    using Kind = InventoryProblem::Kind;
    const QString where = p.line > 0 ? QStringLiteral("%1:%2").arg(p.path).arg(p.line) : p.path;
    switch (p.kind) {
    case Kind::CannotRead:
        return QStringLiteral("%1: cannot read the inventory: %2").arg(where, p.reason);
    case Kind::NoHeader:
        return QStringLiteral("%1: expected the header key,name,location").arg(where);
    case Kind::BrokenQuoting:
        return p.key.isEmpty() ? QStringLiteral("%1: broken quoting").arg(where)
                               : QStringLiteral("%1: %2: broken quoting").arg(where, p.key);
    case Kind::Columns:
        return QStringLiteral("%1: %2: expected key,name,location%3")
            .arg(where, p.key, p.pollColumn ? QStringLiteral(",poll_ms") : QString());
    case Kind::BadKey:
        return QStringLiteral("%1: %2: expected a device code (0 to 16777215) or IP/address, as 10.0.3.17/5")
            .arg(where, p.key);
    case Kind::Twice:
        return QStringLiteral("%1: %2: listed twice").arg(where, p.key);
    case Kind::BadPollMs:
        return QStringLiteral("%1: %2: expected poll_ms from %3 to %4 or empty")
            .arg(where, p.key)
            .arg(kMinInventoryPollMs)
            .arg(kMaxInventoryPollMs);
    }
    return where;
}

QString shownText(const InventoryProblem& p) {
    using Kind = InventoryProblem::Kind;
    QString why;
    switch (p.kind) {
    case Kind::CannotRead:
        // Returns directly because this text carries the system's reason; the other kinds only set
        // `why`, which is wrapped with path, line and key below.
        return shown(texts::kInventoryCannotRead).arg(p.path, p.reason);
    case Kind::NoHeader:
        why = shown(texts::kInventoryNoHeader);
        break;
    case Kind::BrokenQuoting:
        why = shown(texts::kInventoryQuoting);
        break;
    case Kind::Columns:
        why = shown(p.pollColumn ? texts::kInventoryColumnsPoll : texts::kInventoryColumns);
        break;
    case Kind::BadKey:
        why = shown(texts::kInventoryBadKey);
        break;
    case Kind::Twice:
        why = shown(texts::kInventoryTwice);
        break;
    case Kind::BadPollMs:
        why = shown(texts::kInventoryBadPollMs).arg(kMinInventoryPollMs).arg(kMaxInventoryPollMs);
        break;
    }
    if (p.line <= 0)
        return shown(texts::kInventoryFile).arg(p.path, why);
    // These kinds concern one row, so its key is shown as well. Broken quoting joins them only
    // when a key could be read.
    if (p.kind == Kind::Columns || p.kind == Kind::BadKey || p.kind == Kind::Twice ||
        p.kind == Kind::BadPollMs || (p.kind == Kind::BrokenQuoting && !p.key.isEmpty()))
        return shown(texts::kInventoryLineKey).arg(p.path, QString::number(p.line), p.key, why);
    return shown(texts::kInventoryLine).arg(p.path, QString::number(p.line), why);
}

QString Inventory::load(const QString& path) {
    const std::optional<InventoryProblem> p = read(path);
    return p ? englishText(*p) : QString();
}

std::optional<InventoryProblem> Inventory::read(const QString& path) {
    using Kind = InventoryProblem::Kind;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return InventoryProblem{Kind::CannotRead, path, 0, {}, f.errorString()};
    // Entries gather here and replace the current ones only at the end, so a failed read leaves
    // the former inventory in use.
    std::map<QString, InventoryEntry> entries;
    int number = 0;
    bool header = true;
    bool pollColumn = false;
    while (!f.atEnd()) {
        ++number;
        // Reading by physical line keeps the numbers right for the messages, but a quoted field
        // cannot span lines: it is reported as broken quoting.
        QByteArray line = f.readLine();
        // Removed before the blank test, since a first line holding just the mark would otherwise
        // not count as blank.
        if (number == 1 && line.startsWith(utf8Bom()))
            line.remove(0, utf8Bom().size());
        if (line.trimmed().isEmpty())
            continue;
        const auto records = parseCsv(line);
        if (!records || records->size() != 1)
            return InventoryProblem{Kind::BrokenQuoting,
                                    path,
                                    number,
                                    header ? QString() : readableKey(QString::fromUtf8(line)),
                                    {}};
        QStringList fields = records->front();
        for (QString& field : fields)
            field = field.trimmed();
        if (header) {
            header = false;
            const QStringList expected{QStringLiteral("key"), QStringLiteral("name"),
                                       QStringLiteral("location")};
            // Decided once by the header, and then sets how many fields each row may have.
            pollColumn =
                fields.size() == 4 && fields[3].compare(QStringLiteral("poll_ms"), Qt::CaseInsensitive) == 0;
            if ((fields.size() != 3 && !pollColumn) ||
                fields[0].compare(expected[0], Qt::CaseInsensitive) != 0 ||
                fields[1].compare(expected[1], Qt::CaseInsensitive) != 0 ||
                fields[2].compare(expected[2], Qt::CaseInsensitive) != 0)
                return InventoryProblem{Kind::NoHeader, path, number, {}, {}};
            continue;
        }
        // The location may be left out, so two fields are enough; value() below yields an empty
        // string for a missing one.
        if (fields.size() < 2 || fields.size() > (pollColumn ? 4 : 3))
            return InventoryProblem{Kind::Columns, path, number, fields.value(0), {}, pollColumn};
        const std::optional<QString> key = inventoryKey(fields[0]);
        if (!key)
            return InventoryProblem{Kind::BadKey, path, number, fields[0], {}};
        // Compares normalised keys, so 7 and 007 clash, while the message shows the key as it was
        // written.
        if (entries.count(*key))
            return InventoryProblem{Kind::Twice, path, number, fields[0], {}};
        std::optional<int> pollMs;
        // A missing or empty period is allowed and leaves pollMs unset, which differs from any
        // number.
        if (const QString period = fields.value(3); !period.isEmpty()) {
            bool ok = false;
            const int ms = period.toInt(&ok);
            if (!ok || ms < kMinInventoryPollMs || ms > kMaxInventoryPollMs ||
                period.startsWith(QLatin1Char('+')))
                return InventoryProblem{Kind::BadPollMs, path, number, fields[0], {}};
            pollMs = ms;
        }
        entries[*key] = InventoryEntry{fields[1], fields.value(2), pollMs};
    }
    // No line held anything, so there is no line to point at. A header without rows, however, is a
    // valid, empty inventory.
    if (header)
        return InventoryProblem{Kind::NoHeader, path, 0, {}, {}};
    entries_ = std::move(entries);
    return std::nullopt;
}

// Expects the spelling that inventoryKey() produces. The pointer is good until the next successful
// read, which replaces the map.
const InventoryEntry* Inventory::find(const QString& identity) const {
    const auto it = entries_.find(identity);
    return it == entries_.end() ? nullptr : &it->second;
}

} // namespace rv::monitor
