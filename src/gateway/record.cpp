#include "gateway/record.h"

#include "monitor/csv.h"

#include <QFile>

namespace rv::gateway {

namespace {
// Gathered rows are written when they reach this size, or at the next flush().
constexpr qsizetype kWriteAt = 64 * 1024;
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
    path_ = path;
    maxBytes_ = maxBytes;
    keep_ = keep;
    return openFile();
}

QString RecordFile::openFile() {
    auto f = std::make_unique<QFile>(path_);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Append))
        return QStringLiteral("%1: cannot write the record: %2").arg(path_, f->errorString());
    size_ = f->size();
    file_ = std::move(f);
    broken_ = false;
    if (size_ == 0) {
        // A new file: the byte order mark once, then the header.
        pending_ += monitor::utf8Bom();
        pending_ += monitor::csvRecord(recordHeader()).toUtf8();
        size_ += pending_.size();
    }
    return {};
}

QString RecordFile::append(const QStringList& fields) {
    if (!file_ || broken_)
        return {};
    const QByteArray row = monitor::csvRecord(fields).toUtf8();
    if (maxBytes_ > 0 && size_ + row.size() > maxBytes_ && size_ > 0) {
        if (const QString e = rotate(); !e.isEmpty())
            return e;
    }
    pending_ += row;
    size_ += row.size();
    ++rows_;
    return pending_.size() >= kWriteAt ? flush() : QString();
}

QString RecordFile::flush() {
    if (!file_ || broken_ || pending_.isEmpty())
        return {};
    const qint64 n = file_->write(pending_);
    if (n != pending_.size() || !file_->flush())
        return failed(file_->errorString());
    pending_.clear();
    return {};
}

QString RecordFile::rotate() {
    if (const QString e = flush(); !e.isEmpty())
        return e;
    file_.reset();
    QFile::remove(QStringLiteral("%1.%2").arg(path_).arg(keep_));
    for (int n = keep_ - 1; n >= 1; --n) {
        const QString from = QStringLiteral("%1.%2").arg(path_).arg(n);
        if (QFile::exists(from))
            QFile::rename(from, QStringLiteral("%1.%2").arg(path_).arg(n + 1));
    }
    if (!QFile::rename(path_, path_ + QStringLiteral(".1")))
        return failed(QStringLiteral("cannot rotate into %1.1").arg(path_));
    ++rotations_;
    if (const QString e = openFile(); !e.isEmpty()) {
        broken_ = true;
        return e;
    }
    return {};
}

QString RecordFile::reopen() {
    if (path_.isEmpty())
        return {};
    const QString e = flush();
    file_.reset();
    pending_.clear();
    const QString opened = openFile();
    return opened.isEmpty() ? e : opened;
}

QString RecordFile::failed(const QString& reason) {
    broken_ = true;
    pending_.clear();
    return QStringLiteral(
               "%1: writing the record failed: %2; rows are dropped until the file is reopened (SIGHUP)")
        .arg(path_, reason);
}

void RecordFile::close() {
    flush();
    file_.reset();
    pending_.clear();
}

} // namespace rv::gateway
