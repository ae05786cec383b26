// README's first command: scripts/run starts the tool, and with --demo the tool and its simulated
// sensors, from where this tree builds them; the programs README's commands name are the ones built.
// The script runs against this build directory (RV4836_RUN_BUILT), so it installs and builds nothing.
// Under CTest it runs in a network of its own (own_network.sh): only loopback, with 127.0.0.3 as the
// machine's address, so that the fixed port 8080 meets nothing else on the machine.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <map>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 30000; // for the programs to start and to end; they take a few seconds
constexpr quint16 kPort = 8080;

QString sourceFile(const QString& path) {
    return QStringLiteral(RV4836_SOURCE_DIR "/") + path;
}

QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// NAME=value lines of a shell file, comments and blank lines left out.
std::map<QString, QString> shellValues(const QString& path) {
    std::map<QString, QString> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    static const QRegularExpression line(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)=(\\S+)$"));
    for (const QByteArray& raw : f.readAll().split('\n'))
        if (const auto m = line.match(QString::fromUtf8(raw).trimmed()); m.hasMatch())
            values[m.captured(1)] = m.captured(2);
    return values;
}

QByteArray readProc(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The state letter of a process (from /proc/PID/stat), 0 when there is no such process.
char processState(pid_t pid) {
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool running(pid_t pid) {
    const char state = processState(pid);
    return state != 0 && state != 'Z';
}

// Every live process under `root`, found through the parents /proc names.
QList<pid_t> descendants(pid_t root) {
    std::map<pid_t, pid_t> parentOf;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = name.toInt(&ok);
        if (!ok)
            continue;
        const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' '); // state, parent, ...
        if (fields.size() > 1 && fields[0] != "Z")
            parentOf[pid] = pid_t(fields[1].toInt());
    }
    QList<pid_t> found{root};
    for (qsizetype i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : parentOf)
            if (parent == found[i])
                found << pid;
    found.removeFirst();
    return found;
}

// Where a link of /proc points, as the kernel writes it ("socket:[123]" for a socket).
QString linkOf(const QString& path) {
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
}

QString exeOf(pid_t pid) {
    return linkOf(QStringLiteral("/proc/%1/exe").arg(pid));
}

QSet<QString> socketInodes(pid_t pid) {
    QSet<QString> inodes;
    static const QRegularExpression socket(QStringLiteral("^socket:\\[(\\d+)\\]$"));
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System))
        if (const auto m = socket.match(linkOf(fds.filePath(fd))); m.hasMatch())
            inodes << m.captured(1);
    return inodes;
}

// An IPv4 TCP socket of this network, as /proc/net/tcp lists it.
struct TcpSocket {
    QString local; // address:port
    int state = 0; // 0x0A listening, 0x01 established
    QString inode;
};

QString endpoint(const QByteArray& hex) {
    const QList<QByteArray> parts = hex.split(':');
    if (parts.size() != 2)
        return {};
    // The address as the kernel holds it (network order) printed as a host-order number; the port
    // printed in host order.
    const quint32 raw = parts[0].toUInt(nullptr, 16);
    return QHostAddress(qFromBigEndian(raw)).toString() + QLatin1Char(':') +
           QString::number(parts[1].toUInt(nullptr, 16));
}

QList<TcpSocket> tcpSockets() {
    QList<TcpSocket> list;
    const QList<QByteArray> lines = readProc(QStringLiteral("/proc/net/tcp")).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() > 9)
            list.append({endpoint(f[1]), f[3].toInt(nullptr, 16), QString::fromLatin1(f[9])});
    }
    return list;
}

constexpr int kListen = 0x0A;
constexpr int kEstablished = 0x01;

// How many of `pid`'s sockets are at `local` in `state`.
int socketsOf(pid_t pid, const QString& local, int state) {
    const QSet<QString> mine = socketInodes(pid);
    int n = 0;
    for (const TcpSocket& s : tcpSockets())
        n += s.local == local && s.state == state && mine.contains(s.inode);
    return n;
}

bool someoneListensAt(const QString& local) {
    for (const TcpSocket& s : tcpSockets())
        if (s.local == local && s.state == kListen)
            return true;
    return false;
}

bool ownNetwork() {
    return qEnvironmentVariable("RV4836_OWN_NETWORK") == QLatin1String("1");
}

} // namespace

