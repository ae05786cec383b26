/*
 * Writes a cause's first line at once, then counts the rest until flush() sums them up. causes_
 * keeps the order and index_ the position of each cause in it, so both change together. Nothing
 * here runs on a timer: the owner has to call flush(). escaped() stands apart, and LogRule writes
 * text as given.
 */
#include "gateway/log_rule.h"

#include <algorithm>

namespace rv::gateway {

QString escaped(const QString& text) {
    auto plain = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u != 0x7f && !(u >= 0x80 && u <= 0x9f) && u != u'\\';
    };
    if (std::all_of(text.begin(), text.end(), plain))
        return text;
    static constexpr char kHex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (plain(c)) {
            out += c;
        } else if (c == u'\\') {
            // Doubled so that a literal \x1b in the text cannot pass for an escaped ESC.
            out += QLatin1String("\\\\");
        } else {
            // Two digits are enough, as the characters left here end at 0x9f.
            const char16_t u = c.unicode();
            out += QLatin1String("\\x");
            out += QLatin1Char(kHex[(u >> 4) & 0xf]);
            out += QLatin1Char(kHex[u & 0xf]);
        }
    }
    return out;
}

LogRule::LogRule(Log log) : log_(std::move(log)) {}

void LogRule::line(const QString& cause, const QString& line) {
    const auto it = index_.constFind(cause);
    if (it == index_.cend()) {
        index_.insert(cause, causes_.size());
        causes_.push_back({cause, {}, 0});
        log_(line);
        return;
    }
    Cause& c = causes_[*it];
    ++c.held;
    c.last = line;
}

void LogRule::flush() {
    // A cause that held nothing back this period is quiet again: its next line goes out at once. One
    // that did stays counted, so that a steady flood writes one line per period.
    std::vector<Cause> still;
    index_.clear();
    for (Cause& c : causes_) {
        if (c.held == 0)
            continue;
        // Of four lines in a period the first went out at once, so this reports 3 more and the
        // text of the fourth.
        log_(QStringLiteral("%1: %2 held back, the last: %3")
                 .arg(c.key,
                      c.held == 1 ? QStringLiteral("1 more line")
                                  : QStringLiteral("%1 more lines").arg(c.held),
                      c.last));
        // Indexed before the key is moved away on the next line.
        index_.insert(c.key, still.size());
        still.push_back({std::move(c.key), {}, 0});
    }
    causes_ = std::move(still);
}

} // namespace rv::gateway
