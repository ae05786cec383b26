// The gateway's record under faults: a full disk (a small file system of the test's own), a record
// removed or replaced while it is written, a rotation that its folder refuses (the folder read-only,
// the file in it writable). The real gateway with the simulator, and the record file itself where a
// case needs many limits or an exact amount of room. It runs in a mount namespace of its own
// (tests/support/own_mounts.sh); where none can be had, the cases that mount are skipped.
#include "gateway/record.h"
#include "gateway_support.h"
#include "monitor/csv.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace rv::gateway::test;
using rv::gateway::RecordFile;

constexpr unsigned long kMountFlags = MS_NOSUID | MS_NODEV;

bool ownMounts() {
    return qEnvironmentVariableIsSet("RV4836_OWN_MOUNTS");
}

// A small file system of its own (tmpfs) at `dir`, unmounted again at the end of the case, so that
// the temporary folder under it can be removed.
class Disk {
public:
    Disk(const QString& dir, const QByteArray& size) : dir_(dir.toLocal8Bit()) {
        ok_ = QDir().mkpath(dir) &&
              ::mount("tmpfs", dir_.constData(), "tmpfs", kMountFlags, ("size=" + size).constData()) == 0;
    }
    ~Disk() {
        for (const QByteArray& m : bound_)
            ::umount2(m.constData(), MNT_DETACH);
        if (ok_)
            ::umount2(dir_.constData(), MNT_DETACH);
    }
    bool ok() const { return ok_; }
    // The folder read-only, `file` in it still writable: the file bound onto itself, then the
    // folder's mount made read-only (its own flag, not the file system's).
    bool readOnly(const QString& file) {
        const QByteArray f = file.toLocal8Bit();
        if (::mount(f.constData(), f.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        bound_.push_back(f);
        return ::mount(nullptr, dir_.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kMountFlags,
                       nullptr) == 0;
    }
    // The folder writable again, its file no longer a mount of its own.
    bool writable() {
        for (const QByteArray& m : bound_)
            if (::umount2(m.constData(), MNT_DETACH) != 0)
                return false;
        bound_.clear();
        return ::mount(nullptr, dir_.constData(), nullptr, MS_BIND | MS_REMOUNT | kMountFlags, nullptr) == 0;
    }

private:
    QByteArray dir_;
    std::vector<QByteArray> bound_;
    bool ok_ = false;
};

// Fills the disk of `path` up, but for `room` bytes: writes until the system says it is full, then
// gives that much back.
bool fill(const QString& path, qint64 room) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    qint64 size = 0;
    for (ssize_t n; (n = ::write(fd, block.constData(), std::size_t(block.size()))) > 0;)
        size += n;
    const bool ok = errno == ENOSPC && size > room && ::ftruncate(fd, size - room) == 0;
    ::close(fd);
    return ok;
}

QStringList fields(int i) {
    return {
        "2027-01-02T07:20:00.674+00:00", QString::number(i), "", "127.0.0.1:40000", "1", "21.00", "40.00"};
}

QStringList texts(const RecordFile::Lines& lines) {
    QStringList out;
    for (const RecordFile::Line& l : lines)
        out << l.text;
    return out;
}

// The rows of a record (its header first), read as a spreadsheet would; each must have 7 columns.
std::vector<QStringList> rowsOf(const QByteArray& bytes) {
    const auto rows = rv::monitor::parseCsv(bytes);
    if (!rows)
        return {};
    return *rows;
}

// Every row whole: the file ends at a line end, and every record has the record's 7 columns.
void verifyWhole(const QByteArray& bytes, const char* what) {
    QVERIFY2(bytes.endsWith("\r\n"),
             qPrintable(QStringLiteral("%1 ends with: %2").arg(what, QString::fromUtf8(bytes.right(60)))));
    const auto rows = rv::monitor::parseCsv(bytes);
    QVERIFY2(rows && !rows->empty(), what);
    QCOMPARE(rows->front(), rv::gateway::recordHeader());
    for (const QStringList& row : *rows)
        QVERIFY2(row.size() == 7, qPrintable(QStringLiteral("%1: a row of %2 columns: %3")
                                                 .arg(what)
                                                 .arg(row.size())
                                                 .arg(row.join(QLatin1Char(',')))));
}

qint64 lastRecorded(const QString& err) {
    static const QRegularExpression re(QStringLiteral("^summary: .*, recorded (\\d+)"),
                                       QRegularExpression::MultilineOption);
    qint64 n = -1;
    for (auto it = re.globalMatch(err); it.hasNext();)
        n = it.next().captured(1).toLongLong();
    return n;
}

// The real gateway listening, and `sensors` simulated ones polled every 50 ms.
struct Site {
    std::unique_ptr<Program> gateway;
    std::unique_ptr<Program> sim;

