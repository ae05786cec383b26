#include "monitor/recorder.h"

#include "monitor/csv.h"
#include "monitor/texts.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace rv::monitor {

namespace {

// Messages are composed as shown: they go to the screen and stderr, never into a file.
QString reasonOf(int error) {
    switch (error) {
    case ENOSPC:
        return shown(texts::kDiskFull);
    case EDQUOT:
        return shown(texts::kQuotaFull);
    case EFBIG:
        return shown(texts::kFileTooLarge);
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Writes all of `bytes` to `fd`. Returns 0, or the errno of the write that failed.
int writeAll(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

Recorder::Recorder() = default;
Recorder::~Recorder() = default;

QString Recorder::open(const QString& path) {
    close();
    path_ = path;
    failure_.clear();
    if (path.isEmpty())
        return failure_ = shown(texts::kCannotWrite).arg(path, shown(texts::kNoFileName));
    const QFileInfo info(path);
    if (info.isDir())
        return failure_ = shown(texts::kCannotWrite).arg(path, shown(texts::kIsFolder));
    // A device or a pipe is written as it is; only a file can be continued.
    const bool regular = !info.exists() || info.isFile();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(regular ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly))
        return failure_ = shown(texts::kCannotWrite).arg(path, file->errorString());
    regular_ = regular;
    headerDue_ = !regular || file->size() == 0;
    file_ = std::move(file);
    return {};
}

QString Recorder::append(const Reading& r) {
    if (!file_)
        return {};
    QByteArray line;
    if (headerDue_)
        line = utf8Bom() + csvRecord(readingsCsvHeader()).toUtf8();
    line += csvRecord(readingCsvFields(r)).toUtf8();
    // Straight to the handle, past the file object's buffer: a failed write's errno is the system's.
    const int fd = file_->handle();
    struct stat before {};
    const bool sized = regular_ && ::fstat(fd, &before) == 0;
    if (const int error = writeAll(fd, line); error != 0) {
        // Whatever of the line went out is cut off again, so the file ends at its last whole line.
        if (sized) {
            [[maybe_unused]] const int cut = ::ftruncate(fd, before.st_size); // else the cut-off line stays
        }
        return fail(reasonOf(error));
    }
    headerDue_ = false;
    ++written_;
    return {};
}

QString Recorder::fail(const QString& reason) {
    failure_ = shown(texts::kWriteFailed).arg(path_, reason);
    close();
    return failure_;
}

void Recorder::close() {
    if (file_) {
        file_->close();
        file_.reset();
    }
}

} // namespace rv::monitor
