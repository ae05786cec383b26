#pragma once
// The log rule: a cause that repeats (per message, per connection, per peer) writes its first line at
// once and after that one line per summary period with how many it held back, so that a flood can
// neither fill the journal nor hide the lines that matter. Text from outside is escaped first.
// Used only in the gateway's thread.

#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace rv::gateway {

// Text from peers, files and the state folder made safe for one log line: control characters
// (C0 incl. ESC, NUL, CR, LF, TAB; DEL; C1) written as \xNN; a backslash as \\ .
QString escaped(const QString& text);

// A repeating cause: its first line goes out at once; later lines of the same cause are only
// counted until the next summary period, when one line with the count goes out.
class LogRule {
public:
    using Log = std::function<void(const QString&)>;
    explicit LogRule(Log log);
    // `cause`: a short fixed key ("mqtt queue full", "connection churn", ...). `line`: the text.
    void line(const QString& cause, const QString& line);
    // Once per summary period and at the stop: per cause held back, one line with the count.
    void flush();

private:
    struct Cause {
        QString key;
        QString last; // the latest line held back
        std::uint64_t held = 0;
    };
    Log log_;
    // The causes heard from since the last flush but one, in the order first heard, and where each is.
    std::vector<Cause> causes_;
    QHash<QString, std::size_t> index_;
};

} // namespace rv::gateway
