#include "monitor/line_file.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace rv::monitor {

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

// Writes all of `bytes` to `fd`, counting in `done` what went out. Returns 0, or the errno of the
// write that failed.
int writeAll(int fd, const QByteArray& bytes, qsizetype& done) {
    done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

} // namespace

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

LineFile::LineFile() = default;
LineFile::~LineFile() = default;

QString LineFile::open(const QString& path, const QByteArray& head) {
    close();
    const QFileInfo info(path);
    // A device or a pipe is written as it is; only a file can be continued and cut back.
    const bool regular = !info.exists() || info.isFile();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(regular ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly))
        return file->errorString();
    struct stat st {};
    size_ = regular && ::fstat(file->handle(), &st) == 0 ? qint64(st.st_size) : 0;
    regular_ = regular;
    head_ = head;
    headDue_ = size_ == 0;
    lineEndDue_ = false;
    if (regular && size_ > 0) {
        // A file left ending inside a line (a crash, a full disk earlier) is continued on a new one.
        QFile last(path);
        lineEndDue_ = last.open(QIODevice::ReadOnly) && last.seek(size_ - 1) && last.read(1) != "\n";
    }
    file_ = std::move(file);
    return {};
}

void LineFile::close() {
    file_.reset();
}

LineFile::Written LineFile::append(const QByteArray& bytes, const std::vector<qsizetype>& ends) {
    if (!file_)
        return {0, EBADF};
    // What is due goes first, each a whole line of its own: a line end, then the head.
    QByteArray prefix;
    std::vector<qsizetype> cuts; // where whole lines end in what is written
    if (lineEndDue_) {
        prefix += kLineEnd;
        cuts.push_back(prefix.size());
    }
    if (headDue_ && !head_.isEmpty()) {
        prefix += head_;
        cuts.push_back(prefix.size());
    }
    const qsizetype skip = qsizetype(cuts.size());
    for (const qsizetype e : ends)
        cuts.push_back(prefix.size() + e);
    const QByteArray all = prefix.isEmpty() ? bytes : prefix + bytes;

    const int fd = file_->handle();
    struct stat before {};
    const bool sized = regular_ && ::fstat(fd, &before) == 0;
    qsizetype done = 0;
    const int error = writeAll(fd, all, done);
    qsizetype kept = done;
    if (error != 0) {
        // Whatever of a line went out is cut off again, so the file ends at its last whole line.
        kept = 0;
        for (const qsizetype c : cuts)
            if (c <= done)
                kept = c;
        if (kept < done && !(sized && ::ftruncate(fd, before.st_size + kept) == 0))
            kept = done; // the piece stays: the next line starts on a line of its own
    }
    Written w;
    w.error = error;
    for (std::size_t i = std::size_t(skip); i < cuts.size() && cuts[i] <= kept; ++i)
        ++w.lines;
    if (lineEndDue_ && kept >= kLineEnd.size())
        lineEndDue_ = false;
    if (headDue_ && kept >= prefix.size())
        headDue_ = false;
    if (kept > 0 && std::find(cuts.begin(), cuts.end(), kept) == cuts.end())
        lineEndDue_ = true;
    size_ = (sized ? qint64(before.st_size) : size_) + kept;
    return w;
}

bool LineFile::namedBy(const QString& path) const {
    if (!file_ || !regular_)
        return true;
    struct stat open {};
    struct stat named {};
    if (::fstat(file_->handle(), &open) != 0)
        return true;
    if (::stat(QFile::encodeName(path).constData(), &named) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace rv::monitor