    bool start(const QString& state, const QStringList& args, int sensors) {
        const quint16 port = freePort();
        gateway = std::make_unique<Program>(RV4836_GATEWAY_EXE,
                                            QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(port),
                                                        "--poll-ms", "50", "--summary-s", "1", "--state-dir",
                                                        state} +
                                                args,
                                            QStringList{"LC_ALL=C"});
        const QString listening = QStringLiteral("listening on 127.0.0.1:%1").arg(port);
        QDeadlineTimer deadline(kWaitMs);
        while (!gateway->err().contains(listening) && !gateway->finished() && !deadline.hasExpired())
            QTest::qWait(20);
        if (!gateway->err().contains(listening))
            return false;
        sim = std::make_unique<Program>(
            RV4836_SIM_EXE, QStringList{"--sensors", QString::number(sensors), "--address", "1",
                                        "--device-code", "500000", "--port", QString::number(port)});
        return true;
    }
    QString err() const { return gateway->err(); }
    // SIGTERM; true once it exited 0.
    bool stop() {
        gateway->signal(SIGTERM);
        QDeadlineTimer deadline(kWaitMs);
        while (!gateway->finished() && !deadline.hasExpired())
            QTest::qWait(20);
        sim->signal(SIGTERM);
        return gateway->finished() && gateway->exitStatus() == QProcess::NormalExit &&
               gateway->exitCode() == 0;
    }
};

} // namespace

class TstGatewayRecord : public QObject {
    Q_OBJECT

private slots:
    // A disk that fills up: the system's reason in one line, the file at its last whole row, and once
    // there is room again the rows go on by themselves, with one line that says how many were lost.
    // The summary's count is what the file holds, also when the disk is full again at the stop.
    void fullDisk() {
        if (!ownMounts())
            QSKIP("no mount namespace of its own here");
        QTemporaryDir dir;
        Disk disk(dir.filePath("disk"), "64k");
        QVERIFY(disk.ok());
        const QString record = dir.filePath("disk/record.csv");
        const QString room = dir.filePath("disk/room");
        writeFile(room, QByteArray(16 * 1024, 'x'));
        Site site;
        QVERIFY(site.start(dir.filePath("state"), {"--record", record}, 20));

        const QString stopped =
            QStringLiteral("warning: %1: writing the record failed: No space left on device").arg(record);
        QTRY_VERIFY_WITH_TIMEOUT(site.err().contains(stopped), kWaitMs);
        const QByteArray full = readAll(record);
        verifyWhole(full, "the full record");
        if (QTest::currentTestFailed())
            return;

        QVERIFY(QFile::remove(room));
        static const QRegularExpression resumed(QStringLiteral("^record %1: writing again, (\\d+) rows lost$")
                                                    .arg(QRegularExpression::escape(record)),
                                                QRegularExpression::MultilineOption);
        QTRY_VERIFY2_WITH_TIMEOUT(resumed.match(site.err()).hasMatch(), qPrintable(site.err().right(3000)),
                                  kWaitMs);
        const QString err = site.err();
        const auto m = resumed.match(err);
        QVERIFY(m.captured(1).toLongLong() > 0);
        QCOMPARE(err.left(m.capturedStart()).count(QStringLiteral("writing the record failed")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(record).size() > full.size() + 8 * 1024, kWaitMs);

        QVERIFY2(site.stop(), qPrintable(site.err()));
        const QByteArray bytes = readAll(record);
        QVERIFY(bytes.startsWith(full));
        verifyWhole(bytes, "the record");
        QCOMPARE(lastRecorded(site.err()), qint64(rowsOf(bytes).size()) - 1);
    }

    // A record removed or replaced while the gateway writes it (logrotate without copytruncate, an
    // operator's rm): noticed at the next flush, said, and a new file opened at the path.
    void removedRecord_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("removed") << "rm";
        QTest::newRow("moved away") << "mv";
        QTest::newRow("replaced by an empty file") << "mv and touch";
    }
    void removedRecord() {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString record = dir.filePath("record.csv");
        Site site;
        QVERIFY(site.start(dir.filePath("state"), {"--record", record}, 5));
        QTRY_VERIFY_WITH_TIMEOUT(rowsOf(readAll(record)).size() > 5, kWaitMs);
        if (how == "rm") {
            QVERIFY(QFile::remove(record));
        } else {
            QVERIFY(QFile::rename(record, record + ".old"));
            if (how.contains("touch"))
                writeFile(record, {});
        }
        const QString line =
            QStringLiteral("warning: record %1 was removed or replaced: recording into a new file there")
                .arg(record);
        QTRY_VERIFY_WITH_TIMEOUT(site.err().contains(line), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rowsOf(readAll(record)).size() > 5, kWaitMs);
        QVERIFY2(site.stop(), qPrintable(site.err()));
        QCOMPARE(site.err().count(line), 1);
        verifyWhole(readAll(record), "the new record");
        const qint64 rows = qint64(rowsOf(readAll(record)).size()) - 1;
        if (how == "rm") {
            QVERIFY(rows <= lastRecorded(site.err()));
        } else {
            verifyWhole(readAll(record + ".old"), "the record moved away");
            QCOMPARE(rows + qint64(rowsOf(readAll(record + ".old")).size()) - 1, lastRecorded(site.err()));
        }
    }

