// What the packages ship. The systemd unit: systemd's own checks find nothing in it (where
// systemd-analyze exists), as shipped and with its commented credentials in use, and it keeps the
// settings the service relies on. The two Debian packages, built here from this build by cpack: every
// library a packaged binary links belongs to a package its Depends names, the binaries load from a
// throwaway root, each package has its copyright file, and the maintainer scripts do what they say,
// postrm's purge run against a root of the test's own (DPKG_ROOT, as dpkg gives it to a script when it
// installs into another tree).
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>
#include <set>

namespace {

const QString kUnit = QStringLiteral(RV4836_GATEWAY_DEBIAN_DIR "/rv4836-gateway.service");
const QString kInstalledExe = QStringLiteral("/usr/bin/rv4836-gateway");
constexpr int kRunMs = 240000; // cpack of a sanitizer build; everything else ends in seconds

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

bool writeText(const QString& path, const QString& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
}

struct Run {
    int code = -1; // -1: did not start, crashed or was ended after kRunMs
    QString out, err;
};

// One command, waited for (bounded); the environment's `env` entries (NAME=value) added.
Run run(const QString& exe, const QStringList& args, const QStringList& env = {}) {
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& e : env)
        environment.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(environment);
    p.start(exe, args);
    Run r;
    if (!p.waitForFinished(kRunMs)) {
        p.kill();
        p.waitForFinished(5000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The package names of a Depends field, every alternative of every clause, without versions or
// architectures: "libc6 (>= 2.34), a | b" is {libc6, a, b}.
std::set<QString> namesIn(const QString& field) {
    std::set<QString> names;
    for (const QString& clause : field.split(QLatin1Char(','), Qt::SkipEmptyParts))
        for (const QString& alternative : clause.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            names.insert(
                alternative.section(QLatin1Char('('), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed());
    return names;
}

// Under merged /usr a library has two paths and dpkg knows the one its package put it at; a soname is
// a link to the file the package also lists.
QStringList pathsOf(const QString& path) {
    QStringList paths{path};
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && real != path)
        paths << real;
    for (const QString& p : QStringList(paths))
        paths << (p.startsWith(QLatin1String("/usr/")) ? p.mid(4) : QLatin1String("/usr") + p);
    return paths;
}

// The installed package that holds each path (dpkg -S; "pkg:arch: /path" or "a, b: /path").
std::map<QString, QString> owners(const QStringList& paths) {
    std::map<QString, QString> owner;
    const Run r = run(tool("dpkg"), QStringList{QStringLiteral("-S")} + paths);
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QLatin1String(": /"));
        if (colon < 0)
            continue;
        const QString package =
            line.left(colon).section(QLatin1Char(','), 0, 0).section(QLatin1Char(':'), 0, 0);
        owner[line.mid(colon + 2).trimmed()] = package.trimmed();
    }
    return owner;
}

bool isElf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x7f"
                                                                  "ELF",
                                                                  4);
}

// The sonames a binary links directly: its NEEDED entries.
QStringList needed(const QString& binary) {
    QStringList names;
    static const QRegularExpression entry(QStringLiteral("^\\s*NEEDED\\s+(\\S+)\\s*$"),
                                          QRegularExpression::MultilineOption);
    auto it = entry.globalMatch(run(tool("objdump"), {QStringLiteral("-p"), binary}).out);
    while (it.hasNext())
        names << it.next().captured(1);
    return names;
}

// The unit with its commented credential lines in use, as an administrator's drop-in would have them.
QString withCredentials(const QString& unit) {
    static const QRegularExpression commented(QStringLiteral("^#((LoadCredential|ExecStart)=)"),
                                              QRegularExpression::MultilineOption);
    return QString(unit).replace(commented, QStringLiteral("\\1"));
}

} // namespace

class TstGatewayPackage : public QObject {
    Q_OBJECT

    // The packages, built once for the tests that read them; `packageError_` says why not.
    std::unique_ptr<QTemporaryDir> packageDir_;
    std::map<QString, QString> deb_;  // package name -> .deb
    std::map<QString, QString> root_; // package name -> its files and DEBIAN/, extracted
    QString packageError_;

