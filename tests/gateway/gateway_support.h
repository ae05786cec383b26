#pragma once
// What the gateway's end-to-end tests share: programs started for a test and ended by their PID, a free
// loopback port, files, and what the simulator says it sent and the gateway's last word on each sensor.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>
#include <csignal>
#include <functional>
#include <map>
#include <vector>

namespace rv::gateway::test {

constexpr int kWaitMs = 30000; // for whatever the runs wait on; they end far sooner

inline quint16 freePort() {
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A program started for the test, its output gathered; ended by its PID when the test is done.
class Program {
public:
    // `env`: NAME=value pairs set for the program; `inChild` runs in the child between fork and exec
    // (to set a limit of its own).
    Program(const QString& exe, const QStringList& args, const QStringList& env = {},
            std::function<void()> inChild = {}) {
        p_.setProgram(exe);
        if (inChild)
            p_.setChildProcessModifier(inChild);
        p_.setArguments(args);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        for (const QString& e : env)
            environment.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        p_.setProcessEnvironment(environment);
        QObject::connect(&p_, &QProcess::readyReadStandardError,
                         [this] { err_ += p_.readAllStandardError(); });
        QObject::connect(&p_, &QProcess::readyReadStandardOutput,
                         [this] { out_ += p_.readAllStandardOutput(); });
        p_.start();
    }
    ~Program() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }
    // Only to the running program itself (a pid of 0 would be the whole process group).
    void signal(int s) {
        if (p_.state() == QProcess::Running && p_.processId() > 0)
            ::kill(static_cast<pid_t>(p_.processId()), s);
    }
    bool finished() const { return p_.state() == QProcess::NotRunning; }
    int exitCode() const { return p_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return p_.exitStatus(); }
    QString err() const { return QString::fromUtf8(err_); }
    QString out() const { return QString::fromUtf8(out_); }
    QProcess& process() { return p_; }

private:
    QProcess p_;
    QByteArray err_, out_;
};

// What one simulated sensor sent: its intact data replies, in order (hundredths), and its spoilt CRCs.
struct Sent {
    std::vector<std::pair<int, int>> readings;
    int spoilt = 0;
    int exceptions = 0;
};

inline int signedHundredths(int raw) {
    return raw > 20000 ? raw - 65536 : raw;
}

// Reads the simulator's lines "sensor N: <request> -> <reply>  (note)" into what each address sent.
inline void readSimulator(const QString& out, std::map<int, Sent>& sent) {
    static const QRegularExpression line(
        QStringLiteral("^sensor \\d+: ([0-9A-F ]+) -> ([0-9A-F ]+)(?:  \\((.*)\\))?$"),
        QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        const QByteArray request = QByteArray::fromHex(m.captured(1).toLatin1());
        const QByteArray reply = QByteArray::fromHex(m.captured(2).toLatin1());
        const QString note = m.captured(3);
        if (request.size() != 8 || reply.size() < 5)
            continue;
        const int address = quint8(request[0]) == 0xFA ? -1 : quint8(request[0]);
        if (address < 0)
            continue;
        Sent& s = sent[address];
        if (note.contains(QLatin1String("CRC spoilt"))) {
            ++s.spoilt;
            continue;
        }
        if (note.contains(QLatin1String("exception")))
            ++s.exceptions;
        const bool query = request.mid(1, 5) == QByteArray::fromHex("0300000003");
        if (query && reply.size() == 11 && quint8(reply[1]) == 0x03) {
            const auto b = [&reply](int i) { return int(quint8(reply[i])); };
            s.readings.emplace_back(signedHundredths(b(3) << 8 | b(4)), signedHundredths(b(5) << 8 | b(6)));
        }
    }
}

inline int hundredths(const QString& text) {
    return qRound(text.toDouble() * 100);
}

// The gateway's last word on each sensor: "sensor <identity> (<peer>, address <a>): <health>".
inline std::map<int, std::pair<QString, QString>> finalHealth(const QString& err) {
    static const QRegularExpression line(
        QStringLiteral("^sensor (\\S+) \\([0-9.]+:\\d+, address (\\d+)\\): ((?:online|offline), polls .*)$"),
        QRegularExpression::MultilineOption);
    std::map<int, std::pair<QString, QString>> out;
    for (auto it = line.globalMatch(err); it.hasNext();) {
        const auto m = it.next();
        out[m.captured(2).toInt()] = {m.captured(1), m.captured(3)};
    }
    return out;
}

inline qint64 counter(const QString& health, const QString& name) {
    const QRegularExpression re(QStringLiteral("(?:^|, )%1 (\\d+)").arg(QRegularExpression::escape(name)));
    const auto m = re.match(health);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace rv::gateway::test