class TstRunScript : public QObject {
    Q_OBJECT
private slots:
    // The paths scripts/run starts are where CMake builds the programs.
    void programsAreWhereTheBuildPutsThem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("built");
        QTest::newRow("tool") << "rv4836_tool" << RV4836_TOOL_EXE;
        QTest::newRow("gateway") << "rv4836_gateway" << RV4836_GATEWAY_EXE;
        QTest::newRow("simulator") << "rv4836_sim" << RV4836_SIM_EXE;
    }
    void programsAreWhereTheBuildPutsThem() {
        QFETCH(QString, name);
        QFETCH(QString, built);
        const auto values = shellValues(sourceFile(QStringLiteral("scripts/programs.sh")));
        const auto it = values.find(name);
        QVERIFY2(it != values.end(), qPrintable(name));
        QCOMPARE(QDir::cleanPath(QStringLiteral(RV4836_BUILD_DIR "/") + it->second), QDir::cleanPath(built));
    }

    // Every build/release/... that README names is a program the tree builds there.
    void readmeNamesBuiltPrograms() {
        QFile list(QStringLiteral(RV4836_BUILD_DIR "/programs.txt"));
        QVERIFY(list.open(QIODevice::ReadOnly | QIODevice::Text));
        QSet<QString> built;
        for (const QByteArray& line : list.readAll().split('\n'))
            if (!line.isEmpty())
                built << QDir(QStringLiteral(RV4836_BUILD_DIR)).relativeFilePath(QString::fromUtf8(line));
        QFile readme(sourceFile(QStringLiteral("README.md")));
        QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
        static const QRegularExpression named(QStringLiteral("build/release/([^\\s`'\"()]+)"));
        QStringList stale;
        int seen = 0;
        for (auto it = named.globalMatch(QString::fromUtf8(readme.readAll())); it.hasNext(); ++seen) {
            const QString path = it.next().captured(1);
            if (!built.contains(path))
                stale << path;
        }
        QVERIFY(seen > 0);
        QVERIFY2(stale.isEmpty(),
                 qPrintable(QStringLiteral("not built: ") + stale.join(QStringLiteral(", "))));
    }

    // scripts/run, as README says to start it: its tool listens (and the demo's sensors connect), and
    // everything it started ends with the script, ended by its PID.
    void runStartsTheTool_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("listening"); // address:port
        QTest::addColumn<int>("sensors");
        // The machine's first address but 127.0.0.1 (here the network's 127.0.0.3), at the port shown.
        QTest::newRow("the tool") << QStringList{} << QStringLiteral("127.0.0.3:8080") << 0;
        QTest::newRow("the demo") << QStringList{QStringLiteral("--demo")}
                                  << QStringLiteral("127.0.0.2:%1").arg(kPort) << 3;
    }
    void runStartsTheTool() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, listening);
        QFETCH(int, sensors);
        if (arguments.isEmpty() && !ownNetwork())
            QSKIP("no network of its own: the tool would listen at this machine's address");
        QVERIFY2(!someoneListensAt(listening), qPrintable(listening + QStringLiteral(" is taken already")));

        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("RV4836_RUN_BUILT"), QStringLiteral(RV4836_BUILD_DIR));
        run.setProcessEnvironment(env);
        run.start(sourceFile(QStringLiteral("scripts/run")), arguments);
        QVERIFY2(run.waitForStarted(kWaitMs), qPrintable(run.errorString()));
        const pid_t script = pid_t(run.processId());
        QList<pid_t> started{script};
        // Whatever happens below, nothing the script started outlives the test.
        const auto end = qScopeGuard([&] {
            if (run.state() != QProcess::NotRunning) {
                ::kill(script, SIGKILL);
                run.waitForFinished(kWaitMs);
            }
            for (const pid_t pid : started)
                if (running(pid))
                    ::kill(pid, SIGKILL);
        });

        // The tool is the script itself (it execs it) or, in the demo, one of its children.
        const QString tool = canonical(QStringLiteral(RV4836_TOOL_EXE));
        const QString sim = canonical(QStringLiteral(RV4836_SIM_EXE));
        pid_t toolPid = 0;
        auto findTool = [&] {
            for (const pid_t pid : QList<pid_t>{script} + descendants(script)) {
                if (!started.contains(pid))
                    started << pid;
                if (exeOf(pid) == tool && socketsOf(pid, listening, kListen) == 1)
                    toolPid = pid;
            }
            return toolPid != 0;
        };
        auto ended = [&] { return run.state() == QProcess::NotRunning; };
        (void)QTest::qWaitFor([&] { return findTool() || ended(); }, kWaitMs);
        QVERIFY2(toolPid != 0, ended() ? "the script ended" : "no tool listens");
        if (sensors > 0) {
            (void)QTest::qWaitFor(
                [&] { return socketsOf(toolPid, listening, kEstablished) == sensors || ended(); }, kWaitMs);
            QCOMPARE(socketsOf(toolPid, listening, kEstablished), sensors);
            findTool(); // the simulator gathered too
            bool simStarted = false;
            for (const pid_t pid : started)
                simStarted = simStarted || exeOf(pid) == sim;
            QVERIFY(simStarted);
        }
        QVERIFY(run.state() == QProcess::Running);

        // Ctrl-C, or a stop from a desktop: the script ends, and with it the tool and the sensors.
        QCOMPARE(::kill(script, SIGTERM), 0);
        QVERIFY(run.waitForFinished(kWaitMs));
        for (const pid_t pid : started)
            QVERIFY2(QTest::qWaitFor([pid] { return !running(pid); }, kWaitMs), qPrintable(exeOf(pid)));
    }
};

QTEST_GUILESS_MAIN(TstRunScript)
#include "tst_run_script.moc"
