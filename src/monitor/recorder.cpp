/*
 * Writes readings as CSV lines through a LineFile and turns its errors into messages for the
 * operator. A failed write closes the file, so later appends return empty and the message comes
 * once.
 */
#include "monitor/recorder.h"

#include "monitor/csv.h"
#include "monitor/texts.h"

#include <QFileInfo>
#include <cerrno>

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
        return systemReason(error);
    }
}

} // namespace

Recorder::Recorder() = default;
Recorder::~Recorder() = default;

// Closes the previous recording before the checks, so nothing is being recorded when the new path
// is refused.
QString Recorder::open(const QString& path) {
    close();
    path_ = path;
    failure_.clear();
    // The two-argument arg fills both markers in one pass, so a path that contains %2 stays as it
    // is.
    if (path.isEmpty())
        return failure_ = shown(texts::kCannotWrite).arg(path, shown(texts::kNoFileName));
    if (QFileInfo(path).isDir())
        return failure_ = shown(texts::kCannotWrite).arg(path, shown(texts::kIsFolder));
    if (const QString e = file_.open(path, utf8Bom() + csvRecord(readingsCsvHeader()).toUtf8()); !e.isEmpty())
        return failure_ = shown(texts::kCannotWrite).arg(path, e);
    return {};
}

QString Recorder::append(const Reading& r) {
    if (!file_.isOpen())
        return {};
    if (const int error = file_.append(csvRecord(readingCsvFields(r)).toUtf8()).error; error != 0)
        return fail(reasonOf(error));
    ++written_;
    return {};
}

QString Recorder::fail(const QString& reason) {
    failure_ = shown(texts::kWriteFailed).arg(path_, reason);
    close();
    return failure_;
}

void Recorder::close() {
    file_.close();
}

} // namespace rv::monitor
