#pragma once
// The recorder of `--record FILE.csv`: every decoded reading appended as it arrives, one flushed line
// each, so an unattended run loses at most the line being written. It never stops the tool: a path
// that cannot be written gives one message and nothing is recorded; a write that fails later (a full
// disk) gives one message and the recording stops.

#include "monitor/readings.h"

#include <QString>
#include <memory>

class QFile;

namespace rv::monitor {

class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens `path` for appending; a file that is empty gets the byte order mark and the header with
    // the first reading. Returns empty, or the message to show when the path cannot be written.
    QString open(const QString& path);
    // Appends one reading and flushes it. Returns the message to show the first time a write fails
    // (the recording stops then); empty otherwise, also when not recording.
    QString append(const Reading& r);
    void close();

    bool recording() const { return file_ != nullptr; }
    QString path() const { return path_; }
    std::uint64_t written() const { return written_; }

private:
    QString fail(const QString& reason);

    std::unique_ptr<QFile> file_;
    QString path_;
    bool headerDue_ = false;
    std::uint64_t written_ = 0;
};

} // namespace rv::monitor
