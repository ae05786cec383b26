#pragma once
// Sets the local time zone (a TZ value) for a test's span, and puts the one before back.

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace rv::test {

class LocalZone {
public:
    explicit LocalZone(const QByteArray& tz) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~LocalZone() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    QByteArray old_;
    bool had_;
};

} // namespace rv::test