    bool packages() {
        if (packageDir_)
            return packageError_.isEmpty();
        packageDir_ = std::make_unique<QTemporaryDir>();
        for (const char* needs : {"dpkg", "dpkg-deb", "dpkg-shlibdeps", "objdump", "ldd"})
            if (tool(needs).isEmpty())
                packageError_ +=
                    QStringLiteral("%1 is not installed (scripts/deps installs it). ").arg(needs);
        if (!packageError_.isEmpty())
            return false;
        const Run cpack =
            run(QStringLiteral(RV4836_CPACK_EXE),
                {QStringLiteral("--config"), QStringLiteral(RV4836_BUILD_DIR "/CPackConfig.cmake"),
                 QStringLiteral("-B"), packageDir_->path()});
        if (cpack.code != 0) {
            packageError_ = QStringLiteral("cpack: ") + cpack.out + cpack.err;
            return false;
        }
        for (const QString& name : {QStringLiteral("rv4836-tool"), QStringLiteral("rv4836-gateway")}) {
            const QStringList found =
                QDir(packageDir_->path()).entryList({name + QStringLiteral("_*.deb")}, QDir::Files);
            if (found.size() != 1) {
                packageError_ += QStringLiteral("no single %1_*.deb: %2. ").arg(name, found.join(u' '));
                continue;
            }
            deb_[name] = packageDir_->filePath(found.front());
            root_[name] = packageDir_->filePath(QStringLiteral("root-") + name);
            const Run x = run(tool("dpkg-deb"), {QStringLiteral("-x"), deb_[name], root_[name]});
            const Run e = run(tool("dpkg-deb"),
                              {QStringLiteral("-e"), deb_[name], root_[name] + QStringLiteral("/DEBIAN")});
            if (x.code != 0 || e.code != 0)
                packageError_ += name + QStringLiteral(": dpkg-deb: ") + x.err + e.err;
        }
        return packageError_.isEmpty();
    }

    QString field(const QString& package, const QString& name) {
        return run(tool("dpkg-deb"), {QStringLiteral("-f"), deb_[package], name}).out.trimmed();
    }

