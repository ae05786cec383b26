// The systemd unit the package ships: systemd's own check finds nothing in it (where systemd-analyze
// exists), and it keeps the settings the service relies on. The program needs no display library.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kUnit = QStringLiteral(RV4836_GATEWAY_DEBIAN_DIR "/rv4836-gateway.service");
const QString kInstalledExe = QStringLiteral("/usr/bin/rv4836-gateway");

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TstGatewayPackage : public QObject {
    Q_OBJECT
private slots:
    // systemd-analyze verify checks every setting and that the commands exist; it warns (and still
    // exits 0) about a value it ignores, so any line about the unit fails. The installed program's
    // path is the built one here, since the package is not installed.
    void unitVerifies() {
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        const QString unit = readText(kUnit);
        QVERIFY(unit.contains(QLatin1String("ExecStart=") + kInstalledExe + QLatin1Char(' ')));
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("rv4836-gateway.service"));
        {
            QFile f(copy);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QString(unit).replace(kInstalledExe, QStringLiteral(RV4836_GATEWAY_EXE)).toUtf8());
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(analyze, {QStringLiteral("verify"), copy});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAll());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(out));
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(!line.contains(QLatin1String("rv4836-gateway")), qPrintable(out));
    }

    // A server without a display has no Qt Gui or Widgets: the program loads neither.
    void noDisplayLibraries() {
        const QString ldd = QStandardPaths::findExecutable(QStringLiteral("ldd"));
        if (ldd.isEmpty())
            QSKIP("ldd is not installed");
        QProcess p;
        p.start(ldd, {QStringLiteral(RV4836_GATEWAY_EXE)});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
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
        QTest::newRow("reload is SIGHUP")  << "ExecReload=/bin/kill -HUP $MAINPID";
        QTest::newRow("its configuration") << "ExecStart=/usr/bin/rv4836-gateway --config /etc/rv4836/gateway.conf";
        // clang-format on
    }
    void unitSettings() {
        QFETCH(QString, setting);
        const QStringList lines = readText(kUnit).split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(setting), qPrintable(setting));
    }
};

QTEST_GUILESS_MAIN(TstGatewayPackage)
#include "tst_gateway_package.moc"
