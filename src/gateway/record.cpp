#include "gateway/record.h"

#include "monitor/csv.h"

#include <QFile>
#include <cerrno>
#include <cstdio>

namespace rv::gateway {

namespace {
// Gathered rows are written when they reach this size, or at the next flush().
constexpr qsizetype kWriteAt = 64 * 1024;
// The log rule's causes.
const QString kErrors = QStringLiteral("record errors");
const QString kResumed = QStringLiteral("record written again");
const QString kReplaced = QStringLiteral("record replaced");
const QString kRotation = QStringLiteral("record rotation");
} // namespace

QStringList recordHeader() {
    return {QStringLiteral("time"),    QStringLiteral("identity"), QStringLiteral("name"),
            QStringLiteral("peer"),    QStringLiteral("address"),  QStringLiteral("temperature"),
            QStringLiteral("humidity")};
}

RecordFile::RecordFile() = default;
RecordFile::~RecordFile() {
    close();
}

QString RecordFile::open(const QString& path, qint64 maxBytes, int keep) {
    close();
    maxBytes_ = maxBytes;
    keep_ = keep;
    path_ = path;
    if (QString e = openFile(); !e.isEmpty()) {
        path_.clear();
        return e;
    }
    return {};
}

QString RecordFile::openFile() {
    // A new file: the byte order mark once, then the header.
    if (const QString e = file_.open(path_, head()); !e.isEmpty())
        return QStringLiteral("%1: cannot write the record: %2").arg(path_, e);
    size_ = fileSize() + pending_.size();
    rotateAt_ = maxBytes_;
    return {};
}

QByteArray RecordFile::head() {
    return monitor::utf8Bom() + monitor::csvRecord(recordHeader()).toUtf8();
}

qint64 RecordFile::fileSize() const {
    // An empty file gets the head with its first rows.
    return file_.size() > 0 ? file_.size() : head().size();
}

RecordFile::Lines RecordFile::append(const QStringList& fields) {
    Lines said;
    if (!isOpen())
        return said;
    const QByteArray row = monitor::csvRecord(fields).toUtf8();
    if (maxBytes_ > 0 && size_ > 0 && size_ + row.size() > rotateAt_ && file_.isOpen())
        rotate(said);
    pending_ += row;
    ends_.push_back(pending_.size());
    size_ += row.size();
    if (pending_.size() >= kWriteAt)
        write(said);
    return said;
}

RecordFile::Lines RecordFile::flush() {
    Lines said;
    if (!isOpen())
        return said;
    if (file_.isOpen() && !file_.namedBy(path_)) {
        said.push_back(
            {kReplaced, QStringLiteral("warning: record %1 was removed or replaced: recording into "
                                       "a new file there")
                            .arg(path_)});
        file_.close();
        if (const QString e = openFile(); !e.isEmpty())
            failed(e, ends_.size(), said);
    }
    write(said);
    return said;
}

void RecordFile::write(Lines& said) {
    if (!file_.isOpen()) {
        if (pending_.isEmpty())
            return;
        if (const QString e = openFile(); !e.isEmpty()) {
            failed(e, ends_.size(), said);
            return;
        }
    }
    if (pending_.isEmpty())
        return;
    const monitor::LineFile::Written w = file_.append(pending_, ends_);
    rows_ += w.lines;
    const std::size_t lost = ends_.size() - w.lines;
    pending_.clear();
    ends_.clear();
    size_ = fileSize();
    // Rows in the file again: it goes on, even if this write is cut short once more.
    if (failing_ && w.lines > 0) {
        failing_ = false;
        said.push_back(
            {kResumed, QStringLiteral("record %1: writing again, %2 rows lost").arg(path_).arg(lost_)});
        lost_ = 0;
    }
    if (w.error != 0)
        failed(QStringLiteral("%1: writing the record failed: %2").arg(path_, monitor::systemReason(w.error)),
               lost, said);
}

void RecordFile::failed(const QString& reason, std::size_t lost, Lines& said) {
    pending_.clear();
    ends_.clear();
    lost_ += lost;
    // One line when it stops; the one when it goes on again says how many rows were lost meanwhile.
    if (!failing_)
        said.push_back(
            {kErrors,
             QStringLiteral("warning: %1; rows are lost until it can be written again").arg(reason)});
    failing_ = true;
}

void RecordFile::rotate(Lines& said) {
    // What was gathered belongs to the file being rotated.
    write(said);
    const QString first = path_ + QStringLiteral(".1");
    QFile::remove(QStringLiteral("%1.%2").arg(path_).arg(keep_));
    for (int n = keep_ - 1; n >= 1; --n) {
        const QString from = QStringLiteral("%1.%2").arg(path_).arg(n);
        if (QFile::exists(from))
            QFile::rename(from, QStringLiteral("%1.%2").arg(path_).arg(n + 1));
    }
    // Never over a rotated file that could not be moved on.
    const int error =
        QFile::exists(first) ? EEXIST
        : std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(first).constData()) == 0
            ? 0
            : errno;
    if (error != 0) {
        // The rows go on into this file; the next try is a limit further on.
        rotateAt_ += maxBytes_;
        said.push_back(
            {kRotation, QStringLiteral("warning: %1: cannot rotate the record into %2: %3; rows go on "
                                       "into it past the limit, and the rotation is tried again a "
                                       "limit further on")
                            .arg(path_, first, monitor::systemReason(error))});
        return;
    }
    ++rotations_;
    file_.close();
    if (const QString e = openFile(); !e.isEmpty())
        failed(e, 0, said);
}

QString RecordFile::reopen(Lines* said) {
    if (!isOpen())
        return {};
    Lines written;
    write(written);
    if (said)
        *said += written;
    file_.close();
    return openFile();
}

RecordFile::Lines RecordFile::close() {
    Lines said;
    if (!isOpen())
        return said;
    write(said);
    if (failing_)
        said.push_back(
            {kErrors, QStringLiteral("warning: %1: closed while it could not be written: %2 rows lost")
                          .arg(path_)
                          .arg(lost_)});
    file_.close();
    pending_.clear();
    ends_.clear();
    path_.clear();
    failing_ = false;
    lost_ = 0;
    return said;
}

} // namespace rv::gateway