    void packagesData() {
        QTest::addColumn<QString>("package");
        QTest::newRow("tool") << "rv4836-tool";
        QTest::newRow("gateway") << "rv4836-gateway";
    }

private slots:
    // systemd-analyze verify checks every setting and that the commands exist; it warns (and still
    // exits 0) about a value it ignores, so any line about the unit fails. The installed program's
    // path is the built one here, since the package is not installed.
    void unitVerifies_data() {
        QTest::addColumn<bool>("credentials");
        QTest::newRow("as shipped") << false;
        QTest::newRow("its credential lines in use") << true;
    }
    void unitVerifies() {
        QFETCH(bool, credentials);
        const QString analyze = tool("systemd-analyze");
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        QString unit = readText(kUnit);
        QVERIFY(unit.contains(QLatin1String("ExecStart=") + kInstalledExe + QLatin1Char(' ')));
        if (credentials) {
            unit = withCredentials(unit);
            // clang-format off
            for (const char* line : {"LoadCredential=mqtt-password:/etc/rv4836/mqtt-password\n",
                                     "LoadCredential=mqtt-key:/etc/rv4836/client.key\n",
                                     "ExecStart=\n",
                                     "--mqtt-password-file %d/mqtt-password --mqtt-key %d/mqtt-key\n"})
                QVERIFY2(unit.contains(QLatin1String(line)), line);
            // clang-format on
        }
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("rv4836-gateway.service"));
        QVERIFY(writeText(copy, unit.replace(kInstalledExe, QStringLiteral(RV4836_GATEWAY_EXE))));
        const Run r = run(analyze, {QStringLiteral("verify"), copy});
        const QString out = r.out + r.err;
        QVERIFY2(r.code == 0, qPrintable(out));
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(!line.contains(QLatin1String("rv4836-gateway")), qPrintable(out));
    }

    // systemd's own exposure score of the unit's sandbox, offline (from the file, nothing started).
    void unitExposure() {
        const QString analyze = tool("systemd-analyze");
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        if (!run(analyze, {QStringLiteral("--help")}).out.contains(QLatin1String("--offline")))
            QSKIP("this systemd-analyze has no security --offline");
        const Run r = run(analyze, {QStringLiteral("security"), QStringLiteral("--offline=true"),
                                    QStringLiteral("--no-pager"), kUnit});
        const QRegularExpressionMatch m =
            QRegularExpression(
                QStringLiteral("Overall exposure level for rv4836-gateway\\.service: (\\d+\\.\\d)"))
                .match(r.out);
        QVERIFY2(r.code == 0 && m.hasMatch(), qPrintable(r.out + r.err));
        QVERIFY2(m.captured(1).toDouble() <= 2.0, qPrintable(r.out));
    }

    // A server without a display has no Qt Gui or Widgets: the program loads neither.
    void noDisplayLibraries() {
        const QString ldd = tool("ldd");
        if (ldd.isEmpty())
            QSKIP("ldd is not installed");
        const QString out = run(ldd, {QStringLiteral(RV4836_GATEWAY_EXE)}).out;
        QVERIFY2(out.contains(QLatin1String("libQt6Core")) && out.contains(QLatin1String("libQt6Network")),
                 qPrintable(out));
        QVERIFY2(!out.contains(QLatin1String("libQt6Gui")) && !out.contains(QLatin1String("libQt6Widgets")),
                 qPrintable(out));
    }

    void unitSettings_data() {
        QTest::addColumn<QString>("setting");
        // clang-format off
        QTest::newRow("own user")          << "DynamicUser=yes";
        QTest::newRow("state")             << "StateDirectory=rv4836";
        QTest::newRow("record and logs")   << "LogsDirectory=rv4836";
        QTest::newRow("read-only system")  << "ProtectSystem=strict";
        QTest::newRow("no new privileges") << "NoNewPrivileges=yes";
        QTest::newRow("no capabilities")   << "CapabilityBoundingSet=";
        QTest::newRow("restart")           << "Restart=on-failure";
        QTest::newRow("not on a bad line") << "RestartPreventExitStatus=2";
        QTest::newRow("reload is SIGHUP")  << "ExecReload=/bin/kill -HUP $MAINPID";
        QTest::newRow("its configuration") << "ExecStart=/usr/bin/rv4836-gateway --config /etc/rv4836/gateway.conf";
        // clang-format on
    }
    void unitSettings() {
        QFETCH(QString, setting);
        const QStringList lines = readText(kUnit).split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(setting), qPrintable(setting));
    }

    // What the unit does not restart is what the program gives for a mistake a restart cannot mend.
    void badStartIsNotRestarted_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("args");
        // clang-format off
        QTest::newRow("a bad value in the file") << QByteArray("[gateway]\npoll-ms = 1\n") << QStringList();
        QTest::newRow("an unknown key")          << QByteArray("[gateway]\npoll = 1000\n") << QStringList();
        QTest::newRow("an unknown option")       << QByteArray("[gateway]\n") << QStringList{"--poll", "1000"};
        // clang-format on
    }
    void badStartIsNotRestarted() {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, args);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^RestartPreventExitStatus=(\\d+)$"),
                               QRegularExpression::MultilineOption)
                .match(readText(kUnit));
        QVERIFY(m.hasMatch());
        QTemporaryDir dir;
        const QString conf = dir.filePath(QStringLiteral("gateway.conf"));
        QVERIFY(writeText(conf, QString::fromUtf8(config)));
        const Run r =
            run(QStringLiteral(RV4836_GATEWAY_EXE),
                QStringList{QStringLiteral("--config"), conf, QStringLiteral("--listen"),
                            QStringLiteral("127.0.0.1:1"), QStringLiteral("--state-dir"), dir.path()} +
                    args);
        QVERIFY2(r.code == m.captured(1).toInt(),
                 qPrintable(QString::number(r.code) + QLatin1Char(' ') + r.err));
    }

    // apt-get installs what Depends names: every library a packaged binary links directly (NEEDED)
    // must come from one of those packages, or the program cannot start where it is not there anyway.
    // The binaries, extracted into a throwaway root, find every library.
    void dependsNameEveryLinkedLibrary_data() { packagesData(); }
    void dependsNameEveryLinkedLibrary() {
        QFETCH(QString, package);
        QVERIFY2(packages(), qPrintable(packageError_));
        const std::set<QString> depends = namesIn(field(package, QStringLiteral("Depends")));
        QStringList binaries;
        QDirIterator it(root_[package] + QStringLiteral("/usr"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString f = it.next(); isElf(f))
                binaries << f;
        QVERIFY2(!binaries.isEmpty(), qPrintable(package));
        QStringList missing;
        for (const QString& binary : binaries) {
            const QStringList sonames = needed(binary);
            QVERIFY2(!sonames.isEmpty(), qPrintable(binary));
            // Where this system's loader finds each one (the throwaway root has only our files).
            const Run ldd = run(tool("ldd"), {binary});
            QVERIFY2(ldd.code == 0 && !ldd.out.contains(QLatin1String("not found")), qPrintable(ldd.out));
            std::map<QString, QString> found;
            // "libx.so.1 => /path (0x..)", or the loader by its path alone: "/lib64/ld-linux-x86-64.so.2
            // (0x..)".
            static const QRegularExpression resolved(QStringLiteral("^\\s*(?:(\\S+) => )?(/\\S+) \\(0x"),
                                                     QRegularExpression::MultilineOption);
            for (auto m = resolved.globalMatch(ldd.out); m.hasNext();) {
                const QRegularExpressionMatch one = m.next();
                const QString name =
                    one.captured(1).isEmpty() ? QFileInfo(one.captured(2)).fileName() : one.captured(1);
                found[name] = one.captured(2);
            }
            QStringList candidates;
            for (const QString& soname : sonames) {
                QVERIFY2(found.count(soname), qPrintable(binary + QLatin1String(": ") + soname + ldd.out));
                candidates << pathsOf(found[soname]);
            }
            const std::map<QString, QString> owner = owners(candidates);
            for (const QString& soname : sonames) {
                QString from;
                for (const QString& path : pathsOf(found[soname]))
                    if (const auto o = owner.find(path); from.isEmpty() && o != owner.end())
                        from = o->second;
                if (from.isEmpty() || !depends.count(from))
                    missing << QStringLiteral("%1 links %2 (%3, package %4)")
                                   .arg(QFileInfo(binary).fileName(), soname, found[soname],
                                        from.isEmpty() ? QStringLiteral("none") : from);
            }
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(missing.join(QLatin1String("; ")) + QLatin1String(" - Depends: ") +
                            field(package, QStringLiteral("Depends"))));
    }

    // What apt-get would do with the package here: every Depends clause is met by a package this
    // machine has (it built and ran the binaries), at the version asked for, so the names are real.
    void dependsAreMetHere_data() { packagesData(); }
    void dependsAreMetHere() {
        QFETCH(QString, package);
        QVERIFY2(packages(), qPrintable(packageError_));
        const QString depends = field(package, QStringLiteral("Depends"));
        QVERIFY(!depends.isEmpty());
        static const QRegularExpression term(
            QStringLiteral("^([a-z0-9][a-z0-9+.-]+)(?::\\S+)?\\s*(?:\\((\\S+)\\s+(\\S+)\\))?$"));
        for (const QString& clause : depends.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool met = false;
            for (const QString& alternative : clause.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                const QRegularExpressionMatch m = term.match(alternative.trimmed());
                QVERIFY2(m.hasMatch(), qPrintable(alternative));
                const Run q =
                    run(tool("dpkg-query"),
                        {QStringLiteral("-W"), QStringLiteral("-f=${Status} ${Version}\n"), m.captured(1)});
                const QString line = q.out.section(QLatin1Char('\n'), 0, 0);
                if (q.code != 0 || !line.startsWith(QLatin1String("install ok installed ")))
                    continue;
                const QString version = line.section(QLatin1Char(' '), 3);
                const QString op = m.captured(2) == QLatin1String(">=")  ? QStringLiteral("ge")
                                   : m.captured(2) == QLatin1String("=") ? QStringLiteral("eq")
                                                                         : m.captured(2);
                met = m.captured(2).isEmpty() ||
                      run(tool("dpkg"), {QStringLiteral("--compare-versions"), version, op, m.captured(3)})
                              .code == 0;
                if (met)
                    break;
            }
            QVERIFY2(met, qPrintable(clause + QLatin1String(" in ") + depends));
        }
    }

    // What no binary shows: the window's platform plugins and a CJK font, and the system's CAs that
    // mqtts:// checks the broker against by default.
    void controlFields_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("clause");
        // clang-format off
        QTest::newRow("tool: platform plugins") << "rv4836-tool"    << "Depends"    << "qt6-qpa-plugins";
        QTest::newRow("tool: a CJK font")       << "rv4836-tool"    << "Depends"    << "fonts-wqy-zenhei | fonts-noto-cjk";
        QTest::newRow("gateway: MQTT client")   << "rv4836-gateway" << "Depends"    << "libmosquitto1";
        QTest::newRow("gateway: the CAs")       << "rv4836-gateway" << "Recommends" << "ca-certificates";
        // clang-format on
    }
    void controlFields() {
        QFETCH(QString, package);
        QFETCH(QString, name);
        QFETCH(QString, clause);
        QVERIFY2(packages(), qPrintable(packageError_));
        QStringList clauses;
        for (const QString& c : field(package, name).split(QLatin1Char(','), Qt::SkipEmptyParts))
            clauses << c.section(QLatin1Char('('), 0, 0).trimmed();
        QVERIFY2(clauses.contains(clause), qPrintable(name + QLatin1String(": ") + clauses.join(u',')));
    }

    // Each package's copyright file, machine-readable.
    void copyrightShipped_data() { packagesData(); }
    void copyrightShipped() {
        QFETCH(QString, package);
        QVERIFY2(packages(), qPrintable(packageError_));
        const QString text = readText(root_[package] + QStringLiteral("/usr/share/doc/") + package +
                                      QStringLiteral("/copyright"));
        QVERIFY2(text.startsWith(QLatin1String(
                     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")),
                 qPrintable(text));
        for (const char* key : {"\nFiles: ", "\nCopyright: ", "\nLicense: "})
            QVERIFY2(text.contains(QLatin1String(key)), key);
    }

    // The packaged maintainer scripts: executable, and sh reads them.
    void maintainerScripts_data() {
        QTest::addColumn<QString>("script");
        for (const char* s : {"postinst", "prerm", "postrm"})
            QTest::newRow(s) << s;
    }
    void maintainerScripts() {
        QFETCH(QString, script);
        QVERIFY2(packages(), qPrintable(packageError_));
        const QString path = root_[QStringLiteral("rv4836-gateway")] + QStringLiteral("/DEBIAN/") + script;
        QVERIFY2(QFileInfo(path).isExecutable(), qPrintable(path));
        const Run r = run(QStringLiteral("/bin/sh"), {QStringLiteral("-n"), path});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }

    // A purge takes the state and the record, each the dynamic user's directory under private/ and
    // the link to it; every other action keeps them, and nothing else under /var goes.
    void postrmPurge_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("there");
        QTest::addColumn<bool>("removed");
        // clang-format off
        QTest::newRow("purge")              << "purge"   << true  << true;
        QTest::newRow("purge, nothing left") << "purge"  << false << true;
        QTest::newRow("remove")             << "remove"  << true  << false;
        QTest::newRow("upgrade")            << "upgrade" << true  << false;
        // clang-format on
    }
    void postrmPurge() {
        QFETCH(QString, action);
        QFETCH(bool, there);
        QFETCH(bool, removed);
        QVERIFY2(packages(), qPrintable(packageError_));
        QTemporaryDir root;
        const QDir r(root.path());
        const QStringList ours{QStringLiteral("var/lib/private/rv4836/shared-codes"),
                               QStringLiteral("var/log/private/rv4836/readings.csv"),
                               QStringLiteral("var/log/private/rv4836/readings.csv.1")};
        const QStringList others{
            QStringLiteral("var/lib/private/other/state"), QStringLiteral("var/lib/other/state"),
            QStringLiteral("var/log/private/other/log"), QStringLiteral("var/log/other.log"),
            QStringLiteral("etc/rv4836/gateway.conf")};
        for (const QString& f : (there ? ours : QStringList()) + others) {
            QVERIFY(r.mkpath(QFileInfo(f).path()));
            QVERIFY(writeText(r.filePath(f), QStringLiteral("x\n")));
        }
        if (there) {
            QVERIFY(
                QFile::link(QStringLiteral("private/rv4836"), r.filePath(QStringLiteral("var/lib/rv4836"))));
            QVERIFY(
                QFile::link(QStringLiteral("private/rv4836"), r.filePath(QStringLiteral("var/log/rv4836"))));
        }
        // Every removal is under DPKG_ROOT, so that a fault here cannot purge this machine's own.
        const QString script = root_[QStringLiteral("rv4836-gateway")] + QStringLiteral("/DEBIAN/postrm");
        static const QRegularExpression hostPath(QStringLiteral("(?<!\\$\\{DPKG_ROOT:-\\})/var/"));
        for (const QString& line : readText(script).split(QLatin1Char('\n')))
            QVERIFY2(line.trimmed().startsWith(QLatin1Char('#')) || !line.contains(hostPath),
                     qPrintable(line));
        const Run postrm = run(script, {action}, {QStringLiteral("DPKG_ROOT=") + root.path()});
        QVERIFY2(postrm.code == 0, qPrintable(postrm.out + postrm.err));
        for (const QString& f : others)
            QVERIFY2(QFile::exists(r.filePath(f)), qPrintable(f));
        QVERIFY(r.exists(QStringLiteral("var/lib/private")) && r.exists(QStringLiteral("var/log/private")));
        // clang-format off
        for (const char* d : {"var/lib/private/rv4836", "var/log/private/rv4836", "var/lib/rv4836", "var/log/rv4836"}) {
            // clang-format on
            const QFileInfo info(r.filePath(QLatin1String(d)));
            const bool exists = info.exists() || info.isSymLink();
            QVERIFY2(exists == (there && !removed), d);
        }
    }
};

QTEST_GUILESS_MAIN(TstGatewayPackage)
#include "tst_gateway_package.moc"