    // A rotation that the record's folder refuses: the rows go on into the file past the limit, one
    // warning, nothing lost.
    void failedRotation() {
        if (!ownMounts())
            QSKIP("no mount namespace of its own here");
        QTemporaryDir dir;
        Disk disk(dir.filePath("disk"), "8m");
        QVERIFY(disk.ok());
        const QString record = dir.filePath("disk/record.csv");
        // Just short of 1 MiB already, in rows the gateway would write.
        QByteArray start =
            rv::monitor::utf8Bom() + rv::monitor::csvRecord(rv::gateway::recordHeader()).toUtf8();
        const QByteArray row = "2027-01-02T07:20:00.674+00:00,500000,,127.0.0.1:40000,1,21.00,40.00\r\n";
        while (start.size() + row.size() < 1024 * 1024 - 2048)
            start += row;
        const qint64 before = qint64(rowsOf(start).size()) - 1;
        writeFile(record, start);
        QVERIFY(disk.readOnly(record));
        Site site;
        QVERIFY(site.start(dir.filePath("state"), {"--record", record, "--record-max-mib", "1"}, 20));
        const QString warning =
            QStringLiteral("warning: %1: cannot rotate the record into %1.1: ").arg(record);
        QTRY_VERIFY_WITH_TIMEOUT(site.err().contains(warning), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(QFile(record).size() > 1024 * 1024 + 16 * 1024, kWaitMs);
        QVERIFY2(site.stop(), qPrintable(site.err()));
        QCOMPARE(site.err().count(warning), 1);
        QVERIFY(!QFile::exists(record + ".1"));
        const QByteArray bytes = readAll(record);
        QVERIFY(bytes.startsWith(start));
        verifyWhole(bytes, "the record");
        QCOMPARE(qint64(rowsOf(bytes).size()) - 1 - before, lastRecorded(site.err()));
    }

    // The writer itself at a full disk: the file cut back to its last whole row (to nothing, the
    // header with it, when not even that fitted), its rows counted as written, one line; nothing
    // more said while it fails; and once there is room, the header where it is due and the rows
    // that come, with the count of those lost.
    void fullDiskCutsBackToTheLastWholeRow_data() {
        QTest::addColumn<qint64>("room");
        QTest::newRow("no room at all") << qint64(0);
        QTest::newRow("room for some of the rows") << qint64(4096);
    }
    void fullDiskCutsBackToTheLastWholeRow() {
        QFETCH(qint64, room);
        if (!ownMounts())
            QSKIP("no mount namespace of its own here");
        QTemporaryDir dir;
        Disk disk(dir.filePath("disk"), "64k");
        QVERIFY(disk.ok());
        const QString path = dir.filePath("disk/r.csv");
        const QString filler = dir.filePath("disk/filler");
        QVERIFY(fill(filler, room));
        RecordFile record;
        QVERIFY(record.open(path, 0, 10).isEmpty());
        constexpr int kRows = 200; // more than a page
        RecordFile::Lines said;
        for (int i = 0; i < kRows; ++i)
            said += record.append(fields(i));
        said += record.flush();
        QCOMPARE(texts(said),
                 QStringList{QStringLiteral("warning: %1: writing the record failed: %2; rows are "
                                            "lost until it can be written again")
                                 .arg(path, rv::monitor::systemReason(ENOSPC))});
        const QByteArray full = readAll(path);
        if (room == 0) {
            QCOMPARE(full, QByteArray());
            QCOMPARE(record.rows(), std::uint64_t(0));
        } else {
            verifyWhole(full, "the full record");
            QVERIFY(record.rows() > 0 && record.rows() < kRows);
            QCOMPARE(rowsOf(full).size() - 1, std::size_t(record.rows()));
        }
        const std::uint64_t written = record.rows();
        said = record.append(fields(kRows));
        said += record.flush();
        QVERIFY(texts(said).isEmpty());
        QCOMPARE(readAll(path), full);

        QVERIFY(QFile::remove(filler));
        said = record.append(fields(kRows + 1));
        said += record.flush();
        QCOMPARE(
            texts(said),
            QStringList{
                QStringLiteral("record %1: writing again, %2 rows lost").arg(path).arg(kRows + 1 - written)});
        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.startsWith(full));
        verifyWhole(bytes, "the record");
        QCOMPARE(rowsOf(bytes).size() - 1, std::size_t(record.rows()));
        QCOMPARE(rowsOf(bytes).back().at(1), QString::number(kRows + 1));
        QVERIFY(texts(record.close()).isEmpty());
    }

