#include "monitor/recorder.h"

#include "monitor/csv.h"
#include "monitor/texts.h"

#include <QFile>
#include <QFileInfo>

namespace rv::monitor {

namespace {

QString reasonOf(const QFile& file) {
    if (file.error() == QFileDevice::ResourceError)
        return texts::kDiskFull;
    return file.errorString();
}

} // namespace

Recorder::Recorder() = default;
Recorder::~Recorder() = default;

QString Recorder::open(const QString& path) {
    close();
    path_ = path;
    if (path.isEmpty())
        return texts::kCannotWrite.arg(path, texts::kNoFileName);
    const QFileInfo info(path);
    if (info.isDir())
        return texts::kCannotWrite.arg(path, texts::kIsFolder);
    // A device or a pipe is written as it is; only a file can be continued.
    const bool regular = !info.exists() || info.isFile();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(regular ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly))
        return texts::kCannotWrite.arg(path, file->errorString());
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
    if (file_->write(line) != line.size() || !file_->flush())
        return fail(reasonOf(*file_));
    headerDue_ = false;
    ++written_;
    return {};
}

QString Recorder::fail(const QString& reason) {
    const QString message = texts::kWriteFailed.arg(path_, reason);
    close();
    return message;
}

void Recorder::close() {
    if (file_) {
        file_->close();
        file_.reset();
    }
}

} // namespace rv::monitor