    // A file that ends inside a row (a crash, an earlier full disk) is continued on a line of its
    // own, so the next row is whole; one that ends at a line end is continued as it is.
    void continuesOnALineOfItsOwn_data() {
        const QByteArray head =
            rv::monitor::utf8Bom() + rv::monitor::csvRecord(rv::gateway::recordHeader()).toUtf8();
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QByteArray>("between");
        QTest::newRow("inside a row") << head + "2027-01-02T07:20:00.674+00:00,100" << QByteArray("\r\n");
        QTest::newRow("inside the header") << head.left(20) << QByteArray("\r\n");
        QTest::newRow("at a CRLF") << head << QByteArray();
        QTest::newRow("at a bare LF") << head + "a,b\n" << QByteArray();
    }
    void continuesOnALineOfItsOwn() {
        QFETCH(QByteArray, existing);
        QFETCH(QByteArray, between);
        QTemporaryDir dir;
        const QString path = dir.filePath("r.csv");
        writeFile(path, existing);
        RecordFile record;
        QVERIFY(record.open(path, 0, 10).isEmpty());
        QVERIFY(record.append(fields(1)).isEmpty());
        QVERIFY(record.close().isEmpty());
        QCOMPARE(readAll(path), existing + between + rv::monitor::csvRecord(fields(1)).toUtf8());
    }

    // A rotation that fails is tried again a limit further on, not at every row; once the folder
    // takes it, the file is rotated with every row in it.
    void rotationTriedAgainALimitOn() {
        if (!ownMounts())
            QSKIP("no mount namespace of its own here");
        QTemporaryDir dir;
        Disk disk(dir.filePath("disk"), "1m");
        QVERIFY(disk.ok());
        const QString path = dir.filePath("disk/r.csv");
        writeFile(path, {});
        QVERIFY(disk.readOnly(path));
        RecordFile record;
        QVERIFY(record.open(path, 400, 2).isEmpty());
        int appended = 0;
        QStringList said;
        const auto add = [&](int n) {
            for (int i = 0; i < n; ++i)
                said += texts(record.append(fields(appended++)));
            said += texts(record.flush());
        };
        const QString warning = QStringLiteral("warning: %1: cannot rotate the record into %1.1: ").arg(path);
        add(5); // 64 bytes a row, 57 the head: under 400
        QVERIFY2(said.isEmpty(), qPrintable(said.join('\n')));
        add(2); // past 400
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(warning), qPrintable(said[0]));
        add(4); // past 400 and within 800: not tried again
        QCOMPARE(said.size(), 1);
        add(1); // past 800
        QCOMPARE(said.size(), 2);
        QVERIFY(said[1].startsWith(warning));
        QCOMPARE(rowsOf(readAll(path)).size() - 1, std::size_t(appended));

        QVERIFY(disk.writable());
        add(6); // past 1200: rotated
        QCOMPARE(said.size(), 2);
        QCOMPARE(record.rotations(), 1);
        QVERIFY(texts(record.close()).isEmpty());
        verifyWhole(readAll(path + ".1"), "the rotated record");
        verifyWhole(readAll(path), "the new record");
        QCOMPARE(rowsOf(readAll(path + ".1")).size() - 1 + rowsOf(readAll(path)).size() - 1,
                 std::size_t(appended));
        QVERIFY(rowsOf(readAll(path + ".1")).size() - 1 > 12);
        QCOMPARE(record.rows(), std::uint64_t(appended));
    }
};

QTEST_GUILESS_MAIN(TstGatewayRecord)
#include "tst_gateway_record.moc"
